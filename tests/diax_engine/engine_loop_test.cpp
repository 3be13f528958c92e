// The plain transmit and receive loops, the parameter dump and the slot
// dispatchers.
#include <array>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "enginetest.h"

namespace enginetest {
namespace {

constexpr UINT64 kMs = 1'000'000;   // virtual nanoseconds
// The 100 ms polling step plus the second granted to a valid link. Tests add it to the time they
// want a traffic loop to run.
constexpr UINT64 kLinkWait = 1100;  // milliseconds

// A callback that raises the stop flag once the virtual time has passed.
struct StopAt {
  DIAX_STOP_FLAG* stop;
  hwxsim::VirtualClock* clock;
  UINT64 at;
  UINT32 calls = 0;
};

// Runs at every interval, also while the loop is still waiting for the link. Calls before the due
// time only count themselves, so the flag cannot go up too early.
void StopWhenDue(void* context) {
  auto* stopAt = static_cast<StopAt*>(context);
  ++stopAt->calls;
  if (stopAt->clock->Now() >= stopAt->at) *stopAt->stop = 1;
}

class EngineLoopTest : public EngineNodeTest {
 protected:
  void SetUp() override {
    // The adapter runs in MAC loopback, so the frames a test transmits to the node's own address
    // arrive in its own receive queue.
    ASSERT_NE(OpenForTraffic(DIAX_DEBUG_MASK_TEST_FAILURE), nullptr);
    block_ = LoopbackBlock();
    HWX_LINK_SETTINGS settings = MacLoopbackSettings();
    _DiaxStartAdapterForTest(node_, &block_, &settings, TRUE);
  }
  // The callback stops the loop milliseconds of virtual time after the
  // link wait (100 ms and the 1 s given to a valid link), in which it runs
  // too.
  void StopAfter(UINT64 milliseconds, UINT32 interval = 10) {
    // The node keeps a pointer to this record and uses it after the function has returned, which
    // is why it is a member of the fixture. The due time counts from now, so this must be called
    // directly before the loop it is meant to stop.
    stopAt_ = {&stop_, &machine_.clock(), Now() + (kLinkWait + milliseconds) * kMs};
    ASSERT_EQ(DiaxRegisterTxRxCallback(node_, StopWhenDue, interval, &stopAt_), HWX_STATUS_SUCCESS);
  }

