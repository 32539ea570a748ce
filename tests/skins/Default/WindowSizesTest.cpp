// The Default skin at the window sizes DJs use. Laid out in the test's own process, a deck's title
// has its row for a title of the usual length, its pitch fader a third of its height, and the
// browser the height a taller window gives. The real program on a screen of that size: the splash
// draws before the main skin loads, and the idle window and the window with four decks playing,
// their strips synced to deck A, are kept as pictures at 1280 x 800 and 1920 x 1080; the synced
// strips' beat lines stand together across the strips.

#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <map>

#include "SkinRun.h"

namespace {

using namespace SkinRunSupport;

const QSize kSizes[] = {{1280, 800}, {1600, 1000}, {1280, 1000}, {1920, 1080}};

/// The ScalableText that draws an item's text: the item itself or its first child with a text.
QQuickItem* textOf(QQuickItem* item) {
  if (!item || item->property("elide").isValid())
    return item;
  for (QQuickItem* child : item->childItems())
    if (QQuickItem* text = textOf(child))
      return text;
  return nullptr;
}

TEST(SkinLayoutTest, TitlesPitchFadersAndTheBrowserTakeTheRoomTheWindowGives) {
  // Artist and title, 30 characters, with wide letters.
  const QString title = QString::fromUtf8("Wanda Moreno \u2013 Weekend Warrior");
  ASSERT_EQ(title.size(), 30);
  std::map<std::pair<int, int>, double> browserHeights;
  for (const QSize& size : kSizes) {
    SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
    SkinLayout skin(size);
    ASSERT_TRUE(skin.loaded());
    for (const char* deck : {"DeckA", "DeckB", "DeckC", "DeckD"}) {
      QQuickItem* caption = textOf(skin.item(QString(deck) + ".Title"));
      ASSERT_NE(caption, nullptr) << deck;
      caption->setProperty("text", title);
      const QFont font = caption->property("font").value<QFont>();
      EXPECT_LE(QFontMetricsF(font).horizontalAdvance(title), caption->width())
          << deck << ": the title is cut at " << caption->width() << " points";
      // The pitch column's fader against the deck that holds it.
      QQuickItem* fader = skin.item(QString(deck) + ".Speed");
      ASSERT_NE(fader, nullptr);
      QQuickItem* panel = fader->parentItem() ? fader->parentItem()->parentItem() : nullptr;
      ASSERT_NE(panel, nullptr);
      EXPECT_GE(fader->height(), panel->height() / 3)
          << deck << "'s pitch fader in a deck " << panel->height() << " high";
    }
    const QRect browser = skin.area("Browser");
    ASSERT_FALSE(browser.isEmpty());
    // Down to the window's bottom edge, the frame and the skin's margin left.
    EXPECT_GE(browser.bottom(), size.height() - kWindowMargin - 8) << "the browser ends at " << browser.bottom();
    browserHeights[{size.width(), size.height()}] = browser.height();
  }
  // A window 200 pixels taller gives the browser those 200 pixels; one larger every way gives it
  // room for two more rows at least (they keep their font's height).
  const double base = browserHeights[std::make_pair(1280, 800)];
  EXPECT_GE(browserHeights[std::make_pair(1280, 1000)], base + 190);
  EXPECT_GE(browserHeights[std::make_pair(1600, 1000)], base + 40);
}

}  // namespace

