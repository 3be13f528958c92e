// The 40G adapter's link operations on the simulated card: media type,
// physical layers, current and supported link modes, capabilities with the
// unknown-PHY retries, forcing a mode, link events, link state from
// firmware and from the MAC's register, and the link reset's speeds,
// abilities and flow-control registers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dalvadaptertest.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdeviceapi.h"
#include "hwxsim/machine.h"
#include "hwxsim/ports.h"
#include "hwxsim/station.h"
#include "hwxsim/t401lan.h"
#include "module5/dalv_link_i.h"

namespace dalv_linkmodes {

using dalvtest::DalvAdapterTest;
using dalvtest::kMillisecond;
using dalvtest::kToolFlags;
using hwxsim::T401Link;

// The update tool's flags with the link state read from firmware.
constexpr UINT32 kFirmwareLinkFlags = kToolFlags | 0x10000000;
// The scripted return value that makes the capability read try again in these tests. The other
// scripted refusal, 14, ends it at the first read.
constexpr UINT16 kEio = 5;
constexpr UINT32 kBit1000BaseKx = 1u << 1;

// bit must stay below 32. PHY types from 32 up don't fit this mask and are given through
// phyTypeExt, as in the 25G case.
constexpr UINT32 Bit(unsigned bit) { return 1u << bit; }

// Fields not passed in stay zero, so a test that wants a loopback sets LoopbackMode on the result.
// forced matters to the forced-speed cases and is NONE unless given.
HWX_LINK_SETTINGS Settings(BOOLEAN autoneg, HWX_SPEED_DUPLEX advertised, HWX_FLOW_CONTROL flow,
                           HWX_SPEED_DUPLEX forced = HWX_SPEED_DUPLEX_NONE) {
  HWX_LINK_SETTINGS settings{};
  settings.Size = sizeof settings;
  settings.AutoNegEnabled = autoneg;
  settings.AutoNegAdvertisedSpeedDuplex = advertised;
  settings.AutoNegAdvertisedFlowControl = flow;
  settings.ForcedSpeedDuplex = forced;
  return settings;
}

// Shared helpers for building one card, changing its link under an open handle, and reading back
// the admin commands the adapter sent. Tests that need several cards call BuildCards and then
// OpenAt instead of OpenCard.
class DalvLinkModesTest : public DalvAdapterTest {
 protected:
  HWX_ADAPTER_HANDLE OpenCard(const hwxsim::T401Config& config = {},
                              UINT32 flags = kFirmwareLinkFlags) {
    Build(config);
    return Open(flags);
  }
  // PF 0 of card `card` (from bus 3 on).
  HWX_ADAPTER_HANDLE OpenAt(size_t card, UINT32 flags) {
    // The status is checked with EXPECT because gtest's ASSERT macros can't be used in a function
    // that returns a value. Callers therefore have to check the handle for null themselves.
    HWX_ADAPTER_HANDLE handle = nullptr;
    EXPECT_EQ(HwxInitializeAdapter(
                  dalvtest::Location(0, dalvtest::kFirstBus + static_cast<UINT32>(card)), nullptr,
                  &handle, flags),
              HWX_STATUS_SUCCESS);
    return handle;
  }
  // Port 0's link becomes link, up at once.
  void SetLink(T401Link link) {
    // link is a copy, so dropping the delay here leaves the caller's case table as it was.
    link.upNanoseconds = 0;
    firmware().SetLink(0, link);
  }
  // Gathers the commands with this opcode from the tools queue and then from admin queue 0. The
  // result is ordered by queue and not by time, and it includes commands sent while opening, so
  // tests compare the size before and after or look at the last entry.
  std::vector<hwxsim::AdminCommandRecord> Sent(UINT16 opcode) {
    std::vector<hwxsim::AdminCommandRecord> sent;
    const auto add = [&](hwxsim::AdminQueue& queue) {
      for (const hwxsim::AdminCommandRecord& c : queue.commands())
        if (c.descriptor.opcode() == opcode) sent.push_back(c);
    };
    add(model().toolsQueue());
    add(model().adminQueue(0));
    return sent;
  }
  std::vector<HWX_LINK_MODE> SupportedModes(HWX_ADAPTER_HANDLE handle) {
    // The call is given no buffer size, so the vector must have room for the longest list before
    // the call. It is then cut to the count returned, which stays 0 if the call fails without
    // writing it.
    std::vector<HWX_LINK_MODE> modes(24);
    UINT32 count = 0;
    EXPECT_EQ(_HwxDalvGetSupportedLinkMode(handle, modes.data(), &count), HWX_STATUS_SUCCESS);
    modes.resize(count);
    return modes;
  }
};

// ---------------------------------------------------------------------------
// Media, layers and modes.

TEST_F(DalvLinkModesTest, ModesLayersCapabilitiesAndMediaFollowThePhyTypes) {
  // Media and current mode are expected from phyType, the type in use, while the mode list and
  // layers come from the phyTypes mask. For "backplane KX", type 1 gives current mode 13, bits 1
  // and 3 give the list {5, 17}, and speeds 0x0C (0x04 for 1 Gb/s, 0x08 for 10 Gb/s) gives both
  // capabilities.
  struct Case {
    const char* name;
    T401Link link;
    HWX_MEDIA_TYPE media;
    HWX_LINK_MODE current;
    // Compared in order and with duplicates: bits 11 and 23 both stand for mode 31 and list it
    // twice, whereas copper bits 17 and 19 list mode 2 once.
    std::vector<HWX_LINK_MODE> supported;
    // A bit mask, so a layer reached through two PHY bits shows once. It can hold more than the
    // mode list does: with direct attach, 1000BASE-KX is among the layers but not among the modes.
    UINT32 layers;
    // Direct attach loses 1 Gb/s: speeds 0x0C leaves just 10 Gb/s there, but both speeds on the
    // backplane. Cases that leave speeds unset expect 100 Mb/s beside the link's own speed.
    UINT32 capabilities;
  };
  const Case cases[] = {
      {"direct attach with 1000BASE-KX",
       {.phyType = 22, .speed = 0x08, .phyTypes = Bit(22) | kBit1000BaseKx, .speeds = 0x0C},
       HWX_MEDIA_TYPE_DIRECT_ATTACH,
       2,
       {2},
       HWX_PHYSICAL_LAYER_1000BASE_KX | HWX_PHYSICAL_LAYER_SFP_PLUS_CU,
       HWX_SPEED_DUPLEX_10GB_FULL},
      {"backplane KX",
       {.phyType = 1, .speed = 0x04, .phyTypes = kBit1000BaseKx | Bit(3), .speeds = 0x0C},
       HWX_MEDIA_TYPE_BACKPLANE,
       13,
       {5, 17},
       HWX_PHYSICAL_LAYER_1000BASE_KX | HWX_PHYSICAL_LAYER_10GBASE_KR,
       HWX_SPEED_DUPLEX_1000_FULL | HWX_SPEED_DUPLEX_10GB_FULL},
      {"CR1 on both bits",
       {.phyType = 23, .speed = 0x08, .phyTypes = Bit(11) | Bit(23)},
       HWX_MEDIA_TYPE_DIRECT_ATTACH,
       31,
       {31, 31},
       HWX_PHYSICAL_LAYER_10GBASE_CR1,
       HWX_SPEED_DUPLEX_100_FULL | HWX_SPEED_DUPLEX_10GB_FULL},
      {"copper bits and SR4",
       {.phyType = 19, .speed = 0x08, .phyTypes = Bit(17) | Bit(19) | Bit(25), .speeds = 0x0A},
       HWX_MEDIA_TYPE_COPPER,
       2,
       {2, 36},
       HWX_PHYSICAL_LAYER_100BASE_TX | HWX_PHYSICAL_LAYER_10GBASE_T |
           HWX_PHYSICAL_LAYER_40GBASE_SR4,
       HWX_SPEED_DUPLEX_100_FULL | HWX_SPEED_DUPLEX_10GB_FULL},
      {"the 25G extension byte",
       {.phyType = 33, .speed = 0x40, .phyTypes = Bit(30), .phyTypeExt = 0x0F, .speeds = 0x40},
       HWX_MEDIA_TYPE_FIBER,
       39,
       {27, 37, 38, 39, 40},
       HWX_PHYSICAL_LAYER_20GBASE_KR2 | HWX_PHYSICAL_LAYER_25GBASE_KR |
           HWX_PHYSICAL_LAYER_25GBASE_CR | HWX_PHYSICAL_LAYER_25GBASE_SR |
           HWX_PHYSICAL_LAYER_25GBASE_LR,
       HWX_SPEED_DUPLEX_25GB_FULL},
      {"a PHY type without a mode",
       {.phyType = 12, .speed = 0x08, .phyTypes = Bit(12) | Bit(13)},
       HWX_MEDIA_TYPE_DIRECT_ATTACH,
       0,
       {},
       0,
       HWX_SPEED_DUPLEX_100_FULL | HWX_SPEED_DUPLEX_10GB_FULL},
      {"SGMII, media unknown",
       {.phyType = 0, .speed = 0x04, .phyTypes = Bit(0)},
       HWX_MEDIA_TYPE_NONE,
       3,
       {3},
       HWX_PHYSICAL_LAYER_1GBASE_SGMII,
       HWX_SPEED_DUPLEX_100_FULL | HWX_SPEED_DUPLEX_1000_FULL},
  };
  // One handle serves all the cases while the link changes beneath it, so an answer kept from an
  // earlier case would show up as a mismatch.
  HWX_ADAPTER_HANDLE handle = OpenCard();
  ASSERT_NE(handle, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetLink(c.link);
    EXPECT_EQ(_HwxDalvGetMediaType(handle), c.media);
    EXPECT_EQ(_HwxDalvGetLinkMode(handle), c.current);
    EXPECT_EQ(SupportedModes(handle), c.supported);
    HWX_PHYSICAL_LAYER_TYPE layers = HWX_PHYSICAL_LAYER_UNKNOWN;
    EXPECT_EQ(_HwxDalvGetSupportedPhyLayerType(handle, &layers), HWX_STATUS_SUCCESS);
    EXPECT_EQ(layers, c.layers);
    HWX_SPEED_DUPLEX speeds = HWX_SPEED_DUPLEX_NONE;
    EXPECT_EQ(_HwxDalvGetLinkCapabilities(handle, &speeds), HWX_STATUS_SUCCESS);
    EXPECT_EQ(speeds, c.capabilities);
  }
  // The list and the current mode name 1000BASE-KX differently.
  EXPECT_STREQ(HwxGetLinkModeString(5), "1000BASE-KX");
  EXPECT_STREQ(HwxGetLinkModeString(13), "KX 1gb");
  EXPECT_STREQ(HwxGetLinkModeString(31), "CR1 10gb");
}

// PHY type 0 reads as media NONE in the SGMII case above, so COPPER here can only follow from the
// board's device ID.
TEST_F(DalvLinkModesTest, TheFirstChipsCopperBoardIsCopperWhateverFirmwareSays) {
  HWX_ADAPTER_HANDLE handle = OpenCard({.device = 0x7406, .links = {{.phyType = 0}}});
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(_HwxDalvGetMediaType(handle), HWX_MEDIA_TYPE_COPPER);
}

// With the queue held, the media and mode calls have no status to return and fall back to NONE and
// 0. The list call does have one and reports the resource as unavailable.
TEST_F(DalvLinkModesTest, AHeldToolsQueueGivesNeutralAnswers) {
  HWX_ADAPTER_HANDLE handle = OpenCard({}, kToolFlags);
  ASSERT_NE(handle, nullptr);
  model().HoldToolsQueue(true);
  EXPECT_EQ(_HwxDalvGetMediaType(handle), HWX_MEDIA_TYPE_NONE);
  EXPECT_EQ(_HwxDalvGetLinkMode(handle), 0u);
  EXPECT_STREQ(HwxGetLinkModeString(0), "Unknown");
  HWX_LINK_MODE modes[24] = {};
  // A nonzero start value shows that the failed call leaves the count alone. Callers must not read
  // the count without checking the status.
  UINT32 count = 7;
  EXPECT_EQ(_HwxDalvGetSupportedLinkMode(handle, modes, &count), HWX_STATUS_RESOURCE_UNAVAILABLE);
  EXPECT_EQ(count, 7u);
  model().HoldToolsQueue(false);
}

TEST_F(DalvLinkModesTest, AnUnknownPhyIsAskedFiveTimesWithGrowingWaits) {
  struct Case {
    const char* name;
    // How many reads in a row get the scripted refusal. With 3, the fourth read gets the normal
    // answer; with 5, the reads run out before a normal answer comes.
    uint64_t failures;
    HWX_STATUS status;
    size_t reads;
    uint64_t waitedMs;  // the lead wait and the waits between reads
  };
  // The wait doubles from 100 ms after each unknown answer, on top of a 10 ms lead. Success at the
  // fourth read means three waits, 710 ms in all; five failures mean four waits, 1510 ms, since
  // nothing follows the fifth read.
  const Case cases[] = {
      {"answered at the fourth read", 3, HWX_STATUS_SUCCESS, 4, 10 + 100 + 200 + 400},
      {"five unknown answers", 5, HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED, 5,
       10 + 100 + 200 + 400 + 800},
  };
  HWX_ADAPTER_HANDLE handle = OpenCard();
  ASSERT_NE(handle, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    firmware().Script(0x0600, {.retval = kEio, .count = c.failures});
    // Opening the card and the earlier cases may have sent this opcode too, so only the difference
    // counts.
    const size_t before = Sent(0x0600).size();
    const uint64_t start = Now();
    HWX_SPEED_DUPLEX speeds = HWX_SPEED_DUPLEX_NONE;
    EXPECT_EQ(_HwxDalvGetLinkCapabilities(handle, &speeds), c.status);
    EXPECT_EQ(Sent(0x0600).size() - before, c.reads);
    EXPECT_GE(Now() - start, c.waitedMs * kMillisecond);
    // The upper bound is 100 ms above the expected wait, which is the shortest step between reads,
    // so one wait too many fails here just as a missing one fails the line above.
    EXPECT_LT(Now() - start, (c.waitedMs + 100) * kMillisecond);
  }
  // Another refusal is not retried.
  firmware().Script(0x0600, {.retval = 14, .count = 1});
  const size_t before = Sent(0x0600).size();
  HWX_SPEED_DUPLEX speeds = HWX_SPEED_DUPLEX_NONE;
  EXPECT_EQ(_HwxDalvGetLinkCapabilities(handle, &speeds), HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED);
  EXPECT_EQ(Sent(0x0600).size() - before, 1u);
}

// ---------------------------------------------------------------------------
// Forcing a mode.

TEST_F(DalvLinkModesTest, ForcingAModeSendsItsMaskWithTheCurrentAbilities) {
  // mask, ext and speeds are what the sent command must hold: the PHY type mask in its first four
  // bytes, the extension mask in byte 13 and the speeds in byte 4.
  struct Case {
    const char* name;
    T401Link link;
    HWX_LINK_MODE mode;
    UINT32 mask;
    UINT32 ext;
    UINT32 speeds;
  };
  const T401Link backplane{.phyType = 1, .speed = 0x08, .phyTypes = kBit1000BaseKx, .speeds = 0x0C};
  const T401Link direct{.phyType = 22, .speed = 0x08, .phyTypes = Bit(22), .speeds = 0x0C};
  // One mode can stand for several PHY types: mode 32 sends bits 10 and 24, and mode 2 sends bits
  // 17, 18, 19 and 22. Mode 38 lives in the extension byte. Mode 5, which the supported list uses,
  // and the unknown mode 99 both send empty masks and still succeed. On direct attach, speeds 0x0C
  // loses 0x04 and goes out as 0x08.
  const Case cases[] = {
      {"KX 1gb", backplane, 13, 0x2, 0, 0x0C},
      {"1000BASE-KX from the list", backplane, 5, 0, 0, 0x0C},
      {"CR4", backplane, 32, 0x1000400, 0, 0x0C},
      {"Copper", backplane, 2, 0x4E0000, 0, 0x0C},
      {"CR 25gb", backplane, 38, 0, 0x2, 0x0C},
      {"no such mode", backplane, 99, 0, 0, 0x0C},
      {"direct attach drops 1 Gb/s", direct, 35, 0x100000, 0, 0x08},
  };
  HWX_ADAPTER_HANDLE handle = OpenCard();
  ASSERT_NE(handle, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetLink(c.link);
    const size_t before = Sent(0x0601).size();
    EXPECT_EQ(_HwxDalvSetLinkMode(handle, c.mode), HWX_STATUS_SUCCESS);
    const auto sent = Sent(0x0601);
    ASSERT_EQ(sent.size(), before + 1);
    // A reference into sent, which must therefore stay a named variable while the parameters are
    // read.
    const hwxsim::AdminDescriptor& config = sent.back().descriptor;
    EXPECT_EQ(config.Param(0, 4), c.mask);
    EXPECT_EQ(config.Param(13, 1), c.ext);
    EXPECT_EQ(config.Param(4, 1), c.speeds);
    // Of this byte only bit 0x20 is checked here; the reset tests below cover its pause bits 0x03
    // and the bits 0x18.
    EXPECT_EQ(config.Param(5, 1) & 0x20, 0x20u);
  }
}

// The partitioning feature enabled (capability 241, major revision 1,
// number 1).
hwxsim::T401Config Partitioned() {
  return {.functionCapabilities = {{.id = 241, .number = 1}},
          .deviceCapabilities = {{.id = 241, .number = 1}}};
}

TEST_F(DalvLinkModesTest, PartitioningRefusesSpeedSettingsAndSendsNothing) {
  HWX_ADAPTER_HANDLE handle = OpenCard(Partitioned());
  ASSERT_NE(handle, nullptr);
  // Makes sure partitioning was really recognised, from either capability list, before the
  // refusals below are put down to it.
  ASSERT_TRUE(hw(handle).dev_caps.skelv_enable || hw(handle).func_caps.skelv_enable);
  const size_t before = Sent(0x0601).size();
  EXPECT_EQ(_HwxDalvSetLinkMode(handle, 13), HWX_STATUS_NOT_SUPPORTED_IN_CURRENT_MODE);
  HWX_LINK_SETTINGS settings =
      Settings(TRUE, HWX_SPEED_DUPLEX_10GB_FULL, HWX_FLOW_CONTROL_NONE);
  HWX_LINK_STATE state{};
  EXPECT_EQ(_HwxDalvResetLink(handle, &settings, &state),
            HWX_STATUS_NOT_SUPPORTED_IN_CURRENT_MODE);
  EXPECT_EQ(Sent(0x0601).size(), before);
  EXPECT_EQ(state.Size, 32u) << "the state is still filled";
}

// ---------------------------------------------------------------------------
// Link events and state.

TEST_F(DalvLinkModesTest, APulledCableIsOneLinkChange) {
  HWX_ADAPTER_HANDLE handle = OpenCard();
  ASSERT_NE(handle, nullptr);
  model().lan().AttachStation(0, {.speeds = hwxsim::kLinkSpeed40G | hwxsim::kLinkSpeed10G,
                                  .upNanoseconds = kMillisecond});
  HWX_LINK_STATE state{};
  ASSERT_EQ(_HwxDalvGetLinkState(handle, &state), HWX_STATUS_SUCCESS);  // events on
  // Longer than the station's 1 ms, so the link has come up before the events are drained.
  Advance(5 * kMillisecond);
  // Takes up whatever the link coming up left behind, with the result ignored. The check that
  // follows then proves a quiet start, so the later TRUE must come from the pulled cable.
  _HwxDalvHasLinkChanged(handle);
  EXPECT_FALSE(_HwxDalvHasLinkChanged(handle));
  hwxsim::PullCable(model().lan().endpoint(0));
  Advance(kMillisecond);
  EXPECT_TRUE(_HwxDalvHasLinkChanged(handle));
  EXPECT_FALSE(_HwxDalvHasLinkChanged(handle));
  ASSERT_EQ(_HwxDalvGetLinkState(handle, &state), HWX_STATUS_SUCCESS);
  EXPECT_FALSE(state.LinkEstablished);
}

TEST_F(DalvLinkModesTest, WithoutTheFirmwareFlagTheStateComesFromTheMacRegister) {
  struct Case {
    const char* name;
    UINT16 device;
    UINT8 speed;
    bool up;
    HWX_SPEED_DUPLEX expected;
  };
  // The 25 Gb/s case shows that link and speed are judged apart: the link is still reported as
  // established, with speed NONE. The second chip is covered for 10 and 1 Gb/s.
  const Case cases[] = {
      {"first chip, 40 Gb/s", 0x740A, 0x10, true, HWX_SPEED_DUPLEX_40GB_FULL},
      {"first chip, 10 Gb/s", 0x740A, 0x08, true, HWX_SPEED_DUPLEX_10GB_FULL},
      {"first chip, 20 Gb/s", 0x740A, 0x20, true, HWX_SPEED_DUPLEX_20GB_FULL},
      {"first chip, 25 Gb/s has no code", 0x740A, 0x40, true, HWX_SPEED_DUPLEX_NONE},
      {"second chip, 10 Gb/s", 0x7440, 0x08, true, HWX_SPEED_DUPLEX_10GB_FULL},
      {"second chip, 1 Gb/s", 0x7440, 0x04, true, HWX_SPEED_DUPLEX_1000_FULL},
  };
  std::vector<hwxsim::T401Config> configs;
  for (const Case& c : cases)
    configs.push_back({.device = c.device, .links = {{.speed = c.speed, .upNanoseconds = 0}}});
  BuildCards(configs);
  // The cards were built in the order of the table, so index picks both the case and the card's
  // bus.
  for (size_t index = 0; index < std::size(cases); ++index) {
    const Case& c = cases[index];
    SCOPED_TRACE(c.name);
    HWX_ADAPTER_HANDLE handle = OpenAt(index, kToolFlags);
    ASSERT_NE(handle, nullptr);
    HWX_LINK_STATE state{};
    EXPECT_EQ(_HwxDalvGetLinkState(handle, &state), HWX_STATUS_SUCCESS);
    // Size tells the two sources apart: the register path leaves it at 0, while the firmware path
    // sets it to 32.
    EXPECT_EQ(state.Size, 0u);
    EXPECT_EQ(state.LinkEstablished, c.up);
    EXPECT_EQ(state.MediaPresent, c.up);
    EXPECT_EQ(state.LinkSpeedDuplex, c.expected);
    EXPECT_EQ(state.LinkFlowControl, HWX_FLOW_CONTROL_NONE);
  }
}

TEST_F(DalvLinkModesTest, FirmwareLinkStateReportsSpeedMediaPauseAndLoopback) {
  // PHY type 25 should read as fiber, speed code 0x10 as 40 Gb/s and pause value 1 as transmit
  // pause, the same value the flow-control test expects in the configuration sent.
  HWX_ADAPTER_HANDLE handle =
      OpenCard({.links = {{.phyType = 25, .speed = 0x10, .upNanoseconds = 0, .pause = 1}},
                .firmwareLoopback = 0});
  ASSERT_NE(handle, nullptr);
  HWX_LINK_STATE state{};
  EXPECT_EQ(_HwxDalvGetLinkState(handle, &state), HWX_STATUS_SUCCESS);
  EXPECT_EQ(state.Size, 32u);
  EXPECT_TRUE(state.LinkEstablished);
  EXPECT_TRUE(state.MediaPresent);
  EXPECT_EQ(state.LinkSpeedDuplex, HWX_SPEED_DUPLEX_40GB_FULL);
  EXPECT_EQ(state.MediaType, HWX_MEDIA_TYPE_FIBER);
  EXPECT_EQ(state.LinkFlowControl, HWX_FLOW_CONTROL_TX_PAUSE);
  EXPECT_EQ(state.AutoNegAdvertisedMode, HWX_AUTONEG_MODE_DEFAULT);
}

TEST_F(DalvLinkModesTest, StoredSettingsAreCopied) {
  HWX_ADAPTER_HANDLE handle = OpenCard();
  ASSERT_NE(handle, nullptr);
  // Written straight into the adapter, so the call is seen to copy the stored settings without any
  // reset having run.
  handle->LinkSettings.ForcedSpeedDuplex = HWX_SPEED_DUPLEX_10GB_FULL;
  HWX_LINK_SETTINGS settings{};
  EXPECT_EQ(_HwxDalvGetLinkSettings(handle, &settings), HWX_STATUS_SUCCESS);
  EXPECT_EQ(settings.ForcedSpeedDuplex, HWX_SPEED_DUPLEX_10GB_FULL);
  // A null destination is refused with status 1.
  EXPECT_EQ(_HwxDalvGetLinkSettings(handle, nullptr), 1u);
}

// ---------------------------------------------------------------------------
// The link reset.

TEST_F(DalvLinkModesTest, ALinkResetOnACabledPortForcesThenNegotiates) {
  HWX_ADAPTER_HANDLE handle = OpenCard();
  ASSERT_NE(handle, nullptr);
  model().lan().AttachStation(
      0, {.speeds = hwxsim::kLinkSpeed40G | hwxsim::kLinkSpeed10G, .upNanoseconds = kMillisecond});
  // As the transmit and receive set-up finds a 40 Gb/s port.
  dalv(handle).Is40GbCapable = TRUE;
  struct Case {
    const char* name;
    HWX_LINK_SETTINGS settings;
    HWX_SPEED_DUPLEX speed;
    HWX_FLOW_CONTROL pause;
  };
  const Case cases[] = {
      {"forced 10 Gb/s",
       Settings(FALSE, HWX_SPEED_DUPLEX_NONE, HWX_FLOW_CONTROL_FULL, HWX_SPEED_DUPLEX_10GB_FULL),
       HWX_SPEED_DUPLEX_10GB_FULL,
       HWX_FLOW_CONTROL_FULL},
      {"autonegotiation", Settings(TRUE, HWX_SPEED_DUPLEX_MAX, HWX_FLOW_CONTROL_RX_PAUSE),
       HWX_SPEED_DUPLEX_40GB_FULL,
       HWX_FLOW_CONTROL_RX_PAUSE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The reset takes a pointer to settings that aren't const, so it gets a copy of the table's
    // entry.
    HWX_LINK_SETTINGS settings = c.settings;
    EXPECT_EQ(_HwxDalvResetLink(handle, &settings, nullptr), HWX_STATUS_SUCCESS);
    // Gives the link time to come up again; the station needs 1 ms.
    Advance(20 * kMillisecond);
    HWX_LINK_STATE state{};
    EXPECT_EQ(_HwxDalvGetLinkState(handle, &state), HWX_STATUS_SUCCESS);
    EXPECT_TRUE(state.LinkEstablished);
    EXPECT_EQ(state.LinkSpeedDuplex, c.speed);
    EXPECT_EQ(state.MediaType, HWX_MEDIA_TYPE_FIBER);
    EXPECT_EQ(state.LinkFlowControl, c.pause);
    // The reset also stores the settings it was given in the adapter.
    EXPECT_EQ(handle->LinkSettings.AutoNegEnabled, c.settings.AutoNegEnabled);
  }
}

TEST_F(DalvLinkModesTest, AbilitiesAndMaxSpeedFollowFirmwareAndPortKind) {
  struct Case {
    const char* name;
    UINT16 device;
    UINT16 major;
    bool fortyGb;
    BOOLEAN autoneg;
    UINT32 abilitiesSet;    // bits 0x18 of the configuration sent
    UINT32 speed;
  };
  // Bit 0x10 goes with autonegotiation and bit 0x08 with 4.x firmware, so 4.x forced gives 0x08
  // and 3.x autoneg 0x10. The maximum speed is 0x10 on a 40 Gb/s port and 0x08 otherwise, except
  // on the 25G board, which sends 0x40 although fortyGb is false.
  const Case cases[] = {
      {"4.x autoneg, 40 Gb/s port", 0x740A, 4, true, TRUE, 0x18, 0x10},
      {"4.x forced, 40 Gb/s port", 0x740A, 4, true, FALSE, 0x08, 0x10},
      {"3.x autoneg, 10 Gb/s port", 0x740A, 3, false, TRUE, 0x10, 0x08},
      {"3.x forced, 10 Gb/s port", 0x740A, 3, false, FALSE, 0x00, 0x08},
      {"25G external PHY", 0x7408, 4, false, TRUE, 0x18, 0x40},
  };
  std::vector<hwxsim::T401Config> configs;
  for (const Case& c : cases)
    configs.push_back({.device = c.device, .firmware = {.major = c.major, .minor = 5}});
  BuildCards(configs);
  for (size_t index = 0; index < std::size(cases); ++index) {
    const Case& c = cases[index];
    SCOPED_TRACE(c.name);
    HWX_ADAPTER_HANDLE handle = OpenAt(index, kFirmwareLinkFlags);
    ASSERT_NE(handle, nullptr);
    dalv(handle).Is40GbCapable = c.fortyGb;
    // Both the advertised and the forced speed are MAX, so whichever one autoneg selects asks for
    // the port's highest speed.
    HWX_LINK_SETTINGS settings = Settings(c.autoneg, HWX_SPEED_DUPLEX_MAX, HWX_FLOW_CONTROL_NONE,
                                          HWX_SPEED_DUPLEX_MAX);
    EXPECT_EQ(_HwxDalvResetLink(handle, &settings, nullptr), HWX_STATUS_SUCCESS);
    hwxsim::AdminQueue& queue = model(index).adminQueue(0);
    // Sent() takes no card index, so the search is done here for this case's card. The last match
    // wins, and a match on the tools queue, searched second, replaces one from the admin queue.
    const hwxsim::AdminCommandRecord* config = nullptr;
    for (const hwxsim::AdminCommandRecord& command : queue.commands())
      if (command.descriptor.opcode() == 0x0601) config = &command;
    for (const hwxsim::AdminCommandRecord& command : model(index).toolsQueue().commands())
      if (command.descriptor.opcode() == 0x0601) config = &command;
    ASSERT_NE(config, nullptr);
    // The mask 0x3B keeps bit 0x20, the bits 0x18 and the two pause bits. Flow control is NONE, so
    // the pause bits must be clear.
    EXPECT_EQ(config->descriptor.Param(5, 1) & 0x3B, 0x20u | c.abilitiesSet);
    EXPECT_EQ(config->descriptor.Param(4, 1), c.speed);
  }
}

// Starting from all ones shows which bits each setting clears and which registers it leaves alone.
// Transmit pause clears bit 4 of kTx, receive pause clears bit 2 of kRx, and FULL does both. NONE
// clears bits 3 and 4 of kTx and zeroes the other two registers.
TEST_F(DalvLinkModesTest, EachFlowControlSettingWritesItsRegisters) {
  constexpr UINT32 kTx = 0x1E4640;
  constexpr UINT32 kRx = 0x1E2400;
  constexpr UINT32 kRefresh = 0x1C0980;
  struct Case {
    HWX_FLOW_CONTROL flow;
    UINT32 tx;
    UINT32 rx;
    UINT32 refresh;
    UINT32 pauseBits;
  };
  // Each register starts with every bit set.
  const Case cases[] = {
      {HWX_FLOW_CONTROL_NONE, 0xFFFFFFE7, 0, 0, 0},
      {HWX_FLOW_CONTROL_TX_PAUSE, 0xFFFFFFEF, 0xFFFFFFFF, 0xFFFFFFFF, 1},
      {HWX_FLOW_CONTROL_RX_PAUSE, 0xFFFFFFFF, 0xFFFFFFFB, 0xFFFFFFFF, 2},
      {HWX_FLOW_CONTROL_FULL, 0xFFFFFFEF, 0xFFFFFFFB, 0xFFFFFFFF, 3},
  };
  HWX_ADAPTER_HANDLE handle = OpenCard();
  ASSERT_NE(handle, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flow);
    // Filled again for each case, because the previous reset has already cleared bits in them.
    for (const UINT32 reg : {kTx, kRx, kRefresh}) Poke(reg, 0xFFFFFFFF);
    HWX_LINK_SETTINGS settings = Settings(TRUE, HWX_SPEED_DUPLEX_40GB_FULL, c.flow);
    EXPECT_EQ(_HwxDalvResetLink(handle, &settings, nullptr), HWX_STATUS_SUCCESS);
    EXPECT_EQ(Peek(kTx), c.tx);
    EXPECT_EQ(Peek(kRx), c.rx);
    EXPECT_EQ(Peek(kRefresh), c.refresh);
    EXPECT_EQ(Sent(0x0601).back().descriptor.Param(5, 1) & 0x3, c.pauseBits);
  }
}

TEST_F(DalvLinkModesTest, ARefusedConfigurationFailsTheResetWithTheStateFilled) {
  HWX_ADAPTER_HANDLE handle = OpenCard();
  ASSERT_NE(handle, nullptr);
  firmware().Script(0x0601, {.retval = 14, .count = 1});
  HWX_LINK_STATE state{};
  // A null settings pointer is accepted, so the failure comes from the scripted refusal. The state
  // must still be filled from firmware, as the size of 32 and the media type show.
  EXPECT_EQ(_HwxDalvResetLink(handle, nullptr, &state), HWX_STATUS_ADAPTER_RESET_FAILED);
  EXPECT_EQ(state.Size, 32u);
  EXPECT_EQ(state.MediaType, HWX_MEDIA_TYPE_FIBER);
  // The abilities read failing is a failed reset too.
  firmware().Script(0x0600, {.retval = 14, .count = 2});
  EXPECT_NE(_HwxDalvResetLink(handle, nullptr, nullptr), HWX_STATUS_SUCCESS);
}

}  // namespace dalv_linkmodes

