#pragma once
// The ReWire device object as the engine object reaches it.

#include <QtGlobal>

#include "common/state/RefCounted.h"

class AudioDeviceManagerInterface;

namespace Velk {
class ReWireMessageHandlerManager;
}

/// What the engine object asks of the ReWire device object that owns it (CReWireEngine in the
/// engine library, a recording double in tests). The device creates the engine object and outlives
/// it, so the engine holds it by a plain pointer. Declared here, beside the engine object, so that
/// the engine object depends on no part of the device.
///
/// Threads: sendPipeData and isLinkAlive on any thread (the audio thread included: they take no
/// lock); refreshLinkAlive on any thread that waits to send; everything else on the engine thread.
class ReWireDeviceInterface : public virtual ilx::Irefcounted {
public:
  /// Pipes of the communication port.
  static constexpr int kPipeCount = 4;
  /// Ring size of each pipe, the same in both directions.
  static constexpr int kPipeSizes[kPipeCount] = {65535, 32768, 32768, 65535};

  /// The engine thread's tick (the start-up runs nested ticks while it waits for the panel).
  virtual void idle() = 0;
  /// Sends one frame to the panel on a pipe; dropped while the link is down.
  virtual void sendPipeData(int pipe, const char* data, int size) = 0;
  /// Whether the panel link is up: the engine object's peer is there to read.
  virtual bool isLinkAlive() const = 0;
  /// Looks at the port again, for a send that waits for room while the tick that keeps
  /// isLinkAlive current may be the waiting thread itself: whether the panel is still connected.
  virtual bool refreshLinkAlive() = 0;
  /// Takes over the engine object's pipe transport (owned from now on); null gives it back.
  virtual void setMessageHandlerManager(Velk::ReWireMessageHandlerManager* manager) = 0;
  /// The host's audio device manager, or null under a foreign mixer.
  virtual AudioDeviceManagerInterface* audioDeviceManager() = 0;
  /// Forgets the host's audio device manager and asks it to stop and close its audio device.
  virtual void releaseAudioDeviceManager() = 0;
  /// The message handler the host handed over (its debug window's), or null: the engine object
  /// then logs through it instead of opening a log of its own.
  virtual QtMessageHandler hostDebugOutput() const = 0;
  /// Asks the panel to quit; 1 granted, 107 refused.
  virtual int quitPanelApp() = 0;
  /// Ends the panel process the device started, when one runs; false when it runs none.
  virtual bool terminatePanelProcess(int graceMs) = 0;
};
