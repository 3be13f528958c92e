// Module 0's PHY paths: registers by number through the shared code, by page
// with each PHY kind's paging, the wake-up pages, page extraction, PHY
// detection, identifier and address, the SFP module's bytes, and the t125's
// mPHY with its modes.
#include <algorithm>
#include <array>

#include "adapters_i.h"
#include "device_ops_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxos.h"
#include "devicegen_i.h"
#include "module0/gorv_shared_dispatch.h"
#include "module0/gorv_T121_i2c.h"
#include "module0/gorv_phy.h"
#include "module0/gorv_regs.h"
#include "module0/tavi_i.h"

namespace {

// Passes this helper's own file and line to the check, whichever entry point asked.
BOOLEAN IsHandleValid(HWX_ADAPTER_HANDLE handle) {
  return _HwxIsHandleValidFunc(handle, __FILE__, __LINE__);
}

// Lets _HwxTaviGetPhyAddress report failure through its plain UINT32 return. It lies outside the
// 0-31 that _HwxTaviSetPhyAddress accepts, so it cannot be mistaken for an address set there.
constexpr UINT32 kInvalidPhyAddress = 0xFFFFFFFF;
// The MDIO address field is five bits wide, so 31 is the highest address a PHY can have.
constexpr UINT32 kLastPhyAddress = 31;

// The paged Marvell PHYs: registers 0-28 through page register 22 (8 bits of
// page), 29-31 through 29 (6 bits); none beyond.
constexpr std::array<UINT32, 6> kPagedM88Ids = {PHY_ID_M88_C90,   PHY_ID_M88_T113,
                                                PHY_ID_M88_DC0,   PHY_ID_M88E1512,
                                                PHY_ID_M88_DF0,   PHY_ID_M88E1543};
// A page register with the bits of it that hold a page. PagedM88Access uses the pair to select a
// page, _HwxTaviExtractPhyPage to recognise a page write.
struct M88Paging {
  HWX_REGISTER Select;
  UINT16 PageMask;
};
constexpr M88Paging kM88LowPages = {GORV_M88_PAGE_ADDR, 0xFF};
constexpr M88Paging kM88HighPages = {GORV_M88_PHY_PAGE_SELECT, 0x3F};
// The high window starts at its own page register, so this constant is both the threshold and the
// select register for the numbers from it upward.
constexpr HWX_REGISTER kM88FirstHighRegister = GORV_M88_PHY_PAGE_SELECT;
constexpr HWX_REGISTER kM88RegisterCount = 32;

// The wake-up access: page 769's enable register, the address and data
// registers of pages 800 and 801, on PHY address 1.
constexpr UINT32 kWakeupPhyAddress = 1;
// The page select register takes the page number shifted left, so these three are ready to write
// as they stand. _HwxTaviExtractPhyPage undoes the same shift.
constexpr UINT16 kEnablePage = GORV_PORT_CTRL_PAGE << GORV_PHY_PAGE_SHIFT;
constexpr UINT16 kWakeupPageSelect = GORV_WUC_PAGE << GORV_PHY_PAGE_SHIFT;
constexpr UINT16 kManageabilityPageSelect = GORV_WUC_MNG_PAGE << GORV_PHY_PAGE_SHIFT;

// The mPHY script: three words a record.
constexpr UINT32 kScriptRecordWords = 3;
// Words from the script's pointer to its first record. The word at the pointer itself is the
// length.
constexpr UINT32 kScriptFirstRecord = 2;
// Bits 14 and 15 of a script address. Only both together mean a write without line override, and
// they are stripped before the address is used.
constexpr UINT32 kMphyNoOverrideBits = 0xC000;

void Wakeup(const CHAR* text) { HwxMaskedDebugPrint(0x1C0, "%s", text); }

// Any shared-code failure becomes the one hardware failure code, so callers cannot tell the causes
// apart.
HWX_STATUS PhyStatus(GORV_STATUS status) {
  return status == GORV_OK ? HWX_STATUS_SUCCESS : HWX_STATUS_HARDWARE_FAILURE;
}

// The T103 and T104 need CTRL_EXT's pins 4 and 8-11 set before a PHY access.
void PreparePhyAccess(HWX_ADAPTER_HANDLE handle) {
  if (!HwxTaviHasRegisterHole(_HwxHandleToStructurePtr(handle)->HwxMacType)) return;
  UINT32 value = 0;
  hwxdev::HwxReadMacRegister32(handle, GORV_CTRL_EXT, &value);
  // ORs the pins into the value just read, so the other CTRL_EXT bits keep their state.
  hwxdev::HwxWriteMacRegister32(handle, GORV_CTRL_EXT, value | GORV_CTRL_EXT_PHY_ACCESS_PINS);
}

// Needs both the M88 type and a listed identifier. An M88 with another identifier goes on to the
// generic paged access in PagedAccess.
bool IsPagedM88(const gorv_hw* hw) {
  return hw->phy.type == gorv_phy_m88 &&
         std::find(kPagedM88Ids.begin(), kPagedM88Ids.end(), hw->phy.id) != kPagedM88Ids.end();
}

// A data access of a paged Marvell PHY: the page selected, the access, the
// old page back (its status ignored).
template <typename Access>
HWX_STATUS PagedM88Access(HWX_ADAPTER_HANDLE handle, UINT32 page, HWX_REGISTER reg,
                          Access access) {
  // Refused before the page register is touched, so a bad number leaves the PHY on its current
  // page.
  if (reg >= kM88RegisterCount) return HWX_STATUS_INVALID_PARAMETER;
  // Register 30 with page 0x45 goes through the high window and selects 0x45 & 0x3F = 0x05;
  // register 16 with the same page uses the low window and selects 0x45 whole.
  const M88Paging& paging = reg >= kM88FirstHighRegister ? kM88HighPages : kM88LowPages;
  UINT16 saved = 0;
  // Must come before the select, which overwrites the page that is put back at the end.
  hwxdev::HwxReadPhyRegister16(handle, paging.Select, &saved);
  const HWX_STATUS selected =
      hwxdev::HwxWritePhyRegister16(handle, paging.Select, static_cast<UINT16>(page & paging.PageMask));
  // Without the right page the access would reach the same register number on whatever page was
  // current, so it is not attempted.
  if (selected != HWX_STATUS_SUCCESS) return selected;
  const HWX_STATUS status = access(reg);
  // Runs even when the access failed, so later accesses by plain number do not land on this page.
  // The access's own status is what the caller gets.
  hwxdev::HwxWritePhyRegister16(handle, paging.Select, saved);
  return status;
}

bool IsT126Internal(const gorv_hw* hw) {
  return hw->phy.type == gorv_phy_t126 && hw->phy.id == PHY_ID_T126;
}

// Pages 800 and 801 need the address and data sequence only on this PHY type; for other types they
// are ordinary page numbers.
bool IsWakeupPage(const gorv_hw* hw, UINT32 page) {
  return hw->phy.type == gorv_phy_zq && (page == GORV_WUC_PAGE || page == GORV_WUC_MNG_PAGE);
}

// A wake-up page access with its trace.
GORV_STATUS WakeupPageAccess(HWX_ADAPTER_HANDLE handle, UINT32 page, HWX_REGISTER reg,
                             UINT16* value, BOOLEAN read) {
  // The caller has already limited the page to 800 or 801, so one flag is enough to tell them
  // apart.
  const GORV_STATUS status = _HwxTaviAccessPhyWakeupRegMemory(
      handle, reg, value, read, page == GORV_WUC_MNG_PAGE ? TRUE : FALSE);
  if (status != GORV_OK)
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_PHY_READ,
                        read ? "FAILED to read PHY Register Page %d, offset 0x%08x\n"
                             : "FAILED to write PHY Register Page %d, offset 0x%08x\n",
                        page, reg);
  else
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_PHY_READ,
                        read ? "Read PHY Register Page %d, offset 0x%08x = 0x%04x\n"
                             : "Write PHY Register Page %d, offset 0x%08x = 0x%04x\n",
                        page, reg, *value);
  return status;
}

