// The IEEE PHY conformance and serial-link test modes, and the serial link's
// signal quality and lanes on the 10G family.
//
// A run puts the adapter's PHY into a test state, optionally sends or
// receives, and holds that state until the caller's stop flag is 1. The
// copper test types 1-19 of the 1G and 10/100 families are recipes of PHY,
// debug, indirect and MAC register steps kept as data below; the 10G and
// system-on-chip set-ups are their families' own.
#include "ieee.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <span>

#include "diax/diaxapi.h"
#include "diax/diaxcodes.h"
#include "diaxhlpr.h"
#include "diaxpacket_builder.h"
#include "hwxdiax_i.h"

namespace {

constexpr HWX_DEVICE_FAMILY k10GFamily = static_cast<HWX_DEVICE_FAMILY>(3);

// The serial link's lanes 0-3 are enabled by bits 25-28 of this register.
constexpr HWX_REGISTER kLaneRegister = 0x42B8;
constexpr unsigned kFirstLaneBit = 25;
constexpr unsigned kLanes = 4;

// A link status register that is non-zero on a serial link, and the link
// modes that are serial links without it.
constexpr HWX_REGISTER kLinkStatusRegister = 0x42A4;
constexpr std::array<HWX_LINK_MODE, 2> kSerialLinkModes = {
    16,  // SFI 10gb Serial No Backplane AN
    18,  // XFI 10gb Serial No Backplane AN
};

struct AnalogRegister {
  UINT32 Page;
  UINT32 Register;
};
struct AnalogWrite {
  AnalogRegister Place;
  UINT8 Value;
};

// The mean-square error measurement: started by these writes, read after
// the settle time, then stopped.
constexpr std::array<AnalogWrite, 7> kMseStart = {{
    {{4, 128}, 0xF0},
    {{4, 130}, 0x18},
    {{1, 66}, 0x89},
    {{1, 117}, 0x10},
    {{1, 83}, 0x11},
    {{1, 116}, 0x05},
    {{1, 66}, 0xA9},
}};
constexpr std::array<AnalogWrite, 2> kMseStop = {{
    {{1, 83}, 0x10},
    {{1, 66}, 0x00},
}};
constexpr UINT32 kMseSettleMilliseconds = 4000;
constexpr AnalogRegister kErrorLow{1, 94};
constexpr AnalogRegister kErrorHigh{1, 95};
constexpr UINT32 kErrorHighMask = 0x3F;
constexpr AnalogRegister kSignalB{1, 134};
constexpr UINT8 kSignalBMask = 0x7F;

// The ratio is 10 log10((5 b)^2 / error / 6.25).
constexpr double kSignalScale = 5.0;
constexpr double kNoiseScale = 6.25;
constexpr double kDecibelsPerDecade = 10.0;

constexpr double kE = 2.718281828459045;
constexpr double kInverseE = 0.36787944117144233;
constexpr int kMaxScalingSteps = 800;
constexpr int kIntegrationSteps = 100000;
constexpr double kLogOfNothing = -1e308;
constexpr double kNumericalLogOfNothing = -1e37;

void WriteAnalog(HWX_ADAPTER_HANDLE handle, const AnalogWrite& write) {
  HwxWriteAnalogReg8(handle, write.Place.Page, write.Place.Register, write.Value);
}

// A failed read gives 0.
UINT8 ReadAnalog(HWX_ADAPTER_HANDLE handle, AnalogRegister place) {
  UINT8 value = 0;
  if (HwxReadAnalogReg8(handle, place.Page, place.Register, &value) != HWX_STATUS_SUCCESS)
    value = 0;
  return value;
}

bool IsSerialLinkMode(HWX_LINK_MODE mode) {
  return std::ranges::find(kSerialLinkModes, mode) != kSerialLinkModes.end();
}

bool Is10GFamily(const DIAX_ADAPTER_NODE* node) {
  return HwxGetAdapterFamily(node->AdapterHandle) == k10GFamily;
}

constexpr UINT32 LaneBit(unsigned lane) { return 1u << (kFirstLaneBit + lane); }

}  // namespace

