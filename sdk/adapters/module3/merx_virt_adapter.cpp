// A 10G virtual function as an adapter of its own: initialisation on its
// parent's register mapping, the reset handshake with the parent's driver,
// start, stop, reset and release, its dispatch table, link, address,
// offload and statistics answers, and its mail.
#include <algorithm>
#include <cstring>

#include "adapters_i.h"
#include "device_ops_i.h"
#include "devicegen_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxos.h"
#include "hwx/hwxtxrx.h"
#include "hwxdiax_i.h"
#include "module3/merx_shared_dispatch.h"
#include "module3/merx_binding.h"
#include "module3/merx_i.h"
#include "module3/merx_link_i.h"
#include "module3/merx_mbx.h"
#include "module3/merx_services.h"
#include "module3/merx_vf.h"
#include "module3/merx_virt.h"
#include "module3/module3.h"
#include "slotfill_i.h"
#include "txpool_i.h"

namespace {

using Table = HWX_NDI_FUNCTION_TABLE;

constexpr UINT32 kInitMask = HWX_DEBUG_MASK_ENTRY | HWX_DEBUG_MASK_ADAPTER_ATTACH;
// Release messages print under their own mask, so they can be traced without the attach messages
// that kInitMask also selects.
constexpr UINT32 kReleaseMask = HWX_DEBUG_MASK_ENTRY | HWX_DEBUG_MASK_RELEASE;
constexpr UINT32 kMailMask = HWX_DEBUG_MASK_CONFIG_IOCTL;
// The top eight init flags: any one of them makes the start set up the hardware. 0x01000000 alone
// sets it up without rings, while 0x80000000 lies in the same range and so brings both the
// hardware set-up and the rings.
constexpr UINT32 kHardwareInitFlags = 0xFF000000;
// 16384 bytes, an upper bound only: the initialisation lowers it to the largest contiguous
// allocation when that is smaller.
constexpr UINT32 kMaxPacketSize = 0x4000;
constexpr HWX_DEVICE_FAMILY kAdapterFamily = static_cast<HWX_DEVICE_FAMILY>(3);
// Built as a plain UINT32 because several flags are combined;
// _HwxMerxVirtInitializeOffloadCapabilities casts the result back to the capability type.
constexpr UINT32 kVfOffloads = HWX_OFFLOAD_IPV4_TX_CHECKSUM | HWX_OFFLOAD_TCP_TX_CHECKSUM |
                               HWX_OFFLOAD_IPV4_RX_CHECKSUM | HWX_OFFLOAD_TCP_RX_CHECKSUM |
                               HWX_OFFLOAD_TSO;

// The reset handshake.
constexpr UINT32 kResetChecks = 200;
// Stored in the shared code's mailbox record at each handshake and not put back, so posted mailbox
// calls made later on the same record see this value too.
constexpr UINT32 kResetMailboxTimeout = 2000;
// Dword 0 holds the message type with its acknowledgement flag, dwords 1 and 2 the address and
// dword 3 the multicast filter type.
constexpr UINT32 kResetReplyDwords = 4;
// The request's type together with the acknowledgement flag. The reply's whole first dword is
// compared with this, so a further flag in it counts as a failure.
constexpr UINT32 kResetAck = MERX_VF_RESET | MERX_VT_MSGTYPE_ACK;
// A byte offset into the reply, not a dword index: byte 4 is the lowest byte of dword 1.
constexpr UINT32 kMacAddressByte = 4;
constexpr UINT32 kFilterTypeDword = 3;
constexpr UINT16 kMailbox = 0;

// VF mail.
constexpr UINT32 kMailReceivePolls = 5001;
// 1000 polls 5 ms apart give the acknowledgement about 5 s, the same span as the 5001 polls 1 ms
// apart for an incoming message.
constexpr UINT32 kMailAckPolls = 1000;
constexpr UINT32 kMailAckMilliseconds = 5;

// Shorthand for the adapter record behind a handle. It tests nothing, so callers must hold a valid
// handle.
HWX_ADAPTER_STRUCTURE* Adapter(HWX_ADAPTER_HANDLE handle) {
  return _HwxHandleToStructurePtr(handle);
}

// The dispatch table of a VF adapter, slot by slot in the table's order.
HWX_STATUS InitializeSlot(HWX_DEVICE_LOCATION location, void* device, HWX_ADAPTER_HANDLE* handle,
                          UINT32 flags) {
  // The table's slot takes the device record as an untyped pointer; this wrapper exists for the
  // cast, so that _HwxMerxVirtInitializeAdapter can keep its typed parameter.
  return _HwxMerxVirtInitializeAdapter(location, static_cast<const HWX_DEVICE*>(device), handle,
                                       flags);
}
// Each entry writes one slot when _HwxMerxVirtInitAdapterFunctions runs. HwxFill entries with a
// Virt function are specific to the VF, the others reuse the family's common functions, and
// HwxEmpty entries clear a slot that has no VF counterpart. A slot that is not listed keeps
// whatever the table held before.
constexpr HwxSlotWriter kVfSlots[] = {
    HwxFill<&Table::HwxFuncInitializeAdapter, InitializeSlot>,
    HwxFill<&Table::HwxFuncReleaseAdapter, _HwxMerxVirtReleaseAdapter>,
    HwxFill<&Table::HwxFuncStartAdapter, _HwxMerxVirtStartAdapter>,
    HwxFill<&Table::HwxFuncStopAdapter, _HwxMerxVirtStopAdapter>,
    HwxFill<&Table::HwxFuncResetAdapter, _HwxMerxVirtResetAdapter>,
    HwxFill<&Table::HwxFuncGetRegisterSetAddress, _HwxMerxGetRegisterSetAddress>,
    HwxFill<&Table::HwxFuncReadMacRegister32, _HwxMerxVirtReadMacRegister32>,
    HwxFill<&Table::HwxFuncWriteMacRegister32, _HwxMerxVirtWriteMacRegister32>,
    HwxFill<&Table::HwxFuncAllocateTransmitResources, _HwxMerxAllocateTransmitResources>,
    HwxFill<&Table::HwxFuncAllocateReceiveResources, _HwxMerxAllocateReceiveResources>,
    HwxFill<&Table::HwxFuncFreeTransmitResources, _HwxMerxFreeTransmitResources>,
    HwxFill<&Table::HwxFuncFreeReceiveResources, _HwxMerxFreeReceiveResources>,
    HwxFill<&Table::HwxFuncSetTransmitUnit, _HwxMerxVirtSetTransmitUnit>,
    HwxFill<&Table::HwxFuncSetReceiveUnit, _HwxMerxVirtSetReceiveUnit>,
    HwxFill<&Table::HwxFuncSetInterrupts, _HwxMerxVirtSetInterrupts>,
    HwxFill<&Table::HwxFuncTransmitDataOnQueue, _HwxMerxTransmitDataOnQueue>,
    HwxFill<&Table::HwxFuncTransmitDataOnQueueAndConfirm, _HwxMerxTransmitDataOnQueueAndConfirm>,
    HwxFill<&Table::HwxFuncTransmitDataAndDescOnQueueAndConfirm,
         _HwxMerxTransmitDataAndDescOnQueueAndConfirm>,
    HwxFill<&Table::HwxFuncTransmitDescriptorOnQueue, _HwxMerxTransmitDescriptorOnQueue>,
    HwxFill<&Table::HwxFuncReceiveDataOnQueue, _HwxMerxReceiveDataOnQueue>,
    HwxFill<&Table::HwxFuncReceiveDataAndDescriptorOnQueue, _HwxMerxReceiveDataAndDescriptorOnQueue>,
    HwxFill<&Table::HwxFuncGetReceiveResourceCountOnQueue, _HwxMerxGetReceiveResourceCountOnQueue>,
    HwxFill<&Table::HwxFuncTransmitDataAndDescriptorOnQueue, _HwxMerxTransmitDataAndDescriptorOnQueue>,
    HwxFill<&Table::HwxFuncLoadPackets, _HwxMerxLoadPackets>,
    HwxFill<&Table::HwxFuncTransmitPackets, _HwxMerxTransmitPackets>,
    HwxFill<&Table::HwxFuncGetTransmitDescriptorCountOnQueue,
         _HwxMerxGetTransmitDescriptorCountOnQueue>,
    HwxFill<&Table::HwxFuncGetTransmitResourceCountOnQueue, _HwxGetTransmitResourceCountOnQueue>,
    HwxFill<&Table::HwxFuncSetRxDescriptorType, _HwxMerxVirtSetRxDescriptorType>,
    HwxFill<&Table::HwxFuncSetTxDescriptorType, _HwxMerxVirtSetTxDescriptorType>,
    HwxFill<&Table::HwxFuncGetRxDescriptorType, _HwxMerxGetRxDescriptorType>,
    HwxFill<&Table::HwxFuncGetTxDescriptorType, _HwxMerxGetTxDescriptorType>,
    HwxFill<&Table::HwxFuncSetResourceCalculationMethod, _HwxMerxSetResourceCalculationMethod>,
    HwxFill<&Table::HwxFuncGetSupportedResourceMethods, _HwxMerxGetSupportedResourceMethods>,
    HwxFill<&Table::HwxFuncResetLink, _HwxMerxVirtResetLink>,
    HwxFill<&Table::HwxFuncGetLinkState, _HwxMerxVirtGetLinkState>,
    HwxFill<&Table::HwxFuncGetLinkCapabilities, _HwxMerxVirtGetLinkCapabilities>,
    HwxFill<&Table::HwxFuncHasLinkChanged, _HwxMerxVirtHasLinkChanged>,
    HwxFill<&Table::HwxFuncGetLinkSettings, _HwxMerxGetLinkSettings>,
    HwxFill<&Table::HwxFuncReadAdapterMacAddress, _HwxMerxVirtReadAdapterMacAddress>,
    HwxFill<&Table::HwxFuncGetAdapterStatistics, _HwxMerxVirtGetAdapterStatistics>,
    HwxFill<&Table::HwxFuncUpdateTxRxStatistics, _HwxMerxVirtUpdateTxRxStatistics>,
    HwxEmpty<&Table::HwxFuncClearAdapterStatistics>,
    HwxEmpty<&Table::HwxFuncGetHwStatFailures>,
    HwxEmpty<&Table::HwxFuncGetFifoSize>,
    HwxEmpty<&Table::HwxFuncSetOffloadMode>,
    HwxFill<&Table::HwxFuncGetMediaType, _HwxMerxVirtGetMediaType>,
    HwxFill<&Table::HwxFuncGetRxControlStructure, _HwxMerxGetRxControlStructure>,
    HwxFill<&Table::HwxFuncGetRxControlStructureForQueue, _HwxMerxGetRxControlStructureForQueue>,
    HwxFill<&Table::HwxFuncGetTxControlStructure, _HwxMerxGetTxControlStructure>,
    HwxFill<&Table::HwxFuncGetTxControlStructureForQueue, _HwxMerxGetTxControlStructureForQueue>,
    HwxFill<&Table::HwxFuncGetCurrentTxQueue, _HwxMerxGetCurrentTxQueue>,
    HwxFill<&Table::HwxFuncGetCurrentRxQueue, _HwxMerxGetCurrentRxQueue>,
    HwxFill<&Table::HwxFuncGetTxQueueCount, _HwxMerxGetTxQueueCount>,
    HwxFill<&Table::HwxFuncGetRxQueueCount, _HwxMerxGetRxQueueCount>,
    HwxFill<&Table::HwxFuncGetTxResourceAllocation, _HwxMerxGetTxResourceAllocationAmount>,
    HwxFill<&Table::HwxFuncGetRxResourceAllocation, _HwxMerxGetRxResourceAllocationAmount>,
    HwxFill<&Table::HwxFuncSetCurrentTxQueue, _HwxMerxVirtSetCurrentTxQueue>,
    HwxFill<&Table::HwxFuncSetCurrentRxQueue, _HwxMerxVirtSetCurrentRxQueue>,
    HwxFill<&Table::HwxFuncIsQueueEnabled, _HwxMerxVirtIsQueueEnabled>,
    HwxFill<&Table::HwxFuncInitializeAdapterFunctions, _HwxMerxVirtInitAdapterFunctions>,
    HwxFill<&Table::HwxFuncCalculateMaxPacketSize, _HwxMerxCalculateMaxPacketSize>,
    HwxFill<&Table::HwxFuncInitializeOffloadCapabilities, _HwxMerxVirtInitializeOffloadCapabilities>,
    HwxFill<&Table::HwxFuncSendVirtualMail, _HwxMerxSendVirtualFunctionMail>,
    HwxFill<&Table::HwxFuncRcvVirtualMail, _HwxMerxRcvVirtualFunctionMail>,
    HwxFill<&Table::HwxFuncGetAdapterFamily, _HwxMerxVirtGetAdapterFamily>,
};
// 61 filled and 4 emptied slots make 65 entries. Adding or removing an entry means changing the
// matching constant in merx_virt.h, or the build stops here.
static_assert(std::size(kVfSlots) == MERX_VF_FILLED_SLOTS + MERX_VF_EMPTIED_SLOTS);

// Takes back what a failed initialisation gave before the dispatch table
// (and so the release) was in place.
HWX_STATUS Undo(HWX_ADAPTER_STRUCTURE* adapter, HWX_STATUS status) {
  // Returns the status it was given, so a failing step can clean up and report in one statement.
  // Both pointers are cleared after their release, which keeps a later clean-up from giving them
  // back a second time.
  HWX_VIRTUAL_ADAPTER& vf = adapter->VirtualAdapter;
  if (vf.PhysHandle != nullptr) hwxdev::HwxReleaseAdapter(vf.PhysHandle);
  vf.PhysHandle = nullptr;
  _HwxFreeMemory(adapter->AdapterInterface, __FILE__, __LINE__);
  adapter->AdapterInterface = nullptr;
  return status;
}

// The shared code's record on the parent's mapping, with the VF operations
// and the VF's mailbox.
void SetUpSharedCode(HWX_ADAPTER_STRUCTURE* adapter) {
  // The record is seeded from the adapter first, because merx_init_shared_code works on it; the
  // mailbox operations are looked at only after that call.
  merx_hw* hw = _HwxMerxSeedSharedCode(adapter);
  merx_init_shared_code(hw);
  // Without its parameters the VF's mailbox has no operations: no reset
  // handshake, no mail.
  if (hw->mbx.ops.init_params != nullptr) hw->mbx.ops.init_params(hw);
}

// Whether the VF shows a reset in progress or done: its reset bits in the
// mailbox control, or kept from an earlier read.
bool ResetIndicated(merx_hw* hw) { return merx_check_for_rst(hw, kMailbox) == MERX_SUCCESS; }

// The VF's permanent address from the parent's driver: a reset message and
// its reply.
HWX_STATUS AskParentForAddress(merx_hw* hw) {
  // The results of both posted mailbox calls are left aside: the first dword of the reply alone
  // decides whether the handshake worked.
  hw->mbx.timeout = kResetMailboxTimeout;
  // The rest of the array is zero, and only this one dword is sent; the full size is there for the
  // reply, which reuses the array.
  UINT32 msg[MERX_VFMAILBOX_SIZE] = {MERX_VF_RESET};
  merx_write_posted_mbx(hw, msg, 1, kMailbox);
  HwxDelayMilliseconds(10);
  // Clears the request so that nothing of it can be taken for a reply. When no reply is stored,
  // dword 0 stays 0 and the comparison below fails.
  std::fill(std::begin(msg), std::end(msg), 0);
  merx_read_posted_mbx(hw, msg, kResetReplyDwords, kMailbox);
  // Returning here leaves perm_addr and the filter type as they were before the handshake.
  if (msg[0] != kResetAck) return HWX_STATUS_INVALID_MAC_REGISTER;
  // Unpacks the address from little-endian dwords. Byte 0 is at offset 4, the low 8 bits of
  // msg[1]; byte 5 is at offset 9, which is msg[9 / 4] = msg[2] shifted right by 8 * (9 % 4) = 8
  // bits.
  for (UINT32 i = 0; i < MERX_ETH_LENGTH_OF_ADDRESS; ++i) {
    const UINT32 at = kMacAddressByte + i;
    hw->mac.perm_addr[i] = static_cast<UINT8>(msg[at / 4] >> (8 * (at % 4)));
  }
  // The parent's driver chooses how multicast addresses are hashed, so the VF has to take over its
  // setting rather than keep one of its own.
  hw->mac.mc_filter_type = static_cast<INT32>(msg[kFilterTypeDword]);
  return HWX_STATUS_SUCCESS;
}

// The link of the parent's port: up, and 10 Gb/s or 1 Gb/s.
void CheckMacLink(HWX_ADAPTER_HANDLE handle, BOOLEAN& up, HWX_SPEED_DUPLEX& speed) {
  // Read with the parent's handle, so the offset is the physical function's own and does not pass
  // through the VF's register translation.
  const UINT32 links = _HwxReadMacReg(_HwxMerxVirtParent(handle), MERX_LINKS);
  up = (links & MERX_LINKS_UP) != 0;
  speed =
      (links & MERX_LINKS_SPEED_1G) != 0 ? HWX_SPEED_DUPLEX_10GB_FULL : HWX_SPEED_DUPLEX_1000_FULL;
}

}  // namespace

