// The 10G family's virtual functions: SR-IOV enable and the listing of the
// enabled virtual functions (on the physical function), and a virtual
// function as an adapter of its own (library MAC type 0x30064) on its
// parent's register mapping.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxdevice.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxtxrx.h"
#include "hwx/hwxtypes.h"

struct HWX_NDI_FUNCTION_TABLE;
struct _MERX_TX_CONTROL_STRUCT;

// ---------------------------------------------------------------------------
// Locations and device records.

// TRUE for a library location of a virtual function.
BOOLEAN _HwxMerxVirtIsVirtualDevice(const HWX_DEVICE_LOCATION* location);
// The VF number of a virtual function's slot word: (SlotId >> 9 AND 0x3F) - 8;
// VF i of its parent has number 16 + i.
UINT32 _HwxMerxGetVfNumber(UINT32 SlotId);
// FALSE for a location whose VF number lies below 16: it names no VF of its
// parent (a device number that wrapped past 7 bits).
BOOLEAN _HwxMerxVirtNamesVf(const HWX_DEVICE_LOCATION* location);
// The device record of a virtual function, built from its parent's: the
// generation's virtual-function device ID and the parent's resources and
// identity. HWX_STATUS_RESOURCE_ALLOCATION_FAILED when no work record can be allocated;
// HWX_STATUS_INVALID_PCI_SLOT for a location that is no virtual function, names no VF or whose
// parent is no T312 or T314; the status of finding or reading the parent.
HWX_STATUS _HwxMerxGetVirtualDeviceInformation(HWX_DEVICE_LOCATION location, HWX_DEVICE* device);

// ---------------------------------------------------------------------------
// SR-IOV on the physical function.

// The number of virtual functions the last enable of any physical function
// switched on (0 after a disable).
extern UINT32 Global_MerxVfCount;

// Switches the physical function's virtual functions on or off. On: the
// number of VFs written whole and the configuration space's VF enables
// (unless a number of VFs is set already); pools, each VF's receive address
// (the PF's with i + 1 added to the third byte), pool i + 1 alone and bus
// mastering unless pools are on already; the SR-IOV mode bits. Off: the mode
// bits, the configuration space's enables and number of VFs cleared, pools
// and addresses kept. 0, or HWX_STATUS_NOT_ENOUGH_SPACE with nothing changed
// when more VFs are asked for than the card has pools besides the PF's
// (31), or when no copy of the configuration space can be allocated.
HWX_STATUS _HwxMerxEnableVirtualDevices(HWX_ADAPTER_HANDLE Handle, UINT32 NumberOfVirtualDevices,
                                        BOOLEAN Enable);
// The locations of the VFs this physical function enabled: *Count is the
// array's capacity in and their number out. Without an array (the counting
// call), or with one too small for them, HWX_STATUS_NOT_ENOUGH_SPACE and nothing written;
// else 0 with the first *Count entries written. VF i sits at device
// ((first-VF offset >> 3) + i * VF stride) AND 0x7F of the parent's bus,
// with bit 0 of the parent's function number, both read from the parent's
// SR-IOV capability.
HWX_STATUS _HwxMerxScanForEnabledVirtualDevices(HWX_ADAPTER_HANDLE Handle,
                                                HWX_DEVICE_LOCATION* Location, UINT32* Count);

// ---------------------------------------------------------------------------
// The VF adapter's life cycle.

// Opens the VF's parent (no init flags) and borrows its register mapping;
// the VF's dispatch table, the shared code's VF operations with their
// mailbox, one queue each way. 1 for a NULL handle pointer or device
// record; HWX_STATUS_INVALID_ADAPTER_HANDLE without an adapter record; HWX_STATUS_INVALID_PCI_SLOT
// for a location that names no VF (nothing touched); HWX_STATUS_RESOURCE_ALLOCATION_FAILED without
// memory; HWX_STATUS_ADAPTER_INIT_FAILED for an unknown MAC type or a parent without a register
// mapping.
HWX_STATUS _HwxMerxVirtInitializeAdapter(HWX_DEVICE_LOCATION location, const HWX_DEVICE* device,
                                         HWX_ADAPTER_HANDLE* handle, UINT32 initFlags);
