// PMA and PCS loopback on a 25G PHY board through the family's loopback
// modes: the PHY taken from the firmware, the link forced, a frame coming
// back and counted by the PHY, and "off" giving the link back with
// autonegotiation.
#include <gtest/gtest.h>

#include <vector>

#include "fholine.h"
#include "module5/dalv_loopback_i.h"

namespace fholine {
namespace {

constexpr uint32_t kLinkControl = 0x8C260;
// The library's own admin queue, NVM and flash: firmware's register access
// needs a queue up.
constexpr UINT32 kQueueFlags = 0x70000000;
constexpr uint32_t kLinkControlBefore = 0x00B70001;

struct LoopbackCase {
  HWX_LOOPBACK_MODE mode;
  unsigned device;
  std::vector<uint16_t> registers;
  uint16_t bit;
};

const LoopbackCase kLoopbacks[] = {
    {HWX_LOOPBACK_MODE_PHY, kPma, {0x0000, 0x2000, 0x4000, 0x6000}, 1u << 0},
    {HWX_LOOPBACK_MODE_PCS,
     kPcs,
     {0x0000, 0x1000, 0x2000, 0x2200, 0x2400, 0x2600, 0x3000, 0x3200, 0x3400, 0x3600},
     1u << 14},
};

HWX_LOOPBACK_MODE ModeOf(HWX_ADAPTER_HANDLE handle) {
  HWX_LOOPBACK_MODE mode = HWX_LOOPBACK_MODE_COUNT;
  EXPECT_EQ(_HwxDalvGetLoopbackMode(handle, &mode), HWX_STATUS_SUCCESS);
  return mode;
}

TEST_F(FhoLineTest, PmaAndPcsLoopbackBringFramesBackAndOffRestoresTheLink) {
  HWX_ADAPTER_HANDLE handle = Start({}, dalvtest::kAllFlags);
  ASSERT_NE(handle, nullptr);
  for (const LoopbackCase& c : kLoopbacks) {
    SCOPED_TRACE(c.mode);
    Poke(kLinkControl, kLinkControlBefore);
    Phy().Poke(kPhyXs, 0xF085, 0xFFFF);
    Phy().Poke(kVendor, 0xF003, 0xFFFF);
    Phy().Poke(kPcs, 0x2000, 0x0800);
    handle->LinkSettings.AutoNegEnabled = FALSE;
    EXPECT_FALSE(FrameComesBack(handle, 1));

    ASSERT_TRUE(_HwxDalvSetLoopbackMode(handle, c.mode));
    EXPECT_EQ(ModeOf(handle), c.mode);
    EXPECT_EQ(firmware().phyDebug(0), hwxsim::T401PhyDebug::Single);
    for (const uint16_t reg : c.registers) EXPECT_EQ(Phy().Peek(c.device, reg) & c.bit, c.bit);
    // The forced link, in the PHY and in the MAC's link control.
    EXPECT_EQ(Phy().Peek(kPhyXs, 0xF085), 0x7FFFu);
    EXPECT_EQ(Phy().Peek(kVendor, 0xF003), 0xBFBFu);
    EXPECT_EQ(Phy().Peek(kPcs, 0x2000) & 0x0800, 0u);
    EXPECT_EQ(Phy().Peek(7, 0x0000), 0u);
    EXPECT_EQ(Phy().Peek(7, 0x1011), 0x0100u);
    EXPECT_EQ(Phy().Peek(kPcs, 0xF000), 0x8024u);
    EXPECT_EQ(Phy().Peek(7, 0x1000), 0x1200u);
    EXPECT_EQ(Peek(kLinkControl), (kLinkControlBefore & 0xFF48FFFC) | 0xA0080002);
    EXPECT_TRUE(FrameComesBack(handle, 2));

    ASSERT_TRUE(_HwxDalvSetLoopbackMode(handle, HWX_LOOPBACK_MODE_NONE));
    for (const uint16_t reg : c.registers) EXPECT_EQ(Phy().Peek(c.device, reg) & c.bit, 0u);
    EXPECT_EQ(ModeOf(handle), HWX_LOOPBACK_MODE_NONE);
    EXPECT_EQ(firmware().phyDebug(0), hwxsim::T401PhyDebug::Off);
    HWX_LINK_SETTINGS settings{};
    ASSERT_EQ(HwxGetLinkSettings(handle, &settings), HWX_STATUS_SUCCESS);
    EXPECT_TRUE(settings.AutoNegEnabled);
    EXPECT_EQ(settings.LoopbackMode, HWX_LOOPBACK_MODE_NONE);
    EXPECT_FALSE(FrameComesBack(handle, 3));
  }
}

// The PHY counts the looped frames in the blocks the statistics start, the
// host side's as sent and the line side's as received; clearing empties
// the line side's blocks and the software counts.
TEST_F(FhoLineTest, TheLoopedFramesAreCountedAndCleared) {
  HWX_ADAPTER_HANDLE handle = Start({}, dalvtest::kAllFlags);
  ASSERT_NE(handle, nullptr);
  ASSERT_TRUE(_HwxDalvSetLoopbackMode(handle, HWX_LOOPBACK_MODE_PCS));
  HWX_PHY_STATISTICS& stats = handle->PhyInfo.TxRxStatistics;
  ASSERT_EQ(_HwxDalvFhoGetTxRxStatistics(handle, TRUE, TRUE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(stats.TxPacketCount, 0u);
  // The port reads 40 Gb/s: the first lane's block on the line side, the
  // host side's own block.
  EXPECT_EQ(Phy().Peek(kPcs, 0xA010) & 1, 1u);
  EXPECT_EQ(Phy().Peek(kPhyXs, 0x9010) & 1, 1u);
  ASSERT_TRUE(FrameComesBack(handle, 1));
  ASSERT_TRUE(FrameComesBack(handle, 2));
  EXPECT_EQ(Line().counters(kPhyXs, 0x9010).packets, 2u);
  EXPECT_EQ(Line().counters(kPcs, 0xA010).packets, 2u);
  ASSERT_EQ(_HwxDalvFhoGetTxRxStatistics(handle, TRUE, TRUE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(stats.TxPacketCount, 2u);
  EXPECT_EQ(stats.TxByteCount, 2u * 68);
  EXPECT_EQ(stats.RxPacketCount, 2u);
  EXPECT_EQ(stats.RxByteCount, 2u * 68);
  EXPECT_EQ(stats.RxCrcErrorCount, 0u);

  ASSERT_EQ(_HwxDalvFhoClearStatiscs(handle), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Line().counters(kPcs, 0xA010).packets, 0u);
  EXPECT_EQ(Line().counters(kPcs, 0xA010).bytes, 0u);
  EXPECT_EQ(stats.TxPacketCount, 0u);
  EXPECT_EQ(stats.TxByteCount, 0u);
  EXPECT_EQ(stats.RxPacketCount, 0u);
  EXPECT_EQ(stats.RxByteCount, 0u);
  ASSERT_TRUE(_HwxDalvSetLoopbackMode(handle, HWX_LOOPBACK_MODE_NONE));
}

// A lane register that cannot be written ends the enable with FALSE: the
// lanes before it keep their loopback bit, the rest are untouched.
TEST_F(FhoLineTest, APcsLoopbackFailingAtItsSixthRegisterLeavesTheFirstFiveLooped) {
  HWX_ADAPTER_HANDLE handle = Start();
  ASSERT_NE(handle, nullptr);
  const LoopbackCase& pcs = kLoopbacks[1];
  Fail(handle, {true, kPcs, pcs.registers[5]});
  EXPECT_FALSE(_HwxDalvFhoSetPcsLoopback(handle, TRUE));
  for (size_t index = 0; index < pcs.registers.size(); ++index) {
    SCOPED_TRACE(index);
    EXPECT_EQ(Phy().Peek(kPcs, pcs.registers[index]) & pcs.bit, index < 5 ? pcs.bit : 0u);
  }
}

// Each step's failure: the PHY debug request refused, the forced link's
// PHY registers, a lane register read, the debug request when turning off.
TEST_F(FhoLineTest, TheLoopbacksAnswerFalseOnAnyFailure) {
  HWX_ADAPTER_HANDLE handle = Start();
  ASSERT_NE(handle, nullptr);
  struct Case {
    const char* name;
    PhyFault fault;
    bool refuseDebug;
    BOOLEAN enable;
  };
  const Case cases[] = {
      {"debug mode refused", {}, true, TRUE},
      {"forced link's first register", {false, kPhyXs, 0xF085}, false, TRUE},
      {"forced link's last register", {true, 7, 0x1000}, false, TRUE},
      {"lane read", {false, kPma, 0x4000}, false, TRUE},
      {"lane read when off", {false, kPma, 0x0000}, false, FALSE},
      {"debug mode refused when off", {}, true, FALSE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fail(handle, c.fault);
    if (c.refuseDebug) model().adminQueueFaults().Fail(0x0622, 14, 1);
    EXPECT_FALSE(_HwxDalvFhoSetPmaLoopback(handle, c.enable));
  }
}

// The MAC link control of the port, or port 0's in firmware debug mode.
TEST_F(FhoLineTest, ForcedLinkWritesThePortsOwnLinkControl) {
  BuildCards({{.device = k25GBoard}, {.device = k25GBoard, .debugMode = true}});
  const struct {
    const char* name;
    size_t card;
    UINT32 pf;
    uint32_t offset;
  } cases[] = {{"PF 0", 0, 0, 0}, {"PF 1", 0, 1, 4}, {"PF 1 in debug mode", 1, 1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HWX_ADAPTER_HANDLE handle = OpenPf(c.card, c.pf, kQueueFlags);
    ASSERT_NE(handle, nullptr);
    hwxsim::T401Model& card = model(c.card);
    for (uint8_t pf = 0; pf < card.functions(); ++pf)
      for (const uint32_t offset : {0u, 4u})
        card.registers(pf).Poke(kLinkControl + offset, kLinkControlBefore);
    EXPECT_EQ(_HwxDalvFhoForceLinkOnPhy(handle), HWX_STATUS_SUCCESS);
    for (const uint32_t offset : {0u, 4u})
      EXPECT_EQ(card.registers(0).Peek(kLinkControl + offset),
                offset == c.offset ? (kLinkControlBefore & 0xFF48FFFC) | 0xA0080002
                                   : kLinkControlBefore);
  }
}

}  // namespace
}  // namespace fholine
