// A port whose card has left the bus (its function reads all ones and takes
// no writes): the family's polls end at once with the status each answers
// on a time-out, and releasing the adapter with its transmit and receive
// resources frees everything it allocated (the leak checker holds the
// program to that at its end).
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "module3/merx_shared_dispatch.h"
#include "module3/merx_flash.h"
#include "module3/merx_i.h"
#include "module3/merx_mac.h"
#include "module3/merx_nvm_access.h"
#include "module3/merx_phy.h"
#include "module3/merx_regs.h"
#include "module3/merx_T311.h"
#include "module3/merx_t314.h"
#include "datapathtest.h"

namespace datapathtest {
namespace {

// Far below any of the polls' time-outs, in nanoseconds: 200 us.
constexpr UINT64 kAtOnce = 200000;
// The release's own waits (the stop's 10 ms, the reset's settling) and no
// time-out: 500 ms.
constexpr UINT64 kReleaseWaits = 500000000;

struct VanishedPoll {
  std::string name;
  std::function<bool(merx_hw*)> failed;  // the poll answered its time-out
};

using VanishTest = DataPathTest;

TEST_F(VanishTest, PollsEndAtOnceAndTheReleaseFreesEverything) {
  Build();
  const size_t mappingsBefore = driver().mappings();
  HWX_ADAPTER_HANDLE handle = Open(0);
  ASSERT_NE(handle, nullptr);
  StartTraffic(handle);
  ASSERT_GT(driver().blocks(), 0u) << "the rings' DMA memory";
  merx_hw* hw = _HwxMerxHw(handle);
  model().SetVanished(0, true);

  const VanishedPoll polls[] = {
      // 20,000 reads 5 ms apart; all ones shows the done bit set.
      {"T314 commit done",
       [](merx_hw* h) { return merx_poll_flash_update_done_T314(h) == MERX_ERR_EEPROM; }},
      // SMBI, then SWESMBI, 2,000 reads each; all ones shows SWESMBI taken.
      {"EEPROM semaphore",
       [](merx_hw* h) { return merx_get_eeprom_semaphore(h) == MERX_ERR_EEPROM; }},
      // The MDIO command's busy bit, 100 reads 10 us apart; all ones shows
      // it busy.
      {"MDIO read",
       [](merx_hw* h) {
         UINT16 value = 0;
         return merx_read_phy_reg_mdi(h, 0, 1, &value) == MERX_ERR_PHY;
       }},
      // The master-disable bit, then the PCIe transaction-pending bit (880
      // reads 100 us apart); all ones shows both set.
      {"PCIe master disable",
       [](merx_hw* h) { return merx_disable_pcie_master(h) == MERX_ERR_MASTER_REQUESTS_PENDING; }},
      // 1,000 status reads of the SPI part; all ones shows it busy.
      {"SPI EEPROM ready", [](merx_hw* h) { return merx_ready_eeprom(h) == MERX_ERR_EEPROM; }},
      // FLA's busy bit, then the semaphore, 10 tries 800 ms apart; all ones
      // shows the part busy.
      {"flash ownership",
       [](merx_hw* h) { return _HwxT314AcquireFlashOwnership(h->back, TRUE) == HWX_STATUS_TIMEOUT; }},
      // The nl PHY's link, read 100 ms apart for the whole link-up time;
      // its MDIO reads fail.
      {"nl link-up",
       [](merx_hw* h) {
         const merx_phy_type type = h->phy.type;
         h->phy.type = merx_phy_nl;
         merx_link_speed speed = MERX_LINK_SPEED_UNKNOWN;
         bool up = true;
         const MERX_STATUS status = merx_check_mac_link_T311(h, &speed, &up, true);
         h->phy.type = type;
         return status == MERX_SUCCESS && !up;
       }},
  };
  for (const VanishedPoll& poll : polls) {
    SCOPED_TRACE(poll.name);
    const UINT64 start = machine_.clock().Now();
    EXPECT_TRUE(poll.failed(hw));
    EXPECT_LT(machine_.clock().Now() - start, kAtOnce);
  }

  const UINT64 start = machine_.clock().Now();
  EXPECT_EQ(HwxReleaseAdapter(handle), HWX_STATUS_SUCCESS);
  EXPECT_LT(machine_.clock().Now() - start, kReleaseWaits);
  EXPECT_EQ(driver().blocks(), 0u);
  EXPECT_EQ(driver().mappings(), mappingsBefore);
}

}  // namespace
}  // namespace datapathtest
