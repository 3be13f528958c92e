// Module 0's adapter layer: the family record behind an adapter, the ranges
// of library MAC types the layer tests, its init flags beyond the general
// ones, the life cycle and the register and PHY paths the shared code and
// the dispatch table reach.
#pragma once

#include <cstddef>

#include "hwx/hwxadapter.h"
#include "hwx/hwxdevice.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxmactypes.h"
#include "hwx/hwxtypes.h"
#include "module0/gorv_type.h"
#include "module0/tavi_txrx.h"

// ---------------------------------------------------------------------------
// Ranges of library MAC types: the only place that compares the numbers.

// Chipset-integrated LAN: NVM in the chipset's flash, mapped before NVM
// access; the lenient software flag replaces the PHY acquire and release.
constexpr bool HwxTaviIsChipsetLan(HWX_MAC_TYPE type) {
  return type >= HWX_MAC_TYPE_TAVI_JSH4 && type <= HWX_MAC_TYPE_TAVI_VNQ_WKS;
}
// The platform-controller-hub generations among them.
constexpr bool HwxTaviIsHubGeneration(HWX_MAC_TYPE type) {
  return (type >= HWX_MAC_TYPE_TAVI_VNQ && type <= HWX_MAC_TYPE_TAVI_VNQ_WKR) ||
         type == HWX_MAC_TYPE_TAVI_VNQ_WKS;
}
// The client parts whose NVM may live in on-board flash.
constexpr bool HwxTaviIsClientPart(HWX_MAC_TYPE type) {
  return type == HWX_MAC_TYPE_TAVI_T113 || type == HWX_MAC_TYPE_TAVI_T114;
}
// The multi-port server lineage.
constexpr bool HwxTaviIsServerLineage(HWX_MAC_TYPE type) { return type >= HWX_MAC_TYPE_TAVI_T121; }
// Per-port NVM sections at words 0x00, 0x80, 0xC0 and 0x100.
constexpr bool HwxTaviHasPortSections(HWX_MAC_TYPE type) { return type >= HWX_MAC_TYPE_TAVI_T123; }
// New images clear the alternate-MAC-address block.
constexpr bool HwxTaviClearsAlternateMacBlock(HWX_MAC_TYPE type) {
  return type > HWX_MAC_TYPE_TAVI_T123;
}
// The single-port flash and OTP parts.
constexpr bool HwxTaviIsSinglePortPart(HWX_MAC_TYPE type) { return type > HWX_MAC_TYPE_TAVI_T125; }
// The PCI parts that may carry a Microwire EEPROM.
constexpr bool HwxTaviMayHaveMicrowire(HWX_MAC_TYPE type) { return type < HWX_MAC_TYPE_TAVI_T111; }
// The oldest MACs (T103, T104), whose window has a hole at 0x05800-0x0FFFF.
constexpr bool HwxTaviHasRegisterHole(HWX_MAC_TYPE type) { return type <= 5; }
// The MACs whose LEDCTL a blink keeps and puts back (all but T103 and T104).
constexpr bool HwxTaviKeepsLedctl(HWX_MAC_TYPE type) { return type > 5; }

// ---------------------------------------------------------------------------
// Init flags of module 0 beyond the general ones.

constexpr UINT32 HWX_TAVI_INIT_FLAG_CSR_WINDOW = 0x00000002;  // registers through the window
constexpr UINT32 HWX_TAVI_INIT_FLAG_PORT_IO = 0x00000004;     // registers through the I/O BAR
constexpr UINT32 HWX_TAVI_INIT_FLAG_MEMORY_IO = 0x00000001;   // I/O mode: registers in memory
constexpr UINT32 HWX_TAVI_INIT_FLAG_FLASH_MEMORY = 0x00000100;
constexpr UINT32 HWX_TAVI_INIT_FLAG_FLASH_PORT_IO = 0x00000200;  // flash through the I/O BAR
// The adapter layer may set up the PCI command register (and the shared code
// may write it).
constexpr UINT32 HWX_TAVI_INIT_FLAG_PCI_COMMAND = 0x08000000;
constexpr UINT32 HWX_TAVI_INIT_FLAG_PHY_RESET = 0x10000000;  // PHY resets allowed
constexpr UINT32 HWX_TAVI_INIT_FLAG_NVM = 0x20000000;
constexpr UINT32 HWX_TAVI_INIT_FLAG_FLASH = 0x40000000;
constexpr UINT32 HWX_TAVI_INIT_FLAG_TXRX = 0x80000000;  // full initialisation; adds FLASH

// The last offset of the 128 KB register window, its mapping and the MSI-X
// table's.
constexpr HWX_REGISTER HWX_TAVI_LAST_REGISTER = 0x1FFFF;
constexpr UINT32 HWX_TAVI_REGISTER_WINDOW = 0x20000;
constexpr UINT32 HWX_TAVI_MSIX_WINDOW = 0x4000;