namespace {

/// The middles of the beat lines in a row of a waveform strip: runs of pixels unlike the strip's
/// background, but the now line's at the strip's middle.
std::vector<double> beatLinesInRow(const QImage& picture, const QRect& strip, int y) {
  // The strip's background is what most of the row shows: the lines are thin.
  std::map<QRgb, int> counts;
  for (int x = strip.left(); x <= strip.right(); ++x)
    ++counts[picture.pixel(x, y)];
  QRgb background = 0;
  int most = 0;
  for (const auto& [colour, count] : counts)
    if (count > most) {
      most = count;
      background = colour;
    }
  std::vector<double> lines;
  const double now = strip.center().x();
  int runStart = -1;
  for (int x = strip.left(); x <= strip.right() + 1; ++x) {
    const bool ink = x <= strip.right() && differ(picture.pixel(x, y), background);
    if (ink && runStart < 0)
      runStart = x;
    if (!ink && runStart >= 0) {
      const double middle = (runStart + x - 1) / 2.0;
      if (std::abs(middle - now) > 4)
        lines.push_back(middle);
      runStart = -1;
    }
  }
  return lines;
}

/// The beat lines of a strip, read in its first row from the top that shows a few: above the
/// waveform's peaks only the lines stand, and the strip's frame takes a row or two at its edge.
std::vector<double> beatLines(const QImage& picture, const QRect& strip) {
  for (int y = strip.top(); y <= strip.top() + 6 && y <= strip.bottom(); ++y) {
    std::vector<double> lines = beatLinesInRow(picture, strip, y);
    if (lines.size() >= 8)
      return lines;
  }
  return {};
}

class WindowSizesRunTest : public SkinRunTest {
protected:
  /// The program in a window of that size on a screen as large: the splash before the main skin,
  /// the idle window, four decks loaded and playing with B, C and D synced to A, both windows kept
  /// as pictures named after the size.
  void playFourDecksAt(QSize size) {
    const QString name = QString("%1x%2").arg(size.width()).arg(size.height());
    const double bpms[] = {TrackFixtures::kDeck1Bpm, TrackFixtures::kDeck2Bpm, 124.0, 131.0};
    const char* const decks[] = {"DeckA", "DeckB", "DeckC", "DeckD"};
    for (int deck = 0; deck < 4; ++deck)
      ASSERT_TRUE(TrackFixtures::writeWav(track(qPrintable(QString("deck%1.wav").arg(deck + 1))), bpms[deck],
                                          TrackFixtures::kDeck1Marker));
    SkinLayout skin(size);
    ASSERT_TRUE(skin.loaded());
    ShellTest::SharedJackServer server;
    XvfbServer screen(size.width(), size.height());
    ASSERT_NE(screen.x(), nullptr) << "Xvfb runs";
    setSetting("Geometry", QRect(QPoint(0, 0), size));
    ASSERT_NO_FATAL_FAILURE(startOn(screen));

    // The splash has drawn before the main skin's long load holds the panel.
    const QStringList log = logText("PanelLog.log").split('\n');
    const auto lineOf = [&](const char* text) {
      for (int line = 0; line < log.size(); ++line)
        if (log[line].contains(text))
          return line;
      return -1;
    };
    const int splashDrawn = lineOf("GUI: the splash dialog has drawn");
    const int mainLoads = lineOf("GUI: the main skin loads");
    EXPECT_GE(splashDrawn, 0) << "the splash draws";
    EXPECT_GT(mainLoads, splashDrawn) << "the main skin loads after the splash has drawn";

    std::vector<QRect> masks;
    for (const char* deck : decks)
      for (const char* readout : {".Elapsed", ".Remaining", ".BPM"})
        masks.push_back(skin.area(QString(deck) + readout));
    masks.push_back(skin.area("RecordTime"));
    masks.push_back(skin.areaAround("ToolTip"));
    park(screen);
    ASSERT_TRUE(ShellTest::waitUntil([&] { return logText("PanelLog.log").contains("Device monitor"); }, 60000));
    const QImage idle = settled(screen, masks);
    ASSERT_FALSE(idle.isNull()) << "the idle window keeps changing";
    EXPECT_EQ(idle.size(), size);
    keep(idle, qPrintable("SkinIdle" + name + ".png"));

    for (int deck = 0; deck < 4; ++deck) {
      const QRect remaining = skin.area(QString(decks[deck]) + ".Remaining");
      const QImage before = screen.image(_main).copy(remaining);
      ASSERT_NO_FATAL_FAILURE(open(screen, skin, decks[deck], track(qPrintable(QString("deck%1.wav").arg(deck + 1)))));
      ASSERT_TRUE(changes(screen, remaining, before)) << decks[deck] << " shows its track's time";
    }
    for (int deck = 1; deck < 4; ++deck)
      click(screen, skin.at(QString(decks[deck]) + ".Sync"));
    for (const char* deck : decks)
      click(screen, skin.at(QString(deck) + ".Play"));
    park(screen);

    // Every strip moves; in a frame of the window each beat line of deck A's strip has one of each
    // other strip's within 2 pixels, however far from the now line (a frame may show one deck's
    // newer position than another's: the next one is taken then).
    QImage playing;
    std::vector<QRect> strips;
    for (const char* deck : decks)
      strips.push_back(skin.area(QString(deck) + ".Waveform"));
    QString parted;
    const bool together = ShellTest::waitUntil(
        [&] {
          playing = screen.image(_main);
          for (const QRect& strip : strips)
            if (playing.copy(strip) == idle.copy(strip))
              return false;
          const std::vector<double> linesA = beatLines(playing, strips[0]);
          parted.clear();
          if (linesA.size() < 8)
            parted = QString("deck A's strip (%2,%3 %4x%5) shows %1 beat lines")
                         .arg(linesA.size())
                         .arg(strips[0].x())
                         .arg(strips[0].y())
                         .arg(strips[0].width())
                         .arg(strips[0].height());
          for (size_t other = 1; other < strips.size() && parted.isEmpty(); ++other) {
            const std::vector<double> lines = beatLines(playing, strips[other]);
            for (double x : linesA) {
              // A line at the strip's very edge may be cut off in another strip.
              if (x < strips[0].left() + 3 || x > strips[0].right() - 3)
                continue;
              double nearest = 1e9;
              for (double y : lines)
                nearest = std::min(nearest, std::abs(y - x));
              if (nearest > 2.0) {
                parted = QString("%1's nearest beat line to deck A's at %2 is %3 px away")
                             .arg(decks[other])
                             .arg(x)
                             .arg(nearest);
                break;
              }
            }
          }
          return parted.isEmpty();
        },
        30000);
    keep(playing, qPrintable("SkinPlaying" + name + ".png"));
    EXPECT_TRUE(together) << parted.toStdString();
  }
};

TEST_F(WindowSizesRunTest, FourSyncedDecksPlayAt1280x800) {
  playFourDecksAt(QSize(1280, 800));
}

TEST_F(WindowSizesRunTest, FourSyncedDecksPlayAt1920x1080) {
  playFourDecksAt(QSize(1920, 1080));
}

}  // namespace
