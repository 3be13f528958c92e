// The 40G family's diagnostics table: which slots a 40G adapter gets by its
// PCI device ID, its hardware-statistics block and counters, its default
// link settings, the tests it supports and its preferred loopback mode.
#include "dalv/dalv_d.h"

#include <array>

#include "diax/diaxapi.h"
#include "diax/diaxcodes.h"
#include "diaxdiag.h"
#include "diaxengine.h"
#include "diaxfeature.h"
#include "diaxhlpr.h"
#include "hwxdiax_i.h"
#include "module5/dalv_devices.h"
#include "module5/dalv_i.h"

namespace {

using Table = DIAX_FUNCTION_TABLE;

// Every 40G adapter.
constexpr std::array kEveryAdapter{
    kDiaxSlot<&Table::DiaxFuncLoopback, _DiaxDalvLoopback>,
    kDiaxSlot<&Table::DiaxFuncTransmitAndReceive, _DiaxGenericTransmitAndReceiveSamePacket>,
    kDiaxSlot<&Table::DiaxFuncTransmit, _DiaxGenericTransmitSamePacket>,
    kDiaxSlot<&Table::DiaxFuncCustomBlastTransmit, _DiaxCustomBlastTransmit>,
    kDiaxSlot<&Table::DiaxFuncUpdateTxStats, _DiaxDalvUpdateTxStats>,
    kDiaxSlot<&Table::DiaxFuncAllocateHwStats, _DiaxDalvAllocateHwStats>,
    kDiaxSlot<&Table::DiaxFuncGetDefaultLinkSettings, _DiaxDalvGetDefaultLinkSettings>,
    kDiaxSlot<&Table::DiaxFuncAdapterSpecificInit, _DiaxDalvAdapterSpecificInit>,
    kDiaxSlot<&Table::DiaxFuncReceiveAndCheckIpv4Checksum, _DiaxDalvReceiveAndCheckIpv4Checksum>,
    kDiaxSlot<&Table::DiaxFuncValidateSctpTxRxOffload, _DiaxDalvCheckSctpInRxDesc>,
    kDiaxSlot<&Table::DiaxFuncSetupQpartForTest, _DiaxDalvSetupQpartForTest>,
    kDiaxSlot<&Table::DiaxFuncTestLoopback, _DiaxDalvTestLoopback>,
    kDiaxSlot<&Table::DiaxFuncTestPhyLoopback, _DiaxDalvTestPhyLoopback>,
    kDiaxSlot<&Table::DiaxFuncTestMacLoopback, _DiaxDalvTestMacLoopback>,
    kDiaxSlot<&Table::DiaxFuncTestSwitchLoopback, _DiaxDalvTestVsiLoopback>,
    kDiaxSlot<&Table::DiaxFuncTestTcvrLoopback, _DiaxDalvTestTransceiverLoopback>,
    kDiaxSlot<&Table::DiaxFuncTestAdapterRegisters, _DiaxDalvTestAdapterRegisters>,
    kDiaxSlot<&Table::DiaxFuncTestEeprom, _DiaxDalvTestEeprom>,
    kDiaxSlot<&Table::DiaxFuncTestShadowRam, _DiaxDalvTestShadowRam>,
    kDiaxSlot<&Table::DiaxFuncTestAdapterInterrupt, _DiaxDalvTestAdapterInterrupt>,
    kDiaxSlot<&Table::DiaxFuncTestAdapterMsiXInterrupt, _DiaxDalvTestAdapterMsiXInterrupts>,
    // The generic link, traffic, peer and lock-step tests.
    kDiaxSlot<&Table::DiaxFuncTestForLink, _DiaxGenericTestForLink>,
    kDiaxSlot<&Table::DiaxFuncTestTransmit, _DiaxGenericTestTransmit>,
    kDiaxSlot<&Table::DiaxFuncTestBlastTransmit, _DiaxGenericTestBlastTransmit>,
    kDiaxSlot<&Table::DiaxFuncTestReceive, _DiaxGenericTestReceive>,
    kDiaxSlot<&Table::DiaxFuncTestPerformBerTransmit, _DiaxGenericPerformBerTransmit>,
    kDiaxSlot<&Table::DiaxFuncTestPerformBerReceive, _DiaxGenericPerformBerReceive>,
    kDiaxSlot<&Table::DiaxFuncTestTransmitAndReceive, _DiaxGenericTestTransmitAndReceive>,
    kDiaxSlot<&Table::DiaxFuncTestSender, _DiaxGenericTestSender>,
    kDiaxSlot<&Table::DiaxFuncTestResponder, _DiaxGenericTestResponder>,
    kDiaxSlot<&Table::DiaxFuncTestTransmitAndReceiveLockStep,
              _DiaxGenericTestTransmitAndReceiveLockStep>,
    kDiaxSlot<&Table::DiaxFuncTestTransmitAndReceiveIncPayload,
              _DiaxGenericTestTransmitAndReceiveIncPayload>,
    kDiaxSlot<&Table::DiaxFuncTestTimesyncMasterMode, _DiaxGenericTestTimesyncMasterMode>,
    kDiaxSlot<&Table::DiaxFuncTestTimesyncSlaveMode, _DiaxGenericTestTimesyncSlaveMode>,
    kDiaxSlot<&Table::DiaxFuncPreconfiguredLoopbackTest, _DiaxDalvPreconfiguredLoopbackTest>,
    kDiaxSlot<&Table::DiaxFuncPreconfiguredExtendedLoopbackTest,
              _DiaxDalvPreconfiguredExtendedLoopbackTest>,
    kDiaxSlot<&Table::DiaxFuncTestExternalLoopback, _DiaxDalvExternalLoopbackTest>,
    // The generic offload and feature tests.
    kDiaxSlot<&Table::DiaxFuncTestTxChecksumOffload, _DiaxGenericTestTxChecksumOffload>,
    kDiaxSlot<&Table::DiaxFuncTestVlan, _DiaxGenericTestVlan>,
    kDiaxSlot<&Table::DiaxFuncTestRxChecksumOffload, _DiaxGenericTestRxChecksumOffload>,
    kDiaxSlot<&Table::DiaxFuncTestSctpTxCrcOffload, _DiaxGenericTestSctpTxCrcOffload>,
    kDiaxSlot<&Table::DiaxFuncTestSctpRxCrcOffload, _DiaxGenericTestSctpRxCrcOffload>,
    kDiaxSlot<&Table::DiaxFuncTestPortVlan, _DiaxDalvTestPortVlan>,
    kDiaxSlot<&Table::DiaxFuncTestQpartSupportInHw, _DiaxGenericTestQpartSupportInHw>,
    kDiaxSlot<&Table::DiaxFuncTestDceArbiters, _DiaxGenericTestDceArbiters>,
    kDiaxSlot<&Table::DiaxFuncPreconfiguredRxFilterTest, _DiaxGenericTestRxFilters>,
    kDiaxSlot<&Table::DiaxFuncTestRss, _DiaxGenericTestRssOffload>,
    kDiaxSlot<&Table::DiaxFuncTestFcoeTxRxFeatures, _DiaxGenericTestFcoeTxRxFeatures>,
    kDiaxSlot<&Table::DiaxFuncTestMultipleRxQueues, _DiaxDalvTestMultipleRxQueues>,
    kDiaxSlot<&Table::DiaxFuncTestIov, _DiaxDalvTestIov>,
    kDiaxSlot<&Table::DiaxFuncTestWakeUpFilters, _DiaxDalvTestWakeUpFilters>,
    kDiaxSlot<&Table::DiaxFuncTestFlashSecurity, _DiaxGenericTestFlashSecurity>,
    kDiaxSlot<&Table::DiaxFuncCalculateCurrentWireSpeed, _DiaxWireSpeedSlot>,
    kDiaxSlot<&Table::DiaxFuncGetTotalBytesTransmitted, _DiaxDalvGetTotalBytesTransmitted>,
    kDiaxSlot<&Table::DiaxFuncGetTotalBytesReceived, _DiaxDalvGetTotalBytesReceived>,
    kDiaxSlot<&Table::DiaxFuncGetSupportedTests, _DiaxDalvGetSupportedTests>,
    kDiaxSlot<&Table::DiaxFuncGetBasicHwStats, _DiaxDalvGetBasicHwStats>,
    kDiaxSlot<&Table::DiaxFuncTestNvgreFiltering, _DiaxGenericTestNvgreFiltering>,
    kDiaxSlot<&Table::DiaxFuncTestNvgreOffload, _DiaxGenericTestNvgreOffload>,
    kDiaxSlot<&Table::DiaxFuncTestVxlanFiltering, _DiaxGenericTestVxlanFiltering>,
    kDiaxSlot<&Table::DiaxFuncTestVxlanOffload, _DiaxGenericTestVxlanOffload>,
    kDiaxSlot<&Table::DiaxFuncPreconfiguredPeBasicTest, _DiaxDalvPreconfiguredPeBasicTest>,
    kDiaxSlot<&Table::DiaxFuncPreconfiguredIwarpLoopbackTest,
              _DiaxDalvPreconfiguredIwarpLoopbackTest>,
    kDiaxSlot<&Table::DiaxFuncConfigureFiltersForTunneledPackets,
              _DiaxDalvConfigureFiltersForTunneledPackets>,
    kDiaxSlot<&Table::DiaxFuncCleanUpFiltersForTunneledPackets,
              _DiaxDalvCleeanUpFiltersForTunneledPackets>,
};

// The first chip's 10GBASE-T boards: the copper PHY's cable test.
constexpr std::array kFirstChipCopper{
    kDiaxSlot<&Table::DiaxFuncGetCableQuality, _DiaxDalvGetCableQualityAq>,
};

// The 25G boards: the external PHY's temperature alarm, FIFO and PCS loopback.
constexpr std::array k25gPhy{
    kDiaxSlot<&Table::DiaxFuncTestOverheatingAlarms, _DiaxDalvFhoTemperatureThresholdTest>,
    kDiaxSlot<&Table::DiaxFuncTestFifo, _DiaxDalvTestFifo>,
    kDiaxSlot<&Table::DiaxFuncTestPcsPhyLoopback, _DiaxDalvTestPcsPhyLoopback>,
};

// The boards the family singles out, by device ID: the first chip's two
// 10GBASE-T boards (the second of them with the copper PHY's loopbacks).
constexpr UINT16 kFirstCopperDevice = 0x7406;
// Taken from the shared constant, so a change there also moves this board's cable-test slot, its
// PHY loopback entry and its missing wake-up entry in the supported-test list.
constexpr UINT16 kSecondCopperDevice = dalv_loopback_phy_device;
// IsFirstChipCopper compares device IDs only and never asks for the MAC type. These checks tie
// both IDs to the first chip at compile time, so editing an ID to a board of another chip stops
// the build.
static_assert(dalv_is_copper_phy_device(kFirstCopperDevice));
static_assert(dalv_find_device(kFirstCopperDevice)->chip == DALV_MAC_T401);
static_assert(dalv_find_device(kSecondCopperDevice)->chip == DALV_MAC_T401);

// Reads through AdapterHandle without a check, so the node must already have its adapter handle
// when the table is filled or the tests are listed.
UINT16 DeviceOf(const DIAX_ADAPTER_NODE& node) { return node.AdapterHandle->VendorInfo.Device; }

bool IsFirstChipCopper(UINT16 device) {
  return device == kFirstCopperDevice || device == kSecondCopperDevice;
}

// Returns a reference into the adapter layer's hardware structure, not a copy, so it must not be
// kept longer than the adapter handle.
const dalv_hw_capabilities& DeviceCapabilities(const DIAX_ADAPTER_NODE& node) {
  return _HwxDalvHw(node.AdapterHandle)->dev_caps;
}
// Only the value 1 counts as partitioned. The flex-10 check below differs: there, whatever is not
// FALSE counts.
bool PortPartitioning(const DIAX_ADAPTER_NODE& node) {
  return DeviceCapabilities(node).npar_enable == 1;
}
// The flex-10 partitioning of the device capabilities.
bool Flex10Partitioning(const DIAX_ADAPTER_NODE& node) {
  return DeviceCapabilities(node).skelv_enable != FALSE;
}

// The debug area of the default link settings' line.
constexpr UINT32 kLinkSettingsMask = 0x2000;

// The adapter layer's own counters, separate from the block in node->HardwareStats that
// _DiaxDalvGetBasicHwStats has filled. They are as recent as their last update:
// _DiaxDalvUpdateTxStats asks for one before it reads, while the two total-bytes functions return
// what is there.
const DALV_HW_STATS& AdapterLayerStatistics(const DIAX_ADAPTER_NODE& node) {
  return _HwxDalvInterface(node.AdapterHandle)->HwStats;
}

// The ids of the supported-test list (the front end's test numbering).
enum TestId : UINT32 {
  // These values go into the caller's list unchanged, so renumbering one changes which test the
  // caller sees.
  kEeprom = DIAX_TEST_EEPROM,
  kFifo = DIAX_TEST_FIFO,
  kRegister = DIAX_TEST_REGISTER,
  kInterrupt = 4,
  kMacLoopback = DIAX_TEST_MAC_LOOPBACK,
  kPhyLoopback = DIAX_TEST_PHY_LOOPBACK,
  kExternalLoopback = 8,
  kLink = 11,
  kNetwork = 12,
  kTso = 19,
  kTxChecksum = 20,
  kRxChecksum = 21,
  kQueuePartitioning = 22,
  kVlan = 23,
  kReceiveFilters = 31,
  kRss = 41,
  kWakeUpFilters = 46,
  kHardwareAlarms = 47,
  kShadowRam = 49,
  kNvmSecurity = 55,
  kSwitchLoopback = DIAX_TEST_SWITCH_LOOPBACK,
  kNvgreFiltering = 57,
  kNvgreOffload = 58,
  kVxlanFiltering = 59,
  kVxlanOffload = 60,
  kProtocolEngine = 62,
  kFlash = 63,
  kPcsPhyLoopback = 65,
  kPortVlan = 66,
};

// Collects ids, storing only those within the caller's room.
class TestList {
 public:
  // The list stays the caller's. With a capacity of 0 it is never written, so a caller that only
  // wants the number of tests needs no array.
  TestList(UINT32 capacity, UINT32* list) : capacity_(capacity), list_(list) {}
  void Add(UINT32 id) {
    // Counting goes on after the room is used up, so the total is right even when the list is cut
    // short. With a capacity of 3 and five ids, the first three are stored, count_ ends at 5 and
    // overflowed() is true.
    if (count_ < capacity_) list_[count_] = id;
    ++count_;
  }
  void Add(std::initializer_list<UINT32> ids) {
    for (const UINT32 id : ids) Add(id);
  }
  UINT32 count() const { return count_; }
  // A list filled exactly to its capacity has not overflowed: 5 ids in room for 5 gives false, a
  // sixth gives true.
  bool overflowed() const { return count_ > capacity_; }

