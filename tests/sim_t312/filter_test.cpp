// The T312's receive filter: which frames reach the host and on which queue.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "traffic.h"

namespace {

using namespace hwxsim::t312;
using traffic::Bench;
using traffic::MakeFrame;
using traffic::PortDriver;
using traffic::Received;

constexpr std::array<uint8_t, 6> kOther = {0x02, 0x1F, 0x3A, 0x00, 0x00, 0x77};
// Multicast vector (filter type 0) 0x810: word 0x40, bit 16 of the table.
constexpr std::array<uint8_t, 6> kFilteredMulticast = {0x01, 0x00, 0x5E, 0x00, 0x01, 0x81};
// The vector 0x810 comes from the last two address bytes, 0x81 << 4 | 0x01 >> 4. Its upper bits
// pick the word (0x810 >> 5 = 0x40) and its low five bits the bit (0x810 & 31 = 16).
constexpr uint64_t kMulticastWord = kMulticastTable + 4 * 0x40;
constexpr uint32_t kMulticastBit = 1u << 16;

// Packs the address with its first byte lowest: kOther becomes 0x003A1F02 in the low register and
// 0x7700 in the high one. The high register goes last because it carries the valid bit, so a new
// entry does not turn valid with half an address. The cast keeps mac[3] << 24 out of the sign bit
// of int.
void SetAddress(const PortDriver& port, unsigned entry, std::array<uint8_t, 6> mac, bool valid) {
  port.Write(ReceiveAddressLow(entry),
             mac[0] | mac[1] << 8 | mac[2] << 16 | static_cast<uint32_t>(mac[3]) << 24);
  port.Write(ReceiveAddressHigh(entry), mac[4] | mac[5] << 8 | (valid ? 0x80000000u : 0));
}

// Puts the tag behind the two six-byte addresses, so the frame needs at least 12 bytes. The tag
// goes in network order: 0x6123 becomes 81 00 61 23. The frame is a copy, so the caller's untagged
// one stays usable.
std::vector<uint8_t> Tagged(std::vector<uint8_t> frame, uint16_t tag) {
  const uint8_t bytes[] = {0x81, 0x00, static_cast<uint8_t>(tag >> 8), static_cast<uint8_t>(tag)};
  frame.insert(frame.begin() + 12, std::begin(bytes), std::end(bytes));
  return frame;
}

// The table has a bit per VLAN id: id 100 is word 3 (100 >> 5), bit 4 (100 & 31). The write
// replaces the whole word, so id 101, bit 5 of the same word, stays out.
void VlanFilter(const PortDriver& port, uint16_t allowed) {
  port.Set(kVlanControl, kVlanFilterEnable);
  port.Write(kVlanTable + 4 * (allowed >> 5), 1u << (allowed & 31));
}

// Names one pool for address entry 0. The pool bits span two registers: pool 1 is bit 1 of the
// first, pool 33 bit 1 of the second. A frame matching the entry should land on the pool's first
// queue, pool times queues per pool: 1 * 4 = 4, 33 * 2 = 66.
void Pools(const PortDriver& port, unsigned pool, uint32_t poolControl) {
  port.Write(kVirtualizationControl, 1);
  port.Write(kPoolControl, poolControl);
  port.Write(ReceiveAddressPools(0) + (pool < 32 ? 0 : 4), 1u << (pool % 32));
}

TEST(T312FilterTest, TheFilterTakesFramesByAddressVlanAndPool) {
  const std::vector<uint8_t> own = MakeFrame(traffic::kPort0Mac, 100);
  const std::vector<uint8_t> other = MakeFrame(kOther, 100);
  const std::vector<uint8_t> multicast = MakeFrame(kFilteredMulticast, 100);
  const std::vector<uint8_t> broadcast = MakeFrame(traffic::kBroadcast, 100);
  const struct {
    std::string name;
    std::function<void(const PortDriver&)> set;
    std::vector<uint8_t> frame;
    std::optional<unsigned> queue;  // nothing: filtered out
  } cases[] = {
      {"own address", [](const PortDriver&) {}, own, 0},
      {"another valid entry", [](const PortDriver& port) { SetAddress(port, 5, kOther, true); },
       other, 0},
      {"an entry of the upper block",
       [](const PortDriver& port) { SetAddress(port, 40, kOther, true); }, other, 0},
      {"an invalid entry", [](const PortDriver& port) { SetAddress(port, 5, kOther, false); },
       other, std::nullopt},
      {"unknown unicast", [](const PortDriver&) {}, other, std::nullopt},
      {"unknown unicast, all unicast accepted",
       [](const PortDriver& port) { port.Set(kFilterControl, kAcceptAllUnicast); }, other, 0},
      {"multicast without its table bit",
       [](const PortDriver& port) { port.Write(kMulticastControl, kMulticastEnable); }, multicast,
       std::nullopt},
      {"multicast with its table bit",
       [](const PortDriver& port) {
         port.Write(kMulticastControl, kMulticastEnable);
         port.Write(kMulticastWord, kMulticastBit);
       },
       multicast, 0},
      {"multicast with its bit, table disabled",
       [](const PortDriver& port) { port.Write(kMulticastWord, kMulticastBit); }, multicast,
       std::nullopt},
      {"multicast, filter type 3",
       [](const PortDriver& port) {
         port.Write(kMulticastControl, kMulticastEnable | 3);
         // Type 3 takes the low 12 bits of the last two bytes instead: 0x8101 & 0xFFF = 0x101,
         // which is word 8, bit 1.
         port.Write(kMulticastTable + 4 * (0x101 >> 5), 1u << (0x101 & 31));  // bytes 4-5
       },
       multicast, 0},
      {"multicast, all multicast accepted",
       [](const PortDriver& port) { port.Set(kFilterControl, kAcceptAllMulticast); }, multicast, 0},
      {"broadcast accepted",
       [](const PortDriver& port) { port.Set(kFilterControl, kAcceptBroadcast); }, broadcast, 0},
      {"broadcast off, promiscuous otherwise",
       [](const PortDriver& port) {
         // Broadcast has an accept bit of its own: neither of these two lets it in.
         port.Set(kFilterControl, kAcceptAllUnicast | kAcceptAllMulticast);
       },
       broadcast, std::nullopt},
      {"VLAN id in the table", [](const PortDriver& port) { VlanFilter(port, 100); },
       Tagged(own, 100), 0},
      {"VLAN id not in the table", [](const PortDriver& port) { VlanFilter(port, 100); },
       Tagged(own, 101), std::nullopt},
      {"priority bits do not count", [](const PortDriver& port) { VlanFilter(port, 100); },
       Tagged(own, 0xE000 | 100), 0},
      {"untagged with VLAN filtering", [](const PortDriver& port) { VlanFilter(port, 100); }, own,
       0},
      {"VLAN filtering off", [](const PortDriver&) {}, Tagged(own, 101), 0},
      {"pool 1 of four queues", [](const PortDriver& port) { Pools(port, 1, kFourQueuesPerPool); },
       own, 4},
      {"pool 1 of two queues", [](const PortDriver& port) { Pools(port, 1, 0xB); }, own, 2},
      {"pool 33 of two queues", [](const PortDriver& port) { Pools(port, 33, 0xB); }, own, 66},
      {"pool bits without pools on",
       [](const PortDriver& port) {
         Pools(port, 1, kFourQueuesPerPool);
         // The pool setup stays in place; with the main switch off the frame must go to queue 0,
         // not queue 4.
         port.Write(kVirtualizationControl, 0);
       },
       own, 0},
      {"pools on, no address matched",
       [](const PortDriver& port) {
         Pools(port, 1, kFourQueuesPerPool);
         // A broadcast matches no address entry, so pool 1, named by entry 0, does not apply and
         // the frame goes to queue 0.
         port.Write(kFilterControl, kAcceptBroadcast);
       },
       broadcast, 0},
  };
  // Queue 0 and the first queue of each pool used above. A row that expects another queue must add
  // it here, or that queue is neither started nor checked.
  constexpr unsigned kQueuesUsed[] = {0, 2, 4, 66};
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    Bench bench({}, 1);
    bench.card(0).Plug(0);
    PortDriver& port = bench.port(0, 0);
    for (const unsigned queue : kQueuesUsed) port.StartRx(queue, 8);
    port.StartTx(0);
    row.set(port);
    bench.Settle();
    port.Send(0, row.frame);
    bench.Settle();
    for (const unsigned queue : kQueuesUsed) {
      const std::vector<Received> got = port.Take(queue);
      // A row without a queue compares unequal to each number, so it expects nothing on all four.
      // The size is asserted first because got[0] below needs an element.
      ASSERT_EQ(got.size(), row.queue == queue ? 1u : 0u) << "queue " << queue;
      if (row.queue == queue) {
        EXPECT_EQ(got[0].bytes, row.frame);
      }
    }
  }
}