HWX_STATUS IeeeHssGetLanes(DIAX_ADAPTER_NODE* node, UINT8* lanes) {
  if (node == nullptr || lanes == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  if (!Is10GFamily(node)) return HWX_STATUS_NOT_IMPLEMENTED;
  UINT32 value = 0;
  const HWX_STATUS status = HwxReadMacRegister32(node->AdapterHandle, kLaneRegister, &value);
  if (status != HWX_STATUS_SUCCESS) return status;
  for (unsigned lane = 0; lane < kLanes; ++lane) lanes[lane] = (value & LaneBit(lane)) != 0;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS IeeeHssSetLanes(DIAX_ADAPTER_NODE* node, UINT32 request) {
  if (node == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  if (!Is10GFamily(node)) return HWX_STATUS_NOT_IMPLEMENTED;
  // A register that could not be read is not written back: its other bits
  // are unknown.
  UINT32 value = 0;
  const HWX_STATUS status = HwxReadMacRegister32(node->AdapterHandle, kLaneRegister, &value);
  if (status != HWX_STATUS_SUCCESS) return status;
  for (unsigned lane = 0; lane < kLanes; ++lane) {
    const bool enable = ((request >> (8 * lane)) & 0xFF) != 0;
    value = enable ? value | LaneBit(lane) : value & ~LaneBit(lane);
  }
  HwxWriteMacRegister32(node->AdapterHandle, kLaneRegister, value);
  return HWX_STATUS_SUCCESS;
}

void _IeeeHssGetMse(DIAX_ADAPTER_NODE* node, UINT32* error) {
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  for (const AnalogWrite& write : kMseStart) WriteAnalog(handle, write);
  HwxDelayMilliseconds(kMseSettleMilliseconds);
  const UINT32 low = ReadAnalog(handle, kErrorLow);
  const UINT32 high = ReadAnalog(handle, kErrorHigh);
  *error = (high & kErrorHighMask) << 8 | low;
  for (const AnalogWrite& write : kMseStop) WriteAnalog(handle, write);
}

HWX_STATUS _IeeeHssGetSnr(DIAX_ADAPTER_NODE* node, double* ratio) {
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  const HWX_LINK_MODE mode = HwxGetLinkMode(handle);
  HWX_LINK_STATE state{};
  state.Size = sizeof(state);
  HwxGetLinkState(handle, &state);
  UINT32 linkStatus = 0;
  const HWX_STATUS status = HwxReadMacRegister32(handle, kLinkStatusRegister, &linkStatus);
  const bool serial = IsSerialLinkMode(mode) || linkStatus != 0;
  if (!serial || !state.LinkEstablished) return HWX_STATUS_NO_LINK;

  UINT32 error = 0;
  _IeeeHssGetMse(node, &error);
  const UINT32 b = ReadAnalog(handle, kSignalB) & kSignalBMask;
  if (error == 0 || b == 0) return HWX_STATUS_INVALID_MAC_REGISTER;
  const double signal = kSignalScale * b;
  *ratio = kDecibelsPerDecade * _IeeeLog10(signal * signal / error / kNoiseScale);
  return status;
}

// Scaled into [1/e, e] by whole powers of e, whose count is added to the
// logarithm of what remains.
double _IeeeLog(double x) {
  if (x <= 0) return kLogOfNothing;
  int power = 0;
  int steps = 0;
  for (; x < kInverseE && steps < kMaxScalingSteps; ++steps) {
    x *= kE;
    --power;
  }
  for (; x > kE && steps < kMaxScalingSteps; ++steps) {
    x /= kE;
    ++power;
  }
  return _IeeeLogNumerical(x) + power;
}

// The midpoint rule over equal steps.
double _IeeeLogNumerical(double x) {
  if (x <= 0) return kNumericalLogOfNothing;
  const double h = (x - 1) / kIntegrationSteps;
  double t = 1 + 0.5 * h;
  double sum = 0;
  for (int step = 0; step < kIntegrationSteps; ++step) {
    sum += (1 / t) * h;
    t += h;
  }
  return sum;
}

double _IeeeLog10(double x) {
  if (x <= 0) return kLogOfNothing;
  return _IeeeLog(x) / _IeeeLog(10.0);
}

// ---------------------------------------------------------------------------
// Test mode runs.

namespace {

constexpr HWX_DEVICE_FAMILY k1GFamily = static_cast<HWX_DEVICE_FAMILY>(0);
constexpr HWX_DEVICE_FAMILY k10Or100Family = static_cast<HWX_DEVICE_FAMILY>(1);

constexpr UINT32 kEntryMask = HWX_DEBUG_MASK_ENTRY;
constexpr UINT32 kSetupMask = 0x8000;

constexpr UINT32 kMicrosecondsPerMillisecond = 1000;
constexpr UINT32 Ms(UINT32 milliseconds) { return milliseconds * kMicrosecondsPerMillisecond; }

// The traffic loop: a pause before each frame, and up to 20 tries to queue
// it, a pause apart.
constexpr UINT32 kFramePauseMicroseconds = 100;
constexpr UINT32 kTransmitTries = 20;
constexpr UINT16 kRandomPayload = 1;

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

// PHY vendors: the upper half of the PHY identifier.
constexpr UINT16 kMarvellVendor = 0x0141;
constexpr UINT16 kAtherosVendor = 0x004D;
constexpr UINT16 kLsiVendor = 0x0154;

// The 1G MAC types whose Marvell PHYs take further switches (3) or keep
// their test bits in register 26 (40).
constexpr HWX_MAC_TYPE kMacTypeWithLinkSwitches = 3;
constexpr HWX_MAC_TYPE kMacTypeWithTestRegister = 40;

// PHY registers (clause 22).
constexpr HWX_REGISTER kPhyControl = 0;
constexpr HWX_REGISTER kGigabitControl = 9;
constexpr HWX_REGISTER kPhy16 = 16;  // vendor's specific control; LSI: indirect address
constexpr HWX_REGISTER kPhy17 = 17;  // 10/100 test bits; LSI: indirect data
constexpr HWX_REGISTER kPhy18 = 18;
constexpr HWX_REGISTER kPhy19 = 19;
constexpr HWX_REGISTER kPhy21 = 21;
constexpr HWX_REGISTER kPage = 22;
constexpr HWX_REGISTER kPhy26 = 26;
constexpr HWX_REGISTER kDebugAddress = 29;
constexpr HWX_REGISTER kDebugData = 30;

constexpr UINT32 kAutoNegotiation = 0x1000;  // register 0 bit 12
constexpr UINT32 kGigabitTestMode = 0xE000;  // register 9 bits 13-15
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
  LsiIndirect,  // an indirect register by its role in the LSI PHY's table (LsiAddress)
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
constexpr Place kLsi = Place::LsiIndirect;
constexpr Place kMac = Place::Mac;

// Steps that apply to a set of test types; a recipe's rows run in order,
// each whose set holds the type.
struct TypeSteps {
  TypeSet Types;
  Steps Recipe;
};

// The LSI PHYs' indirect addresses by role.
enum LsiAddress : UINT32 { kA1, kA2, kA3, kA4, kK, kKMinus1, kLsiAddressCount };
struct LsiPhy {
  UINT32 Identifier;
  std::array<UINT16, kLsiAddressCount> Addresses;
  Step Register19;  // the opening's register 19
  Step Register18;  // the opening's register 18
};
constexpr std::array<UINT16, kLsiAddressCount> LsiAddresses(UINT16 a1, UINT16 a2, UINT16 a3,
                                                            UINT16 a4, UINT16 k) {
  return {a1, a2, a3, a4, k, static_cast<UINT16>(k - 1)};
}
constexpr Step kLsiRegister19Wide = Write(kPhy, kPhy19, 0x1401);
constexpr Step kLsiRegister19 = Write(kPhy, kPhy19, 0x1001);
constexpr Step kLsiRegister18 = SetBits(kPhy, kPhy18, 0x0004);
constexpr std::array kLsiPhys{
    LsiPhy{0x01540050, LsiAddresses(0x280E, 0x2810, 0x2817, 0x280F, 0x888B), kLsiRegister19Wide,
           kLsiRegister18},
    LsiPhy{0x015403A0, LsiAddresses(0x280E, 0x2810, 0x2817, 0x280F, 0x888B), kLsiRegister19Wide,
           kLsiRegister18},
    LsiPhy{0x01540090, LsiAddresses(0x180E, 0x1810, 0x1817, 0x180F, 0x38AD), kLsiRegister19,
           kLsiRegister18},
    LsiPhy{0x015400A0, LsiAddresses(0x940C, 0x9414, 0x9411, 0x940D, 0xB413), kLsiRegister19,
           Write(kPhy, kPhy18, 0x840E)},
    LsiPhy{0x015403B0, LsiAddresses(0x180E, 0x1810, 0x1817, 0x180F, 0x38B5), kLsiRegister19,
           kLsiRegister18},
};

const LsiPhy* FindLsiPhy(UINT32 identifier) {
  const auto found = std::ranges::find(kLsiPhys, identifier, &LsiPhy::Identifier);
  return found == kLsiPhys.end() ? nullptr : &*found;
}

// Runs steps on an adapter. Its status is that of the last step.
class StepRunner {
 public:
  // accessWait passes after every PHY access; lsi names the addresses of
  // LsiIndirect steps.
  explicit StepRunner(HWX_ADAPTER_HANDLE handle, UINT32 accessWait = 0, const LsiPhy* lsi = nullptr)
      : handle_(handle), accessWait_(accessWait), lsi_(lsi) {}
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
      case Place::LsiIndirect:
        return SelectThen(kPhy16, lsi_->Addresses[reg], kPhy17, write, value);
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
  const LsiPhy* lsi_;
  UINT8 retimer_ = 0;
  HWX_STATUS status_ = HWX_STATUS_SUCCESS;
};

// The node's PHY: its identifier and vendor (0 when unknown).
struct PhyIdentity {
  UINT32 Identifier = 0;
  UINT16 Vendor = 0;
};
PhyIdentity PhyOf(HWX_ADAPTER_HANDLE handle) {
  PhyIdentity phy;
  HwxGetPhyId(handle, &phy.Identifier);
  HwxGetPhyVendor(handle, &phy.Vendor);
  return phy;
}

// ---------------------------------------------------------------------------
// The generic set-up: what each test type asks of the record.

struct GenericType {
  UINT32 First, Last;
  UINT32 SpeedDuplex;  // 0: left as it is
  UINT32 TrafficMode;
  UINT32 PacketType, PayloadPattern, PacketSize;
  UINT32 Control1, Control2, Control3, Control4;
  UINT32 AutoNegControl;
};
constexpr UINT32 k10Half = HWX_SPEED_DUPLEX_10_HALF;
constexpr UINT32 k100Full = HWX_SPEED_DUPLEX_100_FULL;
constexpr UINT32 k1000Full = HWX_SPEED_DUPLEX_1000_FULL;
// Payload patterns.
constexpr UINT32 kIncrementing = 0, kRandom = 1, kOnes = 5, kAlternating = 6, kFastPattern = 10,
                 kFives = 11;
constexpr std::array kGenericTypes{
    GenericType{1, 1, k10Half, 3, 0, kAlternating, 1500, 1, 2, 2, 2, 1},
    GenericType{2, 2, k10Half, 3, 1, kRandom, 512, 1, 2, 2, 2, 1},
    GenericType{3, 3, k10Half, 3, 0, kOnes, 1500, 1, 2, 2, 2, 1},
    GenericType{4, 4, k10Half, 2, 0, 0, 0, 1, 2, 2, 2, 1},
    GenericType{5, 5, k10Half, 3, 0, kRandom, 1500, 1, 2, 2, 2, 1},
    GenericType{6, 6, k10Half, 4, 0, 0, 0, 2, 2, 2, 2, 1},
    GenericType{7, 7, k10Half, 3, 1, kRandom, 1500, 2, 2, 2, 2, 1},
    GenericType{8, 8, k10Half, 1, 0, 0, 0, 2, 2, 2, 2, 2},
    GenericType{9, 9, k10Half, 3, 0, kFives, 1500, 1, 2, 2, 2, 1},
    GenericType{10, 10, k100Full, 3, 0, kFastPattern, 512, 1, 1, 1, 2, 0},
    GenericType{11, 11, k100Full, 2, 0, 0, 0, 1, 1, 1, 2, 0},
    GenericType{12, 12, k100Full, 3, 0, kIncrementing, 64, 1, 1, 2, 1, 0},
    GenericType{13, 13, k100Full, 2, 0, 0, 0, 1, 2, 2, 2, 0},
    GenericType{14, 14, k100Full, 4, 0, 0, 0, 2, 2, 2, 2, 0},
    GenericType{kFirstGigabitType, kLastGigabitType, k1000Full, 0, 0, 0, 0, 0, 0, 0, 0, 0},
};
constexpr GenericType kOtherType{0, 0, 0, 1, 0, 0, 0, 2, 2, 2, 2, 0};

const GenericType& GenericTypeOf(UINT32 type) {
  const auto found = std::ranges::find_if(kGenericTypes, [type](const GenericType& row) {
    return type >= row.First && type <= row.Last;
  });
  return found == kGenericTypes.end() ? kOtherType : *found;
}

// Forced link speeds set with auto-negotiation off, and those set with it on.
constexpr UINT32 kForcedSpeeds = HWX_SPEED_DUPLEX_10_HALF | HWX_SPEED_DUPLEX_10_FULL |
                                 HWX_SPEED_DUPLEX_100_HALF | HWX_SPEED_DUPLEX_100_FULL;
constexpr UINT32 kNegotiatedSpeeds = HWX_SPEED_DUPLEX_1000_FULL | HWX_SPEED_DUPLEX_10GB_FULL;
constexpr UINT32 kLinkSettleMilliseconds = 250;

void ApplySpeed(HWX_LINK_SETTINGS* settings, UINT32 speed) {
  const bool forced = (speed & kForcedSpeeds) == speed && speed != 0;
  const bool negotiated = (speed & kNegotiatedSpeeds) == speed && speed != 0;
  if (!forced && !negotiated) return;
  settings->AutoNegAdvertisedSpeedDuplex = static_cast<HWX_SPEED_DUPLEX>(speed);
  settings->ForcedSpeedDuplex = static_cast<HWX_SPEED_DUPLEX>(speed);
  settings->AutoNegEnabled = negotiated ? TRUE : FALSE;
}

// A PHY switch of the record: 1 sets the bits, 2 clears them, else they stay.
constexpr UINT32 kSwitchSet = 1, kSwitchClear = 2;
UINT32 Switch(UINT32 value, UINT32 control, UINT32 bits) {
  if (control == kSwitchSet) return value | bits;
  if (control == kSwitchClear) return value & ~bits;
  return value;
}

// The crossover (MDI/MDI-X) modes 1-3 as bits kept and set in a register.
struct Bits {
  UINT32 Keep, Set;
};
using CrossoverModes = std::array<Bits, 3>;
UINT32 Crossover(UINT32 value, UINT32 mode, const CrossoverModes& modes) {
  if (mode < 1 || mode > modes.size()) return value;
  const Bits& bits = modes[mode - 1];
  return (value & bits.Keep) | bits.Set;
}

// ---------------------------------------------------------------------------
// The 1000BASE-T test modes in register 9 (types 15-19), read, 100 ms, written.

constexpr std::array<Bits, 5> kGigabitModes{{
    {~kGigabitTestMode, 0},  // 15: normal operation
    {kAll, 0x3B00},          // 16: test mode 1, manual master, 1000 full and half advertised
    {kAll, 0x5B00},          // 17: test mode 2
    {kAll, 0x7300},          // 18: test mode 3, manual slave
    {kAll, 0x9B00},          // 19: test mode 4
}};
constexpr UINT32 kGigabitSettle = Ms(100);
// Type 15 then switches auto-negotiation on.
constexpr Step kNormalOperationAutoNegotiation = Write(kPhy, kPhyControl, 0x1000, Ms(100));

// The dispatcher's way into types 15-19: auto-negotiation off (again when it
// did not stick), register 9 kept to its low byte.
constexpr Step kAutoNegotiationOff =
    Change(kPhy, kPhyControl, ~kAutoNegotiation, 0, Ms(500), Ms(100));
constexpr Step kGigabitAdvertisementOff =
    Change(kPhy, kGigabitControl, 0x00FF, 0, Ms(100), Ms(100));
// The Marvell PHY that gets its control register back after the test mode.
constexpr UINT32 kMarvellRestartedPhy = 0x01410CA0;
constexpr Step kMarvellRestart[] = {Wait(Ms(3000)), Write(kPhy, kPhyControl, 0x9140)};

// ---------------------------------------------------------------------------
// Marvell PHYs.

constexpr std::array<UINT32, 3> kMarvellGroup = {0x01410C00, 0x01410EA2, 0x14100DD0};
constexpr std::array<UINT32, 2> kMarvellMaskedPhys = {0x01410CB0, 0x01410CB1};
constexpr UINT32 kMarvellRegister26Phy = 0x01410DC0;
// The group's PHYs whose register 16 and 0 are also set through the paged
// access for types 15-19.
constexpr std::array<UINT32, 2> kMarvellPagedPhys = {0x14100DD0, 0x01410EA2};

constexpr UINT32 kMarvellTestBit = 0x0400;    // register 16 bit 10
constexpr UINT32 kMarvellCrossover = 0x0060;  // register 16 bits 5-6
constexpr CrossoverModes kMarvellCrossoverModes{
    {{~kMarvellCrossover, 0x0020}, {~kMarvellCrossover, 0x0060}, {~kMarvellCrossover, 0}}};
constexpr UINT32 kTestBits26 = 0x000C;  // register 26 bits 2-3
constexpr HWX_REGISTER kMacTestControl = 0x0E14;
constexpr UINT32 kMacTestBit = 0x0020;  // bit 5
constexpr HWX_REGISTER kMarvellDebugTest = 2;

bool IsOneOf(UINT32 value, std::span<const UINT32> values) {
  return std::ranges::find(values, value) != values.end();
}

constexpr Step kMarvellOpening[] = {Clear(kPhy, kPhy16, kMarvellTestBit)};
constexpr Step kGroupEveryType[] = {Clear(kPhy, kPhy26, kTestBits26),
                                    Clear(kMac, kMacTestControl, kMacTestBit)};
constexpr Step kGroupLowStart[] = {Write(kPhy, kPhyControl, 0)};
constexpr Step kGroupTestBit[] = {SetBits(kPhy, kPhy16, kMarvellTestBit, Ms(100))};
// Page 6's register 16 cleared, back on page 0.
constexpr Step kGroupGeneratorOff[] = {
    Write(kPhy, kPage, 6, Ms(100)), Write(kPhy, kPhy16, 0, Ms(100)), Write(kPhy, kPage, 0, Ms(100)),
    Write(kPhy, kPhyControl, 0, Ms(1000))};
constexpr Step kGroupMacTestBit[] = {SetBits(kMac, kMacTestControl, kMacTestBit)};
constexpr Step kFastForced[] = {Write(kPhy, kPhyControl, 0xA000, Ms(1000))};
constexpr Step kGroup26Type10[] = {SetBits(kPhy, kPhy26, 0x08)};
constexpr Step kGroup26Type12[] = {SetBits(kPhy, kPhy26, 0x0C)};
constexpr Step kGroup26Clear[] = {Write(kPhy, kPhy26, 0)};
constexpr TypeSteps kMarvellGroupTypes[] = {
    {kCopperTypes, kGroupEveryType},         {kLowSpeedTypes, kGroupLowStart},
    {Types({1, 2, 3, 5, 9}), kGroupTestBit}, {Types({1, 2, 3, 5}), kGroupGeneratorOff},
    {Types({6}), kGroupMacTestBit},          {kFastTypes, kFastForced},
    {Types({10}), kGroup26Type10},           {Types({12}), kGroup26Type12},
    {Types({11, 13, 14}), kGroup26Clear},
};
constexpr TypeSet kMarvellGroupDone = Types({8, 9}) | kFastTypes;
// Types 10-13 on the group: crossover bits that are set are cleared and the
// link forced again.
constexpr TypeSet kGroupCrossoverTypes = TypeRange(10, 13);
constexpr Step kGroupCrossoverOff[] = {Clear(kPhy, kPhy16, kMarvellCrossover, Ms(100)),
                                       Write(kPhy, kPhyControl, 0xA000, Ms(1000))};

// The other Marvell PHYs' test register's value per type 10-14.
UINT32 FastTestBits(UINT32 type) {
  if (type == 10) return 0x08;
  if (type == 12) return 0x0C;
  return 0;
}
constexpr Step kOtherFastForced = Write(kPhy, kPhyControl, 0xA000);
constexpr Step kOtherFastTestBit = SetBits(kPhy, kPhy16, kMarvellTestBit);
constexpr Step kMaskedPhyClose[] = {Change(kPhy, kPhy16, 0xFF0F, 0),
                                    Write(kPhy, kPhyControl, 0xA000)};

constexpr Step kRestartedPhyGigabit[] = {Clear(kPhy, kPhy16, kMarvellCrossover)};
constexpr Step kMarvellGigabit[] = {Write(kPhy, kPhyControl, 0x0140)};
constexpr Step kMarvellPagedGigabit[] = {
    Write(Place::Extended, ExtendedRegister(0, kPhy16), 0x0400),
    Write(Place::Extended, ExtendedRegister(0, kPhyControl), 0x9140)};

bool UsesRegister26(HWX_MAC_TYPE macType, UINT32 identifier) {
  return macType == kMacTypeWithTestRegister || IsOneOf(identifier, kMarvellMaskedPhys) ||
         identifier == kMarvellRegister26Phy;
}

// ---------------------------------------------------------------------------
// The maker's PHYs.

constexpr UINT32 kMakerCrossover = 0x3000;  // register 18 bits 12-13
constexpr CrossoverModes kMakerCrossoverModes{
    {{~0x1000u, 0x2000}, {kAll, 0x1000}, {~kMakerCrossover, 0}}};
constexpr Step kMakerType10[] = {Change(kPhy, kPhy18, 0xCFF0, 9), SetBits(kPhy, kPhy16, 0x4000)};
constexpr Step kMakerType12[] = {Change(kPhy, kPhy18, 0xCFF0, 8), SetBits(kPhy, kPhy16, 0x4000)};
constexpr Step kMakerGigabit[] = {Clear(kPhy, kPhy18, kMakerCrossover)};
constexpr Step kMakerAutoNegotiationOff[] = {Wait(Ms(100)),
                                             Clear(kPhy, kPhyControl, kAutoNegotiation, Ms(100))};
constexpr TypeSteps kMakerTypes[] = {
    {Types({10}), kMakerType10},
    {Types({12}), kMakerType12},
    {kGigabitTypes, kMakerGigabit},
};
constexpr TypeSet kMakerDone = Types({10, 12});

// ---------------------------------------------------------------------------
// Atheros PHYs.

constexpr HWX_REGISTER kAtherosMacControl = 0x20;
constexpr Step kAtherosOpening[] = {Write(kMac, kAtherosMacControl, 0x043F6100, 64),
                                    Write(kMac, kAtherosMacControl, 0x04320001, 64),
                                    Clear(kPhy, kPhy16, 0x0060),
                                    SetBits(kPhy, kPhyControl, 0x8000),
                                    Write(kDebug, 11, 0x3C09),
                                    Clear(kDebug, 41, 0x8001)};
// Debug register 18's test bits and debug register 16's test pattern.
constexpr UINT32 kAtherosKeep18 = 0xFFDC;
constexpr UINT32 kAtherosKeep16 = 0xFF1F;
constexpr Step kAtheros18Type1[] = {Change(kDebug, 18, kAtherosKeep18, 0x20)};
constexpr Step kAtheros18Type2[] = {Change(kDebug, 18, kAtherosKeep18, 0x02)};
constexpr Step kAtheros18Type3[] = {Change(kDebug, 18, kAtherosKeep18, 0x01)};
constexpr Step kAtheros18Type8[] = {Change(kDebug, 18, kAtherosKeep18, 0x03)};
constexpr Step kAtheros18Off[] = {Change(kDebug, 18, kAtherosKeep18, 0)};
constexpr Step kAtherosLinkOff[] = {Write(kPhy, kPhyControl, 0)};
constexpr Step kAtherosFastStart[] = {Write(kPhy, kPhyControl, 0x2000)};
constexpr Step kAtheros16Type10[] = {Change(kDebug, 16, kAtherosKeep16, 0x40)};
constexpr Step kAtheros16Type12[] = {Change(kDebug, 16, kAtherosKeep16, 0x20)};
constexpr Step kAtheros16Type13[] = {Change(kDebug, 16, kAtherosKeep16, 0x80)};
constexpr Step kAtheros16Off[] = {Change(kDebug, 16, kAtherosKeep16, 0)};
constexpr Step kAtherosUnitsOn[] = {Write(kPhy, kPhyControl, 0x2000), UnitOn(Place::TransmitUnit),
                                    UnitOn(Place::ReceiveUnit)};
constexpr Step kAtherosTestBitsOff[] = {Change(kDebug, 18, kAtherosKeep18, 0),
                                        Change(kDebug, 16, kAtherosKeep16, 0)};
// Types 1-14 after the 1G opening; the 10/100 PHYs' start at debug register 18.
constexpr TypeSteps kAtherosGigabitTypes[] = {
    {Types({1, 9}), kAtheros18Type1},  {Types({2, 5}), kAtheros18Type2},
    {Types({3}), kAtheros18Type3},     {Types({8}), kAtheros18Type8},
    {Types({4, 6, 7}), kAtheros18Off}, {Types({6}), kAtherosLinkOff},
    {kFastTypes, kAtherosFastStart},   {Types({10}), kAtheros16Type10},
    {Types({12}), kAtheros16Type12},   {Types({13}), kAtheros16Type13},
    {Types({11, 14}), kAtheros16Off},  {Types({11, 14}), kAtherosUnitsOn},
};
constexpr TypeSteps kAtherosFastTypes[] = {
    {Types({1, 9}), kAtheros18Type1},   {Types({2, 5}), kAtheros18Type2},
    {Types({3}), kAtheros18Type3},      {Types({4, 8}), kAtheros18Type8},
    {Types({6, 7}), kAtheros18Off},     {Types({6}), kAtherosLinkOff},
    {Types({10}), kAtheros16Type10},    {Types({12}), kAtheros16Type12},
    {Types({13}), kAtheros16Type13},    {Types({11, 14}), kAtheros16Off},
    {Types({11, 14}), kAtherosUnitsOn},
};
constexpr UINT32 kAtherosRefusedType = 7;
constexpr TypeSet kAtherosDone = kLowSpeedTypes | kFastTypes;
constexpr UINT32 kAtherosFastAccessWait = Ms(10);
// The 10/100 PHYs that stop as the 1G Atheros PHYs do.
constexpr std::array<UINT32, 2> kAtherosStylePhys = {0x00154061, 0x004DD061};

// ---------------------------------------------------------------------------
// LSI PHYs.

constexpr Step kLsiOpeningKeys[] = {
    Write(kLsi, kK, 3),  Write(kLsi, kK, 0),  Write(kLsi, kKMinus1, 4), Write(kLsi, kKMinus1, 0),
    Write(kLsi, kA1, 0), Write(kLsi, kA2, 0), Write(kLsi, kA3, 0),      Write(kLsi, kA4, 0)};
constexpr Step kLsiOpeningClose[] = {Write(kIndirect, 0x940E, 1), Write(kIndirect, 0x9410, 3)};
constexpr Step kLsiLowStart[] = {Change(kPhy, kPhyControl, 0xCFBF, 0x4000), Write(kLsi, kA1, 1),
                                 Write(kLsi, kA2, 1), Write(kLsi, kA4, 3), Write(kLsi, kA4, 0)};
constexpr Step kLsiType1[] = {Write(kPhy, kPhy17, 4), Write(kLsi, kA3, 1482),
                              Write(kLsi, kKMinus1, 3), Write(kPhy, kPhy17, 0)};
constexpr Step kLsiType2[] = {Write(kPhy, kPhy17, 1), Write(kLsi, kA3, 46),
                              Write(kLsi, kKMinus1, 3, Ms(100)), Write(kPhy, kPhy17, 0)};
constexpr Step kLsiType3[] = {Write(kPhy, kPhy17, 3), Write(kLsi, kA3, 1482),
                              Write(kLsi, kKMinus1, 3, Ms(100)), Write(kPhy, kPhy17, 0)};
constexpr Step kLsiType5[] = {Write(kPhy, kPhy17, 1), Write(kLsi, kA3, 1482),
                              Write(kLsi, kKMinus1, 3, Ms(100)), Write(kPhy, kPhy17, 0)};
constexpr Step kLsiLinkOff[] = {Write(kPhy, kPhyControl, 0)};
// Type 6 also sets bit 0 of the extended register only when it can be read.
constexpr Step kLsiType6[] = {Clear(kPhy, kPhy21, 0x0008),
                              SetBits(Place::Extended, ExtendedRegister(0x308, kPhy18), 0x0001),
                              Clear(kPhy, kPhy18, 0x0600)};
constexpr Step kLsiType8[] = {UnitOn(Place::TransmitUnit), Clear(kPhy, kPhyControl, 0x1100),
                              Write(kLsi, kKMinus1, 0)};
constexpr Step kLsiFastStart[] = {Write(kPhy, kPhyControl, 0x6000)};
constexpr Step kLsiType10[] = {Write(kLsi, kK, 3)};
constexpr Step kLsiType11[] = {Write(kPhy, kPhyControl, 0x6100)};
constexpr Step kLsiType12[] = {Write(kLsi, kK, 1)};
constexpr Step kLsiType13[] = {SetBits(kPhy, kPhy19, 0x0400), SetBits(kPhy, kPhyControl, 0x2000)};
constexpr Step kLsiType14[] = {Write(kPhy, kPhyControl, 0x2100), SetBits(kPhy, kPhy18, 0x0400),
                               Clear(kPhy, kPhy18, 0x0004)};
constexpr TypeSteps kLsiTypes[] = {
    {kLowSpeedTypes, kLsiLowStart}, {Types({1, 9}), kLsiType1}, {Types({2}), kLsiType2},
    {Types({3}), kLsiType3},        {Types({5}), kLsiType5},    {Types({4, 6}), kLsiLinkOff},
    {Types({6}), kLsiType6},        {Types({8}), kLsiType8},    {kFastTypes, kLsiFastStart},
    {Types({10}), kLsiType10},      {Types({11}), kLsiType11},  {Types({12}), kLsiType12},
    {Types({13}), kLsiType13},      {Types({14}), kLsiType14},
};
constexpr UINT32 kLsiRefusedType = 7;
constexpr UINT32 kLsiQuietType = 6;  // answers 0 whatever its steps did
constexpr TypeSet kLsiDone = kLowSpeedTypes | kFastTypes;
constexpr Step kLsiStop[] = {Write(kLsi, kA4, 0), Write(kLsi, kK, 0)};
constexpr Step kUnknownLsiStop[] = {Write(kIndirect, 0, 0), Write(kIndirect, 0, 0)};

// ---------------------------------------------------------------------------
// Stops.

constexpr Step kGigabitTestModeOff[] = {Clear(kPhy, kGigabitControl, kGigabitTestMode)};
constexpr Step kMakerStop[] = {Clear(kPhy, kPhy16, 0x1800), Change(kPhy, kPhy18, ~0x000Fu, 0x0800)};
constexpr Step kMarvellStop26[] = {Clear(kPhy, kPhy26, kTestBits26)};
constexpr Step kMarvellStopMac[] = {Clear(kMac, kMacTestControl, kMacTestBit)};
constexpr Step kMarvellStopDebug[] = {Write(kDebug, kMarvellDebugTest, 0)};
constexpr Step kFastTestBitsOff[] = {Change(kPhy, kPhy17, 0x27FD, 0)};

// The 10/100 PHYs' test bits in register 17.
constexpr UINT32 kFastSwitch2 = 0x8000, kFastSwitch3 = 0x4000, kFastSwitch4 = 0x1000,
                 k100TestBit = 0x0800, k10TestBit = 0x0002;
constexpr UINT32 k100Speeds = HWX_SPEED_DUPLEX_100_HALF | HWX_SPEED_DUPLEX_100_FULL;
constexpr UINT32 k10Speeds = HWX_SPEED_DUPLEX_10_HALF | HWX_SPEED_DUPLEX_10_FULL;

// ---------------------------------------------------------------------------
// System-on-chip ports and the 10G family.

// The MAC types whose ports may sit behind an outside retimer or carry a
// 10GBASE-T PHY.
constexpr std::array<HWX_MAC_TYPE, 3> kSystemOnChipMacTypes = {
    HWX_MAC_TYPE_MERX_T315EM_X, HWX_MAC_TYPE_MERX_T315EM_A, HWX_MAC_TYPE_DALV_T404};
constexpr std::array<UINT32, 2> k10GBaseTPhys = {0x01540242, 0x01540252};
bool IsTenGigabitSystemOnChip(HWX_MAC_TYPE macType) {
  return macType == HWX_MAC_TYPE_MERX_T315EM_X || macType == HWX_MAC_TYPE_MERX_T315EM_A;
}
// Undoes what the set-up chose on a 10G system-on-chip port (below).
HWX_STATUS UndoSystemOnChipPath(DIAX_ADAPTER_NODE* node);

// Waits until the caller's stop flag is 1, polling every interval.
void WaitForStop(const DIAX_STOP_FLAG* stopFlag, UINT32 intervalMicroseconds) {
  while (*stopFlag != 1) HwxDelayMicroseconds(intervalMicroseconds);
}

HWX_STATUS TransmitWithRetries(HWX_ADAPTER_HANDLE handle, UINT8* frame, UINT32 length) {
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  for (UINT32 attempt = 0; attempt < kTransmitTries; ++attempt) {
    if (attempt != 0) HwxDelayMicroseconds(kFramePauseMicroseconds);
    status = HwxTransmitData(handle, frame, length, nullptr);
    if (status == HWX_STATUS_SUCCESS) break;
  }
  return status;
}

UINT16 BuildFrame(DIAX_ADAPTER_NODE* node, const IEEE_TEST_PARAMETERS& parameters, UINT8* buffer) {
  return _DiaxBuildSimplePacket(node, nullptr, static_cast<UINT8>(parameters.PacketType),
                                static_cast<UINT16>(parameters.PayloadPattern),
                                parameters.PacketSize, parameters.Data,
                                static_cast<UINT16>(parameters.DataLength), buffer);
}

// Frames sent until the stop flag is 1; the frame is built in a buffer of
// the builder's full size whatever the record's PacketSize.
HWX_STATUS SendFrames(DIAX_ADAPTER_NODE* node, const IEEE_TEST_PARAMETERS& parameters,
                      const DIAX_STOP_FLAG* stopFlag) {
  HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  const HWX_STATUS status = HwxSetTransmitUnit(handle, TRUE);
  auto* buffer =
      static_cast<UINT8*>(_HwxAllocateMemory(DIAX_FRAME_BUFFER_BYTES, __FILE__, __LINE__));
  if (buffer == nullptr) return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
  UINT16 length = BuildFrame(node, parameters, buffer);
  while (*stopFlag != 1) {
    HwxDelayMicroseconds(kFramePauseMicroseconds);
    if (TransmitWithRetries(handle, buffer, length) == HWX_STATUS_SUCCESS &&
        parameters.PayloadPattern == kRandomPayload)
      length = BuildFrame(node, parameters, buffer);
  }
  _HwxFreeMemory(buffer, __FILE__, __LINE__);
  return status;
}

}  // namespace

HWX_STATUS IeeeRunTest(DIAX_ADAPTER_NODE* node, UINT32 testType, DIAX_STOP_FLAG* stopFlag) {
  if (node == nullptr || stopFlag == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  HwxMaskedDebugPrint(kEntryMask, "Entering %s\n", __func__);
  IEEE_TEST_PARAMETERS parameters{};
  DiaxClearAdapterStatistics(node);
  if (IeeeSetupTest(node, testType, &parameters) == HWX_STATUS_SUCCESS)
    IeeeTransmitReceive(node, &parameters, stopFlag);
  WaitForStop(stopFlag, 1);
  return IeeeStopTest(node);
}

HWX_STATUS IeeeHssRunTest(DIAX_ADAPTER_NODE* node, UINT32 testType, UINT32 value1, UINT32 value2,
                          DIAX_STOP_FLAG* stopFlag) {
  if (node == nullptr || stopFlag == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  HwxMaskedDebugPrint(kEntryMask, "Entering %s\n", __func__);
  IEEE_TEST_PARAMETERS parameters{};
  parameters.UserPattern[0] = value1;
  parameters.UserPattern[1] = value2;
  if (IeeeSetupTest(node, testType, &parameters) == HWX_STATUS_SUCCESS) WaitForStop(stopFlag, 1);
  return IeeeStopTest(node);
}

HWX_STATUS IeeeSetupTest(DIAX_ADAPTER_NODE* node, UINT32 testType,
                         IEEE_TEST_PARAMETERS* parameters) {
  HwxMaskedDebugPrint(kEntryMask, "Entering %s\n", __func__);
  HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  HWX_DEVICE_LOCATION location{};
  if (testType == 0) {
    IeeeStopTest(node);
    return HwxGetAdapterLocation(handle, &location);
  }
  HwxGetAdapterLocation(handle, &location);
  parameters->TestType = testType;
  if (std::ranges::find(kSystemOnChipMacTypes, HwxGetMacType(handle)) !=
      kSystemOnChipMacTypes.end()) {
    UINT8 address = 0;
    if (_IeeeGetInPhiPhyAddress(node, &address) == HWX_STATUS_SUCCESS) {
      parameters->PhyAddress = address;
      return _IeeeInPhiSetupTest(node, testType, parameters);
    }
    if (IsOneOf(PhyOf(handle).Identifier, k10GBaseTPhys))
      return _IeeeMerxSetupTest(node, testType, parameters);
    return _IeeeTaviSetupTest(node, parameters);
  }
  switch (HwxGetDeviceFamily(&location)) {
    case k1GFamily:
      return _IeeeTaviSetupTest(node, parameters);
    case k10Or100Family:
      return _IeeePeloSetupTest(node, parameters);
    case k10GFamily:
      return _IeeeMerxSetupTest(node, testType, parameters);
    default:
      return HWX_STATUS_NOT_IMPLEMENTED;
  }
}

HWX_STATUS IeeeTransmitReceive(DIAX_ADAPTER_NODE* node, IEEE_TEST_PARAMETERS* parameters,
                               DIAX_STOP_FLAG* stopFlag) {
  HwxMaskedDebugPrint(kEntryMask, "Entering %s\n", __func__);
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  switch (parameters->TrafficMode) {
    case IEEE_TRAFFIC_FRAMES:
      status = SendFrames(node, *parameters, stopFlag);
      break;
    case IEEE_TRAFFIC_RECEIVER_ON:
      status = HwxSetReceiveUnit(node->AdapterHandle, TRUE);
      break;
    case IEEE_TRAFFIC_TRANSMITTER_ON:
      status = HwxSetTransmitUnit(node->AdapterHandle, TRUE);
      break;
    default:
      break;
  }
  WaitForStop(stopFlag, Ms(1));
  return status;
}

// The system-on-chip port with the Vexlane PHY is cleared first; then the
// stop of the adapter's family. On the 10G system-on-chip ports the path the
// set-up chose there is undone before the 10G stop, whose answer stands
// unless that undoing failed. On the 10/100 family the PHY's test bits are
// cleared before the units go back on: a failure of that is the answer.
HWX_STATUS IeeeStopTest(DIAX_ADAPTER_NODE* node) {
  HwxMaskedDebugPrint(kEntryMask, "Entering %s\n", __func__);
  HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  HWX_DEVICE_LOCATION location{};
  HwxGetAdapterLocation(handle, &location);
  UINT32 ids = 0;
  HwxGetPciDeviceInformation(location, &ids, 1);
  if (ids >> 16 == HWX_T315EM_A_VEXLANE_DEVICE_ID) _IeeeHarrimVexlaneDisableTestBits(node);
  switch (HwxGetDeviceFamily(&location)) {
    case k1GFamily:
      return _IeeeTaviDisableTestBits(node);
    case k10Or100Family: {
      const HWX_STATUS status = _IeeePeloDisableTestBits(node);
      if (status != HWX_STATUS_SUCCESS) return status;
      const HWX_STATUS transmit = HwxSetTransmitUnit(handle, TRUE);
      const HWX_STATUS receive = HwxSetReceiveUnit(handle, TRUE);
      return transmit != HWX_STATUS_SUCCESS ? transmit : receive;
    }
    case k10GFamily: {
      const HWX_STATUS undone = IsTenGigabitSystemOnChip(HwxGetMacType(handle))
                                    ? UndoSystemOnChipPath(node)
                                    : HWX_STATUS_SUCCESS;
      const HWX_STATUS status = _IeeeMerxDisableTestBits(node);
      return undone != HWX_STATUS_SUCCESS ? undone : status;
    }
    default:
      return HWX_STATUS_NOT_IMPLEMENTED;
  }
}

HWX_STATUS _IeeeGenericSetupTest(DIAX_ADAPTER_NODE* node, IEEE_TEST_PARAMETERS* parameters) {
  HwxMaskedDebugPrint(kEntryMask, "Entering %s\n", __func__);
  HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  const GenericType& row = GenericTypeOf(parameters->TestType);
  if (row.SpeedDuplex != 0) parameters->SpeedDuplex = row.SpeedDuplex;
  parameters->TrafficMode = row.TrafficMode;
  parameters->PacketType = row.PacketType;
  parameters->PayloadPattern = row.PayloadPattern;
  parameters->PacketSize = row.PacketSize;
  parameters->PhyControl1 = row.Control1;
  parameters->PhyControl2 = row.Control2;
  parameters->PhyControl3 = row.Control3;
  parameters->PhyControl4 = row.Control4;
  parameters->AutoNegControl = row.AutoNegControl;

  HWX_LINK_SETTINGS settings{};
  settings.Size = sizeof(settings);
  HwxGetLinkSettings(handle, &settings);
  ApplySpeed(&settings, parameters->SpeedDuplex);
  HwxResetLink(handle, &settings, nullptr);
  HwxDelayMilliseconds(kLinkSettleMilliseconds);
  UINT16 control = 0;
  HwxReadPhyRegister16(handle, kPhyControl, &control);
  HwxMaskedDebugPrint(kSetupMask, "GenericSetupIeeeTest exit status is %x!\n", 0);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _IeeePeloSetupTest(DIAX_ADAPTER_NODE* node, IEEE_TEST_PARAMETERS* parameters) {
  HwxMaskedDebugPrint(kEntryMask, "Entering %s\n", __func__);
  HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  _IeeeGenericSetupTest(node, parameters);
  if (parameters->TestType > kLastFastType) return _DiaxMakeCode(DIAX_TEST_MODE_NOT_SUPPORTED);
  if (PhyOf(handle).Vendor == kAtherosVendor) {
    BOOLEAN done = FALSE;
    const HWX_STATUS status = _IeeePeloSetSpecialTestModesForAtheros(node, parameters, &done);
    if (done) return status;
  }
  StepRunner phy(handle);
  UINT32 value = phy.ReadPhy(kPhy17);
  value = Switch(value, parameters->PhyControl2, kFastSwitch2);
  value = Switch(value, parameters->PhyControl3, kFastSwitch3);
  value = Switch(value, parameters->PhyControl4, kFastSwitch4);
  const bool on = parameters->PhyControl1 == kSwitchSet;
  const UINT32 speed = parameters->SpeedDuplex;
  value = (on && (speed & k100Speeds) != 0) ? value | k100TestBit : value & ~k100TestBit;
  value = (on && (speed & k10Speeds) != 0) ? value | k10TestBit : value & ~k10TestBit;
  return phy.WritePhy(kPhy17, value);
}

HWX_STATUS _IeeeTaviSetupTest(DIAX_ADAPTER_NODE* node, IEEE_TEST_PARAMETERS* parameters) {
  HwxMaskedDebugPrint(kEntryMask, "Entering %s\n", __func__);
  HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  BOOLEAN done = FALSE;
  const HWX_STATUS special = _IeeeTaviSetSpecialTestModes(node, parameters, &done);
  if (done) return special;

  const PhyIdentity phyId = PhyOf(handle);
  const bool maker = phyId.Vendor == HWX_MAKER_PHY_VENDOR;
  StepRunner phy(handle);
  UINT32 specific = phy.ReadPhy(kPhy16);
  UINT32 control = phy.ReadPhy(kPhyControl);
  UINT32 extended = maker ? phy.ReadPhy(kPhy18) : 0;
  if (parameters->AutoNegControl == 2) control |= 0x1200;
  if (parameters->AutoNegControl == 1) control &= ~kAutoNegotiation;

  if (phyId.Vendor == kMarvellVendor) {
    specific = Switch(specific, parameters->PhyControl1, kMarvellTestBit);
    if (HwxGetMacType(handle) == kMacTypeWithLinkSwitches) {
      specific = Switch(specific, parameters->PhyControl2, 0x0100);
      specific = Switch(specific, parameters->PhyControl3, 0x0200);
    }
    specific = Crossover(specific, parameters->CrossoverMode, kMarvellCrossoverModes);
    if (IsOneOf(phyId.Identifier, kMarvellMaskedPhys))
      specific &= Holds(kFastTypes, parameters->TestType) ? 0xFB0F : 0xFF0F;
    phy.WritePhy(kPhy16, specific);
  }
  if (maker) {
    specific = Switch(specific, parameters->PhyControl1, 0x4000);
    specific = Switch(specific, parameters->PhyControl2, 0x1000);
    specific = Switch(specific, parameters->PhyControl3, 0x0800);
    extended = Crossover(extended, parameters->CrossoverMode, kMakerCrossoverModes);
  }
  phy.WritePhy(kPhy16, specific);
  phy.WritePhy(kPhyControl, control);
  if (maker) phy.WritePhy(kPhy18, extended);
  return phy.status();
}

// The vendor's special modes, then the way into the 1000BASE-T test modes
// for types 15-19 that they left.
HWX_STATUS _IeeeTaviSetSpecialTestModes(DIAX_ADAPTER_NODE* node, IEEE_TEST_PARAMETERS* parameters,
                                        BOOLEAN* done) {
  HwxMaskedDebugPrint(kEntryMask, "Entering %s\n", __func__);
  *done = FALSE;
  const UINT32 type = parameters->TestType;
  if (!Holds(kCopperTypes, type)) return HWX_STATUS_SUCCESS;
  HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  const PhyIdentity phyId = PhyOf(handle);
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  switch (phyId.Vendor) {
    case HWX_MAKER_PHY_VENDOR:
      _IeeeGenericSetupTest(node, parameters);
      status = _IeeeTaviSetSpecialTestModesForVarek(node, parameters, done);
      break;
    case kMarvellVendor:
      _IeeeGenericSetupTest(node, parameters);
      status = _IeeeTaviSetSpecialTestModesForMarvel(node, parameters, done);
      break;
    case kAtherosVendor:
      _IeeeGenericSetupTest(node, parameters);
      status = _IeeeTaviSetSpecialTestModesForAtheros(node, parameters, done);
      break;
    case kLsiVendor:
      status = _IeeeTaviSetSpecialTestModesForLsi(node, parameters, done);
      break;
    default:
      break;
  }
  if (*done || !IsGigabitType(type)) return status;

  parameters->TrafficMode = 0;
  *done = TRUE;
  StepRunner phy(handle);
  phy.Run(kAutoNegotiationOff);
  const UINT32 control = phy.ReadPhy(kPhyControl);
  if ((control & kAutoNegotiation) != 0) phy.WritePhy(kPhyControl, control & ~kAutoNegotiation);
  phy.Run(kGigabitAdvertisementOff);
  HWX_STATUS modes = _IeeeSetGigabitTestModes(node, parameters);
  if (phyId.Identifier == kMarvellRestartedPhy) modes = phy.Run(kMarvellRestart);
  return status != HWX_STATUS_SUCCESS ? status : modes;
}

HWX_STATUS _IeeeSetGigabitTestModes(DIAX_ADAPTER_NODE* node, IEEE_TEST_PARAMETERS* parameters) {
  HwxMaskedDebugPrint(kEntryMask, "Entering %s\n", __func__);
  const UINT32 type = parameters->TestType;
  if (!IsGigabitType(type)) return HWX_STATUS_SUCCESS;
  const Bits& mode = kGigabitModes[type - kFirstGigabitType];
  StepRunner phy(node->AdapterHandle);
  phy.Run(Change(kPhy, kGigabitControl, mode.Keep, mode.Set, 0, kGigabitSettle));
  if (type == kFirstGigabitType) phy.Run(kNormalOperationAutoNegotiation);
  return phy.status();
}

HWX_STATUS _IeeeTaviSetSpecialTestModesForVarek(DIAX_ADAPTER_NODE* node,
                                                IEEE_TEST_PARAMETERS* parameters, BOOLEAN* done) {
  const UINT32 type = parameters->TestType;
  StepRunner phy(node->AdapterHandle);
  phy.Run(kMakerTypes, type);
  *done = Holds(kMakerDone, type);
  if (IsGigabitType(type) && PhyOf(node->AdapterHandle).Identifier == HWX_MAKER_GIGABIT_PHY_ID) {
    phy.Run(kMakerAutoNegotiationOff);
    return _IeeeSetGigabitTestModes(node, parameters);
  }
  return phy.status();
}

HWX_STATUS _IeeeTaviSetSpecialTestModesForMarvel(DIAX_ADAPTER_NODE* node,
                                                 IEEE_TEST_PARAMETERS* parameters, BOOLEAN* done) {
  HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  const UINT32 type = parameters->TestType;
  const UINT32 identifier = PhyOf(handle).Identifier;
  StepRunner phy(handle);
  phy.Run(kMarvellOpening);
  if (IsOneOf(identifier, kMarvellGroup)) {
    phy.Run(kMarvellGroupTypes, type);
    *done = Holds(kMarvellGroupDone, type);
    if (Holds(kGroupCrossoverTypes, type) && (phy.ReadPhy(kPhy16) & kMarvellCrossover) != 0)
      phy.Run(kGroupCrossoverOff);
  } else if (Holds(kFastTypes, type)) {
    *done = TRUE;
    const bool masked = IsOneOf(identifier, kMarvellMaskedPhys);
    phy.Run(kOtherFastForced);
    if (!masked) phy.Run(kOtherFastTestBit);
    const bool register26 = UsesRegister26(HwxGetMacType(handle), identifier);
    phy.Run(Change(register26 ? kPhy : kDebug, register26 ? kPhy26 : kMarvellDebugTest,
                   ~kTestBits26, FastTestBits(type)));
    if (masked) return phy.Run(kMaskedPhyClose);
    return phy.status();
  }
  if (!IsGigabitType(type)) return phy.status();
  if (identifier == kMarvellRestartedPhy) return phy.Run(kRestartedPhyGigabit);
  phy.Run(kMarvellGigabit);
  // The firmware's link management of the 40G family's ports is switched off
  // here once that family is served.
  if (IsOneOf(identifier, kMarvellPagedPhys)) phy.Run(kMarvellPagedGigabit);
  return phy.status();
}

HWX_STATUS _IeeeTaviSetSpecialTestModesForLsi(DIAX_ADAPTER_NODE* node,
                                              IEEE_TEST_PARAMETERS* parameters, BOOLEAN* done) {
  const LsiPhy* lsi = FindLsiPhy(PhyOf(node->AdapterHandle).Identifier);
  if (lsi == nullptr) return HWX_STATUS_NOT_IMPLEMENTED;
  const UINT32 type = parameters->TestType;
  StepRunner phy(node->AdapterHandle, 0, lsi);
  phy.Run(kLsiOpeningKeys);
  phy.Run(lsi->Register19);
  phy.Run(lsi->Register18);
  phy.Run(kLsiOpeningClose);
  if (IsGigabitType(type)) return HWX_STATUS_NOT_IMPLEMENTED;
  phy.Run(kLsiTypes, type);
  *done = Holds(kLsiDone, type);
  if (type == kLsiRefusedType) return HWX_STATUS_NOT_IMPLEMENTED;
  if (type == kLsiQuietType) return HWX_STATUS_SUCCESS;
  return phy.status();
}

HWX_STATUS _IeeeTaviSetSpecialTestModesForAtheros(DIAX_ADAPTER_NODE* node,
                                                  IEEE_TEST_PARAMETERS* parameters, BOOLEAN* done) {
  const UINT32 type = parameters->TestType;
  StepRunner phy(node->AdapterHandle);
  phy.Run(kAtherosOpening);
  phy.Run(kAtherosGigabitTypes, type);
  *done = Holds(kAtherosDone, type);
  return type == kAtherosRefusedType ? HWX_STATUS_NOT_IMPLEMENTED : phy.status();
}

HWX_STATUS _IeeePeloSetSpecialTestModesForAtheros(DIAX_ADAPTER_NODE* node,
                                                  IEEE_TEST_PARAMETERS* parameters, BOOLEAN* done) {
  const UINT32 type = parameters->TestType;
  StepRunner phy(node->AdapterHandle, kAtherosFastAccessWait);
  phy.Run(kAtherosFastTypes, type);
  *done = Holds(kAtherosDone, type);
  return type == kAtherosRefusedType ? HWX_STATUS_NOT_IMPLEMENTED : phy.status();
}

HWX_STATUS _IeeeTaviDisableTestBits(DIAX_ADAPTER_NODE* node) {
  HwxMaskedDebugPrint(kEntryMask, "Entering %s\n", __func__);
  HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  const PhyIdentity phyId = PhyOf(handle);
  StepRunner phy(handle, 0, FindLsiPhy(phyId.Identifier));
  phy.Run(kGigabitTestModeOff);
  switch (phyId.Vendor) {
    case HWX_MAKER_PHY_VENDOR:
      return phy.Run(kMakerStop);
    case kMarvellVendor: {
      const bool group = IsOneOf(phyId.Identifier, kMarvellGroup);
      if (!group && !UsesRegister26(HwxGetMacType(handle), phyId.Identifier))
        return phy.Run(kMarvellStopDebug);
      phy.Run(kMarvellStop26);
      return group ? phy.Run(kMarvellStopMac) : phy.status();
    }
    case kAtherosVendor:
      return phy.Run(kAtherosTestBitsOff);
    case kLsiVendor:
      return phy.Run(FindLsiPhy(phyId.Identifier) != nullptr ? Steps(kLsiStop)
                                                             : Steps(kUnknownLsiStop));
    default:
      return phy.status();
  }
}

HWX_STATUS _IeeePeloDisableTestBits(DIAX_ADAPTER_NODE* node) {
  HwxMaskedDebugPrint(kEntryMask, "Entering %s\n", __func__);
  StepRunner phy(node->AdapterHandle);
  const bool atherosStyle = IsOneOf(PhyOf(node->AdapterHandle).Identifier, kAtherosStylePhys);
  return phy.Run(atherosStyle ? Steps(kAtherosTestBitsOff) : Steps(kFastTestBitsOff));
}

// ---------------------------------------------------------------------------
// The 10G family.

namespace {

// PHY vendors of the 10G ports: the 0x03A1 and 0x0154 PHYs are handled alike.
constexpr UINT16 kVendor00A1 = 0x00A1;
constexpr UINT16 kVendor03A1 = 0x03A1;
bool Is03A1Style(UINT16 vendor) { return vendor == kVendor03A1 || vendor == kLsiVendor; }

// The 10GBASE-T test-mode register (device 1 register 132) and the
// 1000BASE-T test-mode registers of the 10G PHYs.
constexpr UINT32 k10GBaseTTestMode = ExtendedRegister(1, 132);
constexpr UINT32 kVendorGigabitTestMode = ExtendedRegister(29, 0xC501);
constexpr UINT32 kOtherGigabitTestMode = ExtendedRegister(30, 315);
constexpr UINT32 kPhyReset = ExtendedRegister(1, 0);

// Test modes shared with the 40G family: register 132's value of the
// 10GBASE-T types 20-30 (test mode in bits 15-13, transmitter test frequency
// in bits 12-10) and the 1000BASE-T test mode of types 15-19 in bits 15-13.
constexpr UINT32 kFirst10GBaseTType = 20;
constexpr std::array<UINT16, 11> k10GBaseTModes = {0x2000, 0x4000, 0x6000, 0x8400, 0x8800, 0x9000,
                                                   0x9400, 0x9800, 0xA000, 0xC000, 0xE000};
constexpr TypeSet k10GBaseTTypes = TypeRange(kFirst10GBaseTType, kFirst10GBaseTType + 10);
constexpr UINT32 GigabitTestModeBits(UINT32 type) { return (type - kFirstGigabitType) << 13; }
constexpr UINT32 kGigabitTestModeKeep = 0x1FFF;
// Types 10-14 on the 0x03A1/0x0154 PHYs: bits 1-0 of 29.0xC501.
constexpr std::array<UINT16, 5> kFastTestModes = {3, 1, 2, 1, 0};
constexpr UINT32 kFastTestModeKeep = ~0x0003u;
constexpr UINT32 k10GBaseTSettle = Ms(250);

// The serial-link test registers: r1 bit 0 turns the test on, r2's bits
// 31-29 choose the pattern source, r3 and r4 hold a fixed pattern.
constexpr HWX_REGISTER kSerialTestControl = 0x42A0;  // r1
constexpr HWX_REGISTER kSerialPatternLow = 0x42C4;   // r3
constexpr HWX_REGISTER kSerialPatternHigh = 0x42C8;  // r4
constexpr HWX_REGISTER kSerialPrbsControl = 0x42F0;
constexpr UINT32 kSerialTestOn = 0x1;
constexpr UINT32 kPatternSource = 0xE0000000;  // r2 bits 31-29
constexpr UINT32 kFixedPattern = 0x80000000;
constexpr UINT32 kSerialSettle = Ms(1);
constexpr TypeSet kSerialTypes = TypeRange(31, 46);

constexpr HWX_LINK_MODE kKrMode = 17;
constexpr HWX_LINK_MODE kSfiMode = 16;

// Analog front-end settings of the serial types, each read, 1 ms, written,
// 1 ms.
constexpr Step AnalogChange(UINT32 page, UINT32 reg, UINT32 keep, UINT32 set) {
  return Change(Place::Analog, AnalogRegister(page, reg), keep, set, kSerialSettle, kSerialSettle);
}
constexpr Step kAnalogType34[] = {AnalogChange(3, 0, 0xFF, 0x20), AnalogChange(1, 3, 0x80, 0x01)};
constexpr Step kAnalogType35[] = {AnalogChange(3, 0, 0xFF, 0x20), AnalogChange(1, 3, 0x80, 0x08)};
constexpr Step kAnalogType37[] = {AnalogChange(2, 19, 0xFF, 0x58), AnalogChange(3, 0, 0xDF, 0),
                                  AnalogChange(1, 30, 0xCF, 0)};
constexpr Step kAnalogType38[] = {AnalogChange(2, 19, 0xFF, 0x18), AnalogChange(3, 0, 0xDF, 0),
                                  AnalogChange(1, 30, 0xCF, 0)};
constexpr Step kAnalogType40[] = {AnalogChange(2, 19, 0xE7, 0), AnalogChange(3, 0, 0xDF, 0),
                                  AnalogChange(1, 30, 0xCF, 0x20),
                                  SetBits(kMac, kSerialPrbsControl, 0x00080000, kSerialSettle)};

// What a serial type does to r1-r4: a fixed pattern in r3/r4 (unless the
// link mode is one of those that take the analog settings instead), a
// pattern generator chosen in r2, analog settings with r2 bit 31, the
// caller's words, or nothing.
enum class SerialAction : UINT8 { Unchanged, Pattern, Generator, Analog, UserPattern };
struct SerialType {
  UINT32 Type;
  SerialAction Action;
  UINT32 Low, High;                          // the pattern, or the generator's r2 bits 31-29
  Steps Analog;                              // the analog settings (Pattern: in the analog modes)
  std::array<HWX_LINK_MODE, 2> AnalogModes;  // 0: none
};
constexpr std::array kSerialTypeTable{
    SerialType{31, SerialAction::Generator, 0xE0000000, 0, {}, {}},  // fixed, then bits 30-29 added
    SerialType{32, SerialAction::Generator, 0xC0000000, 0, {}, {}},
    SerialType{33, SerialAction::Pattern, 0x307C1F07, 0x307, kAnalogType35, {kKrMode, 0}},
    SerialType{34, SerialAction::Pattern, 0x15555555, 0x155, kAnalogType34, {kKrMode, kSfiMode}},
    SerialType{35, SerialAction::Analog, 0, 0, kAnalogType35, {}},
    SerialType{36, SerialAction::Unchanged, 0, 0, {}, {}},
    SerialType{37, SerialAction::Analog, 0, 0, kAnalogType37, {}},
    SerialType{38, SerialAction::Analog, 0, 0, kAnalogType38, {}},
    SerialType{39, SerialAction::Unchanged, 0, 0, {}, {}},
    SerialType{40, SerialAction::Analog, 0, 0, kAnalogType40, {}},
    SerialType{41, SerialAction::Unchanged, 0, 0, {}, {}},
    SerialType{42, SerialAction::Pattern, 0x00FFFFFF, 0xFFF, {}, {}},
    SerialType{43, SerialAction::Pattern, 0, 0, {}, {}},
    SerialType{44, SerialAction::Pattern, 0x0FAAAB05, 0x155, {}, {}},
    SerialType{45, SerialAction::Pattern, 0x0FAC14FA, 0x305, {}, {}},
    SerialType{46, SerialAction::UserPattern, 0, 0, {}, {}},
};
// Type 31 writes r2 at once with the fixed pattern source, then 1 ms later
// with the generator's bits 30-29 added.
constexpr UINT32 kStagedGeneratorType = 31;

struct SerialRegisters {
  UINT32 Control, Lanes, Low, High;  // r1-r4
};

void SelectPatternSource(SerialRegisters& r, UINT32 source) {
  r.Control |= kSerialTestOn;
  r.Lanes = (r.Lanes & ~kPatternSource) | source;
}

// The serial types 31-46: r1-r4 read, changed by the type's row, written
// back 1 ms apart.
HWX_STATUS SetUpSerialType(HWX_ADAPTER_HANDLE handle, UINT32 type,
                           const IEEE_TEST_PARAMETERS& parameters) {
  SerialRegisters r{};
  HwxReadMacRegister32(handle, kSerialTestControl, &r.Control);
  HwxReadMacRegister32(handle, kLaneRegister, &r.Lanes);
  HwxReadMacRegister32(handle, kSerialPatternLow, &r.Low);
  HwxReadMacRegister32(handle, kSerialPatternHigh, &r.High);
  const HWX_LINK_MODE mode = HwxGetLinkMode(handle);
  const SerialType& row = *std::ranges::find(kSerialTypeTable, type, &SerialType::Type);
  StepRunner runner(handle);
  SerialAction action = row.Action;
  if (action == SerialAction::Pattern && IsOneOf(mode, row.AnalogModes) && mode != 0)
    action = SerialAction::Analog;
  switch (action) {
    case SerialAction::Pattern:
      SelectPatternSource(r, kFixedPattern);
      r.Low = row.Low;
      r.High = row.High;
      break;
    case SerialAction::Generator:
      if (type == kStagedGeneratorType) {
        SelectPatternSource(r, kFixedPattern);
        HwxWriteMacRegister32(handle, kLaneRegister, r.Lanes);
        HwxDelayMicroseconds(kSerialSettle);
        r.Lanes |= row.Low;
        HwxWriteMacRegister32(handle, kLaneRegister, r.Lanes);
      } else {
        SelectPatternSource(r, row.Low);
      }
      break;
    case SerialAction::Analog:
      r.Lanes |= kFixedPattern;
      runner.Run(row.Analog);
      break;
    case SerialAction::UserPattern:
      SelectPatternSource(r, kFixedPattern);
      if (parameters.UserPattern[0] != 0) r.Low = parameters.UserPattern[0];
      if (parameters.UserPattern[1] != 0) r.High = parameters.UserPattern[1];
      break;
    case SerialAction::Unchanged:
      break;
  }
  const std::array<Step, 4> writeBack = {Write(kMac, kSerialTestControl, r.Control, kSerialSettle),
                                         Write(kMac, kLaneRegister, r.Lanes, kSerialSettle),
                                         Write(kMac, kSerialPatternLow, r.Low, kSerialSettle),
                                         Write(kMac, kSerialPatternHigh, r.High)};
  runner.Run(writeBack);
  return HWX_STATUS_SUCCESS;
}

// Types 15-19: the 1000BASE-T test mode in the vendor's register (the other
// PHYs' register is first written 0x8000 and read back).
HWX_STATUS SetUpGigabitTestMode(HWX_ADAPTER_HANDLE handle, UINT32 type, UINT16 vendor) {
  StepRunner phy(handle);
  UINT32 place = kVendorGigabitTestMode;
  if (!Is03A1Style(vendor)) {
    place = kOtherGigabitTestMode;
    phy.Run(Write(Place::Extended, place, 0x8000));
  }
  return phy.Run(Change(Place::Extended, place, kGigabitTestModeKeep, GigabitTestModeBits(type)));
}

HWX_STATUS SetUp10GBaseTTestMode(HWX_ADAPTER_HANDLE handle, UINT32 type) {
  StepRunner phy(handle);
  return phy.Run(Change(Place::Extended, k10GBaseTTestMode, kAll,
                        k10GBaseTModes[type - kFirst10GBaseTType], 0, k10GBaseTSettle));
}

// Types 10-14: the 0x03A1/0x0154 PHYs' 100BASE-TX test mode; no other PHY
// has one.
HWX_STATUS SetUpFastTestMode(HWX_ADAPTER_HANDLE handle, UINT32 type, UINT16 vendor) {
  if (!Is03A1Style(vendor)) return _DiaxMakeCode(DIAX_TEST_MODE_NOT_SUPPORTED);
  StepRunner phy(handle);
  return phy.Run(Change(Place::Extended, kVendorGigabitTestMode, kFastTestModeKeep,
                        kFastTestModes[type - kFirstFastType]));
}

constexpr Step kSerialTestOff[] = {Clear(kMac, kSerialTestControl, kSerialTestOn),
                                   Clear(kMac, kLaneRegister, kPatternSource)};
constexpr Step kVendorTestModesOff[] = {Change(Place::Extended, kVendorGigabitTestMode, 0x1FFC, 0)};
constexpr Step k10GBaseTTestModeOff = Change(Place::Extended, k10GBaseTTestMode, 0x03FF, 0);
constexpr Step kOtherGigabitTestModeOff[] = {
    Change(Place::Extended, kOtherGigabitTestMode, 0x1FFF, 0)};
constexpr Step kPhyResetAfterTest[] = {SetBits(Place::Extended, kPhyReset, 0x8000, Ms(500))};
constexpr UINT32 kStopSettle = Ms(300);

}  // namespace

HWX_STATUS _IeeeMerxSetupTest(DIAX_ADAPTER_NODE* node, UINT32 testType,
                              IEEE_TEST_PARAMETERS* parameters) {
  HwxMaskedDebugPrint(kEntryMask, "Entering %s\n", __func__);
  HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  parameters->TrafficMode = 0;
  parameters->TestType = testType;
  const UINT16 vendor = PhyOf(handle).Vendor;
  _IeeeMerxDisableTestBits(node);
  if (Holds(kSerialTypes, testType)) return SetUpSerialType(handle, testType, *parameters);
  if (IsGigabitType(testType)) return SetUpGigabitTestMode(handle, testType, vendor);
  if (Holds(k10GBaseTTypes, testType)) return SetUp10GBaseTTestMode(handle, testType);
  if (Holds(kFastTypes, testType)) return SetUpFastTestMode(handle, testType, vendor);
  if (Holds(kLowSpeedTypes, testType)) return _DiaxMakeCode(DIAX_TEST_MODE_NOT_SUPPORTED);
  return HWX_STATUS_SUCCESS;
}

// The serial test bits (but on the T315 and behind the 0x00A1 and 0x03A1
// PHYs), the vendor's test-mode registers, a PHY reset where the 0x03A1/0x0154
// PHYs need one; a failing access of register 132 is the answer.
HWX_STATUS _IeeeMerxDisableTestBits(DIAX_ADAPTER_NODE* node) {
  HwxMaskedDebugPrint(kEntryMask, "Entering %s\n", __func__);
  HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  const HWX_MAC_TYPE macType = HwxGetMacType(handle);
  const UINT16 vendor = PhyOf(handle).Vendor;
  const bool t315 = macType == HWX_MAC_TYPE_MERX_T315;
  StepRunner runner(handle);
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  if (vendor != kVendor00A1 && vendor != kVendor03A1 && !t315) runner.Run(kSerialTestOff);
  if (Is03A1Style(vendor)) {
    runner.Run(kVendorTestModesOff);
    status = runner.Run(k10GBaseTTestModeOff);
  }
  if (vendor == kVendor00A1 && status == HWX_STATUS_SUCCESS) runner.Run(kOtherGigabitTestModeOff);
  if (Is03A1Style(vendor) && !t315) runner.Run(kPhyResetAfterTest);
  HwxDelayMicroseconds(kStopSettle);
  return status;
}

// ---------------------------------------------------------------------------
// The system-on-chip ports: the outside retimer, the Vexlane PHY and the
// Voldre platform.

namespace {

// The retimer answers at one of these I2C addresses (the first preferred)
// with its identity in register 0.
constexpr std::array<UINT8, 2> kRetimerAddresses = {0xBE, 0xB0};
constexpr UINT16 kRetimerIdentity = 0x03E5;
constexpr UINT32 kRetimerWriteSettle = Ms(50);
constexpr UINT32 kRetimerSettle = Ms(1000);
constexpr Step RetimerWrite(UINT32 reg, UINT32 value) {
  return Write(Place::Retimer, reg, value, kRetimerWriteSettle);
}
constexpr Step kRetimerOpening[] = {
    RetimerWrite(0x1298, 0x0B04), RetimerWrite(0x1892, 0x0022), RetimerWrite(0x1896, 0x2000),
    RetimerWrite(0x1898, 0xFF00), RetimerWrite(0x1899, 0xFF00), RetimerWrite(0x189A, 0),
    RetimerWrite(0x189B, 0),      RetimerWrite(0x189C, 1),      RetimerWrite(0x1896, 0x2002),
    RetimerWrite(0x188E, 0x0018), RetimerWrite(0x188E, 0x0019)};
constexpr Step kRetimerPattern37[] = {Wait(kRetimerSettle),         RetimerWrite(0x1298, 0x0B00),
                                      RetimerWrite(0x1892, 0x0022), RetimerWrite(0x188E, 0x0019),
                                      RetimerWrite(0x1896, 0x2044), RetimerWrite(0x188E, 0x0019),
                                      RetimerWrite(0x1896, 0x2045), RetimerWrite(0x188E, 0x0019)};
constexpr Step kRetimerPattern40[] = {Wait(kRetimerSettle),         RetimerWrite(0x1298, 0x0B00),
                                      RetimerWrite(0x1892, 0x0022), RetimerWrite(0x188E, 0x0019),
                                      RetimerWrite(0x1896, 0x2004), RetimerWrite(0x188E, 0x0019),
                                      RetimerWrite(0x1896, 0x2005), RetimerWrite(0x188E, 0x0019)};
constexpr TypeSteps kRetimerTypes[] = {
    {Types({35, 37, 40, 48}), kRetimerOpening},
    {Types({37}), kRetimerPattern37},
    {Types({40}), kRetimerPattern40},
};
// The retimer's stop: its ownership register.
constexpr Step kRetimerStop[] = {RetimerWrite(13, 0xDEAD)};

// The Vexlane PHY's side-band registers (target 2).
constexpr UINT32 Vexlane(UINT32 reg) { return SideBandRegister(2, reg); }
constexpr Step VexlaneWrite(UINT32 reg, UINT32 value) {
  return Write(Place::SideBand, Vexlane(reg), value);
}
constexpr Step kVexlaneOpening[] = {VexlaneWrite(108, 1)};
constexpr Step kVexlaneType31[] = {VexlaneWrite(256, 0xBF000000)};
constexpr Step kVexlaneType32[] = {VexlaneWrite(256, 0xAF000000)};
constexpr Step kVexlaneType33[] = {VexlaneWrite(256, 0x8F000000), VexlaneWrite(272, 0x3E0F83E0),
                                   VexlaneWrite(276, 0x000003E0)};
constexpr Step kVexlaneType34[] = {VexlaneWrite(256, 0x8F000000), VexlaneWrite(272, 0x2AAAAAAA),
                                   VexlaneWrite(276, 0x000002AA)};
constexpr Step kVexlanePatternOn[] = {VexlaneWrite(260, 0x8F000800), VexlaneWrite(268, 0xF00003FF)};
constexpr Step kVexlaneType38[] = {
    VexlaneWrite(256, 0x8F000000), VexlaneWrite(268, 0xF00000AA), VexlaneWrite(268, 0xF00300AA),
    VexlaneWrite(268, 0xF00310AA), VexlaneWrite(268, 0xF00330AA), VexlaneWrite(268, 0xF00370AA),
    VexlaneWrite(268, 0xF003F0AA), VexlaneWrite(260, 0x8F000800), VexlaneWrite(268, 0xF003F0AA)};
constexpr TypeSteps kVexlaneTypes[] = {
    {kCopperTypes | TypeRange(20, 63), kVexlaneOpening},
    {Types({31}), kVexlaneType31},
    {Types({32}), kVexlaneType32},
    {Types({33}), kVexlaneType33},
    {Types({34}), kVexlaneType34},
    {TypeRange(31, 34), kVexlanePatternOn},
    {Types({38}), kVexlaneType38},
};
constexpr Step kVexlaneStop[] = {VexlaneWrite(108, 0),      VexlaneWrite(268, 0),
                                 VexlaneWrite(260, 0),      VexlaneWrite(256, 0),
                                 VexlaneWrite(260, 0xF000), VexlaneWrite(260, 0)};

// The Voldre platform's side-band registers (target 0), by PCI function:
// the pattern base P and the registers Q-W.
struct VoldreRegisters {
  UINT32 P, Q, R, S, T, U, V, W;
};
constexpr VoldreRegisters kVoldreFunction1{0x8EA8, 0x8E50, 0x83EC, 0x820C,
                                           0x8E08, 0x8294, 0x8264, 0x8224};
constexpr VoldreRegisters kVoldreOtherFunctions{0x4EA8, 0x4E50, 0x43EC, 0x420C,
                                                0x4E08, 0x4294, 0x4264, 0x4224};
constexpr UINT32 kVoldrePatternWords = 11;
constexpr std::array<UINT32, 5> kVoldrePattern33 = {0x07C1F07C, 0x1F07C1F0, 0x7C1F07C1, 0xF07C1F07,
                                                    0xC1F07C1F};
constexpr UINT32 Voldre(UINT32 reg) { return SideBandRegister(0, reg); }

// The Voldre set-up's steps for the port's registers.
HWX_STATUS SetUpVoldre(StepRunner& sb, const VoldreRegisters& v, UINT32 type,
                       HWX_LINK_MODE linkMode) {
  constexpr Place kSb = Place::SideBand;
  if (linkMode == kKrMode) {
    const Step kr[] = {Write(kSb, Voldre(v.S), 0x40000400), SetBits(kSb, Voldre(v.W), 0x400000),
                       Write(kSb, Voldre(v.S), 0xC0000400), SetBits(kSb, Voldre(v.W), 0x400000)};
    sb.Run(kr);
  }
  const Step opening[] = {Clear(kSb, Voldre(v.R), 0x7F), Clear(kSb, Voldre(v.T), 0x01000000),
                          Clear(kSb, Voldre(v.Q), 0x114)};
  sb.Run(opening);
  for (UINT32 word = 0; word < kVoldrePatternWords; ++word)
    sb.Run(Write(kSb, Voldre(v.P + 4 * word), 0));
  switch (type) {
    case 33:
      sb.Run(SetBits(kSb, Voldre(v.Q), 0x2800));
      for (UINT32 word = 0; word < kVoldrePattern33.size(); ++word)
        sb.Run(Write(kSb, Voldre(v.P + 4 * word), kVoldrePattern33[word]));
      sb.Run(SetBits(kSb, Voldre(v.Q), 0x100));
      break;
    case 34: {
      const Step steps[] = {SetBits(kSb, Voldre(v.Q), 0x800), Write(kSb, Voldre(v.P), 0xAAAAAAAA),
                            SetBits(kSb, Voldre(v.Q), 0x100)};
      sb.Run(steps);
      break;
    }
    case 35: {
      const Step steps[] = {Change(kSb, Voldre(v.R), ~0x7Fu, 8),
                            SetBits(kSb, Voldre(v.T), 0x01000000)};
      sb.Run(steps);
      break;
    }
    case 37:
    case 38:
    case 40: {
      const UINT32 select = type == 37 ? 0 : type == 38 ? 1 : 3;
      const Step steps[] = {SetBits(kSb, Voldre(v.V), 0x100), Write(kSb, Voldre(v.U), 0x00120100),
                            Change(kSb, Voldre(v.Q), ~7u, select), SetBits(kSb, Voldre(v.Q), 0x10)};
      sb.Run(steps);
      break;
    }
    default:
      break;
  }
  sb.Run(SetBits(kSb, Voldre(v.W), 0x200000));
  return HWX_STATUS_SUCCESS;
}

// On the 10G system-on-chip ports the path the set-up chose is undone: the
// retimer's ownership register when a retimer answers, else the 1G stop for
// a PHY that is not a 10GBASE-T PHY.
HWX_STATUS UndoSystemOnChipPath(DIAX_ADAPTER_NODE* node) {
  HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  UINT8 address = 0;
  if (_IeeeGetInPhiPhyAddress(node, &address) == HWX_STATUS_SUCCESS) {
    StepRunner retimer(handle);
    retimer.UseRetimer(address);
    return retimer.Run(kRetimerStop);
  }
  if (IsOneOf(PhyOf(handle).Identifier, k10GBaseTPhys)) return HWX_STATUS_SUCCESS;
  return _IeeeTaviDisableTestBits(node);
}

}  // namespace

HWX_STATUS _IeeeGetInPhiPhyAddress(DIAX_ADAPTER_NODE* node, UINT8* address) {
  HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  handle->PhyInfo.FlashInfo.FlashAcquired = TRUE;
  for (const UINT8 candidate : kRetimerAddresses) {
    UINT16 identity = 0;
    if (HwxReadI2CCombined(handle, 0, &identity, candidate) == HWX_STATUS_SUCCESS &&
        identity == kRetimerIdentity) {
      *address = candidate;
      return HWX_STATUS_SUCCESS;
    }
  }
  return HWX_STATUS_NOT_IMPLEMENTED;
}

// The 40G family's PHY debug mode that goes with the retimer's patterns is
// set on that family's adapters once it is served.
HWX_STATUS _IeeeInPhiSetupTest(DIAX_ADAPTER_NODE* node, UINT32 testType,
                               IEEE_TEST_PARAMETERS* parameters) {
  HwxMaskedDebugPrint(kEntryMask, "Entering %s\n", __func__);
  HwxDelayMicroseconds(kRetimerSettle);
  StepRunner retimer(node->AdapterHandle);
  retimer.UseRetimer(parameters->PhyAddress);
  return retimer.Run(kRetimerTypes, testType);
}

HWX_STATUS _IeeeHarrimVexlaneSetupTest(DIAX_ADAPTER_NODE* node, UINT32 testType) {
  StepRunner sb(node->AdapterHandle);
  sb.Run(kVexlaneTypes, testType);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _IeeeHarrimVexlaneDisableTestBits(DIAX_ADAPTER_NODE* node) {
  StepRunner sb(node->AdapterHandle);
  sb.Run(kVexlaneStop);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _IeeeHarrimVoldreSetupTest(DIAX_ADAPTER_NODE* node, UINT32 testType,
                                      IEEE_TEST_PARAMETERS* parameters) {
  HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  HWX_DEVICE_LOCATION location{};
  HwxGetAdapterLocation(handle, &location);
  StepRunner sb(handle);
  return SetUpVoldre(sb, location.Pci.Function == 1 ? kVoldreFunction1 : kVoldreOtherFunctions,
                     testType, parameters->LinkMode);
}
