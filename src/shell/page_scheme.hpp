// The page's own origin, korvane://app. The program serves the page's files itself, and the large
// answers too: the web channel writes every answer into a JSON message of its own and reads it
// back, which for a 100,000-row preview (13 MB of text) blocks both the window and the page for
// a quarter of a second; a request to this origin hands the same text over as bytes.
//
// Only the page itself can reach it. The scheme is secure and nothing more (no local or
// cross-origin access), so no other origin may read what it serves, and answers are refused to
// any request the page did not make. Each answer can be read once.
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QWebEngineUrlSchemeHandler>

#include <deque>
#include <string>
#include <utility>

namespace korvane::shell {

// Before the application object exists, as the web engine requires.
void register_page_scheme();

// korvane://app/index.html
QUrl page_url();

class PageScheme : public QWebEngineUrlSchemeHandler {
  Q_OBJECT
 public:
  // Serves the page's files from `folder` (the one holding index.html).
  explicit PageScheme(QString folder, QObject* parent = nullptr);

  // Keeps `answer` (a JSON text) for one request from the page and gives its address.
  QString hold(std::string answer);

  void requestStarted(QWebEngineUrlRequestJob* job) override;

 private:
  void serve_file(QWebEngineUrlRequestJob* job, const QString& name);
  void serve_answer(QWebEngineUrlRequestJob* job, const QString& name);

  QString folder_;
  // Answers not yet read, oldest first. A page that went away before reading its answers (it was
  // reloaded) leaves them; only the last few are kept.
  std::deque<std::pair<QString, std::string>> held_;
  quint64 next_ = 1;
  QString run_;  // random per run, so that an address of an earlier run means nothing
};

}  // namespace korvane::shell
