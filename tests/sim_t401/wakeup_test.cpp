// The simulated 40G card's wake-up filters: which good frames at the port's
// MAC set the wake-up status, by the filters the PF turned on.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "hwxsim/frames.h"
#include "hwxsim/t401firmware.h"
#include "t401rings.h"

namespace wakeuptest {
namespace {

using t401test::T401FileCard;

// Checks which frames at port 0 make PF 0's status register report a wake-up, and that PF 1's
// stays 0. Cards are loaded from machine-file text, and frames go straight into the LAN model with
// no clock step before the status is read. The table test reuses one card for its rows, so each
// row rewrites enables, selection and status before it injects. The last test repeats a frame that
// normally reports, on a card loaded with a fault.
constexpr uint64_t kStatus = 0x6B600;
constexpr uint64_t kSelection = 0x6B400;
// Tests compare the whole register, so a reported frame must read exactly 6, with bits 1 and 2 set
// and no others.
constexpr uint32_t kValidAndMatch = 0x6;
// The registers HwxSetWakeUpFilters turns the filters on with, and their
// bits.
constexpr std::array<std::pair<uint64_t, uint32_t>, 3> kEnables = {
    {{0xB8080, 1u << 0}, {0x6B200, 1u << 5}, {0x6C800, 1u << 0}}};
constexpr uint32_t kMagicOnly = 2;
constexpr uint32_t kEveryFilter = 11;

// The 0x5A filler also serves as source address and payload, and holds no 0xFF run that could pass
// for a magic pattern.
std::vector<uint8_t> FrameTo(const hwxsim::MacAddress& destination) {
  std::vector<uint8_t> frame(128, 0x5A);
  std::copy(destination.begin(), destination.end(), frame.begin());
  frame[12] = 0x88;
  frame[13] = 0xB5;
  return frame;
}

// A unicast frame to another station carrying the magic pattern of the
// address.
std::vector<uint8_t> MagicFrame(const hwxsim::MacAddress& address) {
  std::vector<uint8_t> frame = FrameTo({0x02, 0, 0, 0, 0, 9});
  // Six 0xFF bytes fill 20 to 25 and the sixteen copies start at 26, so the last ends at byte 26 +
  // 96 = 122, inside the 128-byte frame.
  std::fill_n(frame.begin() + 20, 6, 0xFF);
  for (size_t copy = 0; copy < 16; ++copy)
    std::copy(address.begin(), address.end(), frame.begin() + 26 + 6 * copy);
  return frame;
}

struct WakeUpCase {
  const char* name;
  bool enabled;  // the three enable bits set (else 0x6C800's left clear)
  uint32_t selection;
  enum class Kind { kBroadcast, kMulticast, kOwn, kMagic } kind;
  bool badFcs;
  uint32_t status;
};

TEST(T401WakeUp, AGoodFrameMatchingAnEnabledFilterSetsTheStatus) {
  using Kind = WakeUpCase::Kind;
  const WakeUpCase cases[] = {
      {"broadcast, every filter", true, kEveryFilter, Kind::kBroadcast, false, kValidAndMatch},
      {"multicast, every filter", true, kEveryFilter, Kind::kMulticast, false, kValidAndMatch},
      {"magic packet, every filter", true, kEveryFilter, Kind::kMagic, false, kValidAndMatch},
      {"own address only: not reported", true, kEveryFilter, Kind::kOwn, false, 0},
      {"broadcast, magic packet only", true, kMagicOnly, Kind::kBroadcast, false, 0},
      {"magic packet, magic packet only", true, kMagicOnly, Kind::kMagic, false, kValidAndMatch},
      {"another selection", true, 1, Kind::kBroadcast, false, 0},
      {"filters not all on", false, kEveryFilter, Kind::kBroadcast, false, 0},
      {"bad FCS", true, kEveryFilter, Kind::kBroadcast, true, 0},
  };
  T401FileCard nic("{}");
  const hwxsim::MacAddress own = nic.model.firmware().LanAddress(0);
  for (const WakeUpCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& [offset, bit] : kEnables) nic.Write(offset, bit);
    // The loop above has just set all three enables, so clearing the last one leaves a single
    // difference from the reporting broadcast row.
    if (!c.enabled) nic.Write(kEnables.back().first, 0);
    nic.Write(kSelection, c.selection);
    // Writing ones clears what an earlier row left. Without it, a row expecting 0 would still read
    // the previous match.
    nic.Write(kStatus, 0xFFFFFFFF);
    std::vector<uint8_t> bytes;
    switch (c.kind) {
      case Kind::kBroadcast:
        bytes = FrameTo({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
        break;
      case Kind::kMulticast:
        bytes = FrameTo({0x01, 0x00, 0x5E, 0, 0, 1});
        break;
      case Kind::kOwn:
        bytes = FrameTo(own);
        break;
      case Kind::kMagic:
        bytes = MagicFrame(own);
        break;
    }
    nic.model.lan().InjectFrame(0, hwxsim::Frame{.bytes = bytes, .badFcs = c.badFcs});
    EXPECT_EQ(nic.Read(kStatus), c.status);
    // PF 1's status stays as it was.
    EXPECT_EQ(nic.Read(kStatus, 1), 0u);
  }
}

TEST(T401WakeUp, ALostStatusReportsNoMatch) {
  T401FileCard nic("{}", R"({"fault": "wake_status_lost", "port": 0})");
  for (const auto& [offset, bit] : kEnables) nic.Write(offset, bit);
  nic.Write(kSelection, kEveryFilter);
  nic.model.lan().InjectFrame(
      0, hwxsim::Frame{.bytes = FrameTo({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})});
  // The same broadcast and selection read 6 in the table's first row, so the 0 here comes from the
  // fault alone.
  EXPECT_EQ(nic.Read(kStatus), 0u);
}

}  // namespace
}  // namespace wakeuptest
