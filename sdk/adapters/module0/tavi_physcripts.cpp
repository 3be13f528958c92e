// The 1G family's PHY scripts, each a constexpr table of steps (page,
// register, operation, value, wait) run by one interpreter; the few
// decisions between steps (speed rows, media, read-back checks, polls) stay
// in code around the tables.
#include "module0/tavi_physcripts.h"

#include <algorithm>
#include <span>

#include "adapters_i.h"
#include "device_ops_i.h"
#include "devicegen_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxos.h"
#include "hwxpoll_i.h"
#include "module0/gorv_T111_regs.h"
#include "module0/gorv_T121_regs.h"
#include "module0/gorv_jsh4lan_regs.h"
#include "module0/gorv_phy.h"
#include "module0/gorv_regs.h"
#include "module0/gorv_shared_dispatch.h"
#include "module0/gorv_t130lan_regs.h"
#include "module0/tavi_i.h"
#include "module0/tavi_regs.h"

namespace {

constexpr UINT32 kScriptMask = HWX_DEBUG_MASK_RESET_DELAY;
constexpr UINT32 kPollMask = 0x101000;
// ORed into device control when a port that is not copper shows no full duplex in the status
// register.
constexpr UINT32 kCtrlLinkBits = GORV_CTRL_SLU | GORV_CTRL_ILOS;

// Or and And read the register first and write the result back, so each costs two PHY accesses.
enum class Op : UINT8 {
  Write,  // register = value
  Or,     // register |= value
  And,    // register &= value
  Read,   // register read, value ignored
  Wait,   // only the wait
};

// No page: the register number goes to the plain PHY access (it may carry
// a page the shared code reads out of it).
constexpr UINT32 kPlain = 0xFFFFFFFF;

// One script step. The wait follows the operation whatever its kind, so W(GORV_PHY_CONTROL,
// 0x4140, Ms(250)) writes and then pauses 250,000 microseconds.
struct Step {
  Op Operation;
  UINT32 Page;
  UINT32 Register;
  UINT16 Value;
  UINT32 WaitUs;  // after the operation
};

// The plain builders mark the step with kPlain, which sends it through the access by number; the P
// variants split a paged offset and go through the Ex access.
constexpr Step W(UINT32 reg, UINT16 value, UINT32 waitUs = 0) {
  return {Op::Write, kPlain, reg, value, waitUs};
}
// The paged steps take a paged offset (GORV_PHY_REG).
constexpr Step PW(UINT32 paged, UINT16 value, UINT32 waitUs = 0) {
  return {Op::Write, TAVI_PHY_PAGE(paged), TAVI_PHY_REGISTER(paged), value, waitUs};
}
constexpr Step Or(UINT32 reg, UINT16 value) { return {Op::Or, kPlain, reg, value, 0}; }
constexpr Step POr(UINT32 paged, UINT16 value) {
  return {Op::Or, TAVI_PHY_PAGE(paged), TAVI_PHY_REGISTER(paged), value, 0};
}
constexpr Step And(UINT32 reg, UINT16 value) { return {Op::And, kPlain, reg, value, 0}; }
// For registers where the read itself is wanted: the Nerrit tables end by reading control back
// this way.
constexpr Step R(UINT32 reg) { return {Op::Read, kPlain, reg, 0, 0}; }
constexpr Step Wait(UINT32 waitUs) { return {Op::Wait, kPlain, 0, 0, waitUs}; }
constexpr UINT32 Ms(UINT32 ms) { return ms * 1000; }

// Starts from 0, so a read that stores nothing yields 0. The read's status is not passed on.
UINT16 ReadStep(HWX_ADAPTER_STRUCTURE* adapter, const Step& step) {
  UINT16 value = 0;
  if (step.Page == kPlain)
    hwxdev::HwxReadPhyRegister16(adapter, step.Register, &value);
  else
    hwxdev::HwxReadPhyRegister16Ex(adapter, step.Page, step.Register, &value);
  return value;
}

HWX_STATUS WriteStep(HWX_ADAPTER_STRUCTURE* adapter, const Step& step, UINT16 value) {
  if (step.Page == kPlain) return hwxdev::HwxWritePhyRegister16(adapter, step.Register, value);
  return hwxdev::HwxWritePhyRegister16Ex(adapter, step.Page, step.Register, value);
}

void Pause(UINT32 us) {
  // Whole milliseconds use the millisecond delay, the rest the microsecond one: 250,000 becomes
  // 250 ms, 1,500 and 500 stay in microseconds, and 0 does not wait.
  if (us >= 1000 && us % 1000 == 0)
    HwxDelayMilliseconds(us / 1000);
  else if (us != 0)
    HwxDelayMicroseconds(us);
}

// Runs the steps in order; the status of the last write.
HWX_STATUS Run(HWX_ADAPTER_STRUCTURE* adapter, std::span<const Step> steps) {
  // An empty table, or one with only reads and waits, returns this success. A failed write does
  // not stop the script: later steps still run, and a later write replaces its status.
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  for (const Step& step : steps) {
    switch (step.Operation) {
      case Op::Write:
        status = WriteStep(adapter, step, step.Value);
        break;
      case Op::Or:
        // Only the write's status is kept; bits already set in the register stay set.
        status = WriteStep(adapter, step, static_cast<UINT16>(ReadStep(adapter, step) | step.Value));
        break;
      case Op::And:
        status = WriteStep(adapter, step, static_cast<UINT16>(ReadStep(adapter, step) & step.Value));
        break;
      case Op::Read:
        ReadStep(adapter, step);
        break;
      case Op::Wait:
        break;
    }
    Pause(step.WaitUs);
  }
  return status;
}

UINT16 ReadPhy(HWX_ADAPTER_STRUCTURE* adapter, UINT32 reg) { return ReadStep(adapter, R(reg)); }

gorv_hw* Hw(HWX_ADAPTER_STRUCTURE* adapter) { return _HwxTaviSharedCode(adapter); }
// Compares the numeric values of the MAC types, so it relies on 50-57 staying one block. The PHQ
// loopback uses it to pick its device control value.
bool IsChipset(HWX_MAC_TYPE type) { return type >= 50 && type <= 57; }

UINT32 ReadMac(HWX_ADAPTER_STRUCTURE* adapter, UINT32 offset) {
  return _HwxReadMacReg(adapter, offset);
}
void WriteMac(HWX_ADAPTER_STRUCTURE* adapter, UINT32 offset, UINT32 value) {
  hwxdev::HwxWriteMacRegister32(adapter, offset, value);
}
// Device control with the speed field cleared and bits ORed in.
void SetCtrlSpeed(HWX_ADAPTER_STRUCTURE* adapter, UINT32 bits) {
  // The bits passed in carry the new speed, so the old field must be cleared first or the two
  // speeds would merge.
  WriteMac(adapter, GORV_CTRL, (ReadMac(adapter, GORV_CTRL) & ~GORV_CTRL_SPD_SEL) | bits);
}

void InvalidSpeed(UINT16 speed) {
  HwxMaskedDebugPrint(kScriptMask, "Invalid speed value loopback mode \"%d\"\n", speed);
}

// The row of a per-speed table, or nullptr for another speed.
template <typename Row, size_t N>
const Row* SpeedRow(const Row (&rows)[N], UINT16 speed) {
  // Rows are matched by Speed, so their order in a table does not matter. Some callers refuse a
  // speed without a row, others fall back to a default row.
  const Row* row = std::find_if(rows, rows + N, [speed](const Row& r) { return r.Speed == speed; });
  return row != rows + N ? row : nullptr;
}

// ---------------------------------------------------------------------------
// M88.

constexpr Step kDisableReceiver[] = {
    W(GORV_M88_PHY_PAGE_SELECT, TAVI_M88_PAGE_1F), W(GORV_M88_PHY_GEN_CONTROL, 0x8FFC),
    W(GORV_M88_PHY_PAGE_SELECT, TAVI_M88_PAGE_1A), W(GORV_M88_PHY_GEN_CONTROL, 0x8FF0)};
// Walks the same two pages as the disable table and writes 0 to each. Both tables leave the page
// select on TAVI_M88_PAGE_1A.
constexpr Step kEnableReceiver[] = {
    W(GORV_M88_PHY_PAGE_SELECT, TAVI_M88_PAGE_1F), W(GORV_M88_PHY_GEN_CONTROL, 0),
    W(GORV_M88_PHY_PAGE_SELECT, TAVI_M88_PAGE_1A), W(GORV_M88_PHY_GEN_CONTROL, 0)};
// Only ORs bits in, so it can be repeated; the non-integrated loopback runs it three times.
constexpr Step kBowdryReset[] = {Or(GORV_M88_EXT_PHY_SPEC_CTRL, 0x0070),
                                 Or(GORV_M88_PHY_SPEC_CTRL, 0x0800)};

constexpr UINT32 kT126InternalPhy = 0x01410C90;
// PHYs with these identifiers run a row's Paged steps, which select page 0 before writing control;
// the others run the Other steps.
constexpr UINT32 kPagedM88Phys[] = {kT126InternalPhy, 0x01410DC0, 0x01410DD0, 0x01410DF0,
                                    0x01410EA0};

constexpr Step kPagedM88_100[] = {W(GORV_M88_PAGE_ADDR, GORV_M88_PAGE_0),
                                  W(GORV_PHY_CONTROL, 0x6100)};
constexpr Step kPagedM88_1000[] = {W(GORV_M88_PAGE_ADDR, GORV_M88_PAGE_0),
                                   W(GORV_PHY_CONTROL, 0x4140)};
constexpr Step kPagedM88_10[] = {W(GORV_M88_PAGE_ADDR, GORV_M88_PAGE_0),
                                 W(GORV_PHY_CONTROL, 0x4100)};
// Steps control through several values before the final 0x6100, the same value the paged table
// writes directly. The order counts, because the last write is what stays in the register.
constexpr Step kM88_100[] = {W(GORV_M88_PHY_SPEC_CTRL, 0x0808),
                             W(GORV_PHY_CONTROL, 0x9140),
                             W(GORV_PHY_CONTROL, 0x8140),
                             W(GORV_PHY_CONTROL, 0x8100),
                             W(GORV_M88_EXT_PHY_SPEC_CTRL, 0x0C14),
                             W(GORV_PHY_CONTROL, 0xA100),
                             W(GORV_PHY_CONTROL, 0x6100)};
constexpr Step kM88_1000[] = {W(GORV_M88_PHY_SPEC_CTRL, 0x0808), W(GORV_PHY_CONTROL, 0x9140),
                              W(GORV_PHY_CONTROL, 0x8140), W(GORV_PHY_CONTROL, 0x4140)};
constexpr Step kM88_10[] = {W(GORV_M88_PHY_SPEC_CTRL, 0x0808),
                            W(GORV_PHY_CONTROL, 0x9140),
                            W(GORV_PHY_CONTROL, 0x8140),
                            W(GORV_PHY_CONTROL, 0x8100),
                            W(GORV_M88_EXT_PHY_SPEC_CTRL, 0x0C04),
                            W(GORV_PHY_CONTROL, 0x8100),
                            W(GORV_PHY_CONTROL, 0x4100)};

// One speed's loopback: the line to print, the PHY steps for either kind of M88, the device
// control bits, and the PCS bits for SGMII.
struct M88Row {
  UINT16 Speed;
  const char* Line;
  std::span<const Step> Paged;
  std::span<const Step> Other;
  UINT32 Ctrl;
  UINT8 SgmiiPcs;  // PCS link control's low six bits on an SGMII link
};
const M88Row kM88Rows[] = {
    {100, "Setting M88GORV PHY into loopback at 100 Mbps\n", kPagedM88_100, kM88_100, 0x19C1, 0x3B},
    {1000, "Setting M88GORV PHY into loopback at 1000 Mbps\n", kPagedM88_1000, kM88_1000, 0x1A01,
     0x3D},
    {10, "Setting M88GORV PHY into loopback at 10 Mbps\n", kPagedM88_10, kM88_10, 0x18C1, 0x39},
};
// Only a port in this link mode has its PCS link control changed by the M88 loopback.
constexpr HWX_LINK_MODE kSgmiiLinkMode = 3;

// At 1000 Mb/s the MAC's link bits follow the media: a SerDes port is
// written and read again first, a non-copper port without full duplex sets
// link up and I_LOS, and the M88 itself runs 0x1A81.
void M88Gigabit(HWX_ADAPTER_STRUCTURE* adapter, HWX_MEDIA_TYPE media, UINT32 value) {
  // Replaces the row's 0x1A01, which adds 0x80, for an M88 on copper only; other PHY types and
  // media keep the row's value.
  if (media == HWX_MEDIA_TYPE_COPPER && Hw(adapter)->phy.type == gorv_phy_m88) value = 0x1A81;
  UINT32 ctrl = (ReadMac(adapter, GORV_CTRL) & ~GORV_CTRL_SPD_SEL) | value;
  if (media == HWX_MEDIA_TYPE_INTERNAL_SERDES) {
    WriteMac(adapter, GORV_CTRL, ctrl);
    HwxDelayMilliseconds(100);
    // Taken again after the 100 ms so that the final write starts from what the register holds by
    // then, not from the value written before.
    ctrl = ReadMac(adapter, GORV_CTRL);
  }
  if (media != HWX_MEDIA_TYPE_COPPER && (ReadMac(adapter, GORV_STATUS_REG) & GORV_STATUS_FD) == 0) {
    HwxMaskedDebugPrint(kScriptMask, "Link seems unstable in PHY Loopback setup\n");
    ctrl |= kCtrlLinkBits;
  }
  // The first write for most media, the second for a SerDes port.
  WriteMac(adapter, GORV_CTRL, ctrl);
}

// ---------------------------------------------------------------------------
// PHQ and its kin.

struct PhqRow {
  UINT16 Speed;
  const char* Line;
  std::span<const Step> Steps;
  // The value for MAC types outside the 50-57 block; inside it the loopback adds 0x40.
  UINT32 Ctrl;
};
constexpr Step kPhq100[] = {W(GORV_PHY_CONTROL, 0x6100)};
// Only the gigabit script waits after its control write, for 250 ms.
constexpr Step kPhq1000[] = {W(GORV_PHY_CONTROL, 0x4140, Ms(250))};
// The 10 Mb/s script also ORs 0x4000 into the port configuration, after control has been written.
constexpr Step kPhq10[] = {W(GORV_PHY_CONTROL, 0x4100), Or(GORV_PHQ_PORT_CONFIG, 0x4000)};
const PhqRow kPhqRows[] = {
    {100, "Setting PHQA1 PHY into loopback at 100 Mbps\n", kPhq100, 0x1901},
    {1000, "Setting PHQA1 PHY into loopback at 1000 Mbps\n", kPhq1000, 0x1A01},
    {10, "Setting PHQA1 PHY into loopback at 10 Mbps\n", kPhq10, 0x1801},
};

// Holds a single control value instead of a table, since the Pqr script is one write built when it
// runs.
struct PqrRow {
  UINT16 Speed;
  const char* Line;
  UINT16 Control;
  UINT32 Ctrl;
};
constexpr const char* kPqr100 = "Setting Pqr PHY into loopback at 100 Mbps\n";
const PqrRow kPqrRows[] = {
    {10, "Setting Pqr PHY into loopback at 10 Mbps\n", 0x4100, 0x1841},
    {100, kPqr100, 0x6100, 0x1941},
    {1000, kPqr100, 0x6100, 0x1941},
};

// Register 0 of the LSI, Ath and Nerrit scripts by speed; any other speed
// counts as 1000.
UINT16 LoopbackControl(UINT16 speed) {
  // All three values contain 0x4000, the loopback bit of the standard IEEE 802.3 control register.
  // 0x6100 adds 0x2000 for 100 Mb/s and 0x4140 adds 0x0040 for 1000.
  if (speed == 10) return 0x4100;
  if (speed == 100) return 0x6100;
  return 0x4140;
}

// Run only for a T147, before the LSI loopback writes control. The first step ANDs with the bit's
// complement, so that bit alone is cleared.
constexpr Step kOstlundSetup[] = {And(TAVI_T147_REG21, static_cast<UINT16>(~TAVI_T147_REG21_BIT3)),
                                  POr(GORV_PHY_REGULATOR, 0x0001),
                                  PW(TAVI_M88_PAGE0_REG19, 0x8001)};
// The debug registers are reached in pairs: the address write picks one and the data write after
// it fills it. Separating or swapping a pair would send the data to the register picked before.
// The waits add 750 ms to the loopback.
constexpr Step kAthTail[] = {W(GORV_T146_DEBUG_ADDR, TAVI_T146_DEBUG_29),
                             W(TAVI_T146_DEBUG_DATA, 0),
                             W(GORV_T146_DEBUG_ADDR, TAVI_T146_DEBUG_11),
                             W(TAVI_T146_DEBUG_DATA, 0),
                             W(GORV_T146_DEBUG_ADDR, TAVI_T146_DEBUG_0B),
                             W(TAVI_T146_DEBUG_DATA, 0),
                             W(GORV_T146_DEBUG_ADDR, TAVI_T146_DEBUG_03),
                             W(TAVI_T146_DEBUG_DATA, 0x03FF, Ms(250)),
                             PW(GORV_PHY_SLOW_MODE, 0x21C0),
                             PW(GORV_XJ_LINK_STALL_REG, 0x0440),
                             PW(GORV_PHY_REGULATOR, 0x0101, Ms(500))};

// One speed's control value and what the link poll looks for: the status bit that confirms the
// speed and the line to print once it does.
struct CalprinRow {
  UINT16 Speed;
  const char* Line;
  UINT16 Control;
  UINT32 StatusBit;  // 0: any link confirms the speed
  const char* Found;
};
const CalprinRow kCalprinRows[] = {
    {1000, "Setting Calprin PHY into loopback at 1000 Mbps\n", 0x4140, GORV_STATUS_SPEED_1000,
     "Calprin 1gb loopback link detected after %d iterations\n"},
    {100, "Setting Calprin PHY into loopback at 100 Mbps\n", 0x6100, GORV_STATUS_SPEED_100,
     "Calprin 100mbit loopback link detected after %d iterations\n"},
};
// Stands in for speeds without a row. Its null Line is not printed, because only a found row's
// line is, and its StatusBit of 0 accepts a link at any speed.
constexpr CalprinRow kCalprinOther = {0, nullptr, 0, 0,
                                      "Calprin 10mbit loopback link detected after %d iterations\n"};
// Together with the interval this bounds the wait at 500 x 10 ms = 5 seconds.
constexpr UINT32 kCalprinPolls = 500;
constexpr UINT32 kCalprinPollMs = 10;

// Code is the MAC-interface code that SetMacInterfaceCode puts into the low bits of the MAC
// control register.
struct KestroRow {
  UINT16 Speed;
  const char* Line;
  UINT16 Code;
};
const KestroRow kKestroRows[] = {
    {1000, "Setting Kestro PHY into loopback at 1000 Mbps\n", 6},
    {100, "Setting Kestro PHY into loopback at 100 Mbps\n", 5},
};
// Used for any speed other than 1000 and 100. The PHQ loopback that follows still refuses a speed
// it has no row for.
constexpr KestroRow kKestroOther = {0, "Setting Kestro PHY into loopback at 10 Mbps\n", 4};
// Run for MAC types other than the T114. The steps only set bits, and the slow mode register is
// updated twice, with the link stall register in between.
constexpr Step kKestroChipset[] = {POr(GORV_PHY_SLOW_MODE, 0x000C),
                                   POr(GORV_XJ_LINK_STALL_REG, 0x0040),
                                   POr(GORV_PHY_SLOW_MODE, 0x0040), POr(GORV_PHY_RX_PATH, 0x0400)};

struct NerritRow {
  UINT16 Speed;
  const char* Line;
  std::span<const Step> Steps;
};
// Writes 0xA100, then 0x6100, which is the same value without 0x8000 and with 0x4000. The closing
// read's value is dropped.
constexpr Step kNerrit100[] = {W(TAVI_M88_MAC_CONTROL, 0x1045), W(GORV_PHY_CONTROL, 0xA100),
                               W(GORV_PHY_CONTROL, 0x6100), R(GORV_PHY_CONTROL)};
constexpr Step kNerrit1000[] = {W(TAVI_M88_MAC_CONTROL, 0x1046), W(GORV_PHY_CONTROL, 0x4140),
                                R(GORV_PHY_CONTROL)};
constexpr Step kNerrit10[] = {W(TAVI_M88_MAC_CONTROL, 0x1044), W(GORV_PHY_CONTROL, 0x8100),
                              W(GORV_PHY_CONTROL, 0x4100), R(GORV_PHY_CONTROL)};
const NerritRow kNerritRows[] = {
    {100, "Setting Nerrit PHY into loopback at 100 Mbps\n", kNerrit100},
    {1000, "Setting Nerrit PHY into loopback at 1000 Mbps\n", kNerrit1000},
    {10, "Setting Nerrit PHY into loopback at 10 Mbps\n", kNerrit10},
};

// The value written to Leskar register 31 for each speed; a speed without a row leaves that
// register alone.
struct EzrinRow {
  UINT16 Speed;
  UINT16 Leskar31;
};
const EzrinRow kEzrinRows[] = {{10, 0x2190}, {100, 0x2390}, {1000, 0x2590}};

// First is Second with 0x8000 added, for example 0xE100 and 0x6100; the loopback writes both in
// that order. MacSpeed is ORed into the 0x1801 that all speeds share.
struct T126Row {
  UINT16 Speed;
  const char* Line;
  UINT32 MacSpeed;
  UINT16 Code;
  UINT16 First;
  UINT16 Second;
};
const T126Row kT126Rows[] = {
    {100, "Setting T126 PHY into loopback at 100 Mbps\n", 0x100, 5, 0xE100, 0x6100},
    {1000, "Setting T126 PHY into loopback at 1000 Mbps\n", 0x200, 6, 0xC140, 0x4140},
    {10, "Setting T126 PHY into loopback at 10 Mbps\n", 0, 4, 0xC100, 0x4100},
};

// The MAC-specific control's low three bits take the MAC-interface code.
void SetMacInterfaceCode(HWX_ADAPTER_STRUCTURE* adapter, UINT16 code, UINT16 extra) {
  constexpr UINT32 kPage = TAVI_PHY_PAGE(TAVI_M88_MAC_CONTROL);
  constexpr UINT32 kRegister = TAVI_PHY_REGISTER(TAVI_M88_MAC_CONTROL);
  UINT16 value = 0;
  hwxdev::HwxReadPhyRegister16Ex(adapter, kPage, kRegister, &value);
  // The old code is cleared before the new one goes in, and the other bits are kept: 0x1046 with
  // code 5 and no extra becomes 0x1045.
  hwxdev::HwxWritePhyRegister16Ex(
      adapter, kPage, kRegister,
      static_cast<UINT16>((value & ~UINT32{TAVI_M88_MAC_CONTROL_CODE}) | code | extra));
}

// The port control register is written twice, the second time with 0x1000 added. The DSP reset is
// raised and then released, and the 50 ms wait comes after the release.
constexpr Step kDorny[] = {W(GORV_PHY_CONTROL, 0x0140, Ms(10)),
                           W(GORV_PHY_1000T_CTRL, 0x1A00),
                           W(GORV_PHQ_PORT_CTRL, 0x0C10),
                           W(GORV_PHQ_PORT_CTRL, 0x1C10),
                           W(TAVI_PHQ_1F37, 0x0076),
                           W(GORV_PHQ_DSP_RESET, 1),
                           W(GORV_PHQ_DSP_RESET, 0, Ms(50))};
// Opens with the same four steps as the Dorny script, then writes its own set of PHQ registers in
// place of the DSP reset.
constexpr Step kCumbro[] = {W(GORV_PHY_CONTROL, 0x0140, Ms(10)),
                            W(GORV_PHY_1000T_CTRL, 0x1A00),
                            W(GORV_PHQ_PORT_CTRL, 0x0C10),
                            W(GORV_PHQ_PORT_CTRL, 0x1C10),
                            W(GORV_PHQ_FFE, 0x0065),
                            W(TAVI_PHQ_2_1837, 0x3F7C),
                            W(TAVI_PHQ_2_1437, 0x3FDC),
                            W(TAVI_PHQ_2_1237, 0x3F7C),
                            W(TAVI_PHQ_2_1137, 0x3FDC, Ms(50))};

// Page select 0 is written before both later control writes, because the steps in between use
// numbers on other pages. Control ends at 0x1340.
constexpr Step kT130PhyInit[] = {
    W(GORV_PHY_CONTROL, 0x8000), W(GORV_PHQ_POWER_SAVE, 0x9018), W(GORV_PHQ_2F52, 0x0000),
    W(GORV_PHQ_2FB1, 0x8B24), W(GORV_PHQ_2FB2, 0xF8F0), W(GORV_PHQ_2010, 0x10B0),
    W(GORV_PHQ_2011, 0x0000), W(GORV_PHQ_20DD, 0x249A), W(GORV_PHQ_FUSE_CONTROL, 0x00D3),
    W(GORV_PHQ_28B4, 0x04CE), W(GORV_PHQ_2F70, 0x29E4), W(GORV_PHQ_PAGE_SELECT, 0x0000),
    W(GORV_PHY_CONTROL, 0x0140), W(GORV_PHQ_1F30, 0x1606), W(GORV_PHQ_1F31, 0xB814),
    W(GORV_PHQ_FFE, 0x012A), W(GORV_PHQ_1F3E, 0x0067), W(GORV_PHQ_1F54, 0x0065),
    W(GORV_PHQ_1F55, 0x002A), W(GORV_PHQ_1F56, 0x002A), W(GORV_PHQ_1F72, 0x3FB0),
    W(GORV_PHQ_1F76, 0xC0FF), W(GORV_PHQ_1F78, 0xF9EF), W(GORV_PHQ_1F79, 0x0210),
    W(GORV_PHQ_1895, 0x0003), W(GORV_PHQ_1796, 0x0008), W(GORV_PHQ_1F98, 0xD008),
    W(GORV_PHQ_187A, 0x0800), W(GORV_PHQ_PAGE_SELECT, 0x0000), W(GORV_PHY_CONTROL, 0x1340),
};

}  // namespace

