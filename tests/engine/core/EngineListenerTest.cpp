// The engine's notification fan-out: every notification reaches every observer, in registration
// order, with its arguments; quickCueChanged is recomputed; muting silences everything; and
// observers can be registered while another thread walks the list.
#include <gtest/gtest.h>

#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/EngineListener.h"
#include "fakes/WarningCapture.h"

namespace {

// Tests how EngineListener hands notifications to the observers registered with it. A recording
// observer turns each call into an entry holding its own tag, the handler's name, the text and the
// numbers, and appends it to the fixture's vector, so the order of entries is the order of calls.
// A table pairs a call on the listener with the entry it should cause, and the delivery, muting
// and partial-observer tests run through it. The concurrency test uses atomic counters instead of
// the recorder, because its notifications arrive on a second thread while the first is still
// registering observers.
struct Notification {
  std::string observer;
  std::string name;
  QString text;
  // The numeric and bool arguments in parameter order, without any text argument. Widening them to
  // double lets one vector type hold every signature; a bool becomes 0 or 1.
  std::vector<double> args;
};

/// Records every notification it receives into a shared list, tagged with its own name.
class RecordingObserver : public EngineObserver {
public:
  // The sink is kept by reference and must outlive the observer. Two observers given the same sink
  // write into one sequence, which is how a test sees who was called first.
  RecordingObserver(std::vector<Notification>& sink, std::string name) : _sink(sink), _name(std::move(name)) {}

