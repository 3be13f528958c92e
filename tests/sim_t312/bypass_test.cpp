// The bypass boards' controller on port 0's software-definable pins: which
// boards have it, the frame protocol on each board's pins, its pages and
// EEPROM, and its fault knobs.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "hwxsim/bypasscontroller.h"
#include "t312test.h"

namespace {

using namespace hwxsim::t312;
using t312test::T312Test;

// A board's lines: level bits of the pin register.
struct Board {
  std::string name;
  uint16_t device;
  uint32_t sdi;
  uint32_t sck;
  uint32_t sdo;
};
constexpr unsigned kDirection = 8;

class T312BypassTest : public T312Test, public testing::WithParamInterface<Board> {
 protected:
  void BuildBoard(const hwxsim::BypassControllerConfig& bypass = {}) {
    hwxsim::T312Config config;
    config.device = GetParam().device;
    config.bypass = bypass;
    // A cage whose module-present pin reads 1 as an input (the T314's bypass
    // board takes the copper role by its device ID, which has no cage).
    config.role = hwxsim::T312Role::kSfp;
    config.modules[0] = hwxsim::SfpModuleConfig{};
    Build(config);
  }
  hwxsim::BypassController& controller() { return *model_->bypass(); }

  void Pins(uint32_t sdp) { port(0).Write(kSdp, sdp); }
  // One frame as the family's code sends it: start, 32 bits sampled after
  // each clock pulse, stop. The raw sampled bits.
  uint32_t Frame(uint32_t command) {
    const Board& b = GetParam();
    uint32_t sdp = (port(0).Read(kSdp) | (b.sdi | b.sck) << kDirection) & ~(b.sdo << kDirection);
    Pins(sdp |= b.sdi | b.sck);
    Pins(sdp &= ~b.sdi);
    Pins(sdp &= ~b.sck);
    uint32_t reply = 0;
    for (int bit = 31; bit >= 0; --bit) {
      Pins(sdp = (command >> bit & 1) != 0 ? sdp | b.sdi : sdp & ~b.sdi);
      Pins(sdp |= b.sck);
      Pins(sdp &= ~b.sck);
      sdp = port(0).Read(kSdp);
      reply = reply << 1 | ((sdp & b.sdo) != 0 ? 1 : 0);
    }
    Pins(sdp = (sdp & ~b.sdi) | b.sck);
    Pins(sdp | b.sdi);
    return reply;
  }
};

TEST_P(T312BypassTest, PageOneStoresWhatAWriteCarries) {
  BuildBoard();
  Frame(0x60000000 | 0x1234567);
  EXPECT_EQ(controller().page(1), 0x1234567u);
  // Bits 31-30 are sampled before the controller knows the page.
  EXPECT_EQ(Frame(0x40000000) & 0x3FFFFFFF, 0x1234567u);
  EXPECT_EQ(controller().commands(), (std::vector<uint32_t>{0x61234567, 0x40000000}));
}

TEST_P(T312BypassTest, PageZeroReadsItsFieldsWithTheStatusBits) {
  BuildBoard({.page0 = 0x00070F0F});
  EXPECT_EQ(Frame(0) & 0x3FFFFFFF, 0x00070F07u) << "bits 2-3 read 01";
  controller().ClearStatusBits(true);
  EXPECT_EQ(Frame(0) & 0x3FFFFFFF, 0x00070F03u);
  // A write replaces the fields; without the write bit nothing changes.
  Frame(0x00000300);
  EXPECT_EQ(controller().page(0), 0x00070F0Fu);
  Frame(0x20000300);
  EXPECT_EQ(controller().page(0), 0x00000300u);
}

TEST_P(T312BypassTest, PageTwoLatchesAnEepromAddressAndReadsItsByte) {
  hwxsim::BypassControllerConfig bypass;
  bypass.eeprom[0xFF] = 0x5C;
  bypass.eeprom[0x10] = 0xA7;
  BuildBoard(bypass);
  Frame(0xA000FF00);
  EXPECT_EQ(controller().latchedAddress(), 0xFF);
  EXPECT_EQ(Frame(0x8000FF00) & 0xFF, 0x5Cu);
  Frame(0x80001000);  // a read latches nothing
  EXPECT_EQ(Frame(0x80000000) & 0xFF, 0x5Cu);
  Frame(0xA0001000);
  EXPECT_EQ(Frame(0x80000000) & 0xFF, 0xA7u);
}

TEST_P(T312BypassTest, PageTwoWritesAByteAndAddressOneCarriesTheLogPosition) {
  hwxsim::BypassControllerConfig bypass;
  bypass.eeprom[1] = 0x20;
  bypass.eeprom[0x33] = 0x11;
  bypass.logPosition = 43;
  BuildBoard(bypass);
  Frame(0xA0000100);
  EXPECT_EQ(Frame(0x80000100) & 0x0FFFFFFF, 43u << 20 | 0x20);
  // Bits 29 and 16 write the low byte at the address; a latch alone does not.
  Frame(0xA0013377);
  EXPECT_EQ(controller().eeprom()[0x33], 0x77);
  EXPECT_EQ(Frame(0x80003300) & 0x0FFFFFFF, 0x77u) << "no position away from address 1";
  Frame(0xA0003355);
  EXPECT_EQ(controller().eeprom()[0x33], 0x77);
  controller().SetLogPosition(7);
  Frame(0xA0000100);
  EXPECT_EQ(Frame(0x80000100) >> 20 & 0xFF, 7u);
}

TEST_P(T312BypassTest, KnobsTakeTheControllerAwayOrItsWrites) {
  BuildBoard({.page1 = 0x55});
  controller().RefuseWrites(true);
  Frame(0x60000077);
  EXPECT_EQ(controller().page(1), 0x55u);
  EXPECT_EQ(controller().commands().size(), 1u) << "the frame is taken";

  controller().SetAbsent(true);
  EXPECT_EQ(Frame(0x40000000), 0xFFFFFFFFu) << "nothing drives the data line";
  EXPECT_EQ(controller().commands().size(), 1u);
}

TEST_P(T312BypassTest, OutputPinsReadWhatTheyDriveAndAStrayFrameIsIgnored) {
  BuildBoard();
  const Board& b = GetParam();
  // Outputs read back their levels, whatever the cage's module-present pin.
  const uint32_t outputs = (b.sdi | b.sck) << kDirection;
  Pins(outputs);
  EXPECT_EQ(port(0).Read(kSdp) & (b.sdi | b.sck), 0u);
  // A stop without 32 bits takes nothing.
  Pins(outputs | b.sdi | b.sck);
  Pins(outputs | b.sck);
  Pins(outputs | b.sdi | b.sck);
  EXPECT_TRUE(controller().commands().empty());
  // Port 1's pins do not reach the controller.
  port(1).Write(kSdp, outputs | b.sck);
  port(1).Write(kSdp, outputs | b.sdi | b.sck);
  EXPECT_TRUE(controller().commands().empty());
}

INSTANTIATE_TEST_SUITE_P(Boards, T312BypassTest,
                         testing::Values(Board{"t312", HWX_T312_BYPASS_DEVICE_ID, 0x01, 0x80, 0x40},
                                         Board{"t314", HWX_T314_BYPASS_DEVICE_ID, 0x01, 0x04,
                                               0x02}),
                         [](const auto& info) { return info.param.name; });

TEST(T312BypassBoardsTest, OnlyTheBypassBoardsHaveAController) {
  for (const uint16_t device : {HWX_T312_BYPASS_DEVICE_ID, HWX_T314_BYPASS_DEVICE_ID,
                                HWX_T312_SFP_DEVICE_ID, uint16_t{0x7340}}) {
    hwxsim::Machine machine;
    hwxsim::T312Config config;
    config.device = device;
    hwxsim::T312Model& model =
        hwxsim::AddT312Card(machine, "nic0", {0, 3, 0, 0}, config).model<hwxsim::T312Model>();
    EXPECT_EQ(model.bypass() != nullptr,
              device == HWX_T312_BYPASS_DEVICE_ID || device == HWX_T314_BYPASS_DEVICE_ID)
        << std::hex << device;
  }
}

}  // namespace
