// The 1G adapter life cycle: the family record, initialisation step by step,
// the shared code's set-up, the hardware initialisation and reset, start,
// stop, reset, release, the I/O mode, the offload defaults, the packet-buffer
// partitioning and the largest packet size.
#include "module0/tavi_i.h"

#include <algorithm>
#include <array>

#include "adapters_i.h"
#include "allocation_i.h"
#include "device_ops_i.h"
#include "device_priv_i.h"
#include "devicegen_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxmemory.h"
#include "hwx/hwxos.h"
#include "hwx/hwxpci.h"
#include "hwxpoll_i.h"
#include "slotdefaults_i.h"
#include "module0/gorv_shared_dispatch.h"
#include "module0/gorv_devices.h"
#include "module0/gorv_phy.h"
#include "module0/gorv_regs.h"
#include "module0/gorv_T121.h"
#include "module0/gorv_T121_i2c.h"
#include "module0/gorv_T121_phy.h"
#include "module0/gorv_mbx.h"
#include "module0/tavi_eeprom.h"
#include "module0/tavi_filler.h"
#include "module0/tavi_fifo.h"
#include "module0/tavi_flash.h"
#include "module0/tavi_link.h"
#include "module0/tavi_offload.h"
#include "module0/tavi_physcripts.h"
#include "module0/tavi_regs.h"
#include "module0/tavi_services.h"
#include "module0/tavi_timesync.h"

namespace {

// Applied to a virtual function's flags before they are checked or stored, so bits 31:8 are
// dropped: 0x80000012 becomes 0x12.
constexpr UINT32 kVirtualFunctionFlags = 0xFF;
// The cap that CompleteInitialization starts from. With the transmit/receive flag set,
// _HwxTaviCalculateMaxPacketSize then replaces it with a result capped at 16367.
constexpr UINT32 kLargestPacket = 16384;
// This is 16384 less the overhead of 17, so the computed cap already leaves room for it.
constexpr UINT32 kLargestComputedPacket = 16367;
constexpr UINT32 kLargestChipsetPacket = 9216;
constexpr UINT32 kLargestFastPacket = 1500;
// Taken off the packet-buffer share that limits a packet: a limit of 24576 bytes allows a packet
// of 24559.
constexpr UINT32 kPacketOverhead = 17;
constexpr UINT32 kMinimumReceivePba = 8;
// Held back from the receive share when receive gets the maximum: a FIFO of 64 KB gives receive 56
// KB.
constexpr UINT32 kFifoReserveKb = 8;
// The last type whose packet buffer is partitioned.
constexpr HWX_MAC_TYPE kLastPartitionedType = 61;

// The T115 whose shared code is set up without device initialisation.
constexpr UINT16 kShortSetupDevice = 0x1A1F;
// PHY identifiers the life cycle treats apart.
constexpr UINT32 kModePhyId = PHY_ID_M88_C90;
constexpr UINT32 kPolarityPhyId = PHY_ID_M88_CD0;
constexpr UINT32 kPoweredUpPhyId = PHY_ID_M88_DC0;
// The modes of the t125's PHY that it does not support, and that have a
// second medium.
constexpr UINT16 kModeUnsupported = 1;
constexpr std::array<UINT16, 2> kModesWithMedia = {2, 3};
// The PHY type of the chipset parts' 10/100 PHY.
constexpr gorv_phy_type kFastPhy = gorv_phy_pqr;

// The power-management capability and the configuration header's size.
constexpr UINT8 kPowerManagementCapability = 0x01;
// 64 dwords are 256 bytes, the whole conventional configuration space. Capabilities lie above the
// standard 64-byte header, so a shorter read would leave the capability search with nothing to
// walk.
constexpr UINT32 kHeaderDwords = 64;

// Start leaves the hardware alone when bits 31:24 of the flags are none or
// exactly these.
constexpr UINT32 kStartFlagsShift = 24;
// Compared with the whole top byte for equality, not bit by bit: 0x80 skips the hardware
// initialisation, 0xC0 does not.
constexpr std::array<UINT32, 3> kStartWithoutHardwareInit = {0x00, 0x80, 0xD0};

// Waits.
constexpr UINT32 kStopMilliseconds = 500;
constexpr UINT32 kReleaseStopMilliseconds = 10;
constexpr UINT32 kResetMilliseconds = 5;
constexpr UINT32 kReloadMilliseconds = 10;
// Each try waits one millisecond, so an undetectable PHY holds up the reset for at least a second.
constexpr UINT32 kVnqPhyDetectTries = 1000;
constexpr UINT32 kDefaultAllocation = 0xFFFFFFFF;
constexpr UINT32 kResetOffloads = 0x50;
constexpr UINT32 kChipsetFlashWindow = 160;
constexpr UINT32 kT130CtrlExtBytes = 8;

// The text goes through "%s" so that a percent sign in a message is printed and not taken as a
// format.
void Trace(UINT32 mask, const CHAR* text) { HwxMaskedDebugPrint(mask, "%s", text); }
void Attach(const CHAR* text) { Trace(HWX_DEBUG_MASK_ADAPTER_ATTACH, text); }
void StartReset(const CHAR* text) { Trace(HWX_DEBUG_MASK_START_RESET, text); }
void Release(const CHAR* text) { Trace(HWX_DEBUG_MASK_RELEASE, text); }

BOOLEAN IsHandleValid(HWX_ADAPTER_HANDLE handle) {
  return _HwxIsHandleValidFunc(handle, __FILE__, __LINE__);
}

// Gives null when the allocation fails, which the caller must check. The memory is only cast: no
// constructor runs, and nothing is cleared here, so zeroed contents rest on _HwxAllocateMemory.
template <typename Record>
Record* AllocateZeroed(UINT32 count = 1) {
  return static_cast<Record*>(_HwxAllocateMemory(count * sizeof(Record), __FILE__, __LINE__));
}

// Takes the pointer by reference so that the owner's own field becomes null. A null field is
// accepted, which lets release run after a partial initialisation or a second time.
template <typename Record>
void FreeAndClear(Record*& record) {
  if (record != nullptr) _HwxFreeMemory(record, __FILE__, __LINE__);
  record = nullptr;
}

// Clears the caller's field like FreeAndClear, so an address that was never mapped, or is already
// unmapped, is passed over.
void Unmap(void*& address, HWX_PHYSICAL_ADDRESS physical, UINT32 length) {
  if (address != nullptr) HwxUnmapAddress(address, physical, length);
  address = nullptr;
}

// The status is dropped and the value starts at 0, so a read that stores nothing is seen by
// callers as a register of 0.
UINT32 ReadRegister(HWX_ADAPTER_HANDLE handle, HWX_REGISTER reg) {
  UINT32 value = 0;
  hwxdev::HwxReadMacRegister32(handle, reg, &value);
  return value;
}

// Clears first and sets second, so a bit named in both ends up set. A register of 0x1F with clear
// 0x0F and set 0x02 becomes 0x12; a clear of 0 only adds bits.
void UpdateRegister(HWX_ADAPTER_HANDLE handle, HWX_REGISTER reg, UINT32 clear, UINT32 set) {
  hwxdev::HwxWriteMacRegister32(handle, reg, (ReadRegister(handle, reg) & ~clear) | set);
}

// The address is printed as two 32-bit halves because each %08X takes 32 bits: 0x1F0000000 appears
// as 0x00000001'F0000000.
void PrintAddress(const CHAR* what, UINT64 address) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ADAPTER_ATTACH, "%s = 0x%08X'%08X\n", what,
                      static_cast<UINT32>(address >> 32), static_cast<UINT32>(address));
}