  // The recorded string has to equal the handler's own name, since the delivery test compares it
  // with the name in the table. A call forwarded to the wrong handler then shows up as a different
  // name even if the arguments agree.
  void masterBeatChanged(int deck, int quarter, double tempo, double beatPhase) override {
    record("masterBeatChanged", "",
           {static_cast<double>(deck), static_cast<double>(quarter), static_cast<double>(tempo),
            static_cast<double>(beatPhase)});
  }
  void relativeModeChanged(int deck, bool relative) override {
    record("relativeModeChanged", "", {static_cast<double>(deck), static_cast<double>(relative)});
  }
  void relativeSpeedModeOff(int deck) override { record("relativeSpeedModeOff", "", {static_cast<double>(deck)}); }
  void speedUpdate(int deck, int unused, double speed, double referenceSpeed) override {
    record("speedUpdate", "",
           {static_cast<double>(deck), static_cast<double>(unused), static_cast<double>(speed),
            static_cast<double>(referenceSpeed)});
  }
  void externalSpeedChanged(int deck, double speed) override {
    record("externalSpeedChanged", "", {static_cast<double>(deck), static_cast<double>(speed)});
  }
  void skipProtectionEnded(int deck, bool resumed) override {
    record("skipProtectionEnded", "", {static_cast<double>(deck), static_cast<double>(resumed)});
  }
  void speedChanged(int deck, double speed, int flag, double referenceSpeed) override {
    record("speedChanged", "",
           {static_cast<double>(deck), static_cast<double>(speed), static_cast<double>(flag),
            static_cast<double>(referenceSpeed)});
  }
  void bpmChanged(int deck, double bpmAtPosition, int unused, double bpm) override {
    record("bpmChanged", "",
           {static_cast<double>(deck), static_cast<double>(bpmAtPosition), static_cast<double>(unused),
            static_cast<double>(bpm)});
  }
  void externalControlChanged(int deck, bool on) override {
    record("externalControlChanged", "", {static_cast<double>(deck), static_cast<double>(on)});
  }
  void externalPlayStarted(int deck) override { record("externalPlayStarted", "", {static_cast<double>(deck)}); }
  void trackEndReached(int deck) override { record("trackEndReached", "", {static_cast<double>(deck)}); }
  void clockModeChanged(int deck, bool on) override {
    record("clockModeChanged", "", {static_cast<double>(deck), static_cast<double>(on)});
  }
  void positionChanged(int deck, int position, double barPhase, double tempo) override {
    record("positionChanged", "",
           {static_cast<double>(deck), static_cast<double>(position), static_cast<double>(barPhase),
            static_cast<double>(tempo)});
  }
  void trackLengthChanged(int deck, int length, double sampleRate) override {
    record("trackLengthChanged", "",
           {static_cast<double>(deck), static_cast<double>(length), static_cast<double>(sampleRate)});
  }
  // Reads the first level and records it in place of the pointer, so the sender must pass at least
  // one value. A call with deck 1, kLevels and count 3 is recorded as 1, 0.5, 3.
  void levelsChanged(int deck, const float* levels, int count) override {
    record("levelsChanged", "",
           {static_cast<double>(deck), static_cast<double>(levels[0]), static_cast<double>(count)});
  }
  // The data is read up to its terminating zero, not up to size, which is only recorded as a
  // number. Sending "text" with size 3 therefore records the whole word and a 3.
  void beatMapData(int deck, const char* data, int size) override {
    record("beatMapData", data, {static_cast<double>(deck), static_cast<double>(size)});
  }
  // The path goes into the text field, so the numbers close up around it: deck, flag, looping.
  void trackInfoChanged(int deck, const char* filePath, bool flag, bool looping) override {
    record("trackInfoChanged", filePath,
           {static_cast<double>(deck), static_cast<double>(flag), static_cast<double>(looping)});
  }
  void reserved18(int value) override { record("reserved18", "", {static_cast<double>(value)}); }
  void reserved19(int value) override { record("reserved19", "", {static_cast<double>(value)}); }
  void trackDecoded(int deck) override { record("trackDecoded", "", {static_cast<double>(deck)}); }
  void trackUnloaded(int deck) override { record("trackUnloaded", "", {static_cast<double>(deck)}); }
  void loopStartChanged(int deck, int position) override {
    record("loopStartChanged", "", {static_cast<double>(deck), static_cast<double>(position)});
  }
  void loopEndChanged(int deck, int position) override {
    record("loopEndChanged", "", {static_cast<double>(deck), static_cast<double>(position)});
  }
  void loopChanged(int deck) override { record("loopChanged", "", {static_cast<double>(deck)}); }
  // Records the set flag as it arrives from the listener, not as the sender gave it; the quick cue
  // test depends on seeing that difference.
  void quickCueChanged(int deck, int index, int position, bool set) override {
    record("quickCueChanged", "",
           {static_cast<double>(deck), static_cast<double>(index), static_cast<double>(position),
            static_cast<double>(set)});
  }
  void quickCuesChanged(int deck) override { record("quickCuesChanged", "", {static_cast<double>(deck)}); }
  void cuePointChanged(int deck, int position, bool flag) override {
    record("cuePointChanged", "",
           {static_cast<double>(deck), static_cast<double>(position), static_cast<double>(flag)});
  }
  void midiClockStartPendingChanged(int pending) override {
    record("midiClockStartPendingChanged", "", {static_cast<double>(pending)});
  }
  void playStateChanged(int deck, bool playing) override {
    record("playStateChanged", "", {static_cast<double>(deck), static_cast<double>(playing)});
  }
  void samplerLoaded(int sampler) override { record("samplerLoaded", "", {static_cast<double>(sampler)}); }
  void samplerUnloaded(int sampler) override { record("samplerUnloaded", "", {static_cast<double>(sampler)}); }
  void samplerRecordingStarted(int sampler) override {
    record("samplerRecordingStarted", "", {static_cast<double>(sampler)});
  }
  void samplerRecordingStopped(int sampler) override {
    record("samplerRecordingStopped", "", {static_cast<double>(sampler)});
  }
  void samplerPositionChanged(int sampler, double position) override {
    record("samplerPositionChanged", "", {static_cast<double>(sampler), static_cast<double>(position)});
  }
  void samplerEndReached(int sampler) override { record("samplerEndReached", "", {static_cast<double>(sampler)}); }
  void samplerStopped(int sampler) override { record("samplerStopped", "", {static_cast<double>(sampler)}); }
  void samplerRecordModeChanged(int deck, int sampler, int mode) override {
    record("samplerRecordModeChanged", "",
           {static_cast<double>(deck), static_cast<double>(sampler), static_cast<double>(mode)});
  }
  void volumeClipped(int deck, bool clipped) override {
    record("volumeClipped", "", {static_cast<double>(deck), static_cast<double>(clipped)});
  }
  void volumeMeter(int deck, double level) override {
    record("volumeMeter", "", {static_cast<double>(deck), static_cast<double>(level)});
  }
  void effectChainStateChanged(int deck, int place, bool chained) override {
    record("effectChainStateChanged", "",
           {static_cast<double>(deck), static_cast<double>(place), static_cast<double>(chained)});
  }
  void effectValueChanged(int deck, int place, double value) override {
    record("effectValueChanged", "",
           {static_cast<double>(deck), static_cast<double>(place), static_cast<double>(value)});
  }
  void effectKnobLabelChanged(int deck, int place, const char* text) override {
    record("effectKnobLabelChanged", text, {static_cast<double>(deck), static_cast<double>(place)});
  }
  void effectKnobToolTipChanged(int deck, int place, const char* text) override {
    record("effectKnobToolTipChanged", text, {static_cast<double>(deck), static_cast<double>(place)});
  }
  void effectKnobValueTextChanged(int deck, int place, const char* text) override {
    record("effectKnobValueTextChanged", text, {static_cast<double>(deck), static_cast<double>(place)});
  }
  void effectButtonLabelChanged(int deck, int place, const char* text) override {
    record("effectButtonLabelChanged", text, {static_cast<double>(deck), static_cast<double>(place)});
  }
  void effectButtonToolTipChanged(int deck, int place, const char* text) override {
    record("effectButtonToolTipChanged", text, {static_cast<double>(deck), static_cast<double>(place)});
  }
  void vstVisibilityChanged(int deck, bool visible) override {
    record("vstVisibilityChanged", "", {static_cast<double>(deck), static_cast<double>(visible)});
  }
  void vstWindowActiveChanged(int deck, bool active) override {
    record("vstWindowActiveChanged", "", {static_cast<double>(deck), static_cast<double>(active)});
  }
  void vstHostStarted(int deck) override { record("vstHostStarted", "", {static_cast<double>(deck)}); }
  void vstHostFinished(int deck, bool crashed) override {
    record("vstHostFinished", "", {static_cast<double>(deck), static_cast<double>(crashed)});
  }
  void setVstLearned(int deck, int index, double value) override {
    record("setVstLearned", "", {static_cast<double>(deck), static_cast<double>(index), static_cast<double>(value)});
  }
  void vstParameterTracked(int deck, int index, double value) override {
    record("vstParameterTracked", "",
           {static_cast<double>(deck), static_cast<double>(index), static_cast<double>(value)});
  }
  // The five values share one type, so the compiler can't notice two of them being swapped. The
  // table sends 1 to 5 in order to make a swap visible.
  void vstKeyTriggered(int field0, int field1, int field2, int field3, int field4) override {
    record("vstKeyTriggered", "",
           {static_cast<double>(field0), static_cast<double>(field1), static_cast<double>(field2),
            static_cast<double>(field3), static_cast<double>(field4)});
  }
  void vstCapsLockTriggered(int state) override { record("vstCapsLockTriggered", "", {static_cast<double>(state)}); }
  void masterLevelChanged(double level) override { record("masterLevelChanged", "", {static_cast<double>(level)}); }
  void cueLevelChanged(double level) override { record("cueLevelChanged", "", {static_cast<double>(level)}); }
  void masterLimiterChanged(int limiting) override {
    record("masterLimiterChanged", "", {static_cast<double>(limiting)});
  }
  void cueLimiterChanged(int limiting) override { record("cueLimiterChanged", "", {static_cast<double>(limiting)}); }
  // With no arguments the entry has an empty vector, and the handler name alone tells this
  // notification from the others without arguments.
  void recordingAborted() override { record("recordingAborted", "", {}); }
  void reserved59(int value) override { record("reserved59", "", {static_cast<double>(value)}); }
  void syncStateChanged(int deck, bool synced, bool isMaster) override {
    record("syncStateChanged", "",
           {static_cast<double>(deck), static_cast<double>(synced), static_cast<double>(isMaster)});
  }
  void syncModeChanged(int mode) override { record("syncModeChanged", "", {static_cast<double>(mode)}); }
  void reserved62(double first, double second) override { record("reserved62", "", {first, second}); }
  void panelQuitRequested() override { record("panelQuitRequested", "", {}); }
  void masterTempoChanged(double bpm) override { record("masterTempoChanged", "", {static_cast<double>(bpm)}); }
  void reserved65(int first, int second) override {
    record("reserved65", "", {static_cast<double>(first), static_cast<double>(second)});
  }
  void externalMasterStopped() override { record("externalMasterStopped", "", {}); }
  void calibrationDataChanged(int deck, double a, double b, double c) override {
    record("calibrationDataChanged", "",
           {static_cast<double>(deck), static_cast<double>(a), static_cast<double>(b), static_cast<double>(c)});
  }
  void analysisProgress(double fraction) override { record("analysisProgress", "", {static_cast<double>(fraction)}); }
  void trackPreviewPositionChanged(double position, double fraction) override {
    record("trackPreviewPositionChanged", "", {static_cast<double>(position), static_cast<double>(fraction)});
  }
  void beatGridChanged(int deck) override { record("beatGridChanged", "", {static_cast<double>(deck)}); }
  void recordingTimeChanged(unsigned frames) override {
    record("recordingTimeChanged", "", {static_cast<double>(frames)});
  }
  void masterDeckChanged(int deck) override { record("masterDeckChanged", "", {static_cast<double>(deck)}); }
  // A double holds whole numbers exactly only up to 2 to the power of 53, so a test sending larger
  // frame counts couldn't compare them exactly here.
  void keyLockLateFramesChanged(int deck, long long frames) override {
    record("keyLockLateFramesChanged", "", {static_cast<double>(deck), static_cast<double>(frames)});
  }

private:
  // Builds the entry at the time of the call. The text is copied into a QString, so the sender's
  // buffer needn't live beyond the notification, and the observer's tag is copied because it is
  // needed again for the next entry.
  void record(const char* notification, const char* text, std::vector<double> args) {
    _sink.push_back({_name, notification, QString::fromUtf8(text), std::move(args)});
  }
  std::vector<Notification>& _sink;
  std::string _name;
};

// The values are exact in binary, so 0.5f widened to double equals the 0.5 in the table. They also
// differ from one another, so a pointer shifted by one element would record 0.25 and fail.
const float kLevels[] = {0.5f, 0.25f, 0.125f};

// One row of the delivery table: a call to make on the listener and the entry each observer should
// record for it.
struct NotificationCase {
  // Serves both as the label in failure messages and as the expected handler name, so it must be
  // spelled exactly like the method.
  const char* name;
  // Wraps the call in a function because the notifications have different signatures; the tests
  // can then send any row with just a listener.
  std::function<void(EngineListener&)> send;
  const char* text;
  // Follows the recorder's layout: parameter order, text left out, bools as 0 or 1. For
  // trackInfoChanged(1, "text", true, false) that is 1, 1, 0.
  std::vector<double> args;
};

// Every notification but quickCueChanged (tested on its own) passes its arguments unchanged.
const std::vector<NotificationCase>& allNotifications() {
  // Built on the first call and shared by the tests that loop over it. Within a row the numeric
  // arguments differ from each other, so swapped ones are noticed, and the fractions are halves or
  // quarters, which a double holds exactly and which can be compared without a tolerance. A new
  // row should keep to both.
  static const std::vector<NotificationCase> cases = {
      {"masterBeatChanged", [](EngineListener& l) { l.masterBeatChanged(1, 2, 3.5, 4.5); }, "", {1, 2, 3.5, 4.5}},
      {"relativeModeChanged", [](EngineListener& l) { l.relativeModeChanged(1, false); }, "", {1, 0}},
      {"relativeSpeedModeOff", [](EngineListener& l) { l.relativeSpeedModeOff(1); }, "", {1}},
      {"speedUpdate", [](EngineListener& l) { l.speedUpdate(1, 2, 3.5, 4.5); }, "", {1, 2, 3.5, 4.5}},
      {"externalSpeedChanged", [](EngineListener& l) { l.externalSpeedChanged(1, 2.5); }, "", {1, 2.5}},
      {"skipProtectionEnded", [](EngineListener& l) { l.skipProtectionEnded(1, false); }, "", {1, 0}},
      {"speedChanged", [](EngineListener& l) { l.speedChanged(1, 2.5, 3, 4.5); }, "", {1, 2.5, 3, 4.5}},
      {"bpmChanged", [](EngineListener& l) { l.bpmChanged(1, 2.5, 3, 4.5); }, "", {1, 2.5, 3, 4.5}},
      {"externalControlChanged", [](EngineListener& l) { l.externalControlChanged(1, false); }, "", {1, 0}},
      {"externalPlayStarted", [](EngineListener& l) { l.externalPlayStarted(1); }, "", {1}},
      {"trackEndReached", [](EngineListener& l) { l.trackEndReached(1); }, "", {1}},
      {"clockModeChanged", [](EngineListener& l) { l.clockModeChanged(1, false); }, "", {1, 0}},
      {"positionChanged", [](EngineListener& l) { l.positionChanged(1, 2, 3.5, 4.5); }, "", {1, 2, 3.5, 4.5}},
      {"trackLengthChanged", [](EngineListener& l) { l.trackLengthChanged(1, 2, 3.5); }, "", {1, 2, 3.5}},
      {"levelsChanged", [](EngineListener& l) { l.levelsChanged(1, kLevels, 3); }, "", {1, 0.5, 3}},
      {"beatMapData", [](EngineListener& l) { l.beatMapData(1, "text", 3); }, "text", {1, 3}},
      {"trackInfoChanged", [](EngineListener& l) { l.trackInfoChanged(1, "text", true, false); }, "text", {1, 1, 0}},
      {"reserved18", [](EngineListener& l) { l.reserved18(7); }, "", {7}},
      {"reserved19", [](EngineListener& l) { l.reserved19(-3); }, "", {-3}},
      {"trackDecoded", [](EngineListener& l) { l.trackDecoded(1); }, "", {1}},
      {"trackUnloaded", [](EngineListener& l) { l.trackUnloaded(1); }, "", {1}},
      {"loopStartChanged", [](EngineListener& l) { l.loopStartChanged(1, 2); }, "", {1, 2}},
      {"loopEndChanged", [](EngineListener& l) { l.loopEndChanged(1, 2); }, "", {1, 2}},
      {"loopChanged", [](EngineListener& l) { l.loopChanged(1); }, "", {1}},
      {"quickCuesChanged", [](EngineListener& l) { l.quickCuesChanged(1); }, "", {1}},
      {"cuePointChanged", [](EngineListener& l) { l.cuePointChanged(1, 2, true); }, "", {1, 2, 1}},
      {"midiClockStartPendingChanged", [](EngineListener& l) { l.midiClockStartPendingChanged(1); }, "", {1}},
      {"playStateChanged", [](EngineListener& l) { l.playStateChanged(1, false); }, "", {1, 0}},
      {"samplerLoaded", [](EngineListener& l) { l.samplerLoaded(1); }, "", {1}},
      {"samplerUnloaded", [](EngineListener& l) { l.samplerUnloaded(1); }, "", {1}},
      {"samplerRecordingStarted", [](EngineListener& l) { l.samplerRecordingStarted(1); }, "", {1}},
      {"samplerRecordingStopped", [](EngineListener& l) { l.samplerRecordingStopped(1); }, "", {1}},
      {"samplerPositionChanged", [](EngineListener& l) { l.samplerPositionChanged(1, 2.5); }, "", {1, 2.5}},
      {"samplerEndReached", [](EngineListener& l) { l.samplerEndReached(1); }, "", {1}},
      {"samplerStopped", [](EngineListener& l) { l.samplerStopped(1); }, "", {1}},
      {"samplerRecordModeChanged", [](EngineListener& l) { l.samplerRecordModeChanged(1, 2, 3); }, "", {1, 2, 3}},
      {"volumeClipped", [](EngineListener& l) { l.volumeClipped(1, false); }, "", {1, 0}},
      {"volumeMeter", [](EngineListener& l) { l.volumeMeter(1, 2.5); }, "", {1, 2.5}},
      {"effectChainStateChanged", [](EngineListener& l) { l.effectChainStateChanged(1, 2, true); }, "", {1, 2, 1}},
      {"effectValueChanged", [](EngineListener& l) { l.effectValueChanged(1, 2, 3.5); }, "", {1, 2, 3.5}},
      {"effectKnobLabelChanged", [](EngineListener& l) { l.effectKnobLabelChanged(1, 2, "text"); }, "text", {1, 2}},
      {"effectKnobToolTipChanged", [](EngineListener& l) { l.effectKnobToolTipChanged(1, 2, "text"); }, "text", {1, 2}},
      {"effectKnobValueTextChanged",
       [](EngineListener& l) { l.effectKnobValueTextChanged(1, 2, "text"); },
       "text",
       {1, 2}},
      {"effectButtonLabelChanged", [](EngineListener& l) { l.effectButtonLabelChanged(1, 2, "text"); }, "text", {1, 2}},
      {"effectButtonToolTipChanged",
       [](EngineListener& l) { l.effectButtonToolTipChanged(1, 2, "text"); },
       "text",
       {1, 2}},
      {"vstVisibilityChanged", [](EngineListener& l) { l.vstVisibilityChanged(1, false); }, "", {1, 0}},
      {"vstWindowActiveChanged", [](EngineListener& l) { l.vstWindowActiveChanged(1, false); }, "", {1, 0}},
      {"vstHostStarted", [](EngineListener& l) { l.vstHostStarted(1); }, "", {1}},
      {"vstHostFinished", [](EngineListener& l) { l.vstHostFinished(1, false); }, "", {1, 0}},
      {"setVstLearned", [](EngineListener& l) { l.setVstLearned(1, 2, 3.5); }, "", {1, 2, 3.5}},
      {"vstParameterTracked", [](EngineListener& l) { l.vstParameterTracked(1, 2, 3.5); }, "", {1, 2, 3.5}},
      {"vstKeyTriggered", [](EngineListener& l) { l.vstKeyTriggered(1, 2, 3, 4, 5); }, "", {1, 2, 3, 4, 5}},
      {"vstCapsLockTriggered", [](EngineListener& l) { l.vstCapsLockTriggered(1); }, "", {1}},
      {"masterLevelChanged", [](EngineListener& l) { l.masterLevelChanged(1.5); }, "", {1.5}},
      {"cueLevelChanged", [](EngineListener& l) { l.cueLevelChanged(1.5); }, "", {1.5}},
      {"masterLimiterChanged", [](EngineListener& l) { l.masterLimiterChanged(1); }, "", {1}},
      {"cueLimiterChanged", [](EngineListener& l) { l.cueLimiterChanged(0); }, "", {0}},
      {"recordingAborted", [](EngineListener& l) { l.recordingAborted(); }, "", {}},
      {"reserved59", [](EngineListener& l) { l.reserved59(59); }, "", {59}},
      {"syncStateChanged", [](EngineListener& l) { l.syncStateChanged(1, false, true); }, "", {1, 0, 1}},
      {"syncModeChanged", [](EngineListener& l) { l.syncModeChanged(1); }, "", {1}},
      {"reserved62", [](EngineListener& l) { l.reserved62(6.5, -2.25); }, "", {6.5, -2.25}},
      {"panelQuitRequested", [](EngineListener& l) { l.panelQuitRequested(); }, "", {}},
      {"masterTempoChanged", [](EngineListener& l) { l.masterTempoChanged(1.5); }, "", {1.5}},
      {"reserved65", [](EngineListener& l) { l.reserved65(6, 5); }, "", {6, 5}},
      {"externalMasterStopped", [](EngineListener& l) { l.externalMasterStopped(); }, "", {}},
      {"calibrationDataChanged",
       [](EngineListener& l) { l.calibrationDataChanged(1, 2.5, 3.5, 4.5); },
       "",
       {1, 2.5, 3.5, 4.5}},
      {"analysisProgress", [](EngineListener& l) { l.analysisProgress(1.5); }, "", {1.5}},
      {"trackPreviewPositionChanged",
       [](EngineListener& l) { l.trackPreviewPositionChanged(1.5, 2.5); },
       "",
       {1.5, 2.5}},
      {"beatGridChanged", [](EngineListener& l) { l.beatGridChanged(1); }, "", {1}},
      {"recordingTimeChanged", [](EngineListener& l) { l.recordingTimeChanged(1); }, "", {1}},
      {"masterDeckChanged", [](EngineListener& l) { l.masterDeckChanged(1); }, "", {1}},
      {"keyLockLateFramesChanged", [](EngineListener& l) { l.keyLockLateFramesChanged(1, 2); }, "", {1, 2}},
  };
  return cases;
}

// gtest creates a new fixture for each test, so registrations, the muted state and received
// entries don't carry over from one test to another.
struct ListenerFixture : ::testing::Test {
  // The listener is built without a state map; the tests here use only its observer list, its
  // muting and its notifications.
  ilx::RefPtr<EngineListener> listener{new EngineListener(nullptr)};
  std::vector<Notification> received;
};

}  // namespace

