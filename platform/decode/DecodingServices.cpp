#include "platform/decode/DecodingServices.h"

#include <memory>

#include "platform/decode/ContentProtection.h"
#include "platform/decode/FModAudioFormat.h"
#include "platform/decode/FModSession.h"
#include "platform/decode/QTAudioFormat.h"
#include "platform/decode/QuickTimeSession.h"
#include "platform/decode/WMAAudioFormat.h"
#include "platform/files/JuceFileNames.h"
#include "platform/files/NativeFileInputStream.h"
#include "platform/readers/DecoderServices.h"

namespace Velk {

namespace {

// One slot of the chain over a format of ours. A format object remembers the file it was last
// asked about, so each call makes its own: slots are shared by every loader thread.
template <class Format>
class Slot : public DecoderFormat {
public:
  bool claims(const juce::File& file) const override { return Format().canHandleFile(file); }
  VelkFormatReader* createReader(std::unique_ptr<juce::InputStream> stream) override {
    auto* fileStream = dynamic_cast<NativeFileInputStream*>(stream.get());
    if (!fileStream)
      return nullptr;
    Format format;
    format.canHandleFile(fileStream->getFile());
    return format.createVelkReader(stream.release());
  }
};

class Services : public DecoderServices {
public:
  DecoderFormat* wmaFormat() override { return &_wma; }
  DecoderFormat* fmodFormat() override { return &_fmod; }
  DecoderFormat* quickTimeFormat() override { return &_quickTime; }
  bool isQuickTimeUsable() override { return QuickTimeSession::isUsable(); }
  bool isProtectedWma(const juce::File& file) override { return isContentProtected(nativePath(file).toStdString()); }

private:
  Slot<WMAAudioFormat> _wma;
  Slot<FModAudioFormat> _fmod;
  Slot<QTAudioFormat> _quickTime;
};

// Owned by the engine thread between start-up and shut-down.
std::unique_ptr<Services> services;

}  // namespace

void DecodingServices::createInstance() {
  QuickTimeSession::createInstance();
  FModSession::createInstance();
  services = std::make_unique<Services>();
  DecoderServices::setProcess(services.get());
}

void DecodingServices::destroyInstance() {
  DecoderServices::setProcess(nullptr);
  services.reset();
  FModSession::destroyInstance();
  QuickTimeSession::destroyInstance();
}

}  // namespace Velk
