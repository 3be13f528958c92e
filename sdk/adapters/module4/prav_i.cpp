// The module-4 family's adapter core: the interface record, initialisation
// step by step, the life cycle with its MAC scripts and hardware reset (the
// dispatch filler's rows are in prav_filler.cpp, register access in
// prav_access.cpp, the link part in prav_link.cpp).
#include "module4/prav_i.h"

#include <algorithm>
#include <array>
#include <span>

#include "device_ops_i.h"
#include "devicegen_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxflash.h"
#include "hwx/hwxids.h"
#include "hwxflash.h"
#include "module4/prav_binding.h"
#include "module4/prav_eeprom.h"
#include "module4/prav_filler.h"
#include "module4/prav_flash.h"
#include "module4/prav_phy.h"
#include "module4/prav_txrx.h"
#include "slotfill_i.h"
#include "txpool_i.h"

namespace {

// Brings a module-4 adapter from a bare PCI location to running queues and back. Initialisation
// allocates the interface record, maps the registers, seeds the shared prav_hw from them, fills
// the dispatch table and then probes flash, EEPROM and PHY. Start builds the hardware queues and
// plays a MAC script, reset tears them down, resets the chip and starts again, and release undoes
// it all. HWX_INIT_FLAG_TXRX in the adapter's InitFlags decides whether queues are handled at all,
// and AdapterInitialized records that they exist. Both are shared by start, reset and release, so
// a change to one method must keep the others in step.
constexpr UINT32 kRegisterResource = 0;
// Tested against the InitFlags argument of _HwxPravInitializeAdapter; when the bit is set, the PCI
// command register is set up before the registers are mapped.
constexpr UINT32 kInitFlagCommandRegister = 0x08000000;
constexpr UINT16 kBlankWord = 0xFFFF;
constexpr UINT32 kBlankFlashByte = 5;

constexpr UINT32 kResetSettleMilliseconds = 1;
// Entries handed to the device for the control completion queue, inside BuildQueues and before the
// event queue is created. The 66 for the NIC completion queue are posted separately, as the last
// step of start.
constexpr UINT32 kControlCompletionEntries = 32;
constexpr UINT32 kNicCompletionEntries = 66;
constexpr std::array<UINT16, 2> kDevices = {HWX_T601_DEVICE_ID, HWX_T601_SECOND_DEVICE_ID};

HWX_PRAV_INTERFACE* Interface(HWX_ADAPTER_HANDLE handle) { return _HwxPravInterface(handle); }

// ---------------------------------------------------------------------------
// The MAC scripts as data.

// What a row of the start script does to its indexed register: write the
// value, set the port's bit, or write the port's MAC address (the register
// and the one after it).
enum class MacStep : UINT8 { kWrite, kPortBit, kAddress };
// Value counts only for kWrite, and kPortBit uses Register alone. A kAddress row uses neither,
// since WriteMacAddress names its two registers itself; changing Register in such a row has no
// effect.
struct MacRow {
  MacStep Step;
  UINT32 Register;
  UINT32 Value;
};
// Played from top to bottom by _HwxPravMacInitScript once the queues exist. Registers recur on
// purpose of sequence, not as spare rows: the mode and both filters are written twice and the
// PORTS0 bit is set three times, so rows should not be merged or sorted.
constexpr MacRow kMacStartScript[] = {
    {MacStep::kWrite, PRAV_IDX_MAC_MODE, 0x44},
    {MacStep::kPortBit, PRAV_IDX_MAC_PORTS0, 0},
    {MacStep::kAddress, PRAV_IDX_MAC_ADDRESS_LOW, 0},
    {MacStep::kPortBit, PRAV_IDX_MAC_PORTS4, 0},
    {MacStep::kWrite, PRAV_IDX_MAC_MODE, 0x44},
    {MacStep::kWrite, PRAV_IDX_MAC_FILTER0, 0},
    {MacStep::kWrite, PRAV_IDX_MAC_FILTER1, 0},
    {MacStep::kPortBit, PRAV_IDX_MAC_PORTS0, 0},
    {MacStep::kPortBit, PRAV_IDX_MAC_PORTS2, 0},
    {MacStep::kPortBit, PRAV_IDX_MAC_PORTS3, 0},
    {MacStep::kPortBit, PRAV_IDX_MAC_PORTS1, 0},
    {MacStep::kWrite, PRAV_IDX_MAC_FILTER0, 0},
    {MacStep::kWrite, PRAV_IDX_MAC_FILTER1, 0},
    {MacStep::kPortBit, PRAV_IDX_MAC_PORTS0, 0},
};

// Where a row of the pre-queue script writes: the register itself, the
// port's block (port × 0x200 added), port 1's second block (0x200 added on
// port 1 only, which is the same), or only on a CX4 PHY.
enum class Where : UINT8 { kShared, kPortBlock, kCx4 };
// Register is the port 0 address for a kPortBlock row; the port's offset is added when the row is
// played, so it must not be included here.
struct PreQueueRow {
  Where At;
  UINT32 Register;
  UINT32 Value;
};
// The TX_ENABLE and RX_ENABLE rows write 1 to the same per-port registers that _HwxPravStopAdapter
// sets to 0.
constexpr PreQueueRow kPreQueueScript[] = {
    {Where::kCx4, PRAV_IDX_CX4_LANES0, 0xFF},
    {Where::kCx4, PRAV_IDX_CX4_LANES1, 0xFF},
    {Where::kPortBlock, PRAV_IDX_SERDES0, 0x11110000},
    {Where::kPortBlock, PRAV_IDX_TX_ENABLE, 1},
    {Where::kPortBlock, PRAV_IDX_PORT_CONFIG, 0x15},
    {Where::kPortBlock, PRAV_IDX_PORT_MASK, 0xFFFF},
    {Where::kPortBlock, PRAV_IDX_RX_ENABLE, 1},
    {Where::kPortBlock, PRAV_IDX_PORT_CONTROL, 0x3C1},
    {Where::kShared, PRAV_IDX_SYSTEM, 0x81800000},
    {Where::kShared, PRAV_IDX_MAC_FIFO0, 0x1F1F1F1F},
    {Where::kShared, PRAV_IDX_MAC_FIFO1, 0x1F1F1F1F},
    {Where::kShared, PRAV_IDX_MAC_FIFO2, 0x1F1F1F1F},
    {Where::kShared, PRAV_IDX_MAC_FIFO3, 0x1F1F1F1F},
    {Where::kShared, PRAV_IDX_PRE_QUEUE_MODE, 3},
    {Where::kShared, PRAV_IDX_MAC_TIMING1, 0x28E},
    {Where::kShared, PRAV_IDX_MAC_TIMING0, 3},
    {Where::kShared, PRAV_IDX_MAC_TIMING2, 0x20},
};

void WriteMacAddress(HWX_ADAPTER_HANDLE handle) {
  UINT8 mac[6] = {};
  _HwxPravReadAdapterMacAddress(handle, mac);
  // The address is split with its first byte highest. For 00:11:22:33:44:55 the low register gets
  // 0x22334455, and the high register gets 0x0011 together with the valid flag. The high half,
  // which carries that flag, is written last.
  prav_write_indexed(handle, PRAV_IDX_MAC_ADDRESS_LOW,
                     UINT32{mac[2]} << 24 | UINT32{mac[3]} << 16 | UINT32{mac[4]} << 8 | mac[5]);
  prav_write_indexed(handle, PRAV_IDX_MAC_ADDRESS_HIGH,
                     PRAV_MAC_ADDRESS_VALID | UINT32{mac[0]} << 8 | mac[1]);
}

bool IsCx4(HWX_ADAPTER_HANDLE handle) {
  return _HwxPravHw(handle)->phy.type == prav_phy_type_cx4;
}

// Reads the lane registers of both ports, as the hardware wants after a
// reset (the values are not used).
void TouchLanes(HWX_ADAPTER_HANDLE handle) {
  prav_read_indexed(handle, PRAV_IDX_LANE_STATUS0);
  prav_read_indexed(handle, PRAV_IDX_LANE_STATUS1);
}

// ---------------------------------------------------------------------------
// Initialisation steps.

// Maps the 4 KB window of memory resource 0.
HWX_STATUS MapRegisters(HWX_ADAPTER_STRUCTURE* adapter, const HWX_DEVICE* device) {
  adapter->HardwarePhysicalAddress =
      HwxGetMemoryResource(device, kRegisterResource, HWX_IO_TYPE_MEM);
  UINT32 length = PRAV_REGISTER_WINDOW;
  void* mapped = nullptr;
  // The tests run left to right, so a zero physical address ends the step without a mapping
  // attempt. RegisterSet is assigned only after all three have passed.
  if (adapter->HardwarePhysicalAddress == 0 ||
      HwxMmapAddress(&mapped, adapter->HardwarePhysicalAddress, &length) != HWX_STATUS_SUCCESS ||
      mapped == nullptr) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_ADAPTER_ATTACH,
                        "Register set address is NULL. Cannot continue init\n");
    return HWX_STATUS_ADAPTER_INIT_FAILED;
  }
  adapter->RegisterSet = mapped;
  const UINT64 physical = adapter->HardwarePhysicalAddress;
  // The 64-bit address is printed as two 32-bit halves: 0x1F0000000 shows as 0x00000001'f0000000.
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ADAPTER_ATTACH, "Hardware physical address: 0x%08x'%08x\n",
                      static_cast<UINT32>(physical >> 32), static_cast<UINT32>(physical));
  // There is no MSI-X table to map, which matches the two slots the filler leaves empty.
  adapter->MsixAddress = nullptr;
  return HWX_STATUS_SUCCESS;
}