// ---------------------------------------------------------------------------
// The family record of one port.

struct HWX_GORV_INTERFACE {
  gorv_hw Shared;
  UINT32 NumberOfTxQueues;
  UINT32 NumberOfRxQueues;
  UINT32 CurrentTxQueue;
  UINT32 CurrentRxQueue;
  GORV_TX_CONTROL_STRUCT* TxControl;
  GORV_RX_CONTROL_STRUCT* RxControl;
  HWX_LOOPBACK_MODE LoopbackMode;
  gorv_hw_stats HwStats;
};
static_assert(offsetof(HWX_GORV_INTERFACE, Shared) == 0);
// What follows the shared record: the queue counts, the control arrays, the
// loopback mode and the 84 counters.
static_assert(sizeof(HWX_GORV_INTERFACE) - sizeof(gorv_hw) == 712);

// T113/T114 whose shared code keeps its NVM in the on-board flash (tavi_flash.cpp).
BOOLEAN _HwxTaviIsBorunOnboardNvmFlash(HWX_ADAPTER_STRUCTURE* Adapter);

// The family record of an adapter (NULL before initialisation allocated it).
HWX_GORV_INTERFACE* _HwxTaviInterface(HWX_ADAPTER_HANDLE Handle);
// The shared code's record of an adapter.
gorv_hw* _HwxTaviSharedCode(HWX_ADAPTER_HANDLE Handle);

// ---------------------------------------------------------------------------
// Library MAC types (tavi_macid.cpp; the last two in module0.cpp).

// The identity of the vendor information as a PCI header's.
void _HwxTaviCopyVendorInfo(const HWX_ADAPTER_VENDOR_INFO& info, PCI_DEVICE* pci);
// The library MAC type of a PCI header's identity, typed with Hw when given
// (its identity and mac.type are then set) or with a temporary record; 0
// when unknown.
HWX_MAC_TYPE _HwxTaviGetMacIdFromPci(const PCI_DEVICE* Pci, gorv_hw* Hw);
// The header is the maker's and of a known 1G type.
BOOLEAN HwxIsQor1000Device(const PCI_DEVICE* Pci);
// Types the adapter from its vendor information with its own shared record;
// TRUE when the type is not 0.
BOOLEAN _HwxTaviSetMacIdFromPci(HWX_ADAPTER_STRUCTURE* Adapter);
// A library location of a virtual function.
BOOLEAN _HwxTaviVirtIsVirtualDevice(const HWX_DEVICE_LOCATION* Location);

// ---------------------------------------------------------------------------
// Life cycle (tavi_i.cpp).

HWX_STATUS _HwxTaviInitializeAdapter(HWX_DEVICE_LOCATION Location, void* DeviceInfo,
                                     HWX_ADAPTER_HANDLE* Handle, UINT32 InitFlags);
HWX_STATUS _HwxTaviStartAdapter(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxTaviStopAdapter(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxTaviResetAdapter(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxTaviReleaseAdapter(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxTaviSetIoMode(HWX_ADAPTER_HANDLE Handle, HWX_IO_MODE RegisterSet, HWX_IO_MODE Flash);
UINT32 _HwxTaviCalculateMaxPacketSize(HWX_ADAPTER_HANDLE Handle);
// Partitioning: 0 the type's default, 1 the least, 2 the most receive share.
HWX_STATUS _HwxTaviPartitionFifo(HWX_ADAPTER_HANDLE Handle, UINT32 Partitioning);
HWX_STATUS _HwxTaviPerformHardwareReset(HWX_ADAPTER_STRUCTURE* Adapter, BOOLEAN ForceReload);
BOOLEAN _HwxTaviInitHardware(HWX_ADAPTER_STRUCTURE* Adapter);
HWX_STATUS _HwxTaviInitializeSharedCode(HWX_ADAPTER_STRUCTURE* Adapter, UINT32 InitFlags);
void _HwxTaviInitPhyWithoutReset(HWX_ADAPTER_STRUCTURE* Adapter);
void _HwxTaviInitOffloadDefaults(HWX_ADAPTER_HANDLE Handle);

// ---------------------------------------------------------------------------
// Register paths (tavi_access.cpp).

// A 32-bit MAC register through the memory BAR: the T103 moves some
// registers (translated first), the T103 and T104 have a hole at
// 0x05800-0x0FFFF, and the window ends at 0x1FFFF (both:
// HWX_STATUS_INVALID_MAC_REGISTER).
HWX_STATUS _HwxTaviReadMacRegister32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset, UINT32* Value);
HWX_STATUS _HwxTaviWriteMacRegister32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset, UINT32 Value);
// A 32-bit MAC register through the I/O BAR: the offset goes to the address
// port at the I/O base, the value to or from the data port at base + 4. No
// translation and no hole check. HWX_STATUS_INVALID_ADAPTER_HANDLE for a
// handle that is no adapter's, 1 for a NULL out pointer,
// HWX_STATUS_IO_FAILURE without an I/O BAR, HWX_STATUS_INVALID_MAC_REGISTER
// past the window.
HWX_STATUS _HwxTaviReadMacRegisterIo32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset,
                                       UINT32* Value);
HWX_STATUS _HwxTaviWriteMacRegisterIo32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset,
                                        UINT32 Value);