TEST_F(ListenerFixture, EveryNotificationReachesEveryObserverInTheSameNamedHandlerWithItsArguments) {
  // The interface's 74 notifications: the table holds all but quickCueChanged, tested on its own.
  constexpr size_t kNotifications = 74;
  // Stops the test if a row is added or lost without adjusting the constant: 74 notifications less
  // quickCueChanged leave 73 rows. The constant is written by hand, so a new notification needs a
  // change here as well as a new row.
  ASSERT_EQ(allNotifications().size(), kNotifications - 1);
  RecordingObserver first(received, "a");
  RecordingObserver second(received, "b");
  // Two observers are needed to tell apart a listener that reaches everyone from one that stops
  // after the first.
  listener->addObserver(&first);
  listener->addObserver(&second);
  for (const NotificationCase& c : allNotifications()) {
    // The checks below sit on the same lines for every row, so the trace is what names the failing
    // notification.
    SCOPED_TRACE(c.name);
    // Without this, entries from earlier rows would add up and the count of two would hold for the
    // first row only.
    received.clear();
    c.send(*listener);
    // Fatal on purpose: with a wrong count the comparisons by index below would say little, and
    // the test ends at the first row that breaks.
    ASSERT_EQ(received.size(), 2u);
    for (size_t i = 0; i < received.size(); ++i) {
      EXPECT_EQ(received[i].observer, i == 0 ? "a" : "b");
      EXPECT_EQ(received[i].name, c.name);
      EXPECT_EQ(received[i].text, QString(c.text));
      // Compares length as well as values, so a dropped or extra argument fails too.
      EXPECT_EQ(received[i].args, c.args);
    }
  }
}

