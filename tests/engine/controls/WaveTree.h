#pragma once
// The waveform node on a recording Device and a recording ReWire device: a state map with the
// engine root, the deck states the commands drive (created as the deck and scratch nodes would),
// a facade bound to a FakeDevice whose signal paths note every deck call, the engine timer whose
// tick the test runs, and the pipe-3 frames parsed as the panel parses them.

#include <QByteArray>
#include <QList>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "common/state/StateTestSupport.h"
#include "common/state/messaging/MessageHandler.h"
#include "common/state/translators/DeltaActionTranslator.h"
#include "common/state/translators/TwoStateTranslator.h"
#include "engine/controls/WaveFormControl.h"
#include "engine/controls/WaveformChannel.h"
#include "engine/core/EngineListener.h"
#include "engine/core/VelkTimer.h"
#include "engine/facade/EngineWrapper.h"
#include "engine/nodes/ControlValues.h"
#include "fakes/FakeDevice.h"
#include "fakes/FakeReWireDevice.h"

/// Cuts a waveform byte stream, delivered in the frames it was sent in, into messages as the
/// panel's waveform framing does (each message with its 12-byte header).
inline QList<QByteArray> parseWaveformFrames(const QList<QByteArray>& frames) {
  Velk::MessageHandler panel;
  panel.setProtocol(new Velk::MessageHandlerWaveformProtocol);
  {
    std::unique_lock<std::shared_mutex> guard(panel.lock());
    for (const QByteArray& frame : frames)
      panel.writeToBuffer(frame.constData(), frame.size());
  }
  panel.parseIncoming();
  return panel.takeMessages(-1);
}

/// The header word at index 0 (type), 1 (deck) or 2 (payload size) of a message.
inline int32_t headerWord(const QByteArray& message, int index) {
  int32_t word = 0;
  if (message.size() >= 12)
    std::memcpy(&word, message.constData() + 4 * index, sizeof word);
  return word;
}

struct WaveTree {
  /// pipe carries the frames (owned): by default it keeps them for frames().
  explicit WaveTree(FakeReWireDevice* pipeDevice = new FakeReWireDevice) : pipe(pipeDevice) {
    listener->setEngineWrapper(wrapper.get());
    for (int deck = 0; deck < WaveFormControl::kDecks; ++deck) {
      const std::string prefix = "/Engine/Deck" + std::to_string(deck + 1) + "/Deck/";
      map->createProperty(prefix + "TrackHasAnchors", TwoStateTranslator::createInitialState(false, false, "Off", "On"),
                          true);
      map->createProperty(prefix + "MouseScratchTouch",
                          TwoStateTranslator::createInitialState(false, false, "Off", "On"), true);
      map->createProperty(prefix + "MouseScratchOrNudge", DeltaActionTranslator::createInitialState(), true);
      map->createProperty(prefix + "MousePhaseMove", DeltaActionTranslator::createInitialState(), true);
    }
    control = new WaveFormControl(root.get(), listener.get(), map.map.get(), pipe.get(), timer.get());
    root->addChildWithValue(control.get(), "Node");
    wrapper->setDevice(device.get());
  }

  /// The frames sent on pipe 3 since the last call.
  QList<QByteArray> frames() { return pipe->takeFrames(WaveFormControl::kPipe); }
  /// The messages sent since the last call, as the panel reads them.
  QList<QByteArray> messages() { return parseWaveformFrames(frames()); }
  Property* deckState(int deck, const char* name) {
    return map->getProperty("/Engine/Deck" + std::to_string(deck + 1) + "/Deck/" + name);
  }

  MapWithFactory map{nullptr};
  ilx::RefPtr<VelkNode> root{new VelkNode(nullptr, "Engine", map.map.get(), nullptr)};
  ilx::RefPtr<EngineListener> listener{new EngineListener(map.map.get())};
  ilx::RefPtr<EngineWrapper> wrapper{new EngineWrapper(0)};
  ilx::RefPtr<FakeDevice> device{new FakeDevice};
  ilx::RefPtr<VelkTimer> timer{new VelkTimer(map.map.get())};
  ilx::RefPtr<FakeReWireDevice> pipe;
  ilx::RefPtr<WaveFormControl> control;
};

/// One run of a beat list as a deck source reports it: the header, then the beats from
/// firstBeat on (position 1000 frames apart, beat numbers counting up, every 8th an anchor).
inline QByteArray beatRun(int32_t first, int32_t totalBeats, int firstBeat, int beats) {
  Velk::Waveform::BeatRunHeader header{first, 3 * totalBeats, 125.0, 21168};
  QByteArray run(reinterpret_cast<const char*>(&header), sizeof header);
  for (int beat = firstBeat; beat < firstBeat + beats; ++beat) {
    const Velk::Waveform::BeatRecord record{beat * 1000, beat, beat % 8 == 0 ? 1 : 0};
    run.append(reinterpret_cast<const char*>(&record), sizeof record);
  }
  return run;
}
