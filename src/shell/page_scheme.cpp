#include "shell/page_scheme.hpp"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

namespace korvane::shell {
namespace {

constexpr char kScheme[] = "korvane";
constexpr char kHost[] = "app";
const QString kAnswers = QStringLiteral("/answer/");
// Answers the page has not read yet that are kept; it reads each as soon as it hears of it.
constexpr std::size_t kMaxHeld = 4;

QUrl origin() {
  QUrl url;
  url.setScheme(QString::fromLatin1(kScheme));
  url.setHost(QString::fromLatin1(kHost));
  return url;
}

// The page's files by their kind; nothing else in the folder is served.
QByteArray content_type(const QString& name) {
  if (name.endsWith(QLatin1String(".html"))) return "text/html; charset=utf-8";
  if (name.endsWith(QLatin1String(".js"))) return "text/javascript; charset=utf-8";
  if (name.endsWith(QLatin1String(".css"))) return "text/css; charset=utf-8";
  if (name.endsWith(QLatin1String(".svg"))) return "image/svg+xml";
  if (name.endsWith(QLatin1String(".png"))) return "image/png";
  return {};
}

void reply(QWebEngineUrlRequestJob* job, const QByteArray& type, QByteArray bytes) {
  auto* buffer = new QBuffer(job);  // goes with the job
  buffer->setData(std::move(bytes));
  buffer->open(QIODevice::ReadOnly);
  job->reply(type, buffer);
}

// An answer's text read where it lies: a preview of a million rows is tens of megabytes, which a
// copy into a QByteArray would hold twice.
class AnswerBuffer : public QBuffer {
 public:
  AnswerBuffer(std::string text, QObject* parent) : QBuffer(parent), text_(std::move(text)) {
    setData(QByteArray::fromRawData(text_.data(), static_cast<qsizetype>(text_.size())));
  }

 private:
  std::string text_;  // outlives the view of it the buffer reads
};

}  // namespace

void register_page_scheme() {
  QWebEngineUrlScheme scheme(kScheme);
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme);
  QWebEngineUrlScheme::registerScheme(scheme);
}

QUrl page_url() {
  QUrl url = origin();
  url.setPath(QStringLiteral("/index.html"));
  return url;
}

PageScheme::PageScheme(QString folder, QObject* parent)
    : QWebEngineUrlSchemeHandler(parent),
      folder_(std::move(folder)),
      run_(QString::number(QRandomGenerator::system()->generate64(), 36)) {}

QString PageScheme::hold(std::string answer) {
  const QString name = run_ + QLatin1Char('-') + QString::number(next_++);
  held_.emplace_back(name, std::move(answer));
  while (held_.size() > kMaxHeld) held_.pop_front();
  QUrl url = origin();
  url.setPath(kAnswers + name);
  return url.toString();
}

void PageScheme::requestStarted(QWebEngineUrlRequestJob* job) {
  const QUrl url = job->requestUrl();
  if (url.host() != QLatin1String(kHost) || url.hasQuery() || job->requestMethod() != "GET") {
    job->fail(QWebEngineUrlRequestJob::RequestDenied);
    return;
  }
  const QString path = url.path();
  if (path.startsWith(kAnswers)) {
    serve_answer(job, path.mid(kAnswers.size()));
  } else {
    serve_file(job, path.mid(1));
  }
}

void PageScheme::serve_file(QWebEngineUrlRequestJob* job, const QString& name) {
  // One plain name of the page's folder: no separators, no "..", nothing hidden.
  static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_-]+\\.[a-z]+$"));
  const QByteArray type = content_type(name);
  if (!plain.match(name).hasMatch() || type.isEmpty()) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  QFile file(folder_ + QLatin1Char('/') + name);
  if (!QFileInfo(file).isFile() || !file.open(QIODevice::ReadOnly)) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  reply(job, type, file.readAll());
}

void PageScheme::serve_answer(QWebEngineUrlRequestJob* job, const QString& name) {
  // Only the page's own requests: an image or a frame of another origin would reach the handler
  // too (it could not read the answer, but it would use it up).
  if (job->initiator() != origin()) {
    job->fail(QWebEngineUrlRequestJob::RequestDenied);
    return;
  }
  for (auto it = held_.begin(); it != held_.end(); ++it) {
    if (it->first != name) continue;
    auto* buffer = new AnswerBuffer(std::move(it->second), job);  // goes with the job
    held_.erase(it);
    buffer->open(QIODevice::ReadOnly);
    job->reply("application/json; charset=utf-8", buffer);
    return;
  }
  job->fail(QWebEngineUrlRequestJob::UrlNotFound);
}

}  // namespace korvane::shell
