// The "fpga-100g" card's LAN queues from a machine file: the allocation
// registers, receive enables and their faults, the transmit and port
// faults, and a plug on the card's port. (The queues' traffic runs under
// the library in tests/fenu_txrx.)
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "fpga100gtest.h"
#include "hwxsim/ports.h"

namespace fpga100g_lan {

using adminrings::kMillisecond;
using fpga100gtest::Fpga100gFileCard;
using fpga100gtest::Refusal;

// Byte offsets into the card's registers. In both allocation registers the first queue sits in the
// low bits, the last queue from bit 16 up, and bit 31 says whether the range is valid.
constexpr uint64_t kTxAlloc = 0x1CC580;
constexpr uint64_t kRxAlloc = 0x1CC500;
constexpr uint64_t kRxControl = 0x120000;  // + 4 x queue
constexpr uint32_t kRequest = 0x1;
constexpr uint32_t kEnabled = 0x4;

TEST(Fpga100gLan, TheAllocationRegistersShowThePfsQueues) {
  const struct {
    // Without a queue_alloc setting a PF gets 64 queues starting at 64 times its number, so PF 2
    // owns 128-191 and reads 0x80BF0080 (last 0xBF, first 0x80). Queues 8-11 read 0x800B0008. With
    // "valid" false the top bit drops, but the range 0-63 still shows as 0x003F0000.
    const char* settings;
    uint32_t tx;
    uint32_t rx;
  } cases[] = {
      {R"({"functions": [{"pf": 2}]})", 0x80BF0080, 0x80BF0080},
      {R"({"queue_alloc": {"tx_first": 8, "tx_last": 11, "rx_first": 16, "rx_last": 17}})",
       0x800B0008, 0x80110010},
      {R"({"queue_alloc": {"valid": false}})", 0x003F0000, 0x003F0000},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.settings);
    Fpga100gFileCard nic(test.settings);
    EXPECT_EQ(nic.Read(kTxAlloc), test.tx);
    EXPECT_EQ(nic.Read(kRxAlloc), test.rx);
  }
  // 2048 is one above the largest first queue taken, 0x7FF. The refusal names the full path of the
  // setting, so the text depends on the card's place in the file as well as on the key.
  EXPECT_EQ(Refusal(R"({"queue_alloc": {"rx_first": 2048}})"),
            "fpga100g.json: cards[0].settings.queue_alloc.rx_first: 0x800 is out of range (at most "
            "0x7ff)");
}

TEST(Fpga100gLan, ReceiveEnablesFollowTheirRequestUnlessAFaultHoldsThem) {
  // A stuck fault names one queue: with queue 3 stuck, queue 2 must still come up. The rejected
  // context names no queue and is checked on queue 0.
  const struct {
    const char* faults;
    uint32_t queue;
    bool follows;
  } cases[] = {
      {"", 3, true},
      {R"({"fault": "rx_enable_stuck", "queue": 3})", 3, false},
      {R"({"fault": "rx_enable_stuck", "queue": 3})", 2, true},
      {R"({"fault": "rx_context_rejected"})", 0, false},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(std::string(test.faults) + " " + std::to_string(test.queue));
    Fpga100gFileCard nic("{}", test.faults);
    const uint64_t control = kRxControl + 4 * test.queue;
    // Both bits are written to prove that the host cannot set the enabled bit itself: 0x5 goes in,
    // 0x1 reads back until the clock moves.
    nic.Write(control, kRequest | kEnabled);
    EXPECT_EQ(nic.Read(control), kRequest) << "the enabled bit is the card's";
    nic.Advance(kMillisecond);
    EXPECT_EQ(nic.Read(control), test.follows ? kRequest | kEnabled : kRequest);
    // Clearing the request must bring the register to zero in the faulty cases too, so a driver
    // can still tear down a queue that never came up.
    nic.Write(control, 0);
    nic.Advance(kMillisecond);
    EXPECT_EQ(nic.Read(control), 0u);
  }
}

TEST(Fpga100gLan, TrafficFaultsAndAPlugReachTheCardsPort) {
  // The faults argument is a run of JSON objects separated by commas, without brackets, so one
  // string can carry several faults.
  Fpga100gFileCard nic("{}",
                       R"({"fault": "tx_writeback_never"}, {"fault": "drop_frames", "port": 0, "nth": 1})");
  EXPECT_TRUE(nic.model.lanFaults().txWriteBackNever);
  hwxsim::Frame frame{std::vector<uint8_t>(60, 1)};
  EXPECT_TRUE(nic.model.endpoint(0).receiveFaults().Take(frame)) << "the first frame is dropped";

  const std::string text =
      R"({"cards": [{"name": "nic", "model": "fpga-100g", "location": "0000:05:00"}],
          "cables": [{"ends": ["nic.0", "nic.0"]}]})";
  // Both cable ends name nic.0, which makes a loopback plug: the port becomes its own partner and
  // has a link speed.
  const std::unique_ptr<hwxsim::Machine> machine = hwxsim::LoadMachine(text, "plug.json");
  hwxsim::Fpga100gModel& model = machine->FindCard("nic")->model<hwxsim::Fpga100gModel>();
  EXPECT_TRUE(model.endpoint(0).cabled());
  EXPECT_EQ(model.endpoint(0).partner(), &model.endpoint(0));
  EXPECT_NE(model.endpoint(0).LinkSpeed(), 0u);
}

}  // namespace fpga100g_lan
