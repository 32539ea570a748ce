// MIDI beat clock in and out through the handler's chosen ports on a JACK dummy server at 44.1 kHz,
// with the engine's real sequencer as the handler's clock handler and a test client "peer" as the
// clock's other end.

#include <gtest/gtest.h>
#include <jack/jack.h>

#include <QProcess>
#include <QTemporaryDir>
#include <atomic>
#include <cstdio>
#include <memory>

#include "DeviceHandlerTestSupport.h"
#include "JackTestPeriod.h"
#include "SequencerDrive.h"
#include "engine/audio/EngineSequencer.h"
#include "engine/core/EngineListener.h"
#include "engine/core/EngineObserver.h"
#include "platform/midi/JackMidiPorts.h"
#include "support/JackServer.h"
#include "support/JackTestClient.h"
#include "support/WaitUntil.h"

namespace {

using TestSupport::JackServer;
using TestSupport::JackTestClient;

/// One MIDI clock tick at 120 BPM, in microseconds.
constexpr double kTickUs = 60.0e6 / 120.0 / 24.0;

class StopNotifications : public EngineObserver {
public:
  void externalMasterStopped() override { stops.fetch_add(1); }
  std::atomic<int> stops{0};  // the MIDI input thread raises it, the test reads it
};

/// The handler on the JACK MIDI ports of the server, with the real sequencer.
struct JackClockTree {
  explicit JackClockTree(const JackTestClient::MidiPorts& peerPorts)
      : peer(std::make_unique<JackTestClient>("peer", 0, 0, 0.0, peerPorts)) {
    listener->addObserver(&notifications);
    tree = std::make_unique<HandlerTree>(std::make_shared<Velk::JackMidiPorts>(), QString(), sequencer.get());
    tree->handler->setUserAssignmentPath(user.path());
    tree->handler->analyzeMidiDevices(false);
  }
  ~JackClockTree() {
    tree.reset();
    peer.reset();
  }
  /// Chooses the entry of a clock list ("MCInDevices", "MCOutDevices") that names port.
  bool choose(const char* list, const std::string& port) {
    ilx::RefPtr<StringListTranslator> entries = tree->list(std::string(HandlerTree::kNode) + list);
    const int index = entries->entries().indexOf(QString::fromStdString(port));
    if (index < 1)
      return false;
    entries->setIndex(index);
    return true;
  }

  JackServer server{0, 0, kPeriod};
  StopNotifications notifications;
  ilx::RefPtr<EngineListener> listener{new EngineListener(nullptr)};
  ilx::RefPtr<EngineSequencer> sequencer{new EngineSequencer(listener.get(), nullptr)};
  std::unique_ptr<JackTestClient> peer;
  QTemporaryDir user;
  std::unique_ptr<HandlerTree> tree;
};

/// The counts of a clock stream: starts, the ticks between the first start and the first stop after
/// it, stops, and whether anything else came between them.
struct ClockCounts {
  int starts = 0;
  int ticksBetween = 0;
  int stops = 0;
  bool onlyTicksBetween = true;
  int startIndex = -1;
  int stopIndex = -1;

  void add(uint8_t byte, int index) {
    if (byte == 0xFA) {
      ++starts;
      if (startIndex < 0)
        startIndex = index;
      return;
    }
    if (byte == 0xFC) {
      ++stops;
      if (startIndex >= 0 && stopIndex < 0)
        stopIndex = index;
      return;
    }
    if (startIndex < 0 || stopIndex >= 0)
      return;
    if (byte == 0xF8)
      ++ticksBetween;
    else
      onlyTicksBetween = false;
  }
};

}  // namespace

