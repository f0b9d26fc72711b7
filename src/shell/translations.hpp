// Qt's own texts (the file dialogs' labels, standard buttons, context menus) in Turkish, like
// the page: the program speaks one language whatever the desktop's locale is.
#pragma once

#include <QString>

class QCoreApplication;

namespace korvane::shell {

// Loads Qt's Turkish catalogues from Qt's translations folder and installs them on `application`.
// Returns false when none could be loaded (the texts then stay in English; nothing else fails).
bool install_turkish_translations(QCoreApplication& application);

// Where Qt's catalogues are looked for.
QString qt_translations_dir();

}  // namespace korvane::shell
