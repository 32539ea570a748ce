// The FFmpeg-backed layers through the format reader chain, on files encoded at test time: which
// layer opens each format and what it reports, the decoded sound (tones, click place, where each
// lossy format starts the sound), reads at any position, before 0 and past the end, refusals of
// damaged, protected and hostile files, and a threaded load through the real track loader.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "DecodeFixtures.h"
#include "engine/sources/FormatReaders.h"
#include "fakes/WarningCapture.h"
#include "platform/decode/DecodingServices.h"
#include "platform/decode/FModAudioFormat.h"
#include "platform/decode/QTAudioFormat.h"
#include "platform/decode/WMAAudioFormat.h"
#include "platform/readers/VelkFormatReader.h"

namespace {

using DecodeFixtures::Files;
using DecodeFixtures::kClickEvery;
using DecodeFixtures::kFrames;

// Two seconds at 44.1 kHz. open() announces this as the largest read and readAll() never asks for
// more, so the two must change together; LargeReadsBeforeSizingAreServedWhole is the test that
// goes past it on purpose.
constexpr int kBlock = 88200;

// Sets up the process-wide decoding services around each test. Readers are locals of the test
// bodies, so they are gone before TearDown() destroys the services; a reader kept as a member of
// this fixture would outlive them.
class Decoders : public ::testing::Test {
protected:
  // A fatal failure here makes gtest skip the test body, so a missing lame, sox or ffmpeg is
  // reported once with its command and error output instead of as a row of decoder failures.
  void SetUp() override {
    ASSERT_TRUE(Files::get().error().isEmpty()) << qPrintable(Files::get().error());
    Velk::DecodingServices::createInstance();
  }
  void TearDown() override { Velk::DecodingServices::destroyInstance(); }

  // Gives null when no layer takes the file, which the refusal tests rely on, so callers must
  // check before reading. The reader is sized for kBlock before anyone reads from it.
  static std::unique_ptr<VelkFormatReader> open(const char* name) {
    std::unique_ptr<VelkFormatReader> reader(createFormatReader(Files::get().file(name)));
    if (reader)
      reader->setMaxBufferSize(kBlock);
    return reader;
  }
  /// Frames [start, start + count) of the reader, in reads of at most kBlock.
  static juce::AudioBuffer<float> readAll(VelkFormatReader& reader, int64_t start, int count) {
    // Two channels even for a mono file, so callers can always compare channel 0 and channel 1.
    juce::AudioBuffer<float> buffer(2, count);
    // JUCE leaves a new buffer's samples uninitialised; without this, a failed read would leave
    // random values to compare.
    buffer.clear();
    // A count of 200000 gives reads of 88200, 88200 and 23600 frames, each landing at the same
    // offset in the buffer as in the stretch of the file.
    for (int at = 0; at < count; at += kBlock) {
      const int n = std::min(kBlock, count - at);
      // EXPECT, since gtest's ASSERT macros return without a value and cannot be used in a
      // function that returns a buffer.
      EXPECT_TRUE(reader.read(&buffer, at, n, start + at, true, true));
    }
    return buffer;
  }
  // The largest absolute difference over both channels. The two start offsets are separate so that
  // a block read at some file position can be held against that position in a longer reference.
  // Both buffers need two channels and count frames after their start.
  static float maxDifference(const juce::AudioBuffer<float>& a, int aStart, const juce::AudioBuffer<float>& b,
                             int bStart, int count) {
    float worst = 0;
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < count; ++i)
        worst = std::max(worst, std::abs(a.getSample(c, aStart + i) - b.getSample(c, bStart + i)));
    return worst;
  }

  WarningCapture capture;
};

