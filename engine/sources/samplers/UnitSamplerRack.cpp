/*
 * Keeps a fixed row of samplers and turns calls that name one by index into calls on the object
 * itself. The block, sync-all, speed mode, format and tick calls loop over the row in index order.
 * The others look up a single unit first, and a bad index ends the call there. Playback and
 * recording state lives in the units; the rack adds only a weak reference to the listener, used
 * for the quick scratch notice.
 */
#include "engine/sources/samplers/UnitSamplerRack.h"

#include "common/assert/EngineAssert.h"
#include "common/assert/RealTimeAssert.h"
#include "engine/core/EngineListener.h"
#include "engine/sources/samplers/UnitSampler.h"

// A unit's index is its place in the vector, so the lookup needs no search.
UnitSamplerRack::UnitSamplerRack(EngineListener* listener, Device* device, int count) : _listener(listener) {
  for (int i = 0; i < count; ++i)
    _units.push_back(std::make_unique<UnitSampler>(i, listener, device));
}

// Defined here because the header only forward-declares UnitSampler, and destroying the
// unique_ptrs needs the full type.
UnitSamplerRack::~UnitSamplerRack() = default;

// With four units, 0 to 3 are valid; -1 and 4 give null, which callers must test for.
UnitSampler* UnitSamplerRack::_unit(int index) const {
  const bool valid = index >= 0 && index < count();
  VELK_ASSERT(valid);
  return valid ? _units[static_cast<size_t>(index)].get() : nullptr;
}

// ---- block ------------------------------------------------------------------------------------------

void UnitSamplerRack::process(double* left, double* right, int frames) {
  // The units add into the same pair, so what the caller already put there stays.
  for (const auto& unit : _units)
    unit->process(left, right, frames);
}

void UnitSamplerRack::recordBlock(double* left, double* right, int frames, int samplesToBar, double tempo) {
  for (const auto& unit : _units)
    unit->recordBlock(left, right, frames, samplesToBar, tempo);
}

void UnitSamplerRack::syncAllSamplers(double tempo, double barPhase, int mode, bool periodic) {
  for (const auto& unit : _units)
    unit->syncToMaster(tempo, barPhase, mode, periodic);
}

// Checks the index with the real-time assert, since _unit belongs to the engine thread. Passing
// false for periodic means the dead band does not apply to a single sync.
void UnitSamplerRack::syncSampler(double tempo, double barPhase, int mode, int index) {
  const bool valid = index >= 0 && index < count();
  VELK_RT_ASSERT(valid);
  if (valid)
    _units[static_cast<size_t>(index)]->syncToMaster(tempo, barPhase, mode, false);
}

// ---- units ------------------------------------------------------------------------------------------

void UnitSamplerRack::playSampler(int index) {
  if (UnitSampler* unit = _unit(index))
    unit->play();
}

void UnitSamplerRack::stopSampler(int index) {
  if (UnitSampler* unit = _unit(index))
    unit->stop();
}

void UnitSamplerRack::setSpeed(int index, double speed) {
  if (UnitSampler* unit = _unit(index))
    unit->setSpeed(speed);
}

void UnitSamplerRack::startRecording(int index, int loop) {
  if (UnitSampler* unit = _unit(index))
    unit->startRecording(loop != 0);
}

void UnitSamplerRack::stopRecording(int index, int immediately) {
  if (UnitSampler* unit = _unit(index))
    unit->stopRecording(immediately != 0);
}

void UnitSamplerRack::setRecordMode(int index, int deck, int on) {
  UnitSampler* unit = _unit(index);
  if (!unit)
    return;
  // The listener is told before the unit acts, and skipped if it no longer exists. Any non-zero on
  // reaches it as 1.
  if (EngineListener* listener = _listener.get())
    listener->samplerRecordModeChanged(deck, index, on ? 1 : 0);
  unit->setQuickScratch(deck, on != 0);
}

void UnitSamplerRack::setLoop(int index, bool on) {
  if (UnitSampler* unit = _unit(index))
    unit->setLoop(on);
}

// Only names the file a recording goes to; setSamplerName is the call that loads a sample.
void UnitSamplerRack::setSamplerFile(int index, const QString& path) {
  if (UnitSampler* unit = _unit(index))
    unit->setFile(path);
}

void UnitSamplerRack::setVolume(int index, double volume) {
  if (UnitSampler* unit = _unit(index))
    unit->setVolume(volume);
}

void UnitSamplerRack::saveSamplerAs(int index, const QString& path) {
  if (UnitSampler* unit = _unit(index))
    unit->saveAs(path);
}

void UnitSamplerRack::renameSampler(int index, const QString& name) {
  if (UnitSampler* unit = _unit(index))
    unit->rename(name);
}

void UnitSamplerRack::setSamplerName(int index, const QString& name) {
  UnitSampler* unit = _unit(index);
  if (!unit)
    return;
  // Unloading first is what leaves the unit empty when the name is empty.
  unit->unload();
  if (!name.isEmpty())
    unit->load(name);
}

void UnitSamplerRack::setSpeedModeAll(bool on) {
  for (const auto& unit : _units)
    unit->setSpeedMode(on);
}

// ---- format and tick --------------------------------------------------------------------------------

void UnitSamplerRack::setBlockSize(int frames) {
  // The units resize the arrays that process fills, so no block may run during this loop.
  for (const auto& unit : _units)
    unit->setBlockSize(frames);
}

void UnitSamplerRack::setSampleRate(double sampleRate) {
  for (const auto& unit : _units)
    unit->setSampleRate(sampleRate);
}

void UnitSamplerRack::idle() {
  for (const auto& unit : _units)
    unit->idle();
}