// Writes a register on the wake-up path; its failure's message.
GORV_STATUS WakeupWrite(gorv_hw* hw, UINT32 reg, UINT16 value, const CHAR* failure) {
  // A null failure text keeps a failed write silent; the page selects use it. Like the rest of the
  // sequence, this goes through the mdic access while the PHY is already held.
  const GORV_STATUS status = gorv_write_phy_reg_mdic(hw, reg, value);
  if (status != GORV_OK && failure != nullptr) Wakeup(failure);
  return status;
}

// Steps 2-9 of the wake-up access, with the PHY held.
GORV_STATUS WakeupSequence(gorv_hw* hw, UINT32 address, UINT16* value, bool read,
                           bool manageability) {
  // The mdic calls take no address argument, so the PHY address travels in the shared structure
  // and has to be set before the first of them.
  hw->phy.addr = kWakeupPhyAddress;
  WakeupWrite(hw, GORV_PHQ_PAGE_SELECT, kEnablePage, nullptr);
  // Keeps page 769's enable register as found; the last write of the sequence puts this value
  // back.
  UINT16 enable = 0;
  GORV_STATUS status = gorv_read_phy_reg_mdic(hw, GORV_PORT_CTRL_REG, &enable);
  if (status != GORV_OK) {
    Wakeup("Couldnt read PHY page 769\n");
    return status;
  }
  // The base for both writes that follow: first the host wake-up disable bit goes, then the enable
  // bit is added in a write of its own.
  const UINT16 cleared = enable & ~GORV_PORT_CTRL_HOST_WU_DISABLE;
  status = WakeupWrite(hw, GORV_PORT_CTRL_REG, cleared, "Couldnt clear PHY page 769 bit 4\n");
  if (status != GORV_OK) return status;
  status = WakeupWrite(hw, GORV_PORT_CTRL_REG, cleared | GORV_PORT_CTRL_WAKEUP_ENABLE,
                       "Couldnt write PHY page 769 bit 2\n");
  if (status != GORV_OK) return status;
  // The wake-up page is selected only after its access has been enabled on page 769.
  WakeupWrite(hw, GORV_PHQ_PAGE_SELECT, manageability ? kManageabilityPageSelect : kWakeupPageSelect,
              nullptr);
  // Two-step access: this write names the register inside the wake-up page, and the data register
  // then reads or writes the word it points at. Swapping the two would move data for the
  // previously named register.
  status = WakeupWrite(hw, GORV_WUC_ADDRESS_OPCODE, static_cast<UINT16>(address),
                       "Couldnt write address opcode to page 800\n");
  if (status != GORV_OK) return status;
  status = read ? gorv_read_phy_reg_mdic(hw, GORV_WUC_DATA_OPCODE, value)
                : gorv_write_phy_reg_mdic(hw, GORV_WUC_DATA_OPCODE, *value);
  if (status != GORV_OK) {
    Wakeup("Couldnt read data value from page 800\n");
    return status;
  }
  // The PHY is still on page 800 or 801 here, so page 769 must be selected again before its enable
  // register can be restored.
  WakeupWrite(hw, GORV_PHQ_PAGE_SELECT, kEnablePage, nullptr);
  return WakeupWrite(hw, GORV_PORT_CTRL_REG, enable, "Couldnt clear PHY page 769 bit 2\n");
}

