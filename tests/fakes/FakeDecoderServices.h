#pragma once
// Stands in for the decoders (WMA, FMOD and QuickTime readers, built later) in the format reader
// chain: each slot claims a list of extensions and is counted, and fails or hands out the reader
// the test's factory makes; QuickTime usability and the protected ".wma" files are set by the
// test. Registers itself for the process while it lives.

#include <juce_core/juce_core.h>

#include <QStringList>
#include <functional>
#include <memory>

#include "platform/readers/DecoderServices.h"

class FakeDecoderFormat : public DecoderFormat {
public:
  explicit FakeDecoderFormat(juce::String extensions) : _extensions(std::move(extensions)) {}
  bool claims(const juce::File& file) const override { return file.hasFileExtension(_extensions); }
  VelkFormatReader* createReader(std::unique_ptr<juce::InputStream>) override {
    ++attempts;
    return makeReader ? makeReader() : nullptr;  // the stream is released here, once
  }
  int attempts = 0;
  std::function<VelkFormatReader*()> makeReader;  // none: every attempt fails

private:
  juce::String _extensions;
};

class FakeDecoderServices : public DecoderServices {
public:
  FakeDecoderServices() { DecoderServices::setProcess(this); }
  ~FakeDecoderServices() override { DecoderServices::setProcess(nullptr); }

  DecoderFormat* wmaFormat() override { return &wma; }
  DecoderFormat* fmodFormat() override { return &fmod; }
  DecoderFormat* quickTimeFormat() override { return &quickTime; }
  bool isQuickTimeUsable() override { return quickTimeUsable; }
  bool isProtectedWma(const juce::File& file) override {
    return protectedFiles.contains(QString::fromUtf8(file.getFileName().toRawUTF8()));
  }

  FakeDecoderFormat wma{"wma"};
  FakeDecoderFormat fmod{"mp3;wma;m3u;wav"};
  FakeDecoderFormat quickTime{"aac;mp3;mp4;m4a"};
  bool quickTimeUsable = false;
  QStringList protectedFiles;
};
