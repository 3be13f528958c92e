// The 40G family's adapter layer (its private record in dalv_record.h): the
// MAC type of a device, initialisation and the life cycle, the reset kinds
// and their completion waits, register access and the flash programming
// mode.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxdevice.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxfunctions.h"
#include "hwx/hwxpci.h"
#include "module5/dalv_record.h"
#include "module5/dalv_reset_i.h"

// The MSI-X table's window.
constexpr UINT32 HWX_DALV_MSIX_WINDOW_BYTES = 0x8000;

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
HWX_STATUS _HwxDalvCloseAltRamConfiguration(HWX_ADAPTER_HANDLE Handle);
// The register BAR's address, and (when *VirtualAddress is not set yet) 4
// MB of it mapped there, 8 MB when the device has the RDMA doorbells above.
void _HwxDalvGetMemoryAddress(HWX_ADAPTER_STRUCTURE* Adapter, const HWX_DEVICE* Device,
                              void** VirtualAddress, HWX_PHYSICAL_ADDRESS* PhysicalAddress);
// The MSI-X table's BAR, 32 KB of it mapped.
void _HwxDalvGetMsixAddress(HWX_ADAPTER_STRUCTURE* Adapter, const HWX_DEVICE* Device);

// ---------------------------------------------------------------------------
// Registers, PHY registers, the alternate RAM and the adapter's identity.

HWX_DEVICE_FAMILY _HwxDalvGetAdapterFamily(HWX_ADAPTER_HANDLE Handle);
void* _HwxDalvGetRegisterSetAddress(HWX_ADAPTER_HANDLE Handle, HWX_PHYSICAL_ADDRESS* Physical);
// Offsets above 0x3FFFFF: HWX_STATUS_INVALID_MAC_REGISTER, the device
// untouched.
HWX_STATUS _HwxDalvReadMacRegister32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset, UINT32* Value);
HWX_STATUS _HwxDalvWriteMacRegister32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset, UINT32 Value);
// Registers that firmware guards, through its debug register commands (the
// caller holds whatever queue is up); with a blank NVM or in firmware debug
// mode through the register slots instead, answering what the slot answers.
HWX_STATUS _HwxDalvReadMacRegister32Aq(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT32* Value);
HWX_STATUS _HwxDalvWriteMacRegister32Aq(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT32 Value);
// Sets up the configuration-space register window and proves it with a
// register read.
BOOLEAN _HwxDalvIsPciCsrSupported(HWX_ADAPTER_HANDLE Handle);
// Reads the reset status until it is not all ones, waiting 10 x i x i ms
// before the i-th of 11 reads.
HWX_STATUS _HwxDalvTestRegisterAccess(HWX_ADAPTER_STRUCTURE* Adapter);
UINT32 _HwxDalvGetMsixMemorySize(HWX_ADAPTER_HANDLE Handle);
UINT32 _HwxDalvGetAdapterMsiXInterruptMask(HWX_ADAPTER_HANDLE Handle);
// Interrupts are not set by this family.
HWX_STATUS _HwxDalvSetInterrupts(HWX_ADAPTER_HANDLE Handle);
// PHY registers of an MMD (Page) of the PHY in use; every failure is
// HWX_STATUS_INVALID_PHY_REGISTER.
HWX_STATUS _HwxDalvReadPhyRegister16Ex(HWX_ADAPTER_HANDLE Handle, UINT32 Page,
                                       HWX_REGISTER Register, UINT16* Value);
HWX_STATUS _HwxDalvWritePhyRegister16Ex(HWX_ADAPTER_HANDLE Handle, UINT32 Page,
                                        HWX_REGISTER Register, UINT16 Value);
HWX_STATUS _HwxDalvReadPhyRegister16(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register,
                                     UINT16* Value);
HWX_STATUS _HwxDalvWritePhyRegister16(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register,
                                      UINT16 Value);
// Registers 2 and 3 of MMD 1; an ID that cannot be read is left as it was.
HWX_STATUS _HwxDalvGetPhyId(HWX_ADAPTER_HANDLE Handle, UINT32* PhyId);
UINT32 _HwxDalvGetPhyAddress(HWX_ADAPTER_HANDLE Handle);
// The MDIO address of PHY device DeviceNumber (0-3); 1 when either number
// is above 3. PortNumber is only checked.
HWX_STATUS _HwxDalvGetExternalPhyAddress(HWX_ADAPTER_HANDLE Handle, UINT8 PortNumber,
                                         UINT8 DeviceNumber, UINT32* PhyAddress);
// The device whose address it is becomes the current one; 1 when none is.
HWX_STATUS _HwxDalvSetPhyAddress(HWX_ADAPTER_HANDLE Handle, UINT32 PhyAddress);
HWX_STATUS _HwxDalvReadAltRam32(HWX_ADAPTER_HANDLE Handle, UINT32 Address, UINT32* Value);
HWX_STATUS _HwxDalvWriteAltRam32(HWX_ADAPTER_HANDLE Handle, UINT32 Address, UINT32 Value);
// Count dwords from or into Buffer.
HWX_STATUS _HwxDalvReadAltRam(HWX_ADAPTER_HANDLE Handle, UINT32 Address, UINT32 Count,
                              UINT32* Buffer);
HWX_STATUS _HwxDalvWriteAltRam(HWX_ADAPTER_HANDLE Handle, UINT32 Address, UINT32 Count,
                               UINT32* Buffer);
