// Offload capabilities and defaults, the tag headers, the CM tag, double
// VLAN, the VXLAN port, both DCB arbiters and the packet context on port 0
// of the simulated card; other generations by the adapter's MAC type.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <ostream>
#include <utility>
#include <vector>

#include "adapters_i.h"
#include "datapathtest.h"
#include "devicegen_i.h"
#include "hwx/hwxdeviceapi.h"
#include "module3/merx_offload_caps.h"
#include "module3/merx_regs.h"
#include "module3/merx_security.h"
#include "module3/module3.h"

namespace datapathtest {
namespace offloads {
namespace {

// Fills output variables before a call, so that a value left alone can be told from one set to 0.
constexpr UINT32 kUntouched = 0xEEEEEEEE;
// Eight fields of three bits, each holding its own index: 1 << 3, 2 << 6 and so on up to 7 << 21
// add up to 0xFAC688. Priority n thus goes to class n.
constexpr UINT32 kUserPriorityMap = 0x00FAC688;

struct Write {
  UINT32 Offset;
  UINT32 Value;
  // Lets whole vectors of writes be compared, which checks their number, order and values at once.
  bool operator==(const Write&) const = default;
};
void PrintTo(const Write& write, std::ostream* out) {
  *out << std::hex << "{0x" << write.Offset << " = 0x" << write.Value << "}";
}

class OffloadTest : public PortTest {
 protected:
  void SetUp() override { Open0(); }
  UINT32 Reg(UINT32 offset) { return Register(handle_, offset); }
  void Set(UINT32 offset, UINT32 value) { SetRegister(handle_, offset, value); }
  // Changes only the type recorded in the adapter. The simulated card stays the one opened in
  // SetUp, so this selects code paths and not hardware.
  void SetMacType(HWX_MAC_TYPE type) { adapter().HwxMacType = type; }

