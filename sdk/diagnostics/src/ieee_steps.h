// The register steps of the IEEE test-mode recipes and the runner that
// applies them to an adapter, shared by the generic recipes (ieee.cpp) and the
// families' own set-ups (in their folders).
#pragma once

#include <algorithm>
#include <array>
#include <initializer_list>
#include <span>

#include "hwx/hwx.h"
#include "hwxdiax_i.h"

namespace ieee {

constexpr UINT32 kEntryMask = HWX_DEBUG_MASK_ENTRY;

constexpr UINT32 kMicrosecondsPerMillisecond = 1000;
constexpr UINT32 Ms(UINT32 milliseconds) { return milliseconds * kMicrosecondsPerMillisecond; }

// Test types by range.
constexpr UINT32 kLastLowSpeedType = 9;  // 1-9: 10BASE-T
constexpr UINT32 kFirstFastType = 10;    // 10-14: 100BASE-TX
constexpr UINT32 kLastFastType = 14;
constexpr UINT32 kFirstGigabitType = 15;  // 15-19: 1000BASE-T, normal and test modes 1-4
constexpr UINT32 kLastGigabitType = 19;

constexpr bool IsGigabitType(UINT32 type) {
  return type >= kFirstGigabitType && type <= kLastGigabitType;
}

// A set of test types, one bit per type (types 0-63).
using TypeSet = UINT64;
constexpr TypeSet Types(std::initializer_list<UINT32> types) {
  TypeSet set = 0;
  for (const UINT32 type : types) set |= TypeSet{1} << type;
  return set;
}
constexpr TypeSet TypeRange(UINT32 first, UINT32 last) {
  TypeSet set = 0;
  for (UINT32 type = first; type <= last; ++type) set |= TypeSet{1} << type;
  return set;
}
constexpr bool Holds(TypeSet set, UINT32 type) { return type < 64 && (set >> type & 1) != 0; }

constexpr TypeSet kLowSpeedTypes = TypeRange(1, kLastLowSpeedType);
constexpr TypeSet kFastTypes = TypeRange(kFirstFastType, kLastFastType);
constexpr TypeSet kGigabitTypes = TypeRange(kFirstGigabitType, kLastGigabitType);
constexpr TypeSet kCopperTypes = kLowSpeedTypes | kFastTypes | kGigabitTypes;

// The PHY registers (clause 22) the runner reaches other registers through:
// the indirect address and data, the debug address and data.
constexpr HWX_REGISTER kPhy16 = 16;
constexpr HWX_REGISTER kPhy17 = 17;
constexpr HWX_REGISTER kDebugAddress = 29;
constexpr HWX_REGISTER kDebugData = 30;

constexpr UINT32 kAll = 0xFFFFFFFF;

// ---------------------------------------------------------------------------
// Register steps.

// Where a step reaches. A debug register is reached by writing its number to
// register 29, then register 30; an indirect register by writing its address
// to register 16, then register 17; an extended register through the family's
// paged (or clause-45) PHY access (page or device << 16 | register); an
// analog register of the 10G family by page << 8 | register.
enum class Place : UINT8 {
  Phy,
  Debug,
  Indirect,
  TableIndirect,  // an indirect register by its role in the PHY's address table (IndirectRole)
  Extended,
  Analog,
  Retimer,   // a 16-bit register of the outside retimer over I2C, written under flash ownership
  SideBand,  // a system-on-chip side-band register (target << 16 | register)
  Mac,
  TransmitUnit,  // switched on
  ReceiveUnit,   // switched on
  Nowhere,       // only the wait
};

// A step: with keep 0 the value set is written; otherwise the register is
// read, readWait passes, and (value AND keep) OR set is written. Then wait
// passes (microseconds).
struct Step {
  Place Where;
  UINT32 Register;
  UINT32 Keep;
  UINT32 Set;
  UINT32 Wait;
  UINT32 ReadWait;
};
using Steps = std::span<const Step>;

constexpr Step Write(Place where, UINT32 reg, UINT32 value, UINT32 wait = 0) {
  return {where, reg, 0, value, wait, 0};
}
constexpr Step Change(Place where, UINT32 reg, UINT32 keep, UINT32 set, UINT32 wait = 0,
                      UINT32 readWait = 0) {
  return {where, reg, keep, set, wait, readWait};
}
constexpr Step Clear(Place where, UINT32 reg, UINT32 bits, UINT32 wait = 0) {
  return Change(where, reg, ~bits, 0, wait);
}
constexpr Step SetBits(Place where, UINT32 reg, UINT32 bits, UINT32 wait = 0) {
  return Change(where, reg, kAll, bits, wait);
}
constexpr Step Wait(UINT32 wait) { return {Place::Nowhere, 0, 0, 0, wait, 0}; }
constexpr Step UnitOn(Place unit) { return {unit, 0, 0, 1, 0, 0}; }
constexpr UINT32 ExtendedRegister(UINT32 page, HWX_REGISTER reg) { return page << 16 | reg; }
constexpr UINT32 AnalogRegister(UINT32 page, UINT32 reg) { return page << 8 | reg; }
constexpr UINT32 SideBandRegister(UINT32 target, UINT32 reg) { return target << 16 | reg; }

constexpr Place kPhy = Place::Phy;
constexpr Place kDebug = Place::Debug;
constexpr Place kIndirect = Place::Indirect;
constexpr Place kMac = Place::Mac;

// Steps that apply to a set of test types; a recipe's rows run in order,
// each whose set holds the type.
struct TypeSteps {
  TypeSet Types;
  Steps Recipe;
};

// The indirect addresses of a PHY that keeps its test registers behind an
// address table, by role.
enum IndirectRole : UINT32 { kA1, kA2, kA3, kA4, kK, kKMinus1, kIndirectRoleCount };
using IndirectAddresses = std::array<UINT16, kIndirectRoleCount>;

// Runs steps on an adapter. Its status is that of the last step.
class StepRunner {
 public:
  // accessWait passes after every PHY access; table names the addresses of
  // TableIndirect steps.
  explicit StepRunner(HWX_ADAPTER_HANDLE handle, UINT32 accessWait = 0,
                      const IndirectAddresses* table = nullptr)
      : handle_(handle), accessWait_(accessWait), table_(table) {}
  // Retimer steps reach the retimer at this I2C address.
  void UseRetimer(UINT8 address) { retimer_ = address; }

