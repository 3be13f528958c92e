// The bypass operations of both bypass boards (T312 and T314 generation),
// through the real pins to the simulated bypass controller: modes by event,
// the watchdog, the event log's clearing, and which port gets them.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>
#include <vector>

#include "adapters_i.h"
#include "datapathtest.h"
#include "module3/merx_bypass.h"

namespace {

// One parameter of the suite: the name becomes the suffix of the test names, and the device ID
// decides which bypass board the simulated card is.
struct Board {
  std::string name;
  UINT16 device;
};

// A record at position p starts at 0x10 + 5 * p, so the highest position used, 43, ends at byte
// 235 and the ring fits in the 256-byte EEPROM. Both flags lie in the top byte of the status word
// (0x04 and 0x08 there), which is why one byte write is enough to clear a record.
constexpr UINT32 kLogBase = 0x10;
constexpr UINT32 kRecordBytes = 5;
constexpr UINT32 kPresent = 0x04000000;
constexpr UINT32 kEnd = 0x08000000;

class BypassAdapterTest : public datapathtest::DataPathTest,
                          public testing::WithParamInterface<Board> {
 protected:
  void BuildBoard(const hwxsim::BypassControllerConfig& bypass = {}) {
    hwxsim::T312Config config = datapathtest::CardConfig();
    config.device = GetParam().device;
    config.bypass = bypass;
    // The data-path card's SFP+ module stays in its cage: the T314's bypass
    // board would take the copper role by its device ID, which has no cage.
    config.role = hwxsim::T312Role::kSfp;
    Build(config);
    handle_ = Open(0);
    ASSERT_NE(handle_, nullptr);
    // Frames sent while the port was opened must not count: tests check for an empty list or for
    // exact positions in it.
    controller().ClearCommands();
  }
  hwxsim::BypassController& controller() { return *model().bypass(); }
  const std::vector<UINT32>& commands() { return controller().commands(); }
  merx_hw& hw() { return merx(handle_).Shared; }

  // A record of the event log at a ring position: its status word
  // (little-endian) and a fifth byte.
  static void PutRecord(std::array<uint8_t, 256>& eeprom, UINT32 position, UINT32 status) {
    const UINT32 address = kLogBase + kRecordBytes * position;
    // The shift binds tighter than the mask, so byte i of the word goes to address + i; status
    // 0x34000000 puts 0x34 at address + 3.
    for (UINT32 i = 0; i < 4; ++i) eeprom[address + i] = status >> (8 * i) & 0xFF;
    // Not zero, so that a stray write of zero to this byte shows when the whole EEPROM is
    // compared.
    eeprom[address + 4] = 0x5A;
  }
  // The frame expected when a record is cleared: the address of its top status byte in bits 8 to
  // 15, that byte without the two flags in bits 0 to 7. Position 5 with status 0x34000000 gives
  // address 0x10 + 25 + 3 = 0x2C and data 0x30, so 0xA0012C30.
  static UINT32 Rewrite(UINT32 position, UINT32 status) {
    return 0xA0010000 | ((kLogBase + kRecordBytes * position + 3) & 0xFF) << 8 |
           (status & ~(kEnd | kPresent)) >> 24;
  }
  // The frames that wrote an EEPROM byte.
  std::vector<UINT32> ByteWrites() {
    std::vector<UINT32> writes;
    // Bit 16 is part of the mask, so a frame such as 0xA0000100, which has the same top bits but
    // not that one, is left out. The order of the frames is kept.
    for (UINT32 command : commands())
      if ((command & 0xE0010000) == 0xA0010000) writes.push_back(command);
    return writes;
  }

  HWX_ADAPTER_HANDLE handle_ = nullptr;
};

// The mask selects the event's two-bit field in page 0; the value is what the field must hold
// afterwards, already shifted into place.
struct SetCase {
  HWX_BYPASS_EVENT event;
  HWX_BYPASS_MODE mode;
  UINT32 mask;
  UINT32 value;
};

TEST_P(BypassAdapterTest, SettingAModeWritesTheEventsFieldOnly) {
  // Bypass is stored as 2, normal as 1 and isolate as 3, while both NOP and auto become 0. Main
  // off with bypass is thus 2 << 8 = 0x200. The start value 0x00053AD2 has something other than
  // zero in all six fields, so the two cases that write 0 change bits.
  const SetCase cases[] = {
      {HWX_BYPASS_MAIN_OFF, HWX_BYPASS_MODE_BYPASS, 0x300, 0x200},
      {HWX_CURRENT_BYPASS_MODE, HWX_BYPASS_MODE_NORMAL, 0x3, 0x1},
      {HWX_BYPASS_AUX_ON, HWX_BYPASS_MODE_ISOLATE, 0x30, 0x30},
      {HWX_BYPASS_MAIN_ON, HWX_BYPASS_MODE_NORMAL, 0xC0, 0x40},
      {HWX_BYPASS_AUX_OFF, HWX_BYPASS_MODE_NOP, 0xC00, 0},
      {HWX_BYPASS_WDTIMEOUT, HWX_BYPASS_MODE_AUTO, 0x3000, 0},
  };
  BuildBoard({.page0 = 0x00053AD2});
  for (const SetCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "event " << c.event << " mode " << c.mode);
    // The cases run on one board and build on each other, so the reference is read anew for each.
    const UINT32 before = controller().page(0);
    EXPECT_EQ(_HwxMerxSetBypassMode(handle_, c.event, c.mode), HWX_STATUS_SUCCESS);
    EXPECT_EQ(controller().page(0) & c.mask, c.value);
    // Bits 2 and 3 are left out of the comparison along with the event's own field; a change there
    // does not fail the test.
    EXPECT_EQ(controller().page(0) & ~(c.mask | 0xC), before & ~(c.mask | 0xC));
  }
}

