// The admin-queue engine as the 40G card runs it: commands and their
// write-back, buffers both ways, restarts, the tools queue, events and the
// engine's fault knobs.
#include <gtest/gtest.h>

#include <algorithm>

#include "t401rings.h"

namespace t401_adminqueue {

using hwxsim::AdminDescriptor;
using hwxsim::AdminEvent;
using hwxsim::OperationKind;
using namespace hwxsim::t401;
using t401test::Command;
using t401test::kMicrosecond;
using t401test::kMillisecond;
using t401test::kReadsBuffer;
using t401test::kWritesBuffer;
using t401test::T401Card;

// Counts the log entries that match both the kind and the failed flag, so a count with failed set
// to false leaves out refused commands and dropped events of the same kind.
size_t Logged(const T401Card& nic, OperationKind kind, bool failed) {
  size_t count = 0;
  for (const hwxsim::Operation& op : nic.model.machine().log().entries())
    if (op.kind == kind && op.failed == failed) ++count;
  return count;
}

// Three commands go in behind a single tail write and are followed through timing, write-back, the
// firmware's record and the log.
TEST(T401AdminQueue, CommandsRoundTripInOrderAfterTheirTime) {
  T401Card nic({.firmware = {.major = 4, .minor = 40, .build = 0x1234, .apiMajor = 1, .apiMinor = 5}});
  t401test::Rings& pf0 = nic.Pf(0);
  // The cookie fields sit at descriptor bytes 8 and 12. They are set here so that the write-back
  // can be told apart from a descriptor built afresh.
  AdminDescriptor version = Command(0x0001);
  version.SetField(8, 4, 0xC0FFEE);  // the cookies come back as sent
  version.SetField(12, 4, 0xF00D);
  pf0.Put(version, {}, true);
  // Each triple is a parameter offset, a width in bytes and a value: {0, 1, 2} puts the byte 2 at
  // parameter 0. The last argument holds the tail back until Tail(); a Put without it needs no
  // such call.
  pf0.Put(Command(0x0110, {{0, 1, 2}}), {}, true);
  pf0.Put(Command(0x0003, {{0, 4, 1}}), {}, true);
  pf0.Tail();
  EXPECT_EQ(nic.Read(kPfAdminQueue.sendHead), 0u) << "nothing is done before its time";
  // Five microseconds are enough for one command but not for two, which shows that the queue works
  // through them one at a time.
  nic.Advance(5 * kMicrosecond);
  EXPECT_EQ(nic.Read(kPfAdminQueue.sendHead), 1u);
  // Index 2 is the last of the three. Since commands finish in order, the first two are written
  // back as well once it is done.
  const std::optional<AdminDescriptor> written = pf0.Wait(2);
  ASSERT_TRUE(written);
  AdminDescriptor first;
  // The write-back lands in the ring slot the command came from, so the first descriptor is read
  // again from the start of the send ring.
  pf0.Get(pf0.SendRing(), first.bytes);
  EXPECT_EQ(first.flags(), 0x2003);
  EXPECT_EQ(first.retval(), 0);
  EXPECT_EQ(first.Field(8, 4), 0xC0FFEEu);
  EXPECT_EQ(first.Field(12, 4), 0xF00Du);
  // The answer is built from the configuration above: the build 0x1234 at parameter 4, then major
  // 4, minor 40 and API 1.5 as two-byte fields at 8, 10, 12 and 14.
  EXPECT_EQ(first.Param(4), 0x1234u);
  EXPECT_EQ(first.Param(8, 2), 4u);
  EXPECT_EQ(first.Param(10, 2), 40u);
  EXPECT_EQ(first.Param(12, 2), 1u);
  EXPECT_EQ(first.Param(14, 2), 5u);
  const auto& commands = nic.model.adminQueue(0).commands();
  ASSERT_EQ(commands.size(), 3u);
  EXPECT_EQ(commands[1].descriptor.opcode(), 0x0110);
  EXPECT_EQ(commands[2].descriptor.opcode(), 0x0003);
  // The firmware keeps a command by its opcode, so a test can look up what the driver sent without
  // searching the queue's history.
  EXPECT_EQ(nic.model.firmware().Kept(0x0003)->descriptor.Param(0), 1u);
  EXPECT_EQ(Logged(nic, OperationKind("aq-command"), false), 3u);
  // An opcode the firmware has no row for is answered OK, unchanged.
  const std::optional<AdminDescriptor> other = pf0.Send(Command(0x0252, {{0, 2, 7}}));
  ASSERT_TRUE(other);
  EXPECT_EQ(other->retval(), 0);
  EXPECT_EQ(other->Param(0, 2), 7u);
}

TEST(T401AdminQueue, BuffersTravelBothWays) {
  T401Card nic({.macs = {{0x02, 0x1F, 0x3A, 0x00, 0x00, 0x10}}});
  t401test::Rings& pf0 = nic.Pf(0);
  // To the firmware: the driver's string.
  const std::vector<uint8_t> driver = {'d', 'a', 'l', 'v', 0};
  ASSERT_TRUE(pf0.Send(Command(0x0002, {{0, 1, 2}}, kReadsBuffer), driver));
  // The buffer is kept byte for byte, its closing zero included.
  EXPECT_EQ(nic.model.firmware().Kept(0x0002)->buffer, driver);
  // From it: the MAC addresses, at most as many bytes as the buffer holds.
  const uint16_t index = pf0.Put(Command(0x0107, {}, kWritesBuffer), std::vector<uint8_t>(24, 0xEE));
  const std::optional<AdminDescriptor> macs = pf0.Wait(index);
  ASSERT_TRUE(macs);
  EXPECT_EQ(macs->Param(0, 2), 0x50u);
  const std::vector<uint8_t> expected = {0x02, 0x1F, 0x3A, 0x00, 0x00, 0x10};
  // Addresses take six bytes each. The first is at offset 0 and the port address at offset 12, so
  // the third slot of the 24 bytes is compared too.
  const std::vector<uint8_t> bytes = pf0.SendBufferBytes(index, 24);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), bytes.begin()));
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), bytes.begin() + 12)) << "port address";
  const uint16_t shortIndex = pf0.Put(Command(0x0107, {}, kWritesBuffer), std::vector<uint8_t>(4, 0xEE));
  ASSERT_TRUE(pf0.Wait(shortIndex));
  // Reads two bytes more than were posted, so that a write running past the four-byte buffer would
  // show.
  const std::vector<uint8_t> cut = pf0.SendBufferBytes(shortIndex, 6);
  EXPECT_EQ(cut, (std::vector<uint8_t>{0x02, 0x1F, 0x3A, 0x00, 0x00, 0x00}))
      << "four bytes written, the rest untouched (0 from the first send's buffer)";
  // 0x0108 writes the LAN address: byte 0 high in P+2, byte 2 highest in P+4.
  ASSERT_TRUE(pf0.Send(Command(0x0108, {{2, 2, 0x0A0B}, {4, 4, 0x0C0D0E0F}})));
  const uint16_t again = pf0.Put(Command(0x0107, {}, kWritesBuffer), std::vector<uint8_t>(24));
  ASSERT_TRUE(pf0.Wait(again));
  EXPECT_EQ(pf0.SendBufferBytes(again, 6), (std::vector<uint8_t>{0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F}));
}