  HWX_STATUS Run(const Step& step) {
    UINT32 value = step.Set;
    status_ = HWX_STATUS_SUCCESS;
    if (step.Keep != 0) {
      UINT32 old = 0;
      status_ = Read(step.Where, step.Register, &old);
      HwxDelayMicroseconds(step.ReadWait);
      value = (old & step.Keep) | step.Set;
    }
    if (status_ == HWX_STATUS_SUCCESS) status_ = Write(step.Where, step.Register, value);
    HwxDelayMicroseconds(step.Wait);
    return status_;
  }
  HWX_STATUS Run(Steps steps) {
    for (const Step& step : steps) Run(step);
    return status_;
  }
  // The rows of the recipe whose types hold the type.
  HWX_STATUS Run(std::span<const TypeSteps> recipe, UINT32 type) {
    for (const TypeSteps& row : recipe)
      if (Holds(row.Types, type)) Run(row.Recipe);
    return status_;
  }

  UINT16 ReadPhy(HWX_REGISTER reg) {
    UINT32 value = 0;
    status_ = Read(kPhy, reg, &value);
    return static_cast<UINT16>(value);
  }
  HWX_STATUS WritePhy(HWX_REGISTER reg, UINT32 value) { return status_ = Write(kPhy, reg, value); }
  HWX_STATUS status() const { return status_; }

