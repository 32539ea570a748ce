/*
 * Carries deck news to the waveform panel and the panel's commands back. Engine notifications
 * become messages, a header followed by its payload, written to the device's pipe under one lock
 * so that messages from different callers do not mix. Commands enter through processMessage and
 * end in a deck call or a deck state. Beat-grid changes take a slower path: beatGridChanged only
 * marks the deck, and the next timer tick asks the engine for a new beat map.
 */
#include "engine/controls/WaveFormControl.h"

#include <QtGlobal>
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

#include "common/state/StateMap.h"
#include "common/state/translators/TwoStateTranslator.h"
#include "engine/controls/ControlStates.h"
#include "engine/controls/WaveformChannel.h"
#include "engine/core/EngineListener.h"
#include "engine/facade/EngineWrapper.h"
#include "engine/object/ReWireDeviceInterface.h"

namespace Waveform = Velk::Waveform;

namespace {

// A beat list asked for after a grid change has room for 15 beats (45 values) per second of track.
constexpr double kValuesPerSecond = 45.0;
constexpr double kDefaultSampleRate = 44100.0;

// Decks count from 0 in the code and from 1 in state paths: deck 0 with leaf "MousePhaseMove"
// gives /Engine/Deck1/Deck/MousePhaseMove.
std::string waveDeckPath(int deck, const char* leaf) {
  return "/Engine/Deck" + std::to_string(deck + 1) + "/Deck/" + leaf;
}

bool isDeck(int deck) {
  return deck >= 0 && deck < WaveFormControl::kDecks;
}

// Copied with memcpy because the buffer is plain bytes with no promised alignment; reading through
// a cast pointer would be undefined behaviour. The word is taken in the machine's own byte order.
int32_t readWord(const char* data, int offset) {
  int32_t value;
  std::memcpy(&value, data + offset, sizeof value);
  return value;
}

// A bool travels as a word and is read from its lowest byte.
bool readBool(const char* data, int offset) {
  return data[offset] != 0;
}

float readFloat(const char* data, int offset) {
  float value;
  std::memcpy(&value, data + offset, sizeof value);
  return value;
}

// Gives null for a missing property, so callers need a single test before using the result.
ilx::RefPtr<TwoStateTranslator> twoStateOf(Property* property) {
  return property ? property->translatorAs<TwoStateTranslator>() : nullptr;
}

// Only the two anchor commands carry a second argument, so only they need the longer size.
int commandSize(int type) {
  return type == Waveform::SetBeatAnchor || type == Waveform::MoveBeatAnchor ? Waveform::kLongCommandSize
                                                                             : Waveform::kShortCommandSize;
}

}  // namespace

WaveFormControl::WaveFormControl(Node* parent, EngineListener* listener, StateMap* stateMap,
                                 ReWireDeviceInterface* device, VelkTimer* timer)
    : VelkNode(parent, "WaveForm", stateMap, listener), _device(device), _timer(timer) {
  // Gives each deck a usable rate until its first trackLengthChanged, as updateTime divides by it.
  for (auto& rate : _sampleRate)
    rate.store(kDefaultSampleRate, std::memory_order_relaxed);
  if (listener)
    listener->addObserver(this);
  if (stateMap) {
    for (int deck = 0; deck < kDecks; ++deck) {
      // These states are fetched without being observed: the node writes them on the panel's
      // behalf and has no need to hear of their changes.
      _trackHasAnchors[deck] = stateMap->getProperty(waveDeckPath(deck, "TrackHasAnchors"));
      _mouseScratchTouch[deck] = stateMap->getProperty(waveDeckPath(deck, "MouseScratchTouch"));
      _mouseScratchOrNudge[deck] = stateMap->getProperty(waveDeckPath(deck, "MouseScratchOrNudge"));
      _mousePhaseMove[deck] = stateMap->getProperty(waveDeckPath(deck, "MousePhaseMove"));
    }
    _waveformZoom = Velk::observeState(stateMap, "/Engine/Master/WaveformZoom", this);
  }
  if (_timer)
    _timer->addTimeReceiver(this);
}

WaveFormControl::~WaveFormControl() {
  if (_timer)
    _timer->removeTimeReceiver(this);
}

// Looks the deck up afresh on each call and gives null while there is no engine or no device. The
// index is not checked here; callers pass one from 0 to kDecks - 1.
DeckWrapper* WaveFormControl::_deck(int deck) const {
  EngineWrapper* engine = lockEngineWrapper();
  return engine && engine->hasDevice() ? engine->deck(deck) : nullptr;
}