void _HwxTaviDisableM88PhyReceiver(HWX_ADAPTER_STRUCTURE* Adapter) { Run(Adapter, kDisableReceiver); }
void _HwxTaviEnableM88PhyReceiver(HWX_ADAPTER_STRUCTURE* Adapter) { Run(Adapter, kEnableReceiver); }
void _HwxTaviResetBowdryClkAndCrs(HWX_ADAPTER_STRUCTURE* Adapter) { Run(Adapter, kBowdryReset); }

// Forces an M88 into loopback at one speed: SGMII PCS bits if needed, the PHY script, then device
// control. FALSE only means the speed has no row.
BOOLEAN _HwxTaviSetIntegratedM88PhyLoopback(HWX_ADAPTER_STRUCTURE* Adapter, UINT16 Speed) {
  gorv_hw* hw = Hw(Adapter);
  // The scripts force a fixed speed, so the shared code is told that autonegotiation is off.
  hw->mac.autoneg = false;
  const HWX_MEDIA_TYPE media = hwxdev::HwxGetMediaType(Adapter);
  const M88Row* row = SpeedRow(kM88Rows, Speed);
  BOOLEAN result = FALSE;
  if (row == nullptr) {
    InvalidSpeed(Speed);
  } else {
    // Replaces only the low bits of PCS link control, and does so before the PHY script runs.
    if (hwxdev::HwxGetLinkMode(Adapter) == kSgmiiLinkMode)
      WriteMac(Adapter, GORV_PCS_LCTL,
               (ReadMac(Adapter, GORV_PCS_LCTL) & ~TAVI_PCS_LCTL_LOW_BITS) | row->SgmiiPcs);
    HwxMaskedDebugPrint(kScriptMask, "%s", row->Line);
    const bool paged = std::find(std::begin(kPagedM88Phys), std::end(kPagedM88Phys), hw->phy.id) !=
                       std::end(kPagedM88Phys);
    Run(Adapter, paged ? row->Paged : row->Other);
    // Gigabit needs the link bits chosen by media; the other speeds only need the speed field
    // replaced.
    if (Speed == 1000)
      M88Gigabit(Adapter, media, row->Ctrl);
    else
      SetCtrlSpeed(Adapter, row->Ctrl);
    result = TRUE;
  }
  // From here on the steps also run for a speed without a row, so the receiver is disabled in that
  // case too.
  ReadPhy(Adapter, GORV_PHY_CONTROL);
  _HwxTaviDisableM88PhyReceiver(Adapter);
  HwxDelayMicroseconds(500);
  ReadPhy(Adapter, GORV_M88_PHY_SPEC_CTRL);
  ReadPhy(Adapter, GORV_M88_EXT_PHY_SPEC_CTRL);
  return result;
}

