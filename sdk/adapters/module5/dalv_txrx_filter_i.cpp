// The 40G adapter layer's statistics, VLAN set-ups and receive filters.
// Statistics are the device's free-running counters read relative to a
// base taken at the last clear, so clearing needs no hardware action. VLAN
// filters, MAC filters and promiscuous modes are firmware commands on the
// function's main VSI; the store-bad-packets switch is a register.
#include <cstddef>
#include <cstring>

#include "adapters_i.h"
#include "device_ops_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxtxrx.h"
#include "module5/dalv_adminq_i.h"
#include "module5/dalv_aq_phy.h"
#include "module5/dalv_aq_switch.h"
#include "module5/dalv_binding.h"
#include "module5/dalv_common.h"
#include "module5/dalv_i.h"
#include "module5/dalv_regs.h"
#include "module5/dalv_txrx_i.h"

namespace {

// Masks for HwxMaskedDebugPrint, one for each group of messages in this file. They only label
// trace output, so no control flow depends on them.
constexpr UINT32 kAreaEntry = HWX_DEBUG_MASK_ENTRY;
constexpr UINT32 kAreaVsi = 0x800800;
constexpr UINT32 kAreaVsiRead = HWX_DEBUG_MASK_RESOURCES;
constexpr UINT32 kAreaFilters = 0x18;
constexpr UINT32 kAreaLink = 0x2000;

// ---------------------------------------------------------------------------
// The counter table.

// Where a row's register offset comes from: the LAN port x 8, the VSI
// number x 8, or the VSI number x 4.
enum class Scale : UINT8 { kPort, kVsi, kVsiWord };

// Which reads take a row.
constexpr UINT8 kReceive = 0x1;   // the update's receive part
// The three selections are separate bits, so one call to ComputeRows can take several at once: 0x1
// | 0x2 = 0x3 reads the receive and transmit rows and leaves the full-only rows alone.
constexpr UINT8 kTransmit = 0x2;  // the update's transmit part
constexpr UINT8 kFull = 0x4;      // the full read only

// count counters from base, stride bytes apart, into consecutive 64-bit
// members from member (a byte offset into DALV_HW_STATS); a pair has its
// high register 4 bytes above its low one.
struct CounterRow {
  // Register address of the row's first counter for port 0 or VSI 0; ComputeRows adds the scaled
  // port or VSI number to it.
  UINT32 base;
  Scale scale;
  // Distance between the registers of neighbouring counters in the row. Rows with a single counter
  // carry 0 here, as the stride is then multiplied by index 0 only.
  UINT32 stride;
  UINT8 count;
  // False marks a 32-bit counter. The flag also decides how a reading below its base is treated,
  // so a wrong value here spoils the arithmetic after a wrap as well as the upper half.
  bool pair;
  // Byte offset of the first 64-bit member. Counter i of the row lands 8 * i bytes further on,
  // whatever the register's own width.
  size_t member;
  UINT8 reads;
};

// Gives a member's offset rather than a pointer, because the same row addresses both HwStats and
// HwStatsBase.
#define STAT_MEMBER(field) offsetof(DALV_HW_STATS, field)

// A row with a count above 1 relies on the layout of DALV_HW_STATS: its members must be adjacent
// UINT64s in register order. A count of 3 starting at rx_unicast fills the members at offsets +0,
// +8 and +16, so reordering or inserting members there would silently redirect counters. Adding a
// counter needs only a new row.
constexpr CounterRow kCounters[] = {
    {DALV_STAT_PORT_RX_BYTES, Scale::kPort, 0, 1, true, STAT_MEMBER(Port.eth.rx_bytes), kReceive},
    {DALV_STAT_PORT_RX_UNICAST, Scale::kPort, DALV_STAT_GROUP_STRIDE, 3, true,
     STAT_MEMBER(Port.eth.rx_unicast), kReceive},
    {DALV_STAT_PORT_RX_DISCARDS, Scale::kPort, 0, 1, false, STAT_MEMBER(Port.eth.rx_discards),
     kReceive},
    {DALV_STAT_PORT_RX_SIZE_64, Scale::kPort, DALV_STAT_GROUP_STRIDE, 5, true,
     STAT_MEMBER(Port.rx_size_64), kReceive},
    {DALV_STAT_PORT_RX_SIZE_BIG, Scale::kPort, 0, 1, true, STAT_MEMBER(Port.rx_size_big), kReceive},
    {DALV_STAT_VSI_RX_BYTES, Scale::kVsi, 0, 1, true, STAT_MEMBER(Vsi.rx_bytes), kReceive},
    {DALV_STAT_VSI_RX_UNICAST, Scale::kVsi, DALV_STAT_VSI_GROUP_STRIDE, 3, true,
     STAT_MEMBER(Vsi.rx_unicast), kReceive},
    {DALV_STAT_VSI_RX_DISCARDS, Scale::kVsi, 0, 1, false, STAT_MEMBER(Vsi.rx_discards), kReceive},
    {DALV_STAT_VSI_RX_UNKNOWN_PROTOCOL, Scale::kVsi, 0, 1, false,
     STAT_MEMBER(Vsi.rx_unknown_protocol), kReceive},
    {DALV_STAT_PORT_TX_BYTES, Scale::kPort, 0, 1, true, STAT_MEMBER(Port.eth.tx_bytes), kTransmit},
    {DALV_STAT_PORT_TX_UNICAST, Scale::kPort, DALV_STAT_GROUP_STRIDE, 3, true,
     STAT_MEMBER(Port.eth.tx_unicast), kTransmit},
    {DALV_STAT_PORT_TX_DISCARDS, Scale::kPort, 0, 1, false, STAT_MEMBER(Port.eth.tx_discards),
     kTransmit},
    {DALV_STAT_PORT_TX_SIZE_64, Scale::kPort, DALV_STAT_GROUP_STRIDE, 5, true,
     STAT_MEMBER(Port.tx_size_64), kTransmit},
    {DALV_STAT_PORT_TX_SIZE_BIG, Scale::kPort, 0, 1, true, STAT_MEMBER(Port.tx_size_big),
     kTransmit},
    {DALV_STAT_VSI_TX_BYTES, Scale::kVsi, 0, 1, true, STAT_MEMBER(Vsi.tx_bytes), kTransmit},
    {DALV_STAT_VSI_TX_UNICAST, Scale::kVsi, DALV_STAT_VSI_GROUP_STRIDE, 3, true,
     STAT_MEMBER(Vsi.tx_unicast), kTransmit},
    {DALV_STAT_VSI_TX_ERRORS, Scale::kVsiWord, 0, 1, false, STAT_MEMBER(Vsi.tx_errors), kTransmit},
    {DALV_STAT_PORT_LINK_XON_TX, Scale::kPort, 0, 1, false, STAT_MEMBER(Port.link_xon_tx), kFull},
    {DALV_STAT_PORT_LINK_XOFF_TX, Scale::kPort, 0, 1, false, STAT_MEMBER(Port.link_xoff_tx), kFull},
    {DALV_STAT_PORT_CRC_ERRORS, Scale::kPort, 0, 1, false, STAT_MEMBER(Port.crc_errors), kFull},
    {DALV_STAT_PORT_ILLEGAL_BYTES, Scale::kPort, 0, 1, false, STAT_MEMBER(Port.illegal_bytes),
     kFull},
    {DALV_STAT_PORT_ERROR_BYTES, Scale::kPort, 0, 1, false, STAT_MEMBER(Port.error_bytes), kFull},
    {DALV_STAT_PORT_SHORT_DROPPED, Scale::kPort, 0, 1, false,
     STAT_MEMBER(Port.mac_short_packet_dropped), kFull},
    {DALV_STAT_PORT_LOCAL_FAULTS, Scale::kPort, 0, 1, false, STAT_MEMBER(Port.mac_local_faults),
     kFull},
    {DALV_STAT_PORT_REMOTE_FAULTS, Scale::kPort, 0, 1, false, STAT_MEMBER(Port.mac_remote_faults),
     kFull},
    {DALV_STAT_PORT_LENGTH_ERRORS, Scale::kPort, 0, 1, false, STAT_MEMBER(Port.rx_length_errors),
     kFull},
    {DALV_STAT_PORT_UNDERSIZE, Scale::kPort, 0, 1, false, STAT_MEMBER(Port.rx_undersize), kFull},
    {DALV_STAT_PORT_FRAGMENTS, Scale::kPort, 0, 1, false, STAT_MEMBER(Port.rx_fragments), kFull},
    {DALV_STAT_PORT_OVERSIZE, Scale::kPort, 0, 1, false, STAT_MEMBER(Port.rx_oversize), kFull},
    {DALV_STAT_PORT_JABBER, Scale::kPort, 0, 1, false, STAT_MEMBER(Port.rx_jabber), kFull},
    {DALV_STAT_PORT_LINK_XON_RX, Scale::kPort, 0, 1, false, STAT_MEMBER(Port.link_xon_rx), kFull},
    {DALV_STAT_PORT_LINK_XOFF_RX, Scale::kPort, 0, 1, false, STAT_MEMBER(Port.link_xoff_rx), kFull},
    {DALV_STAT_PORT_PRIORITY_XON_RX, Scale::kPort, DALV_STAT_GROUP_STRIDE, 8, false,
     STAT_MEMBER(Port.priority_xon_rx), kFull},
    {DALV_STAT_PORT_PRIORITY_XOFF_RX, Scale::kPort, DALV_STAT_GROUP_STRIDE, 8, false,
     STAT_MEMBER(Port.priority_xoff_rx), kFull},
    {DALV_STAT_PORT_PRIORITY_XON_2_XOFF, Scale::kPort, DALV_STAT_GROUP_STRIDE, 8, false,
     STAT_MEMBER(Port.priority_xon_2_xoff), kFull},
    {DALV_STAT_PORT_PRIORITY_XON_TX, Scale::kPort, DALV_STAT_GROUP_STRIDE, 8, false,
     STAT_MEMBER(Port.priority_xon_tx), kFull},
    {DALV_STAT_PORT_PRIORITY_XOFF_TX, Scale::kPort, DALV_STAT_GROUP_STRIDE, 8, false,
     STAT_MEMBER(Port.priority_xoff_tx), kFull},
};

#undef STAT_MEMBER

// Serves both as the smallest buffer a statistics caller may pass and as the length copied into
// it.
constexpr UINT32 kStatsBytes = sizeof(DALV_HW_STATS);

// The offset has to be that of a UINT64 member, as the result is read and written as one. All
// offsets come from kCounters, plus whole multiples of 8.
UINT64& Member(DALV_HW_STATS& stats, size_t offset) {
  return *reinterpret_cast<UINT64*>(reinterpret_cast<UINT8*>(&stats) + offset);
}

// Computes every counter of the rows the reads select.
void ComputeRows(HWX_ADAPTER_HANDLE handle, UINT8 reads) {
  // Walks the whole table and writes each selected counter, relative to its base, into HwStats.
  // Members of rows that are not selected keep the value of their last read.
  HWX_DALV_INTERFACE* dalv = _HwxDalvInterface(handle);
  const UINT32 port = _HwxDalvGetLanPort(handle) * DALV_STAT_PORT_STRIDE;
  // Taken from the cached VSI context, so that context must already hold the main VSI's number
  // when statistics are read.
  const UINT32 vsi = dalv->VsiCtx.vsi_number;
  for (const CounterRow& row : kCounters) {
    // One shared bit is enough to select a row; with reads equal to 0 no register is touched.
    if ((row.reads & reads) == 0) continue;
    // By the scales described at the enum, VSI 5 gives an offset of 40 for kVsi and 20 for
    // kVsiWord, while a port row ignores the VSI number altogether.
    const UINT32 offset = row.scale == Scale::kPort  ? port
                          : row.scale == Scale::kVsi ? vsi * DALV_STAT_VSI_STRIDE
                                                     : vsi * DALV_STAT_VSI_WORD_STRIDE;
    for (UINT32 index = 0; index < row.count; ++index) {
      // For the second counter of a row on port 1 this is the base, plus one port stride, plus one
      // row stride.
      const UINT32 low = row.base + offset + index * row.stride;
      // Steps by the width of the member and not by the register stride, since the results are
      // packed while the registers are spread out.
      const size_t member = row.member + index * sizeof(UINT64);
      // A high register of 0 tells _HwxDalvComputeStat that the counter is 32 bits wide, so the
      // pair flag travels on as an address or its absence.
      _HwxDalvComputeStat(handle, low, row.pair ? low + DALV_STAT_HIGH_HALF : 0,
                          &Member(dalv->HwStats, member), Member(dalv->HwStatsBase, member));
    }
  }
}

// ---------------------------------------------------------------------------
// VLAN set-ups and filters.

constexpr UINT32 kRangeFilters = 127;
// Element flags for a MAC and VLAN filter. A perfect match alone compares both address and VLAN;
// together with the ignore-VLAN bit (0x1 | 0x4 = 0x5) only the address counts.
constexpr UINT16 kElementPerfect = 0x1;
constexpr UINT16 kElementIgnoreVlan = 0x4;
// Section masks name the parts of the VSI's info that an update carries. The two differ by 0x2,
// the security section, which must be marked whenever sec_flags is changed.
constexpr UINT16 kSectionsSwitchVlan = 0x5;
constexpr UINT16 kSectionsSwitchSecurityVlan = 0x7;
constexpr UINT8 kPortVlanTaggedAndUntagged = 0x3;
constexpr UINT8 kPortVlanInsertAndStrip = 0x1F;
constexpr UINT8 kAntiSpoofMacAndVlan = 0x06;
// One past the last VLAN of the range set-up: 127 filters starting at VLAN 1 end at 127. It has to
// change together with kRangeFilters.
constexpr UINT32 kVlanIdLimit = 128;
constexpr const CHAR* kVsiSetupFailed = "%s: Error - failed to setup VSI loopback (SC %d)\n";

// The set-up's count filter elements: the address with VLAN first + i,
// perfect match.
template <typename Element>
void FillElements(Element* elements, const UINT8* mac, UINT16 first, UINT32 count) {
  // Writes only the address, the tag and the flags; the other fields stay as the caller's zero
  // initialisation left them.
  for (UINT32 index = 0; index < count; ++index) {
    std::memcpy(elements[index].mac_addr, mac, sizeof elements[index].mac_addr);
    // With first = 1 and count = 127 the tags run from 1 to 127; a port VLAN has count = 1 and
    // gets exactly its own tag.
    elements[index].vlan_tag = static_cast<UINT16>(first + index);
    elements[index].flags = kElementPerfect;
  }
}

// Builds the same address and VLAN elements as AddFilters, so a removal matches only if it is
// given the address, first tag and count of the add.
dalv_status_code RemoveFilters(dalv_hw* hw, UINT16 seid, const UINT8* mac, UINT16 first,
                               UINT32 count) {
  // The array has a fixed size, so count must not exceed kRangeFilters. The callers here pass
  // either 1 or 127.
  dalv_aqc_remove_macvlan_element_data elements[kRangeFilters] = {};
  FillElements(elements, mac, first, count);
  return dalv_aq_remove_macvlan(hw, seid, elements, static_cast<UINT16>(count), nullptr);
}

// Sends all elements in one admin queue command, so a range of 127 VLANs costs a single call.
dalv_status_code AddFilters(dalv_hw* hw, UINT16 seid, const UINT8* mac, UINT16 first,
                            UINT32 count) {
  dalv_aqc_add_macvlan_element_data elements[kRangeFilters] = {};
  FillElements(elements, mac, first, count);
  return dalv_aq_add_macvlan(hw, seid, elements, static_cast<UINT16>(count), nullptr);
}

// Turns the admin queue's code into an HWX_STATUS and traces the failure, so that callers can
// return the result directly.
HWX_STATUS UpdateVsi(dalv_hw* hw, dalv_vsi_context* context) {
  const dalv_status_code status = dalv_aq_update_vsi_params(hw, context, nullptr);
  if (status == DALV_SUCCESS) return HWX_STATUS_SUCCESS;
  HwxMaskedDebugPrint(kAreaVsi, kVsiSetupFailed, "_HwxDalvSetupVlanFilteringEx", status);
  return HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED;
}

// The port VLAN given up: its VSI takes tagged and untagged frames again.
HWX_STATUS ReleasePortVlan(HWX_DALV_INTERFACE* dalv) {
  // Finishes the disabling of a port VLAN after its filter has been removed: read the VSI, change
  // the VLAN handling, write it back.
  dalv_hw* hw = &dalv->Shared;
  // The fresh read replaces the cached context, so the update starts from what the device holds
  // and changes just the fields set below.
  if (dalv_aq_get_vsi_params(hw, &dalv->VsiCtx, nullptr) != DALV_SUCCESS)
    return HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED;
  // Set after the read, which overwrites the whole context; only the switch and VLAN sections are
  // sent back.
  dalv->VsiCtx.info.valid_sections = kSectionsSwitchVlan;
  dalv->VsiCtx.info.port_vlan_flags = kPortVlanTaggedAndUntagged;
  const HWX_STATUS status = UpdateVsi(hw, &dalv->VsiCtx);
  if (status != HWX_STATUS_SUCCESS) return status;
  // Cleared only once the device has accepted the update. After a failure the flag still says
  // enabled, and a further disable goes through the removal again.
  dalv->VlanRangeEnabled = FALSE;
  return HWX_STATUS_SUCCESS;
}

}  // namespace