// ---------------------------------------------------------------------------
// Initialisation and the dispatch table.

HWX_STATUS _HwxMerxVirtInitializeAdapter(HWX_DEVICE_LOCATION location, const HWX_DEVICE* device,
                                         HWX_ADAPTER_HANDLE* handle, UINT32 initFlags) {
  HwxMaskedDebugPrint(kInitMask, "Entering _HwxMerxInitializeAdapter\n");
  // The handle pointer is both input and output: it must already point to a handle with an adapter
  // record, which the next test checks and this function fills in.
  if (handle == nullptr || device == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  if (!_HwxIsHandleValidFunc(*handle, __FILE__, __LINE__)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  // Refused before anything is allocated or opened, so this return needs no Undo.
  if (!_HwxMerxVirtNamesVf(&location)) return HWX_STATUS_INVALID_PCI_SLOT;
  HWX_ADAPTER_STRUCTURE* adapter = Adapter(*handle);
  // The interface record comes first: later steps fill it in, and failures after this point must
  // go through Undo to free it.
  adapter->AdapterInterface = _HwxAllocateMemory(sizeof(_HWX_MERX_INTERFACE), __FILE__, __LINE__);
  if (adapter->AdapterInterface == nullptr) return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;

  // The location's parent slot word leads to the parent, which is opened with flags 0. The VF
  // holds this handle until its release, since each of its register accesses goes through it.
  HWX_VIRTUAL_ADAPTER& vf = adapter->VirtualAdapter;
  HwxGetDeviceLocationFromPciExpressSlot(location.Vf.ParentSlotId, &vf.PhysLocation);
  _HwxOpenAdapter(vf.PhysLocation, nullptr, &vf.PhysHandle, 0);
  vf.IsVirtualDevice = TRUE;
  // Slot bits 9 to 14 less 8: a field of 24 gives device number 16, the parent's first VF, whose
  // index is then 16 - 16 = 0. The register translation and the configuration window both derive
  // the index from this number, so it has to be set before either is used.
  vf.DeviceNumber = _HwxMerxGetVfNumber(location.Vf.SlotId);
  if (!_HwxMerxSetMacTypeFromPci(adapter)) return Undo(adapter, HWX_STATUS_ADAPTER_INIT_FAILED);
  // The mapping is borrowed, not made: it belongs to the parent's handle and must not be unmapped
  // or used once that handle is released.
  adapter->RegisterSet = hwxdev::HwxGetRegisterSetAddress(vf.PhysHandle, &adapter->HardwarePhysicalAddress);
  if (adapter->RegisterSet == nullptr) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_ADAPTER_ATTACH,
                        "Register set address for parent is NULL. Cannot continue init\n");
    return Undo(adapter, HWX_STATUS_ADAPTER_INIT_FAILED);
  }

  // The table has to be in place before the shared code is set up, because register accesses on
  // the VF's handle find their way to the parent through its read and write slots.
  _HwxMerxVirtInitAdapterFunctions(adapter, initFlags);
  _HWX_MERX_INTERFACE* merx = _HwxMerxInterface(adapter);
  // The statistics are running totals that later queries add to, so they must start from zero.
  merx->HwStats = merx_hw_stats{};
  SetUpSharedCode(adapter);
  adapter->FlashInfo = HWX_FLASH_INFORMATION{};

  _HwxMerxSetUpQueues(adapter);
  // With a largest contiguous allocation of 8192 bytes the limit becomes 8192; with 65536 it stays
  // at 16384.
  adapter->MaxPacketSize = std::min(kMaxPacketSize, HwxGetMaximumContiguousAllocationSize());
  return HWX_STATUS_SUCCESS;
}

