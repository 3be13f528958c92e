// The 10G family's diagnostics table: which slots a 10G adapter gets by its
// chip generation, capabilities and PHY, its hardware-statistics block and its
// preferred loopback mode.
//
// Slots whose test bodies are not built yet hold the pending body, which
// answers "Not Implemented" as an empty slot would; the comment of each row
// names the body that belongs there.
#include "module3/merx_d.h"

#include <array>

#include "diax/diaxapi.h"
#include "diaxhlpr.h"
#include "module3/merx_i.h"
#include "module3/module3.h"
#include "os_i.h"

namespace {

using Table = DIAX_FUNCTION_TABLE;

// The chip generations are compared numerically: the virtual-function type
// counts as later than every chip.

// Offload bits of the full time-synchronisation support.
constexpr UINT32 kOffloadTimesyncFull = 0x8010000;

constexpr DIAX_FUNCTION kPending = _DiaxPending<DIAX_FUNCTION>;

// One slot and the body it gets.
struct SlotBody {
  DIAX_FUNCTION Table::*Slot;
  DIAX_FUNCTION Body;
};

template <size_t N>
void Fill(Table& table, const std::array<SlotBody, N>& rows) {
  for (const SlotBody& row : rows) table.*row.Slot = row.Body;
}

// Every 10G adapter, besides the slots of this file's own functions.
constexpr std::array kEveryAdapter{
    SlotBody{&Table::DiaxFuncLoopback, kPending},             // _DiaxMerxLoopback
    SlotBody{&Table::DiaxFuncTransmitAndReceive, kPending},   // ..TransmitAndReceiveSamePacket
    SlotBody{&Table::DiaxFuncTransmit, kPending},             // _DiaxGenericTransmitSamePacket
    SlotBody{&Table::DiaxFuncCustomBlastTransmit, kPending},  // _DiaxCustomBlastTransmit
    SlotBody{&Table::DiaxFuncUpdateTxStats, kPending},        // _DiaxMerxUpdateTxStats
    SlotBody{&Table::DiaxFuncReceiveAndCheckIpv4Checksum, kPending},  // _DiaxMerx...
    SlotBody{&Table::DiaxFuncTestIovMailbox, kPending},               // _DiaxMerxTestIovMailbox
    SlotBody{&Table::DiaxFuncValidateSctpTxRxOffload, kPending},      // _DiaxMerx...
    SlotBody{&Table::DiaxFuncSetupQpartForTest, kPending},       // _DiaxGenericSetupQpartForTest
    SlotBody{&Table::DiaxFuncTestLoopback, kPending},            // _DiaxMerxTestLoopback
    SlotBody{&Table::DiaxFuncTestMacLoopback, kPending},         // _DiaxMerxTestMacLoopback
    SlotBody{&Table::DiaxFuncTestTcvrLoopback, kPending},        // ..TestTransceiverLoopback
    SlotBody{&Table::DiaxFuncTestAdapterInterrupt, kPending},    // _DiaxMerxTestAdapterInterrupt
    SlotBody{&Table::DiaxFuncTestFifo, kPending},                // _DiaxMerxTestFifo
    SlotBody{&Table::DiaxFuncTestForLink, kPending},             // _DiaxGenericTestForLink
    SlotBody{&Table::DiaxFuncTestTransmit, kPending},            // _DiaxGenericTestTransmit
    SlotBody{&Table::DiaxFuncTestBlastTransmit, kPending},       // _DiaxGenericTestBlastTransmit
    SlotBody{&Table::DiaxFuncTestReceive, kPending},             // _DiaxGenericTestReceive
    SlotBody{&Table::DiaxFuncTestPerformBerTransmit, kPending},  // _DiaxGenericPerformBerTransmit
    SlotBody{&Table::DiaxFuncTestPerformBerReceive, kPending},   // _DiaxGenericPerformBerReceive
    SlotBody{&Table::DiaxFuncTestTransmitAndReceive, kPending},  // ..TestTransmitAndReceive
    SlotBody{&Table::DiaxFuncTestSender, kPending},              // _DiaxGenericTestSender
    SlotBody{&Table::DiaxFuncTestResponder, kPending},           // _DiaxGenericTestResponder
    SlotBody{&Table::DiaxFuncTestEeprom, kPending},              // _DiaxMerxTestEeprom
    SlotBody{&Table::DiaxFuncTestTransmitAndReceiveLockStep, kPending},     // _DiaxGeneric...
    SlotBody{&Table::DiaxFuncTestTransmitAndReceiveIncPayload, kPending},   // _DiaxGeneric...
    SlotBody{&Table::DiaxFuncPreconfiguredLoopbackTest, kPending},          // _DiaxMerx...
    SlotBody{&Table::DiaxFuncPreconfiguredExtendedLoopbackTest, kPending},  // _DiaxMerx...
    SlotBody{&Table::DiaxFuncPreconfiguredRxFilterTest, kPending},  // _DiaxGenericTestRxFilters
    SlotBody{&Table::DiaxFuncCalculateCurrentWireSpeed,
             kPending},                                            // _DiaxCalculateCurrentWireSpeed
    SlotBody{&Table::DiaxFuncTestExternalLoopback, kPending},      // _DiaxMerxExternalLoopbackTest
    SlotBody{&Table::DiaxFuncTestFanFailure, kPending},            // _DiaxMerxTestFanFailure
    SlotBody{&Table::DiaxFuncTestAdapterMsiXInterrupt, kPending},  // _DiaxMerxTestMsiXInterrupts
    SlotBody{&Table::DiaxFuncTestMemoryShorts, kPending},          // _DiaxMerxTestMemoryShorts
    // The generic offload tests of every generation.
    SlotBody{&Table::DiaxFuncTestTxChecksumOffload, kPending},  // ..TestTxChecksumOffload
    SlotBody{&Table::DiaxFuncTestVlan, kPending},               // _DiaxGenericTestVlan
    SlotBody{&Table::DiaxFuncTestQpartSupportInHw, kPending},   // ..TestQpartSupportInHw
    SlotBody{&Table::DiaxFuncTestRxChecksumOffload, kPending},  // ..TestRxChecksumOffload
};

// With the full time-synchronisation offload.
constexpr std::array kTimesync{
    SlotBody{&Table::DiaxFuncTestTimesyncMasterMode, kPending},  // ..TestTimesyncMasterMode
    SlotBody{&Table::DiaxFuncTestTimesyncSlaveMode, kPending},   // ..TestTimesyncSlaveMode
};

// The register, DCE-arbiter, receive-queue, NFS and shadow-RAM tests of the
// generations up to LastMacType (NULL: the generation has no such test).
struct GenerationTests {
  HWX_MAC_TYPE LastMacType;
  DIAX_FUNCTION Registers;
  DIAX_FUNCTION DceArbiters;
  DIAX_FUNCTION MultipleRxQueues;
  DIAX_FUNCTION NfsPacketIdentification;
  DIAX_FUNCTION ShadowRam;
};

constexpr std::array kGenerations{
    // _DiaxMerxTestAdapterRegisters, _DiaxGenericTestDceArbiters,
    // _DiaxMerxTestMultipleRxQueues, _DiaxMerxTestNfsPacketIdentification.
    GenerationTests{HWX_MAC_TYPE_MERX_T311, kPending, kPending, kPending, kPending, nullptr},
    // _DiaxMerxT312TestAdapterRegisters, _DiaxT312TestDceArbiters,
    // _DiaxT312TestMultipleRxQueues, _DiaxMerxTestNfsPacketIdentification.
    GenerationTests{HWX_MAC_TYPE_MERX_T312, kPending, kPending, kPending, kPending, nullptr},
    // _DiaxMerxT314TestAdapterRegisters, the T312 arbiter and queue tests,
    // the NFS test and _DiaxT314TestShadowRam.
    GenerationTests{HWX_MAC_TYPE_MERX_T314, kPending, kPending, kPending, kPending, kPending},
    // The same without the NFS test.
    GenerationTests{~HWX_MAC_TYPE{0}, kPending, kPending, kPending, nullptr, kPending},
};

// The T312 generation and later.
constexpr std::array kT312AndLater{
    SlotBody{&Table::DiaxFuncTestTimeSyncOffload, kPending},   // ..TestTimeSyncSupportinHw
    SlotBody{&Table::DiaxFuncTestIpSecOffload, kPending},      // _DiaxGenericTestIpSecOffload
    SlotBody{&Table::DiaxFuncTestIpSecTsoOffload, kPending},   // ..TestIpSecWithTsoOffload
    SlotBody{&Table::DiaxFuncTestMacSecOffload, kPending},     // _DiaxGenericTestMacSecOffload
    SlotBody{&Table::DiaxFuncTestBcnRx, kPending},             // _DiaxGenericTestBcnRx
    SlotBody{&Table::DiaxFuncTestSctpTxCrcOffload, kPending},  // ..TestSctpTxCrcOffload
    SlotBody{&Table::DiaxFuncTestSctpRxCrcOffload, kPending},  // ..TestSctpRxCrcOffload
    SlotBody{&Table::DiaxFuncTestRscOffload, kPending},        // _DiaxGenericTestRscOffload
    SlotBody{&Table::DiaxFuncTestFcoeTxRxFeatures, kPending},  // ..TestFcoeTxRxFeatures
    SlotBody{&Table::DiaxFuncTestRss, kPending},               // _DiaxGenericTestRssOffload
    SlotBody{&Table::DiaxFuncTestPathmarkOffload, kPending},   // ..TestPathmarkOffload
    SlotBody{&Table::DiaxFuncTestFcoeTxCrcOffload, kPending},  // _DiaxMerxTestFcoeTxCrcOffload
    SlotBody{&Table::DiaxFuncTestEcc, kPending},               // _DiaxMerxTestEcc
    SlotBody{&Table::DiaxFuncTestIov, kPending},               // _DiaxGenericTestIov
    SlotBody{&Table::DiaxFuncTestWakeUpFilters, kPending},     // _DiaxGenericTestWakeUpFilters
};
// Of those, below the T315 system-on-chip variant A.
constexpr std::array kBcnTransmit{
    SlotBody{&Table::DiaxFuncTestBcnTx, kPending},  // _DiaxGenericTestBcnTx
};
// Of those, up to the T314 generation.
constexpr std::array kTupleFilters{
    SlotBody{&Table::DiaxFuncTestTupleOffload, kPending},  // _DiaxGenericTestTupleOffload
    SlotBody{&Table::DiaxFuncConfigureTupleFiltersForTest, kPending},  // _DiaxMerx...
};
// Of those, the T315 system-on-chip variant X only.
constexpr std::array kNvmAutoload{
    SlotBody{&Table::DiaxFuncTestAutoload, kPending},  // _DiaxT315emVerifyNvmAutoload
};

// The third generation (above the T314).
constexpr std::array kThirdGeneration{
    SlotBody{&Table::DiaxFuncTestDmac, kPending},            // _DiaxT315TestDmac
    SlotBody{&Table::DiaxFuncTestNvgreFiltering, kPending},  // ..TestNvgreFiltering
    SlotBody{&Table::DiaxFuncTestNvgreOffload, kPending},    // _DiaxGenericTestNvgreOffload
    SlotBody{&Table::DiaxFuncTestVxlanFiltering, kPending},  // ..TestVxlanFiltering
    SlotBody{&Table::DiaxFuncTestVxlanOffload, kPending},    // _DiaxGenericTestVxlanOffload
    SlotBody{&Table::DiaxFuncConfigureFiltersForTunneledPackets, kPending},  // _DiaxT315...
    SlotBody{&Table::DiaxFuncTestTimeSyncOffload, kPending},  // _DiaxT315TestTimeSyncSupportinHw
};

// With full initialisation, on a model that is not an FPGA: the PHY-loopback
// and alarm tests by PHY type, each with its cable-quality test (NULL: none).
struct PhyTests {
  merx_phy_type PhyType;
  DIAX_FUNCTION CableQuality;
};

constexpr std::array kPhyTests{
    PhyTests{merx_phy_tn, kPending},            // _DiaxMerxGetCableQuality
    PhyTests{merx_phy_aq, kPending},            // _DiaxMerxGetCableQualityAq
    PhyTests{merx_phy_t315em_ext_t, kPending},  // _DiaxMerxGetCableQualityAq
    PhyTests{merx_phy_fw, nullptr},
};
constexpr std::array kPhyLoopbackAndAlarm{
    SlotBody{&Table::DiaxFuncTestPhyLoopback, kPending},  // _DiaxMerxTestPhyLoopback
    SlotBody{&Table::DiaxFuncCheckHwAlarm, kPending},     // _DiaxMerxCheckHwAlarm
};
// Other PHY types: the serial-link cable test for these physical layers.
constexpr UINT32 kSerialLinkLayers =
    HWX_PHYSICAL_LAYER_SFP_PLUS_CU | HWX_PHYSICAL_LAYER_10GBASE_LR |
    HWX_PHYSICAL_LAYER_10GBASE_LRM | HWX_PHYSICAL_LAYER_10GBASE_SR | HWX_PHYSICAL_LAYER_10GBASE_KR |
    HWX_PHYSICAL_LAYER_SFP_ACTIVE_DA;
constexpr DIAX_FUNCTION kSerialLinkCableQuality = kPending;  // ..GetCableQualitySerialLink

void FillPhyTests(Table& table, HWX_ADAPTER_HANDLE handle) {
  const merx_hw& hw = *_HwxMerxHw(handle);
  if (hw.mac.is_fpga) return;
  HWX_PHYSICAL_LAYER_TYPE layers = HWX_PHYSICAL_LAYER_UNKNOWN;
  HwxGetSupportedPhysicalLayerType(handle, &layers);
  for (const PhyTests& row : kPhyTests) {
    if (row.PhyType != hw.phy.type) continue;
    Fill(table, kPhyLoopbackAndAlarm);
    if (row.CableQuality != nullptr) table.DiaxFuncGetCableQuality = row.CableQuality;
    return;
  }
  if ((layers & kSerialLinkLayers) != 0) table.DiaxFuncGetCableQuality = kSerialLinkCableQuality;
}

void FillGeneration(Table& table, HWX_MAC_TYPE macType) {
  for (const GenerationTests& generation : kGenerations) {
    if (macType > generation.LastMacType) continue;
    table.DiaxFuncTestAdapterRegisters = generation.Registers;
    table.DiaxFuncTestDceArbiters = generation.DceArbiters;
    table.DiaxFuncTestMultipleRxQueues = generation.MultipleRxQueues;
    if (generation.NfsPacketIdentification != nullptr)
      table.DiaxFuncTestNfsPacketIdentification = generation.NfsPacketIdentification;
    if (generation.ShadowRam != nullptr) table.DiaxFuncTestShadowRam = generation.ShadowRam;
    return;
  }
}

void FillT312AndLater(Table& table, HWX_MAC_TYPE macType) {
  Fill(table, kT312AndLater);
  if (macType < HWX_MAC_TYPE_MERX_T315EM_A) Fill(table, kBcnTransmit);
  if (macType <= HWX_MAC_TYPE_MERX_T314) Fill(table, kTupleFilters);
  if (macType == HWX_MAC_TYPE_MERX_T315EM_X) Fill(table, kNvmAutoload);
}

}  // namespace