// The power state in the power-management capability's control word; 0
// when the capability cannot be found.
UINT32 PowerState(const HWX_DEVICE_LOCATION& location) {
  std::array<UINT32, kHeaderDwords> header{};
  if (HwxGetPciDeviceInformation(location, header.data(), kHeaderDwords) != HWX_STATUS_SUCCESS)
    return 0;
  UINT32 offset = 0;
  if (HwxFindPciCapability(reinterpret_cast<const UINT8*>(header.data()),
                           kPowerManagementCapability, &offset) == nullptr)
    return 0;
  UINT32 control = 0;
  // The configuration read takes a dword index, not a byte offset, hence the division by 4: byte
  // offset 0x44 is dword 17. If the read stores nothing, control stays 0 and the device counts as
  // fully powered.
  HwxReadPciConfig32(location, (offset + TAVI_PMCSR_OFFSET) / 4, &control);
  return control & TAVI_POWER_STATE_MASK;
}

void FillDispatchTable(HWX_ADAPTER_STRUCTURE* adapter, UINT32 flags) {
  Attach("Setting up default function mappings ...\n");
  _HwxTaviInitAdapterFunctions(adapter, flags);
}

// The window takes over the registers: the flags say so from now on.
HWX_STATUS FillForWindow(HWX_ADAPTER_STRUCTURE* adapter, UINT32 flags) {
  // The flags are stored before the table is filled, because the caller may just have switched
  // them to the window and later steps read InitFlags from the adapter. A device that then does
  // not support this access fails initialisation, as there is no further path to fall back on.
  adapter->InitFlags = flags;
  FillDispatchTable(adapter, flags);
  return hwxdev::HwxIsPciCsrSupported(adapter) ? HWX_STATUS_SUCCESS : HWX_STATUS_ADAPTER_INIT_FAILED;
}

// The path the registers take, the dispatch table filled for it; a window
// that does not answer ends initialisation.
HWX_STATUS ChooseRegisterPath(HWX_ADAPTER_STRUCTURE* adapter, UINT32* flags) {
  // Port I/O was asked for but the device has no I/O address. The port bit is exchanged for the
  // window bit, as the two are refused together at the start of initialisation.
  if ((*flags & HWX_TAVI_INIT_FLAG_PORT_IO) && adapter->HardwareIoAddress == 0) {
    Attach("Device could not get PortIO address, try CSR via PCI I/O access.\n");
    *flags = (*flags & ~HWX_TAVI_INIT_FLAG_PORT_IO) | HWX_TAVI_INIT_FLAG_CSR_WINDOW;
    return FillForWindow(adapter, *flags);
  }
  // The window was forced by the caller; the memory and I/O addresses were not even looked up in
  // that case.
  if (*flags & HWX_TAVI_INIT_FLAG_CSR_WINDOW) return FillForWindow(adapter, *flags);
  // The ordinary case: the registers are mapped and the flags stay as they were stored, so only
  // the table has to be filled.
  if (adapter->RegisterSet != nullptr) {
    FillDispatchTable(adapter, *flags);
    return HWX_STATUS_SUCCESS;
  }
  Attach("Device could not get mapped memory address, try CSR via PCI I/O access.\n");
  *flags |= HWX_TAVI_INIT_FLAG_CSR_WINDOW;
  // The flags belong to the caller, so the window bit just added also reaches
  // _HwxTaviInitializeSharedCode, which chooses its set-up by it.
  return FillForWindow(adapter, *flags);
}

// The t125's PHY mode decides its media; mode 1 is not supported.
HWX_STATUS SetUpT125Media(HWX_ADAPTER_STRUCTURE* adapter) {
  // Only this PHY has the mode register read below; any other PHY keeps its media. The identifier
  // must already be known, so this runs after the shared code's set-up.
  if (_HwxTaviSharedCode(adapter)->phy.id != kModePhyId) return HWX_STATUS_SUCCESS;
  UINT16 value = 0;
  hwxdev::HwxReadPhyRegister16Ex(adapter, GORV_M88_MODE_PAGE, GORV_M88_MODE_REG, &value);
  const UINT16 mode = (value >> GORV_M88_MODE_SHIFT) & GORV_M88_MODE_MASK;
  if (mode == kModeUnsupported) return HWX_STATUS_PHY_MODE_NOT_SUPPORTED;
  // Modes 2 and 3 are handed on as the media to select. Mode 0, or one above 3, is accepted and
  // changes nothing.
  if (std::find(kModesWithMedia.begin(), kModesWithMedia.end(), mode) != kModesWithMedia.end())
    return _HwxTaviSetCurrentMediaType(adapter, mode);
  return HWX_STATUS_SUCCESS;
}

// The defaults go into the adapter's record first and are then copied into the shared code's form.
// Calling the two the other way round would hand the shared code the previous settings.
void SetAndMapLinkSettings(HWX_ADAPTER_STRUCTURE* adapter) {
  _HwxTaviSetDefaultLinkSettings(adapter, &adapter->LinkSettings);
  _HwxTaviMapLinkSettingsToShared(&adapter->LinkSettings, _HwxTaviSharedCode(adapter));
}

HWX_STATUS SetUpLink(HWX_ADAPTER_STRUCTURE* adapter, UINT32 flags) {
  if (flags & HWX_TAVI_INIT_FLAG_TXRX) {
    // The t125 settles its media before the default link settings are chosen, and an unsupported
    // mode ends initialisation before any settings are written.
    if (adapter->HwxMacType == HWX_MAC_TYPE_TAVI_T125) {
      const HWX_STATUS status = SetUpT125Media(adapter);
      if (status != HWX_STATUS_SUCCESS) return status;
    }
    SetAndMapLinkSettings(adapter);
    if (HwxTaviIsChipsetLan(adapter->HwxMacType)) {
      UINT32 words = 0;
      hwxdev::HwxGetEepromSize(adapter, &words);
    }
    return HWX_STATUS_SUCCESS;
  }
  SetAndMapLinkSettings(adapter);
  return HWX_STATUS_SUCCESS;
}

void IdentifyFlash(HWX_ADAPTER_STRUCTURE* adapter, UINT32 flags) {
  HWX_FLASH_INFORMATION& flash = adapter->FlashInfo;
  // _HwxTaviInitializeAdapter adds the flash flag whenever transmit/receive is asked for, so the
  // branch that skips identification serves only the reduced initialisations.
  if (flags & HWX_TAVI_INIT_FLAG_FLASH) {
    Attach("FLASH init specified. Detecting FLASH registers\n");
    _HwxTaviSerialFlashDetectRegisters(adapter);
    _HwxTaviFlswFlashDetectRegisters(adapter);
    UINT32 size = 0;
    _HwxTaviGetFlashSize(adapter, &size);
    if (adapter->HwxMacType == HWX_MAC_TYPE_TAVI_T126) _HwxT126InitFlashFunctions(adapter);
    return;
  }
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ADAPTER_ATTACH,
                      "Skipping flash identification. FLASH BAR = 0x%08X'%08X.\n",
                      static_cast<UINT32>(flash.FlashAddress >> 32),
                      static_cast<UINT32>(flash.FlashAddress));
  // The record is emptied so that no later step takes the flash as identified. FlashAddress is
  // kept, and TraceResources still prints it.
  flash.FlashId = 0;
  flash.UsableFlashSize = 0;
  flash.ActualFlashSize = 0;
  flash.MappedFlashAddress = nullptr;
  flash.FlashWritePercentage = 0;
}

// A failed allocation is the caller's to release, as every later failure.
HWX_STATUS AllocateQueueRecords(HWX_ADAPTER_STRUCTURE* adapter, UINT32 flags) {
  // The counts come first because both arrays are sized by them.
  _HwxTaviDetermineQueueCounts(adapter, flags);
  HWX_GORV_INTERFACE* tavi = _HwxTaviInterface(adapter);
  tavi->TxControl = AllocateZeroed<GORV_TX_CONTROL_STRUCT>(tavi->NumberOfTxQueues);
  tavi->RxControl = AllocateZeroed<GORV_RX_CONTROL_STRUCT>(tavi->NumberOfRxQueues);
  // One array may exist while the other is null. Both pointers are already in the family record,
  // so FreeResources frees the one and passes over the other.
  return tavi->TxControl != nullptr && tavi->RxControl != nullptr
             ? HWX_STATUS_SUCCESS
             : HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
}