  DIAX_TXRX_PARAMETERS block_{};
  DIAX_STOP_FLAG stop_ = 0;
  StopAt stopAt_{};
};

TEST_F(EngineLoopTest, TransmitSendsTheCountAsked) {
  block_.PacketsToSend = 50;
  block_.ClearStatsCounts = TRUE;
  // A leftover count that ClearStatsCounts has to remove: without the clearing the result would be
  // 99 + 50 = 149.
  node_->DiagsStats.PacketsSent = 99;
  EXPECT_EQ(_DiaxTransmit(node_, &block_, node_->MacAddress, 0, nullptr, &stop_),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(node_->DiagsStats.PacketsSent, 50u) << "counted from zero";
  // The frames came back to the receive queue.
  UINT32 pending = 0;
  ASSERT_EQ(HwxGetReceiveResourceCountOnQueue(node_->AdapterHandle, 0, &pending),
            HWX_STATUS_SUCCESS);
  // Nothing has taken frames from the queue yet, so all 50 are still pending.
  EXPECT_EQ(pending, 50u);
}

TEST_F(EngineLoopTest, UnlimitedTransmitRunsUntilTheCallbackStopsIt) {
  // With no packet count to reach, the stop flag is what ends this loop, so the callback has to be
  // registered before the call.
  block_.PacketsToSend = DIAX_UNLIMITED_PACKETS;
  block_.PacketPacingMicrosecondValue = 100;
  StopAfter(200);
  const UINT64 start = Now();
  EXPECT_EQ(_DiaxTransmit(node_, &block_, node_->MacAddress, 0, nullptr, &stop_),
            HWX_STATUS_SUCCESS);
  EXPECT_GE(Now() - start, (kLinkWait + 200) * kMs);
  // The callback runs every 10 ms and can notice the due time up to one interval late, hence a
  // window of 15 ms instead of an exact time.
  EXPECT_LT(Now() - start, (kLinkWait + 215) * kMs);
  // At one frame per 100 us, 200 ms have room for about 2000 frames. The bound is far lower, so it
  // does not depend on the cost of each send.
  EXPECT_GT(node_->DiagsStats.PacketsSent, 500u) << "paced at 100 us";
}

TEST_F(EngineLoopTest, TransmitLogsAFailedSendAndGoesOn) {
  // The lambda captures nothing, so the counter is static. It is set in a statement of its own
  // because a static initialiser would run just once, even if the test is repeated in the same
  // process.
  static UINT32 failures;
  failures = 3;
  operations().HwxFuncTransmitDataOnQueue = [](HWX_ADAPTER_HANDLE, UINT32, void*, UINT32, UINT32*) {
    if (failures == 0) return HWX_STATUS_SUCCESS;
    --failures;
    return HWX_STATUS_INVALID_PARAMETER;
  };
  block_.PacketsToSend = 2;
  EXPECT_EQ(_DiaxTransmit(node_, &block_, nullptr, 0, nullptr, &stop_), HWX_STATUS_SUCCESS);
  // Failed sends do not count towards PacketsToSend: the loop makes five attempts, three refused
  // and two accepted, and counts two packets.
  EXPECT_EQ(node_->DiagsStats.PacketsSent, 2u);
  std::istringstream failuresLog(Messages(DIAX_DEBUG_MASK_TEST_FAILURE));
  // Lines are matched by their beginning, so the text after the status code and any other failure
  // messages do not matter.
  UINT32 logged = 0;
  for (std::string line; std::getline(failuresLog, line);)
    if (line.starts_with("HwxTransmitDataAndConfirm on queue 0 failed code 00000001, ")) ++logged;
  EXPECT_EQ(logged, 3u);
}

TEST_F(EngineLoopTest, AStopFlagAlreadyRaisedSendsNothing) {
  stop_ = 1;
  // A wait that looks for a link gives up with FALSE on a raised stop flag. Ignoring the link
  // status keeps that apart from a missing link, and both loops answer success.
  block_.IgnoreLinkStatus = TRUE;
  block_.PacketsToSend = 5;
  EXPECT_EQ(_DiaxTransmit(node_, &block_, nullptr, 0, nullptr, &stop_), HWX_STATUS_SUCCESS);
  EXPECT_EQ(_DiaxReceive(node_, &block_, 0, nullptr, &stop_), HWX_STATUS_SUCCESS);
  EXPECT_EQ(node_->DiagsStats.PacketsSent, 0u);
}

TEST_F(EngineLoopTest, ReceiveValidatesEveryFrameUntilTheStopFlag) {
  // The loop builds its expected frame once, for another destination: the
  // frames carry the incrementing payload and no CRC of their addresses.
  block_.PacketFormat = DIAX_DEFAULT_PACKET_FORMAT;
  // Both CRC switches go off together: no CRC is written into the frames, so none may be checked
  // on arrival.
  block_.CalculatePacketDataCrc = FALSE;
  block_.VerifyPacketDataCrc = FALSE;
  // The five frames are sent first and wait in the receive queue. The receive loop then takes them
  // out and keeps polling until the callback raises the flag.
  block_.PacketsToSend = 5;
  ASSERT_EQ(_DiaxTransmit(node_, &block_, node_->MacAddress, 0, nullptr, &stop_),
            HWX_STATUS_SUCCESS);
  // Registered after the transmit, which has a link wait of its own. Armed earlier, the due time
  // would run out before the receive loop got its share.
  StopAfter(50);
  EXPECT_EQ(_DiaxReceive(node_, &block_, 0, nullptr, &stop_), HWX_STATUS_SUCCESS);
  EXPECT_EQ(node_->DiagsStats.PacketsReceived, 5u);
  EXPECT_EQ(node_->DiagsStats.PacketsPassedValidation, 5u);
  EXPECT_EQ(node_->DiagsStats.DataVerifySuccesses, 5u);
}

TEST_F(EngineLoopTest, ReceiveEndsAtACorruptFrameUnlessErrorsAreTolerated) {
  block_.PacketFormat = DIAX_DEFAULT_PACKET_FORMAT;
  block_.CalculatePacketDataCrc = FALSE;
  block_.VerifyPacketDataCrc = FALSE;
  // The tolerant run comes first because it empties the queue. The strict run stops at the second
  // of four frames and leaves two pending, which a run after it would find.
  for (BOOLEAN tolerate : {TRUE, FALSE}) {
    SCOPED_TRACE(int{tolerate});
    node_->DiagsStats = {};
    // The callback of the previous round raised the flag, and the next transmit would end at once
    // if it stayed up.
    stop_ = 0;
    // The old callback's due time has passed, so if it stayed registered it would raise the flag
    // again during the transmit below.
    DiaxUnregisterTxRxCallback(node_);
    model().ClearFrameFaults(0);
    // Damages byte 600 of the second frame. Frames are counted from 1, as the strict run shows by
    // ending with 2 frames received.
    model().FlipFrameByte(0, 2, 600);
    block_.PacketsToSend = 4;
    ASSERT_EQ(_DiaxTransmit(node_, &block_, node_->MacAddress, 0, nullptr, &stop_),
              HWX_STATUS_SUCCESS);
    block_.ContinueAfterVerifyError = tolerate;
    StopAfter(50);
    EXPECT_EQ(_DiaxReceive(node_, &block_, 0, nullptr, &stop_),
              tolerate ? HWX_STATUS_SUCCESS : kFailedValidation);
    // The frame that fails is itself counted as received, so the strict run ends with 2 and not 1.
    EXPECT_EQ(node_->DiagsStats.PacketsReceived, tolerate ? 4u : 2u);
    EXPECT_EQ(node_->DiagsStats.PacketsFailedValidation, 1u);
    EXPECT_EQ(node_->CorruptedPacketData.BadOffset, 600u);
  }
}

// ---------------------------------------------------------------------------
// The parameter dump.

TEST_F(EngineLoopTest, TheParameterDumpPrintsEveryFieldInOrder) {
  DIAX_TXRX_PARAMETERS block{};
  block.PacketsToSend = DIAX_UNLIMITED_PACKETS;
  block.PacketSize = 1008;
  // All bits set, to show that the field is printed as a signed number, -1.
  block.RxQueueNumber = 0xFFFFFFFF;
  block.PacketFormat = 0xFFFFFFFFFF020001;
  const UINT8 source[6] = {0x00, 0x1b, 0x21, 0xaa, 0x0f, 0xff};
  std::memcpy(block.ExpectedSourceAddress, source, 6);
  block.IgnoreLinkStatus = 1;
  block.DisableK1 = 2;  // not 1: FALSE
  // The fixture opened the node with the failure mask alone, so the mask of the dump has to be
  // enabled before printing.
  HwxEnableDebugPrint(DIAX_DEBUG_MASK_TXRX_SETUP);
  DiaxDebugPrintTxrxParametersStructure(&block);
  const std::string dump = Messages(DIAX_DEBUG_MASK_TXRX_SETUP);
  const std::string rule(54, '-');
  std::vector<std::string> lines;
  std::istringstream stream(dump);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 3u + 3 + 16 + 27 + 8 + 1);
  EXPECT_EQ(lines[0], rule);
  EXPECT_EQ(lines[1], "           DIAX_TXRX_PARAMETERS");
  EXPECT_EQ(lines[2], rule);
  EXPECT_EQ(lines[3], "--- Packet tx/rx options ---");
  EXPECT_EQ(lines[4], "TxrxParameters->PacketCountLimit............... 0");
  EXPECT_EQ(lines[6], "TxrxParameters->PacketsToSend.................. -1");
  EXPECT_EQ(lines[7], "TxrxParameters->PacketSize..................... 1008");
  EXPECT_EQ(lines[13], "TxrxParameters->RxQueueNumber.................. -1");
  // Each byte is printed as two lower-case hex digits with its leading zero, so 0x0f appears as
  // 0f.
  EXPECT_EQ(lines[16], "TxrxParameters->ExpectedSourceAddress.......... 00-1b-21-aa-0f-ff");
  EXPECT_EQ(lines[20], "--- Miscellaneous tx/rx options ---");
  // The field has 64 bits, but the dump shows the low 32: 0xFFFFFFFFFF020001 is printed as
  // 0xff020001.
  EXPECT_EQ(lines[21], "TxrxParameters->PacketFormat................... 0xff020001");
  EXPECT_EQ(lines[28], "TxrxParameters->IgnoreLinkStatus............... TRUE");
  EXPECT_EQ(lines[38], "TxrxParameters->GenerateRandomPacketSize....... FALSE")
      << "the dump's order, not the block's";
  EXPECT_EQ(lines[48], "--- Packet/data verification options ---");
  EXPECT_EQ(lines[56], "TxrxParameters->DisableK1...................... FALSE");
  EXPECT_EQ(lines[57], rule);
}

// ---------------------------------------------------------------------------
// The slot dispatchers.

struct DispatchFake {
  // Filled by the two fake slots that take a length, so the test can see the value after the
  // dispatcher has passed it on.
  static inline std::vector<UINT32> lengths;
};

struct DispatchCase {
  const char* name;
  // Puts a fake into the one slot that belongs to the case.
  std::function<void(DIAX_FUNCTION_TABLE&)> fill;
  // Calls the matching dispatcher with the given node, which may be null. It is a std::function
  // because the calls capture the test's parameters.
  std::function<HWX_STATUS(DIAX_ADAPTER_NODE*)> call;
};

TEST_F(EngineLoopTest, DispatchersAnswerForANullNodeAnEmptySlotOrTheSlot) {
  constexpr HWX_STATUS kAnswer = 0xC86B7777;
  HWX_LINK_SETTINGS settings{};
  DIAX_ADAPTER_NODE other{};
  const std::vector<DispatchCase> cases{
      {"loopback",
       [](DIAX_FUNCTION_TABLE& t) {
         t.DiaxFuncLoopback = [](DIAX_ADAPTER_NODE*, DIAX_TXRX_PARAMETERS*, HWX_LINK_SETTINGS*,
                                 UINT16 length, void*, DIAX_STOP_FLAG*) -> HWX_STATUS {
           DispatchFake::lengths.push_back(length);
           return 0xC86B7777;
         };
       },
       [&](DIAX_ADAPTER_NODE* n) {
         // 0x10005 does not fit the slot's 16-bit length. Its low 16 bits are 5, the value the
         // fake records.
         return _DiaxLoopback(n, &block_, &settings, 0x10005, nullptr, &stop_);
       }},
      {"transmit and receive",
       [](DIAX_FUNCTION_TABLE& t) {
         t.DiaxFuncTransmitAndReceive = [](DIAX_ADAPTER_NODE*, DIAX_TXRX_PARAMETERS*, UINT8*,
                                           UINT16 length, void*, DIAX_STOP_FLAG*) -> HWX_STATUS {
           DispatchFake::lengths.push_back(length);
           return 0xC86B7777;
         };
       },
       [&](DIAX_ADAPTER_NODE* n) {
         return _DiaxTransmitAndReceive(n, &block_, nullptr, 0x10005, nullptr, &stop_);
       }},
      {"external loopback",
       [](DIAX_FUNCTION_TABLE& t) {
         t.DiaxFuncSetupExternalLoopback = [](DIAX_ADAPTER_NODE*, HWX_LINK_SETTINGS*,
                                              DIAX_TXRX_PARAMETERS*) -> HWX_STATUS {
           return 0xC86B7777;
         };
       },
       [&](DIAX_ADAPTER_NODE* n) { return _DiaxSetupExternalLoopback(n, &settings, &block_); }},
      {"mailbox",
       [](DIAX_FUNCTION_TABLE& t) {
         t.DiaxFuncTestIovMailbox = [](DIAX_ADAPTER_NODE*, DIAX_ADAPTER_NODE*,
                                       DIAX_STOP_FLAG*) -> HWX_STATUS { return 0xC86B7777; };
       },
       [&](DIAX_ADAPTER_NODE* n) { return _DiaxTestIovMailbox(n, &other, &stop_); }},
      {"default link settings",
       [](DIAX_FUNCTION_TABLE& t) {
         t.DiaxFuncGetDefaultLinkSettings = [](DIAX_ADAPTER_NODE*,
                                               HWX_LINK_SETTINGS* s) -> HWX_STATUS {
           return s->LoopbackMode == HWX_LOOPBACK_MODE_NONE ? 0xC86B7777 : 1;
         };
       },
       [&](DIAX_ADAPTER_NODE* n) {
         settings.LoopbackMode = HWX_LOOPBACK_MODE_PHY;  // zeroed before the slot
         return _DiaxGetDefaultLinkSettings(n, &settings);
       }},
  };
  for (const DispatchCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(nullptr), HWX_STATUS_INVALID_PARAMETER);
    // The opened node has a table of its own, so it is emptied first to reach the answer for a
    // missing slot. This also removes the fake of the previous case.
    node_->FunctionTable = {};
    EXPECT_EQ(c.call(node_), HWX_STATUS_NOT_IMPLEMENTED);
    c.fill(node_->FunctionTable);
    EXPECT_EQ(c.call(node_), kAnswer);
  }
  // Two entries show that the calls with a null node or an empty slot never reached a fake, and
  // that each of the two slots ran once.
  EXPECT_EQ(DispatchFake::lengths, (std::vector<UINT32>{5, 5})) << "narrowed to 16 bits";
  // The table now holds just the slot of the last case, so the mailbox slot is empty. The answer
  // is still an invalid parameter and not "not implemented", because the arguments are checked
  // before the slot.
  EXPECT_EQ(_DiaxTestIovMailbox(node_, nullptr, &stop_), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(_DiaxTestIovMailbox(node_, &other, nullptr), HWX_STATUS_INVALID_PARAMETER);
  // This slot is still filled, and its fake would read through the null pointer, so the dispatcher
  // has to refuse before calling it.
  EXPECT_EQ(_DiaxGetDefaultLinkSettings(node_, nullptr), HWX_STATUS_INVALID_PARAMETER);
}

}  // namespace
}  // namespace enginetest