// A register by page and number, by the PHY kind's paging.
HWX_STATUS PagedAccess(HWX_ADAPTER_HANDLE handle, UINT32 page, HWX_REGISTER reg, UINT16* value,
                       BOOLEAN read) {
  // The access by number alone. PagedM88Access runs it between selecting the page and restoring
  // the old one.
  const auto plain = [&](HWX_REGISTER number) {
    return read ? hwxdev::HwxReadPhyRegister16(handle, number, value)
                : hwxdev::HwxWritePhyRegister16(handle, number, *value);
  };
  const gorv_hw* hw = _HwxTaviSharedCode(handle);
  if (IsWakeupPage(hw, page)) return PhyStatus(WakeupPageAccess(handle, page, reg, value, read));
  if (IsPagedM88(hw)) return PagedM88Access(handle, page, reg, plain);
  // The page rides in the upper half of the register number: page 2, register 21 becomes
  // 0x00020015.
  if (IsT126Internal(hw)) return plain((reg & 0xFFFF) | page << 16);
  return read ? _HwxGenericReadPhyRegister16Ex(handle, page, reg, value)
              : _HwxGenericWritePhyRegister16Ex(handle, page, reg, *value);
}

// Script values are stored low word first: 0x5678 then 0x1234 gives 0x12345678.
UINT32 ScriptValue(UINT16 low, UINT16 high) { return UINT32{high} << 16 | low; }

}  // namespace

