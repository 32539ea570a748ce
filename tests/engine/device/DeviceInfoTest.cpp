// What the device tells a host about itself: its name, version and channels (with no device
// open), its event buses, and the entry points that must do nothing while no device is open.

#include <cstring>

#include "DeviceTestSupport.h"

namespace DeviceTest {
namespace {

using DeviceInfoTest = DeviceTest;

TEST_F(DeviceInfoTest, NameAndVersionNeedNoDevice) {
  int32_t version = 0;
  char name[kRWNameSize];
  // Filled with 'x' and no terminator, so the comparison below holds only if the library writes
  // both the text and its closing zero.
  std::memset(name, 'x', sizeof name);
  library().getDeviceNameAndVersion(&version, name);
  EXPECT_EQ(version, 1000000);
  EXPECT_STREQ(name, "Velk");
}

TEST_F(DeviceInfoTest, DeviceInfoDescribesTenOutputsWithoutDevice) {
  RWDeviceInfo info{};
  info.structSize = sizeof info;
  library().getDeviceInfo(&info);

  EXPECT_STREQ(info.name, "Velk");
  EXPECT_EQ(info.channelCount, 10);
  const char* const names[] = {"Out 1 - L", "Out 1 - R", "Out 2 - L", "Out 2 - R", "Out 3 - L",
                               "Out 3 - R", "Out 4 - L", "Out 4 - R", "Out 5 - L", "Out 5 - R"};
  for (int channel = 0; channel < 10; ++channel)
    EXPECT_STREQ(info.channelNames[channel], names[channel]) << "channel " << channel;
  // The record started zeroed, so an empty eleventh name shows that nothing was written after
  // channel index 9.
  EXPECT_EQ(info.channelNames[10][0], '\0');
  // One bit per channel: ten channels set bits 0 to 9, which is 0x3FF, and every later word of the
  // set has to stay zero.
  EXPECT_EQ(info.channelSet[0], 0x3FFu);
  for (int word = 1; word < kRWChannelWords; ++word)
    EXPECT_EQ(info.channelSet[word], 0u);
  EXPECT_EQ(info.secondChannelSet[0], 1u << 5);
  EXPECT_EQ(info.deviceValue, 512);
  EXPECT_EQ(info.version, 1000000);
  EXPECT_EQ(info.structSize, int32_t(sizeof info)) << "the record size is the host's";
}

TEST_F(DeviceInfoTest, RecordTooSmallForTheDeviceInfoIsLeftAlone) {
  // A host with a shorter record must not have the channel names written past its end.
  RWDeviceInfo info;
  // Every byte gets a known non-zero value, so a write anywhere in the record shows up in the
  // memcmp against the copy taken before the call.
  std::memset(&info, 0x5A, sizeof info);
  // 0x28 is 40, the size that the expected warning below has to quote.
  info.structSize = 0x28;
  const RWDeviceInfo before = info;
  library().getDeviceInfo(&info);
  EXPECT_EQ(std::memcmp(&info, &before, sizeof info), 0);
  EXPECT_EQ(log.countStartingWith("ReWire Device: device info record of 40 bytes is too small"), 1);
  // A null record has to be survived; there is nothing to compare afterwards, so the check is that
  // the call returns.
  library().getDeviceInfo(nullptr);
}

TEST_F(DeviceInfoTest, EventBusesAndChannels) {
  ASSERT_EQ(open(), kRWOK);

  RWEventInfo events{};
  events.structSize = sizeof events;
  library().getEventInfo(&events);
  EXPECT_EQ(events.busSet[0], 1u);

  RWEventBusInfo bus{};
  bus.structSize = sizeof bus;
  // The preset 0xAB tells a written zero from an untouched field: bus 0 has to clear it, while the
  // same preset on bus 1 below has to survive.
  bus.flags = 0xAB;
  library().getEventBusInfo(0, &bus);
  // Sixteen low bits for channels 0 to 15, the same limit the channel cases below probe with 15
  // and 16.
  EXPECT_EQ(bus.channelSet, 0xFFFFu);
  EXPECT_EQ(bus.flags, 0);

  RWEventBusInfo otherBus{};
  otherBus.structSize = sizeof otherBus;
  otherBus.flags = 0xAB;
  library().getEventBusInfo(1, &otherBus);
  EXPECT_EQ(otherBus.channelSet, 0u);
  EXPECT_EQ(otherBus.flags, 0xAB);

  struct ChannelCase {
    uint16_t bus;
    uint16_t channel;
    const char* name;  // null: the record stays as the host gave it
  };
  // Names count from 1 while channels count from 0, so channel 9 reads "Velk Channel 10". Channel
  // 16 is the first past the end, and buses 1 and 0xFFFF do not exist; these three have to leave
  // the host's text in place.
  const ChannelCase cases[] = {
      {0, 0, "Velk Channel 1"}, {0, 9, "Velk Channel 10"}, {0, 15, "Velk Channel 16"},
      {0, 16, nullptr},         {1, 0, nullptr},           {0xFFFF, 3, nullptr},
  };
  for (const ChannelCase& test : cases) {
    RWEventChannelInfo channel{};
    channel.structSize = sizeof channel;
    std::strcpy(channel.name, "host text");
    const RWEventTarget target{test.bus, test.channel};
    library().getEventChannelInfo(&target, &channel);
    EXPECT_STREQ(channel.name, test.name ? test.name : "host text")
        << "bus " << test.bus << " channel " << test.channel;
  }

  // No controller or note descriptions: nothing is written, null records included.
  const RWEventTarget target{0, 0};
  library().getEventControllerInfo(&target, 0, nullptr);
  library().getEventNoteInfo(&target, 0, nullptr);
}

TEST_F(DeviceInfoTest, QuitBeforeThePanelConnectedClosesTheEventBuses) {
  ASSERT_EQ(open(), kRWOK);
  EXPECT_EQ(library().quitPanelApp(), kRWOK);
  RWEventInfo events{};
  events.structSize = sizeof events;
  // All bits are set beforehand, so the zeros expected below can only come from the library. The
  // device is still counted as open here, and TearDown closes it.
  std::memset(events.busSet, 0xFF, sizeof events.busSet);
  library().getEventInfo(&events);
  for (uint32_t word : events.busSet)
    EXPECT_EQ(word, 0u);
}

TEST_F(DeviceInfoTest, EntryPointsDoNothingWithoutDevice) {
  float left[64] = {};
  double tempo = 120.0;
  // All but the first two buffers and the tempo pointer are null. With no device the call has to
  // return without changing the tempo, and the probe's counter further down shows that no engine
  // object was driven.
  library().driveAudioDirect(left, left, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr, nullptr, 64, nullptr, &tempo, nullptr, nullptr, nullptr,
                             nullptr, false, nullptr, 0, false);
  library().setAudioDeviceManager(&hostManager);
  library().setDebugOutput([](QtMsgType, const QMessageLogContext&, const QString&) {});
  RWEventInfo events{};
  events.structSize = sizeof events;
  library().getEventInfo(&events);
  library().idle();

  EXPECT_EQ(events.busSet[0], 0u);
  EXPECT_EQ(tempo, 120.0);
  EXPECT_FALSE(library().isPanelAppLaunched());
  EXPECT_EQ(library().launchPanelApp(), kRWNotOpen);
  EXPECT_TRUE(library().isCloseOK());
  // The manager handed over above must not have been called, since no device was there to use it.
  EXPECT_TRUE(hostManager.log.calls().empty());
  EXPECT_EQ(probe().driveAudioDirect.load(), 0);

  // The host never closes more than it opened; when it does, nothing breaks.
  library().closeDevice();
  // The close above goes straight to the library because the fixture's close() asserts that an
  // open is outstanding. The library has to log the surplus close exactly once.
  EXPECT_EQ(log.count(QtWarningMsg, "ReWire Device: close without an open device ignored"), 1);
}

}  // namespace
}  // namespace DeviceTest
