// The 40G shared code's binding: memory, copies by direction and the
// descriptor dump.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <set>
#include <string>

#include "dalvcardtest.h"
#include "hwx/hwxdebug.h"
#include "module5/dalv_devices.h"
#include "module5/dalv_osdep.h"

namespace {

using dalvtest::DalvCardTest;

// Gives each test a simulated card and a shared-code record bound to it. The binding matters: the
// memory functions refuse a record that has none.
class DalvOsdepTest : public DalvCardTest {
 protected:
  void SetUp() override {
    Build();
    hw_ = Record();
  }
  dalv_hw hw_{};
};

TEST_F(DalvOsdepTest, AllocationsRefuseBadArgumentsAndFillTheRecord) {
  dalv_dma_mem dma{};
  // A size of 0 is refused before the record is filled, so the address stays null and a caller can
  // still tell that it owns nothing.
  EXPECT_EQ(dalv_allocate_dma_mem(&hw_, &dma, dalv_mem_asq_buf, 0, 4096), DALV_ERR_PARAM);
  EXPECT_EQ(dma.va, nullptr);
  EXPECT_EQ(dalv_allocate_dma_mem(&hw_, nullptr, dalv_mem_asq_buf, 64, 4096), DALV_ERR_PARAM);
  dalv_virt_mem virt{};
  EXPECT_EQ(dalv_allocate_virt_mem(&hw_, &virt, 0), DALV_ERR_PARAM);
  // A zeroed record has no adapter behind it. Both allocating and freeing through it must be
  // refused, not passed on to an absent adapter.
  dalv_hw unbound{};
  EXPECT_EQ(dalv_allocate_virt_mem(&unbound, &virt, 16), DALV_ERR_PARAM);
  EXPECT_EQ(dalv_free_dma_mem(&unbound, &dma), DALV_ERR_PARAM);

  ASSERT_EQ(dalv_allocate_dma_mem(&hw_, &dma, dalv_mem_asq_ring, 100, 4096), DALV_SUCCESS);
  EXPECT_NE(dma.va, nullptr);
  // The alignment applies to the physical address, the one the device sees. The size below stays
  // at the 100 bytes asked for and is not rounded up to the alignment.
  EXPECT_EQ(dma.pa % 4096, 0u);
  EXPECT_EQ(dma.size, 100u);
  EXPECT_EQ(dalv_free_dma_mem(&hw_, &dma), DALV_SUCCESS);
  // Freeing clears address, physical address and size, so a stale record cannot pass for a live
  // allocation.
  EXPECT_EQ(dma.va, nullptr);
  EXPECT_EQ(dma.pa, 0u);
  EXPECT_EQ(dma.size, 0u);

  ASSERT_EQ(dalv_allocate_virt_mem(&hw_, &virt, 16), DALV_SUCCESS);
  EXPECT_EQ(virt.size, 16u);
  EXPECT_EQ(dalv_free_virt_mem(&hw_, &virt), DALV_SUCCESS);
  EXPECT_EQ(virt.va, nullptr);
  EXPECT_EQ(dalv_free_virt_mem(&hw_, &virt), DALV_SUCCESS);  // freeing nothing is allowed
}

TEST_F(DalvOsdepTest, CopiesGoThroughTheDirectionsDeviceMemory) {
  dalv_dma_mem dma{};
  ASSERT_EQ(dalv_allocate_dma_mem(&hw_, &dma, dalv_mem_asq_buf, 64, 4096), DALV_SUCCESS);
  const std::array<UINT8, 8> source = {1, 2, 3, 4, 5, 6, 7, 8};
  std::array<UINT8, 8> back{};
  // The direction says which side is device memory, and it must match the pointers. The round trip
  // out and back proves both directions with one comparison.
  dalv_memcpy_jx(dma.va, source.data(), source.size(), DALV_NONDMA_TO_DMA);
  dalv_memcpy_jx(back.data(), dma.va, back.size(), DALV_DMA_TO_NONDMA);
  EXPECT_EQ(back, source);

  // An unknown direction copies nothing.
  std::array<UINT8, 8> untouched{};
  // The value 4 lies outside the directions the binding knows, hence the cast. The destination
  // keeps its zeros, which shows that there is no fallback to a plain copy.
  dalv_memcpy_jx(untouched.data(), source.data(), source.size(), static_cast<dalv_memcpy_type>(4));
  EXPECT_EQ(untouched, (std::array<UINT8, 8>{}));

  dalv_memset_jx(dma.va, 0xA5, 8, DALV_DMA_MEM);
  dalv_memcpy_jx(back.data(), dma.va, back.size(), DALV_DMA_TO_NONDMA);
  EXPECT_EQ(back, (std::array<UINT8, 8>{0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5}));
  // An unknown memory type leaves the buffer alone too, so it still holds the 0xA5 brought back by
  // the copy before.
  dalv_memset_jx(back.data(), 0x11, 8, static_cast<dalv_memset_type>(2));
  EXPECT_EQ(back[0], 0xA5);
  dalv_free_dma_mem(&hw_, &dma);
}

TEST_F(DalvOsdepTest, DebugLinesAlwaysPrintAndDumpsFollowTheRecordsMask) {
  HwxEnableDebugPrint(HWX_DEBUG_MASK_DETAIL);
  dalv_aq_desc desc{};
  desc.opcode = 0x0701;
  desc.datalen = 20;
  // Twenty bytes fill one dump row of sixteen and leave four for a second, which exercises the
  // padding of a short last row.
  std::array<UINT8, 20> buffer{};
  for (UINT8 i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<UINT8>(i + 1);

  MarkMessages();
  // With an empty mask the plain debug line still appears while the descriptor dump is dropped.
  // The exact comparison below would catch a single extra line from the dump.
  hw_.debug_mask = 0;
  dalv_debug(&hw_, DALV_DEBUG_NVM, "line %d\n", 7);
  dalv_debug_aq(&hw_, DALV_DEBUG_AQ_MESSAGE, &desc, buffer.data(), buffer.size());
  EXPECT_EQ(Messages(HWX_DEBUG_MASK_DETAIL), "line 7\n");

  MarkMessages();
  hw_.debug_mask = DALV_DEBUG_AQ_MESSAGE;
  dalv_debug_aq(&hw_, DALV_DEBUG_AQ_MESSAGE, &desc, buffer.data(), buffer.size());
  // The length 20 appears as 0x0014. The second row starts at 0x0010 with bytes 11 to 14 and is
  // filled up with zeros, which come from the dump and not from the buffer.
  EXPECT_EQ(Messages(HWX_DEBUG_MASK_DETAIL),
            "AQ CMD: opcode 0x0701, flags 0x0000, datalen 0x0014, retval 0x0000\n"
            "\tcookie (h,l) 0x00000000 0x00000000\n"
            "\tparam (0,1)  0x00000000 0x00000000\n"
            "\taddr (h,l)   0x00000000 0x00000000\n"
            "AQ CMD Buffer:\n"
            "\t0x0000  01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10\n"
            "\t0x0010  11 12 13 14 00 00 00 00 00 00 00 00 00 00 00 00\n");
}

}  // namespace

namespace {

// The device table: each ID once, the family's 26 IDs by chip, the four FPGA
// boards and the three long time-outs.
TEST(DalvDevices, TableHoldsEachIdOnceWithTheFamilysCounts) {
  std::set<UINT16> ids;
  std::map<dalv_mac_type, int> chips;
  int fpga = 0;
  int long_timeouts = 0;
  for (const dalv_device& row : dalv_devices) {
    // Inserting an ID a second time reports false, so a duplicate row fails here under its own
    // number in hex.
    EXPECT_TRUE(ids.insert(row.device_id).second) << std::hex << row.device_id;
    EXPECT_EQ(row.device_id & 0xFF00, 0x7400);
    ++chips[row.chip];
    // Both flags are added up as 0 or 1, which turns them into counts of the rows that have them
    // set.
    fpga += row.fpga;
    long_timeouts += row.long_timeout;
  }
  EXPECT_EQ(chips[DALV_MAC_T401], 17);
  EXPECT_EQ(chips[DALV_MAC_T404], 9);
  EXPECT_EQ(fpga, 4);
  EXPECT_EQ(long_timeouts, 3);
  // An ID with the family's high byte that is not in the table must give null, so the lookup
  // cannot be a mere range check.
  EXPECT_EQ(dalv_find_device(0x7412), nullptr);
  ASSERT_NE(dalv_find_device(0x7447), nullptr);
  EXPECT_EQ(dalv_find_device(0x7447)->mdio, dalv_mdio_clause::clause22);
}

}  // namespace
