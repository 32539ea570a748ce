#pragma once
// Writes ".vkd" analysis files for the tests, field by field, so that every version and every kind
// of damage can be made on purpose.

#include <juce_core/juce_core.h>

#include <QString>
#include <QStringList>

class AnalysisFileWriter {
public:
  explicit AnalysisFileWriter(int version) { _out.writeInt(version); }

  AnalysisFileWriter& hasHeader(bool on) {
    _out.writeByte(on ? 1 : 0);
    return *this;
  }
  AnalysisFileWriter& strings(int count, const char* prefix = "s") {
    for (int i = 0; i < count; ++i)
      string(QStringLiteral("%1%2").arg(prefix).arg(i));
    return *this;
  }
  AnalysisFileWriter& string(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    _out.write(utf8.constData(), static_cast<size_t>(utf8.size()));
    _out.writeByte(0);
    return *this;
  }
  AnalysisFileWriter& int32(int value) {
    _out.writeInt(value);
    return *this;
  }
  AnalysisFileWriter& float64(double value) {
    _out.writeDouble(value);
    return *this;
  }
  AnalysisFileWriter& bytes(const QByteArray& raw) {
    _out.write(raw.constData(), static_cast<size_t>(raw.size()));
    return *this;
  }
  /// The FakeLoadOwner's analysis record.
  AnalysisFileWriter& record(double bpm) { return int32(0x56454C4B).float64(bpm); }
  /// A peak block of count values 0.25, with the given byte count (count * 4 when -1).
  AnalysisFileWriter& peaks(int count, int byteCount = -1, int extraBytes = 0) {
    int32(byteCount == -1 ? count * 4 : byteCount);
    for (int i = 0; i < count; ++i)
      _out.writeFloat(0.25f);
    for (int i = 0; i < extraBytes; ++i)
      _out.writeByte(1);
    return *this;
  }
  QByteArray data() const {
    return QByteArray(static_cast<const char*>(_out.getData()), static_cast<int>(_out.getDataSize()));
  }
  bool writeTo(const juce::File& file) const { return file.replaceWithData(_out.getData(), _out.getDataSize()); }

private:
  juce::MemoryOutputStream _out;
};
