// The link operations of the device API: their rows of the table test, the
// link reset's delay, and the named link modes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dispatchtest.h"
#include "linkmodes_i.h"

namespace dispatchtest {
namespace {

using Table = HWX_NDI_FUNCTION_TABLE;

// What the wrappers are given.
HWX_LINK_STATE state;
// At namespace scope for the same reason as the other outputs: the lambdas capture nothing, and
// the rows keep the addresses until they run.
HWX_LINK_SETTINGS settings;
UINT32 pauseTime;
HWX_SPEED_DUPLEX capabilities;

}  // namespace

// Many rows pass nullptr in the good call and expect a 0 word, which shows that the wrapper hands
// a missing output on and leaves it to the family. HwxGetMediaType and HwxGetSfpType return a type
// and no status, so an invalid handle and an empty slot both give their "none" value.
std::vector<WrapperCase> LinkCases() {
  return {
      {"HwxGetLinkState",
       Fill<&Table::HwxFuncGetLinkState>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxGetLinkState(h, &state)); },
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxGetLinkState(h, nullptr)); },
       {W(&state)},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxGetLinkSettings",
       Fill<&Table::HwxFuncGetLinkSettings>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxGetLinkSettings(h, &settings)); },
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxGetLinkSettings(h, nullptr)); },
       {W(&settings)},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      // Either record may be missing: the family decides.
      {"HwxResetLink",
       Fill<&Table::HwxFuncResetLink>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxResetLink(h, &settings, nullptr)); },
       nullptr,
       {W(&settings), 0},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      // A missing output is refused as an invalid handle is (checked below).
      {"HwxGetLinkCapabilities",
       Fill<&Table::HwxFuncGetLinkCapabilities>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxGetLinkCapabilities(h, &capabilities)); },
       nullptr,
       {W(&capabilities)},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxGetFlowControlPauseTime",
       Fill<&Table::HwxFuncGetFlowControlPauseTime>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxGetFlowControlPauseTime(h, &pauseTime)); },
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxGetFlowControlPauseTime(h, nullptr)); },
       {W(&pauseTime)},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxSetFlowControlPauseTime",
       Fill<&Table::HwxFuncSetFlowControlPauseTime>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxSetFlowControlPauseTime(h, 0xFFFF)); },
       nullptr,
       {0xFFFF},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      // The output is the family's to check.
      {"HwxGetFecMode",
       Fill<&Table::HwxFuncGetFecMode>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxGetFecMode(h, 3, TRUE, nullptr)); },
       nullptr,
       {3, TRUE, 0},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxSetFecMode",
       Fill<&Table::HwxFuncSetFecMode>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxSetFecMode(h, 1, FALSE, 0x22)); },
       nullptr,
       {1, FALSE, 0x22},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxGetMediaType",
       Fill<&Table::HwxFuncGetMediaType>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxGetMediaType(h)); },
       nullptr,
       {},
       HWX_MEDIA_TYPE_NONE,
       HWX_MEDIA_TYPE_NONE,
       kFamilyAnswer},
      {"HwxGetSfpType",
       Fill<&Table::HwxFuncGetSfpType>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxGetSfpType(h)); },
       nullptr,
       {},
       HWX_SFP_TYPE_NOT_PRESENT,
       HWX_SFP_TYPE_NOT_PRESENT,
       kFamilyAnswer},
      {"HwxSetLineLoopback",
       Fill<&Table::HwxFuncSetLineLoopback>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxSetLineLoopback(h, TRUE)); },
       nullptr,
       {TRUE},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxConfigureJumboFrames",
       Fill<&Table::HwxFuncConfigureJumboFrames>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxConfigureJumboFrames(h, TRUE)); },
       nullptr,
       {TRUE},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxConfigureK1",
       Fill<&Table::HwxFuncConfigureK1>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxConfigureK1(h, FALSE)); },
       nullptr,
       {FALSE},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxSetEeeSupport",
       Fill<&Table::HwxFuncSetEeeSupport>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxSetEeeSupport(h, TRUE)); },
       nullptr,
       {TRUE},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxSetEeeParametersDefaults",
       Fill<&Table::HwxFuncSetEeeParametersDefaults>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxSetEeeParametersDefaults(h)); },
       nullptr,
       {},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxGetEeeStatus",
       Fill<&Table::HwxFuncGetEeeStatus>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxGetEeeStatus(h, nullptr)); },
       nullptr,
       {0},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxGetEeeParameter",
       Fill<&Table::HwxFuncGetEeeParameter>,
       [](HWX_ADAPTER_HANDLE h) {
         // The missing output is part of the good call: it must reach the family as the 0 in the
         // second word and not be refused on the way.
         return Word(HwxGetEeeParameter(h, HWX_EEE_TW_MIN_100, nullptr));
       },
       nullptr,
       {HWX_EEE_TW_MIN_100, 0},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxSetEeeParameter",
       Fill<&Table::HwxFuncSetEeeParameter>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxSetEeeParameter(h, HWX_EEE_TX_LPI_EN, 7)); },
       nullptr,
       {HWX_EEE_TX_LPI_EN, 7},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxSetWakeUpFilters",
       Fill<&Table::HwxFuncSetWakeUpFilters>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxSetWakeUpFilters(h, HWX_WAKEUP_FILTERS_ALL)); },
       nullptr,
       {HWX_WAKEUP_FILTERS_ALL},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxClearWakeUpStatus",
       Fill<&Table::HwxFuncClearWakeUpStatus>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxClearWakeUpStatus(h)); },
       nullptr,
       {},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxGetWakeUpStatus",
       Fill<&Table::HwxFuncGetWakeUpStatus>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxGetWakeUpStatus(h, nullptr)); },
       nullptr,
       {0},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      // Without the family's answer, the media type's (none here): unknown.
      {"HwxGetLinkMode",
       Fill<&Table::HwxFuncGetLinkMode>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxGetLinkMode(h)); },
       nullptr,
       {},
       0,
       0,
       kFamilyAnswer},
  };
}

