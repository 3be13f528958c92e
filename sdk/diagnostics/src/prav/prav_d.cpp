// The module-4 family's diagnostics table and its small services: the
// statistics block and totals, the preferred loopback mode, the supported
// tests by PHY kind, the EEPROM test over the section chain and the link
// check on the port's lanes.
#include "prav/prav_d.h"

#include <array>

#include "diax/diaxapi.h"
#include "diax/diaxcodes.h"
#include "diaxdiag.h"
#include "diaxengine.h"
#include "diaxhlpr.h"
#include "module4/prav_eeprom.h"
#include "module4/prav_regs.h"
#include "module4/prav_type.h"

namespace {

using Table = DIAX_FUNCTION_TABLE;

// Each entry ties one member of the function table to the function that fills it, as a small
// filler that _DiaxPravInitFuncPointers later calls with the node's table. Family functions stand
// beside the _DiaxGeneric ones, so moving a test from shared to family code means changing its
// entry here.
constexpr std::array kSlots{
    kDiaxSlot<&Table::DiaxFuncLoopback, _DiaxPravLoopback>,
    kDiaxSlot<&Table::DiaxFuncTransmitAndReceive, _DiaxPravTransmitAndReceiveSamePacket>,
    kDiaxSlot<&Table::DiaxFuncTransmit, _DiaxGenericTransmitSamePacket>,
    kDiaxSlot<&Table::DiaxFuncUpdateTxStats, _DiaxPravUpdateTxStats>,
    kDiaxSlot<&Table::DiaxFuncAllocateHwStats, _DiaxPravAllocateHwStats>,
    kDiaxSlot<&Table::DiaxFuncAdapterSpecificInit, _DiaxPravAdapterSpecificInit>,
    kDiaxSlot<&Table::DiaxFuncTestTransmit, _DiaxGenericTestTransmit>,
    kDiaxSlot<&Table::DiaxFuncTestBlastTransmit, _DiaxGenericTestBlastTransmit>,
    kDiaxSlot<&Table::DiaxFuncTestReceive, _DiaxGenericTestReceive>,
    kDiaxSlot<&Table::DiaxFuncTestPerformBerTransmit, _DiaxGenericPerformBerTransmit>,
    kDiaxSlot<&Table::DiaxFuncTestPerformBerReceive, _DiaxGenericPerformBerReceive>,
    kDiaxSlot<&Table::DiaxFuncTestTransmitAndReceive, _DiaxGenericTestTransmitAndReceive>,
    kDiaxSlot<&Table::DiaxFuncTestSender, _DiaxGenericTestSender>,
    kDiaxSlot<&Table::DiaxFuncTestResponder, _DiaxGenericTestResponder>,
    kDiaxSlot<&Table::DiaxFuncTestEeprom, _DiaxPravTestEeprom>,
    kDiaxSlot<&Table::DiaxFuncTestTransmitAndReceiveLockStep,
              _DiaxGenericTestTransmitAndReceiveLockStep>,
    kDiaxSlot<&Table::DiaxFuncTestTransmitAndReceiveIncPayload,
              _DiaxGenericTestTransmitAndReceiveIncPayload>,
    kDiaxSlot<&Table::DiaxFuncPreconfiguredLoopbackTest, _DiaxPravPreconfiguredLoopbackTest>,
    kDiaxSlot<&Table::DiaxFuncCalculateCurrentWireSpeed, _DiaxWireSpeedSlot>,
    kDiaxSlot<&Table::DiaxFuncGetTotalBytesTransmitted, _DiaxPravGetTotalBytesTransmitted>,
    kDiaxSlot<&Table::DiaxFuncGetTotalBytesReceived, _DiaxPravGetTotalBytesReceived>,
    kDiaxSlot<&Table::DiaxFuncGetSupportedTests, _DiaxPravGetSupportedTests>,
    kDiaxSlot<&Table::DiaxFuncTestExternalLoopback, _DiaxPravExternalLoopbackTest>,
};
// Stops the build when an entry is added or dropped without this count being changed too.
static_assert(kSlots.size() == 23);
// With full initialisation only.
constexpr DiaxSlotFill kPhyLoopbackSlot =
    kDiaxSlot<&Table::DiaxFuncTestPhyLoopback, _DiaxPravTestPhyLoopback>;

// Test ids.
constexpr UINT32 kEepromTest = 1;
// This id also steers the loopback choice: _DiaxPravAdapterSpecificInit asks whether it is
// supported before preferring PHY loopback.
constexpr UINT32 kPhyLoopbackTest = 6;
constexpr UINT32 kExternalLoopbackTest = 8;
constexpr UINT32 kNetworkTest = 12;
constexpr UINT32 kLoopbackTest = 17;
constexpr UINT32 kFlashTest = 63;


// The cast is unchecked, so the handle must belong to an adapter whose AdapterInterface is a
// HWX_PRAV_INTERFACE. The result is a reference to the live structure, not a copy.
HWX_PRAV_INTERFACE& Adapter(HWX_ADAPTER_HANDLE handle) {
  return *static_cast<HWX_PRAV_INTERFACE*>(handle->AdapterInterface);
}
prav_hw_stats& AdapterStatistics(DIAX_ADAPTER_NODE* node) {
  return Adapter(node->AdapterHandle).HwStats;
}

// Whether every bit of the indexed register is set.
bool AllSet(HWX_ADAPTER_HANDLE handle, UINT32 reg, UINT32 bits) {
  // Starts at zero so that a read which stores nothing counts as bits not set, for any nonzero
  // mask.
  UINT32 value = 0;
  HwxReadIndexedMacRegister32(handle, reg, &value);
  // Comparing with the whole mask matters: for bits 0xC a value of 0x4 is nonzero after masking
  // but still gives false.
  return (value & bits) == bits;
}

void Progress(const CHAR* line) { HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST, "%s", line); }

}  // namespace

