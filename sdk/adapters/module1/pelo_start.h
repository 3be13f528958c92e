// The 10/100 family's adapter start, stop and resets.
#pragma once

#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxtypes.h"

// Start: defaults, the first hardware reset, rings rebuilt, the command unit
// started, the MAC address and configure blocks, statistics cleared; the
// status of the last step (0 at once when started). Stop: statistics
// updated, both units off, interrupts masked: 0. Reset: stop, hardware
// reset, a new statistics area, start: 0. Each 0xC86A2001 for an invalid
// handle.
HWX_STATUS _HwxPeloStartAdapter(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxPeloStopAdapter(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxPeloResetAdapter(HWX_ADAPTER_HANDLE Handle);
// The PHY pulse of the special PHYs, PHY reset, PORT resets, absolute
// bases, MDI/MDI-X, interrupts masked.
void _HwxPeloHardwareReset(HWX_ADAPTER_HANDLE Handle);
// Above revision 14: PHY register 28 bit 7 from EEPROM word 3 bit 7.
void _HwxT202InitMdiX(HWX_ADAPTER_HANDLE Handle);
