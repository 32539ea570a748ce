#pragma once
// The panel side of a running engine, as the first-playable tests drive it: the fake panel process
// in its "states" role mirrors the engine's tree as the panel does; this client asks it for the
// engine's state of a path and sends what the panel's controls send (translator commands for
// switches, faders and choices, plain sets for texts).

#include <QString>
#include <functional>
#include <optional>
#include <string>

#include "fakes/PanelFrames.h"
#include "tests/platform/rewire/ReWireTestSupport.h"

class PanelClient {
public:
  /// Starts the fake panel, which connects to the engine's port (connected() tells whether it did).
  PanelClient();

  bool connected() const { return _connected; }
  /// The engine's state of path now: asked for, and waited for up to 10 s.
  std::optional<PanelFrame> state(const std::string& path);
  /// Polls path's state until check holds; false when it did not within timeoutMs.
  bool waitFor(const std::string& path, const std::function<bool(const PanelFrame&)>& check, int timeoutMs = 60000);
  /// Polls path's state for forMs; true when check held at every poll (a state waited for stays).
  bool holds(const std::string& path, const std::function<bool(const PanelFrame&)>& check, int forMs = 300);

  /// Waits until the engine's start-up progress reaches 1.0; false when it did not within timeoutMs.
  bool waitForStartup(int timeoutMs = 60000);

  // What the state holds, read with its translator's layout (neutral values without a state).
  bool isOn(const std::string& path);
  float value(const std::string& path);
  QString text(const std::string& path);
  QString choice(const std::string& path);
  /// Whether a time display shows a time.
  bool timeValid(const std::string& path);

  // What the panel's controls send.
  void setOn(const std::string& path, bool on);
  void setValue(const std::string& path, float normalized);
  void choose(const std::string& path, int index);
  void setText(const std::string& path, const QString& text);
  /// A press of an action button (the quit button's command).
  void press(const std::string& path);
  /// A key event as the panel's keyboard handler forwards it: one record on pipe 2 (type
  /// Velk::KeyEventRecord::kPress or kRelease, Qt key code, native scan code).
  void sendKey(int type, int key, int scanCode, bool autoRepeat = false);

  /// Closes the panel's input and waits for its exit code.
  int finish() { return _panel.finish(); }

private:
  void _send(const QByteArray& frame);
  /// Whether path's state passes check now.
  std::function<bool()> _shows(const std::string& path, const std::function<bool(const PanelFrame&)>& check);

  ReWireTest::PeerProcess _panel;
  bool _connected = false;
};
