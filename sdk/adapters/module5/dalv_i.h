// The 40G family's adapter layer: the family's private record, the MAC type
// of a device, initialisation and the life cycle, the reset kinds and their
// completion waits, register access and the flash programming mode.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxdevice.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxfunctions.h"
#include "hwx/hwxpci.h"
#include "module5/dalv_adminq_cmd.h"
#include "module5/dalv_type.h"
#include "module5/wulk_type.h"

struct DALV_TX_CONTROL_STRUCT;
struct DALV_RX_CONTROL_STRUCT;

// The resets of the family.
enum HWX_DALV_RESET_TYPE : UINT32 {
  HWX_DALV_RESET_TYPE_NON = 0,
  HWX_DALV_RESET_TYPE_POR = 1,
  HWX_DALV_RESET_TYPE_PERST = 2,
  HWX_DALV_RESET_TYPE_PCIR = 3,
  HWX_DALV_RESET_TYPE_OBKR = 4,  // the management firmware's
  HWX_DALV_RESET_TYPE_GLOBR = 5,
  HWX_DALV_RESET_TYPE_CORER = 6,
  HWX_DALV_RESET_TYPE_PFR = 7,
  HWX_DALV_RESET_TYPE_VFR = 8,
};

// The family's private record, the adapter's AdapterInterface. The shared
// code's record comes first: both have the same address.
struct HWX_DALV_INTERFACE {
  dalv_hw Shared;
  wulk_sc_dev* PeShared;  // the RDMA control device, brought up by the RDMA test support
  UINT32 NumberOfTxQueues;
  UINT32 NumberOfRxQueues;
  UINT32 CurrentTxQueue;
  UINT32 CurrentRxQueue;
  UINT32 QueueBaseIndex;  // the PF's first queue, absolute
  dalv_driver_version DriverVersion;
  DALV_TX_CONTROL_STRUCT* TxControl;
  DALV_RX_CONTROL_STRUCT* RxControl;
  BOOLEAN IsDebugModeOn;  // firmware debug mode: registers, flash and PHY reached directly
  BOOLEAN IsDebugModeFlashSizeValid;
  BOOLEAN IsAqEnabled;  // the library's queue (normal or tools) is up
  BOOLEAN IsFwEnabled;  // the queue came up once; never cleared
  BOOLEAN IsVsiLbEnabled;
  BOOLEAN Is40GbCapable;
  INT32 ToolsAqReferenceCounter;
  dalv_aqc_get_switch_config_resp* SwitchConfig;
  dalv_vsi_context VsiCtx;
  UINT32 MacSeid;
  UINT32 PfSeid;
  UINT32 VsiSeid;
  UINT32 MsixIndex;
  BOOLEAN IsVebEnabled;
  BOOLEAN VlanRangeEnabled;
  HWX_DALV_RESET_TYPE NvmUpdateRequiredReset;
  // The bytes of the register BAR mapped (4 or 8 MB), for the unmapping.
  UINT32 RegisterWindowBytes;
};

HWX_DALV_INTERFACE* _HwxDalvInterface(HWX_ADAPTER_HANDLE Handle);
dalv_hw* _HwxDalvHw(HWX_ADAPTER_HANDLE Handle);

// ---------------------------------------------------------------------------
// MAC types.

// 0x50001 for the first chip, 0x50003 for the second, 0x50064 for a VF; 0
// for any other device or without memory for the shared code's record.
HWX_MAC_TYPE _HwxDalvGetMacTypeFromPci(const PCI_DEVICE* Pci);
BOOLEAN _HwxIsVorDalvDevice(const PCI_DEVICE* Pci);
// The adapter's MAC type from its vendor information: TRUE when it is the
// family's.
BOOLEAN _HwxDalvSetMacTypeFromPci(HWX_ADAPTER_STRUCTURE* Adapter);
// TRUE for the devices that carry the alternate NVM interface.
BOOLEAN _HwxDalvIsAnvmDevice(UINT16 DeviceId);

// ---------------------------------------------------------------------------
// Life cycle.

