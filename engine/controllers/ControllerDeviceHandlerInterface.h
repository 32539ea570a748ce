#pragma once
// What the engine object asks of the controller device handler: the node that owns the MIDI and
// keyboard controller devices with their assignments. The handler itself (a control node, created by
// the start-up step that initialises the MIDI subsystem) implements this face.
//
// Threads: handleReWireMidiEvent runs on the host's audio thread and must neither block nor
// allocate; everything else runs on the engine thread.

#include <QString>

#include "common/state/RefCounted.h"

class ControllerDeviceHandlerInterface : public virtual ilx::refcounted {
public:
  /// The size of one keyboard event record as the panel's keyboard handler writes it.
  static constexpr int kKeyEventRecordSize = 20;

  /// The folder of the assignment files that ship with the program.
  virtual void setAssignmentPath(const QString& folder) = 0;
  /// The folder of the user's own assignment files.
  virtual void setUserAssignmentPath(const QString& folder) = 0;
  /// The folder of the controller translator plug-ins.
  virtual void setTranslatorPath(const QString& folder) = 0;
  /// Opens and pairs the MIDI ports and publishes a switch per input; startup is the engine
  /// start-up's call.
  virtual void analyzeMidiDevices(bool startup) = 0;
  /// Creates the virtual "Rewire MIDI" device that the ReWire host's MIDI events feed.
  virtual void createReWireMidiDevice() = 0;
  /// One three-byte MIDI message from the ReWire host's events (audio thread).
  virtual void handleReWireMidiEvent(const unsigned char message[3]) = 0;
  /// One keyboard event record of kKeyEventRecordSize bytes from the panel.
  virtual void processKeyEvent(const char* record) = 0;
  /// Writes the keyboard, device and ReWire MIDI assignment files.
  virtual void saveAllAssignments() = 0;
};