namespace dalv_linkmodes {

// Runs the reset twice with the same settings apart from the loopback, and checks both the
// reported state and the simulated MAC, so a mode that is merely remembered but not applied would
// fail.
TEST_F(DalvLinkModesTest, TheLinkResetSetsTheLoopbackLastAndUndoesItFirst) {
  HWX_ADAPTER_HANDLE handle = OpenCard();
  ASSERT_NE(handle, nullptr);
  HWX_LINK_SETTINGS settings = Settings(TRUE, HWX_SPEED_DUPLEX_40GB_FULL, HWX_FLOW_CONTROL_NONE);
  settings.LoopbackMode = HWX_LOOPBACK_MODE_MAC;
  HWX_LINK_STATE state{};
  EXPECT_EQ(_HwxDalvResetLink(handle, &settings, &state), HWX_STATUS_SUCCESS);
  EXPECT_EQ(state.LoopbackMode, HWX_LOOPBACK_MODE_MAC);
  EXPECT_TRUE(model().lan().MacLoopback(0));
  settings.LoopbackMode = HWX_LOOPBACK_MODE_NONE;
  EXPECT_EQ(_HwxDalvResetLink(handle, &settings, &state), HWX_STATUS_SUCCESS);
  EXPECT_EQ(state.LoopbackMode, HWX_LOOPBACK_MODE_NONE);
  EXPECT_FALSE(model().lan().MacLoopback(0));
}

TEST_F(DalvLinkModesTest, OnTheFirstChipsFpgaBoardTheResetOnlySetsTheLoopback) {
  HWX_ADAPTER_HANDLE handle = OpenCard({.device = 0x7411});
  ASSERT_NE(handle, nullptr);
  // Counts abilities reads as well as configurations, because a normal reset uses both. Neither
  // may be sent here, even though the settings ask for a speed and full flow control.
  const size_t before = Sent(0x0601).size() + Sent(0x0600).size();
  HWX_LINK_SETTINGS settings = Settings(TRUE, HWX_SPEED_DUPLEX_1000_FULL, HWX_FLOW_CONTROL_FULL);
  settings.LoopbackMode = HWX_LOOPBACK_MODE_MAC;
  EXPECT_EQ(_HwxDalvResetLink(handle, &settings, nullptr), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Sent(0x0601).size() + Sent(0x0600).size(), before);
  HWX_LINK_STATE state{};
  EXPECT_EQ(_HwxDalvGetLinkState(handle, &state), HWX_STATUS_SUCCESS);
  EXPECT_EQ(state.Size, 0u) << "FPGA boards read the MAC's register";
  EXPECT_EQ(state.LoopbackMode, HWX_LOOPBACK_MODE_MAC);
  // This board takes the MAC loopback but not the PHY one, and a loopback that can't be set fails
  // the whole reset.
  settings.LoopbackMode = HWX_LOOPBACK_MODE_PHY;
  EXPECT_EQ(_HwxDalvResetLink(handle, &settings, nullptr), HWX_STATUS_ADAPTER_RESET_FAILED);
  // Starts as a real layer, so UNKNOWN afterwards proves that the call writes its output even when
  // it returns NOT_IMPLEMENTED.
  HWX_PHYSICAL_LAYER_TYPE layers = HWX_PHYSICAL_LAYER_10GBASE_T;
  EXPECT_EQ(_HwxDalvGetSupportedPhyLayerType(handle, &layers), HWX_STATUS_NOT_IMPLEMENTED);
  EXPECT_EQ(layers, HWX_PHYSICAL_LAYER_UNKNOWN);
  HWX_SPEED_DUPLEX speeds = HWX_SPEED_DUPLEX_NONE;
  EXPECT_EQ(_HwxDalvGetLinkCapabilities(handle, &speeds), HWX_STATUS_SUCCESS);
  EXPECT_EQ(speeds, HWX_SPEED_DUPLEX_100_FULL | HWX_SPEED_DUPLEX_1000_FULL);
  EXPECT_FALSE(_HwxDalvHasLinkChanged(handle));
}

}  // namespace dalv_linkmodes