namespace {

// ---------------------------------------------------------------------------
// Capabilities and the link reset.

HWX_STATUS failure;
// Returns whatever failure holds, which may also be success. The test sets the variable before the
// call.
HWX_STATUS ResetLinkFails(HWX_ADAPTER_HANDLE, HWX_LINK_SETTINGS*, HWX_LINK_STATE*) {
  return failure;
}

using LinkTest = DispatchTest;

// The slot is filled, so the refusal comes from the wrapper. A missing output gives the status of
// an invalid handle here, not HWX_STATUS_INVALID_PARAMETER, and callers cannot tell the two apart.
TEST_F(LinkTest, CapabilitiesWithoutAnOutputAnswerAsAnInvalidHandle) {
  Fill<&Table::HwxFuncGetLinkCapabilities>(slots());
  EXPECT_EQ(HwxGetLinkCapabilities(handle_, nullptr), HWX_STATUS_INVALID_ADAPTER_HANDLE);
  EXPECT_FALSE(received.called);
}

TEST_F(LinkTest, ResetLinkWaitsTheResetDelayWhateverTheFamilyAnswered) {
  slots().HwxFuncResetLink = ResetLinkFails;
  // The delay is stored for the handle and applies to later resets, so setting it once serves both
  // rounds and the logged call below.
  ASSERT_EQ(HwxSetResetDelay(handle_, 20), HWX_STATUS_SUCCESS);
  for (HWX_STATUS answer : {HWX_STATUS_SUCCESS, HWX_STATUS_ADAPTER_INIT_FAILED}) {
    failure = answer;
    // Time is taken from the test machine's clock, the one the delay is measured against.
    const UINT64 start = machine_.clock().Now();
    EXPECT_EQ(HwxResetLink(handle_, nullptr, nullptr), answer);
    // The two bounds together ask for a single wait of 20 ms. A missing wait falls below the
    // first, and waiting twice, 40 ms, exceeds the second.
    EXPECT_GE(machine_.clock().Now() - start, 20 * kMillisecond);
    EXPECT_LT(machine_.clock().Now() - start, 21 * kMillisecond);
  }

  // Debug output is switched on for this one reset only. The setting takes no handle, so it is
  // switched off again at once.
  HwxEnableDebugPrint(0x1000);
  HwxResetLink(handle_, nullptr, nullptr);
  HwxEnableDebugPrint(0);
  EXPECT_NE(DriverLog().find("Delaying 20 milliseconds requested by HwxSetResetDelay\n"),
            std::string::npos);
}

// The reset slot is empty and no delay has been set, so the answer must come back in less than a
// millisecond.
TEST_F(LinkTest, ResetLinkWithoutADelayOrAFamilyDoesNotWait) {
  const UINT64 start = machine_.clock().Now();
  EXPECT_EQ(HwxResetLink(handle_, nullptr, nullptr), HWX_STATUS_NOT_IMPLEMENTED);
  EXPECT_LT(machine_.clock().Now() - start, kMillisecond);
  // An invalid handle has no delay to wait.
  EXPECT_EQ(HwxResetLink(nullptr, nullptr, nullptr), HWX_STATUS_INVALID_ADAPTER_HANDLE);
}

// ---------------------------------------------------------------------------
// Link modes.

// The test family's modes: its current mode, the list it reports (its count
// may be set apart from the modes it writes) and the status of that report.
struct LinkModeFamily {
  // 0 stands for "no mode known": HwxGetLinkMode then works the mode out from the media type.
  HWX_LINK_MODE current = 0;
  HWX_MEDIA_TYPE media = HWX_MEDIA_TYPE_NONE;
  std::vector<HWX_LINK_MODE> modes;
  UINT32 reportedCount = 0;
  HWX_STATUS listStatus = HWX_STATUS_SUCCESS;
  // Shows whether a request reached the family, which the returned status alone does not tell.
  std::vector<HWX_LINK_MODE> set;  // the modes the family was asked to set
};
// The slots hold plain functions that have no state of their own, so the family's state lives here
// and the fixture resets it.
LinkModeFamily modeFamily;

HWX_LINK_MODE CurrentMode(HWX_ADAPTER_HANDLE) { return modeFamily.current; }
HWX_MEDIA_TYPE Media(HWX_ADAPTER_HANDLE) { return modeFamily.media; }
// Writes all of modes without looking at the count that comes in. A test must therefore not list
// more than the 128 entries the library's list has room for.
HWX_STATUS ListModes(HWX_ADAPTER_HANDLE, HWX_LINK_MODE* modes, UINT32* count) {
  std::copy(modeFamily.modes.begin(), modeFamily.modes.end(), modes);
  *count = modeFamily.reportedCount;
  // The status is given after the modes and the count are written, so even a failing answer comes
  // with a complete list.
  return modeFamily.listStatus;
}
// Also changes the current mode, as a real change would. A test that sets several modes in turn
// has to put current back.
HWX_STATUS SetMode(HWX_ADAPTER_HANDLE, HWX_LINK_MODE mode) {
  modeFamily.set.push_back(mode);
  modeFamily.current = mode;
  return HWX_STATUS_SUCCESS;
}

class LinkModeTest : public DispatchTest {
 protected:
  // The table of mode names is global. It is cleared before and after each test, because a mode
  // keeps its first name and an entry left behind would decide the outcome of the next test.
  LinkModeTest() {
    Global_LinkModeStruct = {};
    modeFamily = LinkModeFamily();
    slots().HwxFuncGetLinkMode = CurrentMode;
    slots().HwxFuncGetMediaType = Media;
    slots().HwxFuncGetSupportedLinkModes = ListModes;
    slots().HwxFuncSetLinkMode = SetMode;
  }
  ~LinkModeTest() override { Global_LinkModeStruct = {}; }

