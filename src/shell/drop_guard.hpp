// Keeps every drag and drop in the program from the widgets: a file dropped on the web view would
// otherwise be opened in place of the page, or handed to the page's scripts. Local files and
// folders dropped anywhere on the window go, as paths, to `dropped` (when given); anything else
// is refused.
#pragma once

#include <QObject>
#include <QStringList>

#include <functional>

namespace korvane::shell {

class DropGuard : public QObject {
 public:
  explicit DropGuard(QObject* parent = nullptr,
                     std::function<void(const QStringList& paths)> dropped = {})
      : QObject(parent), dropped_(std::move(dropped)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::function<void(const QStringList&)> dropped_;
};

}  // namespace korvane::shell
