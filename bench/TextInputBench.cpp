// The skin's text input on the GUI thread: one typed key in a 200-pixel field (the line-edit
// engine, the size update, the scroll and the repaint request; target under 100 us) and one paint
// of that field (target under 0.2 ms). Run it under xvfb-run.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QQuickWindow>

#include "app/qml/ScalableTextInput.h"

namespace {

/// A field 200 by 30 pixels in a window, so that repaint requests reach a scene.
struct Field {
  Field() {
    input.setParentItem(window.contentItem());
    input.setSize(QSizeF(200, 30));
    QFont font;
    font.setPixelSize(16);
    input.setFont(font);
  }
  QQuickWindow window;
  ScalableTextInput input;
};

void TypedKey(benchmark::State& state) {
  Field field;
  const QString letters = "abcdefghijklmnopqrstuvwxyz";
  int typed = 0;
  for (auto _ : state) {
    // Thirty letters overflow the field, so that most keys scroll it.
    if (typed % 60 == 0) {
      state.PauseTiming();
      field.input.setText(QString());
      state.ResumeTiming();
    }
    const QChar letter = letters.at(typed++ % letters.size());
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A + letter.unicode() - 'a', Qt::NoModifier, QString(letter));
    QCoreApplication::sendEvent(&field.input, &press);
  }
  if (field.input.text().isEmpty())
    state.SkipWithError("the field took no key");
}
BENCHMARK(TypedKey)->Unit(benchmark::kMicrosecond);

void Paint(benchmark::State& state) {
  Field field;
  field.input.setText("128.00 BPM and a longer text that scrolls");
  field.input.setCursorVisible(true);
  QImage image(200, 30, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    image.fill(Qt::transparent);
    QPainter painter(&image);
    field.input.paint(&painter);
  }
}
BENCHMARK(Paint)->Unit(benchmark::kMicrosecond);

}  // namespace
