// The generic diagnostics engine's shared pieces: the register-script list
// and the random table.
#include "diaxdiag.h"

#include <cstdlib>
#include <ctime>
#include <iterator>
#include <numeric>
#include <utility>

#include "hwxdiax_i.h"

UINT8 RandomNumberGeneratorSeeded = 0;

namespace {

constexpr UINT32 kRandomTableSwaps = 1024;

// A table index from one generator call.
UINT32 RandomIndex() { return static_cast<UINT32>(std::rand()) & 0xFF; }

}  // namespace

void _DiaxSeedRandomNumberGenerator() {
  if (RandomNumberGeneratorSeeded != 0) return;
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  RandomNumberGeneratorSeeded = 1;
}

void _DiaxShuffleRandomTable(DIAX_ADAPTER_NODE* node, BOOLEAN reset) {
  if (node == nullptr) return;
  UINT8(&table)[256] = node->RandomTable;
  if (reset) std::iota(std::begin(table), std::end(table), UINT8{0});
  _DiaxSeedRandomNumberGenerator();
  for (UINT32 swap = 0; swap < kRandomTableSwaps; ++swap) {
    const UINT32 first = RandomIndex();
    const UINT32 second = RandomIndex();
    std::swap(table[first], table[second]);
  }
}

HWX_STATUS _DiaxFreeRegisterScriptStructure(DIAX_ADAPTER_NODE* node) {
  if (node == nullptr) return HWX_STATUS_SUCCESS;
  while (node->RegisterScript != nullptr) {
    DIAX_REGISTER_SCRIPT_NODE* element = node->RegisterScript;
    node->RegisterScript = element->Next;
    _HwxFreeMemory(element, __FILE__, __LINE__);
  }
  return HWX_STATUS_SUCCESS;
}