void WaveFormControl::stateChanged(Property*) {}

// ---- writing messages ------------------------------------------------------------------------------

void WaveFormControl::_write(int type, int deck, const void* payload, int size) {
  // The caller must hold _channelLock for the whole message, since header and payload go out as
  // separate sends. Without a device the message is dropped.
  if (!_device || size < 0)
    return;
  // The header holds the size of the whole payload, not of one frame, which tells the reader how
  // many bytes belong together.
  const Waveform::MessageHeader header{type, deck, size};
  _device->sendPipeData(kPipe, reinterpret_cast<const char*>(&header), sizeof header);
  // The pipe's frames are smaller than a long payload; the panel joins them into one stream.
  const char* bytes = static_cast<const char*>(payload);
  // A payload of two and a half frames goes out as two full frames and one half frame; an empty
  // payload sends the header alone.
  for (int offset = 0; offset < size; offset += Waveform::kMaxPayloadFrame)
    _device->sendPipeData(kPipe, bytes + offset, std::min(Waveform::kMaxPayloadFrame, size - offset));
}

void WaveFormControl::_send(int type, int deck, const void* payload, int size) {
  // std::mutex is not recursive, so code that already holds the lock, as trackLengthChanged and
  // beatMapData do, must call _write instead.
  std::lock_guard<std::mutex> guard(_channelLock);
  _write(type, deck, payload, size);
}

void WaveFormControl::_sendInt(int type, int deck, int32_t value) {
  _send(type, deck, &value, sizeof value);
}

void WaveFormControl::trackInfoChanged(int deck, const char*, bool loadOption, bool loopActive) {
  // Two bytes in fixed order: the load option, then the loop flag. The text argument is not passed
  // on.
  const uint8_t payload[2] = {uint8_t(loadOption ? 1 : 0), uint8_t(loopActive ? 1 : 0)};
  _send(Waveform::NewTrack, deck, payload, sizeof payload);
}

void WaveFormControl::trackLengthChanged(int deck, int length, double sampleRate) {
  if (isDeck(deck)) {
    // Kept for updateTime, which turns frames into seconds. The index check protects the arrays
    // only; the messages below are sent either way.
    _length[deck].store(length, std::memory_order_relaxed);
    _sampleRate[deck].store(sampleRate, std::memory_order_relaxed);
  }
  // The sample rate always follows the length of the same deck.
  std::lock_guard<std::mutex> guard(_channelLock);
  const int32_t frames = length;
  _write(Waveform::TrackLength, deck, &frames, sizeof frames);
  _write(Waveform::SampleRate, deck, &sampleRate, sizeof sampleRate);
}

void WaveFormControl::levelsChanged(int deck, const float* levels, int count) {
  // Null levels are accepted only with a count of 0, which sends an empty message. The size is in
  // bytes: 100 levels make 400.
  if (count < 0 || (count > 0 && !levels))
    return;
  _send(Waveform::WaveformSamples, deck, levels, count * int(sizeof(float)));
}

void WaveFormControl::beatMapData(int deck, const char* data, int size) {
  constexpr int kHeader = sizeof(Waveform::BeatRunHeader);
  if (!data || size < kHeader) {
    qWarning("void __thiscall WaveFormControl::beatMapData(int,const char *,int) Beat data of %d bytes has no header",
             size);
    return;
  }
  // One lock spans both messages, so no other message can come between a beat header and its
  // beats. Data holding just the header sends no BeatData.
  std::lock_guard<std::mutex> guard(_channelLock);
  _write(Waveform::BeatDataHeader, deck, data, kHeader);
  if (size > kHeader)
    _write(Waveform::BeatData, deck, data + kHeader, size - kHeader);
}

void WaveFormControl::trackDecoded(int deck) {
  const uint8_t loaded = 1;
  _send(Waveform::NewTrackLoaded, deck, &loaded, sizeof loaded);
}

void WaveFormControl::trackUnloaded(int deck) {
  const uint8_t aborted = 1;
  _send(Waveform::FileLoadAborted, deck, &aborted, sizeof aborted);
}

void WaveFormControl::loopStartChanged(int deck, int position) {
  _sendInt(Waveform::LoopInMarker, deck, position);
}

