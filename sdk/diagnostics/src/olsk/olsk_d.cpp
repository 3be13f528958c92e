// The first 10G family's diagnostics table and its small services: the
// statistics block and counters, the default link settings, the preferred
// loopback mode and the supported tests.
#include "olsk/olsk_d.h"

#include <algorithm>
#include <array>

#include "diax/diaxapi.h"
#include "diaxdiag.h"
#include "diaxengine.h"
#include "diaxhlpr.h"
#include "hwxdiax_i.h"
#include "module2/olsk_i.h"

namespace {

using Table = DIAX_FUNCTION_TABLE;

// Binds the first 10G family's handlers to a node's function table and supplies the small ones
// among them. _DiaxOlskInitFuncPointers runs the fillers over the table, and later calls arrive
// through the slots they wrote. The handlers draw on three sources: the byte totals come from the
// node's own HardwareStats block, the sent packets from the adapter's Statistics, and the error
// counts from a temporary block read on each call. Nothing here refreshes HardwareStats, so the
// totals are only as recent as the last fill made elsewhere.
constexpr std::array kSlots{
    kDiaxSlot<&Table::DiaxFuncLoopback, _DiaxOlskLoopback>,
    kDiaxSlot<&Table::DiaxFuncTransmitAndReceive, _DiaxGenericTransmitAndReceiveSamePacket>,
    kDiaxSlot<&Table::DiaxFuncTransmit, _DiaxGenericTransmitSamePacket>,
    kDiaxSlot<&Table::DiaxFuncUpdateTxStats, _DiaxOlskUpdateTxStats>,
    kDiaxSlot<&Table::DiaxFuncAllocateHwStats, _DiaxOlskAllocateHwStats>,
    kDiaxSlot<&Table::DiaxFuncGetDefaultLinkSettings, _DiaxOlskGetDefaultLinkSettings>,
    kDiaxSlot<&Table::DiaxFuncGetIeeeStats, _DiaxOlskGetIeeeStats>,
    kDiaxSlot<&Table::DiaxFuncAdapterSpecificInit, _DiaxOlskAdapterSpecificInit>,
    kDiaxSlot<&Table::DiaxFuncTestMacLoopback, _DiaxOlskTestMacLoopback>,
    kDiaxSlot<&Table::DiaxFuncTestAdapterRegisters, _DiaxOlskTestAdapterRegisters>,
    kDiaxSlot<&Table::DiaxFuncTestAdapterInterrupt, _DiaxOlskTestAdapterInterrupt>,
    kDiaxSlot<&Table::DiaxFuncTestForLink, _DiaxGenericTestForLink>,
    kDiaxSlot<&Table::DiaxFuncTestTransmit, _DiaxGenericTestTransmit>,
    kDiaxSlot<&Table::DiaxFuncTestReceive, _DiaxGenericTestReceive>,
    kDiaxSlot<&Table::DiaxFuncTestTransmitAndReceive, _DiaxGenericTestTransmitAndReceive>,
    kDiaxSlot<&Table::DiaxFuncTestSender, _DiaxGenericTestSender>,
    kDiaxSlot<&Table::DiaxFuncTestResponder, _DiaxGenericTestResponder>,
    kDiaxSlot<&Table::DiaxFuncTestEeprom, _DiaxOlskTestEeprom>,
    kDiaxSlot<&Table::DiaxFuncTestTransmitAndReceiveLockStep,
          _DiaxGenericTestTransmitAndReceiveLockStep>,
    kDiaxSlot<&Table::DiaxFuncTestTransmitAndReceiveIncPayload,
          _DiaxGenericTestTransmitAndReceiveIncPayload>,
    kDiaxSlot<&Table::DiaxFuncCalculateCurrentWireSpeed, _DiaxWireSpeedSlot>,
    kDiaxSlot<&Table::DiaxFuncGetTotalBytesTransmitted, _DiaxOlskGetTotalBytesTransmitted>,
    kDiaxSlot<&Table::DiaxFuncGetTotalBytesReceived, _DiaxOlskGetTotalBytesReceived>,
    kDiaxSlot<&Table::DiaxFuncGetSupportedTests, _DiaxOlskGetSupportedTests>,
};
// Holds the table to the 24 slots the header promises; adding or dropping a slot means changing
// both.
static_assert(kSlots.size() == 24);

// Places in the statistics block and the register counters.
constexpr UINT32 kPacketsTransmitted = 17;
// These are indexes of 64-bit entries, not byte offsets: 25 lies at byte 200 of the 336-byte
// block, whose valid indexes run from 0 to 41.
constexpr UINT32 kBytesTransmitted = 25;
constexpr UINT32 kBytesReceived = 8;
// From here on the indexes belong to the register counters, which are laid out differently: 25 is
// missed packets there but bytes transmitted in the statistics block.
constexpr UINT32 kGoodPacketsReceivedCounter = 2;
constexpr UINT32 kCrcErrorsCounter = 22;
constexpr UINT32 kMissedPacketsCounter = 25;
// Taken from the member itself, so the read buffer follows the structure when it changes size.
constexpr UINT32 kRegisterCountersBytes = sizeof(HWX_OLSK_INTERFACE::RegisterCounters);

// The supported tests in their order: EEPROM, register, interrupt, network,
// MAC loopback, link; then the flash test with a flash.
constexpr std::array<UINT32, 6> kTests = {1, 3, 4, 12, 5, 11};
constexpr UINT32 kFlashTest = 63;


// Checks neither the block nor the index: callers test HardwareStats for NULL first and pass an
// index below 42.
UINT64 BlockEntry(const DIAX_ADAPTER_NODE* node, UINT32 index) {
  return static_cast<const UINT64*>(node->HardwareStats)[index];
}

}  // namespace