TEST_F(ListenerFixture, ObserversAreCalledInRegistrationOrderAndTwiceWhenRegisteredTwice) {
  RecordingObserver a(received, "a");
  RecordingObserver b(received, "b");
  listener->addObserver(&a);
  listener->addObserver(&b);
  // The second registration of the same object is not merged with the first. The list becomes a,
  // b, a, and one trackDecoded gives three entries in that order.
  listener->addObserver(&a);
  listener->trackDecoded(2);
  ASSERT_EQ(received.size(), 3u);
  EXPECT_EQ(received[0].observer, "a");
  EXPECT_EQ(received[1].observer, "b");
  EXPECT_EQ(received[2].observer, "a");
  // Counts registrations, not distinct objects: two observers, three entries in the list.
  EXPECT_EQ(listener->observerCount(), 3);
}

TEST_F(ListenerFixture, AMutedListenerDeliversNothingUntilUnmuted) {
  RecordingObserver observer(received, "a");
  listener->addObserver(&observer);
  // Muting comes after the registration, so the silence that follows is due to the muting and not
  // to an empty list.
  listener->setMuted(true);
  for (const NotificationCase& c : allNotifications())
    c.send(*listener);
  // Sent separately because the table leaves it out. It matters here since the listener recomputes
  // one of its arguments rather than merely passing them on, and that path has to respect the
  // muting as well.
  listener->quickCueChanged(0, 1, 100, true);
  EXPECT_TRUE(received.empty());

  // The observer stays registered while muted. After unmuting, one notification gives exactly one
  // entry, which also shows that those sent before were dropped and not held back for later
  // delivery.
  listener->setMuted(false);
  listener->beatGridChanged(3);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].name, "beatGridChanged");
}

