// The 10G family's bypass adapters.
#include "module3/merx_bypass.h"

#include <algorithm>
#include <array>
#include <vector>

#include "hwx/hwxdebug.h"
#include "module3/merx_shared_dispatch.h"
#include "module3/merx_i.h"
#include "module3/merx_regs.h"
#include "module3/merx_sdp_bypass.h"
#include "module3/module3.h"

namespace {

// The function of a bypass board whose port reaches the microcontroller.
constexpr UINT32 kIcspFunction = 1;

// The level and direction bits of each line, per generation.
struct IcspPins {
  HWX_ICSP_PIN Mclr;
  HWX_ICSP_PIN Dat;
  HWX_ICSP_PIN Clk;
};
// The lines are software-definable pins.
constexpr IcspPins kT312Pins = {{MERX_ESDP, MERX_ESDP_SDP0, MERX_ESDP_SDP0_DIR},
                                {MERX_ESDP, MERX_ESDP_SDP7, MERX_ESDP_SDP7_DIR},
                                {MERX_ESDP, MERX_ESDP_SDP6, MERX_ESDP_SDP6_DIR}};
constexpr IcspPins kT314Pins = {{MERX_ESDP, MERX_ESDP_SDP3, MERX_ESDP_SDP3_DIR},
                                {MERX_ESDP, MERX_ESDP_SDP1, MERX_ESDP_SDP1_DIR},
                                {MERX_ESDP, MERX_ESDP_SDP0, MERX_ESDP_SDP0_DIR}};

void SetPins(HWX_ICSP_INFORMATION& icsp, const IcspPins& pins) {
  icsp.IcspOffsets.MclrRegister = pins.Mclr;
  icsp.IcspOffsets.DatRegister = pins.Dat;
  icsp.IcspOffsets.ClkRegister = pins.Clk;
}

bool IsBypassBoard(UINT16 deviceId) {
  return std::find(MERX_BYPASS_DEVICE_IDS.begin(), MERX_BYPASS_DEVICE_IDS.end(), deviceId) !=
         MERX_BYPASS_DEVICE_IDS.end();
}

}  // namespace

void _HwxMerxIcspDetectRegister(HWX_ADAPTER_STRUCTURE* adapter) {
  if (!IsBypassBoard(adapter->VendorInfo.Device) ||
      adapter->DeviceLocation.Pci.Function != kIcspFunction)
    return;
  HWX_ICSP_INFORMATION& icsp = adapter->IcspInformation;
  icsp.IcspCapable = TRUE;
  if (adapter->HwxMacType == HWX_MAC_TYPE_MERX_T312) SetPins(icsp, kT312Pins);
  if (adapter->HwxMacType == HWX_MAC_TYPE_MERX_T314) SetPins(icsp, kT314Pins);
}

// ---------------------------------------------------------------------------
// Bypass operations.

