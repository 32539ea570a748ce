// The exchange thread's cycle: what the host program reads from the engine's host slot and writes
// into its plug-in slot, and the audio block it runs through the effect. Nothing here allocates,
// locks (but the ring locks) or waits (but on the plug-in semaphore); every value read from the
// engine's slot is range-checked before use.

#include "common/vstexchange/VstIpcManager.h"
#include "platform/ipc/NamedSemaphore.h"
#include "vsthost/FixedUtf8.h"
#include "vsthost/Plugin.h"
#include "vsthost/PluginThread.h"
#include "vsthost/PluginUi.h"
#include "vsthost/VstAbi.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Velk {

using VstExchange::HostSlot;
using VstExchange::PluginSlot;

namespace {

constexpr int kWakeUpTimeoutMs = 5000;
constexpr double kMaxSampleRate = 1536000.0;

}  // namespace

void Plugin::process() {
  exchange();
}

// Callers have given back any slot they held before coming here. The stop is only requested, not
// joined, since this runs on the very thread that has to end.
void Plugin::_failCycle() {
  // The engine must not sit out its whole time-out for an answer that will not come.
  _ipc->hostSemaphore()->wake();
  _requestExit(1);
  _thread->requestStop();
}

bool Plugin::exchange() {
  // Both flags come from an earlier cycle, so the handshake cycle that first reads `start` still
  // returns false and the next one is the first to wait for the engine.
  const bool audio = _startFlagSeen && _hostSlotSeen;
  if (audio) {
    if (!_audioReadyPublished) {
      _audioReadyPublished = true;
      PluginSlot* slot = _ipc->pluginSlotForWriting();
      if (!slot) {
        _failCycle();
        return true;
      }
      slot->audioStarted = 1;
      _ipc->releasePluginSlot();
    }
    if (!_ipc->pluginSemaphore()->lock(kWakeUpTimeoutMs)) {
      _failCycle();
      return true;
    }
  }

  PluginSlot* out = _ipc->pluginSlotForWriting();
  if (!out) {
    _failCycle();
    return audio;
  }
  out->parameterCount = _parameterCount;
  const HostSlot* host = _ipc->hostSlotForReading();
  if (!host) {
    _ipc->releasePluginSlot();
    _failCycle();
    return audio;
  }
  bool ok = _readHostSlot(*host, *out);
  if (ok && audio && !_quitSeen)
    ok = _processAudio(*host, *out);
  // Both slots go back before the wake, so the engine finds the answer complete and the slots
  // free. A failed cycle wakes it too, through _failCycle.
  _ipc->releaseHostSlot();
  _ipc->releasePluginSlot();

  if (!ok)
    _failCycle();
  else if (audio)
    _ipc->hostSemaphore()->wake();
  return audio;
}

bool Plugin::_readHostSlot(const HostSlot& host, PluginSlot& out) {
  // Quit comes first and skips the rest of the slot, so nothing else is answered in that cycle.
  // Returning true keeps it from ending as a failure with exit code 1.
  if (host.quit) {
    _quitSeen = true;
    _thread->requestStop();
    out.state = VstExchange::kStateQuit;
    _requestExit(0);
    return true;
  }
  _startFlagSeen = host.start != 0;
  _hostSlotSeen = true;
  out.ready = 1;

  // Any difference counts as a sign of life, so a counter that wraps still works. The stored count
  // starts at 0, so a first value of 0 is no sign yet.
  if (host.exchangeCounter != _lastExchangeCount) {
    _lastExchangeCount = host.exchangeCounter;
    _engineAlive.store(true, std::memory_order_release);
  }

  // Parameter names, one per query.
  if (host.nameQueryCounter > out.nameAnswerCounter) {
    const std::int32_t index = host.queriedIndex;
    if (index < 0 || index >= _parameterCount)
      return false;
    copyToFixedUtf8(_parameters[index].utf8Name, out.parameterName, VstExchange::kNameBytes);
    out.parameterValue = parameterValue(index);
    out.nameAnswerCounter = host.nameQueryCounter + 1;
  }

  const bool wantedVisible = host.visibilityRequest && host.windowAllowed;
  _wantedVisible.store(wantedVisible, std::memory_order_relaxed);
  const bool shown = _ui && _ui->isWindowShown();
  // Compared with what the window reports, not with the last request, so the flag is raised again
  // each cycle until the window follows.
  if (wantedVisible != shown)
    _visibilityPending.store(true, std::memory_order_release);

  bool ok = true;
  _answerLearn(host, out, ok);
  if (!ok)
    return false;

  // A batch of parameter changes goes to the main thread; the next is acknowledged only once it
  // has been applied, which keeps the engine from sending another meanwhile.
  if (host.changeCounter != out.changeAck && !_pendingChanges.pending.load(std::memory_order_acquire)) {
    for (int i = 0; i < 2; ++i) {
      _pendingChanges.buttons[i].index = host.buttons[i].index;
      _pendingChanges.buttons[i].value = host.buttons[i].value;
      _pendingChanges.knobs[i].index = host.knobs[i].index;
      _pendingChanges.knobs[i].value = host.knobs[i].value;
    }
    _pendingChanges.pending.store(true, std::memory_order_release);
    out.changeAck = host.changeCounter;
  }

  _reportTracked(host, out);

  KeyRecord key;
  // The acknowledgement is tested before the pop: while the engine still owes one, the key stays
  // queued and the record in the slot is not overwritten.
  if (host.keyAck == out.keyCounter && _keyQueue.pop(key)) {
    out.pressed = key.pressed ? 1 : 0;
    out.keyCode = key.keyCode;
    out.scanCode = key.scanCode;
    out.extraValue = key.extra;
    out.autoRepeat = key.autoRepeat ? 1 : 0;
    out.capsLockRecord = key.capsLock ? 1 : 0;
    out.keyCounter += 1;
  }

  if (_activeChanged.exchange(false, std::memory_order_acq_rel)) {
    out.windowActive = _activeValue.load(std::memory_order_relaxed) ? 1 : 0;
    out.windowActiveCounter += 1;
  }
  if (_closeRequested.exchange(false, std::memory_order_acq_rel))
    out.closeRequestCounter += 1;
  return true;
}

