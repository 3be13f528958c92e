// The 1G adapter set-up services: small per-port register operations that
// the life cycle and the dispatch table rely on, each type's registers and
// values kept as tables.
#include "module0/tavi_regs.h"
#include "module0/tavi_services.h"

#include <algorithm>
#include <optional>

#include "device_ops_i.h"
#include "devicegen_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxos.h"
#include "hwx/hwxpciexp.h"
#include "hwxpoll_i.h"
#include "module0/gorv_shared_dispatch.h"
#include "module0/gorv_devices.h"
#include "module0/gorv_T111_regs.h"
#include "module0/gorv_jsh4lan_regs.h"
#include "module0/gorv_jsh4lan_workarounds.h"
#include "module0/gorv_mbx.h"
#include "module0/gorv_regs.h"
#include "module0/gorv_t130lan_regs.h"
#include "module0/tavi_flash.h"
#include "module0/tavi_i.h"
#include "slotfill_i.h"

namespace {

// A row that holds for the library MAC types First to Last.
struct TypeRange {
  // Both bounds are inclusive, so a row for a single type names it twice, as {31, 31} does.
  HWX_MAC_TYPE First;
  HWX_MAC_TYPE Last;
  constexpr bool Holds(HWX_MAC_TYPE type) const { return type >= First && type <= Last; }
};

// The first row of the table whose range holds the type.
template <typename Row, size_t N>
const Row* FindRow(const Row (&rows)[N], HWX_MAC_TYPE type) {
  // Rows are tried in table order and the first match wins, so where ranges overlap the narrower
  // row must stand first. A type that no row holds gives null, and each caller supplies its own
  // answer for that case.
  const Row* row = std::find_if(rows, rows + N, [&](const Row& r) { return r.Types.Holds(type); });
  return row != rows + N ? row : nullptr;
}

HWX_MAC_TYPE MacType(HWX_ADAPTER_HANDLE handle) {
  return _HwxHandleToStructurePtr(handle)->HwxMacType;
}

// Reads a register, sets and clears bits, writes it back; the write's status.
HWX_STATUS ModifyRegister(HWX_ADAPTER_HANDLE handle, UINT32 offset, UINT32 set, UINT32 clear) {
  // The clear is applied before the set, so a bit named in both ends up set. With 0x0F in the
  // register, set 0x10 and clear 0x01, the value written is 0x1E.
  return hwxdev::HwxWriteMacRegister32(handle, offset, (_HwxReadMacReg(handle, offset) & ~clear) | set);
}

UINT32 SetOrClear(UINT32 value, UINT32 bits, bool set) { return set ? value | bits : value & ~bits; }

// ---------------------------------------------------------------------------
// Queue counts.

struct QueueCounts {
  TypeRange Types;
  UINT32 Tx;
  UINT32 Rx;
  bool SingleQueueBoards;  // the boards with one queue each way take 1 and 1
};
// Types 31 and 57 lie inside the wider ranges {20, 49} and {56, 59}, so their rows must come
// first: type 57 gets 2 and 2, while 56, 58 and 59 get 2 and 1. Types in no row, such as 50, 51,
// 61 and 63, fall to kOneQueue.
constexpr QueueCounts kQueueCounts[] = {
    {{31, 31}, 2, 2, true},   {{20, 49}, 2, 1, true},   {{52, 55}, 2, 2, true},
    {{57, 57}, 2, 2, true},   {{56, 59}, 2, 1, true},   {{60, 60}, 4, 4, false},
    {{62, 62}, 16, 16, false}, {{64, 67}, 8, 8, false}, {{68, 68}, 4, 4, false},
    {{69, 69}, 2, 2, false},
};
// The range here is a filler: _HwxTaviDetermineQueueCounts takes this row by its address and does
// not search for it.
constexpr QueueCounts kOneQueue = {{0, 0}, 1, 1, false};
// Types 50 and 51 take a second queue each way when the PHY's queue
// register holds one of these.
constexpr TypeRange kPhyQueueTypes = {50, 51};
constexpr UINT16 kTwoQueuePhyValues[] = {0x03C7, 0x01FF};

bool PhyOffersTwoQueues(HWX_ADAPTER_STRUCTURE* adapter, UINT32 initFlags) {
  if ((initFlags & HWX_TAVI_INIT_FLAG_TXRX) == 0) return false;
  if (_HwxTaviSharedCode(adapter)->phy.type == gorv_phy_pqr) return false;
  UINT16 value = 0;
  // The read's status is not looked at. The value starts at 0, which is not among
  // kTwoQueuePhyValues, so a read that leaves it untouched answers one queue.
  hwxdev::HwxReadPhyRegister16Ex(adapter, TAVI_QUEUE_PHY_PAGE, TAVI_QUEUE_PHY_REGISTER, &value);
  return std::ranges::find(kTwoQueuePhyValues, value) != std::end(kTwoQueuePhyValues);
}

// ---------------------------------------------------------------------------
// Driver-loaded bit: the register and bit by type; the oldest types have
// none.

struct DriverLoadedBit {
  TypeRange Types;
  // An empty register says that the type has no such bit. That differs from having no row at all,
  // which selects kDriverLoadedDefault.
  std::optional<UINT32> Register;
  UINT32 Bit;
};
// Types 1 to 8 match a row without a register and skip the write. Types between or above the rows,
// such as 20 or 60, match nothing and use the CTRL_EXT default.
constexpr DriverLoadedBit kDriverLoadedBits[] = {
    {{1, 8}, std::nullopt, 0},
    {{11, 13}, GORV_MANC, TAVI_MANC_DRIVER_LOADED},
    {{30, 31}, GORV_SWSM, TAVI_SWSM_DRIVER_LOADED},
};
constexpr DriverLoadedBit kDriverLoadedDefault = {{0, 0}, GORV_CTRL_EXT, GORV_CTRL_EXT_DRV_LOAD};

// ---------------------------------------------------------------------------
// Interrupt masking: after IMC, some types clear the extended causes and set
// the auto-mask.

constexpr UINT32 kAllCauses = 0xFFFFFFFF;
constexpr UINT32 kT103KeptCause = 1u << 3;  // type 1 keeps this cause unmasked
struct ExtendedMask {
  TypeRange Types;
  bool ClearExtended;  // 0xFFFFFFFF to EIMC
  UINT32 AutoMask;     // written to EIAM
};
// Type 31 gets only the auto-mask write, while types 60 and from 62 up also get the EIMC write. A
// type without a row, such as 61, is finished after IMC.
constexpr ExtendedMask kExtendedMasks[] = {
    {{31, 31}, false, 0x1F},
    {{60, 60}, true, 0x3FF},
    {{62, kHwxHighestMacType}, true, 0x1FFFFFF},
};

// The MSI-X vectors' mask by type.
struct MsiXMask {
  TypeRange Types;
  UINT32 Mask;
};
// Types in the gaps, such as 61 or 32 to 59, have no mask here, and
// _HwxTaviGetAdapterMsiXInterruptMask answers 0 for them.
constexpr MsiXMask kMsiXMasks[] = {
    {{31, 31}, 0x1F},
    {{60, 60}, 0xC0000F0F},
    {{62, 67}, 0x1FFFFFF},
    {{68, kHwxHighestMacType}, 0x1F},
};

// ---------------------------------------------------------------------------
// Transmit compatibility bits.

constexpr UINT32 kTarcTcpBits = 0xFu << 27;  // bits 30:27 cleared on every type

// Bit 28 of TARC 1 is the complement of TCTL's bit 28.
UINT32 WithTctlComplement(HWX_ADAPTER_HANDLE handle, UINT32 tarc1) {
  // TCTL is read at the moment of the call, so its bit 28 must already have its final value;
  // changing it later leaves TARC 1 out of step. With the bit set in TCTL it is cleared in the
  // result, and the other way round.
  const bool tctl28 = (_HwxReadMacReg(handle, GORV_TCTL) & GORV_TCTL_BIT28) != 0;
  return SetOrClear(tarc1, GORV_TARC_BIT28, !tctl28);
}

// The per-type step between the reads of queue 0 and its writes; changes A
// (TXDCTL 0) and B (TARC 0).
void T111CompatBits(HWX_ADAPTER_HANDLE handle, UINT32&, UINT32& b) {
  // Queue 1's registers are read, changed and written within this step, while queue 0's TARC
  // change only goes into b, for the caller to write. TXDCTL 0 needs nothing beyond the caller's
  // own bit, so that parameter has no name.
  UINT32 c = _HwxReadMacReg(handle, GORV_TXQ1_CTRL);
  UINT32 d = _HwxReadMacReg(handle, GORV_TARC1);
  // Bits 24 to 26 end up set whatever the register held; only bit 28 depends on another register.
  d = WithTctlComplement(handle, (d & ~(GORV_TARC_BIT26 | GORV_TARC_BIT25)) | GORV_TARC_BIT26 |
                                     GORV_TARC_BIT25 | GORV_TARC_BIT24);
  c |= GORV_TXQ_CTRL_BIT22;
  b |= GORV_TARC_BIT25 | GORV_TARC_BIT24 | GORV_TARC_BIT23 | GORV_TARC_BIT21;
  hwxdev::HwxWriteMacRegister32(handle, GORV_TXQ1_CTRL, c);
  hwxdev::HwxWriteMacRegister32(handle, GORV_TARC1, d);
}

void ClientCompatBits(HWX_ADAPTER_HANDLE handle, UINT32&, UINT32&) {
  // This step works on the two device control registers alone. Queue 0's values stay as the caller
  // prepared them, hence the two unnamed parameters.
  const UINT32 e = (_HwxReadMacReg(handle, GORV_CTRL_EXT) & ~GORV_CTRL_EXT_BIT23_T111) |
                   GORV_CTRL_EXT_BIT22_T111;
  const UINT32 f = _HwxReadMacReg(handle, GORV_CTRL) & ~GORV_CTRL_BIT29_T111;
  hwxdev::HwxWriteMacRegister32(handle, GORV_CTRL_EXT, e);
  hwxdev::HwxWriteMacRegister32(handle, GORV_CTRL, f);
}

void T130CompatBits(HWX_ADAPTER_HANDLE handle, UINT32& a, UINT32& b) {
  if (hwxdev::HwxGetMediaType(handle) != HWX_MEDIA_TYPE_COPPER) b |= GORV_TARC0_COPPER_ONLY_T130;
  // Only bit 28 of TARC 1 can change here; the other bits are written back as read.
  hwxdev::HwxWriteMacRegister32(handle, GORV_TARC1,
                        WithTctlComplement(handle, _HwxReadMacReg(handle, GORV_TARC1)));
  // This joins bit 22, which the caller has already put into a, so queue 0 gets both bits while
  // queue 1 gets only bit 22 below.
  a |= GORV_TXQ_CTRL_BIT14;
  ModifyRegister(handle, GORV_TXQ1_CTRL, GORV_TXQ_CTRL_BIT22, 0);
}

void ChipsetCompatBits(HWX_ADAPTER_HANDLE handle, UINT32&, UINT32& b) {
  ModifyRegister(handle, GORV_TXQ1_CTRL, GORV_TXQ_CTRL_BIT22, 0);
  ModifyRegister(handle, GORV_CTRL_EXT, GORV_CTRL_EXT_BIT22, 0);
  // Bit 25 is left as read in both TARC registers, unlike in T111CompatBits, and bit 23 is set for
  // queue 0 only.
  b |= GORV_TARC_BIT26 | GORV_TARC_BIT24 | GORV_TARC_BIT23;
  const UINT32 d = WithTctlComplement(handle, _HwxReadMacReg(handle, GORV_TARC1));
  hwxdev::HwxWriteMacRegister32(handle, GORV_TARC1, d | GORV_TARC_BIT26 | GORV_TARC_BIT24);
}

struct CompatStep {
  TypeRange Types;
  // The two references are queue 0's pending TXDCTL and TARC values. A step changes them in place
  // and must not write those two registers itself, since the caller's writes come afterwards and
  // would replace its work.
  void (*Apply)(HWX_ADAPTER_HANDLE, UINT32&, UINT32&);
};
constexpr CompatStep kCompatSteps[] = {
    {{20, 20}, T111CompatBits},
    {{30, 31}, ClientCompatBits},
    {{40, 40}, T130CompatBits},
    {{50, 52}, ChipsetCompatBits},
};
// This is wider than the rows of kCompatSteps: a type such as 25 or 57 has no step of its own but
// still gets the general queue 0 bits.
constexpr TypeRange kCompatTypes = {20, 59};

// ---------------------------------------------------------------------------
// The vnq_wks start workaround, ECC and jumbo frames.

constexpr UINT32 kAllOnesLow = 0xFFFFFFFF;
constexpr UINT32 kAllOnesHigh = 0xFFFF;
constexpr UINT32 kFirstHighRarEntry = 16;

// The low word of receive-address entry i; its high word follows it.
UINT32 RarLow(UINT32 entry) {
  // The upper bank is indexed with the full entry number, not with entry minus 16.
  // TAVI_HIGH_RAR_BASE therefore has to be the place entry 0 would have in that bank, so that
  // entry 16 lies 16 strides above it.
  return (entry < kFirstHighRarEntry ? GORV_RAL : TAVI_HIGH_RAR_BASE) + TAVI_RAR_STRIDE * entry;
}

HWX_STATUS RunJumboWorkaround(HWX_ADAPTER_HANDLE handle, bool enable) {
  return gorv_qz_jumbo_workaround_jsh4lan(_HwxTaviSharedCode(handle), enable) == GORV_OK
             ? HWX_STATUS_SUCCESS
             : HWX_STATUS_CONFIGURATION_FAILED;
}

HWX_STATUS DisableJumboFrames(HWX_ADAPTER_HANDLE handle) {
  const HWX_STATUS status = RunJumboWorkaround(handle, false);
  if (status != HWX_STATUS_SUCCESS) return status;
  // CTRL_EXT is changed only once the shared code has succeeded, so a failed call leaves this bit
  // as it was.
  ModifyRegister(handle, GORV_CTRL_EXT, 0, TAVI_CTRL_EXT_BIT12);
  return HWX_STATUS_SUCCESS;
}

// The entry after the last one counted gets the all-ones address; it and
// every counted entry are marked valid.
HWX_STATUS EnableJumboFrames(HWX_ADAPTER_HANDLE handle) {
  // Entries are numbered from 0, so the count is also the index of the entry just past the last
  // one. With a count of 7, entries 0 to 6 are the counted ones and entry 7 gets the all-ones
  // address.
  const UINT32 count = hwxdev::HwxGetNumberOfRarEntries(handle);
  // Both words go in before the loop below, because the write of the high word replaces the whole
  // register and would undo a valid mark made earlier.
  hwxdev::HwxWriteMacRegister32(handle, RarLow(count), kAllOnesLow);
  hwxdev::HwxWriteMacRegister32(handle, RarLow(count) + 4, kAllOnesHigh);
  // The bound is inclusive so that the extra entry is marked too. Only the valid bit is added, and
  // the addresses already in the counted entries are kept.
  for (UINT32 entry = 0; entry <= count; ++entry)
    ModifyRegister(handle, RarLow(entry) + 4, GORV_RAH_AV, 0);
  const HWX_STATUS status = RunJumboWorkaround(handle, true);
  // A failure returns before bit 12 of CTRL_EXT is set, but the receive-address entries stay as
  // changed above.
  if (status != HWX_STATUS_SUCCESS) return status;
  ModifyRegister(handle, GORV_CTRL_EXT, TAVI_CTRL_EXT_BIT12, 0);
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// VF counts and mail.

constexpr HWX_MAC_TYPE kVfCountType = HWX_MAC_TYPE_TAVI_T122;
constexpr UINT32 kUpperHalfShift = 16;
constexpr UINT32 kMailPolls = 1000;
constexpr UINT32 kMailPollMilliseconds = 1;

}  // namespace

void _HwxTaviDetermineQueueCounts(HWX_ADAPTER_STRUCTURE* Adapter, UINT32 InitFlags) {
  HWX_GORV_INTERFACE* tavi = _HwxTaviInterface(Adapter);
  const HWX_MAC_TYPE type = Adapter->HwxMacType;
  const QueueCounts* row = FindRow(kQueueCounts, type);
  // One queue each way is the answer both for a type without a row and for a single-queue board
  // whose row honours that flag. Rows from type 60 up do not, so the device ID is not asked there.
  if (row == nullptr || (row->SingleQueueBoards &&
                         gorv_device_has(tavi->Shared.device_id, GORV_DEVICE_SINGLE_QUEUE)))
    row = &kOneQueue;
  tavi->NumberOfTxQueues = row->Tx;
  tavi->NumberOfRxQueues = row->Rx;
  // Types 50 and 51 have no row and arrive here with 1 and 1, which the PHY can raise to 2 and 2.
  if (kPhyQueueTypes.Holds(type) && PhyOffersTwoQueues(Adapter, InitFlags)) {
    tavi->NumberOfTxQueues = 2;
    tavi->NumberOfRxQueues = 2;
  }
}

HWX_STATUS _HwxTaviGetBusInfo(HWX_ADAPTER_HANDLE Handle) {
  HWX_ADAPTER_STRUCTURE* adapter = _HwxHandleToStructurePtr(Handle);
  gorv_hw* hw = _HwxTaviSharedCode(Handle);
  gorv_get_bus_info(hw);
  // This must follow gorv_get_bus_info, which fills in the bus data first; the function number
  // from the PCI location then has the last word on the older types.
  if (adapter->HwxMacType < HWX_MAC_TYPE_TAVI_T121)
    hw->bus.func = static_cast<UINT16>(adapter->DeviceLocation.Pci.Function);
  return HWX_STATUS_SUCCESS;
}

BOOLEAN _HwxTaviIsVirtualFunction(UINT16 DeviceId) {
  return gorv_device_has(DeviceId, GORV_DEVICE_VIRTUAL_FUNCTION) ? TRUE : FALSE;
}

HWX_STATUS _HwxTaviVfResetAdapter(HWX_ADAPTER_HANDLE) { return HWX_STATUS_SUCCESS; }

HWX_DEVICE_FAMILY _HwxTaviGetAdapterFamily(HWX_ADAPTER_HANDLE) {
  return static_cast<HWX_DEVICE_FAMILY>(0);
}

HWX_STATUS _HwxTaviSetDriverLoadedBit(HWX_ADAPTER_HANDLE Handle, BOOLEAN Loaded) {
  const DriverLoadedBit* row = FindRow(kDriverLoadedBits, MacType(Handle));
  if (row == nullptr) row = &kDriverLoadedDefault;
  if (!row->Register) return HWX_STATUS_SUCCESS;
  // The register holds other bits as well, so it is read and written back with only this one
  // changed.
  return hwxdev::HwxWriteMacRegister32(
      Handle, *row->Register, SetOrClear(_HwxReadMacReg(Handle, *row->Register), row->Bit, Loaded));
}

HWX_STATUS _HwxTaviSetInterrupts(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  const HWX_MAC_TYPE type = MacType(Handle);
  if (Enable == TRUE) {
    hwxdev::HwxWriteMacRegister32(Handle, GORV_IMS, kAllCauses);
  } else if (Enable == FALSE && type == HWX_MAC_TYPE_TAVI_T103) {
    // The value written is 0xFFFFFFF7: every cause but bit 3 is masked.
    hwxdev::HwxWriteMacRegister32(Handle, GORV_IMC, kAllCauses & ~kT103KeptCause);
  } else if (Enable == FALSE) {
    // IMC comes first for every type other than T103. Type 60 then also writes EIMC and puts 0x3FF
    // in EIAM, while type 31 goes straight to EIAM with 0x1F.
    hwxdev::HwxWriteMacRegister32(Handle, GORV_IMC, kAllCauses);
    if (const ExtendedMask* row = FindRow(kExtendedMasks, type)) {
      if (row->ClearExtended) hwxdev::HwxWriteMacRegister32(Handle, GORV_EIMC, kAllCauses);
      hwxdev::HwxWriteMacRegister32(Handle, GORV_EIAM, row->AutoMask);
    }
  }
  return HWX_STATUS_SUCCESS;
}

UINT32 _HwxTaviGetAdapterMsiXInterruptMask(HWX_ADAPTER_HANDLE Handle) {
  const MsiXMask* row = FindRow(kMsiXMasks, MacType(Handle));
  return row != nullptr ? row->Mask : 0;
}

HWX_STATUS _HwxTaviInitializeChickenBits(HWX_ADAPTER_STRUCTURE* Adapter) {
  const HWX_MAC_TYPE type = Adapter->HwxMacType;
  if (!kCompatTypes.Holds(type)) return HWX_STATUS_SUCCESS;
  // Queue 0's two values are held in a and b while the type's step runs, so the step can add bits
  // and each register is written once, with everything in it.
  UINT32 a = _HwxReadMacReg(Adapter, GORV_TXQ0_CTRL) | GORV_TXQ_CTRL_BIT22;
  // The mask is 0x78000000. The bits are cleared before the step runs, so one that a step sets on
  // purpose survives.
  UINT32 b = _HwxReadMacReg(Adapter, GORV_TARC0) & ~kTarcTcpBits;
  if (const CompatStep* step = FindRow(kCompatSteps, type)) step->Apply(Adapter, a, b);
  hwxdev::HwxWriteMacRegister32(Adapter, GORV_TXQ0_CTRL, a);
  return hwxdev::HwxWriteMacRegister32(Adapter, GORV_TARC0, b);
}

void _HwxTaviPerformWksSwWorkaround(HWX_ADAPTER_HANDLE Handle) {
  // The test uses the shared code's MAC type, which is numbered apart from the library's
  // HwxMacType used in the tables above.
  if (_HwxTaviSharedCode(Handle)->mac.type != gorv_vnq_wks) return;
  ModifyRegister(Handle, GORV_BARCTRL_T123, TAVI_BAR_CTRL_FULL, 0);
  // Bit 29 is among the bits that _HwxTaviInitializeChickenBits clears in TARC 0 on types 20 to
  // 59, so there this has to run after it for the setting to last.
  ModifyRegister(Handle, GORV_TARC0, GORV_TARC_BIT29, GORV_TARC_BIT28);
}

HWX_STATUS _HwxVnqConfigureEcc(HWX_ADAPTER_HANDLE Handle, BOOLEAN EnableEcc) {
  UINT32 value = 0;
  // The checked read matters here: on a failure nothing is written, so the register is not
  // overwritten with a value built from 0.
  const HWX_STATUS status = hwxdev::HwxReadMacRegister32(Handle, GORV_RX_EXTRA_CTRL, &value);
  if (status != HWX_STATUS_SUCCESS) return status;
  return hwxdev::HwxWriteMacRegister32(Handle, GORV_RX_EXTRA_CTRL,
                                       SetOrClear(value, GORV_RX_EXTRA_CTRL_ECC, EnableEcc));
}

HWX_STATUS _HwxVnq7ConfigureJumboFrames(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_CONFIG_IOCTL, "Jumbo Frames workaround %s\n",
                      Enable ? "enabled" : "disabled");
  return Enable == TRUE ? EnableJumboFrames(Handle) : DisableJumboFrames(Handle);
}