// Needs the interface record, the mapped RegisterSet and VendorInfo, so it runs after
// MapRegisters. The PCI function number becomes lan_id, which BuildQueues uses as the port's queue
// number: function 1 gives control queue 1.
void SeedHw(HWX_ADAPTER_STRUCTURE* adapter, const HWX_DEVICE_LOCATION& location) {
  prav_hw& hw = Interface(adapter)->Hw;
  const HWX_ADAPTER_VENDOR_INFO& info = adapter->VendorInfo;
  hw.back = adapter;
  hw.hw_addr = static_cast<UINT8*>(adapter->RegisterSet);
  hw.vendor_id = info.Vendor;
  hw.device_id = info.Device;
  hw.subsystem_device_id = info.SubDevice;
  hw.subsystem_vendor_id = info.SubVendor;
  hw.revision_id = info.Revision;
  hw.lan_id = static_cast<UINT8>(location.Pci.Function);
  hw.mac.type = prav_mac_t601;
}

// A blank NVM (the flash word at byte 5 or EEPROM word 0 all ones) keeps
// start from building queues.
void NoteBlankNvm(HWX_ADAPTER_STRUCTURE* adapter) {
  // Both words start at 0, not 0xFFFF, so a read that fails without storing a value does not count
  // as blank.
  UINT16 flash = 0;
  UINT16 eeprom = 0;
  hwxdev::HwxReadFlash16(adapter, kBlankFlashByte, &flash);
  hwxdev::HwxReadEeprom16(adapter, 0, &eeprom);
  // Clears the flag in the adapter's own InitFlags, not in the caller's argument. Start, reset and
  // release read it there, so one blank word turns queue handling off for all three while
  // initialisation still succeeds.
  if (flash == kBlankWord || eeprom == kBlankWord) adapter->InitFlags &= ~HWX_INIT_FLAG_TXRX;
}

