// "/Engine/Quit" from the panel reaching the real engine object: the quit's saving in order (the
// samplers' auto-save, the state file written once, the assignments), and 20 ticks later the end
// that fits the mode: the host's audio device stopped and closed (standalone) or GuiQuit for the
// panel and no event buses for the mixer (foreign mixer). The state file then loads back into the
// next engine object.
#include <sys/inotify.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <climits>

#include "EngineObjectTestSupport.h"
#include "common/state/translators/ControllerStateHeader.h"
#include "common/state/translators/TwoStateTranslator.h"

namespace EngineObjectTest {
namespace {

// Counts how often a file of one name was put in place in a folder (linked from an unnamed file, or
// renamed over the old one, as an atomic save does), read from inotify.
class FileWrites {
public:
  FileWrites(const QString& folder, const QString& name) : _name(name) {
    _fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    EXPECT_GE(_fd, 0);
    EXPECT_GE(inotify_add_watch(_fd, QFile::encodeName(folder).constData(), IN_CREATE | IN_MOVED_TO), 0);
  }
  ~FileWrites() { close(_fd); }
  int count() {
    alignas(inotify_event) char buffer[sizeof(inotify_event) + NAME_MAX + 1];
    ssize_t got;
    while ((got = read(_fd, buffer, sizeof buffer)) > 0) {
      for (char* at = buffer; at < buffer + got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(at);
        if (event->len > 0 && _name == QString::fromLocal8Bit(event->name))
          ++_count;
        at += sizeof(inotify_event) + event->len;
      }
    }
    return _count;
  }

private:
  int _fd = -1;
  QString _name;
  int _count = 0;
};

// The panel's switches of the quit's properties, in the order they came.
std::vector<std::string> quitSwitches(const std::vector<PanelFrame>& frames) {
  std::vector<std::string> switches;
  for (const PanelFrame& frame : frames) {
    const char* name = frame.path == "/Engine/Samplers/AutoSave" ? "autosave"
                       : frame.path == "/Engine/SaveState"       ? "savestate"
                                                                 : nullptr;
    if (name && frame.type == StateMessageSetViaTranslator && frame.state.type() == TranslatorCommand::TwoStateSet)
      switches.push_back(std::string(name) + (frame.state.read<uint8_t>(5) ? " on" : " off"));
  }
  return switches;
}

TEST_F(EngineObjectTest, QuitFromThePanelSavesInOrderAndEndsByTheMode) {
  struct Case {
    const char* name;
    bool standalone;
  };
  for (const Case& test : {Case{"standalone", true}, Case{"foreign mixer", false}}) {
    SCOPED_TRACE(test.name);
    components->log.clear();
    ASSERT_EQ(open(), kRWOK);
    if (test.standalone)
      library().setAudioDeviceManager(&hostManager);
    const int stopsBefore = hostManager.log.count("manager.stopAndCloseDevice");
    PanelSession panel;
    ASSERT_TRUE(panel.waitForStartup());
    // The samplers' auto-save switch, as the sampler rack makes it, and the mixing mode the next
    // engine object finds in the state file.
    panel.send(0, PanelFrames::build(StateMessageState, "/Engine/Samplers/AutoSave",
                                     ActionHoldTranslator::createInitialState(false, false, "", "")));
    panel.set("/Engine/MixerMode", TwoStateTranslator::createInitialState(false, true, "External", "Internal"));
    ASSERT_TRUE(
        ::DeviceTest::waitFor([&] { return components->log.countStarting("device.setInternalMixer false") == 1; }));
    QFile::remove(stateFolder() + "/VelkEngineState.xml");
    FileWrites writes(stateFolder(), "VelkEngineState.xml");

    QElapsedTimer clock;
    clock.start();
    panel.set("/Engine/Quit", ActionTriggerTranslator::createInitialState(true, false, "", ""));
    ASSERT_TRUE(::DeviceTest::waitFor([&] { return components->log.count("cdh.saveAllAssignments") == 1; }));
    EXPECT_EQ(writes.count(), 1) << "the state file, once";
    EXPECT_TRUE(QFileInfo::exists(stateFolder() + "/VelkEngineState.xml"));
    ASSERT_NE(panel.waitForFrame([](const PanelFrame& frame) {
      return frame.path == "/Engine/SaveState" && frame.type == StateMessageSetViaTranslator &&
             frame.state.read<uint8_t>(5) == 0;
    }),
              nullptr);
    EXPECT_EQ(quitSwitches(panel.frames()),
              (std::vector<std::string>{"autosave on", "autosave off", "savestate on", "savestate off"}));

    if (test.standalone) {
      ASSERT_TRUE(
          ::DeviceTest::waitFor([&] { return hostManager.log.count("manager.stopAndCloseDevice") > stopsBefore; }));
      EXPECT_GE(clock.elapsed(), 19 * 25) << "after the 20-tick countdown";
      EXPECT_EQ(panel.lastSwitch("/Engine/GuiQuit"), 0);
    } else {
      ASSERT_NE(panel.waitForFrame([](const PanelFrame& frame) {
        return frame.path == "/Engine/GuiQuit" && frame.type == StateMessageSetViaTranslator &&
               frame.state.read<uint8_t>(5) == 1;
      }),
                nullptr);
      EXPECT_GE(clock.elapsed(), 19 * 25) << "after the 20-tick countdown";
      RWEventInfo events{int32_t(sizeof(RWEventInfo)), {0xFF}};
      library().getEventInfo(&events);
      EXPECT_EQ(events.busSet[0], 0u) << "no event buses from now on";
    }
    EXPECT_EQ(writes.count(), 1);
    EXPECT_EQ(components->log.count("cdh.saveAllAssignments"), 1);
    close();
  }

  // The next engine object takes the mixing mode from the state file written at the quit.
  components->log.clear();
  ASSERT_EQ(open(), kRWOK);
  PanelSession panel;
  ASSERT_TRUE(panel.waitForStartup());
  EXPECT_EQ(panel.lastSwitch("/Engine/MixerMode"), 0);
  EXPECT_EQ(components->log.countStarting("device.setInternalMixer false"), 1);
}

}  // namespace
}  // namespace EngineObjectTest
