// The generic OTP operations that families install in slots 301, 302, 303
// and 310, built on the family's primitives (availability, 4-byte unit read
// and write, lock bits) through the device API, whose wrappers check the
// caller's buffers and sizes first.
//
// Byte i of the OTP is byte i mod 4 of the unit at i - i mod 4, least
// significant first. A lock group is AccessUnitSizeInBytes x
// AccessUnitsPerLockBit bytes; lock-bit arrays hold one BOOLEAN per whole
// group, in order. An OTP whose units are not 4 bytes, or whose lock group
// is 0 bytes, answers HWX_STATUS_FEATURE_NOT_ENABLED_IN_HW with nothing transferred.
#pragma once

#include "hwx/hwxfunctions.h"
#include "hwx/hwxtypes.h"

// The OTP's size in bytes; HWX_STATUS_FEATURE_NOT_ENABLED_IN_HW when the device has none, or the
// availability query's failure.
HWX_STATUS _HwxGetOtpSize(HWX_ADAPTER_HANDLE Handle, UINT32* Size);
// The whole OTP into Data and, when LockBits is given, its lock bits.
// *BytesRead and *LockBitsRead (when given) become what was read: up to the
// unit or lock bit whose read failed.
HWX_STATUS _HwxReadOtp(HWX_ADAPTER_HANDLE Handle, UINT8* Data, UINT32* BytesRead, BOOLEAN* LockBits,
                       UINT32* LockBitsRead);
// Programs the *BytesWritten bytes of Data (the caller's data) from byte 0;
// the bytes of the OTP past them keep what they hold. Every unit is written,
// and, when LockBits is given, each group's lock bit set to its entry once
// the group's units are written. *BytesWritten and *LockBitsWritten (when
// given) become what was written of the caller's data and lock bits.
HWX_STATUS _HwxWriteOtp(HWX_ADAPTER_HANDLE Handle, UINT8* Data, UINT32* BytesWritten,
                        BOOLEAN* LockBits, UINT32* LockBitsWritten);
// The bytes of the first free run of all-zero units after the leading used
// or locked part, never counting the last 16 bytes. HWX_STATUS_FEATURE_NOT_ENABLED_IN_HW when the
// size cannot be had or is 0; HWX_STATUS_RESOURCE_ALLOCATION_FAILED without memory; a read failure.
HWX_STATUS _HwxGetAvailableOtpSize(HWX_ADAPTER_HANDLE Handle, UINT32* AvailableBytes);
