#pragma once
// The node /Engine/WaveForm: the engine's end of the waveform channel on pipe 3 for all four decks.
// It turns the deck sources' reports (track opened, length and sample rate, levels, beat list,
// markers, decoded, refused) into waveform messages for the panel's waveform models, asks a deck
// to send its beat list again after its beat grid changed, and carries out the panel's waveform
// commands: beat-grid edits through the deck facade, mouse gestures through the deck's states.
// It owns no states of its own; it follows only the waveform zoom (which changes nothing here), so
// it sends no ScratchWheelMode message.
//
// Threads:
// - Messages are written from a track's loader thread (track, levels, beat list, loaded, refused)
//   and from the engine thread (markers, beat lists asked for by the tick): each message goes out
//   whole under _channelLock, a run's header and beats under one hold, so messages of different
//   threads never interleave on the pipe. A sender waits there while the pipe is full.
// - beatGridChanged comes on the audio thread: it only marks the deck (an atomic); the engine
//   tick (updateTime) asks the deck for its beat list, so no serialising and no pipe write run on
//   the audio thread.
// - The stored length and sample rate are written by the loader thread and read by the tick:
//   relaxed atomics, each on its own.
// - processMessage and the handler run on the engine thread.

#include <array>
#include <atomic>
#include <mutex>

#include "common/state/RefCounted.h"
#include "engine/controls/WaveFormControlInterface.h"
#include "engine/core/EngineObserver.h"
#include "engine/core/VelkNode.h"
#include "engine/core/VelkTimer.h"

class DeckWrapper;
class ReWireDeviceInterface;

class WaveFormControl : public VelkNode,
                        public EngineObserver,
                        public VelkTimer::TimeReceiver,
                        public WaveFormControlInterface {
public:
  static constexpr int kDecks = 4;
  /// The pipe of the waveform channel.
  static constexpr int kPipe = 3;

  /// Under parent (the engine node); device carries the messages (none: nothing is sent); the
  /// timer's tick asks for beat lists.
  WaveFormControl(Node* parent, EngineListener* listener, StateMap* stateMap, ReWireDeviceInterface* device,
                  VelkTimer* timer);
  ~WaveFormControl() override;

  /// One waveform command from the panel (engine thread).
  void processMessage(const char* data, int size) override;
  /// The zoom is followed, and changes nothing here.
  void stateChanged(Property* property) override;
  /// The engine tick: the decks whose beat grid changed send their beat list again.
  void updateTime(double time, double elapsed, VelkTimer* timer) override;

  // ---- EngineObserver ----
  void trackInfoChanged(int deck, const char* filePath, bool loadOption, bool loopActive) override;
  void trackLengthChanged(int deck, int length, double sampleRate) override;
  void levelsChanged(int deck, const float* levels, int count) override;
  void beatMapData(int deck, const char* data, int size) override;
  void trackDecoded(int deck) override;
  void trackUnloaded(int deck) override;
  void loopStartChanged(int deck, int position) override;
  void loopEndChanged(int deck, int position) override;
  void quickCueChanged(int deck, int index, int position, bool set) override;
  void cuePointChanged(int deck, int position, bool flag) override;
  void beatGridChanged(int deck) override;

private:
  /// The deck's forwarder, or null while the facade or its Device is missing.
  DeckWrapper* _deck(int deck) const;
  /// Writes one message: the header in one frame, the payload in frames of at most
  /// kMaxPayloadFrame bytes. The caller holds _channelLock.
  void _write(int type, int deck, const void* payload, int size);
  /// One message under its own hold of the lock.
  void _send(int type, int deck, const void* payload, int size);
  void _sendInt(int type, int deck, int32_t value);

  ReWireDeviceInterface* const _device;
  ilx::RefPtr<VelkTimer> _timer;
  ilx::RefPtr<Property> _waveformZoom;
  std::array<ilx::RefPtr<Property>, kDecks> _trackHasAnchors, _mouseScratchTouch, _mouseScratchOrNudge, _mousePhaseMove;

  std::mutex _channelLock;  // held for a whole message on any sending thread
  // Loader thread writes, engine tick reads.
  std::array<std::atomic<int>, kDecks> _length{};
  std::array<std::atomic<double>, kDecks> _sampleRate{};
  // Audio thread marks, engine tick takes.
  std::array<std::atomic<bool>, kDecks> _gridChanged{};
};
