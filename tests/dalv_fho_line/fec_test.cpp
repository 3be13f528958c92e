// The 25G PHY's FEC mode per line and side and its line loopback, through
// the device API on a 25G PHY board.
#include <gtest/gtest.h>

#include "fholine.h"

namespace fholine {
namespace {

struct FecPlaces {
  uint16_t control;
  uint16_t lane;
  uint16_t linkControl;
};

FecPlaces PlacesOf(UINT8 line, bool host) {
  const auto control = static_cast<uint16_t>(line * 0x2000 + (host ? 0x10AB : 0x00AB));
  return {control, static_cast<uint16_t>(control + 29),
          static_cast<uint16_t>((host ? 0xD100 : 0xC100) + line * 0x200)};
}

// Each mode is set on its own line and side with the ability given, then
// read back: the control and lane registers hold what the mode allows.
TEST_F(FhoLineTest, FecModesAreWrittenAsTheAbilityAllowsAndReadBack) {
  struct Case {
    UINT8 line;
    bool host;
    UINT32 mode;
    uint8_t ability;
    uint16_t control;
    uint16_t lane;
    UINT32 readBack;
  };
  const Case cases[] = {
      {0, false, 0x19, 3, 3, 6, 0x19},  // bits 0, 3 and 4 with both abilities
      {1, true, 0x1F, 3, 3, 5, 0x1F},   // lane FEC of kind 4 with bit 1
      {2, false, 0x0D, 1, 1, 4, 0x0D},  // lane FEC of kind 4
      {3, true, 0x18, 1, 1, 0, 0x08},   // no error indication without its ability
      {4, false, 0x18, 2, 0, 0, 0x00},  // no BASE-R FEC without its ability
      {4, true, 0x03, 0, 0, 7, 0x03},   // lane FEC of kind 6 with bit 1
      {0, true, 0x06, 3, 0, 0, 0x00},   // bits 1 and 2 without the lane FEC
  };
  HWX_ADAPTER_HANDLE handle = Start();
  ASSERT_NE(handle, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "line " << int{c.line} << (c.host ? " host" : " line")
                                    << " mode 0x" << std::hex << c.mode);
    const FecPlaces at = PlacesOf(c.line, c.host);
    Line().SetFecAbility(c.line, c.host, c.ability);
    Phy().Poke(kPma, at.linkControl, 0x8005);
    ASSERT_EQ(HwxSetFecMode(handle, c.line, c.host, c.mode), HWX_STATUS_SUCCESS);
    EXPECT_EQ(Phy().Peek(kPma, at.control), c.control);
    EXPECT_EQ(Phy().Peek(kPma, at.lane), c.lane);
    EXPECT_EQ(Phy().Peek(kPma, at.linkControl), 0x8004u);
    UINT32 mode = 0xFFFF;
    ASSERT_EQ(HwxGetFecMode(handle, c.line, c.host, &mode), HWX_STATUS_SUCCESS);
    EXPECT_EQ(mode, c.readBack);
  }
}

// Every lane register value reads back as its mode; BASE-R FEC needs
// bit 0 in both the control and the ability register.
TEST_F(FhoLineTest, FecModeReadsTheLaneValuesAndTheControlUnderTheAbility) {
  struct Case {
    uint16_t lane;
    uint16_t control;
    uint8_t ability;
    UINT32 mode;
  };
  const Case cases[] = {
      {4, 0, 3, 0x05}, {5, 0, 3, 0x07}, {6, 0, 3, 0x01}, {7, 0, 3, 0x03}, {3, 0, 3, 0x00},
      {0, 3, 3, 0x18}, {0, 1, 3, 0x08}, {0, 3, 1, 0x08}, {0, 2, 3, 0x00}, {0, 3, 2, 0x00},
  };
  HWX_ADAPTER_HANDLE handle = Start();
  ASSERT_NE(handle, nullptr);
  const FecPlaces at = PlacesOf(2, true);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "lane " << c.lane << " control " << c.control
                                    << " ability " << int{c.ability});
    Phy().Poke(kPma, at.lane, c.lane);
    Phy().Poke(kPma, at.control, c.control);
    Line().SetFecAbility(2, true, c.ability);
    UINT32 mode = 0xFFFF;
    ASSERT_EQ(HwxGetFecMode(handle, 2, true, &mode), HWX_STATUS_SUCCESS);
    EXPECT_EQ(mode, c.mode);
  }
}

