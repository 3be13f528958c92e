// The 40G card's VF admin queues on each PF's per-VF registers: a PF's
// message to a VF, a VF driver's message to its PF, the queues' registers
// per PF and VF, refusals, time-outs and resets.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "hwxsim/t401vf.h"
#include "t401rings.h"

namespace t401_vf {

using hwxsim::AdminDescriptor;
using namespace hwxsim::t401;
using t401test::Command;
using t401test::kReadsBuffer;
using t401test::T401Card;

const std::vector<uint8_t> kMessage = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60};

// VF vf's rings on PF pf's per-VF registers, in RAM region `region`
// beyond the PFs'.
adminrings::Rings VfRings(T401Card& nic, uint8_t pf, uint32_t vf, unsigned region = 0) {
  return adminrings::Rings(nic.machine, nic.model, pf, PfVfAdminQueue(vf),
                           t401test::kRingRam + (8 + region) * t401test::kRingRamStride);
}

AdminDescriptor Message(uint16_t opcode, uint32_t vf, uint32_t channelOpcode, uint32_t retval) {
  AdminDescriptor command = Command(opcode, {{0, 4, vf}}, kReadsBuffer);
  command.SetField(8, 4, channelOpcode);
  command.SetField(12, 4, retval);
  return command;
}

TEST(T401Vf, MessagesCrossBetweenAPfAndEachOfItsVfs) {
  T401Card nic;
  struct Case {
    uint8_t pf;
    uint32_t vf;
  };
  const Case cases[] = {{0, 3}, {1, 3}, {1, 63}};
  for (unsigned row = 0; row < std::size(cases); ++row) {
    const Case& c = cases[row];
    SCOPED_TRACE(testing::Message() << "PF " << int{c.pf} << " VF " << c.vf);
    adminrings::Rings vf = VfRings(nic, c.pf, c.vf, row);
    vf.Start();
    t401test::Rings& pf = nic.Pf(c.pf);
    // PF to VF.
    const std::optional<AdminDescriptor> sent = pf.Send(Message(kSendToVf, c.vf, 1, 0), kMessage);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->retval(), 0);
    const std::optional<adminrings::Rings::Event> toVf =
        vf.WaitEvent(kSendToVf, 10 * t401test::kMillisecond);
    ASSERT_TRUE(toVf);
    EXPECT_EQ(toVf->data, kMessage);
    EXPECT_EQ(toVf->descriptor.Field(8, 4), 1u);
    EXPECT_EQ(toVf->descriptor.Param(0, 2), c.vf);
    // VF to PF, as its driver sends it.
    ASSERT_TRUE(vf.Send(Message(kSendToPf, 0, 7, 5), kMessage));
    const std::optional<adminrings::Rings::Event> toPf =
        pf.WaitEvent(kSendToPf, 10 * t401test::kMillisecond);
    ASSERT_TRUE(toPf);
    EXPECT_EQ(toPf->data, kMessage);
    EXPECT_EQ(toPf->descriptor.Field(8, 4), 7u) << "the virtual-channel opcode";
    EXPECT_EQ(toPf->descriptor.Field(12, 4), 5u);
    EXPECT_EQ(toPf->descriptor.Param(0, 2), c.vf);
    // And from a test, as a VF driver would send it.
    nic.model.vfQueues().PostVfMessage(c.pf, c.vf, 1, {9, 9});
    const std::optional<adminrings::Rings::Event> posted =
        pf.WaitEvent(kSendToPf, t401test::kMillisecond);
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->data, (std::vector<uint8_t>{9, 9}));
    EXPECT_EQ(posted->descriptor.Field(8, 4), 1u);
  }
}

TEST(T401Vf, EachPfAndVfHasItsOwnRegisters) {
  T401Card nic;
  nic.Write(PfVfAdminQueue(3).sendLength, 0x80000000 | 16, 0);
  EXPECT_EQ(nic.Read(PfVfAdminQueue(3).sendLength, 0), 0x80000010u);
  EXPECT_EQ(nic.Read(PfVfAdminQueue(4).sendLength, 0), 0u);
  EXPECT_EQ(nic.Read(PfVfAdminQueue(3).sendLength, 1), 0u);
  EXPECT_EQ(nic.model.vfQueues().queue(0, 3).Register(PfVfAdminQueue(3).sendLength), 0x80000010u);
  // A PF reset stops its own VFs' queues only.
  nic.Write(PfVfAdminQueue(3).sendLength, 0x80000000 | 16, 1);
  nic.Write(kPfReset, kPfResetBit, 0);
  EXPECT_EQ(nic.Read(PfVfAdminQueue(3).sendLength, 0), 0u);
  EXPECT_EQ(nic.Read(PfVfAdminQueue(3).sendLength, 1), 0x80000010u);
}

// A message for a VF whose driver has not yet touched its queue waits there
// until the VF's rings start.
TEST(T401Vf, AMessageWaitsForAVfQueueNotYetStarted) {
  T401Card nic;
  ASSERT_TRUE(nic.Pf(0).Send(Message(kSendToVf, 5, 1, 0), kMessage));
  EXPECT_EQ(nic.model.vfQueues().queue(0, 5).waitingEvents(), 1u);
  adminrings::Rings vf = VfRings(nic, 0, 5);
  vf.Start();
  const std::optional<adminrings::Rings::Event> event =
      vf.WaitEvent(kSendToVf, 10 * t401test::kMillisecond);
  ASSERT_TRUE(event);
  EXPECT_EQ(event->data, kMessage);
  EXPECT_EQ(event->descriptor.Param(0, 2), 5u);
}

TEST(T401Vf, RefusedOrUnfinishedMessagesReachNoVf) {
  struct Case {
    const char* name;
    void (*knob)(hwxsim::T401Model&);
    uint32_t vf;
    std::optional<uint16_t> retval;  // nothing: never written back
  };
  const Case cases[] = {
      {"refused", [](hwxsim::T401Model& m) { m.adminQueueFaults().Fail(kSendToVf, 14, 1); }, 2, 14},
      {"never completes",
       [](hwxsim::T401Model& m) { m.adminQueueFaults().NeverComplete(kSendToVf, 1); }, 2,
       std::nullopt},
      {"no such VF", [](hwxsim::T401Model&) {}, kVfsPerPf, 14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    T401Card nic;
    c.knob(nic.model);
    const std::optional<AdminDescriptor> sent =
        nic.Pf(0).Send(Message(kSendToVf, c.vf, 1, 0), kMessage, 10 * t401test::kMillisecond);
    ASSERT_EQ(sent.has_value(), c.retval.has_value());
    if (sent) {
      EXPECT_EQ(sent->retval(), *c.retval);
    }
    for (uint32_t vf = 0; vf < kVfsPerPf; ++vf)
      EXPECT_EQ(nic.model.vfQueues().queue(0, vf).waitingEvents(), 0u);
  }
}

TEST(T401Vf, ADeadFirmwareAnswersNoVfQueue) {
  T401Card nic;
  adminrings::Rings vf = VfRings(nic, 0, 1);
  vf.Start();
  nic.model.KillFirmware(true);
  EXPECT_FALSE(vf.Send(Message(kSendToPf, 0, 1, 0), kMessage, 10 * t401test::kMillisecond));
  EXPECT_FALSE(nic.Pf(0).NextEvent());
}

}  // namespace t401_vf
