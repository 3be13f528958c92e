// The bypass frames through the real pins of both bypass boards (port 0 of
// the T312 board and of the T314 board) to the simulated bypass controller:
// the reply's page bits, a confirmed page-0 set and one that six reads do not
// confirm, page writes that need no confirmation, the controller's EEPROM,
// the frame's cost in time, and the failures before a frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cardtest.h"
#include "module3/merx_shared_dispatch.h"
#include "module3/merx_sdp_bypass.h"

namespace {

using cardtest::kMillisecond;

struct Board {
  std::string name;
  UINT16 device;
  merx_mac_type type;
};

class MerxBypassTest : public cardtest::CardTest, public testing::WithParamInterface<Board> {
 protected:
  void BuildBoard(const hwxsim::BypassControllerConfig& bypass = {}) {
    hwxsim::T312Config config;
    config.device = GetParam().device;
    config.bypass = bypass;
    Build(config);
    hw_ = MerxRecord(0);
    ASSERT_EQ(hw_.mac.type, GetParam().type);
  }
  hwxsim::BypassController& controller() { return *model().bypass(); }
  size_t PinWrites() {
    return machine_.log()
        .Filter([](const hwxsim::Operation& op) {
          return op.kind == hwxsim::OperationKind("mmio-write") && op.address == MERX_ESDP;
        })
        .size();
  }