namespace {

constexpr UINT32 kBypassFunction = 0;

// Page 0 of the controller: a 2-bit action field per event, the watchdog's
// enable bit and time-out code.
constexpr std::array<merx_field_mask, 6> kEventFields = {
    MERX_BYPASS_CTL0_MODE,     MERX_BYPASS_CTL0_AUX_ON,  MERX_BYPASS_CTL0_MAIN_ON,
    MERX_BYPASS_CTL0_MAIN_OFF, MERX_BYPASS_CTL0_AUX_OFF, MERX_BYPASS_CTL0_WDT_ACTION};
constexpr UINT32 kActionNone = 0;
constexpr UINT32 kLastTimeout = HWX_BYPASS_WD_TIMEOUT_32_S;

// The event log: a ring of 5-byte records in the controller's EEPROM.
// Page 2 at the log's address answers the ring's base address and newest
// position.
constexpr UINT32 kLogRead =
    MERX_BYPASS_PAGE_CTL2 | merx_prep_field(MERX_BYPASS_CTL2_LOG_INFO, MERX_BYPASS_CTL2_OFFSET);
constexpr UINT32 kLogLatch = kLogRead | MERX_BYPASS_WE;
constexpr UINT32 kLogPositions = 44;
constexpr UINT32 kLogMaxRecords = 43;
constexpr UINT32 kRecordBytes = 5;
constexpr UINT32 kStatusBytes = 4;
// A page-2 write of one EEPROM byte.
constexpr UINT32 kEepromWrite =
    MERX_BYPASS_PAGE_CTL2 | MERX_BYPASS_WE | MERX_BYPASS_CTL2_EEPROM_WRITE;
constexpr UINT32 kTopByteOfStatus = 3;

struct LogRecord {
  UINT32 status;
  UINT32 address;
  UINT8 fifth;
};

// The answer of a set: 0, or 1 for any failure of the shared code.
HWX_STATUS SetStatus(MERX_STATUS status) {
  return status == MERX_SUCCESS ? HWX_STATUS_SUCCESS : HWX_STATUS_INVALID_PARAMETER;
}

HWX_STATUS SetPage0Field(HWX_ADAPTER_HANDLE handle, UINT32 mask, UINT32 value) {
  return SetStatus(merx_bypass_set(_HwxMerxHw(handle), MERX_BYPASS_PAGE_CTL0, mask, value));
}

// Page 0 as the controller reports it.
bool ReadPage0(HWX_ADAPTER_HANDLE handle, UINT32* page0) {
  return merx_bypass_rw(_HwxMerxHw(handle), MERX_BYPASS_PAGE_CTL0, page0) == MERX_SUCCESS;
}

void PrintRwFailure() {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_DETAIL,
                      "Error in _HwxMerxClearBypassLog: merx_bypass_rw() failed \n");
}

// Reads the record at an EEPROM address: its status word (little-endian)
// and its fifth byte.
bool ReadRecord(merx_hw* hw, UINT32 address, LogRecord* record) {
  record->status = 0;
  record->address = address;
  for (UINT32 i = 0; i < kStatusBytes; ++i) {
    UINT8 byte = 0;
    if (merx_bypass_rd_eep(hw, address + i, &byte) != MERX_SUCCESS) return false;
    record->status |= UINT32{byte} << (8 * i);
  }
  return merx_bypass_rd_eep(hw, address + kStatusBytes, &record->fifth) == MERX_SUCCESS;
}

// The records present, newest first, walking the ring backwards from the
// newest position; false when a read fails.
bool TakeRecords(merx_hw* hw, UINT32 base, UINT32 position, std::vector<LogRecord>* taken) {
  while (taken->size() < kLogMaxRecords) {
    LogRecord record{};
    if (!ReadRecord(hw, base + kRecordBytes * position, &record)) return false;
    if ((record.status & MERX_BYPASS_LOG_END) != 0 ||
        (record.status & MERX_BYPASS_LOG_PRESENT) == 0)
      break;
    taken->push_back(record);
    position = position == 0 ? kLogPositions - 1 : position - 1;
  }
  return true;
}

// The frame that rewrites a record's top status byte with the end-of-log and
// record-present bits clear: the record is gone from the log.
UINT32 RewriteCommand(const LogRecord& record) {
  const UINT32 status = record.status & ~(MERX_BYPASS_LOG_END | MERX_BYPASS_LOG_PRESENT);
  return kEepromWrite |
         merx_prep_field(record.address + kTopByteOfStatus, MERX_BYPASS_CTL2_OFFSET) |
         merx_get_field(status, MERX_BYPASS_LOG_STATUS_TOP);
}

}  // namespace

bool _HwxMerxIsBypassFunction0(const HWX_ADAPTER_STRUCTURE* adapter) {
  return IsBypassBoard(adapter->VendorInfo.Device) &&
         adapter->DeviceLocation.Pci.Function == kBypassFunction;
}

HWX_STATUS _HwxMerxSetBypassMode(HWX_ADAPTER_HANDLE Handle, HWX_BYPASS_EVENT Event,
                                 HWX_BYPASS_MODE Mode) {
  if (Mode > HWX_BYPASS_MODE_NOP || Event >= kEventFields.size())
    return HWX_STATUS_INVALID_PARAMETER;
  // Auto and none leave the event to the MAC: action 0.
  const UINT32 action = Mode == HWX_BYPASS_MODE_NOP ? kActionNone : UINT32{Mode};
  const merx_field_mask field = kEventFields[Event];
  return SetPage0Field(Handle, field.value, merx_prep_field(action, field));
}

