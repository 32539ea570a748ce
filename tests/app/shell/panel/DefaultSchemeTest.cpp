/*
 * Checks the built-in colour scheme at three levels: the raw bytes of the resource, the states it
 * gives when loaded, and the contrast between its colours. The first test reads the file without
 * the loader, so a fault in the text shows apart from a fault in loading. The other two each load
 * it into a fresh map of their own. The fixed counts in the first two tests hang together, so a
 * key added to the scheme changes several of them, and the skin's copy must change with it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include <QColor>
#include <QFile>
#include <QRegularExpression>

#include "LocalStateMap.h"
#include "app/shell/panel/DefaultScheme.h"
#include "common/state/files/TextStateFile.h"
#include "common/state/translators/StringListTranslator.h"

namespace DefaultSchemeTestLocal {

// An unreadable file gives the same empty array as an empty one, so the bytes are checked for
// emptiness before they are compared with the copy.
QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(DefaultScheme, TheResourceHoldsEveryKeyInGroupsWithCrLfEndings) {
  const QByteArray bytes = readAll(Velk::defaultSchemePath());
  ASSERT_FALSE(bytes.isEmpty());
  ASSERT_TRUE(bytes.endsWith("\r\n"));
  // Each CR LF contains one LF, so equal counts mean that no line feed stands alone.
  EXPECT_EQ(bytes.count("\n"), bytes.count("\r\n"));
  // The skin's copy is the same file.
  EXPECT_EQ(readAll(VELK_SKINS_DIR "/Default/Schemes/Default.scheme"), bytes);

  int keys = 0, comments = 0, empty = 0, rgb = 0, rgba = 0, fonts = 0;
  const QRegularExpression line("^(/Scheme/\\S+)\t(\\S.*)$");
  for (QByteArray text : bytes.split('\n')) {
    if (text.isEmpty())
      continue;  // after the last line feed
    ASSERT_TRUE(text.endsWith('\r'));
    text.chop(1);
    if (text.isEmpty()) {
      ++empty;
    } else if (text.startsWith("# ")) {
      ++comments;
    } else {
      const QRegularExpressionMatch match = line.match(QString::fromUtf8(text));
      ASSERT_TRUE(match.hasMatch()) << text.constData();
      ++keys;
      const QString value = match.captured(2);
      // The match result adds 0 or 1. The anchors keep six and eight digits apart, so no value is
      // counted twice; lower-case digits count as neither.
      rgb += QRegularExpression("^#[0-9A-F]{6}$").match(value).hasMatch();
      rgba += QRegularExpression("^#[0-9A-F]{8}$").match(value).hasMatch();
      // Nine commas make the ten fields of a font, as in "DejaVu Sans
      // Condensed,10,-1,5,50,0,0,0,0,0".
      if (value.count(',') == 9) {
        ++fonts;
        EXPECT_TRUE(match.captured(1).endsWith("_win") || match.captured(1).endsWith("_mac")) << text.constData();
      }
    }
  }
  // 166 + 14 + 54 = 234: each key is a colour or a font, with nothing left over.
  EXPECT_EQ(keys, 234);
  EXPECT_EQ(comments, 6);
  EXPECT_EQ(empty, 12);
  EXPECT_EQ(rgb, 166);
  EXPECT_EQ(rgba, 14);
  EXPECT_EQ(fonts, 54);
}

TEST(DefaultScheme, LoadingItGivesTheTellingValues) {
  LocalStateMap state;
  Property* colours = state.property("/GUI/SchemeColorList");
  ASSERT_TRUE(loadTextStateFile(Velk::defaultSchemePath(), state.map(), "", colours, "#[0-9a-fA-F]{6,8}"));
  // 166 + 14 colours; the pattern keeps the 54 fonts out of the list.
  EXPECT_EQ(StringListTranslator::entryCount(colours->state()), 180);

  int schemeKeys = 0;
  for (const std::string& path : state.map()->paths())
    schemeKeys += QString::fromStdString(path).startsWith("/Scheme/");
  // As many paths as key lines, so no key stands twice in the file.
  EXPECT_EQ(schemeKeys, 234);

  const struct {
    const char* path;
    const char* value;
  } telling[] = {
      {"/Scheme/Background", "#131317"},
      {"/Scheme/DeckA", "#EFB03D"},
      {"/Scheme/Valid", "#8CB56C"},
      {"/Scheme/Clock/DeckA/Background", "#D0712366"},
      {"/Scheme/Waveform/TempoAnchorDownobeat", "#F68622"},
      {"/Scheme/Fonts/Artist_win", "DejaVu Sans Condensed,10,-1,5,50,0,0,0,0,0"},
      {"/Scheme/Fonts/Artist_mac", "DejaVu Sans Condensed,12,-1,5,75,0,0,0,0,0"},
      {"/Scheme/Browser/Fonts/Browser_win", "DejaVu Sans Condensed,10,-1,5,50,0,0,0,0,0"},
  };
  for (const auto& t : telling) {
    SCOPED_TRACE(t.path);
    EXPECT_EQ(StringTranslator::stringOf(state.property(t.path)->state()), t.value);
  }
  for (const char* deck : {"A", "B", "C", "D"}) {
    const std::string path = std::string("/Scheme/Clock/Deck") + deck + "/Background";
    // '#' and eight digits: the deck backgrounds carry an alpha part.
    EXPECT_EQ(StringTranslator::stringOf(state.property(path.c_str())->state()).size(), 9) << path;
  }
  // Tooltips are readable in the built-in scheme: their text does not take the background's colour.
  EXPECT_NE(StringTranslator::stringOf(state.property("/Scheme/ToolTip/Font")->state()),
            StringTranslator::stringOf(state.property("/Scheme/ToolTip/Background")->state()));
}

/// The relative luminance of a "#RRGGBB" or "#RRGGBBAA" colour, as contrast ratios take it.
double luminance(const QString& colour) {
  // Cuts off the alpha digits, "#D0712366" to "#D07123", because QColor reads nine characters as
  // #AARRGGBB and would take the wrong digits for red. Transparency plays no part in the result.
  const QColor rgb(colour.left(7));
  auto channel = [](double value) { return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4); };
  // The weights add up to 1, so black gives 0 and white 1.
  return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) + 0.0722 * channel(rgb.blueF());
}

// The browser is readable in the built-in scheme: each text colour stands out from every background
// it is drawn on (a contrast ratio of at least 4.5, 3 for the scroll bar's handle).
TEST(DefaultScheme, TheBrowserTextsStandOutFromTheirBackgrounds) {
  LocalStateMap state;
  ASSERT_TRUE(loadTextStateFile(Velk::defaultSchemePath(), state.map(), ""));
  const struct {
    const char* foreground;
    const char* background;
    double least;
  } pairs[] = {
      {"Browser/Text", "Browser/RowColorEven", 4.5},
      {"Browser/Text", "Browser/RowColorOdd", 4.5},
      {"Browser/InvalidText", "Browser/RowColorEven", 4.5},
      {"Browser/InvalidText", "Browser/RowColorOdd", 4.5},
      {"Browser/PlayedText", "Browser/RowColorEven", 4.5},
      {"Browser/PlayedText", "Browser/RowColorOdd", 4.5},
      {"Browser/HighlightedText", "Highlight", 4.5},
      {"Browser/HighlightedText", "Browser/InactiveHighlight", 4.5},
      {"Browser/CurrentText", "Browser/Current", 4.5},
      {"Browser/CurrentText", "Browser/InactiveCurrent", 4.5},
      {"Browser/RetainedText", "Browser/Retained", 4.5},
      {"Browser/RetainedText", "Browser/InactiveRetained", 4.5},
      {"Browser/HeaderText", "Browser/HeadlineBackground", 4.5},
      {"Browser/SelectedHeaderText", "Browser/HeadlineBackground", 4.5},
      {"Font/Light", "Background", 4.5},
      {"ScrollBar/Handle", "ScrollBar/Background", 3.0},
  };
  auto colour = [&](const char* key) {
    return StringTranslator::stringOf(state.property((std::string("/Scheme/") + key).c_str())->state());
  };
  for (const auto& pair : pairs) {
    SCOPED_TRACE(std::string(pair.foreground) + " on " + pair.background);
    const double one = luminance(colour(pair.foreground)), other = luminance(colour(pair.background));
    // The lighter colour goes on top, so the order within a pair does not matter. White on black
    // gives 1.05 / 0.05 = 21 and equal colours give 1; the 0.05 also keeps black from dividing by
    // zero.
    EXPECT_GE((std::max(one, other) + 0.05) / (std::min(one, other) + 0.05), pair.least);
  }
}

}  // namespace DefaultSchemeTestLocal
