// A 1G card that drops off the bus (every read all ones) while its port is
// open: the family's polls end at once with the status their time-out
// answers, and releasing the port frees all it holds (the leak checker runs
// at the end of the program).
#include <cstdint>
#include <functional>
#include <iterator>

#include "hwx/hwxcodes.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxos.h"
#include "module0/gorv_t126.h"
#include "module0/tavi_t126_flash.h"
#include "taviflashtest.h"

namespace tavivanish {
namespace {

using namespace taviflashtest;

// Virtual time an operation on a gone card may take: a few reads, the
// vendor-ID check and the operation's own fixed waits, well below the
// seconds its polls' counted waits add up to (4.9 s, 4.1 s, 1.1 s and 7.2 s
// for the cases below when each poll runs to its end).
constexpr UINT64 kAtOnceMicroseconds = 200000;

class TaviVanishTest : public TaviFlashTest {
 protected:
  UINT64 Microseconds() { return HwxGetTimeStamp() / HwxGetTimeStampsPerMicrosecond(); }
};

TEST_F(TaviVanishTest, PollsOfAGoneCardEndAtOnceAndReleaseFreesEverything) {
  struct Case {
    const char* name;
    UINT16 device;
    UINT32 flags;
    // An operation whose polls wait for bits that all ones never shows.
    std::function<HWX_STATUS(HWX_ADAPTER_HANDLE)> poll;
    HWX_STATUS status;
  };
  const Case cases[] = {
      // The NVM semaphore's SMBI never reads clear; the port has its queues.
      {"NVM read under the semaphore", kT126, tavicardtest::kFullInit | kToolFlags,
       [](HWX_ADAPTER_HANDLE handle) {
         UINT16 word = 0;
         return HwxReadEeprom16(handle, 3, &word);
       },
       static_cast<HWX_STATUS>(GORV_NVM_SEMAPHORE_FAILED)},
      // The size detection's reads through EERD never see their done bit.
      {"EEPROM size detection", kT122, kToolFlags, HwxManuallyDetectEeprom, HWX_STATUS_SUCCESS},
      // The SPI EEPROM's status register never reads ready.
      {"SPI EEPROM word write", kT111, kToolFlags,
       [](HWX_ADAPTER_HANDLE handle) { return HwxWriteEeprom16(handle, 0x30, 0x1234); },
       HWX_STATUS_EEPROM_WRITE_FAILURE},
      // The NVM semaphore's claim, 10 tries 800 ms apart.
      {"T126 flash ownership", kT126, kToolFlags,
       [](HWX_ADAPTER_HANDLE handle) { return _HwxT126AcquireFlashOwnership(handle, TRUE); },
       HWX_STATUS_TIMEOUT},
  };
  for (UINT32 i = 0; i < std::size(cases); ++i) AddCard(cases[i].device, 3 + i);
  Start();
  for (UINT32 i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const HWX_ADAPTER_HANDLE handle = OpenPort(3 + i, c.flags, 0);
    ASSERT_NE(handle, nullptr);
    model(i).SetVanished(0, true);
    const UINT64 before = Microseconds();
    EXPECT_EQ(c.poll(handle), c.status);
    EXPECT_LT(Microseconds() - before, kAtOnceMicroseconds);
    EXPECT_EQ(HwxReleaseAdapter(handle), HWX_STATUS_SUCCESS);
  }
}

}  // namespace
}  // namespace tavivanish