// 2,048 dwords.
HWX_STATUS _HwxDalvGetAltRamSize(HWX_ADAPTER_HANDLE Handle, UINT32* Size);
UINT32 _HwxDalvGetLanPort(HWX_ADAPTER_HANDLE Handle);

// ---------------------------------------------------------------------------
// Capabilities and the switch configuration.

// The device's (GetDevice TRUE) or the function's capabilities into the
// shared code's record.
HWX_STATUS _HwxDalvDiscoverCapabilities(HWX_ADAPTER_HANDLE Handle, BOOLEAN GetDevice);
// The first page of the switch configuration, kept as SwitchConfig, and the
// MAC, PF, VEB and VSI elements it names.
HWX_STATUS _HwxDalvGetSwitchConfiguration(HWX_ADAPTER_HANDLE Handle);

// ---------------------------------------------------------------------------
// LEDs, wake-up, filters and the fixed answers.

// Turns this port's LED pins on or off.
HWX_STATUS _HwxDalvToggleAdapterLed(HWX_ADAPTER_HANDLE Handle, BOOLEAN LedOn);
// Blinks this port's LEDs for TimeInterval seconds, BlinkInterval ms a
// state, then leaves them as they were.
HWX_STATUS _HwxDalvBlinkAdapterLeds(HWX_ADAPTER_HANDLE Handle, UINT32 TimeInterval,
                                    UINT32 BlinkInterval);
HWX_STATUS _HwxDalvBlinkAdapterExternalPhyLed(HWX_ADAPTER_HANDLE Handle, UINT32 TimeInterval,
                                              UINT32 BlinkInterval);
// Blinks the first of this port's LEDs in mode 0xD alone; 0 and nothing
// written when there is none.
HWX_STATUS _HwxDalvBlinkAdapterLed(HWX_ADAPTER_HANDLE Handle, UINT32 TimeInterval,
                                   UINT32 BlinkInterval);
// ORs the reported wake-up causes into *Status.
HWX_STATUS _HwxDalvGetWakeUpStatus(HWX_ADAPTER_HANDLE Handle, HWX_WAKEUP_STATUS* Status);
HWX_STATUS _HwxDalvClearWakeUpStatus(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxDalvSetWakeUpFilters(HWX_ADAPTER_HANDLE Handle, HWX_WAKEUP_FILTERS Filters);
// Turning it off answers HWX_STATUS_NOT_IMPLEMENTED after clearing the
// receive-control bits.
HWX_STATUS _HwxDalvEnableRxFcoeFiltering(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);
HWX_STATUS _HwxDalvAddUdpTunnel(HWX_ADAPTER_HANDLE Handle, UINT16 UdpPort, UINT8 Protocol,
                                UINT8* FilterIndex);
HWX_STATUS _HwxDalvDelUdpTunnel(HWX_ADAPTER_HANDLE Handle, UINT8 FilterIndex);
UINT32 _HwxDalvGetFilterCount(HWX_ADAPTER_HANDLE Handle, HWX_HW_FILTER_TYPE Type);
HWX_STATUS _HwxDalvEnableEth2FilterRx(HWX_ADAPTER_HANDLE Handle, UINT8 RxQueue, UINT8 FilterNumber,
                                      UINT16 Ethertype, BOOLEAN Enable);
HWX_STATUS _HwxDalvSetHwDcbArbiterConfiguration(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable,
                                                UINT32* NumberOfUserPriorities);
HWX_STATUS _HwxDalvCheckOverheating(HWX_ADAPTER_HANDLE Handle, BOOLEAN* AdapterOverheated);

// A LAN host-memory cache segment's or page's backing memory, as inspected.
enum HWX_DALV_HMC_SD_ENTRY_TYPE : UINT32 {
  HWX_DALV_HMC_SD_ENTRY_TYPE_INVALID = 0,
  HWX_DALV_HMC_SD_ENTRY_TYPE_DIRECT = 1,
  HWX_DALV_HMC_SD_ENTRY_TYPE_PAGED = 2,
};
struct HWX_DALV_HMC_ENTRY {
  UINT8* Buffer;
  UINT32 SdIndex;
  UINT32 PdIndex;
  UINT32 SdTableSize;
  HWX_DALV_HMC_SD_ENTRY_TYPE EntryType;
  UINT32 BufferSize;
  UINT64 EntrySize;
  UINT32 BufferOffset;
  UINT32 ReferenceCount;
  BOOLEAN EntryValid;
};
// Copies the backing page of segment SdIndex (page PdIndex of a paged one)
// into Entry->Buffer, which must be larger than the page.
HWX_STATUS _HwxDalvGetBackingPage(HWX_ADAPTER_HANDLE Handle, UINT32 SdIndex, UINT32 PdIndex,
                                  HWX_DALV_HMC_ENTRY* Entry);

// The family's operations by the init flags and the modes: the filler's
// rows, then the life cycle's own.
void _HwxDalvInitAdapterFunctions(HWX_ADAPTER_STRUCTURE* Adapter, UINT32 AccessFlags);
// The filler: every operation but the life cycle's, over the generic
// layer's defaults, by the access flags, the init flags and the adapter's
// modes; then the private table's slots and the 25G external PHY's rows.
void _HwxDalvFillAdapterFunctions(HWX_ADAPTER_STRUCTURE* Adapter, UINT32 AccessFlags);
