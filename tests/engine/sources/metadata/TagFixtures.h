#pragma once
// Real tagged audio files for the tag tests, made with the tools users' files come from: sox for
// WAV, lame for MP3 (ID3 tags), ffmpeg for M4A and WMA (MP4 items, ASF attributes).

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace TagFixtures {

/// Runs a tool to its end; false (with its output logged) when it failed.
inline bool run(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(program, arguments);
  // A generous bound for a busy machine; the tools take well under a second.
  if (!process.waitForFinished(120000)) {
    process.kill();
    process.waitForFinished();
    return false;
  }
  if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
    qWarning("%s failed: %s", qPrintable(program), process.readAll().constData());
    return false;
  }
  return true;
}

/// A 440 Hz sine, 44.1 kHz stereo 16-bit, without tags.
inline bool wav(const QString& path, int seconds = 1) {
  return run(QStringLiteral("sox"),
             {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"), QStringLiteral("-c"),
              QStringLiteral("2"), QStringLiteral("-b"), QStringLiteral("16"), path, QStringLiteral("synth"),
              QString::number(seconds), QStringLiteral("sine"), QStringLiteral("440")});
}

/// An MP3 encoded by lame at 192 kbit/s with the given tag options (--tt, --ta, ...). Its 30
/// seconds make the average bit rate of the whole file, with its header frame, read as 192.
inline bool mp3(const QString& path, const QStringList& tagOptions) {
  const QString source = path + QStringLiteral(".source.wav");
  const bool made =
      wav(source, 30) &&
      run(QStringLiteral("lame"), QStringList{QStringLiteral("--quiet"), QStringLiteral("-b"), QStringLiteral("192")}
                                      << tagOptions << source << path);
  QFile::remove(source);
  return made;
}

/// A file encoded by ffmpeg from one second of sine; options choose codec and metadata.
inline bool ffmpeg(const QString& path, const QStringList& options) {
  return run(QStringLiteral("ffmpeg"),
             QStringList{QStringLiteral("-nostdin"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                         QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                         QStringLiteral("sine=frequency=440:duration=1")}
                 << options << path);
}

/// Metadata options for ffmpeg: "-metadata key=value" for each pair.
inline QStringList metadata(const QList<QPair<QString, QString>>& pairs) {
  QStringList options;
  for (const auto& pair : pairs)
    options << QStringLiteral("-metadata") << pair.first + QLatin1Char('=') + pair.second;
  return options;
}

/// Turns an M4A's two-letter text genre item (0xA9 "gen") into a "gnre" item holding the 16-bit
/// code: the two items have the same size, so no other box changes.
inline bool makeGnre(const QString& path, quint16 code) {
  QFile file(path);
  if (!file.open(QIODevice::ReadWrite))
    return false;
  QByteArray bytes = file.readAll();
  const int at = bytes.indexOf(QByteArray("\251gen"));
  if (at < 0 || bytes.mid(at + 8, 4) != "data")
    return false;
  bytes.replace(at, 4, "gnre");
  bytes.replace(at + 8 + 4, 4, QByteArray(4, '\0'));  // data type 0: binary
  bytes[at + 20] = static_cast<char>(code >> 8);
  bytes[at + 21] = static_cast<char>(code & 0xFF);
  file.seek(0);
  return file.write(bytes) == bytes.size();
}

}  // namespace TagFixtures
