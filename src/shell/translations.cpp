#include "shell/translations.hpp"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace korvane::shell {

QString qt_translations_dir() {
  return QLibraryInfo::path(QLibraryInfo::TranslationsPath);
}

bool install_turkish_translations(QCoreApplication& application) {
  const QLocale turkish(QLocale::Turkish, QLocale::Turkey);
  // qtbase holds every text the window shows: the file dialogs, their buttons and the context
  // menu's editing actions.
  auto* translator = new QTranslator(&application);
  if (translator->load(turkish, QStringLiteral("qtbase"), QStringLiteral("_"),
                       qt_translations_dir()) &&
      QCoreApplication::installTranslator(translator))
    return true;
  delete translator;
  return false;
}

}  // namespace korvane::shell
