// The protocol-engine statistics on the simulated engine's counters, read
// through the mapped register window.
#include <gtest/gtest.h>

#include "wulkdevice.h"

namespace wulk_stats {

using wulktest::WulkDeviceTest;

using WulkStats = WulkDeviceTest;

// The expected offsets come from three steps: a register base, a VF shift and a per-function
// stride. Function 3 as a PF reads its 32-bit discard counter at 0x10600 + 4 * 3 = 0x1060C and its
// 64-bit octet counter at 0x10200 + 8 * 3 = 0x10218. As a VF the same function adds 0x8000 to
// each, giving 0x1860C and 0x18218.
TEST_F(WulkStats, OffsetsFollowTheFunctionAndTheVfShift) {
  struct Case {
    UINT8 index;
    BOOLEAN is_pf;
    UINT32 discard;
    UINT32 octets;
    UINT32 ipv6_multicast;
  };
  for (const Case& each : {Case{3, TRUE, 0x1060C, 0x10218, 0x12C18},
                           Case{3, FALSE, 0x1860C, 0x18218, 0x1AC18},
                           Case{0, TRUE, 0x10600, 0x10200, 0x12C00}}) {
    wulk_dev_pestat stats{};
    ASSERT_EQ(wulk_device_init_pestat(&stats), WULK_SUCCESS);
    EXPECT_EQ(stats.signature, WULK_DEV_SIGNATURE);
    stats.ops.iw_hw_stat_init(&stats, each.index, &hw_, each.is_pf);
    EXPECT_EQ(stats.hw_stat_offsets.stat_offset_32[WULK_HW_STAT_INDEX_IP4RXDISCARD], each.discard);
    EXPECT_EQ(stats.hw_stat_offsets.stat_offset_64[WULK_HW_STAT_INDEX_IP4RXOCTS], each.octets);
    EXPECT_EQ(stats.hw_stat_offsets.stat_offset_64[WULK_HW_STAT_INDEX_IP6TXMCPKTS],
              each.ipv6_multicast);
  }
}

// Counters are set before InitDevice so that the device starts from nonzero readings, which must
// not show up in the totals.
TEST_F(WulkStats, TotalsGrowByWhatTheCountersMovedAcrossWraps) {
  hwxsim::T401Rdma& counters = engine();
  counters.SetCounter(false, WULK_HW_STAT_INDEX_TCPRTXSEG, 0xFFFF'FFF0);
  counters.SetCounter(true, WULK_HW_STAT_INDEX_IP6TXMCPKTS, 0x1'0000'0000);
  ASSERT_EQ(InitDevice(), WULK_SUCCESS) << "the baseline";
  wulk_dev_pestat& stats = dev_.dev_pestat;
  UINT64 value = 0;
  EXPECT_EQ(stats.ops.iw_hw_stat_read_32(&stats, WULK_HW_STAT_INDEX_TCPRTXSEG, &value), 0u);
  EXPECT_EQ(stats.ops.iw_hw_stat_read_32(&stats, WULK_HW_STAT_INDEX_TCPRTXSEG, &value), 0u)
      << "an unchanged counter adds nothing";
  // In 32 bits 0xFFFFFFF0 + 0x20 wraps to 0x10, so the register now reads lower than at the last
  // read.
  counters.AddToCounter(false, WULK_HW_STAT_INDEX_TCPRTXSEG, 0x20);
  EXPECT_EQ(stats.ops.iw_hw_stat_read_32(&stats, WULK_HW_STAT_INDEX_TCPRTXSEG, &value), 0x10u)
      << "0xFFFFFFF0 to 0x10 counts what the counter shows now";
  EXPECT_EQ(value, 0x10u);
  // The counter began at 0x1'0000'0000, so a total of 0x2'0000'0005 leaves out the baseline and
  // needs the high dword too.
  counters.AddToCounter(true, WULK_HW_STAT_INDEX_IP6TXMCPKTS, 0x2'0000'0005);
  EXPECT_EQ(stats.ops.iw_hw_stat_read_64(&stats, WULK_HW_STAT_INDEX_IP6TXMCPKTS, &value),
            0x2'0000'0005u)
      << "the IPv6 multicast counter has its own register, both halves";
  // These two counters have not been read one by one before, so read_all has to pick up their
  // movement itself and keep the totals already gathered for the other two.
  counters.SetCounter(true, WULK_HW_STAT_INDEX_RDMAVINV, 7);
  counters.AddToCounter(false, WULK_HW_STAT_INDEX_IP4RXDISCARD, 3);
  wulk_dev_hw_stats all{};
  stats.ops.iw_hw_stat_read_all(&stats, &all);
  EXPECT_EQ(all.stat_value_64[WULK_HW_STAT_INDEX_RDMAVINV], 7u);
  EXPECT_EQ(all.stat_value_32[WULK_HW_STAT_INDEX_IP4RXDISCARD], 3u);
  EXPECT_EQ(all.stat_value_32[WULK_HW_STAT_INDEX_TCPRTXSEG], 0x10u);
  EXPECT_EQ(all.stat_value_64[WULK_HW_STAT_INDEX_IP6TXMCPKTS], 0x2'0000'0005u);
  // A refresh updates the totals held in stats.hw_stats without copying them out: 7 before, one
  // more now, 8.
  counters.AddToCounter(true, WULK_HW_STAT_INDEX_RDMAVINV, 1);
  stats.ops.iw_hw_stat_refresh_all(&stats);
  EXPECT_EQ(stats.hw_stats.stat_value_64[WULK_HW_STAT_INDEX_RDMAVINV], 8u);
}

// Uses the mapped window alone, without InitDevice. 0x10200 is where 64-bit counter 0 of function
// 0 sits, so a value set in the engine can be read back through the copy.
TEST_F(WulkStats, KernelCopiesInARegisterMappingAreRegisterAccesses) {
  engine().SetCounter(true, 0, 0x1122'3344'5566'7788);
  UINT64 value = 0;
  ASSERT_NE(HwxKtoUMemcpy(&value, bar_ + 0x10200, sizeof value), nullptr);
  EXPECT_EQ(value, 0x1122'3344'5566'7788u);
  // Six bytes make one dword and two single bytes. The value is little-endian in memory, 88 77 66
  // 55 44 33, so the last byte copied is 0x33.
  UINT8 bytes[6] = {};
  ASSERT_NE(HwxKtoUMemcpy(bytes, bar_ + 0x10200, sizeof bytes), nullptr);
  EXPECT_EQ(bytes[5], 0x33) << "bytes past the last dword one at a time";
  const UINT64 written = 0xCAFE'0000'BEEFull;
  // Clearing the log leaves only the writes of the copy below in it. The reads made by Peek are
  // filtered out by kind.
  machine_.log().Clear();
  ASSERT_NE(HwxUtoKMemcpy(bar_ + 0x131080, &written, sizeof written), nullptr);
  EXPECT_EQ(Peek(0x131080), 0xBEEFu);
  EXPECT_EQ(Peek(0x131084), 0xCAFEu);
  std::vector<uint64_t> order;
  for (const hwxsim::Operation& op : machine_.log().entries())
    if (op.kind == hwxsim::OperationKind("mmio-write")) order.push_back(op.address);
  EXPECT_EQ(order, (std::vector<uint64_t>{0x131080, 0x131084})) << "low dword first";
}

}  // namespace wulk_stats