// ---------------------------------------------------------------------------
// Statistics.

// A counter that reads below its base changed behind the base: a 32-bit
// register wrapped, so the difference mod 2^32 is the events since the
// clear; a 64-bit pair does not wrap in practice, so it was reset and its
// value is those events.
void _HwxDalvComputeStat(HWX_ADAPTER_HANDLE Handle, UINT32 RegLow, UINT32 RegHigh, UINT64* Stat,
                         UINT64 StatBase) {
  dalv_hw* hw = _HwxDalvHw(Handle);
  // Widened to 64 bits before the high half is merged in. A low half of 2 and a high half of 1
  // give 0x100000002.
  UINT64 value = dalv_rd32(hw, RegLow);
  if (RegHigh != 0) value |= UINT64{dalv_rd32(hw, RegHigh)} << 32;
  // Three cases follow. At or above the base, the plain difference counts: 150 against a base of
  // 100 gives 50. A 32-bit counter at 0x10 with a base of 0xFFFFFFF0 has wrapped, and the cast
  // gives 0x20, so 32 events. A 64-bit pair at 120 with a base of 5000 was reset and gives 120.
  if (value >= StatBase)
    *Stat = value - StatBase;
  else if (RegHigh == 0)
    *Stat = static_cast<UINT32>(value - StatBase);
  else
    *Stat = value;
}

