// The 40G adapter layer's offloads; see dalv_offload_i.h. Registers go
// through the register slots, the two RSS enable words through the
// receive-control access.
#include "module5/dalv_offload_i.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "allocation_i.h"
#include "device_ops_i.h"
#include "devicegen_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxmactypes.h"
#include "hwx/hwxmemory.h"
#include "hwx/hwxos.h"
#include "hwx/hwxtxrx.h"
#include "module5/dalv_aq_offload.h"
#include "module5/dalv_aq_phy.h"
#include "module5/dalv_aq_switch.h"
#include "module5/dalv_i.h"
#include "module5/dalv_regs.h"
#include "rsskey_i.h"
#include "timesync_i.h"

namespace {

// The offloads whose turning on sets up the MAC for transmit (IPv4, TCP,
// UDP and SCTP checksums, TSO, RSS) and for receive (the four checksums).
constexpr UINT32 kTxGroup = 0x0120200D;
constexpr UINT32 kRxGroup = 0x004000D0;

// The MAC configuration for offloads: the largest frame, no pacing.
constexpr UINT16 kOffloadFrameBytes = 0x3000;
// Waited after each offload setup of the MAC, before the caller goes on.
constexpr UINT32 kMacSettleMs = 100;

// RSS: 8 queues, the table's entries spread over them in turn; the
// firmware's key record and the PF's VSI mapping its queues from 0 on.
constexpr UINT32 kRssQueues = 8;
// The table size for which EnableRss sets the large-table bit; for other sizes it clears the bit.
constexpr UINT32 kLargeTable = 512;
// Each table register holds four one-byte entries, the lowest index in the lowest byte.
constexpr UINT32 kEntriesPerRegister = 4;
constexpr UINT16 kQueueMapSection = 0x40;
// The bits of the traffic class mapping that survive MapRssQueues; the lower twelve are replaced.
constexpr UINT16 kTcKeptBits = 0xF000;
constexpr UINT16 kTcEightQueues = 0x600;

// The increment of a resolution of v (in its unit): (v mod 2^31) x 2^30 / 125.
constexpr UINT64 kResolutionBits = 0x7FFFFFFF;
constexpr unsigned kIncrementScaleShift = 30;
constexpr UINT64 kIncrementDivisor = 125;
constexpr UINT64 kLowWord = 0xFFFFFFFF;
// In picoseconds. _HwxDalvSetupTimeSyncDefaults stores it as the timer's resolution, around which
// later resolutions and rate corrections are limited.
constexpr UINT64 kDefaultResolutionPs = 1600;

// Shared by the get and the clear of the transmit stamp, so both go through the same registers.
constexpr HWX_TIMESYNC_STAMP_REGISTERS kTxStamp = {DALV_PRTTSYN_STAT_0, DALV_PRTTSYN_TXTIME_L,
                                                   DALV_PRTTSYN_TXTIME_H,
                                                   DALV_PRTTSYN_STAT_0_TXTIME};

constexpr UINT32 kAreaEntry = HWX_DEBUG_MASK_ENTRY | HWX_DEBUG_MASK_ADAPTER_ATTACH;
constexpr UINT32 kAreaRss = HWX_DEBUG_MASK_CONFIG_IOCTL;
constexpr UINT32 kAreaFirmware = HWX_DEBUG_MASK_RESOURCES | HWX_DEBUG_MASK_PHY;
constexpr UINT32 kAreaRssFirmware = HWX_DEBUG_MASK_RESOURCES;

UINT32 Read(HWX_ADAPTER_HANDLE handle, UINT32 reg) { return _HwxReadMacReg(handle, reg); }
void Write(HWX_ADAPTER_HANDLE handle, UINT32 reg, UINT32 value) {
  hwxdev::HwxWriteMacRegister32(handle, reg, value);
}
// A read followed by a write, which keeps the register's other bits.
void SetBits(HWX_ADAPTER_HANDLE handle, UINT32 reg, UINT32 bits) {
  Write(handle, reg, Read(handle, reg) | bits);
}
void ClearBits(HWX_ADAPTER_HANDLE handle, UINT32 reg, UINT32 bits) {
  Write(handle, reg, Read(handle, reg) & ~bits);
}
// A 64-bit value from its two registers, the low one read first.
UINT64 Read64(HWX_ADAPTER_HANDLE handle, UINT32 low, UINT32 high, UINT32 highMask = 0xFFFFFFFF) {
  // A statement of its own, because the order of two reads within one expression is not fixed by
  // the language.
  const UINT32 lowWord = Read(handle, low);
  // The high word is masked and widened before the shift; shifting a 32-bit value by 32 would be
  // undefined.
  return UINT64{Read(handle, high) & highMask} << 32 | lowWord;
}
// Writes the low word first, then the high one, in the same order as Read64.
void Write64(HWX_ADAPTER_HANDLE handle, UINT32 low, UINT32 high, UINT64 value) {
  Write(handle, low, static_cast<UINT32>(value & kLowWord));
  Write(handle, high, static_cast<UINT32>(value >> 32));
}

// Returns a reference into the shared hardware structure, so callers see its current values rather
// than a copy.
const dalv_hw_capabilities& Capabilities(HWX_ADAPTER_HANDLE handle) {
  return _HwxDalvHw(handle)->dev_caps;
}

// The MAC set up for offloads, with or without CRC append; a refusal is
// only printed.
void ConfigureMac(HWX_ADAPTER_HANDLE handle, BOOLEAN appendCrc) {
  // The status does not reach the callers, which go on to their remaining steps either way.
  const dalv_status_code status =
      dalv_aq_set_mac_config(_HwxDalvHw(handle), kOffloadFrameBytes, appendCrc, 0, nullptr);
  if (status != DALV_SUCCESS)
    HwxMaskedDebugPrint(kAreaFirmware, "Error - failed to set mac config (SC %d)\n", status);
}

HWX_STATUS TurnOnTransmitOffloads(HWX_ADAPTER_HANDLE handle) {
  ConfigureMac(handle, TRUE);
  // The transmit offload bit lives in a different MAC register on 40G-capable adapters.
  if (_HwxDalvInterface(handle)->Is40GbCapable)
    SetBits(handle, DALV_PRTMAC_HSEC_CTL, DALV_PRTMAC_HSEC_CTL_TX_OFFLOAD);
  else
    SetBits(handle, DALV_PRTMAC_CTL, DALV_PRTMAC_CTL_TX_OFFLOAD);
  HwxDelayMilliseconds(kMacSettleMs);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS TurnOnReceiveOffloads(HWX_ADAPTER_HANDLE handle) {
  // Receive needs only the MAC configuration and the settling time; unlike transmit, it sets no
  // offload bit.
  ConfigureMac(handle, FALSE);
  HwxDelayMilliseconds(kMacSettleMs);
  return HWX_STATUS_SUCCESS;
}

bool RssSupported(HWX_ADAPTER_HANDLE handle) {
  if (Capabilities(handle).rss) return true;
  HwxMaskedDebugPrint(kAreaRss, "RSS is not supported by this device.\n");
  return false;
}

// Gives the RSS steps one way to report a firmware error. The format must take exactly one
// integer, the status code.
HWX_STATUS FirmwareRefused(const CHAR* format, dalv_status_code status, UINT32 area) {
  HwxMaskedDebugPrint(area, format, status);
  return HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED;
}

// The PF's VSI maps eight queues from queue 0 (its other settings as the
// firmware keeps them).
HWX_STATUS MapRssQueues(HWX_ADAPTER_HANDLE handle) {
  // The context is first read from firmware into the interface's VsiCtx, then changed and sent
  // back, so fields not set here go back as they were read.
  dalv_hw* hw = _HwxDalvHw(handle);
  dalv_vsi_context& vsi = _HwxDalvInterface(handle)->VsiCtx;
  const dalv_status_code status = dalv_aq_get_vsi_params(hw, &vsi, nullptr);
  if (status != DALV_SUCCESS)
    return FirmwareRefused("Error - failed to setup VSI loopback (SC %d)\n", status, kAreaFirmware);
  // Marks the queue mapping as the section being updated.
  vsi.info.valid_sections = kQueueMapSection;
  // The top four bits are kept and the rest replaced: 0x1234 becomes 0x1600.
  vsi.info.tc_mapping[0] =
      static_cast<UINT16>((vsi.info.tc_mapping[0] & kTcKeptBits) | kTcEightQueues);
  dalv_aq_update_vsi_params(hw, &vsi, nullptr);
  return HWX_STATUS_SUCCESS;
}

// The table size bit and the table come first, then the two enable words, so a failed fill returns
// before hashing is turned on. Receive queue 0 is then stopped and its resources released before
// the VSI is mapped to eight queues.
HWX_STATUS EnableRss(HWX_ADAPTER_HANDLE handle) {
  const bool large = Capabilities(handle).rss_table_size == kLargeTable;
  const UINT32 control = Read(handle, DALV_PFQF_CTL_0);
  // The bit is cleared as well as set, so a value left from an earlier setup cannot disagree with
  // the table's size.
  Write(handle, DALV_PFQF_CTL_0, large ? control | DALV_PFQF_CTL_0_HASHLUTSIZE
                                       : control & ~DALV_PFQF_CTL_0_HASHLUTSIZE);
  // T404 takes its key and table through firmware commands, the other type through registers.
  const HWX_STATUS filled = hwxdev::HwxGetMacType(handle) == HWX_MAC_TYPE_DALV_T404
                                ? _HwxGrzFillLookUpTableForRss(handle)
                                : _HwxDalvFillLookUpTableForRss(handle);
  if (filled != HWX_STATUS_SUCCESS) return filled;
  dalv_hw* hw = _HwxDalvHw(handle);
  dalv_write_rx_ctl(hw, DALV_PFQF_CTL_1, DALV_PFQF_CTL_1_RSS_ON);
  dalv_write_rx_ctl(hw, DALV_PFQF_CTL_2, DALV_PFQF_CTL_2_RSS_ON);
  hwxdev::HwxDisableRxQueue(handle, 0);
  hwxdev::HwxReleaseReceiveResourcesPerQueue(handle, 0);
  return MapRssQueues(handle);
}

// The increment that makes the system time advance at a resolution (in
// its unit).
UINT64 IncrementOf(UINT64 resolution) {
  // In picoseconds this is the period in nanoseconds times 2^33, since 2^30 / 125 equals 2^33 /
  // 1000. For 1600 it gives 13743895347 (0x333333333). The mask keeps the shifted value below
  // 2^61, so it cannot overflow.
  return ((resolution & kResolutionBits) << kIncrementScaleShift) / kIncrementDivisor;
}

// The receive slots flagged in the status, each read; the highest one's
// stamp.
HWX_STATUS ReadReceiveSlots(HWX_ADAPTER_HANDLE handle, UINT64* timestamp) {
  const UINT32 flagged = Read(handle, DALV_PRTTSYN_STAT_1);
  UINT64 value = 0;
  for (UINT32 slot = 0; slot < DALV_PRTTSYN_RXTIME_SLOTS; ++slot) {
    // Slots without a flag are skipped. With slots 0 and 2 flagged both are read, and the value of
    // slot 2 stays.
    if ((flagged & (1u << slot)) == 0) continue;
    const UINT32 offset = DALV_PRTTSYN_RXTIME_STRIDE * slot;
    value = Read64(handle, DALV_PRTTSYN_RXTIME_L + offset, DALV_PRTTSYN_RXTIME_H + offset);
  }
  // A null pointer means the caller only wants the slots read out, which is how the clear function
  // uses this.
  if (timestamp != nullptr) *timestamp = value;
  // Only the slots' own bits count; other status bits alone still mean no timestamp, and the
  // stored value is then 0.
  return (flagged & ((1u << DALV_PRTTSYN_RXTIME_SLOTS) - 1)) != 0 ? HWX_STATUS_SUCCESS
                                                                   : HWX_STATUS_NO_TIMESTAMP;
}

}  // namespace

// ---------------------------------------------------------------------------
// Capabilities and switching.

HWX_STATUS _HwxDalvInitOffloadCapabilities(HWX_ADAPTER_HANDLE Handle) {
  Handle->OffloadInfo.SupportedOffload = static_cast<HWX_OFFLOAD_CAPABILITIES>(DALV_SUPPORTED_OFFLOADS);
  return HWX_STATUS_SUCCESS;
}

// TSO and time synchronisation are independent: a device lacking the second still gets its TSO
// defaults and succeeds.
HWX_STATUS _HwxDalvInitOffloadDefaults(HWX_ADAPTER_HANDLE Handle) {
  if (hwxdev::HwxIsOffloadCapable(Handle, HWX_OFFLOAD_TSO)) _HwxSetupTsoDefaults(Handle);
  if (!hwxdev::HwxIsOffloadCapable(Handle, HWX_OFFLOAD_TIMESYNC)) return HWX_STATUS_SUCCESS;
  return _HwxDalvSetupTimeSyncDefaults(Handle);
}

// Acts only on the difference between the current and the wanted mode. With current 0b0011 and
// wanted 0b0110, on is 0b0100 and off is 0b0001; the shared bit is left alone.
HWX_STATUS _HwxDalvSetOffloadMode(HWX_ADAPTER_HANDLE Handle, HWX_OFFLOAD_CAPABILITIES Wanted) {
  const UINT32 current = hwxdev::HwxGetOffloadMode(Handle);
  const UINT32 on = Wanted & ~current;
  const UINT32 off = current & ~Wanted;
  // Stands when none of the changes below applies. Otherwise each step overwrites it, so the
  // caller gets the status of the last step that ran.
  HWX_STATUS status = HWX_STATUS_FEATURE_NOT_SUPPORTED;
  if (on & kTxGroup) status = TurnOnTransmitOffloads(Handle);
  if (on & kRxGroup) status = TurnOnReceiveOffloads(Handle);
  if (on & HWX_OFFLOAD_TIMESYNC) status = _HwxDalvSetupTimesyncOffload(Handle, FALSE, TRUE);
  if (on & HWX_OFFLOAD_RSS) status = _HwxDalvSetupRss(Handle, TRUE);
  if (off & HWX_OFFLOAD_TIMESYNC) status = _HwxDalvSetupTimesyncOffload(Handle, FALSE, FALSE);
  // Turning off receive checksums takes no register write and just counts as a success; as the
  // other branch, it does not replace the status of an RSS shutdown.
  if (off & HWX_OFFLOAD_RSS)
    status = _HwxDalvSetupRss(Handle, FALSE);
  else if (off & kRxGroup)
    status = HWX_STATUS_SUCCESS;
  return status;
}

BOOLEAN _HwxDalvIsRscCapable(HWX_ADAPTER_HANDLE) { return FALSE; }

// ---------------------------------------------------------------------------
// Receive-side scaling.

HWX_STATUS _HwxDalvGetRssHwSpecs(HWX_ADAPTER_HANDLE Handle, UINT32* QueueCount,
                                 UINT32* RdTableEntries) {
  HwxMaskedDebugPrint(kAreaEntry, "Entering %s.", __func__);
  // On a refusal neither output is written, so callers must check the status before using them.
  if (!RssSupported(Handle)) return HWX_STATUS_NOT_IMPLEMENTED;
  *QueueCount = kRssQueues;
  *RdTableEntries = Capabilities(Handle).rss_table_size;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxDalvSetupRss(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  HwxMaskedDebugPrint(kAreaEntry, "Entering %s.", __func__);
  if (!RssSupported(Handle)) return HWX_STATUS_NOT_IMPLEMENTED;
  if (Enable) return EnableRss(Handle);
  // Turning RSS off only zeroes the two enable words; the key, the table and the VSI's queue
  // mapping stay as they were.
  dalv_hw* hw = _HwxDalvHw(Handle);
  dalv_write_rx_ctl(hw, DALV_PFQF_CTL_1, 0);
  dalv_write_rx_ctl(hw, DALV_PFQF_CTL_2, 0);
  return HWX_STATUS_SUCCESS;
}

UINT32 _HwxDalvGetQueueFromRDTable(HWX_ADAPTER_HANDLE Handle, UINT32 Index) {
  // Index 6 lies in register 1, byte 2. After _HwxDalvFillLookUpTableForRss that register holds
  // 0x07060504, so the answer is queue 6.
  const UINT32 entries =
      Read(Handle, DALV_PFQF_HLUT + DALV_PFQF_STRIDE * (Index / kEntriesPerRegister));
  return entries >> (8 * (Index % kEntriesPerRegister)) & 0xFF;
}

HWX_STATUS _HwxDalvFillLookUpTableForRss(HWX_ADAPTER_HANDLE Handle) {
  // The key goes in four bytes per register, the first in the lowest byte, so HwxRssRandomKey must
  // have at least four bytes for each key register.
  for (UINT32 index = 0; index < DALV_PFQF_HKEY_REGISTERS; ++index) {
    UINT32 word = 0;
    for (UINT32 byte = 0; byte < 4; ++byte)
      word |= UINT32{HwxRssRandomKey[4 * index + byte]} << (8 * byte);
    Write(Handle, DALV_PFQF_HKEY + DALV_PFQF_STRIDE * index, word);
  }
  const UINT32 registers = Capabilities(Handle).rss_table_size / kEntriesPerRegister;
  // Register 0 gets 0x03020100, register 1 gets 0x07060504, and the pattern repeats from register
  // 2 on. A table of 512 entries takes 128 registers.
  for (UINT32 n = 0; n < registers; ++n) {
    UINT32 entries = 0;
    for (UINT32 k = 0; k < kEntriesPerRegister; ++k)
      entries |= ((kEntriesPerRegister * n + k) % kRssQueues) << (8 * k);
    Write(Handle, DALV_PFQF_HLUT + DALV_PFQF_STRIDE * n, entries);
  }
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxGrzFillLookUpTableForRss(HWX_ADAPTER_HANDLE Handle) {
  dalv_hw* hw = _HwxDalvHw(Handle);
  // Taken from the stored context, which MapRssQueues refreshes only after this fill, so VsiCtx
  // must already hold the right number.
  const UINT16 vsi = _HwxDalvInterface(Handle)->VsiCtx.vsi_number;
  dalv_aqc_get_set_rss_key_data key{};
  // Copies the whole key, so the firmware record's array must be at least as long as
  // HwxRssRandomKey.
  std::copy(std::begin(HwxRssRandomKey), std::end(HwxRssRandomKey), key.standard_rss_key);
  dalv_status_code status = dalv_aq_set_rss_key(hw, vsi, &key);
  if (status != DALV_SUCCESS)
    return FirmwareRefused("ERROR: failed to setup RSS Key (SC %d)\n", status, kAreaRssFirmware);
  const UINT32 size = Capabilities(Handle).rss_table_size;
  // One byte per entry, owned by this function and freed on each return; firmware gets it whole,
  // not packed into registers.
  const HwxScopedArray<UINT8> table = _HwxAllocateArray<UINT8>(size, __FILE__, __LINE__);
  if (table == nullptr) return HWX_STATUS_NOT_ENOUGH_SPACE;
  for (UINT32 entry = 0; entry < size; ++entry) table[entry] = static_cast<UINT8>(entry % kRssQueues);
  status = dalv_aq_set_rss_lut(hw, vsi, TRUE, table.get(), static_cast<UINT16>(size));
  if (status != DALV_SUCCESS)
    return FirmwareRefused("ERROR: failed to setup RSS LUT (SC %d)\n", status, kAreaRssFirmware);
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Time synchronisation.

HWX_STATUS _HwxDalvTimesyncGetSystemTime(HWX_ADAPTER_HANDLE Handle, UINT64* SystemTime) {
  *SystemTime = Read64(Handle, DALV_PRTTSYN_TIME_L, DALV_PRTTSYN_TIME_H);
  return HWX_STATUS_SUCCESS;
}

// Uses the same latched read as the clear below, but with a place to store the value.
HWX_STATUS _HwxDalvTimesyncGetTxPacketTimestamp(HWX_ADAPTER_HANDLE Handle, UINT64* Timestamp) {
  return _HwxTimesyncReadLatchedStamp(Handle, kTxStamp, Timestamp);
}
HWX_STATUS _HwxDalvTimesyncClearTxPacketTimestamp(HWX_ADAPTER_HANDLE Handle) {
  return _HwxTimesyncReadLatchedStamp(Handle, kTxStamp, nullptr);
}
HWX_STATUS _HwxDalvTimesyncGetRxPacketTimestamp(HWX_ADAPTER_HANDLE Handle, UINT64* Timestamp) {
  return ReadReceiveSlots(Handle, Timestamp);
}
// Clears by reading the flagged slots and dropping their values; with none flagged it returns
// HWX_STATUS_NO_TIMESTAMP.
HWX_STATUS _HwxDalvTimesyncClearRxPacketTimestamp(HWX_ADAPTER_HANDLE Handle) {
  return ReadReceiveSlots(Handle, nullptr);
}

HWX_STATUS _HwxDalvTimesyncAdjustForClockRateError(HWX_ADAPTER_HANDLE Handle, UINT64 TimeLapsed,
                                                   INT64 Adjustment) {
  // Guards the division below; with no time elapsed there is no rate to correct.
  if (TimeLapsed == 0) return HWX_STATUS_SUCCESS;
  // The mask keeps bits of the high register outside the increment from entering the value.
  const auto increment = static_cast<INT64>(
      Read64(Handle, DALV_PRTTSYN_INC_L, DALV_PRTTSYN_INC_H, DALV_PRTTSYN_INC_H_MASK));
  // The change per unit of elapsed time, in signed arithmetic: a lapse
  // beyond the signed range changes nothing.
  const INT64 change = TimeLapsed > static_cast<UINT64>(std::numeric_limits<INT64>::max())
                           ? 0
                           : Adjustment / static_cast<INT64>(TimeLapsed);
  // The upper limit is the increment of one and a half times the stored resolution: for 1600 that
  // is 2400, or 20615843020.
  const UINT64 resolution = Handle->TimesyncInfo.SystemTimerResolution.Value;
  const auto limit = static_cast<INT64>(IncrementOf(resolution + resolution / 2));
  // Limited from above (without overflow) and, as an increment cannot be
  // negative, at 0 from below.
  const INT64 corrected = change > limit - increment ? limit : std::max<INT64>(increment + change, 0);
  // Writes the whole increment, so successive corrections build on each other until
  // _HwxDalvTimesyncSetupSystemTimer sets it afresh.
  Write64(Handle, DALV_PRTTSYN_INC_L, DALV_PRTTSYN_INC_H, static_cast<UINT64>(corrected));
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxDalvTimesyncSetupSystemTimer(HWX_ADAPTER_HANDLE Handle,
                                            HWX_TIMESYNC_PERIOD Resolution) {
  const HWX_TIMESYNC_PERIOD& stored = Handle->TimesyncInfo.SystemTimerResolution;
  // The conversion takes a modifiable pointer, so it gets a copy and the adapter's stored period
  // stays as it is.
  HWX_TIMESYNC_PERIOD copy = stored;
  _HwxTimesyncConvertPeriod(&Resolution, &copy);
  // The range check compares plain numbers, which makes sense only in one common unit.
  if (Resolution.Unit != stored.Unit) return HWX_STATUS_INVALID_PARAMETER;
  const UINT64 v = Resolution.Value;
  const UINT64 r = stored.Value;
  // Allows half the stored value either way, ends included: 800 to 2400 for a stored 1600.
  if (v < r - r / 2 || v > r + r / 2) return HWX_STATUS_INVALID_PARAMETER;
  Write64(Handle, DALV_PRTTSYN_INC_L, DALV_PRTTSYN_INC_H, IncrementOf(v));
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxDalvTimesyncWriteTimeAdjustment(HWX_ADAPTER_HANDLE Handle, INT64 TimeAdjustment) {
  const UINT64 magnitude = _HwxTimesyncMagnitude(TimeAdjustment);
  // An adjustment too large for the adjustment register is made by reading the time, adding to it
  // and writing it back.
  if (magnitude > DALV_PRTTSYN_ADJ_MAGNITUDE) {
    UINT64 time = 0;
    hwxdev::HwxTimesyncGetSystemTime(Handle, &time);
    // The cast wraps a negative adjustment modulo 2^64, so the sum still subtracts: 1000 with -300
    // gives 700.
    Write64(Handle, DALV_PRTTSYN_TIME_L, DALV_PRTTSYN_TIME_H,
            time + static_cast<UINT64>(TimeAdjustment));
  } else if (magnitude != 0) {
    // The register takes a magnitude and a separate subtract bit rather than a signed number. Zero
    // never gets here and writes nothing.
    Write(Handle, DALV_PRTTSYN_ADJ,
          static_cast<UINT32>(magnitude) | (TimeAdjustment < 0 ? DALV_PRTTSYN_ADJ_SUBTRACT : 0));
  }
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxDalvSetupTimeSyncDefaults(HWX_ADAPTER_HANDLE Handle) {
  HWX_TIMESYNC_INFO info{};
  info.Mode = HWX_TIMESYNC_MASTER;
  info.SystemTimerResolution = {kDefaultResolutionPs, HWX_TIMESYNC_PICO_SECONDS};
  info.EnableSdpClock = FALSE;
  // Goes through the general device call rather than writing registers here, and returns that
  // call's status.
  return hwxdev::HwxSetTimesyncParams(Handle, &info);
}

HWX_STATUS _HwxDalvSetupTimesyncOffload(HWX_ADAPTER_HANDLE Handle, BOOLEAN UseDefault,
                                        BOOLEAN Enable) {
  if (UseDefault) _HwxDalvSetupTimeSyncDefaults(Handle);
  if (Enable) {
    // Time synchronisation has an enable bit in both control registers; they are set and cleared
    // as a pair.
    SetBits(Handle, DALV_PRTTSYN_CTL0, DALV_PRTTSYN_TSYNENA);
    SetBits(Handle, DALV_PRTTSYN_CTL1, DALV_PRTTSYN_TSYNENA);
    return HWX_STATUS_SUCCESS;
  }
  ClearBits(Handle, DALV_PRTTSYN_CTL0, DALV_PRTTSYN_TSYNENA);
  ClearBits(Handle, DALV_PRTTSYN_CTL1, DALV_PRTTSYN_TSYNENA);
  // Stamps are read out only after both enable bits are cleared, so one latched earlier is not
  // taken for a new one when the offload is turned on again.
  hwxdev::HwxTimesyncClearTxPacketTimestamp(Handle);
  hwxdev::HwxTimesyncClearRxPacketTimestamp(Handle);
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// The packet context.

HWX_STATUS _HwxDalvUpdatePacketContextInfo(HWX_ADAPTER_HANDLE Handle,
                                           HWX_PACKET_CONTEXT_INFO* PacketContextInfo) {
  // The context is dereferenced without a check, so the pointer must not be null.
  _HwxStorePacketContext(Handle, *PacketContextInfo);
  return HWX_STATUS_SUCCESS;
}
