// The host program's one argument, as the engine encodes it.

#include "vsthost/HostCommandLine.h"

#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

using Velk::HostCommandLine;

namespace {

// Checks how HostCommandLine::parse turns a URL query into typed fields. encoded() lets QUrl do
// the percent-encoding, so each test starts from plain key and value pairs; the encoded form is
// pure ASCII, which makes the Latin-1 conversion lossless. One test passes a full set of keys, the
// other leaves keys out, gives malformed values and parses into the same object repeatedly.
QString encoded(const QList<QPair<QString, QString>>& items) {
  QUrlQuery query;
  query.setQueryItems(items);
  QUrl url;
  url.setQuery(query);
  return QString::fromLatin1(url.toEncoded());
}

}  // namespace

TEST(HostCommandLine, ReadsEveryKeyTheEngineSends) {
  // The space, the non-ASCII letters and the plus sign travel as Base64 of the UTF-8 bytes, and
  // parse must give back exactly this string.
  const QString path = QString::fromUtf8("/plug ins/Ünï/My.Reverb+1.so");
  HostCommandLine line;
  ASSERT_TRUE(HostCommandLine::parse(encoded({{"organization_name", "Corvane"},
                                              {"application_name", "Velk"},
                                              {"file_fialog_dir_path", "VstDialogFolder"},
                                              {"path", QString::fromLatin1(path.toUtf8().toBase64())},
                                              {"uuid", "123456789012"},
                                              {"deck", "0"},
                                              {"winid", "42"},
                                              {"check_only", "0"},
                                              {"should_load_effect", "1"},
                                              {"has_task_bar_entry", "yes"},
                                              {"session_preset_path", "/p/deck0(My.Reverb+1.so).fxp"}}),
                                     line));
  EXPECT_EQ(line.path, path);
  EXPECT_EQ(line.uuid, "123456789012");
  EXPECT_TRUE(line.deckValid);
  EXPECT_EQ(line.deck, 0);
  EXPECT_EQ(line.winid, "42");
  EXPECT_FALSE(line.checkOnly);
  EXPECT_TRUE(line.shouldLoadEffect);
  EXPECT_FALSE(line.hasTaskBarEntry);  // not a number: not set
  EXPECT_EQ(line.sessionPresetPath, "/p/deck0(My.Reverb+1.so).fxp");
  EXPECT_TRUE(line.settingsNamed());
  EXPECT_EQ(line.fileDialogDirKey, "VstDialogFolder");
  EXPECT_EQ(line.pluginBaseName(), "My");
  EXPECT_EQ(line.windowTitle(), "Deck 1 - My");
}

TEST(HostCommandLine, MissingAndMalformedValues) {
  HostCommandLine line;
  ASSERT_TRUE(HostCommandLine::parse(
      encoded(
          {{"organization_name", "Corvane"}, {"application_name", "Velk"}, {"path", "not base64!"}, {"deck", "x1"}}),
      line));
  EXPECT_FALSE(line.settingsNamed());  // two of the three names
  EXPECT_FALSE(line.deckValid);
  EXPECT_TRUE(line.path.isEmpty());

  // An absent deck also reads as 0, so only deckValid tells it from a real deck 0.
  ASSERT_TRUE(HostCommandLine::parse(encoded({{"uuid", "5"}}), line));
  EXPECT_FALSE(line.deckValid);
  EXPECT_EQ(line.deck, 0);

  // A broken percent escape or an empty argument fails the whole parse, while a malformed value
  // above only left its own field unset.
  EXPECT_FALSE(HostCommandLine::parse("?path=%zz", line));
  EXPECT_FALSE(HostCommandLine::parse("", line));
}
