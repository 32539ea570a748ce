#pragma once
// The engine's side of the plug-in host exchange, for tests and benchmarks until the engine's own
// plug-in effect exists: it makes the shared block, ring locks and semaphores of a fresh uuid with
// the same calls the engine uses, builds the host program's argument, and plays the engine's half
// of every handshake. Its objects are unlinked when it goes, whatever happened.

#include "common/vstexchange/VstExchangeLayout.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace Velk {
class NamedSemaphore;
class SharedMemoryHandler;
class SharedMemoryMapping;
}  // namespace Velk

class FakeVstEngine {
public:
  using HostSlot = Velk::VstExchange::HostSlot;
  using PluginSlot = Velk::VstExchange::PluginSlot;

  // What goes into the host program's argument.
  struct Arguments {
    QString path;
    int deck = -1;  // -1: no deck and no session preset
    QString presetFolder;
    bool checkOnly = false;
    bool shouldLoadEffect = false;
  };

  // A fresh 12-digit uuid and its objects; blockSize other than the exchange's makes a bad block.
  explicit FakeVstEngine(std::size_t blockSize = Velk::VstExchange::kBlockSize);
  ~FakeVstEngine();
  FakeVstEngine(const FakeVstEngine&) = delete;
  FakeVstEngine& operator=(const FakeVstEngine&) = delete;

  bool isValid() const { return _valid; }

  // Runs the host's side in the same thread: when set, every wait below runs it once per poll
  // instead of sleeping, and a block runs it once between the wake-up and the wait, so a test can
  // step the host's exchange cycles itself.
  void setPump(std::function<void()> pump) { _pump = std::move(pump); }
  const QString& uuid() const { return _uuid; }

  // The encoded URL the engine passes, for this engine's uuid.
  QString argument(const Arguments& arguments) const;
  // The session preset file the engine names for a deck and plug-in path.
  static QString sessionPresetPath(const QString& folder, int deck, const QString& pluginPath);

  // One control exchange: the change is made on a copy of the newest host slot, the exchange
  // counter advanced, and the copy published.
  void control(const std::function<void(HostSlot&)>& change);
  // A copy of the newest plug-in slot.
  std::unique_ptr<PluginSlot> pluginSlot();
  // Waits until the newest plug-in slot satisfies `condition`; false after timeoutMs.
  bool waitFor(const std::function<bool(const PluginSlot&)>& condition, int timeoutMs = 5000);

  // The start-up handshake: waits for the ready byte, queries every name, sets the start flag and
  // waits for the audio-started byte (with a pump: runs the cycle that sees the start flag). Names and values as
  // answered; false on a time-out.
  bool handshake(QStringList* names = nullptr, std::vector<double>* values = nullptr, int timeoutMs = 10000);
  // Queries one name; false when no answer came in time.
  bool queryName(int index, QByteArray* name, double* value, int timeoutMs = 5000);

  // One audio block as the engine sends it: the input (with 1e-30 added), the next sequence, a wake
  // of the plug-in semaphore and a wait on the host semaphore; the whole call, waits for the ring
  // locks included, lasts at most about timeoutMs. The output is copied when the host answered this
  // block; false when it did not answer in time or not with it.
  bool processBlock(const float* left, const float* right, int frames, double sampleRate, float* outLeft,
                    float* outRight, int timeoutMs = 1000);
  // The two halves of processBlock, each within its own timeoutMs: writing the block (next sequence)
  // and waking the host; waiting for the answer and copying it.
  bool sendBlock(const float* left, const float* right, int frames, double sampleRate, int timeoutMs = 1000);
  bool receiveBlock(float* outLeft, float* outRight, int frames, int timeoutMs = 1000);
  // Sets the quit flag in one control exchange, wakes the host and waits up to timeoutMs.
  bool stop(int timeoutMs = 1000);

  Velk::NamedSemaphore* hostSemaphore() const { return _hostSemaphore.get(); }
  Velk::NamedSemaphore* pluginSemaphore() const { return _pluginSemaphore.get(); }
  std::int32_t sequence() const { return _sequence; }

private:
  QString _uuid;
  bool _valid = false;
  std::unique_ptr<Velk::SharedMemoryMapping> _mapping;
  std::unique_ptr<Velk::SharedMemoryHandler> _hostRing;
  std::unique_ptr<Velk::SharedMemoryHandler> _pluginRing;
  std::unique_ptr<Velk::NamedSemaphore> _hostSemaphore;
  std::unique_ptr<Velk::NamedSemaphore> _pluginSemaphore;
  std::int32_t _sequence = 0;
  std::function<void()> _pump;
};
