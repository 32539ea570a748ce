#pragma once
// An X server of a test's own, for the real program's windows: its windows are found by title,
// looked at, worked with xdotool and asked to close as a window manager does. Include it last:
// Xlib's macros clash with names in other headers.

#include <QColor>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QRegularExpression>
#include <QStringList>

#include "support/WaitUntil.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

/// An X server of the test's own with one screen of the given size; the display name is known once
/// the server accepts clients.
class XvfbServer {
public:
  XvfbServer(int width, int height) {
    _process.start("Xvfb",
                   {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", QString("%1x%2x24").arg(width).arg(height)});
    if (!_process.waitForStarted(10000))
      return;
    QByteArray number;
    TestSupport::waitUntil(
        [&] {
          number += _process.readAllStandardOutput();
          return number.contains('\n');
        },
        20000);
    if (number.contains('\n'))
      _display = ":" + QString::fromLatin1(number.trimmed());
    if (!_display.isEmpty())
      _x = XOpenDisplay(_display.toLatin1().constData());
  }
  ~XvfbServer() {
    if (_x)
      XCloseDisplay(_x);
    _process.terminate();
    if (!_process.waitForFinished(10000))
      _process.kill();
    _process.waitForFinished();
  }

  const QString& display() const { return _display; }
  Display* x() const { return _x; }

  /// Runs xdotool on this screen; its output, trimmed.
  QString xdotool(const QStringList& arguments) const {
    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", _display);
    tool.setProcessEnvironment(environment);
    tool.start("xdotool", arguments);
    tool.waitForFinished(10000);
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
  }
  /// The first shown window whose whole name is title; 0 when there is none.
  Window window(const QString& title) const {
    const QString found = xdotool({"search", "--onlyvisible", "--name", "^" + QRegularExpression::escape(title) + "$"});
    return found.isEmpty() ? 0 : found.split('\n').first().toULong();
  }
  QRect geometry(Window window) const {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(_x, window, &attributes))
      return QRect();
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(_x, window, DefaultRootWindow(_x), 0, 0, &x, &y, &child);
    return QRect(x, y, attributes.width, attributes.height);
  }
  QImage image(Window window) const {
    const QRect area = geometry(window);
    if (area.isEmpty())
      return QImage();
    XImage* pixels = XGetImage(_x, window, 0, 0, area.width(), area.height(), AllPlanes, ZPixmap);
    if (!pixels)
      return QImage();
    QImage picture(area.width(), area.height(), QImage::Format_RGB32);
    // A 24-bit screen's pixels are QRgb values already: copied row by row, a whole window takes a
    // few milliseconds, which a test grabbing while the program plays leaves to the program.
    const bool asQRgb = pixels->bits_per_pixel == 32 && pixels->red_mask == 0xff0000 && pixels->green_mask == 0xff00 &&
                        pixels->blue_mask == 0xff &&
                        pixels->byte_order == (Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? LSBFirst : MSBFirst);
    for (int y = 0; y < area.height(); ++y) {
      QRgb* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
      const quint32* from = reinterpret_cast<const quint32*>(pixels->data + long(y) * pixels->bytes_per_line);
      for (int x = 0; x < area.width(); ++x)
        row[x] = QRgb((asQRgb ? from[x] : XGetPixel(pixels, x, y)) | 0xff000000u);
    }
    XDestroyImage(pixels);
    return picture;
  }
  /// A close request as a window manager sends it.
  void requestClose(Window window) const {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(_x, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(_x, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(_x, window, False, NoEventMask, &event);
    XFlush(_x);
  }

private:
  QProcess _process;
  QString _display;
  Display* _x = nullptr;
};
