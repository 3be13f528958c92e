// The 40G adapter's link operations over the firmware's PHY commands
// (abilities, configuration, link status) on the library's admin queue,
// with the MAC's link status register where firmware is not asked.
#include "module5/dalv_link_i.h"

#include <algorithm>
#include <array>
#include <optional>

#include "adapters_i.h"
#include "allocation_i.h"
#include "device_ops_i.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxmactypes.h"
#include "hwx/hwxos.h"
#include "hwxpoll_i.h"
#include "linkmodes_i.h"
#include "module5/dalv_adminq.h"
#include "module5/dalv_adminq_i.h"
#include "module5/dalv_aq_command.h"
#include "module5/dalv_aq_phy.h"
#include "module5/dalv_common.h"
#include "module5/dalv_devices.h"
#include "module5/dalv_fho_regs.h"
#include "module5/dalv_i.h"
#include "module5/dalv_loopback_i.h"
#include "module5/dalv_regs.h"

namespace {

constexpr UINT32 kLinkMask = 0x2000;
// Progress and failure lines of the link reset and PHY configuration go out under this mask. The
// entry line uses the wider mask below, so it also shows when only entry tracing is on.
constexpr UINT32 kResetMask = HWX_DEBUG_MASK_RESET_DELAY;
constexpr UINT32 kResetEntryMask = HWX_DEBUG_MASK_ENTRY | HWX_DEBUG_MASK_RESET_DELAY;
// Sets every bit, so the refusal caused by partitioning is not tied to one debug category.
constexpr UINT32 kEveryMask = 0xFFFFFFFF;

// Opened with this init flag, the link state comes from firmware.
constexpr UINT32 kFirmwareLinkStateFlag = 0x10000000;
constexpr UINT32 kLinkStateSize = 32;
constexpr UINT32 kMaxLinkModes = 24;
// The admin receive queue opcode that _HwxDalvHasLinkChanged looks for. Events with another opcode
// do not count as a link change.
constexpr UINT16 kLinkStatusEvent = 0x0607;
// An upper limit on attempts. _HwxDalvGetLinkCapabilities stops earlier on success or on a failure
// that is not worth repeating.
constexpr UINT32 kCapabilityTries = 5;
constexpr UINT32 kFirstRetryMs = 100;
constexpr UINT32 kCapabilityLeadMs = 10;

// The link information byte and the autonegotiation information byte.
constexpr UINT8 kMediaAvailable = 0x40;
// These bits belong to the status byte an_info and must not be mixed with the configuration bits
// below: 0x20 means Tx pause here, but link restart in the abilities byte.
constexpr UINT8 kAnTxPause = 0x20;
constexpr UINT8 kAnRxPause = 0x40;

// The PHY configuration's abilities byte.
constexpr UINT8 kPauseTx = 0x01;
constexpr UINT8 kPauseRx = 0x02;
constexpr UINT8 kLinkRestart = 0x20;
constexpr UINT8 kAbilitiesAn = 0x10;
constexpr UINT8 kAbilitiesForced = 0x08;
// The union of the two bits above, 0x10 | 0x08, used to clear or set both at once.
constexpr UINT8 kAbilitiesSpeedBits = 0x18;
// Firmware from 4.0 on takes both bits for autonegotiation.
constexpr UINT32 kLastOldFirmware = 0x3FFFF;

// The wait after an autonegotiation restart.
constexpr UINT32 kAnRestartWaitMs = 100;

constexpr const char* kSpeedUnavailable =
    "Speed & duplex settings are not available in current mode\n";

// ---------------------------------------------------------------------------
// Tables.

// A link mode with the PHY-type bits that show it and the mask that forces
// it (extension byte bits for the 25G modes).
struct LinkModeRow {
  // The key that _HwxDalvSetLinkMode searches by, so it has to stay unique in kLinkModes; the
  // first match wins.
  HWX_LINK_MODE Mode;
  const char* Name;
  UINT32 PhyTypes;
  UINT8 PhyTypesExt;
  // Empty for rows that can be reported but have no mask to force. The 25G rows hold 0 instead,
  // because their selection lies wholly in ForceExt.
  std::optional<UINT32> Force;
  UINT8 ForceExt;
};
constexpr UINT32 Bit(unsigned bit) { return 1u << bit; }
constexpr LinkModeRow kSgmii{3, "SGMII", Bit(0), 0, 0x1, 0};
constexpr LinkModeRow kKx1Gb{13, "KX 1gb", Bit(1), 0, 0x2, 0};
constexpr LinkModeRow k1000BaseKx{5, "1000BASE-KX", Bit(1), 0, {}, 0};
constexpr LinkModeRow kCr4{32, "CR4 40gb", Bit(10) | Bit(24), 0, 0x1000400, 0};
constexpr LinkModeRow kCr1{31, "CR1 10gb", Bit(11) | Bit(23), 0, 0x800800, 0};
constexpr LinkModeRow kCopper{2, "Copper", Bit(17) | Bit(18) | Bit(19) | Bit(22), 0, 0x4E0000, 0};
// Positions matter here: kSupportedModes picks rows by index, so inserting or moving a row means
// updating the indexes there. Order also decides lookups by PHY type. Bit 1 appears in both "KX
// 1gb" and "1000BASE-KX", and the search stops at the first.
constexpr std::array<LinkModeRow, 24> kLinkModes = {{
    kSgmii,
    kKx1Gb,
    k1000BaseKx,
    {12, "KX4 10gb No AN", Bit(2), 0, 0x4, 0},
    {17, "KR 10gb Serial No Backplane AN", Bit(3), 0, 0x8, 0},
    {28, "KR4 40gb Serial No Backplane AN", Bit(4), 0, 0x10, 0},
    {6, "XAUI 10gb No AN", Bit(5), 0, 0x20, 0},
    {18, "XFI 10gb Serial No Backplane AN", Bit(6), 0, 0x40, 0},
    {16, "SFI 10gb Serial No Backplane AN", Bit(7), 0, 0x80, 0},
    {29, "XLAUI", Bit(8), 0, 0x100, 0},
    {30, "XLPPI", Bit(9), 0, 0x200, 0},
    kCr4,
    kCr1,
    kCopper,
    {35, "SR 10gb", Bit(20), 0, 0x100000, 0},
    {33, "LR 10gb", Bit(21), 0, 0x200000, 0},
    {36, "SR4 40gb", Bit(25), 0, 0x2000000, 0},
    {34, "LR4 40gb", Bit(26), 0, 0x4000000, 0},
    {27, "KR2 20gb Serial No Backplane AN", Bit(30), 0, 0x40000000, 0},
    {37, "KR 25gb", 0, 0x1, 0, 0x1},
    {38, "CR 25gb", 0, 0x2, 0, 0x2},
    {39, "SR 25gb", 0, 0x4, 0, 0x4},
    {40, "LR 25gb", 0, 0x8, 0, 0x8},
    {0, "Unknown", 0, 0, {}, 0},
}};
constexpr HWX_LINK_MODE kUnknownMode = 0;

// The supported list: one mode per PHY-type bit (or group), in this order;
// CR4 and CR1 come once for each of their two bits.
struct SupportedRow {
  // Points into kLinkModes, which has static storage, so the pointer stays valid for the whole
  // run.
  const LinkModeRow* Row;
  // The bits that make this entry appear, which may be fewer than the row's own. CR4 carries bits
  // 10 and 24 in kLinkModes, but each of its two entries here tests just one of them.
  UINT32 PhyTypes;
  UINT8 PhyTypesExt;
};
// Built at compile time, so writing past the 24 slots would fail the build. The calls below add 2
// + 8 + 2 + 1 + 2 + 2 + 7 = 24 entries, which fills the array exactly.
constexpr auto kSupportedModes = [] {
  std::array<SupportedRow, 24> rows{};
  size_t at = 0;
  const auto add = [&](const LinkModeRow& row, UINT32 types, UINT8 ext) {
    rows[at++] = {&row, types, ext};
  };
  add(kLinkModes[0], Bit(0), 0);
  // Index 2 is "1000BASE-KX", so the supported list uses that name for bit 1, while the lookup of
  // the current mode finds "KX 1gb" at index 1. Index 1 is left out so that bit 1 is listed once.
  add(kLinkModes[2], Bit(1), 0);
  for (size_t index = 3; index <= 10; ++index)
    add(kLinkModes[index], kLinkModes[index].PhyTypes, 0);
  add(kLinkModes[11], Bit(10), 0);
  add(kLinkModes[12], Bit(11), 0);
  add(kLinkModes[13], kCopper.PhyTypes, 0);
  add(kLinkModes[14], Bit(20), 0);
  add(kLinkModes[15], Bit(21), 0);
  // CR1 and CR4 return here for their second bits. A PHY reporting both bit 11 and bit 23
  // therefore lists CR1 twice.
  add(kLinkModes[12], Bit(23), 0);
  add(kLinkModes[11], Bit(24), 0);
  for (size_t index = 16; index <= 22; ++index)
    add(kLinkModes[index], kLinkModes[index].PhyTypes, kLinkModes[index].PhyTypesExt);
  return rows;
}();
// Catches an entry removed above without shrinking the array: the last slot would keep a null Row,
// which _HwxDalvGetSupportedLinkMode would dereference.
static_assert(kSupportedModes.back().Row != nullptr);

// The current PHY type's mode: the PHY type is a bit number, 31 and up
// count into the extension byte.
const LinkModeRow* ModeOfPhyType(UINT32 phy_type) {
  // Numbers from 31 up give 0 here, which also keeps the shift inside 32 bits. Type 24 gives
  // 0x1000000, which matches the CR4 row.
  const UINT32 bits = phy_type < 31 ? Bit(phy_type) : 0;
  // Type 32 becomes 1 << 1 = 0x2, the "CR 25gb" row. From 35 up both masks are 0, so no row can
  // match and the result is null.
  const UINT8 ext = phy_type >= 31 && phy_type < 35 ? static_cast<UINT8>(1u << (phy_type - 31)) : 0;
  const auto row = std::find_if(kLinkModes.begin(), kLinkModes.end(), [&](const LinkModeRow& r) {
    // The "Unknown" row has no bits in either mask, so it never matches here. Callers get null and
    // supply their own unknown mode.
    return (r.PhyTypes & bits) != 0 || (r.PhyTypesExt & ext) != 0;
  });
  return row == kLinkModes.end() || row->Mode == k1000BaseKx.Mode ? nullptr : &*row;
}

struct PhyLayerRow {
  // A bit number, not a mask; the reader shifts it through Bit().
  unsigned Bit;
  UINT32 Layer;
};
// The closing {0, 0} row shares bit number 0 with SGMII, so readers have to skip rows whose Layer
// is 0.
constexpr std::array<PhyLayerRow, 24> kPhyLayers = {{
    {0, HWX_PHYSICAL_LAYER_1GBASE_SGMII},   {1, HWX_PHYSICAL_LAYER_1000BASE_KX},
    {2, HWX_PHYSICAL_LAYER_10GBASE_KX4},    {3, HWX_PHYSICAL_LAYER_10GBASE_KR},
    {4, HWX_PHYSICAL_LAYER_40GBASE_KR4},    {5, HWX_PHYSICAL_LAYER_10GBASE_XAUI},
    {6, HWX_PHYSICAL_LAYER_10GBASE_XFI},    {7, HWX_PHYSICAL_LAYER_10GBASE_SFI},
    {8, HWX_PHYSICAL_LAYER_40GBASE_XLAUI},  {9, HWX_PHYSICAL_LAYER_40GBASE_XLPPI},
    {10, HWX_PHYSICAL_LAYER_40GBASE_CR4},   {11, HWX_PHYSICAL_LAYER_10GBASE_CR1},
    {17, HWX_PHYSICAL_LAYER_100BASE_TX},    {18, HWX_PHYSICAL_LAYER_1000BASE_T},
    {19, HWX_PHYSICAL_LAYER_10GBASE_T},     {20, HWX_PHYSICAL_LAYER_10GBASE_SR},
    {21, HWX_PHYSICAL_LAYER_10GBASE_LR},    {22, HWX_PHYSICAL_LAYER_SFP_PLUS_CU},
    {23, HWX_PHYSICAL_LAYER_10GBASE_CR1},   {24, HWX_PHYSICAL_LAYER_40GBASE_CR4},
    {25, HWX_PHYSICAL_LAYER_40GBASE_SR4},   {26, HWX_PHYSICAL_LAYER_40GBASE_LR4},
    {30, HWX_PHYSICAL_LAYER_20GBASE_KR2},   {0, 0},
}};
// The index is the bit number within phy_type_ext, so the order of the entries is fixed by the
// firmware's byte.
constexpr std::array<UINT32, 4> kPhyLayersExt = {
    HWX_PHYSICAL_LAYER_25GBASE_KR, HWX_PHYSICAL_LAYER_25GBASE_CR, HWX_PHYSICAL_LAYER_25GBASE_SR,
    HWX_PHYSICAL_LAYER_25GBASE_LR};

// Firmware link-speed bits and the library's speeds.
struct SpeedRow {
  UINT8 Firmware;
  UINT32 Speed;
};
// The firmware bits do not rise with speed: 0x10 is 40G, 0x20 is 20G and 0x40 is 25G. Comparing
// two firmware bytes by size therefore does not tell which is faster.
constexpr std::array<SpeedRow, 6> kSpeeds = {{
    {0x02, HWX_SPEED_DUPLEX_100_FULL},
    {0x04, HWX_SPEED_DUPLEX_1000_FULL},
    {0x08, HWX_SPEED_DUPLEX_10GB_FULL},
    {0x10, HWX_SPEED_DUPLEX_40GB_FULL},
    {0x20, HWX_SPEED_DUPLEX_20GB_FULL},
    {0x40, HWX_SPEED_DUPLEX_25GB_FULL},
}};
constexpr UINT8 k1GbSpeed = 0x04;
constexpr UINT8 k10GbSpeed = 0x08;
constexpr UINT8 k40GbSpeed = 0x10;
constexpr UINT8 k25GbSpeed = 0x40;

// The speed bits of a firmware link-speed byte (every bit set counts).
UINT32 SpeedsOf(UINT8 firmware) {
  // A byte of 0x0C gives 1000 full and 10G full together. Bits without a row in kSpeeds are
  // dropped, and 0 gives no speeds.
  UINT32 speeds = 0;
  for (const SpeedRow& row : kSpeeds)
    if ((firmware & row.Firmware) != 0) speeds |= row.Speed;
  return speeds;
}

// The MAC link status register's speed codes; the second chip reads some
// codes as other speeds.
struct RegisterSpeedRow {
  UINT32 Code;
  UINT32 FirstChip;
  // Used when the MAC type is HWX_MAC_TYPE_DALV_T404; other MAC types read FirstChip. Code 2, for
  // example, is 2.5G here and 10G in the other column.
  UINT32 SecondChip;
};
constexpr std::array<RegisterSpeedRow, 5> kRegisterSpeeds = {{
    {0, HWX_SPEED_DUPLEX_100_FULL, HWX_SPEED_DUPLEX_100_FULL},
    {1, HWX_SPEED_DUPLEX_1000_FULL, HWX_SPEED_DUPLEX_1000_FULL},
    {2, HWX_SPEED_DUPLEX_10GB_FULL, HWX_SPEED_DUPLEX_2_5GB_FULL},
    {3, HWX_SPEED_DUPLEX_40GB_FULL, HWX_SPEED_DUPLEX_5GB_FULL},
    {4, HWX_SPEED_DUPLEX_20GB_FULL, HWX_SPEED_DUPLEX_10GB_FULL},
}};

struct MediaRow {
  dalv_media_type Shared;
  HWX_MEDIA_TYPE Media;
  const char* Line;
};
// Both the fiber and CX4 types map to fiber, so the original shared type cannot be recovered from
// the library's value.
constexpr std::array<MediaRow, 5> kMedia = {{
    {DALV_MEDIA_TYPE_FIBER, HWX_MEDIA_TYPE_FIBER, "Media type is fiber.\n"},
    {DALV_MEDIA_TYPE_CX4, HWX_MEDIA_TYPE_FIBER, "Media type is fiber.\n"},
    {DALV_MEDIA_TYPE_BACKPLANE, HWX_MEDIA_TYPE_BACKPLANE, "Media type is backplane.\n"},
    {DALV_MEDIA_TYPE_DA, HWX_MEDIA_TYPE_DIRECT_ATTACH, "Media type is Direct Attach.\n"},
    {DALV_MEDIA_TYPE_BASET, HWX_MEDIA_TYPE_COPPER, "Media type is copper.\n"},
}};
// The first chip's external copper PHY boards are copper whatever firmware
// reports.
constexpr std::array<UINT16, 2> kFirstChipCopperBoards = {0x7406, 0x7407};

// ---------------------------------------------------------------------------
// Helpers.

HWX_ADAPTER_STRUCTURE* Adapter(HWX_ADAPTER_HANDLE handle) {
  return _HwxHandleToStructurePtr(handle);
}

bool IsFpga(HWX_ADAPTER_HANDLE handle) { return _HwxDalvHw(handle)->mac.is_fpga != FALSE; }

bool IsFirstChipFpga(HWX_ADAPTER_HANDLE handle) {
  return Adapter(handle)->HwxMacType == HWX_MAC_TYPE_DALV_T401 && IsFpga(handle);
}

bool PartitioningEnabled(HWX_ADAPTER_HANDLE handle) {
  return _HwxDalvHw(handle)->dev_caps.skelv_enable != FALSE;
}

HWX_MEDIA_TYPE MediaOf(HWX_ADAPTER_HANDLE handle, dalv_media_type shared) {
  const auto row = std::find_if(kMedia.begin(), kMedia.end(),
                                [shared](const MediaRow& r) { return r.Shared == shared; });
  if (row != kMedia.end()) {
    HwxMaskedDebugPrint(kLinkMask, "%s", row->Line);
    return row->Media;
  }
  // The board list is consulted only when the reported type has no row in kMedia, so a type found
  // there wins over the device id.
  const UINT16 device = _HwxDalvHw(handle)->device_id;
  if (std::find(kFirstChipCopperBoards.begin(), kFirstChipCopperBoards.end(), device) !=
      kFirstChipCopperBoards.end())
    return HWX_MEDIA_TYPE_COPPER;
  HwxMaskedDebugPrint(kLinkMask, "Media type unknown.\n");
  return HWX_MEDIA_TYPE_NONE;
}

bool DirectAttach(HWX_ADAPTER_HANDLE handle) {
  // This is not a cheap test: it takes the admin queue and asks firmware for the link information.
  // If that fails the media type is NONE, and the answer is false.
  return _HwxDalvGetMediaType(handle) == HWX_MEDIA_TYPE_DIRECT_ATTACH;
}

// The PHY abilities with the initial report; firmware failures become
// HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED.
HWX_STATUS ReadInitialAbilities(HWX_ADAPTER_HANDLE handle,
                                dalv_aq_get_phy_abilities_resp* abilities) {
  // The TRUE asks for the initial report, unlike CurrentPhyConfig, which passes FALSE to get the
  // settings now in force.
  return dalv_aq_get_phy_capabilities(_HwxDalvHw(handle), FALSE, TRUE, abilities, nullptr) ==
                 DALV_SUCCESS
             ? HWX_STATUS_SUCCESS
             : HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED;
}

// The configuration that keeps the PHY's current types, speeds, EEE and
// low-power settings, read from its current abilities; false, with the
// error line, when the firmware does not give them.
bool CurrentPhyConfig(dalv_hw* hw, struct dalv_aq_set_phy_config* config) {
  dalv_aq_get_phy_abilities_resp abilities{};
  if (dalv_aq_get_phy_capabilities(hw, FALSE, FALSE, &abilities, nullptr) != DALV_SUCCESS) {
    HwxMaskedDebugPrint(kResetMask, "ERROR: Failed to get PHY capabilities\n");
    return false;
  }
  *config = {};
  // Firmware takes the configuration as a whole, so callers start from these current values and
  // change only the fields they mean to. A field left at zero would be sent as zero.
  config->phy_type = abilities.phy_type;
  config->phy_type_ext = abilities.phy_type_ext;
  config->link_speed = abilities.link_speed;
  config->abilities = abilities.abilities;
  config->eee_capability = abilities.eee_capability;
  config->eeer = abilities.eeer_val;
  config->low_power_ctrl = abilities.d3_lpan;
  return true;
}

bool Is25GPhyBoard(HWX_ADAPTER_HANDLE handle) {
  return dalv_is_25g_phy_device(_HwxDalvHw(handle)->device_id);
}

// The firmware link-speed bits of the library's speeds; MAX is the port's
// fastest.
UINT8 FirmwareSpeeds(HWX_ADAPTER_HANDLE handle, UINT32 speeds) {
  UINT8 firmware = 0;
  // Half and full duplex at 100 share one firmware bit, so the duplex choice is lost here. The
  // loop below skips the 100 row because it has been dealt with.
  if ((speeds & (HWX_SPEED_DUPLEX_100_HALF | HWX_SPEED_DUPLEX_100_FULL)) != 0) firmware |= 0x02;
  for (const SpeedRow& row : kSpeeds)
    if (row.Speed != HWX_SPEED_DUPLEX_100_FULL && (speeds & row.Speed) != 0)
      firmware |= row.Firmware;
  // MAX adds to the speeds named explicitly rather than replacing them. On a 40G capable port,
  // 1000 full together with MAX gives 0x04 | 0x10 = 0x14.
  if ((speeds & HWX_SPEED_DUPLEX_MAX) != 0) {
    if (_HwxDalvInterface(handle)->Is40GbCapable)
      firmware |= k40GbSpeed;
    else if (Is25GPhyBoard(handle))
      firmware |= k25GbSpeed;
    else
      firmware |= k10GbSpeed;
  }
  return firmware;
}

HWX_STATUS ReadAn(HWX_ADAPTER_HANDLE handle, UINT32 reg, UINT16* value) {
  return _HwxDalvReadPhyRegister16Ex(handle, DALV_FHO_AN_DEVICE, reg, value);
}
HWX_STATUS WriteAn(HWX_ADAPTER_HANDLE handle, UINT32 reg, UINT16 value) {
  return _HwxDalvWritePhyRegister16Ex(handle, DALV_FHO_AN_DEVICE, reg, value);
}

HWX_AUTONEG_MODE AnModeOf(UINT16 ieee, UINT16 consortium) {
  const bool withConsortium = consortium != 0;
  // Has to come first, because a complete IEEE set with a complete consortium set would otherwise
  // end in the last line as MIXED.
  if (ieee == DALV_FHO_AN_IEEE_ALL && consortium == DALV_FHO_AN_CONSORTIUM_ALL)
    return HWX_AUTONEG_MODE_FULL;
  if (ieee == DALV_FHO_AN_IEEE_DEFAULT)
    return withConsortium ? HWX_AUTONEG_MODE_MIXED : HWX_AUTONEG_MODE_DEFAULT;
  if (ieee == 0) return withConsortium ? HWX_AUTONEG_MODE_CONSORTIUM : HWX_AUTONEG_MODE_NONE;
  // Reached when some IEEE bits are set but they are not exactly the default set. Without
  // consortium bits this counts as IEEE, even if the set is only partial.
  return withConsortium ? HWX_AUTONEG_MODE_MIXED : HWX_AUTONEG_MODE_IEEE;
}

// Flow control into the registers and the abilities byte's pause bits.
void ProgramFlowControl(HWX_ADAPTER_HANDLE handle, HWX_FLOW_CONTROL flow, UINT8* abilities) {
  *abilities = static_cast<UINT8>(*abilities & ~(kPauseTx | kPauseRx));
  UINT32 value = 0;
  // Turning flow control off clears the Tx enable bits but keeps the rest of that register, while
  // the Rx pause and refresh registers are zeroed whole. The abilities byte has already lost both
  // pause bits, so it agrees with the registers.
  if (flow == HWX_FLOW_CONTROL_NONE) {
    _HwxDalvReadMacRegister32Aq(handle, DALV_MAC_TX_PAUSE, &value);
    _HwxDalvWriteMacRegister32Aq(handle, DALV_MAC_TX_PAUSE, value & ~DALV_MAC_TX_PAUSE_BITS);
    _HwxDalvWriteMacRegister32Aq(handle, DALV_MAC_RX_PAUSE, 0);
    _HwxDalvWriteMacRegister32Aq(handle, DALV_MAC_PAUSE_REFRESH, 0);
    return;
  }
  if (flow == HWX_FLOW_CONTROL_TX_PAUSE || flow == HWX_FLOW_CONTROL_FULL) {
    // The register is read again before each change so that bits outside the pause fields survive.
    // The matching abilities bit is set in the same branch, which keeps the MAC and the PHY
    // configuration in step.
    _HwxDalvReadMacRegister32Aq(handle, DALV_MAC_TX_PAUSE, &value);
    _HwxDalvWriteMacRegister32Aq(handle, DALV_MAC_TX_PAUSE,
                                 (value & ~DALV_MAC_TX_PAUSE_BITS) | DALV_MAC_TX_PAUSE_ON);
    *abilities |= kPauseTx;
  }
  if (flow == HWX_FLOW_CONTROL_RX_PAUSE || flow == HWX_FLOW_CONTROL_FULL) {
    _HwxDalvReadMacRegister32Aq(handle, DALV_MAC_RX_PAUSE, &value);
    _HwxDalvWriteMacRegister32Aq(handle, DALV_MAC_RX_PAUSE,
                                 (value & ~DALV_MAC_RX_PAUSE_CLEAR) | DALV_MAC_RX_PAUSE_ON);
    *abilities |= kPauseRx;
  }
}

void PrintSettings(const HWX_LINK_SETTINGS& settings) {
  HwxMaskedDebugPrint(kResetMask, "HwxDalvResetLink - New specified settings:\n");
  HwxMaskedDebugPrint(kResetMask, " AutoNegEnabled               = %d\n", settings.AutoNegEnabled);
  HwxMaskedDebugPrint(kResetMask, " AutoNegAdvertisedFlowControl = 0x%X\n",
                      settings.AutoNegAdvertisedFlowControl);
  HwxMaskedDebugPrint(kResetMask, " AutoNegAdvertisedSpeedDuplex = 0x%X\n",
                      settings.AutoNegAdvertisedSpeedDuplex);
  HwxMaskedDebugPrint(kResetMask, " ForcedSpeedDuplex            = 0x%X\n",
                      settings.ForcedSpeedDuplex);
  HwxMaskedDebugPrint(kResetMask, " LoopbackMode                 = 0x%X\n", settings.LoopbackMode);
}

}  // namespace