// Takes no speed: it runs one fixed sequence and judges it by reading three registers back,
// instead of relying on the write statuses.
BOOLEAN _HwxTaviSetNonIntegratedPhyLoopback(HWX_ADAPTER_STRUCTURE* Adapter) {
  WriteMac(Adapter, GORV_CTRL, ReadMac(Adapter, GORV_CTRL) | 0x1A81);
  // Clears bits 5 and 6 (0x0060) and keeps the rest. The temporary list lives until the call
  // returns, which is as long as Run needs its span.
  Run(Adapter, std::initializer_list<Step>{And(GORV_M88_PHY_SPEC_CTRL, 0xFF9F)});
  gorv_phy_commit(Hw(Adapter));
  _HwxTaviResetBowdryClkAndCrs(Adapter);
  Run(Adapter, std::initializer_list<Step>{W(GORV_PHY_CONTROL, 0x8100, 500)});
  _HwxTaviResetBowdryClkAndCrs(Adapter);
  _HwxTaviDisableM88PhyReceiver(Adapter);
  // Adds the loopback bit to the 0x8100 written earlier. The check below expects 0x4100, so bit
  // 15, the self-clearing reset bit of the standard control register, must have dropped by then.
  Run(Adapter, std::initializer_list<Step>{Or(GORV_PHY_CONTROL, 0x4000)});
  _HwxTaviResetBowdryClkAndCrs(Adapter);
  // The three values are traces of the steps above: control with loopback set, the 0x0070 ORed in
  // by the clock reset, and the page the receiver disable ended on. The first mismatch ends the
  // reads.
  return ReadPhy(Adapter, GORV_PHY_CONTROL) == 0x4100 &&
         ReadPhy(Adapter, GORV_M88_EXT_PHY_SPEC_CTRL) == 0x0070 &&
         ReadPhy(Adapter, GORV_M88_PHY_PAGE_SELECT) == 0x001A;
}