// ---------------------------------------------------------------------------
// By number.

HWX_STATUS _HwxTaviReadPhyRegister16(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register,
                                     UINT16* Value) {
  if (!IsHandleValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  if (Value == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // Comes before detection, because detecting the PHY is itself a PHY access and needs the pins
  // too.
  PreparePhyAccess(Handle);
  _HwxTaviDetectPhy(Handle);
  return PhyStatus(gorv_read_phy_reg(_HwxTaviSharedCode(Handle), Register, Value));
}

HWX_STATUS _HwxTaviWritePhyRegister16(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register,
                                      UINT16 Value) {
  if (!IsHandleValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  PreparePhyAccess(Handle);
  _HwxTaviDetectPhy(Handle);
  return PhyStatus(gorv_write_phy_reg(_HwxTaviSharedCode(Handle), Register, Value));
}

// ---------------------------------------------------------------------------
// By page. A failed wake-up access answers as a failed plain access does,
// not with the shared code's negative status. The handle is the dispatch
// table's, checked by the device API.

HWX_STATUS _HwxTaviReadPhyRegister16Ex(HWX_ADAPTER_HANDLE Handle, UINT32 Page,
                                       HWX_REGISTER Register, UINT16* Value) {
  // Runs no detection of its own: PagedAccess picks the paging from the PHY type and identifier as
  // they stand in the shared structure.
  return PagedAccess(Handle, Page, Register, Value, TRUE);
}

HWX_STATUS _HwxTaviWritePhyRegister16Ex(HWX_ADAPTER_HANDLE Handle, UINT32 Page,
                                        HWX_REGISTER Register, UINT16 Value) {
  // The address of the by-value parameter lets reads and writes share PagedAccess's one pointer
  // argument.
  return PagedAccess(Handle, Page, Register, &Value, FALSE);
}

// Holds the PHY around the whole sequence, so each early return inside WakeupSequence still
// reaches the release. The result is the raw shared-code status; PagedAccess translates it.
GORV_STATUS _HwxTaviAccessPhyWakeupRegMemory(HWX_ADAPTER_HANDLE Handle, UINT32 Address,
                                             UINT16* Value, BOOLEAN Read,
                                             BOOLEAN Manageability) {
  gorv_hw* hw = _HwxTaviSharedCode(Handle);
  const GORV_STATUS acquired = gorv_acquire_phy(hw);
  if (acquired != GORV_OK) {
    Wakeup("Couldnt acquire PHY\n");
    return acquired;
  }
  const GORV_STATUS status = WakeupSequence(hw, Address, Value, Read, Manageability);
  gorv_release_phy(hw);
  return status;
}

// Tells whether a write of *Page to Register would select a page and, if so, reduces *Page to the
// page number. On FALSE the value is left as it came.
BOOLEAN _HwxTaviExtractPhyPage(HWX_ADAPTER_HANDLE Handle, UINT32 Register, UINT16* Page) {
  const gorv_hw* hw = _HwxTaviSharedCode(Handle);
  if (hw->phy.type == gorv_phy_m88) {
    // A value of 0x0112 for the low window's register comes back as page 0x12; for the high
    // window's it is masked with 0x3F and also gives 0x12.
    for (const M88Paging& paging : {kM88LowPages, kM88HighPages})
      if (Register == paging.Select) {
        *Page &= paging.PageMask;
        return TRUE;
      }
    return FALSE;
  }
  // On this type the value written is already the page, so it needs no change.
  if (hw->phy.type == gorv_phy_t126) return Register == GORV_M88_PAGE_ADDR;
  if (Register != GORV_PHQ_PAGE_SELECT) return FALSE;
  *Page = static_cast<UINT16>(*Page >> GORV_PHY_PAGE_SHIFT);
  return TRUE;
}

// ---------------------------------------------------------------------------
// Detection, identifier and address.

INT32 _HwxTaviDetectPhy(HWX_ADAPTER_STRUCTURE* Adapter) {
  gorv_hw* hw = _HwxTaviSharedCode(Adapter);
  // Detection is skipped once both identifier and type are known. The result is then the PHY type,
  // while a fresh detection returns the shared code's status; the callers in these PHY functions
  // ignore it.
  if (hw->phy.id != 0 && hw->phy.type != gorv_phy_unknown) return static_cast<INT32>(hw->phy.type);
  return gorv_init_phy_params(hw);
}

HWX_STATUS _HwxTaviGetPhyId(HWX_ADAPTER_HANDLE Handle, UINT32* PhyId) {
  if (!IsHandleValid(Handle) || PhyId == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  _HwxTaviDetectPhy(Handle);
  *PhyId = _HwxTaviSharedCode(Handle)->phy.id;
  return HWX_STATUS_SUCCESS;
}

UINT32 _HwxTaviGetPhyAddress(HWX_ADAPTER_HANDLE Handle) {
  if (!IsHandleValid(Handle)) return kInvalidPhyAddress;
  _HwxTaviDetectPhy(Handle);
  const gorv_hw* hw = _HwxTaviSharedCode(Handle);
  // An identifier of 0 after detection means no PHY was found, so the stored address is not
  // reported.
  return hw->phy.id != 0 ? hw->phy.addr : kInvalidPhyAddress;
}

HWX_STATUS _HwxTaviSetPhyAddress(HWX_ADAPTER_HANDLE Handle, UINT32 Address) {
  if (!IsHandleValid(Handle) || Address > kLastPhyAddress) return HWX_STATUS_INVALID_PARAMETER;
  // Changes only the shared structure; the PHY is not accessed. Later accesses take their address
  // from here.
  _HwxTaviSharedCode(Handle)->phy.addr = Address;
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// The SFP module's identification page, a byte at a time.

HWX_STATUS _HwxTaviReadI2CEeprom8(HWX_ADAPTER_HANDLE Handle, UINT8 ByteOffset, UINT8* Value) {
  if (Value == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  return gorv_read_sfp_data_byte(_HwxTaviSharedCode(Handle), ByteOffset, Value) == GORV_OK
             ? HWX_STATUS_SUCCESS
             : HWX_STATUS_SFP_EEPROM_ACCESS_FAILED;
}

HWX_STATUS _HwxTaviWriteI2CEeprom8(HWX_ADAPTER_HANDLE Handle, UINT8 ByteOffset, UINT8 Value) {
  return gorv_write_sfp_data_byte(_HwxTaviSharedCode(Handle), ByteOffset, Value) == GORV_OK
             ? HWX_STATUS_SUCCESS
             : HWX_STATUS_SFP_EEPROM_ACCESS_FAILED;
}

// ---------------------------------------------------------------------------
// The t125's mPHY.

HWX_STATUS _HwxTaviReadMphyRegister32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register,
                                      UINT32* Value) {
  if (gorv_read_phy_reg_mphy(_HwxTaviSharedCode(Handle), Register, Value) == GORV_OK)
    return HWX_STATUS_SUCCESS;
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_DETAIL | HWX_DEBUG_MASK_PHY_READ, "Could not read mPHY data\n");
  return HWX_STATUS_MPHY_READ_FAILED;
}

HWX_STATUS _HwxTaviWriteMphyRegister32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register,
                                       UINT32 Value, BOOLEAN LineOverride) {
  // Only the low byte of LineOverride decides; any non-zero byte asks for the override.
  if (gorv_write_phy_reg_mphy(_HwxTaviSharedCode(Handle), Register, Value,
                              static_cast<UINT8>(LineOverride) != 0) == GORV_OK)
    return HWX_STATUS_SUCCESS;
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_DETAIL | HWX_DEBUG_MASK_PHY_WRITE,
                      "Could not write mPHY data\n");
  return HWX_STATUS_MPHY_WRITE_FAILED;
}

// The MAC's SCTL is written only after both mPHY writes succeed; the first failure is returned and
// leaves SCTL alone.
HWX_STATUS _HwxTaviSetMphyTolvarMode(HWX_ADAPTER_HANDLE Handle) {
  HWX_STATUS status =
      hwxdev::HwxWriteMphyRegister32(Handle, GORV_MPHY_TOLVAR_REG1, GORV_MPHY_TOLVAR_VALUE1, FALSE);
  if (status != HWX_STATUS_SUCCESS) return status;
  status = hwxdev::HwxWriteMphyRegister32(Handle, GORV_MPHY_TOLVAR_REG2, GORV_MPHY_TOLVAR_VALUE2, FALSE);
  if (status != HWX_STATUS_SUCCESS) return status;
  return hwxdev::HwxWriteMacRegister32(Handle, GORV_SCTL, GORV_SCTL_TOLVAR_MODE);
}

HWX_STATUS _HwxTaviSetMphyLoopbackInTolvarMode(HWX_ADAPTER_HANDLE Handle) {
  HWX_STATUS status = hwxdev::HwxSetMphyTolvarMode(Handle);
  if (status != HWX_STATUS_SUCCESS) return status;
  status =
      hwxdev::HwxWriteMphyRegister32(Handle, GORV_MPHY_LOOPBACK_REG, GORV_MPHY_LOOPBACK_VALUE, FALSE);
  if (status != HWX_STATUS_SUCCESS) return status;
  // The mode call has already written this SCTL value; it is written again once the loopback
  // register is set.
  return hwxdev::HwxWriteMacRegister32(Handle, GORV_SCTL, GORV_SCTL_TOLVAR_MODE);
}

// Plays an mPHY script out of the NVM: an address record followed at once by a data record makes
// one mPHY write.
HWX_STATUS _HwxTaviSetMphyGbeMode(HWX_ADAPTER_HANDLE Handle) {
  UINT16 pointer = 0;
  hwxdev::HwxReadEeprom16(Handle, GORV_NVM_MPHY_SCRIPT_PTR, &pointer);
  // Either value means the NVM carries no script, which counts as success with nothing to do.
  if (pointer == 0 || pointer == GORV_NVM_NO_POINTER) return HWX_STATUS_SUCCESS;
  UINT16 length = 0;
  hwxdev::HwxReadEeprom16(Handle, pointer, &length);
  // The length counts words from the first record. Pointer 0x100 with length 6 gives records at
  // 0x102 and 0x105 and an end of 0x108. The sum is 32 bits wide, so a pointer near 0xFFFF does
  // not wrap.
  const UINT32 end = UINT32{pointer} + kScriptFirstRecord + length;
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  bool armed = false;
  UINT32 address = 0;
  BOOLEAN lineOverride = FALSE;
  for (UINT32 record = UINT32{pointer} + kScriptFirstRecord; record < end;
       record += kScriptRecordWords) {
    UINT16 words[kScriptRecordWords] = {};
    for (UINT32 word = 0; word < kScriptRecordWords; ++word)
      hwxdev::HwxReadEeprom16(Handle, record + word, &words[word]);
    // An address is good for the very next record only. A second data record in a row, or one
    // after an unknown tag, is skipped.
    const bool wasArmed = armed;
    armed = false;
    if (words[0] == GORV_MPHY_SCRIPT_ADDRESS_TAG) {
      address = ScriptValue(words[1], words[2]);
      lineOverride = TRUE;
      // 0xC123 becomes address 0x0123 without override; 0x4123 has just one of the two bits and
      // stays whole, with override.
      if ((address & kMphyNoOverrideBits) == kMphyNoOverrideBits) {
        address &= ~kMphyNoOverrideBits;
        lineOverride = FALSE;
      }
      if (address == GORV_SCTL_TOLVAR_MODE)
        hwxdev::HwxWriteMacRegister32(Handle, GORV_SCTL, GORV_SCTL_TOLVAR_MODE);
      armed = true;
    } else if (wasArmed && words[0] == GORV_MPHY_SCRIPT_DATA_TAG) {
      status = hwxdev::HwxWriteMphyRegister32(Handle, address, ScriptValue(words[1], words[2]),
                                      lineOverride);
      // Stops the script at the first failed write; the writes already made stay in place.
      if (status != HWX_STATUS_SUCCESS) return status;
    }
  }
  return status;
}
