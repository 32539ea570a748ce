// The SVG files the Default skin ships load and draw without a warning.
#include <gtest/gtest.h>

#include <QDirIterator>
#include <memory>

#include "SvgTestSupport.h"
#include "fakes/WarningCapture.h"

using namespace Velk;
using namespace SvgTest;

TEST(SvgSkinFiles, DefaultSkinFilesLoadAndDrawWithoutAWarning) {
  QDirIterator files(QStringLiteral(VELK_SKINS_DIR "/Default"), {QStringLiteral("*.svg")}, QDir::Files,
                     QDirIterator::Subdirectories);
  int count = 0;
  while (files.hasNext()) {
    const QString path = files.next();
    SCOPED_TRACE(path.toStdString());
    ++count;
    // A fresh capture for each file, set up before loading, ties warnings from both loading and
    // drawing to that file.
    WarningCapture capture;
    std::unique_ptr<QSvgTinyDocument> document(QSvgTinyDocument::load(path));
    ASSERT_TRUE(document);
    const QSize size = document->size();
    ASSERT_FALSE(size.isEmpty());
    // An empty rectangle would mean that nothing was painted, which a load without warnings does
    // not rule out.
    EXPECT_NE(inkBounds(drawDocument(*document, size.width(), size.height())), QRect());
    EXPECT_EQ(capture.warnings(), QStringList());
  }
  // A wrong folder would skip the loop and pass unnoticed without this.
  EXPECT_GT(count, 0);
}