// Init flag 0x4: 1. A failure frees everything the initialisation made,
// with the admin queue shut down first.
HWX_STATUS _HwxDalvInitializeAdapter(HWX_DEVICE_LOCATION Location, void* Device,
                                     HWX_ADAPTER_HANDLE* Handle, UINT32 InitFlags);
HWX_STATUS _HwxDalvInitializeAdapterAq(HWX_ADAPTER_STRUCTURE* Adapter);
HWX_STATUS _HwxDalvInitializeAdapterTxRx(HWX_ADAPTER_STRUCTURE* Adapter);
// Always 0.
HWX_STATUS _HwxDalvReleaseAdapter(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxDalvStartAdapter(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxDalvStopAdapter(HWX_ADAPTER_HANDLE Handle);
// A global reset for a blank NVM whose firmware never came up, else a PF
// reset.
HWX_STATUS _HwxDalvResetAdapter(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxDalvResetAdapterEx(HWX_ADAPTER_HANDLE Handle, HWX_DALV_RESET_TYPE Type);
HWX_STATUS _HwxDalvResetAdapterHw(HWX_ADAPTER_HANDLE Handle, HWX_DALV_RESET_TYPE Type);
// Waits out a management-firmware reset and the firmware's start after it.
HWX_STATUS _HwxDalvWaitForResetCompletion(HWX_ADAPTER_HANDLE Handle);
UINT32 _HwxDalvGetPhysicalFunctionIndex(HWX_ADAPTER_HANDLE Handle);
UINT32 _HwxDalvGetQueueGlobalIndex(HWX_ADAPTER_HANDLE Handle, UINT32 Queue);
HWX_STATUS _HwxDalvCloseAltRamConfiguration(HWX_ADAPTER_HANDLE Handle);
// The register BAR's address, and (when *VirtualAddress is not set yet) 4
// MB of it mapped there, 8 MB when the device has the RDMA doorbells above.
void _HwxDalvGetMemoryAddress(HWX_ADAPTER_STRUCTURE* Adapter, const HWX_DEVICE* Device,
                              void** VirtualAddress, HWX_PHYSICAL_ADDRESS* PhysicalAddress);
// The MSI-X table's BAR, 32 KB of it mapped.
void _HwxDalvGetMsixAddress(HWX_ADAPTER_STRUCTURE* Adapter, const HWX_DEVICE* Device);
// Sets up the configuration-space register window and proves it with a
// register read.
BOOLEAN _HwxDalvIsPciCsrSupported(HWX_ADAPTER_HANDLE Handle);

// ---------------------------------------------------------------------------
// Registers and the flash programming mode.

HWX_DEVICE_FAMILY _HwxDalvGetAdapterFamily(HWX_ADAPTER_HANDLE Handle);
void* _HwxDalvGetRegisterSetAddress(HWX_ADAPTER_HANDLE Handle, HWX_PHYSICAL_ADDRESS* Physical);
// Offsets above 0x3FFFFF: HWX_STATUS_INVALID_MAC_REGISTER, the device
// untouched.
HWX_STATUS _HwxDalvReadMacRegister32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset,
                                     UINT32* Value);
HWX_STATUS _HwxDalvWriteMacRegister32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset,
                                      UINT32 Value);
// 1 when the NVM is blank, else 0.
HWX_FLASH_MODE _HwxDalvGetFlashProgrammingMode(HWX_ADAPTER_HANDLE Handle);

// ---------------------------------------------------------------------------
// Capabilities and the switch configuration.

// The device's (GetDevice TRUE) or the function's capabilities into the
// shared code's record.
HWX_STATUS _HwxDalvDiscoverCapabilities(HWX_ADAPTER_HANDLE Handle, BOOLEAN GetDevice);
// The first page of the switch configuration, kept as SwitchConfig, and the
// MAC, PF, VEB and VSI elements it names.
HWX_STATUS _HwxDalvGetSwitchConfiguration(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxDalvInitOffloadCapabilities(HWX_ADAPTER_HANDLE Handle);

// The filler: the family's operations by the init flags and the modes.
void _HwxDalvInitAdapterFunctions(HWX_ADAPTER_STRUCTURE* Adapter, UINT32 AccessFlags);
