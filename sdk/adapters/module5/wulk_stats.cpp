// The RDMA protocol engine's statistics: counters read from the mapped
// registers and totals kept across wraps and resets.
#include "module5/wulk_ctrl.h"

#include "hwx/hwxmemory.h"

// ---------------------------------------------------------------------------
// Statistics.

const wulk_device_pestat_ops iw_device_pestat_ops = {
    wulk_hw_stat_init, wulk_hw_stat_read_32, wulk_hw_stat_read_64, wulk_hw_stat_read_all,
    wulk_hw_stat_refresh_all};

// Only fills in the signature and the table of operations. wulk_hw_stat_init must still run before
// a counter is read, since it sets the mapped registers and their offsets.
wulk_status_code wulk_device_init_pestat(wulk_dev_pestat* devstat) {
  devstat->signature = WULK_DEV_SIGNATURE;
  devstat->ops = iw_device_pestat_ops;
  return WULK_SUCCESS;
}

namespace {

// A counter as the engine holds it now, read from the mapped registers.
UINT64 ReadCounter(const wulk_hw* hw, UINT32 offset, UINT32 bytes) {
  // Cleared first because a 32-bit counter fills only 4 of the 8 bytes.
  UINT64 value = 0;
  // The offset is rounded down to the counter's width, so bytes must be a power of two: 0x106
  // becomes 0x100 for 8 bytes.
  HwxKtoUMemcpy(&value, hw->hw_addr + (offset & ~(bytes - 1)), bytes);
  return value;
}

// The total grows by what the counter moved; a counter read lower than
// before wrapped or was reset, and everything it shows is new.
UINT64 Update(UINT64 fresh, UINT64& last, UINT64& total) {
  // With last at 100, a reading of 130 adds 30; a following reading of 5 adds 5.
  total += fresh < last ? fresh : fresh - last;
  last = fresh;
  return total;
}

}  // namespace

// Sets the offsets of one function's counters, then takes their present values as the baseline, so
// that counts from before this call do not enter the totals. Index 3 lies 12 bytes past the first
// 32-bit counter and 24 past the first 64-bit one.
void wulk_hw_stat_init(wulk_dev_pestat* devstat, UINT8 index, wulk_hw* hw, BOOLEAN is_pf) {
  devstat->hw = hw;
  const UINT32 shift = is_pf ? 0 : WULK_VF_STAT_SHIFT;
  wulk_dev_hw_stat_offsets& offsets = devstat->hw_stat_offsets;
  for (UINT32 counter = 0; counter < WULK_HW_STAT_INDEX_MAX_32; ++counter)
    offsets.stat_offset_32[counter] = WULK_HW_STAT_OFFSETS_32[counter] + 4 * index + shift;
  for (UINT32 counter = 0; counter < WULK_HW_STAT_INDEX_MAX_64; ++counter)
    offsets.stat_offset_64[counter] = WULK_HW_STAT_OFFSETS_64[counter] + 8 * index + shift;
  wulk_dev_hw_stats& last = devstat->last_read_hw_stats;
  for (UINT32 counter = 0; counter < WULK_HW_STAT_INDEX_MAX_64; ++counter)
    last.stat_value_64[counter] = ReadCounter(hw, offsets.stat_offset_64[counter], 8);
  for (UINT32 counter = 0; counter < WULK_HW_STAT_INDEX_MAX_32; ++counter)
    last.stat_value_32[counter] = ReadCounter(hw, offsets.stat_offset_32[counter], 4);
}

// Answers the running total, not the register's value, and moves the baseline on. The index is not
// checked.
UINT64 wulk_hw_stat_read_32(wulk_dev_pestat* devstat, wulk_hw_stat_index_32b index,
                            UINT64* value) {
  *value = Update(ReadCounter(devstat->hw, devstat->hw_stat_offsets.stat_offset_32[index], 4),
                  devstat->last_read_hw_stats.stat_value_32[index],
                  devstat->hw_stats.stat_value_32[index]);
  return *value;
}

// Works like the 32-bit read on its own set of baselines and totals.
UINT64 wulk_hw_stat_read_64(wulk_dev_pestat* devstat, wulk_hw_stat_index_64b index,
                            UINT64* value) {
  *value = Update(ReadCounter(devstat->hw, devstat->hw_stat_offsets.stat_offset_64[index], 8),
                  devstat->last_read_hw_stats.stat_value_64[index],
                  devstat->hw_stats.stat_value_64[index]);
  return *value;
}

void wulk_hw_stat_read_all(wulk_dev_pestat* devstat, wulk_dev_hw_stats* stats) {
  for (UINT32 index = 0; index < WULK_HW_STAT_INDEX_MAX_32; ++index)
    wulk_hw_stat_read_32(devstat, static_cast<wulk_hw_stat_index_32b>(index),
                         &stats->stat_value_32[index]);
  for (UINT32 index = 0; index < WULK_HW_STAT_INDEX_MAX_64; ++index)
    wulk_hw_stat_read_64(devstat, static_cast<wulk_hw_stat_index_64b>(index),
                         &stats->stat_value_64[index]);
}

// Run for its effect on the totals kept in devstat. It has to come often enough that no counter
// wraps and passes its last reading in between, as that would look like a small step.
void wulk_hw_stat_refresh_all(wulk_dev_pestat* devstat) {
  wulk_dev_hw_stats ignored{};
  wulk_hw_stat_read_all(devstat, &ignored);
}