// The port's queue objects in the order each needs the one before: the
// control queue pair, the control completion queue (its entries handed to
// the device), the event queue, the NIC completion queue and the NIC queue
// pair.
HWX_STATUS BuildQueues(HWX_ADAPTER_HANDLE handle) {
  // The port number serves the control queue pair, its completion queue and the event queue alike;
  // only the NIC completion queue and queue pair use the separate NIC number. Each step runs only
  // if all before it succeeded, and the first failing status is returned. Objects already made are
  // not undone here: the next start or release destroys them.
  const UINT32 lan = _HwxPravHw(handle)->lan_id;
  const UINT32 nic = _HwxPravNicQueueId(handle);
  HWX_STATUS status = _HwxPravCreateControlQueue(handle, lan);
  if (status == HWX_STATUS_SUCCESS) status = _HwxPravCreateCompletionQueue(handle, lan, lan);
  if (status == HWX_STATUS_SUCCESS)
    status = _HwxPravPostCompletionEntriestoHw(handle, lan, kControlCompletionEntries);
  if (status == HWX_STATUS_SUCCESS) status = _HwxPravCreateCEQueue(handle, lan);
  if (status == HWX_STATUS_SUCCESS) status = _HwxPravCreateCompletionQueue(handle, nic, lan);
  if (status == HWX_STATUS_SUCCESS) status = _HwxPravCreateQueuePair(handle, nic);
  return status;
}

}  // namespace

// Returns 0 for a null pointer, a foreign vendor or a device id not in kDevices.
// _HwxPravInitializeAdapter turns that 0 into HWX_STATUS_ADAPTER_INIT_FAILED, so a new device
// needs an entry in kDevices first.
HWX_MAC_TYPE _HwxPravGetMacTypeFromVendorInfo(const HWX_ADAPTER_VENDOR_INFO* vendorInfo) {
  if (vendorInfo == nullptr || vendorInfo->Vendor != HWX_MODULE4_VENDOR_ID) return 0;
  return std::find(kDevices.begin(), kDevices.end(), vendorInfo->Device) != kDevices.end()
             ? HWX_MAC_TYPE_PRAV_T601
             : 0;
}