// The mode is ignored: a VF gets the same table whatever the init flags are.
void _HwxMerxVirtInitAdapterFunctions(HWX_ADAPTER_STRUCTURE* Adapter, UINT32) {
  for (const HwxSlotWriter write : kVfSlots) write(Adapter->NdiFunctions);
}

// ---------------------------------------------------------------------------
// Hardware set-up and the reset handshake.

BOOLEAN _HwxMerxVirtInitHardware(HWX_ADAPTER_HANDLE Handle) {
  HwxMaskedDebugPrint(kInitMask, "Entering _HwxMerxVirtInitHardware\n");
  HWX_ADAPTER_STRUCTURE* adapter = Adapter(Handle);
  // The flag makes the set-up run once across repeated stops and starts. Reset and release clear
  // it, which is how a reset forces the whole sequence to run again.
  if (adapter->AdapterInitialized) {
    HwxMaskedDebugPrint(kInitMask, "Initialization skipped because NIC is already initialized.\n");
    return TRUE;
  }
  merx_hw* hw = _HwxMerxHw(Handle);
  HwxMaskedDebugPrint(kInitMask, "Reading MAC Address from shared code\n");
  UINT8 address[MERX_ETH_LENGTH_OF_ADDRESS] = {};
  // Stored as the permanent address before the handshake, so the record still has an address when
  // the parent's driver does not answer; a successful handshake overwrites it.
  merx_get_mac_addr(hw, address);
  std::memcpy(hw->mac.perm_addr, address, sizeof address);
  // The status is not passed on: the set-up continues, and the adapter counts as initialised,
  // whether or not the handshake succeeded.
  _HwxMerxVirtResetHardware(Handle);
  HwxDelayMilliseconds(5);
  _HwxMerxResetAllTransmitBuffers(Handle);
  // The shared code's set-up traces in detail while PHY traces are on; the
  // caller's mask is put back afterwards.
  UINT32 index = 0;
  // The push hands back an index that the pop below needs, so the two calls must stay paired
  // around merx_init_hw with no return between them.
  HwxDebugPrintCheckAndPushMask(HWX_DEBUG_MASK_PHY, HWX_DEBUG_MASK_DETAIL, &index, TRUE);
  merx_init_hw(hw);
  HwxDebugPrintCheckAndPopMask(HWX_DEBUG_MASK_PHY, index);
  adapter->AdapterInitialized = TRUE;
  return TRUE;
}

