// The simulated 40G card's LAN queues: enables that follow a readable
// context, the fields the card reads of it, disables, the stuck and
// unreadable-context faults, the queue registers and the stops at resets.
#include <gtest/gtest.h>

#include "t401lan.h"

namespace queuestest {

using namespace t401lan;
using hwxsim::T401HmcKind;

// Runs queue enables and disables on a simulated card through register writes and stepped time,
// then compares the enable register with the context the model holds. A context is placed in
// memory first, a request follows, and the enabled bit appears only after the switch time. Faults,
// spoiled contexts and a reset then show what keeps a queue off or stops it. Each test, and each
// pass of the loops over directions or cases that build a card, starts from a fresh one, so log
// counts and queue state do not carry over.
TEST(T401LanQueues, EnableFollowsTheRequestOnceTheContextIsRead) {
  for (const bool transmit : {true, false}) {
    SCOPED_TRACE(transmit ? "transmit" : "receive");
    LanCard nic;
    nic.PutTxContext(3, {.ring = kRam + kTxRings, .count = 64, .head = 5});
    // Both contexts are placed whichever direction is tested, so only the request decides which
    // queue starts. The tail written next is 63, the last index of 64 descriptors, at 4 bytes a
    // queue: 3 * 4 = 12.
    nic.PutRxContext(3, {.ring = kRam + kRxRing, .count = 64, .head = 5});
    // The receive set-up gives the tail before the enable.
    nic.Write(kRxTail + 12, 63);
    nic.Write(LanCard::Enable(transmit, 3), kQueueEnableRequest);
    // Stopping one nanosecond short and then adding it pins the delay exactly: a switch that is
    // early fails the first check, a late one the second.
    nic.Advance(kQueueSwitchNanoseconds - 1);
    EXPECT_FALSE(nic.Enabled(transmit, 3)) << "not at once";
    nic.Advance(1);
    EXPECT_TRUE(nic.Enabled(transmit, 3));
    EXPECT_EQ(nic.Read(LanCard::Enable(transmit, 3)), kQueueEnableRequest | kQueueEnabled);
    if (transmit) {
      EXPECT_EQ(nic.Read(kTxHead + 12), 5u) << "the head from the context";
    }
    // A write cannot set or clear the card's bit.
    nic.Write(LanCard::Enable(transmit, 3), kQueueEnableRequest | 0x100);
    // The write left kQueueEnabled out, yet it still reads set, while 0x100 is kept as the host
    // wrote it.
    EXPECT_EQ(nic.Read(LanCard::Enable(transmit, 3)), kQueueEnableRequest | kQueueEnabled | 0x100);

    nic.Request(transmit, 3, false);
    EXPECT_FALSE(nic.Enabled(transmit, 3));
    // A disable also drops the context the model held, so a context that is present marks a
    // running queue.
    EXPECT_FALSE(transmit ? nic.model.lan().txContext(0, 3).has_value()
                          : nic.model.lan().rxContext(0, 3).has_value());
    EXPECT_EQ(nic.Logged("queue-stop"), 0u);
  }
}

// A request that is taken back before the card acts leaves the queue as it
// was.
TEST(T401LanQueues, ARequestTakenBackInTimeChangesNothing) {
  LanCard nic;
  nic.PutTxContext(0, {.ring = kRam + kTxRings});
  nic.Write(LanCard::Enable(true, 0), kQueueEnableRequest);
  nic.Write(LanCard::Enable(true, 0), 0);
  // This is the span that completes an enable in the test above, so one still pending would show
  // here.
  nic.Advance(kQueueSwitchNanoseconds);
  EXPECT_FALSE(nic.Enabled(true, 0));
  EXPECT_FALSE(nic.model.lan().txContext(0, 0).has_value());
}

// The test's packer and the model's decoder must agree on every bit position checked. The last
// part sends a context through the card, to cover the path from memory as well.
TEST(T401LanQueues, TheCardReadsTheFieldsItUsesWithItsOwnBitPositions) {
  LanCard nic;
  // The ring sets bits 7 to 55 and the receive ring below sets bits 7 and 56, so together they
  // reach both ends of the address. The count, 0x1FFF, is 13 bits of ones.
  const TxFields tx{.ring = 0x00FF'FFFF'FFFF'FF80,
                    .count = 0x1FFF,
                    .head = 0x1ABC,
                    .headWriteBack = true,
                    .headWriteBackAddress = 0xFEDC'BA98'7654'3210};
  std::vector<uint8_t> packed = PackTx(tx);
  Pack(packed, 90, 1, 1);      // time sync
  // The arguments are bit offset, width and value: bits 980 to 989 begin at bit 4 of byte 122 and
  // run into byte 123.
  Pack(packed, 980, 10, 0x2A5);  // ready list
  const hwxsim::T401TxContext readTx = hwxsim::DecodeT401TxContext(packed);
  EXPECT_EQ(readTx.base, tx.ring);
  EXPECT_EQ(readTx.count, tx.count);
  EXPECT_EQ(readTx.head, tx.head);
  EXPECT_TRUE(readTx.headWriteBack);
  EXPECT_EQ(readTx.headWriteBackAddress, tx.headWriteBackAddress);
  EXPECT_EQ(readTx.readyList, 0x2A5);
  EXPECT_TRUE(readTx.timeSync);

  const RxFields rx{.ring = 0x0100'0000'0000'0080,
                    .count = 0x1001,
                    .head = 7,
                    .bufferUnits = 0x7F,
                    .wide = true,
                    .stripCrc = false,
                    .largestFrame = 0x3FFF};
  const hwxsim::T401RxContext readRx = hwxsim::DecodeT401RxContext(PackRx(rx));
  EXPECT_EQ(readRx.base, rx.ring);
  EXPECT_EQ(readRx.count, rx.count);
  EXPECT_EQ(readRx.head, rx.head);
  // Buffer sizes are held in units of 128 bytes, so 0x7F gives 16256, and the 96 used further down
  // gives 12288, or 0x3000.
  EXPECT_EQ(readRx.bufferBytes, 0x7Fu * 128);
  EXPECT_EQ(readRx.descriptorBytes, 32u);
  EXPECT_FALSE(readRx.stripCrc);
  EXPECT_EQ(readRx.largestFrame, 0x3FFFu);

  // The same fields reach the card through the cache at an enable.
  nic.PutRxContext(9, {.ring = kRam + kRxRing, .count = 32, .bufferUnits = 96});
  nic.Request(false, 9, true);
  const std::optional<hwxsim::T401RxContext> enabled = nic.model.lan().rxContext(0, 9);
  // Stops the test here, since the lines below dereference the optional.
  ASSERT_TRUE(enabled.has_value());
  EXPECT_EQ(enabled->base, kRam + kRxRing);
  EXPECT_EQ(enabled->count, 32u);
  EXPECT_EQ(enabled->bufferBytes, 0x3000u);
  EXPECT_EQ(enabled->descriptorBytes, 16u);
  EXPECT_TRUE(enabled->stripCrc);
}

TEST(T401LanQueues, AnUnreadableContextKeepsTheEnableBitClear) {
  struct Case {
    const char* name;
    void (*spoil)(LanCard& nic);
  };
  const Case cases[] = {
      {"segment invalid",
       [](LanCard& nic) {
         nic.Write(kSegmentDataLow, static_cast<uint32_t>(kRam) | 0x802);
         nic.Write(kSegmentCommand, 0x80000000);
       }},
      {"context made unreadable",
       [](LanCard& nic) { nic.model.hmc().MakeUnreadable(0, T401HmcKind::kTx, 2, true); }},
      {"queue beyond the object count", [](LanCard& nic) { nic.Write(kHmcObjectCount, 2); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LanCard nic;
    // The context is sound when placed, so only the spoiling can stop the enable. Queue 2 suits
    // the last case too: an object count of 2 covers queues 0 and 1, and 2 is the first beyond.
    nic.PutTxContext(2, {.ring = kRam + kTxRings});
    c.spoil(nic);
    nic.Request(true, 2, true);
    nic.Advance(kMillisecond);
    EXPECT_FALSE(nic.Enabled(true, 2));
    // Exactly one miss after a further millisecond: the card does not keep retrying the read.
    EXPECT_EQ(nic.Logged("hmc-miss"), 1u);
  }
}

// Each stuck fault takes the queue it names, and only in the direction
// named; an unreadable context spoils its whole segment (here every
// object's).
TEST(T401LanQueues, MachineFileFaultsStickQueuesAndSpoilContexts) {
  struct Case {
    std::string fault;
    bool transmit;
    uint32_t queue;
    bool enables;   // the enable completes
    bool disables;  // then the disable completes
  };
  // No direction is named here, and the rows below expect only the transmit queue to stick.
  const std::string enableStuck = R"({"fault": "queue_enable_stuck", "queue": 1})";
  const std::string disableStuck =
      R"({"fault": "queue_disable_stuck", "queue": 1, "transmit": false})";
  const std::string unreadable =
      R"({"fault": "context_unreadable", "queue": 4, "transmit": false})";
  const Case cases[] = {
      {enableStuck, true, 1, false, true},   {enableStuck, true, 2, true, true},
      {enableStuck, false, 1, true, true},   {disableStuck, false, 1, true, false},
      {disableStuck, true, 1, true, true},   {unreadable, false, 4, false, true},
      {unreadable, true, 4, false, true},  // in the same segment
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault + (c.transmit ? " transmit " : " receive ") + std::to_string(c.queue));
    LanFileCard nic("{}", c.fault);
    nic.Advance(kMicrosecond);
    nic.PutTxContext(c.queue, {.ring = kRam + kTxRings});
    nic.PutRxContext(c.queue, {.ring = kRam + kRxRing});
    nic.Request(c.transmit, c.queue, true);
    nic.Advance(100 * kMillisecond);
    EXPECT_EQ(nic.Enabled(c.transmit, c.queue), c.enables);
    // A queue that never started has nothing to disable, so the disables value of such a row is
    // not used.
    if (!c.enables) continue;
    nic.Request(c.transmit, c.queue, false);
    nic.Advance(100 * kMillisecond);
    // A stuck disable leaves the queue enabled, hence the negation.
    EXPECT_EQ(nic.Enabled(c.transmit, c.queue), !c.disables);
  }
}

// With "hold_nanoseconds" the queue is stuck for that long; a request made
// after it completes.
TEST(T401LanQueues, AHeldFaultEndsAndLaterRequestsComplete) {
  LanFileCard nic("{}", R"({"fault": "queue_enable_stuck", "hold_nanoseconds": 50000000})");
  nic.Advance(kMicrosecond);
  nic.PutTxContext(0, {.ring = kRam + kTxRings});
  nic.Request(true, 0, true);
  // The hold is 50 ms, so at 60 ms it is over, yet the queue stays off: the old request is not
  // taken up again.
  nic.Advance(60 * kMillisecond);
  EXPECT_FALSE(nic.Enabled(true, 0)) << "the request fell in the stuck time";
  // The request bit is cleared and set again to make a new request. No time is advanced before the
  // check, so Request itself must let the switch time pass.
  nic.Request(true, 0, false);
  nic.Request(true, 0, true);
  EXPECT_TRUE(nic.Enabled(true, 0));
}

TEST(T401LanQueues, QueueRegistersKeepWhatTheHostWritesAndResetsStopTheQueues) {
  LanCard nic;
  EXPECT_EQ(nic.Read(kLargestFrame), kResetLargestFrame << kLargestFrameShift);
  for (const uint64_t offset : {kTxPreDisable + 4, kTxTail + 4, kRxTail + 4}) {
    nic.Write(offset, 0x4000'0102);
    EXPECT_EQ(nic.Read(offset), 0x4000'0102u) << std::hex << offset;
  }
  // The transmit queue control keeps bits 0xFFBF.
  nic.Write(kTxQueueControl + 4, 0x4000'0142);
  // 0x40000142 & 0xFFBF is 0x0102: bit 30 lies above the mask and 0x40 is the one low bit it
  // leaves out.
  EXPECT_EQ(nic.Read(kTxQueueControl + 4), 0x0102u);
  for (const bool transmit : {true, false}) {
    nic.PutTxContext(0, {.ring = kRam + kTxRings});
    nic.PutRxContext(0, {.ring = kRam + kRxRing});
    nic.Request(transmit, 0, true);
    // Without a running queue here, the checks after the reset would pass without proving
    // anything.
    ASSERT_TRUE(nic.Enabled(transmit, 0));
  }
  nic.model.StartReset(kCoreReset);
  for (const bool transmit : {true, false}) {
    // The whole register reads zero, so the host's request bit is gone as well as the card's, and
    // with no time advanced since the reset.
    EXPECT_EQ(nic.Read(LanCard::Enable(transmit, 0)), 0u);
    EXPECT_FALSE(nic.model.lan().txContext(0, 0).has_value());
  }
}

}  // namespace queuestest
