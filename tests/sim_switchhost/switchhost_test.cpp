// The simulated switch-host card: its endpoints' configuration (link, MSI-X,
// ARI, the VPD and its timing), their registers (BAR 4 access, FPGA, MAC
// markers, the function reset and the queue enables, the counters, a
// virtual function's queues and reset and the physical function's maps that
// give them, the SR-IOV registers), the knobs, and its machine files.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "hwx/hwxids.h"
#include "hwxsim/machine.h"
#include "hwxsim/machinefile.h"
#include "hwxsim/switchhost.h"

namespace switchhost_sim {

using hwxsim::SwitchHostConfig;
using hwxsim::SwitchHostFunction;
using hwxsim::SwitchHostModel;
using hwxsim::SwitchHostPep;

constexpr hwxsim::PciAddress kCard = {0, 6, 0, 0};
constexpr uint16_t kVf = HWX_SWITCH_HOST_VF_DEVICE_ID;

hwxsim::PciAddress At(uint8_t function) { return {0, 6, 0, function}; }

class SwitchHostCard : public ::testing::Test {
 protected:
  // A test calls this before Bar, Read or Write, since they go through card_, which is null until
  // then. Config and Wait need just the machine, but without a card nothing answers at its
  // address.
  SwitchHostModel& Build(const SwitchHostConfig& config = {}) {
    card_ = &hwxsim::AddSwitchHostCard(machine_, "sw0", kCard, config);
    return card_->model<SwitchHostModel>();
  }
  uint64_t Bar(uint8_t function, int bar) { return card_->function(function)->BarAddress(bar); }
  // Registers are numbered in dwords in each BAR, so the number times 4 is the byte offset. BAR 0
  // is the default; the switch registers and the MSI-X table are reached by passing another one.
  uint32_t Read(uint8_t function, uint32_t reg, int bar = 0) {
    return machine_.memory().PhysicalRead(Bar(function, bar) + uint64_t{reg} * 4, 4);
  }
  void Write(uint8_t function, uint32_t reg, uint32_t value, int bar = 0) {
    machine_.memory().PhysicalWrite(Bar(function, bar) + uint64_t{reg} * 4, 4, value);
  }
  uint32_t Config(uint8_t function, size_t offset, unsigned width) {
    return machine_.ConfigRead(At(function), offset, width);
  }
  // Starts a VPD read of the dword at address; its data after the time the
  // card takes.
  void StartVpdRead(uint8_t function, uint16_t address) {
    // Writing the address with bit 15 clear asks for a read; the card sets that bit when the data
    // is ready.
    machine_.ConfigWrite(At(function), SwitchHostModel::kVpdCapability + 2, 2, address);
  }
  // Time in the machine moves when a test advances it, so a delay can be checked both just before
  // and just after it ends.
  void Wait(uint64_t nanoseconds) { machine_.clock().Advance(nanoseconds); }

