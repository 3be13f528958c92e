// The generic OTP operations over the family's unit and lock-bit primitives.
#include "hwxotp.h"

#include <algorithm>

#include "allocation_i.h"
#include "device_ops_i.h"
#include "hwx/hwxadapter.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxdeviceapi.h"

namespace {

constexpr UINT32 kUnitBytes = 4;
constexpr UINT32 kKeptTailBytes = 16;  // the device's own, never available

// The size and geometry of an OTP that the generic operations can work on.
struct Geometry {
  UINT32 Size = 0;
  UINT32 GroupBytes = 0;  // one lock bit's bytes
  UINT32 Groups() const { return Size / GroupBytes; }
};

HWX_STATUS Traced(HWX_STATUS status) {
  if (status != HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_EEPROM, "%08x - %s\n", status,
                        HwxGetStatusCodeDescription(status));
  return status;
}

// The OTP's size by the device API and its lock groups, wide enough for any
// geometry. A failed query is the answer; an OTP without 4-byte units or
// with empty lock groups answers HWX_STATUS_FEATURE_NOT_ENABLED_IN_HW.
HWX_STATUS QueryGeometry(HWX_ADAPTER_HANDLE handle, Geometry* geometry) {
  const HWX_STATUS status = hwxdev::HwxGetOtpSize(handle, &geometry->Size);
  if (status != HWX_STATUS_SUCCESS || geometry->Size == 0) return status;
  const HWX_OTP_INFORMATION& otp = handle->OtpInfo;
  geometry->GroupBytes = UINT32{otp.AccessUnitSizeInBytes} * otp.AccessUnitsPerLockBit;
  if (otp.AccessUnitSizeInBytes != kUnitBytes || geometry->GroupBytes == 0)
    return HWX_STATUS_FEATURE_NOT_ENABLED_IN_HW;
  return HWX_STATUS_SUCCESS;
}

// The unit at offset made of the caller's data bytes below given and, past
// them, of the bytes the OTP holds.
HWX_STATUS UnitToWrite(HWX_ADAPTER_HANDLE handle, const UINT8* data, UINT32 given, UINT32 offset,
                       UINT32* unit) {
  *unit = 0;
  if (offset + kUnitBytes > given) {
    const HWX_STATUS status = hwxdev::HwxReadOtp32(handle, offset, unit);
    if (status != HWX_STATUS_SUCCESS) return status;
  }
  for (UINT32 byte = 0; byte < kUnitBytes && offset + byte < given; ++byte) {
    const UINT32 shift = 8 * byte;
    *unit = (*unit & ~(UINT32{0xFF} << shift)) | UINT32{data[offset + byte]} << shift;
  }
  return HWX_STATUS_SUCCESS;
}

// The free bytes: past the leading units that are used or locked, the run of
// all-zero, unlocked units up to the next used unit, the next locked group or
// the kept tail.
UINT32 FirstFreeRun(const UINT8* data, const BOOLEAN* locks, const Geometry& otp) {
  if (otp.Size <= kKeptTailBytes) return 0;
  const UINT32 end = otp.Size - kKeptTailBytes;
  const auto locked = [&](UINT32 offset) {
    const UINT32 group = offset / otp.GroupBytes;
    return group < otp.Groups() && locks[group] != FALSE;
  };
  const auto used = [data](UINT32 offset) {
    return std::any_of(data + offset, data + offset + kUnitBytes, [](UINT8 b) { return b != 0; });
  };
  UINT32 start = 0;
  while (start < end && (locked(start) || used(start)))
    start = locked(start) ? (start / otp.GroupBytes + 1) * otp.GroupBytes : start + kUnitBytes;
  UINT32 run = start;
  while (run < end && !locked(run) && !used(run)) run += kUnitBytes;
  return run > start ? run - start : 0;
}

}  // namespace

