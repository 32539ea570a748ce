#pragma once
// Collects the lines written to Qt's message channels while it lives, so tests can check exact
// warning texts.

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <mutex>
#include <ostream>

class WarningCapture {
public:
  WarningCapture() {
    clear();
    _previous = qInstallMessageHandler(&WarningCapture::_handler);
  }
  ~WarningCapture() { qInstallMessageHandler(_previous); }

  QStringList warnings() const {
    std::lock_guard<std::mutex> guard(_lock());
    return _lines();
  }
  void clear() {
    std::lock_guard<std::mutex> guard(_lock());
    _lines().clear();
  }

private:
  static void _handler(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtWarningMsg || type == QtCriticalMsg) {
      std::lock_guard<std::mutex> guard(_lock());
      _lines().append(text);
    }
  }
  static std::mutex& _lock() {
    static std::mutex lock;
    return lock;
  }
  static QStringList& _lines() {
    static QStringList lines;
    return lines;
  }
  QtMessageHandler _previous;
};

// Readable gtest output for Qt texts.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
