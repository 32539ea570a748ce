#pragma once
// The parts of a MIDI device that its two source files share: what the worker touches, and the
// guard of a change of the lists. Private to the device.

#include <QMetaObject>
#include <QObject>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/controllers/MIDIDevice.h"
#include "engine/controllers/MIDIInputBuffer.h"
#include "engine/controllers/MIDIWorkerThread.h"

// ---- the part the worker touches ----------------------------------------------------------------

struct MIDIDevice::Core final : MIDIWorkerThreadListener {
  Core(MIDIDevice& device, std::weak_ptr<MIDIDevice*> token)
      : device(device), token(std::move(token)), refused(kRefusedCapacity) {
    read->clear();
    write->clear();
  }

  // Called by the pass, on the engine thread, while the token is alive.
  MIDIInputBuffer* takeFilledBuffer() override { return device._takeFilledBuffer(); }
  void processBufferedMessage(const juce::MidiMessage& message) override { device.processMidiMessage(message); }
  void bufferDrained() override { device._dispatchRefused(); }

  /// Worker: hands the pass to the device's thread. A pass that finds the token gone does nothing;
  /// the worker then waits for its stop.
  void runPass(MIDIWorkerPass& pass) override {
    QMetaObject::invokeMethod(
        &context,
        [token = token, pass = &pass] {
          if (std::shared_ptr<MIDIDevice*> alive = token.lock())
            (*alive)->_runPass(*pass);
        },
        Qt::QueuedConnection);
  }

  /// Worker: sends the feedback that the real-time thread marked.
  int serviceBetweenPasses() override {
    if (!hasOutputs.load(std::memory_order_acquire))
      return 0;
    std::lock_guard<std::mutex> guard(processingLock);
    for (const auto& output : outputs) {
      if (abandoned.load(std::memory_order_acquire))
        break;
      output->sendMarked();
    }
    return kMarkedFeedbackPeriodMs;
  }

  MIDIDevice& device;  // used by the engine thread only, while the token lives
  const std::weak_ptr<MIDIDevice*> token;
  QObject context;  // lives on the device's thread: the queued passes are posted to it

  // Set by the engine thread before any send, cleared at destruction; read by every sender.
  std::atomic<Velk::MidiOutputPort*> output{nullptr};

  // Guards the write buffer, the swap of the buffers and the refused queue.
  std::mutex inputLock;
  MIDIInputBuffer buffers[2];
  MIDIInputBuffer* read = &buffers[0];
  MIDIInputBuffer* write = &buffers[1];
  std::vector<juce::MidiMessage> refused;  // a ring of kRefusedCapacity
  int refusedRead = 0;
  int refusedCount = 0;

  // Held by the engine thread around passes and list changes, by the worker around its feedback
  // walk. outputs is written under it by the engine thread, and read by the worker under it.
  std::mutex processingLock;
  OutputList outputs;
  std::atomic<bool> hasOutputs{false};  // written by the engine thread, read by the worker
  std::atomic<bool> abandoned{false};   // set by the destruction whose worker did not stop

  std::unique_ptr<MIDIWorkerThread> worker;  // last: it uses everything above
};

/// Holds processingLock for a change of the lists or the index, unless a pass or an outer change
/// already holds it on this thread. The device stays enabled: the input thread keeps storing or
/// handing over what arrives meanwhile, and the change, being on the thread that dispatches, never
/// overlaps a dispatch.
class MIDIDevice::ListChange {
public:
  explicit ListChange(MIDIDevice& device) : _device(device) {
    if (!device._holdingProcessing) {
      _lock = std::unique_lock<std::mutex>(device._core->processingLock);
      device._holdingProcessing = true;
    }
  }
  ~ListChange() {
    if (_lock.owns_lock())
      _device._holdingProcessing = false;
  }
  ListChange(const ListChange&) = delete;
  ListChange& operator=(const ListChange&) = delete;

private:
  MIDIDevice& _device;
  std::unique_lock<std::mutex> _lock;
};
