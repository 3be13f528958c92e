// The 10G family's adapter layer: the family's private adapter record, adapter
// initialisation, reset, stop and release, the filler of the dispatch table,
// the register, PHY, I2C, analog and sideband access of a port, and the small
// adapter services that initialisation and reset use.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxdevice.h"
#include "hwx/hwxtypes.h"
#include "module3/merx_txrx.h"
#include "module3/merx_type.h"

// The family's private record. The adapter record's AdapterInterface points
// to it; the shared code's record comes first, so the same pointer serves
// both.
struct _HWX_MERX_INTERFACE {
  merx_hw Shared;  // hw_addr = the register window, back = the adapter record
  UINT32 NumberOfTxQueues;
  UINT32 NumberOfRxQueues;
  UINT32 CurrentTxQueue;
  UINT32 CurrentRxQueue;
  MERX_TX_FIFO_CONFIG TxFifoCfg;
  MERX_RX_FIFO_CONFIG RxFifoCfg;
  UINT32 TxFifoSize;  // packet-buffer sizes in bytes
  UINT32 RxFifoSize;
  UINT32 TxDescriptorCacheSize;
  UINT32 RxDescriptorCacheSize;
  _MERX_TX_CONTROL_STRUCT* TxControl;  // one per queue
  _MERX_RX_CONTROL_STRUCT* RxControl;
  HWX_LOOPBACK_MODE LoopbackMode;
  merx_hw_stats HwStats;
  BOOLEAN LinkChangeSeen;  // a virtual function's adapter reported its link change
};

// The private record and the shared code's record of an adapter.
_HWX_MERX_INTERFACE* _HwxMerxInterface(HWX_ADAPTER_HANDLE Handle);
merx_hw* _HwxMerxHw(HWX_ADAPTER_HANDLE Handle);

// A MAC register of the port rewritten with bits set or cleared (read, then
// written through the device API).
void _HwxMerxSetRegBits(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT32 Bits);
void _HwxMerxClearRegBits(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT32 Bits);

// The shared code's record zeroed and seeded with the adapter's register
// mapping, the adapter itself, stopped, and its PCI identity.
merx_hw* _HwxMerxSeedSharedCode(HWX_ADAPTER_STRUCTURE* Adapter);
// The queue counts the shared code gives and a control record per queue.
void _HwxMerxSetUpQueues(HWX_ADAPTER_STRUCTURE* Adapter);

// Init flags as the family reads them, besides those of the core.
constexpr UINT32 MERX_INIT_FLAG_PCI_CSR = 0x2;    // registers through configuration space
constexpr UINT32 MERX_INIT_FLAG_IO_PORTS = 0x4;   // registers through the I/O BAR
constexpr UINT32 MERX_INIT_FLAG_PHY_VETO = 0x10;  // heed the firmware's veto on PHY resets
constexpr UINT32 MERX_INIT_FLAG_COMMAND_REGISTER = 0x08000000;  // set up the PCI command register

// The byte size of a port's register window: 128 KB up to T314, 256 KB from
// T315 on.
UINT32 _HwxMerxRegisterWindowSize(HWX_MAC_TYPE MacType);
// The MSI-X table's size in bytes.
constexpr UINT32 MERX_MSIX_TABLE_SIZE = 0x4000;

// TRUE for the virtual-function device IDs of T312 and T314.
BOOLEAN _HwxMerxIsVirtualFunction(UINT16 DeviceId);

// ---------------------------------------------------------------------------
// Life cycle.

// Gives the physical function at location its family state: the private
// record, the MAC type, the register window, the dispatch table, the shared
// code's record and, by the init flags, flash, queue and offload set-up.
// 1 for a NULL handle pointer or device record or both register-path flags;
// HWX_STATUS_INVALID_ADAPTER_HANDLE without an adapter record;
// HWX_STATUS_RESOURCE_ALLOCATION_FAILED without memory for the private record;
// HWX_STATUS_ADAPTER_INIT_FAILED for an unknown MAC type, or no register window and no
// configuration-space path.
HWX_STATUS _HwxMerxInitializeAdapter(HWX_DEVICE_LOCATION Location, const HWX_DEVICE* DeviceInfo,
                                     HWX_ADAPTER_HANDLE* Handle, UINT32 InitFlags);
// The same in the dispatch slot's form, whose device record comes untyped.
HWX_STATUS _HwxMerxInitializeAdapter(HWX_DEVICE_LOCATION Location, void* DeviceInfo,
                                     HWX_ADAPTER_HANDLE* Handle, UINT32 InitFlags);
