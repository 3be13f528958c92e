// The 1G family's loopback modes: the decision from mode, media, MAC type
// and PHY kind to a set-up; the MAC, transceiver, external and mPHY set-ups;
// the dispatch to the PHY scripts; the read-back of the active mode; and the
// line loopback of two PHYs.
#include "module0/tavi_loopback.h"

#include <algorithm>

#include "adapters_i.h"
#include "device_ops_i.h"
#include "devicegen_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxids.h"
#include "hwx/hwxos.h"
#include "module0/gorv_T121_regs.h"
#include "module0/gorv_devices.h"
#include "module0/gorv_jsh4lan_regs.h"
#include "module0/gorv_phy.h"
#include "module0/gorv_regs.h"
#include "module0/gorv_shared_dispatch.h"
#include "module0/gorv_t130lan_regs.h"
#include "module0/tavi_i.h"
#include "module0/tavi_physcripts.h"
#include "module0/tavi_regs.h"
#include "module0/tavi_services.h"

namespace {

constexpr UINT32 kExternalMask = 0x101000;
constexpr UINT32 kSelectMask = HWX_DEBUG_MASK_RESET_DELAY;

// The Marvell PHYs whose "none" and 1000 Mb/s external paths flip a bit in
// page 6.
constexpr UINT32 kMarvellSinglePortPhy = 0x01410C90;
// std::find compares whole ids, so an id that differs in any bit, even a low one, does not match
// and MarvellPage6Bit leaves that PHY alone.
constexpr UINT32 kMarvellPagedPhys[] = {0x01410DC0, 0x01410DD0, 0x01410DF0, 0x01410EA0};

gorv_hw* Hw(HWX_ADAPTER_STRUCTURE* adapter) { return _HwxTaviSharedCode(adapter); }
HWX_MAC_TYPE MacType(HWX_ADAPTER_STRUCTURE* adapter) { return adapter->HwxMacType; }
bool InRange(HWX_MAC_TYPE type, HWX_MAC_TYPE first, HWX_MAC_TYPE last) {
  return type >= first && type <= last;
}
// Types 50 to 57 are looped at the Leskar interface and not through the receive control field.
// _HwxTaviSetMacLoopback and _HwxTaviGetLoopbackMode both branch on this test, so the set-up and
// the read-back must keep using the same range.
bool IsChipset(HWX_MAC_TYPE type) { return InRange(type, 50, 57); }
bool IsCopper(HWX_ADAPTER_STRUCTURE* adapter) {
  return hwxdev::HwxGetMediaType(adapter) == HWX_MEDIA_TYPE_COPPER;
}
// The stored mode is the software record that _HwxTaviGetLoopbackMode falls back on when the
// registers cannot show a mode, external loopback for one. The set-up paths must therefore keep it
// in step with what they did to the hardware.
void StoreMode(HWX_ADAPTER_STRUCTURE* adapter, HWX_LOOPBACK_MODE mode) {
  _HwxTaviInterface(adapter)->LoopbackMode = mode;
}

UINT32 Read(HWX_ADAPTER_STRUCTURE* adapter, UINT32 offset) {
  return _HwxReadMacReg(adapter, offset);
}
void Write(HWX_ADAPTER_STRUCTURE* adapter, UINT32 offset, UINT32 value) {
  hwxdev::HwxWriteMacRegister32(adapter, offset, value);
}
// Bits are cleared before others are set, so a bit given in both masks ends up set. The read and
// the write are separate accesses, and a change made to the register between them is lost.
void Modify(HWX_ADAPTER_STRUCTURE* adapter, UINT32 offset, UINT32 set, UINT32 clear) {
  Write(adapter, offset, (Read(adapter, offset) & ~clear) | set);
}
// Device control with the speed field cleared and bits ORed in.
void SetCtrlSpeed(HWX_ADAPTER_STRUCTURE* adapter, UINT32 bits) {
  // The speed field has to be emptied first because the new speed is only ORed in. Going from
  // 0x1A41 to 0x1941 without the clear would leave 0x1B41, with both bit 8 and bit 9 set.
  Modify(adapter, GORV_CTRL, bits, GORV_CTRL_SPD_SEL);
}

// The status of the access is dropped. If a failed read stores nothing, the caller gets 0 and sees
// each tested bit as clear; in _HwxTaviSetMacLoopback that counts as link down.
UINT16 ReadPhy(HWX_ADAPTER_STRUCTURE* adapter, UINT32 reg) {
  UINT16 value = 0;
  hwxdev::HwxReadPhyRegister16(adapter, reg, &value);
  return value;
}
void WritePhy(HWX_ADAPTER_STRUCTURE* adapter, UINT32 reg, UINT16 value) {
  hwxdev::HwxWritePhyRegister16(adapter, reg, value);
}
// The paged accesses take a paged offset (GORV_PHY_REG).
void WritePagedPhy(HWX_ADAPTER_STRUCTURE* adapter, UINT32 paged, UINT16 value) {
  hwxdev::HwxWritePhyRegister16Ex(adapter, TAVI_PHY_PAGE(paged), TAVI_PHY_REGISTER(paged), value);
}
// Same rule as Modify, clear first and then set, but on a paged PHY register. The value starts at
// 0, so a read that stores nothing makes the write carry just the set bits.
void ModifyPagedPhy(HWX_ADAPTER_STRUCTURE* adapter, UINT32 paged, UINT16 set, UINT16 clear) {
  UINT16 value = 0;
  hwxdev::HwxReadPhyRegister16Ex(adapter, TAVI_PHY_PAGE(paged), TAVI_PHY_REGISTER(paged), &value);
  WritePagedPhy(adapter, paged, static_cast<UINT16>((value & ~clear) | set));
}

bool IsPagedMarvell(UINT32 id) {
  return std::find(std::begin(kMarvellPagedPhys), std::end(kMarvellPagedPhys), id) !=
         std::end(kMarvellPagedPhys);
}

// The Marvell PHYs' page-6 loopback helper bit: set for external loopback,
// cleared when loopback ends.
void MarvellPage6Bit(HWX_ADAPTER_STRUCTURE* adapter, bool set) {
  // The PHY id, not the MAC type, picks the register, as the helper bit sits in a different page-6
  // register for the single-port PHY. With an id outside both lists nothing is written, so callers
  // may use this for whichever PHY is present.
  const UINT32 id = Hw(adapter)->phy.id;
  UINT32 reg = 0;
  UINT16 bit = 0;
  if (id == kMarvellSinglePortPhy) {
    reg = TAVI_M88_PAGE6_REG16;
    bit = TAVI_M88_PAGE6_REG16_BIT5;
  } else if (IsPagedMarvell(id)) {
    reg = TAVI_M88_PAGE6_REG18;
    bit = TAVI_M88_PAGE6_REG18_BIT3;
  } else {
    return;
  }
  // One of the two masks is zero on each call: setting passes (bit, 0) and clearing passes (0,
  // bit), so the other bits of the register keep their values.
  ModifyPagedPhy(adapter, reg, set ? bit : 0, set ? 0 : bit);
}

// A mode whose set-up runs the t125's mPHY GbE-mode script around it.
void T125GbeMode(HWX_ADAPTER_STRUCTURE* adapter) {
  if (MacType(adapter) == HWX_MAC_TYPE_TAVI_T125) hwxdev::HwxSetMphyGbeMode(adapter);
}

// ---------------------------------------------------------------------------
// None.

BOOLEAN SetNoLoopback(HWX_ADAPTER_STRUCTURE* adapter, bool copper) {
  HwxMaskedDebugPrint(kSelectMask, "Ensuring loopback mode is not set.\n");
  StoreMode(adapter, HWX_LOOPBACK_MODE_NONE);
  // The whole field is cleared and not one bit of it, because MAC loopback reads back as field
  // value 1 and transceiver loopback as 3.
  Modify(adapter, GORV_RCTL, 0, TAVI_LOOPBACK_FIELD);
  const HWX_MAC_TYPE type = MacType(adapter);
  if (!copper) {
    if (type == 20 || type > 59) Write(adapter, GORV_SCTL, GORV_SCTL_DISABLE_SERDES_LOOPBACK);
    if (type == HWX_MAC_TYPE_TAVI_T130 && adapter->DeviceSpecific != nullptr) {
      // DeviceSpecific points to a saved extended control word for this type. MAC loopback on
      // non-copper media clears the link-mode field of that register, and writing the whole word
      // back restores it. With a null pointer the register stays as it is.
      const UINT32 saved = *static_cast<UINT32*>(adapter->DeviceSpecific);
      HwxMaskedDebugPrint(kSelectMask, "Writing 0x%08x to CTRL_EXT\n", saved);
      Write(adapter, GORV_CTRL_EXT, saved);
    }
  } else {
    MarvellPage6Bit(adapter, false);
    const UINT16 control = ReadPhy(adapter, GORV_PHY_CONTROL);
    // The hardware reset is done only if the PHY really was in loopback, so asking for no loopback
    // on a port that is already in normal use does not reset its PHY. The loopback bit is cleared
    // before the reset.
    if (control & GORV_MII_CR_LOOPBACK) {
      WritePhy(adapter, GORV_PHY_CONTROL, static_cast<UINT16>(control & ~GORV_MII_CR_LOOPBACK));
      HwxMaskedDebugPrint(kSelectMask, "Resetting PHY via shared code\n");
      gorv_phy_hw_reset(Hw(adapter));
    }
  }
  T125GbeMode(adapter);
  StoreMode(adapter, HWX_LOOPBACK_MODE_NONE);
  return TRUE;
}

// ---------------------------------------------------------------------------
// MAC loopback.

// The chipset types' Leskar interface looped back at the MAC side.
void RunLeskarLoopbackScript(HWX_ADAPTER_STRUCTURE* adapter) {
  gorv_hw* hw = Hw(adapter);
  HwxMaskedDebugPrint(kSelectMask, "Starting Leskar loopback script.\n");
  UINT32 index = 0;
  HwxDebugPrintCheckAndPushMask(kSelectMask, HWX_DEBUG_MASK_REGISTER_WRITE, &index, TRUE);
  gorv_write_lskr_reg(hw, GORV_LSKR_T130_REG2, 0x05CC);
  // This value is what the read-back later recognises: bits 13:12 of 0x1000 are 01b, which
  // _HwxTaviGetLoopbackMode maps to MAC loopback. If another value is written here, the table
  // there must still map it to the right mode.
  gorv_write_lskr_reg(hw, GORV_LSKR_DOWNSHIFT, 0x1000);
  // The FPGA path reaches its final value in two writes, 0x2110 and then 0x2190, which adds bit 7.
  // Other parts get 0x2590 in a single write.
  if (hw->mac.is_fpga) {
    gorv_write_lskr_reg(hw, GORV_LSKR_T130_REG31, 0x2110);
    gorv_write_lskr_reg(hw, GORV_LSKR_T130_REG31, 0x2190);
  } else {
    gorv_write_lskr_reg(hw, GORV_LSKR_T130_REG31, 0x2590);
  }
  HwxDebugPrintCheckAndPopMask(kSelectMask, index);
  HwxMaskedDebugPrint(kSelectMask, "Ending Leskar loopback script.\n");
  HwxDelayMilliseconds(500);
}

// ---------------------------------------------------------------------------
// PHY loopback.

BOOLEAN RunPhyScript(HWX_ADAPTER_STRUCTURE* adapter, UINT16 speed) {
  // Picks one PHY script by MAC type first and PHY kind second; the first match wins, so the order
  // of the tests matters. AdapterStopped and the stored mode are not handled here but in
  // _HwxTaviSetPhyLoopback, which is why scripts should be started through that method.
  const HWX_MAC_TYPE type = MacType(adapter);
  const gorv_phy_type kind = Hw(adapter)->phy.type;
  const bool copper = IsCopper(adapter);
  auto say = [](const char* line) { HwxMaskedDebugPrint(kSelectMask, "%s", line); };
  constexpr const char* kM88 = "Enabling M88GORV loopback mode.\n";
  constexpr const char* kPhq = "Enabling PHQA2 loopback mode.\n";
  if (type == HWX_MAC_TYPE_TAVI_T104 && copper) {
    say("Enabling T104-{GC,PC} PHYloopback workaround\n");
    // This script can fail on a single run, so it is tried up to ten times and the first success
    // ends the loop. It takes no speed: the requested speed has no effect on this type.
    for (int attempt = 0; attempt < 10; ++attempt)
      if (_HwxTaviSetNonIntegratedPhyLoopback(adapter)) return TRUE;
    return FALSE;
  }
  // Copper T104 has already returned above, so here T104 means other media. Copper T105 is let
  // through and is matched by the later tests or the default.
  if (type == HWX_MAC_TYPE_TAVI_T104 || (type == HWX_MAC_TYPE_TAVI_T105 && !copper)) {
    say("gorv_set_phy_loopback called on non-supported adapter.  No action.\n");
    return FALSE;
  }
  if (InRange(type, 6, 8) || type == HWX_MAC_TYPE_TAVI_T113) {
    say(kM88);
    return _HwxTaviSetIntegratedM88PhyLoopback(adapter, speed);
  }
  // Type 40 comes here only with PHY kind phq_3. With another kind it goes on through the tests
  // below and may end in the default, which chooses by PHY kind.
  if (type == 11 || type == 13 || type == 20 || (type == 40 && kind == gorv_phy_phq_3)) {
    say(kPhq);
    return _HwxTaviSetPhqPhyLoopback(adapter, speed);
  }
  if (type == HWX_MAC_TYPE_TAVI_T114) {
    say("Enabling Kestro for Sedgrim loopback mode.\n");
    return _HwxTaviSetKestroPhyLoopback(adapter, speed);
  }
  if (type == HWX_MAC_TYPE_TAVI_T130) {
    say(kM88);
    return _HwxTaviSetNerritPhyLoopback(adapter, speed);
  }
  if (IsChipset(type)) {
    HwxMaskedDebugPrint(kSelectMask, "Enabling Ezrin loopback mode for phy %d.\n", kind);
    // Within the chipset types the PHY kind decides. The kinds from T145 to T123 share one script,
    // so a kind added to the enumeration between those two is taken in by the range test as well.
    if (kind == gorv_phy_zq) return _HwxTaviSetKestroPhyLoopback(adapter, speed);
    if (kind == gorv_phy_T146) return _HwxTaviSetAthPhyLoopback(adapter, speed);
    if (InRange(kind, gorv_phy_T145, gorv_phy_T123)) return _HwxTaviSetLsiPhyLoopback(adapter, speed);
    return _HwxTaviSetEzrinLoopback(adapter, speed);
  }
  if (type == HWX_MAC_TYPE_TAVI_T121 || type == HWX_MAC_TYPE_TAVI_T122) {
    say("Enabling Grusk/Tamuro/Brellow/Calprin loopback mode.\n");
    return _HwxTaviSetCalprinPhyLoopback(adapter, speed);
  }
  if (HwxTaviIsSinglePortPart(type)) {
    say("Enabling Meadrick/Cindermoor loopback mode.\n");
    return _HwxT126SetPhqPhyLoopback(adapter, speed);
  }
  say("Falling to DEFAULT PHY LB enable\n");
  // For types that no test above claimed, only the PHY kind is left to go by: m88 gets the
  // integrated script and each other kind gets the PHQ script.
  if (kind == gorv_phy_m88) {
    say(kM88);
    return _HwxTaviSetIntegratedM88PhyLoopback(adapter, speed);
  }
  say(kPhq);
  return _HwxTaviSetPhqPhyLoopback(adapter, speed);
}

// ---------------------------------------------------------------------------
// Transceiver (SerDes) loopback.

void SetSerdesControl(HWX_ADAPTER_STRUCTURE* adapter) {
  Write(adapter, GORV_SCTL, TAVI_SERDES_LOOPBACK);
  HwxDelayMilliseconds(10);
}

constexpr const char* kSerdesSetting = "_HwxTaviSetSerdesLoopback: setting SerDes loopback mode\n";

// Types from 60: SerDes loopback straight away with a PCS link, else forced
// PCS link and I_LOS first.
void SerdesByPcsLink(HWX_ADAPTER_STRUCTURE* adapter, UINT32 pcsClear) {
  // The callers have already cleared I_LOS, so it ends up set only when the PCS reports no link.
  // pcsClear lists bits to drop while the link is forced: T121 passes 0, the later types pass
  // TAVI_PCS_BIT16. With the link up, neither register is touched.
  const UINT32 status = Read(adapter, GORV_PCS_LSTAT);
  HwxMaskedDebugPrint(kSelectMask, "_HwxTaviSetSerdesLoopback: GORV_PCS_LSTAT reads 0x%08x\n",
                      status);
  if (status & TAVI_PCS_LINK_UP) {
    HwxMaskedDebugPrint(kSelectMask, "_HwxTaviSetSerdesLoopback: Link is up\n");
  } else {
    HwxMaskedDebugPrint(kSelectMask, "_HwxTaviSetSerdesLoopback: Link is down\n");
    Modify(adapter, GORV_PCS_LCTL, TAVI_PCS_FORCE, pcsClear);
    HwxMaskedDebugPrint(kSelectMask, "_HwxTaviSetSerdesLoopback: setting ILOS\n");
    Modify(adapter, GORV_CTRL, GORV_CTRL_ILOS, 0);
  }
  // The SerDes control write comes last on both paths, after the link is either found or forced,
  // and its delay gives the loop 10 ms before the caller goes on.
  HwxMaskedDebugPrint(kSelectMask, "%s", kSerdesSetting);
  SetSerdesControl(adapter);
}

// ---------------------------------------------------------------------------
// External loopback.

HWX_LINK_SETTINGS AutoNegSettings(HWX_SPEED_DUPLEX advertised) {
  // The structure is zeroed and its Size filled in before use. Forced speed is marked invalid so
  // that only the advertised speed counts, flow control is not advertised, and the reset is asked
  // to wait until negotiation is complete.
  HWX_LINK_SETTINGS s{};
  s.Size = sizeof(HWX_LINK_SETTINGS);
  s.AutoNegEnabled = TRUE;
  s.AutoNegAdvertisedSpeedDuplex = advertised;
  s.AutoNegAdvertisedFlowControl = HWX_FLOW_CONTROL_NONE;
  s.ForcedSpeedDuplex = HWX_SPEED_DUPLEX_INVALID;
  s.LoopbackMode = HWX_LOOPBACK_MODE_NONE;
  s.WaitForAutoNegToComplete = TRUE;
  return s;
}

// Advertising a single speed means that negotiation over the external loop can settle on that
// speed or not at all. The null third argument says that the resulting link state is not wanted.
void ResetLinkAdvertising(HWX_ADAPTER_STRUCTURE* adapter, HWX_SPEED_DUPLEX advertised) {
  HWX_LINK_SETTINGS s = AutoNegSettings(advertised);
  hwxdev::HwxResetLink(adapter, &s, nullptr);
}

// A forced 10 or 100 Mb/s external loopback: PHY reset with the speed, then
// the speed alone, and the MAC forced to match.
struct ForcedExternal {
  UINT16 Reset;
  UINT16 Control;
  UINT32 Ctrl;
};
// Reset and Control differ only in bit 15, the reset bit of the PHY control register: 0x8100
// becomes 0x0100 here, and 0xA100 becomes 0x2100 below. The Ctrl words 0x1841 and 0x1941 differ
// only in bit 8, part of the MAC's speed field.
constexpr ForcedExternal kForced10 = {0x8100, 0x0100, 0x1841};
constexpr ForcedExternal kForced100 = {0xA100, 0x2100, 0x1941};

// The PHY goes first and the MAC last, with 10 ms after each PHY write, so the MAC is forced to
// the speed only once the PHY has left reset with it. Both sides must use the same row, or they
// would run at different speeds.
BOOLEAN ForcedExternalLoopback(HWX_ADAPTER_STRUCTURE* adapter, const ForcedExternal& f) {
  WritePhy(adapter, GORV_PHY_CONTROL, f.Reset);
  HwxDelayMilliseconds(10);
  WritePhy(adapter, GORV_PHY_CONTROL, f.Control);
  HwxDelayMilliseconds(10);
  SetCtrlSpeed(adapter, f.Ctrl);
  return TRUE;
}

// PHY kinds 9 and 10 at 10 or 100 Mb/s: auto-negotiation with the one speed.
BOOLEAN AutoNegExternalLoopback(HWX_ADAPTER_STRUCTURE* adapter, HWX_SPEED_DUPLEX speed) {
  HwxMaskedDebugPrint(kExternalMask, speed == HWX_SPEED_DUPLEX_10_FULL
                                         ? "Using AutoNeg with only 10M FULL for external loopback\n"
                                         : "Using AutoNeg with only 100M FULL for external loopback\n");
  ResetLinkAdvertising(adapter, speed);
  // The regulator register is written after the link reset, as in T146External1000, and the 500 ms
  // wait follows so that the caller does not send frames straight after the change.
  WritePagedPhy(adapter, GORV_PHY_REGULATOR, 0x0101);
  HwxDelayMilliseconds(500);
  return TRUE;
}

void GenericExternal1000(HWX_ADAPTER_STRUCTURE* adapter) {
  ResetLinkAdvertising(adapter, HWX_SPEED_DUPLEX_1000_FULL);
  HwxDelayMilliseconds(1000);
}

bool IsMarvellExternalKind(gorv_phy_type kind) {
  return kind == gorv_phy_m88 || InRange(kind, gorv_phy_T145, gorv_phy_T123) ||
         kind == gorv_phy_t126;
}

// Types up to T125 reset the link first and then set the PHY bits. Later types do the reverse: PHY
// registers and link mode first, link reset last. The two orders should not be merged.
void MarvellExternal1000(HWX_ADAPTER_STRUCTURE* adapter) {
  if (MacType(adapter) <= HWX_MAC_TYPE_TAVI_T125) {
    ResetLinkAdvertising(adapter, HWX_SPEED_DUPLEX_1000_FULL);
    MarvellPage6Bit(adapter, true);
    ModifyPagedPhy(adapter, TAVI_M88_PAGE0_REG19, TAVI_M88_PAGE0_REG19_BIT7, 0);
  } else {
    WritePagedPhy(adapter, TAVI_M88_PAGE6_REG18, 8);
    Modify(adapter, GORV_CTRL_EXT, 0, GORV_CTRL_EXT_LINK_MODE_MASK);
    constexpr UINT32 kControl = GORV_PHY_REG(GORV_M88_PAGE_0, GORV_PHY_CONTROL);
    // Auto-negotiation and full duplex go on in the same write that takes PHY loopback off, since
    // the frames now have to leave the PHY. Restart and reset follow as separate read-modify-write
    // steps, each starting from what the register then holds.
    ModifyPagedPhy(adapter, kControl, GORV_MII_CR_AUTO_NEG_EN | GORV_MII_CR_FULL_DUPLEX,
                   GORV_MII_CR_LOOPBACK);
    ModifyPagedPhy(adapter, kControl, GORV_MII_CR_RESTART_AUTO_NEG, 0);
    ModifyPagedPhy(adapter, kControl, GORV_MII_CR_RESET, 0);
    ResetLinkAdvertising(adapter, HWX_SPEED_DUPLEX_1000_FULL);
  }
  HwxDelayMilliseconds(100);
}

// PHY kind 9: the MAC forced to 1000, the PHY set through its pages and
// four raw management words.
void T146External1000(HWX_ADAPTER_STRUCTURE* adapter) {
  constexpr UINT32 kMdicWords[] = {0x045D000B, 0x045E3C00, 0x045D0011, 0x045E7553};
  SetCtrlSpeed(adapter, 0x1A41);
  HwxDelayMilliseconds(100);
  ModifyPagedPhy(adapter, TAVI_T146_PAGE0_REG11, TAVI_T146_PAGE0_REG11_BIT15, 0);
  ModifyPagedPhy(adapter, TAVI_T146_PAGE0_REG17, TAVI_T146_PAGE0_REG17_BIT0, 0);
  // These words go to the management register unchanged, past the PHY access helpers, so their
  // order counts and each one is given 100 ms before the next overwrites the register.
  for (const UINT32 word : kMdicWords) {
    Write(adapter, GORV_MDIC, word);
    HwxDelayMilliseconds(100);
  }
  WritePhy(adapter, GORV_PHY_CONTROL, 0x8140);
  HwxDelayMilliseconds(100);
  WritePagedPhy(adapter, GORV_PHY_SLOW_MODE, 0x21C0);
  WritePagedPhy(adapter, GORV_XJ_LINK_STALL_REG, 0x0440);
  WritePagedPhy(adapter, GORV_PHY_REGULATOR, 0x0101);
  HwxDelayMilliseconds(500);
  // The MAC speed is forced a second time because the PHY has been reset and reprogrammed since
  // the first time. With the waits in between, this method delays for about 1200 ms in all.
  SetCtrlSpeed(adapter, 0x1A41);
  HwxDelayMilliseconds(100);
}

void PhqExternal1000(HWX_ADAPTER_STRUCTURE* adapter) {
  WritePhy(adapter, GORV_PHY_CONTROL, 0x0140);
  WritePhy(adapter, GORV_PHY_1000T_CTRL, 0x1B00);
  WritePhy(adapter, GORV_PHQ_PORT_CTRL, 0x1610);
  WritePhy(adapter, TAVI_PHQ_1F37, 0x3F1C);
}

// Type 30: the PHY's indirect pairs 29/30 select a register and set a bit.
void T113External1000(HWX_ADAPTER_STRUCTURE* adapter) {
  struct Indirect {
    UINT16 Select;
    UINT16 Bit;
  };
  constexpr Indirect kPairs[] = {{TAVI_T113_INDIRECT_7, TAVI_T113_INDIRECT_7_BIT3},
                                 {TAVI_T113_INDIRECT_16, TAVI_T113_INDIRECT_16_BIT1},
                                 {TAVI_T113_INDIRECT_18, TAVI_T113_INDIRECT_18_BIT0}};
  HwxMaskedDebugPrint(kExternalMask, "Setting up Borun external loopback at 1gb\n");
  WritePhy(adapter, TAVI_T113_PHY_REG18, 0);
  WritePhy(adapter, GORV_PHY_1000T_CTRL, 0x1B00);
  // The reset bit is ORed into the current control value, so the other control bits are kept. The
  // indirect bits are set after this reset and not before it.
  WritePhy(adapter, GORV_PHY_CONTROL,
           static_cast<UINT16>(ReadPhy(adapter, GORV_PHY_CONTROL) | GORV_MII_CR_RESET));
  for (const Indirect& pair : kPairs) {
    // The select register must be written before the data register is read, and must not change
    // until the data is written back; otherwise the bit would land in the register chosen by the
    // previous pair.
    WritePhy(adapter, TAVI_T113_INDIRECT_SELECT, pair.Select);
    WritePhy(adapter, TAVI_T113_INDIRECT_DATA,
             static_cast<UINT16>(ReadPhy(adapter, TAVI_T113_INDIRECT_DATA) | pair.Bit));
  }
}

// The tests run from the PHY kind to one device id, more PHY kinds and the MAC type, and the first
// match wins. The two phq kinds therefore keep their own scripts even on the device with the
// external loopback id.
BOOLEAN External1000(HWX_ADAPTER_STRUCTURE* adapter, HWX_SPEED_DUPLEX forced) {
  const gorv_phy_type kind = Hw(adapter)->phy.type;
  const HWX_MAC_TYPE type = MacType(adapter);
  if (kind == gorv_phy_phq) {
    _HwxTaviEnableDornyExternalLoopback1000(adapter);
    return TRUE;
  }
  if (kind == gorv_phy_phq_2) {
    _HwxTaviEnableCumbroExternalLoopback1000(adapter);
    return TRUE;
  }
  if (adapter->VendorInfo.Vendor == HWX_MAKER_VENDOR_ID &&
      adapter->VendorInfo.Device == GORV_DEV_ID_EXTERNAL_LOOPBACK_1000) {
    HwxMaskedDebugPrint(kExternalMask, "Setting up 1gb external loopback\n");
    GenericExternal1000(adapter);
    return TRUE;
  }
  if (IsMarvellExternalKind(kind)) {
    MarvellExternal1000(adapter);
    return TRUE;
  }
  if (kind == gorv_phy_T146) {
    T146External1000(adapter);
    return TRUE;
  }
  if (kind == gorv_phy_t142 || kind == gorv_phy_zq || type == HWX_MAC_TYPE_TAVI_T114) {
    HwxMaskedDebugPrint(kExternalMask, "Setting up NERRIT 1gb external loopback\n");
    ModifyPagedPhy(adapter, TAVI_M88_PAGE6_REG16, TAVI_M88_PAGE6_REG16_BIT5, 0);
    GenericExternal1000(adapter);
    return TRUE;
  }
  if (kind == gorv_phy_phq_3) {
    PhqExternal1000(adapter);
    return TRUE;
  }
  if (type == HWX_MAC_TYPE_TAVI_T113) {
    T113External1000(adapter);
    return TRUE;
  }
  // Only a request for the maximum may drop to a lower speed. HWX_SPEED_DUPLEX_MAX gets the forced
  // 100 Mb/s set-up and TRUE, while an explicit 1000 Mb/s request gets FALSE, so the caller is not
  // given a slower loop unasked.
  if (forced == HWX_SPEED_DUPLEX_MAX) {
    HwxMaskedDebugPrint(
        kExternalMask,
        "Warning: No script provided for this PHY so defaulting to 'max' 100mbit extlb.\n");
    return ForcedExternalLoopback(adapter, kForced100);
  }
  HwxMaskedDebugPrint(kExternalMask,
                      "Error: 1gb or max external loopback specified but no PHY type programmed.\n");
  return FALSE;
}

BOOLEAN ExternalBySpeed(HWX_ADAPTER_STRUCTURE* adapter, HWX_SPEED_DUPLEX forced) {
  const gorv_phy_type kind = Hw(adapter)->phy.type;
  // These two kinds negotiate 10 and 100 Mb/s instead of forcing them. At 1000 Mb/s the flag is
  // not used and External1000 makes its own choice by PHY kind.
  const bool autoNegKinds = kind == gorv_phy_T146 || kind == gorv_phy_T145;
  switch (forced) {
    case HWX_SPEED_DUPLEX_10_FULL:
      return autoNegKinds ? AutoNegExternalLoopback(adapter, forced)
                          : ForcedExternalLoopback(adapter, kForced10);
    case HWX_SPEED_DUPLEX_100_FULL:
      return autoNegKinds ? AutoNegExternalLoopback(adapter, forced)
                          : ForcedExternalLoopback(adapter, kForced100);
    case HWX_SPEED_DUPLEX_1000_FULL:
    case HWX_SPEED_DUPLEX_MAX:
      return External1000(adapter, forced);
    // Any other speed value, the invalid one among them, is refused before a register is written,
    // so the settings must name one of the speeds above.
    default:
      return FALSE;
  }
}

// ---------------------------------------------------------------------------
// mPHY loopback.

BOOLEAN SetMphyLoopback(HWX_ADAPTER_STRUCTURE* adapter) {
  HwxMaskedDebugPrint(kSelectMask, "Setting mPHY loopback mode.\n");
  SetCtrlSpeed(adapter, 0x1A41);
  Modify(adapter, GORV_PCS_LCTL, TAVI_PCS_FORCE_MPHY, TAVI_PCS_BIT16);
  // The MAC is set to 0x1A41 and the PCS link forced before the mPHY itself is looped. If that
  // last step fails, the recorded mode becomes none and not the mode that was active before the
  // call.
  if (hwxdev::HwxSetMphyLoopbackInTolvarMode(adapter) == HWX_STATUS_SUCCESS) {
    StoreMode(adapter, HWX_LOOPBACK_MODE_MPHY);
    return TRUE;
  }
  StoreMode(adapter, HWX_LOOPBACK_MODE_NONE);
  return FALSE;
}

BOOLEAN SetPhyLoopbackMode(HWX_ADAPTER_STRUCTURE* adapter, HWX_LINK_SETTINGS* settings) {
  const UINT16 device = adapter->VendorInfo.Device;
  // An FPGA part without the PHY loopback flag gets external loopback instead. The caller's
  // settings are rewritten to say so, and the stored mode becomes external, so code that asked for
  // PHY loopback must read the settings again to learn what it got.
  if (Hw(adapter)->mac.is_fpga && !gorv_device_has(device, GORV_DEVICE_FPGA_PHY_LOOPBACK)) {
    settings->AutoNegEnabled = FALSE;
    settings->LoopbackMode = HWX_LOOPBACK_MODE_EXTERNAL;
    settings->ForcedSpeedDuplex = gorv_device_has(device, GORV_DEVICE_FPGA_EXTERNAL_100)
                                      ? HWX_SPEED_DUPLEX_100_FULL
                                      : HWX_SPEED_DUPLEX_10_FULL;
    return _HwxTaviSetExternalLoopback(adapter, settings);
  }
  struct SpeedRow {
    HWX_SPEED_DUPLEX Forced;
    UINT16 Speed;
    const char* Line;
  };
  constexpr SpeedRow kSpeeds[] = {
      {HWX_SPEED_DUPLEX_10_FULL, 10, "Setting PHY loopback mode at 10mbit.\n"},
      {HWX_SPEED_DUPLEX_100_FULL, 100, "Setting PHY loopback mode at 100mbit.\n"},
  };
  constexpr SpeedRow kGigabit = {HWX_SPEED_DUPLEX_1000_FULL, 1000,
                                 "Setting PHY loopback mode at 1gb.\n"};
  const auto found = std::find_if(std::begin(kSpeeds), std::end(kSpeeds), [&](const SpeedRow& r) {
    return r.Forced == settings->ForcedSpeedDuplex;
  });
  // Only 10 and 100 Mb/s full duplex have rows of their own; each other value, such as
  // HWX_SPEED_DUPLEX_MAX, means 1000 Mb/s here and is not rejected.
  const SpeedRow& row = found != std::end(kSpeeds) ? *found : kGigabit;
  HwxMaskedDebugPrint(kSelectMask, "%s", row.Line);
  return _HwxTaviSetPhyLoopback(adapter, row.Speed);
}

BOOLEAN SelectMode(HWX_ADAPTER_STRUCTURE* adapter, HWX_LINK_SETTINGS* settings, bool copper) {
  switch (settings->LoopbackMode) {
    case HWX_LOOPBACK_MODE_NONE:
      return SetNoLoopback(adapter, copper);
    case HWX_LOOPBACK_MODE_MAC:
      HwxMaskedDebugPrint(kSelectMask, "Setting MAC loopback mode.\n");
      return _HwxTaviSetMacLoopback(adapter);
    case HWX_LOOPBACK_MODE_PHY:
      return SetPhyLoopbackMode(adapter, settings);
    case HWX_LOOPBACK_MODE_TRANSCEIVER:
      HwxMaskedDebugPrint(kSelectMask, "Setting transceiver loopback mode.\n");
      // Types 6 to 8 get PHY loopback when the transceiver is asked for. The settings are changed
      // first and then dispatched again; the second pass takes the PHY case, so the recursion goes
      // one level deep. The caller sees the changed mode.
      if (InRange(MacType(adapter), 6, 8)) {
        settings->LoopbackMode = HWX_LOOPBACK_MODE_PHY;
        return SelectMode(adapter, settings, copper);
      }
      return copper ? FALSE : _HwxTaviSetSerdesLoopback(adapter);
    case HWX_LOOPBACK_MODE_EXTERNAL:
      return _HwxTaviSetExternalLoopback(adapter, settings);
    case HWX_LOOPBACK_MODE_MPHY:
      return SetMphyLoopback(adapter);
    default:
      HwxMaskedDebugPrint(kSelectMask,
                          "Invalid Loopback Mode %x specified - not setting loopback.\n",
                          settings->LoopbackMode);
      // _HwxTaviSetLoopbackMode skips the GbE-mode script for unknown modes, so it runs here. The
      // rejected mode is also replaced by none in the caller's settings, to match the stored mode.
      T125GbeMode(adapter);
      StoreMode(adapter, HWX_LOOPBACK_MODE_NONE);
      settings->LoopbackMode = HWX_LOOPBACK_MODE_NONE;
      return FALSE;
  }
}

// Relies on HWX_LOOPBACK_MODE_MPHY being the highest mode that SelectMode handles. A new mode with
// a larger value needs this limit raised, or it would miss the GbE-mode script.
bool IsKnownMode(HWX_LOOPBACK_MODE mode) { return mode <= HWX_LOOPBACK_MODE_MPHY; }

}  // namespace