HWX_STATUS _HwxGetOtpSize(HWX_ADAPTER_HANDLE Handle, UINT32* Size) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Enter _HwxGetOtpSize funtion\n");
  BOOLEAN available = FALSE;
  const HWX_STATUS status = hwxdev::HwxIsOtpAvailable(Handle, &available);
  if (status != HWX_STATUS_SUCCESS) return status;
  if (!available) return HWX_STATUS_FEATURE_NOT_ENABLED_IN_HW;
  const HWX_OTP_INFORMATION& otp = Handle->OtpInfo;
  *Size = UINT32{otp.AccessUnitSizeInBytes} * otp.SizeInAccessUnits;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxReadOtp(HWX_ADAPTER_HANDLE Handle, UINT8* Data, UINT32* BytesRead, BOOLEAN* LockBits,
                       UINT32* LockBitsRead) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Enter _HwxReadOtp funtion\n");
  *BytesRead = 0;
  if (LockBitsRead != nullptr) *LockBitsRead = 0;
  Geometry otp;
  HWX_STATUS status = QueryGeometry(Handle, &otp);
  UINT32 byte = 0;
  UINT32 locks = 0;
  UINT32 unit = 0;
  for (; status == HWX_STATUS_SUCCESS && byte < otp.Size; ++byte) {
    if (byte % kUnitBytes == 0) {
      status = hwxdev::HwxReadOtp32(Handle, byte, &unit);
      if (status != HWX_STATUS_SUCCESS) break;
    }
    Data[byte] = static_cast<UINT8>(unit >> 8 * (byte % kUnitBytes));
    if (LockBits != nullptr && byte % otp.GroupBytes == 0 && locks < otp.Groups()) {
      status = hwxdev::HwxGetOtpLockBit(Handle, byte, &LockBits[locks]);
      if (status != HWX_STATUS_SUCCESS) break;
      ++locks;
    }
  }
  *BytesRead = byte;
  if (LockBitsRead != nullptr) *LockBitsRead = locks;
  return Traced(status);
}

HWX_STATUS _HwxWriteOtp(HWX_ADAPTER_HANDLE Handle, UINT8* Data, UINT32* BytesWritten,
                        BOOLEAN* LockBits, UINT32* LockBitsWritten) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Enter _HwxWriteOtp funtion\n");
  const UINT32 given = *BytesWritten;
  *BytesWritten = 0;
  if (LockBitsWritten != nullptr) *LockBitsWritten = 0;
  Geometry otp;
  HWX_STATUS status = QueryGeometry(Handle, &otp);
  UINT32 written = 0;
  UINT32 locks = 0;
  for (UINT32 offset = 0; status == HWX_STATUS_SUCCESS && offset < otp.Size; offset += kUnitBytes) {
    UINT32 unit = 0;
    status = UnitToWrite(Handle, Data, given, offset, &unit);
    if (status == HWX_STATUS_SUCCESS) status = hwxdev::HwxWriteOtp32(Handle, offset, unit);
    if (status != HWX_STATUS_SUCCESS) break;
    written = offset + kUnitBytes;
    // A group is locked once all its units are written.
    if (LockBits != nullptr && written % otp.GroupBytes == 0) {
      status = hwxdev::HwxSetOtpLockBit(Handle, written - 1, LockBits[locks]);
      if (status == HWX_STATUS_SUCCESS) ++locks;
    }
  }
  *BytesWritten = std::min(written, given);
  if (LockBitsWritten != nullptr) *LockBitsWritten = locks;
  return Traced(status);
}

HWX_STATUS _HwxGetAvailableOtpSize(HWX_ADAPTER_HANDLE Handle, UINT32* AvailableBytes) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "_Enter HwxGetAvailableOtpSize funtion\n");
  *AvailableBytes = 0;
  Geometry otp;
  if (QueryGeometry(Handle, &otp) != HWX_STATUS_SUCCESS || otp.Size == 0)
    return Traced(HWX_STATUS_FEATURE_NOT_ENABLED_IN_HW);
  const HwxScopedArray<UINT8> data = _HwxAllocateArray<UINT8>(otp.Size, __FILE__, __LINE__);
  const HwxScopedArray<BOOLEAN> locks =
      _HwxAllocateArray<BOOLEAN>(std::max<UINT32>(otp.Groups(), 1), __FILE__, __LINE__);
  if (data == nullptr || locks == nullptr) return Traced(HWX_STATUS_RESOURCE_ALLOCATION_FAILED);
  UINT32 bytes = otp.Size;
  UINT32 lockBits = otp.Groups();
  const HWX_STATUS status = hwxdev::HwxReadOtp(Handle, data.get(), &bytes, locks.get(), &lockBits);
  if (status != HWX_STATUS_SUCCESS) return Traced(status);
  *AvailableBytes = FirstFreeRun(data.get(), locks.get(), otp);
  return HWX_STATUS_SUCCESS;
}
