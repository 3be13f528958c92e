// Link settings, state, reset and change, the link modes over AUTOC and
// AUTOC2, the pause time and the adapter start of the 10G family, on the
// simulated card through the real module.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "adapters_i.h"
#include "datapathtest.h"
#include "hwx/hwxdebug.h"
#include "hwxsim/t312traffic.h"
#include "module3/merx_link_i.h"
#include "module3/merx_regs.h"
#include "module3/merx_t315.h"
#include "module3/merx_t315em_phy.h"
#include "module3/module3.h"

namespace datapathtest {
namespace {

// Adds two shortcuts to the port fixture: the last value written to a register, and the link state
// with its status already checked.
class LinkTest : public PortTest {
 protected:
  // The last value written to a register of port 0 since the log was
  // cleared; nothing written gives ~0.
  uint64_t LastWrite(uint64_t offset) {
    const std::vector<hwxsim::Operation> writes = Writes(offset);
    // The sentinel has all 64 bits set, which no 32-bit register value can equal, so "not written"
    // stays distinct from a write of 0.
    return writes.empty() ? ~uint64_t{0} : writes.back().value;
  }
  // The structure starts zeroed and a failing call is recorded without ending the test, so the
  // caller always gets a defined state.
  HWX_LINK_STATE State() {
    HWX_LINK_STATE state{};
    EXPECT_EQ(HwxGetLinkState(handle_, &state), HWX_STATUS_SUCCESS);
    return state;
  }
};

// ---------------------------------------------------------------------------
// Link state over cables.

struct FarEndCase {
  // What the far end offers and what the port must then report. A pulled cable has to give no
  // speed as well as no link.
  const char* name;
  uint32_t partnerSpeeds;  // 0: the cable pulled
  BOOLEAN up;
  HWX_SPEED_DUPLEX speed;
};
// Makes GoogleTest name the case in its messages instead of dumping the bytes of the structure.
void PrintTo(const FarEndCase& c, std::ostream* os) { *os << c.name; }

class FarEndTest : public LinkTest, public ::testing::WithParamInterface<FarEndCase> {};

TEST_P(FarEndTest, LinkStateReportsTheSpeedTheFarEndAllows) {
  hwxsim::T312Config config = CardConfig();
  // The far end's speeds belong to the card's configuration and must be set before Open0 builds
  // it.
  config.link.partnerSpeeds = GetParam().partnerSpeeds;
  config.modules[0] = SrModule(true);
  Open0(config);
  // The link needs simulated time to come up. Reading the state right after opening could still
  // find it down.
  Wait(50);
  const HWX_LINK_STATE state = State();
  EXPECT_EQ(state.Size, sizeof(HWX_LINK_STATE));
  EXPECT_EQ(state.LinkEstablished, GetParam().up);
  EXPECT_EQ(state.MediaPresent, GetParam().up);
  EXPECT_EQ(state.LinkSpeedDuplex, GetParam().speed);
  EXPECT_EQ(state.MediaType, HWX_MEDIA_TYPE_FIBER);
  EXPECT_EQ(state.LoopbackMode, HWX_LOOPBACK_MODE_NONE);
  // The state reports the flow control the settings advertise, even for the pulled cable, where
  // there is no partner to agree with.
  EXPECT_EQ(state.LinkFlowControl, adapter().LinkSettings.AutoNegAdvertisedFlowControl);
}

// A partner offering both speeds gets 10 Gb/s, so the faster common speed wins, and 1 Gb/s results
// when it is the sole offer.
constexpr FarEndCase kFarEnds[] = {
    {"TenGigabit", hwxsim::t312::kSpeed10G | hwxsim::t312::kSpeed1G, TRUE,
     HWX_SPEED_DUPLEX_10GB_FULL},
    {"OneGigabitOnly", hwxsim::t312::kSpeed1G, TRUE, HWX_SPEED_DUPLEX_1000_FULL},
    {"Pulled", 0, FALSE, HWX_SPEED_DUPLEX_NONE},
};
INSTANTIATE_TEST_SUITE_P(Cables, FarEndTest, ::testing::ValuesIn(kFarEnds),
                         [](const auto& info) { return std::string(info.param.name); });

// Two ports of the same card are cabled together. Both are opened, and the handle of the second is
// not used again.
TEST_F(LinkTest, LinkChangeIsReportedOnceAfterACableIsPulled) {
  Build();
  handle_ = Open(0);
  HWX_ADAPTER_HANDLE other = Open(1);
  model().Connect(0, model(), 1);
  Wait(50);
  ASSERT_TRUE(State().LinkEstablished);
  // The answer is ignored on purpose. This call uses up the change from the link coming up, so
  // that the next one must say no and the pulled cable is the sole source of a later yes.
  HwxHasLinkChanged(handle_);  // the link-up change
  EXPECT_FALSE(HwxHasLinkChanged(handle_));
  model().PullCable(0);
  Wait(10);
  EXPECT_TRUE(HwxHasLinkChanged(handle_));
  EXPECT_FALSE(HwxHasLinkChanged(handle_)) << "reading the cause cleared it";
  EXPECT_FALSE(State().LinkEstablished);
  (void)other;
}

// ---------------------------------------------------------------------------
// Link reset.

TEST_F(LinkTest, RejectedSettingsAnswerOneKeepTheStoredSettingsAndStillReport) {
  Open0();
  // A copy taken before any attempt, used both as the base of each rejected request and as the
  // reference for what must still be stored afterwards.
  const HWX_LINK_SETTINGS before = adapter().LinkSettings;
  // A speed field that a case does not exercise is set to INVALID: the forced speed when
  // auto-negotiation is on, the advertised speed when it is off.
  struct Rejected {
    const char* name;
    BOOLEAN autoneg;
    HWX_SPEED_DUPLEX advertised;
    HWX_SPEED_DUPLEX forced;
  };
  const Rejected cases[] = {
      {"forced speed not used", FALSE, HWX_SPEED_DUPLEX_INVALID, HWX_SPEED_DUPLEX_INVALID},
      {"forced speed beyond the port", FALSE, HWX_SPEED_DUPLEX_INVALID, HWX_SPEED_DUPLEX_5GB_FULL},
      {"advertised speed beyond the port", TRUE, HWX_SPEED_DUPLEX_40GB_FULL,
       HWX_SPEED_DUPLEX_INVALID},
  };
  for (const Rejected& c : cases) {
    SCOPED_TRACE(c.name);
    HWX_LINK_SETTINGS settings = before;
    settings.AutoNegEnabled = c.autoneg;
    settings.AutoNegAdvertisedSpeedDuplex = c.advertised;
    settings.ForcedSpeedDuplex = c.forced;
    // The bad speed travels with a flow control that must not be stored either, so the settings
    // are taken over as a whole or not at all.
    settings.AutoNegAdvertisedFlowControl = static_cast<HWX_FLOW_CONTROL>(3);
    HWX_LINK_STATE state{};
    EXPECT_EQ(HwxResetLink(handle_, &settings, &state), HWX_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(state.Size, sizeof(HWX_LINK_STATE)) << "the state is still filled";
    HWX_LINK_SETTINGS stored{};
    ASSERT_EQ(HwxGetLinkSettings(handle_, &stored), HWX_STATUS_SUCCESS);
    // Comparing bytes covers the whole structure, including fields this test doesn't name.
    EXPECT_EQ(std::memcmp(&stored, &before, sizeof stored), 0) << "the settings are unchanged";
    EXPECT_EQ(state.LinkFlowControl, before.AutoNegAdvertisedFlowControl);
  }
  HWX_LINK_STATE state{};
  // Null settings mean the stored ones. Success here shows that the refused requests left nothing
  // behind that would make a later reset fail.
  EXPECT_EQ(HwxResetLink(handle_, nullptr, &state), HWX_STATUS_SUCCESS)
      << "a later reset with the stored settings runs";
}

TEST_F(LinkTest, ResetWithoutSettingsUsesTheStoredOnesAndReportsTheState) {
  Open0();
  model().Plug(0);
  HWX_LINK_SETTINGS settings = adapter().LinkSettings;
  settings.AutoNegAdvertisedFlowControl = static_cast<HWX_FLOW_CONTROL>(3);
  // The first reset stores the changed settings and passes no state, which is allowed. The second
  // does the reverse and must find the flow control of 3 in the stored copy.
  ASSERT_EQ(HwxResetLink(handle_, &settings, nullptr), HWX_STATUS_SUCCESS);
  Wait(50);
  HWX_LINK_STATE state{};
  EXPECT_EQ(HwxResetLink(handle_, nullptr, &state), HWX_STATUS_SUCCESS);
  EXPECT_EQ(state.LinkFlowControl, 3u);
  HWX_LINK_SETTINGS stored{};
  ASSERT_EQ(HwxGetLinkSettings(handle_, &stored), HWX_STATUS_SUCCESS);
  EXPECT_EQ(std::memcmp(&stored, &settings, sizeof stored), 0);
  // The second reset must bring the link up again, so the state is read after another wait.
  Wait(50);
  EXPECT_TRUE(State().LinkEstablished);
}

TEST_F(LinkTest, FirstGenerationLinkResetWaits150Milliseconds) {
  Open0();
  // Only the adapter's type changes, and the simulated card underneath stays what it was. For that
  // reason the result of the reset is ignored and just its duration is checked.
  adapter().HwxMacType = HWX_MAC_TYPE_MERX_T311;
  const UINT64 start = Now();
  HwxResetLink(handle_, nullptr, nullptr);
  // The clock counts nanoseconds, so this is 150 ms of simulated time. It is a lower bound, and a
  // longer reset passes too.
  EXPECT_GE(Now() - start, 150'000'000u);
}

// ---------------------------------------------------------------------------
// Types.

// A port that reports 5 Gb/s (a later generation's speed the card does not
// run): the MAC's link check is stood in for.
MERX_STATUS FiveGigabitLink(merx_hw*, merx_link_speed* speed, bool* up, bool) {
  *speed = MERX_LINK_SPEED_5GB_FULL;
  *up = true;
  return MERX_SUCCESS;
}

TEST_F(LinkTest, AFiveGigabitLinkReportsFiveGigabitFull) {
  Open0();
  // Must come after Open0, since opening is what fills in the table of operations.
  hw().mac.ops.check_link = FiveGigabitLink;
  const HWX_LINK_STATE state = State();
  EXPECT_TRUE(state.LinkEstablished);
  EXPECT_EQ(state.LinkSpeedDuplex, HWX_SPEED_DUPLEX_5GB_FULL);
}

TEST_F(LinkTest, AnEmptyCageHasPhysicalLayerZero) {
  hwxsim::T312Config config = CardConfig();
  config.modules = {};
  Open0(config);
  // A value other than 0, so that the 0 expected below must have been written by the call.
  HWX_PHYSICAL_LAYER_TYPE type = static_cast<HWX_PHYSICAL_LAYER_TYPE>(0x55);
  EXPECT_EQ(HwxGetSupportedPhysicalLayerType(handle_, &type), HWX_STATUS_SUCCESS);
  EXPECT_EQ(type, 0u);
  EXPECT_EQ(HwxGetSfpType(handle_), HWX_SFP_TYPE_NOT_PRESENT);
}

TEST_F(LinkTest, ModuleKindsFollowTheSharedCodesTypes) {
  Open0();
  // Left the shared code's module type, right the kind the library reports. The core0 and core1
  // variants listed here differ in type but not in how they are grouped: copper or fibre decides.
  const std::pair<merx_sfp_type, HWX_SFP_TYPE> kinds[] = {
      {merx_sfp_type_da_cu, HWX_SFP_TYPE_CU},
      {merx_sfp_type_sr, HWX_SFP_TYPE_FIBER},
      {merx_sfp_type_da_act_lmt_core1, HWX_SFP_TYPE_CU},
      {merx_sfp_type_1g_cu_core0, HWX_SFP_TYPE_CU},
      {merx_sfp_type_1g_lx_core1, HWX_SFP_TYPE_FIBER},
      {merx_sfp_type_er_core1, HWX_SFP_TYPE_FIBER},
      {merx_sfp_type_not_present, HWX_SFP_TYPE_NOT_PRESENT},
      {merx_sfp_type_unknown, HWX_SFP_TYPE_UNKNOWN},
      {static_cast<merx_sfp_type>(17), HWX_SFP_TYPE_UNKNOWN},
  };
  for (const auto& [shared, kind] : kinds) {
    // Sets the field directly, without a module behind it. What is tested is the translation, not
    // the detection of modules.
    hw().phy.sfp_type = shared;
    EXPECT_EQ(HwxGetSfpType(handle_), kind) << shared;
  }
}

// ---------------------------------------------------------------------------
// Link modes.

struct ModeWrite {
  HWX_LINK_MODE mode;
  UINT32 autoc;   // from 0xE380
  UINT32 autoc2;  // from 0x30000
  const char* name;  // as the library names the mode
};
// AUTOC starts with field 7, both 10 Gb/s parallel bits and the 1 Gb/s bit
// set, AUTOC2 with both serial bits set, so that every clear shows.
constexpr UINT32 kStartAutoc = 0xE380;
constexpr UINT32 kStartAutoc2 = 0x30000;
// Bits 13 to 15 of AUTOC hold the field and bits 7 to 9 the speed bits. Mode 6 turns 0xE380 into
// 0x2200: field 1, both parallel bits cleared, the 1 Gb/s bit kept. Modes 16, 17 and 18 give the
// same AUTOC, 0x6380, and differ just in the AUTOC2 bits: 0x20000, 0 and 0x10000. Reading a mode
// back therefore needs both registers.
constexpr ModeWrite kT312Writes[] = {
    {6, 0x2200, 0x30000, "XAUI 10gb No AN"},
    {7, 0x2300, 0x30000, "CX4 10gb No AN"},
    {12, 0x2280, 0x30000, "KX4 10gb No AN"},
    {14, 0x0180, 0x30000, "SFI 1gb"},
    {15, 0x4180, 0x30000, "SFI 1gb with Clause 37 AN"},
    {16, 0x6380, 0x20000, "SFI 10gb Serial No Backplane AN"},
    {17, 0x6380, 0x00000, "KR 10gb Serial No Backplane AN"},
    {18, 0x6380, 0x10000, "XFI 10gb Serial No Backplane AN"},
    {19, 0x8280, 0x00000, "KR/KX4/KX 1gb/10gb No 1gb AN"},
    {20, 0xC280, 0x00000, "KR/KX4/KX with Clause 37 1gb AN"},
    {21, 0xE280, 0x00000, "KR/KX4/KX/SGMII 100mb/1gb/10gb"},
    {22, 0xA380, 0x30000, "SGMII KX 100mb/1gb"},
    {23, 0xA180, 0x30000, "SGMII SFI 100mb/1gb"},
    {24, 0x0380, 0x30000, "KX/BX 1gb"},
    {25, 0x4380, 0x30000, "KX/BX 1gb with Clause 37 AN"},
};
// The AUTOC2 column is not used for this generation and stays 0. The space at the end of the name
// of mode 9 is part of the expected string.
constexpr ModeWrite kT311Writes[] = {
    {6, 0x2200, 0, "XAUI 10gb No AN"}, {7, 0x2300, 0, "CX4 10gb No AN"},
    {8, 0x8280, 0, "KX/KX4 1gb/10gb"}, {9, 0xC280, 0, "KX/KX4 1g/10g with Clause 37 1gb AN "},
    {10, 0x0180, 0, "BX 1gb"},         {11, 0x4180, 0, "BX 1gb with Clause 37 AN"},
    {12, 0x2280, 0, "KX4 10gb No AN"}, {13, 0x0380, 0, "KX 1gb"},
};

class LinkModeTest : public LinkTest {
 protected:
  // Gives each mode the same starting point. With the stored flag cleared, HwxSetLinkMode works
  // from the registers set here and not from copies an earlier mode left. Clearing the log last
  // keeps these set-up writes out of LastWrite.
  void StartFrom(HWX_MAC_TYPE type) {
    adapter().HwxMacType = type;
    hw().mac.orig_link_settings_stored = false;
    SetRegister(handle_, MERX_AUTOC, kStartAutoc);
    SetRegister(handle_, MERX_AUTOC2, kStartAutoc2);
    machine_.log().Clear();
  }
};

TEST_F(LinkModeTest, EveryT312ModeWritesItsRegistersAndReadsBack) {
  Open0();
  for (const ModeWrite& w : kT312Writes) {
    SCOPED_TRACE(w.mode);
    StartFrom(HWX_MAC_TYPE_MERX_T312);
    ASSERT_EQ(HwxSetLinkMode(handle_, w.mode), HWX_STATUS_SUCCESS);
    // The write carries the restart bit so that the new mode takes effect, while orig_autoc keeps
    // the value without it. A copy with the bit would carry the restart into later changes.
    EXPECT_EQ(LastWrite(MERX_AUTOC), w.autoc | MERX_AUTOC_AN_RESTART);
    EXPECT_EQ(LastWrite(MERX_AUTOC2), w.autoc2);
    EXPECT_EQ(hw().mac.orig_autoc, w.autoc);
    EXPECT_EQ(hw().mac.orig_autoc2, w.autoc2);
    EXPECT_TRUE(hw().mac.orig_link_settings_stored);
    // Puts the plain values in the registers, without the restart bit, so that the mode is read
    // back from exactly what the table lists.
    SetRegister(handle_, MERX_AUTOC, w.autoc);
    SetRegister(handle_, MERX_AUTOC2, w.autoc2);
    EXPECT_EQ(HwxGetLinkMode(handle_), w.mode);
    EXPECT_STREQ(HwxGetLinkModeString(w.mode), w.name);
  }
}

TEST_F(LinkModeTest, EveryT311ModeWritesAutocAndReadsBack) {
  Open0();
  for (const ModeWrite& w : kT311Writes) {
    SCOPED_TRACE(w.mode);
    StartFrom(HWX_MAC_TYPE_MERX_T311);
    // Writes AUTOC alone: the sentinel below confirms that no write to AUTOC2 was logged.
    ASSERT_EQ(HwxSetLinkMode(handle_, w.mode), HWX_STATUS_SUCCESS);
    EXPECT_EQ(LastWrite(MERX_AUTOC), w.autoc | MERX_AUTOC_AN_RESTART);
    EXPECT_EQ(LastWrite(MERX_AUTOC2), ~uint64_t{0}) << "the first generation has no AUTOC2 copy";
    EXPECT_EQ(hw().mac.orig_autoc, w.autoc);
    SetRegister(handle_, MERX_AUTOC, w.autoc);
    EXPECT_EQ(HwxGetLinkMode(handle_), w.mode);
    EXPECT_STREQ(HwxGetLinkModeString(w.mode), w.name);
  }
}

TEST_F(LinkModeTest, LaterChangesStartFromTheStoredCopies) {
  Open0();
  StartFrom(HWX_MAC_TYPE_MERX_T312);
  // Leaves 0x6380 and 0x20000 in the stored copies. Both registers are then zeroed, so copies and
  // registers disagree and the next write shows which of them was used.
  ASSERT_EQ(HwxSetLinkMode(handle_, 16), HWX_STATUS_SUCCESS);
  SetRegister(handle_, MERX_AUTOC, 0);
  SetRegister(handle_, MERX_AUTOC2, 0);
  machine_.log().Clear();
  ASSERT_EQ(HwxSetLinkMode(handle_, 22), HWX_STATUS_SUCCESS);
  EXPECT_EQ(LastWrite(MERX_AUTOC), 0xA380u | MERX_AUTOC_AN_RESTART) << "from 0x6380, not 0";
  // Mode 22 doesn't touch the AUTOC2 bits, so the value of mode 16 stays. The table lists 0x30000
  // for mode 22 because there it starts from 0x30000.
  EXPECT_EQ(LastWrite(MERX_AUTOC2), 0x20000u);
}

TEST_F(LinkModeTest, AnUnlistedModeWritesFieldZeroAndIsNotRefused) {
  Open0();
  StartFrom(HWX_MAC_TYPE_MERX_T312);
  // The device API refuses modes the family does not list; the family's
  // own operation does not.
  EXPECT_EQ(_HwxMerxSetLinkMode(handle_, 99), HWX_STATUS_SUCCESS);
  EXPECT_EQ(LastWrite(MERX_AUTOC), 0x0380u | MERX_AUTOC_AN_RESTART);
  EXPECT_EQ(LastWrite(MERX_AUTOC2), kStartAutoc2);
}

TEST_F(LinkModeTest, ReadingsThatMatchNoModeAnswerTheProvisionalOrUnknown) {
  Open0();
  adapter().HwxMacType = HWX_MAC_TYPE_MERX_T312;
  // Mode 12 is listed as 0x2280, but this reading lacks the 0x200 bit. It is still answered with
  // 12.
  SetRegister(handle_, MERX_AUTOC, 0x2080);
  EXPECT_EQ(HwxGetLinkMode(handle_), 12u) << "field 1 with P = 0x80";
  // Field 4 with none of the speed bits fits no mode and gives 0, which the name lookup turns into
  // "Unknown".
  SetRegister(handle_, MERX_AUTOC, 0x8000);
  EXPECT_EQ(_HwxMerxGetLinkMode(handle_), 0u);
  EXPECT_STREQ(HwxGetLinkModeString(0), "Unknown");
}

TEST_F(LinkModeTest, SupportedModesAreListedByGeneration) {
  Open0();
  std::vector<HWX_LINK_MODE> modes(128);
  // The count goes in as the room in the array and comes out as the number of modes written. 15 is
  // exactly what T312 needs, so no spare room hides an error at the limit.
  UINT32 count = 15;
  ASSERT_EQ(HwxGetSupportedLinkModes(handle_, modes.data(), &count), HWX_STATUS_SUCCESS);
  EXPECT_EQ(std::vector<HWX_LINK_MODE>(modes.begin(), modes.begin() + count),
            (std::vector<HWX_LINK_MODE>{6, 7, 22, 23, 24, 25, 14, 15, 16, 17, 18, 19, 20, 21, 12}));
  EXPECT_STREQ(HwxGetLinkModeString(16), "SFI 10gb Serial No Backplane AN");
  adapter().HwxMacType = HWX_MAC_TYPE_MERX_T311;
  count = 8;
  ASSERT_EQ(HwxGetSupportedLinkModes(handle_, modes.data(), &count), HWX_STATUS_SUCCESS);
  EXPECT_EQ(std::vector<HWX_LINK_MODE>(modes.begin(), modes.begin() + count),
            (std::vector<HWX_LINK_MODE>{6, 7, 8, 9, 10, 11, 12, 13}));
  EXPECT_STREQ(HwxGetLinkModeString(9), "KX/KX4 1g/10g with Clause 37 1gb AN ");
  // This type has no list. The call must refuse it and leave the count at 0.
  adapter().HwxMacType = HWX_MAC_TYPE_MERX_T314;
  count = 0;
  EXPECT_EQ(HwxGetSupportedLinkModes(handle_, modes.data(), &count),
            HWX_STATUS_FEATURE_NOT_SUPPORTED);
  EXPECT_EQ(count, 0u);
}

// ---------------------------------------------------------------------------
// Pause time.

TEST_F(LinkTest, PauseTimeSetsTheCurrentQueuesHalfAndKeepsTheOther) {
  Open0();
  // Two queues share a register: its address is 0x3200 + queue / 2 * 4, so queue 7 uses 0x320C.
  // Even queues have the low half and odd ones the high half.
  const std::pair<UINT32, UINT32> queues[] = {{0, 0x3200}, {1, 0x3200}, {2, 0x3204}, {7, 0x320C}};
  for (const auto& [queue, reg] : queues) {
    SCOPED_TRACE(queue);
    // Different digits in the two halves show which of them changed: queue 0 gives 0x1234ABCD and
    // queue 1 gives 0xABCD5678.
    SetRegister(handle_, reg, 0x12345678);
    // The calls take no queue argument. Both setting and getting work on the queue selected here.
    merx(handle_).CurrentTxQueue = queue;
    ASSERT_EQ(HwxSetFlowControlPauseTime(handle_, 0xABCD), HWX_STATUS_SUCCESS);
    EXPECT_EQ(Register(handle_, reg), queue % 2 == 0 ? 0x1234ABCDu : 0xABCD5678u);
    UINT32 time = 0;
    ASSERT_EQ(HwxGetFlowControlPauseTime(handle_, &time), HWX_STATUS_SUCCESS);
    EXPECT_EQ(time, 0xABCDu);
  }
  EXPECT_EQ(HwxGetFlowControlPauseTime(handle_, nullptr), HWX_STATUS_INVALID_PARAMETER);
}

// ---------------------------------------------------------------------------
// Start.

TEST_F(LinkTest, StartProgramsRingsAndDefaultsForTransmitAndReceive) {
  Open0();
  // Open0 leaves the adapter running, and a running adapter returns from the start at once.
  // Marking it stopped makes the whole start run.
  hw().adapter_stopped = true;
  HwxEnableDebugPrint(HWX_DEBUG_MASK_PHY);
  ASSERT_EQ(HwxStartAdapter(handle_), HWX_STATUS_SUCCESS);
  ASSERT_NE(tx(handle_, 0).TxDescVirtual, nullptr);
  ASSERT_NE(rx(handle_, 0).RxDescVirtual, nullptr);
  // The base register holds the low 32 bits of the ring's physical address, hence the cast.
  EXPECT_EQ(Register(handle_, MERX_TDBAL(0)), static_cast<UINT32>(tx(handle_, 0).TxDescPhysical));
  EXPECT_EQ(Register(handle_, MERX_RDBAL(0)), static_cast<UINT32>(rx(handle_, 0).RxDescPhysical));
  // The whole text is compared, so the order counts as well: rings first, then the defaults.
  EXPECT_EQ(Messages(HWX_DEBUG_MASK_PHY),
            "Setting up tx/rx resources and programming HW descriptor ring locations\n"
            "Setup tx and rx defaults\n");
  // A running adapter answers at once.
  machine_.log().Clear();
  // The first start must have cleared adapter_stopped, otherwise this call would program the
  // registers a second time and the log would not be empty.
  ASSERT_EQ(HwxStartAdapter(handle_), HWX_STATUS_SUCCESS);
  EXPECT_TRUE(machine_.log().Select("mmio-write").empty());
}

TEST_F(LinkTest, StartWithoutTransmitAndReceiveSkipsTheRegisterSetUp) {
  Open0();
  hw().adapter_stopped = true;
  // Takes the transmit and receive flags away after opening, so the start succeeds but leaves the
  // ring registers alone.
  adapter().InitFlags &= ~kFullInit;
  HwxEnableDebugPrint(HWX_DEBUG_MASK_PHY);
  ASSERT_EQ(HwxStartAdapter(handle_), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Messages(HWX_DEBUG_MASK_PHY), "Skipping TX/RX register setup.\n");
}

TEST_F(LinkTest, StartReportsAFailedTransmitAllocation) {
  Open0();
  // Resources that already exist would not have to be allocated again. Freeing both sets forces
  // the start to allocate, and the failure then meets the transmit side, which comes first.
  HwxFreeTransmitResources(handle_);
  HwxFreeReceiveResources(handle_);
  hw().adapter_stopped = true;
  driver().FailDmaAllocation(1);
  HwxEnableDebugPrint(HWX_DEBUG_MASK_PHY);
  const HWX_STATUS status = HwxStartAdapter(handle_);
  // Which error comes back is left open. The message below pins down the step that failed.
  EXPECT_NE(status, HWX_STATUS_SUCCESS);
  EXPECT_EQ(Messages(HWX_DEBUG_MASK_PHY), "HwxMerxStartAdapter failed to allocate TX resources\n");
}

// ---------------------------------------------------------------------------
// The T315EM external copper PHY's alarms.

constexpr UINT32 kAutoNeg = MERX_MDIO_AUTO_NEG_DEV_TYPE;
constexpr UINT32 kVendor = MERX_MDIO_VENDOR_SPECIFIC_1_DEV_TYPE;

using PhyRegister = std::pair<UINT32, UINT32>;  // (device, register)
using PhyRegisters = std::map<PhyRegister, UINT16>;

// The PHY register whose read fails, {0, 0} for none; the other reads reach
// the simulated PHY through the port's own operation.
PhyRegister failingRead{};
// The PHY operation is a plain function pointer and can't carry state, so the real operation, the
// register to fail and the counter live at namespace scope. OpenExternalPhy sets them anew for
// each test.
MERX_STATUS (*realRead)(merx_hw*, UINT32, UINT32, UINT16*) = nullptr;
// The operation takes the register before the device, while PhyRegister holds the device first.
// The comparison swaps them accordingly.
MERX_STATUS ReadOrFail(merx_hw* hw, UINT32 reg, UINT32 device, UINT16* value) {
  if (PhyRegister{device, reg} == failingRead) return MERX_ERR_PHY;
  return realRead(hw, reg, device, value);
}
int internalSetups = 0;
// Replaces the set-up of the internal link, so the tests can count how often a link change
// triggers it.
MERX_STATUS CountInternalSetup(merx_hw*) {
  ++internalSetups;
  return MERX_SUCCESS;
}

// Every alarm register the read walks through, all pending.
const PhyRegisters kLinkChange = {{{kVendor, 0xFC00}, 0x0001},
                                  {{kVendor, 0xFC01}, 0x1000},
                                  {{kVendor, 0xCC00}, 0},
                                  {{kAutoNeg, 0xFC00}, 0x0200},
                                  {{kAutoNeg, 0xCC01}, 0x0001}};

// Takes its first argument by value, so the shared base map stays as it is. A change replaces a
// register's value or adds one the base lacks, such as 0xC850.
PhyRegisters With(PhyRegisters registers, const PhyRegisters& changes) {
  for (const auto& [where, value] : changes) registers[where] = value;
  return registers;
}

// Drives the alarm path on a simulated copper card: registers are set directly in the PHY, and the
// library reads them through an operation that can be made to fail.
class ExternalPhyAlarmTest : public LinkTest {
 protected:
  // A T315EM_x port whose external copper PHY is the simulated card's.
  void OpenExternalPhy() {
    hwxsim::T312Config config;
    config.role = hwxsim::T312Role::kCopper;
    config.link.partnerSpeeds = 0;
    Open0(config);
    // The card is opened under its own type and only then presented as a T315EM_x with an external
    // PHY, so the operations in place are those of the opened port.
    adapter().HwxMacType = HWX_MAC_TYPE_MERX_T315EM_X;
    hw().phy.type = merx_phy_t315em_ext_t;
    hw().phy.nw_mng_if_sel = 0;
    // Must be saved before the next line replaces it, otherwise ReadOrFail would call itself
    // without end.
    realRead = hw().phy.ops.read_reg;
    hw().phy.ops.read_reg = ReadOrFail;
    hw().phy.ops.setup_internal_link = CountInternalSetup;
    failingRead = {};
    internalSetups = 0;
    HwxHasLinkChanged(handle_);  // clears the cause register
  }
  // Sets these PHY registers and clears the other alarm registers and the
  // PHY's power-down bit.
  void SetPhy(const PhyRegisters& registers) {
    // Zeroes every alarm register first, since a case sets just some of them and values of the
    // previous case, such as the message in 0xC850, would carry over.
    for (const PhyRegister& where : kAlarmRegisters) Phy().Set(where.first, where.second, 0);
    // An overheated case leaves the power-down bit set. Without clearing it the following cases
    // would seem to have powered the PHY down.
    Phy().Set(kVendor, MERX_MDIO_VENDOR_CONTROL, 0);
    for (const auto& [where, value] : registers) Phy().Set(where.first, where.second, value);
  }
  bool PoweredDown() {
    // Looks at the simulated PHY itself and not through read_reg, so a register chosen to fail
    // doesn't affect the answer.
    return (Phy().Get(kVendor, MERX_MDIO_VENDOR_CONTROL) & MERX_MDIO_PHY_SET_LOW_POWER_MODE) != 0;
  }
  hwxsim::MdioPhy& Phy() { return *model().phy(0); }

  static constexpr PhyRegister kAlarmRegisters[] = {{kVendor, 0xFC00},  {kVendor, 0xFC01},
                                                    {kVendor, 0xCC00},  {kVendor, 0xC850},
                                                    {kAutoNeg, 0xFC00}, {kAutoNeg, 0xCC01}};
};

TEST_F(ExternalPhyAlarmTest, TheAlarmsGiveTheLinkChangeOrPowerAnOverheatedPhyDown) {
  OpenExternalPhy();
  // The changes apply on top of kLinkChange, in which every step towards a link change is pending,
  // so each case alters just what matters to it.
  struct Case {
    const char* what;
    MERX_STATUS status;
    bool changed;
    bool poweredDown;
    PhyRegister failing;   // its read fails
    PhyRegisters changes;  // to the registers of a pending link change
  };
  // Negative cases set every bit except those that count: 0xEFFB is 0xFFFF without 0x1000 and
  // 0x0004, the two group bits that lead on. A fault message in 0xC850 matters only when 0xCC00
  // has bit 0x0010. Then 0x8007 means overheated, and 0x8006 lets the search go on to the link
  // change. For the same reason the case whose fault read fails has to set 0x0010, or the register
  // would not be read.
  const Case cases[] = {
      {"link change, first group", MERX_SUCCESS, true, false, {}, {}},
      {"link change, second group", MERX_SUCCESS, true, false, {}, {{{kVendor, 0xFC01}, 0x0004}}},
      {"no vendor alarm pending", MERX_SUCCESS, false, false, {}, {{{kVendor, 0xFC00}, 0xFFFE}}},
      {"only other vendor groups", MERX_SUCCESS, false, false, {}, {{{kVendor, 0xFC01}, 0xEFFB}}},
      {"no auto-negotiation alarm", MERX_SUCCESS, false, false, {}, {{{kAutoNeg, 0xFC00}, 0xFDFF}}},
      {"other AN alarms", MERX_SUCCESS, false, false, {}, {{{kAutoNeg, 0xCC01}, 0xFFFE}}},
      {"over-temperature", MERX_ERR_OVERTEMP, false, true, {}, {{{kVendor, 0xCC00}, 0x4000}}},
      {"fault: overheated",
       MERX_ERR_OVERTEMP,
       false,
       true,
       {},
       {{{kVendor, 0xCC00}, 0x0010}, {{kVendor, 0xC850}, 0x8007}}},
      {"fault: another",
       MERX_SUCCESS,
       true,
       false,
       {},
       {{{kVendor, 0xCC00}, 0x0010}, {{kVendor, 0xC850}, 0x8006}}},
      {"no fault, message 0x8007", MERX_SUCCESS, true, false, {}, {{{kVendor, 0xC850}, 0x8007}}},
      {"summary read fails", MERX_ERR_PHY, false, false, {kVendor, 0xFC00}, {}},
      {"vendor groups read fails", MERX_ERR_PHY, false, false, {kVendor, 0xFC01}, {}},
      {"global alarms read fails", MERX_ERR_PHY, false, false, {kVendor, 0xCC00}, {}},
      {"fault read fails",
       MERX_ERR_PHY,
       false,
       false,
       {kVendor, 0xC850},
       {{{kVendor, 0xCC00}, 0x0010}}},
      {"auto-negotiation summary read fails", MERX_ERR_PHY, false, false, {kAutoNeg, 0xFC00}, {}},
      {"auto-negotiation alarms read fails", MERX_ERR_PHY, false, false, {kAutoNeg, 0xCC01}, {}},
  };
  for (const Case& c : cases) {
    const PhyRegisters registers = With(kLinkChange, c.changes);
    SetPhy(registers);
    failingRead = c.failing;
    // Starts as the opposite of the expected answer, so the function must write it in each case,
    // failed reads included.
    bool changed = !c.changed;
    EXPECT_EQ(merx_get_lasi_ext_t_t315em(&hw(), &changed), c.status) << c.what;
    EXPECT_EQ(changed, c.changed) << c.what;
    EXPECT_EQ(PoweredDown(), c.poweredDown) << c.what;

    // The first pass may have changed the PHY, for example by powering it down, so the same
    // registers are set again before the public call. The failing register stays in force.
    SetPhy(registers);
    internalSetups = 0;
    // The public call has no status to return: a failed read or an overheated PHY just counts as
    // no change, and the internal link isn't set up again.
    EXPECT_EQ(HwxHasLinkChanged(handle_), c.changed ? TRUE : FALSE) << c.what;
    EXPECT_EQ(internalSetups, c.changed ? 1 : 0) << c.what << ": the internal PHY set up again";
  }
}

TEST_F(ExternalPhyAlarmTest, OnlyAnUnmanagedExternalPhyOfT315emXIsAsked) {
  OpenExternalPhy();
  struct Case {
    const char* what;
    HWX_MAC_TYPE mac;
    merx_phy_type phy;
    UINT32 nw_mng_if_sel;
    BOOLEAN changed;
  };
  // Bit 24 of nw_mng_if_sel is what marks the PHY as managed: 0x00FFFFFF has all lower bits set
  // and is still asked, 1 << 24 alone is not. The remaining rows vary the PHY type or the MAC
  // type.
  const Case cases[] = {
      {"T315EM_x, external PHY", HWX_MAC_TYPE_MERX_T315EM_X, merx_phy_t315em_ext_t, 0x00FFFFFF,
       TRUE},
      {"managed through the PHY", HWX_MAC_TYPE_MERX_T315EM_X, merx_phy_t315em_ext_t, 1u << 24,
       FALSE},
      {"backplane PHY", HWX_MAC_TYPE_MERX_T315EM_X, merx_phy_t315em_kr, 0, FALSE},
      {"T315EM_a", HWX_MAC_TYPE_MERX_T315EM_A, merx_phy_t315em_ext_t, 0, FALSE},
      {"T315", HWX_MAC_TYPE_MERX_T315, merx_phy_t315em_ext_t, 0, FALSE},
  };
  SetPhy(kLinkChange);
  for (const Case& c : cases) {
    // Type, PHY and management word are overwritten together for each case, so the result doesn't
    // depend on what the previous row left in these fields.
    adapter().HwxMacType = c.mac;
    hw().phy.type = c.phy;
    hw().phy.nw_mng_if_sel = c.nw_mng_if_sel;
    internalSetups = 0;
    EXPECT_EQ(HwxHasLinkChanged(handle_), c.changed) << c.what;
    EXPECT_EQ(internalSetups, c.changed ? 1 : 0) << c.what;
  }
}

}  // namespace
}  // namespace datapathtest