BOOLEAN _HwxTaviSetLoopbackMode(HWX_ADAPTER_STRUCTURE* Adapter, HWX_LINK_SETTINGS* Settings) {
  const bool copper = IsCopper(Adapter);
  UINT32 index = 0;
  HwxDebugPrintCheckAndPushMask(kSelectMask, HWX_DEBUG_MASK_REGISTER_WRITE, &index, TRUE);
  const HWX_LOOPBACK_MODE mode = Settings->LoopbackMode;
  // The script must run before a loop is set up but after one is removed. Mode none is therefore
  // left out here and SetNoLoopback runs the script at its end.
  if (mode != HWX_LOOPBACK_MODE_NONE && IsKnownMode(mode)) T125GbeMode(Adapter);
  const BOOLEAN result = SelectMode(Adapter, Settings, copper);
  HwxDebugPrintCheckAndPopMask(kSelectMask, index);
  return result;
}

BOOLEAN _HwxTaviSetMacLoopback(HWX_ADAPTER_STRUCTURE* Adapter) {
  const HWX_MAC_TYPE type = MacType(Adapter);
  gorv_hw* hw = Hw(Adapter);
  const bool chipset = IsChipset(type);
  const bool copper = IsCopper(Adapter);
  HwxMaskedDebugPrint(kSelectMask, "_HwxTaviSetMacLoopback\n");
  if (type == 54 || type == 55 || type == 57) _HwxVnq7ConfigureJumboFrames(Adapter, FALSE);
  if (chipset) RunLeskarLoopbackScript(Adapter);
  // The control word is gathered in a local copy and written once below, so I_LOS, speed and
  // duplex take effect together. For the chipset types it is read after the Leskar script has run.
  UINT32 ctrl = Read(Adapter, GORV_CTRL);
  if (copper) {
    // The link bit of the PHY status register latches low, so the first read may still report an
    // earlier link loss. Its result is thrown away and the second read gives the present state.
    ReadPhy(Adapter, GORV_PHY_STATUS);
    if ((ReadPhy(Adapter, GORV_PHY_STATUS) & GORV_PHY_STATUS_LINK) == 0 && !chipset) {
      HwxMaskedDebugPrint(kSelectMask, "Setting I_LOS because link is down.\n");
      ctrl |= GORV_CTRL_ILOS;
    }
  } else if (type == HWX_MAC_TYPE_TAVI_T130) {
    HwxMaskedDebugPrint(kSelectMask,
                        "HRKQ Fiber/SerDes MAC Loopback - clearing bits 22 & 23 of EXT CTRL\n");
    Modify(Adapter, GORV_CTRL_EXT, 0, GORV_CTRL_EXT_LINK_MODE_MASK);
  }
  if (!chipset) ctrl &= ~GORV_CTRL_SPD_SEL;
  // The two words differ in bits 8 and 9 only, so PHY kind pqr loops at 100 Mb/s and the others at
  // 1000 Mb/s.
  ctrl |= hw->phy.type == gorv_phy_pqr ? 0x1941 : 0x1A41;
  // This has to come after the OR above, which would otherwise put the speed bits back. With the
  // field empty the MAC runs at 10 Mb/s.
  if (hw->mac.is_fpga && hw->mac.type == gorv_t124) {
    HwxMaskedDebugPrint(kSelectMask, "FPGA detected, using 10mb speed\n");
    ctrl &= ~GORV_CTRL_SPD_SEL;
  }
  Write(Adapter, GORV_CTRL, ctrl);
  // The chipset types are already looped by the Leskar script, so the receive control field is set
  // only for the rest, and that is where _HwxTaviGetLoopbackMode looks for it.
  if (!chipset) Modify(Adapter, GORV_RCTL, TAVI_RCTL_MAC_LOOPBACK, 0);
  if (!copper && type == HWX_MAC_TYPE_TAVI_T130) {
    HwxMaskedDebugPrint(kSelectMask, "Writing 0x1F0582 to LSK CTRL\n");
    Write(Adapter, GORV_LSKRCTRLSTA, 0x1F0582);
  }
  if (type == HWX_MAC_TYPE_TAVI_T114) {
    // The second word is the first with bit 15, the PHY reset bit, added, so the speed and duplex
    // choice is in place when the reset starts.
    WritePhy(Adapter, GORV_PHY_CONTROL, 0x2140);
    WritePhy(Adapter, GORV_PHY_CONTROL, 0xA140);
  }
  if (type == HWX_MAC_TYPE_TAVI_T122)
    WritePhy(Adapter, GORV_PHY_CONTROL,
             static_cast<UINT16>(ReadPhy(Adapter, GORV_PHY_CONTROL) & ~GORV_MII_CR_AUTO_NEG_EN));
  HwxMaskedDebugPrint(kSelectMask, "MAC Loop Back Set\n");
  StoreMode(Adapter, HWX_LOOPBACK_MODE_MAC);
  return TRUE;
}