 private:
  UINT32 capacity_;
  UINT32* list_;
  // Both the index of the next free entry and the number of ids offered so far; once it passes
  // capacity_ it is only the latter.
  UINT32 count_ = 0;
};

// Only the status of the device query matters, and the information it fills in is dropped. An
// adapter whose information cannot be read gets no external loopback entry, and neither does the
// first copper board even when the query succeeds.
bool HasExternalLoopback(const DIAX_ADAPTER_NODE& node) {
  HWX_DEVICE device{};
  return HwxGetDeviceInformation(node.DeviceLocation, &device) == HWX_STATUS_SUCCESS &&
         DeviceOf(node) != kFirstCopperDevice;
}

// Depends on PreferredLoopbackMode, so _DiaxDalvAdapterSpecificInit has to run before the tests
// are listed. That function selects switch loopback for partitioned adapters, which therefore lose
// the wake-up test here without a partitioning check of their own.
bool HasWakeUpFilters(const DIAX_ADAPTER_NODE& node) {
  const HWX_ADAPTER_HANDLE handle = node.AdapterHandle;
  return node.PreferredLoopbackMode != HWX_LOOPBACK_MODE_SWITCH &&
         HwxGetMacType(handle) != HWX_MAC_TYPE_DALV_T404 &&
         DeviceOf(node) != kSecondCopperDevice &&
         handle->VendorInfo.SubVendor != DIAX_DALV_NO_WAKE_UP_SUBSYSTEM_VENDOR;
}

// The loopback, offload and feature tests of an adapter whose PHY may be
// reset and that is not partitioned flex-10.
void AddTrafficTests(const DIAX_ADAPTER_NODE& node, TestList& tests) {
  // The order of the Add calls is the order of the caller's list. For the second copper board,
  // unpartitioned, with MAC type T401 and readable device information, this adds 17 ids: switch,
  // MAC, external and PHY loopback, network, receive filters, the four from TSO to RSS, no wake-up
  // filters, and the last seven.
  const UINT16 device = DeviceOf(node);
  const bool firstChip = HwxGetMacType(node.AdapterHandle) == HWX_MAC_TYPE_DALV_T401;
  const bool fho = dalv_is_25g_phy_device(device);
  tests.Add(kSwitchLoopback);
  // A partitioned port keeps switch loopback as its only loopback test and also loses the network
  // test and the 25G PHY tests.
  if (!PortPartitioning(node)) {
    if (firstChip) tests.Add(kMacLoopback);
    if (HasExternalLoopback(node)) tests.Add(kExternalLoopback);
    // The table has a PHY loopback slot for every adapter, so a filled slot alone does not mean
    // that the test is listed.
    if (device == kSecondCopperDevice || fho) tests.Add(kPhyLoopback);
    // The same device check fills the k25gPhy slots in _DiaxDalvInitFuncPointers. Keep the two
    // conditions alike, or a listed test could have no function behind it.
    if (fho) tests.Add({kPcsPhyLoopback, kHardwareAlarms, kFifo});
    tests.Add(kNetwork);
  }
  // Outside the partitioning block on purpose of scope: a partitioned first-chip adapter still
  // lists the receive filter test.
  if (firstChip) tests.Add(kReceiveFilters);
  tests.Add({kTso, kTxChecksum, kRxChecksum, kRss});
  if (HasWakeUpFilters(node)) tests.Add(kWakeUpFilters);
  tests.Add({kNvgreFiltering, kNvgreOffload, kVxlanFiltering, kVxlanOffload, kPortVlan, kVlan,
             kQueuePartitioning});
}

}  // namespace