  hwxsim::Machine machine_;
  hwxsim::Card* card_ = nullptr;
};

// Cards whose bus and device numbers are 64 slots apart (buses 6 and 8)
// have BARs of their own: each card's registers answer at its own address.
TEST(SwitchHostCards, CardsSixtyFourSlotsApartHaveTheirOwnBars) {
  hwxsim::Machine machine;
  SwitchHostConfig first;
  first.functions = {{.mac = {0x02, 0x1F, 0x3A, 0x00, 0x7B, 0x06}}};
  SwitchHostConfig second;
  second.functions = {{.mac = {0x02, 0x1F, 0x3A, 0x00, 0x7B, 0x08}}};
  hwxsim::Card& six = hwxsim::AddSwitchHostCard(machine, "sw6", {0, 6, 0, 0}, first);
  hwxsim::Card& eight = hwxsim::AddSwitchHostCard(machine, "sw8", {0, 8, 0, 0}, second);
  // The BARs are tried at 0, 2 and 4 because each is 64 bits wide and takes up two slots.
  for (const int bar : {0, 2, 4})
    EXPECT_NE(six.function(0)->BarAddress(bar), eight.function(0)->BarAddress(bar)) << bar;
  // MAC bytes 3-5 in register 0x28 under the marker.
  const auto macLow = [&](hwxsim::Card& card) {
    return machine.memory().PhysicalRead(card.function(0)->BarAddress(0) + 0x28 * 4, 4) & 0xFF;
  };
  // The two addresses differ in their last byte, which is the lowest byte of the register. If the
  // BARs overlapped, both reads would give the same card's value.
  EXPECT_EQ(macLow(six), 0x06u);
  EXPECT_EQ(macLow(eight), 0x08u);
}

TEST_F(SwitchHostCard, ConfigurationGivesTheLinkMsixAndAri) {
  struct Case {
    uint16_t speed;
    uint8_t width;
    uint16_t link;  // width << 4 | speed code, in both link registers
  };
  // Speeds 2500, 5000 and 8000 have the codes 1, 2 and 3. Width 4 at 5000 gives 4 << 4 | 2 = 0x42,
  // and width 16 at 8000 gives 0x103. 4000 has no code, so the low bits stay 0 and width 8 reads
  // 0x80.
  for (const Case& c : std::vector<Case>{{2500, 1, 0x11}, {5000, 4, 0x42}, {8000, 8, 0x83},
                                         {8000, 16, 0x103}, {4000, 8, 0x80}}) {
    // Each case adds a card at the same address, so it needs a machine of its own rather than the
    // fixture's.
    hwxsim::Machine machine;
    SwitchHostConfig config;
    config.linkSpeed = c.speed;
    config.linkWidth = c.width;
    config.msixTableSize = 0x7FF;
    hwxsim::AddSwitchHostCard(machine, "sw0", kCard, config);
    EXPECT_EQ(machine.ConfigRead(At(0), 0x7C, 2), c.link) << c.speed << " x" << int{c.width};
    EXPECT_EQ(machine.ConfigRead(At(0), 0x82, 2), c.link);
    EXPECT_EQ(machine.ConfigRead(At(0), 0x74, 2) & 7, 1u);
    EXPECT_EQ(machine.ConfigRead(At(0), 0x78, 2) >> 5 & 7, 1u);
    // The setting goes unchanged into the 11-bit table size field. MSI-X stores the number of
    // vectors less one there, so 0x7FF stands for 2048.
    EXPECT_EQ(machine.ConfigRead(At(0), 0xB2, 2) & 0x7FF, 0x7FFu);
    EXPECT_EQ(machine.ConfigRead(At(0), 0x190, 2) & 0x10, 0x10u);
  }
}

TEST_F(SwitchHostCard, VpdReadCompletesAfterItsTimeWithTheImageDword) {
  SwitchHostFunction function;
  function.pepNumber = 12;
  SwitchHostModel& model = Build({.functions = {function}});
  const std::vector<uint8_t>& image = model.vpd(0);
  // VPD images open with the identifier string's tag, 0x82, and close with the end tag, 0x78.
  ASSERT_EQ(image.front(), 0x82);
  ASSERT_EQ(image.back(), 0x78);
  // "VP", length 2, "12".
  const std::string text(image.begin(), image.end());
  // The literal is split after \x02 because a hex escape takes in the digits that follow it. The
  // length 5 counts the keyword, the length byte and the two digits.
  EXPECT_NE(text.find(std::string("VP\x02" "12", 5)), std::string::npos);

  const size_t vpd = SwitchHostModel::kVpdCapability;
  EXPECT_EQ(Config(0, vpd, 1), 0x03u);
  StartVpdRead(0, 4);
  // The address can be read back at once, but bit 15 stays clear until the time is up. Then the
  // register reads 0x8000 | 4.
  EXPECT_EQ(Config(0, vpd + 2, 2), 4u) << "the flag waits for the data";
  Wait(SwitchHostModel::kVpdNanoseconds);
  EXPECT_EQ(Config(0, vpd + 2, 2), 0x8004u);
  // The data register gives the image's bytes 4-7 with the lowest address in the low byte.
  const uint32_t expected = image[4] | image[5] << 8 | image[6] << 16 | image[7] << 24;
  EXPECT_EQ(Config(0, vpd + 4, 4), expected);

  // With the knob on, ten times the usual delay doesn't set the flag, so software that polls it
  // needs a limit of its own.
  model.SetVpdNeverCompletes(true);
  StartVpdRead(0, 8);
  Wait(10 * SwitchHostModel::kVpdNanoseconds);
  EXPECT_EQ(Config(0, vpd + 2, 2), 8u);
}

TEST_F(SwitchHostCard, VpdImagesOfEachPepForm) {
  const auto text = [](SwitchHostPep pep, uint8_t number) {
    SwitchHostFunction function{.pep = pep, .pepNumber = number};
    const std::vector<uint8_t> image = hwxsim::SwitchHostVpd(function);
    return std::string(image.begin(), image.end());
  };
  // The field is two characters wide, so a one-digit number is followed by a zero byte. The
  // explicit length 5 keeps that byte in the string; without it the literal would end there.
  EXPECT_NE(text(SwitchHostPep::kNumber, 7).find(std::string("VP\x02" "7\0", 5)),
            std::string::npos);
  // Without a PEP field the image has no VP keyword at all, even though a number is given.
  EXPECT_EQ(text(SwitchHostPep::kNone, 7).find("VP"), std::string::npos);
  const std::string corrupt = text(SwitchHostPep::kCorrupt, 0);
  // The corrupt form spoils the length after the first tag: bytes 1-2 read 0xFFFD, low byte first,
  // which is more than the 15-bit VPD address can reach.
  EXPECT_EQ(static_cast<uint8_t>(corrupt[1]) | static_cast<uint8_t>(corrupt[2]) << 8, 0xFFFD);
}

TEST_F(SwitchHostCard, RegistersOfAnEndpoint) {
  SwitchHostFunction withBar4{.mac = {0x02, 0x1F, 0x3A, 0x11, 0x22, 0x33}};
  SwitchHostFunction withoutBar4{.bar4 = false};
  SwitchHostModel& model = Build({.functions = {withBar4, withoutBar4}, .fpga = true});
  // Bit 2 of register 0 tells whether the function may use BAR 4. It comes from the card's
  // settings, and the host's write of 4 doesn't set it.
  EXPECT_EQ(Read(0, 0) & 4, 4u);
  EXPECT_EQ(Read(1, 0) & 4, 0u);
  Write(1, 0, 4);
  EXPECT_EQ(Read(1, 0) & 4, 0u) << "the access bit is the card's";
  EXPECT_NE(Read(0, SwitchHostModel::kFpga), 0u);
  // The address 02:1F:3A:11:22:33 is split over two registers: bytes 0-2 above a 0xFF in 0x29, and
  // bytes 3-5 below a 0xFF in 0x28. With the marker missing, just the 0xFF bytes turn to 0.
  EXPECT_EQ(Read(0, 0x29), 0x021F3AFFu);
  EXPECT_EQ(Read(0, 0x28), 0xFF112233u);
  model.SetMacMarkerMissing(true);
  EXPECT_EQ(Read(0, 0x29), 0x021F3A00u);
  EXPECT_EQ(Read(0, 0x28), 0x00112233u);

  // BAR 4 and the MSI-X table keep what is written.
  Write(0, 0x00FFFFFF, 0x1234, SwitchHostModel::kSwitchBar);
  // The model is asked directly, to show that the write got through. Register 0x00FFFFFF is byte
  // 0x3FFFFFC, the last dword of a 64 MiB range.
  EXPECT_EQ(model.PeekSwitch(0, 0x00FFFFFF), 0x1234u);
  Write(0, 3, 0x55, SwitchHostModel::kMsixBar);
  EXPECT_EQ(Read(0, 3, SwitchHostModel::kMsixBar), 0x55u);

  // Counters only move on the card's side.
  Write(0, 0x3803, 99);
  EXPECT_EQ(Read(0, 0x3803), 0u);
  // Counts add up, 5 + 2 = 7, and the 99 the host wrote has left no trace.
  model.Count(0, 3, 5);
  model.Count(0, 3, 2);
  EXPECT_EQ(Read(0, 0x3803), 7u);
}

TEST_F(SwitchHostCard, FunctionResetAndQueueEnables) {
  SwitchHostModel& model = Build();
  // Each queue has its own block of 64 registers. The enable is bit 0x4000 on the transmit side
  // and bit 1 on the receive side.
  const uint32_t tx5 = SwitchHostModel::kTxDescriptorControl + 5 * 64;
  const uint32_t rx5 = SwitchHostModel::kRxQueueControl + 5 * 64;
  Write(0, tx5, 0x4000 | 0x12);
  Write(0, rx5, 0x101);
  Write(0, tx5, 0x12);
  EXPECT_EQ(Read(0, tx5), 0x12u) << "an enable clears when written clear";
  // Enabled again so that the reset below has a transmit queue to stop.
  Write(0, tx5, 0x4012);

  // The reset bit is gone on the next read while the other bits, 0x88, stay. Its end shows
  // elsewhere: bit 0x100 of the status register drops at once and returns after kResetNanoseconds.
  Write(0, SwitchHostModel::kDmaControl, 0x20000000 | 0x88);
  EXPECT_EQ(Read(0, SwitchHostModel::kResetStatus) & 0x100, 0u);
  EXPECT_EQ(Read(0, SwitchHostModel::kDmaControl), 0x88u);
  Wait(SwitchHostModel::kResetNanoseconds);
  EXPECT_EQ(Read(0, SwitchHostModel::kResetStatus) & 0x100, 0x100u);
  // The reset clears the enables and leaves the rest of these registers: 0x4012 becomes 0x12 and
  // 0x101 becomes 0x100.
  EXPECT_EQ(Read(0, tx5), 0x12u);
  EXPECT_EQ(Read(0, rx5), 0x100u);

  // A stuck queue accepts its enable but doesn't let go of it: after zero is written, the enable
  // bit alone is still there on both sides.
  model.SetQueueStuck(5, true);
  Write(0, tx5, 0x4000);
  Write(0, tx5, 0);
  Write(0, rx5, 1);
  Write(0, rx5, 0);
  EXPECT_EQ(Read(0, tx5), 0x4000u);
  EXPECT_EQ(Read(0, rx5), 1u);

  // The reset starts as usual, but its done bit stays clear even after a hundred times the normal
  // delay.
  model.SetResetNeverDone(true);
  Write(0, SwitchHostModel::kDmaControl, 0x20000000);
  Wait(100 * SwitchHostModel::kResetNanoseconds);
  EXPECT_EQ(Read(0, SwitchHostModel::kResetStatus) & 0x100, 0u);
}

TEST_F(SwitchHostCard, VirtualFunctionQueuesAndReset) {
  SwitchHostModel& model =
      Build({.functions = {SwitchHostFunction{},
                           {.device = kVf, .mac = {0x02, 0x1F, 0x3A, 0x44, 0x55, 0x66}}}});
  // The device ID in the settings is what makes function 1 a virtual one.
  ASSERT_TRUE(model.IsVirtual(1));
  // The address 02:1F:3A:44:55:66 sits in the VF's first two queue registers: bytes 3-5 above a
  // zero byte, and bytes 0-2 below the 0xFF marker.
  EXPECT_EQ(Read(1, 0x8000), 0x44556600u) << "the address the physical function left";
  EXPECT_EQ(Read(1, 0x8001), 0xFF021F3Au);
  model.SetMacMarkerMissing(true);
  EXPECT_EQ(Read(1, 0x8001), 0x00021F3Au);
  model.SetMacMarkerMissing(false);
  // Without maps a VF has four queues, 0-3. Queue 4's registers read all ones and the write to
  // them is lost; it doesn't reach the physical function's queue 4 either, which still reads 0.
  const uint32_t lastOwn = SwitchHostModel::kTxDescriptorControl + 3 * 64;
  const uint32_t firstPast = SwitchHostModel::kTxDescriptorControl + 4 * 64;
  Write(1, lastOwn, 0x4000);
  Write(1, firstPast, 0x4000);
  EXPECT_EQ(Read(1, lastOwn), 0x4000u);
  EXPECT_EQ(Read(1, firstPast), 0xFFFFFFFFu);
  EXPECT_EQ(Read(1, SwitchHostModel::kRxQueueControl + 4 * 64), 0xFFFFFFFFu);
  EXPECT_EQ(Read(0, firstPast), 0u) << "a physical function owns every queue";

  // Bit 8 of the VF's register 0 is its reset: setting it stops the queues, and writing 0 ends it.
  // With the knob on, the bit stays set after the 0.
  Write(1, 0, 8);
  EXPECT_EQ(Read(1, lastOwn), 0u) << "the reset bit stops the queues";
  Write(1, 0, 0);
  EXPECT_EQ(Read(1, 0) & 8, 0u);
  model.SetResetNeverDone(true);
  Write(1, 0, 8);
  Write(1, 0, 0);
  EXPECT_EQ(Read(1, 0) & 8, 8u);
}

// Once the physical function's maps give VF 0 queues it owns, the VF's
// queue i is the one map entry i names; the rest read all ones.
TEST_F(SwitchHostCard, VirtualFunctionQueuesFollowThePhysicalFunctionsMaps) {
  SwitchHostModel& model = Build({.functions = {SwitchHostFunction{}, {.device = kVf}}});
  const auto queueReg = [](uint32_t reg, uint32_t queue) { return reg + 64 * queue; };
  // Writing 0x40 to a queue's control gives it to VF 0. The descriptor cache value carries the
  // queue's own number, 200 = 0xC8, so a read through the VF shows which queue it reached.
  for (const uint32_t queue : {200u, 201u}) {
    Write(0, queueReg(SwitchHostModel::kTxQueueControl, queue), 0x40);
    Write(0, queueReg(SwitchHostModel::kDescriptorCache, queue), 0x50000 | queue);
  }
  // Queue 200 is named twice on purpose: the VF's queues 0 and 2 must then show the same
  // registers.
  const uint32_t entries[] = {200, 201, 200};
  for (uint32_t entry = 0; entry < 3; ++entry) {
    Write(0, SwitchHostModel::kTxQueueMap + entry, entries[entry]);
    Write(0, SwitchHostModel::kRxQueueMap + entry, entries[entry]);
  }
  EXPECT_EQ(Read(1, SwitchHostModel::kDescriptorCache), 0x500C8u);
  EXPECT_EQ(Read(1, queueReg(SwitchHostModel::kDescriptorCache, 1)), 0x500C9u);
  EXPECT_EQ(Read(1, queueReg(SwitchHostModel::kDescriptorCache, 2)), 0x500C8u);
  // Map entry 3 was not written and holds 0. That names the physical function's queue 0, which the
  // VF doesn't own, so the read gives all ones.
  EXPECT_EQ(Read(1, queueReg(SwitchHostModel::kTxQueueControl, 3)), 0xFFFFFFFFu) << "PF queue 0";
  EXPECT_EQ(Read(1, queueReg(SwitchHostModel::kTxQueueControl, 16)), 0xFFFFFFFFu);
  // Writes follow the map as well: the VF's queue 1 is queue 201, whose base and enable the
  // physical function's side then shows.
  Write(1, queueReg(SwitchHostModel::kTxBaseLow, 1), 0x11223300);
  EXPECT_EQ(model.Peek(0, queueReg(SwitchHostModel::kTxBaseLow, 201)), 0x11223300u);
  Write(1, queueReg(SwitchHostModel::kRxQueueControl, 1), 1);
  EXPECT_EQ(model.Peek(0, queueReg(SwitchHostModel::kRxQueueControl, 201)), 1u);
  // The VF's reset has to reach its mapped queues, not the numbers 0-3 it would have without maps.
  Write(1, 0, 8);
  EXPECT_EQ(model.Peek(0, queueReg(SwitchHostModel::kRxQueueControl, 201)), 0u) << "the VF's reset";
  Write(1, 0, 0);

  // Without a queue of its own in the maps the VF keeps its four.
  for (const uint32_t queue : {200u, 201u}) Write(0, queueReg(SwitchHostModel::kTxQueueControl, queue), 0x3F);
  // Control value 0x3F takes both queues away from the VF. Its queue 0 no longer shows 0x500C8,
  // and queue 4 is past the end again.
  EXPECT_EQ(Read(1, SwitchHostModel::kDescriptorCache), 0u);
  EXPECT_EQ(Read(1, queueReg(SwitchHostModel::kDescriptorCache, 4)), 0xFFFFFFFFu);
}

// Vector masks, VF reset events (write 1 to clear) and fault records, set
// by the knobs and by a machine file's faults.
TEST_F(SwitchHostCard, SrIovRegistersOfThePhysicalFunction) {
  SwitchHostModel& model = Build();
  // Vector masks are 4 registers apart. A vector at rest reads 1, masked; one in use reads 0.
  EXPECT_EQ(Read(0, SwitchHostModel::kVectorMasks + 4 * 767), 1u);
  model.SetVectorInUse(0, 767, true);
  EXPECT_EQ(Read(0, SwitchHostModel::kVectorMasks + 4 * 767), 0u);
  model.RaiseVfResetEvent(0, 2);
  model.RaiseVfResetEvent(0, 5);
  // Events for VFs 2 and 5 are bits 0x04 and 0x20, and writing 0x24 clears both. The 0 written
  // next changes nothing, as a clear bit leaves its event alone.
  Write(0, SwitchHostModel::kVfResetEvents, 0x24);
  Write(0, SwitchHostModel::kVfResetEvents, 0);
  EXPECT_EQ(Read(0, SwitchHostModel::kVfResetEvents), 0u);
  model.RaiseVfResetEvent(0, 2);
  // Clearing VF 5's bit must not lose the event of VF 2, so 4 is still there.
  Write(0, SwitchHostModel::kVfResetEvents, 0x20);
  EXPECT_EQ(Read(0, SwitchHostModel::kVfResetEvents), 4u);
  // A fault block is four registers: address low, address high, the extra information and the
  // flags. 0x300000004 splits into 4 and 3, and the card adds the valid bit 0x8000 to the flags,
  // making 0xC021. Writing that bit back clears it.
  model.RecordFault(0, 8, 0x300000004, 9, 0x4021);
  EXPECT_EQ(Read(0, 8), 4u);
  EXPECT_EQ(Read(0, 9), 3u);
  EXPECT_EQ(Read(0, 11), 0xC021u);
  Write(0, 11, 0x8000);
  EXPECT_EQ(Read(0, 11) & 0x8000, 0u);

  const auto machine = hwxsim::LoadMachine(R"({"cards": [{
      "name": "sw1", "model": "switch-host", "location": "0000:07:00",
      "faults": [{"fault": "vector_in_use", "vector": 300}, {"fault": "vf_reset_event", "vf": 33},
                 {"fault": "fault_record", "block": 28, "address": "0x123456789", "specinfo": 7,
                  "flags": "0x4021"}]}]})",
                                           "sw.json");
  // VF 33 is in the second event register, as bit 33 - 32 = 1, so it reads 2. Vector 301 is
  // checked to show that the fault on 300 touched no neighbour.
  const SwitchHostModel& loaded = machine->FindCard("sw1")->model<SwitchHostModel>();
  EXPECT_EQ(loaded.Peek(0, SwitchHostModel::kVectorMasks + 4 * 300), 0u);
  EXPECT_EQ(loaded.Peek(0, SwitchHostModel::kVectorMasks + 4 * 301), 1u);
  EXPECT_EQ(loaded.Peek(0, SwitchHostModel::kVfResetEvents + 1), 2u);
  EXPECT_EQ(loaded.Peek(0, 28), 0x23456789u);
  EXPECT_EQ(loaded.Peek(0, 29), 1u);
  EXPECT_EQ(loaded.Peek(0, 30), 7u);
  EXPECT_EQ(loaded.Peek(0, 31), 0xC021u);
}