// Asks with a buffer that is too small, takes the needed size from the refusal and asks again with
// exactly that size.
TEST(T401AdminQueue, AShortCapabilityBufferLearnsTheSizeItNeeds) {
  T401Card nic({.functions = 2,
                .functionCapabilities = {{.id = 81, .number = 1}, {.id = 65, .number = 16}}});
  t401test::Rings& pf1 = nic.Pf(1);
  // 32 bytes hold a single record, which cannot fit the list.
  const std::optional<AdminDescriptor> refused =
      pf1.Send(Command(0x000A, {}, kWritesBuffer), std::vector<uint8_t>(32));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->retval(), hwxsim::T401Firmware::kEnomem);
  EXPECT_NE(refused->flags() & AdminDescriptor::kError, 0);
  // In a refused answer the length field carries the size needed, not a number of bytes written.
  const uint16_t needed = refused->datalen();
  // ID 81 adds a record to the seven defaults, while ID 65 replaces one of them and adds none: 8
  // records of 32 bytes make 256.
  EXPECT_EQ(needed, 8u * 32) << "seven defaults and iWARP";
  const uint16_t index = pf1.Put(Command(0x000A, {}, kWritesBuffer), std::vector<uint8_t>(needed));
  const std::optional<AdminDescriptor> listed = pf1.Wait(index);
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->retval(), 0);
  EXPECT_EQ(listed->Param(4), 8u) << "the record count";
  const std::vector<uint8_t> records = pf1.SendBufferBytes(index, needed);
  // Steps through the 32-byte records and compares the little-endian ID in bytes 0-1. It returns
  // the two-byte values at offsets 4 and 12, or nothing when no record has the ID.
  const auto record = [&](uint16_t id) -> std::optional<std::pair<uint32_t, uint32_t>> {
    for (size_t at = 0; at < records.size(); at += 32)
      if ((records[at] | records[at + 1] << 8) == id)
        return std::pair{static_cast<uint32_t>(records[at + 4] | records[at + 5] << 8),
                         static_cast<uint32_t>(records[at + 12] | records[at + 13] << 8)};
    return std::nullopt;
  };
  EXPECT_EQ(record(65), (std::pair<uint32_t, uint32_t>{16, 0})) << "the setting replaces it";
  // Each PF has 64 queues, so PF 1 starts at queue 64: the first value is the count, the second
  // the base.
  EXPECT_EQ(record(66), (std::pair<uint32_t, uint32_t>{64, 64})) << "PF 1's base queue";
  // The functions are a bit mask: two PFs set bits 0 and 1, which gives 3.
  EXPECT_EQ(record(5)->first, 3u) << "valid functions";
  EXPECT_TRUE(record(81));
}