// ---------------------------------------------------------------------------
// Initialisation and the filler.

HWX_STATUS _HwxPravInitializeAdapter(HWX_DEVICE_LOCATION Location, const HWX_DEVICE* Device,
                                     HWX_ADAPTER_HANDLE* Handle, UINT32 InitFlags) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY | HWX_DEBUG_MASK_ADAPTER_ATTACH,
                      "Entering _HwxPravInitializeAdapter\n");
  if (Handle == nullptr || Device == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // The caller passes in an existing handle; this function fills in the structure behind it and
  // does not create one.
  if (!_HwxIsHandleValidFunc(*Handle, __FILE__, __LINE__)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  HWX_ADAPTER_STRUCTURE* adapter = _HwxHandleToStructurePtr(*Handle);

  adapter->AdapterInterface = _HwxAllocateMemory(sizeof(HWX_PRAV_INTERFACE), __FILE__, __LINE__);
  if (adapter->AdapterInterface == nullptr) return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
  // Must be set before the dispatch table is filled, because both fill passes take HwxMacType as
  // the value for their row conditions.
  adapter->HwxMacType = _HwxPravGetMacTypeFromVendorInfo(&adapter->VendorInfo);
  if (adapter->HwxMacType == 0) return HWX_STATUS_ADAPTER_INIT_FAILED;
  if (InitFlags & kInitFlagCommandRegister) _HwxSetUpCommandRegister(&Location, TRUE);
  const HWX_STATUS status = MapRegisters(adapter, Device);
  if (status != HWX_STATUS_SUCCESS) return status;
  SeedHw(adapter, Location);
  // Comes after the mapping and SeedHw, and before the first flash, EEPROM and PHY access below.
  _HwxPravInitAdapterFunctions(adapter, InitFlags);
  if (InitFlags & HWX_INIT_FLAG_FLASH) _HwxPravMapAndIdFlash(adapter);
  NoteBlankNvm(adapter);
  if (InitFlags & HWX_INIT_FLAG_EEPROM) _HwxPravInitializePhy(adapter);

  HWX_PRAV_INTERFACE* prav = Interface(adapter);
  prav->NumberOfTxQueues = 1;
  prav->NumberOfRxQueues = 1;
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ADAPTER_ATTACH, "Queue Counts: Tx = %d, Rx = %d\n",
                      prav->NumberOfTxQueues, prav->NumberOfRxQueues);
  _HwxPravSetupDefaultLinkSettings(adapter, &adapter->LinkSettings);
  // The smaller limit wins: a packet may be neither larger than the family's calculated maximum
  // nor larger than one contiguous allocation.
  adapter->MaxPacketSize =
      std::min(HwxGetMaximumContiguousAllocationSize(), _HwxPravCalculateMaxPacketSize(adapter));
  return HWX_STATUS_SUCCESS;
}

// The cast makes the inner call choose the overload with the typed device pointer; without it this
// function would call itself.
HWX_STATUS _HwxPravInitializeAdapter(HWX_DEVICE_LOCATION Location, void* Device,
                                     HWX_ADAPTER_HANDLE* Handle, UINT32 InitFlags) {
  return _HwxPravInitializeAdapter(Location, static_cast<const HWX_DEVICE*>(Device), Handle,
                                   InitFlags);
}

// ---------------------------------------------------------------------------
// Life cycle.

