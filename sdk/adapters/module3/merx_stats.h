// The 10G family's statistics, identification data, LEDs and thermal state.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxtypes.h"

// The port's counters, accumulated since the last clear, copied whole (the
// shared code's 1,600-byte record) into the buffer: HWX_STATUS_NOT_ENOUGH_SPACE for a smaller
// buffer (whatever the handle), HWX_STATUS_INVALID_ADAPTER_HANDLE for an invalid handle, else 0.
// The first generation from revision 1 on has its own arithmetic.
HWX_STATUS _HwxMerxGetAdapterStatistics(HWX_ADAPTER_HANDLE Handle, void* StatisticsBuffer,
                                        UINT32 BufferSizeInBytes);
HWX_STATUS _HwxMerxT311GetAdapterStatistics(HWX_ADAPTER_HANDLE Handle, void* StatisticsBuffer,
                                            UINT32 BufferSizeInBytes);
// Reads the hardware counters away and zeroes the accumulated ones.
HWX_STATUS _HwxMerxClearAdapterStatistics(HWX_ADAPTER_HANDLE Handle);

// The chip's traceability record: 0 when it is valid (year 6 to 12),
// HWX_STATUS_NOT_IMPLEMENTED when the raw record is 0 or the year is out of range (the
// fields filled all the same).
HWX_STATUS _HwxMerxGetUltData(HWX_ADAPTER_HANDLE Handle, HWX_ULT_DATA* UltData);
HWX_STATUS _HwxMerxT312GetUltData(HWX_ADAPTER_HANDLE Handle, HWX_ULT_DATA* UltData);

// The board's part number, numeric or as a string. A string buffer too
// small answers HWX_STATUS_NOT_ENOUGH_SPACE with the size the part number needs.
HWX_STATUS _HwxMerxReadPartNumber(HWX_ADAPTER_HANDLE Handle, UINT32* PartNumber);
HWX_STATUS _HwxMerxReadPartNumberString(HWX_ADAPTER_HANDLE Handle, CHAR* PartNumber,
                                        UINT32* PartNumberSize);

// The port's identification LED on or off: 0.
HWX_STATUS _HwxMerxToggleAdapterLed(HWX_ADAPTER_HANDLE Handle, BOOLEAN LedOn);
// Blinks the LED for TimeInterval seconds, toggling every BlinkInterval ms,
// then switches it off and restores the LED settings.
HWX_STATUS _HwxMerxBlinkAdapterLed(HWX_ADAPTER_HANDLE Handle, UINT32 TimeInterval,
                                   UINT32 BlinkInterval);

// The thermal sensors' readings and thresholds: 0, or HWX_STATUS_NOT_IMPLEMENTED.
HWX_STATUS _HwxMerxReadThermalData(HWX_ADAPTER_HANDLE Handle, HWX_THERMAL_DATA* ThermalData);
// Whether the adapter has overheated, by the firmware's bit or the PHY: 0.
HWX_STATUS _HwxMerxCheckOverheating(HWX_ADAPTER_HANDLE Handle, BOOLEAN* AdapterOverheated);
// The same by the external 10GBASE-T PHY's alarm: the PHY read's status.
HWX_STATUS _HwxT315EmTCheckOverheating(HWX_ADAPTER_HANDLE Handle, BOOLEAN* AdapterOverheated);
// T314: the NVM firmware's date and revision into a buffer of at least 64
// characters.
HWX_STATUS _HwxMerxGetFirmwareVersion(HWX_ADAPTER_HANDLE Handle, CHAR* Buffer);
