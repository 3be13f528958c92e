// The 40G protocol-engine tests through the front end: the engine's basic
// test and the iWARP loopback between two queue pairs of one port, passing,
// and failing at each step with the engine and everything the test made
// given back, so that the next run on the same card passes again.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "dalv/dalv_d.h"
#include "dalvnodetest.h"
#include "diax/diaxapi.h"
#include "hwxsim/t401rdma.h"
#include "module5/wulk_user_queues.h"

namespace dalv_pe_tests {

using dalvtest::DalvNodeTest;
using ::testing::HasSubstr;
using namespace hwxsim::t401rdma;

constexpr HWX_STATUS kEngineFailed = 0xC86B6009;
constexpr HWX_STATUS kNoMemory = 0xC86A2013;
constexpr UINT32 kPeMask = 0x2000200;
constexpr UINT32 kEntryMask = 0x10000;
// The codes of a command or WQE a test makes the engine refuse.
constexpr uint32_t kRefused = 0x0005'0001;
// The engine's 64-bit counters of octets and sends received.
constexpr unsigned kRxOctets = 0;
constexpr unsigned kRxSends = 19;
constexpr uint32_t kRegionBytes = 1024;
constexpr uint32_t kRegions = 5;
// The DMA blocks the loopback registers last: its ten regions.
constexpr uint64_t kRegionAllocations = 10;

const std::string kDisabled = "Failed to initialize PE: Protocol Engine is disabled\n";
// The release's line for an engine that never came up.
const std::string kNoCache = "Failed to free HMC structure\n";

class DalvPeDiagTest : public DalvNodeTest {
 protected:
  void SetUp() override {
    Build();
    node_ = Node();
    ASSERT_NE(node_, nullptr);
    blocks_ = machine_.kernelDriver().blocks();
    HwxEnableDebugPrint(kPeMask | kEntryMask);
  }

  hwxsim::T401Rdma& engine() { return model().rdma(0); }

  // What a run left: the engine down (which drops every object it held)
  // and every DMA block back.
  void ExpectNothingLeft() {
    EXPECT_FALSE(engine().cqpUp());
    EXPECT_EQ(machine_.kernelDriver().blocks(), blocks_);
  }

  // The lines of an entry trace since the mark.
  size_t Entries(const std::string& function) {
    const std::string messages = Messages(kEntryMask);
    const std::string line = "Entering " + function + "\n";
    size_t count = 0;
    for (size_t at = messages.find(line); at != std::string::npos;
         at = messages.find(line, at + line.size()))
      ++count;
    return count;
  }

  // The commands of the opcode the engine ran since the mark.
  size_t Commands(uint8_t opcode) {
    size_t count = 0;
    const auto& commands = engine().commands();
    for (size_t at = commandsMark_; at < commands.size(); ++at)
      count += commands[at].opcode == opcode ? 1 : 0;
    return count;
  }
  void Mark() {
    MarkMessages();
    commandsMark_ = engine().commands().size();
  }

  // As soon as the first queue pair exists (the engine forgets WQE faults
  // when it comes up), its first send fails with an error completion.
  void FailFirstSend() {
    if (engine().qp(1) != nullptr) {
      engine().FailQpWqe(1, 1, kRefused);
      return;
    }
    machine_.clock().ScheduleAfter(kWatchNanoseconds, [this] { FailFirstSend(); });
  }

  DIAX_ADAPTER_NODE* node_ = nullptr;
  size_t blocks_ = 0;

 private:
  static constexpr uint64_t kWatchNanoseconds = 1'000;
  size_t commandsMark_ = 0;
};

TEST_F(DalvPeDiagTest, NoNodeAnswers1AndANodeWithoutAdapterTheHandleCode) {
  DIAX_ADAPTER_NODE bare{};
  EXPECT_EQ(_DiaxDalvPreconfiguredPeBasicTest(nullptr), 1u);
  EXPECT_EQ(_DiaxDalvPreconfiguredIwarpLoopbackTest(nullptr, nullptr), 1u);
  EXPECT_EQ(_DiaxDalvPreconfiguredPeBasicTest(&bare), HWX_STATUS_INVALID_ADAPTER_HANDLE);
  EXPECT_EQ(_DiaxDalvPreconfiguredIwarpLoopbackTest(&bare, nullptr),
            HWX_STATUS_INVALID_ADAPTER_HANDLE);
}

// The basic test adds the port's address to the ARP table and removes it;
// each failure answers the engine's code after its message, with the
// engine released, and the card passes again afterwards.
TEST_F(DalvPeDiagTest, BasicTestStartsAndStopsTheEngine) {
  Mark();
  EXPECT_EQ(DiaxPreconfiguredPeBasicTest(node_), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Commands(kArpManage), 2u) << "the entry added and removed";
  EXPECT_FALSE(engine().ArpEntry(0).has_value());
  EXPECT_EQ(Messages(kPeMask), "Protocol Engine initialization completed successfully\n");
  ExpectNothingLeft();

  struct Case {
    const char* what;
    std::function<void()> fault;
    std::string messages;
  };
  const Case cases[] = {
      {"engine disabled", [this] { engine().SetEnabled(false); }, kDisabled + kDisabled + kNoCache},
      {"ARP entry refused", [this] { engine().FailOpcode(kArpManage, kRefused, 1); },
       "Protocol Engine initialization completed successfully\n" + kDisabled},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.what);
    each.fault();
    Mark();
    EXPECT_EQ(DiaxPreconfiguredPeBasicTest(node_), kEngineFailed);
    EXPECT_EQ(Messages(kPeMask), each.messages);
    engine().SetEnabled(true);
    ExpectNothingLeft();
  }
  EXPECT_EQ(DiaxPreconfiguredPeBasicTest(node_), HWX_STATUS_SUCCESS);
  ExpectNothingLeft();
}

