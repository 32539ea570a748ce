#pragma once
// A track loaded through the real track loader for the tests of what reads it (time-stretch
// readers, beat analysis): the loader, its owner and the engine parts it needs, loaded on the
// caller's thread and unpaced, and a wait until a range of frames is resident in the streaming
// buffer so that reads return the track's samples instead of silence.

#include <juce_core/juce_core.h>

#include <QTemporaryDir>
#include <memory>

#include "common/analysis/PeakFileManager.h"
#include "common/state/StateMap.h"
#include "common/state/StateTestSupport.h"
#include "engine/core/EngineListener.h"
#include "engine/sources/AudioFixtures.h"
#include "engine/sources/AudioStreamingBuffer.h"
#include "engine/sources/DirectAccessSource.h"
#include "engine/sources/LoadOwner.h"
#include "fakes/FakeDevice.h"
#include "fakes/FakeLoadOwner.h"
#include "support/WaitUntil.h"

struct LoadedTrack {
  /// Loader parts without a track; owner null uses the recording fake owner.
  explicit LoadedTrack(LoadOwner* loadOwner = nullptr, bool withDevice = true) {
    PeakFileManager::createInstance();
    source = std::make_shared<DirectAccessSource>(loadOwner ? loadOwner : &owner, listener.get(),
                                                  withDevice ? device.get() : nullptr);
    source->setPaced(false);
  }
  ~LoadedTrack() {
    source->unload(false);
    source.reset();
    PeakFileManager::destroyInstance();
  }
  juce::File file(const char* name) const {
    return juce::File(juce::String::fromUTF8(folder.path().toUtf8().constData())).getChildFile(name);
  }
  /// Loads the file on this thread (decoding and analysis included).
  void load(const juce::File& track) { source->loadFile(track, false, -1.0, false, false); }
  /// Waits until every block of [from, to] serves the samples that check(frame, left, right)
  /// accepts; false after the time-out.
  bool waitResident(int32_t from, int32_t to, const std::function<bool(int32_t, double, double)>& check) {
    for (int32_t frame = from; frame <= to; frame += AudioStreamingBuffer::kBlockLength / 2) {
      const bool served = TestSupport::waitFor(
          [&] {
            double left = 0, right = 0;
            source->readFrame(frame, false, &left, &right);
            return check(frame, left, right);
          },
          60000);
      if (!served)
        return false;
    }
    return true;
  }

  QTemporaryDir folder;
  MapWithFactory map{nullptr};
  ilx::RefPtr<EngineListener> listener{new EngineListener(map.map.get())};
  ilx::RefPtr<FakeDevice> device{new FakeDevice};
  FakeLoadOwner owner;
  std::shared_ptr<DirectAccessSource> source;
};

/// Whether a frame read back is the long fixture's (Fixtures::writeLong) stored frame.
inline bool isLongFixture(int32_t frame, double left, double right) {
  return static_cast<float>(left) == Fixtures::sine(frame) && static_cast<float>(right) == Fixtures::ramp(frame);
}

/// frames of the long fixture's signal, loaded and resident; null when that fails.
inline LoadedTrack* loadResidentFixture(int32_t frames) {
  auto track = std::make_unique<LoadedTrack>();
  if (!Fixtures::writeLong(track->file("ramp.wav"), frames))
    return nullptr;
  track->load(track->file("ramp.wav"));
  return track->waitResident(0, frames - 1, isLongFixture) ? track.release() : nullptr;
}
