// Module 1's command unit and statistics on the simulated 10/100
// controller: SCB commands, the configure block through the device API,
// start on older and newer revisions, free blocks for a configure and a
// transmit, and the statistics dump accumulated, refused and cleared.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "hwx/hwxtxrx.h"
#include "module1/pelo_regs.h"
#include "module1/pelo_scb.h"
#include "module1/pelo_stats.h"
#include "module1/pelo_txrx.h"
#include "pelotest.h"

namespace pelo_scb_test {

using hwxsim::FastEthernetConfig;

// The tests put a simulated card behind the device API and compare two views of one event: the
// status and data the API returns, and what the card model or the adapter's own fields hold.
// Started builds, opens and starts a single card; tests that need several cards or smaller rings
// call Build and Open themselves. Faults come from switches on the model, such as a stuck command
// byte or a dump that never completes. Time is read from the machine's simulated clock, so a
// timeout can be held between two figures.
constexpr UINT32 kFlags = HWX_INIT_FLAG_TXRX | HWX_INIT_FLAG_EEPROM;
constexpr HWX_OS_INIT_OPTIONS kWithDriver = {0, 0, 0};
// The words hold the address low byte first: 0x1100 gives 0x00 then 0x11, and the three words
// together give kMac. Change the two constants together.
const std::vector<UINT16> kMacWords = {0x1100, 0x3322, 0x5544};
constexpr std::array<UINT8, 6> kMac = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
// The same index is used in the model's statistics and in the counters the API returns.
constexpr size_t kDeferred = 5;

class PeloScbTest : public pelotest::PeloTest {
 protected:
  // An adapter with rings on a card of the revision, started.
  HWX_ADAPTER_HANDLE Started(UINT8 revision = 8) {
    Build(FastEthernetConfig{.revision = revision, .eepromImage = kMacWords}, kWithDriver);
    HWX_ADAPTER_HANDLE handle = Open(0, kFlags);
    // A failed open skips the start and returns nullptr, so callers assert on the handle. A failed
    // start is recorded as a test failure but still returns the handle.
    if (handle != nullptr) {
      EXPECT_EQ(HwxStartAdapter(handle), HWX_STATUS_SUCCESS);
    }
    return handle;
  }
  // The buffer is 23 * 8 = 184 bytes and starts zeroed. It is returned whatever the status, so a
  // test can also see what a call that ended in an error filled in.
  std::array<UINT64, 23> Counters(HWX_ADAPTER_HANDLE handle, HWX_STATUS expected) {
    std::array<UINT64, 23> counters{};
    EXPECT_EQ(HwxGetAdapterStatistics(handle, counters.data(), sizeof(counters)), expected);
    return counters;
  }
};

TEST_F(PeloScbTest, StartSendsTheAddressAndTheDefaultBlockSizedByRevision) {
  struct Case {
    UINT8 revision;
    UINT8 byteCount;
  };
  // Revisions 7 and 8 sit on either side of the change in length, from 22 to 24 bytes; 12 shows
  // that the longer block stays.
  const std::vector<Case> cases = {{7, 22}, {8, 24}, {12, 24}};
  std::vector<FastEthernetConfig> configs;
  for (const Case& test : cases)
    configs.push_back({.revision = test.revision, .eepromImage = kMacWords});
  Build(configs, kWithDriver);
  for (UINT32 card = 0; card < cases.size(); ++card) {
    SCOPED_TRACE(cases[card].revision);
    HWX_ADAPTER_HANDLE handle = Open(card, kFlags);
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(HwxStartAdapter(handle), HWX_STATUS_SUCCESS);
    std::array<UINT8, 32> expected{};
    UINT32 size = 32;
    ASSERT_EQ(HwxGetConfigurationByteMap(handle, expected.data(), &size), HWX_STATUS_SUCCESS);
    EXPECT_EQ(expected[0], cases[card].byteCount);
    EXPECT_EQ(expected[10], 0x2B);
    EXPECT_EQ(expected[21], 0x05);
    // The driver's copy is compared over all 32 bytes, so the bytes past the 22 or 24 counted ones
    // must agree too.
    EXPECT_EQ(model(card).configure(), expected) << "the controller keeps the default block";
    EXPECT_EQ(model(card).individualAddress(), kMac);
    UINT32 pause = 0;
    EXPECT_EQ(HwxGetFlowControlPauseTime(handle, &pause), HWX_STATUS_SUCCESS);
    EXPECT_EQ(pause, 0u) << "configure byte 16";

    // A second start changes nothing.
    const PELO_CB* next = pelo(handle).CbToSend;
    // An unmoved CbToSend is the sign that the second start queued no further command block.
    EXPECT_EQ(HwxStartAdapter(handle), HWX_STATUS_SUCCESS);
    EXPECT_EQ(pelo(handle).CbToSend, next);
  }
}

TEST_F(PeloScbTest, ConfigurationByteMapChecksSizesAndSendsTheBlock) {
  HWX_ADAPTER_HANDLE handle = Started();
  ASSERT_NE(handle, nullptr);
  std::array<UINT8, 32> bytes{};
  UINT32 size = 31;
  EXPECT_EQ(HwxGetConfigurationByteMap(handle, bytes.data(), &size), HWX_STATUS_NOT_ENOUGH_SPACE);
  EXPECT_EQ(size, 32u);
  // The refused read has just raised size to 32, so it is lowered again to make the write meet the
  // same shortage.
  size = 31;
  EXPECT_EQ(HwxSetConfigurationByteMap(handle, bytes.data(), &size), HWX_STATUS_NOT_ENOUGH_SPACE);
  EXPECT_EQ(size, 32u);
  EXPECT_EQ(HwxGetConfigurationByteMap(handle, bytes.data(), nullptr), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(_HwxPeloGetConfigurationByteMap(handle, nullptr, &size),
            HWX_STATUS_INVALID_ADAPTER_HANDLE);

  // size needs no reset here, because the refused write left it at 32.
  ASSERT_EQ(HwxGetConfigurationByteMap(handle, bytes.data(), &size), HWX_STATUS_SUCCESS);
  bytes[15] &= 0xFE;  // promiscuous off
  // Byte 16 comes back below as the pause time. A value other than the default 0 proves that the
  // new block is the one being read.
  bytes[16] = 0x21;
  EXPECT_EQ(HwxSetConfigurationByteMap(handle, bytes.data(), &size), HWX_STATUS_SUCCESS);
  EXPECT_EQ(model().configure(), bytes);
  UINT32 pause = 0;
  EXPECT_EQ(HwxGetFlowControlPauseTime(handle, &pause), HWX_STATUS_SUCCESS);
  EXPECT_EQ(pause, 0x21u);
}

TEST_F(PeloScbTest, AnSbcCommandByteThatStaysSetTimesOutAfterAHundredPolls) {
  HWX_ADAPTER_HANDLE handle = Started();
  ASSERT_NE(handle, nullptr);
  model().SetScbStuck(true);
  // This command finds the command byte clear and is accepted. The byte then stays set, so it is
  // the next command that has to wait.
  ASSERT_EQ(_HwxPeloCsrIssueCommand(handle, PELO_CU_RESUME, 0), HWX_STATUS_SUCCESS);
  const UINT64 before = machine_.clock().Now();
  EXPECT_EQ(_HwxPeloCsrIssueCommand(handle, PELO_CU_RESUME, 0), HWX_STATUS_TIMEOUT);
  const UINT64 waited = machine_.clock().Now() - before;
  // The clock counts nanoseconds: 100 polls in 500,000 ns make 5 microseconds a poll. The upper
  // bound would catch the wait being run twice.
  EXPECT_GE(waited, 500'000u);
  EXPECT_LT(waited, 1'000'000u);
}

TEST_F(PeloScbTest, TwoFreeBlocksTakeAConfigureButNotATransmit) {
  Build(FastEthernetConfig{.eepromImage = kMacWords}, kWithDriver);
  HWX_ADAPTER_HANDLE handle = Open(0, kFlags);
  ASSERT_NE(handle, nullptr);
  // The rings made by the open must go before a ring of four blocks can take their place.
  ASSERT_EQ(HwxFreeTransmitResources(handle), HWX_STATUS_SUCCESS);
  ASSERT_EQ(_HwxPeloAllocateTransmitResources(handle, 4, nullptr), HWX_STATUS_SUCCESS);
  ASSERT_EQ(HwxStartAdapter(handle), HWX_STATUS_SUCCESS);
  UINT32 free = 0;
  ASSERT_EQ(HwxGetTransmitResourceCountOnQueue(handle, 0, &free), HWX_STATUS_SUCCESS);
  // A fresh ring keeps one block back, and the newest block stays with the suspended unit after
  // the start, so 4 - 2 = 2.
  ASSERT_EQ(free, 2u);
  UINT32 size = 32;
  std::array<UINT8, 32> bytes{};
  ASSERT_EQ(HwxGetConfigurationByteMap(handle, bytes.data(), &size), HWX_STATUS_SUCCESS);
  EXPECT_EQ(HwxSetConfigurationByteMap(handle, bytes.data(), &size), HWX_STATUS_SUCCESS);
  std::array<UINT8, 60> frame{};
  // A transmit needs more free blocks than a configure, so it is refused before anything reaches
  // the card.
  EXPECT_EQ(HwxTransmitDataOnQueue(handle, 0, frame.data(), frame.size(), nullptr),
            HWX_STATUS_RESOURCE_UNAVAILABLE);
  EXPECT_TRUE(model().transmitted().empty());
}

TEST_F(PeloScbTest, StopTurnsTheUnitsOffAndResetStartsAgain) {
  HWX_ADAPTER_HANDLE handle = Started();
  ASSERT_NE(handle, nullptr);
  // The receive unit is running before the stop; otherwise its status of 0 afterwards would prove
  // nothing.
  ASSERT_EQ(HwxSetReceiveUnit(handle, TRUE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(HwxStopAdapter(handle), HWX_STATUS_SUCCESS);
  EXPECT_FALSE(pelo(handle).AdapterStarted);
  EXPECT_EQ(_HwxPeloGetCommandUnitStatus(handle), 0);
  EXPECT_EQ(_HwxPeloGetReceiveUnitStatus(handle), 0);
  std::array<UINT8, 60> frame{};
  EXPECT_EQ(HwxTransmitDataOnQueue(handle, 0, frame.data(), frame.size(), nullptr),
            HWX_STATUS_ADAPTER_START_REQUIRED);

  EXPECT_EQ(HwxResetAdapter(handle), HWX_STATUS_SUCCESS);
  EXPECT_TRUE(pelo(handle).AdapterStarted);
  EXPECT_EQ(HwxTransmitDataOnQueue(handle, 0, frame.data(), frame.size(), nullptr),
            HWX_STATUS_SUCCESS);
  // One frame and not two: the transmit refused while stopped was not kept for later.
  EXPECT_EQ(model().transmitted().size(), 1u);
}

TEST_F(PeloScbTest, DumpsAccumulateAndClearingStartsFromZero) {
  HWX_ADAPTER_HANDLE handle = Started();
  ASSERT_NE(handle, nullptr);
  model().statistics()[kDeferred] = 5;
  Counters(handle, HWX_STATUS_SUCCESS);
  model().statistics()[kDeferred] = 5;
  model().statistics()[10] = 2;
  model().statistics()[11] = 1;
  // The 2 and 1 just set add up to 3, so this call takes a dump of its own. The next call dumps
  // again and still finds 5 + 5 = 10, so a dump empties the controller's counts.
  EXPECT_EQ(HwxGetHwStatFailures(handle), 3u);
  EXPECT_EQ(Counters(handle, HWX_STATUS_SUCCESS)[kDeferred], 10u);

  // One byte short of the 184 that 23 counters take.
  std::array<UINT8, 183> small{};
  EXPECT_EQ(HwxGetAdapterStatistics(handle, small.data(), small.size()),
            HWX_STATUS_NOT_ENOUGH_SPACE);
  EXPECT_EQ(HwxGetAdapterStatistics(handle, nullptr, 184), HWX_STATUS_INVALID_PARAMETER);

  model().statistics()[kDeferred] = 3;
  // The 3 is still on the controller at this point. The zeros that follow show that clearing drops
  // pending counts as well as the sums already gathered.
  EXPECT_EQ(HwxClearAdapterStatistics(handle), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Counters(handle, HWX_STATUS_SUCCESS), (std::array<UINT64, 23>{}));

  // A dump that never completes adds nothing.
  model().SetDumpNever(true);
  model().statistics()[kDeferred] = 4;
  EXPECT_EQ(Counters(handle, HWX_STATUS_SUCCESS)[kDeferred], 0u);
  model().SetDumpNever(false);

  // A stopped adapter answers with the last counters, without a dump.
  model().statistics()[kDeferred] = 6;
  // The 4 that was never dumped has been overwritten, so the sum becomes 0 + 6 = 6.
  Counters(handle, HWX_STATUS_SUCCESS);
  ASSERT_EQ(HwxStopAdapter(handle), HWX_STATUS_SUCCESS);
  model().statistics()[kDeferred] = 7;
  // The 7 stays on the card: the answer is 6 and not 13, and the buffer is filled despite the
  // error status.
  EXPECT_EQ(Counters(handle, HWX_STATUS_ADAPTER_START_REQUIRED)[kDeferred], 6u);
}

}  // namespace pelo_scb_test
