// The 10/100 PHY's cable-quality and TDR tests on a card whose PHY has the
// reflectometer: the fault, its kind and distance from the first or the
// second pair, faults the reflectometer cannot name, readings that never
// settle, and the PHY's registers put back.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

#include "diax/diax.h"
#include "diax/diaxcodes.h"
#include "diaxdiag.h"
#include "pelodiagtest.h"

namespace diax_pelo {

using hwxsim::FastEthernetCable;
using hwxsim::FastEthernetCableFault;

constexpr uint16_t kPairSelect = 28;
constexpr uint16_t kTdr = 29;

hwxsim::FastEthernetConfig TdrCard(FastEthernetCable cable) {
  hwxsim::FastEthernetConfig config = Card();
  config.revision = 15;
  config.cable = cable;
  return config;
}

class PeloTdrTest : public PeloNodeTest {
 protected:
  // The measurements started on the card since its PHY log was cleared.
  size_t Measurements(UINT32 card = 0) {
    const auto& writes = model(card).phy().writes();
    return std::count_if(writes.begin(), writes.end(), [](const hwxsim::MdioTimedWrite& write) {
      return write.number == kTdr && write.value == 0xA000;
    });
  }
};

TEST_F(PeloTdrTest, AFaultGivesItsKindAndDistanceAndOnlyAClearOpenOrShortCounts) {
  struct Case {
    FastEthernetCable cable;
    UINT32 quality;
    UINT32 kind;
    UINT32 distance;
    const char* text;
  };
  const Case cases[] = {
      {{FastEthernetCableFault::kOpen, 500}, 0, 2, 408, "TDR Test located problem: Open\n"},
      {{FastEthernetCableFault::kShort, 0.8}, 0, 1, 0, "TDR Test located problem: Short\n"},
      {{FastEthernetCableFault::kShort, 100, true}, 0, 1, 100, "TDR Test located problem: Short\n"},
      {{FastEthernetCableFault::kOpenAndShort, 50}, 9, 0, 0, ""},
      {{FastEthernetCableFault::kNone}, 9, 0, 0, ""},
  };
  std::vector<hwxsim::FastEthernetConfig> configs;
  for (const Case& c : cases) configs.push_back(TdrCard(c.cable));
  OpenNodes(configs);
  for (UINT32 index = 0; index < std::size(cases); ++index) {
    const Case& c = cases[index];
    SCOPED_TRACE(index);
    model(index).phy().Set(hwxsim::MdioDevice::kClause22, kPairSelect, 0x0080);
    const UINT16 control = Phy(PELO_PHY_CONTROL, index);
    model(index).phy().ClearWrites();

    // A record that is not all zero: the test starts it afresh.
    DIAX_CABLE_RESULT record;
    std::fill_n(reinterpret_cast<UINT32*>(&record), 11, 0x5A5A5A5A);
    UINT32 quality = 77;
    EXPECT_EQ(DiaxGetCableQuality(node(index), &quality, &record), HWX_STATUS_SUCCESS);
    EXPECT_EQ(quality, c.quality);
    const bool fault = c.kind != 0;
    const std::array<UINT32, 11> words = {
        c.kind, c.distance, fault ? 1u : 0u, c.kind, c.distance, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::equal(words.begin(), words.end(), reinterpret_cast<const UINT32*>(&record)),
              true);
    EXPECT_EQ(Measurements(index), c.cable.secondPass || !fault ? 6u : 3u)
        << "three agreeing readings a pass";
    EXPECT_EQ(Phy(kPairSelect, index), 0x0080) << "register 28 put back";
    EXPECT_EQ(Phy(PELO_PHY_CONTROL, index), control) << "register 0 put back";
    EXPECT_EQ(Phy(kTdr, index) & 0xA000, 0) << "the reflectometer ended";

    std::array<CHAR, 80> text{};
    EXPECT_EQ(DiaxTestTdr(node(index), text.data(), &stop_),
              fault ? DIAX_CABLE_DIAGNOSTIC_FAILURE : HWX_STATUS_SUCCESS);
    EXPECT_STREQ(text.data(), c.text);
  }
}

TEST_F(PeloTdrTest, ReadingsThatNeverSettleEndAfter100AndTheLastDecides) {
  // 30 m: count 38, and every second reading 39 (31.2 m).
  OpenNodes({TdrCard({FastEthernetCableFault::kOpen, 30}), TdrCard({})});
  model().SetTdrAlternating(true);
  model().phy().ClearWrites();
  UINT32 quality = 9;
  DIAX_CABLE_RESULT record{};
  EXPECT_EQ(_DiaxFEGetCableQuality(node(), &quality, &record), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Measurements(), 100u);
  EXPECT_EQ(quality, 0u);
  EXPECT_EQ(record.FaultKind, 2u);
  EXPECT_EQ(record.Distance, 31u);

  // Without a record the second pair is not measured.
  model(1).phy().ClearWrites();
  EXPECT_EQ(_DiaxFEGetCableQuality(node(1), &quality, nullptr), HWX_STATUS_SUCCESS);
  EXPECT_EQ(quality, 9u);
  EXPECT_EQ(Measurements(1), 3u);

  EXPECT_EQ(_DiaxFEGetCableQuality(nullptr, &quality, &record), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(_DiaxFEGetCableQuality(node(), nullptr, &record), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(_DiaxFETdrTest(nullptr, nullptr, nullptr), HWX_STATUS_INVALID_PARAMETER);
}

}  // namespace diax_pelo
