// Tracks whose file names are no valid UTF-8 (a Latin-1 "Café"), loaded onto a deck as the browser
// hands them over: the text NativeNames.h keeps the name in. The deck plays the file's own sound
// through every reader of the chain and keeps the track's analysis file beside it, under the
// track's own bytes; the warnings about such a track name it in its shown form.
#include <sys/stat.h>

#include <QProcess>
#include <algorithm>
#include <cmath>

#include "DeckSourceRig.h"
#include "fakes/WarningCapture.h"
#include "platform/decode/DecodingServices.h"
#include "platform/files/NativeNames.h"
#include "support/DominantFrequency.h"
#include "support/RawNames.h"

namespace {

constexpr int kSeconds = 3;

bool run(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.start(program, arguments);
  return process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool exists(const QByteArray& native) {
  struct stat info {};
  return ::stat(native.constData(), &info) == 0;
}

class DeckSourceFileNames : public DeckSourceRig {
protected:
  DeckSourceFileNames() { Velk::DecodingServices::createInstance(); }
  ~DeckSourceFileNames() override {
    sources.clear();
    Velk::DecodingServices::destroyInstance();
  }
};

TEST_F(DeckSourceFileNames, ATrackNamedByAnyBytesLoadsPlaysAndKeepsItsAnalysisBesideIt) {
  // Left the 440 Hz sine, right the ramp; the lossy copies carry the sine.
  ASSERT_TRUE(Fixtures::writeLong(file("source.wav"), kSeconds * 44100));
  ASSERT_TRUE(run("lame", {"--quiet", "-b", "192", path("source.wav"), path("source.mp3")}));
  ASSERT_TRUE(run("ffmpeg",
                  {"-v", "error", "-y", "-i", path("source.wav"), "-c:a", "aac", "-b:a", "192k", path("source.m4a")}));
  TestSupport::RawFolder raw;
  ASSERT_TRUE(raw.isValid());

  struct Case {
    QByteArray name;  // the file's bytes in the folder
    const char* copyOf;
    QByteArray analysis;
  };
  const Case cases[] = {
      {"Caf\xe9.wav", "source.wav", "Caf\xe9.vkd"},                    // Latin-1: no valid UTF-8
      {"Caf\xc3\xa9.wav", "source.wav", "Caf\xc3\xa9.vkd"},            // the same name in UTF-8
      {"Caf\xe9 \xff\xfe.mp3", "source.mp3", "Caf\xe9 \xff\xfe.vkd"},  // through the MP3 decoder
      {"Caf\xe9.m4a", "source.m4a", "Caf\xe9.vkd"},                    // through the AAC decoder
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.toPercentEncoding().toStdString());
    const QByteArray native = TestSupport::rawPath(raw.path(), c.name);
    ASSERT_TRUE(TestSupport::copyToRaw(path(c.copyOf), native));
    const QString track = Velk::decodeFileName(native);

    DeckSource& source = make(1);
    loadNow(source, track);
    EXPECT_EQ(source.getFileName(), track);
    EXPECT_NEAR(source.getTotalLength(), kSeconds * 44100, 4096);
    source.play();
    std::vector<double> left;
    render(source, 44100, &left);
    double power = 0.0;
    for (double sample : left)
      power += sample * sample;
    EXPECT_NEAR(std::sqrt(power / left.size()), M_SQRT1_2, 0.05);
    EXPECT_NEAR(TestSupport::dominantFrequency(left, 0, int(left.size())), 440.0, 1.0);

    sources.clear();  // unloading writes the analysis file
    EXPECT_TRUE(exists(TestSupport::rawPath(raw.path(), c.analysis)));
    ::unlink(TestSupport::rawPath(raw.path(), c.analysis).constData());
  }
}

TEST_F(DeckSourceFileNames, WarningsNameATrackOfAnyBytesInItsShownForm) {
  TestSupport::RawFolder raw;
  ASSERT_TRUE(raw.isValid());
  const QByteArray damaged = TestSupport::rawPath(raw.path(), "Caf\xe9 \xff.wav");
  ASSERT_TRUE(TestSupport::writeRawFile(damaged, "RIFF, then no sound at all"));
  const QByteArray track = TestSupport::rawPath(raw.path(), "Caf\xe9.wav");
  ASSERT_TRUE(TestSupport::copyToRaw(clickTrack("click.wav", 5.0), track));
  loadNow(make(1), Velk::decodeFileName(track));
  sources.clear();  // writes the analysis file
  // The analysis file's tempo (the record's first field, after the version and the header flag)
  // becomes one no grid can have.
  QByteArray analysis = TestSupport::readRawFile(TestSupport::rawPath(raw.path(), "Caf\xe9.vkd"));
  ASSERT_GT(analysis.size(), 13);
  const double nan = std::nan("");
  analysis.replace(5, 8, QByteArray(reinterpret_cast<const char*>(&nan), 8));
  ::unlink(TestSupport::rawPath(raw.path(), "Caf\xe9.vkd").constData());
  ASSERT_TRUE(TestSupport::writeRawFile(TestSupport::rawPath(raw.path(), "Caf\xe9.vkd"), analysis));

  struct Case {
    const char* why;
    QByteArray file;
    const char* warning;
  };
  const Case cases[] = {
      {"a damaged track", damaged, "Couldn't open "},
      {"a damaged analysis record", track, "The analysis record of "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    WarningCapture capture;
    DeckSource& source = make(1);
    source.load(Velk::decodeFileName(c.file), false, -1.0, false, false);
    const QStringList warnings = capture.warnings();
    EXPECT_FALSE(warnings.filter(c.warning + Velk::shownFileName(Velk::decodeFileName(c.file))).isEmpty())
        << qPrintable(warnings.join('\n'));
    // No warning holds the characters that keep the bytes, which show as strange letters.
    for (const QString& line : warnings)
      EXPECT_FALSE(std::any_of(line.begin(), line.end(), [](QChar c) {
        return c.unicode() >= 0xEF80 && c.unicode() <= 0xEFFF;
      })) << qPrintable(line);
    sources.clear();
  }
}

}  // namespace
