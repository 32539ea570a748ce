#pragma once
// One way of reading an audio file for the tag reader: a reader opens one file at a time, answers
// tag questions by tag number or by name and, when it can decode, delivers the file's sound as
// float samples for the panel's track analysis. The sample converters turn the decoded bytes of
// the source's own format (interleaved little-endian integers) into floats in [-1, 1).
//
// Threads: a reader belongs to one tag reader and is used from that tag reader's thread.

#include <QString>
#include <QStringList>
#include <cstdint>

class AbstractReader {
public:
  /// Sample index of an interleaved buffer as a float in [-1, 1).
  using SampleConverter = float (*)(const void* buffer, unsigned index);

  virtual ~AbstractReader();

  /// Opens the file for reading its tags.
  virtual bool open(const QString& path) = 0;
  /// Closes the current file.
  virtual void close() = 0;
  /// One tag by tag number (0 artist, 1 title, ...).
  virtual QString tag(int number) = 0;
  /// The index-th tag of that name.
  virtual QString tagByName(const QString& name, int index) = 0;
  /// The names of the file's tags.
  virtual QStringList tagNames() = 0;
  /// (Re)opens the current file for decoding, positioned at its start.
  virtual bool openForDecoding() = 0;
  /// Decodes up to bytes bytes of the source's sample data into left (and right, when not null)
  /// as floats; returns the bytes consumed.
  virtual int readData(float* left, float* right, int bytes) = 0;
  virtual int channels() = 0;
  virtual int lengthMs() = 0;
  /// Lengths of the decoded data; 64-bit, since hours of 16-bit stereo pass 2 GiB.
  virtual int64_t lengthBytes() = 0;
  virtual int64_t lengthFrames() = 0;
  virtual int bitsPerSample() = 0;
  virtual int sampleRate() = 0;

  /// Chooses the converter for 8, 12, 16, 24 or 32 bits per sample; any other width logs a warning
  /// and keeps the converter.
  void selectReader(int bitsPerSample);
  /// The chosen converter; null until selectReader chose one.
  SampleConverter sampleConverter() const { return _convert; }

  // ---- converters of sample index of an interleaved little-endian buffer
  static float sampleFrom8Bit(const void* buffer, unsigned index);
  /// Two 12-bit samples packed in three bytes, the first in the low bits.
  static float sampleFrom12Bit(const void* buffer, unsigned index);
  static float sampleFrom16Bit(const void* buffer, unsigned index);
  static float sampleFrom24Bit(const void* buffer, unsigned index);
  static float sampleFrom32Bit(const void* buffer, unsigned index);

  /// The file name of path (after its last '/') up to its last '.': the title or artist of a
  /// file without one.
  static QString nameWithoutSuffix(const QString& path);

protected:
  // ---- rules the readers' tag answers share
  /// The year tag's text when it is a decimal integer, else empty.
  static QString yearOrEmpty(const QString& text);
  /// The warning for a tag number the reader does not answer.
  static void warnUnknownTag(int number);

  SampleConverter _convert = nullptr;
};