TEST(T401AdminQueue, ARestartDropsACommandThatNeverCompletes) {
  T401Card nic;
  t401test::Rings& pf0 = nic.Pf(0);
  // The count of 1 makes the fault apply to the first 0x0001 only; the same opcode must succeed
  // after the restart.
  nic.model.adminQueueFaults().NeverComplete(0x0001, 1);
  // The wait has to run out: Send returns nothing when no write-back appears within the 50 ms.
  EXPECT_FALSE(pf0.Send(Command(0x0001), {}, 50 * kMillisecond));
  pf0.Put(Command(0x0110));
  nic.Advance(kMillisecond);
  EXPECT_EQ(nic.Read(kPfAdminQueue.sendHead), 0u) << "the one behind it waits too";
  pf0.Start();  // base and length written again: the queue starts at 0
  EXPECT_EQ(nic.Read(kPfAdminQueue.sendHead), 0u);
  EXPECT_TRUE(pf0.Send(Command(0x0001))) << "the count is spent";
  // The history outlives the restart. Entry 0 is the stuck command, and it stays without an
  // answer.
  EXPECT_FALSE(nic.model.adminQueue(0).commands()[0].answer);
}

TEST(T401AdminQueue, TheToolsQueueIsTheCardsAndActsForTheBoundPf) {
  T401Card nic;
  // PF 0's own rings are not set up in this test, which is why its send length can be expected to
  // read 0 below.
  t401test::Rings& tools = nic.Tools(1);
  EXPECT_EQ(nic.Read(kToolsAdminQueue.sendLength, 0), nic.Read(kToolsAdminQueue.sendLength, 1))
      << "one set in every PF's window";
  EXPECT_EQ(nic.Read(kPfAdminQueue.sendLength, 0), 0u) << "not PF 0's own set";
  // Opcode 0x0004 binds the queue to the PF named in parameter 0, here PF 1.
  ASSERT_TRUE(tools.Send(Command(0x0004, {{0, 1, 1}})));
  EXPECT_EQ(nic.model.toolsQueue().function(), 1);
  // PF 0 without bus mastering does not matter now: the DMA is PF 1's.
  nic.card.function(0)->config().Write(4, 2, 0x0002);
  ASSERT_TRUE(tools.Send(Command(0x0001)));
  EXPECT_EQ(nic.model.toolsQueue().commands().back().function, 1);
  // A card has at most four PFs, so 7 names none and the binding is refused.
  EXPECT_EQ(tools.Send(Command(0x0004, {{0, 1, 7}}))->retval(), hwxsim::T401Firmware::kEinval);
}

TEST(T401AdminQueue, RefusedDmaLeavesACommandUnfinished) {
  T401Card nic;
  t401test::Rings& pf0 = nic.Pf(0);
  nic.card.function(0)->config().Write(4, 2, 0x0002);  // bus mastering off
  // The descriptor is in the ring, but the card may not fetch it while bus mastering is off. The
  // head stays at 0 and the attempt is logged as failed.
  pf0.Put(Command(0x0001));
  nic.Advance(kMillisecond);
  EXPECT_EQ(nic.Read(kPfAdminQueue.sendHead), 0u);
  EXPECT_EQ(Logged(nic, OperationKind("aq-command"), true), 1u);
  // 0x0006 sets the bus master bit (0x0004) again beside memory space (0x0002).
  nic.card.function(0)->config().Write(4, 2, 0x0006);
  pf0.Tail();
  EXPECT_TRUE(pf0.Wait(0)) << "the next tail write takes it again";
}

