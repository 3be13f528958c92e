// The 10/100 family's binding to the platform layer: the register window by
// width through the adapter's own register slots (memory or port access, as
// the filler chose), and the waits of the hardware's timing.
// Binds the family's names to the generic binding, hwxbinding_i.h.
#pragma once

#include "device_ops_i.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxos.h"
#include "hwx/hwxtypes.h"
#include "hwxbinding_i.h"

// Bytes and dwords of the window; a write's status goes unused, since the
// offset check has already passed.
using _HwxPeloBytes =
    HwxSlotRegistersOf<UINT8, hwxdev::HwxReadMacRegister8, hwxdev::HwxWriteMacRegister8>;
using _HwxPeloDwords =
    HwxSlotRegistersOf<UINT32, hwxdev::HwxReadMacRegister32, hwxdev::HwxWriteMacRegister32>;
inline constexpr auto& _HwxPeloRead8 = _HwxPeloBytes::Read;
inline constexpr auto& _HwxPeloRead32 = _HwxPeloDwords::Read;
inline constexpr auto& _HwxPeloWrite8 = _HwxPeloBytes::Write;
inline constexpr auto& _HwxPeloWrite32 = _HwxPeloDwords::Write;
inline constexpr HwxSetBits<_HwxPeloBytes> _HwxPeloSetBits8{};
inline constexpr HwxClearBits<_HwxPeloBytes> _HwxPeloClearBits8{};

inline constexpr HwxPollRegister<_HwxPeloBytes> _HwxPeloPoll8{};
inline constexpr HwxPollRegister<_HwxPeloDwords> _HwxPeloPoll32{};

inline constexpr auto& _HwxPeloDelayMicroseconds = HwxDelayMicroseconds;
inline constexpr auto& _HwxPeloDelayMilliseconds = HwxDelayMilliseconds;