BOOLEAN _HwxTaviSetPhyLoopback(HWX_ADAPTER_STRUCTURE* Adapter, UINT16 Speed) {
  const BOOLEAN stopped = Adapter->AdapterStopped;
  // The script runs with the adapter marked as not stopped, and the caller's value is put back
  // whether the script succeeds or fails. A return added between these lines would leave the flag
  // wrong. The stored mode changes only on success.
  Adapter->AdapterStopped = FALSE;
  const BOOLEAN result = RunPhyScript(Adapter, Speed);
  Adapter->AdapterStopped = stopped;
  if (result == TRUE) StoreMode(Adapter, HWX_LOOPBACK_MODE_PHY);
  return result;
}

BOOLEAN _HwxTaviSetSerdesLoopback(HWX_ADAPTER_STRUCTURE* Adapter) {
  // The mode is stored up front and each branch ends in TRUE. The T111 and T121 scripts leave the
  // receive control field alone, so the read-back depends on this stored value for them; the other
  // branches set the whole field, which reads back as transceiver.
  StoreMode(Adapter, HWX_LOOPBACK_MODE_TRANSCEIVER);
  const HWX_MAC_TYPE type = MacType(Adapter);
  if (type == HWX_MAC_TYPE_TAVI_T111) {
    HwxMaskedDebugPrint(kSelectMask, "Fiber/SerDes Serrat script running.\n");
    Modify(Adapter, GORV_CTRL, GORV_CTRL_SLU, 0);
    Modify(Adapter, GORV_TXCW, 0, GORV_TXCW_ANE);
    // I_LOS is set only while the status register shows no link. By then the link has been set up
    // and auto-negotiation turned off, so the test sees the state that those two steps leave.
    if ((Read(Adapter, GORV_STATUS_REG) & GORV_STATUS_LU) == 0)
      Modify(Adapter, GORV_CTRL, GORV_CTRL_ILOS, 0);
    SetSerdesControl(Adapter);
  } else if (type == HWX_MAC_TYPE_TAVI_T122) {
    HwxMaskedDebugPrint(kSelectMask, "Fiber/SerDes Tamuro script running.\n");
    Modify(Adapter, GORV_RCTL, TAVI_LOOPBACK_FIELD, 0);
    Write(Adapter, GORV_SCTL, TAVI_SERDES_LOOPBACK);
    Modify(Adapter, GORV_CTRL, GORV_CTRL_FD | GORV_CTRL_SLU, GORV_CTRL_LRST | TAVI_CTRL_BITS27_28);
    Modify(Adapter, TAVI_CONNECTION_SWITCH, 0, TAVI_CONN_SW_BIT2);
    Modify(Adapter, GORV_PCS_LCTL, TAVI_PCS_FORCE, TAVI_PCS_BIT16);
  } else if (type == HWX_MAC_TYPE_TAVI_T121) {
    HwxMaskedDebugPrint(kSelectMask, "Fiber/SerDes Grusk script running.\n");
    Modify(Adapter, GORV_CTRL, 0, GORV_CTRL_ILOS);
    SerdesByPcsLink(Adapter, 0);
  } else if (type >= HWX_MAC_TYPE_TAVI_T123) {
    HwxMaskedDebugPrint(kSelectMask, "Fiber/SerDes Brellow script running.\n");
    Modify(Adapter, GORV_CTRL, GORV_CTRL_FD | GORV_CTRL_SLU, GORV_CTRL_ILOS | TAVI_CTRL_BITS27_28);
    Modify(Adapter, GORV_RCTL, TAVI_LOOPBACK_FIELD, 0);
    Modify(Adapter, TAVI_CONNECTION_SWITCH, 0, TAVI_CONN_SW_BIT2);
    if (type <= HWX_MAC_TYPE_TAVI_T125) Modify(Adapter, GORV_PCS_CFG0, TAVI_PCS_CFG0_BIT0, 0);
    SerdesByPcsLink(Adapter, TAVI_PCS_BIT16);
  } else {
    Modify(Adapter, GORV_RCTL, TAVI_LOOPBACK_FIELD, 0);
  }
  return TRUE;
}