// The T103's offset of a register: its tables by their bases, entry k to
// entry k of the old place; the other moved registers exactly.
UINT32 _HwxT103TranslateMacRegister(UINT32 Offset);
// Sets up the configuration-space window on the types that have it;
// HWX_STATUS_RESOURCE_UNAVAILABLE on the others.
HWX_STATUS _HwxTaviConfigurePciCsr(HWX_ADAPTER_HANDLE Handle);
BOOLEAN _HwxTaviIsPciCsrSupported(HWX_ADAPTER_HANDLE Handle);
// The device status register through the memory path:
// HWX_STATUS_REGISTER_ACCESS_FAILED when it reads all ones.
HWX_STATUS _HwxTaviTestRegisterAccess(HWX_ADAPTER_STRUCTURE* Adapter);
void _HwxTaviGetMemoryAddress(HWX_ADAPTER_STRUCTURE* Adapter, const HWX_DEVICE* Device,
                              void** Virtual, HWX_PHYSICAL_ADDRESS* Physical);
void* _HwxTaviGetMsixAddress(HWX_ADAPTER_STRUCTURE* Adapter, const HWX_DEVICE* Device);
UINT32 _HwxTaviGetMsixMemorySize(HWX_ADAPTER_HANDLE Handle);
void* _HwxTaviGetRegisterSetAddress(HWX_ADAPTER_HANDLE Handle, HWX_PHYSICAL_ADDRESS* Physical);
PORT_ADDR _HwxTaviGetRegisterSetIoAddress(HWX_ADAPTER_HANDLE Handle);
// The manageability filter registers: indirect on the chipset parts, plain
// elsewhere.
HWX_STATUS _HwxWriteTripgateReg32(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT32 Value);
HWX_STATUS _HwxReadTripgateReg32(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT32* Value);

// ---------------------------------------------------------------------------
// PHY paths (tavi_phy_access.cpp).

HWX_STATUS _HwxTaviReadPhyRegister16(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register,
                                     UINT16* Value);
HWX_STATUS _HwxTaviWritePhyRegister16(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register,
                                      UINT16 Value);
HWX_STATUS _HwxTaviReadPhyRegister16Ex(HWX_ADAPTER_HANDLE Handle, UINT32 Page,
                                       HWX_REGISTER Register, UINT16* Value);
HWX_STATUS _HwxTaviWritePhyRegister16Ex(HWX_ADAPTER_HANDLE Handle, UINT32 Page,
                                        HWX_REGISTER Register, UINT16 Value);
// A register of the wake-up pages 800 (or 801 with Manageability) through
// page 769's enable; the shared code's status.
GORV_STATUS _HwxTaviAccessPhyWakeupRegMemory(HWX_ADAPTER_HANDLE Handle, UINT32 Address,
                                             UINT16* Value, BOOLEAN Read, BOOLEAN Manageability);
BOOLEAN _HwxTaviExtractPhyPage(HWX_ADAPTER_HANDLE Handle, UINT32 Register, UINT16* Page);
// phy.type when known, else the status of the PHY parameter step.
INT32 _HwxTaviDetectPhy(HWX_ADAPTER_STRUCTURE* Adapter);
HWX_STATUS _HwxTaviGetPhyId(HWX_ADAPTER_HANDLE Handle, UINT32* PhyId);
UINT32 _HwxTaviGetPhyAddress(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxTaviSetPhyAddress(HWX_ADAPTER_HANDLE Handle, UINT32 Address);
HWX_STATUS _HwxTaviReadI2CEeprom8(HWX_ADAPTER_HANDLE Handle, UINT8 ByteOffset, UINT8* Value);
HWX_STATUS _HwxTaviWriteI2CEeprom8(HWX_ADAPTER_HANDLE Handle, UINT8 ByteOffset, UINT8 Value);
HWX_STATUS _HwxTaviReadMphyRegister32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register,
                                      UINT32* Value);
HWX_STATUS _HwxTaviWriteMphyRegister32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register,
                                       UINT32 Value, BOOLEAN LineOverride);
HWX_STATUS _HwxTaviSetMphyGbeMode(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxTaviSetMphyTolvarMode(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxTaviSetMphyLoopbackInTolvarMode(HWX_ADAPTER_HANDLE Handle);

// ---------------------------------------------------------------------------
// The dispatch-table filler (tavi_filler.cpp).

void _HwxTaviInitAdapterFunctions(HWX_ADAPTER_STRUCTURE* Adapter, UINT32 Flags);
