// The 1G family's diagnostics table: which slots a 1G adapter gets by its
// MAC type, PHY, media, offloads and flash, its hardware-statistics block and
// counters, its default link settings, the tests it supports and its
// preferred loopback mode.
#include "tavi/tavi_d.h"

#include <algorithm>
#include <array>
#include <initializer_list>

#include "diax/diaxapi.h"
#include "diax/diaxcodes.h"
#include "diaxdiag.h"
#include "diaxengine.h"
#include "diaxfeature.h"
#include "diaxhlpr.h"
#include "hwxdiax_i.h"
#include "module0/gorv_devices.h"
#include "module0/tavi_i.h"
#include "module0/tavi_link.h"
#include "tavi/tavi_d_cable.h"
#include "tavi/tavi_d_eeprom.h"
#include "tavi/tavi_d_features.h"
#include "tavi/tavi_d_interrupts.h"
#include "tavi/tavi_d_loopback.h"
#include "tavi/tavi_d_manage.h"
#include "tavi/tavi_d_registers.h"
#include "tavi/tavi_d_shaping.h"
#include "tavi/tavi_d_tdr.h"

namespace {

using Table = DIAX_FUNCTION_TABLE;

// MAC types are compared as numbers: ranges below run from First to Last,
// both included.
constexpr HWX_MAC_TYPE kAny = ~HWX_MAC_TYPE{0};

struct TypeRange {
  HWX_MAC_TYPE First = 0;
  HWX_MAC_TYPE Last = kAny;
  constexpr bool Holds(HWX_MAC_TYPE type) const { return type >= First && type <= Last; }
};
constexpr TypeRange Only(HWX_MAC_TYPE type) { return {type, type}; }
constexpr TypeRange From(HWX_MAC_TYPE type) { return {type, kAny}; }
constexpr TypeRange UpTo(HWX_MAC_TYPE type) { return {0, type}; }
constexpr TypeRange kEveryType{};

// ---------------------------------------------------------------------------
// The filler.

// What the table asks of the adapter besides its MAC type.
struct FillerFacts {
  bool CopperFull;     // init flag bit 31 on copper media
  bool NotCopperFull;  // its opposite
  bool TimesyncFull;   // the full time-synchronisation offload
  bool PowerDownTests;  // a zq PHY, or a phq_2 or phq_3 PHY on copper-full adapters
  bool Nvm;            // an NVM to test: neither the OTP-only T127 nor a flash-less T126
};

// One slot written for the MAC types of the range when the fact (if any)
// holds.
struct SlotRow {
  TypeRange Types;
  bool FillerFacts::*Fact;
  DiaxSlotFill Fill;
};
template <auto Slot, auto Body>
constexpr SlotRow Always = {kEveryType, nullptr, kDiaxSlot<Slot, Body>};
template <auto Slot, auto Body>
constexpr SlotRow ForTypes(TypeRange types, bool FillerFacts::*fact = nullptr) {
  return {types, fact, kDiaxSlot<Slot, Body>};
}

constexpr std::array kSlotRows{
    // Every 1G adapter.
    Always<&Table::DiaxFuncLoopback, _DiaxTaviLoopback>,
    Always<&Table::DiaxFuncTransmitAndReceive, _DiaxGenericTransmitAndReceiveSamePacket>,
    Always<&Table::DiaxFuncTransmit, _DiaxGenericTransmitSamePacket>,
    Always<&Table::DiaxFuncSetupExternalLoopback, _DiaxTaviSetupExternalLoopback>,
    Always<&Table::DiaxFuncUpdateTxStats, _DiaxTaviUpdateTxStats>,
    Always<&Table::DiaxFuncAllocateHwStats, _DiaxTaviAllocateHwStats>,
    Always<&Table::DiaxFuncGetDefaultLinkSettings, _DiaxTaviGetDefaultLinkSettings>,
    Always<&Table::DiaxFuncGetIeeeStats, _DiaxTaviGetIeeeStats>,
    Always<&Table::DiaxFuncReceiveAndCheckIpv4Checksum, _DiaxTaviReceiveAndCheckIpv4Checksum>,
    Always<&Table::DiaxFuncAdapterSpecificInit, _DiaxTaviAdapterSpecificInit>,
    Always<&Table::DiaxFuncTestIovMailbox, _DiaxTaviTestIovMailbox>,
    Always<&Table::DiaxFuncSetupQpartForTest, _DiaxGenericSetupQpartForTest>,
    Always<&Table::DiaxFuncTestLoopback, _DiaxTaviTestLoopback>,
    Always<&Table::DiaxFuncTestPhyLoopback, _DiaxTaviTestPhyLoopback>,
    Always<&Table::DiaxFuncTestAdapterInterrupt, _DiaxTaviTestAdapterInterrupt>,
    Always<&Table::DiaxFuncTestFifo, _DiaxGenericTestFifo>,
    Always<&Table::DiaxFuncTestForLink, _DiaxGenericTestForLink>,
    Always<&Table::DiaxFuncTestTransmit, _DiaxGenericTestTransmit>,
    Always<&Table::DiaxFuncTestReceive, _DiaxGenericTestReceive>,
    Always<&Table::DiaxFuncTestPerformBerTransmit, _DiaxGenericPerformBerTransmit>,
    Always<&Table::DiaxFuncTestPerformBerReceive, _DiaxGenericPerformBerReceive>,
    Always<&Table::DiaxFuncTestTransmitAndReceive, _DiaxGenericTestTransmitAndReceive>,
    Always<&Table::DiaxFuncTestSender, _DiaxGenericTestSender>,
    Always<&Table::DiaxFuncTestResponder, _DiaxGenericTestResponder>,
    Always<&Table::DiaxFuncTestTransmitAndReceiveLockStep,
           _DiaxGenericTestTransmitAndReceiveLockStep>,
    Always<&Table::DiaxFuncTestTransmitAndReceiveIncPayload,
           _DiaxGenericTestTransmitAndReceiveIncPayload>,
    Always<&Table::DiaxFuncTestFirmwareInterface, _DiaxTaviTestFirmwareInterface>,
    Always<&Table::DiaxFuncTestMrx, _DiaxTaviTestMrx>,
    Always<&Table::DiaxFuncGetMrxStatus, _DiaxTaviGetMrxStatus>,
    Always<&Table::DiaxFuncPreconfiguredLoopbackTest, _DiaxTaviPreconfiguredLoopbackTest>,
    Always<&Table::DiaxFuncPreconfiguredExtendedLoopbackTest,
           _DiaxTaviPreconfiguredExtendedLoopbackTest>,
    Always<&Table::DiaxFuncTestTxChecksumOffload, _DiaxGenericTestTxChecksumOffload>,
    Always<&Table::DiaxFuncTestDceArbiters, _DiaxGenericTestDceArbiters>,
    Always<&Table::DiaxFuncTestRxChecksumOffload, _DiaxGenericTestRxChecksumOffload>,
    Always<&Table::DiaxFuncTestMacSecOffload, _DiaxGenericTestMacSecOffload>,
    Always<&Table::DiaxFuncTestIpSecOffload, _DiaxGenericTestIpSecOffload>,
    Always<&Table::DiaxFuncTestIpSecTsoOffload, _DiaxGenericTestIpSecWithTsoOffload>,
    Always<&Table::DiaxFuncTestBcnRx, _DiaxGenericTestBcnRx>,
    Always<&Table::DiaxFuncTestBcnTx, _DiaxGenericTestBcnTx>,
    Always<&Table::DiaxFuncTestTimeSyncOffload, _DiaxGenericTestTimeSyncSupportinHw>,
    Always<&Table::DiaxFuncPreconfiguredRxFilterTest, _DiaxGenericTestRxFilters>,
    Always<&Table::DiaxFuncCalculateCurrentWireSpeed, _DiaxWireSpeedSlot>,
    Always<&Table::DiaxFuncGetTotalBytesTransmitted, _DiaxTaviGetTotalBytesTransmitted>,
    Always<&Table::DiaxFuncGetTotalBytesReceived, _DiaxTaviGetTotalBytesReceived>,
    Always<&Table::DiaxFuncGetSupportedTests, _DiaxTaviGetSupportedTests>,
    Always<&Table::DiaxFuncTestExternalLoopback, _DiaxTaviExternalLoopbackTest>,
    Always<&Table::DiaxFuncTestAdapterMsiXInterrupt, _DiaxTaviTestAdapterMsiXInterrupts>,
    Always<&Table::DiaxFuncGetBasicHwStats, _DiaxTaviGetBasicHwStats>,
    // Register tests: walking patterns before the server lineage, its
    // reset-value check from the T121 on.
    ForTypes<&Table::DiaxFuncTestAdapterRegisters, _DiaxTaviTestAdapterRegisters>(
        UpTo(HWX_MAC_TYPE_TAVI_T121 - 1)),
    ForTypes<&Table::DiaxFuncTestAdapterRegisters, _DiaxT121TestAdapterRegisters>(
        From(HWX_MAC_TYPE_TAVI_T121)),
    // The EEPROM test where there is an NVM to test.
    ForTypes<&Table::DiaxFuncTestEeprom, _DiaxTaviTestEeprom>(kEveryType, &FillerFacts::Nvm),
    // The T105 has no MAC loopback.
    ForTypes<&Table::DiaxFuncTestMacLoopback, _DiaxTaviTestMacLoopback>(
        UpTo(HWX_MAC_TYPE_TAVI_T105 - 1)),
    ForTypes<&Table::DiaxFuncTestMacLoopback, _DiaxTaviTestMacLoopback>(
        From(HWX_MAC_TYPE_TAVI_T105 + 1)),
    // Transceiver loopback off copper-full adapters: the T106's is its PHY
    // loopback.
    ForTypes<&Table::DiaxFuncTestTcvrLoopback, _DiaxTaviTestTransceiverLoopback>(
        UpTo(HWX_MAC_TYPE_TAVI_T106 - 1), &FillerFacts::NotCopperFull),
    ForTypes<&Table::DiaxFuncTestTcvrLoopback, _DiaxTaviTestPhyLoopback>(
        Only(HWX_MAC_TYPE_TAVI_T106), &FillerFacts::NotCopperFull),
    ForTypes<&Table::DiaxFuncTestTcvrLoopback, _DiaxTaviTestTransceiverLoopback>(
        From(HWX_MAC_TYPE_TAVI_T106 + 1), &FillerFacts::NotCopperFull),
    // The Tripgate filter of the chipset parts and the server lineage.
    ForTypes<&Table::DiaxFuncTestTripgateFilter, _DiaxT121TestTripgateFilter>(
        {HWX_MAC_TYPE_TAVI_JSH4, HWX_MAC_TYPE_TAVI_VNQ_WKS}),
    ForTypes<&Table::DiaxFuncTestTripgateFilter, _DiaxT121TestTripgateFilter>(
        From(HWX_MAC_TYPE_TAVI_T121)),
    ForTypes<&Table::DiaxFuncTestQpartSupportInHw, _DiaxGenericTestQpartSupportInHw>(
        UpTo(HWX_MAC_TYPE_TAVI_T125)),
    ForTypes<&Table::DiaxFuncTestTimesyncMasterMode, _DiaxGenericTestTimesyncMasterMode>(
        kEveryType, &FillerFacts::TimesyncFull),
    ForTypes<&Table::DiaxFuncTestTimesyncSlaveMode, _DiaxGenericTestTimesyncSlaveMode>(
        kEveryType, &FillerFacts::TimesyncFull),
    // VLAN: the chipset parts' own test, the generic one from the T111 on.
    ForTypes<&Table::DiaxFuncTestVlan, _DiaxClientTestVlan>(
        {HWX_MAC_TYPE_TAVI_JSH4, HWX_MAC_TYPE_TAVI_VNQ_WKS}),
    ForTypes<&Table::DiaxFuncTestVlan, _DiaxGenericTestVlan>(
        {HWX_MAC_TYPE_TAVI_T111, HWX_MAC_TYPE_TAVI_JSH4 - 1}),
    ForTypes<&Table::DiaxFuncTestVlan, _DiaxGenericTestVlan>(From(HWX_MAC_TYPE_TAVI_VNQ_WKS + 1)),
    ForTypes<&Table::DiaxFuncTestPhyPowerDown, _DiaxTaviTestPhyPowerDown>(
        kEveryType, &FillerFacts::PowerDownTests),
    ForTypes<&Table::DiaxFuncTestLinkDisconnect, _DiaxTaviTestLinkDisconnect>(
        kEveryType, &FillerFacts::PowerDownTests),
    // The T123 and later.
    ForTypes<&Table::DiaxFuncValidateSctpTxRxOffload, _DiaxTaviValidateSctpTxRxOffload>(
        From(HWX_MAC_TYPE_TAVI_T123)),
    ForTypes<&Table::DiaxFuncTestWakeUpFilters, _DiaxGenericTestWakeUpFilters>(
        From(HWX_MAC_TYPE_TAVI_T123)),
    ForTypes<&Table::DiaxFuncTestSctpTxCrcOffload, _DiaxGenericTestSctpTxCrcOffload>(
        From(HWX_MAC_TYPE_TAVI_T123)),
    ForTypes<&Table::DiaxFuncTestSctpRxCrcOffload, _DiaxGenericTestSctpRxCrcOffload>(
        From(HWX_MAC_TYPE_TAVI_T123)),
    ForTypes<&Table::DiaxFuncTestRss, _DiaxGenericTestRssOffload>(From(HWX_MAC_TYPE_TAVI_T123)),
    // The 5-tuple filters of the T123 and T124.
    ForTypes<&Table::DiaxFuncConfigureTupleFiltersForTest, _DiaxTaviConfigureTupleFiltersForTest>(
        {HWX_MAC_TYPE_TAVI_T123, HWX_MAC_TYPE_TAVI_T124}),
    ForTypes<&Table::DiaxFuncTestTupleOffload, _DiaxGenericTestTupleOffload>(
        {HWX_MAC_TYPE_TAVI_T123, HWX_MAC_TYPE_TAVI_T124}),
    // The thermal alarms of the T124 and T125.
    ForTypes<&Table::DiaxFuncTestOverheatingAlarms, _DiaxTaviTestOverheatingAlarms>(
        Only(HWX_MAC_TYPE_TAVI_T124)),
    ForTypes<&Table::DiaxFuncTestOverheatingAlarms, _DiaxTaviTestOverheatingAlarms>(
        Only(HWX_MAC_TYPE_TAVI_T125)),
    ForTypes<&Table::DiaxFuncTestEee, _DiaxGenericTestEee>(From(HWX_MAC_TYPE_TAVI_T123 + 1)),
    // The T126's shadow RAM, DMA coalescing, traffic shaping and flash
    // security.
    ForTypes<&Table::DiaxFuncTestShadowRam, _DiaxT126TestShadowRam>(Only(HWX_MAC_TYPE_TAVI_T126)),
    ForTypes<&Table::DiaxFuncTestDmac, _DiaxT126TestDmac>(Only(HWX_MAC_TYPE_TAVI_T126)),
    ForTypes<&Table::DiaxFuncQavTestsEngine, _DiaxT126QavTestsEngine>(
        Only(HWX_MAC_TYPE_TAVI_T126)),
    ForTypes<&Table::DiaxFuncTestFlashSecurity, _DiaxGenericTestFlashSecurity>(
        Only(HWX_MAC_TYPE_TAVI_T126)),
};

// The cable rule on copper-full adapters: the first row whose MAC types and
// PHY types (0: any PHY) hold gives the cable-quality and TDR bodies.
constexpr UINT32 Phys(std::initializer_list<gorv_phy_type> types) {
  UINT32 mask = 0;
  for (const gorv_phy_type type : types) mask |= 1u << type;
  return mask;
}
constexpr UINT32 kAnyPhy = 0;
constexpr UINT32 kCumbroPhys = Phys({gorv_phy_phq_2, gorv_phy_phq_3});

struct CableRow {
  TypeRange Types;
  UINT32 PhyTypes;
  DIAX_FUNC_GET_CABLE_QUALITY CableQuality;
  DIAX_FUNC_TEST_TDR Tdr;
};
constexpr std::array kCableRows{
    CableRow{From(HWX_MAC_TYPE_TAVI_T125), kAnyPhy, _DiaxTaviM88GetCableQuality,
             _DiaxTaviTdrTest},
    CableRow{kEveryType, kCumbroPhys, _DiaxTaviCumbroGetCableQuality, _DiaxTaviTdrTest},
    CableRow{{HWX_MAC_TYPE_TAVI_T101, HWX_MAC_TYPE_TAVI_T106}, kAnyPhy,
             _DiaxTaviM88GetCableQuality, _DiaxT101TdrTest},
    CableRow{Only(HWX_MAC_TYPE_TAVI_T113), kAnyPhy, _DiaxTaviM88GetCableQuality,
             _DiaxT101TdrTest},
    CableRow{kEveryType, Phys({gorv_phy_t142}), _DiaxTavi88EC022GetCableQuality,
             _DiaxTaviTdrTest},
    CableRow{kEveryType, Phys({gorv_phy_zq}), _DiaxKestrGetCableQuality, _DiaxTaviTdrTest},
    CableRow{kEveryType, Phys({gorv_phy_T146}), _DiaxXjAthGetCableQuality, _DiaxTaviTdrTest},
    CableRow{kEveryType, Phys({gorv_phy_T145, gorv_phy_T147, gorv_phy_t148, gorv_phy_T123}),
             _DiaxXjLsiGetCableQuality, _DiaxTaviTdrTest},
    CableRow{kEveryType, Phys({gorv_phy_pqr}), _DiaxFEGetCableQuality, _DiaxFETdrTest},
};

bool Holds(const SlotRow& row, HWX_MAC_TYPE type, const FillerFacts& facts) {
  return row.Types.Holds(type) && (row.Fact == nullptr || facts.*row.Fact);
}

const CableRow* CableRowOf(HWX_MAC_TYPE type, gorv_phy_type phy) {
  const auto row = std::ranges::find_if(kCableRows, [&](const CableRow& r) {
    return r.Types.Holds(type) && (r.PhyTypes == kAnyPhy || (r.PhyTypes >> phy & 1) != 0);
  });
  return row != kCableRows.end() ? &*row : nullptr;
}

bool IsOtpOnly(HWX_ADAPTER_HANDLE handle, HWX_MAC_TYPE type) {
  return type == HWX_MAC_TYPE_TAVI_T127 ||
         (type == HWX_MAC_TYPE_TAVI_T126 &&
          HwxGetFlashProgrammingMode(handle) == HWX_NO_FLASH_DETECTED);
}

// With full initialisation the PHY is detected first, so that its type is
// known, and the media asked; without it neither.
FillerFacts FillerFactsOf(HWX_ADAPTER_HANDLE handle, HWX_MAC_TYPE type) {
  bool copperFull = false;
  if ((handle->InitFlags & HWX_INIT_FLAG_TXRX) != 0) {
    _HwxTaviDetectPhy(handle);
    copperFull = HwxGetMediaType(handle) == HWX_MEDIA_TYPE_COPPER;
  }
  const gorv_phy_type phy = _HwxTaviSharedCode(handle)->phy.type;
  const bool cumbro = (kCumbroPhys >> phy & 1) != 0;
  return {
      .CopperFull = copperFull,
      .NotCopperFull = !copperFull,
      .TimesyncFull = HwxIsOffloadCapable(handle, HWX_OFFLOAD_TIMESYNC_FULL) != FALSE,
      .PowerDownTests = phy == gorv_phy_zq || (copperFull && cumbro),
      .Nvm = !IsOtpOnly(handle, type),
  };
}

// ---------------------------------------------------------------------------
// The supported-test list.

// The devices the list singles out are of the family: the manageability
// board, and the copper board whose external loopback the family sets up
// apart.
static_assert(std::ranges::any_of(gorv_device_list, [](const gorv_device& d) {
  return d.device_id == GORV_DEV_ID_EXTERNAL_LOOPBACK_1000;
}));
static_assert(std::ranges::count_if(gorv_device_list, [](const gorv_device& d) {
                return (d.flags & GORV_DEVICE_MANAGEABILITY) != 0;
              }) == 1);

// The NVM word whose bits 3:2 both set enable the manageability engine.
constexpr UINT32 kManageabilityWord = 0x10;
constexpr UINT16 kManageabilityBits = 0x000C;

// What the list asks of the adapter besides its MAC type.
struct ListFacts {
  bool Nvm;                 // an NVM to test
  bool Copper;              // copper media
  bool ServerPhyLoopback;   // the server lineage's link mode allows PHY loopback
  bool ExternalLoopback;    // external loopback and TDR
  bool Manageability;       // the engine is there and enabled in the NVM
  bool QueuePartition;      // the server parts' queue partitioning, or the jsh6
  bool ZqPhy;               // the zq PHY's power-down and disconnect tests
  bool MacSec;
  bool IpSec;
  bool IpSecTso;
  bool TimeSync;
  bool Rss;
  bool Tuple;
  bool CopperLinkMode;      // the link mode named "Copper"
};

// One test id, listed for the MAC types of the range when the fact (if
// any) holds.
struct TestRow {
  UINT32 Id;
  TypeRange Types = kEveryType;
  bool ListFacts::*Fact = nullptr;
};

// Listed even while the firmware blocks PHY resets: the register test first
// (whatever the room), then the EEPROM test.
constexpr std::array kFirmwareProofTests{
    TestRow{DIAX_TEST_REGISTER},
    TestRow{DIAX_TEST_EEPROM, kEveryType, &ListFacts::Nvm},
};

// The rest, in list order.
constexpr std::array kTestRows{
    // FIFO, except on the T123, T124 and T125.
    TestRow{DIAX_TEST_FIFO, UpTo(HWX_MAC_TYPE_TAVI_T123 - 1)},
    TestRow{DIAX_TEST_FIFO, {HWX_MAC_TYPE_TAVI_T124 + 1, HWX_MAC_TYPE_TAVI_T125 - 1}},
    TestRow{DIAX_TEST_FIFO, From(HWX_MAC_TYPE_TAVI_T125 + 1)},
    // Interrupt, network, link, loopback, extended loopback, receive filters.
    TestRow{4},
    TestRow{12},
    TestRow{11},
    TestRow{DIAX_TEST_LOOPBACK},
    TestRow{18},
    TestRow{31},
    // PHY loopback: the T130 on copper only, the server lineage by its link
    // mode.
    TestRow{DIAX_TEST_PHY_LOOPBACK, UpTo(HWX_MAC_TYPE_TAVI_T130 - 1)},
    TestRow{DIAX_TEST_PHY_LOOPBACK, Only(HWX_MAC_TYPE_TAVI_T130), &ListFacts::Copper},
    TestRow{DIAX_TEST_PHY_LOOPBACK, {HWX_MAC_TYPE_TAVI_T130 + 1, HWX_MAC_TYPE_TAVI_T121 - 1}},
    TestRow{DIAX_TEST_PHY_LOOPBACK, From(HWX_MAC_TYPE_TAVI_T121), &ListFacts::ServerPhyLoopback},
    // External loopback and TDR.
    TestRow{8, kEveryType, &ListFacts::ExternalLoopback},
    TestRow{13, kEveryType, &ListFacts::ExternalLoopback},
    // MAC loopback: none on the T105, T101 and T106; on copper only for the
    // T111 and the T121 to T123.
    TestRow{DIAX_TEST_MAC_LOOPBACK, UpTo(HWX_MAC_TYPE_TAVI_T105 - 1)},
    TestRow{DIAX_TEST_MAC_LOOPBACK, {HWX_MAC_TYPE_TAVI_T106 + 1, HWX_MAC_TYPE_TAVI_T111 - 1}},
    TestRow{DIAX_TEST_MAC_LOOPBACK, Only(HWX_MAC_TYPE_TAVI_T111), &ListFacts::Copper},
    TestRow{DIAX_TEST_MAC_LOOPBACK, {HWX_MAC_TYPE_TAVI_T111 + 1, HWX_MAC_TYPE_TAVI_T121 - 1}},
    TestRow{DIAX_TEST_MAC_LOOPBACK, {HWX_MAC_TYPE_TAVI_T121, HWX_MAC_TYPE_TAVI_T123},
            &ListFacts::Copper},
    TestRow{DIAX_TEST_MAC_LOOPBACK, From(HWX_MAC_TYPE_TAVI_T123 + 1)},
    // Manageability.
    TestRow{16, kEveryType, &ListFacts::Manageability},
    // MSI-X.
    TestRow{44, Only(HWX_MAC_TYPE_TAVI_T114)},
    TestRow{44, Only(HWX_MAC_TYPE_TAVI_T121)},
    TestRow{44, Only(HWX_MAC_TYPE_TAVI_T122)},
    TestRow{44, {HWX_MAC_TYPE_TAVI_T123, HWX_MAC_TYPE_TAVI_T124}},
    TestRow{44, {HWX_MAC_TYPE_TAVI_T125, HWX_MAC_TYPE_TAVI_T127}},
    // TSO, VLAN, transmit and receive checksum offload from the T111 on.
    TestRow{19, From(HWX_MAC_TYPE_TAVI_T111)},
    TestRow{22, From(HWX_MAC_TYPE_TAVI_T111)},
    TestRow{20, From(HWX_MAC_TYPE_TAVI_T111)},
    TestRow{21, From(HWX_MAC_TYPE_TAVI_T111)},
    // Queue partitioning.
    TestRow{23, kEveryType, &ListFacts::QueuePartition},
    // The T122's two congestion-management tests.
    TestRow{34, Only(HWX_MAC_TYPE_TAVI_T122)},
    TestRow{36, Only(HWX_MAC_TYPE_TAVI_T122)},
    // PHY power down and link disconnect.
    TestRow{42, kEveryType, &ListFacts::ZqPhy},
    TestRow{43, kEveryType, &ListFacts::ZqPhy},
    // By offload: MACsec, IPsec, IPsec with TSO, time sync, RSS, 5-tuple.
    TestRow{27, kEveryType, &ListFacts::MacSec},
    TestRow{28, kEveryType, &ListFacts::IpSec},
    TestRow{29, kEveryType, &ListFacts::IpSecTso},
    TestRow{30, kEveryType, &ListFacts::TimeSync},
    TestRow{41, kEveryType, &ListFacts::Rss},
    TestRow{32, kEveryType, &ListFacts::Tuple},
    // SCTP CRC offload, SCTP receive CRC offload, wake-up filters.
    TestRow{33, From(HWX_MAC_TYPE_TAVI_T123)},
    TestRow{40, From(HWX_MAC_TYPE_TAVI_T123)},
    TestRow{46, From(HWX_MAC_TYPE_TAVI_T123)},
    // Hardware alarms.
    TestRow{47, Only(HWX_MAC_TYPE_TAVI_T124)},
    // EEE on a copper link, except on the T125.
    TestRow{48, {HWX_MAC_TYPE_TAVI_T124, HWX_MAC_TYPE_TAVI_T125 - 1}, &ListFacts::CopperLinkMode},
    TestRow{48, From(HWX_MAC_TYPE_TAVI_T125 + 1), &ListFacts::CopperLinkMode},
    // The T126: shadow RAM, DMA coalescing, NVM security, the Qav one- and
    // two-queue bandwidth, constant fetch and priority tests.
    TestRow{49, Only(HWX_MAC_TYPE_TAVI_T126)},
    TestRow{50, Only(HWX_MAC_TYPE_TAVI_T126)},
    TestRow{55, Only(HWX_MAC_TYPE_TAVI_T126)},
    TestRow{51, Only(HWX_MAC_TYPE_TAVI_T126)},
    TestRow{52, Only(HWX_MAC_TYPE_TAVI_T126)},
    TestRow{54, Only(HWX_MAC_TYPE_TAVI_T126)},
    TestRow{53, Only(HWX_MAC_TYPE_TAVI_T126)},
};

// No id is listed twice for one MAC type: rows of the same id have MAC-type
// ranges apart.
constexpr bool Overlap(TypeRange a, TypeRange b) { return a.First <= b.Last && b.First <= a.Last; }
template <size_t N>
constexpr bool IdsListedOnce(const std::array<TestRow, N>& rows) {
  for (size_t i = 0; i < N; ++i)
    for (size_t j = i + 1; j < N; ++j)
      if (rows[i].Id == rows[j].Id && Overlap(rows[i].Types, rows[j].Types)) return false;
  return true;
}
static_assert(IdsListedOnce(kTestRows));
static_assert(std::ranges::none_of(kTestRows, [](const TestRow& row) {
  return std::ranges::any_of(kFirmwareProofTests,
                             [&](const TestRow& first) { return first.Id == row.Id; });
}));

bool Lists(const TestRow& row, HWX_MAC_TYPE type, const ListFacts& facts) {
  return row.Types.Holds(type) && (row.Fact == nullptr || facts.*row.Fact);
}

bool HasNvm(HWX_ADAPTER_HANDLE handle, HWX_MAC_TYPE type) {
  return type != HWX_MAC_TYPE_TAVI_T127 &&
         HwxGetFlashProgrammingMode(handle) != HWX_NO_FLASH_DETECTED;
}

bool ManageabilityEnabled(HWX_ADAPTER_HANDLE handle) {
  if (!_DiaxTaviIsDeviceIdMrxCapable(handle->VendorInfo.Device) ||
      !_HwxTaviIsBorunOnboardNvmFlash(handle))
    return false;
  UINT16 word = 0;
  HwxReadEeprom16(handle, kManageabilityWord, &word);
  return (word & kManageabilityBits) == kManageabilityBits;
}

// The facts besides the NVM's, asked only while the firmware lets the PHY
// be reset.
void AddListFacts(const DIAX_ADAPTER_NODE& node, HWX_MAC_TYPE type, ListFacts& facts) {
  const HWX_ADAPTER_HANDLE handle = node.AdapterHandle;
  const gorv_hw& hw = *_HwxTaviSharedCode(handle);
  const bool copper = HwxGetMediaType(handle) == HWX_MEDIA_TYPE_COPPER;
  const HWX_LINK_MODE mode = HwxGetLinkMode(handle);
  const bool sgmii = mode == HWX_TAVI_LINK_MODE_SGMII;
  const auto offload = [handle](UINT32 mask) { return HwxIsOffloadCapable(handle, mask) != FALSE; };
  facts.Copper = copper;
  facts.ServerPhyLoopback = (sgmii && (_HwxTaviIsSfpModulePlugged(handle) || copper)) ||
                            mode == HWX_TAVI_LINK_MODE_COPPER || mode == HWX_TAVI_LINK_MODE_SERDES;
  facts.ExternalLoopback = ((copper && type > HWX_MAC_TYPE_TAVI_T105) ||
                            node.HwxDevice.DeviceId == GORV_DEV_ID_EXTERNAL_LOOPBACK_1000) &&
                           (type != HWX_MAC_TYPE_TAVI_T125 || sgmii);
  facts.Manageability = ManageabilityEnabled(handle);
  facts.QueuePartition = (type >= HWX_MAC_TYPE_TAVI_T121 && type <= HWX_MAC_TYPE_TAVI_T125) ||
                         hw.mac.type == gorv_jsh6lan;
  facts.ZqPhy = hw.phy.type == gorv_phy_zq;
  facts.MacSec = offload(HWX_OFFLOAD_MACSEC);
  facts.IpSec = offload(HWX_OFFLOAD_IPSEC);
  facts.IpSecTso = offload(HWX_OFFLOAD_IPSEC | HWX_OFFLOAD_TSO);
  facts.TimeSync = offload(HWX_OFFLOAD_TIMESYNC);
  facts.Rss = offload(HWX_OFFLOAD_RSS);
  facts.Tuple = offload(HWX_OFFLOAD_5TUPLE);
  facts.CopperLinkMode = mode == HWX_TAVI_LINK_MODE_COPPER;
}

// Advertised by default: 10 and 100 half and full, 1000 full.
constexpr auto kDefaultSpeeds = static_cast<HWX_SPEED_DUPLEX>(
    HWX_SPEED_DUPLEX_10_HALF | HWX_SPEED_DUPLEX_10_FULL | HWX_SPEED_DUPLEX_100_HALF |
    HWX_SPEED_DUPLEX_100_FULL | HWX_SPEED_DUPLEX_1000_FULL);

// The adapter layer's statistics record behind a block of the family's size.
static_assert(sizeof(gorv_hw_stats) == DIAX_TAVI_HW_STATS_SIZE);
const gorv_hw_stats& Statistics(const void* block) {
  return *static_cast<const gorv_hw_stats*>(block);
}

}  // namespace

