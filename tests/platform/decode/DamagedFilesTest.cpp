// Damaged and crafted files through the format reader chain, each made by the test: every one is
// refused or corrected within a generous watchdog and without a burst of memory, its log line
// says what happened, and a reader that opens reports a plausible length and only finite samples.
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <QByteArray>
#include <QtEndian>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <thread>

#include "DecodeFixtures.h"
#include "engine/sources/FormatReaders.h"
#include "fakes/WarningCapture.h"
#include "platform/decode/DecodingServices.h"
#include "platform/readers/VelkFormatReader.h"
#include "support/WaitUntil.h"

namespace {

using DecodeFixtures::Files;

// Each file is done well within this on an idle machine; it only bounds a hang.
constexpr int kWatchdogMs = 1000;
// Peak memory a file may add to the process.
constexpr long kMaxGrowthKb = 128 * 1024;

template <class T>
void append(QByteArray& bytes, T value) {
  const T little = qToLittleEndian(value);
  bytes.append(reinterpret_cast<const char*>(&little), sizeof little);
}

struct WavFormat {
  uint16_t tag = 1;
  uint16_t channels = 2;
  uint32_t rate = 44100;
  uint16_t bits = 16;
  bool extensible = false;
  uint32_t mask = 0;
  uint32_t byteRate = 0;     // 0: from the fields above
  uint16_t blockAlign = 0;   // 0: from the fields above
  int64_t factSamples = -1;  // the sample count of a fact chunk; -1: none
};

// A WAV file of the format and data, its sizes as the data gives them.
QByteArray wav(const WavFormat& f, const QByteArray& data) {
  QByteArray format;
  const uint16_t align = f.blockAlign ? f.blockAlign : uint16_t(f.channels * f.bits / 8);
  append<uint16_t>(format, f.extensible ? 0xFFFE : f.tag);
  append<uint16_t>(format, f.channels);
  append<uint32_t>(format, f.rate);
  append<uint32_t>(format, f.byteRate ? f.byteRate : f.rate * align);
  append<uint16_t>(format, align);
  append<uint16_t>(format, f.bits);
  if (f.extensible) {
    append<uint16_t>(format, 22);
    append<uint16_t>(format, f.bits);
    append<uint32_t>(format, f.mask);
    // The sub-format: the format tag in the base GUID 0000xxxx-0000-0010-8000-00AA00389B71.
    append<uint32_t>(format, f.tag);
    format.append(
        QByteArray::fromHex("000010008000"
                            "00aa00389b71"));
  }
  QByteArray body("WAVE");
  body += "fmt ";
  append<uint32_t>(body, uint32_t(format.size()));
  body += format;
  if (f.factSamples >= 0) {
    body += "fact";
    append<uint32_t>(body, 4);
    append<uint32_t>(body, uint32_t(f.factSamples));
  }
  body += "data";
  append<uint32_t>(body, uint32_t(data.size()));
  body += data;
  QByteArray file("RIFF");
  append<uint32_t>(file, uint32_t(body.size()));
  return file + body;
}

// The file with its data chunk's size replaced by claim.
QByteArray claimingData(QByteArray file, uint32_t claim) {
  const int at = file.indexOf("data") + 4;
  const uint32_t little = qToLittleEndian(claim);
  file.replace(at, 4, reinterpret_cast<const char*>(&little), 4);
  return file;
}

// The file with a second format chunk of format's fields before its data chunk.
QByteArray withSecondFormat(const QByteArray& file, const WavFormat& format) {
  const QByteArray other = wav(format, QByteArray());
  const int from = other.indexOf("fmt ");
  QByteArray result = file;
  result.insert(result.indexOf("data"), other.mid(from, other.indexOf("data") - from));
  const uint32_t size = qToLittleEndian(uint32_t(result.size() - 8));
  result.replace(4, 4, reinterpret_cast<const char*>(&size), 4);
  return result;
}

template <class T>
void appendBig(QByteArray& bytes, T value) {
  const T big = qToBigEndian(value);
  bytes.append(reinterpret_cast<const char*>(&big), sizeof big);
}

// An MP4 box of its type and content; a full box has its version and flags first.
QByteArray box(const char* type, const QByteArray& content) {
  QByteArray result;
  appendBig<uint32_t>(result, uint32_t(8 + content.size()));
  return result + type + content;
}
QByteArray fullBox(const char* type, uint32_t versionAndFlags, const QByteArray& content) {
  QByteArray result;
  appendBig<uint32_t>(result, versionAndFlags);
  return box(type, result + content);
}

// An M4A of one stereo 16-bit PCM track at 44.1 kHz whose sample tables make `packets` packets of
// 1024 frames, every one of them the same 4096 bytes of the file, and whose headers state no
// length, so that its frames are counted.
QByteArray overlappingM4a(uint32_t packets) {
  constexpr uint32_t kPacketBytes = 4096;
  QByteArray matrix;
  for (uint32_t value : {0x10000u, 0u, 0u, 0u, 0x10000u, 0u, 0u, 0u, 0x40000000u})
    appendBig(matrix, value);
  QByteArray mvhd, tkhd, mdhd, hdlr, smhd, entry, stsd, stts, stsc, stsz;
  for (uint32_t value : {0u, 0u, 44100u, 0u, 0x10000u})
    appendBig(mvhd, value);
  appendBig<uint16_t>(mvhd, 0x100);
  mvhd += QByteArray(10, '\0') + matrix + QByteArray(24, '\0');
  appendBig<uint32_t>(mvhd, 2);
  for (uint32_t value : {0u, 0u, 1u, 0u, 0u, 0u, 0u, 0u, 0x100u << 16})
    appendBig(tkhd, value);
  tkhd += matrix + QByteArray(8, '\0');
  for (uint32_t value : {0u, 0u, 44100u, 0u, 0x55c40000u})
    appendBig(mdhd, value);
  hdlr = QByteArray(4, '\0') + "soun" + QByteArray(13, '\0');
  smhd = QByteArray(4, '\0');
  entry = QByteArray("sowt") + QByteArray(6, '\0');
  for (uint16_t value : {1, 0, 0, 0, 0, 2, 16, 0, 0})
    appendBig(entry, value);
  appendBig<uint32_t>(entry, 44100u << 16);
  appendBig<uint32_t>(stsd, 1);
  appendBig<uint32_t>(stsd, uint32_t(4 + entry.size()));
  stsd += entry;
  for (uint32_t value : {1u, packets, 1024u})
    appendBig(stts, value);
  for (uint32_t value : {1u, 1u, 1u, 1u})
    appendBig(stsc, value);
  for (uint32_t value : {kPacketBytes, packets})
    appendBig(stsz, value);
  const auto head = [&](uint32_t dataOffset) {
    QByteArray stco;
    appendBig(stco, packets);
    for (uint32_t i = 0; i < packets; ++i)
      appendBig(stco, dataOffset);
    const QByteArray stbl = box("stbl", fullBox("stsd", 0, stsd) + fullBox("stts", 0, stts) + fullBox("stsc", 0, stsc) +
                                            fullBox("stsz", 0, stsz) + fullBox("stco", 0, stco));
    const QByteArray dinf = box("dinf", fullBox("dref", 0, QByteArray::fromHex("00000001") + fullBox("url ", 1, {})));
    const QByteArray minf = box("minf", fullBox("smhd", 0, smhd) + dinf + stbl);
    const QByteArray mdia = box("mdia", fullBox("mdhd", 0, mdhd) + fullBox("hdlr", 0, hdlr) + minf);
    return box("ftyp", QByteArray("M4A ") + QByteArray(4, '\0') + "M4A mp42isom") +
           box("moov", fullBox("mvhd", 0, mvhd) + box("trak", fullBox("tkhd", 7, tkhd) + mdia));
  };
  const int headBytes = head(0).size();
  return head(uint32_t(headBytes + 8)) + box("mdat", QByteArray(kPacketBytes, '\0'));
}

// 60 bytes of WAV whose INFO list, before the format chunk, claims a title of 1.4 GB.
QByteArray hugeTitleWav() {
  QByteArray body("WAVELIST");
  append<uint32_t>(body, 0xFFFFFFF0);
  body += "INFOINAM";
  append<uint32_t>(body, 0x55555555);
  body += "xxxxfmt ";
  append<uint32_t>(body, 16);
  for (uint16_t value : {1, 2})
    append(body, value);
  for (uint32_t value : {44100u, 176400u})
    append(body, value);
  for (uint16_t value : {4, 16})
    append(body, value);
  QByteArray file("RIFF");
  append<uint32_t>(file, uint32_t(body.size()));
  return file + body;
}

// Frames of interleaved samples of type T, each from value(channel, frame).
template <class T>
QByteArray samples(int frames, int channels, T (*value)(int channel, int frame)) {
  QByteArray data;
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c)
      append<T>(data, value(c, i));
  return data;
}