// ---------------------------------------------------------------------------
// Media, layers and modes.

HWX_MEDIA_TYPE _HwxDalvGetMediaType(HWX_ADAPTER_HANDLE Handle) {
  // Every later exit has to release the queue again, including the one after a failed queue reset.
  if (_HwxDalvAquireToolsAq(Handle) != HWX_STATUS_SUCCESS) return HWX_MEDIA_TYPE_NONE;
  dalv_hw* hw = _HwxDalvHw(Handle);
  dalv_status_code status = dalv_aq_get_link_info(hw, TRUE, nullptr, nullptr);
  // A critical queue error gets one queue reset and one repeat of the command. Other errors, and a
  // second critical error, end as media type NONE.
  if (status == DALV_ERR_ADMIN_QUEUE_CRITICAL_ERROR) {
    if (_HwxDalvResetAdminQ(Handle) != HWX_STATUS_SUCCESS) {
      _HwxDalvReleaseToolsAq(Handle);
      return HWX_MEDIA_TYPE_NONE;
    }
    status = dalv_aq_get_link_info(hw, TRUE, nullptr, nullptr);
  }
  const HWX_MEDIA_TYPE media =
      status == DALV_SUCCESS ? MediaOf(Handle, hw->phy.media_type) : HWX_MEDIA_TYPE_NONE;
  _HwxDalvReleaseToolsAq(Handle);
  return media;
}