// Fills the common slots first and then adds those of the board. The board sets name only slots
// that the common set lacks, so no fill replaces another; a new board slot that is also in
// kEveryAdapter would make the order matter.
HWX_STATUS _DiaxDalvInitFuncPointers(DIAX_ADAPTER_NODE* node) {
  Table& table = node->FunctionTable;
  _DiaxFillSlots(table, kEveryAdapter);
  const UINT16 device = DeviceOf(*node);
  if (IsFirstChipCopper(device)) _DiaxFillSlots(table, kFirstChipCopper);
  if (dalv_is_25g_phy_device(device)) _DiaxFillSlots(table, k25gPhy);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _DiaxDalvAllocateHwStats(DIAX_ADAPTER_NODE* node) {
  if (node == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // The node keeps this block for _DiaxDalvGetBasicHwStats, which has the statistics written into
  // it and then reads it as a DALV_HW_STATS.
  node->HardwareStats = _HwxAllocateMemory(DIAX_DALV_HW_STATS_SIZE, __FILE__, __LINE__);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _DiaxDalvAdapterSpecificInit(DIAX_ADAPTER_NODE* node, UINT32) {
  // One of the three conditions is enough for switch loopback. A T401 adapter with npar_enable 0
  // and skelv_enable 0 gets MAC loopback; with npar_enable 1 it gets switch loopback. The init
  // flags play no part.
  const bool switchLoopback = HwxGetMacType(node->AdapterHandle) == HWX_MAC_TYPE_DALV_T404 ||
                              PortPartitioning(*node) || Flex10Partitioning(*node);
  node->PreferredLoopbackMode = switchLoopback ? HWX_LOOPBACK_MODE_SWITCH : HWX_LOOPBACK_MODE_MAC;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _DiaxDalvUpdateTxStats(DIAX_ADAPTER_NODE* node) {
  // The update has to come first, because the sum below is taken from the adapter layer's stored
  // counters.
  HwxUpdateTxRxStatistics(node->AdapterHandle, TRUE, FALSE);
  const dalv_eth_stats& vsi = AdapterLayerStatistics(*node).Vsi;
  // Replaces PacketsSent with the sum instead of adding to it, so repeated calls do not count
  // frames twice. Counters of 5 unicast, 2 multicast and 1 broadcast give 8.
  node->DiagsStats.PacketsSent = vsi.tx_unicast + vsi.tx_multicast + vsi.tx_broadcast;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _DiaxDalvGetTotalBytesTransmitted(DIAX_ADAPTER_NODE* node, UINT64* bytes) {
  *bytes = AdapterLayerStatistics(*node).Vsi.tx_bytes;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _DiaxDalvGetTotalBytesReceived(DIAX_ADAPTER_NODE* node, UINT64* bytes) {
  *bytes = AdapterLayerStatistics(*node).Vsi.rx_bytes;
  return HWX_STATUS_SUCCESS;
}

// The record is zeroed before the statistics are read, so after a failed read the caller finds
// zeros and not the counts of an earlier call. With a NULL node or record nothing is written.
HWX_STATUS _DiaxDalvGetBasicHwStats(DIAX_ADAPTER_NODE* node, DIAX_BASIC_HW_STATS* stats) {
  if (node == nullptr || stats == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  *stats = {};
  // The block is allocated and read by the constant but interpreted as the structure. If a field
  // is added to one without the other, the build stops here.
  static_assert(sizeof(DALV_HW_STATS) == DIAX_DALV_HW_STATS_SIZE);
  // A block that slot 6 could not allocate fails the read like any other.
  if (HwxGetAdapterStatistics(node->AdapterHandle, node->HardwareStats,
                              DIAX_DALV_HW_STATS_SIZE) != HWX_STATUS_SUCCESS)
    return _DiaxMakeCode(DIAX_OPERATOR_TERMINATION);
  // Valid only after the successful read above, which has filled the whole block.
  const DALV_HW_STATS& read = *static_cast<const DALV_HW_STATS*>(node->HardwareStats);
  const dalv_eth_stats& port = read.Port.eth;
  const dalv_eth_stats& vsi = read.Vsi;
  // Discards come from the VSI, while the two error counts below come from the port.
  stats->MissedPackets = vsi.rx_discards;
  stats->CrcErrors = read.Port.crc_errors;
  stats->ReceiveErrors = read.Port.error_bytes;
  // The "good" counts are the port's and the "total" counts further down are the VSI's. They cover
  // different scopes, so the difference between them is not a number of bad frames.
  stats->GoodPacketsReceived = port.rx_unicast + port.rx_multicast + port.rx_broadcast;
  stats->GoodPacketsTransmitted = port.tx_unicast + port.tx_multicast + port.tx_broadcast;
  stats->TotalPacketsReceived = vsi.rx_unicast + vsi.rx_multicast + vsi.rx_broadcast;
  stats->TotalPacketsTransmitted = vsi.tx_unicast + vsi.tx_multicast + vsi.tx_broadcast;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _DiaxDalvGetDefaultLinkSettings(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings) {
  *settings = {};
  settings->AutoNegEnabled = TRUE;
  settings->WaitForAutoNegToComplete = TRUE;
  settings->ForcedSpeedDuplex = static_cast<HWX_SPEED_DUPLEX>(0xFFFF);
  settings->LoopbackMode = HWX_LOOPBACK_MODE_NONE;
  HWX_SPEED_DUPLEX capabilities = HWX_SPEED_DUPLEX_NONE;
  // A failed query does not fail the call: the line is printed, 10 Gb full duplex is advertised
  // instead and the caller still gets success.
  if (HwxGetLinkCapabilities(node->AdapterHandle, &capabilities) != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(kLinkSettingsMask,
                        "ERROR: Could not get default AN Link Speed, set it to 10Gb.\n");
    capabilities = HWX_SPEED_DUPLEX_10GB_FULL;
  }
  settings->AutoNegAdvertisedSpeedDuplex = capabilities;
  return HWX_STATUS_SUCCESS;
}

// On entry *count is the room in the list, on return the number of supported tests. A caller may
// pass 0, take the number from *count and call again with an array of that size.
HWX_STATUS _DiaxDalvGetSupportedTests(DIAX_ADAPTER_NODE* node, UINT32* count, UINT32* list) {
  TestList tests(*count, list);
  // In driverless mode the tests are listed only if the node was initialised with the
  // unload-driver flag. Otherwise the list stays empty, *count becomes 0 and the call succeeds.
  const bool listed =
      HwxIsDriverlessMode() == FALSE || (node->InitFlags & HWX_INIT_FLAG_UNLOAD_DRIVER) != 0;
  if (listed) {
    const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
    tests.Add({kEeprom, kRegister, kNvmSecurity, kShadowRam});
    if (_DiaxAdapterHasFlash(handle)) tests.Add(kFlash);
    // Flex-10 partitioning alone does not remove the link test; only npar_enable does.
    if (!PortPartitioning(*node)) tests.Add(kLink);
    tests.Add(kInterrupt);
    // Either condition drops the whole traffic group. A flex-10 adapter with npar_enable 0 and no
    // flash is left with six ids: EEPROM, register, NVM security, shadow RAM, link and interrupt.
    if (!Flex10Partitioning(*node) && HwxCheckIfPhyResetIsBlocked(handle) == FALSE)
      AddTrafficTests(*node, tests);
    // Independent of the traffic group, so a T404 adapter lists this test even when that group was
    // left out.
    if (HwxGetMacType(handle) == HWX_MAC_TYPE_DALV_T404) tests.Add(kProtocolEngine);
  }
  *count = tests.count();
  // *count is already set at this point, so a caller told that the space was too small also knows
  // how much it needs. With room for 5 and 9 tests supported, five ids are stored and *count is 9.
  return tests.overflowed() ? HWX_STATUS_NOT_ENOUGH_SPACE : HWX_STATUS_SUCCESS;
}
