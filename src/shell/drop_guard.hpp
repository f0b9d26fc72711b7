// Refuses every drag and drop in the program: a file dropped on the web view would otherwise be
// opened in place of the page, or handed to the page's scripts.
#pragma once

#include <QObject>

namespace korvane::shell {

class DropGuard : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace korvane::shell