  // The port's register writes since the log was cleared, in order, to the
  // registers named.
  std::vector<Write> WritesTo(std::initializer_list<UINT32> offsets) {
    // Writes to several registers end up in one list, which keeps their order relative to each
    // other; a separate list for each register would lose it.
    std::vector<Write> writes;
    for (const hwxsim::Operation& op : machine_.log().Filter([&](const hwxsim::Operation& op) {
           return op.kind == hwxsim::OperationKind("mmio-write") && op.function == 0 &&
                  std::find(offsets.begin(), offsets.end(), op.address) != offsets.end();
         }))
      writes.push_back({static_cast<UINT32>(op.address), static_cast<UINT32>(op.value)});
    return writes;
  }
};

// ---------------------------------------------------------------------------
// Capabilities and defaults.

struct CapabilityCase {
  const char* name;
  HWX_MAC_TYPE type;
  UINT8 revision;
  // The complete expected mask. It is compared for equality, so an offload too many fails just as
  // one missing does.
  UINT32 supported;
  BOOLEAN rsc;
};
// The top bits depend on both type and revision. T312 goes from 0x0FFFE05D to 0x7FFFE05D with
// revision 2, a gain of 0x70000000, while T314 and T315EM_a at revision 2 gain nothing. T315 has
// 0x50000000 of these bits already at revision 1.
const CapabilityCase kCapabilityCases[] = {
    {"T311", HWX_MAC_TYPE_MERX_T311, 2, 0x0010205D, FALSE},
    {"T312 revision 1", HWX_MAC_TYPE_MERX_T312, 1, 0x0FFFE05D, TRUE},
    {"T312 revision 2 with the tag headers", HWX_MAC_TYPE_MERX_T312, 2, 0x7FFFE05D, TRUE},
    {"T314 revision 2", HWX_MAC_TYPE_MERX_T314, 2, 0x0FFFE05D, TRUE},
    {"T315", HWX_MAC_TYPE_MERX_T315, 1, 0x5FFFE05D, TRUE},
    {"T315EM_x", HWX_MAC_TYPE_MERX_T315EM_X, 1, 0x0FFFE05D, TRUE},
    {"T315EM_a", HWX_MAC_TYPE_MERX_T315EM_A, 2, 0x0FFFE05D, TRUE},
};

TEST_F(OffloadTest, CapabilitiesAndRscFollowTheGenerationAndRevision) {
  for (const CapabilityCase& c : kCapabilityCases) {
    SCOPED_TRACE(c.name);
    SetMacType(c.type);
    // The revision is read from the hardware structure and the type from the adapter, so both must
    // be set before the capabilities are worked out again.
    hw().revision_id = c.revision;
    ASSERT_EQ(HwxInitializeOffloadCapabilities(handle_), HWX_STATUS_SUCCESS);
    EXPECT_EQ(static_cast<UINT32>(HwxGetOffloadCapabilities(handle_)), c.supported);
    // Asked through the function table, so the entry itself is checked along with its answer.
    EXPECT_EQ(adapter().NdiFunctions.HwxFuncIsRscCapable(handle_), c.rsc);
  }
}

// Which offload defaults a port holds: TSO, MACsec, IPsec, tuple, time sync.
using DefaultsSeen = std::array<bool, 5>;

class OffloadDefaultsTest : public OffloadTest {
 protected:
  // Judges each default by values that its set-up leaves behind, in the order of DefaultsSeen. The
  // IPsec test checks the pointer before it looks at the first entry, so a missing array counts as
  // not set and does not crash the test.
  DefaultsSeen Seen() {
    const HWX_ADAPTER_STRUCTURE& a = adapter();
    return {a.TsoInfo.Mss == HWX_DEFAULT_TSO_MSS,
            a.MacSecInfo.IncludeSci == TRUE &&
                std::equal(std::begin(a.MacSecInfo.TxKey0), std::end(a.MacSecInfo.TxKey0),
                           Global_HwxMacSecDefaultKey.Key),
            a.IpSecInfo.NoOfSaToInit == 1 && a.IpSecInfo.SaInfo != nullptr &&
                a.IpSecInfo.SaInfo[0].SpiValue == 1,
            a.FiveTupleInfo.DeleteAll == TRUE, a.TimesyncInfo.SystemTimerResolution.Value == 1};
  }
  // Undoes just enough for Seen to answer false five times. For IPsec a count of 0 does that, and
  // the SaInfo pointer is kept so that the array behind it is not lost.
  void Forget() {
    HWX_ADAPTER_STRUCTURE& a = adapter();
    a.TsoInfo = {};
    a.MacSecInfo = {};
    a.IpSecInfo.NoOfSaToInit = 0;
    a.FiveTupleInfo.DeleteAll = FALSE;
    a.TimesyncInfo = {};
  }
};

// The body makes no call of its own, because opening the port in SetUp has already run the
// initialisation.
TEST_F(OffloadDefaultsTest, InitialisationWithTransmitAndReceiveSetsEveryDefault) {
  EXPECT_EQ(Seen(), (DefaultsSeen{true, true, true, true, true}));
}

TEST_F(OffloadDefaultsTest, EachDefaultRunsOnlyForASupportedOffload) {
  const struct {
    const char* name;
    UINT32 supported;
    DefaultsSeen seen;
  } cases[] = {
      {"T312", 0x0FFFE05D, {true, true, true, true, true}},
      {"T311", 0x0010205D, {true, false, false, false, false}},
      {"MACsec alone", HWX_OFFLOAD_MACSEC, {false, true, false, false, false}},
      {"tuple and time sync",
       HWX_OFFLOAD_TUPLE | HWX_OFFLOAD_TIMESYNC,
       {false, false, false, true, true}},
      {"none", 0, {false, false, false, false, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Opening the port has set all the defaults, and each row sets some again. Without this, a
    // default left from before would look as if the present row had set it.
    Forget();
    // Written straight into the adapter, so a row can use a mask that no generation reports, such
    // as MACsec alone.
    adapter().OffloadInfo.SupportedOffload = static_cast<HWX_OFFLOAD_CAPABILITIES>(c.supported);
    _HwxMerxInitOffloadDefaults(handle_);
    EXPECT_EQ(Seen(), c.seen);
  }
}

// ---------------------------------------------------------------------------
// Double VLAN and the VXLAN port.

TEST_F(OffloadTest, DoubleVlanWritesBothRegistersUnlessBothBitsAlreadyAgree) {
  const struct {
    const char* name;
    bool vlan, control;  // bits before
    BOOLEAN enable;
    size_t writes;  // to each register
  } cases[] = {
      {"on, both set", true, true, TRUE, 0},      {"on, only the DMA bit", true, false, TRUE, 1},
      {"on, only control", false, true, TRUE, 1}, {"on, none", false, false, TRUE, 1},
      {"off, none", false, false, FALSE, 0},      {"off, only the DMA bit", true, false, FALSE, 1},
      {"off, both set", true, true, FALSE, 1},
  };
  // The values found on the card, less the bit under test, are the base of each row, so the check
  // below can show that the other bits survive.
  const UINT32 dma = Reg(MERX_DMATXCTL) & ~MERX_DMATXCTL_GDV;
  const UINT32 control = Reg(MERX_CTRL_EXT) & ~MERX_CTRL_EXT_EXTENDED_VLAN;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Set(MERX_DMATXCTL, dma | (c.vlan ? MERX_DMATXCTL_GDV : 0));
    Set(MERX_CTRL_EXT, control | (c.control ? MERX_CTRL_EXT_EXTENDED_VLAN : 0));
    // Cleared only now, so that preparing the registers does not count towards the expected number
    // of writes.
    machine_.log().Clear();
    EXPECT_EQ(HwxEnableDoubleVlanTag(handle_, c.enable), HWX_STATUS_SUCCESS);
    EXPECT_EQ(Writes(MERX_DMATXCTL).size(), c.writes);
    EXPECT_EQ(Writes(MERX_CTRL_EXT).size(), c.writes);
    // A disable that writes must clear both bits, so the expected values are then the bare bases.
    const UINT32 vlanBit = c.enable ? MERX_DMATXCTL_GDV : 0;
    const UINT32 controlBit = c.enable ? MERX_CTRL_EXT_EXTENDED_VLAN : 0;
    if (c.writes != 0) {
      EXPECT_EQ(WritesTo({MERX_DMATXCTL, MERX_CTRL_EXT}),
                (std::vector<Write>{{MERX_DMATXCTL, dma | vlanBit},
                                    {MERX_CTRL_EXT, control | controlBit}}))
          << "the DMA register first, other bits kept";
    }
  }
}

TEST_F(OffloadTest, TheVxlanPortIsWrittenZeroExtended) {
  // All ones beforehand, so that an upper half left unwritten would show.
  Set(MERX_VXLANCTRL, 0xFFFFFFFF);
  EXPECT_EQ(_HwxT315ConfigureVxlanUdpPort(handle_, 4789), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Reg(MERX_VXLANCTRL), 4789u);
  // The largest port has its top bit set; sign extension on the way to 32 bits would give
  // 0xFFFFFFFF here.
  EXPECT_EQ(_HwxT315ConfigureVxlanUdpPort(handle_, 0xFFFF), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Reg(MERX_VXLANCTRL), 0xFFFFu);
}

// ---------------------------------------------------------------------------
// Tag headers.

TEST_F(OffloadTest, SiaUpdateWritesOnlyTheWordsThatChange) {
  const struct {
    const char* name;
    UINT32 low, high;
    std::vector<Write> writes;
  } cases[] = {
      {"unchanged", 0x00120000, 0x80000000, {}},
      {"low only", 0x00130000, 0x80000000, {{MERX_SIA_LOW, 0x00130000}}},
      {"high only", 0x00120000, 0x7FFFFFFF, {{MERX_SIA_HIGH, 0x7FFFFFFF}}},
      {"both", 0x00150000, 0x80000001, {{MERX_SIA_LOW, 0x00150000}, {MERX_SIA_HIGH, 0x80000001}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row starts from the same pair of values, since the row before may have changed them.
    Set(MERX_SIA_LOW, 0x00120000);
    Set(MERX_SIA_HIGH, 0x80000000);
    machine_.log().Clear();
    EXPECT_EQ(HwxUpdateSiaHeaderInfo(handle_, c.low, c.high), HWX_STATUS_SUCCESS);
    EXPECT_EQ(WritesTo({MERX_SIA_LOW, MERX_SIA_HIGH}), c.writes);
    // Read back as well, because a row with no writes must still end with the requested values in
    // the registers.
    EXPECT_EQ(Reg(MERX_SIA_LOW), c.low);
    EXPECT_EQ(Reg(MERX_SIA_HIGH), c.high);
  }
}

TEST_F(OffloadTest, HeaderReadBackNamesOneHeaderExactly) {
  // Six different values, so that a mix-up of headers or of low and high words cannot go
  // unnoticed.
  Set(MERX_CTS_L2_LOW, 0x21);
  Set(MERX_CTS_L2_HIGH, 0x22);
  Set(MERX_CTS_L3_LOW, 0x31);
  Set(MERX_CTS_L3_HIGH, 0x32);
  Set(MERX_SIA_LOW, 0x41);
  Set(MERX_SIA_HIGH, 0x42);
  const struct {
    const char* name;
    UINT32 offload;
    // What is expected depends on the header: the CTS ones give a skip value but leave the last
    // two outputs alone, and only SIA fills all five. Two headers at once match none of them, so
    // low and high become 0 and the rest stays untouched.
    std::array<UINT32, 5> out;  // low, high, skip, GRE, nibble
  } cases[] = {
      {"CTS layer 2", HWX_OFFLOAD_CTS_L2, {0x21, 0x22, 18, kUntouched, kUntouched}},
      {"CTS layer 3", HWX_OFFLOAD_CTS_L3, {0x31, 0x32, 19, kUntouched, kUntouched}},
      {"SIA", HWX_OFFLOAD_SIA, {0x41, 0x42, 18, 16, 17}},
      {"CTS layer 2 with SIA",
       HWX_OFFLOAD_CTS_L2 | HWX_OFFLOAD_SIA,
       {0, 0, kUntouched, kUntouched, kUntouched}},
      {"another offload", HWX_OFFLOAD_TSO, {0, 0, kUntouched, kUntouched, kUntouched}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::array<UINT32, 5> out;
    out.fill(kUntouched);
    EXPECT_EQ(_HwxMerxGetCtsSiaHeaderInfo(handle_, static_cast<HWX_OFFLOAD_CAPABILITIES>(c.offload),
                                          &out[0], &out[1], &out[2], &out[3], &out[4]),
              HWX_STATUS_SUCCESS);
    EXPECT_EQ(out, c.out);
    // Repeated with null for every output; the call must still succeed, so each pointer has to be
    // tested before it is written through.
    EXPECT_EQ(_HwxMerxGetCtsSiaHeaderInfo(handle_, static_cast<HWX_OFFLOAD_CAPABILITIES>(c.offload),
                                          nullptr, nullptr, nullptr, nullptr, nullptr),
              HWX_STATUS_SUCCESS)
        << "outputs not given are skipped";
  }
}

// The writes a header set-up makes after switching all three off, with the
// C library's generator seeded as the set-up finds it.
using ExpectedHeader = std::function<std::vector<Write>()>;

// The random field is r % 30 + 2, which lies between 2 and 31, placed at bit 18. With r = 31 it is
// 3, and the low word is 0xC0000. The draw happens when this function is called, so the caller
// must seed the generator just before.
std::vector<Write> CtsL2Writes() {
  const UINT32 r = std::rand();
  return {{MERX_CTS_L2_LOW, ((r % 30) + 2) << 18}, {MERX_CTS_L2_HIGH, 0x80008909}};
}
// Here the random field sits in the high word: r % 15 + 1 lies between 1 and 15 and starts at bit
// 19. With r = 16 it is 2, and the word is 0x80103263. The low word is always 1.
std::vector<Write> CtsL3Writes() {
  const UINT32 r = std::rand();
  return {{MERX_CTS_L3_LOW, 1}, {MERX_CTS_L3_HIGH, (((r % 15) + 1) << 19) | 0x3263 | 0x80000000}};
}
// Three draws in separate statements, because the order in which C++ evaluates the operands of one
// expression is not fixed. The first gives a field from 2 to 29 at bit 18, the second bit 16, the
// third bit 17. Draws of 30, 1 and 2 give 4 << 18 plus bit 16, or 0x110000.
std::vector<Write> SiaWrites() {
  const UINT32 r1 = std::rand();
  const UINT32 r2 = std::rand();
  const UINT32 r3 = std::rand();
  return {{MERX_SIA_LOW, (((r1 % 28) + 2) << 18) | ((r2 % 2) << 16) | ((r3 % 2) << 17)},
          {MERX_SIA_HIGH, 0x80000000}};
}
std::vector<Write> NoHeader() { return {}; }

// Whatever is requested, all three headers are switched off first. Of several requested, one is
// switched on, with either CTS header going before SIA. An enable value of 2 counts as off, since
// only TRUE itself enables.
TEST_F(OffloadTest, HeaderSetUpSwitchesAllOffThenTheFirstRequestedOnWithRandomFields) {
  const struct {
    const char* name;
    UINT32 offload;
    BOOLEAN enable;
    ExpectedHeader header;
  } cases[] = {
      {"off", HWX_OFFLOAD_CTS_L2, FALSE, NoHeader},
      {"enable other than TRUE", HWX_OFFLOAD_SIA, 2, NoHeader},
      {"CTS layer 2", HWX_OFFLOAD_CTS_L2, TRUE, CtsL2Writes},
      {"CTS layer 3", HWX_OFFLOAD_CTS_L3, TRUE, CtsL3Writes},
      {"SIA", HWX_OFFLOAD_SIA, TRUE, SiaWrites},
      {"CTS layer 2 and SIA", HWX_OFFLOAD_CTS_L2 | HWX_OFFLOAD_SIA, TRUE, CtsL2Writes},
      {"CTS layer 3 and SIA", HWX_OFFLOAD_CTS_L3 | HWX_OFFLOAD_SIA | HWX_OFFLOAD_TSO, TRUE,
       CtsL3Writes},
      {"no header", HWX_OFFLOAD_TSO, TRUE, NoHeader},
  };
  // The same value is expected whatever an earlier round left in the register, for example
  // 0x80008909. The off step therefore writes a fixed word and does not just clear the top bit of
  // the old one.
  const std::vector<Write> off = {
      {MERX_CTS_L2_HIGH, 0x7FFFFFFF}, {MERX_CTS_L3_HIGH, 0x7FFFFFFF}, {MERX_SIA_HIGH, 0x7FFFFFFF}};
  for (const auto& c : cases) {
    // Several seeds, so that fields drawn in another order would show.
    for (unsigned seed = 1; seed <= 8; ++seed) {
      SCOPED_TRACE(testing::Message() << c.name << ", seed " << seed);
      std::srand(seed);
      machine_.log().Clear();
      EXPECT_EQ(_HwxMerxEnableCtsSiaHeader(
                    handle_, static_cast<HWX_OFFLOAD_CAPABILITIES>(c.offload), c.enable),
                HWX_STATUS_SUCCESS);
      // Seeded again with the same number, so that the expected fields come from the very draws
      // the set-up made. Without it the generator would go on from where the set-up stopped.
      std::srand(seed);
      std::vector<Write> expected = off;
      for (const Write& write : c.header()) expected.push_back(write);
      // All six registers are watched, so a stray write to the low word of a header that was not
      // requested fails too.
      EXPECT_EQ(WritesTo({MERX_CTS_L2_LOW, MERX_CTS_L2_HIGH, MERX_CTS_L3_LOW, MERX_CTS_L3_HIGH,
                          MERX_SIA_LOW, MERX_SIA_HIGH}),
                expected);
    }
  }
}

// ---------------------------------------------------------------------------
// The CM tag.

TEST_F(OffloadTest, CmTagSetsAndClearsItsBitsAndIsRefusedOnlyWhenEnablingOnT311) {
  const struct {
    const char* name;
    HWX_MAC_TYPE type;
    BOOLEAN enable;
    HWX_STATUS status;
    // Enabling on T312 takes the transmit register from 0x80001234 to 0x000012FF: the top bit goes
    // and the low byte is filled. Disabling gives 0x00001200, with both cleared. The receive
    // register gets 0x8886 in its upper half with the low bit kept, and is not written at all when
    // disabling.
    UINT32 tx, rx;  // after, from 0x80001234 and 0x00000001
    size_t rxWrites;
  } cases[] = {
      {"T311 on", HWX_MAC_TYPE_MERX_T311, TRUE, HWX_STATUS_FEATURE_NOT_SUPPORTED, 0x80001234, 1, 0},
      {"T311 off", HWX_MAC_TYPE_MERX_T311, FALSE, HWX_STATUS_SUCCESS, 0x80001234, 1, 0},
      {"T312 on", HWX_MAC_TYPE_MERX_T312, TRUE, HWX_STATUS_SUCCESS, 0x000012FF, 0x88860001, 1},
      {"T312 off", HWX_MAC_TYPE_MERX_T312, FALSE, HWX_STATUS_SUCCESS, 0x00001200, 1, 0},
      {"T315 on", HWX_MAC_TYPE_MERX_T315, TRUE, HWX_STATUS_SUCCESS, 0x000012FF, 0x88860001, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The registers are prepared, and further down read back, under the T312 type; the row's own
    // type is in force only for the call under test.
    SetMacType(HWX_MAC_TYPE_MERX_T312);
    Set(MERX_CMTAG_TX, 0x80001234);
    Set(MERX_CMTAG_RX, 0x00000001);
    SetMacType(c.type);
    machine_.log().Clear();
    EXPECT_EQ(_HwxMerxSetupCmTagOffload(handle_, c.enable), c.status);
    // True for both T311 rows. Disabling there answers SUCCESS, but like the refusal it must leave
    // the registers alone.
    const bool refused = c.type == HWX_MAC_TYPE_MERX_T311;
    EXPECT_EQ(Writes(MERX_CMTAG_TX).size(), refused ? 0u : 1u);
    EXPECT_EQ(Writes(MERX_CMTAG_RX).size(), c.rxWrites);
    SetMacType(HWX_MAC_TYPE_MERX_T312);
    EXPECT_EQ(Reg(MERX_CMTAG_TX), c.tx);
    EXPECT_EQ(Reg(MERX_CMTAG_RX), c.rx);
  }
}

// ---------------------------------------------------------------------------
// DCB arbiters.

// The queue selections that reach the family, in order ('T' or 'R' and the
// queue), each forwarded to the family's own routine; a selection of
// failQueue answers failStatus instead.
struct Selection {
  char direction;
  UINT32 queue;
  bool operator==(const Selection&) const = default;
};
// Prints a selection in short form, such as T32 or R16, in the output of a failed comparison.
void PrintTo(const Selection& s, std::ostream* out) { *out << s.direction << s.queue; }

// Kept at namespace level because the recorders are plain functions called through the adapter's
// table, and its signature has no room for a pointer to the test. DcbTest::SetUp clears the list
// and the selection that is to fail.
std::vector<Selection> g_selections;
HWX_SET_CURRENT_TX_QUEUE g_tx = nullptr;
HWX_SET_CURRENT_RX_QUEUE g_rx = nullptr;
// An empty selection has a direction of zero, which neither recorder produces, so by default
// nothing is made to fail.
Selection g_fail{};
HWX_STATUS g_failStatus = HWX_STATUS_SUCCESS;

// By the time this runs the real selection has been made, since its status is an argument. A
// staged failure therefore changes only the answer, and the queue itself is set up as usual.
HWX_STATUS Answer(const Selection& selection, HWX_STATUS status) {
  g_selections.push_back(selection);
  return selection == g_fail ? g_failStatus : status;
}
// Stands in the adapter's table in place of the family's routine and passes the call on to it, so
// the driver still works on real queues.
HWX_STATUS RecordTx(HWX_ADAPTER_HANDLE handle, UINT32 queue) {
  return Answer({'T', queue}, g_tx(handle, queue));
}
HWX_STATUS RecordRx(HWX_ADAPTER_HANDLE handle, UINT32 queue) {
  return Answer({'R', queue}, g_rx(handle, queue));
}

// Only the bits in the mask are compared with the value; the others in the register may be
// anything.
struct BitExpectation {
  UINT32 offset, mask, value;
};

struct DcbCase {
  const char* name;
  // Called directly, so both generations' routines run on the same card without changing the
  // recorded MAC type.
  HWX_SET_HW_DCE_ARBITER_CONFIGURATION arbiter;
  // First queue of each of the eight classes, by user priority. On T312 the transmit groups shrink
  // from 32 queues to 16 and then 8, while the receive groups are 16 apart throughout. On T311
  // they are 4 and 8 apart.
  std::array<UINT32, 8> tx, rx;
  std::vector<BitExpectation> on, off;  // registers after enabling / disabling
  bool mapsPriorities;                  // writes 0x3020 and 0xC800
};

// Disabling is not the exact reverse of enabling. On T312 the MRQC and MTQC bits stay set, while
// the RTRPCS bit returns and both priority maps go back to 0.
const DcbCase kDcbCases[] = {
    {"T312 and later",
     _HwxMerxT312SetHwDcbArbiterConfiguration,
     {0, 32, 64, 80, 96, 104, 112, 120},
     {0, 16, 32, 48, 64, 80, 96, 112},
     {{MERX_RTRPCS, 0x40, 0},
      {MERX_MRQC, 0x2, 0x2},
      {MERX_MTQC, 0xD, 0xD},
      {MERX_RTRUP2TC, 0xFFFFFFFF, kUserPriorityMap},
      {MERX_RTTUP2TC, 0xFFFFFFFF, kUserPriorityMap}},
     {{MERX_RTRPCS, 0x40, 0x40},
      {MERX_MRQC, 0x2, 0x2},
      {MERX_MTQC, 0xD, 0xD},
      {MERX_RTRUP2TC, 0xFFFFFFFF, 0},
      {MERX_RTTUP2TC, 0xFFFFFFFF, 0}},
     true},
    {"T311",
     _HwxMerxT311SetHwDcbArbiterConfiguration,
     {0, 4, 8, 12, 16, 20, 24, 28},
     {0, 8, 16, 24, 32, 40, 48, 56},
     {{MERX_FCCFG, 0x40, 0}, {MERX_RUPPBMR_T311, 0x80000000, 0x80000000}},
     {{MERX_FCCFG, 0x40, 0x40}, {MERX_RUPPBMR_T311, 0x80000000, 0}},
     false},
};

// Puts the recorders into the function table for the length of one test. The selections still take
// effect, so the tests can check the queues as well as the order of calls.
class DcbTest : public OffloadTest {
 protected:
  void SetUp() override {
    // The port must be open first, since its function table is what gets changed here.
    OffloadTest::SetUp();
    HWX_NDI_FUNCTION_TABLE& table = adapter().NdiFunctions;
    // One step that installs the recorder and keeps the routine it replaces; the recorder calls
    // through that saved pointer, and TearDown needs it to put the table back.
    g_tx = std::exchange(table.HwxFuncSetCurrentTxQueue, RecordTx);
    g_rx = std::exchange(table.HwxFuncSetCurrentRxQueue, RecordRx);
    g_selections.clear();
    g_fail = {};
  }
  void TearDown() override {
    HWX_NDI_FUNCTION_TABLE& table = adapter().NdiFunctions;
    // The original routines go back before the base class closes the port, so the close does not
    // run through the recorders.
    table.HwxFuncSetCurrentTxQueue = g_tx;
    table.HwxFuncSetCurrentRxQueue = g_rx;
    OffloadTest::TearDown();
  }
  void ExpectBits(const std::vector<BitExpectation>& bits) {
    for (const BitExpectation& b : bits)
      EXPECT_EQ(Reg(b.offset) & b.mask, b.value) << std::hex << "register 0x" << b.offset;
  }
};

TEST_F(DcbTest, EnablingSelectsAQueuePairPerUserPriorityAndDisablingReturnsToQueueZero) {
  for (const DcbCase& c : kDcbCases) {
    SCOPED_TRACE(c.name);
    // Set to the opposite of what enabling must leave, so that a register the routine never
    // touches fails the check on its bits.
    Set(MERX_RTRPCS, 0x40);
    Set(MERX_FCCFG, 0x40);
    Set(MERX_RTRUP2TC, 0);
    Set(MERX_RTTUP2TC, 0);
    g_selections.clear();
    machine_.log().Clear();
    UINT32 priorities = 0;
    ASSERT_EQ(c.arbiter(handle_, TRUE, &priorities), HWX_STATUS_SUCCESS);
    EXPECT_EQ(priorities, 8u);
    std::vector<Selection> expected;
    // Transmit and receive selections alternate, one pair for each priority. For T312 the list
    // starts T0, R0, T32, R16.
    for (size_t i = 0; i < 8; ++i) {
      expected.push_back({'T', c.tx[i]});
      expected.push_back({'R', c.rx[i]});
    }
    EXPECT_EQ(g_selections, expected);
    // The last pair selected stays the current one: transmit queue 120 and receive queue 112 on
    // T312.
    EXPECT_EQ(HwxGetCurrentTxQueue(handle_), c.tx[7]);
    EXPECT_EQ(HwxGetCurrentRxQueue(handle_), c.rx[7]);
    for (size_t i = 0; i < 8; ++i) {
      // Selecting a queue must also bring it up, so all eight of each direction are checked and
      // not only the current pair.
      EXPECT_TRUE(HwxIsQueueEnabled(handle_, c.tx[i], TRUE)) << "transmit queue " << c.tx[i];
      EXPECT_NE(rx(handle_, c.rx[i]).RxDescVirtual, nullptr) << "receive queue " << c.rx[i];
    }
    EXPECT_EQ(merx(handle_).TxFifoCfg, MERX_TX_8_FIFO);
    EXPECT_EQ(merx(handle_).RxFifoCfg, MERX_RX_8_FIFO);
    EXPECT_EQ(HwxGetTxDescriptorType(handle_), HWX_DESC_LEGACY);
    EXPECT_EQ(HwxGetRxDescriptorType(handle_), HWX_DESC_ADVANCED);
    ExpectBits(c.on);
    // The map is expected to be written once on T312 and not at all on T311; the log was cleared
    // after the registers were prepared.
    EXPECT_EQ(Writes(MERX_RTRUP2TC).size(), c.mapsPriorities ? 1u : 0u);

    g_selections.clear();
    priorities = 0;
    ASSERT_EQ(c.arbiter(handle_, FALSE, &priorities), HWX_STATUS_SUCCESS);
    EXPECT_EQ(priorities, 8u);
    // Disabling selects a single pair. It does not walk through the eight queues again.
    EXPECT_EQ(g_selections, (std::vector<Selection>{{'T', 0}, {'R', 0}}));
    EXPECT_EQ(merx(handle_).TxFifoCfg, MERX_TX_SINGLE_FIFO);
    EXPECT_EQ(merx(handle_).RxFifoCfg, MERX_RX_SINGLE_FIFO);
    EXPECT_EQ(HwxGetTxDescriptorType(handle_), HWX_DESC_LEGACY) << "descriptor types stay";
    EXPECT_EQ(HwxGetRxDescriptorType(handle_), HWX_DESC_ADVANCED);
    // Checked on the last receive queue, the one that was current when the arbiter was disabled.
    EXPECT_EQ(rx(handle_, c.rx[7]).RxDescVirtual, nullptr) << "receive resources freed";
    EXPECT_NE(rx(handle_, 0).RxDescVirtual, nullptr) << "receive queue 0 selected again";
    ExpectBits(c.off);
  }
}

// Each receive selection overwrites the status, and the transmit statuses are not passed on. A
// failure of R112, the eighth, is therefore reported, while the failures of R96 and T120 are lost
// and the answer is SUCCESS.
TEST_F(DcbTest, TheResultIsTheLastReceiveSelectionsStatus) {
  const struct {
    const char* name;
    Selection fail;
    HWX_STATUS status;
  } cases[] = {
      {"last receive queue fails", {'R', 112}, HWX_STATUS_RESOURCE_ALLOCATION_FAILED},
      {"an earlier receive queue fails", {'R', 96}, HWX_STATUS_SUCCESS},
      {"the last transmit queue fails", {'T', 120}, HWX_STATUS_SUCCESS},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    g_fail = c.fail;
    g_failStatus = HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
    g_selections.clear();
    UINT32 priorities = 0;
    EXPECT_EQ(_HwxMerxT312SetHwDcbArbiterConfiguration(handle_, TRUE, &priorities), c.status);
    // Eight pairs make 16 selections: a failure does not end the loop early.
    EXPECT_EQ(g_selections.size(), 16u) << "every selection made";
  }
}

// ---------------------------------------------------------------------------
// The packet context.

TEST_F(OffloadTest, OnlyAChangeBesidesTypePayloadAndFlagAsksForANewContext) {
  // Records built and copied as bytes: their padding takes part in the
  // comparison.
  HWX_PACKET_CONTEXT_INFO base;
  // Zeroes the padding as well. Brace initialisation or plain assignment need not do so, and
  // differing padding bytes would make equal records look changed.
  std::memset(&base, 0, sizeof base);
  base.PacketType = 0x13;
  base.MacLength = 14;
  base.IpHeaderLength = 20;
  base.L4HeaderLength = 20;
  base.Mss = 1460;
  base.PayLength = 3000;
  const struct {
    const char* name;
    // Changes one field of a copy of the base record, so each row shows the effect of that field
    // alone.
    std::function<void(HWX_PACKET_CONTEXT_INFO&)> change;
    BOOLEAN flag;     // the caller's UpdatedContext
    BOOLEAN updated;  // the stored one
  } cases[] = {
      {"nothing", [](HWX_PACKET_CONTEXT_INFO&) {}, FALSE, FALSE},
      {"nothing, flag set", [](HWX_PACKET_CONTEXT_INFO&) {}, TRUE, TRUE},
      {"payload length", [](HWX_PACKET_CONTEXT_INFO& p) { p.PayLength = 100; }, FALSE, FALSE},
      {"packet type", [](HWX_PACKET_CONTEXT_INFO& p) { p.PacketType = 0x23; }, FALSE, FALSE},
      {"MSS", [](HWX_PACKET_CONTEXT_INFO& p) { p.Mss = 536; }, FALSE, TRUE},
      {"MAC length", [](HWX_PACKET_CONTEXT_INFO& p) { p.MacLength = 18; }, FALSE, TRUE},
      {"tunnel length", [](HWX_PACKET_CONTEXT_INFO& p) { p.TunnelLength = 8; }, FALSE, TRUE},
      {"last field", [](HWX_PACKET_CONTEXT_INFO& p) { p.FabricTagEnabled = TRUE; }, FALSE, TRUE},
  };
  // A new context is needed when something changes besides the packet type, the payload length and
  // the flag. A flag the caller has set is kept even if nothing changed, as the second row shows.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HWX_PACKET_CONTEXT_INFO first;
    std::memcpy(&first, &base, sizeof first);
    // Stores the base record, so that the second call is compared with it and not with what the
    // row before left. Whether this first call asks for a new context depends on that earlier
    // record and is not checked.
    ASSERT_EQ(HwxUpdatePacketContextInfo(handle_, &first), HWX_STATUS_SUCCESS);
    HWX_PACKET_CONTEXT_INFO next;
    std::memcpy(&next, &base, sizeof next);
    c.change(next);
    // Set after the change, so that the row's flag holds whatever the change did.
    next.UpdatedContext = c.flag;
    ASSERT_EQ(HwxUpdatePacketContextInfo(handle_, &next), HWX_STATUS_SUCCESS);
    const HWX_PACKET_CONTEXT_INFO& now = adapter().PacketContextInfo;
    EXPECT_EQ(now.UpdatedContext, c.updated);
    HWX_PACKET_CONTEXT_INFO expected;
    std::memcpy(&expected, &next, sizeof expected);
    // The stored record must be the caller's byte for byte, apart from the flag. That includes the
    // payload length and packet type, which are stored even when they cause no new context.
    expected.UpdatedContext = c.updated;
    EXPECT_EQ(std::memcmp(&now, &expected, sizeof expected), 0) << "the caller's record stored";
  }
}

}  // namespace
}  // namespace offloads
}  // namespace datapathtest
