#pragma once
// The engine object's face towards the ReWire device object.

#include <QMetaType>
#include <QtGlobal>

#include "common/state/RefCounted.h"
#include "platform/rewire/ReWireRecords.h"

class AudioDeviceManagerInterface;

/// What the ReWire device object (CReWireEngine) asks of the engine object. The device creates the
/// engine object on its engine thread once the panel has connected, holds it by an intrusive
/// reference and forwards the host's calls to it. Implementations are counted objects
/// (ilx::refcounted).
///
/// Threads: open, isCloseOK, close, idle, quitPanelApp, processData and panelConnected run on the
/// engine thread; driveAudio and driveAudioDirect on the host's audio thread; setAudioInfo and
/// setDebugOutput on the host thread that called the export.
class CReWireEngineInterface : public virtual ilx::Irefcounted {
public:
  /// Takes the host's open info (audio format); answers 1.
  virtual int open(const RWOpenInfo& info) = 0;
  /// Whether the host may close the device now.
  virtual bool isCloseOK() = 0;
  /// Stops the engine's idle work.
  virtual void close() = 0;
  /// One audio block from a ReWire mixer.
  virtual void driveAudio(const RWDriveInput* input, RWDriveOutput* output) = 0;
  /// The engine's part of every tick.
  virtual void idle() = 0;
  /// The host's new audio format.
  virtual void setAudioInfo(const RWAudioInfo& info) = 0;
  /// Whether the panel may be asked to quit now (and asks it).
  virtual bool quitPanelApp() = 0;
  /// The host's audio device manager, or null under a foreign mixer.
  virtual void setAudioDeviceManager(AudioDeviceManagerInterface* manager) = 0;
  /// Installs a Qt message handler for the engine's diagnostics.
  virtual void setDebugOutput(QtMessageHandler handler) = 0;
  /// Handles what the tick has read from one pipe and cut into messages.
  virtual void processData(int pipe) = 0;
  /// The panel has connected to the device's communication port.
  virtual void panelConnected() = 0;
  /// One audio block from the main program: the arguments of VelkDriveAudio, in order.
  virtual void driveAudioDirect(float* outputLeft1, float* outputRight1, float** deckOutputsLeft,
                                float** deckOutputsRight, float* outputLeft2, float* outputRight2, float* outputLeft3,
                                float* outputRight3, float** deckInputsLeft1, float** deckInputsRight1,
                                float** deckInputsLeft2, float** deckInputsRight2, float* inputLeft, float* inputRight,
                                int frames, int* sequencerState, double* tempo, double* barPhase,
                                double* sequencerValue1, double* sequencerValue2, unsigned char* sequencerFlag,
                                bool hostPlaying, const RWEvent* hostEvents, int hostEventCount, bool hostStopped) = 0;
};

Q_DECLARE_METATYPE(CReWireEngineInterface*)
