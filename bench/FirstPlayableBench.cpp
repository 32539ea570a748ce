// The whole program's cost as a DJ uses it: `Velk -engine` with the real engine library on a JACK
// dummy server at 44.1 kHz and 512 frames, four decks playing generated 3-minute WAVs (no key lock).
// Once every deck has decoded and analysed its track, the process's CPU time (utime + stime from
// /proc/<pid>/stat, the time its own threads ran) is read over 30 s of audio, counted in the
// server's cycles. Targets, as a share of one core per second of audio and with no xrun: under 5 %
// without effects; under 10 % with every deck's equaliser at non-zero gains and one "Delay" at mix
// 0.5 on its first effect slot; under 3 % while nothing plays, with no track loaded or with four
// loaded and stopped (the idle host: nothing should run that has nothing to do). The figure per
// wall second stands beside it, and the share of each thread name that ran at least 0.1 % of a
// core ("thread_pct_<name>", from /proc/<pid>/task/*/schedstat) shows who spent it, with the
// process's context switches per second ("switches_per_s"), which counts the wake-ups. Velk needs
// a display: run it under `xvfb-run -a`.

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <unistd.h>

#include "PanelClient.h"
#include "Target.h"
#include "TrackFixtures.h"
#include "common/state/translators/StringListTranslator.h"
#include "support/JackServer.h"
#include "support/JackTestClient.h"
#include "support/NamedThreads.h"
#include "support/WaitUntil.h"

namespace {

constexpr int kPeriod = 512;
constexpr double kMeasuredSeconds = 30.0;

/// utime + stime of a process in seconds; -1 when it cannot be read.
double cpuSeconds(qint64 pid) {
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly))
    return -1.0;
  // "pid (name) state ppid ...": the name may hold spaces, so the fields count from its end;
  // utime and stime are the 14th and 15th fields.
  const QByteArray line = stat.readAll();
  const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
  if (fields.size() < 13)
    return -1.0;
  return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

/// Waits until the process has finished its loading: a deck's loader reads and analyses the rest of
/// its track after the deck can play (about a core while it runs), which is not the cost of the
/// decks as they stand. Quiet is a second in which the process ran under a tenth of a core.
bool waitUntilLoaded(qint64 pid) {
  return TestSupport::waitFor(
      [pid] {
        const double before = cpuSeconds(pid);
        std::this_thread::sleep_for(std::chrono::seconds(1));
        return cpuSeconds(pid) - before < 0.1;
      },
      120000);
}

/// Reports the share of a core each thread name ran between two readings, where it is at least
/// 0.1 %, and the process's context switches per second (about one per wake-up of a sleeping
/// thread, a count a busy machine does not inflate as it does the time each wake-up costs).
void reportThreads(benchmark::State& state, const std::map<std::string, TestSupport::ThreadUse>& before,
                   const std::map<std::string, TestSupport::ThreadUse>& after, double seconds) {
  long long switches = 0;
  for (const auto& [name, use] : after) {
    const auto earlier = before.find(name);
    const bool seen = earlier != before.end();
    switches += use.switches - (seen ? earlier->second.switches : 0);
    const double percent = 100.0 * (use.cpuSeconds - (seen ? earlier->second.cpuSeconds : 0.0)) / seconds;
    if (percent < 0.1)
      continue;
    std::string key = "thread_pct_" + name;
    for (char& c : key)
      if (!std::isalnum(static_cast<unsigned char>(c)))
        c = '_';
    state.counters[key] = percent;
  }
  state.counters["switches_per_s"] = double(switches) / seconds;
}

/// A private world (HOME, XDG folders) for one run of the program.
class World {
public:
  World() {
    for (const char* folder : {"/home", "/config", "/data", "/runtime", "/tracks"})
      QDir().mkpath(_dir.path() + folder);
    _set("HOME", "/home");
    _set("XDG_CONFIG_HOME", "/config");
    _set("XDG_DATA_HOME", "/data");
    _set("XDG_RUNTIME_DIR", "/runtime");
  }
  QString path(const char* name) const { return _dir.path() + "/tracks/" + name; }

private:
  void _set(const char* variable, const char* folder) {
    setenv(variable, (_dir.path() + folder).toUtf8().constData(), 1);
  }
  QTemporaryDir _dir;
};

