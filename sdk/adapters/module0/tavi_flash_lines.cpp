// The 1G family's bit-banged flash lines: the serial engine's register maps
// of the lines and of the T126's sequencer, EECD's flash-write field, and
// taking and giving back the lines around each serial operation. Below the
// flash's detection and the T126's image writes, which both hold the lines.
#include "adapters_i.h"
#include "device_ops_i.h"
#include "devicegen_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxdeviceapi.h"
#include "hwxflash.h"
#include "hwxpoll_i.h"
#include "module0/gorv_regs.h"
#include "module0/tavi_flash.h"
#include "module0/tavi_i.h"
#include "module0/tavi_regs.h"

namespace {

// The lines: a grant within 10,000 reads 100 us apart.
constexpr UINT32 kGrantPolls = 10000;
constexpr UINT32 kGrantPollMicroseconds = 100;

constexpr UINT32 kTraceFlash = HWX_DEBUG_MASK_FLASH | HWX_DEBUG_MASK_ADAPTER_ATTACH;

// T101 never gets here: the register map, the take and the give-back each handle it before they
// ask for this register.
HWX_REGISTER LinesRegister(HWX_MAC_TYPE type) {
  return type == HWX_MAC_TYPE_TAVI_T126 ? TAVI_T126_LINES : GORV_FLA;
}

}  // namespace

// ---------------------------------------------------------------------------
// Register maps.

void _HwxTaviSerialFlashDetectRegisters(HWX_ADAPTER_STRUCTURE* Adapter) {
  HWX_SERIAL_FLASH_OFFSETS& offsets = Adapter->FlashInfo.SerialFlashOffsets;
  // Clears the map first, so a repeated call leaves nothing behind from an earlier one; the two
  // hooks are then set for every type, ahead of the T101 return.
  offsets = HWX_SERIAL_FLASH_OFFSETS{};
  offsets._HwxEnableSerialFlashInterface = _HwxTaviSerialFlashEnableBitInterface;
  offsets._HwxDisableSerialFlashInterface = _HwxTaviSerialFlashDisableBitInterface;
  const HWX_MAC_TYPE type = Adapter->HwxMacType;
  if (type == HWX_MAC_TYPE_TAVI_T101) {
    offsets.FlashClockRegister = {GORV_CTRL_EXT, 0x40, 0x80};
    // The last number is the bit position of the mask before it: 0x40000 is 1 << 18 here, and 0x8
    // is 1 << 3 in the map below. T101 has clock and data in two registers, the others in one.
    offsets.FlashDataRegister = {GORV_CTRL, 0x80000, 0x40000, 18};
    return;
  }
  // The same register also holds the request and grant bits, so a write to a line must keep the
  // bits it does not own.
  const HWX_REGISTER lines = LinesRegister(type);
  offsets.FlashClockRegister = {lines, 0x1, 0x2};
  offsets.FlashDataRegister = {lines, 0x4, 0x8, 3};
}

void _HwxTaviFlswFlashDetectRegisters(HWX_ADAPTER_STRUCTURE* Adapter) {
  HWX_FLSW_FLASH_OFFSETS& offsets = Adapter->FlashInfo.FlswFlashOffsets;
  offsets = HWX_FLSW_FLASH_OFFSETS{};
  // Every other type keeps the cleared map.
  if (Adapter->HwxMacType != HWX_MAC_TYPE_TAVI_T126) return;
  offsets.FlashFlswCtlRegister.RegisterOffset = TAVI_FLSW_CTL;
  offsets.FlashFlswDataRegister.RegisterOffset = TAVI_FLSW_DATA;
  offsets.FlashFlswCntRegister.RegisterOffset = TAVI_FLSW_CNT;
}

// ---------------------------------------------------------------------------
// Write enable and the lines.