TEST(MIDIClockJack, IncomingClockGivesTheTempoFromTheFirstQuarterOnAndItsStopStopsTheMaster) {
  JackClockTree rig(JackTestClient::MidiPorts{{}, {"out"}});
  ASSERT_TRUE(rig.peer->valid());
  const std::string source = rig.peer->midiOutputName(0);
  ASSERT_TRUE(rig.choose("MCInDevices", source));
  ASSERT_TRUE(rig.tree->isOn(rig.tree->deviceSwitch(QString::fromStdString(source)))) << "switched on";

  // A start, then four quarters and one tick of clock at 120 BPM (918.75 frames apart on
  // average), then a stop.
  constexpr int kTicks = 97;
  const int spacing[] = {918, 919, 919, 919};
  std::vector<JackTestClient::MidiEvent> events;
  uint32_t frame = rig.peer->frameTime() + 16 * kPeriod;
  events.push_back({0, frame, {0xFA}});
  for (int i = 0; i < kTicks; ++i) {
    frame += uint32_t(spacing[i % 4]);
    events.push_back({0, frame, {0xF8}});
  }
  events.push_back({0, frame + 918, {0xFC}});
  rig.peer->countXruns();
  rig.peer->playMidi(events);

  // The tempo reads 0 until a quarter has passed, then 120: played ticks bound those received.
  std::vector<double> tempos;
  while (rig.peer->playedMidiEvents() < int(events.size())) {
    const double tempo = rig.sequencer->incomingClockTempo();
    const int ticksPlayed = rig.peer->playedMidiEvents() - 1;
    if (tempo != 0.0) {
      ASSERT_GE(ticksPlayed, 25) << "a tempo before the first quarter";
      tempos.push_back(tempo);
    }
    QThread::usleep(200);
  }
  ASSERT_TRUE(TestSupport::waitFor([&] { return rig.notifications.stops.load() == 1; }, 10000))
      << "the stop reaches the listener";
  tempos.push_back(rig.sequencer->incomingClockTempo());
  // A cycle the server could not keep plays its ticks late, off their frames: the tempo is exact
  // only when none was lost.
  const int xruns = rig.peer->xruns();
  for (double tempo : tempos)
    EXPECT_NEAR(tempo, 120.0, xruns == 0 ? 0.1 : 12.0) << xruns << " xrun(s)";
  RecordProperty("tempoReadings", int(tempos.size()));
  RecordProperty("xruns", xruns);
}