// A quiet tone with NaN and infinite samples among its frames.
template <class T>
T poisoned(int channel, int frame) {
  switch (frame % 97) {
    case 10:
      return std::numeric_limits<T>::quiet_NaN();
    case 20:
      return channel == 0 ? std::numeric_limits<T>::infinity() : -std::numeric_limits<T>::infinity();
    case 30:
      return -std::numeric_limits<T>::quiet_NaN();
    default:
      return T(0.25 * std::sin(0.05 * frame + channel));
  }
}
template <class T>
float expectedPoisoned(int channel, int frame) {
  const T value = poisoned<T>(channel, frame);
  return std::isfinite(value) ? float(value) : 0.0f;
}

int16_t quiet(int, int frame) {
  return int16_t(1000 * std::sin(0.05 * frame));
}

long peakRssKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

enum class Outcome { Refused, Opened };

struct DamagedCase {
  const char* name;
  QByteArray content;
  Outcome outcome;
  const char* kind;  // the reader made, or the refusal's text
  const char* line;  // a further log line (warning or debug) that names what was wrong, or null
  int64_t minLength = 0;
  int64_t maxLength = 0;
  float (*expected)(int channel, int frame) = nullptr;  // the samples read back, when given
};

class DamagedFiles : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(Files::get().error().isEmpty()) << qPrintable(Files::get().error());
    Velk::DecodingServices::createInstance();
  }
  void TearDown() override { Velk::DecodingServices::destroyInstance(); }

  WarningCapture capture;
};