  // The count is taken before the move, since the moved-from vector can no longer be relied on for
  // its size. A test that wants a false count changes reportedCount afterwards.
  void Report(std::vector<HWX_LINK_MODE> modes) {
    modeFamily.reportedCount = static_cast<UINT32>(modes.size());
    modeFamily.modes = std::move(modes);
  }
};

TEST_F(LinkModeTest, AModeKeepsItsFirstName) {
  EXPECT_EQ(_HwxMakeLinkMode(14, "SFI 1gb"), 14u);
  // Registering a known mode again returns the mode as usual but leaves the name alone.
  EXPECT_EQ(_HwxMakeLinkMode(14, "another name"), 14u);
  EXPECT_STREQ(HwxGetLinkModeString(14), "SFI 1gb");
  // A mode without a name gives a null pointer and not an empty string, so callers must check
  // before they print it.
  EXPECT_EQ(HwxGetLinkModeString(15), nullptr);
}

TEST_F(LinkModeTest, TheTableHoldsOneHundredTwentyEightModes) {
  // 100 to 227 are 128 different modes, which fill the empty table exactly.
  for (HWX_LINK_MODE mode = 100; mode < 228; ++mode)
    _HwxMakeLinkMode(mode, ("mode " + std::to_string(mode)).c_str());
  // With the table full the mode is still returned, and only its name is lost. The return value
  // therefore does not show that the name was stored.
  EXPECT_EQ(_HwxMakeLinkMode(500, "one too many"), 500u);
  EXPECT_EQ(HwxGetLinkModeString(500), nullptr);
  EXPECT_STREQ(HwxGetLinkModeString(227), "mode 227");
}

TEST_F(LinkModeTest, ALongNameIsCutAndTerminated) {
  // 200 characters do not fit: the entry keeps the first 127, and one more character ends the
  // string.
  const std::string name(200, 'k');
  _HwxMakeLinkMode(9, name.c_str());
  EXPECT_EQ(std::string(HwxGetLinkModeString(9)), name.substr(0, 127));
}

// HwxGetLinkMode also registers the name of the mode it derives, so the name is looked up after
// the mode has been asked for.
TEST_F(LinkModeTest, WithoutTheFamilysModeTheMediaTypeGivesIt) {
  const struct {
    HWX_MEDIA_TYPE media;
    HWX_LINK_MODE mode;
    const char* name;
  } cases[] = {
      {HWX_MEDIA_TYPE_COPPER, 2, "Copper"},          {HWX_MEDIA_TYPE_FIBER, 1, "Fiber"},
      {HWX_MEDIA_TYPE_INTERNAL_SERDES, 4, "SerDes"}, {HWX_MEDIA_TYPE_QSFP, 0, "Unknown"},
      {HWX_MEDIA_TYPE_NONE, 0, "Unknown"},
  };
  // The fixture leaves current at 0, so the second round has a family function that knows no mode.
  for (const bool emptySlot : {true, false}) {
    // An empty slot and a family that answers 0 are the same.
    slots().HwxFuncGetLinkMode = emptySlot ? nullptr : CurrentMode;
    // QSFP has no mode of its own and ends up as 0, "Unknown", just like no media at all.
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      modeFamily.media = c.media;
      EXPECT_EQ(HwxGetLinkMode(handle_), c.mode);
      EXPECT_STREQ(HwxGetLinkModeString(c.mode), c.name);
    }
  }
}

