// The 1G family's diagnostics table on simulated ports through the real
// module 0: the slots each kind of port gets by MAC type, init flags, media
// and PHY, and the preferred loopback mode slot 11 chooses.
#include <string>
#include <vector>

#include "diaxdiag.h"
#include "diaxfeature.h"
#include "tavi/tavi_d.h"
#include "tavi/tavi_d_cable.h"
#include "tavi/tavi_d_eeprom.h"
#include "tavi/tavi_d_features.h"
#include "tavi/tavi_d_loopback.h"
#include "tavi/tavi_d_manage.h"
#include "tavi/tavi_d_registers.h"
#include "tavi/tavi_d_shaping.h"
#include "tavi/tavi_d_tdr.h"
#include "tavidiagtest.h"

namespace tavidiag {
namespace {

// What one slot of the table holds (0: empty).
struct SlotWant {
  // The number goes into the failure message and picks nothing: Read decides which member is
  // compared, so a wrong number here misleads the reader without failing the test.
  UINT32 Slot;
  // A plain function pointer, one ReadSlot instantiation per table member, lets members of
  // different function types share one vector.
  uintptr_t (*Read)(const DIAX_FUNCTION_TABLE& table);
  // The expected function is kept as an integer, so that an empty slot is simply 0 and one
  // EXPECT_EQ serves both kinds of expectation.
  uintptr_t Body;
};
// The member is a template argument and not a call argument. That gives every instantiation the
// same signature, which is what SlotWant::Read can store.
template <auto Member>
uintptr_t ReadSlot(const DIAX_FUNCTION_TABLE& table) {
  return cardtest::AddressOf(table.*Member);
}
// F is deduced from the function passed in. Both it and the table member are reduced to uintptr_t
// separately, so the compiler does not check that the body's signature fits the member; only the
// addresses are compared at run time.
template <auto Member, typename F>
SlotWant Holds(UINT32 slot, F* body) {
  return {slot, ReadSlot<Member>, cardtest::AddressOf(body)};
}
template <auto Member>
SlotWant Empty(UINT32 slot) {
  return {slot, ReadSlot<Member>, 0};
}

using Table = DIAX_FUNCTION_TABLE;

// Want lists just the slots a case is about; a slot missing from it is not checked by that case.
// Name becomes part of the GoogleTest name, so it must be unique in the array and made of letters,
// digits or underscores.
struct FillerCase {
  std::string Name;
  hwxsim::TaviConfig Config;
  UINT32 Flags;
  std::vector<SlotWant> Want;
};
// GoogleTest finds this overload through the argument's namespace and prints the case's name in
// failures instead of the raw bytes of the struct.
void PrintTo(const FillerCase& c, std::ostream* out) { *out << c.Name; }

// A chipset LAN port behind the 10/100 PHY.
hwxsim::TaviConfig Jsh4WithPqrPhy() {
  // The single phy entry replaces whatever PHY setting Card gave the chipset part. The case built
  // on it expects _DiaxFEGetCableQuality and _DiaxFETdrTest, so the identifier must stay one that
  // the table filler gives those two bodies.
  hwxsim::TaviConfig config = Card(kJsh4);
  config.phy = {hwxsim::TaviPhySetting{.identifier = 0x01F3A400}};
  return config;
}

// A default flash part is enough here. Slot 34 depends on it: the T126 case with this
// configuration expects _DiaxTaviTestEeprom there, while the case with plain Card(kT126) expects
// the slot empty.
hwxsim::TaviConfig T126WithFlash() {
  hwxsim::TaviConfig config = Card(kT126);
  config.flash = hwxsim::TaviFlashPart{};
  return config;
}

// Some devices appear twice so that one condition at a time is isolated. For example, kT106 with
// kTool has _DiaxTaviTestPhyLoopback in slot 21 and nothing in 42 and 80; with kFull, slot 21 is
// empty and 42 and 80 are filled. When changing a case, keep its counterpart differing in that one
// condition, or the pair no longer shows what the slot depends on.
const FillerCase kFillerCases[] = {
    {"T106WithoutFullInitLoopsInItsPhyForTransceiverLoopback",
     Card(kT106),
     kTool,
     {Holds<&Table::DiaxFuncTestPhyLoopback>(17, _DiaxTaviTestPhyLoopback),
      Holds<&Table::DiaxFuncTestTcvrLoopback>(21, _DiaxTaviTestPhyLoopback),
      Holds<&Table::DiaxFuncTestMacLoopback>(19, _DiaxTaviTestMacLoopback),
      Empty<&Table::DiaxFuncGetCableQuality>(42), Empty<&Table::DiaxFuncTestTdr>(80)}},
    {"T106CopperFullHasNoTransceiverLoopback",
     Card(kT106),
     kFull,
     {Holds<&Table::DiaxFuncTestPhyLoopback>(17, _DiaxTaviTestPhyLoopback),
      Empty<&Table::DiaxFuncTestTcvrLoopback>(21),
      Holds<&Table::DiaxFuncGetCableQuality>(42, _DiaxTaviM88GetCableQuality),
      Holds<&Table::DiaxFuncTestTdr>(80, _DiaxT101TdrTest)}},
    {"T105HasNoMacLoopback",
     Card(kT105),
     kTool,
     {Empty<&Table::DiaxFuncTestMacLoopback>(19),
      Holds<&Table::DiaxFuncTestTcvrLoopback>(21, _DiaxTaviTestTransceiverLoopback),
      Empty<&Table::DiaxFuncTestVlan>(50)}},
    {"T111FibreFullKeepsTransceiverLoopbackAndNoCableTest",
     Card(kT111Fibre),
     kFull,
     {Holds<&Table::DiaxFuncTestTcvrLoopback>(21, _DiaxTaviTestTransceiverLoopback),
      Empty<&Table::DiaxFuncGetCableQuality>(42), Empty<&Table::DiaxFuncTestPhyPowerDown>(57),
      Holds<&Table::DiaxFuncTestVlan>(50, _DiaxGenericTestVlan)}},
    {"T111CopperFullMeasuresItsPhq2PhyByAveragedTdr",
     Card(kT111),
     kFull,
     {Holds<&Table::DiaxFuncGetCableQuality>(42, _DiaxTaviCumbroGetCableQuality),
      Holds<&Table::DiaxFuncTestTdr>(80, _DiaxTaviTdrTest),
      Holds<&Table::DiaxFuncTestPhyPowerDown>(57, _DiaxTaviTestPhyPowerDown),
      Holds<&Table::DiaxFuncTestLinkDisconnect>(58, _DiaxTaviTestLinkDisconnect),
      Empty<&Table::DiaxFuncTestTcvrLoopback>(21)}},
    {"T111WithoutFullInitHasNoPhq2PowerDownTests",
     Card(kT111),
     kTool,
     {Empty<&Table::DiaxFuncTestPhyPowerDown>(57), Empty<&Table::DiaxFuncTestLinkDisconnect>(58),
      Empty<&Table::DiaxFuncGetCableQuality>(42)}},
    {"T114CopperFullZqPhy",
     Card(kT114),
     kFull,
     {Holds<&Table::DiaxFuncTestPhyPowerDown>(57, _DiaxTaviTestPhyPowerDown),
      Holds<&Table::DiaxFuncTestLinkDisconnect>(58, _DiaxTaviTestLinkDisconnect),
      Holds<&Table::DiaxFuncGetCableQuality>(42, _DiaxKestrGetCableQuality),
      Holds<&Table::DiaxFuncTestTdr>(80, _DiaxTaviTdrTest)}},
    {"T113CopperFullUsesTheT101Tdr",
     Card(kT113),
     kFull,
     {Holds<&Table::DiaxFuncGetCableQuality>(42, _DiaxTaviM88GetCableQuality),
      Holds<&Table::DiaxFuncTestTdr>(80, _DiaxT101TdrTest),
      Holds<&Table::DiaxFuncTestAdapterRegisters>(22, _DiaxTaviTestAdapterRegisters)}},
    {"T102PhyOutsideTheCableRuleLeavesTheCableSlotsEmpty",
     Card(kT102),
     kFull,
     {Empty<&Table::DiaxFuncGetCableQuality>(42), Empty<&Table::DiaxFuncTestTdr>(80),
      Empty<&Table::DiaxFuncTestVlan>(50)}},
    {"Jsh4CopperFullPqrPhyTakesThe10100Bodies",
     Jsh4WithPqrPhy(),
     kFull,
     {Holds<&Table::DiaxFuncGetCableQuality>(42, _DiaxFEGetCableQuality),
      Holds<&Table::DiaxFuncTestTdr>(80, _DiaxFETdrTest)}},
    {"T130CopperFullT142Phy",
     Card(kT130),
     kFull,
     {Holds<&Table::DiaxFuncGetCableQuality>(42, _DiaxTavi88EC022GetCableQuality),
      Holds<&Table::DiaxFuncTestTdr>(80, _DiaxTaviTdrTest)}},
    {"VnqChipsetPartHasItsOwnVlanTestAndTheTripgateFilter",
     Card(kVnq),
     kTool,
     {Holds<&Table::DiaxFuncTestVlan>(50, _DiaxClientTestVlan),
      Holds<&Table::DiaxFuncTestTripgateFilter>(48, _DiaxT121TestTripgateFilter),
      Holds<&Table::DiaxFuncTestQpartSupportInHw>(52, _DiaxGenericTestQpartSupportInHw),
      Empty<&Table::DiaxFuncTestRss>(84)}},
    {"T123HasTheTupleFiltersAndTheSctpTests",
     Card(kT123),
     kTool,
     {Holds<&Table::DiaxFuncConfigureTupleFiltersForTest>(14,
                                                          _DiaxTaviConfigureTupleFiltersForTest),
      Holds<&Table::DiaxFuncTestTupleOffload>(83, _DiaxGenericTestTupleOffload),
      Holds<&Table::DiaxFuncValidateSctpTxRxOffload>(13, _DiaxTaviValidateSctpTxRxOffload),
      Holds<&Table::DiaxFuncTestRss>(84, _DiaxGenericTestRssOffload),
      Holds<&Table::DiaxFuncTestAdapterRegisters>(22, _DiaxT121TestAdapterRegisters),
      Empty<&Table::DiaxFuncTestEee>(96), Empty<&Table::DiaxFuncTestOverheatingAlarms>(95),
      Holds<&Table::DiaxFuncTestVlan>(50, _DiaxGenericTestVlan)}},
    {"T124HasTheThermalAlarmsAndEee",
     Card(kT124),
     kTool,
     {Holds<&Table::DiaxFuncTestOverheatingAlarms>(95, _DiaxTaviTestOverheatingAlarms),
      Holds<&Table::DiaxFuncTestEee>(96, _DiaxGenericTestEee),
      Holds<&Table::DiaxFuncTestTupleOffload>(83, _DiaxGenericTestTupleOffload)}},
    {"T125CopperFullTakesTheM88BodiesAndNoTupleTest",
     Card(kT125),
     kFull,
     {Holds<&Table::DiaxFuncGetCableQuality>(42, _DiaxTaviM88GetCableQuality),
      Holds<&Table::DiaxFuncTestTdr>(80, _DiaxTaviTdrTest),
      Holds<&Table::DiaxFuncTestQpartSupportInHw>(52, _DiaxGenericTestQpartSupportInHw),
      Empty<&Table::DiaxFuncTestTupleOffload>(83)}},
    {"T126CopperFullTakesTheM88BodiesWhateverItsPhy",
     T126WithFlash(),
     kFull,
     {Holds<&Table::DiaxFuncGetCableQuality>(42, _DiaxTaviM88GetCableQuality),
      Holds<&Table::DiaxFuncTestTdr>(80, _DiaxTaviTdrTest),
      Holds<&Table::DiaxFuncTestEeprom>(34, _DiaxTaviTestEeprom),
      Holds<&Table::DiaxFuncTestShadowRam>(99, _DiaxT126TestShadowRam),
      Holds<&Table::DiaxFuncTestDmac>(100, _DiaxT126TestDmac),
      Holds<&Table::DiaxFuncQavTestsEngine>(101, _DiaxT126QavTestsEngine),
      Holds<&Table::DiaxFuncTestFlashSecurity>(73, _DiaxGenericTestFlashSecurity),
      Empty<&Table::DiaxFuncTestQpartSupportInHw>(52)}},
    {"T126WithoutFlashHasNoEepromTest",
     Card(kT126),
     kTool,
     {Empty<&Table::DiaxFuncTestEeprom>(34),
      Holds<&Table::DiaxFuncTestShadowRam>(99, _DiaxT126TestShadowRam)}},
    {"T127HasNoEepromTest", Card(kT127), kTool, {Empty<&Table::DiaxFuncTestEeprom>(34)}},
};

// GoogleTest builds a new fixture object for every case, so each one opens its own card and starts
// with list_ and node_ null.
class FillerTest : public TaviDiagTest, public ::testing::WithParamInterface<FillerCase> {};

// Besides the case's own slots: the slots every port gets, the slots no 1G
// port gets, and never more than the family's 74.
TEST_P(FillerTest, WritesTheSlotsOfThePort) {
  const FillerCase& c = GetParam();
  // The assertion has to end the test here, because table() dereferences node_ without a check and
  // a table is worth reading only after initialisation succeeded.
  ASSERT_NE(OpenNode(c.Config, c.Flags), nullptr);
  // These are expectations and not assertions, so one run reports every wrong slot of the port
  // instead of stopping at the first.
  for (const SlotWant& want : c.Want)
    EXPECT_EQ(want.Read(table()), want.Body) << "slot " << want.Slot;
  // This list is compared for all the cases, under kTool as well as kFull. A slot that varies with
  // flags, media, PHY or flash therefore belongs in the Want of a case and not here.
  const std::vector<SlotWant> everyPort = {
      Holds<&Table::DiaxFuncLoopback>(0, _DiaxTaviLoopback),
      Holds<&Table::DiaxFuncAllocateHwStats>(6, _DiaxTaviAllocateHwStats),
      Holds<&Table::DiaxFuncAdapterSpecificInit>(11, _DiaxTaviAdapterSpecificInit),
      Holds<&Table::DiaxFuncTestFifo>(24, _DiaxGenericTestFifo),
      Holds<&Table::DiaxFuncGetSupportedTests>(78, _DiaxTaviGetSupportedTests),
      Holds<&Table::DiaxFuncGetBasicHwStats>(106, _DiaxTaviGetBasicHwStats),
      Empty<&Table::DiaxFuncSetMacAddressPacketClassification>(9),
      Empty<&Table::DiaxFuncTestIPSecurity>(39), Empty<&Table::DiaxFuncUnused62>(62),
      Empty<&Table::DiaxFuncPollForValidLinkState>(81), Empty<&Table::DiaxFuncTestFlash>(103),
  };
  for (const SlotWant& want : everyPort)
    EXPECT_EQ(want.Read(table()), want.Body) << "slot " << want.Slot;
  // The count catches slots filled by mistake that neither list names. It is an upper bound and
  // not an equality because ports differ: a T126 with flash fills slot 34, one without flash does
  // not.
  EXPECT_LE(FilledSlots(table()), 74u);
}

// ValuesIn makes one test per array element, so a new entry in kFillerCases is run without any
// further registration.
INSTANTIATE_TEST_SUITE_P(Ports, FillerTest, ::testing::ValuesIn(kFillerCases),
                         [](const ::testing::TestParamInfo<FillerCase>& info) {
                           // The case name ends the test name, so a single port can be picked with
                           // a filter such as
                           // Ports/FillerTest.WritesTheSlotsOfThePort/T105HasNoMacLoopback.
                           return info.param.Name;
                         });

// ---------------------------------------------------------------------------
// The preferred loopback mode.

struct LoopbackCase {
  // The same naming rule applies as for FillerCase: unique within its array, and only characters
  // that GoogleTest accepts in a test name.
  std::string Name;
  hwxsim::TaviConfig Config;
  UINT32 Flags;
  // The mode expected in the node's PreferredLoopbackMode once initialisation with Flags has
  // finished.
  HWX_LOOPBACK_MODE Mode;
};
void PrintTo(const LoopbackCase& c, std::ostream* out) { *out << c.Name; }

// Link mode and module are set together because the case needs both: the port runs SGMII, and the
// module description is attached to port 0, the one OpenNode opens.
hwxsim::TaviConfig SgmiiWithCopperModule(UINT16 device) {
  hwxsim::TaviConfig config = WithMedia(device, hwxsim::TaviMedia::kSgmii);
  config.sfp = {hwxsim::TaviSfp{.port = 0, .identifier = 3, .compliance = 0x08}};
  return config;
}

// Neighbouring entries separate the inputs of the choice. The card kT111Fibre gives PHY loopback
// with kTool but transceiver loopback with kFull, so the flags matter; kT111 with kFull gives PHY
// again, so the media matter; and kVnq gives MAC even with kTool, so the part can outrank the
// flags. The plain hexadecimal IDs go through Card like the named ones.
const LoopbackCase kLoopbackCases[] = {
    {"WithoutFullInitPhy", Card(kT111Fibre), kTool, HWX_LOOPBACK_MODE_PHY},
    {"CopperPhy", Card(kT111), kFull, HWX_LOOPBACK_MODE_PHY},
    {"FibreTransceiver", Card(kT111Fibre), kFull, HWX_LOOPBACK_MODE_TRANSCEIVER},
    {"SerdesTransceiver", Card(kT111Serdes), kFull, HWX_LOOPBACK_MODE_TRANSCEIVER},
    {"T105FibrePhy", Card(0x1905), kFull, HWX_LOOPBACK_MODE_PHY},
    {"T106FibrePhy", Card(0x1911), kFull, HWX_LOOPBACK_MODE_PHY},
    // The T130 lists PHY loopback on copper only.
    {"UnlistedPhyLoopbackMac", Card(0x1A33), kFull, HWX_LOOPBACK_MODE_MAC},
    {"CopperSgmiiMac", SgmiiWithCopperModule(kT121), kFull, HWX_LOOPBACK_MODE_MAC},
    {"ServerSerdesTransceiver", WithMedia(kT121, hwxsim::TaviMedia::kSerdes), kFull,
     HWX_LOOPBACK_MODE_TRANSCEIVER},
    {"FpgaPartPhy", WithMedia(0x1B06, hwxsim::TaviMedia::kSerdes), kFull, HWX_LOOPBACK_MODE_PHY},
    {"VnqMacWithoutFullInit", Card(kVnq), kTool, HWX_LOOPBACK_MODE_MAC},
    {"VnqWkrMacOnCopper", Card(kVnqWkr), kFull, HWX_LOOPBACK_MODE_MAC},
};

// A separate fixture class is needed because the parameter type differs from FillerTest's; the way
// a port is opened is shared through TaviDiagTest.
class PreferredLoopbackTest : public TaviDiagTest,
                              public ::testing::WithParamInterface<LoopbackCase> {};

TEST_P(PreferredLoopbackTest, FollowsTheInitFlagsMediaAndPart) {
  const LoopbackCase& c = GetParam();
  // A failed initialisation ends the test here, before node_ is dereferenced and a mode is read
  // that was not chosen.
  ASSERT_NE(OpenNode(c.Config, c.Flags), nullptr);
  // OpenNode has already run the initialisation that makes the choice, so the field is read
  // directly and no loopback test has to run.
  EXPECT_EQ(node_->PreferredLoopbackMode, c.Mode);
}

// The prefix Ports is used for both suites in this file without a clash, since the fixture name is
// part of the full test name.
INSTANTIATE_TEST_SUITE_P(Ports, PreferredLoopbackTest, ::testing::ValuesIn(kLoopbackCases),
                         [](const ::testing::TestParamInfo<LoopbackCase>& info) {
                           return info.param.Name;
                         });

}  // namespace
}  // namespace tavidiag