// Also the last stage of the Calprin and Kestro loopbacks. A speed without a row gives FALSE after
// the settling delay, with no PHY or MAC register touched here.
BOOLEAN _HwxTaviSetPhqPhyLoopback(HWX_ADAPTER_STRUCTURE* Adapter, UINT16 Speed) {
  Hw(Adapter)->mac.autoneg = false;
  const PhqRow* row = SpeedRow(kPhqRows, Speed);
  if (row == nullptr) {
    InvalidSpeed(Speed);
    HwxDelayMicroseconds(500);
    return FALSE;
  }
  HwxMaskedDebugPrint(kScriptMask, "%s", row->Line);
  Run(Adapter, row->Steps);
  // No row has 0x40 set, so adding it works like ORing it: 0x1A01 becomes 0x1A41.
  const UINT32 value = IsChipset(Adapter->HwxMacType) ? row->Ctrl + 0x40 : row->Ctrl;
  UINT32 ctrl = (ReadMac(Adapter, GORV_CTRL) & ~GORV_CTRL_SPD_SEL) | value;
  // Written before the status is read, so the full duplex check sees the new setting. The second
  // write repeats the value or adds the link bits.
  WriteMac(Adapter, GORV_CTRL, ctrl);
  if (hwxdev::HwxGetMediaType(Adapter) != HWX_MEDIA_TYPE_COPPER &&
      (ReadMac(Adapter, GORV_STATUS_REG) & GORV_STATUS_FD) == 0)
    ctrl |= kCtrlLinkBits;
  WriteMac(Adapter, GORV_CTRL, ctrl);
  HwxDelayMicroseconds(500);
  return TRUE;
}