// Turns the two switches into a selection of rows. With both FALSE nothing is read, and the
// members that only the full read covers are not refreshed by any combination.
HWX_STATUS _HwxDalvUpdateTxRxStatistics(HWX_ADAPTER_HANDLE Handle, BOOLEAN TxStats,
                                        BOOLEAN RxStats) {
  ComputeRows(Handle, static_cast<UINT8>((TxStats ? kTransmit : 0) | (RxStats ? kReceive : 0)));
  return HWX_STATUS_SUCCESS;
}

// Refreshes the three groups of rows in HwStats and then copies the structure out whole, so the
// caller gets counts since the last clear.
HWX_STATUS _HwxDalvGetAdapterStatistics(HWX_ADAPTER_HANDLE Handle, void* StatisticsBuffer,
                                        UINT32 BufferSizeInBytes) {
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  // The size is checked before the pointer, so a null buffer with size 0 is reported as too small
  // rather than as an invalid parameter.
  if (BufferSizeInBytes < kStatsBytes)
    status = HWX_STATUS_NOT_ENOUGH_SPACE;
  else if (StatisticsBuffer == nullptr)
    status = HWX_STATUS_INVALID_PARAMETER;
  if (status != HWX_STATUS_SUCCESS || !_HwxIsHandleValidFunc(Handle, __FILE__, __LINE__))
    return status;
  // Together with the kFull pass on the next line this covers each row of kCounters exactly once.
  _HwxDalvUpdateTxRxStatistics(Handle, TRUE, TRUE);
  ComputeRows(Handle, kFull);
  std::memcpy(StatisticsBuffer, &_HwxDalvInterface(Handle)->HwStats, kStatsBytes);
  return status;
}

