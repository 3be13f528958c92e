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
#include <string>
#include <vector>

#include "hwxsim/genericmodel.h"
#include "hwxsim/machine.h"
#include "hwxsim/machinefile.h"
#include "hwxsim/messageinterrupts.h"
#include "hwxsim/pci.h"
#include "machinefiles.h"
#include "simtest.h"

namespace {

using hwxsim::MessageInterrupts;
using Mode = hwxsim::MessageInterrupts::Mode;

// Offset in configuration space. The 22 bytes added for MSI have to end before kMsix, which they
// do even with a two-byte header, at 0x68.
constexpr size_t kMsi = 0x50;
constexpr size_t kMsix = 0x70;
// Offset in the table's BAR; it has to lie past the table, which starts at offset 0 and takes 16
// bytes for each of the 8 vectors.
constexpr uint64_t kPendingBits = 0x2000;
constexpr uint64_t kRam = 0x100000;
// A vector's message goes to this address plus 4 times its number, so each vector has a word of
// its own to check.
constexpr uint64_t kMessageAt = kRam + 0x40;
constexpr int kTableBar = 3;
constexpr uint64_t kTableAt = 0xF0000000;

// A model that notes the messages its function's part sent.
struct SentModel : hwxsim::GenericModel {
  struct Sent {
    Mode mode;
    unsigned vector;
    // Lets a test compare the whole list of sent messages, which checks their number and order
    // too.
    bool operator==(const Sent&) const = default;
  };
  void MessageSent(hwxsim::PciFunction&, Mode mode, unsigned vector) override {
    sent.push_back({mode, vector});
  }
  std::vector<Sent> sent;
};
using Sent = SentModel::Sent;

struct MessageFixture : ::testing::Test {
  // The capabilities can be added only once AddCard has made the function, and must go at the
  // offsets already given in the layout.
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
    // Host writes may change just the enable and function mask bits of the control word.
    config().SetWritable(kMsix + MessageInterrupts::kMsixControl, 2,
                         MessageInterrupts::kMsixEnable | MessageInterrupts::kMsixFunctionMask);
  }
  hwxsim::PciFunction& function() { return *model->card().function(0); }
  hwxsim::ConfigSpace& config() { return function().config(); }
  MessageInterrupts& messages() { return *function().messageInterrupts(); }
  hwxsim::RegisterFile& table() { return messages().table(); }
  std::vector<Sent>& sent() { return model->sent; }
  void SetUpVector(unsigned vector, uint32_t data, bool masked) {
    // For vector 2 the entry starts at byte 32: the address 0x100048 goes to byte 32, the data to
    // 40 and the mask bit to 44. The address's upper half at 36 is left 0.
    const uint64_t entry = MessageInterrupts::kMsixEntryBytes * vector;
    table().Write(entry, 4, static_cast<uint32_t>(kMessageAt + 4 * vector));
    table().Write(entry + 8, 4, data);
    table().Write(entry + MessageInterrupts::kMsixVectorControl, 4, masked ? 1 : 0);
  }
  void EnableMsix(bool functionMask) {
    // Sets the control word directly, not by a host's ConfigWrite. A false argument clears the
    // function mask while setting the enable bit.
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
    // An earlier case left the message's data here, which would hide a missing send.
    machine.memory().PhysicalWrite(kMessageAt + 4 * 2, 4, 0);
    SetUpVector(2, 0xABCD0002, c.vectorMasked);
    EnableMsix(c.functionMask);
    // Signal takes a mask with one bit per vector, so vector 2 is 0x4, the value also expected in
    // the pending bits.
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
    // One entry in all three cases: the first sent at once and unmasking adds nothing to it; the
    // others sent on one of the two writes.
    EXPECT_EQ(sent(), (std::vector<Sent>{{Mode::kMsix, 2}})) << c.name;
  }
}

TEST_F(MessageFixture, MsiSendsItsSixteenBitDataOrSetsItsPendingBit) {
  config().Update(kMsi + MessageInterrupts::kMsiAddressLow, 4, static_cast<uint32_t>(kMessageAt));
  config().Update(kMsi + MessageInterrupts::kMsiData, 2, 0x4321);
  config().Update(kMsi + MessageInterrupts::kMsiMask, 4, 1);
  config().Update(kMsi + MessageInterrupts::kMsiControl, 2, MessageInterrupts::kMsiEnable);
  // All ones beforehand tell a four-byte message with a zero upper half, 0x00004321, from a
  // two-byte write, which would leave 0xFFFF4321.
  machine.memory().PhysicalWrite(kMessageAt, 4, 0xFFFFFFFF);
  messages().Signal(uint64_t{1} << 5);  // any vector: MSI's one
  EXPECT_EQ(machine.memory().PhysicalRead(kMessageAt, 4), 0xFFFFFFFFu) << "masked";
  // MSI has the one vector 0 here, so signalling bit 5 sets pending bit 0, not 0x20.
  EXPECT_EQ(config().Read(kMsi + MessageInterrupts::kMsiPending, 4), 1u);
  config().Update(kMsi + MessageInterrupts::kMsiMask, 4, 0);
  // Update changes the register directly, so the part is told here to look at its mask again and
  // send what waits.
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
  // Bit 3 of the mask drops vector 3's message; the flip is an exclusive or, so vector 1's data
  // 0x11 becomes 0x111.
  messages().faults() = {.droppedVectors = 0x8, .dataFlip = 0x100};
  messages().Signal(0xA);
  EXPECT_EQ(Message(1), 0x111u) << "data flipped";
  EXPECT_EQ(Message(3), 0u) << "vector 3 dropped";
  EXPECT_EQ(sent().size(), 2u) << "a dropped message still counts as sent";
  messages().AnnounceVectors(4);
  // The table size field holds the number of vectors less one, so 4 reads as 3.
  EXPECT_EQ(config().Read(kMsix + MessageInterrupts::kMsixControl, 2) &
                MessageInterrupts::kMsixTableSizeField,
            3u);
  function().ConfigWrite(kMsix + MessageInterrupts::kMsixControl, 2, 0);
  EXPECT_EQ(messages().mode(), Mode::kNone) << "the host disabled MSI-X";
  EnableMsix(false);
  // Frozen while MSI-X is enabled, so that the host's ignored write of 0 shows as a mode that
  // stays kMsix.
  messages().FreezeControl(Mode::kMsix);
  function().ConfigWrite(kMsix + MessageInterrupts::kMsixControl, 2, 0);
  EXPECT_EQ(messages().mode(), Mode::kMsix) << "frozen message control";
}