// Answers a learn request once a parameter has been picked. With no pick yet nothing is
// acknowledged, so the counters keep differing and the next cycle tries again; a stop is
// acknowledged at once.
void Plugin::_answerLearn(const HostSlot& host, PluginSlot& out, bool& ok) {
  if (host.learnRequestCounter == out.learnAck)
    return;
  const std::int32_t requested = host.learnMode;
  if (requested < VstExchange::kLearnStop || requested > VstExchange::kLearnKnob) {
    ok = false;
    return;
  }
  LearnWord::State before = _learn.load();
  LearnWord::State after;
  bool answer = false;
  bool acknowledge = false;
  // Another thread can change the word between the load and the exchange, so every pass derives
  // all results again from `before`. After the loop, `before` is the state that was replaced.
  do {
    answer = requested != VstExchange::kLearnStop && before.learned;
    acknowledge = requested == VstExchange::kLearnStop || answer;
    // A pick already made is kept by a stop, so it can answer the next learn request.
    if (requested == VstExchange::kLearnStop)
      after = LearnWord::State{0, before.learned, before.index};
    else if (answer)
      after = LearnWord::State{0, false, -1};
    else
      after = LearnWord::State{requested, false, before.index};
  } while (!_learn.compareExchange(before, after));

  if (answer) {
    // An index outside the table, -1 included, is still answered: the engine gets -1, an empty
    // name and 0.0.
    const int index = before.index >= 0 && before.index < _parameterCount ? before.index : -1;
    out.learnedIndex = index;
    if (index >= 0)
      copyToFixedUtf8(_parameters[index].utf8Name, out.learnedName, VstExchange::kNameBytes);
    else
      std::memset(out.learnedName, 0, sizeof out.learnedName);
    out.learnedValue = index >= 0 ? parameterValue(index) : 0.0;
  }
  if (acknowledge)
    out.learnAck = host.learnRequestCounter;
  if (after.mode != before.mode && !after.learned)
    _learnPromptPending.store(true, std::memory_order_release);
}

void Plugin::_reportTracked(const HostSlot& host, PluginSlot& out) {
  // Valid indexes move to the front: with 10 parameters, {5, -1, 900, 7} becomes {5, 7, -1, -1}.
  if (host.trackedSetCounter != out.trackedSetAck) {
    _trackedCount = 0;
    for (std::int32_t index : host.tracked)
      if (index >= 0 && index < _parameterCount)
        _trackedIndexes[std::size_t(_trackedCount++)] = index;
    for (int i = _trackedCount; i < VstExchange::kTrackedCount; ++i)
      _trackedIndexes[std::size_t(i)] = -1;
    out.trackedSetAck = host.trackedSetCounter;
    // A new set reports each new parameter's own value, so the engine starts from the truth.
    for (int i = 0; i < VstExchange::kTrackedCount; ++i) {
      const std::int32_t index = _trackedIndexes[std::size_t(i)];
      double value = 0.0;
      // Taking the pending value first also empties the mailbox, so the next cycle does not report
      // the same value again; parameterValue fills in when nothing is pending.
      if (index >= 0 && !takeValue(index, value))
        value = parameterValue(index);
      out.tracked[i].index = index;
      out.tracked[i].value = value;
    }
    out.trackedUpdateCounter += 1;
    return;
  }

  // Gathered aside because the slot is rewritten only when at least one value is pending; entries
  // without one then carry index -1. If only the second parameter moved, the engine sees {-1, its
  // index, -1, -1}.
  VstExchange::TrackedRecord records[VstExchange::kTrackedCount];
  bool found = false;
  for (int i = 0; i < VstExchange::kTrackedCount; ++i) {
    double value = 0.0;
    const std::int32_t index = _trackedIndexes[std::size_t(i)];
    if (takeValue(index, value)) {
      records[i].index = index;
      records[i].value = value;
      found = true;
    } else {
      records[i].index = -1;
      records[i].value = 0.0;
    }
  }
  if (!found)
    return;
  for (int i = 0; i < VstExchange::kTrackedCount; ++i) {
    out.tracked[i].index = records[i].index;
    out.tracked[i].value = records[i].value;
  }
  out.trackedUpdateCounter += 1;
}