TEST(SwitchHostMachineFile, SettingsAndFaultsBuildTheCard) {
  const auto machine = hwxsim::LoadMachine(R"({"cards": [{
      "name": "sw0", "model": "switch-host", "location": "0000:06:00",
      "settings": {
        "functions": [{"device": "0x7B01", "pep": 3, "mac": "02:1f:3a:00:7b:10"},
                      {"pep": "none", "bar4": false}, {"pep": "corrupt"},
                      {"device": "0x7B08"}],
        "link": {"speed": 5000, "width": 4}, "fpga": true},
      "faults": [{"fault": "queue_stuck", "queue": 2}, {"fault": "reset_never_done"},
                 {"fault": "vpd_never_completes"}, {"fault": "mac_marker_missing"},
                 {"fault": "vanish", "function": 3}]}]})",
                                           "sw.json");
  hwxsim::Card& card = *machine->FindCard("sw0");
  const SwitchHostModel& model = card.model<SwitchHostModel>();
  // Function 3 still counts among the four in the settings: the vanish fault hides it from
  // configuration reads, which give all ones, but doesn't remove it.
  ASSERT_EQ(model.config().functions.size(), 4u);
  EXPECT_EQ(model.config().functions[0].device, 0x7B01);
  EXPECT_EQ(model.config().functions[0].pepNumber, 3);
  EXPECT_EQ(model.config().functions[0].mac[5], 0x10);
  EXPECT_EQ(model.config().functions[1].pep, SwitchHostPep::kNone);
  EXPECT_FALSE(model.config().functions[1].bar4);
  EXPECT_EQ(model.config().functions[2].pep, SwitchHostPep::kCorrupt);
  EXPECT_EQ(machine->ConfigRead(At(3), 2, 2), 0xFFFFu) << "vanished";
  EXPECT_EQ(machine->ConfigRead(At(0), 0x7C, 2), 0x42u);
  EXPECT_EQ(model.Peek(0, SwitchHostModel::kFpga), 1u);
}

