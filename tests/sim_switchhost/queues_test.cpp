// The simulated switch-host card's queue registers, MSI-X messages and their
// knobs, and the machine file's queue, MSI-X, register and traffic faults and
// cables.
#include <gtest/gtest.h>

#include <cstdint>
#include <span>

#include "hwxsim/machine.h"
#include "hwxsim/machinefile.h"
#include "hwxsim/ports.h"
#include "hwxsim/switchhost.h"

namespace switchhost_queues {

using hwxsim::SwitchHostModel;

constexpr hwxsim::PciAddress kAt = {0, 6, 0, 0};
constexpr uint64_t kRam = 0x100000;

class SwitchHostQueues : public ::testing::Test {
 protected:
  // Adding the card before its command register is written matters: without memory space on, the
  // BAR wouldn't answer, and without bus mastering the card couldn't send its MSI-X messages into
  // ram_.
  SwitchHostQueues()
      : model_(hwxsim::AddSwitchHostCard(machine_, "sw0", kAt).model<SwitchHostModel>()),
        ram_(machine_.AddRam(kRam, 0x1000)) {
    machine_.ConfigWrite(kAt, 4, 2, 0x6);  // memory space and bus mastering
  }
  // Registers are numbered in dwords, so the number is multiplied by 4 to get the byte offset in
  // BAR 0.
  uint32_t Read(uint32_t reg) {
    return machine_.memory().PhysicalRead(Bar() + uint64_t{reg} * 4, 4);
  }
  void Write(uint32_t reg, uint32_t value) {
    machine_.memory().PhysicalWrite(Bar() + uint64_t{reg} * 4, 4, value);
  }
  uint64_t Bar() { return machine_.FindCard("sw0")->function(0)->BarAddress(0); }
  // Puts four bytes of RAM together, low byte first. The address must lie from kRam to four bytes
  // before the end of the 0x1000 added. The top byte is cast before its shift, since shifting it
  // as an int could reach the sign bit.
  uint32_t Ram32(uint64_t at) const {
    const uint64_t i = at - kRam;
    return ram_[i] | ram_[i + 1] << 8 | ram_[i + 2] << 16 | static_cast<uint32_t>(ram_[i + 3]) << 24;
  }

