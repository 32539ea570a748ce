#pragma once
// The engine library's ReWire device object.

#include <QtGlobal>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "common/state/RefCounted.h"
#include "engine/object/CReWireEngineInterface.h"
#include "engine/object/ReWireDeviceInterface.h"
#include "platform/rewire/ReWireRecords.h"

class AudioDeviceManagerInterface;
class PanelProcess;
class QCoreApplication;
class ReWireEngineThread;
class VelkEngineCreator;

namespace Velk {
class ReWireMessageHandlerManager;
}

/// The device object behind the library's exports: created by the first device open, destroyed by
/// the last close. It opens the ReWire system, owns the communication port with its four pipes to
/// the panel, the engine thread with its 30 ms tick, the panel process and, once the panel has
/// connected, the engine object, to which it forwards the host's calls. Calls that must run on the
/// engine thread (close check, panel launch, panel state, panel quit) are handed over as
/// cross-thread requests that the tick serves.
///
/// Every operation is virtual; the engine object reaches the device through ReWireDeviceInterface
/// alone, wherever it was compiled.
///
/// Threads:
/// - The tick, the engine object's creation, its destruction and everything it does with the port
///   run on the engine thread. The host thread opens and closes; the request operations block it
///   until the next tick (served in place when called on the engine thread). The request lock is
///   held while a request is served, so the engine object makes no request call from inside the
///   calls that serving makes of it (isCloseOK, quitPanelApp, panelConnected).
/// - The audio entry points (driveAudio, driveAudioDirect) and sendPipeData on the audio thread
///   read only atomics and take no lock. The engine object is published to threads other than the
///   engine thread through _publishedEngine; a caller counts itself in _engineUsers around its call,
///   and the engine thread, after unpublishing, waits for that count to reach zero before it drops
///   the object, so no caller ever holds a freed engine.
class CReWireEngine : public ReWireDeviceInterface, public virtual ilx::refcounted {
public:
  CReWireEngine();
  ~CReWireEngine() override;
  CReWireEngine(const CReWireEngine&) = delete;
  CReWireEngine& operator=(const CReWireEngine&) = delete;

  /// Writes the device's version and name (kRWNameSize bytes); needs no device.
  static void writeNameAndVersion(int32_t* version, char* name);
  /// Fills a device info record; needs no device. A record smaller than RWDeviceInfo is left alone.
  static void writeDeviceInfo(RWDeviceInfo* info);

  // ---- Device operations, in table order ----
  /// Same as writeNameAndVersion.
  virtual void getDeviceNameAndVersion(int32_t* version, char* name);
  /// Same as writeDeviceInfo.
  virtual void getDeviceInfo(RWDeviceInfo* info);
  /// Opens the ReWire system, creates the port and starts the engine thread; 1 or the failure code.
  virtual int openDevice(const RWOpenInfo* info);
  /// Whether the host may close the device now (served by the tick).
  virtual bool isCloseOK();
  /// Stops the engine thread, destroys the port and closes the ReWire system.
  virtual void closeDevice();
  /// One block from a ReWire mixer (audio thread).
  virtual void driveAudio(const RWDriveInput* input, RWDriveOutput* output);
  /// The engine thread's tick.
  void idle() override;
  /// Stores the host's new audio format and forwards it to the engine object.
  virtual void setAudioInfo(const RWAudioInfo* info);
  /// Launches the panel with its splash screen; 1 or 106.
  virtual int launchPanelApp();
  /// Launches the panel (served by the tick); 1 or 106.
  virtual int launchPanelAppRequest(bool withoutSplashScreen);
  /// Whether the panel is connected (served by the tick).
  virtual bool isPanelAppLaunched();
  /// Asks the panel to quit (served by the tick); 1 granted, 107 refused.
  int quitPanelApp() override;
  /// The event buses: one, or none once the device is closed for events.
  virtual void getEventInfo(RWEventInfo* info);
  /// Bus 0 has 16 channels; other buses are left alone.
  virtual void getEventBusInfo(uint16_t bus, RWEventBusInfo* info);
  /// Names the channels of bus 0; anything else is left alone.
  virtual void getEventChannelInfo(const RWEventTarget* target, RWEventChannelInfo* info);
  /// Does nothing: the device has no controller descriptions.
  virtual void getEventControllerInfo(const RWEventTarget* target, uint16_t controller, RWEventControllerInfo* info);
  /// Does nothing: the device has no note descriptions.
  virtual void getEventNoteInfo(const RWEventTarget* target, uint16_t note, RWEventNoteInfo* info);
  /// Creates the communication port; 1, or 3 when it cannot be made.
  virtual int prepareComPort();
  /// Destroys the communication port when there is one; always 1.
  virtual int destroyComPorts();
  /// Sends one frame to the panel on a pipe (waiting while the pipe is full); dropped while the
  /// link is down, and at once when it can never fit that pipe.
  void sendPipeData(int pipe, const char* data, int size) override;
  /// Stores the host's audio device manager (null allowed).
  virtual void setAudioDeviceManager(AudioDeviceManagerInterface* manager);
  /// Keeps the host's message handler (a null one changes nothing) for engine objects made later,
  /// and forwards it to the engine object, when there is one.
  virtual void setDebugOutput(QtMessageHandler handler);
  QtMessageHandler hostDebugOutput() const override;
  /// One block from the main program, forwarded to the engine object when there is one.
  virtual void driveAudioDirect(float* outputLeft1, float* outputRight1, float** deckOutputsLeft,
                                float** deckOutputsRight, float* outputLeft2, float* outputRight2, float* outputLeft3,
                                float* outputRight3, float** deckInputsLeft1, float** deckInputsRight1,
                                float** deckInputsLeft2, float** deckInputsRight2, float* inputLeft, float* inputRight,
                                int frames, int* sequencerState, double* tempo, double* barPhase,
                                double* sequencerValue1, double* sequencerValue2, unsigned char* sequencerFlag,
                                bool hostPlaying, const RWEvent* hostEvents, int hostEventCount, bool hostStopped);
  /// Forgets the host's audio device manager and asks it to stop and close its audio device.
  void releaseAudioDeviceManager() override;
  /// The host's audio device manager, or null.
  AudioDeviceManagerInterface* audioDeviceManager() override;