#include "hwxsim/mdiophy.h"
#include "module5/dalv_phy_i.h"
#include "module5/dalv_regs.h"

namespace dalv_linkmodes {

// The 25G PHY board with a PHY at MDIO address 4 of port 1, as PF 0's
// device 0.
class DalvAutoNegTest : public DalvLinkModesTest {
 protected:
  static constexpr UINT32 kPort = 1;
  // Opens the card first, since the simulated MDIO bus belongs to the built model, and attaches
  // the PHY afterwards. The PHY information therefore has to be gathered a second time. Returns
  // null if the open failed.
  HWX_ADAPTER_HANDLE OpenWithPhy(UINT16 device) {
    HWX_ADAPTER_HANDLE handle = OpenCard(
        {.device = device,
         .functionCapabilities = {{.id = 99, .number = 1, .logicalId = 1, .physId = kPort}}});
    if (handle == nullptr) return nullptr;
    model().mdio(kPort).Attach(phy_);
    // The select registers lie 4 bytes apart, one per port, and the PHY address sits from bit 5
    // up: address 4 is written as 0x80. This must come before the PHY information is filled in.
    EXPECT_EQ(HwxWriteMacRegister32(handle, DALV_GLGEN_MDIO_I2C_SEL + 4 * kPort, 4u << 5),
              HWX_STATUS_SUCCESS);
    // Drops what the open recorded while no PHY was attached, so the fill starts from nothing.
    handle->PhyInfo = {};
    _HwxDalvFillExternalPhyInfo(handle);
    return handle;
  }
  // The address must match the one OpenWithPhy writes to the select register. Logging is on
  // because the tests check the number, order and timing of the writes.
  static hwxsim::MdioPhyConfig PhyAt4() {
    hwxsim::MdioPhyConfig config;
    config.address = 4;
    config.logWrites = true;
    return config;
  }
  hwxsim::MdioPhy phy_{PhyAt4()};
};

TEST_F(DalvAutoNegTest, TheAdvertisementRegistersGiveAndTakeTheMode) {
  HWX_ADAPTER_HANDLE handle = OpenWithPhy(0x7408);
  ASSERT_NE(handle, nullptr);
  struct Case {
    HWX_AUTONEG_MODE mode;
    uint16_t ieee;
    uint16_t consortium;
  };
  // Bits outside the advertisement stay as they were.
  const Case cases[] = {
      {HWX_AUTONEG_MODE_FULL, 0xFFFF, 0x0F3F},  {HWX_AUTONEG_MODE_DEFAULT, 0x00BF, 0x0C0F},
      {HWX_AUTONEG_MODE_IEEE, 0xFFFF, 0x0C0F},  {HWX_AUTONEG_MODE_CONSORTIUM, 0x001F, 0x0F3F},
      {HWX_AUTONEG_MODE_NONE, 0x001F, 0x0C0F},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // Each case starts from the same registers: no mode advertised, only bits outside the
    // advertisement set, and autonegotiation enabled (0x1000).
    phy_.Set(7, 0x0011, 0x001F);
    phy_.Set(7, 0x8014, 0x0C0F);
    phy_.Set(7, 0x0000, 0x1000);
    phy_.ClearWrites();
    EXPECT_EQ(_HwxDalvSetAutoNegAdvertisedMode(handle, c.mode), HWX_STATUS_SUCCESS);
    EXPECT_EQ(phy_.Get(7, 0x0011), c.ieee);
    EXPECT_EQ(phy_.Get(7, 0x8014), c.consortium);
    // Autonegotiation off with the new advertisement, then on and restarted
    // 100 ms later.
    const std::vector<hwxsim::MdioTimedWrite>& writes = phy_.writes();
    // The two advertisement registers come first and the two control writes after them. All four
    // are expected even for NONE, where the advertisement values don't change.
    ASSERT_EQ(writes.size(), 4u);
    EXPECT_EQ(writes[2].number, 0x0000);
    EXPECT_EQ(writes[2].value, 0x0000);
    EXPECT_EQ(writes[3].number, 0x0000);
    // 0x1200 is the enable bit 0x1000 together with the restart bit 0x0200.
    EXPECT_EQ(writes[3].value, 0x1200);
    EXPECT_GE(writes[3].time - writes[2].time, 100 * kMillisecond);
    // COUNT is not one of the modes in the table, so a call that returned success without writing
    // the mode would be noticed.
    HWX_AUTONEG_MODE read = HWX_AUTONEG_MODE_COUNT;
    EXPECT_EQ(_HwxDalvGetAutoNegAdvertisedMode(handle, &read), HWX_STATUS_SUCCESS);
    EXPECT_EQ(read, c.mode);
  }
  // Other IEEE bits read as IEEE, MIXED with consortium bits; setting MIXED
  // advertises nothing.
  phy_.Set(7, 0x0011, 0x0120);
  phy_.Set(7, 0x8014, 0);
  HWX_AUTONEG_MODE read = HWX_AUTONEG_MODE_COUNT;
  EXPECT_EQ(_HwxDalvGetAutoNegAdvertisedMode(handle, &read), HWX_STATUS_SUCCESS);
  EXPECT_EQ(read, HWX_AUTONEG_MODE_IEEE);
  phy_.Set(7, 0x8014, 0x0010);
  EXPECT_EQ(_HwxDalvGetAutoNegAdvertisedMode(handle, &read), HWX_STATUS_SUCCESS);
  EXPECT_EQ(read, HWX_AUTONEG_MODE_MIXED);
  EXPECT_EQ(_HwxDalvSetAutoNegAdvertisedMode(handle, HWX_AUTONEG_MODE_MIXED), HWX_STATUS_SUCCESS);
  EXPECT_EQ(phy_.Get(7, 0x0011), 0x0000);
  EXPECT_EQ(phy_.Get(7, 0x8014), 0x0000);
}

TEST_F(DalvAutoNegTest, OtherBoardsAnswerDefaultAndTouchNothing) {
  HWX_ADAPTER_HANDLE handle = OpenWithPhy(0x740A);
  ASSERT_NE(handle, nullptr);
  // These bits would read as an IEEE advertisement on the 25G board, so the DEFAULT answer below
  // shows that the PHY's registers don't decide it here.
  phy_.Set(7, 0x0011, 0xFFE0);
  phy_.ClearWrites();
  HWX_AUTONEG_MODE read = HWX_AUTONEG_MODE_COUNT;
  EXPECT_EQ(_HwxDalvGetAutoNegAdvertisedMode(handle, &read), HWX_STATUS_SUCCESS);
  EXPECT_EQ(read, HWX_AUTONEG_MODE_DEFAULT);
  EXPECT_EQ(_HwxDalvSetAutoNegAdvertisedMode(handle, HWX_AUTONEG_MODE_NONE), HWX_STATUS_SUCCESS);
  // Setting a mode reports success on such a board but must not reach the PHY, although one is
  // attached and selected.
  EXPECT_TRUE(phy_.writes().empty());
}

}  // namespace dalv_linkmodes