HWX_STATUS _HwxDalvGetSupportedPhyLayerType(HWX_ADAPTER_HANDLE Handle,
                                            HWX_PHYSICAL_LAYER_TYPE* PhyLayer) {
  // The first chip's FPGA has no layer report to give, so the caller gets UNKNOWN with a
  // not-implemented status and no firmware command is sent.
  if (IsFirstChipFpga(Handle)) {
    *PhyLayer = HWX_PHYSICAL_LAYER_UNKNOWN;
    return HWX_STATUS_NOT_IMPLEMENTED;
  }
  return _HwxDalvWithToolsAq(Handle, [&] {
    dalv_aq_get_phy_abilities_resp abilities{};
    const HWX_STATUS status = ReadInitialAbilities(Handle, &abilities);
    if (status != HWX_STATUS_SUCCESS) return status;
    // Layers from both PHY-type fields are gathered in one mask. The output is written only after
    // the firmware read succeeds; on failure the caller's value stays as it was.
    UINT32 layers = 0;
    for (const PhyLayerRow& row : kPhyLayers)
      if (row.Layer != 0 && (abilities.phy_type & Bit(row.Bit)) != 0) layers |= row.Layer;
    for (size_t bit = 0; bit < kPhyLayersExt.size(); ++bit)
      if ((abilities.phy_type_ext & (1u << bit)) != 0) layers |= kPhyLayersExt[bit];
    *PhyLayer = static_cast<HWX_PHYSICAL_LAYER_TYPE>(layers);
    return HWX_STATUS_SUCCESS;
  });
}