  // ---- For the engine object ----
  /// Takes over the engine object's pipe transport (owned from now on) and gives it the port.
  void setMessageHandlerManager(Velk::ReWireMessageHandlerManager* manager) override;
  /// Whether the panel link is up: the engine object's peer is there to read.
  bool isLinkAlive() const override;
  /// Checks the connection (any thread; takes the port's session lock). A panel found gone takes
  /// the link down at once, and a stale report met here is kept for the tick, which rebuilds the
  /// port on it.
  bool refreshLinkAlive() override;
  /// Ends the panel process the device started, when one runs: SIGTERM, and SIGKILL after graceMs.
  /// Its end is reported like any end of the panel. False when the device runs no panel (engine
  /// thread).
  bool terminatePanelProcess(int graceMs) override;

private:
  friend class ReWireEngineThread;

  enum Request { CloseCheckRequest, LaunchRequest, PanelStateRequest, PanelQuitRequest, RequestCount };
  // One request operation. `asked` and `served` number the requests, so a waiter knows when the
  // tick has answered its own; callers that asked at the same time share the answer.
  struct RequestSlot {
    int pending = 0;
    quint64 asked = 0;
    quint64 served = 0;
    int result = 0;
  };

  // Keeps the published engine object alive for one call from a thread other than the engine thread.
  class EngineUse {
  public:
    explicit EngineUse(CReWireEngine& device);
    ~EngineUse();
    EngineUse(const EngineUse&) = delete;
    EngineUse& operator=(const EngineUse&) = delete;
    CReWireEngineInterface* operator->() const { return _engine; }
    explicit operator bool() const { return _engine != nullptr; }

  private:
    CReWireEngine& _device;
    CReWireEngineInterface* _engine;
  };

  int _request(Request request, bool argument = false);
  bool _serveRequests();
  bool _serveCloseCheck();
  int _serveQuit();
  bool _linkCheck();
  int32_t _portState(int32_t handle);
  void _handleStalePort();
  void _createEngine();
  void _dropEngine();
  void _readPipes();
  void _reportDroppedFrames();
  void _endPanelProcess();
  void _engineThreadFinished();
  bool _onEngineThread() const;
  Velk::ReWireMessageHandlerManager* _messageHandlerManager() const;

  // Engine thread (and the host thread while no engine thread runs).
  PanelProcess* _panelProcess = nullptr;
  std::atomic<int32_t> _comHandle{0};  // read by sendPipeData on any thread
  ilx::RefPtr<CReWireEngineInterface> _engine;
  bool _hostHasApplication = true;
  QCoreApplication* _ownApplication = nullptr;
  VelkEngineCreator* _creator = nullptr;
  std::atomic<ReWireEngineThread*> _engineThread{nullptr};

  // Written on the engine thread, read by the audio thread and host threads; a sender waiting
  // for room that finds the panel gone clears it.
  std::atomic<bool> _linkAlive{false};
  // The port whose one stale report a waiting sender took (0: none): written by that sender,
  // taken by the engine thread, whose next look at that port answers it as stale.
  std::atomic<int32_t> _staleReportedPort{0};
  std::atomic<bool> _panelConnectionReported{false};
  std::atomic<bool> _closed{false};
  // Set by the audio thread when it has asked the host for attention, cleared by the engine thread
  // when the panel reconnects.
  std::atomic<bool> _eventRequestQueued{false};
  std::atomic<Velk::ReWireMessageHandlerManager*> _manager{nullptr};
  std::atomic<CReWireEngineInterface*> _publishedEngine{nullptr};
  std::atomic<int> _engineUsers{0};
  // Frames sendPipeData refused because they can never fit their pipe; counted on any thread and
  // reported by the tick, so the audio thread never logs.
  std::atomic<int> _droppedFrames{0};

  // Written by the host thread (export), read and taken by the engine thread. The host hands over
  // null before it deletes the manager.
  std::atomic<AudioDeviceManagerInterface*> _hostAudioDeviceManager{nullptr};
  // Written by the host thread (export), read by the engine thread when it creates the engine
  // object.
  std::atomic<QtMessageHandler> _hostDebugOutput{nullptr};

  // The host's open info: written by the host thread (open, setAudioInfo), read by the engine
  // thread when it creates the engine object.
  std::mutex _openInfoLock;
  RWOpenInfo _openInfo{};

  // The request slots, guarded by _requestLock; never held while the engine idles. Standard locks,
  // which the thread sanitizer sees into (Qt's own are hidden from it).
  std::mutex _requestLock;
  std::condition_variable _requestServed;
  RequestSlot _requests[RequestCount];
  bool _launchWithoutSplashScreen = false;
  // Set once the engine thread has ended: from then on requests are served on the caller's thread.
  bool _requestsClosed = false;
};
