// The single-port parts' OTP: its geometry, dword and lock-bit reads and
// programs, protection status, and the copy of an OTP image into the shadow
// RAM of a part without flash.
#pragma once

#include "hwx/hwxadapter.h"

HWX_STATUS _HwxT126InitializeOtp(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxT126IsOtpAvailable(HWX_ADAPTER_HANDLE Handle, BOOLEAN* Available);
HWX_STATUS _HwxT126GetOtpProtectionStatus(HWX_ADAPTER_HANDLE Handle, BOOLEAN* ProtectionEnabled);
HWX_STATUS _HwxT126ReadOtp32(HWX_ADAPTER_HANDLE Handle, UINT32 ByteOffset, UINT32* Value);
HWX_STATUS _HwxT126GetOtpLockBit(HWX_ADAPTER_HANDLE Handle, UINT32 ByteOffset, BOOLEAN* Locked);
HWX_STATUS _HwxT126SetOtpLockBit(HWX_ADAPTER_HANDLE Handle, UINT32 ByteOffset, BOOLEAN Lock);
HWX_STATUS _HwxT126WriteOtp32(HWX_ADAPTER_HANDLE Handle, UINT32 ByteOffset, UINT32 Value);
// Clears the whole shadow RAM, then writes *Count / 2 little-endian words of
// Data from word 0. 1 for a missing count or more than 2,048 words.
HWX_STATUS _HwxT126WriteOtpToShadowRam(HWX_ADAPTER_HANDLE Handle, UINT8* Data, UINT32* Count);

// Polls the OTP's control register until (value & Mask) = Pattern, StepUs
// microseconds apart within TimeoutUs: 0, or HWX_STATUS_OTP_ACCESS_FAILED.
HWX_STATUS _HwxT126PoolOnOtpWriteState(HWX_ADAPTER_HANDLE Handle, UINT32 Mask, UINT32 Pattern,
                                       UINT32 TimeoutUs, UINT32 StepUs);
// One shadow-RAM word through SRWR: 0, or HWX_STATUS_INVALID_ADAPTER_HANDLE
// when the write never completes.
HWX_STATUS _HwxT126WriteShadowRam16(HWX_ADAPTER_HANDLE Handle, UINT32 Word, UINT16 Value);
