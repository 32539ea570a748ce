#pragma once
// Helpers of the engine object tests: the engine library's real engine object, loaded with dlopen,
// driven by the fake panel of the device tests as a real second process, with the recording
// components of tests/fakes as the parts of the subsystems beside the engine core.
//
// The panel's side is split in two: the fake panel process moves the bytes (it keeps what the
// engine sends and sends what it is given), and PanelSession in the test reads the engine's frames
// and builds the panel's.

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

#include "DeviceTestSupport.h"
#include "fakes/PanelFrames.h"
#include "fakes/RecordingEngineComponents.h"

namespace EngineObjectTest {

/// The fake panel connected to the engine's port, keeping everything the engine sends.
class PanelSession {
public:
  PanelSession();
  ~PanelSession();

  /// Reads what the engine sent on a pipe since the last call (the frames stay in frames()).
  std::vector<PanelFrame> collect(int pipe = 0);
  /// Every frame the engine sent on pipe 0 so far, in order.
  const std::vector<PanelFrame>& frames() const { return _frames; }
  /// Polls pipe 0 until a frame from index `from` on satisfies the condition; the frame, or null
  /// after the time-out.
  const PanelFrame* waitForFrame(const std::function<bool(const PanelFrame&)>& condition, int timeoutMs = 10000,
                                 size_t from = 0);
  /// Waits for the start-up's last progress step (1.0).
  bool waitForStartup(int timeoutMs = 10000);
  /// The text of the last state frame of a path seen so far; "<none>" without one.
  QString lastText(const std::string& path) const;
  /// The on/off of the last two-state frame (state or set command) of a path; -1 without one.
  int lastSwitch(const std::string& path) const;

  /// Sends one message (a whole frame, length word included) on a pipe.
  void send(int pipe, const QByteArray& message);
  /// Sends a state frame's request for a path.
  void request(const std::string& path);
  /// Sends a set of a path to a state, as the panel's state map does after its filters.
  void set(const std::string& path, const State& state);

  ReWireTest::PeerProcess& process() { return *_process; }
  /// Ends the panel process at once (SIGKILL), as a crash would.
  void kill();

private:
  std::unique_ptr<ReWireTest::PeerProcess> _process;
  std::vector<PanelFrame> _frames;
};

/// Where a start-up's progress showed at the panel: "value 0.100" or "text Creating engine ...",
/// in the order the frames came.
std::vector<std::string> progressEvents(const std::vector<PanelFrame>& frames);

/// A device test with the real engine object, an application folder holding a constants file, and
/// the recording components (unless a test asks for the program's own).
class EngineObjectTest : public DeviceTest::DeviceTest {
protected:
  void SetUp() override;
  void TearDown() override;

  /// Engine objects from now on get the program's own components instead of the recording ones.
  void useProgramComponents();
  /// Opens the device with the given audio format.
  int32_t openAt(int sampleRate, int maxBlock = 8192);
  QString applicationFolder() const;
  QString dataFolder() const;
  QString stateFolder() const { return dataFolder() + "/State"; }
  void setSetting(const QString& key, const QVariant& value);

  std::shared_ptr<EngineComponentRecord> components;
};

}  // namespace EngineObjectTest
