// A started 40G PF in MAC loopback: its statistics (the buffer checks, the
// clear, loopback traffic in the port and VSI counters, CRC failures, a
// counter reset or wrapped behind the base); the VLAN range and the port
// VLAN on the card's switch; MAC filters and promiscuous modes with their
// refusals; store bad packets; the adapter's address; the default link
// settings.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "hwx/hwxdeviceapi.h"
#include "hwxsim/t401firmware.h"
#include "hwxsim/t401switch.h"
#include "module5/dalv_txrx_i.h"
#include "pathstest.h"

namespace dalvfilterstest {

using dalvpathstest::TestFrame;
using hwxsim::Frame;
using hwxsim::T401Firmware;
using ::testing::HasSubstr;

// The tests read the function's filter elements, anti-spoof checks and promiscuous flags from the
// switch model under this number.
constexpr UINT16 kPfVsi = 512;
// Lies inside the address window that CounterReads() counts, and the wrap test presets it through
// the switch model.
constexpr uint32_t kCrcErrors = 0x300080;
constexpr uint32_t kStoreBadPackets = 0x256BE0;

// Overwrites the first six bytes, the destination address, of a test frame, so length must be at
// least 6. The length leaves out the 4-byte frame check sequence: a 60-byte frame appears in the
// byte counters as 64.
std::vector<uint8_t> To(const UINT8* mac, size_t length = 100) {
  std::vector<uint8_t> frame = TestFrame(length);
  std::memcpy(frame.data(), mac, 6);
  return frame;
}

// Inserts the four tag bytes at offset 12, behind the two MAC addresses, with the VLAN in network
// byte order: VLAN 128 gives 81 00 00 80. The frame is taken by value, so the caller's copy stays
// untagged for later comparison.
std::vector<uint8_t> Tagged(std::vector<uint8_t> frame, uint16_t vlan) {
  const uint8_t tag[] = {0x81, 0x00, static_cast<uint8_t>(vlan >> 8), static_cast<uint8_t>(vlan)};
  frame.insert(frame.begin() + 12, std::begin(tag), std::end(tag));
  return frame;
}

// Fixture for a single function whose sent frames come back to it. Started() must run first,
// because it also fills mac_, the destination most tests send to. A test then issues a command and
// judges it twice where it can: by the switch model's state through PfVsi(), and by whether
// Loops() gets a frame back.
class DalvFiltersTest : public dalvpathstest::DalvPathsTest {
 protected:
  // Started with 32-byte receive descriptors, the form the VLAN set-ups
  // ask for.
  HWX_ADAPTER_HANDLE Started(const hwxsim::T401Config& config = {}) {
    HWX_ADAPTER_HANDLE handle = StartLooped(config, {.wide = true});
    // A failed start is passed on as null without the address read; each test stops on it with its
    // own ASSERT_NE.
    if (handle != nullptr) {
      EXPECT_EQ(HwxReadAdapterMacAddress(handle, mac_), HWX_STATUS_SUCCESS);
    }
    return handle;
  }
  hwxsim::T401Switch& sw() { return model().lan().embeddedSwitch(); }
  // Looks the VSI up again at each call, so an expectation placed after a command sees the state
  // that command left. The VSI must exist, as the result is dereferenced directly.
  const hwxsim::T401Vsi& PfVsi() { return *sw().vsi(kPfVsi); }
  // Whether a frame sent now comes back on queue 0.
  bool Loops(HWX_ADAPTER_HANDLE handle, std::vector<uint8_t> frame) {
    // The order is send, let the frame travel, then take one frame from the queue. Only the
    // receive status counts, not the bytes, so a frame left over from an earlier step would be
    // mistaken for this one. A failed send is reported here but does not change the answer.
    EXPECT_EQ(Send(handle, std::move(frame)), HWX_STATUS_SUCCESS);
    RoundTrip();
    return Receive(handle).status == HWX_STATUS_SUCCESS;
  }
  DALV_HW_STATS Statistics(HWX_ADAPTER_HANDLE handle) {
    DALV_HW_STATS stats{};
    EXPECT_EQ(HwxGetAdapterStatistics(handle, &stats, sizeof stats), HWX_STATUS_SUCCESS);
    return stats;
  }
  size_t CounterReads() {
    // Counts the logged register reads from 0x300000 up to but not including 0x370000; the
    // comparison adds 1 or 0 for each. The log is cumulative here, so callers compare a count from
    // before with one from after.
    size_t reads = 0;
    for (const hwxsim::Operation& op : machine_.log().Select(hwxsim::OperationKind("mmio-read")))
      reads += op.address >= 0x300000 && op.address < 0x370000;
    return reads;
  }
  UINT8 mac_[6] = {};
};

// ---------------------------------------------------------------------------
// Statistics.

TEST_F(DalvFiltersTest, StatisticsBufferChecksReadNothing) {
  HWX_ADAPTER_HANDLE handle = Started();
  ASSERT_NE(handle, nullptr);
  // The 0xEE fill makes a write to the buffer visible. Size and pointer are then tested apart: 815
  // is one byte short with a good pointer, while the null pointer comes with the full 816.
  std::vector<uint8_t> buffer(816, 0xEE);
  const size_t before = CounterReads();
  EXPECT_EQ(_HwxDalvGetAdapterStatistics(handle, buffer.data(), 815), HWX_STATUS_NOT_ENOUGH_SPACE);
  EXPECT_EQ(_HwxDalvGetAdapterStatistics(handle, nullptr, 816), HWX_STATUS_INVALID_PARAMETER);
  // An unchanged count shows that both refusals came before the counters were touched.
  EXPECT_EQ(CounterReads(), before);
  EXPECT_EQ(buffer[0], 0xEE);
}

// Traffic in the port's and the VSI's counters; a clear makes everything 0;
// what follows counts from there, CRC errors included.
TEST_F(DalvFiltersTest, StatisticsCountLoopbackTrafficFromTheLastClear) {
  HWX_ADAPTER_HANDLE handle = Started();
  ASSERT_NE(handle, nullptr);
  // One good and one bad frame before the clear give the counters something to be cleared; without
  // them the zeros below would prove little.
  ASSERT_TRUE(Loops(handle, To(mac_, 60)));
  model().lan().InjectFrame(0, Frame{.bytes = To(mac_), .badFcs = true});
  EXPECT_EQ(HwxClearAdapterStatistics(handle), HWX_STATUS_SUCCESS);
  const DALV_HW_STATS cleared = Statistics(handle);
  const DALV_HW_STATS zero{};
  // Comparing the whole structure covers the counters that the table further down does not name.
  EXPECT_EQ(std::memcmp(&cleared, &zero, sizeof cleared), 0) << "all 0 after a clear";
  EXPECT_EQ(HwxGetHwStatFailures(handle), 0u);

  const UINT8 broadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  // The three lengths land in different size classes once the 4-byte check sequence is added: 64,
  // 304 (the class up to 511) and 2004 (the big class). Two are unicast and one is broadcast.
  ASSERT_TRUE(Loops(handle, To(mac_, 60)));
  ASSERT_TRUE(Loops(handle, To(broadcast, 300)));
  ASSERT_TRUE(Loops(handle, To(mac_, 2000)));
  model().lan().InjectFrame(0, Frame{.bytes = To(mac_), .badFcs = true});
  const DALV_HW_STATS s = Statistics(handle);
  // 2372 bytes in all. The bad frame injected above is left out: its 104 bytes must not show in
  // the receive bytes, nor may it raise the unicast count to 3; it shows in the CRC errors alone.
  const UINT64 bytes = 64 + 304 + 2004;
  struct Row {
    const char* name;
    UINT64 value;
    UINT64 expected;
  };
  const Row rows[] = {
      {"port rx bytes", s.Port.eth.rx_bytes, bytes},
      {"port rx unicast", s.Port.eth.rx_unicast, 2},
      {"port rx broadcast", s.Port.eth.rx_broadcast, 1},
      {"port rx 64", s.Port.rx_size_64, 1},
      {"port rx 511", s.Port.rx_size_511, 1},
      {"port rx big", s.Port.rx_size_big, 1},
      {"port tx bytes", s.Port.eth.tx_bytes, bytes},
      {"port tx unicast", s.Port.eth.tx_unicast, 2},
      {"port tx 64", s.Port.tx_size_64, 1},
      {"VSI rx bytes", s.Vsi.rx_bytes, bytes},
      {"VSI rx broadcast", s.Vsi.rx_broadcast, 1},
      {"VSI tx bytes", s.Vsi.tx_bytes, bytes},
      {"VSI tx unicast", s.Vsi.tx_unicast, 2},
      {"CRC errors", s.Port.crc_errors, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.value, row.expected);
  }
  // Also counted from the clear: the bad frame injected before it would otherwise make this 2.
  EXPECT_EQ(HwxGetHwStatFailures(handle), 1u);
}

// A 32-bit counter that wrapped and a pair that was reset after the clear
// still give the events since the clear.
TEST_F(DalvFiltersTest, AWrappedOrResetCounterGivesTheEventsSinceTheClear) {
  HWX_ADAPTER_HANDLE handle = Started();
  ASSERT_NE(handle, nullptr);
  // These frames give the clear a unicast base of at least 3. The two frames sent after the reset
  // below then leave the raw counter at 2, behind its base, which is the case to be tested.
  for (int frame = 0; frame < 3; ++frame) ASSERT_TRUE(Loops(handle, To(mac_)));
  // Must come before the clear, so that the base is taken just short of the wrap. Starting at
  // 0xFFFFFFFE, three bad frames take the counter through 0xFFFFFFFF and 0 to 1.
  sw().SetNearWrap(0, kCrcErrors, 2);
  EXPECT_EQ(HwxClearAdapterStatistics(handle), HWX_STATUS_SUCCESS);
  for (int frame = 0; frame < 3; ++frame)
    model().lan().InjectFrame(0, Frame{.bytes = To(mac_), .badFcs = true});
  EXPECT_EQ(Peek(kCrcErrors), 1u) << "wrapped";
  // In 32-bit arithmetic 1 - 0xFFFFFFFE is 3, the number of frames injected.
  EXPECT_EQ(HwxGetHwStatFailures(handle), 3u);
  EXPECT_EQ(Statistics(handle).Port.crc_errors, 3u);

  sw().ResetCounters();
  ASSERT_TRUE(Loops(handle, To(mac_)));
  ASSERT_TRUE(Loops(handle, To(mac_)));
  const DALV_HW_STATS s = Statistics(handle);
  // Subtracting the old base of 3 or more from 2 would go below zero, so the value itself is
  // expected.
  EXPECT_EQ(s.Port.eth.rx_unicast, 2u) << "the reset pair: its value";
  EXPECT_EQ(s.Vsi.tx_unicast, 2u);
}

// ---------------------------------------------------------------------------
// VLANs.

// The range: 127 filters of the adapter's address, VLANs 1-127, with the
// anti-spoof checks; tagged frames of those VLANs pass, 128 does not.
TEST_F(DalvFiltersTest, TheVlanRangeInstallsVlansOneTo127) {
  HWX_ADAPTER_HANDLE handle = Started();
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(HwxSetupVlanFiltering(handle, TRUE), HWX_STATUS_SUCCESS);
  EXPECT_TRUE(dalv(handle).VlanRangeEnabled);
  ASSERT_EQ(PfVsi().elements.size(), 127u);
  EXPECT_EQ(PfVsi().elements.front().vlan, 1);
  EXPECT_EQ(PfVsi().elements.back().vlan, 127);
  // Bit 2 is clear here, unlike in the value 5 of the address filter further down, which ignores
  // the VLAN.
  EXPECT_EQ(PfVsi().elements.back().flags, 1);
  EXPECT_TRUE(PfVsi().macAntiSpoof() && PfVsi().vlanAntiSpoof());
  EXPECT_EQ(HwxGetRxDescriptorType(handle), HWX_DESC_ADVANCED);
  // ID 0 is reported as enabled although the first installed filter is for VLAN 1.
  for (const UINT32 id : {0u, 1u, 127u}) EXPECT_TRUE(HwxIsVlanIdEnabled(handle, id)) << id;
  for (const UINT32 id : {128u, 4095u}) EXPECT_FALSE(HwxIsVlanIdEnabled(handle, id)) << id;
  // Both ends of the range are sent through the switch, and 128 next to them, so a range one too
  // short or too long would fail.
  for (const uint16_t vlan : {1, 127}) EXPECT_TRUE(Loops(handle, Tagged(To(mac_), vlan))) << vlan;
  EXPECT_FALSE(Loops(handle, Tagged(To(mac_), 128)));

  ASSERT_EQ(HwxSetupVlanFiltering(handle, FALSE), HWX_STATUS_SUCCESS);
  EXPECT_FALSE(dalv(handle).VlanRangeEnabled);
  EXPECT_TRUE(PfVsi().elements.empty());
  EXPECT_FALSE(HwxIsVlanIdEnabled(handle, 5));
  // Disabling a range that is not there sends no VSI or filter command.
  const std::multiset<uint16_t> before = Opcodes();
  EXPECT_EQ(HwxSetupVlanFiltering(handle, FALSE), HWX_STATUS_SUCCESS);
  // The opcodes add up over the whole test. Erasing through find() removes a single 0x0107;
  // erasing by value would also remove the one from Started() and make the sets differ.
  std::multiset<uint16_t> after = Opcodes();
  after.erase(after.find(0x0107));  // the adapter's address, read first
  EXPECT_EQ(after, before);
}

// A port VLAN tags what the PF sends, the tag staying in the frame on
// receipt; given up, the VSI takes tagged and untagged frames again.
TEST_F(DalvFiltersTest, APortVlanTagsTheFunctionsFrames) {
  HWX_ADAPTER_HANDLE handle = Started();
  ASSERT_NE(handle, nullptr);
  // With the port VLAN asked for, one filter for VLAN 7 is installed instead of the range's 127.
  ASSERT_EQ(_HwxDalvSetupVlanFilteringEx(handle, TRUE, TRUE, 7), HWX_STATUS_SUCCESS);
  EXPECT_EQ(PfVsi().portVlan(), 7);
  ASSERT_EQ(PfVsi().elements.size(), 1u);
  EXPECT_EQ(PfVsi().elements[0].vlan, 7);
  // Handed over untagged, so the tag seen on the wire and on receipt can only have been added on
  // the way.
  const std::vector<uint8_t> frame = To(mac_);
  ASSERT_EQ(Send(handle, frame), HWX_STATUS_SUCCESS);
  RoundTrip();
  const auto sent = machine_.log().Select(hwxsim::OperationKind("frame"));
  ASSERT_FALSE(sent.empty());
  // 100 bytes go in and 104 are logged.
  EXPECT_EQ(sent.back().width, frame.size() + 4) << "tagged on the wire";
  const Received got = Receive(handle);
  ASSERT_EQ(got.status, HWX_STATUS_SUCCESS);
  EXPECT_EQ(got.bytes, Tagged(frame, 7)) << "kept on receipt";

  ASSERT_EQ(_HwxDalvSetupVlanFilteringEx(handle, FALSE, TRUE, 7), HWX_STATUS_SUCCESS);
  EXPECT_FALSE(PfVsi().portVlan());
  EXPECT_EQ(PfVsi().portVlanFlags(), 3);
  EXPECT_FALSE(dalv(handle).VlanRangeEnabled);

  ASSERT_EQ(_HwxDalvChangeVlanTag(handle, 9), HWX_STATUS_SUCCESS);
  EXPECT_EQ(PfVsi().pvid(), 9);
}

// Each refusal answers 0xC86A0A02 and leaves the range not installed.
TEST_F(DalvFiltersTest, RefusedVlanCommandsLeaveTheRangeOut) {
  HWX_ADAPTER_HANDLE handle = Started();
  ASSERT_NE(handle, nullptr);
  struct Case {
    const char* name;
    uint16_t opcode;
    HWX_STATUS (*call)(HWX_ADAPTER_HANDLE);
    const char* message;
  };
  // The lambdas capture nothing and so convert to plain function pointers; the handle reaches them
  // as an argument. A null message means that only the status and the flag are checked.
  const Case cases[] = {
      {"filters refused", 0x0250,
       [](HWX_ADAPTER_HANDLE h) { return HwxSetupVlanFiltering(h, TRUE); }, nullptr},
      {"VSI update refused", 0x0211,
       [](HWX_ADAPTER_HANDLE h) { return HwxSetupVlanFiltering(h, TRUE); },
       "_HwxDalvSetupVlanFilteringEx: Error - failed to setup VSI loopback (SC -53)"},
      {"port VLAN tag: VSI read refused", 0x0212,
       [](HWX_ADAPTER_HANDLE h) { return _HwxDalvChangeVlanTag(h, 3); },
       "_HwxDalvChangeVlanTag: Error - failed to read VSI configuration (SC -53)"},
  };
  HwxEnableDebugPrint(0xFFFFFFFF);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MarkMessages();
    // A count of 1 uses the refusal up within its own case, so the next case meets a firmware that
    // answers normally again.
    firmware().Script(c.opcode, {.retval = T401Firmware::kEinval, .count = 1});
    EXPECT_EQ(c.call(handle), HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED);
    EXPECT_FALSE(dalv(handle).VlanRangeEnabled);
    if (c.message != nullptr) {
      EXPECT_THAT(DriverLog(), HasSubstr(c.message));
    }
  }
  // Checked after all cases: the refused VSI update, too, must leave no filters of the range
  // behind.
  EXPECT_TRUE(PfVsi().elements.empty());