// The listener works out the set flag from the position: -1 means not set, while 0 and above, as
// tested here, mean set. What the sender claims makes no difference.
TEST_F(ListenerFixture, QuickCueSetFlagFollowsThePositionNotTheSender) {
  struct Case {
    int position;
    bool senderSet;
    // A double, so that it can be put straight into the vector compared with the recorded
    // arguments.
    double expectedSet;
  };
  // The first three rows have the sender contradict the position: -1 sent as set arrives as 0, and
  // 5000 sent as not set arrives as 1. Position 0 is the boundary, a valid cue at the very start
  // that a test for "greater than zero" would lose. In the last two rows sender and position
  // agree.
  const Case cases[] = {{-1, true, 0}, {5000, false, 1}, {0, false, 1}, {-1, false, 0}, {7, true, 1}};
  RecordingObserver observer(received, "a");
  listener->addObserver(&observer);
  for (const Case& c : cases) {
    received.clear();
    listener->quickCueChanged(1, 2, c.position, c.senderSet);
    ASSERT_EQ(received.size(), 1u);
    // Deck, index and position must come through unchanged; only the flag may differ. For the
    // first row the entry is 1, 2, -1, 0.
    EXPECT_EQ(received[0].args, (std::vector<double>{1, 2, static_cast<double>(c.position), c.expectedSet}))
        << "position " << c.position;
  }
}