// Offsets are the VF's own: its register access translates each once.
HWX_STATUS _HwxMerxVirtResetHardware(HWX_ADAPTER_HANDLE Handle) {
  merx_hw* hw = _HwxMerxHw(Handle);
  // The units are stopped before the function-level reset is requested.
  merx_stop_adapter(hw);
  // Only the reset bit is added; the register's other bits are written back as read.
  hwxdev::HwxWriteMacRegister32(Handle, MERX_VFCTRL, _HwxReadMacReg(Handle, MERX_VFCTRL) | MERX_VFCTRL_RST);
  // The value is not needed. A read from the device makes the posted write before it arrive first,
  // so the delay that follows counts from the reset and not from a write still on its way.
  _HwxReadMacReg(Handle, MERX_VFSTATUS);
  // The loop after this makes up to 201 checks with 5 µs after each that still shows the reset, so
  // the wait is bounded at about 1 ms.
  HwxDelayMicroseconds(1);
  // The first check, then up to kResetChecks more while the reset shows.
  const UINT32 shown = merx_vf_reset_checks(hw, kResetChecks + 1);
  // Still resetting after every check: nothing to ask the parent yet.
  if (shown == kResetChecks + 1) return HWX_STATUS_SUCCESS;
  // Cleared only at the last check.
  if (shown == kResetChecks) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  // Reached when the reset cleared within the first 200 checks. With a count of 3, three checks
  // showed the reset and the fourth did not, so the parent is asked; a count of 200 or 201 has
  // already returned above.
  return AskParentForAddress(hw);
}