// Builds the port's queues once, with full initialisation only, stopping at
// the first step that fails.
HWX_STATUS _HwxPravStartAdapter(HWX_ADAPTER_HANDLE Handle) {
  HWX_ADAPTER_STRUCTURE* adapter = _HwxHandleToStructurePtr(Handle);
  // Without the flag, or with the queues already built, start reports success and touches nothing.
  // That is why reset clears AdapterInitialized before it starts the adapter again.
  if ((adapter->InitFlags & HWX_INIT_FLAG_TXRX) == 0 || adapter->AdapterInitialized)
    return HWX_STATUS_SUCCESS;
  HWX_PRAV_INTERFACE* prav = Interface(Handle);
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  // The software records are allocated once and kept across resets; later starts only reinitialise
  // them. The hardware objects must be destroyed before that, while the records still describe
  // them.
  if (prav->QpSwContext == nullptr) status = _HwxPravCreateSwQueueContextAndResource(Handle, 0);
  if (status != HWX_STATUS_SUCCESS) return status;
  // What an earlier start that failed part-way made goes first: the
  // records are about to be cleared.
  _HwxPravDestroyAllQueueAndHWContext(Handle);
  _HwxPravReinitializeSwQueueContext(Handle);
  status = BuildQueues(Handle);
  if (status != HWX_STATUS_SUCCESS) return status;
  prav->NumberOfTxQueues = 1;
  prav->NumberOfRxQueues = 1;
  adapter->AdapterInitialized = TRUE;
  _HwxPravMacInitScript(Handle);
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ADAPTER_ATTACH,
                      "Setting up tx/rx resources and programming HW descriptor ring locations\n");
  status = _HwxPravSetupTxRxResources(Handle);
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_ADAPTER_ATTACH,
                        "HwxPravStartAdapter setup TX and RX resources failed\n");
    return status;
  }
  const UINT32 nic = _HwxPravNicQueueId(Handle);
  // Runs only after the transmit and receive resources are in place: pending event entries for the
  // NIC queue are cleared first, then its completion entries are handed to the device.
  _HwxPravClearAllCeqe(Handle, nic);
  return _HwxPravPostCompletionEntriestoHw(Handle, nic, kNicCompletionEntries);
}

HWX_STATUS _HwxPravStopAdapter(HWX_ADAPTER_HANDLE Handle) {
  // Turns off transmit and then receive in this port's own register block. The queues and
  // AdapterInitialized stay as they are; tearing down is left to reset and release.
  prav_write_indexed(Handle, prav_port_reg(Handle, PRAV_IDX_TX_ENABLE), 0);
  prav_write_indexed(Handle, prav_port_reg(Handle, PRAV_IDX_RX_ENABLE), 0);
  return HWX_STATUS_SUCCESS;
}

void _HwxPravResetHw(HWX_ADAPTER_HANDLE Handle) {
  if (IsCx4(Handle)) {
    prav_write_direct(Handle, PRAV_RESET_CONTROL, PRAV_RESET_CX4_VALUE);
  } else {
    const UINT32 value = prav_read_direct(Handle, PRAV_RESET_CONTROL);
    // The mask depends on what the register holds at this moment, so the read has to come first.
    // Only the bits in the chosen mask are cleared and the others are written back unchanged. The
    // CX4 branch writes a fixed value instead.
    const UINT32 clear =
        (value & PRAV_RESET_BIT8) != 0 ? PRAV_RESET_CLEAR_WITH_BIT8 : PRAV_RESET_CLEAR;
    prav_write_direct(Handle, PRAV_RESET_CONTROL, value & ~clear);
  }
  // The two updates are opposites and belong together. The port is enabled after them, and the
  // settle delay must pass before the lane registers are read.
  const UINT32 pulse = prav_port_reg(Handle, PRAV_IDX_RESET_PULSE);
  prav_update_indexed(Handle, pulse, 0, 1);
  prav_update_indexed(Handle, pulse, 1, 0);
  prav_enable_port(Handle);
  prav_msec_delay(kResetSettleMilliseconds);
  TouchLanes(Handle);
}

void _HwxPravMacInitScript(HWX_ADAPTER_HANDLE Handle) {
  for (const MacRow& row : kMacStartScript) {
    switch (row.Step) {
      case MacStep::kWrite: prav_write_indexed(Handle, row.Register, row.Value); break;
      case MacStep::kPortBit: prav_set_port_bit(Handle, row.Register); break;
      case MacStep::kAddress: WriteMacAddress(Handle); break;
    }
  }
}

void _HwxPravMacInitScriptPreQueueCreation(HWX_ADAPTER_HANDLE Handle) {
  prav_write_indexed(Handle, PRAV_IDX_MAC_CONTROL, 0x10001);
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_CONFIG_IOCTL, "Reset register val %x\n",
                      prav_read_direct(Handle, PRAV_RESET_CONTROL));
  for (const PreQueueRow& row : kPreQueueScript) {
    // The two lane rows are skipped on any other PHY; the remaining rows are written in either
    // case.
    if (row.At == Where::kCx4 && !IsCx4(Handle)) continue;
    const UINT32 reg = row.At == Where::kPortBlock ? prav_port_reg(Handle, row.Register) : row.Register;
    prav_write_indexed(Handle, reg, row.Value);
  }
}

