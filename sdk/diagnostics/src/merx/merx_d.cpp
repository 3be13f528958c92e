// The 10G family's diagnostics table: which slots a 10G adapter gets by its
// chip generation, capabilities and PHY, its hardware-statistics block and
// counters, its default link settings, the tests it supports and its
// preferred loopback mode.
#include "merx/merx_d.h"

#include <algorithm>
#include <array>
#include <numeric>
#include <utility>

#include "diax/diaxapi.h"
#include "diaxdiag.h"
#include "diaxengine.h"
#include "diaxfeature.h"
#include "diaxhlpr.h"
#include "hwxdiax_i.h"
#include "merx/merx_features.h"
#include "module3/merx_shared_dispatch.h"
#include "module3/merx_devices.h"
#include "module3/merx_i.h"
#include "module3/module3.h"

namespace {

using Table = DIAX_FUNCTION_TABLE;

// The chip generations are compared numerically: the virtual-function type
// counts as later than every chip.

// Every 10G adapter, besides the slots of this file's own functions.
constexpr std::array kEveryAdapter{
    kDiaxSlot<&Table::DiaxFuncLoopback, _DiaxMerxLoopback>,
    kDiaxSlot<&Table::DiaxFuncTransmitAndReceive, _DiaxGenericTransmitAndReceiveSamePacket>,
    kDiaxSlot<&Table::DiaxFuncTransmit, _DiaxGenericTransmitSamePacket>,
    kDiaxSlot<&Table::DiaxFuncCustomBlastTransmit, _DiaxCustomBlastTransmit>,
    kDiaxSlot<&Table::DiaxFuncUpdateTxStats, _DiaxMerxUpdateTxStats>,
    kDiaxSlot<&Table::DiaxFuncReceiveAndCheckIpv4Checksum, _DiaxMerxReceiveAndCheckIpv4Checksum>,
    kDiaxSlot<&Table::DiaxFuncTestIovMailbox, _DiaxMerxTestIovMailbox>,
    kDiaxSlot<&Table::DiaxFuncValidateSctpTxRxOffload, _DiaxMerxValidateSctpTxRxOffload>,
    kDiaxSlot<&Table::DiaxFuncSetupQpartForTest, _DiaxGenericSetupQpartForTest>,
    kDiaxSlot<&Table::DiaxFuncTestLoopback, _DiaxMerxTestLoopback>,
    kDiaxSlot<&Table::DiaxFuncTestMacLoopback, _DiaxMerxTestMacLoopback>,
    kDiaxSlot<&Table::DiaxFuncTestTcvrLoopback, _DiaxMerxTestTransceiverLoopback>,
    kDiaxSlot<&Table::DiaxFuncTestAdapterInterrupt, _DiaxMerxTestAdapterInterrupt>,
    kDiaxSlot<&Table::DiaxFuncTestFifo, _DiaxMerxTestFifo>,
    kDiaxSlot<&Table::DiaxFuncTestForLink, _DiaxGenericTestForLink>,
    kDiaxSlot<&Table::DiaxFuncTestTransmit, _DiaxGenericTestTransmit>,
    kDiaxSlot<&Table::DiaxFuncTestBlastTransmit, _DiaxGenericTestBlastTransmit>,
    kDiaxSlot<&Table::DiaxFuncTestReceive, _DiaxGenericTestReceive>,
    kDiaxSlot<&Table::DiaxFuncTestPerformBerTransmit, _DiaxGenericPerformBerTransmit>,
    kDiaxSlot<&Table::DiaxFuncTestPerformBerReceive, _DiaxGenericPerformBerReceive>,
    kDiaxSlot<&Table::DiaxFuncTestTransmitAndReceive, _DiaxGenericTestTransmitAndReceive>,
    kDiaxSlot<&Table::DiaxFuncTestSender, _DiaxGenericTestSender>,
    kDiaxSlot<&Table::DiaxFuncTestResponder, _DiaxGenericTestResponder>,
    kDiaxSlot<&Table::DiaxFuncTestEeprom, _DiaxMerxTestEeprom>,
    kDiaxSlot<&Table::DiaxFuncTestTransmitAndReceiveLockStep,
          _DiaxGenericTestTransmitAndReceiveLockStep>,
    kDiaxSlot<&Table::DiaxFuncTestTransmitAndReceiveIncPayload,
          _DiaxGenericTestTransmitAndReceiveIncPayload>,
    kDiaxSlot<&Table::DiaxFuncPreconfiguredLoopbackTest, _DiaxMerxPreconfiguredLoopbackTest>,
    kDiaxSlot<&Table::DiaxFuncPreconfiguredExtendedLoopbackTest,
          _DiaxMerxPreconfiguredExtendedLoopbackTest>,
    kDiaxSlot<&Table::DiaxFuncPreconfiguredRxFilterTest, _DiaxGenericTestRxFilters>,
    kDiaxSlot<&Table::DiaxFuncCalculateCurrentWireSpeed, _DiaxWireSpeedSlot>,
    kDiaxSlot<&Table::DiaxFuncTestExternalLoopback, _DiaxMerxExternalLoopbackTest>,
    kDiaxSlot<&Table::DiaxFuncTestFanFailure, _DiaxMerxTestFanFailure>,
    kDiaxSlot<&Table::DiaxFuncTestAdapterMsiXInterrupt, _DiaxMerxTestMsiXInterrupts>,
    kDiaxSlot<&Table::DiaxFuncTestMemoryShorts, _DiaxMerxTestMemoryShorts>,
    // The generic offload tests of every generation.
    kDiaxSlot<&Table::DiaxFuncTestTxChecksumOffload, _DiaxGenericTestTxChecksumOffload>,
    kDiaxSlot<&Table::DiaxFuncTestVlan, _DiaxGenericTestVlan>,
    kDiaxSlot<&Table::DiaxFuncTestQpartSupportInHw, _DiaxGenericTestQpartSupportInHw>,
    kDiaxSlot<&Table::DiaxFuncTestRxChecksumOffload, _DiaxGenericTestRxChecksumOffload>,
};

// With the full time-synchronisation offload.
constexpr std::array kTimesync{
    kDiaxSlot<&Table::DiaxFuncTestTimesyncMasterMode, _DiaxGenericTestTimesyncMasterMode>,
    kDiaxSlot<&Table::DiaxFuncTestTimesyncSlaveMode, _DiaxGenericTestTimesyncSlaveMode>,
};

// The register, DCE-arbiter, receive-queue, NFS and shadow-RAM tests of the
// generations up to LastMacType (NULL: the generation has no such test).
struct GenerationTests {
  HWX_MAC_TYPE LastMacType;
  DIAX_FUNC_TEST_REGISTERS Registers;
  DIAX_FUNC_TRAFFIC_TEST DceArbiters;
  DIAX_FUNC_TRAFFIC_TEST MultipleRxQueues;
  DIAX_FUNC_TRAFFIC_TEST NfsPacketIdentification;
  DIAX_FUNCTION ShadowRam;
};

constexpr std::array kGenerations{
    GenerationTests{HWX_MAC_TYPE_MERX_T311, _DiaxMerxTestAdapterRegisters,
                    _DiaxGenericTestDceArbiters, _DiaxMerxTestMultipleRxQueues,
                    _DiaxMerxTestNfsPacketIdentification, nullptr},
    // The T312 arbiter and queue tests and the NFS test.
    GenerationTests{HWX_MAC_TYPE_MERX_T312, _DiaxMerxT312TestAdapterRegisters,
                    _DiaxT312TestDceArbiters, _DiaxT312TestMultipleRxQueues,
                    _DiaxMerxTestNfsPacketIdentification, nullptr},
    // The same with the shadow-RAM test.
    GenerationTests{HWX_MAC_TYPE_MERX_T314, _DiaxMerxT314TestAdapterRegisters,
                    _DiaxT312TestDceArbiters, _DiaxT312TestMultipleRxQueues,
                    _DiaxMerxTestNfsPacketIdentification, _DiaxT314TestShadowRam},
    // The same without the NFS test.
    GenerationTests{~HWX_MAC_TYPE{0}, _DiaxMerxT314TestAdapterRegisters, _DiaxT312TestDceArbiters,
                    _DiaxT312TestMultipleRxQueues, nullptr, _DiaxT314TestShadowRam},
};

// The T312 generation and later.
constexpr std::array kT312AndLater{
    kDiaxSlot<&Table::DiaxFuncTestTimeSyncOffload, _DiaxGenericTestTimeSyncSupportinHw>,
    kDiaxSlot<&Table::DiaxFuncTestIpSecOffload, _DiaxGenericTestIpSecOffload>,
    kDiaxSlot<&Table::DiaxFuncTestIpSecTsoOffload, _DiaxGenericTestIpSecWithTsoOffload>,
    kDiaxSlot<&Table::DiaxFuncTestMacSecOffload, _DiaxGenericTestMacSecOffload>,
    kDiaxSlot<&Table::DiaxFuncTestBcnRx, _DiaxGenericTestBcnRx>,
    kDiaxSlot<&Table::DiaxFuncTestSctpTxCrcOffload, _DiaxGenericTestSctpTxCrcOffload>,
    kDiaxSlot<&Table::DiaxFuncTestSctpRxCrcOffload, _DiaxGenericTestSctpRxCrcOffload>,
    kDiaxSlot<&Table::DiaxFuncTestRscOffload, _DiaxGenericTestRscOffload>,
    kDiaxSlot<&Table::DiaxFuncTestFcoeTxRxFeatures, _DiaxGenericTestFcoeTxRxFeatures>,
    kDiaxSlot<&Table::DiaxFuncTestRss, _DiaxGenericTestRssOffload>,
    kDiaxSlot<&Table::DiaxFuncTestPathmarkOffload, _DiaxGenericTestPathmarkOffload>,
    kDiaxSlot<&Table::DiaxFuncTestFcoeTxCrcOffload, _DiaxMerxTestFcoeTxCrcOffload>,
    kDiaxSlot<&Table::DiaxFuncTestEcc, _DiaxMerxTestEcc>,
    kDiaxSlot<&Table::DiaxFuncTestIov, _DiaxGenericTestIov>,
    kDiaxSlot<&Table::DiaxFuncTestWakeUpFilters, _DiaxGenericTestWakeUpFilters>,
};
// Of those, below the T315 system-on-chip variant A.
constexpr std::array kBcnTransmit{
    kDiaxSlot<&Table::DiaxFuncTestBcnTx, _DiaxGenericTestBcnTx>,
};
// Of those, up to the T314 generation.
constexpr std::array kTupleFilters{
    kDiaxSlot<&Table::DiaxFuncTestTupleOffload, _DiaxGenericTestTupleOffload>,
    kDiaxSlot<&Table::DiaxFuncConfigureTupleFiltersForTest, _DiaxMerxConfigureTupleFiltersForTest>,
};
// Of those, the T315 system-on-chip variant X only.
constexpr std::array kNvmAutoload{
    kDiaxSlot<&Table::DiaxFuncTestAutoload, _DiaxT315emVerifyNvmAutoload>,
};

// The third generation (above the T314).
constexpr std::array kThirdGeneration{
    kDiaxSlot<&Table::DiaxFuncTestDmac, _DiaxT315TestDmac>,
    kDiaxSlot<&Table::DiaxFuncTestNvgreFiltering, _DiaxGenericTestNvgreFiltering>,
    kDiaxSlot<&Table::DiaxFuncTestNvgreOffload, _DiaxGenericTestNvgreOffload>,
    kDiaxSlot<&Table::DiaxFuncTestVxlanFiltering, _DiaxGenericTestVxlanFiltering>,
    kDiaxSlot<&Table::DiaxFuncTestVxlanOffload, _DiaxGenericTestVxlanOffload>,
    kDiaxSlot<&Table::DiaxFuncConfigureFiltersForTunneledPackets,
          _DiaxT315ConfigureFiltersForTunneledPackets>,
    kDiaxSlot<&Table::DiaxFuncTestTimeSyncOffload, _DiaxT315TestTimeSyncSupportinHw>,
};

// With full initialisation, on a model that is not an FPGA: the PHY-loopback
// and alarm tests by PHY type, each with its cable-quality test (NULL: none).
struct PhyTests {
  merx_phy_type PhyType;
  DIAX_FUNC_GET_CABLE_QUALITY CableQuality;
};
constexpr std::array kPhyTests{
    PhyTests{merx_phy_tn, _DiaxMerxGetCableQuality},
    PhyTests{merx_phy_aq, _DiaxMerxGetCableQualityAq},
    PhyTests{merx_phy_t315em_ext_t, _DiaxMerxGetCableQualityAq},
    PhyTests{merx_phy_fw, nullptr},
};
constexpr std::array kPhyLoopbackAndAlarm{
    kDiaxSlot<&Table::DiaxFuncTestPhyLoopback, _DiaxMerxTestPhyLoopback>,
    kDiaxSlot<&Table::DiaxFuncCheckHwAlarm, _DiaxMerxCheckHwAlarm>,
};
// Other PHY types: the serial-link cable test for these physical layers.
constexpr UINT32 kSerialLinkLayers =
    HWX_PHYSICAL_LAYER_SFP_PLUS_CU | HWX_PHYSICAL_LAYER_10GBASE_LR |
    HWX_PHYSICAL_LAYER_10GBASE_LRM | HWX_PHYSICAL_LAYER_10GBASE_SR | HWX_PHYSICAL_LAYER_10GBASE_KR |
    HWX_PHYSICAL_LAYER_SFP_ACTIVE_DA;

void FillPhyTests(Table& table, HWX_ADAPTER_HANDLE handle) {
  const merx_hw& hw = *_HwxMerxHw(handle);
  if (hw.mac.is_fpga) return;
  HWX_PHYSICAL_LAYER_TYPE layers = HWX_PHYSICAL_LAYER_UNKNOWN;
  HwxGetSupportedPhysicalLayerType(handle, &layers);
  for (const PhyTests& row : kPhyTests) {
    if (row.PhyType != hw.phy.type) continue;
    _DiaxFillSlots(table, kPhyLoopbackAndAlarm);
    if (row.CableQuality != nullptr) table.DiaxFuncGetCableQuality = row.CableQuality;
    return;
  }
  if ((layers & kSerialLinkLayers) != 0)
    table.DiaxFuncGetCableQuality = _DiaxMerxGetCableQualitySerialLink;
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
  _DiaxFillSlots(table, kT312AndLater);
  if (macType < HWX_MAC_TYPE_MERX_T315EM_A) _DiaxFillSlots(table, kBcnTransmit);
  if (macType <= HWX_MAC_TYPE_MERX_T314) _DiaxFillSlots(table, kTupleFilters);
  if (macType == HWX_MAC_TYPE_MERX_T315EM_X) _DiaxFillSlots(table, kNvmAutoload);
}

// ---------------------------------------------------------------------------
// The supported-test list.

// The devices the diagnostics single out (merx_d.h) are of the family.
constexpr UINT16 kT312DualPortConnectionDeviceId = DIAX_MERX_T312_DUAL_PORT_DEVICE_ID;
constexpr UINT16 kT316SfpConnectionDeviceId = DIAX_MERX_T316_SFP_DEVICE_ID;
constexpr bool IsFamilyDevice(UINT16 deviceId) {
  return std::ranges::any_of(merx_device_list,
                             [deviceId](const merx_device& d) { return d.device_id == deviceId; });
}
static_assert(IsFamilyDevice(kT312DualPortConnectionDeviceId));
static_assert(IsFamilyDevice(kT316SfpConnectionDeviceId));
static_assert(IsFamilyDevice(DIAX_MERX_FAN_COOLED_DEVICE_ID));

// The media types that count as fibre.
constexpr std::array kFiberMedia{merx_media_type_fiber, merx_media_type_fiber_fixed,
                                 merx_media_type_fiber_lco};

// What the list asks of the adapter besides its generation.
struct AdapterFacts {
  bool Flash;             // a flash part is mapped
  bool ExternalLoopback;  // the port can loop through an external plug
  bool PhyLoopback;       // copper media on a chip that is not an FPGA model
  bool T315BackplanePhy;  // the third generation's KR or KX4 PHY
  bool TimeSync;          // time-sync offload on a device that tests it
};

constexpr HWX_MAC_TYPE kT311 = HWX_MAC_TYPE_MERX_T311;
constexpr HWX_MAC_TYPE kT312 = HWX_MAC_TYPE_MERX_T312;
constexpr HWX_MAC_TYPE kT314 = HWX_MAC_TYPE_MERX_T314;
constexpr HWX_MAC_TYPE kT315 = HWX_MAC_TYPE_MERX_T315;
constexpr HWX_MAC_TYPE kT315emX = HWX_MAC_TYPE_MERX_T315EM_X;
constexpr HWX_MAC_TYPE kAny = ~HWX_MAC_TYPE{0};

// One test id, listed for the generations above After and up to UpTo when
// the fact it names (if any) holds.
struct TestRow {
  UINT32 Id;
  HWX_MAC_TYPE After = 0;
  HWX_MAC_TYPE UpTo = kAny;
  bool AdapterFacts::*Fact = nullptr;
};

// The family's tests in list order.
constexpr std::array kTestList{
    TestRow{63, 0, kAny, &AdapterFacts::Flash},  // flash
    TestRow{DIAX_TEST_EEPROM},
    TestRow{DIAX_TEST_REGISTER},
    TestRow{4},   // interrupt
    TestRow{12},  // network
    TestRow{DIAX_TEST_MAC_LOOPBACK},
    TestRow{8, 0, kAny, &AdapterFacts::ExternalLoopback},
    TestRow{DIAX_TEST_PHY_LOOPBACK, 0, kAny, &AdapterFacts::PhyLoopback},
    TestRow{DIAX_TEST_FIFO, kT311},
    // Transceiver loopback, link, loopback, extended loopback, TSO, transmit
    // and receive checksum, VLAN, queue partitioning.
    TestRow{7},
    TestRow{11},
    TestRow{DIAX_TEST_LOOPBACK},
    TestRow{18},
    TestRow{19},
    TestRow{20},
    TestRow{21},
    TestRow{22},
    TestRow{23},
    TestRow{24, 0, kT314},  // NFS
    // DCE, receive queues, receive filters, MSI-X.
    TestRow{25},
    TestRow{26},
    TestRow{31},
    TestRow{44},
    TestRow{32, kT311, kT314},     // 5-tuple
    TestRow{33, kT311},            // SCTP CRC
    TestRow{34, kT311, kT315emX},  // BCN tag
    // BCN receive filter, RSC, FCoE.
    TestRow{36, kT311},
    TestRow{37, kT311},
    TestRow{39, kT311},
    // IPsec, IPsec with TSO, link encryption.
    TestRow{28, kT311, kT315},
    TestRow{29, kT311, kT315},
    TestRow{27, kT311, kT315},
    // RSS, SCTP receive CRC, flow steering, wake-up filters.
    TestRow{41, kT311},
    TestRow{40, kT311},
    TestRow{45, kT311},
    TestRow{46, kT311},
    TestRow{49, kT312},  // shadow RAM
    // DMA coalescing, NVM security, NVGRE filtering and offload, VXLAN
    // filtering and offload.
    TestRow{50, kT314},
    TestRow{55, kT314},
    TestRow{57, kT314},
    TestRow{58, kT314},
    TestRow{59, kT314},
    TestRow{60, kT314},
    TestRow{DIAX_TEST_PHY_LOOPBACK, kT314, kAny, &AdapterFacts::T315BackplanePhy},
    TestRow{64, kT315, kT315emX},  // NVM autoload
    TestRow{30, 0, kAny, &AdapterFacts::TimeSync},
};

bool IsFiber(merx_media_type media) {
  return std::ranges::find(kFiberMedia, media) != kFiberMedia.end();
}


bool HasExternalLoopback(const DIAX_ADAPTER_NODE& node, HWX_MAC_TYPE macType, const merx_hw& hw,
                         merx_media_type media) {
  HWX_PHYSICAL_LAYER_TYPE layer = HWX_PHYSICAL_LAYER_UNKNOWN;
  HwxGetSupportedPhysicalLayerType(node.AdapterHandle, &layer);
  const bool fiberLink = IsFiber(media) && layer != HWX_PHYSICAL_LAYER_10GBASE_T &&
                         layer != HWX_PHYSICAL_LAYER_1000BASE_T;
  return macType == kT314 || macType == kT315 || fiberLink ||
         node.HwxDevice.DeviceId == kT312DualPortConnectionDeviceId || hw.phy.type == merx_phy_fw;
}

AdapterFacts FactsOf(const DIAX_ADAPTER_NODE& node, HWX_MAC_TYPE macType) {
  const HWX_ADAPTER_HANDLE handle = node.AdapterHandle;
  merx_hw& hw = *_HwxMerxHw(handle);
  // The media as the shared code tells it now: the adapter need not have
  // been started.
  const merx_media_type media = merx_get_media_type(&hw);
  return {
      .Flash = _DiaxAdapterHasFlash(handle),
      .ExternalLoopback = HasExternalLoopback(node, macType, hw, media),
      .PhyLoopback = media == merx_media_type_copper && !hw.mac.is_fpga,
      .T315BackplanePhy = hw.phy.type == merx_phy_t315em_kr || hw.phy.type == merx_phy_t315em_kx4,
      .TimeSync = HwxIsOffloadCapable(handle, HWX_OFFLOAD_TIMESYNC) &&
                  node.HwxDevice.DeviceId != kT316SfpConnectionDeviceId,
  };
}

bool Lists(const TestRow& row, HWX_MAC_TYPE macType, const AdapterFacts& facts) {
  return macType > row.After && macType <= row.UpTo && (row.Fact == nullptr || facts.*row.Fact);
}

// The adapter's statistics record behind a block of the family's size.
static_assert(sizeof(merx_hw_stats) == DIAX_MERX_HW_STATS_SIZE);
const merx_hw_stats& Statistics(const void* block) {
  return *static_cast<const merx_hw_stats*>(block);
}
const merx_hw_stats& AdapterLayerStatistics(const DIAX_ADAPTER_NODE& node) {
  return _HwxMerxInterface(node.AdapterHandle)->HwStats;
}

}  // namespace

