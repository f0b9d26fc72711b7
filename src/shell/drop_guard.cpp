#include "shell/drop_guard.hpp"

#include <QDropEvent>

namespace korvane::shell {

bool DropGuard::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      drop->setDropAction(Qt::IgnoreAction);
      drop->ignore();
      return true;
    }
    default:
      return QObject::eventFilter(watched, event);
  }
}

}  // namespace korvane::shell
