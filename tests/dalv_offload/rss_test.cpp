// 40G receive-side scaling on simulated cards: the specifications, the
// set-up on each chip (table size, key and table in registers or through
// the firmware, enable words, receive queue 0 released, the VSI's queue
// mapping), the queue lookup, and frames of one flow landing on the queue
// the table names with the hash in their write-back.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <span>
#include <vector>

#include "hwx/hwxcodes.h"
#include "device_i.h"
#include "hwx/hwxdeviceapi.h"
#include "hwxdiax_i.h"
#include "offloadtest.h"
#include "rsskey_i.h"
#include "testframes.h"

namespace {

using dalvoffloadtest::DalvOffloadTest;
using dalvoffloadtest::kRssWord1;
using dalvoffloadtest::kRssWord2;

// The register whose bit 16, kLargeTable, is set for the 512-entry table and clear for the
// 128-entry one.
constexpr uint64_t kFilterControl = 0x1C0AC0;
constexpr uint32_t kLargeTable = 1u << 16;
constexpr uint64_t kTable = 0x240000;
constexpr uint64_t kKey = 0x244800;
// Neighbouring table or key registers lie 128 bytes apart and hold four one-byte values each, so
// value n sits in register n / 4, byte n % 4.
constexpr uint64_t kStride = 128;
constexpr uint64_t kRxEnable = 0x120000;

std::vector<uint8_t> Key() { return {std::begin(HwxRssRandomKey), std::end(HwxRssRandomKey)}; }

// Reads the RSS state back from the simulated card instead of from the library's own structures,
// so a test compares what reached the hardware with what the set-up should have sent.
class DalvRssTest : public DalvOffloadTest {
 protected:
  uint32_t PeekAt(size_t card, uint64_t offset) { return model(card).registers(0).Peek(offset); }
  // The queue number in each entry of the register table.
  std::vector<uint32_t> RegisterTable(size_t card, uint32_t entries) {
    // Entry 13, for example, is byte 1 of register 3: the word at 0x240180 is shifted right by 8
    // and then masked, since the shift binds tighter than the mask.
    std::vector<uint32_t> table;
    for (uint32_t entry = 0; entry < entries; ++entry)
      table.push_back(PeekAt(card, kTable + kStride * (entry / 4)) >> (8 * (entry % 4)) & 0xFF);
    return table;
  }
  std::vector<uint8_t> RegisterKey(size_t card) {
    // The 40 key bytes fill ten registers, lowest byte first: byte 5 is bits 8 to 15 of the word
    // at 0x244880.
    std::vector<uint8_t> key;
    for (uint32_t byte = 0; byte < 40; ++byte)
      key.push_back(
          static_cast<uint8_t>(PeekAt(card, kKey + kStride * (byte / 4)) >> (8 * (byte % 4))));
    return key;
  }
  // The last command of an opcode sent on card `card`'s PF 0 queue.
  const hwxsim::AdminCommandRecord* Last(uint16_t opcode, size_t card = 0) {
    // Searching from the back finds the newest match, so commands of the same opcode sent earlier
    // do not hide it. The result points into the queue's record and is no copy; it is null when
    // the opcode was never sent, so callers assert on it first.
    const auto& commands = model(card).adminQueue(0).commands();
    const auto found = std::find_if(commands.rbegin(), commands.rend(), [opcode](const auto& c) {
      return c.descriptor.opcode() == opcode;
    });
    return found == commands.rend() ? nullptr : &*found;
  }
};

TEST_F(DalvRssTest, TheFirstChipFillsTheTableAndKeyThroughRegisters) {
  // One card for each table size. A register takes four entries, so 128 entries need 32 writes and
  // 512 need 128.
  const struct {
    uint32_t entries;
    size_t tableWrites;
    bool large;
  } cases[] = {{128, 32, false}, {512, 128, true}};
  std::vector<hwxsim::T401Config> configs;
  // Capability 64 carries the table size, which the specifications query below must report back as
  // its entry count.
  for (const auto& c : cases) configs.push_back({.deviceCapabilities = {{.id = 64, .number = c.entries, .logicalId = 7}}});
  const std::vector<HWX_ADAPTER_HANDLE> handles = OpenCardsStarted(configs);
  for (size_t card = 0; card < std::size(cases); ++card) {
    const auto& c = cases[card];
    SCOPED_TRACE(c.entries);
    HWX_ADAPTER_HANDLE handle = handles[card];
    ASSERT_NE(handle, nullptr);
    hwxsim::RegisterFile& registers = model(card).registers(0);
    UINT32 queues = 0, entries = 0;
    EXPECT_EQ(_HwxGetRssHwSpecs(handle, &queues, &entries), HWX_STATUS_SUCCESS);
    EXPECT_EQ(queues, 8u);
    EXPECT_EQ(entries, c.entries);
    // The filter control's other bits are kept.
    registers.Poke(kFilterControl, c.large ? 0x40000 : 0x40000 | kLargeTable);
    // Drops the writes made while the card was opened and started, so the counts below belong to
    // the set-up alone.
    machine_.log().Clear();
    ASSERT_EQ(_HwxConfigureRssForTest(handle, TRUE), HWX_STATUS_SUCCESS);
    // The bit was poked to the opposite of what each card needs, so the set-up has to set it for
    // the large table and clear it for the small one, while 0x40000 survives in both.
    EXPECT_EQ(PeekAt(card, kFilterControl), c.large ? 0x40000 | kLargeTable : 0x40000);
    // All 128 possible table registers are summed for both cards, so a small-table set-up that
    // wrote past its 32 registers would raise the count and fail.
    size_t tableWrites = 0;
    for (uint64_t n = 0; n < 128; ++n) tableWrites += Writes(kTable + kStride * n, card).size();
    EXPECT_EQ(tableWrites, c.tableWrites);
    const std::vector<uint32_t> table = RegisterTable(card, c.entries);
    // Entries go round the 8 queues in turn: 13 % 8 is 5.
    EXPECT_EQ(table[13], 5u);
    for (uint32_t entry = 0; entry < c.entries; ++entry) ASSERT_EQ(table[entry], entry % 8) << entry;
    EXPECT_EQ(RegisterKey(card), Key());
    // Comparing whole vectors demands exactly one write as well as the right value; Writes counts
    // those the firmware made for the host too.
    EXPECT_EQ(Writes(kRssWord1, card), std::vector<uint32_t>{0x80000000});
    EXPECT_EQ(Writes(kRssWord2, card), std::vector<uint32_t>{0x7A1E});
    // Receive queue 0 is stopped and gives its ring back.
    EXPECT_EQ(PeekAt(card, kRxEnable) & 4, 0u);
    EXPECT_EQ(dalv(handle).RxControl[0].RxDescVirtual, nullptr);
    // The VSI maps 8 queues from queue 0.
    EXPECT_EQ(dalv(handle).VsiCtx.info.valid_sections, 0x40);
    EXPECT_EQ(dalv(handle).VsiCtx.info.tc_mapping[0] & 0x0FFF, 0x600);
    EXPECT_NE(Last(0x0211, card), nullptr);
    // Index 5 is register 0x240080's byte 1.
    registers.Poke(kTable + kStride, 0x00000700);
    machine_.log().Clear();
    // The set-up had left 5 in this entry, so an answer of 7 can only come from reading the
    // register again.
    EXPECT_EQ(_HwxGetQueueFromRDTable(handle, 5), 7u);
    const auto reads = machine_.log().Select(hwxsim::OperationKind("mmio-read"));
    // Guards the back() below, which is undefined on an empty list.
    ASSERT_FALSE(reads.empty());
    EXPECT_EQ(reads.back().address, 0x240080u);

    machine_.log().Clear();
    // Turning RSS off writes zero once to each enable word.
    EXPECT_EQ(_HwxConfigureRssForTest(handle, FALSE), HWX_STATUS_SUCCESS);
    EXPECT_EQ(Writes(kRssWord1, card), std::vector<uint32_t>{0});
    EXPECT_EQ(Writes(kRssWord2, card), std::vector<uint32_t>{0});
  }
}

TEST_F(DalvRssTest, TheSecondChipHandsKeyAndTableToTheFirmware) {
  HWX_ADAPTER_HANDLE handle = OpenStarted({.device = dalvoffloadtest::kSecondChip});
  ASSERT_NE(handle, nullptr);
  machine_.log().Clear();
  ASSERT_EQ(_HwxConfigureRssForTest(handle, TRUE), HWX_STATUS_SUCCESS);
  // Ten registers cover the 40-byte key. Writes also includes register writes done through the
  // firmware, so neither path may touch them on this chip.
  for (uint64_t n = 0; n < 10; ++n) EXPECT_TRUE(Writes(kKey + kStride * n).empty());
  EXPECT_TRUE(Writes(kTable).empty());
  const UINT16 vsi = dalv(handle).VsiCtx.vsi_number;
  const hwxsim::AdminCommandRecord* key = Last(dalvoffloadtest::kRssKey);
  ASSERT_NE(key, nullptr);
  // The low ten bits of the command's first parameter word name the VSI that the key is for.
  EXPECT_EQ(key->descriptor.Param(0, 2) & 0x3FF, vsi);
  // The buffer is the 40 key bytes followed by 12 more, which must be zero.
  ASSERT_EQ(key->buffer.size(), 52u);
  EXPECT_EQ(std::vector<uint8_t>(key->buffer.begin(), key->buffer.begin() + 40), Key());
  EXPECT_TRUE(std::all_of(key->buffer.begin() + 40, key->buffer.end(), [](uint8_t b) { return b == 0; }));
  const hwxsim::AdminCommandRecord* table = Last(dalvoffloadtest::kRssLut);
  ASSERT_NE(table, nullptr);
  // Here the table travels as one byte for each entry, so entry 13 is simply byte 13, with no
  // register or shift to work out.
  ASSERT_EQ(table->buffer.size(), 512u);
  EXPECT_EQ(table->buffer[13], 5);
  EXPECT_EQ(Writes(kRssWord1), std::vector<uint32_t>{0x80000000});
  EXPECT_NE(Peek(kFilterControl) & kLargeTable, 0u);
}

TEST_F(DalvRssTest, ARefusedFirmwareCommandFailsTheSetUp) {
  // The cases pin down the order of the set-up: key and table go out before the enable words, so a
  // refusal of either leaves RSS off. Command 0x0212 comes after them, so its refusal is reported
  // although the first enable word has already been written.
  const struct {
    uint16_t opcode;
    bool rssWordsWritten;
  } cases[] = {{dalvoffloadtest::kRssKey, false}, {dalvoffloadtest::kRssLut, false},
               {0x0212, true}};
  // Each case gets a card of its own, so a set-up that stopped halfway cannot influence the next
  // case.
  const std::vector<HWX_ADAPTER_HANDLE> handles =
      OpenCardsStarted(std::vector<hwxsim::T401Config>(std::size(cases), {.device = dalvoffloadtest::kSecondChip}));
  for (size_t card = 0; card < std::size(cases); ++card) {
    const auto& c = cases[card];
    SCOPED_TRACE(c.opcode);
    ASSERT_NE(handles[card], nullptr);
    // The fault is armed only after the card has started and hits a single command, so bring-up is
    // not disturbed.
    model(card).adminQueueFaults().Fail(c.opcode, hwxsim::T401Firmware::kEinval, 1);
    machine_.log().Clear();
    EXPECT_EQ(_HwxConfigureRssForTest(handles[card], TRUE), HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED);
    // An empty list means the word was not written, hence the negation.
    EXPECT_EQ(Writes(kRssWord1, card).empty(), !c.rssWordsWritten);
  }
}

// Frames of one flow on each chip: every one lands on the queue the table
// names for the flow's hash, with the hash in its write-back.
TEST_F(DalvRssTest, FramesOfOneFlowLandOnTheTablesQueueWithTheirHash) {
  // The hash input is both addresses and both ports: 4 + 4 + 2 + 2 = 12 bytes for IPv4 and 16 + 16
  // + 2 + 2 = 36 for IPv6.
  const struct {
    const char* name;
    uint16_t device;
    testframes::Spec flow;
    size_t hashed;  // bytes of addresses and ports
  } cases[] = {
      {"IPv4 TCP, first chip", hwxsim::T401Config{}.device, {.ip = testframes::Ip::kV4, .layer4 = testframes::Layer4::kTcp}, 12},
      {"IPv6 UDP, second chip", dalvoffloadtest::kSecondChip,
       {.ip = testframes::Ip::kV6, .layer4 = testframes::Layer4::kUdp}, 36},
  };
  std::vector<hwxsim::T401Config> configs;
  for (const auto& c : cases) configs.push_back({.device = c.device});
  const std::vector<HWX_ADAPTER_HANDLE> handles = OpenCardsStarted(configs);
  for (size_t card = 0; card < std::size(cases); ++card) {
    const auto& c = cases[card];
    SCOPED_TRACE(c.name);
    HWX_ADAPTER_HANDLE handle = handles[card];
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(HwxSetOffloadMode(handle, HWX_OFFLOAD_RSS), HWX_STATUS_SUCCESS);
    // Every queue is selected before a frame arrives, because the flow's hash may pick any of the
    // eight.
    for (UINT32 queue = 0; queue < 8; ++queue) ASSERT_EQ(HwxSetCurrentRxQueue(handle, queue), HWX_STATUS_SUCCESS);

    const std::vector<uint8_t> frame = testframes::BuildWithChecksums(c.flow);
    const size_t ip = testframes::kEthernetBytes;
    // The source address starts 12 bytes into an IPv4 header and 8 into an IPv6 one, with the
    // destination right behind it. Both run to the end of a header without options, where the
    // ports begin, so one range copies the two addresses.
    const size_t addresses = c.flow.ip == testframes::Ip::kV4 ? ip + 12 : ip + 8;
    const size_t ports = ip + testframes::IpHeaderBytes(c.flow.ip);
    std::vector<uint8_t> input(frame.begin() + addresses, frame.begin() + ports);
    input.insert(input.end(), frame.begin() + ports, frame.begin() + ports + 4);
    ASSERT_EQ(input.size(), c.hashed);
    const uint32_t hash = hwxsim::ToeplitzHash(Key(), input);
    // The hash modulo 512 picks the table entry, and entry n holds n % 8. A remainder of 429, for
    // example, leads to queue 5.
    const UINT32 expected = hash % 512 % 8;

    for (int copy = 0; copy < 3; ++copy) model(card).lan().InjectFrame(0, {.bytes = frame});
    for (UINT32 queue = 0; queue < 8; ++queue) {
      const std::vector<HWX_GENERIC_DESCRIPTOR> done = Done(handle, queue);
      // The other seven queues must stay empty, so a frame that strayed is caught as well as one
      // that went missing.
      ASSERT_EQ(done.size(), queue == expected ? 3u : 0u) << queue;
      for (const HWX_GENERIC_DESCRIPTOR& descriptor : done) {
        EXPECT_EQ(descriptor.LowPart.HighDword, hash);
        // Bits 12 and 13 of the write-back are both set when the dword checked above holds an RSS
        // hash.
        EXPECT_EQ(descriptor.HighPart.QuadPart >> 12 & 3, 3u) << "filter status: the hash";
      }
    }
    // A frame that is not IP is not hashed: queue 0, no filter status.
    model(card).lan().InjectFrame(0, {.bytes = dalvoffloadtest::EthernetFrame(0x88B5, {})});
    const std::vector<HWX_GENERIC_DESCRIPTOR> plain = Done(handle, 0);
    // The three hashed frames are still in their ring, so queue 0 shows 4 descriptors if it was
    // the flow's queue and 1 otherwise. The new frame is the last in ring order.
    ASSERT_EQ(plain.size(), expected == 0 ? 4u : 1u);
    EXPECT_EQ(plain.back().HighPart.QuadPart >> 12 & 3, 0u);
  }
}

// Hashed frames of each packet type give the receive flags of their type
// through the library's receive, and leave their hash as the current one.
TEST_F(DalvRssTest, HashedFramesGiveTheirTypesReceiveFlags) {
  HWX_ADAPTER_HANDLE handle = OpenStarted();
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(HwxSetOffloadMode(handle, HWX_OFFLOAD_RSS), HWX_STATUS_SUCCESS);
  for (UINT32 queue = 0; queue < 8; ++queue) ASSERT_EQ(HwxSetCurrentRxQueue(handle, queue), HWX_STATUS_SUCCESS);
  using testframes::Ip;
  using testframes::Layer4;
  // UDP and TCP have their own flags for each IP version, while SCTP and ESP share one value, as
  // types outside those four.
  const struct {
    const char* name;
    testframes::Spec flow;
    UINT32 flags;
  } cases[] = {
      {"IPv4 UDP (23)", {.ip = Ip::kV4, .layer4 = Layer4::kUdp}, 0x01000001},
      {"IPv4 TCP (26)", {.ip = Ip::kV4, .layer4 = Layer4::kTcp}, 0x00800001},
      {"IPv6 UDP (89)", {.ip = Ip::kV6, .layer4 = Layer4::kUdp}, 0x02800001},
      {"IPv6 TCP (92)", {.ip = Ip::kV6, .layer4 = Layer4::kTcp}, 0x01800001},
      {"IPv4 SCTP (24), another type", {.ip = Ip::kV4, .layer4 = Layer4::kSctp}, 0x07800001},
      {"IPv6 ESP (88), another type", {.ip = Ip::kV6, .layer4 = Layer4::kEsp}, 0x07800001},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> frame = testframes::BuildWithChecksums(c.flow);
    model().lan().InjectFrame(0, {.bytes = frame});
    // Looks for the queue that took the frame instead of computing it. This relies on the receive
    // call of the previous case having left no finished descriptor behind.
    UINT32 queue = 0;
    while (queue < 8 && Done(handle, queue).empty()) ++queue;
    ASSERT_LT(queue, 8u) << "no queue took the frame";
    // Taken from the descriptor before the receive call consumes it, to compare with the hash the
    // library keeps.
    const UINT32 hash = Done(handle, queue).front().LowPart.HighDword;
    std::vector<uint8_t> bytes(0x3000);
    UINT32 length = static_cast<UINT32>(bytes.size());
    UINT32 flags = 0;
    ASSERT_EQ(HwxReceiveDataOnQueue(handle, queue, bytes.data(), &length, &flags), HWX_STATUS_SUCCESS);
    EXPECT_EQ(flags, c.flags);
    EXPECT_EQ(handle->RssInfo.CurrentRssHash, hash);
    // A zero hash would let the comparison above pass on a field that was never filled in.
    EXPECT_NE(hash, 0u);
  }
}

}  // namespace
