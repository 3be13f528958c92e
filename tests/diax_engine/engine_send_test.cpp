// Sending one frame: the transmit call the block chooses, the 128-byte
// rounding of two 1G MAC types, the descriptor path, counting and pacing;
// and readying the adapter.
#include <array>
#include <string>
#include <vector>

#include "enginetest.h"

namespace enginetest {
namespace {

// One value for each transmit slot that SetUp replaces, so a test can tell which of them the
// engine took. The two Confirm values belong to the slots that also take a timeout.
enum class Call { kData, kDataConfirm, kDescriptor, kDataAndDescriptor, kDataAndDescConfirm };

// A fake fills in 0 or nullptr for what its slot is not given: kData has timeout 0, kDescriptor
// has length, timeout and flags 0. The flags are the pointed-to value at the time of the call,
// while descriptor keeps just the address, so a test compares it with a field of its block and
// must not expect a copy of the contents.
struct Sent {
  Call call;
  UINT32 queue;
  UINT32 length;
  UINT32 timeout;
  UINT32 flags;
  const void* descriptor;
};

// The transmit operations as the fakes record them.
struct TransmitFake {
  // Static, because the fakes become plain function pointers and can't capture a test's object. It
  // outlives each test, which is why SetUp clears it and restores the answer.
  static inline std::vector<Sent> sent;
  static inline HWX_STATUS answer = HWX_STATUS_SUCCESS;
  // The call is recorded before the answer goes back, so a send that is made to fail still appears
  // in the list.
  static HWX_STATUS Record(Sent sent) {
    TransmitFake::sent.push_back(sent);
    return answer;
  }
};

class EngineSendTest : public EngineNodeTest {
 protected:
  // The node has to be open first, since operations() reaches the dispatch table through it. Each
  // fake keeps its arguments and returns the answer without touching the adapter, so the tests see
  // what the engine asked for, not what a card did.
  void SetUp() override {
    ASSERT_NE(OpenForTraffic(), nullptr);
    TransmitFake::sent.clear();
    TransmitFake::answer = HWX_STATUS_SUCCESS;
    HWX_NDI_FUNCTION_TABLE& table = operations();
    table.HwxFuncTransmitDataOnQueue = [](HWX_ADAPTER_HANDLE, UINT32 queue, void*, UINT32 length,
                                          UINT32* flags) {
      return TransmitFake::Record({Call::kData, queue, length, 0, *flags, nullptr});
    };
    table.HwxFuncTransmitDataOnQueueAndConfirm = [](HWX_ADAPTER_HANDLE, UINT32 queue, void*,
                                                    UINT32 length, UINT32 timeout, UINT32* flags) {
      return TransmitFake::Record({Call::kDataConfirm, queue, length, timeout, *flags, nullptr});
    };
    table.HwxFuncTransmitDescriptorOnQueue = [](HWX_ADAPTER_HANDLE, UINT32 queue,
                                                void* descriptor) {
      return TransmitFake::Record({Call::kDescriptor, queue, 0, 0, 0, descriptor});
    };
    table.HwxFuncTransmitDataAndDescriptorOnQueue = [](HWX_ADAPTER_HANDLE, UINT32 queue, void*,
                                                       UINT32 length, UINT32* flags,
                                                       void* descriptor) {
      return TransmitFake::Record({Call::kDataAndDescriptor, queue, length, 0, *flags, descriptor});
    };
    table.HwxFuncTransmitDataAndDescOnQueueAndConfirm = [](HWX_ADAPTER_HANDLE, UINT32 queue, void*,
                                                           UINT32 length, UINT32 timeout,
                                                           UINT32* flags, void* descriptor) {
      return TransmitFake::Record(
          {Call::kDataAndDescConfirm, queue, length, timeout, *flags, descriptor});
    };
    // Without this the sends would wait for pacing; only the pacing test turns it back on.
    block_.TxPacketPacingDisabled = TRUE;
  }