TEST_F(LinkModeTest, TheFamilysModeIsTakenAsItIs) {
  // The family's 17 and the copper medium, which would give 2, disagree on purpose, so the answer
  // shows which one was used.
  modeFamily.current = 17;
  modeFamily.media = HWX_MEDIA_TYPE_COPPER;
  EXPECT_EQ(HwxGetLinkMode(handle_), 17u);
  // Deriving the mode from copper would have registered "Copper" for 2. The missing name proves
  // that the media type was not used.
  EXPECT_EQ(HwxGetLinkModeString(2), nullptr);
  EXPECT_EQ(HwxGetLinkMode(nullptr), 0u);
  EXPECT_STREQ(HwxGetLinkModeString(0), "Unknown");
}

TEST_F(LinkModeTest, SupportedModesAreAskedInTwoSteps) {
  Report({6, 14, 16});
  // An unusual status, neither success nor one of the wrapper's own, so it can be recognised when
  // it comes back.
  modeFamily.listStatus = 0xC86A0004;  // comes back with the copied modes
  UINT32 count = 0;
  // First step: without an array the call only stores the number of modes, and
  // HWX_STATUS_NOT_ENOUGH_SPACE is the expected answer, not a failure.
  EXPECT_EQ(HwxGetSupportedLinkModes(handle_, nullptr, &count), HWX_STATUS_NOT_ENOUGH_SPACE);
  EXPECT_EQ(count, 3u);

  std::vector<HWX_LINK_MODE> modes(count);
  // Second step: the count now equals the family's 3, so the modes are copied and the family's own
  // status is returned, even though it is not success.
  EXPECT_EQ(HwxGetSupportedLinkModes(handle_, modes.data(), &count), 0xC86A0004u);
  EXPECT_EQ(modes, (std::vector<HWX_LINK_MODE>{6, 14, 16}));
}

TEST_F(LinkModeTest, ACountThatDiffersCopiesNothing) {
  Report({6, 14, 16});
  // 99 is not among the reported modes, so any entry that was written would stand out.
  std::vector<HWX_LINK_MODE> modes(4, 99);
  // An array of 4 would have room for the 3 modes, yet it is refused: the count must match
  // exactly. The right count is stored for the next try.
  UINT32 count = 4;
  EXPECT_EQ(HwxGetSupportedLinkModes(handle_, modes.data(), &count), HWX_STATUS_NOT_ENOUGH_SPACE);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(modes, std::vector<HWX_LINK_MODE>(4, 99));
}

// The library's list holds 128 modes; a family that claims more is not
// believed, and nothing past the caller's array is written.
TEST_F(LinkModeTest, MoreThanOneHundredTwentyEightModesAreRefused) {
  Report(std::vector<HWX_LINK_MODE>(128, 7));
  // The family writes 128 modes but claims 129, one more than the library's list can hold.
  modeFamily.reportedCount = 129;
  std::vector<HWX_LINK_MODE> modes(129, 99);
  // The caller's count equals the claim and the array has room for it, so the refusal cannot come
  // from a count that differs.
  UINT32 count = 129;
  EXPECT_EQ(HwxGetSupportedLinkModes(handle_, modes.data(), &count), HWX_STATUS_NOT_ENOUGH_SPACE);
  EXPECT_EQ(count, 129u);
  EXPECT_EQ(modes, std::vector<HWX_LINK_MODE>(129, 99));
}