// Only the listed members are written; whatever the table holds in its other members stays as it
// was.
HWX_STATUS _DiaxPravInitFuncPointers(DIAX_ADAPTER_NODE* node) {
  for (const DiaxSlotFill fill : kSlots) fill(node->FunctionTable);
  // InitFlags must already be set in the node when this runs, as the flag is looked at only here.
  if ((node->InitFlags & HWX_INIT_FLAG_TXRX) != 0) kPhyLoopbackSlot(node->FunctionTable);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _DiaxPravAllocateHwStats(DIAX_ADAPTER_NODE* node) {
  if (node == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // Success is returned even when the allocation yields NULL, so code that uses HardwareStats has
  // to test the pointer rather than rely on the status.
  node->HardwareStats = _HwxAllocateMemory(DIAX_PRAV_HW_STATS_SIZE, __FILE__, __LINE__);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _DiaxPravAdapterSpecificInit(DIAX_ADAPTER_NODE* node, UINT32 initFlags) {
  if ((initFlags & HWX_INIT_FLAG_TXRX) == 0) return HWX_STATUS_SUCCESS;
  node->PreferredLoopbackMode = DiaxIsTestSupported(node, kPhyLoopbackTest)
                                    ? HWX_LOOPBACK_MODE_PHY
                                    : HWX_LOOPBACK_MODE_EXTERNAL;
  return HWX_STATUS_SUCCESS;
}

// Gives the counter as it stands in HwStats and starts no refresh, so the total is only as recent
// as the last statistics update.
HWX_STATUS _DiaxPravGetTotalBytesTransmitted(DIAX_ADAPTER_NODE* node, UINT64* bytes) {
  *bytes = AdapterStatistics(node).gotc;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _DiaxPravGetTotalBytesReceived(DIAX_ADAPTER_NODE* node, UINT64* bytes) {
  *bytes = AdapterStatistics(node).gorc;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _DiaxPravUpdateTxStats(DIAX_ADAPTER_NODE* node) {
  // The refresh has to come before the copy below, or PacketsSent would take the count of an
  // earlier update.
  HwxUpdateTxRxStatistics(node->AdapterHandle, TRUE, FALSE);
  node->DiagsStats.PacketsSent = AdapterStatistics(node).tpt;
  return HWX_STATUS_SUCCESS;
}

// Every id is counted; only those within the caller's count are stored.
HWX_STATUS _DiaxPravGetSupportedTests(DIAX_ADAPTER_NODE* node, UINT32* count, UINT32* list) {
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  const prav_phy_info& phy = Adapter(handle).Hw.phy;
  // Saved first because *count is both the room given and, at the end, the full length.
  const UINT32 capacity = *count;
  UINT32 listed = 0;
  // With room for 2 on a CX4 adapter with PHY loopback and flash, ids 6 and 17 are stored, 8, 63,
  // 1 and 12 are only counted, and the caller gets *count = 6 with HWX_STATUS_NOT_ENOUGH_SPACE.
  // With room for 0 the list is never touched, so such a call can ask for the size.
  const auto append = [&](UINT32 id) {
    if (listed < capacity) list[listed] = id;
    ++listed;
  };
  if (phy.loopback_supported) {
    append(kPhyLoopbackTest);
    append(kLoopbackTest);
  }
  if (phy.type == prav_phy_type_cx4) append(kExternalLoopbackTest);
  if (_DiaxAdapterHasFlash(handle)) append(kFlashTest);
  append(kEepromTest);
  append(kNetworkTest);
  *count = listed;
  // A list that fits exactly is a success; only a longer one is reported.
  return listed > capacity ? HWX_STATUS_NOT_ENOUGH_SPACE : HWX_STATUS_SUCCESS;
}

HWX_STATUS _DiaxPravTestEeprom(DIAX_ADAPTER_NODE* node) {
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  Progress("Verifying EEPROM Checksum\n");
  // A bad checksum ends the test before any signature is looked at.
  if (_HwxPravVerifyEepromSwChecksum(handle) != HWX_STATUS_SUCCESS)
    return _DiaxMakeCode(DIAX_EEPROM_TEST_FAILED);
  Progress("EEPROM Checksum check passed\n");
  Progress("Validating EEPROM signature\n");
  // Both ends are included, and the section constants must stay consecutive for the loop to reach
  // each one. The first bad signature ends it.
  for (UINT32 section = PRAV_SECTION_FW; section <= PRAV_SECTION_FN; ++section) {
    if (_HwxPravVerifyEepromSignature(handle, section) == HWX_STATUS_SUCCESS) continue;
    HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE, "EEPROM Signature check failed\n");
    return _DiaxMakeCode(DIAX_EEPROM_TEST_FAILED);
  }
  Progress("EEPROM Signature check passed\n");
  return HWX_STATUS_SUCCESS;
}

// The port's XAUI lanes: all four in sync and aligned.
BOOLEAN _DiaxPravPollForValidLink(DIAX_ADAPTER_NODE* node) {
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  UINT32 control = 0;
  HwxReadMacRegister32(handle, PRAV_RESET_CONTROL, &control);
  // Any lan_id other than 1 selects the registers of port 0.
  const bool port1 = Adapter(handle).Hw.lan_id == 1;
  // The registers are sampled once without waiting, so a caller that expects the link to come up
  // must repeat the call. Lane status is read only after the sync check has passed.
  return AllSet(handle, port1 ? PRAV_IDX_LANE_SYNC1 : PRAV_IDX_LANE_SYNC0, PRAV_LANE_SYNC_UP) &&
                 AllSet(handle, port1 ? PRAV_IDX_LANE_STATUS1 : PRAV_IDX_LANE_STATUS0,
                        PRAV_LANE_STATUS_UP)
             ? TRUE
             : FALSE;
}
