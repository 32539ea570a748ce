#pragma once
// Collects the lines written to Qt's message channels while it lives, so tests can check exact
// warning and debug texts.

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

  /// The warning and critical lines, in order.
  QStringList warnings() const {
    std::lock_guard<std::mutex> guard(_lock());
    return _lines(Channel::Warnings);
  }
  /// The debug lines, in order.
  QStringList debugLines() const {
    std::lock_guard<std::mutex> guard(_lock());
    return _lines(Channel::Debug);
  }
  void clear() {
    std::lock_guard<std::mutex> guard(_lock());
    _lines(Channel::Warnings).clear();
    _lines(Channel::Debug).clear();
  }

private:
  enum class Channel { Warnings, Debug };

  static void _handler(QtMsgType type, const QMessageLogContext&, const QString& text) {
    std::lock_guard<std::mutex> guard(_lock());
    if (type == QtWarningMsg || type == QtCriticalMsg)
      _lines(Channel::Warnings).append(text);
    else if (type == QtDebugMsg)
      _lines(Channel::Debug).append(text);
  }
  static std::mutex& _lock() {
    static std::mutex lock;
    return lock;
  }
  static QStringList& _lines(Channel channel) {
    static QStringList warnings;
    static QStringList debug;
    return channel == Channel::Warnings ? warnings : debug;
  }
  QtMessageHandler _previous;
};

// Readable gtest output for Qt texts.
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}