TEST_F(LinkModeTest, SupportedModesRefuseAMissingCountAndAnInvalidHandle) {
  UINT32 count = 0;
  // A missing count gives the same status as a wrong one, so this answer does not promise that a
  // count was stored.
  EXPECT_EQ(HwxGetSupportedLinkModes(handle_, nullptr, nullptr), HWX_STATUS_NOT_ENOUGH_SPACE);
  EXPECT_EQ(HwxGetSupportedLinkModes(nullptr, nullptr, &count), HWX_STATUS_INVALID_ADAPTER_HANDLE);

  slots().HwxFuncGetSupportedLinkModes = nullptr;
  // Starts at 5 so that the 0 found afterwards must have been written by the call.
  count = 5;
  EXPECT_EQ(HwxGetSupportedLinkModes(handle_, nullptr, &count), HWX_STATUS_NOT_ENOUGH_SPACE);
  EXPECT_EQ(count, 0u);
  HWX_LINK_MODE none[1];
  // The count is now 0 and matches the empty result, and an array is given. The size no longer
  // stands in the way, and the missing slot shows as "Not Implemented".
  EXPECT_EQ(HwxGetSupportedLinkModes(handle_, none, &count), HWX_STATUS_NOT_IMPLEMENTED);
}

// The wrapper first compares with the current mode, then looks the mode up in the family's list,
// and only then calls the setter.
TEST_F(LinkModeTest, SetLinkModeReachesTheFamilyOnlyForAListedNewMode) {
  Report({6, 14, 16});
  modeFamily.current = 6;
  const struct {
    const char* name;
    HWX_LINK_MODE mode;
    HWX_STATUS listStatus;
    HWX_STATUS expected;
    bool set;
  } cases[] = {
      {"the current mode", 6, HWX_STATUS_SUCCESS, HWX_STATUS_SUCCESS, false},
      {"a listed mode", 14, HWX_STATUS_SUCCESS, HWX_STATUS_SUCCESS, true},
      // Refused, not reported as done.
      {"an unlisted mode", 17, HWX_STATUS_SUCCESS, HWX_STATUS_INVALID_PARAMETER, false},
      {"an unlisted mode, the list failing", 17, 0xC86A0004, 0xC86A0004, false},
  };
  // Mode 17 is tried twice: a list that succeeds makes it an invalid parameter, while a failing
  // list passes on its own status, since the mode's absence then proves nothing.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    modeFamily.set.clear();
    modeFamily.listStatus = c.listStatus;
    EXPECT_EQ(HwxSetLinkMode(handle_, c.mode), c.expected);
    // Either the one requested mode or nothing, so a setter called twice would fail too.
    const std::vector<HWX_LINK_MODE> expected =
        c.set ? std::vector<HWX_LINK_MODE>{c.mode} : std::vector<HWX_LINK_MODE>{};
    EXPECT_EQ(modeFamily.set, expected);
    // Setting 14 made it the current mode. Each case has to start from 6 again.
    modeFamily.current = 6;
  }
  EXPECT_EQ(HwxSetLinkMode(nullptr, 14), HWX_STATUS_INVALID_ADAPTER_HANDLE);
}

TEST_F(LinkModeTest, SetLinkModeWithoutTheFamilysListAnswersThatItIsMissing) {
  slots().HwxFuncGetSupportedLinkModes = nullptr;
  // The current mode is 0 here, so 14 is a real change and the wrapper needs the list. Without one
  // it does not set the mode unchecked.
  EXPECT_EQ(HwxSetLinkMode(handle_, 14), HWX_STATUS_NOT_IMPLEMENTED);
  EXPECT_TRUE(modeFamily.set.empty());
}

TEST_F(LinkModeTest, SetLinkModeWithAListedModeAndNoSetterIsNotImplemented) {
  // 16 is listed and not current, so it passes both checks, and the empty setter slot is what
  // remains to decide the answer.
  Report({6, 14, 16});
  slots().HwxFuncSetLinkMode = nullptr;
  EXPECT_EQ(HwxSetLinkMode(handle_, 16), HWX_STATUS_NOT_IMPLEMENTED);
}

}  // namespace
}  // namespace dispatchtest
