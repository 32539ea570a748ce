#pragma once
// The QuickTime helpers' files, made once per test run with the ffmpeg program: 3 s of stereo
// (left a 440 Hz sine, right a 660 Hz sine, both at 0.3) as AAC at 128 kbit/s in M4A at 44.1, 48
// and 96 kHz, titled "T" by "A", and as 16-bit ALAC at 44.1 and 48 kHz; a mono file, a 0.3 s
// file, raw AAC (ADTS), a full-scale square wave whose decoded sound overshoots full scale, an MP4
// with video only, a WAV named ".m4a", an M4A cut in half (its movie box at the front, so that it
// still opens), one whose items a "keys" box names, and one with a freeform item, a 300-byte
// comment and a cover picture larger than its sound added with TagLib.

#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "engine/sources/metadata/TagFixtures.h"

namespace QuickTimeFixtures {

constexpr int kSeconds = 3;
constexpr int kCommentBytes = 300;
constexpr int kCoverBytes = 256 * 1024;
/// The freeform item of "tagged.m4a".
const char* const kFreeformKey = "----:com.velk.test:mood";

class Files {
public:
  /// The fixtures, made on first use; error() says which tool failed.
  static const Files& get() {
    static const Files files;
    return files;
  }
  QString path(const char* name) const { return _folder.path() + "/" + name; }
  /// The ffmpeg program's own decode of the file: interleaved 16-bit stereo, rounded and clipped.
  QByteArray decodedByFfmpeg(const char* name) const {
    QProcess process;
    process.start("ffmpeg", {"-nostdin", "-loglevel", "error", "-i", path(name), "-ac", "2", "-f", "s16le", "-"});
    return process.waitForFinished(120000) && process.exitCode() == 0 ? process.readAllStandardOutput() : QByteArray();
  }
  const QString& error() const { return _error; }

private:
  Files() {
    const QString stereo = QStringLiteral("aevalsrc=0.3*sin(2*PI*440*t)|0.3*sin(2*PI*660*t):d=%1:s=%2");
    const QString mono = QStringLiteral("aevalsrc=0.3*sin(2*PI*440*t):d=%1:s=%2");
    // Without noise substitution, whose random noise would differ between two decodes of a frame.
    const QStringList tags{"-metadata", "title=T", "-metadata", "artist=A"};
    const QStringList aacTagged = QStringList{"-c:a", "aac", "-aac_pns", "0", "-b:a", "128k"} + tags;
    if (!_make(stereo.arg(kSeconds).arg(44100), aacTagged, "aac44.m4a") ||
        !_make(stereo.arg(kSeconds).arg(48000), aacTagged, "aac48.m4a") ||
        !_make(stereo.arg(kSeconds).arg(96000), aacTagged, "aac96.m4a") ||
        !_make(stereo.arg(kSeconds).arg(44100), {"-c:a", "alac", "-sample_fmt", "s16p"}, "alac44.m4a") ||
        !_make(stereo.arg(kSeconds).arg(48000), {"-c:a", "alac", "-sample_fmt", "s16p"}, "alac48.m4a") ||
        !_make(mono.arg(kSeconds).arg(44100), aacTagged, "mono.m4a") ||
        !_make(stereo.arg(0.3).arg(44100), aacTagged, "short.m4a") ||
        !_make(stereo.arg(kSeconds).arg(44100), aacTagged + QStringList{"-f", "adts"}, "raw.aac") ||
        !_make(stereo.arg(kSeconds).arg(44100), aacTagged + QStringList{"-movflags", "+faststart"}, "whole.m4a") ||
        !_make(stereo.arg(kSeconds).arg(44100), {"-c:a", "pcm_s16le", "-f", "wav"}, "wav.m4a") ||
        !_make(QStringLiteral("aevalsrc=if(lt(mod(t*100\\,1)\\,0.5)\\,1\\,-1):d=%1:s=44100").arg(kSeconds),
               {"-ac", "2", "-c:a", "aac", "-b:a", "128k"}, "loud.m4a") ||
        !_make(stereo.arg(kSeconds).arg(44100),
               {"-c:a", "aac", "-movflags", "use_metadata_tags", "-metadata", "com.apple.quicktime.displayname=K"},
               "keys.m4a") ||
        !_make("testsrc=size=64x48:rate=10:duration=2", {"-c:v", "mpeg4"}, "video.mp4") ||
        !QFile::copy(path("aac44.m4a"), path("tagged.m4a")) || !_tag(path("tagged.m4a")) || !_cut()) {
      if (_error.isEmpty())
        _error = QStringLiteral("a fixture could not be written");
    }
  }
  bool _make(const QString& source, const QStringList& options, const char* name) {
    const bool made = TagFixtures::run(
        "ffmpeg",
        QStringList{"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i", source} + options << path(name));
    if (!made)
      _error = QStringLiteral("ffmpeg could not make ") + name;
    return made;
  }
  static bool _tag(const QString& file) {
    TagLib::MP4::File m4a(QFile::encodeName(file).constData());
    if (!m4a.isValid())
      return false;
    m4a.tag()->setComment(TagLib::String(std::string(kCommentBytes, 'c')));
    TagLib::MP4::CoverArtList covers;
    covers.append(TagLib::MP4::CoverArt(TagLib::MP4::CoverArt::JPEG, TagLib::ByteVector(kCoverBytes, 'j')));
    m4a.tag()->setItem("covr", covers);
    m4a.tag()->setItem(kFreeformKey, TagLib::MP4::Item(TagLib::StringList(TagLib::String("calm"))));
    return m4a.save();
  }
  bool _cut() {
    QFile whole(path("whole.m4a"));
    QFile half(path("half.m4a"));
    if (!whole.open(QIODevice::ReadOnly) || !half.open(QIODevice::WriteOnly))
      return false;
    const QByteArray bytes = whole.readAll();
    return half.write(bytes.left(bytes.size() / 2)) == bytes.size() / 2;
  }

  QTemporaryDir _folder;
  QString _error;
};

}  // namespace QuickTimeFixtures