HWX_STATUS _DiaxMerxInitFuncPointers(DIAX_ADAPTER_NODE* node) {
  const HWX_MAC_TYPE macType = HwxGetMacType(node->AdapterHandle);
  Table& table = node->FunctionTable;
  Fill(table, kEveryAdapter);
  table.DiaxFuncAllocateHwStats = _DiaxMerxAllocateHwStats;
  table.DiaxFuncAdapterSpecificInit = _DiaxMerxAdapterSpecificInit;
  // _DiaxMerxGetDefaultLinkSettings, _DiaxMerxGetIeeeStats,
  // _DiaxMerxGetTotalBytesTransmitted and ..Received, _DiaxMerxGetSupportedTests
  // and _DiaxMerxGetBasicHwStats read the 10G shared code's records.
  table.DiaxFuncGetDefaultLinkSettings = _DiaxPending<DIAX_FUNC_GET_DEFAULT_LINK_SETTINGS>;
  table.DiaxFuncGetIeeeStats = _DiaxPending<DIAX_FUNC_GET_IEEE_STATS>;
  table.DiaxFuncGetTotalBytesTransmitted = _DiaxPending<DIAX_FUNC_GET_TOTAL_BYTES>;
  table.DiaxFuncGetTotalBytesReceived = _DiaxPending<DIAX_FUNC_GET_TOTAL_BYTES>;
  table.DiaxFuncGetSupportedTests = _DiaxPending<DIAX_FUNC_GET_SUPPORTED_TESTS>;
  table.DiaxFuncGetBasicHwStats = _DiaxPending<DIAX_FUNC_GET_BASIC_HW_STATS>;

  if (HwxIsOffloadCapable(node->AdapterHandle, kOffloadTimesyncFull)) Fill(table, kTimesync);
  FillGeneration(table, macType);
  if ((node->InitFlags & HWX_INIT_FLAG_TXRX) != 0) FillPhyTests(table, node->AdapterHandle);
  if (macType > HWX_MAC_TYPE_MERX_T311) FillT312AndLater(table, macType);
  if (macType > HWX_MAC_TYPE_MERX_T314) Fill(table, kThirdGeneration);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _DiaxMerxAllocateHwStats(DIAX_ADAPTER_NODE* node) {
  if (node == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  node->HardwareStats = _HwxAllocateMemory(DIAX_MERX_HW_STATS_SIZE, __FILE__, __LINE__);
  return HWX_STATUS_SUCCESS;
}

// Only full initialisation refines the transceiver loopback: PHY loopback
// where the family lists it, else MAC loopback, which the T314 and later
// generations always take.
HWX_STATUS _DiaxMerxAdapterSpecificInit(DIAX_ADAPTER_NODE* node, UINT32 initFlags) {
  node->PreferredLoopbackMode = HWX_LOOPBACK_MODE_TRANSCEIVER;
  if ((initFlags & HWX_INIT_FLAG_TXRX) == 0) return HWX_STATUS_SUCCESS;
  const bool phyLoopback = DiaxIsTestSupported(node, DIAX_TEST_PHY_LOOPBACK) &&
                           HwxGetMacType(node->AdapterHandle) < HWX_MAC_TYPE_MERX_T314;
  node->PreferredLoopbackMode = phyLoopback ? HWX_LOOPBACK_MODE_PHY : HWX_LOOPBACK_MODE_MAC;
  return HWX_STATUS_SUCCESS;
}
