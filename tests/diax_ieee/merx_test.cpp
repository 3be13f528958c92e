// The 10G family's test modes on the simulated T312: the serial-link types
// 31-46 on the MAC's test registers and the analog front end, the copper
// PHY's 1000BASE-T, 10GBASE-T and 100BASE-TX test modes per vendor, and the
// stop.
#include <gmock/gmock.h>

#include <algorithm>

#include "cardtest.h"
#include "ieeetest.h"
#include "merx/merx_ieee.h"
#include "module3/merx_i.h"

namespace {

constexpr uint64_t kTestControl = 0x42A0, kLanes = 0x42B8, kPatternLow = 0x42C4,
                   kPatternHigh = 0x42C8, kPrbsControl = 0x42F0;
constexpr HWX_LINK_MODE kSfi = 16, kKr = 17, kKx4 = 12;
// Bits 25 to 28, which each expected lanes value keeps; the test bits lie above them, in 29 to 31.
constexpr UINT32 kLaneBits = 0x1E000000;
constexpr uint64_t kMillisecond = cardtest::kMillisecond;

class MerxIeeeTest : public cardtest::DiaxNodeTest {
 protected:
  HWX_ADAPTER_HANDLE handle() { return node_->AdapterHandle; }
  void SetMode(HWX_LINK_MODE mode) {
    ASSERT_EQ(HwxSetLinkMode(handle(), mode), HWX_STATUS_SUCCESS);
    // Gives the mode change 100 ms on the virtual clock before it is read back.
    HwxDelayMilliseconds(100);
    ASSERT_EQ(HwxGetLinkMode(handle()), mode);
  }
  // A write of one of the serial test registers: offset, value, time.
  struct RegisterWrite {
    uint64_t offset;
    UINT32 value;
    uint64_t time;
  };
  // Picks the writes to four test registers of function 0 out of the machine's log since its last
  // clear, in order. Other register traffic is left out, so tests can address the result by index;
  // kPrbsControl is not among the four.
  std::vector<RegisterWrite> SerialWrites() {
    std::vector<RegisterWrite> writes;
    for (const hwxsim::Operation& op : machine_.log().Select("mmio-write", "nic0"))
      if (op.function == 0 && op.bar == 0 &&
          (op.address == kTestControl || op.address == kLanes || op.address == kPatternLow ||
           op.address == kPatternHigh))
        writes.push_back({op.address, static_cast<UINT32>(op.value), op.time});
    return writes;
  }
  UINT8 Analog(UINT32 page, UINT32 reg) {
    UINT8 value = 0;
    EXPECT_EQ(HwxReadAnalogReg8(handle(), page, reg, &value), HWX_STATUS_SUCCESS);
    return value;
  }
  void SetAnalog(UINT32 page, UINT32 reg, UINT8 value) {
    EXPECT_EQ(HwxWriteAnalogReg8(handle(), page, reg, value), HWX_STATUS_SUCCESS);
  }
};

struct SerialCase {
  UINT32 type;
  HWX_LINK_MODE mode;
  std::array<UINT32, 2> user;
  // control holds only bit 0, which the test joins with the link mode's bits; the other three are
  // whole register values.
  UINT32 control, lanes, low, high;  // r1-r4 written back
};

// Each type's four registers, written back in order 1 ms apart after the
// opening stop cleared the test bits.
TEST_F(MerxIeeeTest, SerialTypesWriteTheTestRegistersInOrder) {
  hwxsim::T312Config config;
  config.role = hwxsim::T312Role::kBackplane;
  OpenNode(config);
  // 0xAAAA and 0xBBBB are the words the loop puts in the pattern registers beforehand, so a row
  // that expects them says the type leaves the pattern alone. Type 46 does so when both user words
  // are zero and otherwise writes them. Types 33 and 34 bring their own pattern and control bit in
  // the KX4 mode, but in the KR and SFI rows they set only a lanes bit.
  const SerialCase cases[] = {
      {42, kKx4, {}, 1, kLaneBits | 0x80000000, 0x00FFFFFF, 0xFFF},
      {43, kKx4, {}, 1, kLaneBits | 0x80000000, 0, 0},
      {44, kKx4, {}, 1, kLaneBits | 0x80000000, 0x0FAAAB05, 0x155},
      {45, kKx4, {}, 1, kLaneBits | 0x80000000, 0x0FAC14FA, 0x305},
      {33, kKx4, {}, 1, kLaneBits | 0x80000000, 0x307C1F07, 0x307},
      {34, kKx4, {}, 1, kLaneBits | 0x80000000, 0x15555555, 0x155},
      {32, kKx4, {}, 1, kLaneBits | 0xC0000000, 0xAAAA, 0xBBBB},
      {31, kKx4, {}, 1, kLaneBits | 0xE0000000, 0xAAAA, 0xBBBB},
      {46, kKx4, {0, 0}, 1, kLaneBits | 0x80000000, 0xAAAA, 0xBBBB},
      {46, kKx4, {0x1234, 0x5678}, 1, kLaneBits | 0x80000000, 0x1234, 0x5678},
      {36, kKx4, {}, 0, kLaneBits, 0xAAAA, 0xBBBB},
      {39, kKx4, {}, 0, kLaneBits, 0xAAAA, 0xBBBB},
      {41, kKx4, {}, 0, kLaneBits, 0xAAAA, 0xBBBB},
      {33, kKr, {}, 0, kLaneBits | 0x80000000, 0xAAAA, 0xBBBB},
      {34, kSfi, {}, 0, kLaneBits | 0x80000000, 0xAAAA, 0xBBBB},
  };
  for (const SerialCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << " in mode " << c.mode);
    SetMode(c.mode);
    // 0x42A0 is also the link control: its other bits keep the link mode.
    const UINT32 link = Peek(kTestControl) & ~1u;
    // Sets the test bits first so that the opening stop has something to clear: lanes starts at
    // 0xFE000000 and must come down to 0x1E000000.
    Poke(kTestControl, link | 1);
    Poke(kLanes, kLaneBits | 0xE0000000);
    Poke(kPatternLow, 0xAAAA);
    Poke(kPatternHigh, 0xBBBB);
    // Cleared after the preparation, so that writes[0] is the first write of the set-up itself.
    machine_.log().Clear();
    IEEE_TEST_PARAMETERS parameters{};
    parameters.UserPattern[0] = c.user[0];
    parameters.UserPattern[1] = c.user[1];
    EXPECT_EQ(_IeeeMerxSetupTest(node_, c.type, &parameters), HWX_STATUS_SUCCESS);
    EXPECT_EQ(parameters.TrafficMode, 0u);
    const std::vector<RegisterWrite> writes = SerialWrites();
    // Two writes from the stop and the four final ones are the least a type can give; this also
    // keeps the iterator below within the vector.
    ASSERT_GE(writes.size(), 6u);
    EXPECT_EQ(writes[0].offset, kTestControl) << "the stop first";
    EXPECT_EQ(writes[0].value, link);
    EXPECT_EQ(writes[1].value, kLaneBits);
    const auto last = writes.end() - 4;
    const std::vector<uint64_t> order = {kTestControl, kLanes, kPatternLow, kPatternHigh};
    const std::vector<UINT32> values = {link | c.control, c.lanes, c.low, c.high};
    for (size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(last[i].offset, order[i]) << i;
      EXPECT_EQ(last[i].value, values[i]) << i;
      // The first of the four has no gap to check. The division drops fractions, so a gap from 1
      // ms to just under 2 ms passes.
      if (i > 0) {
        EXPECT_EQ((last[i].time - last[i - 1].time) / kMillisecond, 1u) << i;
      }
    }
    if (c.type == 31) {
      // Type 31 puts two lanes writes between the stop and the final four, 0x9E000000 and then
      // 0xFE000000, which makes eight.
      ASSERT_EQ(writes.size(), 8u);
      EXPECT_EQ(writes[2].value, kLaneBits | 0x80000000) << "fixed pattern source at once";
      EXPECT_EQ(writes[3].value, kLaneBits | 0xE0000000);
      EXPECT_EQ((writes[3].time - writes[2].time) / kMillisecond, 1u);
    }
  }
}

