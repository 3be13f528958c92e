// The 40G adapter's smaller services: identifying the adapter by its LEDs,
// Wake-on-LAN status and filters, FCoE receive filtering, UDP tunnel ports,
// the slots the family answers with fixed results, and the inspection of the
// LAN host-memory cache's backing pages.
#include <array>
#include <cstring>

#include "device_ops_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxmemory.h"
#include "hwx/hwxos.h"
#include "module5/dalv_aq_offload.h"
#include "module5/dalv_aq_switch.h"
#include "module5/dalv_common.h"
#include "module5/dalv_hmc.h"
#include "module5/dalv_i.h"
#include "module5/dalv_regs.h"

namespace {

// ---------------------------------------------------------------------------
// LEDs.

UINT32 PinRegister(UINT32 pin) { return DALV_GLGEN_GPIO_CTL + 4 * pin; }

// The port is compared without a shift, which relies on the port number field starting at bit 0 of
// the pin's register. A pin with the LED function that belongs to another port fails the second
// test.
bool IsMyLed(UINT32 value, UINT32 port) {
  return (value & DALV_GLGEN_GPIO_CTL_PIN_FUNC_MASK) == DALV_GLGEN_GPIO_CTL_PIN_FUNC_LED &&
         (value & DALV_GLGEN_GPIO_CTL_PRT_NUM_MASK) == port;
}

// Each pin's value when it is one of this port's LEDs (written back as it
// was read), else 0.
std::array<UINT32, DALV_GLGEN_GPIO_PINS> RememberLeds(HWX_ADAPTER_HANDLE handle, UINT32 port) {
  // Zero marks a pin that is not this port's LED. The restoring loop in _HwxDalvBlinkAdapterLeds
  // tests these values with IsMyLed again, so the LED function code must not be 0.
  std::array<UINT32, DALV_GLGEN_GPIO_PINS> remembered{};
  for (UINT32 pin = 0; pin < DALV_GLGEN_GPIO_PINS; ++pin) {
    UINT32 value = 0;
    // A pin that can't be read is treated like one that is not ours: it keeps its 0 and is not
    // written, now or when the LEDs are restored.
    if (hwxdev::HwxReadMacRegister32(handle, PinRegister(pin), &value) != HWX_STATUS_SUCCESS ||
        !IsMyLed(value, port))
      continue;
    remembered[pin] = value;
    hwxdev::HwxWriteMacRegister32(handle, PinRegister(pin), value);
  }
  return remembered;
}

// Calls show with the LED state on, off, on, ... BlinkInterval ms each,
// for TimeInterval seconds; nothing when either interval is 0.
template <typename Show>
void Blink(UINT32 timeInterval, UINT32 blinkInterval, Show show) {
  // Without this a blink interval of 0 would never advance elapsed, and the loop would not end.
  if (timeInterval == 0 || blinkInterval == 0) return;
  // Seconds become milliseconds in 64 bits, since 5000000 seconds already give a product beyond 32
  // bits.
  const UINT64 total = UINT64{timeInterval} * 1000;
  bool on = false;
  // The end is tested after the delay, so show runs at least once and the last phase is not cut
  // short. With 1 second and 300 ms, elapsed goes 300, 600, 900, 1200: four calls, on, off, on,
  // off, taking 1200 ms.
  for (UINT64 elapsed = blinkInterval;; elapsed += blinkInterval) {
    on = !on;
    show(on);
    HwxDelayMilliseconds(blinkInterval);
    if (elapsed >= total) break;
  }
}

// ---------------------------------------------------------------------------
// Wake-on-LAN and FCoE.

constexpr UINT32 kClearAll = 0xFFFFFFFF;

// The selection for the filters asked: magic packet alone, everything, or
// anything else.
struct WakeUpSelection {
  HWX_WAKEUP_FILTERS Filters;
  UINT32 Selection;
};
// Rows are matched on the whole filter value, not bit by bit, so the magic packet bit together
// with some other filter does not match the first row.
constexpr WakeUpSelection kWakeUpSelections[] = {{HWX_WAKEUP_MAG_BIT, 2},
                                                 {HWX_WAKEUP_FILTERS_ALL, 11}};
constexpr UINT32 kOtherWakeUpSelection = 1;

// Changes a plain register through its slots when it can be read.
template <typename Change>
void ChangeIfRead(HWX_ADAPTER_HANDLE handle, UINT32 offset, Change change) {
  // A failed read leaves the register alone; writing then would store a change made to 0 and lose
  // the other bits. The failure is not passed on, nor is that of the write.
  UINT32 value = 0;
  if (hwxdev::HwxReadMacRegister32(handle, offset, &value) == HWX_STATUS_SUCCESS)
    hwxdev::HwxWriteMacRegister32(handle, offset, change(value));
}

// ---------------------------------------------------------------------------
// Backing pages of the LAN host-memory cache.

constexpr UINT32 kAreaHmc = 0x4000000;

// The inspection record numbers its entry types the other way round from
// the shared code's segment types: the one conversion, by name.
struct EntryTypeRow {
  dalv_sd_entry_type Shared;
  HWX_DALV_HMC_SD_ENTRY_TYPE Inspected;
};
// There is no row for the invalid type. An entry that matches no row keeps the invalid type that
// _HwxDalvGetBackingPage stores beforehand.
constexpr EntryTypeRow kEntryTypes[] = {
    {DALV_SD_TYPE_PAGED, HWX_DALV_HMC_SD_ENTRY_TYPE_PAGED},
    {DALV_SD_TYPE_DIRECT, HWX_DALV_HMC_SD_ENTRY_TYPE_DIRECT},
};

// Logs the refused index and gives the one status used for both kinds of index. The limit itself
// is refused too: with a count of 12 the last index accepted is 11.
HWX_STATUS BeyondLimit(const CHAR* name, UINT32 index, UINT32 limit) {
  HwxMaskedDebugPrint(kAreaHmc, "Asked %s %d is greater than limit %d", name, index, limit);
  return HWX_STATUS_HMC_PAGE_NOT_VALID;
}

// The backing page of the entry asked, with Entry's indexes set; null when
// the segment or page holds none, *status then the answer.
const dalv_hmc_bp* FindBackingPage(const dalv_hmc_sd_entry& segment, UINT32 sdIndex, UINT32 pdIndex,
                                   HWX_DALV_HMC_ENTRY* entry, HWX_STATUS* status) {
  *status = HWX_STATUS_SUCCESS;
  // The result points into the live table rather than to a copy. Null with a success status means
  // an empty slot, which the inspection reports as an entry that is not valid, not as an error.
  switch (segment.entry_type) {
    case DALV_SD_TYPE_INVALID:
      return nullptr;
    case DALV_SD_TYPE_PAGED: {
      const dalv_hmc_pd_entry* pages = segment.u.pd_table.pd_entry;
      // A paged segment whose page table is missing is an error, unlike a table that is there but
      // whose page is not valid.
      if (pages == nullptr) {
        *status = HWX_STATUS_HMC_PAGE_NOT_ALLOCATED;
        return nullptr;
      }
      // Both indexes are set before the page's valid flag is looked at, so they are filled in even
      // when the page turns out to be empty.
      entry->SdIndex = sdIndex;
      entry->PdIndex = pdIndex;
      return pages[pdIndex].valid ? &pages[pdIndex].bp : nullptr;
    }
    case DALV_SD_TYPE_DIRECT:
      if (!segment.valid) return nullptr;
      // A direct segment is one single backing page, so PdIndex plays no part and the caller's
      // Entry->PdIndex stays as it was.
      entry->SdIndex = sdIndex;
      return &segment.u.bp;
  }
  *status = HWX_STATUS_NOT_IMPLEMENTED;
  return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// LEDs.

HWX_STATUS _HwxDalvToggleAdapterLed(HWX_ADAPTER_HANDLE Handle, BOOLEAN LedOn) {
  // On sets the whole LED mode field to ones and off sets it to 0; the pin's other bits are kept.
  // Pins that can't be read are passed over, and the answer is success even if no pin matched.
  const UINT32 port = _HwxDalvGetLanPort(Handle);
  for (UINT32 pin = 0; pin < DALV_GLGEN_GPIO_PINS; ++pin) {
    UINT32 value = 0;
    if (hwxdev::HwxReadMacRegister32(Handle, PinRegister(pin), &value) != HWX_STATUS_SUCCESS ||
        !IsMyLed(value, port))
      continue;
    hwxdev::HwxWriteMacRegister32(Handle, PinRegister(pin),
                                  LedOn ? value | DALV_GLGEN_GPIO_CTL_LED_MODE_MASK
                                        : value & ~DALV_GLGEN_GPIO_CTL_LED_MODE_MASK);
  }
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxDalvBlinkAdapterLeds(HWX_ADAPTER_HANDLE Handle, UINT32 TimeInterval,
                                    UINT32 BlinkInterval) {
  const UINT32 port = _HwxDalvGetLanPort(Handle);
  // The pin values must be taken before the first toggle, because toggling overwrites the LED mode
  // field that has to come back afterwards.
  const std::array<UINT32, DALV_GLGEN_GPIO_PINS> remembered = RememberLeds(Handle, port);
  Blink(TimeInterval, BlinkInterval,
        [Handle](bool on) { hwxdev::HwxToggleAdapterLed(Handle, on ? TRUE : FALSE); });
  // The blinking may end in either state, so the LEDs are switched on first and the remembered
  // values then put back the mode each pin had.
  hwxdev::HwxToggleAdapterLed(Handle, TRUE);
  for (UINT32 pin = 0; pin < DALV_GLGEN_GPIO_PINS; ++pin)
    if (IsMyLed(remembered[pin], port))
      hwxdev::HwxWriteMacRegister32(Handle, PinRegister(pin), remembered[pin]);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxDalvBlinkAdapterExternalPhyLed(HWX_ADAPTER_HANDLE Handle, UINT32 TimeInterval,
                                              UINT32 BlinkInterval) {
  // Any failure of the shared code is reported as a timeout, whatever its own code was.
  return dalv_blink_phy_link_led(_HwxDalvHw(Handle), TimeInterval, BlinkInterval) == DALV_SUCCESS
             ? HWX_STATUS_SUCCESS
             : HWX_STATUS_TIMEOUT;
}

HWX_STATUS _HwxDalvBlinkAdapterLed(HWX_ADAPTER_HANDLE Handle, UINT32 TimeInterval,
                                   UINT32 BlinkInterval) {
  const UINT32 port = _HwxDalvGetLanPort(Handle);
  // Looks for the first pin that is this port's LED and is in single blink mode, blinks that one
  // and returns. If none qualifies, nothing blinks and the answer is still success.
  for (UINT32 pin = 0; pin < DALV_GLGEN_GPIO_PINS; ++pin) {
    const UINT32 offset = PinRegister(pin);
    UINT32 remembered = 0;
    if (hwxdev::HwxReadMacRegister32(Handle, offset, &remembered) != HWX_STATUS_SUCCESS ||
        !IsMyLed(remembered, port) ||
        (remembered >> DALV_GLGEN_GPIO_CTL_LED_MODE_SHIFT & DALV_GLGEN_GPIO_CTL_LED_MODE_FIELD) !=
            DALV_GLGEN_GPIO_CTL_LED_MODE_SINGLE_BLINK)
      continue;
    hwxdev::HwxWriteMacRegister32(Handle, offset, remembered);
    // The blink bits are taken out for the duration, so the lambda sets the LED purely through the
    // mode field. The untouched value in remembered is what restores them.
    const UINT32 working = remembered & ~DALV_GLGEN_GPIO_CTL_BLINK_BITS;
    Blink(TimeInterval, BlinkInterval, [Handle, offset, working](bool on) {
      hwxdev::HwxWriteMacRegister32(Handle, offset,
                                    on ? working | DALV_GLGEN_GPIO_CTL_LED_MODE_MASK
                                       : working & ~DALV_GLGEN_GPIO_CTL_LED_MODE_MASK);
    });
    hwxdev::HwxWriteMacRegister32(Handle, offset, working | DALV_GLGEN_GPIO_CTL_LED_MODE_MASK);
    // The result is that of the restoring write; failures of the writes during the blinking are
    // not reported.
    return hwxdev::HwxWriteMacRegister32(Handle, offset, remembered);
  }
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Wake-on-LAN.

HWX_STATUS _HwxDalvGetWakeUpStatus(HWX_ADAPTER_HANDLE Handle, HWX_WAKEUP_STATUS* Status) {
  if (Status == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  UINT32 value = 0;
  const HWX_STATUS status = hwxdev::HwxReadMacRegister32(Handle, DALV_WAKE_UP_STATUS, &value);
  if (status != HWX_STATUS_SUCCESS) return status;
  // Without the valid bit the cause bits are not looked at: the call succeeds and leaves *Status
  // as the caller passed it.
  if ((value & DALV_WAKE_UP_STATUS_VALID) == 0) return HWX_STATUS_SUCCESS;
  // Causes are added to what *Status already holds, so the caller has to initialise it. The work
  // is done in a UINT32 because or-ing enumerators gives an integer.
  UINT32 causes = *Status;
  if (value & DALV_WAKE_UP_STATUS_LINK_CHANGE) causes |= HWX_WAKEUP_LNKC_BIT;
  if (value & DALV_WAKE_UP_STATUS_MAGIC) causes |= HWX_WAKEUP_MAG_BIT;
  *Status = static_cast<HWX_WAKEUP_STATUS>(causes);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxDalvClearWakeUpStatus(HWX_ADAPTER_HANDLE Handle) {
  // Ones are written to all 32 bits, so this does not depend on which causes are currently set.
  return _HwxDalvWriteMacRegister32Aq(Handle, DALV_WAKE_UP_STATUS, kClearAll);
}

HWX_STATUS _HwxDalvSetWakeUpFilters(HWX_ADAPTER_HANDLE Handle, HWX_WAKEUP_FILTERS Filters) {
  // The enable bits are or-ed into their registers whatever Filters asks for; the filters
  // influence just the selection written at the end.
  for (const dalv_wake_up_enable& enable : DALV_WAKE_UP_ENABLES) {
    UINT32 value = 0;
    _HwxDalvReadMacRegister32Aq(Handle, enable.Register, &value);
    _HwxDalvWriteMacRegister32Aq(Handle, enable.Register, value | enable.Bit);
  }
  // Starts from the fallback, which stays in place when no row equals Filters.
  UINT32 selection = kOtherWakeUpSelection;
  for (const WakeUpSelection& row : kWakeUpSelections)
    if (row.Filters == Filters) selection = row.Selection;
  _HwxDalvWriteMacRegister32Aq(Handle, DALV_WAKE_UP_SELECTION, selection);
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Filters.

HWX_STATUS _HwxDalvEnableRxFcoeFiltering(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  dalv_hw* hw = _HwxDalvHw(Handle);
  const UINT32 control = dalv_read_rx_ctl(hw, DALV_PFQF_CTL_2);
  // Turning the filtering off clears the receive bits in this one control register and leaves the
  // other registers of the enable path as they are. The status is not-implemented although the
  // bits were written.
  if (!Enable) {
    dalv_write_rx_ctl(hw, DALV_PFQF_CTL_2, control & ~DALV_FCOE_RECEIVE_BITS);
    return HWX_STATUS_NOT_IMPLEMENTED;
  }
  // A register that can't be read here is skipped and the sequence goes on; the interface's own
  // register at the end is the one whose read failure is returned.
  ChangeIfRead(Handle, DALV_PFQF_CTL_0,
               [](UINT32 value) { return value | DALV_PFQF_CTL_0_ETYPE_ENA; });
  dalv_write_rx_ctl(hw, DALV_PFQF_CTL_2, control | DALV_FCOE_RECEIVE_BITS);
  ChangeIfRead(Handle, DALV_FCOE_BIT2_REGISTER,
               [](UINT32 value) { return value & ~DALV_FCOE_BIT2; });
  ChangeIfRead(Handle, DALV_FCOE_LOW_BYTE_REGISTER,
               [](UINT32 value) { return value & DALV_FCOE_LOW_BYTE_KEPT; });
  // The registers lie 4 bytes apart, one per VsiSeid: a VsiSeid of 5 gives the base plus 20.
  const UINT32 vsi = DALV_FCOE_VSI_REGISTER + 4 * _HwxDalvInterface(Handle)->VsiSeid;
  UINT32 value = 0;
  const HWX_STATUS status = hwxdev::HwxReadMacRegister32(Handle, vsi, &value);
  // By this point the earlier registers have already been changed, and they are not set back on
  // this failure.
  if (status != HWX_STATUS_SUCCESS) return status;
  hwxdev::HwxWriteMacRegister32(Handle, vsi, value | DALV_FCOE_VSI_BIT);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxDalvAddUdpTunnel(HWX_ADAPTER_HANDLE Handle, UINT16 UdpPort, UINT8 Protocol,
                                UINT8* FilterIndex) {
  // Callers see one failure status for anything the shared code refuses. Removal goes by filter
  // index, not by port, so the index has to be kept for _HwxDalvDelUdpTunnel.
  return dalv_aq_add_udp_tunnel(_HwxDalvHw(Handle), UdpPort, Protocol, FilterIndex, nullptr) ==
                 DALV_SUCCESS
             ? HWX_STATUS_SUCCESS
             : HWX_STATUS_CONFIGURATION_FAILED;
}

HWX_STATUS _HwxDalvDelUdpTunnel(HWX_ADAPTER_HANDLE Handle, UINT8 FilterIndex) {
  return dalv_aq_del_udp_tunnel(_HwxDalvHw(Handle), FilterIndex, nullptr) == DALV_SUCCESS
             ? HWX_STATUS_SUCCESS
             : HWX_STATUS_CONFIGURATION_FAILED;
}

// ---------------------------------------------------------------------------
// Fixed answers.

UINT32 _HwxDalvGetFilterCount(HWX_ADAPTER_HANDLE, HWX_HW_FILTER_TYPE) { return 0; }

HWX_STATUS _HwxDalvEnableEth2FilterRx(HWX_ADAPTER_HANDLE, UINT8, UINT8, UINT16, BOOLEAN) {
  return HWX_STATUS_NOT_IMPLEMENTED;
}

HWX_STATUS _HwxDalvSetHwDcbArbiterConfiguration(HWX_ADAPTER_HANDLE, BOOLEAN, UINT32*) {
  return HWX_STATUS_NOT_IMPLEMENTED;
}

// The BOOLEAN is not written, so a caller must look at the status before reading it.
HWX_STATUS _HwxDalvCheckOverheating(HWX_ADAPTER_HANDLE, BOOLEAN*) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Entering %s\n", __func__);
  return HWX_STATUS_RESOURCE_UNAVAILABLE;
}

// ---------------------------------------------------------------------------
// Backing pages.

HWX_STATUS _HwxDalvGetBackingPage(HWX_ADAPTER_HANDLE Handle, UINT32 SdIndex, UINT32 PdIndex,
                                  HWX_DALV_HMC_ENTRY* Entry) {
  // Buffer and BufferSize are inputs inside Entry and have to be set by the caller; the remaining
  // fields are results.
  if (Entry == nullptr || Entry->Buffer == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const dalv_hmc_sd_table& table = _HwxDalvHw(Handle)->hmc.sd_table;
  if (table.sd_entry == nullptr) {
    HwxMaskedDebugPrint(kAreaHmc, "HMC is not allocated");
    return HWX_STATUS_HMC_NOT_INITIALIZED;
  }
  // Stored before the indexes are checked, so a caller that asked too high still learns how many
  // segments there are.
  Entry->SdTableSize = table.sd_cnt;
  if (SdIndex >= table.sd_cnt) return BeyondLimit("SdIndex", SdIndex, table.sd_cnt);
  if (PdIndex >= DALV_HMC_PD_CNT_IN_SD)
    return BeyondLimit("PdIndex", PdIndex, DALV_HMC_PD_CNT_IN_SD);
  // Cleared before the lookup, so an empty slot gives a zeroed buffer and an entry marked not
  // valid instead of what an earlier call left there.
  std::memset(Entry->Buffer, 0, Entry->BufferSize);
  Entry->EntryType = HWX_DALV_HMC_SD_ENTRY_TYPE_INVALID;
  Entry->EntrySize = 0;
  Entry->ReferenceCount = 0;
  Entry->EntryValid = FALSE;
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  const dalv_hmc_bp* page =
      FindBackingPage(table.sd_entry[SdIndex], SdIndex, PdIndex, Entry, &status);
  // The status is success for an empty slot and an error for a missing page table or an unknown
  // segment type.
  if (page == nullptr) return status;
  for (const EntryTypeRow& row : kEntryTypes)
    if (row.Shared == table.sd_entry[SdIndex].entry_type) Entry->EntryType = row.Inspected;
  Entry->EntryValid = TRUE;
  Entry->ReferenceCount = page->ref_cnt;
  // The size is stored before it is compared with the buffer, so a caller told there is not enough
  // space can read from EntrySize what the page takes.
  Entry->EntrySize = page->addr.size;
  if (page->addr.size >= Entry->BufferSize) return HWX_STATUS_NOT_ENOUGH_SPACE;
  HwxKtoUMemcpy(Entry->Buffer, page->addr.va, static_cast<UINT32>(page->addr.size));
  return HWX_STATUS_SUCCESS;
}