// The part's knobs in a machine file, on a card whose ports' functions have
// the part (the T312's): the faults of a model that set them, and the
// part's own faults on the function the port key picks.
TEST(MessageKnobFileTest, MachineFilesSetThePartsKnobs) {
  // Values may be JSON numbers or hexadecimal strings: data_flip and dropped_vectors use one form
  // each.
  const std::unique_ptr<hwxsim::Machine> machine = hwxsim::LoadMachine(R"({
    "cards": [{"name": "nic0", "model": "t312", "location": "0000:03:00",
               "faults": [
                 {"fault": "interrupts", "port": 1, "drop_msi": true, "dropped_vectors": "0x5",
                  "data_flip": 16, "unlatched_causes": 1},
                 {"fault": "frozen_message_control", "port": 0, "capability": "msix"},
                 {"fault": "msix_vectors", "port": 1, "vectors": 8}]}]})",
                                                                       "knobs.json");
  hwxsim::Card& card = *machine->FindCard("nic0");
  MessageInterrupts& port0 = *card.function(0)->messageInterrupts();
  MessageInterrupts& port1 = *card.function(1)->messageInterrupts();
  EXPECT_FALSE(port0.faults().dropMsi);
  EXPECT_TRUE(port1.faults().dropMsi);
  EXPECT_EQ(port1.faults().droppedVectors, 0x5u);
  EXPECT_EQ(port1.faults().dataFlip, 16u);
  // Taken from port 0 and used for both ports, so it relies on their layouts being alike.
  const size_t control = port0.layout().msixCapability + MessageInterrupts::kMsixControl;
  // Port 0's control was frozen while disabled, so the enable does not take there.
  for (uint8_t port : {0, 1})
    card.function(port)->ConfigWrite(control, 2, MessageInterrupts::kMsixEnable);
  EXPECT_EQ(port0.mode(), Mode::kNone) << "port 0's control is frozen";
  EXPECT_EQ(port1.mode(), Mode::kMsix);
  // Adds the one that the size field leaves out: 63 in the field is 64 vectors, the number on port
  // 0, where no knob sets it.
  const auto announced = [&](uint8_t port) {
    return (card.function(port)->config().Read(control, 2) &
            MessageInterrupts::kMsixTableSizeField) +
           1;
  };
  EXPECT_EQ(announced(0), 64u);
  EXPECT_EQ(announced(1), 8u);
}

// Each message names the file, the path to the offending place by index, and the reason. Ranges
// are tried one step past their ends, such as 65 vectors where 64 is the limit.
TEST(MessageKnobFileTest, BadKnobsAreRefusedWithTheirMessages) {
  const struct {
    std::string fault;
    std::string message;
  } cases[] = {
      {R"({"fault": "msix_vectors", "port": 0, "vectors": 0})",
       "knobs.json: cards[0].faults[0].vectors: must be at least 1"},
      {R"({"fault": "msix_vectors", "port": 0, "vectors": 65})",
       "knobs.json: cards[0].faults[0].vectors: 0x41 is out of range (at most 0x40)"},
      {R"({"fault": "msix_vectors", "port": 2, "vectors": 2})",
       "knobs.json: cards[0].faults[0].port: 0x2 is out of range (at most 0x1)"},
      {R"({"fault": "frozen_message_control", "port": 0, "capability": "msy"})",
       "knobs.json: cards[0].faults[0].capability: \"msy\" is not a capability (\"msi\" or "
       "\"msix\")"},
      {R"({"fault": "interrupts", "port": 0, "drop_msix": true})",
       "knobs.json: cards[0].faults[0]: unknown key \"drop_msix\""},
      {R"({"fault": "interrupts", "port": 0, "data_flip": "0x100000000"})",
       "knobs.json: cards[0].faults[0].data_flip: 0x100000000 is out of range (at most "
       "0xffffffff)"},
  };
  // The machine files differ only in the fault, so the message can be put down to it.
  for (const auto& bad : cases)
    EXPECT_EQ(
        machinefiles::LoadError(
            R"({"cards": [{"name": "nic0", "model": "t312", "location": "0000:03:00", "faults": [)" +
                bad.fault + "]}]}",
            "knobs.json"),
        bad.message);
}

}  // namespace