HWX_STATUS _HwxPravResetAdapter(HWX_ADAPTER_HANDLE Handle) {
  HWX_ADAPTER_STRUCTURE* adapter = _HwxHandleToStructurePtr(Handle);
  hwxdev::HwxStopAdapter(Handle);
  // Without queue support a reset is no more than a stop: neither the chip nor the PHY is reset
  // and no start follows.
  if ((adapter->InitFlags & HWX_INIT_FLAG_TXRX) == 0) return HWX_STATUS_SUCCESS;
  prav_hw* hw = _HwxPravHw(Handle);
  // With queues up, they are destroyed before the chip is reset, and the flag is cleared so that
  // start builds them anew. If the PHY is not marked reset_disable, this short route ends with the
  // start. Otherwise, and whenever no queues were up, control goes on to the PHY reset below.
  if (adapter->AdapterInitialized) {
    _HwxPravDestroyAllQueueAndHWContext(Handle);
    adapter->AdapterInitialized = FALSE;
    _HwxPravResetHw(Handle);
    if (!hw->phy.reset_disable) {
      TouchLanes(Handle);
      return hwxdev::HwxStartAdapter(Handle);
    }
  } else {
    _HwxPravResetHw(Handle);
  }
  // The pre-queue script is played only while the identification register reads its pre-queue
  // value, and before the PHY reset and the start that creates the queues.
  if (prav_read_indexed(Handle, PRAV_IDX_IDENTIFICATION) == PRAV_IDX_IDENTIFICATION_PRE_QUEUE)
    _HwxPravMacInitScriptPreQueueCreation(Handle);
  _HwxPravResetPhy(Handle);
  // Once the PHY has been reset here, the next reset of an initialised adapter can take the short
  // route.
  hw->phy.reset_disable = FALSE;
  TouchLanes(Handle);
  return hwxdev::HwxStartAdapter(Handle);
}

HWX_STATUS _HwxPravReleaseAdapter(HWX_ADAPTER_HANDLE Handle) {
  HWX_ADAPTER_STRUCTURE* adapter = _HwxHandleToStructurePtr(Handle);
  // The objects of a start that failed part-way are torn down as well.
  if ((adapter->InitFlags & HWX_INIT_FLAG_TXRX) != 0 &&
      (adapter->AdapterInitialized || Interface(Handle)->CqpBaseVirtual != nullptr)) {
    // Traffic is stopped first, then the queue objects go, then the chip is reset. All three work
    // on the device, so they stay above the unmapping.
    _HwxPravStopAdapter(Handle);
    _HwxPravDestroyAllQueueAndHWContext(Handle);
    adapter->AdapterInitialized = FALSE;
    _HwxPravResetHw(Handle);
  }
  // Also after a start that failed part-way: the records and buffers it
  // made are the adapter's until now.
  _HwxPravDestroyAllSwContextAndResource(Handle);
  if (adapter->RegisterSet != nullptr) {
    HwxUnmapAddress(adapter->RegisterSet, adapter->HardwarePhysicalAddress, PRAV_REGISTER_WINDOW);
    adapter->RegisterSet = nullptr;
  }
  // Freed last, since the hardware state and queue records used by the steps above are reached
  // through this record.
  _HwxFreeMemory(adapter->AdapterInterface, __FILE__, __LINE__);
  adapter->AdapterInterface = nullptr;
  return HWX_STATUS_SUCCESS;
}

namespace {

// The life cycle's own slots, written after the filler's rows.
using Table = HWX_NDI_FUNCTION_TABLE;
// The initialise function has two overloads; the type of the slot decides which one is bound.
constexpr HwxFillRow kLifeCycleRows[] = {
    {HwxFill<&Table::HwxFuncInitializeAdapterFunctions, _HwxPravInitAdapterFunctions>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncInitializeAdapter, _HwxPravInitializeAdapter>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncReleaseAdapter, _HwxPravReleaseAdapter>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncStartAdapter, _HwxPravStartAdapter>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncStopAdapter, _HwxPravStopAdapter>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncResetAdapter, _HwxPravResetAdapter>, kHwxEveryAdapter},
};

}  // namespace

// The flags argument is unnamed because the same slots are filled whatever the flags say.
void _HwxPravInitAdapterFunctions(HWX_ADAPTER_STRUCTURE* Adapter, UINT32) {
  _HwxPravFillAdapterFunctions(Adapter);
  _HwxApplyFillRows(Adapter->NdiFunctions, kLifeCycleRows, Adapter->HwxMacType, 0);
}
