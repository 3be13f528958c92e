// The 40G adapter layer's services of the 25G external PHY. Its registers
// are reached by MDIO device and register through the generic PHY register
// access.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxtypes.h"

// ---------------------------------------------------------------------------
// Line services: FEC, loopbacks, forced link, faults, counters and
// temperature.

// The FEC mode of a line (0-4) on the line or host side, as a bit set:
// bit 0 lane FEC on, bit 1 its bit 0, bit 2 its kind (4 set, 6 clear),
// bit 3 BASE-R FEC, bit 4 its error indication (each of the last two only
// as far as the line's ability register allows). 1 for a line above 4,
// with nothing read or written; else the first PHY failure.
HWX_STATUS _HwxDalvFhoGetFecMode(HWX_ADAPTER_HANDLE Handle, UINT8 Line, BOOLEAN HostSide,
                                 UINT32* FecMode);
// Also switches the line's link control bit 0 off, for good.
HWX_STATUS _HwxDalvFhoSetFecMode(HWX_ADAPTER_HANDLE Handle, UINT8 Line, BOOLEAN HostSide,
                                 UINT32 FecMode);
// Sets or clears bits 12-15 of device 3 register 0xF010.
HWX_STATUS _HwxDalvFhoSetLineLoopback(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);

// Turning a loopback on takes this port's PHY link from the firmware,
// forces the link and sets the loopback bit of every lane; turning it off
// clears the bits, gives the link back and resets it with autonegotiation
// and no loopback. FALSE on any failure.
BOOLEAN _HwxDalvFhoSetPmaLoopback(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);
BOOLEAN _HwxDalvFhoSetPcsLoopback(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);
// Forces the PHY's link up and the port's MAC link control with it. The
// first PHY register failure; the MAC link control's access is not
// checked.
HWX_STATUS _HwxDalvFhoForceLinkOnPhy(HWX_ADAPTER_HANDLE Handle);

// The 38 transmit and receive fault bits of the 19 fault registers: for
// register k, its bit 11 is bit 2k and its bit 10 bit 2k + 1. A failed read
// leaves 0 and is returned.
HWX_STATUS _HwxDalvFhoGetTxRxFaults(HWX_ADAPTER_HANDLE Handle, UINT64* FaultStatus);
// Adds the PHY's counters of the blocks the link speed selects into
// PhyInfo.TxRxStatistics and sets its FIFO and drop figures; the first
// failure ends it.
HWX_STATUS _HwxDalvFhoGetTxRxStatistics(HWX_ADAPTER_HANDLE Handle, BOOLEAN TxStats,
                                        BOOLEAN RxStats);
// The 48-bit counter at LowRegAddress (low, middle, high) of device 4
// (IsTx) or 3; *Statistic is written only when all three reads succeed,
// else the first failure is returned.
HWX_STATUS _HwxDalvFhoCalculateStatistic(HWX_ADAPTER_HANDLE Handle, UINT16 LowRegAddress,
                                         BOOLEAN IsTx, UINT64* Statistic);
// Clears the device 3 counter block at ResetRegister; HWX_STATUS_TIMEOUT
// when its clear bit is still set after 20 reads.
HWX_STATUS _HwxDalvFhoResetStatiscs(HWX_ADAPTER_HANDLE Handle, UINT16 ResetRegister);
// Clears every counter block, the drop counters and the software packet,
// byte and CRC-error counts.
HWX_STATUS _HwxDalvFhoClearStatiscs(HWX_ADAPTER_HANDLE Handle);

// The PHY's temperature in degrees, from a measurement taken now.
HWX_STATUS _HwxDalvFhoGetPhyTemperature(HWX_ADAPTER_HANDLE Handle, INT8* Temperature);
// The alarm threshold in degrees.
HWX_STATUS _HwxDalvFhoGetPhyTemperatureThreshold(HWX_ADAPTER_HANDLE Handle, INT8* Threshold);
HWX_STATUS _HwxDalvFhoSetPhyTemperatureThreshold(HWX_ADAPTER_HANDLE Handle, INT8 Threshold);
// Sensor 0's temperature and caution threshold.
HWX_STATUS _HwxDalvFhoReadThermalData(HWX_ADAPTER_HANDLE Handle, HWX_THERMAL_DATA* ThermalData);
