// The T315 generation's adapter services that the firmware's state decides.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxfunctions.h"

// The firmware image's state (HWX_FIRMWARE_STATUS).
constexpr HWX_FIRMWARE_STATUS kMerxFirmwareValid = static_cast<HWX_FIRMWARE_STATUS>(0);
constexpr HWX_FIRMWARE_STATUS kMerxFirmwareInvalid = static_cast<HWX_FIRMWARE_STATUS>(1);

// Valid while bit 15 of the firmware status register is set. 1 for a NULL
// FirmwareStatus; otherwise the status of the register read.
HWX_STATUS _HwxT315GetFirmwareStatus(HWX_ADAPTER_HANDLE Handle,
                                     HWX_FIRMWARE_STATUS* FirmwareStatus);