TEST_F(MerxIeeeTest, SerialTypesSetTheAnalogFrontEnd) {
  hwxsim::T312Config config;
  config.role = hwxsim::T312Role::kBackplane;
  OpenNode(config);
  struct Case {
    UINT32 type;
    HWX_LINK_MODE mode;
    // Named by page and register: p3r0 is the value expected in page 3, register 0.
    UINT8 p3r0, p1r3, p2r19, p1r30;
    bool prbs;
  };
  // The loop starts the four registers at 0x85, 0x83, 0x99 and 0x35, so an expectation equal to
  // its start means untouched. Type 35 turns 0x85 into 0xA5 and 0x83 into 0x88 and leaves the
  // other two; type 38 changes only page 1, register 30, from 0x35 to 0x05.
  const Case cases[] = {
      {35, kKx4, 0xA5, 0x88, 0x99, 0x35, false}, {33, kKr, 0xA5, 0x88, 0x99, 0x35, false},
      {34, kSfi, 0xA5, 0x81, 0x99, 0x35, false}, {34, kKr, 0xA5, 0x81, 0x99, 0x35, false},
      {37, kKx4, 0x85, 0x83, 0xD9, 0x05, false}, {38, kKx4, 0x85, 0x83, 0x99, 0x05, false},
      {40, kKx4, 0x85, 0x83, 0x81, 0x25, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << " in mode " << c.mode);
    SetMode(c.mode);
    // Written after SetMode, so that values a mode change may leave there do not count.
    SetAnalog(3, 0, 0x85);
    SetAnalog(1, 3, 0x83);
    SetAnalog(2, 19, 0x99);
    SetAnalog(1, 30, 0x35);
    Poke(kPrbsControl, 0x1);
    IEEE_TEST_PARAMETERS parameters{};
    EXPECT_EQ(_IeeeMerxSetupTest(node_, c.type, &parameters), HWX_STATUS_SUCCESS);
    EXPECT_EQ(Analog(3, 0), c.p3r0);
    EXPECT_EQ(Analog(1, 3), c.p1r3);
    EXPECT_EQ(Analog(1, 30), c.p1r30);
    EXPECT_EQ(Analog(2, 19), c.p2r19);
    // Type 40 adds bit 19 and keeps the bit 0 set before, giving 0x80001; the other types leave
    // the register at 0x1.
    EXPECT_EQ(Peek(kPrbsControl), c.prbs ? 0x80001u : 0x1u);
  }
}

