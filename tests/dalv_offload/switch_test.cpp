// 40G offloads on a simulated card: the supported set and the defaults an
// opened adapter gets, switching offloads on and off through the generic
// API (the MAC configurations, the transmit-offload bit by port kind, the
// answers), and the stored packet context.
#include <gtest/gtest.h>

#include <vector>

#include "devicegen_i.h"
#include "hwx/hwxcodes.h"
#include "device_i.h"
#include "hwx/hwxdeviceapi.h"
#include "hwxdiax_i.h"
#include "offloadtest.h"

namespace {

using dalvoffloadtest::DalvOffloadTest;
using dalvoffloadtest::kRssWord1;
using dalvoffloadtest::kRssWord2;
using dalvoffloadtest::kMacConfig;

// Both registers are checked by their logged writes and then by one bit in them. In the switch
// table below a case expects a write to one of the two or to neither, so a driver that wrote both
// for one port kind would fail the count.
constexpr uint64_t kFortyGControl = 0x1E2000;
constexpr uint32_t kFortyGTxOffload = 1u << 10;
constexpr uint64_t kPortControl = 0x1E3560;
constexpr uint32_t kPortTxOffload = 1u << 3;
// Compared with the whole flag byte of a MAC configuration command, so a configuration without CRC
// append has to carry 0 there.
constexpr uint8_t kCrcAppend = 0x04;

TEST_F(DalvOffloadTest, AnOpenedAdapterHasTheFamilysSetAndDefaults) {
  HWX_ADAPTER_HANDLE handle = OpenStarted();
  ASSERT_NE(handle, nullptr);
  // The whole mask is compared, so adding or dropping a single offload in the family's set fails
  // here even if nothing else uses it.
  EXPECT_EQ(HwxGetOffloadCapabilities(handle), 0x09E120DDu);
  EXPECT_EQ(HwxGetOffloadMode(handle), 0u);
  EXPECT_TRUE(HwxIsOffloadCapable(handle, HWX_OFFLOAD_TIMESYNC_FULL));
  EXPECT_FALSE(HwxIsOffloadCapable(handle, HWX_OFFLOAD_IPV6_TX_CHECKSUM));
  EXPECT_EQ(handle->TsoInfo.Mss, HWX_DEFAULT_TSO_MSS);
  EXPECT_EQ(handle->TimesyncInfo.Mode, HWX_TIMESYNC_MASTER);
  // 1,600 ps is also the base from which the time-sync tests derive the default increment, (1600
  // << 30) / 125 = 0x333333333, and the limits of the timer set-up.
  EXPECT_EQ(handle->TimesyncInfo.SystemTimerResolution.Value, 1600u);
  EXPECT_EQ(handle->TimesyncInfo.SystemTimerResolution.Unit, HWX_TIMESYNC_PICO_SECONDS);
  EXPECT_FALSE(handle->TimesyncInfo.EnableSdpClock);
  EXPECT_FALSE(_HwxDalvIsRscCapable(handle));
  // The family leaves these time-sync slots empty.
  UINT16 sequence = 0;
  EXPECT_EQ(HwxTimesyncGetRxSequenceId(handle, &sequence), HWX_STATUS_NOT_IMPLEMENTED);
  EXPECT_EQ(HwxTimesyncIncrementTargetTimeClock(handle), HWX_STATUS_NOT_IMPLEMENTED);
}

TEST_F(DalvOffloadTest, SwitchingOffloadsSetsUpTheMacAndAnswersTheLastStep) {
  // One switch from an enabled set to a requested one. The status is that of the last step run, so
  // a later group can decide the answer after an earlier one has already written its registers or
  // sent its command.
  struct Case {
    const char* name;
    UINT32 from, to;
    bool fortyG;
    HWX_STATUS status;
    std::vector<uint8_t> macConfigs;  // each one's CRC-append flag, in order
    bool fortyGBit, portBit;          // the transmit-offload bits written
    bool rssWords;                    // the RSS enable words written
  };
  // The order of the groups shows in the row with both on: the transmit group sends a MAC
  // configuration with 0x04, then the receive group sends one with 0, giving {0x04, 0} and leaving
  // append off. A row with an empty list expects no MAC configuration at all.
  const Case cases[] = {
      {"transmit checksum on a 40G port", 0, HWX_OFFLOAD_TCP_TX_CHECKSUM, true, HWX_STATUS_SUCCESS,
       {kCrcAppend}, true, false, false},
      {"TSO on another port", 0, HWX_OFFLOAD_TSO, false, HWX_STATUS_SUCCESS, {kCrcAppend}, false,
       true, false},
      {"receive checksums on", 0, HWX_OFFLOAD_IPV4_RX_CHECKSUM | HWX_OFFLOAD_SCTP_RX_CHECKSUM,
       false, HWX_STATUS_SUCCESS, {0}, false, false, false},
      {"both groups on: CRC append ends off", 0,
       HWX_OFFLOAD_UDP_TX_CHECKSUM | HWX_OFFLOAD_UDP_RX_CHECKSUM, false, HWX_STATUS_SUCCESS,
       {kCrcAppend, 0}, false, true, false},
      {"FCoE CRC alone", 0, HWX_OFFLOAD_FCOE_TX_CRC, false, HWX_STATUS_FEATURE_NOT_SUPPORTED, {},
       false, false, false},
      {"transmit offloads off", HWX_OFFLOAD_TSO | HWX_OFFLOAD_IPV4_TX_CHECKSUM, 0, false,
       HWX_STATUS_FEATURE_NOT_SUPPORTED, {}, false, false, false},
      {"receive checksums off alone", HWX_OFFLOAD_TCP_RX_CHECKSUM, 0, false, HWX_STATUS_SUCCESS,
       {}, false, false, false},
      {"RSS and receive checksums off", HWX_OFFLOAD_RSS | HWX_OFFLOAD_TCP_RX_CHECKSUM, 0, false,
       HWX_STATUS_SUCCESS, {}, false, false, true},
      {"RSS on through the transmit group first", 0, HWX_OFFLOAD_RSS, false, HWX_STATUS_SUCCESS,
       {kCrcAppend}, false, true, true},
  };
  // One adapter serves the whole table. The loop therefore sets the port kind, the enabled set and
  // the log afresh for each row, and register contents carry over from one row to the next.
  HWX_ADAPTER_HANDLE handle = OpenStarted();
  ASSERT_NE(handle, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dalv(handle).Is40GbCapable = c.fortyG;
    // The starting set is stored directly instead of being switched on through the API, which
    // keeps the commands and writes of a set-up switch out of what this row measures.
    handle->OffloadInfo.EnabledOffload = static_cast<HWX_OFFLOAD_CAPABILITIES>(c.from);
    machine_.log().Clear();
    // Clearing the machine's log is not relied on to empty the queue's command list, so the row
    // remembers where its own commands begin.
    const size_t commandsBefore = model().adminQueue(0).commands().size();
    EXPECT_EQ(HwxSetOffloadMode(handle, c.to), c.status);
    // After a failed switch the mode reads 0, not the requested set: the FCoE row asks for one
    // offload and finds nothing enabled.
    EXPECT_EQ(HwxGetOffloadMode(handle), c.status == HWX_STATUS_SUCCESS ? c.to : 0u);
    std::vector<uint8_t> flags;
    const auto& commands = model().adminQueue(0).commands();
    // Other admin commands may lie between the MAC configurations, so they are picked out by
    // opcode. Their order is kept because the last configuration decides the final CRC setting.
    for (size_t index = commandsBefore; index < commands.size(); ++index)
      if (commands[index].descriptor.opcode() == kMacConfig)
        flags.push_back(static_cast<uint8_t>(commands[index].descriptor.Param(2, 1)));
    EXPECT_EQ(flags, c.macConfigs);
    // The write count carries the proof. The first row leaves the transmit bit set in the register
    // and nothing here resets it, so looking at the bit alone could not show that a later row left
    // the register untouched.
    EXPECT_EQ(Writes(kFortyGControl).size(), c.fortyGBit ? 1u : 0u);
    EXPECT_EQ(Writes(kPortControl).size(), c.portBit ? 1u : 0u);
    if (c.fortyGBit) {
      EXPECT_NE(Peek(kFortyGControl) & kFortyGTxOffload, 0u);
    }
    if (c.portBit) {
      EXPECT_NE(Peek(kPortControl) & kPortTxOffload, 0u);
    }
    // Both enable words are checked for presence, not for a number of writes, so a
    // read-modify-write in several steps would still pass.
    EXPECT_EQ(!Writes(kRssWord1).empty(), c.rssWords);
    EXPECT_EQ(!Writes(kRssWord2).empty(), c.rssWords);
  }
}

TEST_F(DalvOffloadTest, RssWithoutTheDeviceCapabilityFailsTheSwitch) {
  HWX_ADAPTER_HANDLE handle = OpenStarted();
  ASSERT_NE(handle, nullptr);
  // The capability is cleared in the shared code's record after start-up, so the start itself ran
  // with RSS available and just the switch meets its absence.
  hw(handle).dev_caps.rss = FALSE;
  machine_.log().Clear();
  // TSO is asked for together with RSS to show that one missing capability fails the whole switch
  // and is not silently dropped from the set.
  EXPECT_EQ(HwxSetOffloadMode(handle, HWX_OFFLOAD_RSS | HWX_OFFLOAD_TSO), HWX_STATUS_NOT_IMPLEMENTED);
  EXPECT_EQ(HwxGetOffloadMode(handle), 0u) << "a failed switch leaves nothing enabled";
  EXPECT_TRUE(Writes(kRssWord1).empty());
  UINT32 queues = 0, entries = 0;
  EXPECT_EQ(_HwxGetRssHwSpecs(handle, &queues, &entries), HWX_STATUS_NOT_IMPLEMENTED);
}

TEST_F(DalvOffloadTest, ThePacketContextIsNewWhenMoreThanItsPacketChanged) {
  HWX_ADAPTER_HANDLE handle = OpenStarted();
  ASSERT_NE(handle, nullptr);
  HWX_PACKET_CONTEXT_INFO context{};
  context.Mss = 1448;
  context.MacLength = 14;
  // The caller's flag is FALSE here, yet TRUE is stored, because the segment size 1448 and MAC
  // length 14 differ from the context held so far.
  ASSERT_EQ(HwxUpdatePacketContextInfo(handle, &context), HWX_STATUS_SUCCESS);
  EXPECT_TRUE(handle->PacketContextInfo.UpdatedContext);
  // The rows build on each other: each starts from the context its predecessor stored. Reordering
  // them changes what counts as a difference, for example the fourth row's step from 1448 to 9000.
  const struct {
    const char* name;
    void (*change)(HWX_PACKET_CONTEXT_INFO&);
    BOOLEAN given;
    BOOLEAN stored;
  } cases[] = {
      {"the same again keeps the caller's FALSE", [](HWX_PACKET_CONTEXT_INFO&) {}, FALSE, FALSE},
      {"the same again keeps the caller's TRUE", [](HWX_PACKET_CONTEXT_INFO&) {}, TRUE, TRUE},
      {"packet type and payload length are not new",
       [](HWX_PACKET_CONTEXT_INFO& c) {
         c.PacketType = 7;
         c.PayLength = 999;
       },
       FALSE, FALSE},
      {"a new segment size is", [](HWX_PACKET_CONTEXT_INFO& c) { c.Mss = 9000; }, FALSE, TRUE},
      {"so is a tunnel length", [](HWX_PACKET_CONTEXT_INFO& c) { c.TunnelLength = 8; }, FALSE,
       TRUE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting from the stored context makes the fields touched by the row's change the sole
    // difference the update can see.
    HWX_PACKET_CONTEXT_INFO next = handle->PacketContextInfo;
    c.change(next);
    // Set after the copy, which brings along the flag stored by the previous row. Without this the
    // row after the TRUE one would hand in TRUE and hide a wrongly raised flag.
    next.UpdatedContext = c.given;
    ASSERT_EQ(HwxUpdatePacketContextInfo(handle, &next), HWX_STATUS_SUCCESS);
    EXPECT_EQ(handle->PacketContextInfo.UpdatedContext, c.stored);
    // The values are stored even when the context does not count as new: the third row leaves the
    // flag FALSE but its payload length of 999 must still arrive.
    EXPECT_EQ(handle->PacketContextInfo.Mss, next.Mss);
    EXPECT_EQ(handle->PacketContextInfo.PayLength, next.PayLength);
  }
}

}  // namespace