BOOLEAN _HwxTaviSetExternalLoopback(HWX_ADAPTER_STRUCTURE* Adapter, HWX_LINK_SETTINGS* Settings) {
  const BOOLEAN result = ExternalBySpeed(Adapter, Settings->ForcedSpeedDuplex);
  const HWX_MAC_TYPE type = MacType(Adapter);
  // These type-specific PHY writes come after the speed set-up, which may itself reset the PHY or
  // the link, and they are made whatever its result. The stored mode, in contrast, changes only on
  // success.
  if (type == HWX_MAC_TYPE_TAVI_VNQ || type == HWX_MAC_TYPE_TAVI_VNQ7)
    WritePhy(Adapter, GORV_PHY_PM_CTRL, 0x9004);
  if (type == HWX_MAC_TYPE_TAVI_T125) WritePagedPhy(Adapter, TAVI_M88_PAGE6_REG18, 8);
  if (result == TRUE) StoreMode(Adapter, HWX_LOOPBACK_MODE_EXTERNAL);
  return result;
}

HWX_STATUS _HwxTaviGetLoopbackMode(HWX_ADAPTER_STRUCTURE* Adapter, UINT32* Mode,
                                   UINT32 MediaType) {
  const HWX_MAC_TYPE type = MacType(Adapter);
  const UINT32 stored = _HwxTaviInterface(Adapter)->LoopbackMode;
  gorv_hw* hw = Hw(Adapter);
  UINT32 mode = 0;
  // Whether the registers read below show the stored mode when it holds.
  bool shown = false;
  if (IsChipset(type)) {
    // Leskar register 3 bits 13:12: 10b PHY, 01b or 11b MAC.
    constexpr UINT32 kModeOfLeskar[] = {0, HWX_LOOPBACK_MODE_MAC, HWX_LOOPBACK_MODE_PHY,
                                        HWX_LOOPBACK_MODE_MAC};
    // A PHY of kind pqr is not asked, and a failed read leaves mode at 0. Since shown stays false
    // for the chipset types, both cases report the stored mode.
    UINT16 value = 0;
    if (hw->phy.type != gorv_phy_pqr &&
        gorv_read_lskr_reg(hw, GORV_LSKR_DOWNSHIFT, &value) == GORV_OK)
      mode = kModeOfLeskar[(value >> TAVI_LSKR_LOOPBACK_SHIFT) & TAVI_LSKR_LOOPBACK_MASK];
  } else {
    const UINT32 field = (Read(Adapter, GORV_RCTL) & TAVI_LOOPBACK_FIELD) >> TAVI_LOOPBACK_SHIFT;
    if (field == 1) mode = HWX_LOOPBACK_MODE_MAC;
    if (field == 3) mode = HWX_LOOPBACK_MODE_TRANSCEIVER;
    // Types up to 7 on media other than copper are not asked for PHY register 0, so a stored PHY
    // mode cannot be checked there and is reported as stored.
    const bool oldFibre = MediaType != HWX_MEDIA_TYPE_COPPER && type <= 7;
    if (mode == 0 && !oldFibre && (ReadPhy(Adapter, GORV_PHY_CONTROL) & GORV_MII_CR_LOOPBACK))
      mode = HWX_LOOPBACK_MODE_PHY;
    // MAC loopback sets the loopback field and every PHY loopback script
    // sets bit 14 of PHY register 0: when they do not read so, the loop did
    // not take, and frames would leave through the port.
    shown = stored == HWX_LOOPBACK_MODE_MAC || (stored == HWX_LOOPBACK_MODE_PHY && !oldFibre);
  }
  // With MAC loopback stored but the field and the PHY loopback bit both clear, shown is true and
  // 0 is reported, so the caller learns that the loop is gone. With external loopback stored the
  // same registers prove nothing, and the stored mode is returned.
  if ((mode == 0 || mode == HWX_LOOPBACK_MODE_INVALID) && !shown) mode = stored;
  *Mode = mode;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxTaviSetLineLoopback(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  HWX_ADAPTER_STRUCTURE* adapter = _HwxHandleToStructurePtr(Handle);
  if (hwxdev::HwxGetMediaType(Handle) != HWX_MEDIA_TYPE_COPPER) return HWX_STATUS_NOT_IMPLEMENTED;
  // The PHY kind decides which page and register hold the line loopback bit. The m88 kind is
  // accepted only together with type T113; other pairs are answered as not implemented before a
  // PHY register is touched.
  const gorv_phy_type kind = Hw(adapter)->phy.type;
  if (kind == gorv_phy_zq || kind == gorv_phy_t142)
    return _HwxTaviSetMarvellLineLoopback(Handle, Enable, TAVI_PHY_PAGE(TAVI_M88_MAC_CONTROL),
                                          TAVI_PHY_REGISTER(TAVI_M88_MAC_CONTROL));
  if (MacType(adapter) == HWX_MAC_TYPE_TAVI_T113 && kind == gorv_phy_m88)
    return _HwxTaviSetMarvellLineLoopback(Handle, Enable, GORV_M88_PAGE_0,
                                          GORV_M88_EXT_PHY_SPEC_CTRL);
  return HWX_STATUS_NOT_IMPLEMENTED;
}

HWX_STATUS _HwxTaviSetMarvellLineLoopback(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable, UINT32 Page,
                                          UINT32 Register) {
  HWX_LINK_STATE state{};
  state.Size = sizeof(HWX_LINK_STATE);
  hwxdev::HwxGetLinkState(Handle, &state);
  // Line loopback is not put on top of another loopback mode, so enabling is refused while one is
  // reported. Disabling skips this test and can be done at any time. The link state needs its Size
  // set before the call above.
  if (Enable && state.LoopbackMode != HWX_LOOPBACK_MODE_NONE) return HWX_STATUS_NOT_IMPLEMENTED;
  UINT16 value = 0;
  hwxdev::HwxReadPhyRegister16Ex(Handle, Page, Register, &value);
  // Only the line loopback bit changes and the rest of the register is written back as read. The
  // status returned is that of the write alone.
  value = Enable ? value | TAVI_LINE_LOOPBACK_BIT : value & ~TAVI_LINE_LOOPBACK_BIT;
  return hwxdev::HwxWritePhyRegister16Ex(Handle, Page, Register, value);
}
