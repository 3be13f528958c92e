// The 1G family's Energy Efficient Ethernet settings, wake-up filters,
// thermal response, LEDs, firmware services and the unit-level
// traceability data fused into the server controllers.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxfunctions.h"
#include "module0/gorv_manage.h"

// EEER (0x0E30) by its fields.
struct HWX_EEE_CONTROL_REGISTER {
  UINT32 TwSystemDelay : 16;
  UINT32 LpiStateOnTxEnabled : 1;
  UINT32 LpiStateOnRxEnabled : 1;
  UINT32 LpiStateOnFcEnabled : 1;
  UINT32 ForceLpiOnTx : 1;
  UINT32 Reserved : 8;
  UINT32 ForceLpiOnMac : 1;
  UINT32 EeeSupportNegotiated : 1;  // read only
  UINT32 LpiIsActiveOnRx : 1;       // read only
  UINT32 LpiIsActiveOnTx : 1;       // read only
};
static_assert(sizeof(HWX_EEE_CONTROL_REGISTER) == 4);

// EEE_SU (0x0E34) by its fields.
struct HWX_EEE_SETUP_REGISTER {
  UINT32 MinWakeIdleTime1000 : 8;
  UINT32 MinWakeIdleTime100 : 8;
  UINT32 MinLpiWakeRequestTime : 6;
  UINT32 StopMiiGmiiClockInLpi : 1;
  UINT32 StopClockInLpi : 1;
  UINT32 DelayLpiAfterLinkUp : 2;
  UINT32 DelayLpi : 6;
};
static_assert(sizeof(HWX_EEE_SETUP_REGISTER) == 4);

// A command of the firmware's host interface as the adapter layer sends it.
using HWX_HOST_COMMAND_INFO = gorv_host_command_info;

// An EEE field of EEER or EEE_SU by parameter; 1 for a parameter without
// one (and, when set, for the read-only status fields).
HWX_STATUS _HwxTaviGetEeeParameter(HWX_ADAPTER_HANDLE Handle, HWX_EEE_PARAMS Parameter,
                                   UINT32* Value);
HWX_STATUS _HwxTaviSetEeeParameter(HWX_ADAPTER_HANDLE Handle, HWX_EEE_PARAMS Parameter,
                                   UINT32 Value);
// The wake times and LPI delays the family starts from.
HWX_STATUS _HwxTaviSetEeeParametersDefaults(HWX_ADAPTER_HANDLE Handle);
// EEE advertised (1 Gb/s and 100 Mb/s) or not; 0 whatever the PHY answers.
HWX_STATUS _HwxTaviSetEeeSupport(HWX_ADAPTER_HANDLE Handle, BOOLEAN EeeSupportEnabled);
// Whether the PHY's EEE status (MMD 7 register 60) shows LPI; 1 when it
// cannot be read.
HWX_STATUS _HwxTaviGetEeeStatus(HWX_ADAPTER_HANDLE Handle, BOOLEAN* EeeStatus);

HWX_STATUS _HwxTaviSetWakeUpFilters(HWX_ADAPTER_HANDLE Handle, HWX_WAKEUP_FILTERS Filters);
HWX_STATUS _HwxTaviClearWakeUpStatus(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxTaviGetWakeUpStatus(HWX_ADAPTER_HANDLE Handle, HWX_WAKEUP_STATUS* Status);

// The ULT fuses decoded (T121 on); HWX_STATUS_NOT_IMPLEMENTED before, for
// blank fuses, or for a year outside 6-12 (the fields still filled).
HWX_STATUS _HwxTaviGetUltData(HWX_ADAPTER_HANDLE Handle, HWX_ULT_DATA* UltData);

// The server controllers' thermal sensors (T124, T125) and their
// overheating response, read under the hardware semaphore
// (HWX_STATUS_RESOURCE_UNAVAILABLE when it is not granted).
HWX_STATUS _HwxT124ReadThermalData(HWX_ADAPTER_HANDLE Handle, HWX_THERMAL_DATA* ThermalData);
HWX_STATUS _HwxT124GetOverheatingMitigation(HWX_ADAPTER_HANDLE Handle,
                                            HWX_OVH_MITIGATION_TYPES* Mitigation);
HWX_STATUS _HwxT124CheckOverheating(HWX_ADAPTER_HANDLE Handle, BOOLEAN* AdapterOverheated);

// The server controllers' firmware version from the NVM,
// "DATE:m-d-y REV:major.minor" (at most 30 characters).
HWX_STATUS _HwxT124GetFirmwareVersion(HWX_ADAPTER_HANDLE Handle, CHAR* Buffer);
// The single-port parts' firmware: valid (0) or corrupted (1) by FWSM
// (tavi_t126_flash.cpp, beside the flash programming mode that reads it).
HWX_STATUS _HwxT126GetFirmwareStatus(HWX_ADAPTER_HANDLE Handle, HWX_FIRMWARE_STATUS* Status);

// The checksum that makes the bytes sum to 0.
UINT8 _HwxTaviUpdateHostInterfaceChecksum(const UINT8* Bytes, UINT16 Count);
// A command of no data to the firmware's host interface;
// HWX_STATUS_HOST_INTERFACE_COMMAND_FAILURE without the firmware or when it fails.
HWX_STATUS _HwxTaviHostInterfaceCommand(HWX_ADAPTER_STRUCTURE* Adapter, UINT8 Command);
// Commands 0 and then 0x2F (the second only when the first succeeded).
void _HwxTaviHostInterfaceClockOff(HWX_ADAPTER_STRUCTURE* Adapter);
// Resets the firmware through HICR when there is firmware.
void _HwxTaviResetFirmware(HWX_ADAPTER_HANDLE Handle);

// The single-port parts' firmware revision from the flash, "REV:major.minor";
// HWX_STATUS_NO_FLASH without flash.
HWX_STATUS _HwxT126GetFirmwareVersion(HWX_ADAPTER_HANDLE Handle, CHAR* Buffer);
// Blinks the port's LED for TimeInterval seconds, switching every
// BlinkInterval ms, and puts LEDCTL (and the caller's init flags) back:
// 1 for a zero interval, HWX_STATUS_HARDWARE_FAILURE when the shared code
// cannot drive the LED.
HWX_STATUS _HwxTaviBlinkAdapterLed(HWX_ADAPTER_HANDLE Handle, UINT32 TimeInterval,
                                   UINT32 BlinkInterval);
// The server controllers' blink: every LED through modes 0xE and 0xF in
// cycles of 16 steps, at least four cycles long; the T125 also routes its
// LEDs through the multiplexer and the PHY's LED page.
HWX_STATUS _HwxT124BlinkAdapterLeds(HWX_ADAPTER_HANDLE Handle, UINT32 TimeInterval,
                                    UINT32 BlinkInterval);
// Loads a firmware image into the single-port parts' device RAM.
HWX_STATUS _HwxT127LoadFirmware(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageSize);
// The port's LED on or off; HWX_STATUS_HARDWARE_FAILURE when the shared
// code cannot switch it.
HWX_STATUS _HwxTaviToggleAdapterLed(HWX_ADAPTER_HANDLE Handle, BOOLEAN LedOn);
