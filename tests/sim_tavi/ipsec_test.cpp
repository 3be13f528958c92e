// The T122's receive IPsec SA table: SAs in and out through the control
// register, the count and busy bit it shows, a port reset that empties it,
// and the knob that keeps it busy.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "../../sim/devices/taviipsec.h"
#include "hwxsim/machine.h"
#include "tavifilecard.h"

namespace tavi_ipsec {

using IpSecCard = tavi_file_card::TaviFileCard;

const std::string kIpSecT122 = R"({"device": "0x1B10"})";
constexpr uint64_t kIndex = 0xB400;
constexpr uint64_t kSalt = 0xB404;
constexpr uint64_t kControl = 0xB408;
constexpr uint64_t kKey = 0xB410;
constexpr uint32_t kBusy = 1u << 31;
constexpr uint32_t kValid = 1u << 30;

// Writes an SA's salt and first key word and adds it.
void Add(IpSecCard& tavi, uint32_t salt, uint32_t key) {
  tavi.Write(kSalt, salt);
  tavi.Write(kKey, key);
  tavi.Write(kControl, tavi.Read(kControl) | kValid);
}

TEST(TaviIpSecTable, SasGoInAndOutAndTheControlShowsTheCountAndABriefBusy) {
  IpSecCard tavi(kIpSecT122);
  Add(tavi, 0x11, 0xA1);
  EXPECT_EQ(tavi.Read(kControl) & kBusy, kBusy) << "busy just after the change";
  tavi.Advance(hwxsim::TaviIpSec::kBusyNanoseconds);
  EXPECT_EQ(tavi.Read(kControl) & kBusy, 0u);
  Add(tavi, 0x22, 0xA2);
  EXPECT_EQ(tavi.Read(kControl) >> 8 & 0x1FF, 2u);
  // A read command loads entry 1; writing the control invalid removes it.
  tavi.Write(kIndex, 1u << 31 | 1);
  EXPECT_EQ(tavi.Read(kSalt), 0x22u);
  EXPECT_EQ(tavi.Read(kKey), 0xA2u);
  tavi.Write(kControl, tavi.Read(kControl) & ~kValid);
  EXPECT_EQ(tavi.model.ipsec().Used(0), 1u);
  tavi.Write(kIndex, 1u << 31 | 0);
  EXPECT_EQ(tavi.Read(kSalt), 0x11u);
  const auto log = tavi.machine->log().Select(hwxsim::OperationKind("ipsec-sa"));
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[2].address, 1u);
  EXPECT_EQ(log[2].value, 0u);
}

TEST(TaviIpSecTable, APortResetEmptiesTheTable) {
  IpSecCard tavi(kIpSecT122);
  Add(tavi, 0x11, 0xA1);
  tavi.Write(0x0000, 1u << 26);
  EXPECT_EQ(tavi.model.ipsec().Used(0), 0u);
  EXPECT_EQ(tavi.Read(kControl), 0u) << "no SA held, not busy";
  tavi.Write(kIndex, 1u << 31 | 0);
  EXPECT_EQ(tavi.Read(kSalt), 0u) << "a read command finds no entry 0";
}

TEST(TaviIpSecTable, TheBusyKnobHoldsTheBusyBitUntilItLetsGo) {
  IpSecCard tavi(kIpSecT122, R"({"fault": "ipsec_busy", "hold_nanoseconds": 5000000})");
  tavi.Advance(4000000);
  EXPECT_EQ(tavi.Read(kControl) & kBusy, kBusy);
  tavi.Advance(1000000);
  EXPECT_EQ(tavi.Read(kControl) & kBusy, 0u) << "the knob let go";
}

}  // namespace tavi_ipsec