BOOLEAN _HwxTaviSetPqrPhyLoopback(HWX_ADAPTER_STRUCTURE* Adapter, UINT16 Speed) {
  Hw(Adapter)->mac.autoneg = false;
  const PqrRow* row = SpeedRow(kPqrRows, Speed);
  if (row == nullptr) {
    InvalidSpeed(Speed);
    HwxDelayMicroseconds(500);
    return FALSE;
  }
  HwxMaskedDebugPrint(kScriptMask, "%s", row->Line);
  Run(Adapter, std::initializer_list<Step>{W(GORV_PHY_CONTROL, row->Control)});
  SetCtrlSpeed(Adapter, row->Ctrl);
  HwxDelayMicroseconds(500);
  return TRUE;
}

// Accepts any speed, since LoopbackControl treats unknown ones as 1000, and returns TRUE in all
// cases. The call lasts at least the 500 ms wait.
BOOLEAN _HwxTaviSetLsiPhyLoopback(HWX_ADAPTER_STRUCTURE* Adapter, UINT16 Speed) {
  if (Hw(Adapter)->phy.type == gorv_phy_T147) {
    HwxMaskedDebugPrint(kScriptMask, "Entering Ostlund special PHY setup\n");
    Run(Adapter, kOstlundSetup);
  }
  Run(Adapter, std::initializer_list<Step>{W(GORV_PHY_CONTROL, LoopbackControl(Speed), Ms(500))});
  return TRUE;
}

