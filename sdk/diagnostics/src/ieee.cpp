// The IEEE PHY conformance and serial-link test modes: the generic runs, the
// copper recipes of the 1G and 10/100 families, and the families' hooks.
//
// A run puts the adapter's PHY into a test state, optionally sends or
// receives, and holds that state until the caller's stop flag is 1. The
// copper test types 1-19 of the 1G and 10/100 families are recipes of PHY,
// debug, indirect and MAC register steps kept as data below; other families
// reach the runs through their rows (ieee.h).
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
#include "ieee_steps.h"

using namespace ieee;
// ---------------------------------------------------------------------------
// Logarithms.

namespace {

constexpr double kE = 2.718281828459045;
constexpr double kInverseE = 0.36787944117144233;
// The cap is shared by both scaling loops. Finite positive doubles lie between about e to the -745
// and e to the 710, so 800 steps reach the target interval for each of them; the cap also ends the
// loop for infinity, which division never makes smaller.
constexpr int kMaxScalingSteps = 800;
constexpr int kIntegrationSteps = 100000;
// A finite figure in place of minus infinity, so callers can go on calculating with the answer for
// zero or negative input.
constexpr double kLogOfNothing = -1e308;
// Seen only by direct callers of _IeeeLogNumerical: _IeeeLog has already answered non-positive
// input with its own, different figure.
constexpr double kNumericalLogOfNothing = -1e37;

}  // namespace

// Scaled into [1/e, e] by whole powers of e, whose count is added to the
// logarithm of what remains.
double _IeeeLog(double x) {
  if (x <= 0) return kLogOfNothing;
  int power = 0;
  int steps = 0;
  // The interval is kept narrow because the integration has a fixed number of steps, so a wide one
  // would make them coarse. For x = 100 four divisions by e leave about 1.8316 and power 4; the
  // integral gives 0.6052 and the sum 4.6052.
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
  // Integrates 1/t from 1 to x. For x below 1 the step is negative, so the sum comes out negative
  // without a case of its own: x = 0.5 gives h = -0.000005. For x = 1 the step and the result are
  // 0.
  const double h = (x - 1) / kIntegrationSteps;
  // Starts half a step in, which puts each sample in the middle of its step.
  double t = 1 + 0.5 * h;
  double sum = 0;
  for (int step = 0; step < kIntegrationSteps; ++step) {
    sum += (1 / t) * h;
    t += h;
  }
  return sum;
}

// Changes the base by dividing two natural logarithms, each of which runs the full integration:
// one call costs 200000 steps, so it does not belong in a tight loop. Non-positive input gets the
// same figure as in _IeeeLog, not divided.
double _IeeeLog10(double x) {
  if (x <= 0) return kLogOfNothing;
  return _IeeeLog(x) / _IeeeLog(10.0);
}

// ---------------------------------------------------------------------------
// Test mode runs.