TEST_P(BypassAdapterTest, BadArgumentsAndRefusedWritesAnswerOne) {
  BuildBoard();
  // Mode 5, event 6 and timeout 8 are out of range and must be turned down before a frame goes
  // out, as the empty command list then shows.
  EXPECT_EQ(_HwxMerxSetBypassMode(handle_, HWX_BYPASS_MAIN_ON, static_cast<HWX_BYPASS_MODE>(5)),
            HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(
      _HwxMerxSetBypassMode(handle_, static_cast<HWX_BYPASS_EVENT>(6), HWX_BYPASS_MODE_BYPASS),
      HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(_HwxMerxSetBypassWatchdogTimer(handle_, static_cast<HWX_BYPASS_WD_TIMEOUT>(8)),
            HWX_STATUS_INVALID_PARAMETER);
  EXPECT_TRUE(commands().empty()) << "no frame for a bad argument";
  HWX_BYPASS_MODE mode = HWX_BYPASS_MODE_NOP;
  EXPECT_EQ(_HwxMerxGetBypassMode(handle_, static_cast<HWX_BYPASS_EVENT>(6), &mode),
            HWX_STATUS_INVALID_PARAMETER);

  // A set the controller does not confirm.
  controller().RefuseWrites(true);
  // The status is the same as for a bad argument, so a caller cannot tell the two apart by it.
  EXPECT_EQ(_HwxMerxSetBypassMode(handle_, HWX_BYPASS_MAIN_ON, HWX_BYPASS_MODE_BYPASS),
            HWX_STATUS_INVALID_PARAMETER);
}

TEST_P(BypassAdapterTest, ReadingAModeMapsActionZeroByEvent) {
  // Current 0, aux on 0, main on 2, main off 1, aux off 3, watchdog 0.
  BuildBoard({.page0 = 0x00000C00 | 0x100 | 0x80});
  // A stored 0 reads as auto for the current mode but as NOP for the events, the watchdog among
  // them. Auto set for the watchdog event therefore comes back as NOP.
  const std::pair<HWX_BYPASS_EVENT, HWX_BYPASS_MODE> cases[] = {
      {HWX_CURRENT_BYPASS_MODE, HWX_BYPASS_MODE_AUTO},
      {HWX_BYPASS_AUX_ON, HWX_BYPASS_MODE_NOP},
      {HWX_BYPASS_MAIN_ON, HWX_BYPASS_MODE_BYPASS},
      {HWX_BYPASS_MAIN_OFF, HWX_BYPASS_MODE_NORMAL},
      {HWX_BYPASS_AUX_OFF, HWX_BYPASS_MODE_ISOLATE},
      {HWX_BYPASS_WDTIMEOUT, HWX_BYPASS_MODE_NOP},
  };
  for (const auto& [event, expected] : cases) {
    SCOPED_TRACE(testing::Message() << "event " << event);
    // A value that no case expects, so a call that reports success without storing a mode fails
    // the next check.
    HWX_BYPASS_MODE mode = static_cast<HWX_BYPASS_MODE>(9);
    EXPECT_EQ(_HwxMerxGetBypassMode(handle_, event, &mode), HWX_STATUS_SUCCESS);
    EXPECT_EQ(mode, expected);
  }
}

TEST_P(BypassAdapterTest, TheWatchdogIsSetAndReadBack) {
  BuildBoard({.page0 = 0x00000300});
  EXPECT_EQ(_HwxMerxEnableBypassWatchdogTimer(handle_, TRUE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(_HwxMerxSetBypassWatchdogTimer(handle_, HWX_BYPASS_WD_TIMEOUT_8_S), HWX_STATUS_SUCCESS);
  // The mask takes the timeout in bits 16 to 18, the enable in bit 14 and the main-off field. 8 s
  // is stored as 5, so the result is 0x50000 + 0x4000 + 0x300 = 0x54300.
  EXPECT_EQ(controller().page(0) & 0x74300, 0x54300u);
  BOOLEAN enabled = FALSE;
  HWX_BYPASS_WD_TIMEOUT timeout = HWX_BYPASS_WD_TIMEOUT_1_S;
  EXPECT_EQ(_HwxMerxGetBypassWatchdogSettings(handle_, &enabled, &timeout), HWX_STATUS_SUCCESS);
  EXPECT_EQ(enabled, TRUE);
  EXPECT_EQ(timeout, HWX_BYPASS_WD_TIMEOUT_8_S);

  // The timeout is set after the watchdog is turned off, which shows that setting it does not turn
  // the watchdog on again.
  EXPECT_EQ(_HwxMerxEnableBypassWatchdogTimer(handle_, FALSE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(_HwxMerxSetBypassWatchdogTimer(handle_, HWX_BYPASS_WD_TIMEOUT_32_S),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(_HwxMerxGetBypassWatchdogSettings(handle_, &enabled, &timeout), HWX_STATUS_SUCCESS);
  EXPECT_EQ(enabled, FALSE);
  EXPECT_EQ(timeout, HWX_BYPASS_WD_TIMEOUT_32_S);
  EXPECT_EQ(controller().page(0) & 0x300, 0x300u) << "other fields kept";
}

// A controller that does not take the write: the enable of the watchdog
// (bit 14) is refused as any other field is.
TEST_P(BypassAdapterTest, ARefusedWatchdogEnableAnswersTheFailure) {
  BuildBoard();
  controller().RefuseWrites(true);
  EXPECT_EQ(_HwxMerxEnableBypassWatchdogTimer(handle_, TRUE), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(controller().page(0) & 0x4000, 0u);
  controller().RefuseWrites(false);
  EXPECT_EQ(_HwxMerxEnableBypassWatchdogTimer(handle_, TRUE), HWX_STATUS_SUCCESS);
  // The same refusal in the other direction: the bit was set while writes were taken, and a
  // refused disable must leave it set.
  controller().RefuseWrites(true);
  EXPECT_EQ(_HwxMerxEnableBypassWatchdogTimer(handle_, FALSE), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(controller().page(0) & 0x4000, 0x4000u);
}

// Stands in for the shared code's controller access; it stores nothing through the pointer, so the
// callers have only the status to go by.
MERX_STATUS FailingRw(merx_hw*, UINT32, UINT32*) { return MERX_ERR_INVALID_ARGUMENT; }

TEST_P(BypassAdapterTest, AControllerThatCannotBeReadFailsTheReadsAndTheLog) {
  BuildBoard();
  // Replaced after the board is built, so opening the port still used the real routine.
  hw().mac.ops.bypass_rw = FailingRw;
  HWX_BYPASS_MODE mode = HWX_BYPASS_MODE_AUTO;
  BOOLEAN enabled = FALSE;
  HWX_BYPASS_WD_TIMEOUT timeout = HWX_BYPASS_WD_TIMEOUT_1_S;
  EXPECT_EQ(_HwxMerxGetBypassMode(handle_, HWX_BYPASS_MAIN_ON, &mode),
            HWX_STATUS_CONFIGURATION_FAILED);
  EXPECT_EQ(_HwxMerxGetBypassWatchdogSettings(handle_, &enabled, &timeout),
            HWX_STATUS_CONFIGURATION_FAILED);
  EXPECT_EQ(_HwxMerxClearBypassLog(handle_), HWX_STATUS_CONFIGURATION_FAILED);
}

// One state of the log: the newest position reported by the controller, the records stored, and
// the positions whose clearing is expected, in the order of the writes.
struct LogCase {
  std::string name;
  UINT8 newest;
  std::vector<std::pair<UINT32, UINT32>> records;  // position, status word
  std::vector<UINT32> rewritten;                   // positions, in order
};

// The walk starts at the newest position and goes backwards until a record is not present or
// carries the end flag; that record is left alone. The records passed are then rewritten in
// reverse. With newest 1 and 42 absent, it takes 1, 0 and 43 and writes 43, 0, 1.
TEST_P(BypassAdapterTest, ClearingTheLogRewritesThePresentRecordsOldestFirst) {
  std::vector<std::pair<UINT32, UINT32>> full;
  for (UINT32 position = 0; position < 44; ++position)
    full.emplace_back(position, kPresent | position);
  std::vector<UINT32> fullOrder;  // 43 records from 20 backwards, oldest first
  // The first n in the body is 42, giving (20 + 44 - 42) % 44 = 22, and the last is 0, giving 20.
  // Position 21 is the one left out. Adding 44 keeps the unsigned subtraction from going below
  // zero.
  for (UINT32 n = 43; n-- > 0;) fullOrder.push_back((20 + 44 - n) % 44);
  const LogCase cases[] = {
      {"newest record absent", 5, {{5, 0x00000011}, {4, kPresent}}, {}},
      {"end marker", 5, {{5, kPresent | 0x30000000}, {4, kPresent}, {3, kEnd | kPresent}}, {4, 5}},
      {"walk passes position 0",
       1,
       {{1, kPresent | 0x11}, {0, kPresent | 0xC0000000}, {43, kPresent}, {42, 0}},
       {43, 0, 1}},
      {"at most 43 records", 20, full, fullOrder},
  };
  BuildBoard();
  for (const LogCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A reference to the controller's own memory, so the later comparison sees what the driver
    // wrote; the snapshot taken below is a copy.
    std::array<uint8_t, 256>& eeprom = controller().eeprom();
    eeprom.fill(0);
    // Byte 1 holds the address at which the log starts; the expected record addresses rest on it.
    eeprom[1] = kLogBase;
    controller().SetLogPosition(c.newest);
    std::map<UINT32, UINT32> status;
    for (const auto& [position, word] : c.records) {
      PutRecord(eeprom, position, word);
      status[position] = word;
    }
    const std::array<uint8_t, 256> before = eeprom;
    controller().ClearCommands();
    EXPECT_EQ(_HwxMerxClearBypassLog(handle_), HWX_STATUS_SUCCESS);
    // Stops the test here if there are too few frames, since the next two lines index the list.
    ASSERT_GE(commands().size(), 2u);
    EXPECT_EQ(commands()[0], 0xA0000100u);
    EXPECT_EQ(commands()[1], 0x80000100u);
    std::vector<UINT32> expected;
    std::array<uint8_t, 256> cleared = before;
    for (UINT32 position : c.rewritten) {
      expected.push_back(Rewrite(position, status[position]));
      // Only the two flags go: a top byte of 0x34 becomes 0x30, and the record's other four bytes
      // stay.
      cleared[kLogBase + kRecordBytes * position + 3] &= ~((kEnd | kPresent) >> 24);
    }
    EXPECT_EQ(ByteWrites(), expected);
    // Read back: the taken records no longer show as present, the rest of
    // the EEPROM is as it was, and the log is empty, so a second clearing
    // finds nothing to rewrite.
    EXPECT_EQ(eeprom, cleared);
    controller().ClearCommands();
    EXPECT_EQ(_HwxMerxClearBypassLog(handle_), HWX_STATUS_SUCCESS);
    EXPECT_TRUE(ByteWrites().empty());
  }
}

MERX_STATUS FailingEepromRead(merx_hw*, UINT32, UINT8*) { return MERX_ERR_INVALID_ARGUMENT; }

TEST_P(BypassAdapterTest, AFailingRecordReadWritesNothing) {
  hwxsim::BypassControllerConfig bypass;
  bypass.eeprom[1] = kLogBase;
  bypass.logPosition = 2;
  // The newest record is present, so a clearing that could read it would have to write; an empty
  // list of writes therefore means something.
  PutRecord(bypass.eeprom, 2, kPresent);
  BuildBoard(bypass);
  hw().mac.ops.bypass_rd_eep = FailingEepromRead;
  // A failed record read has its own status, unlike the failed controller access tested above,
  // which answers a configuration failure.
  EXPECT_EQ(_HwxMerxClearBypassLog(handle_), HWX_STATUS_EEPROM_READ_FAILED);
  EXPECT_TRUE(ByteWrites().empty());
}

TEST_P(BypassAdapterTest, OnlyFunctionZeroGetsTheBypassSlots) {
  BuildBoard();
  const HWX_ADAPTER_HANDLE second = Open(1);
  ASSERT_NE(second, nullptr);
  const HWX_NDI_FUNCTION_TABLE& first = _HwxHandleToStructurePtr(handle_)->NdiFunctions;
  const HWX_NDI_FUNCTION_TABLE& other = _HwxHandleToStructurePtr(second)->NdiFunctions;
  EXPECT_EQ(first.HwxFuncClearBypassLog, _HwxMerxClearBypassLog);
  // The slots of port 1 are null, so code that calls through the table must check them first.
  EXPECT_EQ(other.HwxFuncClearBypassLog, nullptr);
  EXPECT_EQ(other.HwxFuncSetBypassMode, nullptr);
  EXPECT_EQ(_HwxHandleToStructurePtr(second)->IcspInformation.IcspCapable, TRUE);
}

// Each test runs once per board. GoogleTest needs the names to be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Boards, BypassAdapterTest,
                         testing::Values(Board{"T312", 0x731B}, Board{"T314", 0x7343}),
                         [](const testing::TestParamInfo<Board>& info) { return info.param.name; });

}  // namespace