HWX_STATUS _HwxTaviGetVfDeviceCount(HWX_ADAPTER_HANDLE Handle, UINT32* Count) {
  if (MacType(Handle) != kVfCountType) return HWX_STATUS_INVALID_PARAMETER;
  return HwxReadPciExConfig32(_HwxHandleToStructurePtr(Handle)->DeviceLocation, TAVI_NUM_VFS_DWORD,
                              Count);
}

UINT32 _HwxTaviGetNumOfSupportedVfs(HWX_ADAPTER_HANDLE Handle) {
  if (MacType(Handle) != kVfCountType) return 0;
  UINT32 dword = 0;
  HwxReadPciExConfig32(_HwxHandleToStructurePtr(Handle)->DeviceLocation, TAVI_TOTAL_VFS_DWORD,
                       &dword);
  // The count is in the upper half of the dword: 0x00080000 offers 8. The flash size is shifted in
  // the same way, so a size of 0x00040000 has room for 4, and the smaller number, 4, is returned.
  const UINT32 offered = dword >> kUpperHalfShift;
  const UINT32 flashRoom = _HwxTaviGetEepromFlashSize(Handle) >> kUpperHalfShift;
  if (flashRoom == 0)
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_CONFIG_IOCTL,
                        " _HwxTaviGetNumOfSupportedVfs: Flash did not have any memory for VFs.");
  return std::min(offered, flashRoom);
}