// The VF adapter's dispatch table: 61 slots set, 4 emptied.
constexpr UINT32 MERX_VF_FILLED_SLOTS = 61;
constexpr UINT32 MERX_VF_EMPTIED_SLOTS = 4;
void _HwxMerxVirtInitAdapterFunctions(HWX_ADAPTER_STRUCTURE* Adapter, UINT32 Mode);
// Stops the VF, resets it (a function-level reset, then the reset message
// that learns its address from the parent's driver), clears the transmit
// buffers and runs the shared code's start; once per initialisation. TRUE.
BOOLEAN _HwxMerxVirtInitHardware(HWX_ADAPTER_HANDLE Handle);
// The reset and handshake: 0 with the address learnt (or while the reset
// still runs after 200 checks); HWX_STATUS_INVALID_ADAPTER_HANDLE when it ended only at the last
// check; HWX_STATUS_INVALID_MAC_REGISTER for a reply other than the reset's acknowledgement.
HWX_STATUS _HwxMerxVirtResetHardware(HWX_ADAPTER_HANDLE Handle);
// 0 when the VF shows a reset in progress or done, else HWX_STATUS_INVALID_ADAPTER_HANDLE.
HWX_STATUS _HwxmerxVirtCheckForReset(HWX_ADAPTER_HANDLE Handle);
// Stops, sets up the hardware when the top 8 init flags ask for it, opens
// the parent's pool enables and, with 0x80000000, allocates and programs
// the rings; 0 or the failing step's status.
HWX_STATUS _HwxMerxVirtStartAdapter(HWX_ADAPTER_HANDLE Handle);
// Units and interrupts off, 500 ms; 0.
HWX_STATUS _HwxMerxVirtStopAdapter(HWX_ADAPTER_HANDLE Handle);
// Stop, then start with the hardware set up again.
HWX_STATUS _HwxMerxVirtResetAdapter(HWX_ADAPTER_HANDLE Handle);
// Stops the VF (with 0x80000000) and frees its rings while its registers
// still reach the parent, then releases the parent's handle; 0.
HWX_STATUS _HwxMerxVirtReleaseAdapter(HWX_ADAPTER_HANDLE Handle);

// ---------------------------------------------------------------------------
// Registers, interrupts, the configuration window.

// The VF adapter's parent handle and the VF's index among its parent's VFs
// (VirtualAdapter.DeviceNumber - 16).
HWX_ADAPTER_HANDLE _HwxMerxVirtParent(HWX_ADAPTER_HANDLE Handle);
UINT32 _HwxMerxVirtIndex(HWX_ADAPTER_HANDLE Handle);
// Lets the parent's pools send and receive (0x51E0, 0x51E4, 0x8110 and
// 0x8114 all ones).
void _HwxMerxVirtEnablePools(HWX_ADAPTER_HANDLE Handle);
// A register of the virtual function's own space, through its parent
// (VirtualAdapter.PhysHandle): the offset is translated once with the VF's
// index among its parent's VFs (VirtualAdapter.DeviceNumber - 16). An offset
// that names no register of the VF answers HWX_STATUS_INVALID_MAC_REGISTER; otherwise the answer
// is the parent's register access's.
HWX_STATUS _HwxMerxVirtReadMacRegister32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset,
                                         UINT32* Value);
HWX_STATUS _HwxMerxVirtWriteMacRegister32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset,
                                          UINT32 Value);
// Does nothing: 0.
HWX_STATUS _HwxMerxVirtSetInterrupts(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);
UINT32 _HwxMerxVirtGetAdapterMsiXInterruptMask(HWX_ADAPTER_HANDLE Handle);
// 3, the family of module 3.
HWX_DEVICE_FAMILY _HwxMerxVirtGetAdapterFamily(HWX_ADAPTER_HANDLE Handle);
// A dword of the VF's configuration space through the parent's window; 0.
HWX_STATUS _HwxMerxVirtReadPciConfig32(HWX_ADAPTER_HANDLE Handle, UINT32 DwordIndex, UINT32* Value);
HWX_STATUS _HwxMerxVirtWritePciConfig32(HWX_ADAPTER_HANDLE Handle, UINT32 DwordIndex, UINT32 Value);