void TraceResources(const HWX_ADAPTER_STRUCTURE* adapter) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ADAPTER_ATTACH, "PCI-X mode: %d\n", adapter->IsPciXMode);
  PrintAddress("Memory BAR", adapter->HardwarePhysicalAddress);
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ADAPTER_ATTACH, "I/O BAR = 0x%04X\n",
                      adapter->HardwareIoAddress);
  PrintAddress("Flash BAR", adapter->FlashInfo.FlashAddress);
}

HWX_STATUS SetUpTransmitReceive(HWX_ADAPTER_STRUCTURE* adapter) {
  _HwxTaviSetDriverLoadedBit(adapter, TRUE);
  Attach("TXRX init flag specified. Repartitioning FIFO\n");
  // Partitioning 0 means the split by MAC type. The call also recomputes MaxPacketSize, replacing
  // the value CompleteInitialization has just set.
  _HwxTaviPartitionFifo(adapter, 0);
  if (adapter->HwxMacType == HWX_MAC_TYPE_TAVI_T130) {
    Attach("Storing EXT Status register for Leskar loopback restoration\n");
    // The adapter owns this block and FreeResources frees it. The saved register value fills its
    // first four bytes.
    adapter->DeviceSpecific = _HwxAllocateMemory(kT130CtrlExtBytes, __FILE__, __LINE__);
    if (adapter->DeviceSpecific == nullptr) return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
    *static_cast<UINT32*>(adapter->DeviceSpecific) = ReadRegister(adapter, GORV_CTRL_EXT);
  }
  // The capabilities must be known before the defaults, because _HwxTaviInitOffloadDefaults sets
  // up only what HwxIsOffloadCapable reports.
  _HwxTaviInitializeOffloadCapabilities(adapter);
  _HwxTaviInitOffloadDefaults(adapter);
  if (adapter->HwxMacType == HWX_MAC_TYPE_TAVI_T125) {
    _HwxTaviSetMphyGbeMode(adapter);
    // A read-modify-write that wakes the PHY and leaves the other control bits alone. With the
    // standard MII power-down bit 0x0800, a control value of 0x1940 is written back as 0x1140.
    UINT16 control = 0;
    hwxdev::HwxReadPhyRegister16(adapter, GORV_PHY_CONTROL, &control);
    hwxdev::HwxWritePhyRegister16(adapter, GORV_PHY_CONTROL, control & ~GORV_MII_CR_POWER_DOWN);
  }
  return HWX_STATUS_SUCCESS;
}

// The t126 and t127 of revision 0: the interrupt vector registers must read
// 0, and the write-back thresholds of queue 0 are 2.
void CheckT126Revision0(HWX_ADAPTER_STRUCTURE* adapter) {
  struct VectorCheck {
    HWX_REGISTER Register;
    const CHAR* Message;
  };
  constexpr VectorCheck kChecks[] = {
      {GORV_IVAR0, "[MDRK WO]  IVAR0 not set to 0\n"},
      {GORV_IVAR1, "[MDRK WO]  IVAR1 not set to 0\n"},
      {GORV_IVAR_MISC, "[MDRK WO]  MISC IVAR_MISC not set to 0\n"},
  };
  UpdateRegister(adapter, GORV_GPIE_T126, 0, GORV_GPIE_T126_WORKAROUND);
  // A vector register that is not 0 is only traced; nothing is corrected and the reset does not
  // fail.
  for (const VectorCheck& check : kChecks)
    if (ReadRegister(adapter, check.Register) != 0) StartReset(check.Message);
  // The threshold field is cleared before 2 is put in, as merely setting bits would mix 2 with the
  // old threshold. The rest of each queue's control register is kept.
  for (const HWX_REGISTER reg : {GORV_TXDCTL_T126_Q0, GORV_RXDCTL_T126_Q0})
    UpdateRegister(adapter, reg, GORV_DCTL_WTHRESH_MASK, GORV_DCTL_WTHRESH_2);
}

// The register work that has to follow a reset, chosen by MAC type. _HwxTaviResetAdapter calls it
// after the start, since the hardware reset made during the start could undo these writes.
void AfterReset(HWX_ADAPTER_STRUCTURE* adapter) {
  const HWX_MAC_TYPE type = adapter->HwxMacType;
  if (type == HWX_MAC_TYPE_TAVI_T130) {
    StartReset("Zeroing HRK-Q FIFO by writing zeroes through all of it\n");
    // Registers are four bytes apart and the last one is included, so (LAST - START) / 4 + 1
    // writes are made.
    for (HWX_REGISTER reg = GORV_FIFO_T130_START; reg <= GORV_FIFO_T130_LAST; reg += 4)
      hwxdev::HwxWriteMacRegister32(adapter, reg, 0);
  }
  // The PCS control is changed only when the link mode bits in the extended control register show
  // SGMII; a T123 in another mode keeps its value.
  if (type == HWX_MAC_TYPE_TAVI_T123 &&
      (ReadRegister(adapter, GORV_CTRL_EXT) & GORV_CTRL_EXT_LINK_MODE_SGMII))
    UpdateRegister(adapter, GORV_PCS_LCTL, GORV_PCS_LCTL_T123_RESET_CLEAR,
                   GORV_PCS_LCTL_T123_RESET_SET);
  if (type == HWX_MAC_TYPE_TAVI_VNQ || type == HWX_MAC_TYPE_TAVI_VNQ7) {
    StartReset("ResetAdapter: Disabling K1\n");
    _HwxTaviConfigureK1(adapter, FALSE);
  }
  if (HwxTaviIsSinglePortPart(type) && adapter->VendorInfo.Revision == 0)
    CheckT126Revision0(adapter);
}

// Partitioning by type: the receive share in kilobytes and its message.
struct DefaultPartition {
  // First and Last are both included and compared as numbers, so a row covers whatever lies
  // between them in the order of HWX_MAC_TYPE, whatever the names suggest.
  HWX_MAC_TYPE First;
  HWX_MAC_TYPE Last;
  UINT32 ReceiveKb;
  // Only a trace text. The transmit figure in it is never written to the hardware, so a change to
  // ReceiveKb needs the message changed by hand.
  const CHAR* Message;
};
// The first row that contains the type wins. A type in no row keeps the partition the hardware
// already has, so a new type needs a row only if that default does not suit it.
constexpr std::array<DefaultPartition, 12> kDefaultPartitions = {{
    {HWX_MAC_TYPE_TAVI_T104, HWX_MAC_TYPE_TAVI_T104, 40, "Setting PBA to 40k Rx, 24k TX.\n"},
    {HWX_MAC_TYPE_TAVI_T105, HWX_MAC_TYPE_TAVI_T101, 40, "Setting PBA to 40k Rx, 24k TX.\n"},
    {HWX_MAC_TYPE_TAVI_T102, HWX_MAC_TYPE_TAVI_T102, 40, "Setting PBA to 40k Rx, 24k TX.\n"},
    {HWX_MAC_TYPE_TAVI_T108, HWX_MAC_TYPE_TAVI_T108, 24, "Setting PBA to 24k Rx, 16k TX.\n"},
    {HWX_MAC_TYPE_TAVI_T111, HWX_MAC_TYPE_TAVI_T111, 32, "Setting PBA to 32k Rx, 16k TX.\n"},
    {HWX_MAC_TYPE_TAVI_T130, HWX_MAC_TYPE_TAVI_T130, 32, "Setting PBA to 32k Rx, 16k TX.\n"},
    {HWX_MAC_TYPE_TAVI_T121, HWX_MAC_TYPE_TAVI_T121, 32, "Setting PBA to 32k Rx, 16k TX.\n"},
    {HWX_MAC_TYPE_TAVI_T113, HWX_MAC_TYPE_TAVI_T113, 16, "Setting PBA to 16k Rx, 16k TX.\n"},
    {HWX_MAC_TYPE_TAVI_T114, HWX_MAC_TYPE_TAVI_T114, 20, "Setting PBA to 20k Rx, 20k TX.\n"},
    {HWX_MAC_TYPE_TAVI_JSH4, HWX_MAC_TYPE_TAVI_JSH4, 10,
     "Setting PBA to 10k Rx, 10k TX - enabling ERT @ 2k segments\n"},
    {HWX_MAC_TYPE_TAVI_VNQ7, HWX_MAC_TYPE_TAVI_VNQ_WKR, 18, "Setting PBA to 18k Rx, 14k TX.\n"},
    {HWX_MAC_TYPE_TAVI_VNQ_WKS, HWX_MAC_TYPE_TAVI_VNQ_WKS, 19, "Setting PBA to 19k Rx, 13k TX.\n"},
}};
// The jsh5 and jsh6 enable the early-receive threshold first.
constexpr DefaultPartition kEarlyReceivePartition = {
    HWX_MAC_TYPE_TAVI_JSH5, HWX_MAC_TYPE_TAVI_JSH6, 6,
    "Setting PBA to 6k Rx, 18k TX - enabling ERT @ 2k segments\n"};