// The power of one frequency in a stretch of a channel (Goertzel).
double power(const juce::AudioBuffer<float>& buffer, int channel, int start, int count, double hz, double rate) {
  // The recurrence's one coefficient, about 1.996 for 440 Hz at 44.1 kHz. The rate must be that of
  // the decoded sound, or the filter listens at the wrong pitch.
  const double k = 2.0 * std::cos(2.0 * M_PI * hz / rate);
  double s1 = 0, s2 = 0;
  for (int i = 0; i < count; ++i) {
    const double s = buffer.getSample(channel, start + i) + k * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  // The squared magnitude, not divided by the count: only values taken over equally long stretches
  // can be compared, which is why the tests look at ratios.
  return s1 * s1 + s2 * s2 - k * s1 * s2;
}

// How far the reported length may be from the 20 s of the source: not at all, by 1024 frames, or
// by 2304 (Near). WholeSeconds also allows no difference but compares with 20 * 44100 whatever the
// row's rate.
enum class Length { Exact, Within1024, WholeSeconds, Near };

// One file and what its reader must report. The kind is the word the chain's debug line uses for
// the layer that opened it. The rate is the reader's, not always the one encoded: 24k.m4a is made
// at 24 kHz and must come out at 44.1 kHz. Tones is false for the mono file, where both sines
// share the one channel and neither can dominate.
struct FormatCase {
  const char* name;
  const char* kind;
  double rate;
  unsigned channels;
  Length length;
  bool tones;
  bool click;
};

TEST_F(Decoders, EachFormatOpensThroughItsLayer) {
  const FormatCase cases[] = {
      {"cbr.mp3", "FMOD", 44100, 2, Length::Exact, true, true},
      {"vbr.mp3", "FMOD", 44100, 2, Length::Exact, true, true},
      {"mono.mp3", "FMOD", 44100, 1, Length::Exact, false, true},
      {"48k.mp3", "FMOD", 48000, 2, Length::Near, true, false},
      {"notag.mp3", "FMOD", 44100, 2, Length::Near, true, false},  // counted packets, delay included
      {"adpcm.wav", "FMOD", 44100, 2, Length::Within1024, true, true},
      {"song.aif", "AIFF", 44100, 2, Length::Exact, true, true},
      {"song.aiff", "AIFF", 44100, 2, Length::Exact, true, true},
      {"song.wma", "WMA", 44100, 2, Length::WholeSeconds, true, false},
      {"aac.m4a", "QuickTime", 44100, 2, Length::Within1024, true, true},
      {"aac.mp4", "QuickTime", 44100, 2, Length::Within1024, true, true},
      {"adts.aac", "QuickTime", 44100, 2, Length::Within1024, true, false},
      {"24k.m4a", "QuickTime", 44100, 2, Length::Within1024, true, false},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the lines of the previous file, so that the count below and the failure output concern
    // this one alone.
    capture.clear();
    std::unique_ptr<VelkFormatReader> reader = open(c.name);
    ASSERT_NE(reader, nullptr) << qPrintable(capture.debugLines().join('\n'));
    const QString created = QStringLiteral("Created a reader for a %1 file: %2").arg(c.kind, Files::get().path(c.name));
    // Exactly one line: the layer named in the row made the reader, and the chain did not make a
    // second one.
    EXPECT_TRUE(capture.debugLines().filter(created).size() == 1) << qPrintable(capture.debugLines().join('\n'));
    EXPECT_EQ(reader->sampleRate, c.rate);
    EXPECT_EQ(reader->numChannels, c.channels);
    // The source length at the reader's rate: 882000 * 48000 / 44100 = 960000 for 48k.mp3. The
    // product is over 42 thousand million, so it has to be 64 bits wide.
    const int64_t expected = int64_t(kFrames) * int64_t(c.rate) / 44100;
    switch (c.length) {
      case Length::Exact:
        EXPECT_EQ(reader->lengthInSamples, expected);
        break;
      case Length::Within1024:
        EXPECT_NEAR(double(reader->lengthInSamples), double(expected), 1024.0);
        break;
      case Length::WholeSeconds:
        EXPECT_EQ(reader->lengthInSamples, 20 * 44100);
        break;
      case Length::Near:
        EXPECT_NEAR(double(reader->lengthInSamples), double(expected), 2304.0);
        break;
    }
    const int frames = int(reader->lengthInSamples);
    juce::AudioBuffer<float> sound = readAll(*reader, 0, frames);
    // The start scales with the rate but the count does not. At 44.1 kHz the window is 23000 to
    // 39384, between the click that ends at 22082 and the one at 44100; at 48 kHz it is 25034 to
    // 41418, between clicks at 24000 and 48000. A click inside it would spread power over both
    // frequencies.
    if (c.tones) {
      // Between the clicks at 0.5 s and 1 s.
      const int start = int(23000 * c.rate / 44100), count = 16384;
      // A hundredfold power ratio is 20 dB. Checking 440 Hz on the left and 660 Hz on the right
      // also catches swapped or mixed channels.
      EXPECT_GT(power(sound, 0, start, count, 440, c.rate), 100 * power(sound, 0, start, count, 660, c.rate));
      EXPECT_GT(power(sound, 1, start, count, 660, c.rate), 100 * power(sound, 1, start, count, 440, c.rate));
    }
    if (c.click) {
      // The sines peak at 0.3 and the click at 0.9, so 0.6 is passed by the click alone, even
      // after lossy coding has bent both a little. Without a click the index stays -1 and the
      // check below fails.
      int first = -1;
      for (int i = 0; i < frames && first < 0; ++i)
        if (std::abs(sound.getSample(0, i)) > 0.6f)
          first = i;
      // The place is counted in frames at 44.1 kHz, so a row may ask for the click only if its
      // rate is 44100.
      EXPECT_NEAR(first, kClickEvery, 44) << "the first click is more than 1 ms away";
    }
  }
}

// A file made from the onset source and the rate its reader must report, which scales the expected
// place of the click.
struct OnsetCase {
  const char* name;
  double rate;
};

// Where the click of the onset source sounds, in each lossy format: every decoder starts from the
// first sample the encoder meant to be heard, so a beat grid made from any of them sits where the
// source's would.
TEST_F(Decoders, SoundStartsWhereTheSourceDoes) {
  const OnsetCase cases[] = {{"onset.wma", 44100}, {"onset1.wma", 44100}, {"onset22k.wma", 22050},
                             {"onset.mp3", 44100}, {"onset.m4a", 44100},  {"onset.aac", 44100}};
  for (const OnsetCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<VelkFormatReader> reader = open(c.name);
    ASSERT_NE(reader, nullptr) << qPrintable(capture.debugLines().join('\n'));
    // Fatal, because the expected onset below is worked out from this rate.
    ASSERT_EQ(reader->sampleRate, c.rate);
    // Capped at twice the source's length, 264600 frames, so that a wildly wrong length cannot ask
    // for a huge buffer; the click lies well inside the cap.
    const int frames = int(std::min<int64_t>(reader->lengthInSamples, 2 * DecodeFixtures::kOnsetFrames));
    juce::AudioBuffer<float> sound = readAll(*reader, 0, frames);
    // Half the click's height. The rest of this source is silent, so the threshold can be lower
    // than the 0.6 needed over the sines.
    int onset = -1;
    for (int i = 0; i < frames && onset < 0; ++i)
      if (std::abs(sound.getSample(0, i)) > 0.45f)
        onset = i;
    // 30011 at 44.1 kHz and 15005.5 at 22.05 kHz. Four frames are under 0.2 ms at either rate, so
    // an encoder delay left in the sound fails here.
    EXPECT_NEAR(onset, DecodeFixtures::kOnset * c.rate / 44100, 4.0);
  }
}

// MP3 and AAC frames overlap their neighbours, so a decoder that jumps must first run over earlier
// frames to give the samples it would have given in sequence. The files cover constant and
// variable bit rate, no gapless tag, and AAC with and without a container.
TEST_F(Decoders, ReadsAtAnyPositionMatchOneSequentialRead) {
  for (const char* name : {"cbr.mp3", "vbr.mp3", "notag.mp3", "aac.m4a", "adts.aac"}) {
    SCOPED_TRACE(name);
    std::unique_ptr<VelkFormatReader> sequential = open(name);
    ASSERT_NE(sequential, nullptr);
    // Frame 485177, which is no multiple of the block length, so the jump ends inside a block and
    // not at a convenient edge.
    const int64_t far = 11 * 44100 + 77;
    juce::AudioBuffer<float> whole = readAll(*sequential, 0, int(far) + 4096);

    // A second reader, so that the reference comes from one that has only ever read forwards.
    std::unique_ptr<VelkFormatReader> jumping = open(name);
    ASSERT_NE(jumping, nullptr);
    juce::AudioBuffer<float> block(2, 4096);
    // On, back, far ahead, back to the start.
    for (int64_t start : {int64_t(8192), int64_t(4096), far, int64_t(0), int64_t(4096)}) {
      // The block is reused; cleared, it cannot pass on samples left by the previous read.
      block.clear();
      ASSERT_TRUE(jumping->read(&block, 0, 4096, start, true, true));
      EXPECT_LT(maxDifference(block, 0, whole, int(start), 4096), 1e-5f) << "read at " << start;
    }
  }
}

TEST_F(Decoders, ReadsAroundTheEndsAreZeroFilled) {
  for (const char* name : {"cbr.mp3", "aac.m4a", "song.wma", "adpcm.wav"}) {
    SCOPED_TRACE(name);
    std::unique_ptr<VelkFormatReader> reader = open(name);
    ASSERT_NE(reader, nullptr);
    const int64_t length = reader->lengthInSamples;
    juce::AudioBuffer<float> start = readAll(*reader, 0, 4096);

    juce::AudioBuffer<float> tail(2, 4096);
    // The 7.0 written next is a marker no decoded sample comes near, so a frame the reader skips
    // shows up as 7 and not as plausible silence.
    tail.clear();
    for (int c = 0; c < 2; ++c)
      std::fill(tail.getWritePointer(c), tail.getWritePointer(c) + 4096, 7.0f);
    // Only 100 of the 4096 frames exist; the other 3996 must be written as zeros, and the read
    // still succeeds.
    ASSERT_TRUE(reader->read(&tail, 0, 4096, length - 100, true, true));
    float delivered = 0;
    for (int i = 0; i < 100; ++i)
      delivered = std::max(delivered, std::abs(tail.getSample(0, i)) + std::abs(tail.getSample(1, i)));
    EXPECT_LT(delivered, 2.0f);  // sound, not the marker
    EXPECT_EQ(tail.getMagnitude(100, 4096 - 100), 0.0f);

    // A read that starts at the length is silence, not the end of the reader.
    ASSERT_TRUE(reader->read(&tail, 0, 4096, length, true, true));
    EXPECT_EQ(tail.getMagnitude(0, 4096), 0.0f);

    // Running past the end must not leave the decoder finished: a read from 0 afterwards has to
    // give the same sound as the first one.
    juce::AudioBuffer<float> again(2, 4096);
    ASSERT_TRUE(reader->read(&again, 0, 4096, 0, true, true));
    EXPECT_LT(maxDifference(again, 0, start, 0, 4096), 1e-5f);

    // A read from -1000: frame 0 lands at 1000, zeros before it.
    juce::AudioBuffer<float> early(2, 4096);
    for (int c = 0; c < 2; ++c)
      std::fill(early.getWritePointer(c), early.getWritePointer(c) + 4096, 7.0f);
    ASSERT_TRUE(reader->read(&early, 0, 4096, -1000, true, true));
    EXPECT_EQ(early.getMagnitude(0, 1000), 0.0f);
    // 4096 - 1000 = 3096 frames of the file fit after the leading zeros.
    EXPECT_LT(maxDifference(early, 1000, start, 0, 3096), 1e-5f);
  }
}

TEST_F(Decoders, MonoAndNullChannels) {
  std::unique_ptr<VelkFormatReader> mono = open("mono.mp3");
  ASSERT_NE(mono, nullptr);
  juce::AudioBuffer<float> both = readAll(*mono, 0, 44100);
  // Two silent channels would be equal as well, so the sound has to be there before the comparison
  // means anything.
  EXPECT_GT(both.getMagnitude(0, 0, 44100), 0.1f);
  for (int i = 0; i < 44100; ++i)
    ASSERT_EQ(both.getSample(0, i), both.getSample(1, i)) << i;

  // A stereo file read into a left channel only.
  std::unique_ptr<VelkFormatReader> stereo = open("aac.m4a");
  ASSERT_NE(stereo, nullptr);
  juce::AudioBuffer<float> reference = readAll(*stereo, 0, 8192);
  std::vector<float> left(8192, 7.0f);
  // JUCE's read interface takes int pointers even for floating-point readers, which store the bits
  // of floats through them. The null entry is a channel the caller does not want, and the reader
  // must skip it.
  int* channels[2] = {reinterpret_cast<int*>(left.data()), nullptr};
  // The final false tells JUCE not to fill leftover channels with copies. The exact comparison
  // below shows that leaving out one channel does not change the other.
  ASSERT_TRUE(stereo->read(channels, 2, 0, 8192, false));
  for (int i = 0; i < 8192; ++i)
    ASSERT_EQ(left[size_t(i)], reference.getSample(0, i)) << i;
}

TEST_F(Decoders, ReadsWhollyBeforeTheStartWriteOnlyTheirFrames) {
  std::unique_ptr<VelkFormatReader> reader = open("cbr.mp3");
  ASSERT_NE(reader, nullptr);
  // Twice as long as the read, so that zeros written beyond the requested frames are caught.
  std::vector<float> left(10000, 7.0f), right(10000, 7.0f);
  int* channels[2] = {reinterpret_cast<int*>(left.data()), reinterpret_cast<int*>(right.data())};
  // Covers frames -10000 to -5001. A reader that zeroed everything up to frame 0 would write 10000
  // frames into a request for 5000; the second half must keep its 7.0.
  EXPECT_TRUE(reader->readSamples(channels, 2, 0, -10000, 5000));
  for (const std::vector<float>* channel : {&left, &right}) {
    EXPECT_EQ(std::count(channel->begin(), channel->begin() + 5000, 0.0f), 5000);
    EXPECT_EQ(std::count(channel->begin() + 5000, channel->end(), 7.0f), 5000);
  }
}

TEST_F(Decoders, LargeReadsBeforeSizingAreServedWhole) {
  // Not through open(), which would call setMaxBufferSize(). The one read of 441000 frames must
  // therefore be served by a reader that was never told how much to expect.
  std::unique_ptr<VelkFormatReader> reader(createFormatReader(Files::get().file("cbr.mp3")));
  ASSERT_NE(reader, nullptr);
  juce::AudioBuffer<float> big(2, 5 * kBlock);
  big.clear();
  ASSERT_TRUE(reader->read(&big, 0, 5 * kBlock, 0, true, true));
  std::unique_ptr<VelkFormatReader> sized = open("cbr.mp3");
  // The same stretch in five reads of kBlock from a sized reader.
  juce::AudioBuffer<float> reference = readAll(*sized, 0, 5 * kBlock);
  EXPECT_LT(maxDifference(big, 0, reference, 0, 5 * kBlock), 1e-5f);
}

TEST_F(Decoders, DamagedFilesAreRefusedOrPlayWhatTheyHold) {
  // A file that must give no reader, and the end of the warning that names the layer refusing it.
  struct Refusal {
    const char* name;
    const char* text;
  };
  Files& files = Files::get();
  const QByteArray noise = files.read("random.mp3");
  // The same noise under several extensions, so that each layer meets it; headless.m4a is a good
  // file without its first 4096 bytes.
  files.write("empty.mp3", {});
  files.write("random.m4a", noise);
  files.write("random.aac", noise);
  files.write("random.wma", noise);
  files.write("headless.m4a", files.read("aac.m4a").mid(4096));
  const Refusal refusals[] = {
      {"video.wma", "  -- unsupported WMA format"},         {"random.mp3", "  -- unsupported FMOD format"},
      {"empty.mp3", "  -- unsupported FMOD format"},        {"random.wma", "  -- unsupported WMA format"},
      {"random.m4a", "  -- unsupported QuickTime format"},  {"random.aac", "  -- unsupported QuickTime format"},
      {"headless.m4a", "  -- unsupported QuickTime format"}};
  for (const Refusal& r : refusals) {
    capture.clear();
    EXPECT_EQ(open(r.name), nullptr) << r.name;
    // The whole warning must match, path included, so a refusal by another layer or of another
    // file does not count.
    EXPECT_TRUE(capture.warnings().contains(QStringLiteral("Couldn't open ") + Files::get().path(r.name) + r.text))
        << qPrintable(capture.warnings().join('\n'));
  }

  // The MP3 cut in half plays its half, then zeros; the engine goes on.
  std::unique_ptr<VelkFormatReader> cut = open("cut.mp3");
  ASSERT_NE(cut, nullptr);
  std::unique_ptr<VelkFormatReader> whole = open("cbr.mp3");
  // At a constant bit rate half the bytes hold about 10 of the 20 s, so the second from 1 s to 2 s
  // is intact and must match the whole file.
  juce::AudioBuffer<float> first = readAll(*cut, 44100, 44100);
  juce::AudioBuffer<float> reference = readAll(*whole, 44100, 44100);
  EXPECT_LT(maxDifference(first, 0, reference, 0, 44100), 1e-5f);
  juce::AudioBuffer<float> late(2, 4096);
  // At 15 s there is nothing left to decode. The read still succeeds, with zeros, and the next one
  // shows that the reader can go back to the sound it has.
  ASSERT_TRUE(cut->read(&late, 0, 4096, 15 * 44100, true, true));
  EXPECT_EQ(late.getMagnitude(0, 4096), 0.0f);
  ASSERT_TRUE(cut->read(&late, 0, 4096, 44100, true, true));
  EXPECT_LT(maxDifference(late, 0, reference, 0, 4096), 1e-5f);

  // Noise over a stretch in the middle: the stretch is lost (an MP3 stream has no timestamps, so
  // what follows may move by the frames the noise seemed to hold), and the rest plays on.
  QByteArray holed = files.read("cbr.mp3");
  // Two fifths in is about 8 s, and 20000 bytes at 192 kbit/s are about 0.8 s. The first 5 s are
  // therefore compared sample by sample, while the sound after 15 s is judged by its tones, which
  // a shift does not change.
  const int hole = holed.size() * 2 / 5;
  holed.replace(hole, 20000, noise.left(20000));
  files.write("holed.mp3", holed);
  std::unique_ptr<VelkFormatReader> damaged = open("holed.mp3");
  ASSERT_NE(damaged, nullptr);
  EXPECT_EQ(damaged->lengthInSamples, kFrames);
  juce::AudioBuffer<float> all = readAll(*damaged, 0, kFrames);
  juce::AudioBuffer<float> intact = readAll(*whole, 0, kFrames);
  EXPECT_LT(maxDifference(all, 0, intact, 0, 5 * 44100), 1e-5f);
  // A click ends at 661532 and the next starts at 683550. The window from 662500 to 678884 leaves
  // room on both sides for the sound to have moved.
  const int after = 15 * 44100 + 1000;
  EXPECT_GT(power(all, 0, after, 16384, 440, 44100), 100 * power(all, 0, after, 16384, 660, 44100));
  EXPECT_GT(power(all, 1, after, 16384, 660, 44100), 100 * power(all, 1, after, 16384, 440, 44100));
}

// A file name and which of the three formats must claim it.
struct ClaimCase {
  const char* name;
  bool fmod;
  bool wma;
  bool quickTime;
};

// Claims overlap: FMOD and QuickTime both take an MP3, FMOD and WMA both take a WMA. A claim alone
// therefore does not settle which layer opens a file; EachFormatOpensThroughItsLayer checks that.
TEST(DecoderFormats, ClaimTheirExtensionsWithoutRegardToCase) {
  const ClaimCase cases[] = {{"song.MP3", true, false, true},  {"song.ogg", false, false, false},
                             {"song.wma", true, true, false},  {"list.m3u", true, false, false},
                             {"song.WAV", true, false, false}, {"song.m4a", false, false, true},
                             {"song.aac", false, false, true}, {"song.mp4", false, false, true}};
  for (const ClaimCase& c : cases) {
    const juce::File file = juce::File("/music").getChildFile(c.name);
    EXPECT_EQ(Velk::FModAudioFormat().canHandleFile(file), c.fmod) << c.name;
    EXPECT_EQ(Velk::WMAAudioFormat().canHandleFile(file), c.wma) << c.name;
    EXPECT_EQ(Velk::QTAudioFormat().canHandleFile(file), c.quickTime) << c.name;
  }
}

// A plain TEST, without the Decoders fixture, so no decoding services exist. The format still
// claims the name but must refuse to open it, with one debug line.
TEST(DecoderFormats, WithoutItsSessionTheFmodFormatOpensNothing) {
  ASSERT_TRUE(Files::get().error().isEmpty());
  WarningCapture capture;
  Velk::FModAudioFormat format;
  const juce::File mp3 = Files::get().file("cbr.mp3");
  ASSERT_TRUE(format.canHandleFile(mp3));
  // The stream is handed over by release(); the true asks the format to delete it when opening
  // fails, as it must here, so the test frees nothing.
  EXPECT_EQ(format.createReaderFor(mp3.createInputStream().release(), true), nullptr);
  EXPECT_EQ(capture.debugLines().filter(") : Error initializing FMOD").size(), 1);
}

}  // namespace
