// The chipset LAN's receive addresses on simulated chipset cards: the
// entries of each generation, an all-zero address, vnq_wkr's firmware lock,
// vnq7's shared entries read back, and the software flag around them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../sim/devices/tavisemaphores.h"
#include "gorvchipsettest.h"
#include "module0/gorv_shared_dispatch.h"
#include "module0/gorv_jsh4lan.h"

namespace gorv_chipset_mac_address_test {

using gorvchipset::Card;
using gorvchipset::ChipsetTest;
using ::testing::HasSubstr;

// The simulated clock counts nanoseconds.
constexpr uint64_t kMillisecond = 1000000;
constexpr uint64_t kExtcnfCtrl = 0x0F00;
constexpr uint32_t kFlag = 0x20;

UINT8 kAddress[6] = {0x02, 0x1F, 0x3A, 0x00, 0x00, 0x41};
UINT8 kZero[6] = {};

// entries counts index 0 too, so the last usable index is entries - 1. Where checked is false,
// only the count is tested.
struct EntriesCase {
  const char* name;
  UINT16 device;
  UINT16 entries;
  bool checked;  // the generation's own receive-address writer refuses the entry
};

class EntriesTest : public ChipsetTest, public ::testing::WithParamInterface<EntriesCase> {};

TEST_P(EntriesTest, EachGenerationHasItsReceiveAddressEntries) {
  const EntriesCase& c = GetParam();
  Start(Card(c.device));
  EXPECT_EQ(hw_.mac.rar_entry_count, c.entries);
  if (!c.checked) return;
  HwxEnableDebugPrint(HWX_DEBUG_MASK_DETAIL);
  MarkMessages();
  // The count itself is the first index past the end, 12 on vnq_wkr, and index 11 must still be
  // accepted. The message is matched from the colon on, because the function name before it
  // depends on the generation.
  EXPECT_EQ(gorv_rar_set(&hw_, kAddress, c.entries), GORV_ERR_CONFIG);
  EXPECT_THAT(Messages(HWX_DEBUG_MASK_DETAIL),
              HasSubstr(": Failed to write receive address at index " + std::to_string(c.entries) +
                        "\n"));
  EXPECT_EQ(gorv_rar_set(&hw_, kAddress, c.entries - 1), GORV_OK);
  HwxEnableDebugPrint(0);
}

INSTANTIATE_TEST_SUITE_P(
    Generations, EntriesTest,
    ::testing::Values(EntriesCase{"jsh4", gorvchipset::kJsh4, 6, false},
                      EntriesCase{"jsh5", gorvchipset::kJsh5, 7, false},
                      EntriesCase{"jsh6", gorvchipset::kJsh6, 7, false},
                      EntriesCase{"vnq", gorvchipset::kVnq, 7, false},
                      EntriesCase{"vnq7", gorvchipset::kVnq7, 5, true},
                      EntriesCase{"vnq_wkr", gorvchipset::kVnqWkr, 12, true},
                      EntriesCase{"vnq_wks", gorvchipset::kVnqWks, 12, true}),
    [](const auto& info) { return std::string(info.param.name); });

class AddressTest : public ChipsetTest {
 protected:
  UINT32 Reg(uint64_t offset) { return CardRead(offset); }
};

TEST_F(AddressTest, AnAllZeroAddressIsWrittenWithoutTheValidBit) {
  Start(Card(gorvchipset::kVnqWkr));
  // An entry is a pair of registers and entries are 8 bytes apart, so index 2 is at 0x5410 and
  // 0x5414.
  for (const UINT32 index : {0u, 2u}) {
    SCOPED_TRACE(index);
    ASSERT_EQ(gorv_rar_set(&hw_, kAddress, index), GORV_OK);
    // The bytes are packed lowest first: 02 1F 3A 00 becomes 0x003A1F02, and 00 41 becomes 0x4100
    // in the high register, with the valid bit 31 on top.
    EXPECT_EQ(Reg(0x5400 + 8 * index), 0x003A1F02u);
    EXPECT_EQ(Reg(0x5404 + 8 * index), 0x80004100u);
    // Written over a real address, so the zeros below show that the old bytes and the old valid
    // bit are both gone.
    ASSERT_EQ(gorv_rar_set(&hw_, kZero, index), GORV_OK);
    EXPECT_EQ(Reg(0x5400 + 8 * index), 0u);
    EXPECT_EQ(Reg(0x5404 + 8 * index), 0u);
  }
}

// The firmware's lock in FWSM: 1 keeps every entry from 1 on, n those
// above n, 0 none.
class LockTest : public AddressTest, public ::testing::WithParamInterface<UINT8> {};

TEST_P(LockTest, VnqWkrWritesOnlyTheEntriesTheFirmwareLeaves) {
  const UINT8 lock = GetParam();
  // The lock belongs to the card's configuration, so it has to be set before Start.
  hwxsim::TaviConfig config = Card(gorvchipset::kVnqWkr);
  config.firmware = {.present = true, .addressLock = lock};
  Start(config);
  for (UINT32 index = 1; index < 12; ++index) {
    SCOPED_TRACE(index);
    // With lock 3, entries 1 to 3 are free and 4 to 11 are refused. Lock 1 is the exception to
    // "those above n": it refuses entry 1 as well.
    const bool free = lock == 0 || (lock != 1 && index <= lock);
    EXPECT_EQ(gorv_rar_set(&hw_, kAddress, index), free ? GORV_OK : GORV_ERR_CONFIG);
    EXPECT_EQ(Writes(0x5400 + 8 * index).size(), free ? 1u : 0u) << "refused before writing";
  }
}

INSTANTIATE_TEST_SUITE_P(Locks, LockTest, ::testing::Values(0, 1, 3),
                         [](const auto& info) { return "lock" + std::to_string(info.param); });

// Unlike vnq_wkr, vnq7 does not refuse up front: it writes the entry, finds on reading back that
// the value was not taken, and only then fails. Index 1 is the first shared entry, SHRA[0], whose
// low register is at 0x5438.
TEST_F(AddressTest, Vnq7SaysWhenTheFirmwareKeepsASharedEntry) {
  hwxsim::TaviConfig config = Card(gorvchipset::kVnq7);
  config.firmware = {.present = true, .addressLock = 1};
  Start(config);
  HwxEnableDebugPrint(HWX_DEBUG_MASK_DETAIL);
  MarkMessages();
  EXPECT_EQ(gorv_rar_set(&hw_, kAddress, 1), GORV_ERR_CONFIG);
  const std::string messages = Messages(HWX_DEBUG_MASK_DETAIL);
  EXPECT_THAT(messages, HasSubstr("gorv_rar_set_vnq7lan: SHRA[0] might be locked by Qj - FWSM=0x"));
  EXPECT_THAT(messages,
              HasSubstr("gorv_rar_set_vnq7lan: Failed to write receive address at index 1\n"));
  EXPECT_EQ(Writes(0x5438).size(), 1u) << "written, not taken";
  // The failing path must release the flag as well, or the next acquire would find it held.
  EXPECT_EQ(Reg(kExtcnfCtrl) & kFlag, 0u) << "the flag given back";
  HwxEnableDebugPrint(0);
}

// The software flag: a holder for less than 100 ms is waited for; one that
// holds it longer, or a flag that never sticks, fails the acquire.
TEST_F(AddressTest, TheSoftwareFlagWaitsForAShortHolderOnly) {
  Start(Card(gorvchipset::kVnqWkr));
  HwxEnableDebugPrint(HWX_DEBUG_MASK_DETAIL);
  hwxsim::TaviSemaphores& semaphores = model().semaphores();
  const auto kExtcnf = hwxsim::TaviSemaphores::Which::kExtcnf;

  // Half of the 100 ms limit: the acquire has to wait out the holder and then take the flag
  // itself, which the elapsed time and the register both show.
  semaphores.Hold(kExtcnf, kFlag, 50 * kMillisecond, machine_.clock());
  uint64_t start = Now();
  EXPECT_EQ(gorv_acquire_swflag_jsh4lan(&hw_), GORV_OK);
  EXPECT_GE(Now() - start, 50 * kMillisecond);
  EXPECT_EQ(Reg(kExtcnfCtrl) & kFlag, kFlag);
  gorv_release_swflag_jsh4lan(&hw_);
  EXPECT_EQ(Reg(kExtcnfCtrl) & kFlag, 0u);

  ClearLog();
  MarkMessages();
  // Longer than the limit, so the acquire gives up in its first stage, before it has written its
  // own request.
  semaphores.Hold(kExtcnf, kFlag, 150 * kMillisecond, machine_.clock());
  EXPECT_EQ(gorv_acquire_swflag_jsh4lan(&hw_), GORV_ERR_CONFIG);
  EXPECT_TRUE(Writes(kExtcnfCtrl).empty()) << "the register is not touched";
  EXPECT_THAT(Messages(HWX_DEBUG_MASK_DETAIL),
              HasSubstr("gorv_acquire_swflag_jsh4lan: SW has already locked the resource.\n"));
  // Lets the rest of the 150 ms hold run out, so that the next part starts with a free flag.
  Wait(150 * kMillisecond);

  ClearLog();
  MarkMessages();
  // The flag now reads 0 whatever is written, so the wait for a holder passes at once and the
  // second stage, waiting for the flag to stick, runs into its own limit of about a second.
  model().SetStuckBits({.offset = kExtcnfCtrl, .mask = kFlag, .value = 0});
  start = Now();
  EXPECT_EQ(gorv_acquire_swflag_jsh4lan(&hw_), GORV_ERR_CONFIG);
  EXPECT_GE(Now() - start, 999 * kMillisecond);
  const std::vector<uint32_t> writes = Writes(kExtcnfCtrl);
  // The first write asks for the flag and the second takes the request back, so a failed acquire
  // leaves nothing set in the register.
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0] & kFlag, kFlag);
  EXPECT_EQ(writes[1] & kFlag, 0u) << "written clear";
  EXPECT_THAT(Messages(HWX_DEBUG_MASK_DETAIL),
              HasSubstr("gorv_acquire_swflag_jsh4lan: Failed to acquire the semaphore, FW or HW "
                        "has it: FWSM=0x00000040 EXTCNF_CTRL=0x00000000)\n"));
  model().ClearStuckBits();

  MarkMessages();
  // The flag is clear after the failed acquire, so this release finds nothing to give back and
  // only reports it.
  gorv_release_swflag_jsh4lan(&hw_);
  EXPECT_THAT(Messages(HWX_DEBUG_MASK_DETAIL),
              HasSubstr("gorv_release_swflag_jsh4lan: Semaphore unexpectedly released by "
                        "sw/fw/hw\n"));
  HwxEnableDebugPrint(0);
}

}  // namespace gorv_chipset_mac_address_test