HWX_STATUS _DiaxOlskInitFuncPointers(DIAX_ADAPTER_NODE* node) {
  for (const DiaxSlotFill fill : kSlots) fill(node->FunctionTable);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _DiaxOlskAllocateHwStats(DIAX_ADAPTER_NODE* node) {
  if (node == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // A NULL result is stored as it is and the answer is still success, so code that reads the block
  // must test the pointer, as the byte totals do.
  node->HardwareStats = _HwxAllocateMemory(DIAX_OLSK_HW_STATS_SIZE, __FILE__, __LINE__);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _DiaxOlskAdapterSpecificInit(DIAX_ADAPTER_NODE* node, UINT32) {
  node->PreferredLoopbackMode = HWX_LOOPBACK_MODE_MAC;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _DiaxOlskGetDefaultLinkSettings(DIAX_ADAPTER_NODE*, HWX_LINK_SETTINGS* settings) {
  settings->AutoNegEnabled = TRUE;
  settings->AutoNegAdvertisedSpeedDuplex = HWX_SPEED_DUPLEX_10GB_FULL;
  settings->AutoNegAdvertisedFlowControl = HWX_FLOW_CONTROL_RX_PAUSE;
  // Nothing is forced, which leaves the speed to the single advertised mode.
  settings->ForcedSpeedDuplex = HWX_SPEED_DUPLEX_NONE;
  settings->LoopbackMode = HWX_LOOPBACK_MODE_NONE;
  return HWX_STATUS_SUCCESS;
}

// A node without a statistics block (its allocation failed) has no totals.
HWX_STATUS _DiaxOlskGetTotalBytesTransmitted(DIAX_ADAPTER_NODE* node, UINT64* bytes) {
  *bytes = node->HardwareStats != nullptr ? BlockEntry(node, kBytesTransmitted) : 0;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _DiaxOlskGetTotalBytesReceived(DIAX_ADAPTER_NODE* node, UINT64* bytes) {
  *bytes = node->HardwareStats != nullptr ? BlockEntry(node, kBytesReceived) : 0;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _DiaxOlskUpdateTxStats(DIAX_ADAPTER_NODE* node) {
  // The refresh has to come before the copy, or PacketsSent would hold the count of an earlier
  // refresh.
  HwxUpdateTxRxStatistics(node->AdapterHandle, TRUE, FALSE);
  // Read from the adapter's interface and not from HardwareStats, so this works for a node without
  // a block.
  node->DiagsStats.PacketsSent = _HwxOlskInterface(node->AdapterHandle)->Statistics[kPacketsTransmitted];
  return HWX_STATUS_SUCCESS;
}

// The fields are filled from the temporary record whatever the read
// answered.
HWX_STATUS _DiaxOlskGetIeeeStats(DIAX_ADAPTER_NODE* node, DIAX_IEEE_STATS* stats) {
  DiaxLibraryPtr<UINT8> block = _DiaxAllocateBuffer(kRegisterCountersBytes);
  if (block == nullptr) return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
  // Zeroed because the fields are copied even after a failed read: one that stores nothing then
  // yields three zeros beside its failing status.
  std::fill_n(block.get(), kRegisterCountersBytes, UINT8{0});
  const HWX_STATUS status =
      HwxGetAdapterStatistics(node->AdapterHandle, block.get(), kRegisterCountersBytes);
  const auto* counters = reinterpret_cast<const UINT64*>(block.get());
  stats->GoodPacketsReceived = counters[kGoodPacketsReceivedCounter];
  stats->CrcErrors = counters[kCrcErrorsCounter];
  stats->MissedPackets = counters[kMissedPacketsCounter];
  return status;
}

// Every id is counted; only those within the caller's count are stored.
HWX_STATUS _DiaxOlskGetSupportedTests(DIAX_ADAPTER_NODE* node, UINT32* count, UINT32* list) {
  // Saved first, because *count is overwritten with the full length before the final comparison
  // needs the room given.
  const UINT32 capacity = *count;
  UINT32 listed = 0;
  // Counting goes on when the room is used up. With room for 4 and no flash, ids 1, 3, 4 and 12
  // are stored, *count becomes 6 and the answer is HWX_STATUS_NOT_ENOUGH_SPACE. With room for 0
  // the list is not touched, so a caller can ask for the length first.
  const auto append = [&](UINT32 id) {
    if (listed < capacity) list[listed] = id;
    ++listed;
  };
  for (const UINT32 id : kTests) append(id);
  if (_DiaxAdapterHasFlash(node->AdapterHandle)) append(kFlashTest);
  *count = listed;
  return listed > capacity ? HWX_STATUS_NOT_ENOUGH_SPACE : HWX_STATUS_SUCCESS;
}