HWX_STATUS _HwxmerxVirtCheckForReset(HWX_ADAPTER_HANDLE Handle) {
  // Translates the shared code's answer into a library status; it neither starts a reset nor waits
  // for one.
  return ResetIndicated(_HwxMerxHw(Handle)) ? HWX_STATUS_SUCCESS
                                            : HWX_STATUS_INVALID_ADAPTER_HANDLE;
}

// ---------------------------------------------------------------------------
// Life cycle.

HWX_STATUS _HwxMerxVirtStartAdapter(HWX_ADAPTER_HANDLE Handle) {
  HwxMaskedDebugPrint(kInitMask, "_HwxMerxVirtStartAdapter: Begin ");
  merx_hw* hw = _HwxMerxHw(Handle);
  // adapter_stopped is the only thing that decides whether a start does any work:
  // _HwxMerxVirtStopAdapter sets it, and the end of this function clears it.
  if (!hw->adapter_stopped) {
    HwxMaskedDebugPrint(kInitMask,
                        "Adapter is already started, exiting _HwxMerxVirtStartAdapter\n");
    return HWX_STATUS_SUCCESS;
  }
  // Brings the units to a known stopped state before the hardware and rings are programmed.
  hwxdev::HwxStopAdapter(Handle);
  const UINT32 flags = Adapter(Handle)->InitFlags;
  const bool hardware = (flags & kHardwareInitFlags) != 0;
  if (hardware) _HwxMerxVirtInitHardware(Handle);
  // Done on each start that gets this far, even when the hardware set-up was skipped. It writes
  // the parent's enables for all pools, not just this VF's, so it affects the whole port.
  _HwxMerxVirtEnablePools(Handle);
  if (flags & HWX_INIT_FLAG_TXRX) {
    // Transmit, then receive resources, then programming: the rings must exist before
    // _HwxMerxVirtSetupTxRxResources can give them to the hardware.
    HWX_STATUS status = hwxdev::HwxAllocateTransmitResources(Handle, 0, nullptr);
    if (status != HWX_STATUS_SUCCESS) {
      HwxMaskedDebugPrint(kInitMask, "_HwxMerxVirtStartAdapter failed to allocate TX resources\n");
      // As with the other failures below, what was already allocated stays with the adapter until
      // the rings are freed on release.
      return status;
    }
    status = hwxdev::HwxAllocateReceiveResources(Handle, 0, nullptr);
    if (status != HWX_STATUS_SUCCESS) {
      HwxMaskedDebugPrint(kInitMask, "_HwxMerxVirtStartAdapter failed to allocate RX resources\n");
      return status;
    }
    status = _HwxMerxVirtSetupTxRxResources(Handle);
    if (status != HWX_STATUS_SUCCESS) {
      HwxMaskedDebugPrint(kInitMask, "_HwxMerxVirtStartAdapter setup TX and RX resources\n");
      return status;
    }
    if (hardware) {
      HwxMaskedDebugPrint(kInitMask,
                          "Setting up tx/rx defaults by writing to several tx and rx registers\n");
      // Queue 0 is enough, as a VF adapter runs one queue each way.
      _HwxMerxVirtSetupRxDefaultsOnQueue(Handle, 0);
    }
  }
  // Set only after all steps succeeded. After a failed step the adapter still counts as stopped,
  // so the next start tries again instead of returning early.
  hw->adapter_stopped = false;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxMerxVirtStopAdapter(HWX_ADAPTER_HANDLE Handle) {
  HwxMaskedDebugPrint(kInitMask, "_HwxMerxVirtStopAdapter: Begin ");
  HwxMaskedDebugPrint(kInitMask,
                      "Stopping the transmit unit, receive unit, and masking off interrupts\n");
  // Goes through the device calls, which use the adapter's table, so the dispatch table must still
  // be in place when a stop runs.
  hwxdev::HwxSetTransmitUnit(Handle, FALSE);
  hwxdev::HwxSetReceiveUnit(Handle, FALSE);
  hwxdev::HwxSetInterrupts(Handle, FALSE);
  // Recorded before the wait; a start that follows relies on this flag to go ahead.
  _HwxMerxHw(Handle)->adapter_stopped = true;
  HwxDelayMilliseconds(500);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxMerxVirtResetAdapter(HWX_ADAPTER_HANDLE Handle) {
  _HwxMerxVirtStopAdapter(Handle);
  // Must come between the stop and the start: with the flag still set, the start would skip the
  // hardware set-up and the reset handshake with it.
  Adapter(Handle)->AdapterInitialized = FALSE;
  return _HwxMerxVirtStartAdapter(Handle);
}

// The VF is stopped and its rings freed while its registers still reach the
// parent; the parent's handle goes last.
HWX_STATUS _HwxMerxVirtReleaseAdapter(HWX_ADAPTER_HANDLE Handle) {
  HwxMaskedDebugPrint(kReleaseMask, "_HwxMerxVirtReleaseAdapter: Begin ");
  HWX_ADAPTER_STRUCTURE* adapter = Adapter(Handle);
  // Only an adapter opened with rings has units to stop; without the flag the release goes
  // straight to freeing and avoids the stop's 500 ms.
  if (adapter->InitFlags & HWX_INIT_FLAG_TXRX) {
    HwxMaskedDebugPrint(kReleaseMask, "Stopping the adapter\n");
    _HwxMerxVirtStopAdapter(Handle);
    HwxDelayMilliseconds(10);
    adapter->AdapterInitialized = FALSE;
  }
  HwxMaskedDebugPrint(kReleaseMask, "Freeing tx/rx resources\n");
  _HwxMerxFreeTransmitResources(Handle);
  _HwxMerxFreeReceiveResources(Handle);
  _HWX_MERX_INTERFACE* merx = _HwxMerxInterface(Handle);
  // These two arrays hang off the interface record, so they go before the record itself is freed,
  // and after the ring functions above that work on them.
  _HwxFreeMemory(merx->TxControl, __FILE__, __LINE__);
  _HwxFreeMemory(merx->RxControl, __FILE__, __LINE__);
  merx->TxControl = nullptr;
  merx->RxControl = nullptr;
  HWX_VIRTUAL_ADAPTER& vf = adapter->VirtualAdapter;
  // From here on no register of the VF can be reached, so anything that touches hardware belongs
  // above this line.
  if (vf.PhysHandle != nullptr) hwxdev::HwxReleaseAdapter(vf.PhysHandle);
  vf.PhysHandle = nullptr;
  HwxMaskedDebugPrint(kReleaseMask, "Unmapping registerset and flash\n");
  adapter->RegisterSet = nullptr;  // the parent's mapping, gone with it
  _HwxFreeMemory(adapter->AdapterInterface, __FILE__, __LINE__);
  adapter->AdapterInterface = nullptr;
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Registers, interrupts, configuration window.

HWX_STATUS _HwxMerxVirtSetInterrupts(HWX_ADAPTER_HANDLE, BOOLEAN) { return HWX_STATUS_SUCCESS; }

// No MSI-X vector is reported, in line with _HwxMerxVirtSetInterrupts, which leaves the hardware
// alone.
UINT32 _HwxMerxVirtGetAdapterMsiXInterruptMask(HWX_ADAPTER_HANDLE) { return 0; }

HWX_DEVICE_FAMILY _HwxMerxVirtGetAdapterFamily(HWX_ADAPTER_HANDLE) { return kAdapterFamily; }

namespace {
// Opens the parent's window onto the VF's configuration dword, runs the
// access and closes the window.
template <typename Access>
HWX_STATUS ThroughConfigWindow(HWX_ADAPTER_HANDLE handle, UINT32 dword, Access access) {
  // The window is a pair of registers on the parent, shared by all its VFs: the address register
  // selects VF and byte offset, the data register carries the value. Two accesses on one parent
  // must therefore not interleave. For VF index 2 and dword 1 the address holds the access bit, 2
  // in the index field and the offset 1 * 4 = 4.
  const HWX_ADAPTER_HANDLE parent = _HwxMerxVirtParent(handle);
  hwxdev::HwxWriteMacRegister32(parent, MERX_VF_CONFIG_ADDRESS,
                        MERX_VF_CONFIG_ACCESS |
                            merx_prep_field(_HwxMerxVirtIndex(handle), MERX_VF_CONFIG_INDEX) |
                            dword * 4);
  access(parent);
  // Clears the access bit and the selection, so a later use of the data register does not reach
  // this VF's configuration space.
  hwxdev::HwxWriteMacRegister32(parent, MERX_VF_CONFIG_ADDRESS, 0);
  return HWX_STATUS_SUCCESS;
}
}  // namespace

HWX_STATUS _HwxMerxVirtReadPciConfig32(HWX_ADAPTER_HANDLE Handle, UINT32 DwordIndex,
                                       UINT32* Value) {
  // Value must point to a dword: it goes to the parent's register read as it is. The status
  // returned is always 0, whatever the read answered.
  return ThroughConfigWindow(Handle, DwordIndex, [Value](HWX_ADAPTER_HANDLE parent) {
    hwxdev::HwxReadMacRegister32(parent, MERX_VF_CONFIG_DATA, Value);
  });
}

HWX_STATUS _HwxMerxVirtWritePciConfig32(HWX_ADAPTER_HANDLE Handle, UINT32 DwordIndex,
                                        UINT32 Value) {
  // The whole dword is replaced, so a caller changing single bits has to read it first and write
  // back the rest.
  return ThroughConfigWindow(Handle, DwordIndex, [Value](HWX_ADAPTER_HANDLE parent) {
    hwxdev::HwxWriteMacRegister32(parent, MERX_VF_CONFIG_DATA, Value);
  });
}

// ---------------------------------------------------------------------------
// Link, media, address, offloads.

HWX_STATUS _HwxMerxVirtGetLinkState(HWX_ADAPTER_HANDLE Handle, HWX_LINK_STATE* LinkState) {
  BOOLEAN up = FALSE;
  HWX_SPEED_DUPLEX speed{};
  CheckMacLink(Handle, up, speed);
  // The media type is fixed, unlike _HwxMerxVirtGetMediaType, which answers with the parent's
  // medium.
  LinkState->MediaType = HWX_MEDIA_TYPE_VIRTUAL;
  LinkState->LinkSpeedDuplex = speed;
  // Both fields come from the one link bit: a port whose link is down also reports no medium.
  LinkState->LinkEstablished = up;
  LinkState->MediaPresent = up;
  return HWX_STATUS_SUCCESS;
}

// Each VF adapter sees the change once: its first query.
BOOLEAN _HwxMerxVirtHasLinkChanged(HWX_ADAPTER_HANDLE Handle) {
  _HwxReadMacReg(_HwxMerxVirtParent(Handle), MERX_LINKS);
  _HWX_MERX_INTERFACE* merx = _HwxMerxInterface(Handle);
  // The answer depends on the flag alone, not on the link register read above. The flag sits in
  // this adapter's interface record, so one VF's query does not use up another's.
  const BOOLEAN changed = !merx->LinkChangeSeen;
  merx->LinkChangeSeen = TRUE;
  return changed;
}

HWX_STATUS _HwxMerxVirtResetLink(HWX_ADAPTER_HANDLE Handle, HWX_LINK_SETTINGS*,
                                 HWX_LINK_STATE* LinkState) {
  // The port is shared with the parent, so a VF does not restart the link: the requested settings
  // are ignored, and the caller gets the parent's current state if it passed a record for it.
  if (LinkState != nullptr) hwxdev::HwxGetLinkState(_HwxMerxVirtParent(Handle), LinkState);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxMerxVirtGetLinkCapabilities(HWX_ADAPTER_HANDLE Handle,
                                           HWX_SPEED_DUPLEX* Capabilities) {
  return hwxdev::HwxGetLinkCapabilities(_HwxMerxVirtParent(Handle), Capabilities);
}

HWX_MEDIA_TYPE _HwxMerxVirtGetMediaType(HWX_ADAPTER_HANDLE Handle) {
  return hwxdev::HwxGetMediaType(_HwxMerxVirtParent(Handle));
}

// The address the enable gave the VF: the parent's receive-address entry
// VF index + 1.
HWX_STATUS _HwxMerxVirtReadAdapterMacAddress(HWX_ADAPTER_HANDLE Handle, UINT8* MacAddress) {
  if (MacAddress == nullptr) return HWX_STATUS_SUCCESS;
  // The entry's pool mask and valid flag are needed only as arguments and are dropped. Device
  // number 18 is VF index 2 and reads entry 3; entry 0 is the physical function's own address.
  UINT64 pools = 0;
  BOOLEAN valid = FALSE;
  hwxdev::HwxGetRarEntry(_HwxMerxVirtParent(Handle), _HwxMerxVirtIndex(Handle) + 1, MacAddress,
                         &pools, &valid);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxMerxVirtInitializeOffloadCapabilities(HWX_ADAPTER_HANDLE Handle) {
  Adapter(Handle)->OffloadInfo.SupportedOffload =
      static_cast<HWX_OFFLOAD_CAPABILITIES>(kVfOffloads);
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Statistics.

void _HwxMerxVirtUpdateStat(UINT64* Total, UINT32 Value, UINT32* Wraps) {
  // Total and wrap count belong together and are both updated, so a caller must pass the same pair
  // for a counter each time.
  _HwxFoldCounter32(*Total, Value, *Wraps);
}

HWX_STATUS _HwxMerxVirtUpdateTxRxStatistics(HWX_ADAPTER_HANDLE Handle, BOOLEAN TxStats,
                                            BOOLEAN RxStats) {
  // Totals live in the interface record, but their wrap counts live in the virtual adapter record;
  // clearing one without the other would put them out of step. Each direction is folded only when
  // asked for.
  HWX_VIRTUAL_ADAPTER& vf = Adapter(Handle)->VirtualAdapter;
  merx_hw_stats& stats = _HwxMerxInterface(Handle)->HwStats;
  if (TxStats)
    _HwxFoldCounter32(stats.tpt, _HwxReadMacReg(Handle, MERX_VFGPTC), vf.VfgptcRollovers);
  if (RxStats)
    _HwxFoldCounter32(stats.tpr, _HwxReadMacReg(Handle, MERX_VFGPRC), vf.VfgprcRollovers);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxMerxVirtGetAdapterStatistics(HWX_ADAPTER_HANDLE Handle, void* Buffer,
                                            UINT32 BufferSize) {
  if (Buffer == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  _HWX_MERX_INTERFACE* merx = _HwxMerxInterface(Handle);
  merx_hw_stats& stats = merx->HwStats;
  // On an FPGA no register is read: the packet totals are taken from the good-packet counts
  // already in the record. Otherwise the copy runs the other way, from freshly folded totals to
  // those counts.
  if (merx->Shared.mac.is_fpga) {
    stats.tpt = stats.gptc;
    stats.tpr = stats.gprc;
  } else {
    HWX_VIRTUAL_ADAPTER& vf = Adapter(Handle)->VirtualAdapter;
    _HwxMerxVirtUpdateTxRxStatistics(Handle, TRUE, TRUE);
    stats.gptc = stats.tpt;
    stats.gprc = stats.tpr;
    // Only the low dword of each byte counter is read; its wrap count extends it to 64 bits, as
    // with the packet counters.
    _HwxFoldCounter32(stats.tor, _HwxReadMacReg(Handle, MERX_VFGORC_LSB), vf.VfgorcRollovers);
    stats.gorc = stats.tor;
    _HwxFoldCounter32(stats.gotc, _HwxReadMacReg(Handle, MERX_VFGOTC_LSB), vf.VfgotcRollovers);
    // Unlike the counters above this one is not folded: the field holds the register's present
    // value and replaces the previous one.
    stats.mprc = _HwxReadMacReg(Handle, MERX_VFMPRC);
  }
  // Checked after the update, so a call with too small a buffer still brings the totals up to date
  // but copies nothing.
  if (BufferSize < sizeof(merx_hw_stats)) return HWX_STATUS_NOT_ENOUGH_SPACE;
  std::memcpy(Buffer, &stats, sizeof stats);
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Mail with the parent's driver.

HWX_STATUS _HwxMerxRcvVirtualFunctionMail(HWX_ADAPTER_HANDLE Handle, HWX_VIRTUAL_MAIL_MSG* Msg) {
  HwxMaskedDebugPrint(kMailMask, "VF Receiving Message\n");
  merx_hw* hw = _HwxMerxHw(Handle);
  if (!_HwxPollFor({kMailReceivePolls, merx_msec(1), merx_poll_order::kReadThenWait},
                   [&] { return merx_check_for_msg(hw, kMailbox) == MERX_SUCCESS; }))
    return HWX_STATUS_TIMEOUT;
  // MsgSize is an input here: the caller sets the length to read, and MsgData must have room for
  // it. On a timeout above, the message is left untouched.
  merx_read_mbx(hw, Msg->MsgData, Msg->MsgSize, kMailbox);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxMerxSendVirtualFunctionMail(HWX_ADAPTER_HANDLE Handle, HWX_VIRTUAL_MAIL_MSG* Msg) {
  // The trace reads the first data dword before anything is sent, so Msg must be non-null.
  HwxMaskedDebugPrint(kMailMask, "VF Sending Msg: Size = %d\t Data = %8.8x\n", Msg->MsgSize,
                      Msg->MsgData[0]);
  merx_hw* hw = _HwxMerxHw(Handle);
  // A message that could not be written gives the same status as a missing acknowledgement, but at
  // once, without the 5 s wait.
  if (merx_write_mbx(hw, Msg->MsgData, Msg->MsgSize, kMailbox) != MERX_SUCCESS)
    return HWX_STATUS_TIMEOUT;
  HwxMaskedDebugPrint(kMailMask, "Waiting for ACK\n");
  const HWX_STATUS status =
      _HwxPollFor({kMailAckPolls, merx_msec(kMailAckMilliseconds), merx_poll_order::kReadThenWait},
                  [&] { return merx_check_for_ack(hw, kMailbox) == MERX_SUCCESS; })
          ? HWX_STATUS_SUCCESS
          : HWX_STATUS_TIMEOUT;
  HwxMaskedDebugPrint(kMailMask, "Status = %8.8x\n", status);
  return status;
}
