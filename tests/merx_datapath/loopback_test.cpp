// Loopback modes of the 10G family on the simulated card through the real
// module: MAC, transceiver and PHY loopback through the link reset carrying
// frames, the mode kept and reverted, the other generations' paths by MAC
// type, the fibre external loopback's analog sequence under the semaphore,
// and line loopback.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "adapters_i.h"
#include "datapathtest.h"
#include "hwxsim/t312traffic.h"
#include "module3/merx_shared_dispatch.h"
#include "module3/merx_loopback_i.h"
#include "module3/merx_regs.h"
#include "module3/module3.h"

namespace datapathtest {
namespace {

namespace t312 = hwxsim::t312;

// MAC loopback restarts the link with the link forced up.
constexpr UINT32 kMacLoopbackBits = MERX_AUTOC_AN_RESTART | MERX_AUTOC_FLU;

hwxsim::T312Config CopperConfig() {
  hwxsim::T312Config config;
  config.role = hwxsim::T312Role::kCopper;  // a 10GBASE-T PHY on each port's MDIO bus
  return config;
}

// ResetTo and AnalogWrites both act on the port the fixture has open, so a test must open the card
// before it calls either.
class LoopbackTest : public PortTest {
 protected:
  // Starts from the adapter's present link settings and changes the loopback mode alone, so that a
  // reset differs from the last one only in what the test asks for. A caller with no use for the
  // resulting link state leaves out the second argument.
  HWX_STATUS ResetTo(HWX_LOOPBACK_MODE mode, HWX_LINK_STATE* state = nullptr) {
    HWX_LINK_SETTINGS settings = adapter().LinkSettings;
    settings.LoopbackMode = mode;
    return HwxResetLink(handle_, &settings, state);
  }
  // The analog registers written on port 0, as (register, value).
  std::vector<std::pair<UINT8, UINT8>> AnalogWrites() {
    std::vector<std::pair<UINT8, UINT8>> writes;
    // A write to the control register carries the analog register in bits 15 to 8 and the data in
    // bits 7 to 0, so 0x0104 becomes {0x01, 0x04}. A write with the read bit set only asks for a
    // value and is left out.
    for (const hwxsim::Operation& op : Writes(t312::kAnalogControl))
      if ((op.value & t312::kAnalogRead) == 0)
        writes.emplace_back(static_cast<UINT8>(op.value >> 8), static_cast<UINT8>(op.value));
    return writes;
  }
  UINT16 Phy(UINT32 device, UINT32 reg) {
    UINT16 value = 0;
    // The driver's routine takes the register before the device, the reverse of this helper's
    // order. A failed read is recorded with EXPECT, because a function that returns a value cannot
    // use ASSERT.
    EXPECT_EQ(merx_read_phy_reg(&hw(), reg, device, &value), MERX_SUCCESS);
    return value;
  }
};

// ---------------------------------------------------------------------------
// Through the link reset.

struct DepthCase {
  const char* name;
  HWX_LOOPBACK_MODE mode;
  // Picks the card that is opened: the copper one with its PHYs, or the default one.
  bool copper;
};
// GoogleTest finds this by argument-dependent lookup; without it a failing case would be shown as
// the raw bytes of the struct.
void PrintTo(const DepthCase& c, std::ostream* os) { *os << c.name; }

class DepthTest : public LoopbackTest, public ::testing::WithParamInterface<DepthCase> {};

// Takes one card through apply, a repeated request and revert. The steps build on each other, so
// each reset is asserted and a failure ends the test there.
TEST_P(DepthTest, TheLinkResetLoopsFramesBackAndReportsTheMode) {
  const DepthCase& c = GetParam();
  Open0(c.copper ? CopperConfig() : CardConfig());
  StartTraffic(handle_);
  HWX_LINK_STATE state{};
  ASSERT_EQ(ResetTo(c.mode, &state), HWX_STATUS_SUCCESS);
  EXPECT_EQ(state.LoopbackMode, c.mode);
  EXPECT_EQ(merx(handle_).LoopbackMode, c.mode);
  Wait(20);
  // Sender and receiver are the same handle, so the frame can only arrive if the port loops it
  // back.
  SendAndReceive(handle_, handle_, MakeFrame(200, 1));

  // Asking for the active mode again changes nothing.
  machine_.log().Clear();
  ASSERT_EQ(ResetTo(c.mode), HWX_STATUS_SUCCESS);
  // Applying a mode would show here as a write to this register, so an empty list tells that the
  // second request was recognised as the active mode.
  EXPECT_TRUE(Writes(MERX_HLREG0).empty());
  // Selecting a page is tolerated, as it alters no setting by itself; a write to another analog
  // register fails. An empty list passes too.
  for (const auto& [reg, value] : AnalogWrites()) EXPECT_EQ(reg, MERX_ANALOG_PAGE_SELECT);
  EXPECT_EQ(merx(handle_).LoopbackMode, c.mode);

  // Reverting MAC and transceiver loopback gives the link mode back from
  // the stored AUTOC.
  machine_.log().Clear();
  ASSERT_EQ(ResetTo(HWX_LOOPBACK_MODE_NONE, &state), HWX_STATUS_SUCCESS);
  EXPECT_EQ(state.LoopbackMode, HWX_LOOPBACK_MODE_NONE);
  EXPECT_EQ(merx(handle_).LoopbackMode, HWX_LOOPBACK_MODE_NONE);
  if (!c.copper) {
    // The log was cleared just before the revert, so the first AUTOC write in it belongs to the
    // revert and not to the earlier apply. The copper card is left out of this check.
    const std::vector<hwxsim::Operation> autoc = Writes(MERX_AUTOC);
    ASSERT_FALSE(autoc.empty());
    // Only the link mode field is compared, since the other AUTOC bits may differ from the stored
    // value during a restart.
    EXPECT_EQ(autoc.front().value & MERX_AUTOC_LMS_MASK, hw().mac.orig_autoc & MERX_AUTOC_LMS_MASK);
  }
}

constexpr DepthCase kDepths[] = {
    {"Mac", HWX_LOOPBACK_MODE_MAC, false},
    {"Transceiver", HWX_LOOPBACK_MODE_TRANSCEIVER, false},
    {"CopperPhy", HWX_LOOPBACK_MODE_PHY, true},
};
// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Depths, DepthTest, ::testing::ValuesIn(kDepths),
                         [](const auto& info) { return std::string(info.param.name); });

// The forced speed chooses the link mode field: 1000_FULL must give the 1G mode without
// autonegotiation, 10GB_FULL the 10G one. INVALID, which forces no usable speed, falls to the 10G
// mode as well.
TEST_F(LoopbackTest, MacLoopbackRunsAtTheForcedSpeedsLinkMode) {
  Open0();
  const std::pair<HWX_SPEED_DUPLEX, UINT32> speeds[] = {
      {HWX_SPEED_DUPLEX_1000_FULL, MERX_AUTOC_LMS_1G_LINK_NO_AN},
      {HWX_SPEED_DUPLEX_10GB_FULL, MERX_AUTOC_LMS_10G_LINK_NO_AN},
      {HWX_SPEED_DUPLEX_INVALID, MERX_AUTOC_LMS_10G_LINK_NO_AN},
  };
  for (const auto& [speed, field] : speeds) {
    SCOPED_TRACE(speed);
    // Loopback has to be left between rounds, because asking for the mode already active is
    // skipped and the next speed would produce no AUTOC write.
    ASSERT_EQ(ResetTo(HWX_LOOPBACK_MODE_NONE), HWX_STATUS_SUCCESS);
    machine_.log().Clear();
    HWX_LINK_SETTINGS settings = adapter().LinkSettings;
    settings.LoopbackMode = HWX_LOOPBACK_MODE_MAC;
    settings.ForcedSpeedDuplex = speed;
    ASSERT_EQ(HwxResetLink(handle_, &settings, nullptr), HWX_STATUS_SUCCESS);
    const std::vector<hwxsim::Operation> autoc = Writes(MERX_AUTOC);
    ASSERT_FALSE(autoc.empty());
    // The mask takes in the link mode field and the two loopback bits, so the check requires both
    // bits set together with the expected mode and ignores the rest of the register.
    EXPECT_EQ(autoc.front().value & (MERX_AUTOC_LMS_MASK | kMacLoopbackBits),
              field | kMacLoopbackBits);
  }
}

// ---------------------------------------------------------------------------
// Other generations and roles.

TEST_F(LoopbackTest, XauiExternalLoopbackRecordsTheModeAndAnswersNotImplemented) {
  hwxsim::T312Config config;
  config.device = 0x7311;
  config.role = hwxsim::T312Role::kBackplane;
  Open0(config);
  // The status alone does not tell whether anything happened: the mode is recorded although the
  // answer is NOT_IMPLEMENTED.
  EXPECT_EQ(_HwxMerxApplyExternalLoopbackMode(handle_), HWX_STATUS_NOT_IMPLEMENTED);
  EXPECT_EQ(merx(handle_).LoopbackMode, HWX_LOOPBACK_MODE_EXTERNAL);
}

// The link wait running out is not an error here: the routine goes on to its PHY writes, records
// the mode and reports success. The revert must then clear the same two PHY settings.
TEST_F(LoopbackTest, T315ExternalLoopbackGivesUpAfter200PollsAndStillTellsThePhy) {
  hwxsim::T312Config config = CopperConfig();
  config.link.partnerSpeeds = 0;  // no link comes
  Open0(config);
  // Changed only after the port is open, so the card is brought up as it is and just the later
  // calls take the T315 path.
  adapter().HwxMacType = HWX_MAC_TYPE_MERX_T315;
  const UINT64 start = Now();
  EXPECT_EQ(_HwxMerxApplyExternalLoopbackMode(handle_), HWX_STATUS_SUCCESS);
  // The clock counts nanoseconds: 200 polls of 100,000 ns are 20,000,000 ns, or 20 ms. The upper
  // limit of 2 s shows that the wait is bounded.
  EXPECT_GE(Now() - start, 200u * 100'000u) << "200 polls of 100 us";
  EXPECT_LT(Now() - start, 2'000'000'000u);
  EXPECT_EQ(Phy(3, 0xC485), 0x14);
  EXPECT_NE(Phy(1, 0xE400) & 0x8000, 0);
  EXPECT_EQ(merx(handle_).LoopbackMode, HWX_LOOPBACK_MODE_EXTERNAL);
  HWX_LOOPBACK_MODE mode{};
  EXPECT_EQ(_HwxMerxGetLoopbackMode(handle_, &mode), HWX_STATUS_SUCCESS);
  EXPECT_EQ(mode, HWX_LOOPBACK_MODE_EXTERNAL);
  EXPECT_EQ(_HwxMerxRevertExternalLoopbackMode(handle_), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Phy(3, 0xC485), 0);
  EXPECT_EQ(Phy(1, 0xE400) & 0x8000, 0);
}

TEST_F(LoopbackTest, T314PhyLoopbackOnTheFirstCopperPhyWaitsFourSeconds) {
  Open0(CopperConfig());
  adapter().HwxMacType = HWX_MAC_TYPE_MERX_T314;
  // The wait and the register checks below hold for this PHY type, so another type ends the test
  // here.
  ASSERT_EQ(hw().phy.type, merx_phy_tn);
  const UINT64 start = Now();
  EXPECT_EQ(_HwxMerxApplyPhyLoopbackMode(handle_), HWX_STATUS_SUCCESS);
  EXPECT_GE(Now() - start, 4'000'000'000u);
  // Apply has to set the loopback bit in the PHY and the forced link in the MAC; the revert is
  // checked to undo both.
  EXPECT_NE(Phy(3, 0) & 0x4000, 0);
  EXPECT_NE(Register(handle_, MERX_MACC) & MERX_MACC_FLU, 0u) << "the MAC's link forced up";
  EXPECT_EQ(_HwxMerxRevertPhyLoopbackMode(handle_), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Phy(3, 0) & 0x4000, 0);
  EXPECT_EQ(Register(handle_, MERX_MACC) & MERX_MACC_FLU, 0u);
}

TEST_F(LoopbackTest, UnsupportedModesAndPhysAnswerNotImplemented) {
  Open0();
  ASSERT_EQ(ResetTo(HWX_LOOPBACK_MODE_MAC), HWX_STATUS_SUCCESS);
  // The mode passed in is not the active one, MAC. The call refuses it, yet the recorded mode goes
  // to NONE, so a caller cannot take the failure to mean that the state was kept.
  EXPECT_EQ(_HwxMerxRevertLoopbackMode(handle_, HWX_LOOPBACK_MODE_PCS), HWX_STATUS_NOT_IMPLEMENTED);
  EXPECT_EQ(merx(handle_).LoopbackMode, HWX_LOOPBACK_MODE_NONE) << "cleared all the same";
  EXPECT_EQ(_HwxMerxApplyLoopbackMode(handle_, HWX_LOOPBACK_MODE_SWITCH),
            HWX_STATUS_NOT_IMPLEMENTED);
  // The refusal has to come before the first register access, so the log is emptied to leave only
  // what this call writes.
  machine_.log().Clear();
  EXPECT_EQ(_HwxMerxApplyPhyLoopbackMode(handle_), HWX_STATUS_NOT_IMPLEMENTED) << "an SFP port";
  EXPECT_TRUE(machine_.log().Select("mmio-write").empty()) << "nothing touched";
}

// ---------------------------------------------------------------------------
// Fibre external loopback.

constexpr std::pair<UINT8, UINT8> kLoopbackColumn[] = {
    {0x01, 0x04}, {0x79, 0x00}, {0x82, 0xFC}, {0x01, 0x07}, {0x03, 0x40}, {0x07, 0x00},
    {0x0B, 0x20}, {0x0F, 0x20}, {0x13, 0x20}, {0x17, 0x20}, {0x1B, 0x00}, {0x1F, 0x20},
    {0x23, 0x20}, {0x27, 0x00}, {0x2B, 0x20}, {0x2F, 0x20}, {0x33, 0x20}, {0x37, 0x20},
    {0x3B, 0x20}, {0x01, 0x0D}, {0x02, 0x08}, {0x05, 0x08}, {0x08, 0x08}, {0x0B, 0x08},
    {0x0E, 0x08}, {0x11, 0x08}, {0x14, 0x08}, {0x17, 0x08}, {0x1A, 0x08}, {0x1D, 0x08},
    {0x20, 0x10}, {0x23, 0x18}, {0x26, 0x18}, {0x29, 0x18},
};
// The registers come in the same order as in kLoopbackColumn. Some of them, such as 0x0B, 0x17 and
// 0x23, occur twice, after different 0x01 rows, so the sequence must be compared as a whole and
// not register by register.
constexpr std::pair<UINT8, UINT8> kDefaultColumn[] = {
    {0x01, 0x04}, {0x79, 0x34}, {0x82, 0x18}, {0x01, 0x07}, {0x03, 0xC0}, {0x07, 0x80},
    {0x0B, 0xA0}, {0x0F, 0xA0}, {0x13, 0xA0}, {0x17, 0xA0}, {0x1B, 0x80}, {0x1F, 0xA0},
    {0x23, 0xA0}, {0x27, 0x80}, {0x2B, 0xA0}, {0x2F, 0xA0}, {0x33, 0xA0}, {0x37, 0xA0},
    {0x3B, 0xA0}, {0x01, 0x0D}, {0x02, 0x88}, {0x05, 0x88}, {0x08, 0x88}, {0x0B, 0x88},
    {0x0E, 0x88}, {0x11, 0x88}, {0x14, 0x88}, {0x17, 0x88}, {0x1A, 0x88}, {0x1D, 0x88},
    {0x20, 0x90}, {0x23, 0x98}, {0x26, 0x98}, {0x29, 0x98},
};

// Turns a table into the type AnalogWrites returns, so that one comparison covers length, order
// and values.
template <size_t N>
std::vector<std::pair<UINT8, UINT8>> Column(const std::pair<UINT8, UINT8> (&rows)[N]) {
  return {std::begin(rows), std::end(rows)};
}

class FibreExternalTest : public LoopbackTest {
 protected:
  void SetUp() override {
    hwxsim::T312Config config = CardConfig();
    // The module must be in the configuration before the card is opened.
    config.modules[0] = SrModule();
    Open0(config);
    // The SFI bit is added to what the register holds, and before the layer is queried, because
    // the test needs the port to be seen as 10GBASE-SR.
    SetRegister(handle_, MERX_AUTOC2, Register(handle_, MERX_AUTOC2) | MERX_AUTOC2_10G_SFI);
    HWX_PHYSICAL_LAYER_TYPE layer{};
    ASSERT_EQ(HwxGetSupportedPhysicalLayerType(handle_, &layer), HWX_STATUS_SUCCESS);
    // A fatal failure in SetUp keeps the test body from running, so the analog checks are not made
    // on a port of another type.
    ASSERT_EQ(layer, HWX_PHYSICAL_LAYER_10GBASE_SR);
    machine_.log().Clear();
  }
};

// Applying does all its work and still answers NOT_IMPLEMENTED, so the analog writes and the
// recorded mode are the proof, not the status. The revert answers SUCCESS.
TEST_F(FibreExternalTest, ApplyAndRevertWriteTheirAnalogColumnsInOrder) {
  EXPECT_EQ(_HwxMerxApplyExternalLoopbackMode(handle_), HWX_STATUS_NOT_IMPLEMENTED)
      << "the generation's answer after applying";
  EXPECT_EQ(AnalogWrites(), Column(kLoopbackColumn));
  EXPECT_EQ(merx(handle_).LoopbackMode, HWX_LOOPBACK_MODE_EXTERNAL);
  HWX_LOOPBACK_MODE mode{};
  EXPECT_EQ(_HwxMerxGetLoopbackMode(handle_, &mode), HWX_STATUS_SUCCESS);
  EXPECT_EQ(mode, HWX_LOOPBACK_MODE_EXTERNAL);

  machine_.log().Clear();
  EXPECT_EQ(_HwxMerxRevertExternalLoopbackMode(handle_), HWX_STATUS_SUCCESS);
  EXPECT_EQ(AnalogWrites(), Column(kDefaultColumn));
  EXPECT_EQ(merx(handle_).LoopbackMode, HWX_LOOPBACK_MODE_NONE);
}

TEST_F(FibreExternalTest, ASemaphoreNeverGrantedSkipsTheAnalogWrites) {
  // The firmware holds the analog core's bit for good.
  model().HoldSemaphore(t312::kSwFwSync, MERX_GSSR_MAC_CSR_SM << 5, t312::kForever);
  // The revert passes the semaphore's failure on to its caller, whereas apply below answers the
  // same NOT_IMPLEMENTED as when it works. For apply, only the missing writes show the difference.
  const HWX_STATUS status = _HwxMerxRevertExternalLoopbackMode(handle_);
  EXPECT_NE(status, HWX_STATUS_SUCCESS) << "the semaphore's status";
  EXPECT_NE(status, HWX_STATUS_NOT_IMPLEMENTED);
  EXPECT_TRUE(AnalogWrites().empty());
  EXPECT_EQ(_HwxMerxApplyExternalLoopbackMode(handle_), HWX_STATUS_NOT_IMPLEMENTED);
  EXPECT_TRUE(AnalogWrites().empty());
  // Ends the endless hold before the fixture takes the card down.
  model().HoldSemaphore(t312::kSwFwSync, MERX_GSSR_MAC_CSR_SM << 5, 0);
}

// ---------------------------------------------------------------------------
// Line loopback.

TEST_F(LoopbackTest, LineLoopbackSendsTheFarEndsFramesBack) {
  // Two ports of one card are needed, so the card is built first and each port opened by itself,
  // unlike the tests that use Open0.
  Build();
  HWX_ADAPTER_HANDLE near = Open(0);
  HWX_ADAPTER_HANDLE far = Open(1);
  model().Connect(0, model(), 1);
  StartTraffic(near);
  StartTraffic(far);
  Wait(50);
  ASSERT_EQ(HwxSetLineLoopback(far, TRUE), HWX_STATUS_SUCCESS);
  // The near port sends and also waits for the frame. It has no loopback of its own, so the frame
  // must travel to the far port and back.
  SendAndReceive(near, near, MakeFrame(300, 7));
  ASSERT_EQ(HwxSetLineLoopback(far, FALSE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Register(far, MERX_LINE_LOOPBACK) & MERX_LINE_LOOPBACK_EN, 0u);

  // ResetTo works on the fixture's handle, so the far port's settings are copied and changed by
  // hand here.
  HWX_LINK_SETTINGS settings = _HwxHandleToStructurePtr(far)->LinkSettings;
  settings.LoopbackMode = HWX_LOOPBACK_MODE_MAC;
  ASSERT_EQ(HwxResetLink(far, &settings, nullptr), HWX_STATUS_SUCCESS);
  // Line loopback is refused while MAC loopback is active, and the enable bit must stay clear as
  // the revert above left it.
  EXPECT_EQ(HwxSetLineLoopback(far, TRUE), HWX_STATUS_NOT_IMPLEMENTED);
  EXPECT_EQ(Register(far, MERX_LINE_LOOPBACK) & MERX_LINE_LOOPBACK_EN, 0u);
}

}  // namespace
}  // namespace datapathtest