HWX_STATUS _HwxTaviSendPhysicalFunctionMail(HWX_ADAPTER_HANDLE Handle, HWX_VIRTUAL_MAIL_MSG* Msg) {
  return gorv_write_mbx(_HwxTaviSharedCode(Handle), Msg->MsgData, Msg->MsgSize, Msg->VfNumber) ==
                 GORV_OK
             ? HWX_STATUS_SUCCESS
             : HWX_STATUS_TIMEOUT;
}

// Polls VF n's request bit, which the check clears when it finds it, so that
// one message is taken once.
HWX_STATUS _HwxTaviRcvPhysicalFunctionMail(HWX_ADAPTER_HANDLE Handle, HWX_VIRTUAL_MAIL_MSG* Msg) {
  // The number is checked before it picks a mailbox channel; valid ones run from 0 to GORV_MBX_VFS
  // - 1.
  if (Msg->VfNumber >= GORV_MBX_VFS) return HWX_STATUS_INVALID_PARAMETER;
  gorv_hw* hw = _HwxTaviSharedCode(Handle);
  const bool pending = _HwxPollFor(
      {kMailPolls, _HwxMilliseconds(kMailPollMilliseconds), HwxPollOrder::kReadThenWait},
      [&] { return gorv_check_for_msg_pf(hw, Msg->VfNumber) == GORV_OK; });
  // The mailbox is read only after a request was found, so when the polls run out the read is
  // skipped and the caller's message buffer is not filled.
  return pending && gorv_read_mbx(hw, Msg->MsgData, Msg->MsgSize, Msg->VfNumber) == GORV_OK
             ? HWX_STATUS_SUCCESS
             : HWX_STATUS_TIMEOUT;
}