namespace {

HWX_STATUS SetWriteField(HWX_ADAPTER_HANDLE handle, UINT32 field) {
  if (!_HwxIsHandleValidFunc(handle, __FILE__, __LINE__)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  const UINT32 eecd = _HwxReadMacReg(handle, GORV_EECD);
  // The whole field is cleared before the new value goes in: off is 01b and on is 10b, so an OR
  // alone would turn 01b into 11b. The other EECD bits are written back as read.
  hwxdev::HwxWriteMacRegister32(handle, GORV_EECD, (eecd & ~TAVI_EECD_WRITE_FIELD) | field);
  return HWX_STATUS_SUCCESS;
}

// A plain read-modify-write without a lock of its own; each call reads the register afresh, so
// successive calls on one register build on each other.
void SetBits(HWX_ADAPTER_STRUCTURE* adapter, HWX_REGISTER offset, UINT32 bits, bool set) {
  const UINT32 value = _HwxReadMacReg(adapter, offset);
  hwxdev::HwxWriteMacRegister32(adapter, offset, set ? value | bits : value & ~bits);
}

void IdleLines(HWX_ADAPTER_STRUCTURE* adapter) {
  _HwxSerialFlashSetCS(adapter, TRUE);
  _HwxSerialFlashSetSI(adapter, FALSE);
  _HwxSerialFlashLowerClock(adapter);
}

}  // namespace

HWX_STATUS _HwxTaviEnableFlashWrites(HWX_ADAPTER_HANDLE Handle) {
  return SetWriteField(Handle, TAVI_EECD_WRITES_ON);
}

HWX_STATUS _HwxTaviDisableFlashWrites(HWX_ADAPTER_HANDLE Handle) {
  return SetWriteField(Handle, TAVI_EECD_WRITES_OFF);
}

HWX_STATUS _HwxTaviTakeFlashLines(HWX_ADAPTER_STRUCTURE* Adapter) {
  if (Adapter->HwxMacType == HWX_MAC_TYPE_TAVI_T101) {
    // The levels are set before the pins are switched over to the flash, so the switch does not
    // expose stale ones.
    IdleLines(Adapter);
    SetBits(Adapter, GORV_CTRL, TAVI_CTRL_SDP3_DIRECTION, true);
    SetBits(Adapter, GORV_CTRL, TAVI_CTRL_SDP2_DIRECTION, false);
    SetBits(Adapter, GORV_CTRL_EXT, TAVI_CTRL_EXT_PIN_DIRECTIONS, true);
    SetBits(Adapter, GORV_CTRL_EXT, TAVI_CTRL_EXT_FLASH_PINS, true);
    return HWX_STATUS_SUCCESS;
  }
  const HWX_REGISTER fla = LinesRegister(Adapter->HwxMacType);
  SetBits(Adapter, fla, TAVI_FLA_REQUEST, true);
  // 10,000 polls of 100 us make 1,000,000 us. The loop ends at the first read that shows the grant
  // bit.
  if (!_HwxPollUntil(
          {kGrantPolls, _HwxMicroseconds(kGrantPollMicroseconds), HwxPollOrder::kReadThenWait},
          [&] { return _HwxReadMacReg(Adapter, fla); },
          [](UINT32 value) { return (value & TAVI_FLA_GRANT) != 0; })) {
    HwxMaskedDebugPrint(kTraceFlash, "The flash lines were not granted\n");
    // Without this the request would stay set after the failure, and a later grant would go to a
    // caller that has already given up.
    SetBits(Adapter, fla, TAVI_FLA_REQUEST, false);
    return HWX_STATUS_TIMEOUT;
  }
  // Only now, with the grant held, may the lines be driven.
  IdleLines(Adapter);
  return HWX_STATUS_SUCCESS;
}

// The request is a single bit, not a count: one give-back ends the hold, however often the lines
// were taken.
void _HwxTaviGiveFlashLinesBack(HWX_ADAPTER_STRUCTURE* Adapter) {
  if (Adapter->HwxMacType != HWX_MAC_TYPE_TAVI_T101) {
    SetBits(Adapter, LinesRegister(Adapter->HwxMacType), TAVI_FLA_REQUEST, false);
    return;
  }
  // Idles the lines while the pins still belong to the flash, then undoes the pin setup in the
  // reverse order of the take.
  IdleLines(Adapter);
  SetBits(Adapter, GORV_CTRL_EXT, TAVI_CTRL_EXT_FLASH_PINS, false);
  SetBits(Adapter, GORV_CTRL_EXT, TAVI_CTRL_EXT_PIN_DIRECTIONS, false);
  SetBits(Adapter, GORV_CTRL, TAVI_CTRL_SDP3_DIRECTION, false);
}

void _HwxTaviSerialFlashEnableBitInterface(HWX_ADAPTER_STRUCTURE* Adapter) {
  _HwxTaviTakeFlashLines(Adapter);
}

void _HwxTaviSerialFlashDisableBitInterface(HWX_ADAPTER_STRUCTURE* Adapter) {
  _HwxTaviGiveFlashLinesBack(Adapter);
}