// Writes the whole register, with the receive kilobytes in the low bits and 0 above them.
// _HwxTaviCalculateMaxPacketSize reads the register back to learn both shares.
void SetPba(HWX_ADAPTER_HANDLE handle, UINT32 receiveKb) {
  hwxdev::HwxWriteMacRegister32(handle, GORV_PBA, receiveKb);
}

// The two special cases are tested before the table: the T106 depends on its I/O BAR, and the
// early-receive types need a second register. Neither has a row in the table.
void PartitionByType(HWX_ADAPTER_STRUCTURE* adapter) {
  const HWX_MAC_TYPE type = adapter->HwxMacType;
  if (type == HWX_MAC_TYPE_TAVI_T106) {
    // The T106 generation is partitioned only where it has an I/O BAR.
    if (adapter->HardwareIoAddress == 0) return;
    StartReset("Setting PBA to 40k Rx, 24k TX.\n");
    SetPba(adapter, 40);
    return;
  }
  if (type >= kEarlyReceivePartition.First && type <= kEarlyReceivePartition.Last) {
    // _HwxTaviCalculateMaxPacketSize reads this threshold back. Where it limits packets by the
    // partition, a threshold other than 0 keeps the small receive share of 6 KB from being the
    // limit.
    hwxdev::HwxWriteMacRegister32(adapter, GORV_ERT, GORV_ERT_2K_SEGMENTS);
    StartReset(kEarlyReceivePartition.Message);
    SetPba(adapter, kEarlyReceivePartition.ReceiveKb);
    return;
  }
  const auto* row =
      std::find_if(kDefaultPartitions.begin(), kDefaultPartitions.end(),
                   [&](const DefaultPartition& r) { return type >= r.First && type <= r.Last; });
  if (row == kDefaultPartitions.end()) {
    StartReset("PBA no match for mactype, leaving at default.\n");
    return;
  }
  StartReset(row->Message);
  SetPba(adapter, row->ReceiveKb);
}

void PartitionForMaximum(HWX_ADAPTER_STRUCTURE* adapter) {
  const UINT32 size = _HwxTaviGetFifoSize(adapter);
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_START_RESET, "Part has a 0x%08x sized FIFO\n", size);
  // Has to be caught before the subtraction below: 0 / 1024 - 8 in unsigned arithmetic would give
  // 0xFFFFFFF8 as the receive share.
  if (size == 0) {
    StartReset("ERROR: FIFO Size not set in _HwxTaviGetFifoSize, not changing PBA\n");
    return;
  }
  // The size is in bytes and the register in kilobytes: 65536 / 1024 - 8 gives 56 for receive and
  // leaves 8 for transmit.
  const UINT32 receiveKb = size / 1024 - kFifoReserveKb;
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_START_RESET, "Setting PBA to 0x%08x RX Max\n", receiveKb);
  SetPba(adapter, receiveKb);
}

// Initialisation's tail after the shared code is set up.
HWX_STATUS CompleteInitialization(HWX_ADAPTER_STRUCTURE* adapter, UINT32 flags) {
  // Each failure below returns at once and leaves what was allocated in the adapter's records,
  // from where _HwxTaviReleaseAdapter gives it back.
  _HwxTaviGetBusInfo(adapter);
  HWX_STATUS status = SetUpLink(adapter, flags);
  if (status != HWX_STATUS_SUCCESS) return status;
  IdentifyFlash(adapter, flags);
  status = AllocateQueueRecords(adapter, flags);
  if (status != HWX_STATUS_SUCCESS) return status;
  TraceResources(adapter);
  // This stands as the final value only without the transmit/receive flag; with it, the
  // partitioning in SetUpTransmitReceive computes the size again.
  adapter->MaxPacketSize = std::min(kLargestPacket, HwxGetMaximumContiguousAllocationSize());
  if (flags & HWX_TAVI_INIT_FLAG_TXRX) {
    status = SetUpTransmitReceive(adapter);
    if (status != HWX_STATUS_SUCCESS) return status;
  }
  if (adapter->HwxMacType == HWX_MAC_TYPE_TAVI_T125) adapter->IsSocDevice = TRUE;
  return HWX_STATUS_SUCCESS;
}

// The shared code's set-up for a full initialisation through the window on
// the per-port-section types: the generic tables before the family's
// operations, so that the family's init_params slots stay filled.
void SetUpSharedCodeThroughWindow(gorv_hw* hw) {
  gorv_setup_init_funcs(hw, true);
  gorv_init_mac_ops_generic(hw);
  gorv_init_phy_ops_generic(hw);
  gorv_init_nvm_ops_generic(hw);
  gorv_init_mbx_ops_generic(hw);
  gorv_init_function_pointers_T121(hw);
  // The four init_params calls come last because they work through the operation slots that the
  // calls above have filled.
  gorv_init_mac_params(hw);
  gorv_init_nvm_params(hw);
  gorv_init_phy_params(hw);
  gorv_init_mbx_params(hw);
}

// The T115 of the shortened set-up.
void SetUpShortSharedCode(gorv_hw* hw, UINT32 flags) {
  gorv_setup_init_funcs(hw, false);
  gorv_init_mac_params(hw);
  if (flags & HWX_TAVI_INIT_FLAG_NVM) _HwxTaviInitNvmParams(hw);
  // Without transmit/receive the PHY is left alone, so its identifier and its operations are not
  // set up here.
  if ((flags & HWX_TAVI_INIT_FLAG_TXRX) == 0) return;
  gorv_init_phy_params(hw);
  // Cleared after gorv_init_phy_params, which may install them, and before the identifier is read,
  // so that the read finds no acquire or release hook to call.
  hw->phy.ops.acquire = nullptr;
  hw->phy.ops.release = nullptr;
  gorv_get_phy_id(hw);
  // The choice depends on the identifier read just above, so it cannot be moved ahead of that
  // call.
  if (hw->phy.id == kPolarityPhyId) hw->phy.ops.check_polarity = gorv_check_polarity_m88;
}

void InstallLenientSoftwareFlag(gorv_hw* hw) {
  hw->phy.ops.acquire = gorv_acquire_swflag_jsh4lan_jx;
  hw->phy.ops.release = gorv_release_swflag_jsh4lan_jx;
}