TEST_F(ListenerFixture, AnObserverOverridingSomeNotificationsGetsOnlyThose) {
  // Compiles with a single override, so the other handlers must have a default in EngineObserver.
  // That lets an observer implement just what it needs.
  struct OnlyPlayState : EngineObserver {
    void playStateChanged(int deck, bool playing) override { calls.push_back({deck, playing}); }
    std::vector<std::pair<int, bool>> calls;
  } observer;
  listener->addObserver(&observer);
  for (const NotificationCase& c : allNotifications())
    c.send(*listener);
  // The whole table is sent, but only its playStateChanged row lands here. A second call would
  // mean that another notification was routed to this handler.
  ASSERT_EQ(observer.calls.size(), 1u);
  // The values are those of the table row, playStateChanged(1, false); changing that row means
  // changing this line.
  EXPECT_EQ(observer.calls[0], std::make_pair(1, false));
}

TEST_F(ListenerFixture, RegistrationBeyondCapacityIsRefusedWithAMessage) {
  // Overrides nothing, because this test is about the registration and sends no notification.
  struct Silent : EngineObserver {
  } observer;
  // The list grows in segments up to a fixed number of them, so the product is the most
  // registrations it can take.
  const int capacity = EngineListener::kSegmentSize * EngineListener::kMaxSegments;
  // One object fills the whole list, which works because repeated registrations each take a place.
  // Every one up to the limit must be accepted, including the last.
  for (int i = 0; i < capacity; ++i)
    ASSERT_TRUE(listener->addObserver(&observer));
  // Created only after the list is full, so the single warning expected below can come from
  // nothing but the refused registration.
  WarningCapture capture;
  EXPECT_FALSE(listener->addObserver(&observer));
  // The refused call must leave the count as it was; a count beyond the capacity would send a
  // later walk past the end of the list.
  EXPECT_EQ(listener->observerCount(), capacity);
  ASSERT_EQ(capture.warnings().size(), 1);
  EXPECT_TRUE(capture.warnings()[0].contains("EngineListener::addObserver"));
  // Comes after the check of the warnings, so a message caused by the null observer wouldn't
  // disturb that count.
  EXPECT_FALSE(listener->addObserver(nullptr));
}

