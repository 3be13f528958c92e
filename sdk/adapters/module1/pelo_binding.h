// The 10/100 family's binding to the platform layer: the register window by
// width through the adapter's own register slots (memory or port access, as
// the filler chose), and the waits of the hardware's timing.
#pragma once

#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxos.h"
#include "hwx/hwxtypes.h"

// A byte or dword of the window; 0 when the read fails.
inline UINT8 _HwxPeloRead8(HWX_ADAPTER_HANDLE Handle, UINT32 Offset) {
  UINT8 value = 0;
  HwxReadMacRegister8(Handle, Offset, &value);
  return value;
}
inline UINT32 _HwxPeloRead32(HWX_ADAPTER_HANDLE Handle, UINT32 Offset) {
  UINT32 value = 0;
  HwxReadMacRegister32(Handle, Offset, &value);
  return value;
}
// Writes a byte or dword of the window; the family has no use for the
// status of a write the offset check has already passed.
inline void _HwxPeloWrite8(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT8 Value) {
  HwxWriteMacRegister8(Handle, Offset, Value);
}
inline void _HwxPeloWrite32(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT32 Value) {
  HwxWriteMacRegister32(Handle, Offset, Value);
}
// A byte of the window rewritten with Bits set or cleared.
inline void _HwxPeloSetBits8(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT8 Bits) {
  _HwxPeloWrite8(Handle, Offset, static_cast<UINT8>(_HwxPeloRead8(Handle, Offset) | Bits));
}
inline void _HwxPeloClearBits8(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT8 Bits) {
  _HwxPeloWrite8(Handle, Offset, static_cast<UINT8>(_HwxPeloRead8(Handle, Offset) & ~Bits));
}

inline void _HwxPeloDelayMicroseconds(UINT32 Microseconds) { HwxDelayMicroseconds(Microseconds); }
inline void _HwxPeloDelayMilliseconds(UINT32 Milliseconds) { HwxDelayMilliseconds(Milliseconds); }
