#pragma once
// The engine object the tests hand to the engine library: it builds its pipe transport as the real
// engine object does (a manager on the engine side with itself as the delegate, registered with the
// device, four handlers with the regular protocol, pipe 3 sending under its lock), and records
// every call in the process-wide EngineProbe.
//
// The object is compiled into the test program, not into the library, so it reaches the device
// only through the device's virtual table, and the library's own copy of the ReWire layer holds
// the port: the tick reads the pipes, and this object's collectAll only counts.

#include <QByteArray>
#include <QList>
#include <atomic>
#include <mutex>
#include <vector>

#include <sys/types.h>

#include "common/state/RefCounted.h"
#include "common/transport/ReWireMessageHandler.h"
#include "engine/device/CReWireEngine.h"
#include "engine/object/CReWireEngineInterface.h"

namespace DeviceTest {

/// What the test engine objects of one test did, and how they answer. Written on the engine
/// thread (and the audio-like threads of the tests), read by the test thread.
class EngineProbe {
public:
  /// A batch of frames the engine object sends from its next idle step (the engine thread).
  struct SendOrder {
    int pipe = 0;
    int count = 0;
    int size = 0;
  };

  // ---- How the engine objects answer (set by the test) ----
  std::atomic<bool> closeAnswer{true};
  std::atomic<bool> quitAnswer{true};
  std::atomic<int> hangTimeoutMs{40000};

  // ---- Counts ----
  std::atomic<int> created{0};
  std::atomic<int> destroyed{0};
  std::atomic<int> opens{0};
  std::atomic<int> panelConnected{0};
  std::atomic<int> hangStarted{0};
  std::atomic<int> hangEnded{0};
  std::atomic<int> collectAll{0};
  std::atomic<int> idles{0};
  std::atomic<int> driveAudio{0};
  std::atomic<int> driveAudioDirect{0};
  std::atomic<int> framesSent{0};
  std::atomic<CReWireEngine*> device{nullptr};
  std::atomic<pid_t> engineThread{0};
  std::atomic<pid_t> hangThread{0};

  void reset();
  void recordOpen(const RWOpenInfo& info);
  RWOpenInfo lastOpenInfo() const;
  void recordAudioInfo(const RWAudioInfo& info);
  std::vector<RWAudioInfo> audioInfos() const;
  void recordDriveDirect(int frames, double tempo);
  int lastFrames() const;
  double lastTempo() const;
  void recordDebugOutput(QtMessageHandler handler);
  QtMessageHandler debugOutput() const;
  void addMessages(int pipe, const QList<QByteArray>& messages);
  QList<QByteArray> messages(int pipe) const;
  /// Asks the engine object to send frames from its next idle step.
  void orderSend(const SendOrder& order);
  bool takeSendOrder(SendOrder& order);

private:
  mutable std::mutex _lock;  // guards the members below
  RWOpenInfo _openInfo{};
  std::vector<RWAudioInfo> _audioInfos;
  int _frames = 0;
  double _tempo = 0.0;
  QtMessageHandler _debugOutput = nullptr;
  QList<QByteArray> _messages[CReWireEngine::kPipeCount];
  std::vector<SendOrder> _orders;
};

/// The probe of the running test.
EngineProbe& probe();

/// A recording engine object; see the file comment.
class TestEngineObject : public CReWireEngineInterface,
                         public virtual ilx::refcounted,
                         public Velk::ReWireMessageHandlerDelegate {
public:
  /// The factory handed to the library.
  static CReWireEngineInterface* create(CReWireEngine* device);

  explicit TestEngineObject(CReWireEngine* device);
  ~TestEngineObject() override;

  int open(const RWOpenInfo& info) override;
  bool isCloseOK() override;
  void close() override {}
  void driveAudio(const RWDriveInput* input, RWDriveOutput* output) override;
  void idle() override;
  void setAudioInfo(const RWAudioInfo& info) override;
  bool quitPanelApp() override;
  void setAudioDeviceManager(AudioDeviceManagerInterface*) override {}
  void setDebugOutput(QtMessageHandler handler) override;
  void processData(int pipe) override;
  void panelConnected() override;
  void driveAudioDirect(float* outputLeft1, float* outputRight1, float** deckOutputsLeft, float** deckOutputsRight,
                        float* outputLeft2, float* outputRight2, float* outputLeft3, float* outputRight3,
                        float** deckInputsLeft1, float** deckInputsRight1, float** deckInputsLeft2,
                        float** deckInputsRight2, float* inputLeft, float* inputRight, int frames, int* sequencerState,
                        double* tempo, double* barPhase, double* sequencerValue1, double* sequencerValue2,
                        unsigned char* sequencerFlag, bool hostPlaying, const RWEvent* hostEvents, int hostEventCount,
                        bool hostStopped) override;

  bool isPeerAlive() override;
  bool checkPeerAlive() override;
  void collectAll() override;
  void hangStarted() override;
  void hangEnded() override;

private:
  CReWireEngine* const _device;
  Velk::ReWireMessageHandlerManager* _manager;  // owned by the device once registered
  bool _idling = false;                         // engine thread: a send's wait may run events
};

}  // namespace DeviceTest