BOOLEAN _HwxTaviSetAthPhyLoopback(HWX_ADAPTER_STRUCTURE* Adapter, UINT16 Speed) {
  HwxMaskedDebugPrint(kScriptMask, "Enabling Ath PHY Loopback\n");
  // The condition matches LoopbackControl's default, so the extra write is made for exactly the
  // speeds that get the gigabit control value.
  if (Speed != 10 && Speed != 100)
    Run(Adapter, std::initializer_list<Step>{W(GORV_M88_EXT_PHY_SPEC_CTRL, 0x002C)});
  Run(Adapter, std::initializer_list<Step>{W(GORV_PHY_CONTROL, LoopbackControl(Speed))});
  Run(Adapter, kAthTail);
  return TRUE;
}

// Writes control for 1000 and 100, runs the PHQ loopback and then waits for the link. The result
// is the PHQ loopback's; the poll only delays and traces, and a timeout does not change it.
BOOLEAN _HwxTaviSetCalprinPhyLoopback(HWX_ADAPTER_STRUCTURE* Adapter, UINT16 Speed) {
  const CalprinRow* found = SpeedRow(kCalprinRows, Speed);
  if (found != nullptr) {
    HwxMaskedDebugPrint(kScriptMask, "%s", found->Line);
    Run(Adapter, std::initializer_list<Step>{W(GORV_PHY_CONTROL, found->Control)});
  }
  const CalprinRow& row = found != nullptr ? *found : kCalprinOther;
  const BOOLEAN result = _HwxTaviSetPhqPhyLoopback(Adapter, Speed);
  UINT32 poll = 0;
  _HwxPollAdapter(
      Adapter, {kCalprinPolls, _HwxMilliseconds(kCalprinPollMs), HwxPollOrder::kWaitThenRead},
      [&] { return ReadMac(Adapter, GORV_STATUS_REG); },
      [&](UINT32 status) {
        // The printed figure grows by 10 with each poll: 0 on the first, 20 on the third.
        const UINT32 elapsed = poll++ * kCalprinPollMs;
        // Either full duplex or link up is enough to count as a link.
        if ((status & (GORV_STATUS_FD | GORV_STATUS_LU)) == 0) return false;
        HwxMaskedDebugPrint(kPollMask, "Calprin link up indication after %d iterations\n",
                            elapsed);
        // A link without the expected speed bit keeps the poll going, so the first message can
        // appear several times before the second.
        if (row.StatusBit != 0 && (status & row.StatusBit) == 0) return false;
        HwxMaskedDebugPrint(kPollMask, row.Found, elapsed);
        return true;
      });
  return result;
}

