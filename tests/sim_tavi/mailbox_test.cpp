// The simulated 1G server controllers' PF/VF mailboxes: claims held by one
// side refused to the other, the causes and reset events, each VF's own view
// of its buffer and control register, messages both ways with the driver
// peers, a VF's reset, and the knobs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "hwxsim/machine.h"
#include "hwxsim/mailboxes.h"
#include "hwxsim/oplog.h"
#include "hwxsim/tavi.h"
#include "tavifilecard.h"

namespace {
namespace mailbox_test {

using hwxsim::Mailboxes;
using Side = hwxsim::Mailboxes::Side;

// The port's registers.
constexpr uint64_t kBuffer = 0x0800;  // + 64·n
// One dword for each VF from 0 to 15: VF 3's is 0x0C0C and the last is 0x0C3C. The 64-byte buffers
// end exactly where these begin, at 0x0800 + 64 · 16 = 0x0C00.
constexpr uint64_t PfControl(unsigned vf) { return 0x0C00 + 4 * vf; }
constexpr uint64_t kCauses = 0x0C80;
constexpr uint64_t kResetEvents = 0x0C88;
// A VF's own.
constexpr uint64_t kVfCtrl = 0x0000;
constexpr uint64_t kVfStatus = 0x0008;
// The same number as the port's kBuffer, but reached through vfRegisters, where a VF finds its own
// 64 bytes without an index.
constexpr uint64_t kVfBuffer = 0x0800;
constexpr uint64_t kVfControl = 0x0C40;

constexpr uint32_t kPfClaim = 0x8;
constexpr uint32_t kVfClaim = 0x4;
constexpr uint32_t kSent = 0x1;
constexpr uint32_t kAck = 0x2;
constexpr uint32_t kPfSent = 0x10;
constexpr uint32_t kPfAcked = 0x20;
constexpr uint32_t kResetting = 0x40;
constexpr uint32_t kResetDone = 0x80;

std::string Settings(const char* device) {
  return std::string(R"({"device": ")") + device + R"("})";
}

struct ServerCard : tavi_file_card::TaviFileCard {
  explicit ServerCard(const char* device = "0x1B10", const std::string& faults = "")  // a T122
      : TaviFileCard(Settings(device), faults) {}

  Mailboxes& mailboxes() { return model.mailboxes(0); }
  uint32_t VfRead(unsigned vf, uint64_t offset) {
    return mailboxes().vfRegisters(vf).Read(offset, 4);
  }
  void VfWrite(unsigned vf, uint64_t offset, uint32_t value) {
    mailboxes().vfRegisters(vf).Write(offset, 4, value);
  }
  // A refused claim is silent, so success is known only by reading the bit back. On true the claim
  // stays held until a control write without the bit gives it up.
  bool PfClaims(unsigned vf) {
    Write(PfControl(vf), kPfClaim);
    return (Read(PfControl(vf)) & kPfClaim) != 0;
  }
  // The read-back also clears the PF's indications, so a test that wants to see kPfSent must read
  // the control before claiming.
  bool VfClaims(unsigned vf) {
    VfWrite(vf, kVfControl, kVfClaim);
    return (VfRead(vf, kVfControl) & kVfClaim) != 0;
  }
};

TEST(TaviMailboxes, AClaimHeldByOneSideIsRefusedToTheOther) {
  ServerCard tavi;
  ASSERT_TRUE(tavi.PfClaims(3));
  EXPECT_FALSE(tavi.VfClaims(3));
  EXPECT_TRUE(tavi.VfClaims(4)) << "each VF's mailbox has its own claims";
  tavi.Write(PfControl(3), 0);
  EXPECT_FALSE(tavi.mailboxes().claimed(3, Side::kPf)) << "a write without the claim gives it up";
  ASSERT_TRUE(tavi.VfClaims(3));
  EXPECT_FALSE(tavi.PfClaims(3));
  EXPECT_TRUE(tavi.mailboxes().claimed(3, Side::kVf));
}

// The VF's request and acknowledgement raise bits n and 16 + n of the
// causes; writing 1 clears only the bits written.
TEST(TaviMailboxes, CausesAreSetAndClearedAsWritten) {
  ServerCard tavi;
  tavi.VfWrite(2, kVfControl, kSent);
  tavi.VfWrite(15, kVfControl, kAck);
  tavi.VfWrite(7, kVfControl, kSent);
  // VF 2's request is bit 2, VF 7's is bit 7 and VF 15's acknowledgement is bit 16 + 15 = 31,
  // together 0x80000084; the write below leaves 0x4.
  EXPECT_EQ(tavi.Read(kCauses), (1u << 2) | (1u << 7) | (1u << 31));
  tavi.Write(kCauses, (1u << 7) | (1u << 31));
  EXPECT_EQ(tavi.Read(kCauses), 1u << 2);
}

TEST(TaviMailboxes, TheVfSeesItsBufferAndThePfsIndications) {
  ServerCard tavi;
  ASSERT_TRUE(tavi.PfClaims(5));
  tavi.Write(kBuffer + 64 * 5 + 4, 0xCAFE0001);
  // This write carries no claim bit, so it signals the VF and gives up the PF's claim at once;
  // without that, VfClaims(5) further down would be refused.
  tavi.Write(PfControl(5), kSent);
  EXPECT_EQ(tavi.VfRead(5, kVfBuffer + 4), 0xCAFE0001u);
  EXPECT_EQ(tavi.VfRead(6, kVfBuffer + 4), 0u) << "another VF sees its own buffer";
  EXPECT_EQ(tavi.VfRead(5, kVfControl), kPfSent);
  EXPECT_EQ(tavi.VfRead(5, kVfControl), 0u) << "the PF's indications clear when read";
  ASSERT_TRUE(tavi.VfClaims(5));
  // Offset 60 is the last of the buffer's sixteen dwords, which the port sees at 0x0800 + 64 · 5 +
  // 60 = 0x097C.
  tavi.VfWrite(5, kVfBuffer + 60, 0x0BADF00D);
  EXPECT_EQ(tavi.Read(kBuffer + 64 * 5 + 60), 0x0BADF00Du) << "the VF writes the port's dwords";
}

// The PF side with the peer VF driver, the VF side with the peer PF driver.
TEST(TaviMailboxes, BothPeersExchangeAMessageEachWay) {
  ServerCard tavi;
  Mailboxes& mailboxes = tavi.mailboxes();
  mailboxes.ServeAsVf(1);
  ASSERT_TRUE(tavi.PfClaims(1));
  tavi.Write(kBuffer + 64, 0x11);
  tavi.Write(kBuffer + 64 + 4, 0x22);
  // The peer VF driver answers inside this write: the message and its acknowledgement are checked
  // with no clock advance.
  tavi.Write(PfControl(1), kSent);
  ASSERT_EQ(mailboxes.received().size(), 1u);
  EXPECT_EQ(mailboxes.received()[0].vf, 1u);
  EXPECT_EQ(mailboxes.received()[0].dwords[1], 0x22u);
  EXPECT_EQ(tavi.Read(kCauses), 1u << 17) << "the VF driver acknowledged";
  ASSERT_TRUE(mailboxes.PostAsVf(1, std::array<uint32_t, 2>{0x33, 0x44}));
  // Reading does not clear the causes, so the acknowledgement's bit 17 still stands beside bit 1
  // of the new request.
  EXPECT_EQ(tavi.Read(kCauses), (1u << 17) | (1u << 1));
  EXPECT_EQ(tavi.Read(kBuffer + 64 + 4), 0x44u);

  hwxsim::MailboxPfDriver pf;
  pf.mac = {0x02, 0x1F, 0x3A, 0x00, 0x00, 0x42};
  mailboxes.ServeAsPf(9, pf);
  ASSERT_TRUE(tavi.VfClaims(9));
  tavi.VfWrite(9, kVfBuffer, 1);  // a reset request
  tavi.VfWrite(9, kVfControl, kSent);
  EXPECT_EQ(tavi.VfRead(9, kVfControl), kPfAcked | kPfSent);
  // The reply repeats the request with 0x80000000 for ACK. The address follows low byte first: 02
  // 1F 3A 00 reads as 0x003A1F02, and 00 42 as 0x4200 in the low half of the next dword.
  EXPECT_EQ(tavi.VfRead(9, kVfBuffer), 0x80000001u);
  EXPECT_EQ(tavi.VfRead(9, kVfBuffer + 4), 0x003A1F02u);
  EXPECT_EQ(tavi.VfRead(9, kVfBuffer + 8) & 0xFFFF, 0x4200u);
  ASSERT_EQ(mailboxes.requests().size(), 1u);
  EXPECT_EQ(mailboxes.requests()[0].vf, 9u);
  // Sending gave up the VF's claim, so each message needs a new one.
  ASSERT_TRUE(tavi.VfClaims(9));
  tavi.VfWrite(9, kVfBuffer, 2);  // any other request, after the reset
  tavi.VfWrite(9, kVfControl, kSent);
  // This is request 2 with ACK (0x80000000) and clear to send (0x20000000); the reply to the reset
  // request carried only the ACK.
  EXPECT_EQ(tavi.VfRead(9, kVfBuffer), 0xA0000002u) << "ACK with clear to send";
}

TEST(TaviMailboxes, AVfResetShowsItsEventAndBothResetBits) {
  ServerCard tavi;
  ASSERT_TRUE(tavi.VfClaims(4));
  tavi.VfWrite(4, kVfCtrl, 0x04000000);
  EXPECT_EQ(tavi.VfRead(4, kVfCtrl), 0u) << "the reset bit does not stay";
  EXPECT_EQ(tavi.Read(kResetEvents), 1u << 4);
  EXPECT_FALSE(tavi.mailboxes().claimed(4, Side::kVf)) << "the reset lets go of the claim";
  // The two reset bits come one after the other: resetting at once, done after the reset has had
  // its time. Like the PF's indications, the done bit clears when read.
  EXPECT_EQ(tavi.VfRead(4, kVfControl), kResetting);
  tavi.Advance(100000);
  EXPECT_EQ(tavi.VfRead(4, kVfControl), kResetDone);
  EXPECT_EQ(tavi.VfRead(4, kVfControl), 0u);
  // A second VF's event, raised from the model's side and not by a register write, so that
  // clearing VF 4's event has another one to leave alone.
  tavi.mailboxes().ResetVf(12);
  tavi.Write(kResetEvents, 1u << 4);
  EXPECT_EQ(tavi.Read(kResetEvents), 1u << 12) << "writing 1 clears only that event";
}

TEST(TaviMailboxes, AVfReadsThePortsStatus) {
  ServerCard tavi;
  EXPECT_EQ(tavi.VfRead(0, kVfStatus), tavi.Read(hwxsim::TaviModel::kStatus));
  // Keeps the comparison above from passing on two zeros.
  EXPECT_NE(tavi.VfRead(0, kVfStatus), 0u);
}

TEST(TaviMailboxes, OnlyTheServerTypesWithVirtualFunctionsHaveThem) {
  for (const char* device : {"0x1B10", "0x1B30", "0x1B40"}) EXPECT_NO_THROW(ServerCard{device});
  for (const char* device : {"0x1B00", "0x1B20"})  // T121, T123
    EXPECT_THROW(ServerCard(device).mailboxes(), std::logic_error) << device;
}

TEST(TaviMailboxes, KnobsShowTheirEffect) {
  {
    SCOPED_TRACE("a claim never granted");
    ServerCard tavi;
    tavi.mailboxes().HoldClaim(2, Side::kPf);
    EXPECT_FALSE(tavi.VfClaims(2));
    // This is the write that gives up an ordinary claim.
    tavi.Write(PfControl(2), 0);
    EXPECT_FALSE(tavi.VfClaims(2)) << "the held claim is never given up";
  }
  {
    SCOPED_TRACE("a VF that never acknowledges");
    ServerCard tavi;
    hwxsim::MailboxVfDriver silent;
    silent.neverAcknowledges = true;
    tavi.mailboxes().ServeAsVf(3, silent);
    ASSERT_TRUE(tavi.PfClaims(3));
    tavi.Write(PfControl(3), kSent);
    EXPECT_EQ(tavi.mailboxes().received().size(), 1u);
    // The message did arrive, so what is absent is the acknowledgement, which would be bit 16 + 3
    // = 19.
    EXPECT_EQ(tavi.Read(kCauses), 0u);
  }
  {
    SCOPED_TRACE("a VF that never posts");
    ServerCard tavi;
    hwxsim::MailboxVfDriver mute;
    mute.neverPosts = true;
    tavi.mailboxes().ServeAsVf(3, mute);
    // A post that fails must leave no trace, neither the request's cause nor a dword in the
    // buffer.
    EXPECT_FALSE(tavi.mailboxes().PostAsVf(3, std::array<uint32_t, 1>{7}));
    EXPECT_EQ(tavi.Read(kCauses), 0u);
    EXPECT_EQ(tavi.Read(kBuffer + 64 * 3), 0u);
  }
  {
    SCOPED_TRACE("a PF that answers NACK");
    ServerCard tavi;
    hwxsim::MailboxPfDriver refusing;
    refusing.nackAll = true;
    tavi.mailboxes().ServeAsPf(0, refusing);
    ASSERT_TRUE(tavi.VfClaims(0));
    tavi.VfWrite(0, kVfBuffer, 2);
    tavi.VfWrite(0, kVfControl, kSent);
    // Request 2 comes back with NACK, 0x40000000, in place of the ACK bit.
    EXPECT_EQ(tavi.VfRead(0, kVfBuffer), 0x40000002u);
  }
  {
    SCOPED_TRACE("a dropped message");
    ServerCard tavi;
    tavi.mailboxes().DropMessages(6, true);
    ASSERT_TRUE(tavi.PfClaims(6));
    tavi.Write(kBuffer + 64 * 6 + 8, 0x1234);
    tavi.Write(PfControl(6), kSent);
    // Index 2 is the dword at byte 8. The log keeps the lost value under the port's own address,
    // 0x0800 + 64 · 6 + 8 = 0x0988, and the control write does not count as a drop.
    EXPECT_EQ(tavi.mailboxes().Buffer(6)[2], 0u);
    const auto drops = tavi.machine->log().Select(hwxsim::OperationKind("mailbox-drop"), "lan");
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_EQ(drops[0].address, kBuffer + 64 * 6 + 8);
    EXPECT_EQ(drops[0].value, 0x1234u);
  }
}

// The machine file's knobs, on the port and VF they name.
TEST(TaviMailboxes, MachineFileKnobs) {
  {
    ServerCard tavi("0x1B30", R"({"fault": "mailbox_claim_held", "port": 2, "vf": 9, "side": "vf"})");
    // The helper mailboxes() reaches port 0 only, so port 2's are asked for through the model.
    EXPECT_TRUE(tavi.model.mailboxes(2).claimed(9, Side::kVf));
    tavi.Write(PfControl(9), kPfClaim, 2);
    EXPECT_EQ(tavi.Read(PfControl(9), 2) & kPfClaim, 0u) << "the PF's claim is never granted";
    EXPECT_FALSE(tavi.model.mailboxes(0).claimed(9, Side::kVf)) << "other ports keep theirs";
  }
  {
    ServerCard tavi("0x1B10", R"({"fault": "mailbox_drop", "vf": 1, "hold_nanoseconds": 1000})");
    ASSERT_TRUE(tavi.PfClaims(1));
    tavi.Write(kBuffer + 64, 0x5A5A);
    EXPECT_EQ(tavi.Read(kBuffer + 64), 0u);
    tavi.Advance(1000);
    tavi.Write(kBuffer + 64, 0x5A5A);
    EXPECT_EQ(tavi.Read(kBuffer + 64), 0x5A5Au) << "the drops end with the hold";
    // One entry for two writes: the one after the hold went through and is not logged as a drop.
    EXPECT_EQ(tavi.machine->log().Select(hwxsim::OperationKind("mailbox-drop"), "lan").size(), 1u);
  }
  // The refusals are for a controller type without mailboxes, a VF past 15, a side that is neither
  // of the two, and a side left out, which has no default.
  const struct {
    const char* device;
    const char* fault;
    const char* says;
  } refused[] = {
      {"0x1B20", R"({"fault": "mailbox_drop"})", "has no PF/VF mailboxes"},
      {"0x1B10", R"({"fault": "mailbox_drop", "vf": 16})", "vf"},
      {"0x1B10", R"({"fault": "mailbox_claim_held", "side": "both"})", "\"pf\" or \"vf\""},
      {"0x1B10", R"({"fault": "mailbox_claim_held", "vf": 1})", "side"},
  };
  for (const auto& r : refused)
    EXPECT_THAT(tavi_file_card::Refusal(Settings(r.device), r.fault), ::testing::HasSubstr(r.says))
        << r.fault;
}

}  // namespace mailbox_test
}  // namespace