void WaveFormControl::loopEndChanged(int deck, int position) {
  _sendInt(Waveform::LoopOutMarker, deck, position);
}

void WaveFormControl::quickCueChanged(int deck, int index, int position, bool) {
  const Waveform::QuickCueRecord record{static_cast<uint32_t>(index), position};
  _send(Waveform::QuickCueMarker, deck, &record, sizeof record);
}

void WaveFormControl::cuePointChanged(int deck, int position, bool) {
  _sendInt(Waveform::CueMarker, deck, position);
}

// ---- beat-grid changes -----------------------------------------------------------------------------

void WaveFormControl::beatGridChanged(int deck) {
  if (isDeck(deck))
    _gridChanged[deck].store(true, std::memory_order_release);
}

void WaveFormControl::updateTime(double, double, VelkTimer*) {
  for (int deck = 0; deck < kDecks; ++deck) {
    // Reading and clearing in one step keeps a change that arrives during this pass for the next
    // tick. The acquire pairs with the release in beatGridChanged, so a length stored by that
    // thread before its mark is seen here.
    if (!_gridChanged[deck].exchange(false, std::memory_order_acquire))
      continue;
    const int length = _length[deck].load(std::memory_order_relaxed);
    const double rate = _sampleRate[deck].load(std::memory_order_relaxed);
    // No length means no track to ask about, and a rate of 0 would break the division below.
    if (length <= 0 || rate <= 0.0)
      continue;
    // The second argument is the room for values: 13,230,000 frames at 44,100 Hz are 300 seconds,
    // giving 13,500 values or 4,500 beats.
    if (DeckWrapper* wrapper = _deck(deck))
      wrapper->sendBeatMap(0, static_cast<int>(length / rate * kValuesPerSecond));
  }
}

// ---- commands from the panel -----------------------------------------------------------------------

void WaveFormControl::processMessage(const char* data, int size) {
  if (!data || size < Waveform::kCommandTypeEnd)
    return;
  const int type = readWord(data, offsetof(Waveform::Command, type));
  // Checked before the type chooses a command size or a switch case.
  if (type < 0 || type >= Waveform::CommandTypeCount) {
    qWarning("void __thiscall WaveFormControl::processMessage(const char *,int) Received unknown CommandType");
    return;
  }
  const int deck = readWord(data, offsetof(Waveform::Command, deck));
  if (size < commandSize(type) || !isDeck(deck))
    return;
  // Offsets of the two arguments. What the first holds depends on the type: a whole number, a bool
  // or a float.
  const int value = offsetof(Waveform::Command, value);
  const int second = offsetof(Waveform::Command, second);
  switch (type) {
    case Waveform::ShiftBeatGrid:
      if (DeckWrapper* wrapper = _deck(deck))
        wrapper->shiftBeatGrid(readWord(data, value));
      break;
    case Waveform::SetBeatAnchor:
      if (DeckWrapper* wrapper = _deck(deck))
        wrapper->setBeatAnchor(readWord(data, value), readBool(data, second));
      break;
    case Waveform::MoveBeatAnchor:
      if (DeckWrapper* wrapper = _deck(deck))
        wrapper->moveBeatAnchor(readWord(data, value), readWord(data, second));
      break;
    case Waveform::SetTrackHasAnchors:
      // Written only when it differs, so a repeated command causes no further state change.
      if (ilx::RefPtr<TwoStateTranslator> anchors = twoStateOf(_trackHasAnchors[deck].get()))
        if (anchors->state() != readBool(data, value))
          anchors->setState(readBool(data, value));
      break;
    case Waveform::MouseScratchTouch:
      // The translator is used only to compare; the write itself goes through the controller
      // value, as 1 or 0.
      if (ilx::RefPtr<TwoStateTranslator> touch = twoStateOf(_mouseScratchTouch[deck].get()))
        if (touch->state() != readBool(data, value))
          Velk::setControllerValue(_mouseScratchTouch[deck].get(), readBool(data, value) ? 1.0f : 0.0f);
      break;
    case Waveform::MouseScratchOrNudge:
      // Movement values are passed on without comparison, so equal ones in a row are each written.
      Velk::setControllerValue(_mouseScratchOrNudge[deck].get(), readFloat(data, value));
      break;
    case Waveform::MousePhaseMove:
      Velk::setControllerValue(_mousePhaseMove[deck].get(), readFloat(data, value));
      break;
  }
}