BOOLEAN _HwxTaviSetKestroPhyLoopback(HWX_ADAPTER_STRUCTURE* Adapter, UINT16 Speed) {
  const bool t114 = Adapter->HwxMacType == HWX_MAC_TYPE_TAVI_T114;
  // Only the T114 gets this bit; the other MAC types get the kKestroChipset steps further down
  // instead.
  if (t114) WriteMac(Adapter, GORV_CTRL, ReadMac(Adapter, GORV_CTRL) | GORV_CTRL_ILOS);
  const KestroRow* found = SpeedRow(kKestroRows, Speed);
  const KestroRow& row = found != nullptr ? *found : kKestroOther;
  HwxMaskedDebugPrint(kScriptMask, "%s", row.Line);
  SetMacInterfaceCode(Adapter, row.Code, 0);
  // ORs in bit 15, the reset bit of the standard control register, and gives the PHY 1 ms before
  // the next accesses. The MAC-interface code is already in place by then.
  Run(Adapter, std::initializer_list<Step>{Or(GORV_PHY_CONTROL, 0x8000), Wait(Ms(1))});
  if (!t114) Run(Adapter, kKestroChipset);
  return _HwxTaviSetPhqPhyLoopback(Adapter, Speed);
}

BOOLEAN _HwxTaviSetNerritPhyLoopback(HWX_ADAPTER_STRUCTURE* Adapter, UINT16 Speed) {
  Hw(Adapter)->mac.autoneg = false;
  // Written before the speed is looked up, so a refused speed has changed this register as well.
  Run(Adapter, std::initializer_list<Step>{W(GORV_T142_REG6192, 0x01CC)});
  const NerritRow* row = SpeedRow(kNerritRows, Speed);
  if (row == nullptr) {
    InvalidSpeed(Speed);
    ReadPhy(Adapter, GORV_PHY_CONTROL);
    return FALSE;
  }
  HwxMaskedDebugPrint(kScriptMask, "%s", row->Line);
  Run(Adapter, row->Steps);
  return TRUE;
}