// The SPI controller: identification, a program and a read of the NOR part
// through header, data and control, the busy bit, and the lock the agent
// holds.
TEST_F(SwitchHostCard, SpiControllerDrivesTheFlash) {
  SwitchHostConfig config;
  // The agent's hold ends at a point on the machine's clock, not after a span, so the current time
  // is added. This must be set before Build, which hands the settings to the card.
  config.lockAgentNanoseconds = machine_.clock().Now() + 1000;
  SwitchHostModel& model = Build(config);
  // These registers are in BAR 4, so each access below passes kSwitch.
  constexpr uint32_t kOut = 0xC26, kIn = 0xC27, kHeader = 0xC28, kControl = 0xC29, kLock = 0x800;
  constexpr int kSwitch = SwitchHostModel::kSwitchBar;
  // A request made while the agent holds the lock isn't remembered: the host has to write it again
  // after the agent's time is over.
  Write(0, kLock, 1, kSwitch);
  EXPECT_FALSE(model.spi().hostHoldsLock()) << "the agent holds it";
  machine_.clock().Advance(1000);
  Write(0, kLock, 1, kSwitch);
  EXPECT_TRUE(model.spi().hostHoldsLock());
  // The header goes in first, because the control write with 0x400 starts the transfer. Bit 21 is
  // busy until the clock has moved on; data to be sent must be in kOut before the call.
  const auto transact = [&](uint32_t header, uint32_t control) {
    Write(0, kHeader, header, kSwitch);
    Write(0, kControl, 0x400 | control, kSwitch);
    EXPECT_NE(Read(0, kControl, kSwitch) & (1u << 21), 0u) << "busy while it runs";
    machine_.clock().Advance(2000);
    EXPECT_EQ(Read(0, kControl, kSwitch) & (1u << 21), 0u);
  };
  // 0x9F asks the part for its 3 identification bytes, EF 40 14. Four are read, so the first comes
  // round again in the low byte.
  transact(0x9F, 0xE800);
  EXPECT_EQ(Read(0, kIn, kSwitch), 0xEF4014EFu) << "the answer repeats";
  // A NOR part takes a program only after the write enable command, 0x06.
  transact(0x06, 0xC800);
  Write(0, kOut, 0x3412, kSwitch);
  // The header holds the command in its top byte and the flash address below it: 02 and 0x000100.
  // The two data bytes go out high byte first, so 0x34 lands at 0x100 and 0x12 at 0x101.
  transact(0x02000100, 0x6800 | 0x40000);
  // The controller is idle before the part has to be: this millisecond leaves time for the
  // programming itself before the bytes are looked at and the next read starts.
  machine_.clock().Advance(1'000'000);
  EXPECT_EQ(model.spi().bytes()[0x100], 0x34);
  EXPECT_EQ(model.spi().bytes()[0x101], 0x12);
  transact(0x03000100, 0x6800 | 0x40000);
  EXPECT_EQ(Read(0, kIn, kSwitch), 0x3412u);
  EXPECT_FALSE(model.spi().selected());
  // The busy bit then reads set although no transfer was started, and waiting doesn't clear it.
  model.spi().SetBusyStuck(true);
  machine_.clock().Advance(1'000'000);
  EXPECT_NE(Read(0, kControl, kSwitch) & (1u << 21), 0u);
}

