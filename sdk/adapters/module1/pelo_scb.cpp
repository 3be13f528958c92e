// The 10/100 family's system control block: SCB commands, the builders of
// the configure and individual-address blocks and the configure block's
// defaults (blocks are appended to the command unit in pelo_txrx.cpp; the
// adapter's start, stop and resets are in pelo_start.cpp).
#include "module1/pelo_scb.h"

#include <algorithm>
#include <array>
#include <bit>

#include "adapters_i.h"
#include "device_ops_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxmactypes.h"
#include "hwx/hwxmemory.h"
#include "hwxdiax_i.h"
#include "module1/pelo_binding.h"
#include "module1/pelo_eeprom.h"
#include "module1/pelo_record.h"
#include "module1/pelo_regs.h"

namespace {

constexpr UINT32 kMaskDescriptor = HWX_DEBUG_MASK_DESCRIPTOR;
constexpr UINT32 kMaskPhy = HWX_DEBUG_MASK_PHY;
constexpr UINT32 kMaskConfigure = HWX_DEBUG_MASK_PHY | HWX_DEBUG_MASK_RESET_DELAY;

constexpr UINT32 kCommandTries = 100;
constexpr UINT32 kCommandPollMicroseconds = 5;
constexpr UINT32 kIdlePolls = 100;
constexpr UINT32 kIdlePollMicroseconds = 100;
constexpr UINT32 kIpsecIdlePolls = 1000;
constexpr UINT32 kIpsecIdlePollMicroseconds = 10;
constexpr UINT32 kInterruptWaitMicroseconds = 20;

constexpr UINT32 kRevision8ByteCount = 24;
constexpr UINT32 kOlderByteCount = 22;
// Bytes 1 to 31 of the default configure block; byte 0 is the byte count.
constexpr std::array<UINT8, 31> kDefaultConfigure = {
    0x08, 0x00, 0x00, 0x00, 0x00, 0x32, 0x07, 0x01, 0x00, 0x2B, 0x00, 0x60, 0x00, 0xF2, 0x49, 0x00,
    0x40, 0xF2, 0x80, 0x3F, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

// The file and line passed on are this helper's own, so they do not tell which function was given
// the handle.
BOOLEAN IsHandleValid(HWX_ADAPTER_HANDLE handle) {
  return _HwxIsHandleValidFunc(handle, __FILE__, __LINE__);
}

// A field turned to little-endian order (a no-op on a little-endian host).
template <typename Field>
void ToLittleEndian(Field& field) {
  // Chosen at compile time by the host's order and the field's size: on a big-endian host 0x1234
  // becomes 0x3412. A second turn restores the field, so a copy must be turned exactly once
  // between reading and use, and once before it is written back.
  if constexpr (std::endian::native == std::endian::big) {
    if constexpr (sizeof(Field) == 2) field = __builtin_bswap16(field);
    if constexpr (sizeof(Field) == 4) field = __builtin_bswap32(field);
  }
}

// Sets or clears the IPsec engine's enable once the command unit is idle;
// nothing when it already is as asked.
void SetIpsecEngine(HWX_ADAPTER_HANDLE handle, bool enable) {
  const bool enabled = (_HwxPeloRead8(handle, PELO_GENERAL_CONTROL) & PELO_IPSEC_ENABLE) != 0;
  if (enabled == enable) return;
  // The first read follows the first wait, and 100 polls 100 us apart bound the delay to about 10
  // ms.
  _HwxPeloPoll8(handle, PELO_SCB_STATUS, PELO_CU_STATUS_MASK, 0,
                {kIdlePolls, _HwxMicroseconds(kIdlePollMicroseconds), HwxPollOrder::kWaitThenRead});
  if (enable)
    _HwxPeloSetBits8(handle, PELO_GENERAL_CONTROL, PELO_IPSEC_ENABLE);
  else
    _HwxPeloClearBits8(handle, PELO_GENERAL_CONTROL, PELO_IPSEC_ENABLE);
}

}  // namespace

UINT8 _HwxPeloGetCommandUnitStatus(HWX_ADAPTER_HANDLE Handle) {
  return _HwxPeloRead8(Handle, PELO_SCB_STATUS) & PELO_CU_STATUS_MASK;
}

BOOLEAN _HwxPeloHasInterruptOccurred(HWX_ADAPTER_HANDLE Handle) {
  // The 20 us pass before the read, so a cause raised in that time is still seen. The byte is read
  // and not written, which leaves the cause pending for whoever handles it.
  _HwxPeloDelayMicroseconds(kInterruptWaitMicroseconds);
  return _HwxPeloRead8(Handle, PELO_SCB_ACK) != 0 ? TRUE : FALSE;
}

HWX_STATUS _HwxPeloSetInterrupts(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  if (!IsHandleValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  // The register holds mask bits, so enabling clears them and disabling sets them. The test is for
  // exactly 1: a BOOLEAN of 2 masks interrupts.
  if (Enable == 1)
    _HwxPeloClearBits8(Handle, PELO_SCB_INT_CONTROL, PELO_INTERRUPT_MASK);
  else
    _HwxPeloSetBits8(Handle, PELO_SCB_INT_CONTROL, PELO_INTERRUPT_MASK);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxPeloCsrIssueCommand(HWX_ADAPTER_HANDLE Handle, UINT8 Command,
                                   UINT32 GeneralPointer) {
  // The command byte reads 0 once the controller has taken the last command; writing earlier would
  // overwrite one still waiting. The 100 tries 5 us apart allow about 500 us.
  if (_HwxPeloPoll8(Handle, PELO_SCB_COMMAND, 0xFF, 0,
                    {kCommandTries, _HwxMicroseconds(kCommandPollMicroseconds),
                     HwxPollOrder::kReadThenWait})) {
    // The pointer must be in place first, because writing the command byte sets the command off. A
    // pointer of 0 is not written, so the register then keeps its earlier value.
    if (GeneralPointer != 0) _HwxPeloWrite32(Handle, PELO_SCB_GENERAL_POINTER, GeneralPointer);
    _HwxPeloWrite8(Handle, PELO_SCB_COMMAND, Command);
    return HWX_STATUS_SUCCESS;
  }
  HwxMaskedDebugPrint(kMaskDescriptor, "Command failed and timed out (this should not happen)\n");
  return HWX_STATUS_TIMEOUT;
}

void _HwxPeloCpuToLittleEndianCommandBlockHeader(PELO_COMMAND_BLOCK_HEADER* Header) {
  ToLittleEndian(Header->Status);
  ToLittleEndian(Header->Command);
  ToLittleEndian(Header->Link);
}

void _HwxPeloCpuToLittleEndianRfd(PELO_RFD* Rfd) {
  _HwxPeloCpuToLittleEndianCommandBlockHeader(&Rfd->Header);
  ToLittleEndian(Rfd->RbdAddress);
  ToLittleEndian(Rfd->ActualSize);
  ToLittleEndian(Rfd->Size);
}

// Leaves the block's header alone, unlike the RFD version; the header is turned separately, as
// WriteBlock and WriteEmptyBlock do in pelo_txrx.cpp.
void _HwxPeloCpuToLittleEndianTcb(PELO_TRANSMIT_CB* Tcb) {
  ToLittleEndian(Tcb->TbdArray);
  ToLittleEndian(Tcb->TcbByteCount);
}

HWX_STATUS _HwxPeloSetupConfigureCb(HWX_ADAPTER_HANDLE Handle, PELO_COMMAND_BLOCK* Block,
                                    const void*, UINT32) {
  HWX_PELO_INTERFACE* pelo = _HwxPeloInterface(Handle);
  Block->Header.Command = PELO_CB_CONFIGURE;
  Block->u.Configure = pelo->Configure;
  // The pause time is taken from the block as it is built, so the getter reports what was last
  // queued and not what was last requested through the setter.
  pelo->PauseTime = _HwxPeloConfigureField(pelo->Configure.Bytes, PeloCfg::FcDelayLo);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxPeloSetupMacAddress(HWX_ADAPTER_HANDLE Handle, PELO_COMMAND_BLOCK* Block,
                                   const void* Data, UINT32 Length) {
  if (!IsHandleValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  Block->Header.Command = PELO_CB_INDIVIDUAL_ADDRESS;
  // Cut to the block's data area, so a longer input cannot run past it. With a shorter one the
  // remaining bytes keep what the block held before.
  const UINT32 bytes = std::min<UINT32>(Length, sizeof(Block->u.Data));
  std::copy_n(static_cast<const UINT8*>(Data), bytes, Block->u.Data);
  return HWX_STATUS_SUCCESS;
}

void _HwxPeloSetConfigDefaults(HWX_ADAPTER_HANDLE Handle) {
  if (!IsHandleValid(Handle)) return;
  HwxMaskedDebugPrint(kMaskPhy, "Setup default config byte map\n");
  PELO_CONFIGURE& configure = _HwxPeloInterface(Handle)->Configure;
  // Byte 0 is set apart from the table because it depends on the MAC type; the copy below starts
  // at byte 1 and so leaves it alone. This changes the adapter's own copy, which the controller
  // sees after the next _HwxPeloSendConfigure.
  _HwxPeloSetConfigureField(
      configure.Bytes, PeloCfg::ByteCount,
      Handle->HwxMacType < PELO_MAC_TYPE_REVISION_8 ? kOlderByteCount : kRevision8ByteCount);
  std::copy(kDefaultConfigure.begin(), kDefaultConfigure.end(), configure.Bytes + 1);
}

void _HwxPeloDebugPrintConfigByteMap(HWX_ADAPTER_STRUCTURE* Adapter) {
  if ((HwxGetCurrentDebugPrintMask() & kMaskConfigure) == 0) return;
  HwxMaskedDebugPrint(kMaskConfigure, "Printing configuration byte map\n");
  const UINT8* bytes = _HwxPeloInterface(Adapter)->Configure.Bytes;
  // Each row reads 8 bytes, so the block's size has to stay a multiple of 8: 32 bytes give rows
  // 0x00, 0x08, 0x10 and 0x18.
  for (UINT32 row = 0; row < PELO_CONFIGURE_BYTES; row += 8)
    HwxMaskedDebugPrint(kMaskConfigure, "0x%02X: %02X %02X %02X %02X %02X %02X %02X %02X \n", row,
                        bytes[row], bytes[row + 1], bytes[row + 2], bytes[row + 3], bytes[row + 4],
                        bytes[row + 5], bytes[row + 6], bytes[row + 7]);
}

HWX_STATUS _HwxPeloGetFlowControlPauseTime(HWX_ADAPTER_HANDLE Handle, UINT32* PauseTime) {
  if (!IsHandleValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  if (PauseTime == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  *PauseTime = _HwxPeloInterface(Handle)->PauseTime;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxPeloSetFlowControlPauseTime(HWX_ADAPTER_HANDLE Handle, UINT32 PauseTime) {
  if (!IsHandleValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  HWX_PELO_INTERFACE* pelo = _HwxPeloInterface(Handle);
  // Stored low byte first: 0x1234 becomes 0x34, 0x12, and bits above the sixteenth are dropped.
  // PauseTime is not touched.
  pelo->PauseTimeRequest[0] = static_cast<UINT8>(PauseTime);
  pelo->PauseTimeRequest[1] = static_cast<UINT8>(PauseTime >> 8);
  return HWX_STATUS_SUCCESS;
}

namespace {

// Bits 1:0 of the flash control byte replaced by field.
HWX_STATUS SetFlashWrites(HWX_ADAPTER_HANDLE handle, UINT8 field) {
  // Read first so that the other bits of the control byte are written back unchanged. The field is
  // ORed in unmasked and must therefore lie within PELO_FLASH_WRITE_MASK.
  const UINT8 control = _HwxPeloRead8(handle, PELO_FLASH_CONTROL);
  _HwxPeloWrite8(handle, PELO_FLASH_CONTROL,
                 static_cast<UINT8>((control & ~PELO_FLASH_WRITE_MASK) | field));
  return HWX_STATUS_SUCCESS;
}

}  // namespace

HWX_STATUS _HwxPeloEnableFlashWrite(HWX_ADAPTER_HANDLE Handle) {
  return SetFlashWrites(Handle, PELO_FLASH_WRITE_ENABLE);
}

HWX_STATUS _HwxPeloDisableFlashWrite(HWX_ADAPTER_HANDLE Handle) {
  return SetFlashWrites(Handle, PELO_FLASH_WRITE_DISABLE);
}

void _HwxPeloEnableTildane(HWX_ADAPTER_HANDLE Handle) { SetIpsecEngine(Handle, true); }

void _HwxPeloDisableTildane(HWX_ADAPTER_HANDLE Handle) { SetIpsecEngine(Handle, false); }

// Returns when the idle bit is set or after 1000 polls 10 us apart, about 10 ms; the caller is not
// told which.
void _HwxPeloWaitForTildaneIdle(HWX_ADAPTER_HANDLE Handle) {
  _HwxPeloPoll8(Handle, PELO_GENERAL_STATUS, PELO_IPSEC_IDLE, PELO_IPSEC_IDLE,
                {kIpsecIdlePolls, _HwxMicroseconds(kIpsecIdlePollMicroseconds),
                 HwxPollOrder::kReadThenWait});
}
