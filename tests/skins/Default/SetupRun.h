// The set-up view's program runs' fixture: where the rows of its lists lie, the test's known
// controller, the file dialogs, and the in-process skin laid out on a set-up page.
#pragma once

#include <QMetaObject>
#include <cstdint>

#include "SkinRun.h"

namespace SkinRunSupport {

using Bytes = std::vector<uint8_t>;

// The design sizes of the set-up pages' lists (Setup/SetupList.qml, Setup/ControllersPage.qml):
// the window scales them all alike.
constexpr double kListRowHeight = 24.0;
constexpr int kOutputListRows = 5;
constexpr double kDeviceListWidth = 440.0;
constexpr double kDeviceRowTop = 4.0;
constexpr double kDeviceRowHeight = 28.0;
constexpr double kDeviceSwitchWidth = 64.0;

class SetupRunTest : public SkinRunTest {
protected:
  /// Row `row` of a list of `rows` rows, as it lies in the window.
  static QRect outputRow(const SkinLayout& skin, const char* list, int row, int rows = kOutputListRows) {
    const QRect area = skin.area(list);
    const double scale = area.height() / (rows * kListRowHeight + 2);
    return QRect(area.left(), area.top() + int(std::lround((1 + row * kListRowHeight) * scale)), area.width(),
                 int(kListRowHeight * scale));
  }
  /// The on/off switch of the MIDI device list's first row.
  static QRect firstDeviceSwitch(const SkinLayout& skin) {
    const QRect area = skin.area("Setup.MidiDevices");
    const double scale = area.width() / kDeviceListWidth;
    return QRect(area.left() + int(std::lround(kDeviceRowTop * scale)),
                 area.top() + int(std::lround((kDeviceRowTop + 2) * scale)), int(kDeviceSwitchWidth * scale),
                 int((kDeviceRowHeight - 4) * scale));
  }
  void key(const XvfbServer& screen, const char* keys) const {
    screen.xdotool({"windowfocus", "--sync", QString::number(_main)});
    screen.xdotool({"key", keys});
  }
  /// Whether the set-up view covers the decks: deck A's Play shows the view's background.
  bool setupShown(const XvfbServer& screen, SkinLayout& skin) {
    const QRgb background = skin.colour("/Scheme/Background").rgb();
    const QRect play = skin.area("DeckA.Play");
    return pixelsWhere(screen.image(_main).copy(play), [&](QRgb pixel) { return differ(pixel, background); }).share <
           0.05;
  }
  /// Heard: the marker tone in the recorder's last half second.
  bool hears(JackTestClient& recorder, double marker) {
    return ShellTest::waitUntil(
        [&] {
          listen(recorder, 0.5);
          return markerDb(recorder, marker, 0.5) > -45.0;
        },
        30000);
  }
  /// Heard nothing of the marker tone over the recorder's last half second, within the hang bound.
  bool silent(JackTestClient& recorder, double marker) {
    return ShellTest::waitUntil(
        [&] {
          listen(recorder, 0.5);
          return markerDb(recorder, marker, 0.5) < -60.0;
        },
        30000);
  }
  static std::string receivedText(const JackTestClient& peer) {
    QStringList lines;
    for (const JackTestClient::MidiEvent& event : peer.receivedMidi())
      lines << QByteArray(reinterpret_cast<const char*>(event.bytes.data()), int(event.bytes.size())).toHex(' ');
    return lines.join(", ").toStdString();
  }
  static bool writeText(const QString& path, const QByteArray& text) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
  }
  /// Types a path into the file dialog of that title and waits for it to close.
  void chooseFile(const XvfbServer& screen, const char* title, const QString& path) {
    Window dialog = 0;
    ASSERT_TRUE(ShellTest::waitUntil([&] { return (dialog = screen.window(title)) != 0; }, 20000)) << title;
    screen.xdotool({"windowfocus", "--sync", QString::number(dialog)});
    screen.xdotool({"type", "--delay", "20", path});
    screen.xdotool({"key", "Return"});
    ASSERT_TRUE(ShellTest::waitUntil([&] { return screen.window(title) == 0; }, 20000)) << title << " closes";
  }
  /// A folder of assignment files for the program's start (through VELK_ASSIGNMENT_PATH) in which
  /// the test's controller is a known model: it answers the identity request, and its definition
  /// gives its note 40 a lamp on the same note. The shipped defaults finish what is learned.
  QString knownControllerFolder() {
    const QString folder = QString::fromStdString(scratchFolder()) + "/assignments";
    EXPECT_TRUE(QDir().mkpath(folder + "/DeviceInfoFiles"));
    EXPECT_TRUE(writeText(folder + "/KnownMIDIDevices.xml",
                          "<KnownMIDIDevices>\n <IdRequest message=\"7E 7F 06 01\"/>\n"
                          " <Device name=\"Test Deck\" IdRequestAnswer=\"7E ?? 06 02\" deviceInfo=\"TestDeck.xml\"/>\n"
                          "</KnownMIDIDevices>\n"));
    EXPECT_TRUE(writeText(folder + "/DeviceInfoFiles/TestDeck.xml",
                          "<DeviceInfo>\n <InputMIDIMessage MsgType=\"Note\" Name=\"Play\" Index=\"40\" "
                          "FeedbackIndex=\"40\"/>\n <OutputMIDIMessage MsgType=\"Note\" Name=\"Play lamp\" "
                          "Index=\"40\"/>\n</DeviceInfo>\n"));
    EXPECT_TRUE(QFile::copy(QString(VELK_SOURCE_DIR) + "/app/shell/AssignmentFiles/DefaultAssignments.xml",
                            folder + "/DefaultAssignments.xml"));
    return folder;
  }
  /// The test's controller: a MIDI port to the program and one back, answering the identity
  /// request as the known model.
  static std::unique_ptr<JackTestClient> controller() {
    auto peer =
        std::make_unique<JackTestClient>("ctl", 0, 0, 0.0, JackTestClient::MidiPorts{{"Deck In"}, {"Deck Out"}});
    EXPECT_TRUE(peer->valid());
    peer->answerMidi(0, {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}, 0, {0xF0, 0x7E, 0x00, 0x06, 0x02, 0x11, 0x22, 0xF7});
    return peer;
  }
  /// Sends a message from the controller and waits until it went out.
  static void send(JackTestClient& peer, const Bytes& message) {
    peer.playMidi({{0, peer.frameTime() + 4096, message}});
    ASSERT_TRUE(ShellTest::waitUntil([&] { return peer.playedMidiEvents() > 0; }, 30000));
  }
  /// A recorder of two of Velk's output ports.
  static std::unique_ptr<JackTestClient> recordPorts(const char* name, const std::string& left,
                                                     const std::string& right) {
    auto recorder = std::make_unique<JackTestClient>(name, 2, 0, 240.0);
    EXPECT_TRUE(recorder->valid());
    EXPECT_TRUE(recorder->connectInputs({left, right})) << left << " " << right;
    return recorder;
  }
};

/// Opens the in-process skin's set-up view on a page and lays it out as the program draws it: the
/// copy is never drawn, so its positioners would otherwise keep the places their children had when
/// the skin loaded, before their texts and sizes settled. False when the skin has no set-up view.
inline bool layOutSetupPage(const SkinLayout& skin, const char* page) {
  QQuickItem* view = skin.item("Setup.Sound");
  while (view && !view->property("pages").isValid())
    view = view->parentItem();
  if (!view)
    return false;
  view->setVisible(true);
  view->setProperty("page", page);
  layOutAsDrawn(view);
  return true;
}

}  // namespace SkinRunSupport