// A DataFlash in 528-byte mode keeps its page-size change pending in the
// state folder until a power cycle.
TEST(SwitchHostMachineFile, FlashSettingsAndPageSizeState) {
  const auto machine = hwxsim::LoadMachine(R"({"cards": [{
      "name": "sw0", "model": "switch-host", "location": "0000:06:00",
      "settings": {"flash": {"part": "dataflash", "page_size": 528,
                             "image": [{"offset": 600, "bytes": [165]}]},
                   "spi_lock_agent": {}},
      "faults": [{"fault": "flash_power_loss", "operations": 3}, {"fault": "spi_busy_stuck"}]}]})",
                                           "sw.json");
  SwitchHostModel& model = machine->FindCard("sw0")->model<SwitchHostModel>();
  ASSERT_NE(model.spi().dataFlash(), nullptr);
  EXPECT_FALSE(model.spi().dataFlash()->binaryPages());
  // The image puts 165 = 0xA5 at byte 600, counted through the flash from its start.
  EXPECT_EQ(model.spi().bytes()[600], 0xA5);
  // An agent without a time in the file holds the lock for good.
  EXPECT_EQ(model.config().lockAgentNanoseconds, hwxsim::SwitchHostSpi::kForGood);
  EXPECT_EQ(model.PageSizeState(), 0);

  const std::filesystem::path folder =
      std::filesystem::path(::testing::TempDir()) / "switchhost-pagesize";
  std::filesystem::create_directories(folder);
  // Leaves the part in 528-byte pages with the change to binary pages waiting, the state that has
  // to survive the save.
  model.spi().dataFlash()->SetBinaryPages(false, true);
  model.SaveState(folder);
  // A second machine without the flash image: the 0xA5 found at 600 further down can only have
  // come from the folder.
  hwxsim::Machine second;
  SwitchHostConfig config;
  config.flash.part = hwxsim::SwitchHostFlashConfig::Part::kDataFlash;
  config.flash.pageBytes = 528;
  SwitchHostModel& restored =
      hwxsim::AddSwitchHostCard(second, "sw0", kCard, config).model<SwitchHostModel>();
  restored.LoadState(folder);
  EXPECT_EQ(restored.PageSizeState(), 2) << "pending until a power cycle";
  EXPECT_EQ(restored.spi().bytes()[600], 0xA5);
  // The state goes from 0 (528-byte pages) over 2 (change pending) to 3 once the power is lost.
  // Loading the folder alone must not complete the change.
  restored.spi().PowerLost(second.clock());
  EXPECT_EQ(restored.PageSizeState(), 3);
}

