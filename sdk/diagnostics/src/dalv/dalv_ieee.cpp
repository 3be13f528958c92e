// The 40G family's part of the IEEE test modes: the Woro register block
// behind its admin-queue register pair, the forcing of a port's link mode by
// recipe, the family's set-up and stop of the test types, and the family's
// row offered to the generic test-mode runs.
#include "dalv/dalv_ieee.h"

#include <algorithm>
#include <array>

#include "diax/diaxapi.h"
#include "diax/diaxcodes.h"
#include "diaxhlpr.h"
#include "hwxdiax_i.h"
#include "hwxpoll_i.h"
#include "ieee_steps.h"
#include "module5/dalv_i.h"
#include "module5/dalv_phy_i.h"

using namespace ieee;

namespace {

constexpr HWX_DEVICE_FAMILY k40GFamily = static_cast<HWX_DEVICE_FAMILY>(5);

// The firmware's PHY management switch.
constexpr UINT32 kManagementOff = 0;
constexpr UINT32 kManagementOn = 1;

// ---------------------------------------------------------------------------
// The Woro block: its address and data registers, and the reads a slipping
// address register is given.

constexpr UINT32 kWoroAddress = 0xA4038;
constexpr UINT32 kWoroData = 0xA403C;
constexpr UINT32 kWoroReads = 10;
constexpr UINT32 kWoroSettleMilliseconds = 1;
constexpr UINT32 kWordBits = 32;

// The mask of a field's width (bits high..low; the whole word from 32 bits).
UINT32 FieldMask(UINT32 high, UINT32 low) {
  const UINT32 width = high - low + 1;
  return width >= kWordBits ? 0xFFFFFFFF : (1u << width) - 1;
}
bool IsField(UINT32 high, UINT32 low) { return low < kWordBits && high >= low; }

}  // namespace