void FreeResources(HWX_ADAPTER_STRUCTURE* adapter) {
  HWX_GORV_INTERFACE* tavi = _HwxTaviInterface(adapter);
  Release("Freeing tx/rx resources\n");
  // The queues' resources go before TxControl and RxControl, so that these two calls still find
  // the per-queue records.
  _HwxTaviFreeTransmitResources(adapter);
  _HwxTaviFreeReceiveResources(adapter);
  FreeAndClear(adapter->FiveTupleInfo.FilterInfo);
  FreeAndClear(tavi->TxControl);
  FreeAndClear(tavi->RxControl);
  Release("Unmapping registerset and flash\n");
  Unmap(adapter->RegisterSet, adapter->HardwarePhysicalAddress, HWX_TAVI_REGISTER_WINDOW);
  // The chipset parts pass a fixed length for their flash window; the others pass the usable size
  // that identification stored.
  const UINT32 flashBytes = HwxTaviIsChipsetLan(adapter->HwxMacType)
                                ? kChipsetFlashWindow
                                : adapter->FlashInfo.UsableFlashSize;
  Unmap(adapter->FlashInfo.MappedFlashAddress, adapter->FlashInfo.FlashAddress, flashBytes);
  // The local pointer to the family record is dead after this line, so nothing below may use it.
  // The cleared field also makes a second release stop at its null test.
  FreeAndClear(adapter->AdapterInterface);
  if (adapter->IpSecInfo.SaInfo != nullptr) {
    FreeAndClear(adapter->IpSecInfo.SaInfo);
    Release("Freed up IpSec SA Info structures.\n");
  }
  FreeAndClear(adapter->DeviceSpecific);
  // An offset other than 0 marks the window's record, and with it the spin lock, as in use.
  // Resetting the whole record afterwards keeps a repeated release from freeing the lock twice.
  if (adapter->PciCsrIoInfo.PciIoAddrOffset != 0) {
    HwxFreeSpinLock(&adapter->PciCsrIoInfo.SpinLock);
    adapter->PciCsrIoInfo = HWX_PCI_CSR_IO_MODE_INFORMATION{};
  }
}

using Table = HWX_NDI_FUNCTION_TABLE;

// The life cycle's own slots: written before the filler's rows, which write
// other slots but for the virtual function's reset.
constexpr HwxFillRow kLifeCycleRows[] = {
    {HwxFill<&Table::HwxFuncInitializeAdapter, _HwxTaviInitializeAdapter>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncReleaseAdapter, _HwxTaviReleaseAdapter>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncStartAdapter, _HwxTaviStartAdapter>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncStopAdapter, _HwxTaviStopAdapter>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncResetAdapter, _HwxTaviResetAdapter>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncSetIoMode, _HwxTaviSetIoMode>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncCalculateMaxPacketSize, _HwxTaviCalculateMaxPacketSize>,
     kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncInitializeAdapterFunctions, _HwxTaviInitAdapterFunctions>,
     kHwxEveryAdapter},
};

}  // namespace

// ---------------------------------------------------------------------------
// Initialisation.