HWX_STATUS _HwxMerxGetBypassMode(HWX_ADAPTER_HANDLE Handle, HWX_BYPASS_EVENT BypassEvent,
                                 HWX_BYPASS_MODE* BypassMode) {
  UINT32 page0 = 0;
  if (!ReadPage0(Handle, &page0)) return HWX_STATUS_CONFIGURATION_FAILED;
  if (BypassEvent >= kEventFields.size() || BypassMode == nullptr)
    return HWX_STATUS_INVALID_PARAMETER;
  const UINT32 action = merx_get_field(page0, kEventFields[BypassEvent]);
  if (action != kActionNone)
    *BypassMode = static_cast<HWX_BYPASS_MODE>(action);
  else
    *BypassMode =
        BypassEvent == HWX_CURRENT_BYPASS_MODE ? HWX_BYPASS_MODE_AUTO : HWX_BYPASS_MODE_NOP;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxMerxSetBypassWatchdogTimer(HWX_ADAPTER_HANDLE Handle,
                                          HWX_BYPASS_WD_TIMEOUT TimeoutValue) {
  if (TimeoutValue > kLastTimeout) return HWX_STATUS_INVALID_PARAMETER;
  return SetPage0Field(Handle, MERX_BYPASS_CTL0_WDT_TIMEOUT,
                       merx_prep_field(TimeoutValue, MERX_BYPASS_CTL0_WDT_TIMEOUT));
}

HWX_STATUS _HwxMerxEnableBypassWatchdogTimer(HWX_ADAPTER_HANDLE Handle, BOOLEAN WatchdogEnable) {
  return SetPage0Field(Handle, MERX_BYPASS_CTL0_WDT_ENABLE,
                       WatchdogEnable == TRUE ? MERX_BYPASS_CTL0_WDT_ENABLE : 0);
}

HWX_STATUS _HwxMerxGetBypassWatchdogSettings(HWX_ADAPTER_HANDLE Handle, BOOLEAN* WatchdogEnableFlag,
                                             HWX_BYPASS_WD_TIMEOUT* WatchdogTimeout) {
  UINT32 page0 = 0;
  if (!ReadPage0(Handle, &page0)) return HWX_STATUS_CONFIGURATION_FAILED;
  if (WatchdogEnableFlag == nullptr || WatchdogTimeout == nullptr)
    return HWX_STATUS_INVALID_PARAMETER;
  *WatchdogEnableFlag = (page0 & MERX_BYPASS_CTL0_WDT_ENABLE) != 0 ? TRUE : FALSE;
  *WatchdogTimeout =
      static_cast<HWX_BYPASS_WD_TIMEOUT>(merx_get_field(page0, MERX_BYPASS_CTL0_WDT_TIMEOUT));
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxMerxClearBypassLog(HWX_ADAPTER_HANDLE Handle) {
  merx_hw* hw = _HwxMerxHw(Handle);
  UINT32 reply = 0;
  if (merx_bypass_rw(hw, kLogLatch, &reply) != MERX_SUCCESS ||
      merx_bypass_rw(hw, kLogRead, &reply) != MERX_SUCCESS) {
    PrintRwFailure();
    return HWX_STATUS_CONFIGURATION_FAILED;
  }
  const UINT32 base = merx_get_field(reply, MERX_BYPASS_LOG_BASE);
  const UINT32 newest = merx_get_field(reply, MERX_BYPASS_LOG_POSITION);

  std::vector<LogRecord> taken;
  if (!TakeRecords(hw, base, newest, &taken)) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_DETAIL,
                        "Error in _HwxMerxClearBypassLog: merx_bypass_rd_eep() failed \n");
    return HWX_STATUS_EEPROM_READ_FAILED;
  }
  // Oldest first.
  for (auto record = taken.rbegin(); record != taken.rend(); ++record) {
    if (merx_bypass_rw(hw, RewriteCommand(*record), &reply) != MERX_SUCCESS) {
      PrintRwFailure();
      return HWX_STATUS_CONFIGURATION_FAILED;
    }
  }
  return HWX_STATUS_SUCCESS;
}