  // A removal refused: the range counts as gone, the call fails.
  ASSERT_EQ(HwxSetupVlanFiltering(handle, TRUE), HWX_STATUS_SUCCESS);
  MarkMessages();
  // 0x0251 is the removal's command, where 0x0250 above was the addition's. It is scripted only
  // once the range is in place, so that the enable succeeds and the disable is what fails.
  firmware().Script(0x0251, {.retval = T401Firmware::kEinval, .count = 1});
  EXPECT_EQ(HwxSetupVlanFiltering(handle, FALSE), HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED);
  EXPECT_THAT(DriverLog(), HasSubstr("Unable to disable VLAN tagging\n"));
  EXPECT_FALSE(dalv(handle).VlanRangeEnabled);
}

// ---------------------------------------------------------------------------
// Receive filters.

TEST_F(DalvFiltersTest, PromiscuityAndMacFiltersDecideWhatArrives) {
  HWX_ADAPTER_HANDLE handle = Started();
  ASSERT_NE(handle, nullptr);
  // The lowest bit of the first byte is clear, which makes this a unicast address.
  const UINT8 other[6] = {0x02, 0x1F, 0x3A, 0x55, 0x00, 0x07};
  ASSERT_EQ(HwxSetPromiscuousMode(handle, HWX_PROMISCUOUS_MODE_NONE), HWX_STATUS_SUCCESS);
  EXPECT_FALSE(PfVsi().unicastPromiscuous || PfVsi().multicastPromiscuous || PfVsi().broadcast);
  // The baseline for the filter: the same frame must be lost here for its arrival after
  // HwxSetMacAddress to mean anything.
  EXPECT_FALSE(Loops(handle, To(other)));
  ASSERT_EQ(HwxSetMacAddress(handle, 3, const_cast<UINT8*>(other)), HWX_STATUS_SUCCESS);
  // Index 3 still gives a single element, so the caller's index is not a position in the VSI's
  // list.
  ASSERT_EQ(PfVsi().elements.size(), 1u);
  EXPECT_EQ(PfVsi().elements[0].flags, 5) << "VLAN ignored";
  EXPECT_TRUE(Loops(handle, To(other)));
  EXPECT_TRUE(Loops(handle, Tagged(To(other), 12)));

  // Reads the flags anew at each call, in the order broadcast, unicast, multicast.
  const auto modes = [&] {
    return std::vector<bool>{PfVsi().broadcast, PfVsi().unicastPromiscuous,
                             PfVsi().multicastPromiscuous};
  };
  // 7 combines the mode bits, hence the cast, and turns on all three flags.
  ASSERT_EQ(HwxSetPromiscuousMode(handle, static_cast<HWX_PROMISCUOUS_MODE>(7)),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(modes(), (std::vector<bool>{true, true, true}));
  ASSERT_EQ(HwxSetPromiscuousMode(handle, HWX_PROMISCUOUS_MODE_BAM), HWX_STATUS_SUCCESS);
  // A new mode replaces the old one: unicast and multicast, on a moment ago, go off again.
  EXPECT_EQ(modes(), (std::vector<bool>{true, false, false}));

  firmware().Script(0x0250, {.retval = T401Firmware::kEinval, .count = 1});
  EXPECT_EQ(HwxSetMacAddress(handle, 0, const_cast<UINT8*>(other)),
            HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED);
}

// Broadcast, unicast, multicast in order: the first refusal ends the call
// with its message.
TEST_F(DalvFiltersTest, APromiscuityRefusalEndsTheCallWithItsMessage) {
  HWX_ADAPTER_HANDLE handle = Started();
  ASSERT_NE(handle, nullptr);
  struct Case {
    uint16_t refused;
    const char* message;
    size_t sent;
  };
  // The counts follow from the order and include the refused command: a broadcast refusal stops
  // after 1, unicast after 2, multicast after 3.
  const Case cases[] = {
      {0x4, "_HwxDalvSetPromiscueousMode: Failed to set/remove broadcast filters", 1},
      {0x1, "_HwxDalvSetPromiscueousMode: Failed to set/remove unicast filters", 2},
      {0x2, "_HwxDalvSetPromiscueousMode: Failed to set/remove unicast filters", 3},
  };
  HwxEnableDebugPrint(0x18);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refused);
    MarkMessages();
    sw().ClearLog();
    // The refusal of the case before must no longer hold: if broadcast were still refused, the
    // second case would stop after one command instead of two.
    sw().RefusePromiscuity(c.refused);
    EXPECT_EQ(HwxSetPromiscuousMode(handle, HWX_PROMISCUOUS_MODE_NONE),
              HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED);
    HwxMaskedDebugPrint(0x18, "\n");  // the message has no line end of its own
    EXPECT_THAT(DriverLog(), HasSubstr(c.message));
    EXPECT_EQ(sw().log().size(), c.sent);
  }
}