 private:
  HWX_STATUS Pause(HWX_STATUS status) const {
    if (accessWait_ != 0) HwxDelayMicroseconds(accessWait_);
    return status;
  }
  HWX_STATUS PhyRead(HWX_REGISTER reg, UINT32* value) const {
    UINT16 word = 0;
    const HWX_STATUS status = HwxReadPhyRegister16(handle_, reg, &word);
    *value = word;
    return Pause(status);
  }
  HWX_STATUS PhyWrite(HWX_REGISTER reg, UINT32 value) const {
    return Pause(HwxWritePhyRegister16(handle_, reg, static_cast<UINT16>(value)));
  }
  // The register behind an address or number written to a selector register.
  HWX_STATUS SelectThen(HWX_REGISTER selector, UINT32 which, HWX_REGISTER data, bool write,
                        UINT32* value) const {
    const HWX_STATUS status = PhyWrite(selector, which);
    if (status != HWX_STATUS_SUCCESS) return status;
    return write ? PhyWrite(data, *value) : PhyRead(data, value);
  }
  HWX_STATUS Access(Place where, UINT32 reg, bool write, UINT32* value) const {
    switch (where) {
      case Place::Phy:
        return write ? PhyWrite(reg, *value) : PhyRead(reg, value);
      case Place::Debug:
        return SelectThen(kDebugAddress, reg, kDebugData, write, value);
      case Place::Indirect:
        return SelectThen(kPhy16, reg, kPhy17, write, value);
      case Place::TableIndirect:
        return SelectThen(kPhy16, (*table_)[reg], kPhy17, write, value);
      case Place::Extended:
        return Extended(reg >> 16, reg & 0xFFFF, write, value);
      case Place::Analog:
        return Analog(reg >> 8, reg & 0xFF, write, value);
      case Place::Retimer:
        return Retimer(reg, write, value);
      case Place::SideBand:
        return write ? HwxWriteSideBandOcfxRegister32(handle_, reg & 0xFFFF, reg >> 16, *value)
                     : HwxReadSideBandOcfxRegister32(handle_, reg & 0xFFFF, reg >> 16, value);
      case Place::Mac:
        return write ? HwxWriteMacRegister32(handle_, reg, *value)
                     : HwxReadMacRegister32(handle_, reg, value);
      case Place::TransmitUnit:
        return HwxSetTransmitUnit(handle_, TRUE);
      case Place::ReceiveUnit:
        return HwxSetReceiveUnit(handle_, TRUE);
      case Place::Nowhere:
        break;
    }
    return HWX_STATUS_SUCCESS;
  }
  HWX_STATUS Extended(UINT32 page, HWX_REGISTER reg, bool write, UINT32* value) const {
    if (write)
      return Pause(HwxWritePhyRegister16Ex(handle_, page, reg, static_cast<UINT16>(*value)));
    UINT16 word = 0;
    const HWX_STATUS status = HwxReadPhyRegister16Ex(handle_, page, reg, &word);
    *value = word;
    return Pause(status);
  }
  HWX_STATUS Analog(UINT32 page, UINT32 reg, bool write, UINT32* value) const {
    if (write) return HwxWriteAnalogReg8(handle_, page, reg, static_cast<UINT8>(*value));
    UINT8 byte = 0;
    const HWX_STATUS status = HwxReadAnalogReg8(handle_, page, reg, &byte);
    *value = byte;
    return status;
  }
  // The retimer's writes are made with the adapter's flash write ownership
  // flag set, as its I2C link asks.
  HWX_STATUS Retimer(UINT32 reg, bool write, UINT32* value) const {
    if (!write) {
      UINT16 word = 0;
      const HWX_STATUS status =
          HwxReadI2CCombined(handle_, static_cast<UINT16>(reg), &word, retimer_);
      *value = word;
      return status;
    }
    handle_->FlashInfo.FlashWriteOwnership = TRUE;
    return HwxWriteI2CCombined(handle_, static_cast<UINT16>(reg), static_cast<UINT16>(*value),
                               retimer_);
  }
  HWX_STATUS Read(Place where, UINT32 reg, UINT32* value) const {
    return Access(where, reg, false, value);
  }
  HWX_STATUS Write(Place where, UINT32 reg, UINT32 value) const {
    return Access(where, reg, true, &value);
  }