HWX_LINK_MODE _HwxDalvGetLinkMode(HWX_ADAPTER_HANDLE Handle) {
  const HWX_LINK_MODE unknown = _HwxMakeLinkMode(kUnknownMode, "Unknown");
  if (_HwxDalvAquireToolsAq(Handle) != HWX_STATUS_SUCCESS) return unknown;
  dalv_hw* hw = _HwxDalvHw(Handle);
  const dalv_status_code status = dalv_aq_get_link_info(hw, TRUE, nullptr, nullptr);
  _HwxDalvReleaseToolsAq(Handle);
  // Failure to take the queue, a failed command and a PHY type without a row all end in the same
  // Unknown mode, so callers cannot tell them apart.
  if (status != DALV_SUCCESS) return unknown;
  const LinkModeRow* row = ModeOfPhyType(hw->phy.link_info.phy_type);
  return row == nullptr ? unknown : _HwxMakeLinkMode(row->Mode, row->Name);
}

HWX_STATUS _HwxDalvGetSupportedLinkMode(HWX_ADAPTER_HANDLE Handle, HWX_LINK_MODE* LinkModes,
                                        UINT32* Count) {
  dalv_aq_get_phy_abilities_resp abilities{};
  // Neither LinkModes nor Count is written when this read fails. Count is purely an output: its
  // incoming value is not taken as the array's size, so the caller has to provide room for up to
  // kMaxLinkModes entries.
  const HWX_STATUS status =
      _HwxDalvWithToolsAq(Handle, [&] { return ReadInitialAbilities(Handle, &abilities); });
  if (status != HWX_STATUS_SUCCESS) return status;
  // Asked once before the loop because each call goes to firmware. It comes after the lambda has
  // ended, since it takes the queue for itself.
  const bool directAttach = DirectAttach(Handle);
  UINT32 count = 0;
  for (const SupportedRow& row : kSupportedModes) {
    if ((abilities.phy_type & row.PhyTypes) == 0 && (abilities.phy_type_ext & row.PhyTypesExt) == 0)
      continue;
    // Direct attach cables do not offer 1000BASE-KX even if the PHY shows bit 1. This agrees with
    // _HwxDalvGetLinkCapabilities, which drops 1G for the same media.
    if (row.Row->Mode == k1000BaseKx.Mode && directAttach) continue;
    if (count == kMaxLinkModes) break;
    LinkModes[count++] = _HwxMakeLinkMode(row.Row->Mode, row.Row->Name);
  }
  *Count = count;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxDalvGetLinkCapabilities(HWX_ADAPTER_HANDLE Handle, HWX_SPEED_DUPLEX* SpeedDuplex) {
  // An FPGA reports a fixed pair of speeds without the delay or any firmware command.
  if (IsFpga(Handle)) {
    *SpeedDuplex =
        static_cast<HWX_SPEED_DUPLEX>(HWX_SPEED_DUPLEX_100_FULL | HWX_SPEED_DUPLEX_1000_FULL);
    return HWX_STATUS_SUCCESS;
  }
  HwxDelayMilliseconds(kCapabilityLeadMs);
  const HWX_STATUS taken = _HwxDalvAquireToolsAq(Handle);
  if (taken != HWX_STATUS_SUCCESS) return taken;
  dalv_hw* hw = _HwxDalvHw(Handle);
  dalv_aq_get_phy_abilities_resp abilities{};
  dalv_status_code status = DALV_SUCCESS;
  _HwxPollFor(
      {kCapabilityTries, _HwxMillisecondsDoubling(kFirstRetryMs), HwxPollOrder::kWaitBetween}, [&] {
        status = dalv_aq_get_phy_capabilities(hw, FALSE, TRUE, &abilities, nullptr);
        // Returning true ends the polling. Only an unknown PHY reported together with the queue's
        // EIO status is tried again; success and other errors stop at once.
        return status != DALV_ERR_UNKNOWN_PHY || hw->aq.asq_last_status != DALV_AQ_RC_EIO;
      });
  // status keeps the result of the last attempt, so this one test covers both running out of tries
  // and an error that was not retried.
  if (status != DALV_SUCCESS) {
    _HwxDalvReleaseToolsAq(Handle);
    return HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED;
  }
  UINT32 speeds = SpeedsOf(abilities.link_speed);
  // DirectAttach takes the tools queue again while this function still holds it, so the acquire
  // and release calls have to nest. A firmware byte of 0x0C on such a cable ends as 10G only.
  if (DirectAttach(Handle)) speeds &= ~static_cast<UINT32>(HWX_SPEED_DUPLEX_1000_FULL);
  *SpeedDuplex = static_cast<HWX_SPEED_DUPLEX>(speeds);
  _HwxDalvReleaseToolsAq(Handle);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxDalvSetLinkMode(HWX_ADAPTER_HANDLE Handle, HWX_LINK_MODE LinkMode) {
  UINT32 mask = 0;
  UINT8 ext = 0;
  // The lookup only prepares the masks, and nothing reaches the device until partitioning has been
  // ruled out. "CR 25gb" gives mask 0 and ext 0x2; "SR 10gb" gives 0x100000 and 0.
  const auto row = std::find_if(kLinkModes.begin(), kLinkModes.end(),
                                [&](const LinkModeRow& r) { return r.Mode == LinkMode; });
  if (row != kLinkModes.end() && row->Force) {
    mask = *row->Force;
    ext = row->ForceExt;
  }
  if (PartitioningEnabled(Handle)) {
    HwxMaskedDebugPrint(kEveryMask, "%s", kSpeedUnavailable);
    return HWX_STATUS_NOT_SUPPORTED_IN_CURRENT_MODE;
  }
  dalv_hw* hw = _HwxDalvHw(Handle);
  // The struct keyword is needed because a function of the same name hides the type.
  struct dalv_aq_set_phy_config config{};
  if (!CurrentPhyConfig(hw, &config)) return HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED;
  // The forced types replace the current ones, while the EEE, low-power and other settings read
  // above are sent back unchanged.
  config.phy_type = mask;
  config.phy_type_ext = ext;
  // Keeps 1G out of the request on direct attach cables: a speed byte of 0x0C becomes 0x08.
  if (DirectAttach(Handle)) config.link_speed = static_cast<UINT8>(config.link_speed & ~k1GbSpeed);
  // Requests a link restart along with the new types, and leaves the other abilities bits as they
  // were read.
  config.abilities = static_cast<UINT8>(config.abilities | kLinkRestart);
  if (dalv_aq_set_phy_config(hw, &config, nullptr) != DALV_SUCCESS) {
    HwxMaskedDebugPrint(kResetMask, "ERROR: AQ set link settings failed\n");
    return HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED;
  }
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Link change and state.

BOOLEAN _HwxDalvHasLinkChanged(HWX_ADAPTER_HANDLE Handle) {
  if (IsFpga(Handle)) return FALSE;
  dalv_hw* hw = _HwxDalvHw(Handle);
  BOOLEAN changed = FALSE;
  // Limits the loop to one more than the queue's size, so events that keep arriving cannot hold
  // the caller here. With 32 entries at most 33 are taken.
  const UINT32 most = UINT32{hw->aq.num_arq_entries} + 1;
  for (UINT32 taken = 0; taken < most; ++taken) {
    dalv_arq_event_info event{};
    UINT16 pending = 0;
    // An error ends the loop but does not erase a change already seen. Events of other kinds taken
    // here are not passed on to anyone.
    if (dalv_clean_arq_element(hw, &event, &pending) != DALV_SUCCESS) break;
    if (event.desc.opcode == kLinkStatusEvent) changed = TRUE;
    if (pending == 0) break;
  }
  return changed;
}

HWX_STATUS _HwxDalvGetLinkState(HWX_ADAPTER_HANDLE Handle, HWX_LINK_STATE* LinkState) {
  *LinkState = {};
  // The register path serves FPGAs and adapters opened without the firmware flag. It relies on the
  // state having been cleared just above.
  if (IsFpga(Handle) || (Adapter(Handle)->InitFlags & kFirmwareLinkStateFlag) == 0)
    return _HwxDalvGetLinkStateFromRegisters(Handle, LinkState);
  // An empty body tests whether the queue can be taken. If not, the caller gets the error with a
  // cleared state; once this passes, the fields below are filled even if the status command itself
  // fails.
  const HWX_STATUS probed = _HwxDalvWithToolsAq(Handle, [] { return HWX_STATUS_SUCCESS; });
  if (probed != HWX_STATUS_SUCCESS) return probed;
  dalv_hw* hw = _HwxDalvHw(Handle);
  LinkState->Size = kLinkStateSize;
  hw->phy.get_link_info = TRUE;
  // Stays 0 when the status command fails, so the link is then reported as down.
  UINT8 up = 0;
  const HWX_STATUS status = _HwxDalvWithToolsAq(Handle, [&] {
    return dalv_get_link_status(hw, &up) == DALV_SUCCESS ? HWX_STATUS_SUCCESS
                                                         : HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED;
  });
  // This is a reference into the shared hardware state, not a copy. The fields needed from it are
  // read before _HwxDalvGetMediaType below asks firmware for link information again.
  const dalv_link_status& link = hw->phy.link_info;
  LinkState->LinkEstablished = up != 0 ? TRUE : FALSE;
  LinkState->MediaPresent = (link.link_info & kMediaAvailable) != 0 ? TRUE : FALSE;
  _HwxDalvGetLoopbackMode(Handle, &LinkState->LoopbackMode);
  // A failed read is only logged. The mode keeps its cleared value and the function's result does
  // not change.
  if (_HwxDalvGetAutoNegAdvertisedMode(Handle, &LinkState->AutoNegAdvertisedMode) !=
      HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(kLinkMask, "Can't read AutoNegotiation mode.\n");
  LinkState->LinkSpeedDuplex = static_cast<HWX_SPEED_DUPLEX>(SpeedsOf(link.link_speed));
  // These bits show the pause directions in the autonegotiation byte. With an_info at 0x20 only tx
  // is true, giving Tx pause; 0x60 gives full flow control.
  const bool tx = (link.an_info & kAnTxPause) != 0;
  const bool rx = (link.an_info & kAnRxPause) != 0;
  LinkState->LinkFlowControl = tx && rx ? HWX_FLOW_CONTROL_FULL
                               : tx     ? HWX_FLOW_CONTROL_TX_PAUSE
                               : rx     ? HWX_FLOW_CONTROL_RX_PAUSE
                                        : HWX_FLOW_CONTROL_NONE;
  LinkState->MediaType = _HwxDalvGetMediaType(Handle);
  HwxMaskedDebugPrint(kLinkMask, "Link status: %s, speed: 0x%X, loopback: 0x%X\n",
                      LinkState->LinkEstablished ? "UP" : "DOWN", LinkState->LinkSpeedDuplex,
                      LinkState->LoopbackMode);
  // The result of the status command is returned only now, after the fields are filled. On failure
  // they rest on whatever hw->phy.link_info held, so callers should check the status first.
  return status;
}

HWX_STATUS _HwxDalvGetLinkStateFromRegisters(HWX_ADAPTER_HANDLE Handle,
                                             HWX_LINK_STATE* LinkState) {
  UINT32 value = 0;
  _HwxDalvReadMacRegister32(Handle, DALV_MAC_LINK_STATUS, &value);
  // The two flags are only ever raised here, never lowered, so the caller has to pass a cleared
  // state. Media presence is inferred from the link: with the link down, it is not reported even
  // if a module is plugged in.
  if ((value & DALV_MAC_LINK_STATUS_UP) != 0) {
    LinkState->LinkEstablished = TRUE;
    LinkState->MediaPresent = TRUE;
  }
  // The shift binds tighter than the mask, so the field is moved down first and then cut to size.
  const UINT32 code = value >> DALV_MAC_LINK_STATUS_SPEED_SHIFT & DALV_MAC_LINK_STATUS_SPEED_MASK;
  const bool secondChip = Adapter(Handle)->HwxMacType == HWX_MAC_TYPE_DALV_T404;
  // Stays in place for codes without a row. The speed is decoded whether or not the link is up, so
  // a speed alone does not show a working link.
  LinkState->LinkSpeedDuplex = HWX_SPEED_DUPLEX_NONE;
  for (const RegisterSpeedRow& row : kRegisterSpeeds)
    if (row.Code == code)
      LinkState->LinkSpeedDuplex =
          static_cast<HWX_SPEED_DUPLEX>(secondChip ? row.SecondChip : row.FirstChip);
  _HwxDalvGetLoopbackMode(Handle, &LinkState->LoopbackMode);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxDalvGetLinkSettings(HWX_ADAPTER_HANDLE Handle, HWX_LINK_SETTINGS* LinkSettings) {
  if (LinkSettings == nullptr) return 1;
  *LinkSettings = Adapter(Handle)->LinkSettings;
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Autonegotiation advertisement.

HWX_STATUS _HwxDalvGetAutoNegAdvertisedMode(HWX_ADAPTER_HANDLE Handle, HWX_AUTONEG_MODE* Mode) {
  // Boards without the 25G PHY have no choice of advertisement here: they report the default mode,
  // and the setter below succeeds without doing anything.
  if (!Is25GPhyBoard(Handle)) {
    *Mode = HWX_AUTONEG_MODE_DEFAULT;
    return HWX_STATUS_SUCCESS;
  }
  UINT16 ieee = 0;
  UINT16 consortium = 0;
  HWX_STATUS status = ReadAn(Handle, DALV_FHO_AN_IEEE, &ieee);
  if (status == HWX_STATUS_SUCCESS) status = ReadAn(Handle, DALV_FHO_AN_CONSORTIUM, &consortium);
  if (status != HWX_STATUS_SUCCESS) return status;
  *Mode = AnModeOf(ieee & DALV_FHO_AN_IEEE_ALL, consortium & DALV_FHO_AN_CONSORTIUM_ALL);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxDalvSetAutoNegAdvertisedMode(HWX_ADAPTER_HANDLE Handle, HWX_AUTONEG_MODE Mode) {
  if (!Is25GPhyBoard(Handle)) return HWX_STATUS_SUCCESS;
  UINT16 control = 0;
  UINT16 ieee = 0;
  UINT16 consortium = 0;
  // The three registers are all read before any is written, so a failed read leaves the PHY as it
  // was.
  HWX_STATUS status = ReadAn(Handle, DALV_FHO_AN_CONTROL, &control);
  if (status == HWX_STATUS_SUCCESS) status = ReadAn(Handle, DALV_FHO_AN_IEEE, &ieee);
  if (status == HWX_STATUS_SUCCESS) status = ReadAn(Handle, DALV_FHO_AN_CONSORTIUM, &consortium);
  if (status != HWX_STATUS_SUCCESS) return status;
  // Enable is cleared in the local copy only. It reaches the PHY after both advertisement
  // registers have been written, and the same copy serves as the base for the final restart.
  control = static_cast<UINT16>(control & ~DALV_FHO_AN_ENABLE);
  ieee = static_cast<UINT16>(ieee & ~DALV_FHO_AN_IEEE_ALL);
  consortium = static_cast<UINT16>(consortium & ~DALV_FHO_AN_CONSORTIUM_ALL);
  switch (Mode) {
    case HWX_AUTONEG_MODE_IEEE:
      ieee |= DALV_FHO_AN_IEEE_ALL;
      break;
    case HWX_AUTONEG_MODE_DEFAULT:
      ieee |= DALV_FHO_AN_IEEE_DEFAULT;
      break;
    case HWX_AUTONEG_MODE_CONSORTIUM:
      consortium |= DALV_FHO_AN_CONSORTIUM_ALL;
      break;
    case HWX_AUTONEG_MODE_FULL:
      ieee |= DALV_FHO_AN_IEEE_ALL;
      consortium |= DALV_FHO_AN_CONSORTIUM_ALL;
      break;
    // Modes without a case, NONE and MIXED among them, leave both fields cleared. Reading the mode
    // back then gives NONE.
    default:
      break;
  }
  // The order matters: new advertisement first, then autonegotiation off, then the wait, then
  // enable with restart. Autonegotiation is off during the wait, and only the last write turns it
  // on again, so its status has to reach the caller.
  status = WriteAn(Handle, DALV_FHO_AN_IEEE, ieee);
  if (status == HWX_STATUS_SUCCESS) status = WriteAn(Handle, DALV_FHO_AN_CONSORTIUM, consortium);
  if (status == HWX_STATUS_SUCCESS) status = WriteAn(Handle, DALV_FHO_AN_CONTROL, control);
  if (status != HWX_STATUS_SUCCESS) return status;
  HwxDelayMilliseconds(kAnRestartWaitMs);
  return WriteAn(Handle, DALV_FHO_AN_CONTROL,
                 static_cast<UINT16>(control | DALV_FHO_AN_ENABLE_RESTART));
}

// ---------------------------------------------------------------------------
// Link reset.

HWX_STATUS _HwxDalvResetLink(HWX_ADAPTER_HANDLE Handle, HWX_LINK_SETTINGS* Settings,
                             HWX_LINK_STATE* State) {
  HwxMaskedDebugPrint(kResetEntryMask, "Entering %s\n", __func__);
  // The working copy lives on the heap and is freed by its scope on each of the many return paths.
  const HwxScopedArray<HWX_LINK_SETTINGS> working =
      _HwxAllocateArray<HWX_LINK_SETTINGS>(1, __FILE__, __LINE__);
  if (working == nullptr) return HWX_STATUS_NOT_ENOUGH_SPACE;
  HWX_LINK_SETTINGS& settings = working[0];
  // On the first chip's FPGA a reset with settings means only applying the loopback mode. Nothing
  // is stored in the adapter, no PHY configuration is sent, and State is not filled.
  if (IsFirstChipFpga(Handle) && !PartitioningEnabled(Handle) && Settings != nullptr) {
    if (_HwxDalvSetLoopbackMode(Adapter(Handle), Settings->LoopbackMode)) return HWX_STATUS_SUCCESS;
    HwxMaskedDebugPrint(kResetMask, "ERROR: Cannot set Loopback = 0x%X\n", Settings->LoopbackMode);
    return HWX_STATUS_ADAPTER_RESET_FAILED;
  }
  // Called for its side effect of emptying queued link events; the answer is not used.
  _HwxDalvHasLinkChanged(Handle);
  HWX_LINK_STATE current{};
  hwxdev::HwxGetLinkState(Handle, &current);
  if (Settings != nullptr) {
    // Stored before anything is applied, so the new settings stay recorded in the adapter even if
    // the reset fails later.
    Adapter(Handle)->LinkSettings = *Settings;
    settings = *Settings;
    PrintSettings(settings);
  } else {
    hwxdev::HwxGetLinkSettings(Handle, &settings);
  }
  HWX_DALV_INTERFACE* dalv = _HwxDalvInterface(Handle);
  // An active loopback has to be undone before the normal link is configured. The flag keeps a
  // reset that runs inside the undo from entering this block again, and it is cleared before the
  // result is checked so that a failure does not leave it set.
  if (current.LoopbackMode != HWX_LOOPBACK_MODE_NONE &&
      settings.LoopbackMode == HWX_LOOPBACK_MODE_NONE && !dalv->IsLoopbackBeingUndone) {
    dalv->IsLoopbackBeingUndone = TRUE;
    const BOOLEAN undone = _HwxDalvSetLoopbackMode(Adapter(Handle), HWX_LOOPBACK_MODE_NONE);
    dalv->IsLoopbackBeingUndone = FALSE;
    if (!undone) {
      HwxMaskedDebugPrint(kResetMask, "ERROR: Failed to reset Loopback mode to non = 0x%X\n",
                          current.LoopbackMode);
      return HWX_STATUS_ADAPTER_RESET_FAILED;
    }
  }

  HWX_SPEED_DUPLEX capabilities = HWX_SPEED_DUPLEX_NONE;
  HWX_STATUS status = hwxdev::HwxGetLinkCapabilities(Handle, &capabilities);
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(kResetMask, "ERROR: Failed to get link capabilities\n");
    return status;
  }
  dalv_hw* hw = _HwxDalvHw(Handle);
  struct dalv_aq_set_phy_config config{};
  if (!CurrentPhyConfig(hw, &config)) return HWX_STATUS_ADAPTER_RESET_FAILED;
  // Packs major and minor so that one comparison orders them: 4.0 gives 0x40000, just above the
  // limit, while 3.9 gives 0x30009 and counts as old.
  const bool newFirmware =
      (UINT32{hw->aq.fw_maj_ver} << 16 | hw->aq.fw_min_ver) > kLastOldFirmware;
  UINT32 speeds = 0;
  if (settings.AutoNegEnabled) {
    HwxMaskedDebugPrint(kResetMask, "Autoneg link reset\n");
    // Newer firmware gets both mode bits, older firmware only the autonegotiation bit. From
    // abilities 0x28 the result is 0x38 on new firmware and 0x30 on old.
    config.abilities = newFirmware
                           ? static_cast<UINT8>(config.abilities | kAbilitiesSpeedBits)
                           : static_cast<UINT8>((config.abilities & ~kAbilitiesSpeedBits) |
                                                kAbilitiesAn);
    speeds = settings.AutoNegAdvertisedSpeedDuplex;
    // MAX is taken out of the check because it stands for the port's fastest speed and not for one
    // listed in the capabilities. An unsupported speed is only logged, and the request goes on.
    if ((speeds & ~static_cast<UINT32>(capabilities) & ~UINT32{HWX_SPEED_DUPLEX_MAX}) != 0)
      HwxMaskedDebugPrint(kResetMask, "AutoNeg an unsupported speed\n");
  } else {
    HwxMaskedDebugPrint(kResetMask, "Forced link reset\n");
    // Forcing is also encoded by firmware age: new firmware wants the forced bit alone, old
    // firmware wants neither. From 0x38 that gives 0x28 on new firmware and 0x20 on old.
    config.abilities = newFirmware ? static_cast<UINT8>((config.abilities & ~kAbilitiesAn) |
                                                        kAbilitiesForced)
                                   : static_cast<UINT8>(config.abilities & ~kAbilitiesSpeedBits);
    speeds = settings.ForcedSpeedDuplex;
    if ((speeds & ~static_cast<UINT32>(capabilities) & ~UINT32{HWX_SPEED_DUPLEX_MAX}) != 0)
      HwxMaskedDebugPrint(kResetMask, "Forcing an unsupported speed\n");
  }
  // Has to run before the configuration is sent, because it also edits the pause bits in
  // config.abilities.
  ProgramFlowControl(Handle, settings.AutoNegAdvertisedFlowControl, &config.abilities);
  config.link_speed = FirmwareSpeeds(Handle, speeds);

  if (PartitioningEnabled(Handle)) {
    HwxMaskedDebugPrint(kEveryMask, "%s", kSpeedUnavailable);
    // Partitioning blocks the PHY configuration but does not end the reset: loopback and State are
    // still handled below, and this status is returned unless a loopback failure replaces it.
    status = HWX_STATUS_NOT_SUPPORTED_IN_CURRENT_MODE;
  } else {
    config.abilities |= kLinkRestart;
    if (dalv_aq_set_phy_config(hw, &config, nullptr) != DALV_SUCCESS) {
      HwxMaskedDebugPrint(kResetMask, "ERROR: AQ set link settings failed\n");
      // State is filled on this failure too, so the caller sees how the link stands. The earlier
      // failure returns leave State untouched.
      if (State != nullptr) hwxdev::HwxGetLinkState(Handle, State);
      return HWX_STATUS_ADAPTER_RESET_FAILED;
    }
  }
  // Loopback goes on last, after the PHY configuration and its link restart have been requested.
  if (settings.LoopbackMode != HWX_LOOPBACK_MODE_NONE &&
      !_HwxDalvSetLoopbackMode(Adapter(Handle), settings.LoopbackMode)) {
    HwxMaskedDebugPrint(kResetMask, "ERROR: Failed to set Loopback mode = 0x%X\n",
                        settings.LoopbackMode);
    status = HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED;
  }
  // Read at the end so that it reflects the loopback change as well. There is no wait for the link
  // here, so it may still be reported as down.
  if (State != nullptr) hwxdev::HwxGetLinkState(Handle, State);
  return status;
}