// Starts counting afresh by moving the base, without resetting a register.
HWX_STATUS _HwxDalvClearAdapterStatistics(HWX_ADAPTER_HANDLE Handle) {
  HWX_DALV_INTERFACE* dalv = _HwxDalvInterface(Handle);
  dalv->HwStats = {};
  // The base has to be zero before the read below: each counter then comes out as its raw register
  // value, which is just what the new base needs. With the old base still in place, differences
  // would be stored as the base.
  dalv->HwStatsBase = {};
  // Writing into HwStatsBase is sound here because the copy is the read's last step, after all
  // rows have been computed against the zeroed base.
  _HwxDalvGetAdapterStatistics(Handle, &dalv->HwStatsBase, kStatsBytes);
  // The read left raw values in HwStats; they are dropped so that the counts start from zero.
  dalv->HwStats = {};
  return HWX_STATUS_SUCCESS;
}

// Reads the one CRC error register directly instead of going through the full table, for callers
// that need just this count.
UINT32 _HwxDalvGetHwStatFailures(HWX_ADAPTER_HANDLE Handle) {
  HWX_DALV_INTERFACE* dalv = _HwxDalvInterface(Handle);
  const UINT32 reg = DALV_STAT_PORT_CRC_ERRORS + _HwxDalvGetLanPort(Handle) * DALV_STAT_PORT_STRIDE;
  dalv->HwStats.Port.crc_errors = dalv_rd32(&dalv->Shared, reg);
  // Narrowing the difference to 32 bits also covers a wrapped register: a reading of 3 against a
  // base of 0xFFFFFFFE gives 5.
  return static_cast<UINT32>(dalv->HwStats.Port.crc_errors - dalv->HwStatsBase.Port.crc_errors);
}