// Takes away what initialisation gave: always 0.
HWX_STATUS _HwxMerxReleaseAdapter(HWX_ADAPTER_HANDLE Handle);
// Resets the port and starts it again: the start's status, or HWX_STATUS_ADAPTER_RESET_FAILED
// when the reset did not complete; HWX_STATUS_INVALID_ADAPTER_HANDLE for an invalid handle.
HWX_STATUS _HwxMerxResetAdapter(HWX_ADAPTER_HANDLE Handle);
// Resets the link: the control register's link-reset bit, 1 ms, up to 10
// reads 1 µs apart until the bit clears, then 50 ms for the link to settle.
void _HwxMerxResetLink(HWX_ADAPTER_HANDLE Handle);
// Stops the port's traffic: 0; HWX_STATUS_INVALID_ADAPTER_HANDLE for an invalid handle.
HWX_STATUS _HwxMerxStopAdapter(HWX_ADAPTER_HANDLE Handle);
// The reset of a virtual-function device: a virtual function is reset by
// its physical function, so this does nothing and answers 0.
HWX_STATUS _HwxMerxVfResetAdapter(HWX_ADAPTER_HANDLE Handle);

// Writes the family's operations into the adapter's dispatch table for the
// init flags Mode, choosing by MAC type, device ID and the platform's
// mapping abilities, and the release-tag slot of the private table when the
// adapter has one. Slots whose operations the family does not have stay
// empty.
void _HwxMerxInitAdapterFunctions(HWX_ADAPTER_STRUCTURE* Adapter, UINT32 Mode);

// ---------------------------------------------------------------------------
// Register window and register slots. Offsets at or beyond the port's window
// answer HWX_STATUS_INVALID_MAC_REGISTER without touching the device.

// Maps BAR 0 when *VirtualAddress is still NULL and tests register access.
// A window that cannot be mapped or does not answer is not kept: both
// outputs are then NULL and 0.
void _HwxMerxGetMemoryAddress(HWX_ADAPTER_STRUCTURE* Adapter, const HWX_DEVICE* Device,
                              void** VirtualAddress, HWX_PHYSICAL_ADDRESS* PhysicalAddress);
// Reads the device status register: 0, the read's failure, or HWX_STATUS_REGISTER_ACCESS_FAILED
// when it reads all ones.
HWX_STATUS _HwxMerxTestRegisterAccess(HWX_ADAPTER_STRUCTURE* Adapter);
// Maps the MSI-X table: its mapped address, NULL without one.
void* _HwxMerxGetMsixAddress(HWX_ADAPTER_STRUCTURE* Adapter, const HWX_DEVICE* Device);

HWX_STATUS _HwxMerxReadMacRegister32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset, UINT32* Value);
HWX_STATUS _HwxMerxWriteMacRegister32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset, UINT32 Value);
// Through the I/O BAR: the offset to the base, the value at base + 4.
// HWX_STATUS_IO_FAILURE when the device has no I/O BAR.
HWX_STATUS _HwxMerxReadMacRegisterIo32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset,
                                       UINT32* Value);
HWX_STATUS _HwxMerxWriteMacRegisterIo32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset,
                                        UINT32 Value);
// Configures the configuration-space window and probes it.
BOOLEAN _HwxMerxIsPciCsrSupported(HWX_ADAPTER_HANDLE Handle);
// Switches the register slots between the memory and the I/O BAR pair;
// HWX_STATUS_NOT_IMPLEMENTED when Flash asks for ports or no adapter record is found.
HWX_STATUS _HwxMerxSetIoMode(HWX_ADAPTER_HANDLE Handle, HWX_IO_MODE RegisterSet, HWX_IO_MODE Flash);
void* _HwxMerxGetRegisterSetAddress(HWX_ADAPTER_HANDLE Handle,
                                    HWX_PHYSICAL_ADDRESS* PhysicalAddress);
PORT_ADDR _HwxMerxGetRegisterSetIoAddress(HWX_ADAPTER_HANDLE Handle);
UINT32 _HwxMerxGetMsixMemorySize(HWX_ADAPTER_HANDLE Handle);
UINT32 _HwxMerxGetAdapterMsiXInterruptMask(HWX_ADAPTER_HANDLE Handle);
HWX_DEVICE_FAMILY _HwxMerxGetAdapterFamily(HWX_ADAPTER_HANDLE Handle);

// ---------------------------------------------------------------------------
// PHY. Shared-code failures of the register calls answer HWX_STATUS_HARDWARE_FAILURE.