  merx_hw hw_{};
};

TEST_P(MerxBypassTest, TheReplyCarriesTheCommandsPageBits) {
  BuildBoard({.page1 = 0x0ABCDEF});
  UINT32 reply = 0;
  EXPECT_EQ(merx_bypass_rw_generic(&hw_, 0x40000000, &reply), MERX_SUCCESS);
  EXPECT_EQ(reply, 0x40ABCDEFu);
  // A command of page 2 gets page 2's bits, whatever the line carried.
  EXPECT_EQ(merx_bypass_rw_generic(&hw_, 0x80000000, &reply), MERX_SUCCESS);
  EXPECT_EQ(reply >> 30, 2u);

  // Without a controller the line reads high: the sampled bits are all ones.
  controller().SetAbsent(true);
  EXPECT_EQ(merx_bypass_rw_generic(&hw_, 0x40000123, &reply), MERX_SUCCESS);
  EXPECT_EQ(reply, 0x7FFFFFFFu);
  EXPECT_EQ(controller().commands(), (std::vector<UINT32>{0x40000000, 0x80000000}));
}

TEST_P(MerxBypassTest, AFrameCostsFourMillisecondsABit) {
  BuildBoard();
  UINT32 reply = 0;
  const UINT64 start = machine_.clock().Now();
  EXPECT_EQ(merx_bypass_rw_generic(&hw_, 0, &reply), MERX_SUCCESS);
  const UINT64 spent = machine_.clock().Now() - start;
  EXPECT_GE(spent, 128 * kMillisecond);
  EXPECT_LT(spent, 134 * kMillisecond) << "three more for the start, two for the stop";
}

TEST_P(MerxBypassTest, APageZeroSetIsConfirmedByAReadBack) {
  BuildBoard({.page0 = 0x00004431});
  EXPECT_EQ(merx_bypass_set_generic(&hw_, 0, 0x300, 0x200), MERX_SUCCESS);
  // The fields under the mask take the new value; the others are the
  // controller's, as the first read found them.
  EXPECT_EQ(controller().page(0) & ~0xCu, 0x00004631u);
  EXPECT_EQ(controller().commands(), (std::vector<UINT32>{0, 0x20004635, 0}));
}

struct UnconfirmedCase {
  std::string name;
  void (*knob)(hwxsim::BypassController&);
};

TEST_P(MerxBypassTest, SixUnconfirmedReadsFailTheSet) {
  const UnconfirmedCase cases[] = {
      {"status bits 0", [](hwxsim::BypassController& c) { c.ClearStatusBits(true); }},
      {"write refused", [](hwxsim::BypassController& c) { c.RefuseWrites(true); }},
  };
  BuildBoard();
  for (const UnconfirmedCase& c : cases) {
    SCOPED_TRACE(c.name);
    controller() = hwxsim::BypassController{};
    c.knob(controller());
    EXPECT_EQ(merx_bypass_set_generic(&hw_, 0, 0x3000, 0x1000), MERX_ERR_BYPASS);
    EXPECT_EQ(controller().commands().size(), 8u) << "a read, the write, six reads";
  }
}

TEST_P(MerxBypassTest, OtherPagesAreWrittenWithoutConfirmation) {
  BuildBoard({.page1 = 0x0000FF00});
  const UINT64 start = machine_.clock().Now();
  EXPECT_EQ(merx_bypass_set_generic(&hw_, 0x40000000, 0xFF, 0x5A), MERX_SUCCESS);
  EXPECT_EQ(controller().page(1), 0x0000FF5Au);
  EXPECT_EQ(controller().commands().size(), 2u);
  EXPECT_GE(machine_.clock().Now() - start, (2 * 128 + 100) * kMillisecond);
}

TEST_P(MerxBypassTest, TheEepromByteIsLatchedThenRead) {
  hwxsim::BypassControllerConfig bypass;
  bypass.eeprom[0xFF] = 0x3C;
  BuildBoard(bypass);
  UINT8 value = 0;
  EXPECT_EQ(merx_bypass_rd_eep_generic(&hw_, 0x1FF, &value), MERX_SUCCESS);
  EXPECT_EQ(value, 0x3C);
  EXPECT_EQ(controller().commands(), (std::vector<UINT32>{0xA000FF00, 0x8000FF00}));
}

TEST_P(MerxBypassTest, FailuresBeforeAFrameTouchNoPin) {
  BuildBoard();
  machine_.log().Clear();
  EXPECT_EQ(merx_bypass_rw_generic(&hw_, 0, nullptr), MERX_ERR_PARAM);
  hw_.mac.type = merx_mac_T315;
  UINT32 reply = 0xFFFFFFFF;
  EXPECT_EQ(merx_bypass_rw_generic(&hw_, 0, &reply), MERX_ERR_DEVICE_NOT_SUPPORTED);
  EXPECT_EQ(reply, 0u);
  UINT8 value = 0;
  EXPECT_EQ(merx_bypass_set_generic(&hw_, 0, 0x3, 0x1), MERX_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(merx_bypass_rd_eep_generic(&hw_, 0, &value), MERX_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(PinWrites(), 0u);
  EXPECT_TRUE(controller().commands().empty());
}

INSTANTIATE_TEST_SUITE_P(Boards, MerxBypassTest,
                         testing::Values(Board{"t312", HWX_T312_BYPASS_DEVICE_ID, merx_mac_T312EB},
                                         Board{"t314", HWX_T314_BYPASS_DEVICE_ID, merx_mac_T314}),
                         [](const auto& info) { return info.param.name; });

TEST(MerxBypassValidTest, AReadConfirmsItsPagesFields) {
  const struct {
    UINT32 in;
    UINT32 out;
    bool valid;
  } cases[] = {
      {0x80000000, 0x80001234, true},   // page 2: any reply of the page
      {0xC0000000, 0xC0000001, true},   // page 3 too
      {0x40000001, 0x40000002, false},  // page 1: bits 0-25 differ
      {0x40000001, 0x7C000001, true},   // page 1: only bits 26-29 differ
      {0x00000004, 0x40000004, false},  // another page
      {0x00073FF0, 0x00073FF4, true},   // page 0: the fields and a status bit
      {0x00073FF0, 0x00073FF8, true},  {0x00073FF0, 0x00073FF0, false},  // status bits 2-3 both 0
      {0x00073FF0, 0x00063FF4, false},                                   // bit 16 differs
      {0x00004000, 0x00000004, false},  // bit 14, the watchdog's enable, differs
      {0x00000000, 0x1FF8800F, true},   // bits outside 0x77FF0 do not matter
  };
  for (const auto& c : cases)
    EXPECT_EQ(merx_bypass_valid_rd_generic(c.in, c.out), c.valid)
        << std::hex << c.in << " " << c.out;
}

}  // namespace
