#include "shell/drop_guard.hpp"

#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

namespace korvane::shell {
namespace {

// The local paths a drag carries, or none when it carries anything else too.
QStringList local_paths(const QMimeData* data) {
  QStringList paths;
  if (data == nullptr || !data->hasUrls()) return paths;
  for (const QUrl& url : data->urls()) {
    if (!url.isLocalFile()) return {};
    paths.push_back(url.toLocalFile());
  }
  return paths;
}

}  // namespace

bool DropGuard::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      const QStringList paths = dropped_ ? local_paths(drop->mimeData()) : QStringList();
      if (paths.isEmpty()) {
        drop->setDropAction(Qt::IgnoreAction);
        drop->ignore();
        return true;
      }
      // Taken here, never passed on: the widget under the pointer sees nothing of it.
      drop->setDropAction(Qt::CopyAction);
      drop->accept();
      if (event->type() == QEvent::Drop) dropped_(paths);
      return true;
    }
    default:
      return QObject::eventFilter(watched, event);
  }
}

}  // namespace korvane::shell
