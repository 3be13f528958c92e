// A T122 virtual function as an adapter of its own: initialisation in its
// 16 KB register window (which also opens its parent), start, stop, reset
// and release, its dispatch table, register access by the list of its
// registers, its transmit and receive set-up, statistics extended to 64
// bits, the parent's link, media and address, and its mail.
#include <algorithm>
#include <array>
#include <utility>

#include "adapters_i.h"
#include "allocation_i.h"
#include "device_ops_i.h"
#include "devicegen_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxmemory.h"
#include "hwx/hwxos.h"
#include "hwxpoll_i.h"
#include "module0/gorv_shared_dispatch.h"
#include "module0/gorv_mbx.h"
#include "module0/gorv_regs.h"
#include "module0/tavi_i.h"
#include "module0/tavi_link.h"
#include "module0/tavi_offload.h"
#include "module0/tavi_queues_i.h"
#include "module0/tavi_regs.h"
#include "module0/tavi_services.h"
#include "module0/tavi_stats.h"
#include "module0/tavi_txrx.h"
#include "module0/tavi_txrx_path.h"
#include "module0/tavi_virt.h"
#include "slotfill_i.h"
#include "txpool_i.h"

using namespace tavi_queues;
namespace {

using Table = HWX_NDI_FUNCTION_TABLE;

constexpr UINT32 kInitMask = HWX_DEBUG_MASK_ENTRY | HWX_DEBUG_MASK_ADAPTER_ATTACH;
constexpr UINT32 kStartMask = HWX_DEBUG_MASK_START_RESET;
constexpr UINT32 kReleaseMask = HWX_DEBUG_MASK_RELEASE;
constexpr UINT32 kReadTraceMask = 0x2;
constexpr UINT32 kWriteTraceMask = 0x4;
constexpr UINT32 kMailMask = HWX_DEBUG_MASK_CONFIG_IOCTL;

// The VF's window, its MSI-X table and what it is made of.
constexpr UINT32 kWindow = 0x4000;
constexpr UINT32 kMsixWindow = 0x4000;
// The index at which _HwxTaviGetVirtualDeviceInformation stores the VF BAR3 address.
constexpr UINT32 kMsixResource = 3;
// Holds for each direction. It sizes the control arrays in SetUpQueues and bounds the loop in
// SetUpRings that sets the descriptor types.
constexpr UINT32 kQueues = 2;
constexpr UINT32 kLargestPacket = 9216;
constexpr UINT32 kLargestBuffer = 16384;
constexpr UINT32 kOffloads = 0x2055;
constexpr UINT32 kMsixInterruptMask = 7;
constexpr HWX_DEVICE_FAMILY kAdapterFamily = static_cast<HWX_DEVICE_FAMILY>(0);

// The registers of a VF's window, each byte offset from first to last.
constexpr std::array<std::pair<UINT32, UINT32>, 44> kKnownRegisters = {{
    {0x0000, 0x0000}, {0x0004, 0x0004}, {0x0008, 0x0008}, {0x0800, 0x083F}, {0x0C40, 0x0C40},
    {0x0F04, 0x0F04}, {0x0F10, 0x0F10}, {0x0F14, 0x0F14}, {0x0F18, 0x0F18}, {0x0F34, 0x0F34},
    {0x0F3C, 0x0F3C}, {0x0F40, 0x0F40}, {0x0F44, 0x0F44}, {0x0F48, 0x0F48}, {0x0F50, 0x0F50},
    {0x1048, 0x1048}, {0x1520, 0x1520}, {0x1524, 0x1524}, {0x1528, 0x1528}, {0x152C, 0x152C},
    {0x1530, 0x1530}, {0x1580, 0x1580}, {0x1680, 0x1680}, {0x1684, 0x1684}, {0x1688, 0x1688},
    {0x1700, 0x1700}, {0x1740, 0x1740}, {0x24E8, 0x24E8}, {0x2800, 0x2818}, {0x2828, 0x2828},
    {0x2830, 0x2830}, {0x2900, 0x2918}, {0x2928, 0x2928}, {0x2930, 0x2930}, {0x30E8, 0x30E8},
    {0x34E8, 0x34E8}, {0x3800, 0x3818}, {0x3828, 0x3828}, {0x3838, 0x3838}, {0x383C, 0x383C},
    {0x3900, 0x3918}, {0x3928, 0x3928}, {0x3938, 0x3938}, {0x393C, 0x393C},
}};

// The split control's fields.
constexpr UINT32 kSplitSizeShift = 10;
// A buffer of this size or less leaves the split control's size bits as they were read.
constexpr UINT32 kSmallestSplitSize = 2048;

// Start initialises the hardware unless bits 31:24 of the flags are none or
// exactly these.
constexpr UINT32 kStartFlagsShift = 24;
constexpr UINT32 kStartWithoutHardwareInit = 0x80;

// Waits and polls.
constexpr UINT32 kResetMilliseconds = 5;
constexpr UINT32 kStopMilliseconds = 500;
constexpr UINT32 kReleaseStopMilliseconds = 10;
constexpr UINT32 kDefaultAllocation = 0xFFFFFFFF;
constexpr UINT16 kMailbox = 0;
// About 501 reads 1 ms apart, some 0.5 s. The read comes before the wait, so a message already
// there is taken without delay.
constexpr HwxPollTiming kReceivePoll = {501, _HwxMilliseconds(1), HwxPollOrder::kReadThenWait};
// 500 reads 5 ms apart, 2.5 s in all.
constexpr HwxPollTiming kAckPoll = {500, _HwxMilliseconds(5), HwxPollOrder::kReadThenWait};

// What a VF adapter keeps beyond the family record.
struct VfState {
  // Read by _HwxTaviVirtHasLinkChanged before anything here sets it, so the first answer counts on
  // _HwxAllocateMemory handing out zeroed memory.
  BOOLEAN LinkChangeSeen;
};

// The text goes in as an argument to "%s", so a percent sign in it is not taken as a format.
void Trace(UINT32 mask, const CHAR* text) { HwxMaskedDebugPrint(mask, "%s", text); }

HWX_VIRTUAL_ADAPTER& Vf(HWX_ADAPTER_HANDLE handle) { return Adapter(handle)->VirtualAdapter; }
// Valid only between a successful _HwxTaviVirtInitializeAdapter, which opens the parent as its
// last step, and the release, which clears the handle first. Whatever goes through the parent
// depends on this.
HWX_ADAPTER_HANDLE Parent(HWX_ADAPTER_HANDLE handle) { return Vf(handle).PhysHandle; }
// The VF's bit in the parent's per-VF enable registers: VF 3 is 0x8.
UINT32 VfBit(HWX_ADAPTER_HANDLE handle) { return 1u << Vf(handle).DeviceNumber; }

// Both ends of a range count, and offsets are compared as bytes: 0x0801 lies in 0x0800-0x083F and
// is known, while 0x0005 is not.
bool IsKnown(HWX_REGISTER offset) {
  return std::any_of(kKnownRegisters.begin(), kKnownRegisters.end(), [&](const auto& range) {
    return offset >= range.first && offset <= range.second;
  });
}

// The dword of the window that holds offset: a register access never
// reaches past the window's end.
volatile UINT32* WindowDword(HWX_ADAPTER_HANDLE handle, HWX_REGISTER offset) {
  // Rounds down to a multiple of 4: 0x0806 becomes 0x0804. As CheckOffset refuses 0x4000 and up,
  // the last dword reached is 0x3FFC.
  return reinterpret_cast<volatile UINT32*>(static_cast<UINT8*>(Adapter(handle)->RegisterSet) +
                                            (offset & ~HWX_REGISTER{3}));
}

// 0 for a register of the window (an unknown one traced first),
// HWX_STATUS_INVALID_MAC_REGISTER beyond it.
HWX_STATUS CheckOffset(HWX_REGISTER offset, UINT32 mask, const CHAR* line) {
  // Being unknown only causes the trace. The answer depends on the window's end alone, so 0x2819
  // is traced and still accepted, while 0x4000 is refused.
  if (!IsKnown(offset)) HwxMaskedDebugPrint(mask, line, offset);
  return offset >= kWindow ? HWX_STATUS_INVALID_MAC_REGISTER : HWX_STATUS_SUCCESS;
}

// Picks the queue's transmit or receive register block and adds the control register's offset,
// which is the same in both.
UINT32 QueueControl(UINT32 queue, bool transmit) {
  return (transmit ? TAVI_TX_BLOCK(queue) : TAVI_RX_BLOCK(queue)) + TAVI_QUEUE_CONTROL;
}

HWX_STATUS InitializeSlot(HWX_DEVICE_LOCATION location, void* device, HWX_ADAPTER_HANDLE* handle,
                          UINT32 flags) {
  return _HwxTaviVirtInitializeAdapter(location, device, handle, flags);
}

// The VF adapter's dispatch table: its own operations, the port's ring and
// data-path code, the generic MSI-X access and the VF mail.
constexpr HwxSlotWriter kVfSlots[] = {
    HwxFill<&Table::HwxFuncInitializeAdapter, InitializeSlot>,
    HwxFill<&Table::HwxFuncReleaseAdapter, _HwxTaviVirtReleaseAdapter>,
    HwxFill<&Table::HwxFuncStartAdapter, _HwxTaviVirtStartAdapter>,
    HwxFill<&Table::HwxFuncStopAdapter, _HwxTaviVirtStopAdapter>,
    HwxFill<&Table::HwxFuncResetAdapter, _HwxTaviVirtResetAdapter>,
    HwxFill<&Table::HwxFuncCalculateMaxPacketSize, _HwxTaviVirtCalculateMaxPacketSize>,
    HwxFill<&Table::HwxFuncGetAdapterFamily, _HwxTaviVirtGetAdapterFamily>,
    HwxFill<&Table::HwxFuncReadMacRegister32, _HwxTaviVirtReadMacRegister32>,
    HwxFill<&Table::HwxFuncWriteMacRegister32, _HwxTaviVirtWriteMacRegister32>,
    HwxFill<&Table::HwxFuncSetInterrupts, _HwxTaviVirtSetInterrupts>,
    HwxFill<&Table::HwxFuncResetLink, _HwxTaviVirtResetLink>,
    HwxFill<&Table::HwxFuncGetLinkState, _HwxTaviVirtGetLinkState>,
    HwxFill<&Table::HwxFuncGetLinkCapabilities, _HwxTaviVirtGetLinkCapabilities>,
    HwxFill<&Table::HwxFuncReadAdapterMacAddress, _HwxTaviVirtReadAdapterMacAddress>,
    HwxFill<&Table::HwxFuncHasLinkChanged, _HwxTaviVirtHasLinkChanged>,
    HwxFill<&Table::HwxFuncGetAdapterStatistics, _HwxTaviVirtGetAdapterStatistics>,
    HwxFill<&Table::HwxFuncUpdateTxRxStatistics, _HwxTaviVirtUpdateTxRxStatistics>,
    HwxFill<&Table::HwxFuncGetMediaType, _HwxTaviVirtGetMediaType>,
    HwxFill<&Table::HwxFuncSetRxDescriptorType, _HwxTaviVirtSetRxDescriptorType>,
    HwxFill<&Table::HwxFuncSetTxDescriptorType, _HwxTaviVirtSetTxDescriptorType>,
    HwxFill<&Table::HwxFuncInitializeOffloadCapabilities,
            _HwxTaviVirtInitializeOffloadCapabilities>,
    HwxFill<&Table::HwxFuncSetTransmitUnit, _HwxTaviVirtSetTransmitUnit>,
    HwxFill<&Table::HwxFuncSetReceiveUnit, _HwxTaviVirtSetReceiveUnit>,
    HwxFill<&Table::HwxFuncIsQueueEnabled, _HwxTaviVirtIsQueueEnabled>,
    HwxFill<&Table::HwxFuncGetAdapterMsiXInterruptMask, _HwxTaviVirtGetAdapterMsiXInterruptMask>,
    HwxFill<&Table::HwxFuncGetMsixMemorySize, _HwxTaviVirtGetMsixMemorySize>,

    HwxFill<&Table::HwxFuncGetLinkSettings, _HwxTaviGetLinkSettings>,
    HwxFill<&Table::HwxFuncGetRxDescriptorType, _HwxTaviGetRxDescriptorType>,
    HwxFill<&Table::HwxFuncGetTxDescriptorType, _HwxTaviGetTxDescriptorType>,
    HwxFill<&Table::HwxFuncGetCurrentRxHwBuffer, _HwxTaviGetCurrentRxHwBuffer>,
    HwxFill<&Table::HwxFuncGetCurrentTxHwBuffer, _HwxTaviGetCurrentTxHwBuffer>,
    HwxFill<&Table::HwxFuncGiveCurrentRxResourceBackToHw, _HwxTaviGiveCurrentRxResourceBackToHw>,
    HwxFill<&Table::HwxFuncGetReceiveResourceCountOnQueue, _HwxTaviGetReceiveResourceCountOnQueue>,
    HwxFill<&Table::HwxFuncSetResourceCalculationMethod, _HwxTaviSetResourceCalculationMethod>,
    HwxFill<&Table::HwxFuncGetSupportedResourceMethods, _HwxTaviGetSupportedResourceMethods>,
    HwxFill<&Table::HwxFuncGetRxControlStructure, _HwxTaviGetRxControlStructure>,
    HwxFill<&Table::HwxFuncGetRxControlStructureForQueue, _HwxTaviGetRxControlStructureForQueue>,
    HwxFill<&Table::HwxFuncGetTxControlStructure, _HwxTaviGetTxControlStructure>,
    HwxFill<&Table::HwxFuncGetTxControlStructureForQueue, _HwxTaviGetTxControlStructureForQueue>,
    HwxFill<&Table::HwxFuncSetCurrentTxQueue, _HwxTaviSetCurrentTxQueue>,
    HwxFill<&Table::HwxFuncSetCurrentRxQueue, _HwxTaviSetCurrentRxQueue>,
    HwxFill<&Table::HwxFuncGetCurrentTxQueue, _HwxTaviGetCurrentTxQueue>,
    HwxFill<&Table::HwxFuncGetCurrentRxQueue, _HwxTaviGetCurrentRxQueue>,
    HwxFill<&Table::HwxFuncGetTxQueueCount, _HwxTaviGetTxQueueCount>,
    HwxFill<&Table::HwxFuncGetRxQueueCount, _HwxTaviGetRxQueueCount>,
    HwxFill<&Table::HwxFuncClearAdapterStatistics, _HwxTaviClearAdapterStatistics>,
    HwxFill<&Table::HwxFuncSetOffloadMode, _HwxTaviSetOffloadMode>,
    HwxFill<&Table::HwxFuncAllocateTransmitResources, _HwxTaviAllocateTransmitResources>,
    HwxFill<&Table::HwxFuncAllocateReceiveResources, _HwxTaviAllocateReceiveResources>,
    HwxFill<&Table::HwxFuncFreeTransmitResources, _HwxTaviFreeTransmitResources>,
    HwxFill<&Table::HwxFuncFreeReceiveResources, _HwxTaviFreeReceiveResources>,
    HwxFill<&Table::HwxFuncGetRegisterSetAddress, _HwxTaviGetRegisterSetAddress>,
    HwxFill<&Table::HwxFuncTransmitDataOnQueueAndConfirm, _HwxTaviTransmitDataOnQueueAndConfirm>,
    HwxFill<&Table::HwxFuncTransmitDataOnQueue, _HwxTaviTransmitDataOnQueue>,
    HwxFill<&Table::HwxFuncReceiveDataOnQueue, _HwxTaviReceiveDataOnQueue>,
    HwxFill<&Table::HwxFuncTransmitDataAndDescriptorOnQueue,
            _HwxTaviTransmitDataAndDescriptorOnQueue>,
    HwxFill<&Table::HwxFuncTransmitDescriptorOnQueue, _HwxTaviTransmitDescriptorOnQueue>,
    HwxFill<&Table::HwxFuncReceiveDataAndDescriptorOnQueue,
            _HwxTaviReceiveDataAndDescriptorOnQueue>,
    HwxFill<&Table::HwxFuncLoadPackets, _HwxTaviLoadPackets>,
    HwxFill<&Table::HwxFuncTransmitPackets, _HwxTaviTransmitPackets>,
    HwxFill<&Table::HwxFuncGetTransmitDescriptorCountOnQueue,
            _HwxTaviGetTransmitDescriptorCountOnQueue>,

    HwxFill<&Table::HwxFuncReadMsixMemory32, _HwxGenericReadMsixMemory32>,
    HwxFill<&Table::HwxFuncWriteMsixMemory32, _HwxGenericWriteMsixMemory32>,
    HwxFill<&Table::HwxFuncGetTransmitResourceCountOnQueue, _HwxGetTransmitResourceCountOnQueue>,
    HwxFill<&Table::HwxFuncGetRxResourceAllocation, _HwxTaviGetRxResourceAllocationAmount>,
    HwxFill<&Table::HwxFuncGetTxResourceAllocation, _HwxTaviGetTxResourceAllocationAmount>,
    HwxFill<&Table::HwxFuncSendVirtualMail, _HwxTaviSendVirtualFunctionMail>,
    HwxFill<&Table::HwxFuncRcvVirtualMail, _HwxTaviRcvVirtualFunctionMail>,

    HwxEmpty<&Table::HwxFuncGetMsiCapabilities>,
    HwxEmpty<&Table::HwxFuncGetMsiXCapabilities>,
    HwxEmpty<&Table::HwxFuncIsVlanIdEnabled>,
    HwxEmpty<&Table::HwxFuncSetupVlanFiltering>,
};
// Ties the table to the counts in the header, 68 + 4 = 72. Adding or removing a slot without
// changing the constants stops the build.
static_assert(std::size(kVfSlots) == TAVI_VF_FILLED_SLOTS + TAVI_VF_EMPTIED_SLOTS);

// The defaults must be in adapter->LinkSettings before they are mapped, since the mapping takes
// them from there. Used at initialisation and again at each reset.
void SetAndMapLinkSettings(HWX_ADAPTER_STRUCTURE* adapter) {
  _HwxTaviSetDefaultLinkSettings(adapter, &adapter->LinkSettings);
  _HwxTaviMapLinkSettingsToShared(&adapter->LinkSettings, _HwxTaviSharedCode(adapter));
}

// The window and the MSI-X table of the record's resources 0 and 3.
void MapWindows(HWX_ADAPTER_STRUCTURE* adapter, const HWX_DEVICE* device) {
  // A missing resource and a failed mapping both end as a null pointer. The caller treats that as
  // fatal for the registers, but goes on without the MSI-X table.
  adapter->HardwarePhysicalAddress = HwxGetMemoryResource(device, 0, HWX_IO_TYPE_MEM);
  UINT32 length = kWindow;
  if (adapter->HardwarePhysicalAddress == 0 ||
      HwxMmapAddress(&adapter->RegisterSet, adapter->HardwarePhysicalAddress, &length) !=
          HWX_STATUS_SUCCESS)
    adapter->RegisterSet = nullptr;
  const HWX_IO_RESOURCE& msix = device->IoResource[kMsixResource];
  // The resource counts only if it is a memory one; otherwise the address becomes 0 and no mapping
  // is tried.
  adapter->MsixPhysicalAddress = msix.Type == HWX_IO_TYPE_MEM ? msix.MemoryAddress : 0;
  // length was handed to the first mapping by pointer, so it is set afresh for the second.
  length = kMsixWindow;
  if (adapter->MsixPhysicalAddress == 0 ||
      HwxMmapAddress(&adapter->MsixAddress, adapter->MsixPhysicalAddress, &length) !=
          HWX_STATUS_SUCCESS)
    adapter->MsixAddress = nullptr;
}

// Takes the pointer by reference and clears it, so a second release finds null and does not unmap
// twice.
void Unmap(void*& address, HWX_PHYSICAL_ADDRESS physical, UINT32 length) {
  if (address != nullptr) HwxUnmapAddress(address, physical, length);
  address = nullptr;
}

// The null check lets the release run over records that were never allocated, and clearing the
// pointer keeps a repeated release from freeing twice.
template <typename Record>
void FreeAndClear(Record*& record) {
  if (record != nullptr) _HwxFreeMemory(record, __FILE__, __LINE__);
  record = nullptr;
}

// The shared code's record in the VF's window.
void SetUpSharedCode(HWX_ADAPTER_STRUCTURE* adapter) {
  gorv_hw* hw = _HwxTaviSharedCode(adapter);
  // Also the mark that this set-up was reached: _HwxTaviVirtReleaseAdapter touches the hardware
  // and the rings only when back is set.
  hw->back = adapter;
  // The register base has to be in the record before gorv_setup_init_funcs and the later
  // shared-code calls work with it.
  hw->hw_addr = static_cast<UINT8*>(adapter->RegisterSet);
  hw->mac.get_link_status = false;
  std::fill(std::begin(hw->mac.addr), std::end(hw->mac.addr), UINT8{0});
  // _HwxTaviVirtStartAdapter returns at once unless this is set, so without it the first start
  // would do nothing.
  adapter->AdapterStopped = TRUE;
  gorv_setup_init_funcs(hw, true);
  _HwxTaviGetBusInfo(adapter);
  SetAndMapLinkSettings(adapter);
}

// If only one array can be allocated it stays in the record, and the release frees it along with
// the rest.
HWX_STATUS SetUpQueues(HWX_ADAPTER_STRUCTURE* adapter) {
  HWX_GORV_INTERFACE* tavi = _HwxTaviInterface(adapter);
  tavi->NumberOfTxQueues = kQueues;
  tavi->NumberOfRxQueues = kQueues;
  tavi->TxControl = static_cast<GORV_TX_CONTROL_STRUCT*>(
      _HwxAllocateMemory(kQueues * sizeof(GORV_TX_CONTROL_STRUCT), __FILE__, __LINE__));
  tavi->RxControl = static_cast<GORV_RX_CONTROL_STRUCT*>(
      _HwxAllocateMemory(kQueues * sizeof(GORV_RX_CONTROL_STRUCT), __FILE__, __LINE__));
  return tavi->TxControl != nullptr && tavi->RxControl != nullptr
             ? HWX_STATUS_SUCCESS
             : HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
}

// Once per initialised period: the address the parent gave, the VF's reset
// (which learns it over the mailbox), the transmit buffers, the shared
// code's start.
void InitHardware(HWX_ADAPTER_HANDLE handle) {
  HWX_ADAPTER_STRUCTURE* adapter = Adapter(handle);
  // Makes later starts skip the set-up. _HwxTaviVirtResetAdapter clears the flag to have it run
  // again.
  if (adapter->AdapterInitialized) return;
  gorv_hw* hw = _HwxTaviSharedCode(handle);
  Trace(kStartMask, "Reading MAC Address from shared code\n");
  // The address comes from the parent's receive-address entry, so the parent must be open by now.
  // It is stored before the reset, which works on the same record.
  _HwxTaviVirtReadAdapterMacAddress(handle, hw->mac.perm_addr);
  gorv_reset_hw(hw);
  HwxDelayMilliseconds(kResetMilliseconds);
  _HwxTaviResetAllTransmitBuffers(handle);
  gorv_init_hw(hw);
  // Written after gorv_reset_hw and gorv_init_hw, so the number stands over anything those two
  // leave in the field.
  hw->dev_spec.vf.vf_number = Vf(handle).DeviceNumber;
  adapter->AdapterInitialized = TRUE;
}

// Allocates both directions, fixes the descriptor types, then programs the rings. A failure
// returns at once and leaves what was allocated for the release to free.
HWX_STATUS SetUpRings(HWX_ADAPTER_HANDLE handle) {
  HWX_STATUS status = _HwxTaviAllocateTransmitResources(handle, kDefaultAllocation, nullptr);
  if (status != HWX_STATUS_SUCCESS) {
    Trace(kStartMask, "_HwxTaviVirtStartAdapter failed to allocate TX resources\n");
    return status;
  }
  status = _HwxTaviAllocateReceiveResources(handle, kDefaultAllocation, nullptr);
  if (status != HWX_STATUS_SUCCESS) {
    Trace(kStartMask, "_HwxTaviVirtStartAdapter failed to allocate RX resources\n");
    return status;
  }
  // The types must be set before _HwxTaviSetupTxRxResources programs the queues, and the receive
  // type is read again by _HwxTaviVirtSetupRxDefaultsOnQueue.
  for (UINT32 queue = 0; queue < kQueues; ++queue) {
    _HwxTaviTxQueue(handle, queue)->DescriptorType = HWX_DESC_ADVANCED;
    _HwxTaviRxQueue(handle, queue)->DescriptorType = HWX_DESC_ADVANCED;
  }
  status = _HwxTaviSetupTxRxResources(handle);
  if (status != HWX_STATUS_SUCCESS)
    Trace(kStartMask, "_HwxTaviStartAdapter setup TX and RX resources\n");
  return status;
}

// A transmit or receive queue that does not use advanced descriptors is
// switched to them.
template <typename Queue>
bool SwitchToAdvanced(Queue* queue) {
  // False means nothing changed, either because there is no such queue or because it is advanced
  // already. Callers trace and reprogram only on true.
  if (queue == nullptr || queue->DescriptorType == HWX_DESC_ADVANCED) return false;
  queue->DescriptorType = HWX_DESC_ADVANCED;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Initialisation and the dispatch table.

HWX_STATUS _HwxTaviVirtInitializeAdapter(HWX_DEVICE_LOCATION Location, void* DeviceInfo,
                                         HWX_ADAPTER_HANDLE* Handle, UINT32 InitFlags) {
  Trace(HWX_DEBUG_MASK_ENTRY, "Entering _HwxTaviVirtInitializeAdapter\n");
  if (Handle == nullptr || DeviceInfo == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // *Handle is an input too: the adapter structure must already exist, and this function fills it
  // in.
  if (!IsHandleValid(*Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  HWX_ADAPTER_STRUCTURE* adapter = Adapter(*Handle);
  // Kept because start and release decide from these flags whether to set up or tear down hardware
  // and rings.
  adapter->InitFlags = InitFlags;
  adapter->AdapterInterface = _HwxAllocateMemory(sizeof(HWX_GORV_INTERFACE), __FILE__, __LINE__);
  adapter->DeviceSpecific = _HwxAllocateMemory(sizeof(VfState), __FILE__, __LINE__);
  // A failure from here on leaves the records to the caller's release.
  adapter->NdiFunctions.HwxFuncReleaseAdapter = _HwxTaviVirtReleaseAdapter;
  // Both allocations are checked together after the release slot is set, so if just one succeeded
  // the release can still free it.
  if (adapter->AdapterInterface == nullptr || adapter->DeviceSpecific == nullptr) {
    Trace(kInitMask, "Failed to allocate memory for adapter interface\n");
    return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
  }
  // The type is settled from the PCI identity before any window is mapped, so an unknown device is
  // turned away without its registers being touched.
  if (!_HwxTaviSetMacIdFromPci(adapter)) {
    Trace(kInitMask, "Device appears to not be a supported 1gb device\n");
    return HWX_STATUS_ADAPTER_INIT_FAILED;
  }
  MapWindows(adapter, static_cast<const HWX_DEVICE*>(DeviceInfo));
  if (adapter->RegisterSet == nullptr) {
    Trace(kInitMask, "Device could not get mapped memory address\n");
    return HWX_STATUS_ADAPTER_INIT_FAILED;
  }
  // Fills the whole table, including the release slot set early above.
  _HwxTaviVirtInitAdapterFunctions(adapter, InitFlags);
  SetUpSharedCode(adapter);
  adapter->FlashInfo = HWX_FLASH_INFORMATION{};
  const HWX_STATUS queues = SetUpQueues(adapter);
  // The windows stay mapped on this path. The release unmaps them and, as Shared.back is set by
  // now, also runs its hardware and ring steps.
  if (queues != HWX_STATUS_SUCCESS) return queues;
  adapter->MaxPacketSize = _HwxTaviVirtCalculateMaxPacketSize(adapter);
  HWX_VIRTUAL_ADAPTER& vf = adapter->VirtualAdapter;
  vf.IsVirtualDevice = TRUE;
  // This number selects the VF's bit in the parent's enables, its receive-address entry and its
  // configuration window, so it must be set before any of them is used.
  vf.DeviceNumber = _HwxTaviGetVfNumber(&Location);
  HwxGetDeviceLocationFromPciExpressSlot(Location.Vf.ParentSlotId, &vf.PhysLocation);
  // Comes last, so a failure here leaves a VF fully set up but without a parent. The caller gets
  // the parent's status and still has to release the VF.
  return _HwxOpenAdapter(vf.PhysLocation, nullptr, &vf.PhysHandle, 0);
}

// The flags are not used: each VF adapter gets the same table. Inside this function the parameter
// hides the helper function Adapter.
void _HwxTaviVirtInitAdapterFunctions(HWX_ADAPTER_STRUCTURE* Adapter, UINT32) {
  for (const HwxSlotWriter write : kVfSlots) write(Adapter->NdiFunctions);
}

// ---------------------------------------------------------------------------
// Life cycle.

HWX_STATUS _HwxTaviVirtStartAdapter(HWX_ADAPTER_HANDLE Handle) {
  Trace(kStartMask, "_HwxTaviVirtStartAdapter: Begin ");
  HWX_ADAPTER_STRUCTURE* adapter = Adapter(Handle);
  // Only a stopped adapter is started. Initialisation, stop and reset all leave the flag set.
  if (!adapter->AdapterStopped) {
    Trace(kStartMask, "Adapter is already started, exiting _HwxTaviStartAdapter\n");
    return HWX_STATUS_SUCCESS;
  }
  hwxdev::HwxStopAdapter(Handle);
  // 0x80000000 gives 0x80, so rings but no hardware set-up. 0xFF000000 gives 0xFF, so both.
  // 0x01000000 gives 1, so hardware set-up without rings. With the top 8 bits clear, neither
  // happens.
  const UINT32 high = adapter->InitFlags >> kStartFlagsShift;
  const bool initialize = high != 0 && high != kStartWithoutHardwareInit;
  if (initialize) InitHardware(Handle);
  if (adapter->InitFlags & HWX_TAVI_INIT_FLAG_TXRX) {
    const HWX_STATUS status = SetUpRings(Handle);
    // AdapterStopped is still TRUE on this path, so a later start is not turned away as already
    // running.
    if (status != HWX_STATUS_SUCCESS) return status;
    if (initialize) {
      Trace(kStartMask, "Setting up tx/rx defaults by writing to several tx and rx registers\n");
      // Only queue 0 gets the defaults, the one queue the unit switches turn on. It has to follow
      // SetUpRings, which sets the descriptor type written here.
      _HwxTaviVirtSetupRxDefaultsOnQueue(Handle, 0);
    }
  }
  // Cleared only after each step has succeeded.
  adapter->AdapterStopped = FALSE;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxTaviVirtStopAdapter(HWX_ADAPTER_HANDLE Handle) {
  Trace(kStartMask, "_HwxTaviVirtStopAdapter: Begin ");
  Trace(kStartMask, "Stopping the transmit unit, receive unit, and masking off interrupts\n");
  // Switching off touches only the VF's own queue registers, never the parent, so a stop also
  // works once the parent has been released.
  hwxdev::HwxSetTransmitUnit(Handle, FALSE);
  hwxdev::HwxSetReceiveUnit(Handle, FALSE);
  hwxdev::HwxSetInterrupts(Handle, FALSE);
  Adapter(Handle)->AdapterStopped = TRUE;
  // The wait is part of each stop, so a caller is held for at least half a second.
  HwxDelayMilliseconds(kStopMilliseconds);
  return HWX_STATUS_SUCCESS;
}

// The start stops the adapter once more, so that sequence runs twice. Clearing AdapterInitialized
// makes InitHardware run again, provided the init flags ask for hardware set-up at all.
HWX_STATUS _HwxTaviVirtResetAdapter(HWX_ADAPTER_HANDLE Handle) {
  _HwxTaviVirtStopAdapter(Handle);
  SetAndMapLinkSettings(Adapter(Handle));
  Adapter(Handle)->AdapterInitialized = FALSE;
  return _HwxTaviVirtStartAdapter(Handle);
}

// The parent goes first; a failed initialisation's release finds only what
// it got that far.
HWX_STATUS _HwxTaviVirtReleaseAdapter(HWX_ADAPTER_HANDLE Handle) {
  Trace(kReleaseMask, "_HwxTaviVirtReleaseAdapter: Begin ");
  HWX_ADAPTER_STRUCTURE* adapter = Adapter(Handle);
  HWX_VIRTUAL_ADAPTER& vf = adapter->VirtualAdapter;
  // Null when initialisation ended before the parent was opened. The handle is cleared afterwards
  // so that nothing below can reach a released parent.
  if (vf.PhysHandle != nullptr) hwxdev::HwxReleaseAdapter(vf.PhysHandle);
  vf.PhysHandle = nullptr;
  HWX_GORV_INTERFACE* tavi = _HwxTaviInterface(Handle);
  // A null back means initialisation failed before SetUpSharedCode. There is then no hardware to
  // stop and there are no rings to free.
  if (tavi != nullptr && tavi->Shared.back != nullptr) {
    if (adapter->InitFlags & HWX_TAVI_INIT_FLAG_TXRX) {
      Trace(kReleaseMask, "Stopping the adapter\n");
      // Stop and reset write to the VF's registers, so they must run before the window is unmapped
      // below.
      _HwxTaviVirtStopAdapter(Handle);
      HwxDelayMilliseconds(kReleaseStopMilliseconds);
      Trace(kReleaseMask, "Resetting the hardware\n");
      gorv_reset_hw(&tavi->Shared);
      adapter->AdapterInitialized = FALSE;
    }
    Trace(kReleaseMask, "Freeing tx/rx resources\n");
    // The rings hang off the queue control structures, so they are freed before the arrays of
    // those structures.
    _HwxTaviFreeTransmitResources(Handle);
    _HwxTaviFreeReceiveResources(Handle);
  }
  if (tavi != nullptr) {
    FreeAndClear(tavi->TxControl);
    FreeAndClear(tavi->RxControl);
  }
  Trace(kReleaseMask, "Unmapping registerset and flash\n");
  // The length is the constant asked for in MapWindows, since the length the mapping handed back
  // is not kept.
  Unmap(adapter->RegisterSet, adapter->HardwarePhysicalAddress, kWindow);
  Unmap(adapter->MsixAddress, adapter->MsixPhysicalAddress, kMsixWindow);
  // tavi points at this record, so it goes only after everything reached through it has been
  // freed.
  FreeAndClear(adapter->AdapterInterface);
  FreeAndClear(adapter->DeviceSpecific);
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Registers, interrupts and fixed answers.

HWX_STATUS _HwxTaviVirtReadMacRegister32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset,
                                         UINT32* Value) {
  const HWX_STATUS status =
      CheckOffset(Offset, kReadTraceMask, "Read of illegal register offset 0x%05x\n");
  // *Value is left as it was when the offset is refused, so a caller must look at the status
  // first.
  if (status == HWX_STATUS_SUCCESS) *Value = HwxReadRegister32(WindowDword(Handle, Offset));
  return status;
}

HWX_STATUS _HwxTaviVirtWriteMacRegister32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset,
                                          UINT32 Value) {
  const HWX_STATUS status =
      CheckOffset(Offset, kWriteTraceMask, "Write of illegal register offset 0x%05x\n");
  if (status == HWX_STATUS_SUCCESS) HwxWriteRegister32(WindowDword(Handle, Offset), Value);
  return status;
}

// Answers for bytes as well as dwords: 0x2817 exists because it lies in 0x2800-0x2818. The read
// and write functions do not refuse an offset that fails this test.
BOOLEAN _HwxTaviVirtDoesRegisterExist(HWX_REGISTER Offset) { return IsKnown(Offset); }

// Nothing is written, so the interrupt step in _HwxTaviVirtStopAdapter changes no mask of the VF.
HWX_STATUS _HwxTaviVirtSetInterrupts(HWX_ADAPTER_HANDLE, BOOLEAN) { return HWX_STATUS_SUCCESS; }

UINT32 _HwxTaviVirtGetAdapterMsiXInterruptMask(HWX_ADAPTER_HANDLE) { return kMsixInterruptMask; }

UINT32 _HwxTaviVirtGetMsixMemorySize(HWX_ADAPTER_HANDLE) { return kMsixWindow; }

HWX_DEVICE_FAMILY _HwxTaviVirtGetAdapterFamily(HWX_ADAPTER_HANDLE) { return kAdapterFamily; }

UINT32 _HwxTaviVirtCalculateMaxPacketSize(HWX_ADAPTER_HANDLE) {
  // The system's contiguous allocation limit counts because a packet buffer has to fit in one
  // piece. A limit of 4096 gives 4096, one of 65536 gives 9216.
  return std::min(HwxGetMaximumContiguousAllocationSize(), kLargestPacket);
}

HWX_STATUS _HwxTaviVirtInitializeOffloadCapabilities(HWX_ADAPTER_HANDLE Handle) {
  Adapter(Handle)->OffloadInfo.SupportedOffload = static_cast<HWX_OFFLOAD_CAPABILITIES>(kOffloads);
  return HWX_STATUS_SUCCESS;
}

BOOLEAN _HwxTaviVirtIsSupportedVendorDevice(const HWX_DEVICE* Device) {
  const HwxScopedArray<gorv_hw> hw = _HwxAllocateArray<gorv_hw>(1, __FILE__, __LINE__);
  // Running out of memory also answers FALSE, so FALSE does not prove that the device is of
  // another type.
  if (hw == nullptr) return FALSE;
  PCI_DEVICE pci{};
  pci.VendorId = Device->VendorId;
  pci.DeviceId = Device->DeviceId;
  pci.RevisionId = Device->RevisionId;
  pci.SubsystemVendorId = Device->SubVendorId;
  pci.SubsystemId = Device->SubSystemId;
  _HwxTaviGetMacIdFromPci(&pci, hw.get());
  // Relies on the order of the shared code's type list: the types from gorv_t124 up to the end
  // marker count as supported. A type inserted there changes the answer.
  return hw[0].mac.type >= gorv_t124 && hw[0].mac.type < gorv_num_macs ? TRUE : FALSE;
}

namespace {
// Opens the parent's window onto the VF's configuration dword, runs the
// access and closes the window.
template <typename Access>
HWX_STATUS ThroughConfigWindow(HWX_ADAPTER_HANDLE handle, UINT32 dword, Access access) {
  const HWX_ADAPTER_HANDLE parent = Parent(handle);
  // For dword 4 of VF 2 the address is 16, joined by the access bit and by 2 shifted to the VF
  // index field. Address and data are one register pair on the parent, so two accesses through the
  // same parent must not overlap.
  hwxdev::HwxWriteMacRegister32(
      parent, TAVI_VF_CONFIG_ADDRESS,
      dword * 4 | TAVI_VF_CONFIG_ACCESS | Vf(handle).DeviceNumber << TAVI_VF_CONFIG_INDEX_SHIFT);
  access(parent);
  // Writing 0 drops the access bit again, so the window is open only for the one access.
  hwxdev::HwxWriteMacRegister32(parent, TAVI_VF_CONFIG_ADDRESS, 0);
  // The statuses of the register accesses are dropped, so success does not prove that the dword
  // was transferred.
  return HWX_STATUS_SUCCESS;
}
}  // namespace

HWX_STATUS _HwxTaviVirtReadPciConfig32(HWX_ADAPTER_HANDLE Handle, UINT32 DwordIndex,
                                       UINT32* Value) {
  // The value is read through the parent's data register while the window is open.
  return ThroughConfigWindow(Handle, DwordIndex, [Value](HWX_ADAPTER_HANDLE parent) {
    hwxdev::HwxReadMacRegister32(parent, TAVI_VF_CONFIG_DATA, Value);
  });
}

HWX_STATUS _HwxTaviVirtWritePciConfig32(HWX_ADAPTER_HANDLE Handle, UINT32 DwordIndex,
                                        UINT32 Value) {
  return ThroughConfigWindow(Handle, DwordIndex, [Value](HWX_ADAPTER_HANDLE parent) {
    hwxdev::HwxWriteMacRegister32(parent, TAVI_VF_CONFIG_DATA, Value);
  });
}

// ---------------------------------------------------------------------------
// Units, receive defaults, descriptor types, queue state.

HWX_STATUS _HwxTaviVirtSetTransmitUnit(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  if (!Enable) {
    // Stops each of the VF's queues but leaves the parent's enables on, because the parent and its
    // other VFs share the transmit unit.
    for (UINT32 queue = 0; queue < _HwxTaviInterface(Handle)->NumberOfTxQueues; ++queue)
      ClearBits(Handle, QueueControl(queue, true), TAVI_QUEUE_ENABLE);
    return HWX_STATUS_SUCCESS;
  }
  const HWX_ADAPTER_HANDLE parent = Parent(Handle);
  // The parent's side is opened first, for this VF and then for the whole unit, and the VF's own
  // queue is switched on last.
  SetBits(parent, TAVI_VF_TRANSMIT_ENABLE, VfBit(Handle));
  // The parent's control register is written only if transmit is off, so a unit already running is
  // not disturbed.
  if ((ReadRegister(parent, GORV_TCTL) & TAVI_TRANSMIT_ENABLE) == 0)
    SetBits(parent, GORV_TCTL, TAVI_TRANSMIT_ENABLE);
  SetBits(Handle, QueueControl(0, true), TAVI_QUEUE_ENABLE);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxTaviVirtSetReceiveUnit(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  if (!Enable) {
    for (UINT32 queue = 0; queue < _HwxTaviInterface(Handle)->NumberOfRxQueues; ++queue)
      ClearBits(Handle, QueueControl(queue, false), TAVI_QUEUE_ENABLE);
    return HWX_STATUS_SUCCESS;
  }
  // Clearing the bit first makes a queue that was already running go off and on again before its
  // head and tail are set.
  ClearBits(Handle, QueueControl(0, false), TAVI_QUEUE_ENABLE);
  SetBits(Handle, QueueControl(0, false), TAVI_QUEUE_ENABLE);
  hwxdev::HwxWriteMacRegister32(Handle, TAVI_RX_BLOCK(0) + TAVI_HEAD, 0);
  const GORV_RX_CONTROL_STRUCT* rx = _HwxTaviRxQueue(Handle, 0);
  // The tail sits one short of the head: 128 descriptors give 127. The ring must exist and hold at
  // least one descriptor, as a count of 0 would wrap.
  hwxdev::HwxWriteMacRegister32(Handle, TAVI_RX_BLOCK(0) + TAVI_TAIL, rx->RxDescCount - 1);
  const HWX_ADAPTER_HANDLE parent = Parent(Handle);
  SetBits(parent, TAVI_VF_RECEIVE_ENABLE, VfBit(Handle));
  // Compares with the whole mask because it holds more than one enable. If just one of them is
  // missing, all are set.
  if ((ReadRegister(parent, GORV_RCTL) & TAVI_RECEIVE_ENABLES) != TAVI_RECEIVE_ENABLES)
    SetBits(parent, GORV_RCTL, TAVI_RECEIVE_ENABLES);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxTaviVirtSetupRxDefaultsOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue) {
  const UINT32 buffer = std::min(HwxGetMaximumContiguousAllocationSize(), kLargestBuffer);
  UINT32 split = ReadRegister(Handle, TAVI_RX_BLOCK(Queue) + TAVI_SPLIT_CONTROL);
  // The size is in units of 1 KB: 16384 >> 10 = 16.
  if (buffer > kSmallestSplitSize) split |= buffer >> kSplitSizeShift;
  // The clearing has to come before the type and the drop bit are added, or it could wipe them out
  // again.
  split &= ~TAVI_SRRCTL_CLEARED;
  split |= static_cast<UINT32>(_HwxTaviRxQueue(Handle, Queue)->DescriptorType)
               << TAVI_SRRCTL_TYPE_SHIFT |
           TAVI_SRRCTL_DROP_ENABLE;
  hwxdev::HwxWriteMacRegister32(Handle, TAVI_RX_BLOCK(Queue) + TAVI_SPLIT_CONTROL, split);
  HwxMaskedDebugPrint(kStartMask, "Wrote 0x%08x to the SRRCTL%d\n", split, Queue);
  const HWX_ADAPTER_HANDLE parent = Parent(Handle);
  const UINT32 vmolr = ReadRegister(parent, TAVI_VMOLR(Queue)) | TAVI_VMOLR_DEFAULTS;
  hwxdev::HwxWriteMacRegister32(parent, TAVI_VMOLR(Queue), vmolr);
  HwxMaskedDebugPrint(kStartMask, "Wrote 0x%08x to the VMOLR\n", vmolr);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxTaviVirtSetTxDescriptorType(HWX_ADAPTER_HANDLE Handle, HWX_DESCRIPTOR_TYPE Type) {
  // Type only decides whether the request is traced. Whatever is asked for, the queues end up
  // advanced.
  if (Type != HWX_DESC_ADVANCED)
    HwxMaskedDebugPrint(
        kStartMask,
        "_HwxTaviVirtSetTxDescriptorType forcing advanced descriptor type. %d was requested.\n",
        Type);
  // The type is changed in the control structure only. The transmit side has no register to
  // rewrite here, unlike the receive side below.
  for (UINT32 queue = 0; queue < _HwxTaviInterface(Handle)->NumberOfTxQueues; ++queue)
    if (SwitchToAdvanced(_HwxTaviTxQueue(Handle, queue)))
      HwxMaskedDebugPrint(kStartMask, "Setting TX descriptor type %d\n", HWX_DESC_ADVANCED);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxTaviVirtSetRxDescriptorType(HWX_ADAPTER_HANDLE Handle, HWX_DESCRIPTOR_TYPE Type) {
  if (Type != HWX_DESC_ADVANCED)
    HwxMaskedDebugPrint(
        kStartMask,
        "_HwxTaviVirtSetRxDescriptorType forcing advanced descriptor type. %d was requested.\n",
        Type);
  for (UINT32 queue = 0; queue < _HwxTaviInterface(Handle)->NumberOfRxQueues; ++queue) {
    GORV_RX_CONTROL_STRUCT* rx = _HwxTaviRxQueue(Handle, queue);
    if (!SwitchToAdvanced(rx)) continue;
    HwxMaskedDebugPrint(kStartMask, "Setting RX descriptor type %d\n", HWX_DESC_ADVANCED);
    // Only a queue that already has its ring needs its split control written again. For one
    // without a ring the new type is just remembered.
    if (rx->RxDescVirtual != nullptr) _HwxTaviVirtSetupRxDefaultsOnQueue(Handle, queue);
  }
  return HWX_STATUS_SUCCESS;
}

BOOLEAN _HwxTaviVirtIsQueueEnabled(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, BOOLEAN Transmit) {
  const HWX_GORV_INTERFACE* tavi = _HwxTaviInterface(Handle);
  // An index past the last queue answers FALSE, so no register outside the VF's queue blocks is
  // read.
  if (Queue >= (Transmit ? tavi->NumberOfTxQueues : tavi->NumberOfRxQueues)) return FALSE;
  return (ReadRegister(Handle, QueueControl(Queue, Transmit)) & TAVI_QUEUE_ENABLE) != 0 ? TRUE
                                                                                        : FALSE;
}

// ---------------------------------------------------------------------------
// Link, media, address: the parent's.

HWX_STATUS _HwxTaviVirtGetLinkState(HWX_ADAPTER_HANDLE Handle, HWX_LINK_STATE* LinkState) {
  return hwxdev::HwxGetLinkState(Parent(Handle), LinkState);
}

HWX_STATUS _HwxTaviVirtGetLinkCapabilities(HWX_ADAPTER_HANDLE Handle,
                                           HWX_SPEED_DUPLEX* Capabilities) {
  return hwxdev::HwxGetLinkCapabilities(Parent(Handle), Capabilities);
}

HWX_MEDIA_TYPE _HwxTaviVirtGetMediaType(HWX_ADAPTER_HANDLE Handle) {
  return hwxdev::HwxGetMediaType(Parent(Handle));
}

// The settings are ignored, as the link belongs to the parent. LinkState may be null, and the
// status of reading it is dropped.
HWX_STATUS _HwxTaviVirtResetLink(HWX_ADAPTER_HANDLE Handle, HWX_LINK_SETTINGS*,
                                 HWX_LINK_STATE* LinkState) {
  if (LinkState != nullptr) _HwxTaviVirtGetLinkState(Handle, LinkState);
  return HWX_STATUS_SUCCESS;
}

// Each VF adapter sees the change once: at its first query.
BOOLEAN _HwxTaviVirtHasLinkChanged(HWX_ADAPTER_HANDLE Handle) {
  // The value read is dropped. The answer comes from the flag alone.
  ReadRegister(Handle, GORV_STATUS_REG);
  VfState& state = *static_cast<VfState*>(Adapter(Handle)->DeviceSpecific);
  const BOOLEAN changed = state.LinkChangeSeen ? FALSE : TRUE;
  state.LinkChangeSeen = TRUE;
  return changed;
}

// The parent's receive-address entry of the VF's number.
HWX_STATUS _HwxTaviVirtReadAdapterMacAddress(HWX_ADAPTER_HANDLE Handle, UINT8* MacAddress) {
  UINT64 pools = 0;
  BOOLEAN valid = FALSE;
  // _HwxTaviEnableVirtualDevices stores VF i's address in entry i, which is why the VF number
  // serves as the index. The pools and the valid flag are not looked at, so the address is handed
  // over even from an entry not marked valid.
  hwxdev::HwxGetRarEntry(Parent(Handle), Vf(Handle).DeviceNumber, MacAddress, &pools, &valid);
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Statistics.

void _HwxTaviVirtUpdateStat(UINT64* Total, UINT32 Value, UINT32* Wraps) {
  // Total, Value and Wraps must belong to the same hardware counter in each call, since the wrap
  // count only makes sense beside its own total.
  _HwxFoldCounter32(*Total, Value, *Wraps);
}

HWX_STATUS _HwxTaviVirtUpdateTxRxStatistics(HWX_ADAPTER_HANDLE Handle, BOOLEAN Transmit,
                                            BOOLEAN Receive) {
  HWX_VIRTUAL_ADAPTER& vf = Vf(Handle);
  gorv_hw_stats& stats = _HwxTaviInterface(Handle)->HwStats;
  // Each direction has its own total and wrap count, so one can be brought up to date without
  // touching the other.
  if (Transmit)
    _HwxFoldCounter32(stats.tpt, ReadRegister(Handle, TAVI_GOOD_PACKETS_TRANSMITTED),
                      vf.VfgptcRollovers);
  if (Receive)
    _HwxFoldCounter32(stats.tpr, ReadRegister(Handle, TAVI_GOOD_PACKETS_RECEIVED),
                      vf.VfgprcRollovers);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxTaviVirtGetAdapterStatistics(HWX_ADAPTER_HANDLE Handle, void* Buffer,
                                            UINT32 BufferSize) {
  HWX_VIRTUAL_ADAPTER& vf = Vf(Handle);
  gorv_hw_stats& stats = _HwxTaviInterface(Handle)->HwStats;
  _HwxTaviVirtUpdateTxRxStatistics(Handle, TRUE, TRUE);
  // The VF has one packet counter each way, so the good-packet fields simply repeat the totals
  // just folded.
  stats.gptc = stats.tpt;
  stats.gprc = stats.tpr;
  // The octet counters are folded here and not in _HwxTaviVirtUpdateTxRxStatistics. At 1 Gb/s 2^32
  // bytes pass in about 34 s, and a longer gap between calls can hide a wrap.
  _HwxFoldCounter32(stats.tor, ReadRegister(Handle, TAVI_GOOD_OCTETS_RECEIVED), vf.VfgorcRollovers);
  _HwxFoldCounter32(stats.tot, ReadRegister(Handle, TAVI_GOOD_OCTETS_TRANSMITTED),
                    vf.VfgotcRollovers);
  stats.gorc = stats.tor;
  stats.gotc = stats.tot;
  // Stored as read, without folding, so this count starts again from 0 when the 32-bit register
  // wraps.
  stats.mprc = ReadRegister(Handle, TAVI_MULTICAST_PACKETS_RECEIVED);
  // Checked only after the totals are updated, so a call without a buffer still folds the
  // counters, even though it returns an error.
  if (Buffer == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  if (BufferSize < sizeof(gorv_hw_stats)) return HWX_STATUS_NOT_ENOUGH_SPACE;
  *static_cast<gorv_hw_stats*>(Buffer) = stats;
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Mail with the parent's driver.

HWX_STATUS _HwxTaviRcvVirtualFunctionMail(HWX_ADAPTER_HANDLE Handle, HWX_VIRTUAL_MAIL_MSG* Msg) {
  Trace(kMailMask, "VF Receiving Message\n");
  gorv_hw* hw = _HwxTaviSharedCode(Handle);
  if (!_HwxPollFor(kReceivePoll, [&] { return gorv_check_for_msg(hw, kMailbox) == GORV_OK; }))
    return HWX_STATUS_TIMEOUT;
  // MsgSize is an input: the caller sets it to the length wanted, and MsgData must have room for
  // it. The status of the read itself is dropped.
  gorv_read_mbx(hw, Msg->MsgData, Msg->MsgSize, kMailbox);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxTaviSendVirtualFunctionMail(HWX_ADAPTER_HANDLE Handle, HWX_VIRTUAL_MAIL_MSG* Msg) {
  // The trace reads the first data word before anything is checked, so Msg must be valid and hold
  // at least one word.
  HwxMaskedDebugPrint(kMailMask, "VF Sending Msg: Size = %d\t Data = %8.8x\n", Msg->MsgSize,
                      Msg->MsgData[0]);
  gorv_hw* hw = _HwxTaviSharedCode(Handle);
  // A message that could not be written gets the same status as one never acknowledged, so a
  // caller cannot tell the two apart.
  if (gorv_write_mbx(hw, Msg->MsgData, Msg->MsgSize, kMailbox) != GORV_OK)
    return HWX_STATUS_TIMEOUT;
  // Success means the parent's driver has acknowledged the message. An answer to it has to be
  // fetched with _HwxTaviRcvVirtualFunctionMail.
  return _HwxPollFor(kAckPoll, [&] { return gorv_check_for_ack(hw, kMailbox) == GORV_OK; })
             ? HWX_STATUS_SUCCESS
             : HWX_STATUS_TIMEOUT;
}