void Plugin::_makeChannelBuffers() {
  const auto inputs = std::size_t(_effect->numInputs);
  const auto outputs = std::size_t(_effect->numOutputs);
  // One block holds all channels, inputs first: with 2 inputs and 2 outputs, `_outputs[0]` starts
  // at 2 * kMaxFrames. The pointers stay valid only while `_channelMemory` is not resized.
  _channelMemory.assign((inputs + outputs) * std::size_t(VstExchange::kMaxFrames), 0.0f);
  _inputs.resize(inputs);
  _outputs.resize(outputs);
  float* next = _channelMemory.data();
  for (float*& channel : _inputs) {
    channel = next;
    next += VstExchange::kMaxFrames;
  }
  for (float*& channel : _outputs) {
    channel = next;
    next += VstExchange::kMaxFrames;
  }
}

void Plugin::_fillInputs(const HostSlot& host, int frames) {
  // The engine's slot is only lent for reading: the effect gets copies it may scribble on.
  const float* left = VstExchange::hostInput(&host, 0);
  const float* right = VstExchange::hostInput(&host, 1);
  const auto bytes = sizeof(float) * std::size_t(frames);
  // Halving the sum keeps full scale in range: 1.0 on both sides gives 1.0, and 0.8 with 0.4 gives
  // 0.6.
  if (_inputs.size() == 1) {
    // A mono effect hears both sides.
    for (int i = 0; i < frames; ++i)
      _inputs[0][i] = 0.5f * (left[i] + right[i]);
    return;
  }
  for (std::size_t channel = 0; channel < _inputs.size(); ++channel) {
    if (channel == 0)
      std::memcpy(_inputs[0], left, bytes);
    else if (channel == 1)
      std::memcpy(_inputs[1], right, bytes);
    else
      std::memset(_inputs[channel], 0, bytes);
  }
}

void Plugin::_returnOutputs(PluginSlot& out, int frames) const {
  // A mono effect's output goes to both sides; an effect without outputs leaves the input as it was.
  const auto bytes = sizeof(float) * std::size_t(frames);
  const std::vector<float*>& sources = _outputs.empty() ? _inputs : _outputs;
  for (int channel = 0; channel < 2; ++channel) {
    float* destination = VstExchange::pluginOutput(&out, channel);
    if (sources.empty())
      std::memset(destination, 0, bytes);
    else
      std::memcpy(destination, sources[std::min(std::size_t(channel), sources.size() - 1)], bytes);
  }
}

bool Plugin::_processAudio(const HostSlot& host, PluginSlot& out) {
  // A repeated sequence is no error: the effect must not run twice on one block, and the cycle
  // still ends with a wake.
  if (host.sequence == out.processedSequence)
    return true;
  const std::int32_t frames = host.frameCount;
  if (frames < 0 || frames > VstExchange::kMaxFrames)
    return false;
  const double rate = host.sampleRate;
  // NaN would pass both comparisons, hence the isfinite test.
  if (!std::isfinite(rate) || rate <= 0.0 || rate > kMaxSampleRate)
    return false;

  _samplePosition.store(host.samplePosition, std::memory_order_relaxed);
  _tempo.store(host.tempo, std::memory_order_relaxed);
  _ppqPosition.store(host.ppqPosition, std::memory_order_relaxed);
  _barStartPosition.store(host.barStartPosition, std::memory_order_relaxed);
  _playing.store(host.playing != 0, std::memory_order_relaxed);
  // Compared before the next line overwrites the echo; after it the two counters would be equal
  // and no change would show.
  _transportChanged.store(host.transportCounter != out.transportEcho, std::memory_order_relaxed);
  out.transportEcho = host.transportCounter;

  // `_sampleRate` starts at 0.0, so the first valid block sets the rate too. The effect is
  // switched off before the new rate is set and on again after it.
  if (rate != _sampleRate.load(std::memory_order_relaxed)) {
    _sampleRate.store(rate, std::memory_order_relaxed);
    dispatch(effMainsChanged, 0, 0);
    dispatch(effSetSampleRate, 0, 0, nullptr, float(rate));
    dispatch(effMainsChanged, 0, 1);
  }

  _fillInputs(host, frames);
  if ((VstAbi::effectFlags(_effect) & effFlagsCanReplacing) && _effect->processReplacing) {
    _effect->processReplacing(_effect, _inputs.data(), _outputs.data(), frames);
  } else {
    // The buffers still hold the last block: an accumulating effect adds to silence, not to that.
    for (float* output : _outputs)
      std::memset(output, 0, sizeof(float) * std::size_t(frames));
    if (_effect->process)
      _effect->process(_effect, _inputs.data(), _outputs.data(), frames);
  }
  _returnOutputs(out, frames);
  // Written only after the outputs are in the slot; a block refused above leaves the old sequence
  // in place.
  out.processedSequence = host.sequence;
  return true;
}

}  // namespace Velk
