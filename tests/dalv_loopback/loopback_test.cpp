// The 40G adapter's loopback modes on the simulated card: MAC loopback on
// each chip and port kind with a frame coming back, the link control's bits
// put back per adapter, the per-port settings of all four ports, the port
// offset in debug and blank mode, switch loopback with its VEB, FPGA boards,
// the 10GBASE-T board's copper PHY loopbacks and line loopback.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "dalvframetest.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxtxrx.h"
#include "hwxsim/t401loopback.h"
#include "module5/dalv_aq_switch.h"
#include "module5/dalv_loopback_i.h"

namespace dalv_loopback {

using dalvtest::kAllFlags;
using dalvtest::kMillisecond;
using dalvtest::kToolFlags;
using ::testing::HasSubstr;
using ::testing::Not;

// The library's own admin queue, NVM and flash: firmware's register access
// needs a queue up.
constexpr UINT32 kQueueFlags = 0x70000000;
constexpr UINT16 kFirstChip = 0x740A;
constexpr UINT16 kSecondChip = 0x7440;
constexpr UINT16 kFpgaBoard = 0x7411;
constexpr UINT16 kCopperBoard = 0x7407;
// Port 0's copy of a per-port register. In normal mode port 1's copy lies 4 bytes further, here at
// 0x8C264, and the two registers below are spaced the same way.
constexpr uint32_t kLinkControl = 0x8C260;
constexpr uint32_t kFortyGLoopback = 0x1E3050;
constexpr uint32_t kMacLoopback = 0x1E2000;
constexpr uint32_t kPortLoopback0 = 0x8E040;
constexpr uint32_t kPortLoopback1 = 0x8E044;
// Ports 2 and 3 have no direct register like the two above. The address of the wanted word,
// kIndirectWord, goes into this one first, and both ports then share that single word.
constexpr uint32_t kIndirectAddress = 0xA4038;
constexpr uint32_t kIndirectWord = 0xF0009038;
// Bits 29 and 8-10, together 0x20000700: the part of the link control that switching MAC loopback
// off must bring back from before. The bits outside it are not restored.
constexpr uint32_t kRestoredBits = 1u << 29 | 0x700;
constexpr UINT32 kLoopbackMask = HWX_DEBUG_MASK_RESET_DELAY;

// The helpers look at the result from two sides. ModeOf asks the library which mode it detects,
// while SwitchId and RegisterWritesForTheHost read the simulated card and its log, so a test can
// tell a wrong report from a wrong setting.
class DalvLoopbackTest : public dalvtest::DalvFrameTest {
 protected:
  static HWX_LOOPBACK_MODE ModeOf(HWX_ADAPTER_HANDLE handle) {
    // Starts as the count, which is no real mode, so a query that fails without writing its result
    // cannot pass for the expected mode.
    HWX_LOOPBACK_MODE mode = HWX_LOOPBACK_MODE_COUNT;
    EXPECT_EQ(_HwxDalvGetLoopbackMode(handle, &mode), HWX_STATUS_SUCCESS);
    return mode;
  }
  // The VSI's switch_id as the card keeps it.
  uint16_t SwitchId(HWX_ADAPTER_HANDLE handle, size_t card = 0) {
    // The VSI is looked up by the SEID the adapter holds. If the card has no such VSI the answer
    // is 0, and a check for set bits then fails instead of crashing.
    const hwxsim::T401Vsi* vsi =
        model(card).lan().embeddedSwitch().vsi(static_cast<uint16_t>(dalv(handle).VsiSeid));
    return vsi == nullptr ? 0 : vsi->switchId();
  }
  // A running total over the whole log, so callers take it before and after a step and compare.
  size_t RegisterWritesForTheHost() {
    return machine_.log().Select(hwxsim::OperationKind("aq-register-write")).size();
  }
};

// ---------------------------------------------------------------------------
// MAC loopback.

TEST_F(DalvLoopbackTest, MacLoopbackBringsFramesBackOnEachChipAndPortKind) {
  // A port is 40 Gb/s-capable by the link settings it was opened with.
  struct Case {
    const char* name;
    UINT16 device;
    BOOLEAN fortyG;
    uint32_t loopbackRegister;
    uint32_t loopbackBit;
    uint32_t speedBits;
    // Whether MAC loopback itself needs a VEB: only the second chip is expected to get one.
    bool veb;
  };
  const Case cases[] = {
      {"first chip, 40 Gb/s port", kFirstChip, TRUE, kFortyGLoopback, 1u << 0, 0x500, false},
      {"first chip, other port", kFirstChip, FALSE, kMacLoopback, 1u << 15, 0x400, false},
      {"second chip", kSecondChip, TRUE, kFortyGLoopback, 1u << 0, 0x500, true},
  };
  // One card is built per case in the same order, so the index of a case is also the index of its
  // card.
  std::vector<hwxsim::T401Config> configs;
  for (const Case& c : cases) configs.push_back({.device = c.device});
  BuildCards(configs);
  for (size_t card = 0; card < std::size(cases); ++card) {
    const Case& c = cases[card];
    SCOPED_TRACE(c.name);
    HWX_ADAPTER_HANDLE handle = OpenPf(card, 0);
    ASSERT_NE(handle, nullptr);
    // Overrides what opening the port found, so the case decides which loopback register is used:
    // bit 0 of 0x1E3050 when TRUE, bit 15 of 0x1E2000 when FALSE. It must be set before the mode
    // is.
    dalv(handle).Is40GbCapable = c.fortyG;
    hwxsim::RegisterFile& registers = model(card).registers(0);
    // Bit 23 is set beforehand to show that loopback does not keep it: the check below wants
    // exactly 0x40000000 plus the speed bits, 0x40000500 on a 40 Gb/s port.
    registers.Poke(kLinkControl, 0x00800000);
    // Proves that frames do not come back without loopback; otherwise the positive check below
    // would mean nothing.
    EXPECT_FALSE(FrameComesBack(handle, 1));

    ASSERT_TRUE(_HwxDalvSetLoopbackMode(handle, HWX_LOOPBACK_MODE_MAC));
    EXPECT_EQ(ModeOf(handle), HWX_LOOPBACK_MODE_MAC);
    EXPECT_EQ(registers.Peek(c.loopbackRegister) & c.loopbackBit, c.loopbackBit);
    EXPECT_EQ(registers.Peek(kLinkControl), 0x40000000u | c.speedBits);
    EXPECT_EQ(registers.Peek(kPortLoopback0), 7u);
    EXPECT_EQ(model(card).lan().embeddedSwitch().PfVeb(0).has_value(), c.veb);
    EXPECT_EQ(SwitchId(handle, card) & 0x4000, 0x4000);
    EXPECT_TRUE(FrameComesBack(handle, 2));

    ASSERT_TRUE(_HwxDalvSetLoopbackMode(handle, HWX_LOOPBACK_MODE_NONE));
    EXPECT_EQ(ModeOf(handle), HWX_LOOPBACK_MODE_NONE);
    EXPECT_EQ(registers.Peek(c.loopbackRegister) & c.loopbackBit, 0u);
    // Switching off leaves 1 here, not 0.
    EXPECT_EQ(registers.Peek(kPortLoopback0), 1u);
    EXPECT_FALSE(model(card).lan().embeddedSwitch().PfVeb(0).has_value());
    EXPECT_FALSE(FrameComesBack(handle, 3));
  }
}

// Each adapter keeps the link control it found: two ports in loopback at
// once each get their own bits 29 and 8-10 back, whichever goes first.
TEST_F(DalvLoopbackTest, MacLoopbackOffPutsBackEachPortsOwnLinkControlBits) {
  Build({.device = kFirstChip});
  HWX_ADAPTER_HANDLE port0 = OpenPf(0, 0, kQueueFlags);
  HWX_ADAPTER_HANDLE port1 = OpenPf(0, 1, kQueueFlags);
  ASSERT_NE(port0, nullptr);
  ASSERT_NE(port1, nullptr);
  // The two values, 0x20000311 and 0x10000500, differ in bits 29, 9 and 10, so giving one port the
  // other's saved bits would fail the test. The bits outside the restored mask are there to catch
  // a restore of the whole register.
  const uint32_t before0 = 0x20000300 | 0x00000011;
  const uint32_t before1 = 0x00000500 | 0x10000000;
  // The link controls are the card's: every PF's file shows them.
  for (uint8_t pf = 0; pf < 2; ++pf) {
    Poke(kLinkControl, before0, pf);
    Poke(kLinkControl + 4, before1, pf);
  }
  // Both ports go on before either goes off. With a single saved copy for the card, port 1's value
  // would overwrite port 0's here and port 0 would get the wrong bits back.
  ASSERT_TRUE(_HwxDalvSetLoopbackMode(port0, HWX_LOOPBACK_MODE_MAC));
  ASSERT_TRUE(_HwxDalvSetLoopbackMode(port1, HWX_LOOPBACK_MODE_MAC));
  EXPECT_EQ(Peek(kPortLoopback1), 7u);
  // Read while both loopbacks are on, because the bits outside the mask are compared with what
  // loopback wrote and not with the values poked at the start.
  const uint32_t on0 = Peek(kLinkControl);
  const uint32_t on1 = Peek(kLinkControl + 4);
  ASSERT_TRUE(_HwxDalvSetLoopbackMode(port0, HWX_LOOPBACK_MODE_NONE));
  ASSERT_TRUE(_HwxDalvSetLoopbackMode(port1, HWX_LOOPBACK_MODE_NONE));
  for (const auto& [offset, before, on] :
       {std::tuple{kLinkControl, before0, on0}, std::tuple{kLinkControl + 4, before1, on1}}) {
    SCOPED_TRACE(offset);
    const uint32_t after = Peek(offset);
    EXPECT_EQ(after & kRestoredBits, before & kRestoredBits);
    // Everything else keeps what loopback wrote, but its loopback bit 30.
    EXPECT_EQ(after & ~kRestoredBits, on & ~kRestoredBits & ~0x40000000u);
  }
  EXPECT_EQ(Peek(kPortLoopback1), 1u);
}

// Ports 2 and 3 reach their setting through the indirect pair: each sets
// and clears only its own bits.
TEST_F(DalvLoopbackTest, PortsTwoAndThreeSetTheirBitsThroughTheIndirectPair) {
  Build({.device = kFirstChip, .functions = 4});
  HWX_ADAPTER_HANDLE port2 = OpenPf(0, 2, kQueueFlags);
  HWX_ADAPTER_HANDLE port3 = OpenPf(0, 3, kQueueFlags);
  ASSERT_NE(port2, nullptr);
  ASSERT_NE(port3, nullptr);
  hwxsim::T401Loopbacks& loopbacks = model().loopbacks();
  // The MAC step is called directly, without the mode logic around it. Port 2 owns bits 1 and 2
  // (0x06) and port 3 bits 4 and 5 (0x30), so the shared word goes 0x06, 0x36, 0x30, 0. A plain
  // write instead of a read-modify-write would lose the other port's bits at the second or third
  // step.
  ASSERT_TRUE(_HwxDalvSetLoopbackModeMac(port2, TRUE));
  EXPECT_EQ(Peek(kIndirectAddress), kIndirectWord);
  EXPECT_EQ(loopbacks.IndirectWord(kIndirectWord), 0x6u);
  ASSERT_TRUE(_HwxDalvSetLoopbackModeMac(port3, TRUE));
  EXPECT_EQ(loopbacks.IndirectWord(kIndirectWord), 0x36u);
  ASSERT_TRUE(_HwxDalvSetLoopbackModeMac(port2, FALSE));
  EXPECT_EQ(loopbacks.IndirectWord(kIndirectWord), 0x30u);
  ASSERT_TRUE(_HwxDalvSetLoopbackModeMac(port3, FALSE));
  EXPECT_EQ(loopbacks.IndirectWord(kIndirectWord), 0u);
  // Still 0: ports 2 and 3 must not touch port 0's register, where a loopback switched off would
  // have left 1.
  EXPECT_EQ(Peek(kPortLoopback0), 0u);
}

// With the firmware in debug mode or a blank NVM every port uses port 0's
// copy of the per-port registers.
TEST_F(DalvLoopbackTest, DebugAndBlankModeUsePortOffsetZero) {
  std::vector<uint16_t> blank = hwxsim::T401DefaultNvm();
  // Only the first word is blanked and the rest stays the default image; that is enough for the
  // card to count as blank.
  blank[0] = 0xFFFF;
  BuildCards({{.device = kFirstChip, .debugMode = true},
              {.device = kFirstChip, .nvm = blank},
              {.device = kFirstChip}});
  const struct {
    const char* name;
    uint32_t offset;
  } cases[] = {{"debug mode", 0}, {"blank NVM", 0}, {"normal", 4}};
  for (size_t card = 0; card < std::size(cases); ++card) {
    SCOPED_TRACE(cases[card].name);
    // Port 1 is used because port 0's offset is 0 in any mode and could not show a difference.
    HWX_ADAPTER_HANDLE port1 = OpenPf(card, 1, kQueueFlags);
    ASSERT_NE(port1, nullptr);
    EXPECT_EQ(_HwxDalvPortRegisterOffset(port1), cases[card].offset);
    dalv(port1).Is40GbCapable = TRUE;
    ASSERT_TRUE(_HwxDalvSetLoopbackModeMac(port1, TRUE));
    hwxsim::RegisterFile& registers = model(card).registers(1);
    EXPECT_EQ(registers.Peek(kFortyGLoopback + cases[card].offset), 1u);
    EXPECT_EQ(registers.Peek(kLinkControl + cases[card].offset) & 0x40000000u, 0x40000000u);
    // The same register in all three cases: this one goes by the port's number, while the two
    // above follow the offset, which is 0 in debug and blank mode.
    EXPECT_EQ(registers.Peek(kPortLoopback1), 7u);
  }
}

// ---------------------------------------------------------------------------
// Switch loopback.

TEST_F(DalvLoopbackTest, SwitchLoopbackPutsAVebUnderTheVsi) {
  Build({.device = kFirstChip});
  HWX_ADAPTER_HANDLE handle = OpenPf(0, 0);
  ASSERT_NE(handle, nullptr);
  ASSERT_TRUE(_HwxDalvSetLoopbackMode(handle, HWX_LOOPBACK_MODE_SWITCH));
  EXPECT_TRUE(dalv(handle).IsVsiLbEnabled);
  const std::optional<uint16_t> veb = model().lan().embeddedSwitch().PfVeb(0);
  ASSERT_TRUE(veb.has_value());
  EXPECT_EQ(dalv(handle).VebCtx.seid, *veb);
  // Switch loopback needs both bits, 0x4000 and 0x2000. The MAC loopback test above asks only for
  // 0x4000.
  EXPECT_EQ(SwitchId(handle) & 0x6000, 0x6000);
  EXPECT_EQ(ModeOf(handle), HWX_LOOPBACK_MODE_SWITCH);

  // MAC loopback takes the switch loopback's place.
  ASSERT_TRUE(_HwxDalvSetLoopbackMode(handle, HWX_LOOPBACK_MODE_MAC));
  EXPECT_FALSE(dalv(handle).IsVsiLbEnabled);
  EXPECT_FALSE(model().lan().embeddedSwitch().PfVeb(0).has_value());
  EXPECT_EQ(ModeOf(handle), HWX_LOOPBACK_MODE_MAC);
  ASSERT_TRUE(_HwxDalvSetLoopbackMode(handle, HWX_LOOPBACK_MODE_NONE));
  EXPECT_EQ(ModeOf(handle), HWX_LOOPBACK_MODE_NONE);
}

// The driver's record and the card disagree here: the VEB is deleted behind the driver's back.
// Switching off must still succeed, clear the VSI's 0x2000 bit and forget the SEID, or the adapter
// would stay stuck in switch loopback.
TEST_F(DalvLoopbackTest, SwitchLoopbackOffAfterTheVebVanishedWarnsAndStillUpdatesTheVsi) {
  Build({.device = kFirstChip});
  HWX_ADAPTER_HANDLE handle = OpenPf(0, 0);
  ASSERT_NE(handle, nullptr);
  ASSERT_TRUE(_HwxDalvSetLoopbackMode(handle, HWX_LOOPBACK_MODE_SWITCH));
  // Copied now because switching off zeroes the context's SEID, and the expected warning still
  // needs the number.
  const UINT16 seid = dalv(handle).VebCtx.seid;
  ASSERT_EQ(dalv_aq_delete_element(&hw(handle), seid, nullptr), DALV_SUCCESS);
  EXPECT_EQ(SwitchId(handle) & 0x2000, 0x2000);
  HwxEnableDebugPrint(kLoopbackMask);
  MarkMessages();
  EXPECT_TRUE(_HwxDalvSetLoopbackMode(handle, HWX_LOOPBACK_MODE_NONE));
  // Room enough: the text with a four-digit SEID takes 54 characters and the terminating null.
  char warning[80];
  std::snprintf(warning, sizeof warning, "WARNING: Cannot find specified VEB with SEID: 0x%X.\n",
                seid);
  EXPECT_THAT(Messages(kLoopbackMask), HasSubstr(warning));
  EXPECT_EQ(SwitchId(handle) & 0x6000, 0x4000);
  EXPECT_EQ(dalv(handle).VebCtx.seid, 0);
  EXPECT_FALSE(dalv(handle).IsVsiLbEnabled);
}

// ---------------------------------------------------------------------------
// The mode asked for again, and FPGA boards.

TEST_F(DalvLoopbackTest, TheCurrentModeAgainChangesNothing) {
  Build({.device = kSecondChip});
  HWX_ADAPTER_HANDLE handle = OpenPf(0, 0);
  ASSERT_NE(handle, nullptr);
  for (const HWX_LOOPBACK_MODE mode : {HWX_LOOPBACK_MODE_NONE, HWX_LOOPBACK_MODE_MAC}) {
    SCOPED_TRACE(mode);
    // Brings the adapter into the mode; only the second, identical call below is measured.
    ASSERT_TRUE(_HwxDalvSetLoopbackMode(handle, mode));
    const size_t registerWrites = RegisterWritesForTheHost();
    const std::multiset<uint16_t> before = Opcodes();
    EXPECT_TRUE(_HwxDalvSetLoopbackMode(handle, mode));
    EXPECT_EQ(RegisterWritesForTheHost(), registerWrites);
    std::multiset<uint16_t> sent = Opcodes();
    // Subtracts the earlier commands one by one, leaving those of the repeated call. Erasing by
    // iterator removes a single entry, where erasing by value would drop all equal opcodes. It
    // relies on the later snapshot containing the whole earlier one.
    for (const uint16_t opcode : before) sent.erase(sent.find(opcode));
    // Only the reads of the current mode: the link status, the VSI and a
    // register.
    EXPECT_EQ(sent, (std::multiset<uint16_t>{0x0212, 0x0607, 0xFF03}));
  }
}

TEST_F(DalvLoopbackTest, FpgaBoardsOnlyKnowMacLoopback) {
  Build({.device = kFpgaBoard});
  HWX_ADAPTER_HANDLE handle = OpenPf(0, 0, kToolFlags);
  ASSERT_NE(handle, nullptr);
  HwxEnableDebugPrint(kLoopbackMask);
  // The order matters. MAC comes first and sets bit 15, each refused mode must then leave that bit
  // set, and NONE comes last to clear it.
  const struct {
    HWX_LOOPBACK_MODE mode;
    BOOLEAN result;
    uint32_t bit;
  } cases[] = {
      {HWX_LOOPBACK_MODE_MAC, TRUE, 1u << 15},     {HWX_LOOPBACK_MODE_PHY, FALSE, 1u << 15},
      {HWX_LOOPBACK_MODE_EXTERNAL, FALSE, 1u << 15}, {HWX_LOOPBACK_MODE_SWITCH, FALSE, 1u << 15},
      {HWX_LOOPBACK_MODE_PCS, FALSE, 1u << 15},    {HWX_LOOPBACK_MODE_NONE, TRUE, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    MarkMessages();
    EXPECT_EQ(_HwxDalvSetLoopbackMode(handle, c.mode), c.result);
    EXPECT_EQ(Peek(kMacLoopback) & (1u << 15), c.bit);
    const auto refused =
        HasSubstr("ERROR: Failed to set Loopback mode, only MAC loopback is supported on FPGA\n");
    if (c.result) {
      EXPECT_THAT(Messages(kLoopbackMask), Not(refused));
      EXPECT_EQ(ModeOf(handle), c.mode);
    } else {
      EXPECT_THAT(Messages(kLoopbackMask), refused);
    }
  }
  // The repeated call on the second chip sends this command to find its current mode; on the FPGA
  // board the mode must be found without it.
  EXPECT_TRUE(Opcodes().count(0x0607) == 0);
}

// ---------------------------------------------------------------------------
// The 10GBASE-T board's copper PHY loopbacks.

constexpr uint8_t kPhyAddress = 1;  // port 0's device 0

// Adds access to port 0's copper PHY. Phy() dereferences the model's pointer unchecked, so a test
// must build the copper board before calling it.
class DalvCopperLoopbackTest : public DalvLoopbackTest {
 protected:
  hwxsim::NvrPhy& Phy() { return *model().phys().nvrPhy(0, 0); }
  uint32_t LinkStatus(HWX_ADAPTER_HANDLE handle) {
    UINT32 value = 0;
    EXPECT_EQ(HwxReadMacRegister32(handle, hwxsim::t401::kLinkStatus, &value), HWX_STATUS_SUCCESS);
    return value;
  }
};

TEST_F(DalvCopperLoopbackTest, PhyAndExternalLoopbackTakeThePhyAndBringFramesBack) {
  Build({.device = kCopperBoard});
  HWX_ADAPTER_HANDLE handle = OpenPf(0, 0);
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(HwxGetPhyAddress(handle), kPhyAddress);
  HwxEnableDebugPrint(kLoopbackMask);
  const struct {
    HWX_LOOPBACK_MODE mode;
    const char* holds;
  } cases[] = {
      {HWX_LOOPBACK_MODE_PHY, "_HwxDalvEnablePhyLoopbackDrom: INFO PHY loopback set\n"},
      {HWX_LOOPBACK_MODE_EXTERNAL,
       "_HwxDalvEnableExternalLoopbackDrom: INFO external loopback set\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    // The link's own bits, as the port shows them without a loopback.
    const UINT32 linkBits = LinkStatus(handle) & hwxsim::t401::kLinkStatusLoopback;
    MarkMessages();
    ASSERT_TRUE(_HwxDalvSetLoopbackMode(handle, c.mode));
    EXPECT_THAT(Messages(kLoopbackMask), HasSubstr(c.holds));
    // The firmware must hand the PHY over while the loopback runs and get it back afterwards,
    // which the Off check below confirms.
    EXPECT_EQ(firmware().phyDebug(0), hwxsim::T401PhyDebug::All);
    EXPECT_EQ(LinkStatus(handle) & hwxsim::t401::kLinkStatusLoopback,
              hwxsim::t401::kLinkStatusLoopback);
    EXPECT_EQ(ModeOf(handle), c.mode);
    EXPECT_TRUE(FrameComesBack(handle, 1));

    ASSERT_TRUE(_HwxDalvSetLoopbackMode(handle, HWX_LOOPBACK_MODE_NONE));
    // Both PHY registers are checked after either mode, so a bit left behind by one loopback
    // cannot slip into the next round.
    EXPECT_EQ(Phy().Get(4, 0xC444), 0u);
    EXPECT_EQ(Phy().Get(1, 0xE400) & 0x8000, 0u);
    EXPECT_EQ(firmware().phyDebug(0), hwxsim::T401PhyDebug::Off);
    EXPECT_EQ(LinkStatus(handle) & hwxsim::t401::kLinkStatusLoopback, linkBits);
    EXPECT_EQ(ModeOf(handle), HWX_LOOPBACK_MODE_NONE);
    EXPECT_FALSE(FrameComesBack(handle, 2));
  }
}

// PHY loopback checks 5 times, external loopback 10 times, 1 s apart; a
// loopback that does not hold by then is switched off again and fails.
TEST_F(DalvCopperLoopbackTest, ALoopbackThatDoesNotHoldInTimeIsSwitchedOff) {
  constexpr uint64_t kSecond = 1000 * kMillisecond;
  Build({.device = kCopperBoard});
  HWX_ADAPTER_HANDLE handle = OpenPf(0, 0, kQueueFlags);
  ASSERT_NE(handle, nullptr);
  HwxEnableDebugPrint(kLoopbackMask);
  // The delays lie on either side of each limit. PHY loopback gives up after 5 s, so 4 s succeeds
  // and 6 s fails; external loopback gives up after 10 s, so 9 s succeeds and 11 s fails. A
  // refused loopback never holds and uses up the full limit.
  const struct {
    const char* name;
    HWX_LOOPBACK_MODE mode;
    uint64_t delay;
    bool refused;
    BOOLEAN result;
    uint64_t seconds;  // the checks' waits
    const char* unmet;
  } cases[] = {
      {"PHY loopback in 4 s", HWX_LOOPBACK_MODE_PHY, 4 * kSecond, false, TRUE, 4, nullptr},
      {"PHY loopback in 6 s", HWX_LOOPBACK_MODE_PHY, 6 * kSecond, false, FALSE, 5,
       "_HwxDalvEnablePhyLoopbackDrom: 1st condition does not met\n"},
      {"external loopback in 9 s", HWX_LOOPBACK_MODE_EXTERNAL, 9 * kSecond, false, TRUE, 9,
       nullptr},
      {"external loopback in 11 s", HWX_LOOPBACK_MODE_EXTERNAL, 11 * kSecond, false, FALSE, 10,
       "_HwxDalvEnableExternalLoopbackDrom: 2nd condition does not met\n"},
      {"PHY loopback refused", HWX_LOOPBACK_MODE_PHY, 0, true, FALSE, 5,
       "_HwxDalvEnablePhyLoopbackDrom: 1st condition does not met\n"},
      {"external loopback refused", HWX_LOOPBACK_MODE_EXTERNAL, 0, true, FALSE, 10,
       "_HwxDalvEnableExternalLoopbackDrom: 2nd condition does not met\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both settings are written in every round, so a delay or refusal from an earlier case does
    // not carry over.
    model().loopbacks().DelayPhyLoopback(c.delay);
    model().loopbacks().RefusePhyLoopback(c.refused);
    MarkMessages();
    const uint64_t start = Now();
    EXPECT_EQ(_HwxDalvSetLoopbackMode(handle, c.mode), c.result);
    const uint64_t waited = Now() - start;
    // The wait must reach the expected seconds but stay under one more interval: for 4 s, from 4
    // up to but not including 5. The spare second covers the other work of the call, yet one wait
    // too many still fails.
    EXPECT_GE(waited, c.seconds * kSecond);
    EXPECT_LT(waited, (c.seconds + 1) * kSecond);
    if (c.unmet != nullptr) {
      EXPECT_THAT(Messages(kLoopbackMask), HasSubstr(c.unmet));
    }
    // Only a loopback that held is switched off here. After a failure the checks below test the
    // cleanup that the failing call did itself.
    if (c.result) {
      ASSERT_TRUE(_HwxDalvSetLoopbackMode(handle, HWX_LOOPBACK_MODE_NONE));
    }
    EXPECT_EQ(Phy().Get(4, 0xC444), 0u);
    EXPECT_EQ(Phy().Get(1, 0xE400) & 0x8000, 0u);
    EXPECT_EQ(firmware().phyDebug(0), hwxsim::T401PhyDebug::Off);
  }
}

// The copper PHY's and the 25G PHY's modes on a board without them.
TEST_F(DalvLoopbackTest, PhyModesWithoutTheirPhyFail) {
  Build({.device = kFirstChip});
  HWX_ADAPTER_HANDLE handle = OpenPf(0, 0, kQueueFlags);
  ASSERT_NE(handle, nullptr);
  for (const HWX_LOOPBACK_MODE mode :
       {HWX_LOOPBACK_MODE_PHY, HWX_LOOPBACK_MODE_EXTERNAL, HWX_LOOPBACK_MODE_PCS,
        HWX_LOOPBACK_MODE_TRANSCEIVER, HWX_LOOPBACK_MODE_MPHY}) {
    SCOPED_TRACE(mode);
    EXPECT_FALSE(_HwxDalvSetLoopbackMode(handle, mode));
    EXPECT_EQ(ModeOf(handle), HWX_LOOPBACK_MODE_NONE);
  }
  // The refusal has to come before the firmware is asked to give up the PHY, since no such request
  // may be recorded.
  EXPECT_TRUE(firmware().phyDebugRequests().empty());
}

// ---------------------------------------------------------------------------
// Line loopback.

TEST_F(DalvLoopbackTest, LineLoopbackSetsAndClearsItsTwoBits) {
  Build({.device = kFirstChip});
  HWX_ADAPTER_HANDLE handle = OpenPf(0, 0, kToolFlags);
  ASSERT_NE(handle, nullptr);
  // Other bits are set beforehand to show that they survive. Line loopback adds bit 1 here (0x81
  // to 0x83) and bit 0 in the second register (0x80 to 0x81), and switching it off takes away just
  // those two.
  Poke(0x1E24E0, 0x81);
  Poke(0x1E3550, 0x80);
  EXPECT_EQ(HwxSetLineLoopback(handle, TRUE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Peek(0x1E24E0), 0x83u);
  EXPECT_EQ(Peek(0x1E3550), 0x81u);
  EXPECT_EQ(HwxSetLineLoopback(handle, FALSE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Peek(0x1E24E0), 0x81u);
  EXPECT_EQ(Peek(0x1E3550), 0x80u);
}

}  // namespace dalv_loopback