// ---------------------------------------------------------------------------
// VLANs.

HWX_STATUS _HwxDalvSetupVlanFiltering(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  // The plain set-up is the range form with first tag 1, which covers VLANs 1 to 127.
  return _HwxDalvSetupVlanFilteringEx(Handle, Enable, FALSE, 1);
}

// Removes the installed filters first, if there are any, then on enable updates the VSI and adds
// the new filters. Only a flag records that filters are installed, not which ones, so a call that
// follows an enable must pass the same VlanTag and IsPortVlan for the removal to match.
HWX_STATUS _HwxDalvSetupVlanFilteringEx(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable,
                                        BOOLEAN IsPortVlan, UINT16 VlanTag) {
  HwxMaskedDebugPrint(kAreaEntry, "Entering: %s\n", __func__);
  HWX_DALV_INTERFACE* dalv = _HwxDalvInterface(Handle);
  dalv_hw* hw = &dalv->Shared;
  // Done for disabling as well as enabling, and ahead of every early return below.
  hwxdev::HwxSetRxDescriptorType(Handle, HWX_DESC_ADVANCED);
  UINT8 mac[6] = {};
  // Each filter pairs the adapter's own address with a VLAN, so without the address neither a
  // removal nor an add can be built.
  HWX_STATUS status = hwxdev::HwxReadAdapterMacAddress(Handle, mac);
  if (status != HWX_STATUS_SUCCESS) return status;
  const UINT32 count = IsPortVlan ? 1 : kRangeFilters;
  const auto seid = static_cast<UINT16>(dalv->VsiSeid);

  if (dalv->VlanRangeEnabled) {
    // Sent for enable as well, so that a repeated enable replaces the old filters instead of
    // adding to them.
    const dalv_status_code removed = RemoveFilters(hw, seid, mac, VlanTag, count);
    // A port VLAN also changed how the VSI tags frames, so giving it up needs a VSI update, which
    // the range form does not.
    if (!Enable && IsPortVlan) return ReleasePortVlan(dalv);
    dalv->VlanRangeEnabled = FALSE;
    if (removed != DALV_SUCCESS) {
      HwxMaskedDebugPrint(kAreaFilters, "Unable to disable VLAN tagging\n");
      // When enabling, a failed removal does not stop the new set-up. The failure stays in status
      // and is what the last line returns, even if everything after it succeeds.
      status = HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED;
      if (!Enable) return status;
    }
  }
  // Reached on a disable when nothing was installed or when the range's removal succeeded; both
  // count as success.
  if (!Enable) return status;

  dalv_vsi_context& context = dalv->VsiCtx;
  // The update command finds its VSI through the context's seid.
  context.seid = seid;
  if (IsPortVlan) {
    // A port VLAN leaves the security section out of the update, so the device keeps its
    // anti-spoof settings.
    context.info.valid_sections = kSectionsSwitchVlan;
    context.info.port_vlan_flags = kPortVlanInsertAndStrip;
    context.info.pvid = VlanTag;
  } else {
    // Added to the flags already in the cached context, so other security bits are sent back as
    // they were.
    context.info.sec_flags |= kAntiSpoofMacAndVlan;
    context.info.valid_sections = kSectionsSwitchSecurityVlan;
    context.info.port_vlan_flags = kPortVlanTaggedAndUntagged;
  }
  // The VSI is configured before its filters go in. If the update is refused, no filter is added
  // and VlanRangeEnabled is FALSE at this point.
  const HWX_STATUS updated = UpdateVsi(hw, &context);
  if (updated != HWX_STATUS_SUCCESS) return updated;
  // A refused add leaves the range uninstalled, which the caller learns.
  if (AddFilters(hw, seid, mac, VlanTag, count) != DALV_SUCCESS)
    return HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED;
  // Set last, once both the VSI and the filters are in place, as the next call uses it to decide
  // whether there is something to remove.
  dalv->VlanRangeEnabled = TRUE;
  return status;
}

