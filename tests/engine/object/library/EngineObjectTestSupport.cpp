/*
 * Holds the real engine object from both ends: a second process plays the panel, steered by text
 * lines, and a hook in the engine library puts recording components inside the engine. Most panel
 * calls write one command line and read one answer line, so they have to run one after the other.
 * Frames from pipe 0 gather in one list, which the waits extend and the look-ups only search. The
 * fixture sets up the record, the hook and the constants file before a test opens the device, and
 * takes the hook and record away after the base class has torn down.
 */
#include "EngineObjectTestSupport.h"

#include <dlfcn.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <sstream>

#include "common/state/translators/ControllerStateHeader.h"
#include "common/state/translators/TwoStateTranslator.h"

namespace EngineObjectTest {

namespace {

// The record the library's engine objects of the running test write to; read by the maker below,
// which the library calls on its engine thread.
std::shared_ptr<EngineComponentRecord>& currentRecord() {
  static std::shared_ptr<EngineComponentRecord> record;
  return record;
}

// It has no parameters, so the record can only reach it through currentRecord(), which must be
// filled before an engine object is made.
EngineComponentFactory* makeRecordingFactory() {
  return new RecordingComponentFactory(currentRecord());
}

VelkSetComponentFactoryForTestingProc setComponentFactory() {
  static const auto entry = [] {
    // RTLD_NOLOAD yields a handle only if the library is already loaded. The result is kept for
    // the whole run, a null included, so the first call must come after the library is loaded. The
    // handle is not closed, which keeps the stored address valid.
    void* library = dlopen(VELK_ENGINE_LIBRARY, RTLD_NOW | RTLD_NOLOAD | RTLD_LOCAL);
    return reinterpret_cast<VelkSetComponentFactoryForTestingProc>(
        library ? dlsym(library, "velkSetComponentFactoryForTesting") : nullptr);
  }();
  return entry;
}

}  // namespace

// ---- PanelSession ---------------------------------------------------------------------------------

PanelSession::PanelSession()
    : _process(std::make_unique<ReWireTest::PeerProcess>(std::vector<std::string>{"panel", "keep"})) {
  // Reading this line also takes it out of the stream, so that the next line read is the answer to
  // the first command.
  EXPECT_EQ(_process->readLine(), "connected 1");
}

PanelSession::~PanelSession() = default;

// The answer is a single line: a word, the number of messages, then each message in hex. With a
// count of 0 the result is empty.
std::vector<PanelFrame> PanelSession::collect(int pipe) {
  _process->writeLine("take " + std::to_string(pipe));
  std::istringstream words(_process->readLine());
  std::string verb;
  int count = 0;
  words >> verb >> count;
  QList<QByteArray> messages;
  for (int i = 0; i < count; ++i) {
    std::string hex;
    words >> hex;
    messages << QByteArray::fromHex(QByteArray::fromStdString(hex));
  }
  std::vector<PanelFrame> frames = PanelFrames::readAll(messages);
  // Frames of other pipes are only returned, since the waits and look-ups work on pipe 0 alone.
  if (pipe == 0)
    _frames.insert(_frames.end(), frames.begin(), frames.end());
  return frames;
}

// Frames already collected are tested before the deadline, so even a time-out of 0 finds them. The
// pointer leads into _frames and may dangle after the next collect(0), which can move the list's
// storage. Passing an earlier frames().size() as the start leaves out older frames.
const PanelFrame* PanelSession::waitForFrame(const std::function<bool(const PanelFrame&)>& condition, int timeoutMs,
                                             size_t from) {
  size_t checked = from;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    for (; checked < _frames.size(); ++checked)
      if (condition(_frames[checked]))
        return &_frames[checked];
    if (std::chrono::steady_clock::now() >= deadline)
      return nullptr;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    collect(0);
  }
}

bool PanelSession::waitForStartup(int timeoutMs) {
  return waitForFrame(
             [](const PanelFrame& frame) {
               // Only a set command counts, with its float at byte 8; 1.0 can be compared exactly
               // because a float holds it exactly.
               return frame.path == "/Engine/StartupProgress" && frame.type == StateMessageSetViaTranslator &&
                      frame.state.type() == TranslatorCommand::NormalizedSetValue && frame.state.read<float>(8) == 1.0f;
             },
             timeoutMs) != nullptr;
}

QString PanelSession::lastText(const std::string& path) const {
  for (auto it = _frames.rbegin(); it != _frames.rend(); ++it)
    if (it->path == path && it->state.type() == StateType::String)
      return it->text();
  return "<none>";
}