HWX_STATUS _HwxTaviInitializeAdapter(HWX_DEVICE_LOCATION Location, void* DeviceInfo,
                                     HWX_ADAPTER_HANDLE* Handle, UINT32 InitFlags) {
  // The order matters throughout: the arguments are checked, the family record is allocated, the
  // MAC type is identified, a path to the registers is chosen, and only then is the shared code
  // set up. The steps after identification depend on the MAC type, and those after the path on
  // working registers.
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Entering _HwxTaviInitializeAdapter\n");
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Device %p, handle %p, flags 0x%08x\n", DeviceInfo,
                      static_cast<void*>(Handle), InitFlags);
  if (Handle == nullptr || DeviceInfo == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const auto* device = static_cast<const HWX_DEVICE*>(DeviceInfo);
  UINT32 flags = InitFlags;
  // The mask is applied before the conflict test below, so that test sees only the flags a virtual
  // function keeps.
  if (_HwxTaviIsVirtualFunction(device->DeviceId)) flags &= kVirtualFunctionFlags;
  if (!IsHandleValid(*Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  // The window and port I/O are two exclusive ways to the registers, so asking for both is refused
  // instead of one being preferred.
  if ((flags & HWX_TAVI_INIT_FLAG_CSR_WINDOW) && (flags & HWX_TAVI_INIT_FLAG_PORT_IO))
    return HWX_STATUS_INVALID_PARAMETER;
  HWX_ADAPTER_STRUCTURE* adapter = _HwxHandleToStructurePtr(*Handle);
  adapter->InitFlags = flags;

  adapter->AdapterInterface = AllocateZeroed<HWX_GORV_INTERFACE>();
  if (adapter->AdapterInterface == nullptr) {
    Attach("Failed to allocate memory for adapter interface\n");
    return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
  }
  // A failure from here on leaves the record to the caller's release, which
  // must reach this family's release to give it back.
  adapter->NdiFunctions.HwxFuncReleaseAdapter = _HwxTaviReleaseAdapter;
  // Fills in the MAC type, on which the steps below and the dispatch table depend; a device it
  // does not recognise goes no further.
  if (!_HwxTaviSetMacIdFromPci(adapter)) {
    Attach("Device appears to not be a supported 1gb device\n");
    return HWX_STATUS_ADAPTER_INIT_FAILED;
  }
  // Any state other than 0 ends initialisation here, D1 and D2 as well as D3. PowerState also
  // gives 0 when the state cannot be read, in which case initialisation goes on.
  if (adapter->HwxMacType == HWX_MAC_TYPE_TAVI_VNQ_WKR && PowerState(Location) != 0) {
    Attach("Resources not available - D3 state\n");
    return HWX_STATUS_PCI_DEVICE_IN_D3;
  }
  if (flags & HWX_TAVI_INIT_FLAG_PCI_COMMAND) {
    Attach("Setting up command register through PCI\n");
    _HwxSetUpCommandRegister(&Location,
                             HwxOsSupportsIoMode() && adapter->HwxMacType > HWX_MAC_TYPE_TAVI_T104);
  }
  if (flags & HWX_TAVI_INIT_FLAG_CSR_WINDOW) {
    Attach("Access to the CSR via PCI I/O Configuration Space is forced\n");
  } else {
    // All three lookups finish before the path is chosen, because ChooseRegisterPath judges by
    // RegisterSet and HardwareIoAddress.
    _HwxTaviGetMemoryAddress(adapter, device, &adapter->RegisterSet,
                             &adapter->HardwarePhysicalAddress);
    _HwxGenericGetIoAddress(adapter, device, &adapter->HardwareIoAddress);
    _HwxTaviGetMsixAddress(adapter, device);
  }
  // The flags go in by address because falling back to the window changes them for the steps that
  // follow.
  HWX_STATUS status = ChooseRegisterPath(adapter, &flags);
  if (status != HWX_STATUS_SUCCESS) return status;

  // Comes after the choice of path, so that the dispatch table is filled and the registers can be
  // reached.
  _HwxTaviDetectFlash(adapter, device);
  hwxdev::HwxInitializeOtp(adapter);

  HWX_GORV_INTERFACE* tavi = _HwxTaviInterface(adapter);
  tavi->HwStats = gorv_hw_stats{};
  gorv_hw* hw = &tavi->Shared;
  hw->hw_addr = static_cast<UINT8*>(adapter->RegisterSet);
  // Besides leading the shared code back to the adapter, this pointer tells _HwxTaviReleaseAdapter
  // that initialisation got this far; while it is null, release does not touch the hardware.
  hw->back = adapter;
  hw->io_base = adapter->HardwareIoAddress;
  hw->mac.get_link_status = false;
  std::fill(std::begin(hw->mac.addr), std::end(hw->mac.addr), UINT8{0});

  // _HwxTaviStartAdapter returns early for an adapter that is not marked stopped, so without this
  // the first start would do nothing.
  adapter->AdapterStopped = TRUE;
  // Transmit/receive implies flash identification. The addition is stored as well, so that
  // InitFlags agrees with the local flags.
  if (flags & HWX_TAVI_INIT_FLAG_TXRX) {
    flags |= HWX_TAVI_INIT_FLAG_FLASH;
    adapter->InitFlags = flags;
  }
  // On the chipset parts the flash is mapped before the shared code's set-up, whose NVM steps come
  // next; a failure ends initialisation before them.
  if (HwxTaviIsChipsetLan(adapter->HwxMacType) &&
      (flags & (HWX_TAVI_INIT_FLAG_NVM | HWX_TAVI_INIT_FLAG_TXRX))) {
    status = _HwxTaviMapAndIdFlash(adapter);
    if (status != HWX_STATUS_SUCCESS) return status;
  }
  // The result needs no test, as the function returns success on every path.
  _HwxTaviInitializeSharedCode(adapter, flags);
  return CompleteInitialization(adapter, flags);
}

HWX_STATUS _HwxTaviInitializeSharedCode(HWX_ADAPTER_STRUCTURE* Adapter, UINT32 InitFlags) {
  gorv_hw* hw = _HwxTaviSharedCode(Adapter);
  const HWX_MAC_TYPE type = Adapter->HwxMacType;
  // Chosen by device identifier and not by MAC type, so another device of the same type takes the
  // full set-up below.
  if (Adapter->VendorInfo.Device == kShortSetupDevice) {
    SetUpShortSharedCode(hw, InitFlags);
  } else {
    // Set before the set-up calls, so that a PHY reset disabled by the caller is already disabled
    // when they run.
    if ((InitFlags & HWX_TAVI_INIT_FLAG_PHY_RESET) == 0) {
      Attach("Disabling phy reset due to no unload driver init flag\n");
      hw->phy.reset_disable = true;
    }
    // Without transmit/receive the shared code is set up without touching the device, which is
    // what the false argument asks for. The PHY operations are then chosen by hand, except on the
    // chipset parts.
    if ((InitFlags & HWX_TAVI_INIT_FLAG_TXRX) == 0) {
      gorv_setup_init_funcs(hw, false);
      gorv_init_mac_params(hw);
      if (InitFlags & HWX_TAVI_INIT_FLAG_NVM) _HwxTaviInitNvmParams(hw);
      if (!HwxTaviIsChipsetLan(type)) _HwxTaviInitPhyWithoutReset(Adapter);
    } else if ((InitFlags & HWX_TAVI_INIT_FLAG_CSR_WINDOW) && HwxTaviHasPortSections(type)) {
      SetUpSharedCodeThroughWindow(hw);
    } else {
      gorv_setup_init_funcs(hw, true);
    }
  }
  // Must follow the set-up on each of the paths above, as that set-up may fill the same two slots
  // and would replace these functions.
  if (HwxTaviIsChipsetLan(type)) InstallLenientSoftwareFlag(hw);
  return HWX_STATUS_SUCCESS;
}

void _HwxTaviInitPhyWithoutReset(HWX_ADAPTER_STRUCTURE* Adapter) {
  gorv_hw* hw = _HwxTaviSharedCode(Adapter);
  gorv_get_phy_id(hw);
  hw->phy.ops.read_i2c_byte = gorv_read_i2c_byte_generic;
  hw->phy.ops.write_i2c_byte = gorv_write_i2c_byte_generic;
  hw->phy.ops.acquire = gorv_acquire_phy_T121;
  hw->phy.ops.release = gorv_release_phy_T121;
  hw->phy.ops.commit = gorv_phy_sw_reset_generic;
  // Decided once and used three times: for the reset function, for the SGMII bit in the extended
  // control register, and for the register access chosen below.
  const bool sgmii = gorv_sgmii_active_T121(hw);
  hw->phy.ops.reset = sgmii ? gorv_phy_hw_reset_sgmii_T121 : gorv_phy_hw_reset_generic;
  // Writes the bit both ways, so one left over from an earlier SGMII set-up is cleared when SGMII
  // is not active.
  UpdateRegister(Adapter, GORV_CTRL_EXT, GORV_CTRL_EXT_SGMII_PHY,
                 sgmii ? GORV_CTRL_EXT_SGMII_PHY : 0);
  // The order of the tests matters: SGMII without MDIO is taken first, whatever the MAC type.
  // SGMII over MDIO falls through and is served by the type's ordinary access functions.
  if (sgmii && !gorv_sgmii_uses_mdio_T121(hw)) {
    hw->phy.ops.read_reg = gorv_read_phy_reg_sgmii_T121;
    hw->phy.ops.write_reg = gorv_write_phy_reg_sgmii_T121;
  } else if (hw->mac.type >= gorv_T123 && hw->mac.type <= gorv_t125) {
    hw->phy.ops.read_reg = gorv_read_phy_reg_T123;
    hw->phy.ops.write_reg = gorv_write_phy_reg_T123;
  } else if (hw->mac.type == gorv_t126 || hw->mac.type == gorv_t127) {
    hw->phy.ops.read_reg = gorv_read_phy_reg_t151;
    hw->phy.ops.write_reg = gorv_write_phy_reg_t151;
  } else {
    hw->phy.ops.read_reg = gorv_read_phy_reg_phq;
    hw->phy.ops.write_reg = gorv_write_phy_reg_phq;
  }
}

// ---------------------------------------------------------------------------
// Hardware initialisation and reset.

BOOLEAN _HwxTaviInitHardware(HWX_ADAPTER_STRUCTURE* Adapter) {
  // Makes a repeated call harmless. _HwxTaviResetAdapter and _HwxTaviReleaseAdapter clear the
  // flag, so the next start goes through the whole sequence again.
  if (Adapter->AdapterInitialized) {
    StartReset("Initialization skipped because NIC is already initialized.\n");
    return TRUE;
  }
  gorv_hw* hw = _HwxTaviSharedCode(Adapter);
  _HwxTaviReadAdapterMacAddress(Adapter, nullptr);
  if (Adapter->InitFlags & HWX_TAVI_INIT_FLAG_PCI_COMMAND) {
    StartReset("Enabling PCI command register (PCI writes)\n");
    _HwxSetUpCommandRegister(&Adapter->DeviceLocation,
                             Adapter->HwxMacType > HWX_MAC_TYPE_TAVI_T104 ? TRUE : FALSE);
  }
  _HwxTaviGetBusInfo(Adapter);
  // The FALSE does not prevent the EEPROM reload: AdapterInitialized is still FALSE here, and that
  // alone brings it about, except on the T121.
  _HwxTaviPerformHardwareReset(Adapter, FALSE);
  HwxDelayMilliseconds(kResetMilliseconds);
  gorv_init_hw(hw);
  // This PHY is powered up after gorv_init_hw and before the initialisation scripts, which have to
  // reach it.
  if (hw->phy.id == kPoweredUpPhyId) gorv_power_up_phy(hw);
  _HwxTaviSetReceiveUnit(Adapter, FALSE);
  _HwxTaviPhyInitScripts(Adapter);
  if (hw->phy.media_type == gorv_media_type_fiber && Adapter->HwxMacType > HWX_MAC_TYPE_TAVI_T101)
    _HwxTaviDetectPhy(Adapter);
  // Set only at the end, because _HwxTaviPerformHardwareReset reads the flag above to decide on
  // the reload.
  Adapter->AdapterInitialized = TRUE;
  return TRUE;
}

HWX_STATUS _HwxTaviPerformHardwareReset(HWX_ADAPTER_STRUCTURE* Adapter, BOOLEAN ForceReload) {
  gorv_hw* hw = _HwxTaviSharedCode(Adapter);
  const HWX_MAC_TYPE type = Adapter->HwxMacType;
  // The PHY type is found before the reset below, while it is still unknown; once known, later
  // resets skip the detection.
  if (type == HWX_MAC_TYPE_TAVI_T130 && hw->phy.type == gorv_phy_unknown) {
    StartReset("Entering hrkq-calprin PHY detection.\n");
    _HwxTaviDetectPhy(Adapter);
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_START_RESET,
                        "Ending hrkq-calprin PHY detection, phy type = %d.\n", hw->phy.type);
  }
  if (HwxTaviIsHubGeneration(type) && hw->phy.type == gorv_phy_unknown) {
    // Every try waits its millisecond, the one that finds the PHY too.
    UINT32 attempt = 0;
    // The poll's own interval is 0 because the wait is made inside the body. When the tries run
    // out the outcome is not tested, and the reset goes ahead with the PHY still unknown.
    _HwxPollFor({kVnqPhyDetectTries, _HwxMilliseconds(0), HwxPollOrder::kBackToBack}, [&] {
      HwxMaskedDebugPrint(HWX_DEBUG_MASK_START_RESET, "Vnq Phy not detected, detect try #%d\n",
                          ++attempt);
      _HwxTaviDetectPhy(Adapter);
      HwxDelayMilliseconds(1);
      return hw->phy.type != gorv_phy_unknown;
    });
  }
  gorv_reset_hw(hw);
  _HwxTaviResetAllTransmitBuffers(Adapter);
  // The partition is written again after the reset. SkipFifoPartitionReset leaves it out for an
  // adapter whose partition is not to be overwritten.
  if (!Adapter->SkipFifoPartitionReset) _HwxTaviPartitionFifo(Adapter, 0);
  // Set again after the reset, whatever the caller is about to do; a caller that is unloading must
  // clear the bit after this function returns.
  if (Adapter->InitFlags & HWX_TAVI_INIT_FLAG_TXRX) _HwxTaviSetDriverLoadedBit(Adapter, TRUE);
  // The reload happens on the first initialisation, after _HwxTaviResetAdapter has cleared the
  // flag, and whenever release forces it; the T121 is left out in each case.
  if ((ForceReload || !Adapter->AdapterInitialized) && type != HWX_MAC_TYPE_TAVI_T121) {
    StartReset("Performing EEPROM reload using extended ctrl register\n");
    UpdateRegister(Adapter, GORV_CTRL_EXT, 0, GORV_CTRL_EXT_EE_RST);
    HwxDelayMilliseconds(kReloadMilliseconds);
  }
  StartReset("Updating the EECD register for EEPROM type after the reset\n");
  _HwxTaviUpdateEepromRegister(Adapter);
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Start, stop, reset, release.

HWX_STATUS _HwxTaviStartAdapter(HWX_ADAPTER_HANDLE Handle) {
  if (!IsHandleValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  HWX_ADAPTER_STRUCTURE* adapter = _HwxHandleToStructurePtr(Handle);
  if (!adapter->AdapterStopped) {
    StartReset("Adapter is already started, exiting _HwxTaviStartAdapter\n");
    return HWX_STATUS_SUCCESS;
  }
  // Stops the units even though the adapter is already marked stopped, so that set-up begins with
  // transmit, receive and interrupts off. The stop's wait makes every real start take at least
  // half a second.
  _HwxTaviStopAdapter(Handle);
  // Only the top byte counts: flags of 0x80000001 give 0x80, which is in the list, so the hardware
  // is left as it is.
  const UINT32 high = adapter->InitFlags >> kStartFlagsShift;
  const bool initialize = std::find(kStartWithoutHardwareInit.begin(),
                                    kStartWithoutHardwareInit.end(),
                                    high) == kStartWithoutHardwareInit.end();
  if (initialize) _HwxTaviInitHardware(adapter);
  if (adapter->InitFlags & HWX_TAVI_INIT_FLAG_TXRX) {
    // A failure here or below returns with AdapterStopped still TRUE, so the start can be tried
    // again. Resources already allocated stay with the adapter until they are freed.
    HWX_STATUS status = _HwxTaviAllocateTransmitResources(Handle, kDefaultAllocation, nullptr);
    if (status != HWX_STATUS_SUCCESS) {
      StartReset("_HwxTaviStartAdapter failed to allocate TX resources\n");
      return status;
    }
    status = _HwxTaviAllocateReceiveResources(Handle, kDefaultAllocation, nullptr);
    if (status != HWX_STATUS_SUCCESS) {
      StartReset("_HwxTaviStartAdapter failed to allocate RX resources\n");
      return status;
    }
    _HwxTaviPerformWksSwWorkaround(Handle);
    status = _HwxTaviSetupTxRxResources(Handle);
    if (status != HWX_STATUS_SUCCESS) {
      StartReset("_HwxTaviStartAdapter setup TX and RX resources\n");
      return status;
    }
    // The default register settings are written only if this start initialised the hardware;
    // otherwise the registers keep what they held.
    if (initialize) {
      StartReset("Setting up tx/rx defaults by writing to several tx and rx registers\n");
      _HwxTaviSetupTxDefaults(Handle);
      _HwxTaviSetupRxDefaults(Handle);
    }
  }
  // Cleared last, so an adapter counts as started only when each step above that reports a status
  // has succeeded.
  adapter->AdapterStopped = FALSE;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxTaviStopAdapter(HWX_ADAPTER_HANDLE Handle) {
  if (!IsHandleValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  StartReset("Stopping the transmit unit, receive unit, and masking off interrupts\n");
  _HwxTaviSetTransmitUnit(Handle, FALSE);
  _HwxTaviSetReceiveUnit(Handle, FALSE);
  _HwxTaviSetInterrupts(Handle, FALSE);
  // Marked stopped before the wait, so the state already reads as stopped while the pause runs.
  _HwxHandleToStructurePtr(Handle)->AdapterStopped = TRUE;
  HwxDelayMilliseconds(kStopMilliseconds);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxTaviResetAdapter(HWX_ADAPTER_HANDLE Handle) {
  if (!IsHandleValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  HWX_ADAPTER_STRUCTURE* adapter = _HwxHandleToStructurePtr(Handle);
  HWX_GORV_INTERFACE* tavi = _HwxTaviInterface(Handle);
  gorv_hw* hw = &tavi->Shared;
  // Also marks the adapter stopped; otherwise the start further down would return at once as
  // already started and nothing would be set up again.
  _HwxTaviStopAdapter(Handle);
  // An identifier of 0 means that no PHY is known, so there is none to reset. Only then does a
  // T111 without copper media have its SerDes loopback switched off instead.
  if (hw->phy.id != 0) {
    StartReset("Calling into shared code to reset the PHY\n");
    gorv_phy_hw_reset(hw);
  } else if (adapter->HwxMacType == HWX_MAC_TYPE_TAVI_T111 &&
             hw->phy.media_type != gorv_media_type_copper) {
    hwxdev::HwxWriteMacRegister32(Handle, GORV_SCTL, GORV_SCTL_DISABLE_SERDES_LOOPBACK);
  }
  adapter->OffloadInfo.EnabledOffload = static_cast<HWX_OFFLOAD_CAPABILITIES>(kResetOffloads);
  tavi->CurrentTxQueue = 0;
  tavi->CurrentRxQueue = 0;
  // Link settings made since initialisation are replaced by the defaults, and both queue positions
  // and the loopback mode go back to their beginnings too.
  SetAndMapLinkSettings(adapter);
  hw->mac.get_link_status = false;
  // Without this _HwxTaviInitHardware would take the hardware as ready and skip the reset during
  // the start below.
  adapter->AdapterInitialized = FALSE;
  tavi->LoopbackMode = HWX_LOOPBACK_MODE{};
  const HWX_STATUS status = hwxdev::HwxStartAdapter(Handle);
  // Runs whether or not the start succeeded; the start's status is kept and returned afterwards.
  AfterReset(adapter);
  return status;
}

HWX_STATUS _HwxTaviReleaseAdapter(HWX_ADAPTER_HANDLE Handle) {
  Release("_HwxTaviReleaseAdapter: Begin ");
  if (!IsHandleValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  HWX_ADAPTER_STRUCTURE* adapter = _HwxHandleToStructurePtr(Handle);
  // Done before the test for a family record, so the mapping is given back even when
  // initialisation failed early.
  Unmap(adapter->MsixAddress, adapter->MsixPhysicalAddress, HWX_TAVI_MSIX_WINDOW);
  HWX_GORV_INTERFACE* tavi = _HwxTaviInterface(Handle);
  // An initialisation that failed early has no family record, or one whose
  // shared code was never set up.
  if (tavi == nullptr) return HWX_STATUS_SUCCESS;
  if ((adapter->InitFlags & HWX_TAVI_INIT_FLAG_TXRX) && tavi->Shared.back != nullptr) {
    Release("Stopping the adapter\n");
    _HwxTaviStopAdapter(Handle);
    HwxDelayMilliseconds(kReleaseStopMilliseconds);
    if (tavi->Shared.phy.id != 0) {
      Release("Resetting the PHY\n");
      gorv_phy_hw_reset(&tavi->Shared);
    }
    Release("Resetting the hardware\n");
    // TRUE forces the EEPROM reload, because the adapter may still be marked initialised at this
    // point.
    _HwxTaviPerformHardwareReset(adapter, TRUE);
    adapter->AdapterInitialized = FALSE;
    // Must follow the reset, which sets the bit again when transmit/receive is flagged; in the
    // other order the hardware would go on showing a loaded driver.
    _HwxTaviSetDriverLoadedBit(Handle, FALSE);
    if (adapter->HwxMacType == HWX_MAC_TYPE_TAVI_T122)
      gorv_shutdown_fiber_serdes_link(&tavi->Shared);
  }
  FreeResources(adapter);
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// I/O mode, offload defaults, partitioning and the largest packet.

HWX_STATUS _HwxTaviSetIoMode(HWX_ADAPTER_HANDLE Handle, HWX_IO_MODE RegisterSet,
                             HWX_IO_MODE Flash) {
  // Each mode is an index into its table, and one outside the table counts as 0, which adds no
  // flag. Register mode 1 with flash mode 2 gives port I/O for the registers and memory access for
  // the flash. Only the dispatch table changes; InitFlags stays as it was.
  if (!IsHandleValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  constexpr std::array<UINT32, 3> kRegisterFlags = {0, HWX_TAVI_INIT_FLAG_PORT_IO,
                                                    HWX_TAVI_INIT_FLAG_MEMORY_IO};
  constexpr std::array<UINT32, 3> kFlashFlags = {0, HWX_TAVI_INIT_FLAG_FLASH_PORT_IO,
                                                 HWX_TAVI_INIT_FLAG_FLASH_MEMORY};
  const UINT32 flags = (RegisterSet < kRegisterFlags.size() ? kRegisterFlags[RegisterSet] : 0) |
                       (Flash < kFlashFlags.size() ? kFlashFlags[Flash] : 0);
  _HwxTaviInitAdapterFunctions(_HwxHandleToStructurePtr(Handle), flags);
  return HWX_STATUS_SUCCESS;
}

void _HwxTaviInitOffloadDefaults(HWX_ADAPTER_HANDLE Handle) {
  struct OffloadDefault {
    UINT32 Capability;
    HWX_STATUS (*SetUp)(HWX_ADAPTER_HANDLE);
  };
  // Each set-up function runs only if the adapter reports its capability, so a new offload needs a
  // row here and its bit among the capabilities.
  constexpr OffloadDefault kDefaults[] = {
      {HWX_OFFLOAD_TSO, _HwxSetupTsoDefaults},
      {HWX_OFFLOAD_MACSEC, _HwxTaviSetupMacSecDefaults},
      {HWX_OFFLOAD_IPSEC, _HwxSetupIpSecDefaults},
      {HWX_OFFLOAD_TUPLE, _HwxTaviSetupTupleDefaults},
      {HWX_OFFLOAD_TIMESYNC, _HwxTaviSetupTimesyncDefaults},
  };
  for (const OffloadDefault& row : kDefaults)
    if (hwxdev::HwxIsOffloadCapable(Handle, row.Capability)) row.SetUp(Handle);
}

HWX_STATUS _HwxTaviPartitionFifo(HWX_ADAPTER_HANDLE Handle, UINT32 Partitioning) {
  HWX_ADAPTER_STRUCTURE* adapter = _HwxHandleToStructurePtr(Handle);
  const gorv_hw* hw = _HwxTaviSharedCode(Handle);
  const bool fpga = gorv_device_has(hw->device_id, GORV_DEVICE_FPGA);
  // FPGA devices and types above the last partitioned one keep the partition they have; the packet
  // size below is computed for them all the same.
  if (!fpga && adapter->HwxMacType <= kLastPartitionedType) {
    // 1 gives receive the minimum and 2 the maximum. Any other value, 0 included, means the split
    // by MAC type.
    if (Partitioning == 1) {
      HwxMaskedDebugPrint(HWX_DEBUG_MASK_START_RESET, "Setting PBA to 0x%08x RX Min\n",
                          kMinimumReceivePba);
      SetPba(adapter, kMinimumReceivePba);
    } else if (Partitioning == 2) {
      PartitionForMaximum(adapter);
    } else {
      PartitionByType(adapter);
    }
  }
  // Has to follow the partitioning, because the packet size is worked out from the register just
  // written.
  _HwxTaviCalculateMaxPacketSize(Handle);
  return HWX_STATUS_SUCCESS;
}

UINT32 _HwxTaviCalculateMaxPacketSize(HWX_ADAPTER_HANDLE Handle) {
  HWX_ADAPTER_STRUCTURE* adapter = _HwxHandleToStructurePtr(Handle);
  const HWX_MAC_TYPE type = adapter->HwxMacType;
  // The starting cap, and also what is returned. The limits found further down go only into
  // adapter->MaxPacketSize, so read that field for the size in force.
  const UINT32 largest = std::min(kLargestComputedPacket, HwxGetMaximumContiguousAllocationSize());
  adapter->MaxPacketSize = largest;
  const bool earlyReceive =
      HwxTaviIsChipsetLan(type) && (ReadRegister(Handle, GORV_ERT) & GORV_ERT_THRESHOLD_MASK) != 0;
  if (hwxdev::HwxGetMacType(Handle) < HWX_MAC_TYPE_TAVI_T122) {
    const UINT32 pba = ReadRegister(Handle, GORV_PBA);
    // The fields count kilobytes, so receive shares of 40 and transmit shares of 24 come out as
    // 40960 and 24576 bytes.
    const UINT32 receive = ((pba & GORV_PBA_RX_MASK) * 1024) & 0xFFFF;
    const UINT32 transmit = ((pba >> GORV_PBA_TX_SHIFT) * 1024) & 0xFFFF;
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_START_RESET, "RxPba is 0x%x, TxPba is 0x%x\n", receive,
                        transmit);
    // A packet must normally fit both shares: 40960 and 24576 give a limit of 24576 and a size of
    // 24559. With early receive the receive share does not count: 6 KB and 18 KB give 18432, which
    // is above the cap of 16367 and changes nothing.
    const UINT32 limit = earlyReceive ? transmit : std::min(receive, transmit);
    // A field of 0 (or anything up to the overhead) leaves the size as it is
    // rather than wrapping to about 4 GB.
    if (limit < adapter->MaxPacketSize && limit > kPacketOverhead)
      adapter->MaxPacketSize = limit - kPacketOverhead;
  }
  // The comparison is by number, so it covers each type from the jsh4 upwards and not only the
  // chipset parts.
  if (type >= HWX_MAC_TYPE_TAVI_JSH4)
    adapter->MaxPacketSize = std::min(adapter->MaxPacketSize, kLargestChipsetPacket);
  // Applied after the other limits as one more minimum, so it can lower the size but never raise
  // it.
  if (HwxTaviIsChipsetLan(type) && _HwxTaviSharedCode(Handle)->phy.type == kFastPhy)
    adapter->MaxPacketSize = std::min(adapter->MaxPacketSize, kLargestFastPacket);
  return largest;
}

void _HwxTaviInitAdapterFunctions(HWX_ADAPTER_STRUCTURE* Adapter, UINT32 Flags) {
  const HWX_MAC_TYPE type = Adapter->HwxMacType;
  // The facts come from the flags passed in and not from InitFlags, which lets _HwxTaviSetIoMode
  // rebuild the table for another mode. The MAC type must already be set, as it selects the rows.
  const UINT32 facts = _HwxTaviFillFacts(Adapter, Flags);
  if (_HwxTaviFillUsesCsrWindow(type, facts))
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_ADAPTER_ATTACH,
                        "Access to the CSR via PCI I/O Configuration Space - enabled\n");
  // The order settles which function wins a slot named in both sets: the family's rows are applied
  // second, so a virtual function's own reset replaces the one written here.
  _HwxApplyFillRowsOverDefaults(Adapter->NdiFunctions, kLifeCycleRows, type, facts);
  _HwxApplyFillRows(Adapter->NdiFunctions, _HwxTaviFillRows(), type, facts);
  if (Adapter->Private != nullptr)
    Adapter->Private->NdiFunctions._HwxFuncGetOriginalReltagIdOffset =
        _HwxTaviGetOriginalReltagIdOffset;
}
