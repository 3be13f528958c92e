// The client parts of the first PCI Express generation with an SPI EEPROM:
// EEWR writes words into the part.
#include <gtest/gtest.h>

#include <cstdint>

#include "hwxsim/machine.h"
#include "hwxsim/oplog.h"
#include "hwxsim/spieeprom.h"
#include "hwxsim/tavi.h"

namespace {
namespace pcie_test {

using hwxsim::TaviConfig;
using hwxsim::TaviModel;

constexpr uint64_t kEewr = 0x102C;
constexpr uint64_t kEerd = TaviModel::kEerd;
constexpr uint32_t kDone = 1u << 1;

// References to the card and its model are taken once in the constructor, so tests can drive
// registers through Read and Write and still look into the EEPROM and the log directly.
struct EewrCard {
  explicit EewrCard(const TaviConfig& config)
      : card(hwxsim::AddTaviCard(machine, "nic", {.bus = 3}, config)),
        model(card.model<TaviModel>()) {}
  uint32_t Read(uint64_t offset) { return model.HandleRead(*card.function(0), 0, offset, 4); }
  void Write(uint64_t offset, uint32_t value) {
    model.HandleWrite(*card.function(0), 0, offset, 4, value);
  }

  // Must stay declared ahead of card and model: members are initialized in declaration order, and
  // both references are obtained from this machine.
  hwxsim::Machine machine;
  hwxsim::Card& card;
  TaviModel& model;
};

TEST(TaviPcieEewr, AWordGoesIntoTheSpiEepromAndDoneWaitsForItsWriteCycle) {
  struct Case {
    uint16_t device;
    uint32_t words;
    unsigned addressBits;
    uint32_t word;
  };
  const Case cases[] = {
      {0x1A18, 1024, 16, 0x3FF},  // T113
      {0x1A1C, 256, 8, 0x80},     // T114, the ninth address bit
      {0x1A1F, 4096, 16, 0x12},   // T115
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    TaviConfig config{.device = c.device};
    config.eeprom = {.kind = hwxsim::TaviEepromKind::kSpi, .words = c.words,
                     .addressBits = c.addressBits};
    EewrCard nic(config);
    EXPECT_EQ(nic.Read(kEewr) & kDone, kDone);
    // Data sits in the top 16 bits, the word address starts at bit 2, and bit 0 starts the write;
    // word 0x80 gives 0xBEEF0201.
    nic.Write(kEewr, 0xBEEFu << 16 | c.word << 2 | 1);
    EXPECT_EQ(nic.Read(kEewr) & kDone, 0u) << "the part's write cycle";
    // Simulated time moves only when advanced, so without these 20 ms the done bit would stay
    // clear.
    nic.machine.clock().Advance(20'000'000);
    EXPECT_EQ(nic.Read(kEewr) & kDone, kDone);
    EXPECT_EQ(nic.model.spiEeprom()->Word(c.word), 0xBEEF);
    EXPECT_EQ(nic.model.spiEeprom()->Word(c.word + 1), 0xFFFF) << "one word only";
    // EERD takes the address in the same position and returns the data in its top half.
    nic.Write(kEerd, c.word << 2 | 1);
    EXPECT_EQ(nic.Read(kEerd) >> 16, 0xBEEFu);
    EXPECT_EQ(nic.machine.log().Select(hwxsim::OperationKind("eeprom-write")).size(), 1u);
  }
}

TEST(TaviPcieEewr, TheServerPartsHaveNone) {
  EewrCard nic(TaviConfig{.device = 0x1A00});
  nic.Write(kEewr, 0x1234u << 16 | 1);
  // The same wait as for a real write, so a word landing late would still be caught.
  nic.machine.clock().Advance(20'000'000);
  EXPECT_EQ(nic.model.spiEeprom()->Word(0), 0xFFFF);
}

}  // namespace pcie_test
}  // namespace