// A queue whose descriptor control has bit 30 takes the tag off and reports
// it; others keep it in the frame.
TEST(T312FilterTest, AQueueStripsTheVlanTagWhenItsControlSaysSo) {
  for (const bool advanced : {false, true}) {
    SCOPED_TRACE(advanced);
    Bench bench({}, 1);
    bench.card(0).Plug(0);
    PortDriver& port = bench.port(0, 0);
    port.StartRx(0, 8, advanced);
    port.StartTx(0);
    bench.Settle();
    const std::vector<uint8_t> plain = MakeFrame(traffic::kPort0Mac, 100);
    port.Send(0, Tagged(plain, 0x6123));
    // The first frame must be in before the strip bit is set, or it could lose its tag as well.
    bench.Settle();
    port.Set(RxQueueRegister(0, kDescriptorControl), kStripVlan);
    port.Send(0, Tagged(plain, 0x6123));
    bench.Settle();
    const std::vector<Received> got = port.Take(0);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].bytes, Tagged(plain, 0x6123));
    EXPECT_EQ(got[0].status & kRxVlanPresent, 0u);
    EXPECT_EQ(got[1].bytes, plain);
    EXPECT_EQ(got[1].status & kRxVlanPresent, kRxVlanPresent);
    // The whole tag is reported, priority 3 in the top bits as well as id 0x123.
    EXPECT_EQ(got[1].vlan, 0x6123);
  }
}

}  // namespace