TEST_F(DamagedFiles, AreRefusedOrCorrectedQuicklyAndCheaply) {
  Files& files = Files::get();
  using DecodeFixtures::kFrames;
  const DamagedCase cases[] = {
      // 64 bytes of MP3 in WAV, which JUCE refuses: the start of one silent frame (MPEG 1 layer III,
      // 44.1 kHz) and a fact chunk that claims 2^32 - 1 samples at 8 kHz, over six days of sound.
      {"mp3.wav", wav({0x55, 1, 8000, 0, false, 0, 16000, 1, 0xFFFFFFFF}, QByteArray::fromHex("fffb906400000000")),
       Outcome::Opened, "FMOD", "frames are counted", 1, 1152},
      // An Info header that claims 2^32 - 1 frames: the frames are counted instead.
      {"claims.mp3", DecodeFixtures::withFrameCount(files.read("cbr.mp3"), 0xFFFFFFFF), Outcome::Opened, "FMOD",
       "frames are counted", kFrames - 2304, kFrames + 2304},
      // Float WAVs with NaN and infinite samples: JUCE's reader (32 bits) and the decoders' (64).
      {"nan32.wav", wav({3, 2, 44100, 32}, samples<float>(3000, 2, poisoned<float>)), Outcome::Opened, "Wav", nullptr,
       3000, 3000, expectedPoisoned<float>},
      {"nan64.wav", wav({3, 2, 44100, 64}, samples<double>(3000, 2, poisoned<double>)), Outcome::Opened, "FMOD",
       nullptr, 3000, 3000, expectedPoisoned<double>},
      // Channels JUCE's WAV reader would turn into channel types that do not exist.
      {"crowd.wav", wav({1, 200, 44100, 16, true, 0}, samples<int16_t>(100, 200, quiet)), Outcome::Refused,
       "  -- unsupported FMOD format", "has 200 channels with the mask 0x0"},
      {"speakers.wav", wav({1, 1, 44100, 16, true, 0x80000000u}, samples<int16_t>(3000, 1, quiet)), Outcome::Opened,
       "FMOD", "has 1 channels with the mask 0x80000000", 3000, 3000},
      // 4 KB of sound whose data chunk claims 0x7FFFFFF0 bytes: at 44.1 kHz the file holds 1013
      // frames, not 3.4 hours; at 2 Hz (8-bit mono) the rate itself is refused.
      {"claims.wav", claimingData(wav({1, 2, 44100, 16}, samples<int16_t>(1013, 2, quiet)), 0x7FFFFFF0),
       Outcome::Opened, "Wav", "claims 536870908 frames, its file holds 1013", 1013, 1013},
      {"2hz.wav", claimingData(wav({1, 1, 2, 8}, QByteArray(4052, '\x80')), 0x7FFFFFF0), Outcome::Refused,
       "  -- unsupported WAV format", "has a sample rate of 2 Hz"},
      // A second format chunk after a plain one: JUCE's reader would take its 512 channels.
      {"secondformat.wav",
       withSecondFormat(wav({1, 1, 44100, 16}, samples<int16_t>(3000, 1, quiet)), {1, 512, 44100, 16}), Outcome::Opened,
       "FMOD", "has 512 channels with the mask 0x0", 3000, 3000},
      // 400 KB of M4A whose sample tables point 100000 packets at the same 4096 bytes: 38 minutes
      // of sound, had its packets been counted to the end.
      {"overlapping.m4a", overlappingM4a(100000), Outcome::Refused, "  -- unsupported QuickTime format",
       "its packets claim more bytes than the file's"},
      // A tiny file whose header claims a huge part: refused without the part ever being made.
      {"title.wav", hugeTitleWav(), Outcome::Refused, "  -- unsupported FMOD format", nullptr},
      // 4 MiB of MPEG 2 layer III frames (8 kbit/s, 24 kHz, mono) whose side information no
      // decoder accepts: refused after a few packets instead of after reading them all.
      {"noaudio.mp3", (QByteArray::fromHex("fff314c0") + QByteArray(20, '\xff')).repeated((4 << 20) / 24),
       Outcome::Refused, "  -- unsupported FMOD format", "no frame decodes within 64 packets"},
  };
  for (const DamagedCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.content.isEmpty());
    files.write(c.name, c.content);
    capture.clear();
    const long peakBefore = peakRssKb();
    std::atomic<bool> done{false};
    std::unique_ptr<VelkFormatReader> reader;
    std::thread attempt([&] {
      reader.reset(createFormatReader(files.file(c.name)));
      done = true;
    });
    EXPECT_TRUE(TestSupport::waitFor([&] { return done.load(); }, kWatchdogMs)) << "still not done";
    attempt.join();
    EXPECT_LT(peakRssKb() - peakBefore, kMaxGrowthKb);
    const QStringList lines = capture.warnings() + capture.debugLines();
    const QString path = files.path(c.name);
    if (c.outcome == Outcome::Refused) {
      EXPECT_TRUE(reader == nullptr) << "a reader was made";
      EXPECT_TRUE(capture.warnings().contains("Couldn't open " + path + c.kind)) << qPrintable(lines.join('\n'));
    } else {
      ASSERT_NE(reader, nullptr) << qPrintable(lines.join('\n'));
      EXPECT_EQ(lines.filter(QStringLiteral("Created a reader for a %1 file: %2").arg(c.kind, path)).size(), 1)
          << qPrintable(lines.join('\n'));
      EXPECT_GE(reader->lengthInSamples, c.minLength);
      EXPECT_LE(reader->lengthInSamples, c.maxLength);
    }
    if (c.line) {
      EXPECT_EQ(lines.filter(c.line).size(), 1) << qPrintable(lines.join('\n'));
    }
    if (c.expected) {
      const int frames = int(reader->lengthInSamples);
      juce::AudioBuffer<float> sound(2, frames);
      reader->setMaxBufferSize(frames);
      ASSERT_TRUE(reader->read(&sound, 0, frames, 0, true, true));
      int wrong = 0;
      for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < frames; ++i)
          wrong += sound.getSample(ch, i) != c.expected(ch, i);
      EXPECT_EQ(wrong, 0) << "samples that differ from the file's finite ones, or stayed non-finite";
    }
  }
}

}  // namespace