HWX_STATUS _DiaxMerxInitFuncPointers(DIAX_ADAPTER_NODE* node) {
  const HWX_MAC_TYPE macType = HwxGetMacType(node->AdapterHandle);
  Table& table = node->FunctionTable;
  _DiaxFillSlots(table, kEveryAdapter);
  table.DiaxFuncAllocateHwStats = _DiaxMerxAllocateHwStats;
  table.DiaxFuncAdapterSpecificInit = _DiaxMerxAdapterSpecificInit;
  table.DiaxFuncGetDefaultLinkSettings = _DiaxMerxGetDefaultLinkSettings;
  table.DiaxFuncGetIeeeStats = _DiaxMerxGetIeeeStats;
  table.DiaxFuncGetTotalBytesTransmitted = _DiaxMerxGetTotalBytesTransmitted;
  table.DiaxFuncGetTotalBytesReceived = _DiaxMerxGetTotalBytesReceived;
  table.DiaxFuncGetSupportedTests = _DiaxMerxGetSupportedTests;
  table.DiaxFuncGetBasicHwStats = _DiaxMerxGetBasicHwStats;

  if (HwxIsOffloadCapable(node->AdapterHandle, HWX_OFFLOAD_TIMESYNC_FULL)) _DiaxFillSlots(table, kTimesync);
  FillGeneration(table, macType);
  if ((node->InitFlags & HWX_INIT_FLAG_TXRX) != 0) FillPhyTests(table, node->AdapterHandle);
  if (macType > HWX_MAC_TYPE_MERX_T311) FillT312AndLater(table, macType);
  if (macType > HWX_MAC_TYPE_MERX_T314) _DiaxFillSlots(table, kThirdGeneration);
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

// The transmit counter comes from the adapter layer's own record, refreshed
// just before.
HWX_STATUS _DiaxMerxUpdateTxStats(DIAX_ADAPTER_NODE* node) {
  HwxUpdateTxRxStatistics(node->AdapterHandle, TRUE, FALSE);
  node->DiagsStats.PacketsSent = AdapterLayerStatistics(*node).tpt;
  return HWX_STATUS_SUCCESS;
}

// The adapter layer's defaults after a fresh PHY detection, with the speed
// field the port does not use cleared rather than marked invalid.
HWX_STATUS _DiaxMerxGetDefaultLinkSettings(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings) {
  _HwxMerxDetectPhy(node->AdapterHandle);
  _HwxMerxSetupDefaultLinkSettings(node->AdapterHandle, settings);
  settings->WaitForAutoNegToComplete = FALSE;
  HWX_SPEED_DUPLEX& unused = settings->AutoNegEnabled ? settings->ForcedSpeedDuplex
                                                      : settings->AutoNegAdvertisedSpeedDuplex;
  unused = HWX_SPEED_DUPLEX_NONE;
  return HWX_STATUS_SUCCESS;
}

// The fields are filled from the temporary record whatever the read
// answered; the read's status is the result. Expected packets are the
// caller's.
HWX_STATUS _DiaxMerxGetIeeeStats(DIAX_ADAPTER_NODE* node, DIAX_IEEE_STATS* stats) {
  void* block = _HwxAllocateMemory(DIAX_MERX_HW_STATS_SIZE, __FILE__, __LINE__);
  if (block == nullptr) return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
  const HWX_STATUS status =
      HwxGetAdapterStatistics(node->AdapterHandle, block, DIAX_MERX_HW_STATS_SIZE);
  const merx_hw_stats& hw = Statistics(block);
  stats->GoodPacketsReceived = hw.gprc;
  stats->CrcErrors = hw.crcerrs;
  stats->MissedPackets = std::accumulate(std::begin(hw.mpc), std::end(hw.mpc), UINT64{0});
  stats->ReceiveErrors = hw.crcerrs + hw.illerrc + hw.errbc + hw.rfc;
  stats->TotalPacketsReceived = hw.tpr;
  _HwxFreeMemory(block, __FILE__, __LINE__);
  return status;
}

HWX_STATUS _DiaxMerxGetTotalBytesTransmitted(DIAX_ADAPTER_NODE* node, UINT64* bytes) {
  *bytes = AdapterLayerStatistics(*node).gotc;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _DiaxMerxGetTotalBytesReceived(DIAX_ADAPTER_NODE* node, UINT64* bytes) {
  *bytes = AdapterLayerStatistics(*node).tor;
  return HWX_STATUS_SUCCESS;
}

// Every id is counted; only those within the caller's Count are stored.
HWX_STATUS _DiaxMerxGetSupportedTests(DIAX_ADAPTER_NODE* node, UINT32* count, UINT32* list) {
  const UINT32 capacity = *count;
  UINT32 listed = 0;
  const auto append = [&](UINT32 id) {
    if (listed < capacity) list[listed] = id;
    ++listed;
  };
  if (HwxCheckIfPhyResetIsBlocked(node->AdapterHandle)) {
    append(DIAX_TEST_EEPROM);
    append(DIAX_TEST_REGISTER);
  } else {
    const HWX_MAC_TYPE macType = HwxGetMacType(node->AdapterHandle);
    const AdapterFacts facts = FactsOf(*node, macType);
    for (const TestRow& row : kTestList)
      if (Lists(row, macType, facts)) append(row.Id);
  }
  *count = listed;
  return listed > capacity ? HWX_STATUS_NOT_ENOUGH_SPACE : HWX_STATUS_SUCCESS;
}

std::vector<UINT32> _DiaxMerxFamilyTests() {
  std::vector<UINT32> ids;
  for (const TestRow& row : kTestList)
    if (std::ranges::find(ids, row.Id) == ids.end()) ids.push_back(row.Id);
  return ids;
}

// The node's block is refreshed first; a failed read leaves what it held.
HWX_STATUS _DiaxMerxGetBasicHwStats(DIAX_ADAPTER_NODE* node, DIAX_BASIC_HW_STATS* stats) {
  if (node == nullptr || stats == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  *stats = {};
  if (node->HardwareStats == nullptr) return HWX_STATUS_SUCCESS;  // slot 6 found no memory
  HwxGetAdapterStatistics(node->AdapterHandle, node->HardwareStats, DIAX_MERX_HW_STATS_SIZE);
  const merx_hw_stats& hw = Statistics(node->HardwareStats);
  stats->MissedPackets = hw.mpctotal;
  stats->CrcErrors = hw.crcerrs;
  stats->ReceiveErrors = hw.illerrc + hw.errbc;
  stats->GoodPacketsReceived = hw.gprc;
  stats->GoodPacketsTransmitted = hw.gptc;
  stats->TotalPacketsReceived = hw.tpr;
  stats->TotalPacketsTransmitted = hw.tpt;
  return HWX_STATUS_SUCCESS;
}
