// The single-port parts' OTP: 64 dwords read and programmed one at a time,
// a lock bit for each 8 bytes, programs enabled by the control register's
// unlock value for the length of one write only.
#include "module0/tavi_otp.h"

#include "device_ops_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxdeviceapi.h"
#include "hwxpoll_i.h"
#include "module0/gorv_regs.h"

namespace {

// Reads and programs the OTP through MAC registers and fills the shadow RAM word by word. Both
// kinds of program, a data dword and a lock bit, are described by a Program record and carried out
// by RunProgram, which checks, polls and writes in rounds. Lock-bit addresses and poll budgets
// come from the adapter's OtpInfo, so _HwxT126InitializeOtp has to run before them. The shadow-RAM
// methods use a register of their own and need no unlock.
constexpr UINT32 kOtpMessages = HWX_DEBUG_MASK_EEPROM;

constexpr HWX_OTP_INFORMATION kGeometry = {
    .AccessUnitSizeInBytes = 4,
    .SizeInAccessUnits = 64,
    .AccessUnitsPerLockBit = 2,
    .OneBitWriteTimeoutUs = 10,
};

constexpr UINT32 kWriteRounds = 10;
constexpr UINT32 kPollStepUs = 5;
// The whole shadow RAM, and its write's completion: up to 100 reads 5 us
// apart.
constexpr UINT32 kShadowRamWords = 2048;
constexpr UINT32 kShadowWriteStart = 1u << 0;
constexpr UINT32 kShadowWriteDone = 1u << 1;
constexpr HwxPollTiming kShadowWriteTiming = {100, _HwxMicroseconds(5),
                                              HwxPollOrder::kWaitBetween};

// One lock register covers a group of 2 units of 4 bytes: byte offset 20 lies in group 2 and so
// gives GORV_INVM_LOCK + 8. An OtpInfo that has not been filled in would make the group size 0 and
// the division invalid.
UINT32 LockBitRegister(HWX_ADAPTER_HANDLE handle, UINT32 byteOffset) {
  const HWX_OTP_INFORMATION& otp = handle->OtpInfo;
  const UINT32 groupBytes = UINT32{otp.AccessUnitsPerLockBit} * otp.AccessUnitSizeInBytes;
  return GORV_INVM_LOCK + 4 * (byteOffset / groupBytes);
}

// Rounds down to the dword, so offsets 4 to 7 all name the same register.
UINT32 DataRegister(UINT32 byteOffset) { return GORV_INVM_DATA + (byteOffset & ~3u); }

UINT32 OneBitUs(HWX_ADAPTER_HANDLE handle) { return handle->OtpInfo.OneBitWriteTimeoutUs; }

HWX_STATUS PollReady(HWX_ADAPTER_HANDLE handle, UINT32 timeoutUs) {
  return _HwxT126PoolOnOtpWriteState(handle, GORV_INVM_READY_MASK, GORV_INVM_READY, timeoutUs,
                                     kPollStepUs);
}

// What one program writes and how it checks: the register, the value, the
// poll budgets of the first and of every later poll, and whether the OTP
// already holds the value.
struct Program {
  const char* Name;
  UINT32 Register;
  UINT32 Value;
  UINT32 FirstTimeoutUs;
  UINT32 TimeoutUs;
  // Its answer in held counts only when the returned status is success.
  HWX_STATUS (*Holds)(HWX_ADAPTER_HANDLE handle, UINT32 byteOffset, UINT32 value, BOOLEAN* held);
};

// Programs enabled, then up to 10 rounds of check, ready-poll, write and
// poll; programs disabled again whatever happened.
HWX_STATUS RunProgram(HWX_ADAPTER_HANDLE handle, UINT32 byteOffset, const Program& program) {
  hwxdev::HwxWriteMacRegister32(handle, GORV_INVM_CONTROL, GORV_INVM_UNLOCK);
  // Stays the answer when the rounds run out without a check that finds the value in place.
  HWX_STATUS status = HWX_STATUS_OTP_ACCESS_FAILED;
  for (UINT32 round = 0; round < kWriteRounds; ++round) {
    BOOLEAN held = FALSE;
    // Checking before writing means a value that is already there costs no write. A failed read is
    // not taken as a match, and the round goes on to write.
    const HWX_STATUS read = program.Holds(handle, byteOffset, program.Value, &held);
    if (read == HWX_STATUS_SUCCESS && held) {
      hwxdev::HwxWriteMacRegister32(handle, GORV_INVM_CONTROL, 0);
      return HWX_STATUS_SUCCESS;
    }
    // The first poll can have a larger budget than later ones. A part that does not become ready
    // ends the program before anything is written in that round.
    const HWX_STATUS ready =
        PollReady(handle, round == 0 ? program.FirstTimeoutUs : program.TimeoutUs);
    if (ready != HWX_STATUS_SUCCESS) {
      status = ready;
      break;
    }
    hwxdev::HwxWriteMacRegister32(handle, program.Register, program.Value);
    // The result is not used here: the next round's check and ready-poll decide how to go on.
    PollReady(handle, program.TimeoutUs);
  }
  // Reached after a failed ready-poll as well as after the last round; with the early success
  // above, each way out writes 0 to the control register.
  hwxdev::HwxWriteMacRegister32(handle, GORV_INVM_CONTROL, 0);
  HwxMaskedDebugPrint(kOtpMessages, "%s:\n\tOffset\t\t= %08X\n\tStatus\t\t= %s\n", program.Name,
                      byteOffset, HwxGetStatusCodeDescription(status));
  return status;
}

HWX_STATUS DwordHolds(HWX_ADAPTER_HANDLE handle, UINT32 byteOffset, UINT32 value, BOOLEAN* held) {
  UINT32 current = 0;
  const HWX_STATUS status = hwxdev::HwxReadOtp32(handle, byteOffset, &current);
  *held = current == value;
  return status;
}

// Compares as truth values, so any nonzero value asks for a set lock bit.
HWX_STATUS LockBitHolds(HWX_ADAPTER_HANDLE handle, UINT32 byteOffset, UINT32 value,
                        BOOLEAN* held) {
  BOOLEAN locked = FALSE;
  const HWX_STATUS status = hwxdev::HwxGetOtpLockBit(handle, byteOffset, &locked);
  *held = (locked != FALSE) == (value != 0);
  return status;
}

// The value starts at 0, so a read that fails without storing anything gives FALSE.
HWX_STATUS ReadBit0(HWX_ADAPTER_HANDLE handle, UINT32 reg, BOOLEAN* set) {
  UINT32 value = 0;
  const HWX_STATUS status = hwxdev::HwxReadMacRegister32(handle, reg, &value);
  *set = (value & 1) != 0 ? TRUE : FALSE;
  return status;
}

}  // namespace