BOOLEAN _HwxDalvIsVlanIdEnabled(HWX_ADAPTER_HANDLE Handle, UINT32 VlanId) {
  // Answers from the flag without asking the device; 128 and above lie outside the range and are
  // FALSE whatever the flag says.
  return VlanId < kVlanIdLimit ? _HwxDalvInterface(Handle)->VlanRangeEnabled : FALSE;
}

// Replaces the tag of a port VLAN in a read, change and write of the VSI. The MAC and VLAN filters
// are not touched.
HWX_STATUS _HwxDalvChangeVlanTag(HWX_ADAPTER_HANDLE Handle, UINT16 Tag) {
  HWX_DALV_INTERFACE* dalv = _HwxDalvInterface(Handle);
  dalv_hw* hw = &dalv->Shared;
  dalv_status_code status = dalv_aq_get_vsi_params(hw, &dalv->VsiCtx, nullptr);
  if (status != DALV_SUCCESS) {
    HwxMaskedDebugPrint(kAreaVsiRead, "%s: Error - failed to read VSI configuration (SC %d)\n",
                        "_HwxDalvChangeVlanTag", status);
    return HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED;
  }
  // The read brings back the device's current VLAN flags, so they go out unchanged together with
  // the new tag, since the whole section is written.
  dalv->VsiCtx.info.valid_sections = kSectionsSwitchVlan;
  dalv->VsiCtx.info.pvid = Tag;
  status = dalv_aq_update_vsi_params(hw, &dalv->VsiCtx, nullptr);
  if (status != DALV_SUCCESS) {
    HwxMaskedDebugPrint(kAreaVsiRead, "%s: Error - failed to setup VSI configuration (SC %d)\n",
                        "_HwxDalvChangeVlanTag", status);
    return HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED;
  }
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Receive filters.

HWX_STATUS _HwxDalvSetMacAddress(HWX_ADAPTER_HANDLE Handle, UINT32 /*Index*/, UINT8* Address) {
  // Adds a filter for the address on every VLAN. Index is ignored, and no filter for an earlier
  // address is removed here.
  HWX_DALV_INTERFACE* dalv = _HwxDalvInterface(Handle);
  dalv_aqc_add_macvlan_element_data element = {};
  std::memcpy(element.mac_addr, Address, sizeof element.mac_addr);
  element.flags = kElementPerfect | kElementIgnoreVlan;
  return dalv_aq_add_macvlan(&dalv->Shared, dalv->VsiCtx.seid, &element, 1, nullptr) == DALV_SUCCESS
             ? HWX_STATUS_SUCCESS
             : HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED;
}

// Broadcast, then unicast, then multicast; the first refusal ends it.
HWX_STATUS _HwxDalvSetPromiscuousMode(HWX_ADAPTER_HANDLE Handle, HWX_PROMISCUOUS_MODE Mode) {
  HWX_DALV_INTERFACE* dalv = _HwxDalvInterface(Handle);
  dalv_hw* hw = &dalv->Shared;
  const auto seid = static_cast<UINT16>(dalv->VsiSeid);
  // Reduces a bit of Mode to TRUE or FALSE, so each call below switches its filter off when the
  // bit is absent as well as on when it is present.
  const auto on = [Mode](UINT32 bit) { return (Mode & bit) != 0 ? TRUE : FALSE; };
  // Each mode is a command of its own and nothing is rolled back: if the unicast command is
  // refused, broadcast keeps the setting just made.
  if (dalv_aq_set_vsi_broadcast(hw, seid, on(HWX_PROMISCUOUS_MODE_BAM), nullptr) != DALV_SUCCESS) {
    HwxMaskedDebugPrint(kAreaFilters,
                        "_HwxDalvSetPromiscueousMode: Failed to set/remove broadcast filters");
    return HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED;
  }
  if (dalv_aq_set_vsi_unicast_promiscuous(hw, seid, on(HWX_PROMISCUOUS_MODE_UPE), nullptr, FALSE) !=
          DALV_SUCCESS ||
      dalv_aq_set_vsi_multicast_promiscuous(hw, seid, on(HWX_PROMISCUOUS_MODE_MPE), nullptr) !=
          DALV_SUCCESS) {
    HwxMaskedDebugPrint(kAreaFilters,
                        "_HwxDalvSetPromiscueousMode: Failed to set/remove unicast filters");
    return HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED;
  }
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxDalvSetStoreBadPacket(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  dalv_hw* hw = _HwxDalvHw(Handle);
  // Read first, so that bits outside the two masks are written back unchanged. Disabling drops
  // only the enable bit, while enabling also drops the bits that must be clear with it.
  UINT32 value = dalv_rd32(hw, DALV_STORE_BAD_PACKETS);
  if (Enable)
    value = (value & ~DALV_STORE_BAD_PACKETS_CLEARED) | DALV_STORE_BAD_PACKETS_ENABLE;
  else
    value &= ~DALV_STORE_BAD_PACKETS_ENABLE;
  dalv_wr32(hw, DALV_STORE_BAD_PACKETS, value);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxDalvReadAdapterMacAddress(HWX_ADAPTER_HANDLE Handle, UINT8* MacAddress) {
  dalv_hw* hw = _HwxDalvHw(Handle);
  // The read is handed to _HwxDalvWithToolsAq as a callable, and that function's result is
  // returned. The lambda maps a driver error to a hardware failure.
  return _HwxDalvWithToolsAq(Handle, [&] {
    return dalv_get_mac_addr(hw, MacAddress) == DALV_SUCCESS ? HWX_STATUS_SUCCESS
                                                             : HWX_STATUS_HARDWARE_FAILURE;
  });
}

// ---------------------------------------------------------------------------
// Default link settings.

HWX_STATUS _HwxDalvSetDefaultLinkSettings(HWX_ADAPTER_HANDLE Handle,
                                          HWX_LINK_SETTINGS* LinkSettings) {
  // Builds the settings from fixed defaults, then refines them with the link capabilities and the
  // PHY's state. The structure is filled even when the PHY cannot be read; only the returned
  // status tells.
  dalv_hw* hw = _HwxDalvHw(Handle);
  HWX_LINK_SETTINGS& settings = *LinkSettings;
  settings = {};
  settings.Size = sizeof(HWX_LINK_SETTINGS);
  settings.AutoNegAdvertisedFlowControl = HWX_FLOW_CONTROL_NONE;
  settings.LoopbackMode = HWX_LOOPBACK_MODE_NONE;
  // A starting value: it lasts on an FPGA and is replaced by the capabilities elsewhere.
  settings.ForcedSpeedDuplex = HWX_SPEED_DUPLEX_10GB_FULL;
  settings.AutoNegEnabled = TRUE;
  settings.WaitForAutoNegToComplete = TRUE;
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  if (hw->mac.is_fpga) {
    settings.AutoNegAdvertisedSpeedDuplex = HWX_SPEED_DUPLEX_1000_FULL;
  } else {
    // A local copy carries the value into and out of the call; it starts as 0 because the
    // structure was just cleared.
    HWX_SPEED_DUPLEX capabilities = settings.AutoNegAdvertisedSpeedDuplex;
    hwxdev::HwxGetLinkCapabilities(Handle, &capabilities);
    settings.AutoNegAdvertisedSpeedDuplex = capabilities;
    settings.ForcedSpeedDuplex = capabilities;
    dalv_aq_get_phy_abilities_resp abilities = {};
    const dalv_status_code read =
        dalv_aq_get_phy_capabilities(hw, FALSE, TRUE, &abilities, nullptr);
    if (read != DALV_SUCCESS) {
      HwxMaskedDebugPrint(kAreaLink, "ERROR: Cannot get PHY abilities - AQ cmd failed 0x%X\n",
                          read);
      // AutoNegEnabled keeps its default of TRUE in this case; it goes to FALSE only when a
      // successful read shows auto-negotiation off.
      status = HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED;
    } else if ((abilities.abilities & DALV_AQ_PHY_AN_ENABLED) == 0) {
      settings.AutoNegEnabled = FALSE;
    }
  }
  HwxMaskedDebugPrint(kAreaLink, "_HwxDalvSetDefaultLinkSettings - link settings:\n");
  HwxMaskedDebugPrint(kAreaLink, " AutoNegEnabled               = %d\n", settings.AutoNegEnabled);
  HwxMaskedDebugPrint(kAreaLink, " AutoNegAdvertisedFlowControl = 0x%X\n",
                      settings.AutoNegAdvertisedFlowControl);
  HwxMaskedDebugPrint(kAreaLink, " AutoNegAdvertisedSpeedDuplex = 0x%X\n",
                      settings.AutoNegAdvertisedSpeedDuplex);
  HwxMaskedDebugPrint(kAreaLink, " ForcedSpeedDuplex            = 0x%X\n",
                      settings.ForcedSpeedDuplex);
  HwxMaskedDebugPrint(kAreaLink, " LoopbackMode                 = 0x%X\n", settings.LoopbackMode);
  return status;
}
