// The T401's RDMA engine: the CQP's host context and ring, the opcode
// table, completions into the control CQ, event queues, events and
// counters, and the engine's fault knobs.
#include <gtest/gtest.h>
#include <initializer_list>
#include <utility>
#include <vector>

#include "rdmaengine.h"

namespace rdma_engine {

using namespace rdmatest;
using hwxsim::OperationKind;

// Drives the engine the way a driver does: a context in RAM and a register write bring the CQP up,
// WQEs are put in its ring and rung, and results are read from registers, RAM queues and the
// engine's log. Simulated time moves through Advance, so a test must allow one kCommand for each
// WQE before it looks. Completions and events carry a valid bit that flips on each pass of a ring,
// which several tests check by wrapping. Other tests set knobs directly or through machine-file
// faults, and compare refusal codes, counters and plain registers.
constexpr uint64_t kValid = uint64_t{1} << 63;

TEST(T401RdmaCqp, ComesUpFromAGoodContextAfterItsDelay) {
  Engine nic;
  EXPECT_EQ(nic.Read(kEnable) & kEnabled, kEnabled) << "enabled at power-up";
  nic.SetQword(kContext, 2u << 8);
  nic.SetQword(kContext + 8, kRing);
  // Writing the low half of the address is what starts the CQP, so both context qwords are put in
  // RAM first.
  nic.Write(kPf.contextLow, static_cast<uint32_t>(kContext));
  EXPECT_EQ(nic.Read(kPf.status), 0u);
  nic.Advance(kCqpUpNanoseconds);
  EXPECT_NE(nic.Read(kPf.status), 0u);
  nic.Write(kPf.contextHigh, 0);
  // The high half goes first because the low half's write acts on the address.
  nic.Write(kPf.contextLow, 0);
  EXPECT_EQ(nic.Read(kPf.status), 0u) << "a zero address takes it down";
}

TEST(T401RdmaCqp, ABadContextOrAnEngineOffLeavesItDown) {
  struct Case {
    const char* what;
    uint64_t qword0;
    uint64_t ring;
    uint64_t address;
    bool off;
    uint32_t codes;
  };
  const Case cases[] = {
      {"size code 0", 0, kRing, kContext, false, kBadContext},
      {"size code 11", 11u << 8, kRing, kContext, false, kBadContext},
      {"no ring", 2u << 8, 0, kContext, false, kBadContext},
      {"context outside RAM", 2u << 8, kRing, 0x7000'0000, false, kBadContext},
      {"engine off", 2u << 8, kRing, kContext, true, 0},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.what);
    Engine nic;
    // The engine is turned off before the context address is written. That row expects no error
    // codes, unlike the bad contexts.
    if (each.off) nic.rdma().SetEnabled(false);
    nic.SetQword(kContext, each.qword0);
    nic.SetQword(kContext + 8, each.ring);
    // In the row outside RAM the good qwords still sit at kContext, and only the address given to
    // the register is wrong.
    nic.Write(kPf.contextLow, static_cast<uint32_t>(each.address));
    // Ten times the normal delay shows that the CQP stays down and is not merely late.
    nic.Advance(10 * kCqpUpNanoseconds);
    EXPECT_EQ(nic.Read(kPf.status), 0u);
    EXPECT_EQ(nic.Read(kPf.error), each.codes);
  }
}

TEST(T401RdmaCqp, RunsWqesWhileTheirValidBitMatchesThePass) {
  Engine nic;
  nic.Up(1);  // a ring of 4
  for (uint32_t slot = 0; slot < 4; ++slot) nic.Put(slot, kNop, true);
  // Ringing 3 still runs all four WQEs: the valid bits decide where the engine stops, not the
  // number rung.
  nic.Ring(3);
  nic.Advance(10 * kCommand);
  EXPECT_EQ(nic.Read(kPf.tail), 0u) << "all four ran and the tail wrapped";
  nic.Put(0, kNop, true);  // the old pass's bit: not new
  nic.Ring(1);
  nic.Advance(10 * kCommand);
  EXPECT_EQ(nic.Read(kPf.tail), 0u);
  // After the wrap the engine expects valid 0, so these two count as new where the WQE just
  // before, with valid 1, did not.
  nic.Put(0, kNop, false);
  nic.Put(1, kNop, false);
  nic.Ring(2);
  nic.Advance(kCommand);
  EXPECT_EQ(nic.Read(kPf.tail), 1u) << "one command at a time, each after its time";
  nic.Advance(kCommand);
  EXPECT_EQ(nic.Read(kPf.tail), 2u);
  size_t logged = 0;
  for (const hwxsim::Operation& op : nic.machine.log().entries())
    if (op.kind == OperationKind("cqp-command") && !op.failed) ++logged;
  // Four commands from the first pass and two from the second; the stale WQE in slot 0 added none.
  EXPECT_EQ(logged, 6u);
}

// The tail's error bit tells of the last command: set with its codes by an
// error, cleared by the next command that succeeds (the codes stay).
TEST(T401RdmaCqp, ErrorsSetTheTailsErrorBitWithTheirCodesUntilACommandSucceeds) {
  struct Case {
    const char* what;
    uint8_t opcode;
    uint32_t codes;
  };
  const Case cases[] = {{"unknown opcode", 0x3E, kUnknownOpcode},
                        {"failing opcode", kNop, 0x0123'0456},
                        {"destroying a CQ that is not there", kCqDestroy, kNoSuchObject}};
  for (const Case& each : cases) {
    SCOPED_TRACE(each.what);
    Engine nic;
    // A count of 1 fails only the first NOP, so the one put in slot 1 below can succeed and clear
    // the error bit.
    if (each.opcode == kNop) nic.rdma().FailOpcode(kNop, each.codes, 1);
    nic.Up();
    nic.Put(0, each.opcode, true);
    nic.Ring(1);
    nic.Advance(2 * kCommand);
    // The error bit shares the register with the ring index, so a failed first command reads as
    // the bit plus 1.
    EXPECT_EQ(nic.Read(kPf.tail), kTailError | 1) << "the tail still moves";
    EXPECT_EQ(nic.Read(kPf.error), each.codes);
    nic.Put(1, kNop, true);
    nic.Ring(2);
    nic.Advance(2 * kCommand);
    EXPECT_EQ(nic.Read(kPf.tail), 2u);
    EXPECT_EQ(nic.Read(kPf.error), each.codes);
  }
}

TEST(T401RdmaCqp, KnobsStallDelayAndHoldTheCqp) {
  Engine nic;
  nic.Up();
  nic.rdma().Stall(true);
  nic.Put(0, kNop, true);
  nic.Ring(1);
  nic.Advance(100 * kCommand);
  EXPECT_EQ(nic.Read(kPf.tail), 0u);
  nic.rdma().Stall(false);
  nic.rdma().DelayOpcode(kNop, 50'000);
  // The WQE put during the stall is still in slot 0, so ringing again is enough to run it.
  nic.Ring(1);
  nic.Advance(49'000);
  EXPECT_EQ(nic.Read(kPf.tail), 0u);
  // 49,000 + 1,000 reaches the 50,000 ns delay exactly, and the command completes at that moment.
  nic.Advance(1'000);
  EXPECT_EQ(nic.Read(kPf.tail), 1u);
  nic.rdma().NeverDown(true);
  // A zero address normally takes the CQP down at once; with the knob set the status must stay up.
  nic.Write(kPf.contextLow, 0);
  EXPECT_NE(nic.Read(kPf.status), 0u);
  Engine never;
  never.rdma().NeverUp(true);
  never.Up();
  never.Advance(kCqpUpNanoseconds);
  EXPECT_EQ(never.Read(kPf.status), 0u);
}

TEST(T401RdmaCcq, CompletionsGoToTheControlCqOnceItExists) {
  for (const bool wide : {false, true}) {
    SCOPED_TRACE(wide ? "64-byte entries" : "32-byte entries");
    const uint64_t stride = wide ? 64 : 32;
    Engine nic;
    nic.Up();
    nic.Put(0, kNop, true);
    // The create sits between two NOPs, so one command finishes before the CQ exists and one
    // after.
    nic.Put(1, kCqCreate, true, nic.ControlCq(4, wide));
    nic.Put(2, kNop, true, {0, 0, 0, 0});
    nic.Ring(3);
    nic.Advance(10 * kCommand);
    EXPECT_TRUE(nic.rdma().HasCq(0));
    // The NOP before the CQ left nothing; the create's own completion is
    // the first entry.
    EXPECT_EQ(nic.Qword(kCcq + 8), kCqpContext);
    // The last qword of an entry holds the valid bit and, from bit 32, the WQE's ring index. The
    // create was in slot 1, and the NOP in the next entry was in slot 2.
    EXPECT_EQ(nic.Qword(kCcq + 24), kValid | uint64_t{1} << 32);
    EXPECT_EQ(nic.Qword(kCcq + stride + 24), kValid | uint64_t{2} << 32);
    // Three commands ran but only two entries were written. A kept completion from the first NOP
    // would have filled this third one.
    EXPECT_EQ(nic.Qword(kCcq + 2 * stride + 24), 0u);
  }
}

TEST(T401RdmaCcq, ACompletionWaitsWhileTheControlCqIsFullByItsShadowHead) {
  Engine nic;
  nic.Up();
  // Only the NOP in slot 1 fails, which makes its delayed completion recognisable by its codes.
  nic.rdma().FailOpcode(kNop, 0x0007'0009, 1);
  nic.Put(0, kCqCreate, true, nic.ControlCq(2));
  nic.Put(1, kNop, true);
  nic.Put(2, kNop, true);
  nic.Ring(3);
  nic.Advance(10 * kCommand);
  // Commands go on running while their completions wait: the tail reaches 3 with only one entry
  // written. The mask leaves out the error bit.
  EXPECT_EQ(nic.Read(kPf.tail) & kTailMask, 3u);
  EXPECT_EQ(nic.Qword(kCcq + 24), kValid) << "the create, at slot 0";
  EXPECT_EQ(nic.Qword(kCcq + 32 + 24), 0u) << "a ring of 2 holds one";
  // A shadow head of 1 says slot 0 has been consumed, which makes room for one more entry. It goes
  // to slot 1 with the error in bit 55, WQE index 1 and the failure's codes in the low half.
  nic.SetQword(kShadow, 1);
  nic.Advance(20'000);
  EXPECT_EQ(nic.Qword(kCcq + 32 + 24),
            kValid | uint64_t{1} << 55 | uint64_t{1} << 32 | 0x0007'0009);
  // The head wraps to 0 once slot 1 is consumed, so the last completion, for WQE 2, overwrites the
  // create's entry in slot 0.
  nic.SetQword(kShadow, 0);
  nic.Advance(20'000);
  EXPECT_EQ(nic.Qword(kCcq + 24), uint64_t{2} << 32) << "the second pass writes valid 0";
}

TEST(T401RdmaCcq, AForeignContextReplacesTheCqps) {
  Engine nic;
  nic.rdma().ForeignCompletionContext(0x1234);
  nic.Up();
  nic.Put(0, kCqCreate, true, nic.ControlCq(4));
  nic.Ring(1);
  nic.Advance(2 * kCommand);
  EXPECT_EQ(nic.Qword(kCcq + 8), 0x1234u);
}

TEST(T401RdmaEvents, AnArmedCqNamesItselfOnceInItsEventQueue) {
  Engine nic;
  nic.Up();
  // Event queue 3 is created first, because a CQ that names a missing event queue is refused.
  nic.Put(0, kCeqCreate, true, {0, 0, 4, 3, kCeq});
  nic.Put(1, kCqCreate, true, nic.ControlCq(8, false, 3));
  nic.Ring(2);
  nic.Advance(4 * kCommand);
  ASSERT_TRUE(nic.rdma().HasCeq(3));
  // Bit 14 of the arm word in the shadow area must be set before the register write, which arms CQ
  // 0 only if it finds the bit.
  nic.SetQword(kShadow + 32, uint64_t{1} << 14);
  nic.Write(kPf.cqArm, 0);
  nic.Put(2, kNop, true);
  nic.Put(3, kNop, true);
  nic.Ring(4);
  nic.Advance(4 * kCommand);
  // Two NOPs completed, but the first used up the arm, so a single event carries the CQ's context.
  EXPECT_EQ(nic.Qword(kCeq), kValid | kCcqContext);
  EXPECT_EQ(nic.Qword(kCeq + 8), 0u) << "one event per arm";
  nic.Write(kPf.cqAcknowledge, 0);
  EXPECT_EQ(nic.rdma().acknowledged(), std::vector<uint32_t>{0});
  // Without the arm word's bit the register arms nothing.
  nic.SetQword(kShadow + 32, 0);
  nic.Write(kPf.cqArm, 0);
  nic.Put(0, kNop, false);
  nic.Ring(1);
  nic.Advance(2 * kCommand);
  EXPECT_EQ(nic.Qword(kCeq + 8), 0u);
}

TEST(T401RdmaEvents, AsyncEventsWaitForCredit) {
  Engine nic;
  nic.Up();
  // The queue holds two entries, so the third event posted below has to wait.
  nic.Put(0, kAeqCreate, true, {0, 0, 2, 0, kAeq});
  nic.Ring(1);
  nic.Advance(2 * kCommand);
  ASSERT_TRUE(nic.rdma().HasAeq());
  for (uint8_t source = 1; source <= 3; ++source)
    nic.rdma().PostAsyncEvent(
        {.context = 0x100u * source, .id = 7, .wqeIndex = 5, .aeId = 0x201, .source = source});
  EXPECT_EQ(nic.Qword(kAeq), 0x100u);
  // Source 1 sits at bit 50, the event id 0x201 at bit 34, WQE index 5 at bit 18 and id 7 at the
  // bottom.
  EXPECT_EQ(nic.Qword(kAeq + 8),
            kValid | uint64_t{1} << 50 | uint64_t{0x201} << 34 | uint64_t{5} << 18 | 7);
  EXPECT_EQ(nic.Qword(kAeq + 24) >> 50 & 0xF, 2u);
  // Zeroing the entry's valid qword does not free it; the engine goes by the credits register
  // alone.
  nic.SetQword(kAeq + 8, 0);
  EXPECT_EQ(nic.Qword(kAeq), 0x100u) << "no credit for the third";
  // One credit lets the third event into slot 0, where its context 0x300 replaces 0x100.
  nic.Write(kPf.aeqCredits, 1);
  EXPECT_EQ(nic.Qword(kAeq), 0x300u);
  EXPECT_EQ(nic.Qword(kAeq + 8) >> 63, 0u) << "the second pass writes valid 0";
}

TEST(T401RdmaCounters, WrapAtTheirWidthAndSitPerFunction) {
  Engine nic;
  hwxsim::T401Rdma& pf1 = nic.model.rdma(1);
  EXPECT_EQ(pf1.CounterOffset(false, 0), 0x10604u);
  EXPECT_EQ(pf1.CounterOffset(true, 15), 0x12C08u);
  pf1.SetCounter(false, 0, 0xFFFF'FFF0);
  pf1.AddToCounter(false, 0, 0x20);
  // 0xFFFFFFF0 + 0x20 is 0x100000010, and the carry out of 32 bits is dropped, leaving 0x10.
  EXPECT_EQ(pf1.Counter(false, 0), 0x10u);
  EXPECT_EQ(nic.Read(0x10604, 1), 0x10u);
  pf1.SetCounter(true, 15, 0xFFFF'FFFF'FFFF'FFFF);
  pf1.AddToCounter(true, 15, 3);
  EXPECT_EQ(pf1.Counter(true, 15), 2u);
  pf1.SetCounter(true, 0, 0x1'2345'6789);
  // A wide counter is read as two registers, the low 32 bits first and the high part 4 bytes on.
  EXPECT_EQ(nic.Read(0x10208, 1), 0x2345'6789u);
  EXPECT_EQ(nic.Read(0x1020C, 1), 1u);
  EXPECT_EQ(nic.model.rdma(0).Counter(true, 0), 0u);
}

TEST(T401RdmaFaults, MachineFileKnobsReachTheEngine) {
  using t401test::T401FileCard;
  struct Case {
    const char* fault;
    uint64_t offset;
    uint32_t mask;
    uint32_t want;
  };
  // The error row packs major 2 above bit 16 and minor 5 below it, giving 0x20005. The last row
  // puts its error on function 1, so PF 0's tail, which the loop reads, must stay clear.
  const Case cases[] = {
      {R"({"fault": "rdma_off"})", kEnable, kEnabled, 0},
      {R"({"fault": "rdma_doorbell_size", "size": 3})", kDoorbellConfig, kDoorbellSizeMask,
       3u << 4},
      {R"({"fault": "cqp_error", "major": 2, "minor": 5})", kPf.error, 0xFFFFFFFF, 0x20005},
      {R"({"fault": "cqp_error", "function": 1})", kPf.tail, kTailError, 0},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.fault);
    T401FileCard nic("{}", each.fault);
    EXPECT_EQ(nic.Read(each.offset) & each.mask, each.want);
  }
  // These knobs are checked only for being accepted when the card loads.
  for (const char* fault :
       {R"({"fault": "cqp_never_up", "hold_nanoseconds": 5})", R"({"fault": "cqp_never_down"})",
        R"({"fault": "cqp_stall", "function": 1})",
        R"({"fault": "cqp_opcode_error", "opcode": 3, "major": 1, "count": 2})",
        R"({"fault": "cqp_delay", "opcode": 36, "nanoseconds": 100})",
        R"({"fault": "ccq_foreign_context", "context": 4096})",
        R"({"fault": "aeq_event", "source": 2, "id": 9, "ae_id": 1, "context": 8})"})
    EXPECT_EQ(t401test::Refusal("{}", fault), "accepted") << fault;
  EXPECT_NE(t401test::Refusal("{}", R"({"fault": "cqp_delay", "opcode": 64, "nanoseconds": 1})"),
            "accepted");
}


namespace {

// Runs the WQEs from slot 0 (the ring holds 8) and answers the engine's log.
const std::vector<hwxsim::T401Command>& RunAll(Engine& nic,
                                               std::initializer_list<std::pair<uint8_t, Wqe>> wqes) {
  // WQEs go in from slot 0 with valid 1, so this works only on an engine that has run nothing yet,
  // and with at most 8 WQEs. The log returned belongs to the engine and must not outlive it.
  uint32_t slot = 0;
  for (const auto& [opcode, wqe] : wqes) nic.Put(slot++, opcode, true, wqe);
  nic.Ring(slot);
  // One command time more than there are WQEs: two WQEs get three.
  nic.Advance(uint64_t{slot + 1} * kCommand);
  return nic.rdma().commands();
}

constexpr uint64_t Bit(unsigned bit) { return uint64_t{1} << bit; }

}  // namespace

TEST(T401RdmaCommands, RefusalsCarryTheirCodesAndTheLogKeepsEveryCommand) {
  const Wqe cq1 = {4, 0, 0, 1, 0x1000, kShadow, 0, 0};
  Wqe cq1OnCeq3 = cq1;
  // The event queue's id goes in from bit 24 of the qword that holds the CQ's id; no queue 3 is
  // created, so the create is refused.
  cq1OnCeq3[3] |= uint64_t{3} << 24 | Bit(49);
  // The index starts at bit 8 and is 0x100000 here, past what the function has.
  const Wqe stagPastCount = {0, 0, uint64_t{0x100000} << 8, Bit(43), 0, 0, 0, 0};
  // Bit 62 makes this an add, and the same WQE without it is a removal. In pushFree below, bit 62
  // marks a free instead.
  const Wqe port80 = {0, 0, 80, Bit(62), 0, 0, 0, 0};
  const Wqe freePort80 = {0, 0, 80, 0, 0, 0, 0, 0};
  const Wqe qp0 = {0, 0, kRam, 0, 0, 0, 0, 0};
  const Wqe pushFree = {0, 0, 0, 5 | Bit(62), 0, 0, 0, 0};
  struct Case {
    const char* what;
    std::initializer_list<std::pair<uint8_t, Wqe>> wqes;
    uint32_t codes;  // of the last command; 0 when it succeeds
  };
  const Case cases[] = {
      {"a CQ naming a missing event queue", {{kCqCreate, cq1OnCeq3}}, kNoSuchCeq},
      {"a CQ id in use", {{kCqCreate, cq1}, {kCqCreate, cq1}}, kDuplicate},
      {"an STag index past the function's count", {{kStagAllocate, stagPastCount}}, kOutOfRange},
      {"QP id 0", {{kQpCreate, qp0}}, kOutOfRange},
      {"a port added twice", {{kApbvtManage, port80}, {kApbvtManage, port80}}, 0},
      {"a port removed after its add", {{kApbvtManage, port80}, {kApbvtManage, freePort80}}, 0},
      {"a port removed twice",
       {{kApbvtManage, port80}, {kApbvtManage, freePort80}, {kApbvtManage, freePort80}}, 0},
      {"freeing a push page never given", {{kPushPageManage, pushFree}}, kNoSuchObject},
      {"a local MAC entry never allocated", {{kLocalMacManage, Wqe{}}}, kNoSuchObject},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.what);
    Engine nic;
    nic.Up();
    const auto& log = RunAll(nic, each.wqes);
    // Refused commands are logged too, so the counts must match before the last entry is examined.
    ASSERT_EQ(log.size(), each.wqes.size());
    EXPECT_EQ(log.back().error, each.codes != 0);
    EXPECT_EQ(log.back().codes, each.codes);
    EXPECT_EQ(log.back().wqe, each.wqes.size() - 1);
  }
  Engine nic;
  nic.Up();
  const auto& log = RunAll(nic, {{kCqCreate, cq1}});
  // Field finds values by name in the logged WQE: size 4 came from qword 0, id 1 from qword 3 and
  // the shadow address from qword 5.
  EXPECT_EQ(log[0].Field("cq_id"), 1u);
  EXPECT_EQ(log[0].Field("shadow_area_pa"), kShadow);
  EXPECT_EQ(log[0].Field("cq_size"), 4u);
}

// The APBVT is a bit per port: a second add changes nothing, one removal
// clears the port however often it was added.
TEST(T401RdmaCommands, TheApbvtHoldsABitPerPort) {
  const Wqe add = {0, 0, 80, Bit(62), 0, 0, 0, 0};
  const Wqe remove = {0, 0, 80, 0, 0, 0, 0, 0};
  Engine nic;
  nic.Up();
  RunAll(nic, {{kApbvtManage, add}, {kApbvtManage, add}});
  EXPECT_TRUE(nic.rdma().HasApbvtPort(80));
  // The removal goes in slot 2, after the two adds. RunAll cannot be used again here because it
  // starts from slot 0.
  nic.Put(2, kApbvtManage, true, remove);
  // If adds were counted, two adds less one removal would leave the port set.
  nic.Ring(3);
  nic.Advance(2 * kCommand);
  EXPECT_FALSE(nic.rdma().HasApbvtPort(80));
  for (const hwxsim::T401Command& command : nic.rdma().commands()) EXPECT_FALSE(command.error);
}

TEST(T401RdmaRegisters, EachVsisControlIsStorage) {
  Engine nic;
  // VSI 383 is read after VSI 0 was written and must still be 0, so the two registers do not share
  // storage.
  for (const uint64_t vsi : {0u, 383u}) {
    const uint64_t offset = kVsiControl + 4 * vsi;
    EXPECT_EQ(nic.Read(offset), 0u) << "0 at power-up";
    nic.Write(offset, 0x8000002E | static_cast<uint32_t>(vsi));
    EXPECT_EQ(nic.Read(offset), 0x8000002E | static_cast<uint32_t>(vsi));
  }
}

}  // namespace rdma_engine