/// Every gain of a deck's equaliser away from 0 dB, and a "Delay" at mix 0.5 on its first slot.
bool addEffects(PanelClient& panel, int deck) {
  const std::string mixer = "/Engine/Deck" + std::to_string(deck) + "/Mixer/";
  panel.setValue(mixer + "EqLow", 0.6f);
  panel.setValue(mixer + "EqMid", 0.4f);
  panel.setValue(mixer + "EqHigh", 0.7f);
  const std::string slot = mixer + "FXRack/FX1/";
  const std::optional<PanelFrame> effect = panel.state(slot + "Effect");
  const int delay = effect ? StringListTranslator::findEntry("Delay", effect->state) : -1;
  if (delay < 0)
    return false;
  panel.choose(slot + "Effect", delay);
  panel.setOn(slot + "Enable", true);
  panel.setValue(slot + "Mix", 0.5f);
  return true;
}

void BM_FirstPlayable(benchmark::State& state) {
  const int decks = static_cast<int>(state.range(0));
  const bool effects = state.range(1) != 0;
  const bool playing = state.range(2) != 0;
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("Velk needs a display: run the benchmark under xvfb-run -a");
    return;
  }
  World world;
  for (int deck = 1; deck <= decks; ++deck)
    if (!TrackFixtures::writeWav(world.path(("deck" + std::to_string(deck) + ".wav").c_str()), 118.0 + 2.0 * deck,
                                 440.0 * deck, 180)) {
      state.SkipWithError("the tracks could not be written");
      return;
    }
  TestSupport::JackServer server(2, 2, kPeriod);
  QProcess host;
  host.start(VELK_PROGRAM, {"-engine"});
  if (!host.waitForStarted(5000) || !server.waitForCycles(10)) {
    state.SkipWithError("Velk did not start");
    return;
  }
  std::unique_ptr<PanelClient> panel;
  for (int attempt = 0; attempt < 3 && !(panel && panel->connected()); ++attempt)
    panel = std::make_unique<PanelClient>();
  if (!panel->connected() || !panel->waitForStartup()) {
    state.SkipWithError("the engine did not start up");
    return;
  }
  for (int deck = 1; deck <= decks; ++deck) {
    const std::string base = "/Engine/Deck" + std::to_string(deck) + "/Deck/";
    panel->setText(base + "TrackName", world.path(("deck" + std::to_string(deck) + ".wav").c_str()));
    if (!TestSupport::waitFor([&] { return panel->timeValid(base + "ElapsedTime"); }, 120000)) {
      state.SkipWithError("a deck did not decode its track");
      return;
    }
    if (effects && !addEffects(*panel, deck)) {
      state.SkipWithError("the effect slot offers no Delay");
      return;
    }
  }
  if (!waitUntilLoaded(host.processId())) {
    state.SkipWithError("the decks' loaders did not finish");
    return;
  }
  for (int deck = 1; deck <= decks && playing; ++deck)
    panel->setOn("/Engine/Deck" + std::to_string(deck) + "/Deck/Play", true);
  TestSupport::JackTestClient xrunCounter("xruns", 0, 0, 0.0);
  const int cycles = static_cast<int>(kMeasuredSeconds * TrackFixtures::kRate / kPeriod);
  double percent = 0.0, wallPercent = 0.0;
  size_t logAtStart = 0;
  for (auto _ : state) {
    logAtStart = server.serverLog().size();
    xrunCounter.countXruns();
    const std::map<std::string, TestSupport::ThreadUse> threadsBefore = TestSupport::threadUseByName(host.processId());
    const double before = cpuSeconds(host.processId()), wallBefore = Bench::wallSeconds();
    server.waitForCycles(cycles, 120000);
    const double used = cpuSeconds(host.processId()) - before, wall = Bench::wallSeconds() - wallBefore;
    reportThreads(state, threadsBefore, TestSupport::threadUseByName(host.processId()), wall);
    percent = 100.0 * used / kMeasuredSeconds;
    wallPercent = 100.0 * used / wall;
    state.SetIterationTime(kMeasuredSeconds);
  }
  state.counters["cpu_percent_per_audio_second"] = percent;
  Bench::reportTarget(state, "core_pct", percent, wallPercent, !playing ? 3.0 : effects ? 10.0 : 5.0);
  state.counters["xruns"] = xrunCounter.xruns();
  // What the server blames on the machine (cycles it started late) and on Velk (its overruns).
  const std::string serverLog = server.serverLog().substr(logAtStart);
  state.counters["xruns_late_start"] = TestSupport::JackServer::lateCycleStarts(serverLog);
  state.counters["xruns_velk_overrun"] = TestSupport::JackServer::overrunCycles(serverLog, "JUCEJack");
  panel->press("/Engine/Quit");
  if (!host.waitForFinished(60000))
    host.kill();
  panel->finish();
}

}  // namespace

BENCHMARK(BM_FirstPlayable)
    ->ArgNames({"decks", "effects", "playing"})
    ->Args({0, 0, 0})
    ->Args({4, 0, 0})
    ->Args({4, 0, 1})
    ->Args({4, 1, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
