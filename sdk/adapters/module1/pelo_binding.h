// The 10/100 family's binding to the platform layer: the register window by
// width through the adapter's own register slots (memory or port access, as
// the filler chose), and the waits of the hardware's timing.
#pragma once

#include "device_ops_i.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxos.h"
#include "hwx/hwxtypes.h"
#include "hwxpoll_i.h"

// A byte or dword of the window; 0 when the read fails.
inline UINT8 _HwxPeloRead8(HWX_ADAPTER_HANDLE Handle, UINT32 Offset) {
  UINT8 value = 0;
  hwxdev::HwxReadMacRegister8(Handle, Offset, &value);
  return value;
}
inline UINT32 _HwxPeloRead32(HWX_ADAPTER_HANDLE Handle, UINT32 Offset) {
  UINT32 value = 0;
  hwxdev::HwxReadMacRegister32(Handle, Offset, &value);
  return value;
}
// Writes a byte or dword of the window; the family has no use for the
// status of a write the offset check has already passed.
inline void _HwxPeloWrite8(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT8 Value) {
  hwxdev::HwxWriteMacRegister8(Handle, Offset, Value);
}
inline void _HwxPeloWrite32(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT32 Value) {
  hwxdev::HwxWriteMacRegister32(Handle, Offset, Value);
}
// A byte of the window rewritten with Bits set or cleared.
inline void _HwxPeloSetBits8(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT8 Bits) {
  _HwxPeloWrite8(Handle, Offset, static_cast<UINT8>(_HwxPeloRead8(Handle, Offset) | Bits));
}
inline void _HwxPeloClearBits8(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT8 Bits) {
  _HwxPeloWrite8(Handle, Offset, static_cast<UINT8>(_HwxPeloRead8(Handle, Offset) & ~Bits));
}

// A byte or dword of the window read until its bits under Mask equal Want,
// with the timing given: true when a read showed them. A card that has left
// the bus ends the poll at once, as a time-out. *Last (when given) gets the
// last value read.
inline bool _HwxPeloPoll8(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT8 Mask, UINT8 Want,
                          const HwxPollTiming& Timing) {
  return _HwxPollAdapter(
      Handle, Timing, [&] { return _HwxPeloRead8(Handle, Offset); },
      [&](UINT8 value) { return (value & Mask) == Want; });
}
inline bool _HwxPeloPoll32(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT32 Mask, UINT32 Want,
                           const HwxPollTiming& Timing, UINT32* Last = nullptr) {
  return _HwxPollAdapter(
      Handle, Timing, [&] { return _HwxPeloRead32(Handle, Offset); },
      [&](UINT32 value) { return (value & Mask) == Want; }, Last);
}

inline void _HwxPeloDelayMicroseconds(UINT32 Microseconds) { HwxDelayMicroseconds(Microseconds); }
inline void _HwxPeloDelayMilliseconds(UINT32 Milliseconds) { HwxDelayMilliseconds(Milliseconds); }
