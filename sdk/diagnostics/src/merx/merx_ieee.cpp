// The 10G family's part of the IEEE test modes: the serial link's lanes and
// signal quality, the family's set-up and stop of the test types, and the
// system-on-chip ports (the outside retimer, the Vexlane PHY and the Voldre
// platform), offered to the generic test-mode runs as the family's row.
#include "merx/merx_ieee.h"

#include <algorithm>
#include <array>

#include "diax/diaxapi.h"
#include "diax/diaxcodes.h"
#include "diaxhlpr.h"
#include "hwxdiax_i.h"
#include "ieee_steps.h"
#include "module3/merx_regs.h"

using namespace ieee;

namespace {

constexpr HWX_DEVICE_FAMILY k10GFamily = static_cast<HWX_DEVICE_FAMILY>(3);

// The serial link's lanes 0-3 are enabled by bits 25-28 of the line
// loopback register.
constexpr unsigned kFirstLaneBit = 25;
constexpr unsigned kLanes = 4;

// The link status, non-zero on a serial link, and the link modes that are
// serial links without it.
constexpr std::array<HWX_LINK_MODE, 2> kSerialLinkModes = {
    16,  // SFI 10gb Serial No Backplane AN
    18,  // XFI 10gb Serial No Backplane AN
};

struct AnalogPlace {
  UINT32 Page;
  UINT32 Register;
};
struct AnalogWrite {
  AnalogPlace Place;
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
constexpr AnalogPlace kErrorLow{1, 94};
constexpr AnalogPlace kErrorHigh{1, 95};
constexpr UINT32 kErrorHighMask = 0x3F;
constexpr AnalogPlace kSignalB{1, 134};
constexpr UINT8 kSignalBMask = 0x7F;

// The ratio is 10 log10((5 b)^2 / error / 6.25).
constexpr double kSignalScale = 5.0;
constexpr double kNoiseScale = 6.25;
constexpr double kDecibelsPerDecade = 10.0;

void WriteAnalog(HWX_ADAPTER_HANDLE handle, const AnalogWrite& write) {
  HwxWriteAnalogReg8(handle, write.Place.Page, write.Place.Register, write.Value);
}

// A failed read gives 0.
UINT8 ReadAnalog(HWX_ADAPTER_HANDLE handle, AnalogPlace place) {
  UINT8 value = 0;
  if (HwxReadAnalogReg8(handle, place.Page, place.Register, &value) != HWX_STATUS_SUCCESS)
    value = 0;
  return value;
}

bool IsSerialLinkMode(HWX_LINK_MODE mode) {
  return std::ranges::find(kSerialLinkModes, mode) != kSerialLinkModes.end();
}

constexpr UINT32 LaneBit(unsigned lane) { return 1u << (kFirstLaneBit + lane); }

HWX_STATUS GetLanes(DIAX_ADAPTER_NODE* node, UINT8* lanes) {
  UINT32 value = 0;
  const HWX_STATUS status = HwxReadMacRegister32(node->AdapterHandle, MERX_LINE_LOOPBACK, &value);
  if (status != HWX_STATUS_SUCCESS) return status;
  for (unsigned lane = 0; lane < kLanes; ++lane) lanes[lane] = (value & LaneBit(lane)) != 0;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS SetLanes(DIAX_ADAPTER_NODE* node, UINT32 request) {
  // A register that could not be read is not written back: its other bits
  // are unknown.
  UINT32 value = 0;
  const HWX_STATUS status = HwxReadMacRegister32(node->AdapterHandle, MERX_LINE_LOOPBACK, &value);
  if (status != HWX_STATUS_SUCCESS) return status;
  for (unsigned lane = 0; lane < kLanes; ++lane) {
    const bool enable = ((request >> (8 * lane)) & 0xFF) != 0;
    value = enable ? value | LaneBit(lane) : value & ~LaneBit(lane);
  }
  HwxWriteMacRegister32(node->AdapterHandle, MERX_LINE_LOOPBACK, value);
  return HWX_STATUS_SUCCESS;
}

}  // namespace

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
  const HWX_STATUS status = HwxReadMacRegister32(handle, MERX_LINKS, &linkStatus);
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

// ---------------------------------------------------------------------------
// The 10G family.

namespace {

constexpr UINT16 kVendor00A1 = 0x00A1;

// The other PHYs' 1000BASE-T test-mode register, and the PHY reset.
constexpr UINT32 kOtherGigabitTestMode = ExtendedRegister(30, 315);
constexpr UINT32 kPhyReset = ExtendedRegister(1, 0);

// The serial-link test: bit 0 of the link control turns it on, bits 31-29
// of the line loopback register choose the pattern source, the pattern
// registers hold a fixed pattern.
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
constexpr Step kAnalogType40[] = {
    AnalogChange(2, 19, 0xE7, 0), AnalogChange(3, 0, 0xDF, 0), AnalogChange(1, 30, 0xCF, 0x20),
    SetBits(kMac, MERX_SERIAL_PRBS_CONTROL, 0x00080000, kSerialSettle)};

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
  HwxReadMacRegister32(handle, MERX_AUTOC, &r.Control);
  HwxReadMacRegister32(handle, MERX_LINE_LOOPBACK, &r.Lanes);
  HwxReadMacRegister32(handle, MERX_SERIAL_PATTERN_LOW, &r.Low);
  HwxReadMacRegister32(handle, MERX_SERIAL_PATTERN_HIGH, &r.High);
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
        HwxWriteMacRegister32(handle, MERX_LINE_LOOPBACK, r.Lanes);
        HwxDelayMicroseconds(kSerialSettle);
        r.Lanes |= row.Low;
        HwxWriteMacRegister32(handle, MERX_LINE_LOOPBACK, r.Lanes);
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
  const std::array<Step, 4> writeBack = {Write(kMac, MERX_AUTOC, r.Control, kSerialSettle),
                                         Write(kMac, MERX_LINE_LOOPBACK, r.Lanes, kSerialSettle),
                                         Write(kMac, MERX_SERIAL_PATTERN_LOW, r.Low, kSerialSettle),
                                         Write(kMac, MERX_SERIAL_PATTERN_HIGH, r.High)};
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

// Types 10-14: the 0x03A1/0x0154 PHYs' 100BASE-TX test mode; no other PHY
// has one.
HWX_STATUS SetUpFastTestMode(HWX_ADAPTER_HANDLE handle, UINT32 type, UINT16 vendor) {
  if (!Is03A1Style(vendor)) return _DiaxMakeCode(DIAX_TEST_MODE_NOT_SUPPORTED);
  StepRunner phy(handle);
  return phy.Run(Change(Place::Extended, kVendorGigabitTestMode, kFastTestModeKeep,
                        FastTestModeBits(type)));
}

constexpr Step kSerialTestOff[] = {Clear(kMac, MERX_AUTOC, kSerialTestOn),
                                   Clear(kMac, MERX_LINE_LOOPBACK, kPatternSource)};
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

// The MAC types whose ports may sit behind an outside retimer or carry a
// 10GBASE-T PHY.
constexpr std::array<HWX_MAC_TYPE, 3> kSystemOnChipMacTypes = {
    HWX_MAC_TYPE_MERX_T315EM_X, HWX_MAC_TYPE_MERX_T315EM_A, HWX_MAC_TYPE_DALV_T404};
constexpr std::array<UINT32, 2> k10GBaseTPhys = {0x01540242, 0x01540252};
bool IsTenGigabitSystemOnChip(HWX_MAC_TYPE macType) {
  return macType == HWX_MAC_TYPE_MERX_T315EM_X || macType == HWX_MAC_TYPE_MERX_T315EM_A;
}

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
constexpr TypeSet kRetimerOpened = Types({35, 37, 40, 48});
constexpr TypeSteps kRetimerPatterns[] = {
    {Types({37}), kRetimerPattern37},
    {Types({40}), kRetimerPattern40},
};
// The firmware's PHY management switch of the 40G family: off.
constexpr UINT32 kManagementOff = 0;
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

// After the opening the firmware of a 40G adapter leaves the PHYs alone
// (adapters of other families have no such firmware and are not asked).
HWX_STATUS _IeeeInPhiSetupTest(DIAX_ADAPTER_NODE* node, UINT32 testType,
                               IEEE_TEST_PARAMETERS* parameters) {
  HwxMaskedDebugPrint(kEntryMask, "Entering %s\n", __func__);
  HwxDelayMicroseconds(kRetimerSettle);
  if (!Holds(kRetimerOpened, testType)) return HWX_STATUS_SUCCESS;
  StepRunner retimer(node->AdapterHandle);
  retimer.UseRetimer(parameters->PhyAddress);
  retimer.Run(kRetimerOpening);
  _IeeeDalvSetPhyManage(node->AdapterHandle, kManagementOff);
  return retimer.Run(kRetimerPatterns, testType);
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

// ---------------------------------------------------------------------------
// The family's row.

namespace {

// A system-on-chip port is set up by what sits in front of its MAC: an
// outside retimer that answers, a 10GBASE-T PHY (the 10G set-up), else the
// 1G set-up.
HWX_STATUS SetUpSystemOnChipPort(DIAX_ADAPTER_NODE* node, UINT32 testType,
                                 IEEE_TEST_PARAMETERS* parameters, BOOLEAN* claimed) {
  HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  *claimed = std::ranges::find(kSystemOnChipMacTypes, HwxGetMacType(handle)) !=
             kSystemOnChipMacTypes.end();
  if (!*claimed) return HWX_STATUS_SUCCESS;
  UINT8 address = 0;
  if (_IeeeGetInPhiPhyAddress(node, &address) == HWX_STATUS_SUCCESS) {
    parameters->PhyAddress = address;
    return _IeeeInPhiSetupTest(node, testType, parameters);
  }
  if (IsOneOf(PhyOf(handle).Identifier, k10GBaseTPhys))
    return _IeeeMerxSetupTest(node, testType, parameters);
  return _IeeeTaviSetupTest(node, parameters);
}

// The 40G system-on-chip devices whose ports may sit behind the outside
// retimer.
constexpr std::array<UINT16, 4> kRetimerDevices = {0x7440, 0x7441, 0x7442, 0x7443};

// The system-on-chip port with the Vexlane PHY is cleared before any
// family's stop, which follows. On the 40G system-on-chip devices an
// answering retimer is stopped (its ownership register) and that is the
// stop; without one the family's stop follows.
HWX_STATUS StopSystemOnChipPort(DIAX_ADAPTER_NODE* node, const HWX_DEVICE_LOCATION* location,
                                BOOLEAN* claimed) {
  *claimed = FALSE;
  UINT32 ids = 0;
  HwxGetPciDeviceInformation(*location, &ids, 1);
  const auto device = static_cast<UINT16>(ids >> 16);
  if (device == HWX_T315EM_A_VEXLANE_DEVICE_ID) _IeeeHarrimVexlaneDisableTestBits(node);
  UINT8 address = 0;
  if (std::ranges::find(kRetimerDevices, device) == kRetimerDevices.end() ||
      _IeeeGetInPhiPhyAddress(node, &address) != HWX_STATUS_SUCCESS)
    return HWX_STATUS_SUCCESS;
  *claimed = TRUE;
  StepRunner retimer(node->AdapterHandle);
  retimer.UseRetimer(address);
  return retimer.Run(kRetimerStop);
}

// On the 10G system-on-chip ports the path the set-up chose there is undone
// before the family's stop, whose answer stands unless that undoing failed.
HWX_STATUS StopTest(DIAX_ADAPTER_NODE* node) {
  const HWX_STATUS undone = IsTenGigabitSystemOnChip(HwxGetMacType(node->AdapterHandle))
                                ? UndoSystemOnChipPath(node)
                                : HWX_STATUS_SUCCESS;
  const HWX_STATUS status = _IeeeMerxDisableTestBits(node);
  return undone != HWX_STATUS_SUCCESS ? undone : status;
}

}  // namespace

const IEEE_FAMILY _IeeeMerxFamily = {
    k10GFamily, _IeeeMerxSetupTest, StopTest, SetUpSystemOnChipPort, StopSystemOnChipPort,
    GetLanes,   SetLanes,           nullptr};