HWX_STATUS _HwxT126InitializeOtp(HWX_ADAPTER_HANDLE Handle) {
  Handle->OtpInfo = kGeometry;
  HwxMaskedDebugPrint(kOtpMessages,
                      "_HwxT126InitializeOtp:\n\tAccessUnitSizeInBytes\t= %d\n"
                      "\tSizeInAccessUnits\t= %d\n\tAccessUnitsPerLockBit\t= %d\n",
                      kGeometry.AccessUnitSizeInBytes, kGeometry.SizeInAccessUnits,
                      kGeometry.AccessUnitsPerLockBit);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxT126IsOtpAvailable(HWX_ADAPTER_HANDLE, BOOLEAN* Available) {
  *Available = TRUE;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxT126GetOtpProtectionStatus(HWX_ADAPTER_HANDLE Handle, BOOLEAN* ProtectionEnabled) {
  ReadBit0(Handle, GORV_INVM_PROTECT, ProtectionEnabled);
  HwxMaskedDebugPrint(kOtpMessages,
                      "_HwxT126GetOtpProtectionStatus:\n\tProtectingEnabled\t\t= %08X\n",
                      *ProtectionEnabled);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxT126ReadOtp32(HWX_ADAPTER_HANDLE Handle, UINT32 ByteOffset, UINT32* Value) {
  const HWX_STATUS status = hwxdev::HwxReadMacRegister32(Handle, DataRegister(ByteOffset), Value);
  HwxMaskedDebugPrint(kOtpMessages, "_HwxT126ReadOtp32:\n\tOffset\t\t= %08X\n\tValue\t\t= %08X\n",
                      ByteOffset, *Value);
  return status;
}

HWX_STATUS _HwxT126GetOtpLockBit(HWX_ADAPTER_HANDLE Handle, UINT32 ByteOffset, BOOLEAN* Locked) {
  ReadBit0(Handle, LockBitRegister(Handle, ByteOffset), Locked);
  HwxMaskedDebugPrint(kOtpMessages, "_HwxT126GetOtpLockBit:\n\tOffset\t\t= %08X\n\tLock\t\t= %d\n",
                      ByteOffset, *Locked);
  return HWX_STATUS_SUCCESS;
}

// With a one-bit time of 10 us the budget is 10 * 384 / 10 = 384 us, for the first poll and the
// later ones alike.
HWX_STATUS _HwxT126WriteOtp32(HWX_ADAPTER_HANDLE Handle, UINT32 ByteOffset, UINT32 Value) {
  const UINT32 timeout = OneBitUs(Handle) * 384 / 10;
  return RunProgram(Handle, ByteOffset,
                    {"_HwxT126WriteOtp32", DataRegister(ByteOffset), Value, timeout, timeout,
                     DwordHolds});
}

// A one-bit time of 10 us gives 12 us for later polls and 32 times that, 384 us, for the first.
// The multiplication comes before the division so that the fraction is not lost early.
HWX_STATUS _HwxT126SetOtpLockBit(HWX_ADAPTER_HANDLE Handle, UINT32 ByteOffset, BOOLEAN Lock) {
  const UINT32 oneBit = OneBitUs(Handle) * 12 / 10;
  return RunProgram(Handle, ByteOffset,
                    {"_HwxT126SetOtpLockBit", LockBitRegister(Handle, ByteOffset),
                     Lock != FALSE ? 1u : 0u, oneBit * 32, oneBit, LockBitHolds});
}

HWX_STATUS _HwxT126PoolOnOtpWriteState(HWX_ADAPTER_HANDLE Handle, UINT32 Mask, UINT32 Pattern,
                                       UINT32 TimeoutUs, UINT32 StepUs) {
  // A step of 0 would divide by zero below, and a timeout of 0 leaves no time to poll; both fail
  // without a register read.
  if (TimeoutUs == 0 || StepUs == 0) return HWX_STATUS_OTP_ACCESS_FAILED;
  // Rounds the number of steps up and adds one read, because the waits lie between the reads. 384
  // us in steps of 5 gives 77 waits and 78 reads; 12 us gives 3 waits and 4 reads.
  const HwxPollTiming timing = {(TimeoutUs + StepUs - 1) / StepUs + 1, _HwxMicroseconds(StepUs),
                                HwxPollOrder::kWaitBetween};
  return _HwxPollMacRegister(Handle, GORV_INVM_CONTROL, Mask, Pattern, timing)
             ? HWX_STATUS_SUCCESS
             : HWX_STATUS_OTP_ACCESS_FAILED;
}

HWX_STATUS _HwxT126WriteShadowRam16(HWX_ADAPTER_HANDLE Handle, UINT32 Word, UINT16 Value) {
  // Value in the upper 16 bits, word number from bit 2, start bit lowest: word 3 with 0x1234 gives
  // 0x1234000D. Bit 1, the done bit, is written as 0 and then polled until it is set.
  hwxdev::HwxWriteMacRegister32(Handle, GORV_SRWR, UINT32{Value} << 16 | Word << 2 | kShadowWriteStart);
  return _HwxPollMacRegister(Handle, GORV_SRWR, kShadowWriteDone, kShadowWriteDone,
                             kShadowWriteTiming)
             ? HWX_STATUS_SUCCESS
             : HWX_STATUS_INVALID_ADAPTER_HANDLE;
}

// Writes the bytes in Data, not the OTP's own contents, to the shadow RAM. Count is in bytes and
// is only read; an odd last byte is dropped. Data may be null when there is no whole word to
// write, and the call then just clears the RAM.
HWX_STATUS _HwxT126WriteOtpToShadowRam(HWX_ADAPTER_HANDLE Handle, UINT8* Data, UINT32* Count) {
  if (Count == nullptr) return 1;
  const UINT32 words = *Count / 2;
  if (words > kShadowRamWords || (Data == nullptr && words != 0)) return 1;
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  // The whole RAM is zeroed first, so words behind the data read as 0. The first failed write ends
  // both loops, leaving the RAM partly written.
  for (UINT32 word = 0; word < kShadowRamWords && status == HWX_STATUS_SUCCESS; ++word)
    status = _HwxT126WriteShadowRam16(Handle, word, 0);
  // Each pair of bytes is joined low byte first: 0x34 followed by 0x12 becomes 0x1234.
  for (UINT32 word = 0; word < words && status == HWX_STATUS_SUCCESS; ++word)
    status = _HwxT126WriteShadowRam16(
        Handle, word, static_cast<UINT16>(Data[2 * word] | Data[2 * word + 1] << 8));
  return status;
}