  // Queue 3 is fixed, so a recorded queue of 3 shows that the argument came through. A null flags
  // pointer leaves the engine to supply the default flags.
  HWX_STATUS Send(UINT32 length, UINT32* flags = nullptr) {
    return _DiaxSendOnePacket(node_, &block_, 3, frame_.data(), length, flags);
  }
  std::vector<UINT32> SentLengths() {
    std::vector<UINT32> lengths;
    for (const Sent& s : TransmitFake::sent) lengths.push_back(s.length);
    return lengths;
  }

  DIAX_TXRX_PARAMETERS block_{};
  std::vector<UINT8> frame_ = std::vector<UINT8>(DIAX_FRAME_BUFFER_BYTES);
};

TEST_F(EngineSendTest, TheBlockChoosesTheTransmitCall) {
  ASSERT_EQ(Send(300), HWX_STATUS_SUCCESS);
  block_.ConfirmEveryTransmit = TRUE;
  // Unlike the default of 1, so the record shows that the caller's flags win.
  UINT32 flags = 0x40004;
  ASSERT_EQ(Send(300, &flags), HWX_STATUS_SUCCESS);
  ASSERT_EQ(TransmitFake::sent.size(), 2u);
  EXPECT_EQ(TransmitFake::sent[0].call, Call::kData);
  EXPECT_EQ(TransmitFake::sent[0].queue, 3u);
  EXPECT_EQ(TransmitFake::sent[0].flags, 1u) << "the default TransmitFlags";
  EXPECT_EQ(TransmitFake::sent[1].call, Call::kDataConfirm);
  EXPECT_EQ(TransmitFake::sent[1].timeout, 500u);
  EXPECT_EQ(TransmitFake::sent[1].flags, 0x40004u);
  EXPECT_EQ(node_->DiagsStats.PacketsSent, 2u);
}

TEST_F(EngineSendTest, AFailedSendIsReturnedAndNotCounted) {
  // The status must come through unchanged, and the count must move only after a transmit call
  // that succeeded.
  TransmitFake::answer = 0xC86A2019;
  EXPECT_EQ(Send(300), 0xC86A2019u);
  EXPECT_EQ(node_->DiagsStats.PacketsSent, 0u);
}

TEST_F(EngineSendTest, TheDescriptorPathSendsTheContextFirstAndTakesTheDescriptorsLength) {
  DIAX_OFFLOAD_CONTEXT& context = block_.OffloadContext;
  context.UseDescriptorPath = 1;
  context.DataDescriptorOptions = 0x55;
  context.ContextDescriptor[1] = 0x1234;
  context.DataDescriptor = 0xABCD00000000012C;  // length 300
  // The descriptor's low bits, 0x12C = 300, win over the 1000 passed here. A nonzero
  // ContextDescriptor[1] makes the context go out by itself first, so one call to Send gives two
  // records.
  ASSERT_EQ(Send(1000), HWX_STATUS_SUCCESS);
  ASSERT_EQ(TransmitFake::sent.size(), 2u);
  EXPECT_EQ(TransmitFake::sent[0].call, Call::kDescriptor);
  EXPECT_EQ(TransmitFake::sent[0].descriptor, context.ContextDescriptor);
  EXPECT_EQ(TransmitFake::sent[1].call, Call::kDataAndDescriptor);
  EXPECT_EQ(TransmitFake::sent[1].length, 300u);
  // The data descriptor is handed over from its options field on, so the address expected is that
  // of DataDescriptorOptions and not of DataDescriptor.
  EXPECT_EQ(TransmitFake::sent[1].descriptor, &context.DataDescriptorOptions);
  // Without a context or a length, with confirmation.
  TransmitFake::sent.clear();
  // A zero here drops the separate context send, and zero length bits in the descriptor make the
  // engine fall back to the length argument, so a single record with 1000 is left.
  context.ContextDescriptor[1] = 0;
  context.DataDescriptor = 0xABCD000000000000;
  block_.ConfirmEveryTransmit = TRUE;
  ASSERT_EQ(Send(1000), HWX_STATUS_SUCCESS);
  ASSERT_EQ(TransmitFake::sent.size(), 1u);
  EXPECT_EQ(TransmitFake::sent[0].call, Call::kDataAndDescConfirm);
  EXPECT_EQ(TransmitFake::sent[0].length, 1000u);
  EXPECT_EQ(TransmitFake::sent[0].timeout, 500u);
}

struct RoundingCase {
  HWX_MAC_TYPE macType;
  UINT8 revision;
  UINT32 length;
  UINT32 sent;
};

TEST_F(EngineSendTest, TwoMacTypesOfTheFirstRevisionSendMultiplesOf128Bytes) {
  // Each row is MAC type, revision, length asked and length sent. At revision 0 of types 68 and 69
  // the length is cut to a multiple of 128, 300 to 2 * 128 = 256 and 1008 to 7 * 128 = 896, but
  // 60, which would give 0, is raised to 128. The rows with revision 1 and with type 70 keep their
  // length.
  constexpr std::array kCases{
      RoundingCase{68, 0, 60, 128},   RoundingCase{68, 0, 300, 256}, RoundingCase{69, 0, 128, 128},
      RoundingCase{69, 0, 1008, 896}, RoundingCase{68, 1, 60, 60},   RoundingCase{70, 0, 300, 300},
  };
  for (const RoundingCase& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.macType << " rev " << int{c.revision} << " " << c.length);
    TransmitFake::sent.clear();
    adapter().HwxMacType = c.macType;
    node_->PciDevice.RevisionId = c.revision;
    ASSERT_EQ(Send(c.length), HWX_STATUS_SUCCESS);
    EXPECT_EQ(SentLengths(), std::vector<UINT32>{c.sent});
  }
  // The descriptor's length is rounded too, and written back.
  adapter().HwxMacType = 68;
  node_->PciDevice.RevisionId = 0;
  block_.OffloadContext.UseDescriptorPath = 1;
  // Only the length bits may change: 300 becomes 256, and the 0x7 at the top has to survive the
  // write.
  block_.OffloadContext.DataDescriptor = 0x7000000000000000 | 300;
  TransmitFake::sent.clear();
  ASSERT_EQ(Send(1000), HWX_STATUS_SUCCESS);
  EXPECT_EQ(SentLengths(), std::vector<UINT32>{256});
  EXPECT_EQ(block_.OffloadContext.DataDescriptor, 0x7000000000000000u | 256);
}

TEST_F(EngineSendTest, PacingWaitsAfterEachFrameUnlessDisabled) {
  block_.TxPacketPacingDisabled = FALSE;
  // Pacing is in microseconds and Now() in nanoseconds, so 50 gives 50,000. A value of 0 does not
  // turn the wait off but still takes at least 2,000 ns; TxPacketPacingDisabled is what removes
  // it. The upper bound allows 2,000 ns on top.
  for (const auto& [pacing, waited] : {std::pair<UINT32, UINT64>{0, 2'000}, {50, 50'000}}) {
    block_.PacketPacingMicrosecondValue = pacing;
    const UINT64 start = Now();
    ASSERT_EQ(Send(100), HWX_STATUS_SUCCESS);
    EXPECT_GE(Now() - start, waited);
    EXPECT_LT(Now() - start, waited + 2'000);
  }
  block_.TxPacketPacingDisabled = TRUE;
  const UINT64 start = Now();
  ASSERT_EQ(Send(100), HWX_STATUS_SUCCESS);
  EXPECT_LT(Now() - start, 2'000u);
}

TEST_F(EngineSendTest, CountingInThreadContextsAndTheFamilysSlot) {
  std::array<DIAX_THREAD_CONTEXT, 2> contexts{};
  contexts[1].PacketsSent = 5;
  contexts[1].PacketsReceived = 7;
  node_->ThreadContexts = contexts.data();
  // With thread contexts set, one count goes to both the first context and the node's total.
  ASSERT_EQ(_DiaxUpdateTxStats(node_, &block_), HWX_STATUS_SUCCESS);
  EXPECT_EQ(contexts[0].PacketsSent, 1u);
  EXPECT_EQ(node_->DiagsStats.PacketsSent, 1u);
  // The totals are replaced by the sums over the two contexts: 1 + 5 = 6 sent and 0 + 7 = 7
  // received. Adding to the earlier total of 1 would give 7 sent.
  _DiaxUpdateThreadTxrxStats(node_, 2);
  EXPECT_EQ(node_->DiagsStats.PacketsSent, 6u);
  EXPECT_EQ(node_->DiagsStats.PacketsReceived, 7u);
  // The contexts are a local array, so the node must let go of them before the test ends.
  node_->ThreadContexts = nullptr;
  // The family counts when the block asks for the hardware's counts.
  block_.UseDiaxHardwareStats = TRUE;
  // The rows build on each other, so their order matters. An answer other than
  // HWX_STATUS_NOT_IMPLEMENTED is returned as it is and leaves the total at 6;
  // HWX_STATUS_NOT_IMPLEMENTED falls back to the engine's own counting, which makes 7 and answers
  // success.
  for (const auto& [answer, counted] :
       {std::pair<HWX_STATUS, UINT64>{0xC86B7777, 6}, {HWX_STATUS_NOT_IMPLEMENTED, 7}}) {
    static HWX_STATUS slotAnswer;
    slotAnswer = answer;
    node_->FunctionTable.DiaxFuncUpdateTxStats = [](DIAX_ADAPTER_NODE*) { return slotAnswer; };
    const HWX_STATUS expected = answer == HWX_STATUS_NOT_IMPLEMENTED ? HWX_STATUS_SUCCESS : answer;
    EXPECT_EQ(_DiaxUpdateTxStats(node_, &block_), expected);
    EXPECT_EQ(node_->DiagsStats.PacketsSent, counted);
  }
}

// ---------------------------------------------------------------------------
// Readying the adapter.

struct ReadyFake {
  static inline std::vector<std::string> calls;
};

// block and settings say whether a pointer or nullptr is passed; calls and lines are the
// operations and the debug text expected, both in order.
struct ReadyCase {
  const char* name;
  bool block;
  BOOLEAN dontReset;
  BOOLEAN dontStart;
  bool settings;
  std::vector<std::string> calls;
  const char* lines;
};

TEST_F(EngineSendTest, ReadyingFollowsTheResetAndStartSwitches) {
  HWX_NDI_FUNCTION_TABLE& table = operations();
  table.HwxFuncResetAdapter = [](HWX_ADAPTER_HANDLE) {
    ReadyFake::calls.push_back("reset");
    return HWX_STATUS_SUCCESS;
  };
  // Starting fails on purpose: the "start" case then shows that the failure is logged and that
  // readying still goes on to the transmit units.
  table.HwxFuncStartAdapter = [](HWX_ADAPTER_HANDLE) {
    ReadyFake::calls.push_back("start");
    return HWX_STATUS_INVALID_PARAMETER;
  };
  table.HwxFuncResetLink = [](HWX_ADAPTER_HANDLE, HWX_LINK_SETTINGS*, HWX_LINK_STATE*) {
    ReadyFake::calls.push_back("link");
    return HWX_STATUS_SUCCESS;
  };
  table.HwxFuncSetTransmitUnit = [](HWX_ADAPTER_HANDLE, BOOLEAN) {
    ReadyFake::calls.push_back("units");
    return HWX_STATUS_SUCCESS;
  };
  // The adapter is started only in the case where the reset is switched off and the start is not;
  // a missing block leads to the reset. The link is reset just when settings are passed, whatever
  // the switches say, and the transmit units come last in each case.
  const std::vector<ReadyCase> cases{
      {"no block",
       false,
       0,
       0,
       true,
       {"reset", "link", "units"},
       "_DiaxStartAdapterForTest: Resetting adapter\n_DiaxStartAdapterForTest: Resetting link\n"},
      {"reset",
       true,
       0,
       1,
       false,
       {"reset", "units"},
       "_DiaxStartAdapterForTest: Resetting adapter\n"
       "_DiaxStartAdapterForTest: Skipping link reset\n"},
      {"start",
       true,
       1,
       0,
       false,
       {"start", "units"},
       "_DiaxStartAdapterForTest: Starting adapter\n_DiaxStartAdapterForTest: Can't start "
       "adapter\n_DiaxStartAdapterForTest: Skipping link reset\n"},
      {"neither",
       true,
       1,
       1,
       true,
       {"link", "units"},
       "_DiaxStartAdapterForTest: Skipping adapter reset and start\n"
       "_DiaxStartAdapterForTest: Resetting link\n"},
  };
  // SetUp opened the node with no debug areas, so the lines are switched on here.
  HwxEnableDebugPrint(DIAX_DEBUG_MASK_TEST);
  for (const ReadyCase& c : cases) {
    SCOPED_TRACE(c.name);
    ReadyFake::calls.clear();
    DIAX_TXRX_PARAMETERS block{};
    block.DontResetAdapter = c.dontReset;
    block.DontStartAdapter = c.dontStart;
    HWX_LINK_SETTINGS settings = MacLoopbackSettings();
    // The log keeps growing over the cases, so just the text after this point belongs to the
    // current one.
    const std::string before = Messages(DIAX_DEBUG_MASK_TEST);
    _DiaxStartAdapterForTest(node_, c.block ? &block : nullptr, c.settings ? &settings : nullptr,
                             TRUE);
    EXPECT_EQ(ReadyFake::calls, c.calls);
    EXPECT_EQ(Messages(DIAX_DEBUG_MASK_TEST).substr(before.size()), c.lines);
  }
}

TEST_F(EngineSendTest, ARefusedOffloadModeAnswersOne) {
  DIAX_TXRX_PARAMETERS block{};
  block.EnableOffloads = 0x80000000;  // no adapter has it
  // A refusal shows as TRUE, that is 1, and not as an HWX_STATUS error code.
  EXPECT_EQ(_DiaxStartAdapterForTest(node_, &block, nullptr, FALSE), TRUE);
}

// K1 off on the MAC type that has it, when the block asks.
struct K1Fake {
  static inline std::vector<BOOLEAN> calls;
};

TEST_F(EngineSendTest, K1IsTurnedOffOnItsMacType) {
  operations().HwxFuncConfigureK1 = [](HWX_ADAPTER_HANDLE, BOOLEAN enable) {
    K1Fake::calls.push_back(enable);
    return HWX_STATUS_SUCCESS;
  };
  operations().HwxFuncResetAdapter = [](HWX_ADAPTER_HANDLE) { return HWX_STATUS_SUCCESS; };
  DIAX_TXRX_PARAMETERS block{};
  block.DontResetAdapter = TRUE;
  block.DontStartAdapter = TRUE;
  // Just the last pair meets both conditions, type 54 and DisableK1, so three runs leave one call,
  // and its argument is FALSE for off.
  for (const auto& [macType, disable] :
       {std::pair<HWX_MAC_TYPE, BOOLEAN>{54, FALSE}, {53, TRUE}, {54, TRUE}}) {
    adapter().HwxMacType = macType;
    block.DisableK1 = disable;
    _DiaxStartAdapterForTest(node_, &block, nullptr, FALSE);
  }
  EXPECT_EQ(K1Fake::calls, std::vector<BOOLEAN>{FALSE});
}

TEST_F(EngineSendTest, RandomDataShufflesTheRandomTable) {
  DIAX_TXRX_PARAMETERS block{};
  block.DontResetAdapter = TRUE;
  block.DontStartAdapter = TRUE;
  // The first run, without random data, has to leave the table as it was; otherwise a difference
  // after the second run would prove nothing about the flag.
  std::array<UINT8, 256> before;
  std::copy(std::begin(node_->RandomTable), std::end(node_->RandomTable), before.begin());
  _DiaxStartAdapterForTest(node_, &block, nullptr, FALSE);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), node_->RandomTable));
  block.GenerateRandomPayloadData = TRUE;
  _DiaxStartAdapterForTest(node_, &block, nullptr, FALSE);
  EXPECT_FALSE(std::equal(before.begin(), before.end(), node_->RandomTable));
}

}  // namespace
}  // namespace enginetest