// On: bit 31 set and bits 0-8 cleared, a bad frame delivered with its
// error; off: bit 31 cleared, the rest kept, bad frames dropped.
TEST_F(DalvFiltersTest, StoreBadPacketsSwitchesBit31) {
  HWX_ADAPTER_HANDLE handle = Started();
  ASSERT_NE(handle, nullptr);
  // 0x13FF has bits 0-9 and 12 set. Clearing bits 0-8 leaves 0x1200, and bit 31 makes it
  // 0x80001200. Bits 9 and 12 are there to show that the others are kept.
  Poke(kStoreBadPackets, 0x000013FF);
  ASSERT_EQ(HwxSetStoreBadPacket(handle, TRUE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Peek(kStoreBadPackets), 0x80001200u);
  model().lan().InjectFrame(0, Frame{.bytes = To(mac_), .badFcs = true});
  EXPECT_EQ(Receive(handle).status, HWX_STATUS_SUCCESS);
  ASSERT_EQ(HwxSetStoreBadPacket(handle, FALSE), HWX_STATUS_SUCCESS);
  // Switching off does not bring bits 0-8 back: the register stays at 0x1200 rather than returning
  // to 0x13FF.
  EXPECT_EQ(Peek(kStoreBadPackets), 0x00001200u);
  model().lan().InjectFrame(0, Frame{.bytes = To(mac_), .badFcs = true});
  // The bad frame delivered earlier was already taken off the queue, so a success here could only
  // come from the second one.
  EXPECT_NE(Receive(handle).status, HWX_STATUS_SUCCESS);
}

// The PF's address from the firmware; a refused read is a hardware failure
// and leaves the caller's bytes.
TEST_F(DalvFiltersTest, TheAdapterAddressComesFromTheFirmware) {
  HWX_ADAPTER_HANDLE handle = Started({.macs = {{0x02, 0x1F, 0x3A, 0x12, 0x34, 0x56}}});
  ASSERT_NE(handle, nullptr);
  const UINT8 expected[6] = {0x02, 0x1F, 0x3A, 0x12, 0x34, 0x56};
  EXPECT_EQ(std::memcmp(mac_, expected, 6), 0);
  // Scripted after Started(), whose own address read has to succeed to fill mac_.
  firmware().Script(0x0107, {.retval = T401Firmware::kEinval, .count = 1});
  UINT8 got[6] = {};
  EXPECT_EQ(HwxReadAdapterMacAddress(handle, got), HWX_STATUS_HARDWARE_FAILURE);
  // The true address begins with 0x02, so a 0 shows that the refused read did not write it.
  EXPECT_EQ(got[0], 0);
}

// ---------------------------------------------------------------------------
// Default link settings.

TEST_F(DalvFiltersTest, DefaultLinkSettingsByBoardAndPhyAbilities) {
  // The first fields set up the board, the PHY and the firmware's answer; the rest are the
  // settings expected from them.
  struct Case {
    const char* name;
    bool fpga;
    uint8_t abilities;  // the PHY's abilities byte: pause bits, bit 4 auto-negotiation
    bool refused;
    HWX_STATUS status;
    BOOLEAN autoNeg;
    HWX_SPEED_DUPLEX advertised;
  };
  // The link's capabilities: 40 Gb/s and the family's slower speeds.
  constexpr auto kCapabilities = static_cast<HWX_SPEED_DUPLEX>(
      HWX_SPEED_DUPLEX_100_FULL | HWX_SPEED_DUPLEX_1000_FULL | HWX_SPEED_DUPLEX_10GB_FULL |
      HWX_SPEED_DUPLEX_20GB_FULL | HWX_SPEED_DUPLEX_25GB_FULL | HWX_SPEED_DUPLEX_40GB_FULL);
  // 0x13 has bit 4 set and 0x03 has not, which decides auto-negotiation on an ordinary board. The
  // FPGA case uses 0x03 and still expects it on, so there the board decides and not the PHY. When
  // the abilities are refused, auto-negotiation stays on but no speed is advertised.
  const Case cases[] = {
      {"FPGA board", true, 0x03, false, HWX_STATUS_SUCCESS, TRUE, HWX_SPEED_DUPLEX_1000_FULL},
      {"auto-negotiation ability", false, 0x13, false, HWX_STATUS_SUCCESS, TRUE, kCapabilities},
      {"no auto-negotiation ability", false, 0x03, false, HWX_STATUS_SUCCESS, FALSE,
       kCapabilities},
      {"abilities refused", false, 0x13, true, HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED, TRUE,
       HWX_SPEED_DUPLEX{}},
  };
  HWX_ADAPTER_HANDLE handle = OpenPf({}, false);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(handle->LinkSettings.Size, 32u) << "filled during the initialisation";
  EXPECT_TRUE(dalv(handle).Is40GbCapable) << "the link's capabilities have 40 Gb/s";
  HwxEnableDebugPrint(0x2000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Switching the flag in the shared hardware record lets one opened adapter stand for both
    // kinds of board.
    hw(handle).mac.is_fpga = c.fpga ? TRUE : FALSE;
    firmware().SetLink(0, hwxsim::T401Link{.pause = c.abilities});
    // Refused: both the capabilities' and the abilities' reads.
    if (c.refused) firmware().Script(0x0600, {.retval = T401Firmware::kEinval, .count = 2});
    MarkMessages();
    HWX_LINK_SETTINGS settings;
    // The fill exposes a field that the call leaves unwritten, which matters most in the refused
    // case, where the structure must be filled although the call fails.
    std::memset(&settings, 0xEE, sizeof settings);
    EXPECT_EQ(_HwxDalvSetDefaultLinkSettings(handle, &settings), c.status);
    EXPECT_EQ(settings.Size, 32u);
    EXPECT_EQ(settings.AutoNegEnabled, c.autoNeg);
    EXPECT_EQ(settings.AutoNegAdvertisedSpeedDuplex, c.advertised);
    // Only the FPGA board forces a speed other than the one it advertises: 10 Gb/s against 1 Gb/s.
    // In the refused case both are 0.
    EXPECT_EQ(settings.ForcedSpeedDuplex, c.fpga ? HWX_SPEED_DUPLEX_10GB_FULL : c.advertised);
    EXPECT_EQ(settings.AutoNegAdvertisedFlowControl, HWX_FLOW_CONTROL_NONE);
    EXPECT_EQ(settings.LoopbackMode, HWX_LOOPBACK_MODE_NONE);
    EXPECT_TRUE(settings.WaitForAutoNegToComplete);
    EXPECT_THAT(DriverLog(), HasSubstr("_HwxDalvSetDefaultLinkSettings - link settings:\n"));
    if (c.refused) {
      EXPECT_THAT(DriverLog(), HasSubstr("ERROR: Cannot get PHY abilities - AQ cmd failed 0x"));
    }
  }
  // Put back so that whatever still uses the handle after the loop sees the kind of board it was
  // opened as.
  hw(handle).mac.is_fpga = FALSE;
}

}  // namespace dalvfilterstest