  // Must stay declared before the two members below: they are initialized in this order, and both
  // refer to things the machine owns.
  hwxsim::Machine machine_;
  SwitchHostModel& model_;
  std::span<uint8_t> ram_;
};

TEST_F(SwitchHostQueues, QueueRegistersKeepOnlyTheirBits) {
  struct Case {
    uint32_t reg;
    uint32_t kept;
  };
  // Queues lie 64 registers apart, so 0x4000 + 64 x 255 is queue 255. A mask of 0xFFFFFF80 drops
  // the low 7 bits, which leaves multiples of 128; 0x000FFF80 also cuts off bits 20 and up.
  for (const Case& c : {Case{0x8000, 0xFFFFFF80}, Case{0x8001, 0xFFFFFFFF}, Case{0x8002, 0x000FFF80},
                        Case{0x4000 + 64 * 255, 0xFFFFFF80}, Case{0x4002, 0x000FFF80},
                        Case{0x400E, 0x0000FFFF}, Case{0x800D + 64 * 200, 0x0000FFFF}}) {
    Write(c.reg, 0xFFFFFFFF);
    EXPECT_EQ(Read(c.reg), c.kept) << std::hex << c.reg;
  }
}

TEST_F(SwitchHostQueues, MsixMessagesGoByDmaWhenOnAndUnmasked) {
  struct Case {
    bool on;
    bool masked;
    bool silent;
    bool ignoresMask;
    bool delivered;
  };
  // The card is shared by the cases, so each one sets both knobs, the enable and the mask again.
  // The third and fourth cases differ only in the knob that ignores the mask.
  for (const Case& c : {Case{true, false, false, false, true}, Case{false, false, false, false, false},
                        Case{true, true, false, false, false}, Case{true, true, false, true, true},
                        Case{true, false, true, false, false}}) {
    // Bit 15 of the word at the capability's offset 2 turns MSI-X on for the function.
    machine_.ConfigWrite(kAt, SwitchHostModel::kMsixCapability + 2, 2, c.on ? 0x8000 : 0);
    model_.SetMsixVectorSilent(9, c.silent);
    model_.SetMsixIgnoresMask(c.ignoresMask);
    // Wipes the message of the case before; otherwise its 0xDEADBEAF would pass for a delivery in
    // a case that must stay quiet.
    ram_[0] = ram_[1] = ram_[2] = ram_[3] = 0;
    Write(0x11000 + 4 * 9, static_cast<uint32_t>(kRam));
    Write(0x11001 + 4 * 9, 0);
    // Vector 9's table entry is four registers from 0x11000 + 4 x 9: address low, address high,
    // data and, with bit 0, the mask. It must be filled before the write to 0x12400 + 9 raises the
    // vector.
    Write(0x11002 + 4 * 9, 0xDEADBEAF);
    Write(0x11003 + 4 * 9, c.masked ? 1 : 0);
    Write(0x12400 + 9, 0x90000000);
    EXPECT_EQ(Ram32(kRam), c.delivered ? 0xDEADBEAFu : 0u)
        << c.on << c.masked << c.silent << c.ignoresMask;
  }
}

TEST(SwitchHostQueueFile, FaultsAndCablesOfTheQueuesAndPorts) {
  // Offsets in the file's stuck_bits fault count bytes: 0x10004 is register 0x4001, read below as
  // 0x4001 * 4.
  const auto machine = hwxsim::LoadMachine(R"({"cards": [{
      "name": "sw0", "model": "switch-host", "location": "0000:06:00",
      "settings": {"functions": [{}, {}]},
      "faults": [{"fault": "queue_enable_stuck", "queue": 1},
                 {"fault": "msix_vector_silent", "vector": 3},
                 {"fault": "msix_ignores_mask"},
                 {"fault": "stuck_bits", "offset": "0x10004", "mask": "0x80", "value": "0x80"},
                 {"fault": "drop_frames", "port": 1, "every": 100}]}],
      "cables": [{"ends": ["sw0.0", "sw0.1"]}]})",
                                           "queues.json");
  hwxsim::Card& card = *machine->FindCard("sw0");
  SwitchHostModel& model = card.model<SwitchHostModel>();
  EXPECT_EQ(model.endpoint(0).partner(), &model.endpoint(1));
  const uint64_t bar = card.function(0)->BarAddress(0);
  machine->memory().PhysicalWrite(bar + 0x4001 * 4, 4, 0);
  // Zero was written, yet the stuck bit 0x80 reads back set.
  EXPECT_EQ(machine->memory().PhysicalRead(bar + 0x4001 * 4, 4), 0x80u);
  // Register 0x4006 of queue 1, the queue named by the fault. The enable is taken when set, but
  // clearing it has no effect, so a driver waiting for the queue to stop must give up by itself.
  machine->memory().PhysicalWrite(bar + (0x4006 + 64) * 4, 4, 1);
  machine->memory().PhysicalWrite(bar + (0x4006 + 64) * 4, 4, 0);
  EXPECT_EQ(machine->memory().PhysicalRead(bar + (0x4006 + 64) * 4, 4) & 1, 1u);
  // A vector_silent fault without its vector is refused when the file is loaded, not taken as
  // vector 0.
  EXPECT_THROW(hwxsim::LoadMachine(R"({"cards": [{"name": "sw0", "model": "switch-host",
      "location": "0000:06:00", "faults": [{"fault": "msix_vector_silent"}]}]})",
                                   "bad.json"),
               hwxsim::MachineFileError);
}

}  // namespace switchhost_queues
