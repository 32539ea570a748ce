#pragma once
// The decoders' fixtures, made once per test run from one generated source: 20 s of 44.1 kHz
// stereo, left a 440 Hz sine, right a 660 Hz sine, both at 0.3, and a click (a 32-frame pulse at
// 0.9) every 0.5 s from 0.5 s on. lame and the ffmpeg program encode it into every format the
// layers read (MP3 with and without the encoder's gapless tag; AAC without noise substitution,
// whose random noise would differ between two decodes of the same frame); damaged and hostile
// files are written beside them. A second, short source is silent but for one click at kOnset;
// it is encoded into each lossy format so that the tests can see where a decoder starts the sound.

#include <juce_audio_formats/juce_audio_formats.h>

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QtEndian>
#include <cmath>
#include <memory>

namespace DecodeFixtures {

constexpr int kRate = 44100;
constexpr int kFrames = 20 * kRate;
constexpr int kClickEvery = kRate / 2;
constexpr int kClickFrames = 32;
constexpr int kOnset = 30011;  // the click of the onset source, in frames at 44.1 kHz
constexpr int kOnsetFrames = 3 * kRate;

inline float onsetSource(int frame) {
  return frame >= kOnset && frame < kOnset + kClickFrames ? 0.9f : 0.0f;
}

inline float source(int channel, int frame) {
  if (frame >= kClickEvery && frame % kClickEvery < kClickFrames)
    return 0.9f;
  const double hz = channel == 0 ? 440.0 : 660.0;
  return static_cast<float>(0.3 * std::sin(2.0 * M_PI * hz * frame / kRate));
}

/// The MP3 file mp3 with the frame count of its Xing or Info header replaced; empty without one.
inline QByteArray withFrameCount(QByteArray mp3, uint32_t frames) {
  int tag = mp3.indexOf("Info");
  if (tag < 0 || tag > 4096)
    tag = mp3.indexOf("Xing");
  if (tag < 0 || tag > 4096)
    return {};
  const uint32_t big = qToBigEndian(frames);
  mp3.replace(tag + 8, 4, reinterpret_cast<const char*>(&big), 4);
  return mp3;
}

class Files {
public:
  /// The folder of the fixtures, made on first use; empty when a tool failed (see error()).
  static Files& get() {
    static Files files;
    return files;
  }
  QString path(const char* name) const { return _folder.path() + "/" + name; }
  juce::File file(const char* name) const {
    return juce::File(juce::String::fromUTF8(path(name).toUtf8().constData()));
  }
  const QString& error() const { return _error; }
  QByteArray read(const char* name) const {
    QFile in(path(name));
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
  }
  void write(const char* name, const QByteArray& content) const {
    QFile out(path(name));
    if (out.open(QIODevice::WriteOnly))
      out.write(content);
  }

private:
  Files() {
    if (!_writeSource() || !_writeOnsetSource() ||
        !_run("lame", {"--quiet", "-b", "192", path("onset.wav"), path("onset.mp3")}) ||
        !_ffmpeg({"-c:a", "wmav2", "-b:a", "192k"}, "onset.wma", "onset.wav") ||
        !_ffmpeg({"-c:a", "wmav1", "-b:a", "128k"}, "onset1.wma", "onset.wav") ||
        !_ffmpeg({"-c:a", "wmav2", "-ar", "22050", "-b:a", "64k"}, "onset22k.wma", "onset.wav") ||
        !_ffmpeg({"-c:a", "aac", "-aac_pns", "0", "-b:a", "192k"}, "onset.m4a", "onset.wav") ||
        !_ffmpeg({"-c:a", "aac", "-aac_pns", "0", "-b:a", "192k", "-f", "adts"}, "onset.aac", "onset.wav") ||
        !_run("lame", {"--quiet", "-b", "192", path("src.wav"), path("cbr.mp3")}) ||
        !_run("lame", {"--quiet", "-V", "2", path("src.wav"), path("vbr.mp3")}) ||
        !_run("lame", {"--quiet", "-b", "192", "--resample", "48", path("src.wav"), path("48k.mp3")}) ||
        !_run("lame", {"--quiet", "-m", "m", "-b", "128", path("src.wav"), path("mono.mp3")}) ||
        !_run("lame", {"--quiet", "-t", "-b", "192", path("src.wav"), path("notag.mp3")}) ||
        !_ffmpeg({"-c:a", "aac", "-aac_pns", "0", "-b:a", "192k"}, "aac.m4a") ||
        !_ffmpeg({"-c:a", "aac", "-aac_pns", "0", "-b:a", "192k"}, "aac.mp4") ||
        !_ffmpeg({"-c:a", "aac", "-aac_pns", "0", "-b:a", "192k", "-f", "adts"}, "adts.aac") ||
        !_ffmpeg({"-c:a", "aac", "-aac_pns", "0", "-ar", "24000"}, "24k.m4a") ||
        !_ffmpeg({"-c:a", "wmav2", "-b:a", "192k"}, "song.wma") || !_ffmpeg({"-c:a", "adpcm_ima_wav"}, "adpcm.wav") ||
        !_run("sox", {path("src.wav"), path("song.aif")}) || !_run("sox", {path("src.wav"), path("song.aiff")}) ||
        !_run("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=2", "-i",
                         path("src.wav"), "-t", "2", "-c:v", "wmv2", "-c:a", "wmav2", "-f", "asf", path("video.wma")}))
      return;
    QByteArray mp3 = read("cbr.mp3");
    write("cut.mp3", mp3.left(mp3.size() / 2));
    QByteArray noise(64 * 1024, '\0');
    uint32_t state = 12345;
    for (char& byte : noise) {
      state = state * 1664525u + 1013904223u;
      byte = char(state >> 24);
    }
    write("random.mp3", noise);
  }
  bool _writeSource() { return _writeWav("src.wav", kFrames, source); }
  bool _writeOnsetSource() {
    return _writeWav("onset.wav", kOnsetFrames, [](int, int frame) { return onsetSource(frame); });
  }
  bool _writeWav(const char* name, int frames, float (*sample)(int channel, int frame)) {
    juce::WavAudioFormat wav;
    auto* stream = new juce::FileOutputStream(file(name));
    std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(stream, kRate, 2, 16, {}, 0));
    if (!writer) {
      delete stream;
      _error = QStringLiteral("cannot write ") + name;
      return false;
    }
    juce::AudioBuffer<float> buffer(2, frames);
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < frames; ++i)
        buffer.setSample(c, i, sample(c, i));
    return writer->writeFromAudioSampleBuffer(buffer, 0, frames);
  }
  bool _ffmpeg(QStringList codec, const char* output, const char* input = "src.wav") {
    QStringList arguments{"-v", "error", "-y", "-i", path(input)};
    arguments << codec << path(output);
    return _run("ffmpeg", arguments);
  }
  bool _run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
      _error = program + " " + arguments.join(' ') + ": " + QString::fromLocal8Bit(process.readAllStandardError());
      return false;
    }
    return true;
  }

  QTemporaryDir _folder;
  QString _error;
};

}  // namespace DecodeFixtures
