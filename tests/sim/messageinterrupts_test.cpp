// Message interrupts of a PCI function: MSI-X messages with and without the
// vector and function masks, pending bits that send once unmasked by the
// host through configuration space or the table's BAR, MSI's
// 16-bit data and its mask and pending bits, the fault knobs, and no
// message while neither is enabled.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "hwxsim/genericmodel.h"
#include "hwxsim/machine.h"
#include "hwxsim/messageinterrupts.h"
#include "hwxsim/pci.h"
#include "simtest.h"

namespace {

using hwxsim::MessageInterrupts;
using Mode = hwxsim::MessageInterrupts::Mode;

constexpr size_t kMsi = 0x50;
constexpr size_t kMsix = 0x70;
constexpr uint64_t kPendingBits = 0x2000;
constexpr uint64_t kRam = 0x100000;
constexpr uint64_t kMessageAt = kRam + 0x40;
constexpr int kTableBar = 3;
constexpr uint64_t kTableAt = 0xF0000000;

// A model that notes the messages its function's part sent.
struct SentModel : hwxsim::GenericModel {
  struct Sent {
    Mode mode;
    unsigned vector;
    bool operator==(const Sent&) const = default;
  };
  void MessageSent(hwxsim::PciFunction&, Mode mode, unsigned vector) override {
    sent.push_back({mode, vector});
  }
  std::vector<Sent> sent;
};
using Sent = SentModel::Sent;

struct MessageFixture : ::testing::Test {
  MessageFixture() {
    machine.AddRam(kRam, 0x1000);
    auto owned = std::make_unique<SentModel>();
    model = owned.get();
    hwxsim::PciFunctionSpec spec = simtest::NicFunction(0);
    spec.bars[kTableBar] = simtest::MemoryBar(true, 0x4000, kTableAt);
    spec.messageInterrupts = hwxsim::MessageInterruptsLayout{.msiCapability = kMsi,
                                                             .msixCapability = kMsix,
                                                             .msixVectors = 8,
                                                             .msixBar = kTableBar,
                                                             .msixPendingBits = kPendingBits};
    machine.AddCard("nic0", simtest::Address(3, 0, 0), std::move(owned), {spec});
    function().AddCapability(0x05, std::vector<uint8_t>(22), kMsi);
    function().AddCapability(0x11, std::vector<uint8_t>(10), kMsix);
    config().SetWritable(kMsix + MessageInterrupts::kMsixControl, 2,
                         MessageInterrupts::kMsixEnable | MessageInterrupts::kMsixFunctionMask);
  }
  hwxsim::PciFunction& function() { return *model->card().function(0); }
  hwxsim::ConfigSpace& config() { return function().config(); }
  MessageInterrupts& messages() { return *function().messageInterrupts(); }
  hwxsim::RegisterFile& table() { return messages().table(); }
  std::vector<Sent>& sent() { return model->sent; }
  void SetUpVector(unsigned vector, uint32_t data, bool masked) {
    const uint64_t entry = MessageInterrupts::kMsixEntryBytes * vector;
    table().Write(entry, 4, static_cast<uint32_t>(kMessageAt + 4 * vector));
    table().Write(entry + 8, 4, data);
    table().Write(entry + MessageInterrupts::kMsixVectorControl, 4, masked ? 1 : 0);
  }
  void EnableMsix(bool functionMask) {
    config().Update(
        kMsix + MessageInterrupts::kMsixControl, 2,
        MessageInterrupts::kMsixEnable | (functionMask ? MessageInterrupts::kMsixFunctionMask : 0));
  }
  uint32_t Message(unsigned vector) {
    return machine.memory().PhysicalRead(kMessageAt + 4 * vector, 4);
  }

