// The generic diagnostics engine's shared pieces: the random table and the
// receive queues' counters.
#include "diaxdiag.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <numeric>
#include <utility>

#include "diax/diaxapi.h"
#include "diax/diaxcodes.h"
#include "diaxhlpr.h"
#include "hwxdiax_i.h"

// Stays 0 until the first seeding; shared by every node, so one seeding serves the whole process.
UINT8 RandomNumberGeneratorSeeded = 0;

namespace {

constexpr UINT32 kRandomTableSwaps = 1024;

// A table index from one generator call.
UINT32 RandomIndex() { return static_cast<UINT32>(std::rand()) & 0xFF; }

}  // namespace

void _DiaxSeedRandomNumberGenerator() {
  // Seeding again with an unchanged seconds value would replay the same sequence, so later calls
  // leave the generator running.
  if (RandomNumberGeneratorSeeded != 0) return;
  std::srand(static_cast<unsigned>(HwxGetRealTimeSeconds()));
  RandomNumberGeneratorSeeded = 1;
}

void _DiaxShuffleRandomTable(DIAX_ADAPTER_NODE* node, BOOLEAN reset) {
  if (node == nullptr) return;
  UINT8(&table)[256] = node->RandomTable;
  // With reset the table starts as 0 to 255, each value once, and swapping keeps it a permutation.
  // Without reset the swaps reorder whatever the table already holds.
  if (reset) std::iota(std::begin(table), std::end(table), UINT8{0});
  _DiaxSeedRandomNumberGenerator();
  for (UINT32 swap = 0; swap < kRandomTableSwaps; ++swap) {
    const UINT32 first = RandomIndex();
    const UINT32 second = RandomIndex();
    std::swap(table[first], table[second]);
  }
}

HWX_STATUS _DiaxGenericClearMultiQueueStats(DIAX_ADAPTER_NODE* node) {
  // A node without queue counters has nothing to clear, which counts as success.
  if (node == nullptr || node->RxQueueStats == nullptr) return HWX_STATUS_SUCCESS;
  const UINT32 queues = HwxGetRxQueueCount(node->AdapterHandle);
  // Zeroes PacketsReceived alone; any other field of a queue's record keeps its value.
  for (UINT32 queue = 0; queue < queues; ++queue) node->RxQueueStats[queue].PacketsReceived = 0;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS DiaxClearAdapterStatistics(DIAX_ADAPTER_NODE* node) {
  if (node == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // Value-initialising the whole block also clears counters added to it later.
  node->DiagsStats = {};
  HwxClearAdapterStatistics(node->AdapterHandle);
  _DiaxGenericClearMultiQueueStats(node);
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Test bodies still to come.