TEST(SwitchHostMachineFile, ProblemsAreNamed) {
  // Loads a machine with these settings and returns the refusal's text. If the machine loads after
  // all, the empty string contains none of the phrases looked for, and the expectation fails.
  const auto problem = [](const std::string& settings) {
    try {
      hwxsim::LoadMachine(R"({"cards": [{"name": "sw0", "model": "switch-host",
          "location": "0000:06:00", "settings": )" + settings + "}]}",
                          "sw.json");
    } catch (const hwxsim::MachineFileError& error) {
      return std::string(error.what());
    }
    return std::string();
  };
  EXPECT_NE(problem(R"({"functions": [{"device": "0x7312"}]})").find("no switch-host device"),
            std::string::npos);
  EXPECT_NE(problem(R"({"functions": []})").find("1 to 8 functions"), std::string::npos);
  EXPECT_NE(problem(R"({"link": {"speed": 4000}})").find("2500, 5000 or 8000"), std::string::npos);
  // 100 is the first number that doesn't fit the two digits of the VPD's field.
  EXPECT_NE(problem(R"({"functions": [{"pep": 100}]})").find("out of range"), std::string::npos);
  EXPECT_NE(problem(R"({"lanes": 4})").find("unknown key"), std::string::npos);
  EXPECT_NE(problem(R"({"flash": {"part": "eeprom"}})").find("\"nor\" or \"dataflash\""),
            std::string::npos);
  EXPECT_NE(problem(R"({"flash": {"part": "dataflash", "page_size": 256}})").find("512 or 528"),
            std::string::npos);
  // The settings name no part here, so the page size meets the default one, which isn't a
  // DataFlash, and is refused.
  EXPECT_NE(problem(R"({"flash": {"page_size": 512}})").find("only a DataFlash"), std::string::npos);
  // Written out because the helper above fills in just the settings, and this problem is in a
  // fault. Block 9 lies inside the block at 8 but doesn't start one.
  try {
    hwxsim::LoadMachine(R"({"cards": [{"name": "sw0", "model": "switch-host", "location": "0000:06:00",
        "faults": [{"fault": "fault_record", "block": 9}]}]})",
                        "sw.json");
    // Reached when the load doesn't throw; without it the test would pass in silence.
    ADD_FAILURE() << "fault block 9 taken";
  } catch (const hwxsim::MachineFileError& error) {
    EXPECT_NE(std::string(error.what()).find("8, 16 or 28"), std::string::npos);
  }
}

}  // namespace switchhost_sim