namespace {

// These numbers stand in the family rows at the end of the file and are compared with what
// HwxGetAdapterFamily and HwxGetDeviceFamily answer, so they must follow the library's numbering.
constexpr HWX_DEVICE_FAMILY k1GFamily = static_cast<HWX_DEVICE_FAMILY>(0);
constexpr HWX_DEVICE_FAMILY k10Or100Family = static_cast<HWX_DEVICE_FAMILY>(1);

constexpr UINT32 kSetupMask = 0x8000;

// The switch of the firmware's PHY management: off.
constexpr UINT32 kManagementOff = 0;

// The traffic loop: a pause before each frame, and up to 20 tries to queue
// it, a pause apart.
constexpr UINT32 kFramePauseMicroseconds = 100;
constexpr UINT32 kTransmitTries = 20;
// The payload pattern that makes SendFrames build a new frame after each one sent. It must stay
// equal to kRandom, which the generic table uses.
constexpr UINT16 kRandomPayload = 1;

// PHY vendors: the upper half of the PHY identifier.
constexpr UINT16 kMarvellVendor = 0x0141;
constexpr UINT16 kAtherosVendor = 0x004D;
constexpr UINT16 kLsiVendor = 0x0154;

// The 1G MAC types whose Marvell PHYs take further switches (3) or keep
// their test bits in register 26 (40).
constexpr HWX_MAC_TYPE kMacTypeWithLinkSwitches = 3;
constexpr HWX_MAC_TYPE kMacTypeWithTestRegister = 40;

// PHY registers (clause 22; registers 16, 17, 29 and 30 with the steps).
constexpr HWX_REGISTER kPhyControl = 0;
constexpr HWX_REGISTER kGigabitControl = 9;
constexpr HWX_REGISTER kPhy18 = 18;
constexpr HWX_REGISTER kPhy19 = 19;
constexpr HWX_REGISTER kPhy21 = 21;
constexpr HWX_REGISTER kPage = 22;
constexpr HWX_REGISTER kPhy26 = 26;

constexpr UINT32 kAutoNegotiation = 0x1000;  // register 0 bit 12
// The three bits hold the number of the test mode: 0x3B00 has 001 there, 0x5B00 has 010, 0x7300
// has 011 and 0x9B00 has 100. Zero is normal operation.
constexpr UINT32 kGigabitTestMode = 0xE000;  // register 9 bits 13-15

// Steps at this place name a slot such as kA1 or kK instead of an address, and the StepRunner is
// given the PHY's own addresses. That lets one recipe serve PHYs whose registers lie at different
// addresses.
constexpr Place kLsi = Place::TableIndirect;

// What differs between the LSI PHYs: the indirect addresses and two steps of the opening. The rest
// of the recipes is shared.
struct LsiPhy {
  UINT32 Identifier;
  IndirectAddresses Addresses;
  Step Register19;  // the opening's register 19
  Step Register18;  // the opening's register 18
};
// The last slot is the address just below k, so it is derived and not entered: 0x888B gives
// 0x888A. The cast is needed because the subtraction is done in int, which braces would refuse to
// narrow.
constexpr IndirectAddresses LsiAddresses(UINT16 a1, UINT16 a2, UINT16 a3, UINT16 a4, UINT16 k) {
  return {a1, a2, a3, a4, k, static_cast<UINT16>(k - 1)};
}
// Differs from the value below in bit 10 (0x0400), the bit type 13 sets on its own.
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

// Compares the whole identifier, so a PHY that differs in a single bit is unknown and gets NULL.
// The answer points into the constant table and stays valid.
const LsiPhy* FindLsiPhy(UINT32 identifier) {
  const auto found = std::ranges::find(kLsiPhys, identifier, &LsiPhy::Identifier);
  return found == kLsiPhys.end() ? nullptr : &*found;
}
// Lets NULL through, so _IeeeTaviDisableTestBits can build its runner before it knows whether the
// PHY is an LSI one.
const IndirectAddresses* AddressesOf(const LsiPhy* phy) {
  return phy == nullptr ? nullptr : &phy->Addresses;
}

// ---------------------------------------------------------------------------
// The generic set-up: what each test type asks of the record.

struct GenericType {
  // Both ends are included. Most rows cover one type; the last covers the whole range 15-19.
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
// Controls use 1 for set, 2 for clear and 0 for leave alone; in the last column 1 turns
// auto-negotiation off and 2 turns it on. The packet columns are filled only in rows with traffic
// mode 3. Type 10, for example, sends 512-byte frames at 100 Mb/s full duplex with the first three
// switches set and the fourth cleared.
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
// For types outside the table: the speed already in the record stays, and the four switches are
// cleared.
constexpr GenericType kOtherType{0, 0, 0, 1, 0, 0, 0, 2, 2, 2, 2, 0};

// Answers a reference to constant data, never to a temporary, so callers may hold it as long as
// they like.
const GenericType& GenericTypeOf(UINT32 type) {
  const auto found = std::ranges::find_if(kGenericTypes, [type](const GenericType& row) {
    return type >= row.First && type <= row.Last;
  });
  return found == kGenericTypes.end() ? kOtherType : *found;
}

// Forced link speeds set with auto-negotiation off, and those set with it on.
constexpr UINT32 kForcedSpeeds = HWX_SPEED_DUPLEX_10_HALF | HWX_SPEED_DUPLEX_10_FULL |
                                 HWX_SPEED_DUPLEX_100_HALF | HWX_SPEED_DUPLEX_100_FULL;
// 1000BASE-T needs auto-negotiation to agree on master and slave, so its speed is requested by
// advertising it and not by forcing it.
constexpr UINT32 kNegotiatedSpeeds = HWX_SPEED_DUPLEX_1000_FULL | HWX_SPEED_DUPLEX_10GB_FULL;
constexpr UINT32 kLinkSettleMilliseconds = 250;

// A speed counts when its bits all lie in one of the two sets. Zero would pass both tests and is
// excluded by hand, and a mix such as 10 half with 1000 full passes neither; in both cases the
// link settings stay as read.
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
// With bits 0x0400 and a value of 0x0060, control 1 gives 0x0460 and control 2 gives 0x0060.
// Control 0, as in a zero-filled record, changes nothing.
UINT32 Switch(UINT32 value, UINT32 control, UINT32 bits) {
  if (control == kSwitchSet) return value | bits;
  if (control == kSwitchClear) return value & ~bits;
  return value;
}

// The crossover (MDI/MDI-X) modes 1-3 as bits kept and set in a register.
struct Bits {
  // The new value is (old AND Keep) OR Set, so a Keep of all ones can only add bits to what the
  // register holds.
  UINT32 Keep, Set;
};
using CrossoverModes = std::array<Bits, 3>;
// Mode 0, which a zero-filled record has, and modes above 3 leave the value alone. Marvell mode 1
// on 0x0478 first drops bits 5-6, giving 0x0418, then sets bit 5: 0x0438.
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
// Clearing the high byte matters because types 16-19 only add bits to register 9. With 0x3B00 left
// from type 16, type 17 would give 0x3B00 OR 0x5B00 = 0x7B00, which selects test mode 3 instead of
// 2.
constexpr Step kGigabitAdvertisementOff =
    Change(kPhy, kGigabitControl, 0x00FF, 0, Ms(100), Ms(100));
// The Marvell PHY that gets its control register back after the test mode.
constexpr UINT32 kMarvellRestartedPhy = 0x01410CA0;
// 0x9140 in the control register is reset, auto-negotiation on, full duplex and 1000 Mb/s.
constexpr Step kMarvellRestart[] = {Wait(Ms(3000)), Write(kPhy, kPhyControl, 0x9140)};

// ---------------------------------------------------------------------------
// Marvell PHYs.

constexpr std::array<UINT32, 3> kMarvellGroup = {0x01410C00, 0x01410EA2, 0x14100DD0};
// PHYs that need bits 4-7 of register 16 held at 0; kMaskedPhyClose and the mask in
// _IeeeTaviSetupTest both see to that.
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

// Run before each Marvell recipe, because the stop steps do not touch register 16 and a test bit
// set by an earlier run would otherwise still be there.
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
// 0xA000 is a PHY reset with 100 Mb/s selected and auto-negotiation off.
constexpr Step kFastForced[] = {Write(kPhy, kPhyControl, 0xA000, Ms(1000))};
constexpr Step kGroup26Type10[] = {SetBits(kPhy, kPhy26, 0x08)};
constexpr Step kGroup26Type12[] = {SetBits(kPhy, kPhy26, 0x0C)};
constexpr Step kGroup26Clear[] = {Write(kPhy, kPhy26, 0)};
// A type can stand in several rows, from the general to the special: type 1 is in four of them.
// Keep that order when adding a row, since the later steps build on register 0 as the earlier ones
// left it.
constexpr TypeSteps kMarvellGroupTypes[] = {
    {kCopperTypes, kGroupEveryType},         {kLowSpeedTypes, kGroupLowStart},
    {Types({1, 2, 3, 5, 9}), kGroupTestBit}, {Types({1, 2, 3, 5}), kGroupGeneratorOff},
    {Types({6}), kGroupMacTestBit},          {kFastTypes, kFastForced},
    {Types({10}), kGroup26Type10},           {Types({12}), kGroup26Type12},
    {Types({11, 13, 14}), kGroup26Clear},
};
// For these types the recipe is the whole set-up. Types 1-7 are left out, so _IeeeTaviSetupTest
// goes on to apply the record's switches to registers 16 and 0.
constexpr TypeSet kMarvellGroupDone = Types({8, 9}) | kFastTypes;
// Types 10-13 on the group: crossover bits that are set are cleared and the
// link forced again.
constexpr TypeSet kGroupCrossoverTypes = TypeRange(10, 13);
constexpr Step kGroupCrossoverOff[] = {Clear(kPhy, kPhy16, kMarvellCrossover, Ms(100)),
                                       Write(kPhy, kPhyControl, 0xA000, Ms(1000))};

// The other Marvell PHYs' test register's value per type 10-14.
UINT32 FastTestBits(UINT32 type) {
  // The value for bits 2-3 alone; the caller clears both bits first, so types 11, 13 and 14 end
  // with them at 0.
  if (type == 10) return 0x08;
  if (type == 12) return 0x0C;
  return 0;
}
constexpr Step kOtherFastForced = Write(kPhy, kPhyControl, 0xA000);
constexpr Step kOtherFastTestBit = SetBits(kPhy, kPhy16, kMarvellTestBit);
// Keep mask 0xFF0F clears bits 4-7 of register 16, then the control register is written again with
// its reset bit.
constexpr Step kMaskedPhyClose[] = {Change(kPhy, kPhy16, 0xFF0F, 0),
                                    Write(kPhy, kPhyControl, 0xA000)};

constexpr Step kRestartedPhyGigabit[] = {Clear(kPhy, kPhy16, kMarvellCrossover)};
constexpr Step kMarvellGigabit[] = {Write(kPhy, kPhyControl, 0x0140)};
// Goes through the extended access with page and register in one address, so the page register
// needs no switching here.
constexpr Step kMarvellPagedGigabit[] = {
    Write(Place::Extended, ExtendedRegister(0, kPhy16), 0x0400),
    Write(Place::Extended, ExtendedRegister(0, kPhyControl), 0x9140)};

// Used by both set-up and stop, so the stop clears the test bits in the same register the set-up
// wrote: register 26 or the debug register.
bool UsesRegister26(HWX_MAC_TYPE macType, UINT32 identifier) {
  return macType == kMacTypeWithTestRegister || IsOneOf(identifier, kMarvellMaskedPhys) ||
         identifier == kMarvellRegister26Phy;
}

// ---------------------------------------------------------------------------
// The maker's PHYs.

constexpr UINT32 kMakerCrossover = 0x3000;  // register 18 bits 12-13
constexpr CrossoverModes kMakerCrossoverModes{
    {{~0x1000u, 0x2000}, {kAll, 0x1000}, {~kMakerCrossover, 0}}};
// Keep mask 0xCFF0 drops the crossover bits 12-13 and the low four bits before the new low bits go
// in: 0x3005 becomes 0x0009.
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
// Only types 10 and 12 end with the recipe. The others continue in _IeeeTaviSetupTest, or for
// types 15-19 in the dispatcher.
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
// Clears bits 5-7, of which types 12, 10 and 13 then set one each: 0x20, 0x40 and 0x80. Clearing
// all three first keeps two patterns from being selected together.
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
// Clears the bits both Atheros tables can set, and serves as the stop for the 1G PHYs and for the
// 10/100 PHYs that are built alike.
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
// Not a copy of the table above: type 4 shares the setting of type 8 here, and types 10-14 have no
// common write to the control register.
constexpr TypeSteps kAtherosFastTypes[] = {
    {Types({1, 9}), kAtheros18Type1},   {Types({2, 5}), kAtheros18Type2},
    {Types({3}), kAtheros18Type3},      {Types({4, 8}), kAtheros18Type8},
    {Types({6, 7}), kAtheros18Off},     {Types({6}), kAtherosLinkOff},
    {Types({10}), kAtheros16Type10},    {Types({12}), kAtheros16Type12},
    {Types({13}), kAtheros16Type13},    {Types({11, 14}), kAtheros16Off},
    {Types({11, 14}), kAtherosUnitsOn},
};
// The steps of type 7 still run and the type counts as done, so its "not implemented" answer is
// final and no other set-up follows.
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
// Keep mask 0xCFBF drops auto-negotiation and both speed bits, which selects 10 Mb/s, and 0x4000
// turns on the PHY's loopback: 0x1140 becomes 0x4100.
constexpr Step kLsiLowStart[] = {Change(kPhy, kPhyControl, 0xCFBF, 0x4000), Write(kLsi, kA1, 1),
                                 Write(kLsi, kA2, 1), Write(kLsi, kA4, 3), Write(kLsi, kA4, 0)};
// Types 1, 2, 3 and 5 have one shape: register 17 gets a value, two indirect registers are loaded,
// and register 17 goes back to 0. They differ in register 17's value and the count in kA3; the
// other three also wait before the last write.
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
// Loopback and 100 Mb/s without auto-negotiation. It runs first for types 10-14; type 11 then
// writes 0x6100, which adds full duplex, and type 14 writes 0x2100, which drops the loopback.
constexpr Step kLsiFastStart[] = {Write(kPhy, kPhyControl, 0x6000)};
constexpr Step kLsiType10[] = {Write(kLsi, kK, 3)};
constexpr Step kLsiType11[] = {Write(kPhy, kPhyControl, 0x6100)};
constexpr Step kLsiType12[] = {Write(kLsi, kK, 1)};
constexpr Step kLsiType13[] = {SetBits(kPhy, kPhy19, 0x0400), SetBits(kPhy, kPhyControl, 0x2000)};
// The bit cleared last in register 18 is the one the opening set, so these steps have to come
// after the opening.
constexpr Step kLsiType14[] = {Write(kPhy, kPhyControl, 0x2100), SetBits(kPhy, kPhy18, 0x0400),
                               Clear(kPhy, kPhy18, 0x0004)};
// The common rows for types 1-9 and 10-14 stand ahead of the rows of the single types, which
// overwrite part of what they set.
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
// Without a table row there are no addresses for the slots, so these steps use a literal address
// instead of kA4 and kK.
constexpr Step kUnknownLsiStop[] = {Write(kIndirect, 0, 0), Write(kIndirect, 0, 0)};

// ---------------------------------------------------------------------------
// Stops.

constexpr Step kGigabitTestModeOff[] = {Clear(kPhy, kGigabitControl, kGigabitTestMode)};
constexpr Step kMakerStop[] = {Clear(kPhy, kPhy16, 0x1800), Change(kPhy, kPhy18, ~0x000Fu, 0x0800)};
constexpr Step kMarvellStop26[] = {Clear(kPhy, kPhy26, kTestBits26)};
constexpr Step kMarvellStopMac[] = {Clear(kMac, kMacTestControl, kMacTestBit)};
constexpr Step kMarvellStopDebug[] = {Write(kDebug, kMarvellDebugTest, 0)};
// The mask 0x27FD is the complement of 0xD802, the sum of the five bits defined below (0x8000,
// 0x4000, 0x1000, 0x0800 and 0x0002). A new test bit in register 17 has to be added to this mask
// as well.
constexpr Step kFastTestBitsOff[] = {Change(kPhy, kPhy17, 0x27FD, 0)};

// The 10/100 PHYs' test bits in register 17.
constexpr UINT32 kFastSwitch2 = 0x8000, kFastSwitch3 = 0x4000, kFastSwitch4 = 0x1000,
                 k100TestBit = 0x0800, k10TestBit = 0x0002;
constexpr UINT32 k100Speeds = HWX_SPEED_DUPLEX_100_HALF | HWX_SPEED_DUPLEX_100_FULL;
constexpr UINT32 k10Speeds = HWX_SPEED_DUPLEX_10_HALF | HWX_SPEED_DUPLEX_10_FULL;

// ---------------------------------------------------------------------------
// The runs.

// Waits until the caller's stop flag is 1, polling every interval.
void WaitForStop(const DIAX_STOP_FLAG* stopFlag, UINT32 intervalMicroseconds) {
  while (*stopFlag != 1) HwxDelayMicroseconds(intervalMicroseconds);
}

// Answers the status of the last try. The stop flag is not looked at in here, so a stop request
// waits until the frame is queued or the tries are used up.
HWX_STATUS TransmitWithRetries(HWX_ADAPTER_HANDLE handle, UINT8* frame, UINT32 length) {
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  // A whole-operation retry: each attempt transmits the frame again.
  for (UINT32 attempt = 0; attempt < kTransmitTries; ++attempt) {
    if (attempt != 0) HwxDelayMicroseconds(kFramePauseMicroseconds);
    // The frame stays the caller's; the same buffer is handed over again on each try and by the
    // next pass of the send loop.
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
  // This status is the function's answer once the loop ends. Frames that could not be sent do not
  // change it.
  const HWX_STATUS status = HwxSetTransmitUnit(handle, TRUE);
  auto* buffer =
      static_cast<UINT8*>(_HwxAllocateMemory(DIAX_FRAME_BUFFER_BYTES, __FILE__, __LINE__));
  if (buffer == nullptr) return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
  // A frame with a fixed pattern is built once and sent again and again. A random one is rebuilt
  // only after it went out, so a frame that failed is offered again unchanged.
  UINT16 length = BuildFrame(node, parameters, buffer);
  while (*stopFlag != 1) {
    HwxDelayMicroseconds(kFramePauseMicroseconds);
    if (TransmitWithRetries(handle, buffer, length) == HWX_STATUS_SUCCESS &&
        parameters.PayloadPattern == kRandomPayload)
      length = BuildFrame(node, parameters, buffer);
  }
  // The loop has no other way out, so each buffer allocated above is released here.
  _HwxFreeMemory(buffer, __FILE__, __LINE__);
  return status;
}

}  // namespace

// Sets up, sends or receives, holds the state until the stop flag is 1, then stops. The answer is
// the stop's status; a failed set-up skips the traffic but still waits for the flag, so the caller
// has to set it in any case.
HWX_STATUS IeeeRunTest(DIAX_ADAPTER_NODE* node, UINT32 testType, DIAX_STOP_FLAG* stopFlag) {
  if (node == nullptr || stopFlag == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  HwxMaskedDebugPrint(kEntryMask, "Entering %s\n", __func__);
  // Zero-filled so that whatever a family's set-up leaves unset means "leave alone": no traffic,
  // no crossover mode, no switch.
  IEEE_TEST_PARAMETERS parameters{};
  DiaxClearAdapterStatistics(node);
  if (IeeeSetupTest(node, testType, &parameters) == HWX_STATUS_SUCCESS)
    IeeeTransmitReceive(node, &parameters, stopFlag);
  // After traffic the flag is already 1 and this returns at once; it does the waiting when the
  // set-up failed.
  WaitForStop(stopFlag, 1);
  return IeeeStopTest(node);
}

// Like IeeeRunTest, but it carries no traffic and does not clear the statistics. The two values
// must be in the record before the set-up, which is where a family's hook can read them.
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

namespace {

// The row of a device family; NULL when none has one.
const IEEE_FAMILY* FamilyOf(UINT32 family) {
  // The first row with the family's number wins, so a family should have a single row.
  for (const IEEE_FAMILY* row : _IeeeFamilies())
    if (row->Family == family) return row;
  return nullptr;
}

// A family whose firmware manages the links of the PHYs takes that management
// away from it; each row's hook leaves an adapter of another family alone.
void TakePhyManagementFromFirmware(HWX_ADAPTER_HANDLE handle) {
  // Asks the rows and not the adapter's family, so a caller needs no knowledge of which family has
  // such firmware. Rows without the hook are passed over.
  for (const IEEE_FAMILY* row : _IeeeFamilies())
    if (row->SetPhyManage != nullptr) row->SetPhyManage(handle, kManagementOff);
}

}  // namespace

HWX_STATUS IeeeHssGetLanes(DIAX_ADAPTER_NODE* node, UINT8* lanes) {
  if (node == nullptr || lanes == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const IEEE_FAMILY* family = FamilyOf(HwxGetAdapterFamily(node->AdapterHandle));
  // The lane hooks are optional: a family without a row and one without this hook get the same
  // answer.
  if (family == nullptr || family->GetLanes == nullptr) return HWX_STATUS_NOT_IMPLEMENTED;
  return family->GetLanes(node, lanes);
}

HWX_STATUS IeeeHssSetLanes(DIAX_ADAPTER_NODE* node, UINT32 request) {
  if (node == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const IEEE_FAMILY* family = FamilyOf(HwxGetAdapterFamily(node->AdapterHandle));
  if (family == nullptr || family->SetLanes == nullptr) return HWX_STATUS_NOT_IMPLEMENTED;
  return family->SetLanes(node, request);
}

// The record is filled for IeeeTransmitReceive to use afterwards. Neither node nor record is
// checked here; IeeeRunTest and IeeeHssRunTest have done it for their callers.
HWX_STATUS IeeeSetupTest(DIAX_ADAPTER_NODE* node, UINT32 testType,
                         IEEE_TEST_PARAMETERS* parameters) {
  HwxMaskedDebugPrint(kEntryMask, "Entering %s\n", __func__);
  HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  HWX_DEVICE_LOCATION location{};
  // Type 0 means stop. The answer is then the status of reading the location, not that of the
  // stop, and the record is left as it was.
  if (testType == 0) {
    IeeeStopTest(node);
    return HwxGetAdapterLocation(handle, &location);
  }
  HwxGetAdapterLocation(handle, &location);
  parameters->TestType = testType;
  // The port hooks come before the family's own row, so a row can take over an adapter because of
  // its port. A status counts only when its hook sets claimed, which starts as FALSE for each row.
  for (const IEEE_FAMILY* row : _IeeeFamilies()) {
    if (row->PortSetupTest == nullptr) continue;
    BOOLEAN claimed = FALSE;
    const HWX_STATUS status = row->PortSetupTest(node, testType, parameters, &claimed);
    if (claimed) return status;
  }
  const IEEE_FAMILY* family = FamilyOf(HwxGetDeviceFamily(&location));
  if (family == nullptr) return HWX_STATUS_NOT_IMPLEMENTED;
  return family->SetupTest(node, testType, parameters);
}

// Blocks until the stop flag is 1 whatever the traffic mode and whether or not the unit could be
// switched on. The status is handed back only after that.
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
    // Mode 0, as types 15-19 have it, lands here: nothing is sent and the PHY's test state is
    // simply held.
    default:
      break;
  }
  WaitForStop(stopFlag, Ms(1));
  return status;
}

// Asks port hooks first and the family's row second, in the same order as IeeeSetupTest, so a port
// claimed at set-up gets the chance to be stopped by the same row.
HWX_STATUS IeeeStopTest(DIAX_ADAPTER_NODE* node) {
  HwxMaskedDebugPrint(kEntryMask, "Entering %s\n", __func__);
  HWX_DEVICE_LOCATION location{};
  HwxGetAdapterLocation(node->AdapterHandle, &location);
  for (const IEEE_FAMILY* row : _IeeeFamilies()) {
    if (row->PortStopTest == nullptr) continue;
    BOOLEAN claimed = FALSE;
    const HWX_STATUS status = row->PortStopTest(node, &location, &claimed);
    if (claimed) return status;
  }
  const IEEE_FAMILY* family = FamilyOf(HwxGetDeviceFamily(&location));
  if (family == nullptr) return HWX_STATUS_NOT_IMPLEMENTED;
  return family->StopTest(node);
}

// Copies the type's row into the record, then resets the link at the speed found there. It answers
// success whatever the link calls answer. Callers run it before their PHY steps, which a later
// link reset could disturb.
HWX_STATUS _IeeeGenericSetupTest(DIAX_ADAPTER_NODE* node, IEEE_TEST_PARAMETERS* parameters) {
  HwxMaskedDebugPrint(kEntryMask, "Entering %s\n", __func__);
  HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  const GenericType& row = GenericTypeOf(parameters->TestType);
  // A row without a speed, as for types above 19, keeps the one the caller put into the record.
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
  // The structure carries its own size, which has to be filled in before it is passed on.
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

// Types above 14 are refused, but only after the generic set-up has reset the link. Atheros PHYs
// have their own recipe; the others get their test bits in register 17 by one read and one write.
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
  // Type 10 asks for switches 1, 2 and 3 at 100 Mb/s, which sets 0x8000, 0x4000 and 0x0800: from 0
  // the value becomes 0xC800. Type 1 sets only 0x0002, the bit for 10 Mb/s.
  UINT32 value = phy.ReadPhy(kPhy17);
  value = Switch(value, parameters->PhyControl2, kFastSwitch2);
  value = Switch(value, parameters->PhyControl3, kFastSwitch3);
  value = Switch(value, parameters->PhyControl4, kFastSwitch4);
  const bool on = parameters->PhyControl1 == kSwitchSet;
  const UINT32 speed = parameters->SpeedDuplex;
  // Both test bits are decided anew on each set-up, so changing from a 100 to a 10 Mb/s type does
  // not leave the other speed's bit behind.
  value = (on && (speed & k100Speeds) != 0) ? value | k100TestBit : value & ~k100TestBit;
  value = (on && (speed & k10Speeds) != 0) ? value | k10TestBit : value & ~k10TestBit;
  return phy.WritePhy(kPhy17, value);
}

// First the vendor's recipe; if that reports done, its status is the answer. Otherwise its status
// is dropped and registers 16, 0 and, on the maker's PHYs, 18 are read, changed as the record asks
// and written back.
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
  // 0x1200 switches auto-negotiation on and restarts it; the other case only clears the enabling
  // bit. With 0 the control register is written back as read.
  if (parameters->AutoNegControl == 2) control |= 0x1200;
  if (parameters->AutoNegControl == 1) control &= ~kAutoNegotiation;

  if (phyId.Vendor == kMarvellVendor) {
    specific = Switch(specific, parameters->PhyControl1, kMarvellTestBit);
    if (HwxGetMacType(handle) == kMacTypeWithLinkSwitches) {
      specific = Switch(specific, parameters->PhyControl2, 0x0100);
      specific = Switch(specific, parameters->PhyControl3, 0x0200);
    }
    specific = Crossover(specific, parameters->CrossoverMode, kMarvellCrossoverModes);
    // Comes after the crossover step on purpose or not, it has the last word: bits 5-6 lie inside
    // the cleared bits 4-7, so a crossover mode has no effect on these PHYs.
    if (IsOneOf(phyId.Identifier, kMarvellMaskedPhys))
      specific &= Holds(kFastTypes, parameters->TestType) ? 0xFB0F : 0xFF0F;
    phy.WritePhy(kPhy16, specific);
  }
  if (maker) {
    // Type 1 sets 0x4000 and clears the other two bits. The stop recipe clears those two, 0x1000
    // and 0x0800, again.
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
  // Types outside 1-19 leave with done FALSE before the PHY is even identified.
  if (!Holds(kCopperTypes, type)) return HWX_STATUS_SUCCESS;
  HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  const PhyIdentity phyId = PhyOf(handle);
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  switch (phyId.Vendor) {
    case HWX_MAKER_PHY_VENDOR:
      // The generic set-up runs before the vendor's steps because it resets the link and fills the
      // record that the later switches read. The LSI case does without it.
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
  // Past this point are only types 15-19 that no vendor recipe finished.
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
  // A failure of the vendor's recipe is answered ahead of the later steps' status, though those
  // steps have run. On LSI PHYs types 15-19 therefore answer "not implemented" with register 9
  // already written.
  return status != HWX_STATUS_SUCCESS ? status : modes;
}

HWX_STATUS _IeeeSetGigabitTestModes(DIAX_ADAPTER_NODE* node, IEEE_TEST_PARAMETERS* parameters) {
  HwxMaskedDebugPrint(kEntryMask, "Entering %s\n", __func__);
  const UINT32 type = parameters->TestType;
  if (!IsGigabitType(type)) return HWX_STATUS_SUCCESS;
  // The check above keeps the index within the five modes: type 17 reads entry 2, which is 0x5B00.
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
  // Done stays FALSE for these types, so the dispatcher still runs its own way in and sets the
  // test mode a second time.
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
  // Three ways from here: the group follows its table, other PHYs get types 10-14 done at once,
  // and types 1-9 on other PHYs leave with done FALSE so that the record's switches are applied
  // afterwards.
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
    // One step serves both places. For type 12 a register value of 0x0071 becomes 0x007D; for type
    // 11 it stays 0x0071, with bits 2-3 clear.
    phy.Run(Change(register26 ? kPhy : kDebug, register26 ? kPhy26 : kMarvellDebugTest,
                   ~kTestBits26, FastTestBits(type)));
    if (masked) return phy.Run(kMaskedPhyClose);
    return phy.status();
  }
  if (!IsGigabitType(type)) return phy.status();
  if (identifier == kMarvellRestartedPhy) return phy.Run(kRestartedPhyGigabit);
  phy.Run(kMarvellGigabit);
  if (!IsOneOf(identifier, kMarvellPagedPhys)) return phy.status();
  // On a 40G adapter the firmware's link management would undo the test
  // mode: it is switched off (other families have none).
  const HWX_STATUS status = phy.Run(kMarvellPagedGigabit);
  TakePhyManagementFromFirmware(handle);
  return status;
}

HWX_STATUS _IeeeTaviSetSpecialTestModesForLsi(DIAX_ADAPTER_NODE* node,
                                              IEEE_TEST_PARAMETERS* parameters, BOOLEAN* done) {
  const LsiPhy* lsi = FindLsiPhy(PhyOf(node->AdapterHandle).Identifier);
  // Nothing has been written yet, and done is still FALSE.
  if (lsi == nullptr) return HWX_STATUS_NOT_IMPLEMENTED;
  const UINT32 type = parameters->TestType;
  StepRunner phy(node->AdapterHandle, 0, &lsi->Addresses);
  phy.Run(kLsiOpeningKeys);
  phy.Run(lsi->Register19);
  phy.Run(lsi->Register18);
  phy.Run(kLsiOpeningClose);
  // The opening has run by now. Done stays FALSE, so the dispatcher goes on with the general
  // 1000BASE-T steps, while this status remains the final answer.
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

// Differs from the 1G version in having no opening, a table of its own and a 10 ms wait given to
// the runner.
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
  StepRunner phy(handle, 0, AddressesOf(FindLsiPhy(phyId.Identifier)));
  // Run for each vendor first, since types 15-19 put the same bits into register 9 on whatever PHY
  // is fitted.
  phy.Run(kGigabitTestModeOff);
  switch (phyId.Vendor) {
    case HWX_MAKER_PHY_VENDOR:
      return phy.Run(kMakerStop);
    case kMarvellVendor: {
      // Mirrors the set-up: PHYs with neither the group's recipe nor register 26 had their bits in
      // the debug register, and only the group also used the MAC register.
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
  // The two recipes are arrays of different length, so both are turned into Steps to give the
  // conditional one type.
  return phy.Run(atherosStyle ? Steps(kAtherosTestBitsOff) : Steps(kFastTestBitsOff));
}

// ---------------------------------------------------------------------------
// The rows of the 1G and 10/100 families.

namespace {

// The type argument can be ignored because IeeeSetupTest has stored it in the record before it
// calls the row.
HWX_STATUS TaviSetupTest(DIAX_ADAPTER_NODE* node, UINT32, IEEE_TEST_PARAMETERS* parameters) {
  return _IeeeTaviSetupTest(node, parameters);
}

HWX_STATUS PeloSetupTest(DIAX_ADAPTER_NODE* node, UINT32, IEEE_TEST_PARAMETERS* parameters) {
  return _IeeePeloSetupTest(node, parameters);
}

// The PHY's test bits are cleared before the units go back on: a failure of
// that is the answer.
HWX_STATUS PeloStopTest(DIAX_ADAPTER_NODE* node) {
  const HWX_STATUS status = _IeeePeloDisableTestBits(node);
  if (status != HWX_STATUS_SUCCESS) return status;
  // Both units are switched on even if the first call fails; the transmit unit's failure is then
  // the one answered.
  const HWX_STATUS transmit = HwxSetTransmitUnit(node->AdapterHandle, TRUE);
  const HWX_STATUS receive = HwxSetReceiveUnit(node->AdapterHandle, TRUE);
  return transmit != HWX_STATUS_SUCCESS ? transmit : receive;
}

}  // namespace

// The empty hooks are optional ones: the port loops pass over such a row and the lane calls answer
// "not implemented". The stop entry is the bit-clearing function itself, which does not switch the
// units on as the 10/100 family's stop does.
const IEEE_FAMILY _IeeeTaviFamily = {
    k1GFamily, TaviSetupTest, _IeeeTaviDisableTestBits, nullptr, nullptr, nullptr, nullptr, nullptr};
const IEEE_FAMILY _IeeePeloFamily = {
    k10Or100Family, PeloSetupTest, PeloStopTest, nullptr, nullptr, nullptr, nullptr, nullptr};

// The families that take part in the IEEE test modes: a family with test
// modes of its own adds its row here.
std::span<const IEEE_FAMILY* const> _IeeeFamilies() {
  // Static, because the answered span refers to it after the return. The order is the order in
  // which port hooks are asked. Raise the count with each new row; a count above the number of
  // rows would leave a NULL entry that the loops dereference.
  static constexpr std::array<const IEEE_FAMILY*, 4> kFamilies = {
      &_IeeeTaviFamily, &_IeeePeloFamily, &_IeeeMerxFamily, &_IeeeDalvFamily};
  return kFamilies;
}