TEST(T401AdminQueue, EventsWaitForABufferAndPastSixtyFourAreDropped) {
  T401Card nic;
  // The queue is taken from the model before Pf(0) sets up any rings, so the events posted below
  // have no buffer to go to.
  hwxsim::AdminQueue& queue = nic.model.adminQueue(0);
  for (uint16_t event = 0; event < 70; ++event)
    queue.Post({.opcode = static_cast<uint16_t>(0x1000 + event), .data = {1, 2, 3, 4, 5, 6}});
  EXPECT_EQ(queue.waitingEvents(), 64u);
  // 70 posted less 64 kept leaves 6. The newest are the ones lost, since the loop below finds
  // opcodes 0x1000 to 0x103F in order.
  EXPECT_EQ(Logged(nic, OperationKind("aq-event"), true), 6u);
  t401test::Rings& pf0 = nic.Pf(0);  // 8 entries: 7 posted
  for (uint16_t event = 0; event < 64; ++event) {
    SCOPED_TRACE(event);
    // Only seven buffers are posted at a time, so the other 57 events can arrive only as taken
    // buffers go back to the ring.
    const std::optional<t401test::Rings::Event> taken = pf0.NextEvent();
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->descriptor.opcode(), 0x1000 + event);
    EXPECT_EQ(taken->descriptor.flags() & 0x0003, 0x0003);
    EXPECT_EQ(taken->data, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
  }
  EXPECT_EQ(queue.waitingEvents(), 0u);
  EXPECT_FALSE(pf0.NextEvent());
}

TEST(T401AdminQueue, AnEventIsCutToThePostedBuffer) {
  T401Card nic;
  t401test::Rings& pf0 = nic.Pf(0);
  // Restarts the queue with four-byte buffers, one byte less than the event's data.
  pf0.Start(4);
  AdminEvent event{.opcode = 0x0703, .retval = 0x0105, .data = {9, 8, 7, 6, 5}};
  event.params[1] = 0x46;
  // Parameter byte 8 lies in the descriptor's buffer address. The driver needs that address to
  // find the data, so the event must not overwrite it.
  event.params[8] = 0xAA;  // the posted address stays
  nic.model.adminQueue(0).Post(event);
  const std::optional<t401test::Rings::Event> taken = pf0.NextEvent();
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->data, (std::vector<uint8_t>{9, 8, 7, 6}));
  EXPECT_EQ(taken->descriptor.retval(), 0x0105);
  EXPECT_NE(taken->descriptor.flags() & AdminDescriptor::kError, 0);
  EXPECT_EQ(taken->descriptor.Param(1, 1), 0x46u);
  EXPECT_EQ(taken->descriptor.address(), pf0.ReceiveBuffer(0));
}

TEST(T401AdminQueue, TheFaultKnobsChangeAnswers) {
  T401Card nic;
  t401test::Rings& pf0 = nic.Pf(0);
  hwxsim::AdminQueueFaults& faults = nic.model.adminQueueFaults();
  faults.Fail(0x0001, 0x0005, 2);
  faults.Delay(0x0110, 3 * kMillisecond);
  // The fault was set for two commands: attempts 0 and 1 return 5, attempt 2 returns 0.
  for (int attempt = 0; attempt < 3; ++attempt)
    EXPECT_EQ(pf0.Send(Command(0x0001))->retval(), attempt < 2 ? 5 : 0);
  const uint16_t index = pf0.Put(Command(0x0110));
  // 2 ms is short of the 3 ms delay, so the head still points at the command; one more millisecond
  // moves it past.
  nic.Advance(2 * kMillisecond);
  EXPECT_EQ(nic.Read(kPfAdminQueue.sendHead), index);
  nic.Advance(kMillisecond);
  EXPECT_EQ(nic.Read(kPfAdminQueue.sendHead), index + 1u);
  faults.DropEvents(true);
  nic.model.adminQueue(0).Post({.opcode = 0x0607});
  EXPECT_FALSE(pf0.NextEvent());
  // Dropped means lost and not held back: without this check a waiting event would look the same
  // to the driver.
  EXPECT_EQ(nic.model.adminQueue(0).waitingEvents(), 0u);
}

TEST(T401AdminQueue, ScriptedAnswersTakeTheirTurn) {
  T401Card nic;
  t401test::Rings& pf0 = nic.Pf(0);
  std::array<uint8_t, AdminDescriptor::kParams> params{};
  params[0] = 0x77;
  // The script replaces the return value, the parameters and the returned buffer for one command
  // with this opcode.
  nic.model.firmware().Script(0x0A00, {.retval = 0x000E, .params = params, .buffer = {1, 2}, .count = 1});
  const uint16_t index = pf0.Put(Command(0x0A00, {}, kWritesBuffer), std::vector<uint8_t>(4));
  const std::optional<AdminDescriptor> scripted = pf0.Wait(index);
  EXPECT_EQ(scripted->retval(), 0x000E);
  EXPECT_EQ(scripted->Param(0, 1), 0x77u);
  EXPECT_EQ(pf0.SendBufferBytes(index, 2), (std::vector<uint8_t>{1, 2}));
  EXPECT_EQ(pf0.Send(Command(0x0A00))->retval(), 0) << "once only";
}

}  // namespace t401_adminqueue