UINT32 _HwxMerxGetPhyAddress(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxMerxSetPhyAddress(HWX_ADAPTER_HANDLE Handle, UINT32 PhyAddress);
HWX_STATUS _HwxMerxGetPhyId(HWX_ADAPTER_HANDLE Handle, UINT32* PhyId);
HWX_STATUS _HwxMerxReadPhyRegister16(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register,
                                     UINT16* Value);
HWX_STATUS _HwxMerxReadPhyRegister16Ex(HWX_ADAPTER_HANDLE Handle, UINT32 Page,
                                       HWX_REGISTER Register, UINT16* Value);
HWX_STATUS _HwxMerxWritePhyRegister16(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register,
                                      UINT16 Value);
HWX_STATUS _HwxMerxWritePhyRegister16Ex(HWX_ADAPTER_HANDLE Handle, UINT32 Page,
                                        HWX_REGISTER Register, UINT16 Value);
HWX_STATUS _HwxMerxGetPhyFwVersion(HWX_ADAPTER_HANDLE Handle, UINT16* PhyFwVersion);
HWX_STATUS _HwxMerxResetPhy(HWX_ADAPTER_HANDLE Handle);
BOOLEAN _HwxMerxCheckIfPhyResetIsBlocked(HWX_ADAPTER_HANDLE Handle);
// Runs the PHY's initialisation and identification; results are ignored.
void _HwxMerxDetectPhy(HWX_ADAPTER_HANDLE Handle);
// The MAC's NVM ownership, which also arbitrates the external PHY's EEPROM.
HWX_STATUS _HwxMerxAcquirePhyFlashOwnership(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxMerxReleasePhyFlashOwnership(HWX_ADAPTER_HANDLE Handle);

// ---------------------------------------------------------------------------
// I2C, analog and sideband registers. I2C and analog answer the shared
// code's status unchanged.

HWX_STATUS _HwxMerxReadI2CEeprom8(HWX_ADAPTER_HANDLE Handle, UINT8 ByteOffset, UINT8* Value);
HWX_STATUS _HwxMerxWriteI2CEeprom8(HWX_ADAPTER_HANDLE Handle, UINT8 ByteOffset, UINT8 Value);
HWX_STATUS _HwxMerxReadI2CByte(HWX_ADAPTER_HANDLE Handle, UINT8 ByteOffset, UINT8 DeviceAddress,
                               UINT8* Value);
HWX_STATUS _HwxMerxWriteI2CByte(HWX_ADAPTER_HANDLE Handle, UINT8 ByteOffset, UINT8 DeviceAddress,
                                UINT8 Value);
HWX_STATUS _HwxMerxReadI2CCombined(HWX_ADAPTER_HANDLE Handle, UINT16 Offset, UINT16* Value,
                                   UINT8 DeviceAddress);
HWX_STATUS _HwxMerxWriteI2CCombined(HWX_ADAPTER_HANDLE Handle, UINT16 Offset, UINT16 Value,
                                    UINT8 DeviceAddress);
// One analog register without paging.
HWX_STATUS _HwxMerxReadAnalogReg8(HWX_ADAPTER_HANDLE Handle, UINT32 Register, UINT8* Value);
HWX_STATUS _HwxMerxWriteAnalogReg8(HWX_ADAPTER_HANDLE Handle, UINT32 Register, UINT8 Value);
// One analog register of a page (0-14; the T311 has no pages).
HWX_STATUS _HwxMerxReadAnalogReg8Ex(HWX_ADAPTER_HANDLE Handle, UINT32 Page, UINT32 Register,
                                    UINT8* Value);
HWX_STATUS _HwxMerxWriteAnalogReg8Ex(HWX_ADAPTER_HANDLE Handle, UINT32 Page, UINT32 Register,
                                     UINT8 Value);
// A sideband register (0-0xFFFF) of a target (0-7); HWX_STATUS_OCFX_ACCESS_FAILED when the
// access fails.
HWX_STATUS _HwxMerxReadSBOcfxRegister32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register,
                                        UINT32 Target, UINT32* Value);
HWX_STATUS _HwxMerxWriteSBOcfxRegister32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register,
                                         UINT32 Target, UINT32 Value);

// ---------------------------------------------------------------------------
// Adapter services of initialisation and reset.

// The port's default link settings: its link capabilities, advertised when
// it negotiates and forced otherwise, no flow control and no loopback.
void _HwxMerxSetupDefaultLinkSettings(HWX_ADAPTER_HANDLE Handle, HWX_LINK_SETTINGS* Settings);
// Tells the firmware that a driver runs the port (bit 28 of 0x18).
void _HwxMerxSetDriverLoadedBit(HWX_ADAPTER_HANDLE Handle, BOOLEAN Loaded);
// Clears the transmit buffers attached to the queues' descriptors; 0.
HWX_STATUS _HwxMerxResetAllTransmitBuffers(HWX_ADAPTER_HANDLE Handle);

// The port's current MAC address, from receive-address entry 0; the shared
// code's status unchanged.
HWX_STATUS _HwxMerxReadAdapterMacAddress(HWX_ADAPTER_HANDLE Handle, UINT8* MacAddress);