HWX_STATUS _IeeeDalvReadWoro(HWX_ADAPTER_HANDLE handle, UINT32 address, UINT32 high, UINT32 low,
                             UINT32* value) {
  if (!IsField(high, low) || value == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  UINT32 word = 0;
  // Each read writes the address, lets it settle, then reads the data and
  // the address held: the data is the field's once the address held is the
  // one written.
  const bool held = _HwxPollAdapter(
      handle, {kWoroReads, _HwxMilliseconds(0), HwxPollOrder::kBackToBack},
      [&] {
        UINT32 heldAddress = 0;
        word = 0;
        status = _HwxDalvWriteMacRegister32Aq(handle, kWoroAddress, address);
        HwxDelayMilliseconds(kWoroSettleMilliseconds);
        if (status == HWX_STATUS_SUCCESS)
          status = _HwxDalvReadMacRegister32Aq(handle, kWoroData, &word);
        if (status == HWX_STATUS_SUCCESS)
          status = _HwxDalvReadMacRegister32Aq(handle, kWoroAddress, &heldAddress);
        return heldAddress;
      },
      [&](UINT32 heldAddress) { return status == HWX_STATUS_SUCCESS && heldAddress == address; });
  if (held) {
    *value = (word >> low) & FieldMask(high, low);
    return HWX_STATUS_SUCCESS;
  }
  return status == HWX_STATUS_SUCCESS ? HWX_STATUS_IO_FAILURE : status;
}

HWX_STATUS _IeeeDalvWriteWoro(HWX_ADAPTER_HANDLE handle, UINT32 address, UINT32 high, UINT32 low,
                              UINT32 value) {
  if (!IsField(high, low)) return HWX_STATUS_INVALID_PARAMETER;
  const UINT32 mask = FieldMask(high, low);
  UINT32 word = 0;
  if (mask != 0xFFFFFFFF) {
    // The word's other bits are unknown when it cannot be read: nothing is
    // written then.
    const HWX_STATUS status = _IeeeDalvReadWoro(handle, address, kWordBits - 1, 0, &word);
    if (status != HWX_STATUS_SUCCESS) return status;
    word &= ~(mask << low);
  }
  word |= (value & mask) << low;
  const HWX_STATUS status = _HwxDalvWriteMacRegister32Aq(handle, kWoroAddress, address);
  if (status != HWX_STATUS_SUCCESS) return status;
  return _HwxDalvWriteMacRegister32Aq(handle, kWoroData, word);
}

HWX_STATUS _IeeeDalvSetPhyManage(HWX_ADAPTER_HANDLE handle, UINT32 flag) {
  if (HwxGetAdapterFamily(handle) != k40GFamily) return HWX_STATUS_NOT_IMPLEMENTED;
  const BOOLEAN off = flag == kManagementOff ? TRUE : FALSE;
  return _HwxDalvSetPhyDebugMode(handle, off, off);
}

// ---------------------------------------------------------------------------
// Forcing a link mode.

namespace {

// A field of a Woro word and the value it is given.
struct WoroField {
  UINT32 Address, High, Low, Value;
};
void Write(HWX_ADAPTER_HANDLE handle, const WoroField& field) {
  _IeeeDalvWriteWoro(handle, field.Address, field.High, field.Low, field.Value);
}

// The port's MAC link control, whose four bytes a recipe changes.
constexpr UINT32 kMacLinkControl = 0x8C260;  // + 4 x port

// Bits kept and set in the register, given byte by byte (byte 0 least
// significant).
struct ByteChange {
  UINT32 Keep, Set;
};
constexpr ByteChange Bytes(std::array<UINT8, 4> keep, std::array<UINT8, 4> set) {
  ByteChange change{0, 0};
  for (unsigned byte = 0; byte < 4; ++byte) {
    change.Keep |= UINT32{keep[byte]} << (8 * byte);
    change.Set |= UINT32{set[byte]} << (8 * byte);
  }
  return change;
}
UINT32 Apply(UINT32 value, const ByteChange& change) { return (value & change.Keep) | change.Set; }

// Every recipe starts here: byte 1 bit 5 and byte 2 but bit 6 cleared, byte
// 3 kept to bits 4-3 with bits 7-6 set.
constexpr ByteChange kEveryMode = Bytes({0xFF, 0xDF, 0x40, 0x18}, {0, 0, 0, 0xC0});

// A link mode's recipe: its byte changes, the code each serial lane is
// given, and whether the lanes' bits in 0xC004/0xC00C are cleared.
struct LinkRecipe {
  HWX_LINK_MODE Mode;
  ByteChange Change;
  UINT32 LaneCode;
  bool LaneFlag;
};
constexpr std::array kLinkRecipes{
    // KR 10gb
    LinkRecipe{17, Bytes({0xF3, 0xF8, 0xFF, 0xFF}, {0, 0x04, 0x04, 0x04}), 0x0484, true},
    // SFI 10gb
    LinkRecipe{16, Bytes({0xF3, 0xF8, 0xFF, 0xFF}, {0x08, 0x04, 0, 0}), 0x2484, true},
    // XFI 10gb
    LinkRecipe{18, Bytes({0xF3, 0xF8, 0xFF, 0xFF}, {0x04, 0x04, 0, 0}), 0x1484, false},
    // XAUI 10gb
    LinkRecipe{6, Bytes({0xCF, 0xF8, 0xFF, 0xFF}, {0, 0x03, 0, 0}), 0x0248, false},
    // KX4 10gb
    LinkRecipe{12, Bytes({0xCF, 0xF8, 0xFF, 0xFF}, {0x10, 0x03, 0x02, 0x02}), 0x4248, false},
    // CX4 10gb
    LinkRecipe{7, Bytes({0xCF, 0xF8, 0xFF, 0xFF}, {0x20, 0x03, 0, 0}), 0x8248, false},
    // KX 1gb: byte 1 ((AND 0xF8) OR 2) AND 0xEA
    LinkRecipe{13, Bytes({0xFF, 0xE8, 0xFF, 0xFF}, {0x40, 0x02, 0x01, 0x01}), 0x40020, false},
    // SFI 1gb
    LinkRecipe{14, Bytes({0xBF, 0xE8, 0xFF, 0xFF}, {0, 0x12, 0, 0}), 0x0020, false},
    // XLPPI
    LinkRecipe{30, Bytes({0xFC, 0xF8, 0xFF, 0xFF}, {0x01, 0x05, 0, 0}), 0x10D90, true},
    // XLAUI
    LinkRecipe{29, Bytes({0xFC, 0xF8, 0xFF, 0xFF}, {0, 0x05, 0, 0}), 0x0D90, false},
    // CR4 40gb
    LinkRecipe{32, Bytes({0xFF, 0xF8, 0xFF, 0xFF}, {0x03, 0x05, 0x10, 0}), 0x20B50, false},
    // KR4 40gb
    LinkRecipe{28, Bytes({0xFC, 0xF8, 0xFF, 0xFF}, {0x02, 0x05, 0x08, 0}), 0x20910, false},
};
constexpr HWX_LINK_MODE kUnknownMode = 0;
constexpr HWX_LINK_MODE kXauiMode = 6;

// The serial lanes: per lane a word of each kind, one bit per lane in the
// lane flag words (lanes 0-3, 4-7).
constexpr UINT32 kLanes = 8;
constexpr UINT32 kLaneStride = 0x1000;
constexpr UINT32 kLaneEnable = 0xA04;
constexpr UINT32 kLaneCode = 0x814;
constexpr std::array<UINT32, 2> kLaneFlags = {0xC004, 0xC00C};
constexpr UINT32 kLanesPerFlagWord = 4;

}  // namespace

HWX_STATUS _IeeeDalvForceLinkMode(HWX_ADAPTER_HANDLE handle, HWX_LINK_MODE mode, UINT32 port) {
  HwxMaskedDebugPrint(kEntryMask, "Entering %s\n", __func__);
  if (mode == kUnknownMode) return HWX_STATUS_SUCCESS;
  const auto recipe = std::ranges::find(kLinkRecipes, mode, &LinkRecipe::Mode);
  if (recipe == kLinkRecipes.end()) return HWX_STATUS_NOT_IMPLEMENTED;
  _IeeeDalvSetPhyManage(handle, kManagementOff);
  const UINT32 control = kMacLinkControl + 4 * port;
  UINT32 value = 0;
  HWX_STATUS status = HwxReadMacRegister32(handle, control, &value);
  if (status != HWX_STATUS_SUCCESS) return status;
  status = HwxWriteMacRegister32(handle, control, Apply(Apply(value, kEveryMode), recipe->Change));
  for (UINT32 lane = 0; lane < kLanes; ++lane) {
    const UINT32 base = lane * kLaneStride;
    Write(handle, {base + kLaneEnable, 0, 0, 1});
    if (recipe->LaneFlag) {
      const UINT32 bit = lane % kLanesPerFlagWord;
      Write(handle, {kLaneFlags[lane / kLanesPerFlagWord], bit, bit, 0});
    }
    Write(handle, {base + kLaneCode, 31, 0, recipe->LaneCode});
  }
  return status;
}

// ---------------------------------------------------------------------------
// The 40G set-up and stop.

namespace {

constexpr UINT16 kMarvellVendor = 0x0141;

// The Woro words of the serial-link patterns.
constexpr UINT32 kPatternWords = 0x980C;  // ten words; a pattern fills the first six
constexpr UINT32 kClearedPatternWords = 10;
constexpr UINT32 kGeneratorControl = 0x9808;
constexpr UINT32 kPatternControl = 0x9838;
constexpr UINT32 kPatternLength = 0x989C;  // bits 15-12: the pattern's length in words
constexpr UINT32 kPatternStart = 0x98A0;
constexpr UINT32 kPortControlBase = 0xC100;  // + 0x800 x port
constexpr UINT32 kPortControlStride = 0x800;
constexpr UINT32 PortControl(UINT32 port) { return port * kPortControlStride + kPortControlBase; }

constexpr TypeSet kSerialTypes = TypeRange(31, 51);
constexpr UINT32 kUserPatternType = 46;

// What a serial type makes: a generator chosen in the port's control word
// (bits 30-29), a fixed pattern of six words and its length code, a PRBS
// generator (its selector), the caller's pattern, or nothing.
enum class PatternKind : UINT8 { Generator, Fixed, Prbs, User };
using PatternWords = std::array<UINT32, 6>;
struct SerialPattern {
  UINT32 Type;
  PatternKind Kind;
  UINT32 Code;  // the length code, the generator's bits 30-29 or the PRBS selector
  PatternWords Words;
};
constexpr UINT32 kOnes = 0xFFFFFFFF;
constexpr std::array kSerialPatterns{
    SerialPattern{31, PatternKind::Generator, 3, {}},
    SerialPattern{32, PatternKind::Generator, 2, {}},
    SerialPattern{
        33, PatternKind::Fixed, 5, {0x07C1F07C, 0x1F07C1F0, 0x7C1F07C1, 0xF07C1F07, 0xC1F07C1F, 0}},
    SerialPattern{34, PatternKind::Fixed, 2, {0xAAAAAAAA, 0xAAAAAAAA, 0, 0, 0, 0}},
    SerialPattern{35, PatternKind::Fixed, 2, {0xFF00FF00, 0xFF00FF00, 0, 0, 0, 0}},
    SerialPattern{36, PatternKind::Prbs, 7, {}},
    SerialPattern{37, PatternKind::Prbs, 0, {}},
    SerialPattern{38, PatternKind::Prbs, 1, {}},
    SerialPattern{39, PatternKind::Prbs, 2, {}},
    SerialPattern{40, PatternKind::Prbs, 3, {}},
    SerialPattern{41, PatternKind::Prbs, 4, {}},
    SerialPattern{42, PatternKind::Fixed, 2, {kOnes, kOnes, 0, 0, 0, 0}},
    SerialPattern{43, PatternKind::Fixed, 2, {}},
    // The byte cycle 3F 33 38 15 55, four times, most significant byte first.
    SerialPattern{
        44, PatternKind::Fixed, 5, {0x3F333815, 0x553F3338, 0x15553F33, 0x3815553F, 0x33381555, 0}},
    SerialPattern{
        45, PatternKind::Fixed, 5, {0xFAC14FAC, 0x14FAC14F, 0xAC14FAC1, 0x4FAC14FA, 0xC14FAC14, 0}},
    SerialPattern{kUserPatternType, PatternKind::User, 0, {}},
    SerialPattern{50, PatternKind::Fixed, 4, {kOnes, kOnes, 0, 0, 0, 0}},
    SerialPattern{51, PatternKind::Fixed, 8, {kOnes, kOnes, kOnes, kOnes, 0, 0}},
};
constexpr UINT32 kMaxUserPatternWords = 6;

// The serial-link patterns of one port, made in the Woro block.
class SerialLink {
 public:
  // opening: the link mode read before any forcing.
  SerialLink(HWX_ADAPTER_HANDLE handle, UINT32 port, HWX_LINK_MODE opening)
      : handle_(handle), port_(port), opening_(opening) {}

  void Clear() {
    for (UINT32 word = 0; word < kClearedPatternWords; ++word)
      Set({kPatternWords + 4 * word, 31, 0, 0});
    Set({PortControl(port_), 31, 29, 0});
  }
  void Make(const SerialPattern& row, const IEEE_TEST_PARAMETERS& parameters) {
    switch (row.Kind) {
      case PatternKind::Generator:
        Set({PortControl(port_), 24, 24, 0});
        Set({PortControl(port_), 30, 29, row.Code});
        Set({PortControl(port_), 31, 31, 1});
        break;
      case PatternKind::Fixed:
        Pattern(row.Words, row.Code);
        break;
      case PatternKind::Prbs:
        Set({kPatternControl, 7, 5, 2});
        Set({kPatternControl, 4, 2, row.Code});
        Set({kPatternControl, 0, 0, 1});
        Set({kPatternStart, 0, 0, 1});
        GeneratorStep();
        Set({kPatternStart, 0, 0, 1});
        break;
      case PatternKind::User: {
        const UINT32 words = std::min<UINT32>(parameters.UserPatternWords, kMaxUserPatternWords);
        if (words == 0) break;
        PatternWords pattern{};
        std::copy_n(parameters.UserPattern, pattern.size(), pattern.begin());
        Pattern(pattern, words);
        break;
      }
    }
  }

 private:
  void Set(const WoroField& field) { Write(handle_, field); }
  void Pattern(const PatternWords& words, UINT32 code) {
    Set({kPatternLength, 15, 12, code});
    for (UINT32 word = 0; word < words.size(); ++word)
      Set({kPatternWords + 4 * word, 31, 0, words[word]});
    Set({kPatternControl, 6, 6, 1});
    Set({kPatternStart, 2, 1, 0});
    GeneratorStep();
    Set({kPatternStart, 0, 0, 1});
    Set({kPatternControl, 0, 0, 0});
    Set({kPatternStart, 0, 0, 1});
  }
  // The generator's byte lanes: the upper byte on a XAUI link, else the
  // lower one.
  void GeneratorStep() {
    if (opening_ == kXauiMode)
      Set({kGeneratorControl, 15, 8, 0xFF});
    else
      Set({kGeneratorControl, 7, 0, 0xFF});
  }

  HWX_ADAPTER_HANDLE handle_;
  UINT32 port_;
  HWX_LINK_MODE opening_;
};

// The stop's Woro fields, then the port's generator bits and each lane's.
constexpr WoroField kSerialStop[] = {{kPatternLength, 15, 12, 0},
                                     {kPatternControl, 7, 5, 0},
                                     {kGeneratorControl, 23, 0, 0},
                                     {kPatternControl, 0, 0, 0},
                                     {kPatternStart, 0, 0, 0}};

// The PHY registers of the copper test modes (clause 22 on the Marvell PHY).
constexpr HWX_REGISTER kPhyControl = 0;
constexpr HWX_REGISTER kGigabitControl = 9;
constexpr HWX_REGISTER kMarvellSpecific = 16;
constexpr UINT32 kMarvellTestBit = 0x0400;  // register 16 bit 10
constexpr UINT32 kMarvellRestart = 0x9140;
constexpr UINT32 kCopperSettle = Ms(250);

constexpr Step kMarvellTestModeOn[] = {SetBits(kPhy, kMarvellSpecific, kMarvellTestBit),
                                       Write(kPhy, kPhyControl, kMarvellRestart, kCopperSettle)};
constexpr Step kMarvellStop[] = {Change(kPhy, kGigabitControl, kGigabitTestModeKeep, 0),
                                 Clear(kPhy, kMarvellSpecific, kMarvellTestBit),
                                 Write(kPhy, kPhyControl, kMarvellRestart)};

UINT32 PortOf(HWX_ADAPTER_HANDLE handle) {
  HWX_DEVICE_LOCATION location{};
  HwxGetAdapterLocation(handle, &location);
  return location.Pci.Function;
}

// Types 15-19: the 1000BASE-T test mode of bits 15-13, in register 9 of the
// Marvell PHY (with the firmware's management off and the PHY restarted
// before it is written) or in 29.0xC501 of the 0x03A1/0x0154 PHYs.
HWX_STATUS SetUpGigabitTestMode(HWX_ADAPTER_HANDLE handle, UINT32 type, UINT16 vendor) {
  StepRunner phy(handle);
  if (vendor == kMarvellVendor) {
    const UINT32 value = (phy.ReadPhy(kGigabitControl) & kGigabitTestModeKeep) |
                         GigabitTestModeBits(type);
    _IeeeDalvSetPhyManage(handle, kManagementOff);
    phy.Run(kMarvellTestModeOn);
    return phy.WritePhy(kGigabitControl, value);
  }
  if (!Is03A1Style(vendor)) return HWX_STATUS_SUCCESS;
  return phy.Run(Change(Place::Extended, kVendorGigabitTestMode, kGigabitTestModeKeep,
                        GigabitTestModeBits(type), 0, kCopperSettle));
}

// Types 10-14: the 0x03A1/0x0154 PHYs' 100BASE-TX test mode; other PHYs
// have none and are left alone.
HWX_STATUS SetUpFastTestMode(HWX_ADAPTER_HANDLE handle, UINT32 type, UINT16 vendor) {
  if (!Is03A1Style(vendor)) return HWX_STATUS_SUCCESS;
  StepRunner phy(handle);
  return phy.Run(Change(Place::Extended, kVendorGigabitTestMode, kFastTestModeKeep,
                        FastTestModeBits(type), 0, kCopperSettle));
}

}  // namespace

HWX_STATUS _IeeeDalvSetupTest(DIAX_ADAPTER_NODE* node, UINT32 testType,
                              IEEE_TEST_PARAMETERS* parameters) {
  HwxMaskedDebugPrint(kEntryMask, "Entering %s\n", __func__);
  HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  parameters->TrafficMode = 0;
  parameters->TestType = testType;
  const UINT16 vendor = PhyOf(handle).Vendor;
  const HWX_LINK_MODE opening = HwxGetLinkMode(handle);
  const UINT32 port = PortOf(handle);
  _IeeeDalvDisableTestBits(node);
  if (parameters->LinkMode != opening) _IeeeDalvForceLinkMode(handle, parameters->LinkMode, port);
  if (Is03A1Style(vendor)) _IeeeDalvSetPhyManage(handle, kManagementOn);

  HWX_STATUS status = HWX_STATUS_SUCCESS;
  if (Holds(kSerialTypes, testType)) {
    SerialLink link(handle, port, opening);
    link.Clear();
    const auto row = std::ranges::find(kSerialPatterns, testType, &SerialPattern::Type);
    if (row != kSerialPatterns.end()) link.Make(*row, *parameters);
  } else if (IsGigabitType(testType)) {
    status = SetUpGigabitTestMode(handle, testType, vendor);
  } else if (Holds(k10GBaseTTypes, testType)) {
    status = SetUp10GBaseTTestMode(handle, testType);
  } else if (Holds(kFastTypes, testType)) {
    status = SetUpFastTestMode(handle, testType, vendor);
  } else if (Holds(kLowSpeedTypes, testType)) {
    status = _DiaxMakeCode(DIAX_TEST_MODE_NOT_SUPPORTED);
  }
  if (Is03A1Style(vendor)) _IeeeDalvSetPhyManage(handle, kManagementOff);
  return status;
}

// The copper PHY's test modes (the Marvell PHY's alone, whose stop ends
// here), then the serial-link patterns and the lanes' forced codes.
HWX_STATUS _IeeeDalvDisableTestBits(DIAX_ADAPTER_NODE* node) {
  HwxMaskedDebugPrint(kEntryMask, "Entering %s\n", __func__);
  HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  UINT16 vendor = 0;
  HWX_STATUS status = HwxGetPhyVendor(handle, &vendor);
  StepRunner phy(handle);
  if (Is03A1Style(vendor)) {
    _IeeeDalvSetPhyManage(handle, kManagementOff);
    phy.Run(kVendorTestModesOff);
    status = phy.Run(k10GBaseTTestModeOff);
  } else if (vendor == kMarvellVendor) {
    _IeeeDalvSetPhyManage(handle, kManagementOn);
    return phy.Run(kMarvellStop);
  }
  for (const WoroField& field : kSerialStop) Write(handle, field);
  Write(handle, {PortControl(PortOf(handle)), 31, 29, 0});
  for (UINT32 lane = 0; lane < kLanes; ++lane) {
    Write(handle, {lane * kLaneStride + kLaneEnable, 0, 0, 0});
    Write(handle, {lane * kLaneStride + kLaneCode, 18, 0, 0});
  }
  return status;
}

const IEEE_FAMILY _IeeeDalvFamily = {
    k40GFamily, _IeeeDalvSetupTest, _IeeeDalvDisableTestBits, nullptr, nullptr, nullptr, nullptr,
    _IeeeDalvSetPhyManage};