TEST(MIDIClockJack, TheClockLeavesThroughABeatClockSenderOnThePeersPort) {
  JackClockTree rig(JackTestClient::MidiPorts{{"in"}, {}});
  ASSERT_TRUE(rig.peer->valid());
  SequencerDrive drive(rig.server, rig.sequencer.get());
  ASSERT_TRUE(drive.client);
  const std::string sink = rig.peer->midiInputName(0);
  ASSERT_TRUE(rig.choose("MCOutDevices", sink));
  ASSERT_TRUE(rig.tree->handler->beatClockSender()) << "the peer's sink belongs to no controller";

  // A second reader on the same port: jack_midi_dump, a program of its own (its lines unbuffered,
  // so that none is lost when it is stopped).
  QProcess dump;
  dump.start("stdbuf", {"-oL", "jack_midi_dump", "velk-clock-dump"});
  ASSERT_TRUE(dump.waitForStarted());
  ASSERT_TRUE(TestSupport::waitFor([&] { return !rig.server.ports("velk-clock-dump:").isEmpty(); }, 10000));
  const QStringList velkPorts = rig.server.ports("Velk MIDI:");
  ASSERT_EQ(velkPorts.size(), 1) << velkPorts.join(",").toStdString();
  {
    jack_status_t status{};
    jack_client_t* client = jack_client_open("velk-clock-wire", jack_options_t(JackNoStartServer | JackServerName),
                                             &status, rig.server.name().c_str());
    ASSERT_TRUE(client);
    const std::string dumpInput = rig.server.ports("velk-clock-dump:").first().toStdString();
    // Refused until the monitor's client is active.
    EXPECT_TRUE(TestSupport::waitFor(
        [&] { return jack_connect(client, velkPorts.first().toUtf8().constData(), dumpInput.c_str()) == 0; }, 10000))
        << velkPorts.first().toStdString() << " -> " << dumpInput;
    jack_client_close(client);
  }

  const size_t logAtStart = rig.server.serverLog().size();
  rig.sequencer->sendMidiBeatClock(1);
  auto peerBytes = [&] {
    std::vector<uint8_t> bytes;
    for (const JackTestClient::MidiEvent& event : rig.peer->receivedMidi())
      bytes.push_back(event.bytes.size() == 1 ? event.bytes[0] : 0);
    return bytes;
  };
  // The start comes on the next bar line (within 2 s at 120 BPM); then five seconds of ticks.
  ASSERT_TRUE(TestSupport::waitUntil(
      [&] {
        const auto bytes = peerBytes();
        return std::count(bytes.begin(), bytes.end(), 0xF8) > 240;
      },
      60000));
  rig.sequencer->sendMidiStop();
  ASSERT_TRUE(TestSupport::waitUntil(
      [&] {
        const auto bytes = peerBytes();
        return std::count(bytes.begin(), bytes.end(), 0xFC) == 1;
      },
      10000));
  rig.tree->handler->clearClockOutput();

  const std::vector<uint8_t> bytes = peerBytes();
  ClockCounts peer;
  for (size_t i = 0; i < bytes.size(); ++i)
    peer.add(bytes[i], int(i));
  EXPECT_EQ(peer.starts, 1);
  EXPECT_EQ(peer.stops, 1);
  EXPECT_TRUE(peer.onlyTicksBetween);
  ASSERT_GE(peer.startIndex, 0);
  ASSERT_GT(peer.stopIndex, peer.startIndex);

  // The clock runs on the wall clock: the ticks between the start and the stop fill the time between
  // the peer's cycles that read them. A cycle the server could not keep (its log says so) loses
  // what it would have carried: each allows two ticks more.
  const std::vector<uint64_t> readTimes = rig.peer->receivedReadTimes();
  const double wallUs = double(readTimes[size_t(peer.stopIndex)] - readTimes[size_t(peer.startIndex)]);
  const std::string serverLog = rig.server.serverLog().substr(logAtStart);
  int xruns = 0;
  for (size_t at = serverLog.find("XRun"); at != std::string::npos; at = serverLog.find("XRun", at + 1))
    ++xruns;
  std::printf("%d ticks in %.0f ms (%.1f expected); %d xrun report(s)\n", peer.ticksBetween, wallUs / 1000.0,
              wallUs / kTickUs, xruns);
  EXPECT_NEAR(peer.ticksBetween, wallUs / kTickUs, 5.0 + 2 * xruns) << serverLog;

  // The second reader saw the same, but for the cycles lost to xruns. It prints from its own
  // thread some time after the cycle that carried an event: it ends once it printed the stop.
  QByteArray dumpOutput;
  const auto printedStop = [&] {
    dump.waitForReadyRead(50);
    dumpOutput += dump.readAllStandardOutput();
    for (const QByteArray& line : dumpOutput.split('\n'))
      if (line.contains(':') && line.mid(line.indexOf(':') + 1).simplified().toLower() == "fc")
        return true;
    return false;
  };
  TestSupport::waitUntil(printedStop, 10000);
  dump.terminate();
  ASSERT_TRUE(dump.waitForFinished(10000));
  dumpOutput += dump.readAllStandardOutput();
  ClockCounts dumped;
  int index = 0;
  // One line per event: its frame in the cycle, a colon, its bytes in hex.
  for (const QByteArray& line : dumpOutput.split('\n')) {
    const QList<QByteArray> bytes = line.mid(line.indexOf(':') + 1).simplified().split(' ');
    bool ok = false;
    const uint value = bytes.size() == 1 && line.contains(':') ? bytes.first().toUInt(&ok, 16) : 0;
    if (ok)
      dumped.add(uint8_t(value), index++);
  }
  EXPECT_EQ(dumped.starts, 1) << dumpOutput.left(2000).toStdString() << dump.readAllStandardError().toStdString();
  EXPECT_EQ(dumped.stops, 1);
  // Each reader loses the cycles it could not keep itself.
  EXPECT_NEAR(dumped.ticksBetween, peer.ticksBetween, 2 * xruns);
}
