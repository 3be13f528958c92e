// The 10/100 family's diagnostics table and its small services: the
// statistics block and counters, the default link settings, the preferred
// loopback mode, the cipher capability, the modem and EEPROM tests and the
// supported tests.
#include "pelo/pelo_d.h"

#include <algorithm>
#include <array>

#include "diax/diaxapi.h"
#include "diax/diaxcodes.h"
#include "diaxdiag.h"
#include "diaxengine.h"
#include "diaxhlpr.h"
#include "hwxdiax_i.h"
#include "module1/pelo_phy.h"
#include "module1/pelo_regs.h"
#include "module1/pelo_type.h"

namespace {

using Table = DIAX_FUNCTION_TABLE;

// Binds the 10/100 family's handlers to a node's function table and supplies the small ones among
// them. _DiaxPeloInitFuncPointers writes the common slots and, on MAC types with the
// reflectometer, the cable slots as well. The byte totals and the sent count go through Counter to
// the adapter's own record, while the IEEE counts come from a temporary copy made by a statistics
// read. The remaining services read the PHY, a status register or the EEPROM when called and keep
// nothing, apart from the preferred loopback mode stored in the node.
constexpr std::array kSlots{
    kDiaxSlot<&Table::DiaxFuncLoopback, _DiaxPeloLoopback>,
    kDiaxSlot<&Table::DiaxFuncTransmitAndReceive, _DiaxGenericTransmitAndReceive>,
    kDiaxSlot<&Table::DiaxFuncTransmit, _DiaxTransmit>,
    kDiaxSlot<&Table::DiaxFuncUpdateTxStats, _DiaxPeloUpdateTxStats>,
    kDiaxSlot<&Table::DiaxFuncAllocateHwStats, _DiaxPeloAllocateHwStats>,
    kDiaxSlot<&Table::DiaxFuncGetDefaultLinkSettings, _DiaxPeloGetDefaultLinkSettings>,
    kDiaxSlot<&Table::DiaxFuncGetIeeeStats, _DiaxPeloGetIeeeStats>,
    kDiaxSlot<&Table::DiaxFuncAdapterSpecificInit, _DiaxPeloAdapterSpecificInit>,
    kDiaxSlot<&Table::DiaxFuncTestPhyLoopback, _DiaxPeloTestPhyLoopback>,
    kDiaxSlot<&Table::DiaxFuncTestMacLoopback, _DiaxPeloTestMacLoopback>,
    kDiaxSlot<&Table::DiaxFuncTestAdapterRegisters, _DiaxPeloTestAdapterRegisters>,
    kDiaxSlot<&Table::DiaxFuncTestAdapterInterrupt, _DiaxPeloTestAdapterInterrupt>,
    kDiaxSlot<&Table::DiaxFuncTestForLink, _DiaxGenericTestForLink>,
    kDiaxSlot<&Table::DiaxFuncTestTransmit, _DiaxGenericTestTransmit>,
    kDiaxSlot<&Table::DiaxFuncTestReceive, _DiaxGenericTestReceive>,
    kDiaxSlot<&Table::DiaxFuncTestPerformBerTransmit, _DiaxGenericPerformBerTransmit>,
    kDiaxSlot<&Table::DiaxFuncTestPerformBerReceive, _DiaxGenericPerformBerReceive>,
    kDiaxSlot<&Table::DiaxFuncTestTransmitAndReceive, _DiaxGenericTestTransmitAndReceive>,
    kDiaxSlot<&Table::DiaxFuncTestSender, _DiaxGenericTestSender>,
    kDiaxSlot<&Table::DiaxFuncTestResponder, _DiaxGenericTestResponder>,
    kDiaxSlot<&Table::DiaxFuncTestEeprom, _DiaxPeloTestEeprom>,
    kDiaxSlot<&Table::DiaxFuncTestTransmitAndReceiveLockStep,
              _DiaxGenericTestTransmitAndReceiveLockStep>,
    kDiaxSlot<&Table::DiaxFuncTestTransmitAndReceiveIncPayload,
              _DiaxGenericTestTransmitAndReceiveIncPayload>,
    kDiaxSlot<&Table::DiaxFuncTestForModem, _DiaxPeloTestForModem>,
    kDiaxSlot<&Table::DiaxFuncIsDesSupported, _DiaxPeloIsDesSupported>,
    kDiaxSlot<&Table::DiaxFuncPreconfiguredLoopbackTest, _DiaxPeloPreconfiguredLoopbackTest>,
    kDiaxSlot<&Table::DiaxFuncPreconfiguredExtendedLoopbackTest,
              _DiaxPeloPreconfiguredLoopbackTest>,
    kDiaxSlot<&Table::DiaxFuncCalculateCurrentWireSpeed, _DiaxWireSpeedSlot>,
    kDiaxSlot<&Table::DiaxFuncGetTotalBytesTransmitted, _DiaxPeloGetTotalBytesTransmitted>,
    kDiaxSlot<&Table::DiaxFuncGetTotalBytesReceived, _DiaxPeloGetTotalBytesReceived>,
    kDiaxSlot<&Table::DiaxFuncGetSupportedTests, _DiaxPeloGetSupportedTests>,
    kDiaxSlot<&Table::DiaxFuncTestExternalLoopback, _DiaxPeloExternalLoopbackTest>,
};
// Counts table entries, not distinct handlers: both preconfigured loopback slots share one
// function, which tells them apart by its mode argument.
static_assert(kSlots.size() == 32);

// The cable tests of the PHY with the reflectometer, on its MAC types.
constexpr std::array kCableSlots{
    kDiaxSlot<&Table::DiaxFuncGetCableQuality, _DiaxFEGetCableQuality>,
    kDiaxSlot<&Table::DiaxFuncTestTdr, _DiaxFETdrTest>,
};
constexpr std::array<HWX_MAC_TYPE, 2> kTdrMacTypes = {HWX_MAC_TYPE_PELO_VARIANT_F,
                                                      HWX_MAC_TYPE_PELO_VARIANT_10};

// The adapter's counters by their place in the family's record.
constexpr UINT32 kTransmittedGoodFrames = 0;
constexpr UINT32 kReceivedGoodFrames = 9;
constexpr UINT32 kCrcErrors = 10;
constexpr UINT32 kOverrunErrors = 13;
constexpr UINT32 kBytesTransmitted = 21;
// The last of the 23 counters: index 22 starts at byte 176 and ends at the block's 184.
constexpr UINT32 kBytesReceived = 22;
// Ties the header's literal to the module's own counter count: 23 counters of 8 bytes make 184.
static_assert(DIAX_PELO_HW_STATS_SIZE == PELO_STATISTICS_COUNTERS * sizeof(UINT64));

// The cipher capability in the general status byte.
constexpr UINT8 kCipherShift = 4;
constexpr UINT8 kCipherField = 0x3;
struct CipherRow {
  UINT32 CipherType;
  UINT8 Capability;
};
// A type is paired with one exact capability value, not with a minimum.
constexpr std::array<CipherRow, 2> kCiphers = {CipherRow{1, 0x2}, CipherRow{3, 0x3}};

constexpr UINT32 kModemWord = 10;
constexpr UINT16 kModemPresent = 0x0001;

// The supported tests in their order, with the place of the flash test, and
// the tests that close the list.
constexpr std::array<UINT32, 8> kTests = {1, 3, 4, 12, 6, 5, 18, 11};
constexpr UINT32 kFlashTest = 63;
// Kept apart because the flash test goes in front of them: with a flash the list runs on as 11,
// 63, 15, 8.
constexpr std::array<UINT32, 2> kClosingTests = {15, 8};
constexpr UINT32 kTdrTest = 13;

// Decides both whether the cable slots are filled and whether test 13 is listed, so a change to
// kTdrMacTypes keeps the two in step.
bool HasTdr(HWX_ADAPTER_HANDLE handle) {
  return std::ranges::find(kTdrMacTypes, HwxGetMacType(handle)) != kTdrMacTypes.end();
}

// The cast is not checked, so the node must belong to an adapter of this family.
const HWX_PELO_INTERFACE* Interface(DIAX_ADAPTER_NODE* node) {
  return static_cast<const HWX_PELO_INTERFACE*>(HwxGetAdapterInterface(node->AdapterHandle));
}

// Without an interface the caller's value is left as it was, so the status has to be looked at
// before the value is used. The index must be below 23.
HWX_STATUS Counter(DIAX_ADAPTER_NODE* node, UINT32 index, UINT64* value) {
  const HWX_PELO_INTERFACE* pelo = Interface(node);
  if (pelo == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  *value = pelo->Statistics[index];
  return HWX_STATUS_SUCCESS;
}

}  // namespace

HWX_STATUS _DiaxPeloInitFuncPointers(DIAX_ADAPTER_NODE* node) {
  for (const DiaxSlotFill fill : kSlots) fill(node->FunctionTable);
  // Needs a valid AdapterHandle in the node already, since the MAC type is asked of the adapter
  // here.
  if (HasTdr(node->AdapterHandle))
    for (const DiaxSlotFill fill : kCableSlots) fill(node->FunctionTable);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _DiaxPeloAllocateHwStats(DIAX_ADAPTER_NODE* node) {
  if (node == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // The counter services here read the adapter's record and not this block, so they still work
  // when the allocation gave NULL.
  node->HardwareStats = _HwxAllocateMemory(DIAX_PELO_HW_STATS_SIZE, __FILE__, __LINE__);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _DiaxPeloGetDefaultLinkSettings(DIAX_ADAPTER_NODE*, HWX_LINK_SETTINGS* settings) {
  settings->AutoNegEnabled = TRUE;
  // Combining the enumerators with | gives an integer, which C++ does not turn back into the
  // enumeration without the cast.
  settings->AutoNegAdvertisedSpeedDuplex = static_cast<HWX_SPEED_DUPLEX>(
      HWX_SPEED_DUPLEX_10_HALF | HWX_SPEED_DUPLEX_10_FULL | HWX_SPEED_DUPLEX_100_HALF |
      HWX_SPEED_DUPLEX_100_FULL);
  settings->AutoNegAdvertisedFlowControl = HWX_FLOW_CONTROL_RX_PAUSE;
  settings->ForcedSpeedDuplex = HWX_SPEED_DUPLEX_NONE;
  settings->LoopbackMode = HWX_LOOPBACK_MODE_NONE;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _DiaxPeloGetIeeeStats(DIAX_ADAPTER_NODE* node, DIAX_IEEE_STATS* stats) {
  // The smart pointer owns the buffer and releases it on return, whatever status the read gives.
  DiaxLibraryPtr<UINT8> block = _DiaxAllocateBuffer(DIAX_PELO_HW_STATS_SIZE);
  if (block == nullptr) return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
  const HWX_STATUS status =
      HwxGetAdapterStatistics(node->AdapterHandle, block.get(), DIAX_PELO_HW_STATS_SIZE);
  const auto* counters = reinterpret_cast<const UINT64*>(block.get());
  stats->GoodPacketsReceived = counters[kReceivedGoodFrames];
  stats->CrcErrors = counters[kCrcErrors];
  // This family reports its overrun errors as the missed packets.
  stats->MissedPackets = counters[kOverrunErrors];
  return status;
}

HWX_STATUS _DiaxPeloUpdateTxStats(DIAX_ADAPTER_NODE* node) {
  HwxUpdateTxRxStatistics(node->AdapterHandle, TRUE, FALSE);
  // Counter's status is dropped: without an interface PacketsSent keeps its former value and the
  // slot still answers success.
  Counter(node, kTransmittedGoodFrames, &node->DiagsStats.PacketsSent);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _DiaxPeloGetTotalBytesTransmitted(DIAX_ADAPTER_NODE* node, UINT64* bytes) {
  // Differs from the 10G family, which answers success with 0 when it has no block: here a missing
  // interface gives HWX_STATUS_INVALID_PARAMETER and *bytes is not written.
  return Counter(node, kBytesTransmitted, bytes);
}

HWX_STATUS _DiaxPeloGetTotalBytesReceived(DIAX_ADAPTER_NODE* node, UINT64* bytes) {
  return Counter(node, kBytesReceived, bytes);
}

HWX_STATUS _DiaxPeloAdapterSpecificInit(DIAX_ADAPTER_NODE* node, UINT32 initFlags) {
  // Without this flag the node keeps the mode it had and the PHY is not read.
  if ((initFlags & HWX_INIT_FLAG_TXRX) == 0) return HWX_STATUS_SUCCESS;
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  UINT32 phyId = 0;
  HwxGetPhyId(handle, &phyId);
  // The order decides: a fiber adapter gets the transceiver loopback even when its PHY id is one
  // of the special ones.
  if (HwxGetMediaType(handle) == HWX_MEDIA_TYPE_FIBER)
    node->PreferredLoopbackMode = HWX_LOOPBACK_MODE_TRANSCEIVER;
  else if (_HwxPeloIsSpecialPhy(phyId))
    node->PreferredLoopbackMode = HWX_LOOPBACK_MODE_MAC;
  else
    node->PreferredLoopbackMode = HWX_LOOPBACK_MODE_PHY;
  return HWX_STATUS_SUCCESS;
}

BOOLEAN _DiaxPeloIsDesSupported(DIAX_ADAPTER_NODE* node, UINT32 cipherType) {
  // Starting from 0 means a read that stores nothing gives capability 0, which matches no row and
  // answers FALSE.
  UINT8 status = 0;
  HwxReadMacRegister8(node->AdapterHandle, PELO_GENERAL_STATUS, &status);
  // The shift is done before the mask. A status of 0xE5 becomes 0xE and then 0x2, the capability
  // of type 1; the bits above the field are dropped.
  const UINT8 capability = status >> kCipherShift & kCipherField;
  const auto row = std::ranges::find(kCiphers, cipherType, &CipherRow::CipherType);
  // The end test must come first, because an unknown type such as 2 has no row to look into. The
  // match is exact, so an adapter with capability 3 answers FALSE for type 1.
  return row != kCiphers.end() && row->Capability == capability ? TRUE : FALSE;
}

HWX_STATUS _DiaxPeloTestForModem(DIAX_ADAPTER_NODE* node) {
  // A word left at 0 by the read counts as no modem.
  UINT16 word = 0;
  HwxReadEeprom16(node->AdapterHandle, kModemWord, &word);
  return (word & kModemPresent) != 0 ? HWX_STATUS_SUCCESS : _DiaxMakeCode(DIAX_ADAPTER_HAS_NO_MODEM);
}

HWX_STATUS _DiaxPeloTestEeprom(DIAX_ADAPTER_NODE* node) {
  UINT32 words = 0;
  HwxGetEepromSize(node->AdapterHandle, &words);
  // The checksum's place is a zero-based index, so an EEPROM of 64 words gives 63.
  return _DiaxGenericTestEeprom(node, static_cast<UINT16>(words - 1));
}

HWX_STATUS _DiaxPeloGetSupportedTests(DIAX_ADAPTER_NODE* node, UINT32* count, UINT32* list) {
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  // Must be read before *count is overwritten with the length of the full list.
  const UINT32 capacity = *count;
  UINT32 listed = 0;
  // An id beyond the caller's room is counted but not stored, so with room for 0 the list is never
  // written.
  const auto append = [&](UINT32 id) {
    if (listed < capacity) list[listed] = id;
    ++listed;
  };
  for (const UINT32 id : kTests) append(id);
  if (_DiaxAdapterHasFlash(handle)) append(kFlashTest);
  for (const UINT32 id : kClosingTests) append(id);
  // Added last, so the places of the other tests do not depend on the reflectometer.
  if (HasTdr(handle)) append(kTdrTest);
  *count = listed;
  // A short list is not reported by the status, unlike in the 10G family. With room for 10, no
  // flash and the reflectometer, *count becomes 11 and test 13 is left out, yet the answer is
  // success; the caller must compare *count with the room it gave.
  return HWX_STATUS_SUCCESS;
}