TEST_F(FhoLineTest, FecModeOfLineFiveAnswersOneAndTouchesNothing) {
  HWX_ADAPTER_HANDLE handle = Start();
  ASSERT_NE(handle, nullptr);
  const FecPlaces at = PlacesOf(5, false);
  Phy().Poke(kPma, at.linkControl, 1);
  UINT32 mode = 0x1234;
  EXPECT_EQ(HwxGetFecMode(handle, 5, FALSE, &mode), 1u);
  EXPECT_EQ(mode, 0x1234u);
  EXPECT_EQ(HwxSetFecMode(handle, 5, FALSE, 0x19), 1u);
  EXPECT_EQ(Phy().Peek(kPma, at.control), 0u);
  EXPECT_EQ(Phy().Peek(kPma, at.lane), 0u);
  EXPECT_EQ(Phy().Peek(kPma, at.linkControl), 1u);
}

// A failed access ends the operation with its status: the mode read is not
// written out, and the set writes nothing after the failure.
TEST_F(FhoLineTest, FecModeAnswersTheFirstFailedAccess) {
  HWX_ADAPTER_HANDLE handle = Start();
  ASSERT_NE(handle, nullptr);
  const FecPlaces at = PlacesOf(1, false);
  const struct {
    const char* name;
    PhyFault fault;
    bool get;
    uint16_t control;  // after a set of mode 0x19
  } cases[] = {
      {"control read", {false, kPma, at.control}, true, 0},
      {"lane read", {false, kPma, at.lane}, true, 0},
      {"ability read", {false, kPma, static_cast<UINT32>(at.control - 1)}, true, 0},
      {"set: ability read", {false, kPma, static_cast<UINT32>(at.control - 1)}, false, 0},
      {"set: link control write", {true, kPma, at.linkControl}, false, 0},
      {"set: lane write", {true, kPma, at.lane}, false, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Phy().Poke(kPma, at.control, 0);
    Phy().Poke(kPma, at.lane, 0);
    Fail(handle, c.fault);
    if (c.get) {
      UINT32 mode = 0x1234;
      EXPECT_EQ(HwxGetFecMode(handle, 1, FALSE, &mode), kInjected);
      EXPECT_EQ(mode, 0x1234u);
    } else {
      EXPECT_EQ(HwxSetFecMode(handle, 1, FALSE, 0x19), kInjected);
      EXPECT_EQ(Phy().Peek(kPma, at.control), c.control);
      EXPECT_EQ(Phy().Peek(kPma, at.lane), 0u);
    }
  }
}

TEST_F(FhoLineTest, LineLoopbackSetsAndClearsBitsTwelveToFifteen) {
  HWX_ADAPTER_HANDLE handle = Start();
  ASSERT_NE(handle, nullptr);
  Phy().Poke(kPcs, 0xF010, 0x0123);
  EXPECT_EQ(HwxSetLineLoopback(handle, TRUE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Phy().Peek(kPcs, 0xF010), 0xF123u);
  EXPECT_EQ(HwxSetLineLoopback(handle, FALSE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Phy().Peek(kPcs, 0xF010), 0x0123u);
  // The controller's own line loopback stays as it was.
  EXPECT_EQ(Peek(0x1E24E0), 0u);
  Fail(handle, {true, kPcs, 0xF010});
  EXPECT_EQ(HwxSetLineLoopback(handle, TRUE), kInjected);
}

}  // namespace
}  // namespace fholine