// ---------------------------------------------------------------------------
// Link, media, address, offloads: the parent's port.

HWX_STATUS _HwxMerxVirtGetLinkState(HWX_ADAPTER_HANDLE Handle, HWX_LINK_STATE* LinkState);
// TRUE on the adapter's first query, FALSE after.
BOOLEAN _HwxMerxVirtHasLinkChanged(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxMerxVirtResetLink(HWX_ADAPTER_HANDLE Handle, HWX_LINK_SETTINGS* LinkSettings,
                                 HWX_LINK_STATE* LinkState);
HWX_STATUS _HwxMerxVirtGetLinkCapabilities(HWX_ADAPTER_HANDLE Handle,
                                           HWX_SPEED_DUPLEX* Capabilities);
HWX_MEDIA_TYPE _HwxMerxVirtGetMediaType(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxMerxVirtReadAdapterMacAddress(HWX_ADAPTER_HANDLE Handle, UINT8* MacAddress);
HWX_STATUS _HwxMerxVirtInitializeOffloadCapabilities(HWX_ADAPTER_HANDLE Handle);

// ---------------------------------------------------------------------------
// Statistics: the VF's 32-bit counters folded into 64-bit totals.

void _HwxMerxVirtUpdateStat(UINT64* Total, UINT32 Value, UINT32* Wraps);
HWX_STATUS _HwxMerxVirtUpdateTxRxStatistics(HWX_ADAPTER_HANDLE Handle, BOOLEAN TxStats,
                                            BOOLEAN RxStats);
// 1 for a NULL buffer; HWX_STATUS_NOT_ENOUGH_SPACE for one smaller than the record.
HWX_STATUS _HwxMerxVirtGetAdapterStatistics(HWX_ADAPTER_HANDLE Handle, void* Buffer,
                                            UINT32 BufferSize);

// ---------------------------------------------------------------------------
// Mail with the parent's driver: 0, or HWX_STATUS_TIMEOUT after about 5 s without a
// message or an acknowledgement.
HWX_STATUS _HwxMerxRcvVirtualFunctionMail(HWX_ADAPTER_HANDLE Handle, HWX_VIRTUAL_MAIL_MSG* Msg);
HWX_STATUS _HwxMerxSendVirtualFunctionMail(HWX_ADAPTER_HANDLE Handle, HWX_VIRTUAL_MAIL_MSG* Msg);

// ---------------------------------------------------------------------------
// Rings, queues and units, in the VF's own register space (advanced
// descriptors only).

HWX_STATUS _HwxMerxVirtWriteTransmitRegisterDefaults(HWX_ADAPTER_HANDLE Handle,
                                                     _MERX_TX_CONTROL_STRUCT* TxControl,
                                                     UINT32 Queue);
HWX_STATUS _HwxMerxVirtSetupReceiveStructuresPerQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue);
HWX_STATUS _HwxMerxVirtSetupRxDefaultsOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue);
void _HwxMerxVirtGiveRxDescToHardware(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, UINT32 DescIndex);
HWX_STATUS _HwxMerxVirtSetupTxRxResources(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxMerxVirtSetTxDescriptorType(HWX_ADAPTER_HANDLE Handle, HWX_DESCRIPTOR_TYPE Type);
HWX_STATUS _HwxMerxVirtSetRxDescriptorType(HWX_ADAPTER_HANDLE Handle, HWX_DESCRIPTOR_TYPE Type);
HWX_STATUS _HwxMerxVirtSetCurrentRxQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue);
HWX_STATUS _HwxMerxVirtSetCurrentTxQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue);
BOOLEAN _HwxMerxVirtIsQueueEnabled(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, BOOLEAN Transmit);
HWX_STATUS _HwxMerxVirtSetReceiveUnit(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);
HWX_STATUS _HwxMerxVirtSetTransmitUnit(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);
