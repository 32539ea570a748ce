#pragma once
// What the decoders (the readers over the decoding kits, built apart from the format reader chain)
// offer the chain: their three reader slots in chain order (WMA, FMOD, QuickTime), whether the
// QuickTime reader is usable, and whether a ".wma" file is protected. The decoders' start-up
// registers one instance for the process; without one the slots are empty, QuickTime is not usable
// and every ".wma" file counts as protected, since nothing could decode it.

#include <atomic>
#include <memory>

namespace juce {
class File;
class InputStream;
}  // namespace juce
class VelkFormatReader;

/// One reader slot of the chain.
class DecoderFormat {
public:
  virtual ~DecoderFormat() = default;
  /// Whether this reader claims the file (a case-insensitive extension test).
  virtual bool claims(const juce::File& file) const = 0;
  /// A reader over stream (the chain's Velk::NativeFileInputStream, which names its file), or
  /// null when the file cannot be read; the format takes the stream either way, so it is released
  /// exactly once.
  virtual VelkFormatReader* createReader(std::unique_ptr<juce::InputStream> stream) = 0;
};

class DecoderServices {
public:
  virtual ~DecoderServices() = default;

  /// The slots; null for a decoder that is absent.
  virtual DecoderFormat* wmaFormat() = 0;
  virtual DecoderFormat* fmodFormat() = 0;
  virtual DecoderFormat* quickTimeFormat() = 0;
  virtual bool isQuickTimeUsable() = 0;
  /// Whether the Windows Media file is protected (encrypted) and so cannot be played.
  virtual bool isProtectedWma(const juce::File& file) = 0;

  /// The process's decoders, or null. Registered on the engine thread at start-up and cleared at
  /// shut-down (before the instance goes); read by any thread that opens a file.
  static DecoderServices* process() { return _process.load(std::memory_order_acquire); }
  static void setProcess(DecoderServices* services) { _process.store(services, std::memory_order_release); }

private:
  static inline std::atomic<DecoderServices*> _process{nullptr};
};