// Five sends from the first queue pair land in the five receives of the
// second: ten completions, each found at the first poll, and nothing left.
TEST_F(DalvPeDiagTest, IwarpLoopbackSendsFiveRegionsAcrossTheTwoQueuePairs) {
  Mark();
  EXPECT_EQ(DiaxPreconfiguredIwarpLoopbackTest(node_, nullptr), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Entries("_HwxDalvPostWorkRequestToIwarpReceiveQueue"), kRegions);
  EXPECT_EQ(Entries("_HwxDalvPostWorkRequestToIwarpSendQueue"), kRegions);
  EXPECT_EQ(Entries("_HwxDalvGetWorkQueueCompletion"), 2 * kRegions);
  EXPECT_EQ(engine().Counter(true, kRxSends), kRegions);
  EXPECT_EQ(engine().Counter(true, kRxOctets), kRegions * kRegionBytes);
  EXPECT_EQ(Commands(kQpCreate), 2u);
  EXPECT_EQ(Commands(kQpDestroy), 2u);
  EXPECT_EQ(Commands(kMrRegister), 2 * kRegions);
  EXPECT_EQ(Commands(kStagDeallocate), 2 * kRegions);
  EXPECT_EQ(Messages(kPeMask), "Protocol Engine initialization completed successfully\n");
  ExpectNothingLeft();
}

// Each step failing in turn: the engine's code (or, without memory for the
// data, the allocation code) after the step's message, everything the test
// made given back; then the card passes again.
TEST_F(DalvPeDiagTest, IwarpLoopbackFailuresGiveEverythingBack) {
  const uint64_t before = machine_.kernelDriver().dmaAllocations();
  ASSERT_EQ(DiaxPreconfiguredIwarpLoopbackTest(node_, nullptr), HWX_STATUS_SUCCESS);
  // A run's DMA allocations up to the second queue pair's last one.
  const uint64_t toSecondQueuePair =
      machine_.kernelDriver().dmaAllocations() - before - kRegionAllocations;

  const std::string up = "Protocol Engine initialization completed successfully\n";
  struct Case {
    const char* what;
    std::function<void()> fault;
    HWX_STATUS status;
    std::string messages;
    size_t polls = 0;  // completions looked for: a failure ends the test at once
  };
  const Case cases[] = {
      {"engine disabled", [this] { engine().SetEnabled(false); }, kEngineFailed,
       kDisabled + kDisabled + kNoCache},
      {"first queue pair refused", [this] { engine().FailOpcode(kQpCreate, kRefused, 1); },
       kEngineFailed,
       up + "Failed to initialize Queue Pair\nFailed to allocate iWARP resources for queue #1\n"},
      {"second queue pair without memory",
       [&] { machine_.kernelDriver().FailDmaAllocation(static_cast<unsigned>(toSecondQueuePair)); },
       kEngineFailed,
       up + "Failed to initialize Queue Pair\nFailed to allocate iWARP resources for queue #2\n"},
      {"no memory for the data", [this] { machine_.RefuseAllocations(kRegions * kRegionBytes); },
       kNoMemory, up},
      {"region refused", [this] { engine().FailOpcode(kMrRegister, kRefused, 1); }, kEngineFailed,
       up + "Failed to allocate STag resources for queue #1\n"},
      {"receive not posted", [this] { machine_.RefuseAllocations(sizeof(wulk_sge)); },
       kEngineFailed, up},
      {"send completing with an error", [this] { FailFirstSend(); }, kEngineFailed, up, 1},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.what);
    each.fault();
    Mark();
    EXPECT_EQ(DiaxPreconfiguredIwarpLoopbackTest(node_, nullptr), each.status);
    machine_.RefuseAllocations(0);
    engine().SetEnabled(true);
    EXPECT_EQ(Messages(kPeMask), each.messages);
    EXPECT_EQ(Entries("_HwxDalvGetWorkQueueCompletion"), each.polls);
    ExpectNothingLeft();
  }
  EXPECT_EQ(DiaxPreconfiguredIwarpLoopbackTest(node_, nullptr), HWX_STATUS_SUCCESS);
  ExpectNothingLeft();
}

// A receive whose completion never comes: the send's completes, the
// receive's is looked for 100 times 1 ms apart, then the engine's code.
TEST_F(DalvPeDiagTest, IwarpLoopbackWaitsAHundredPollsForAMissingCompletion) {
  engine().DropLoopback(true);
  Mark();
  const uint64_t start = Now();
  EXPECT_EQ(DiaxPreconfiguredIwarpLoopbackTest(node_, nullptr), kEngineFailed);
  EXPECT_GE(Now() - start, 100 * dalvtest::kMillisecond);
  EXPECT_EQ(Entries("_HwxDalvPostWorkRequestToIwarpSendQueue"), 1u);
  EXPECT_EQ(Entries("_HwxDalvGetWorkQueueCompletion"), 1u + 100u);
  EXPECT_THAT(Messages(0x2000000), HasSubstr("iw_cq_poll_completion returned error 0x"));
  ExpectNothingLeft();
}

}  // namespace dalv_pe_tests