// The copper PHY's test modes by vendor; the opening stop's writes and the
// set-up's, as the PHY took them (clause 45: device and register).
class MerxCopperTest : public MerxIeeeTest {
 protected:
  void OpenCopper() {
    hwxsim::T312Config config;
    config.device = HWX_T312_COPPER_DEVICE_ID;
    config.phy.logWrites = true;
    // Starting values with the test bits set, so that clearing them shows: register 132 goes from
    // 0xFC01 to 0x0001, and register 315 from 0x7FFF to 0x1FFF. A PHY reset brings these values
    // back.
    config.phy.registers = {{29, 0xC501, 0xE003}, {1, 132, 0xFC01}, {30, 315, 0x7FFF}};
    OpenNode(config);
  }
  void UsePhy(UINT32 identifier) {
    // The PHY takes the identifier; the family's record of it follows (the
    // family identifies its PHY once).
    model().phy(0)->SetIdentifier(identifier);
    _HwxMerxHw(handle())->phy.id = identifier;
    // Both logs are emptied because TestModeWrites reads the PHY's and SerialWrites the machine's.
    model().phy(0)->ClearWrites();
    machine_.log().Clear();
  }
  struct PhyWrite {
    unsigned device;
    uint16_t number, value;
    bool operator==(const PhyWrite&) const = default;
  };
  // Keeps the three test mode registers and the PHY control register {1, 0}, whose 0x8000 is the
  // reset. The tests compare the whole list, so writes to other registers must be filtered out.
  std::vector<PhyWrite> TestModeWrites() {
    std::vector<PhyWrite> writes;
    for (const hwxsim::MdioTimedWrite& w : model().phy(0)->writes())
      if ((w.device == 29 && w.number == 0xC501) || (w.device == 1 && w.number == 132) ||
          (w.device == 30 && w.number == 315) || (w.device == 1 && w.number == 0))
        writes.push_back({w.device, w.number, w.value});
    return writes;
  }
};