  hwxsim::Machine machine;
  SentModel* model = nullptr;
};

TEST_F(MessageFixture, MsixVectorsSendOrWaitOnTheirMasks) {
  struct Case {
    const char* name;
    bool functionMask;
    bool vectorMasked;
    bool sentNow;
  };
  const std::array<Case, 3> cases = {{
      {"unmasked", false, false, true},
      {"vector masked", false, true, false},
      {"function masked", true, false, false},
  }};
  for (const Case& c : cases) {
    sent().clear();
    machine.memory().PhysicalWrite(kMessageAt + 4 * 2, 4, 0);
    SetUpVector(2, 0xABCD0002, c.vectorMasked);
    EnableMsix(c.functionMask);
    messages().Signal(uint64_t{1} << 2);
    EXPECT_EQ(Message(2), c.sentNow ? 0xABCD0002u : 0u) << c.name;
    EXPECT_EQ(messages().pending(), c.sentNow ? 0u : 0x4u) << c.name;
    EXPECT_EQ(machine.memory().PhysicalRead(kTableAt + kPendingBits, 4), c.sentNow ? 0u : 0x4u)
        << c.name << ": the host reads the array through the BAR";
    // Unmasking sends what waited, once: the host's configuration write
    // reaches the function's part, its write of the vector control the
    // table behind the BAR.
    function().ConfigWrite(kMsix + MessageInterrupts::kMsixControl, 2,
                           MessageInterrupts::kMsixEnable);
    machine.memory().PhysicalWrite(
        kTableAt + MessageInterrupts::kMsixEntryBytes * 2 + MessageInterrupts::kMsixVectorControl,
        4, 0);
    EXPECT_EQ(Message(2), 0xABCD0002u) << c.name;
    EXPECT_EQ(messages().pending(), 0u) << c.name;
    EXPECT_EQ(sent(), (std::vector<Sent>{{Mode::kMsix, 2}})) << c.name;
  }
}

TEST_F(MessageFixture, MsiSendsItsSixteenBitDataOrSetsItsPendingBit) {
  config().Update(kMsi + MessageInterrupts::kMsiAddressLow, 4, static_cast<uint32_t>(kMessageAt));
  config().Update(kMsi + MessageInterrupts::kMsiData, 2, 0x4321);
  config().Update(kMsi + MessageInterrupts::kMsiMask, 4, 1);
  config().Update(kMsi + MessageInterrupts::kMsiControl, 2, MessageInterrupts::kMsiEnable);
  machine.memory().PhysicalWrite(kMessageAt, 4, 0xFFFFFFFF);
  messages().Signal(uint64_t{1} << 5);  // any vector: MSI's one
  EXPECT_EQ(machine.memory().PhysicalRead(kMessageAt, 4), 0xFFFFFFFFu) << "masked";
  EXPECT_EQ(config().Read(kMsi + MessageInterrupts::kMsiPending, 4), 1u);
  config().Update(kMsi + MessageInterrupts::kMsiMask, 4, 0);
  messages().ConfigWritten();
  EXPECT_EQ(machine.memory().PhysicalRead(kMessageAt, 4), 0x4321u) << "upper half 0";
  EXPECT_EQ(config().Read(kMsi + MessageInterrupts::kMsiPending, 4), 0u);
  EXPECT_EQ(sent(), (std::vector<Sent>{{Mode::kMsi, 0}}));
}

TEST_F(MessageFixture, KnobsAndNoEnable) {
  SetUpVector(1, 0x11, false);
  SetUpVector(3, 0x33, false);
  messages().Signal(0xA);
  EXPECT_EQ(Message(1), 0u) << "neither enabled: no message";
  EXPECT_TRUE(sent().empty());
  EnableMsix(false);
  messages().faults() = {.droppedVectors = 0x8, .dataFlip = 0x100};
  messages().Signal(0xA);
  EXPECT_EQ(Message(1), 0x111u) << "data flipped";
  EXPECT_EQ(Message(3), 0u) << "vector 3 dropped";
  EXPECT_EQ(sent().size(), 2u) << "a dropped message still counts as sent";
  messages().AnnounceVectors(4);
  EXPECT_EQ(config().Read(kMsix + MessageInterrupts::kMsixControl, 2) &
                MessageInterrupts::kMsixTableSizeField,
            3u);
  function().ConfigWrite(kMsix + MessageInterrupts::kMsixControl, 2, 0);
  EXPECT_EQ(messages().mode(), Mode::kNone) << "the host disabled MSI-X";
  EnableMsix(false);
  messages().FreezeControl(Mode::kMsix);
  function().ConfigWrite(kMsix + MessageInterrupts::kMsixControl, 2, 0);
  EXPECT_EQ(messages().mode(), Mode::kMsix) << "frozen message control";
}

}  // namespace