// One thread registers observers (as the engine thread does when the audio-device node arrives late)
// while another sends notifications (as the audio thread does). Every walk must see only fully
// registered observers; run under ThreadSanitizer this also shows that the walk needs no lock.
TEST(ListenerConcurrency, RegistrationDuringNotificationWalksIsSafe) {
  // Its fields are atomic because the sender thread writes them while the main thread is busy
  // registering. Relaxed order is enough: the values guard no other data, and the join puts the
  // sender's writes before the main thread's reads.
  struct Counting : EngineObserver {
    void masterBeatChanged(int, int quarter, double, double) override {
      calls.fetch_add(1, std::memory_order_relaxed);
      lastQuarter.store(quarter, std::memory_order_relaxed);
    }
    std::atomic<int> calls{0};
    // Starts at a value that neither thread sends, so an observer that was never reached can't
    // pass for one that was.
    std::atomic<int> lastQuarter{-1};
  };
  ilx::RefPtr<EngineListener> listener(new EngineListener(nullptr));
  // Must not exceed the listener's capacity, or the later registrations are refused and the count
  // at the end fails.
  constexpr int kObservers = 1500;
  // Held by pointer because the listener keeps their addresses, which must stay valid, and because
  // atomics can be neither copied nor moved when a vector grows.
  std::vector<std::unique_ptr<Counting>> observers;
  for (int i = 0; i < kObservers; ++i)
    observers.emplace_back(new Counting);

  std::atomic<bool> registering{true};
  // Counts finished walks: it goes up only after masterBeatChanged has returned.
  std::atomic<long> walks{0};
  std::thread sender([&] {
    // Reads the flag before each walk, so after it is cleared the sender finishes the walk it is
    // in and then stops.
    while (registering.load(std::memory_order_acquire)) {
      listener->masterBeatChanged(0, 1, 120.0, 0.25);
      walks.fetch_add(1, std::memory_order_relaxed);
    }
  });
  // Every hundred registrations wait for a walk, so walks and registrations interleave throughout.
  for (int i = 0; i < kObservers; ++i) {
    // True for i = 0, 100 and so on up to 1400, which makes 15 waits. The one at 0 also makes sure
    // that the sender is running before the first observer is registered; otherwise a slow thread
    // start could let the whole loop finish without a single walk.
    if (i % 100 == 0) {
      // Remembers the count and waits for it to change. If it reads 40, registration goes on once
      // a further walk has ended and the count is at least 41.
      const long seen = walks.load();
      while (walks.load() == seen)
        std::this_thread::yield();
    }
    // The result isn't looked at here; a refused registration would show in the observer count
    // checked after the join.
    listener->addObserver(observers[static_cast<size_t>(i)].get());
  }
  // Cleared only after the last registration, so the sender keeps walking the list for as long as
  // it grows.
  registering.store(false, std::memory_order_release);
  // Must come before the checks and the reset below: a walk still under way would add to the
  // counters. A std::thread destroyed without being joined would also end the program.
  sender.join();

  EXPECT_EQ(listener->observerCount(), kObservers);
  // Each of the 15 waits saw at least one more walk finish, so 1500 / 100 = 15 is the guaranteed
  // minimum; the real number depends on scheduling.
  EXPECT_GE(walks.load(), kObservers / 100);
  // The counts so far depend on when each observer was added, as early ones saw more walks than
  // late ones. Setting them to zero gives the last walk a known starting point.
  for (const std::unique_ptr<Counting>& observer : observers)
    observer->calls.store(0);
  // Sends quarter 3 where the sender thread sent 1, so a value left over from the concurrent phase
  // can't be taken for this call.
  listener->masterBeatChanged(0, 3, 120.0, 0.75);
  for (const std::unique_ptr<Counting>& observer : observers) {
    // Exactly one call each: 0 would mean that a registration was lost during the walks, 2 that
    // one was entered twice. The total count alone couldn't tell if one observer had taken
    // another's place.
    EXPECT_EQ(observer->calls.load(), 1);
    EXPECT_EQ(observer->lastQuarter.load(), 3);
  }
}