TEST_F(MerxCopperTest, PhyTestModesPerVendor) {
  OpenCopper();
  struct Case {
    const char* name;
    UINT32 identifier;
    UINT32 type;
    HWX_STATUS status;
    std::vector<PhyWrite> writes;
  };
  // The opening stop of the 0x03A1/0x0154 PHYs on a T312: test bits off,
  // register 132's bits 15-10 cleared, the PHY reset (registers back to
  // their defaults).
  const std::vector<PhyWrite> stop03A1 = {{29, 0xC501, 0x0000}, {1, 132, 0x0001}, {1, 0, 0x8000}};
  // Takes the stop's list by value, so the shared list stays as it is for the next case.
  auto then = [](std::vector<PhyWrite> head, std::initializer_list<PhyWrite> tail) {
    head.insert(head.end(), tail);
    return head;
  };
  // This stop clears bits 14 and 13 and does not reset the PHY.
  const std::vector<PhyWrite> stop00A1 = {{30, 315, 0x1FFF}};
  // After a reset, register 0xC501 is back at 0xE003 and the mode is built from that: type 15
  // clears the top three bits for 0x0003, type 19 keeps only bit 15 of them for 0x8003, and type
  // 12 changes the low bits for 0xE002. Register 132 likewise starts from 0xFC01. A type that is
  // not supported still expects the stop's writes, since the stop runs before the type is refused.
  const Case cases[] = {
      {"0x03A1 type 15", 0x03A1B4A0, 15, 0, then(stop03A1, {{29, 0xC501, 0x0003}})},
      {"0x0154 type 19", 0x01540242, 19, 0, then(stop03A1, {{29, 0xC501, 0x8003}})},
      {"0x00A1 type 16", 0x00A19410, 16, 0, then(stop00A1, {{30, 315, 0x8000}, {30, 315, 0x2000}})},
      {"0x03A1 type 20", 0x03A1B4A0, 20, 0, then(stop03A1, {{1, 132, 0xFC01 | 0x2000}})},
      {"0x03A1 type 23", 0x03A1B4A0, 23, 0, then(stop03A1, {{1, 132, 0xFC01 | 0x8400}})},
      {"0x00A1 type 30", 0x00A19410, 30, 0, then(stop00A1, {{1, 132, 0xFC01 | 0xE000}})},
      {"0x03A1 type 10", 0x03A1B4A0, 10, 0, then(stop03A1, {{29, 0xC501, 0xE003}})},
      {"0x0154 type 12", 0x01540242, 12, 0, then(stop03A1, {{29, 0xC501, 0xE002}})},
      {"0x0154 type 14", 0x01540242, 14, 0, then(stop03A1, {{29, 0xC501, 0xE000}})},
      {"0x00A1 type 11", 0x00A19410, 11, DIAX_TEST_MODE_NOT_SUPPORTED, stop00A1},
      {"0x03A1 type 5", 0x03A1B4A0, 5, DIAX_TEST_MODE_NOT_SUPPORTED, stop03A1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UsePhy(c.identifier);
    IEEE_TEST_PARAMETERS parameters{};
    EXPECT_EQ(_IeeeMerxSetupTest(node_, c.type, &parameters), c.status);
    EXPECT_EQ(TestModeWrites(), c.writes);
    // The 0x0154 PHY is excepted because its stop on a T312 also clears the serial test bits, as
    // StopsPerVendorAndMacType expects.
    EXPECT_TRUE(SerialWrites().empty() || c.identifier == 0x01540242)
        << "the serial test bits are left to ports without these PHYs";
  }
}

// 250 ms between register 132's read and its write; the stop's PHY reset
// waits 500 ms and every stop 300 ms.
TEST_F(MerxCopperTest, TenGigabitTestModeWaits) {
  OpenCopper();
  UsePhy(0x03A1B4A0);
  IEEE_TEST_PARAMETERS parameters{};
  EXPECT_EQ(_IeeeMerxSetupTest(node_, 25, &parameters), HWX_STATUS_SUCCESS);
  const std::vector<hwxsim::MdioTimedWrite>& writes = model().phy(0)->writes();
  ASSERT_GE(writes.size(), 2u);
  // The mode write is the last one and the PHY reset the one just before it, so their distance
  // spans all three waits, 1050 ms together.
  const hwxsim::MdioTimedWrite& reset = writes[writes.size() - 2];
  const hwxsim::MdioTimedWrite& mode = writes.back();
  EXPECT_EQ(mode.value, 0xFC01 | 0x9000);
  EXPECT_EQ((mode.time - reset.time) / kMillisecond, 500u + 300u + 250u);
}

TEST_F(MerxCopperTest, StopsPerVendorAndMacType) {
  OpenCopper();
  struct Case {
    const char* name;
    UINT32 identifier;
    HWX_MAC_TYPE macType;
    std::vector<PhyWrite> phyWrites;
    // Whether the stop also clears the serial test bits: on a T312 the 0x0154 and Marvell PHYs
    // expect it, while on a T315 the 0x0154 PHY does not.
    bool serialCleared;
  };
  const Case cases[] = {
      {"0x00A1", 0x00A19410, HWX_MAC_TYPE_MERX_T312, {{30, 315, 0x1FFF}}, false},
      {"0x03A1 on a T312",
       0x03A1B4A0,
       HWX_MAC_TYPE_MERX_T312,
       {{29, 0xC501, 0}, {1, 132, 0x0001}, {1, 0, 0x8000}},
       false},
      {"0x0154 on a T312",
       0x01540252,
       HWX_MAC_TYPE_MERX_T312,
       {{29, 0xC501, 0}, {1, 132, 0x0001}, {1, 0, 0x8000}},
       true},
      {"0x0154 on a T315",
       0x01540252,
       HWX_MAC_TYPE_MERX_T315,
       {{29, 0xC501, 0}, {1, 132, 0x0001}},
       false},
      {"Marvell on a T312", 0x01410CC0, HWX_MAC_TYPE_MERX_T312, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UsePhy(c.identifier);
    node_->AdapterHandle->HwxMacType = c.macType;
    // Bit 0 is the test bit and bit 1 a bystander: a stop that clears the serial bits must leave
    // 0x2, not 0.
    Poke(kTestControl, 0x3);
    Poke(kLanes, kLaneBits | 0xE0000000);
    const uint64_t start = machine_.clock().Now();
    EXPECT_EQ(_IeeeMerxDisableTestBits(node_), HWX_STATUS_SUCCESS);
    // Put back before the checks, so the override covers only the stop and the next case starts
    // from a T312 again.
    node_->AdapterHandle->HwxMacType = HWX_MAC_TYPE_MERX_T312;
    EXPECT_EQ(TestModeWrites(), c.phyWrites);
    EXPECT_EQ(Peek(kTestControl), c.serialCleared ? 0x2u : 0x3u);
    EXPECT_EQ(Peek(kLanes), c.serialCleared ? kLaneBits : kLaneBits | 0xE0000000);
    // Only the lists with the {1, 0} write have three entries. Those stops take 500 ms for the
    // reset and 300 ms for the stop itself; the bounds are minimums, as register accesses may add
    // time.
    const bool reset = c.phyWrites.size() == 3;
    EXPECT_GE((machine_.clock().Now() - start) / kMillisecond, reset ? 800u : 300u);
  }
}

// A register-132 access that fails is the stop's answer.
TEST_F(MerxCopperTest, AFailingRegister132AccessIsTheStopsAnswer) {
  OpenCopper();
  UsePhy(0x03A1B4A0);
  UINT32 identifier = 0;
  // Asked for while the bus still answers, so the stop meets the stuck bus with the PHY already
  // identified.
  EXPECT_EQ(HwxGetPhyId(handle(), &identifier), HWX_STATUS_SUCCESS);
  model().StickMdioBusy(true);
  EXPECT_NE(_IeeeMerxDisableTestBits(node_), HWX_STATUS_SUCCESS);
  model().StickMdioBusy(false);
  // With the bus free again the stop succeeds, so the earlier failure does not linger.
  EXPECT_EQ(IeeeStopTest(node_), HWX_STATUS_SUCCESS) << "through the family";
}

}  // namespace

namespace {

// A serial-link run with the caller's two pattern words holds the pattern
// until the stop flag, then the stop clears the test bits.
TEST_F(MerxIeeeTest, SerialLinkRunHoldsTheUserPatternUntilTheStop) {
  hwxsim::T312Config config;
  config.role = hwxsim::T312Role::kBackplane;
  OpenNode(config);
  DIAX_STOP_FLAG stop = 0;
  machine_.log().Clear();
  {
    // The run returns only once the flag is raised, so the timer must be registered before it; the
    // block then ends the timer while the flag still exists.
    ieeetest::StopAfter timer(&stop, 2000);
    EXPECT_EQ(DiaxPerformIeeeHssTest(node_, 46, 0x1234, 0x5678, &stop), HWX_STATUS_SUCCESS);
  }
  EXPECT_EQ(stop, 1u);
  // The stop clears bit 0 of the control register and the top three lanes bits but not the pattern
  // words, so these can still be read after the run.
  EXPECT_EQ(Peek(kPatternLow), 0x1234u);
  EXPECT_EQ(Peek(kPatternHigh), 0x5678u);
  EXPECT_EQ(Peek(kTestControl) & 1, 0u) << "stopped";
  EXPECT_EQ(Peek(kLanes) & 0xE0000000, 0u);
  const std::vector<RegisterWrite> writes = SerialWrites();
  ASSERT_FALSE(writes.empty());
  // From the opening stop's first write to the closing stop's last. The bound is below 2000 ms
  // because the timer is already running when the first of them is made.
  EXPECT_GE((writes.back().time - writes.front().time) / kMillisecond, 1500u) << "held";
}

}  // namespace
