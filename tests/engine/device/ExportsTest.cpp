// The product library offers a host exactly the device entry points and the engine's own three:
// nothing a host could use to swap the engine, and no symbol of the code linked into it.

#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>

#include <dlfcn.h>

namespace {

QStringList definedFunctions(const char* library) {
  QProcess nm;
  nm.start("nm", {"-D", "--defined-only", library});
  if (!nm.waitForFinished(60000) || nm.exitCode() != 0)
    return {"<nm failed: " + QString::fromLocal8Bit(nm.readAllStandardError()) + ">"};
  QStringList names;
  for (const QString& line : QString::fromLocal8Bit(nm.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
    const QStringList fields = line.split(' ', Qt::SkipEmptyParts);
    // Functions only: the linker's own markers (__bss_start, _edata, _end) are not entry points.
    if (fields.size() == 3 && fields[1] == "T")
      names << fields[2];
  }
  names.sort();
  return names;
}

TEST(EngineLibraryExports, ProductLibraryExportsOnlyTheEntryPoints) {
  QStringList expected = {"RWDEFCloseDevice",
                          "RWDEFDriveAudio",
                          "RWDEFGetDeviceInfo",
                          "RWDEFGetDeviceNameAndVersion",
                          "RWDEFGetEventBusInfo",
                          "RWDEFGetEventChannelInfo",
                          "RWDEFGetEventControllerInfo",
                          "RWDEFGetEventInfo",
                          "RWDEFGetEventNoteInfo",
                          "RWDEFIdle",
                          "RWDEFIsCloseOK",
                          "RWDEFIsPanelAppLaunched",
                          "RWDEFLaunchPanelApp",
                          "RWDEFOpenDevice",
                          "RWDEFQuitPanelApp",
                          "RWDEFSetAudioInfo",
                          "VelkDriveAudio",
                          "setAudioDeviceManager",
                          "setDebugOutput"};
  expected.sort();
  EXPECT_EQ(definedFunctions(VELK_PRODUCT_ENGINE_LIBRARY), expected);
}

TEST(EngineLibraryExports, OnlyTheTestBuildLetsATestSupplyTheEngine) {
  for (const char* hook : {"velkSetEngineFactoryForTesting", "velkSetComponentFactoryForTesting"}) {
    void* product = dlopen(VELK_PRODUCT_ENGINE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(product, nullptr) << dlerror();
    EXPECT_EQ(dlsym(product, hook), nullptr) << hook;
    dlclose(product);
    void* testing = dlopen(VELK_ENGINE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(testing, nullptr) << dlerror();
    EXPECT_NE(dlsym(testing, hook), nullptr) << hook;
    dlclose(testing);
  }
}

}  // namespace
