// The interface page of the set-up view in the real program, worked with the mouse on a screen of
// its own. The run's skins folder (VELK_GUI_SKINS_DIRECTORY) holds the Default skin with a second
// colour scheme of the test's: a click on it in the page's list colours the window at once and is
// stored; the debug windows' switch turned off is stored and, at the next start, neither process
// shows its debug window while the window keeps the chosen scheme. The library page's tempo range
// is narrowed by a plus on its lower end and a minus on its upper end: the engine keeps both.

#include <gtest/gtest.h>

#include <QSettings>

#include "SetupRun.h"
#include "app/shell/panel/SchemeFolder.h"
#include "common/state/translators/NormalizedFloatTranslator.h"

namespace {

using namespace SkinRunSupport;

constexpr int kListRows = 5;  // the rows of the page's lists (Setup/InterfacePage.qml)
const char* const kNight = "Night";
const QColor kNightBackground(0x1A, 0x3A, 0x5C);

class InterfaceSetupTest : public SetupRunTest {
protected:
  // The run's skins folder goes with the run, also when it ends early.
  void TearDown() override {
    qunsetenv("VELK_GUI_SKINS_DIRECTORY");
    SetupRunTest::TearDown();
  }
  /// A skins folder with the Default skin, its files linked from the source tree, and its own
  /// Schemes folder: the shipped scheme and "Night", the same with another background.
  QString skinsWithNightScheme() {
    const QString source = QString(VELK_SKINS_DIR) + "/Default";
    const QString skin = QString::fromStdString(scratchFolder()) + "/skins/Default";
    EXPECT_TRUE(QDir().mkpath(skin + "/Schemes"));
    for (const char* entry : {"Content", "Svg", "Velk.qml", "SplashScreen.qml", "MessageBox.qml"})
      EXPECT_TRUE(QFile::link(source + "/" + entry, skin + "/" + entry)) << entry;
    QFile shipped(source + "/Schemes/Default.scheme");
    EXPECT_TRUE(shipped.open(QIODevice::ReadOnly));
    const QByteArray text = shipped.readAll();
    EXPECT_TRUE(writeText(skin + "/Schemes/Default.scheme", text));
    QByteArray night = text;
    night.replace("/Scheme/Background\t#131317", "/Scheme/Background\t" + kNightBackground.name().toLatin1());
    EXPECT_NE(night, text) << "the shipped scheme names its background";
    EXPECT_TRUE(writeText(skin + "/Schemes/" + kNight + ".scheme", night));
    return skin;
  }
  /// Whether the set-up view, open, covers deck A's Play with the colour.
  bool coveredIn(const XvfbServer& screen, const SkinLayout& skin, const QColor& colour) const {
    const QImage play = screen.image(_main).copy(skin.area("DeckA.Play"));
    return pixelsWhere(play, [&](QRgb pixel) { return !differ(pixel, colour.rgb()); }).share > 0.95;
  }
  static QVariant stored(const char* key) {
    QSettings settings("Corvane", "Velk");
    settings.sync();
    return settings.value(key);
  }
  bool debugWindowShown(const XvfbServer& screen) const {
    return screen.window("Panel Debug Window") != 0 || screen.window("Engine Debug Window") != 0;
  }
  /// A preference as the engine saved it at its end, in its own units; -1 when it is not there.
  float storedLimit(const char* name) const {
    ilx::RefPtr<StateMap> map(new StateMap(new TranslatorFactory, nullptr));
    ilx::RefPtr<StateDeSerializer> reader(
        new StateDeSerializer(stateFolder() + "VelkEngineState.xml", map.get(), QString()));
    EXPECT_TRUE(reader->isValid());
    Property* limit = map->createProperty(
        std::string("/Engine/Preferences/") + name,
        NormalizedFloatTranslator::createInitialState(0.0f, 0.0f, 60.0f, 250.0f, 1.0f, "%.1f"), false);
    ilx::RefPtr<NormalizedFloatTranslator> value = limit ? limit->translatorAs<NormalizedFloatTranslator>() : nullptr;
    map->setDeSerializer(nullptr);
    return value ? value->unnormalizedValue() : -1.0f;
  }
};

TEST_F(InterfaceSetupTest, TheSchemeAppliesAtOnceTheDebugWindowsGoAtTheNextStartAndTheTempoRangeIsTheEngines) {
  const QString skinFolder = skinsWithNightScheme();
  const QStringList schemes = Velk::SchemeFolder(skinFolder).names();
  ASSERT_EQ(schemes.size(), 2);
  SkinLayout skin;
  ASSERT_TRUE(skin.loaded());
  ASSERT_TRUE(layOutSetupPage(skin, "Interface"));
  const QColor shippedBackground = skin.colour("/Scheme/Background");
  ShellTest::SharedJackServer server;
  XvfbServer screen(1440, 900);
  ASSERT_NE(screen.x(), nullptr) << "Xvfb runs";
  qputenv("VELK_GUI_SKINS_DIRECTORY", QFileInfo(skinFolder).path().toUtf8());
  ASSERT_NO_FATAL_FAILURE(startOn(screen));
  EXPECT_TRUE(ShellTest::waitUntil([&] { return debugWindowShown(screen); }, 20000)) << "the run starts with them";

  // The scheme list offers both schemes; a click on the other one colours the view at once.
  click(screen, skin.at("Setup"));
  click(screen, skin.at("Setup.Interface"));
  park(screen);
  ASSERT_TRUE(ShellTest::waitUntil([&] { return coveredIn(screen, skin, shippedBackground); }, 20000));
  click(screen, outputRow(skin, "Setup.Scheme", int(schemes.indexOf(kNight)), kListRows).center());
  park(screen);
  EXPECT_TRUE(ShellTest::waitUntil([&] { return coveredIn(screen, skin, kNightBackground); }, 20000))
      << "the chosen scheme colours the window";
  EXPECT_EQ(stored("Scheme").toString(), kNight);

  // The debug windows' switch: turned off, it is stored for the next start; the windows stay.
  click(screen, skin.at("Setup.ShowDebugWindows"));
  park(screen);
  EXPECT_TRUE(ShellTest::waitUntil([&] { return stored("ShowDebugWindows") == QVariant(false); }, 20000))
      << "the switch is stored";
  const QImage page = settled(screen, {skin.areaAround("ToolTip")});
  ASSERT_FALSE(page.isNull());
  keep(page, "SetupInterfaceNight.png");
  EXPECT_TRUE(debugWindowShown(screen)) << "the running program keeps its debug windows";

  // The library page's tempo range, narrowed at both ends; the engine saves it at the end.
  click(screen, skin.at("Setup.Library"));
  ASSERT_TRUE(layOutSetupPage(skin, "Library"));
  click(screen, skin.at("Setup.BPMLowLimit.Up"));
  click(screen, skin.at("Setup.BPMHighLimit.Down"));
  // The changes go to the engine ahead of the quit that follows them.
  key(screen, "Escape");
  ASSERT_NO_FATAL_FAILURE(quitProgram(screen));
  EXPECT_FLOAT_EQ(storedLimit("BPMLowLimit"), 61.0f) << "the engine kept the raised lower limit";
  EXPECT_FLOAT_EQ(storedLimit("BPMHighLimit"), 249.0f) << "and the lowered upper limit";

  // The next start: no debug window, and the set-up in the chosen scheme.
  ASSERT_NO_FATAL_FAILURE(startOn(screen));
  key(screen, "ctrl+p");
  EXPECT_TRUE(ShellTest::waitUntil([&] { return coveredIn(screen, skin, kNightBackground); }, 20000))
      << "the stored scheme is back";
  EXPECT_FALSE(debugWindowShown(screen)) << "the stored switch keeps the debug windows away";
}

}  // namespace