// The newest frame that carries a switch wins. A set command has it at byte 5, a whole state at
// StateOffset, and other frames of the path are passed over.
int PanelSession::lastSwitch(const std::string& path) const {
  for (auto it = _frames.rbegin(); it != _frames.rend(); ++it) {
    if (it->path != path)
      continue;
    if (it->type == StateMessageSetViaTranslator && it->state.type() == TranslatorCommand::TwoStateSet)
      return it->state.read<uint8_t>(5);
    if (TwoStateTranslator::isValidState(it->state))
      return it->state.read<uint8_t>(TwoStateTranslator::StateOffset);
  }
  return -1;
}

// The answer confirms the sending, not that the engine has acted on the message; for that a test
// has to wait for a frame.
void PanelSession::send(int pipe, const QByteArray& message) {
  _process->writeLine("sendhex " + std::to_string(pipe) + " " + message.toHex().toStdString());
  EXPECT_EQ(_process->readLine(), "sent 1");
}

void PanelSession::request(const std::string& path) {
  send(0, PanelFrames::build(StateMessageRequest, path));
}

void PanelSession::set(const std::string& path, const State& state) {
  send(0, PanelFrames::build(StateMessageSet, path, state));
}

// The frames collected so far stay readable, but no command can be answered after this.
void PanelSession::kill() {
  _process->kill();
}

// Values come from set commands only, so a whole state of the progress adds no entry. Three
// decimals keep the deck steps apart, such as 0.325 and 0.350.
std::vector<std::string> progressEvents(const std::vector<PanelFrame>& frames) {
  std::vector<std::string> events;
  for (const PanelFrame& frame : frames) {
    if (frame.path == "/Engine/StartupProgressInfo" && frame.state.type() == StateType::String) {
      events.push_back("text " + frame.text().toStdString());
    } else if (frame.path == "/Engine/StartupProgress" && frame.type == StateMessageSetViaTranslator &&
               frame.state.type() == TranslatorCommand::NormalizedSetValue) {
      char value[16];
      std::snprintf(value, sizeof value, "%.3f", frame.state.read<float>(8));
      events.push_back(std::string("value ") + value);
    }
  }
  return events;
}

// ---- EngineObjectTest -----------------------------------------------------------------------------

void EngineObjectTest::SetUp() {
  // The base class goes first because setComponentFactory() finds only a library that is already
  // loaded.
  DeviceTest::SetUp();
  ASSERT_NE(setComponentFactory(), nullptr) << "the library lacks velkSetComponentFactoryForTesting";
  library().setEngineFactory(nullptr);
  components = std::make_shared<EngineComponentRecord>();
  // Set before the hook is installed, as the maker reads it whenever the library calls.
  currentRecord() = components;
  setComponentFactory()(&makeRecordingFactory);
  ASSERT_TRUE(QDir().mkpath(applicationFolder() + "/Constants"));
  QFile constants(applicationFolder() + "/Constants/Constants.txt");
  ASSERT_TRUE(constants.open(QIODevice::WriteOnly));
  constants.write("# the test's constants\n/Constants/NumFX 2\n/Constants/NumSamplers 3\n");
  // Closing writes out the buffered text, so the file is complete before the engine can read it.
  constants.close();
  setApplicationPath(applicationFolder());
}

// The record goes last: until the hook is removed the library could still call the maker, which
// reads it.
void EngineObjectTest::TearDown() {
  DeviceTest::TearDown();
  setComponentFactory()(nullptr);
  currentRecord().reset();
}

// To be called before the device is opened, since it changes only engine objects made afterwards.
void EngineObjectTest::useProgramComponents() {
  setComponentFactory()(nullptr);
}

int32_t EngineObjectTest::openAt(int sampleRate, int maxBlock) {
  // Both records carry their own size, the outer one and the audio format nested in it.
  const RWOpenInfo info{int32_t(sizeof(RWOpenInfo)), {int32_t(sizeof(RWAudioInfo)), sampleRate, maxBlock}};
  return open(&info);
}

QString EngineObjectTest::applicationFolder() const {
  return QString::fromStdString(scratchFolder()) + "/app";
}

QString EngineObjectTest::dataFolder() const {
  return QString::fromStdString(scratchFolder()) + "/data/Corvane/Velk";
}

void EngineObjectTest::setSetting(const QString& key, const QVariant& value) {
  QSettings settings("Corvane", "Velk");
  settings.setValue(key, value);
  settings.sync();
}

}  // namespace EngineObjectTest