// Prepares the Leskar kinds, then hands over to the Calprin or Pqr loopback by PHY type. Any other
// type returns FALSE with the MAC untouched.
BOOLEAN _HwxTaviSetEzrinLoopback(HWX_ADAPTER_STRUCTURE* Adapter, UINT16 Speed) {
  gorv_hw* hw = Hw(Adapter);
  const bool leskarKinds = hw->phy.type == gorv_phy_phq_3 || hw->phy.type == gorv_phy_zq;
  if (leskarKinds) {
    HwxMaskedDebugPrint(kScriptMask, "Enabling Ezrin Leskar phy loopback mode.\n");
    const EzrinRow* row = SpeedRow(kEzrinRows, Speed);
    if (row != nullptr) gorv_write_lskr_reg(hw, GORV_LSKR_T130_REG31, row->Leskar31);
    UINT16 value = 0;
    gorv_read_lskr_reg(hw, GORV_LSKR_T130_REG2, &value);
    // Clears one bit and keeps the others. The same variable is then filled again for the
    // downshift register.
    gorv_write_lskr_reg(hw, GORV_LSKR_T130_REG2, static_cast<UINT16>(value & ~TAVI_LSKR_REG2_BIT1));
    gorv_read_lskr_reg(hw, GORV_LSKR_DOWNSHIFT, &value);
    gorv_write_lskr_reg(hw, GORV_LSKR_DOWNSHIFT,
                        static_cast<UINT16>(value & ~GORV_LSKR_DOWNSHIFT_BIT));
    // The PHQ script for 10 Mb/s ORs in the same bit again later; for 100 Mb/s this step is the
    // one that sets it.
    if (Speed < 1000) Run(Adapter, std::initializer_list<Step>{Or(GORV_PHQ_PORT_CONFIG, 0x4000)});
  }
  BOOLEAN result = FALSE;
  if (leskarKinds)
    result = _HwxTaviSetCalprinPhyLoopback(Adapter, Speed);
  else if (hw->phy.type == gorv_phy_pqr)
    result = _HwxTaviSetPqrPhyLoopback(Adapter, Speed);
  if (result != TRUE) return result;
  // Reached only after a successful loopback. Bit 15 is set and bit 19 cleared in a single write,
  // with the rest of the register kept.
  WriteMac(Adapter, GORV_CTRL_EXT,
           (ReadMac(Adapter, GORV_CTRL_EXT) | GORV_CTRL_EXT_BIT15) & ~GORV_CTRL_EXT_BIT19);
  return TRUE;
}

BOOLEAN _HwxT126SetPhqPhyLoopback(HWX_ADAPTER_STRUCTURE* Adapter, UINT16 Speed) {
  const T126Row* row = SpeedRow(kT126Rows, Speed);
  if (row == nullptr) {
    HwxDelayMicroseconds(500);
    return FALSE;
  }
  HwxMaskedDebugPrint(kScriptMask, "%s", row->Line);
  // The link mode field is set to 0 before the speed and the PHY are changed.
  WriteMac(Adapter, GORV_CTRL_EXT, ReadMac(Adapter, GORV_CTRL_EXT) & ~GORV_CTRL_EXT_LINK_MODE_MASK);
  // At 1000 this gives 0x1801 | 0x200 = 0x1A01, at 100 it gives 0x1901, and at 10 the base value
  // alone.
  SetCtrlSpeed(Adapter, 0x1801 | row->MacSpeed);
  // The extra argument sets the line loopback bit in the same write as the speed code.
  SetMacInterfaceCode(Adapter, row->Code, TAVI_LINE_LOOPBACK_BIT);
  constexpr UINT32 kControl = GORV_PHY_REG(GORV_M88_PAGE_0, GORV_PHY_CONTROL);
  // Control is addressed through page 0 explicitly, since the step before worked on another page.
  // The two writes differ by 0x8000, and each gets 250 ms to settle.
  Run(Adapter, std::initializer_list<Step>{PW(kControl, row->First, Ms(250)),
                                           PW(kControl, row->Second, Ms(250)), Wait(500)});
  return TRUE;
}

// These are whole-register writes, not updates: earlier settings in the three MAC registers are
// lost. The PHY script runs after them.
void _HwxTaviEnableDornyExternalLoopback1000(HWX_ADAPTER_STRUCTURE* Adapter) {
  WriteMac(Adapter, GORV_CTRL, 0x40);
  WriteMac(Adapter, GORV_RCTL, 0x803E);
  WriteMac(Adapter, GORV_CTRL_EXT, 0x0DD0);
  Run(Adapter, kDorny);
}

// Unlike the Dorny variant, this changes PHY registers only.
void _HwxTaviEnableCumbroExternalLoopback1000(HWX_ADAPTER_STRUCTURE* Adapter) {
  Run(Adapter, kCumbro);
}

HWX_STATUS _HwxTaviPhyInitScripts(HWX_ADAPTER_HANDLE Handle) {
  HWX_ADAPTER_STRUCTURE* adapter = _HwxHandleToStructurePtr(Handle);
  // Only a T130 with this PHY type has an init script; other combinations succeed without an
  // access.
  if (adapter->HwxMacType != HWX_MAC_TYPE_TAVI_T130 || Hw(adapter)->phy.type != gorv_phy_phq_3)
    return HWX_STATUS_SUCCESS;
  // Reports the status of the script's last write, the closing control value; a failure earlier in
  // the table does not show here.
  return Run(adapter, kT130PhyInit);
}
