// What the test families that stand in for a module share: register slots
// that reach the adapter's mapped register window with plain accesses, the
// test of a location's identity, and the mapping of the window.
#pragma once

#include "hwx/hwx.h"

namespace testfamily {

// The adapter's mapped register window.
volatile UINT8* Registers(HWX_ADAPTER_HANDLE handle);

// The 32-bit register slots.
HWX_STATUS ReadRegister32(HWX_ADAPTER_HANDLE handle, HWX_REGISTER offset, UINT32* value);
HWX_STATUS WriteRegister32(HWX_ADAPTER_HANDLE handle, HWX_REGISTER offset, UINT32 value);

// Whether the function at the location is the maker's device.
BOOLEAN IsMakersDevice(const HWX_DEVICE_LOCATION* location, UINT16 device);

// Maps length bytes at the memory BAR's address (the low bits of the BAR
// dropped) as the adapter's register window.
HWX_STATUS MapRegisterWindow(HWX_ADAPTER_STRUCTURE* adapter, UINT64 bar, UINT32 length);

}  // namespace testfamily