  HWX_ADAPTER_HANDLE handle_;
  UINT32 accessWait_;
  const IndirectAddresses* table_;
  UINT8 retimer_ = 0;
  HWX_STATUS status_ = HWX_STATUS_SUCCESS;
};

// The node's PHY: its identifier and vendor (0 when unknown).
struct PhyIdentity {
  UINT32 Identifier = 0;
  UINT16 Vendor = 0;
};
inline PhyIdentity PhyOf(HWX_ADAPTER_HANDLE handle) {
  PhyIdentity phy;
  HwxGetPhyId(handle, &phy.Identifier);
  HwxGetPhyVendor(handle, &phy.Vendor);
  return phy;
}

inline bool IsOneOf(UINT32 value, std::span<const UINT32> values) {
  return std::ranges::find(values, value) != values.end();
}

// ---------------------------------------------------------------------------
// The clause-45 copper PHYs of the 10G and 40G families, told by vendor: the
// 0x03A1 and 0x0154 PHYs are handled alike.

constexpr UINT16 kVendor0154 = 0x0154;
constexpr UINT16 kVendor03A1 = 0x03A1;
inline bool Is03A1Style(UINT16 vendor) {
  return vendor == kVendor03A1 || vendor == kVendor0154;
}

// The 10GBASE-T test-mode register (device 1 register 132) and the
// 0x03A1/0x0154 PHYs' 1000BASE-T and 100BASE-TX test-mode register.
constexpr UINT32 k10GBaseTTestMode = ExtendedRegister(1, 132);
constexpr UINT32 kVendorGigabitTestMode = ExtendedRegister(29, 0xC501);

// Register 132's value of the 10GBASE-T types 20-30 (test mode in bits
// 15-13, transmitter test frequency in bits 12-10), ORed in as read.
constexpr UINT32 kFirst10GBaseTType = 20;
constexpr std::array<UINT16, 11> k10GBaseTModes = {0x2000, 0x4000, 0x6000, 0x8400, 0x8800, 0x9000,
                                                   0x9400, 0x9800, 0xA000, 0xC000, 0xE000};
constexpr TypeSet k10GBaseTTypes = TypeRange(kFirst10GBaseTType, kFirst10GBaseTType + 10);
constexpr UINT32 k10GBaseTSettle = Ms(250);
// The 1000BASE-T test mode of types 15-19 in bits 15-13, the rest kept.
constexpr UINT32 GigabitTestModeBits(UINT32 type) { return (type - kFirstGigabitType) << 13; }
constexpr UINT32 kGigabitTestModeKeep = 0x1FFF;
// Types 10-14 on the 0x03A1/0x0154 PHYs: bits 1-0 of 29.0xC501.
constexpr UINT32 FastTestModeBits(UINT32 type) {
  constexpr std::array<UINT16, 5> kFastTestModes = {3, 1, 2, 1, 0};
  return kFastTestModes[type - kFirstFastType];
}
constexpr UINT32 kFastTestModeKeep = ~0x0003u;

// The stop of the 0x03A1/0x0154 PHYs' test modes.
constexpr Step kVendorTestModesOff[] = {Change(Place::Extended, kVendorGigabitTestMode, 0x1FFC, 0)};
constexpr Step k10GBaseTTestModeOff = Change(Place::Extended, k10GBaseTTestMode, 0x03FF, 0);

// Types 20-30: register 132 read, 250 ms, the type's value ORed in, written.
inline HWX_STATUS SetUp10GBaseTTestMode(HWX_ADAPTER_HANDLE handle, UINT32 type) {
  StepRunner phy(handle);
  return phy.Run(Change(Place::Extended, k10GBaseTTestMode, kAll,
                        k10GBaseTModes[type - kFirst10GBaseTType], 0, k10GBaseTSettle));
}

}  // namespace ieee