HWX_STATUS _DiaxTaviInitFuncPointers(DIAX_ADAPTER_NODE* node) {
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  // The table describes adapters that module 0's own code opened; another
  // family answering for module 0's devices carries no 1G record to read.
  if (_HwxTaviInterface(handle) == nullptr) return HWX_STATUS_DEVICE_NOT_SUPPORTED_BY_MODULE;
  const HWX_MAC_TYPE type = HwxGetMacType(handle);
  const FillerFacts facts = FillerFactsOf(handle, type);
  Table& table = node->FunctionTable;
  for (const SlotRow& row : kSlotRows)
    if (Holds(row, type, facts)) row.Fill(table);
  if (!facts.CopperFull) return HWX_STATUS_SUCCESS;
  if (const CableRow* cable = CableRowOf(type, _HwxTaviSharedCode(handle)->phy.type)) {
    table.DiaxFuncGetCableQuality = cable->CableQuality;
    table.DiaxFuncTestTdr = cable->Tdr;
  }
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _DiaxTaviAllocateHwStats(DIAX_ADAPTER_NODE* node) {
  if (node == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  node->HardwareStats = _HwxAllocateMemory(DIAX_TAVI_HW_STATS_SIZE, __FILE__, __LINE__);
  return HWX_STATUS_SUCCESS;
}

// PHY loopback unless full initialisation finds better; an FPGA part always
// loops in its PHY and the vnq chipset parts always in the MAC.
HWX_STATUS _DiaxTaviAdapterSpecificInit(DIAX_ADAPTER_NODE* node, UINT32 initFlags) {
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  const HWX_MAC_TYPE type = HwxGetMacType(handle);
  HWX_LOOPBACK_MODE mode = HWX_LOOPBACK_MODE_PHY;
  if ((initFlags & HWX_INIT_FLAG_TXRX) != 0) {
    if (DiaxIsTestSupported(node, DIAX_TEST_PHY_LOOPBACK) != TRUE)
      mode = HWX_LOOPBACK_MODE_MAC;
    else if (HwxGetMediaType(handle) != HWX_MEDIA_TYPE_COPPER)
      mode = type == HWX_MAC_TYPE_TAVI_T105 || type == HWX_MAC_TYPE_TAVI_T106
                 ? HWX_LOOPBACK_MODE_PHY
                 : HWX_LOOPBACK_MODE_TRANSCEIVER;
    else if (HwxGetLinkMode(handle) == HWX_TAVI_LINK_MODE_SGMII)
      mode = HWX_LOOPBACK_MODE_MAC;
  }
  if (_HwxTaviSharedCode(handle)->mac.is_fpga) mode = HWX_LOOPBACK_MODE_PHY;
  if (type >= HWX_MAC_TYPE_TAVI_VNQ && type <= HWX_MAC_TYPE_TAVI_VNQ_WKS)
    mode = HWX_LOOPBACK_MODE_MAC;
  node->PreferredLoopbackMode = mode;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _DiaxTaviGetDefaultLinkSettings(DIAX_ADAPTER_NODE*, HWX_LINK_SETTINGS* settings) {
  settings->AutoNegEnabled = TRUE;
  settings->AutoNegAdvertisedSpeedDuplex = kDefaultSpeeds;
  settings->AutoNegAdvertisedFlowControl = HWX_FLOW_CONTROL_RX_PAUSE;
  settings->ForcedSpeedDuplex = HWX_SPEED_DUPLEX_NONE;
  settings->LoopbackMode = HWX_LOOPBACK_MODE_NONE;
  return HWX_STATUS_SUCCESS;
}

// The engine's transmit count becomes the hardware's, refreshed just before.
HWX_STATUS _DiaxTaviUpdateTxStats(DIAX_ADAPTER_NODE* node) {
  HwxUpdateTxRxStatistics(node->AdapterHandle, TRUE, FALSE);
  node->DiagsStats.PacketsSent = _HwxTaviInterface(node->AdapterHandle)->HwStats.tpt;
  return HWX_STATUS_SUCCESS;
}

// The three counters are copied whatever the read answered; the other
// fields are the caller's.
HWX_STATUS _DiaxTaviGetIeeeStats(DIAX_ADAPTER_NODE* node, DIAX_IEEE_STATS* stats) {
  if (node->HardwareStats == nullptr) return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
  const HWX_STATUS status =
      HwxGetAdapterStatistics(node->AdapterHandle, node->HardwareStats, DIAX_TAVI_HW_STATS_SIZE);
  const gorv_hw_stats& hw = Statistics(node->HardwareStats);
  stats->GoodPacketsReceived = hw.gprc;
  stats->CrcErrors = hw.crcerrs;
  stats->MissedPackets = hw.mpc;
  return status;
}

// A failed read, also for want of a block, leaves the record zero.
HWX_STATUS _DiaxTaviGetBasicHwStats(DIAX_ADAPTER_NODE* node, DIAX_BASIC_HW_STATS* stats) {
  if (node == nullptr || stats == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  *stats = {};
  if (HwxGetAdapterStatistics(node->AdapterHandle, node->HardwareStats, DIAX_TAVI_HW_STATS_SIZE) !=
      HWX_STATUS_SUCCESS)
    return _DiaxMakeCode(DIAX_OPERATOR_TERMINATION);
  const gorv_hw_stats& hw = Statistics(node->HardwareStats);
  stats->MissedPackets = hw.mpc;
  stats->CrcErrors = hw.crcerrs;
  stats->ReceiveErrors = hw.symerrs;
  stats->GoodPacketsReceived = hw.gprc;
  stats->GoodPacketsTransmitted = hw.gptc;
  stats->TotalPacketsReceived = hw.tpr;
  stats->TotalPacketsTransmitted = hw.tpt;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _DiaxTaviGetTotalBytesReceived(DIAX_ADAPTER_NODE* node, UINT64* bytes) {
  const HWX_GORV_INTERFACE* family = _HwxTaviInterface(node->AdapterHandle);
  if (family == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  *bytes = family->HwStats.tor;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _DiaxTaviGetTotalBytesTransmitted(DIAX_ADAPTER_NODE* node, UINT64* bytes) {
  const HWX_GORV_INTERFACE* family = _HwxTaviInterface(node->AdapterHandle);
  if (family == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  *bytes = family->HwStats.tot;
  return HWX_STATUS_SUCCESS;
}

// Every id is counted; only those within the caller's room are stored. The
// flash test is never listed: no slot of the family holds one.
HWX_STATUS _DiaxTaviGetSupportedTests(DIAX_ADAPTER_NODE* node, UINT32* count, UINT32* testIds) {
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  const HWX_MAC_TYPE type = HwxGetMacType(handle);
  const UINT32 capacity = *count;
  UINT32 listed = 0;
  const auto append = [&](const TestRow& row) {
    if (listed < capacity) testIds[listed] = row.Id;
    ++listed;
  };
  ListFacts facts{};
  facts.Nvm = HasNvm(handle, type);
  for (const TestRow& row : kFirmwareProofTests)
    if (Lists(row, type, facts)) append(row);
  if (!HwxCheckIfPhyResetIsBlocked(handle)) {
    AddListFacts(*node, type, facts);
    for (const TestRow& row : kTestRows)
      if (Lists(row, type, facts)) append(row);
  }
  *count = listed;
  return listed > capacity ? HWX_STATUS_NOT_ENOUGH_SPACE : HWX_STATUS_SUCCESS;
}
