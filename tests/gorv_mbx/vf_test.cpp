// The virtual functions' MAC operations on a simulated T122's VF, with the
// peer PF driver answering: the set-up, the reset and the address it
// learns, address requests, multicast, VLAN and packet-size requests, the
// promiscuous modes, and the link rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "mbxtest.h"
#include "module0/gorv_shared_dispatch.h"
#include "module0/gorv_mac.h"
#include "module0/gorv_mbx.h"
#include "module0/gorv_vf.h"

namespace gorv_vf_test {

using gorvmbxtest::GorvMbxTest;
using gorvmbxtest::kMillisecond;

constexpr unsigned kVf = 2;
constexpr std::array<UINT8, 6> kPermanent = {0x02, 0x1F, 0x3A, 0x00, 0x00, 0x42};
constexpr std::array<UINT8, 6> kOld = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
constexpr std::array<UINT8, 6> kWanted = {0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE};

constexpr UINT32 kLinkUp = 0x2;
constexpr UINT32 kResetting = 0x40;

class GorvVfTest : public GorvMbxTest {
 protected:
  void SetUp() override {
    Start();
    hwxsim::MailboxPfDriver driver;
    driver.mac = {kPermanent[0], kPermanent[1], kPermanent[2],
                  kPermanent[3], kPermanent[4], kPermanent[5]};
    mailboxes().ServeAsPf(kVf, driver);
    vf_ = &Vf(kVf);
  }

  // The VF after a reset the PF acknowledged: the mailbox armed.
  gorv_hw& ResetVf() {
    EXPECT_EQ(gorv_reset_hw_vf(vf_), GORV_OK);
    return *vf_;
  }
  hwxsim::MailboxPfDriver& pf() { return mailboxes().pfDriver(kVf); }
  const std::vector<hwxsim::Mailboxes::Request>& requests() { return mailboxes().requests(); }
  const hwxsim::MailboxMessage& LastRequest() { return requests().back().dwords; }

  gorv_hw* vf_ = nullptr;
};

TEST_F(GorvVfTest, SetUpInstallsTheVfOperationsAndNoNvmOrPhy) {
  const gorv_hw& hw = *vf_;
  EXPECT_EQ(hw.mac.type, gorv_vfadapt);
  EXPECT_EQ(hw.mac.ops.reset_hw, gorv_reset_hw_vf);
  EXPECT_EQ(hw.mac.ops.rar_set, gorv_rar_set_vf);
  EXPECT_EQ(hw.mac.ops.check_for_link, gorv_check_for_link_vf);
  EXPECT_EQ(hw.mac.ops.config_collision_dist, gorv_config_collision_dist_generic)
      << "the other slots keep the generic ones";
  EXPECT_EQ(hw.mac.mta_reg_count, 128);
  EXPECT_EQ(hw.mac.rar_entry_count, 1);
  EXPECT_EQ(hw.nvm.type, gorv_nvm_none);
  EXPECT_EQ(hw.phy.type, gorv_phy_vf);
  gorv_hw copy = hw;
  EXPECT_EQ(copy.nvm.ops.acquire(&copy), GORV_ERR_PHY);
  EXPECT_EQ(copy.phy.ops.acquire(&copy), GORV_ERR_PHY);
  EXPECT_EQ(gorv_get_bus_info(&copy), GORV_OK);
  EXPECT_EQ(copy.bus.type, gorv_bus_type_reserved);
  EXPECT_EQ(copy.bus.speed, gorv_bus_speed_2500);
}

// The reset's reply: the address learnt from an exact ACK; anything else,
// or no reply, leaves the permanent address as it was.
TEST_F(GorvVfTest, TheResetLearnsThePermanentAddressFromAnAck) {
  const struct {
    const char* name;
    std::function<void(hwxsim::MailboxPfDriver&)> peer;
    GORV_STATUS result;
    bool learnt;
  } cases[] = {
      {"ACK 0x80000001", [](hwxsim::MailboxPfDriver&) {}, GORV_OK, true},
      {"NACK 0x40000001", [](hwxsim::MailboxPfDriver& d) { d.nackReset = true; }, GORV_ERR_MAC,
       false},
      {"no reply", [](hwxsim::MailboxPfDriver& d) { d.silent = true; }, GORV_ERR_MAILBOX, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    hwxsim::MailboxPfDriver driver;
    driver.mac = {kPermanent[0], kPermanent[1], kPermanent[2],
                  kPermanent[3], kPermanent[4], kPermanent[5]};
    c.peer(driver);
    mailboxes().ServeAsPf(kVf, driver);
    std::copy(kOld.begin(), kOld.end(), vf_->mac.perm_addr);
    EXPECT_EQ(gorv_reset_hw_vf(vf_), c.result);
    EXPECT_EQ(std::equal(kPermanent.begin(), kPermanent.end(), vf_->mac.perm_addr), c.learnt);
    if (!c.learnt) {
      EXPECT_TRUE(std::equal(kOld.begin(), kOld.end(), vf_->mac.perm_addr));
    }
    EXPECT_EQ(mailboxes().Buffer(kVf)[0] & 0xFFFF, 1u) << "the reset request went out";
  }
}

// The reset arms the mailbox; a silent PF costs the posted write's and the
// posted read's checks (only the write's, as its time-out disarms the read).
TEST_F(GorvVfTest, AResetArmsTheMailboxAndASilentPfDisarmsIt) {
  ResetVf();
  EXPECT_EQ(vf_->mbx.timeout, 2000u);
  pf().silent = true;
  const uint64_t before = Now();
  EXPECT_EQ(gorv_reset_hw_vf(vf_), GORV_ERR_MAILBOX);
  EXPECT_EQ(vf_->mbx.timeout, 0u);
  EXPECT_GE(Now() - before, 1000 * kMillisecond);
  EXPECT_LT(Now() - before, 1100 * kMillisecond);
}

// A reset indication that never clears: -5 after 200 checks, nothing sent
// and the mailbox left as it was.
TEST_F(GorvVfTest, AStuckResetIndicationFailsBeforeSendingAnything) {
  mailboxes().StickResets(true);
  vf_->mbx.timeout = 0;
  EXPECT_EQ(gorv_reset_hw_vf(vf_), GORV_ERR_MAC);
  EXPECT_TRUE(requests().empty());
  EXPECT_EQ(vf_->mbx.timeout, 0u);
  EXPECT_EQ(VfRegisters(kVf).Read(gorvmbxtest::kVfControl, 4) & kResetting, kResetting);
}

// The address request's reply: a refusal (with or without clear to send)
// puts the permanent address back and answers -5; a mailbox failure leaves
// the address; init_hw answers 0 whatever happened.
TEST_F(GorvVfTest, AnAddressRequestFallsBackWhenRefused) {
  const struct {
    const char* name;
    bool reset;  // clear to send comes with the reset's answer
    bool nack;
    GORV_STATUS result;
    UINT32 reply;
  } cases[] = {
      {"ACK", true, false, GORV_OK, 0xA0000002},
      {"ACK without CTS", false, false, GORV_OK, 0x80000002},
      {"NACK with CTS", true, true, GORV_ERR_MAC, 0x60000002},
      {"NACK", false, true, GORV_ERR_MAC, 0x40000002},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.reset) ResetVf();
    if (!c.reset) {
      std::copy(kPermanent.begin(), kPermanent.end(), vf_->mac.perm_addr);
      mailboxes().ResetVf(kVf);  // the PF forgets its clear to send
      machine_.clock().Advance(kMillisecond);
      vf_->mbx.timeout = 2000;
    }
    if (c.nack) pf().nackTypes = {2};
    std::copy(kOld.begin(), kOld.end(), vf_->mac.addr);
    std::array<UINT8, 6> wanted = kWanted;
    EXPECT_EQ(gorv_rar_set_vf(vf_, wanted.data(), 5), c.result);
    EXPECT_EQ(mailboxes().Buffer(kVf)[0], c.reply);
    EXPECT_EQ(LastRequest()[0], 2u);
    EXPECT_EQ(LastRequest()[1], 0xCCBBAA02u);
    EXPECT_EQ(LastRequest()[2], 0xEEDDu);
    const std::array<UINT8, 6>& expected = c.nack ? kPermanent : kOld;
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), vf_->mac.addr));
    pf().nackTypes.clear();
  }
  std::array<UINT8, 6> wanted = kWanted;
  pf().nackTypes = {2};
  EXPECT_EQ(gorv_init_hw_vf(vf_), GORV_OK) << "initialisation answers 0 after a refusal";
  pf().silent = true;
  std::copy(kOld.begin(), kOld.end(), vf_->mac.addr);
  EXPECT_EQ(gorv_rar_set_vf(vf_, wanted.data(), 0), GORV_ERR_MAILBOX);
  EXPECT_TRUE(std::equal(kOld.begin(), kOld.end(), vf_->mac.addr));
}

TEST_F(GorvVfTest, TheMulticastHashIsTheAddressesTopBits) {
  std::array<UINT8, 6> address = {0x01, 0x00, 0x5E, 0x00, 0xAB, 0xCD};
  EXPECT_EQ(gorv_hash_mc_addr_vf(vf_, address.data()), 0xCDAu);
  const struct {
    UINT16 registers;
    UINT32 hash;
  } tables[] = {{8, 0xCD}, {16, 0x19B}, {128, 0xCDA}, {2048, 0xCDAB}, {0, 0xCDAB}};
  for (const auto& t : tables) {
    vf_->mac.mta_reg_count = t.registers;
    EXPECT_EQ(gorv_hash_mc_addr_vf(vf_, address.data()), t.hash) << t.registers;
  }
}

// At most 30 hashes go out, two to a dword from dword 1, in a 16-dword
// message whatever the count.
TEST_F(GorvVfTest, AMulticastListCarriesAtMost30Hashes) {
  ResetVf();
  for (const UINT32 count : {31u, 3u, 0u}) {
    SCOPED_TRACE(count);
    // Address j hashes to (j << 4) | 3.
    std::vector<UINT8> list;
    for (UINT32 j = 0; j < count; ++j)
      for (const UINT32 byte : {0x01u, 0x00u, 0x5Eu, 0x00u, 0x30u, j})
        list.push_back(static_cast<UINT8>(byte));
    gorv_update_mc_addr_list_vf(vf_, list.data(), count);
    const hwxsim::MailboxMessage& sent = LastRequest();
    const UINT32 hashes = std::min(count, 30u);
    EXPECT_EQ(sent[0], hashes << 16 | 3);
    for (UINT32 j = 0; j < 30; ++j) {
      const UINT32 half = sent[1 + j / 2] >> (16 * (j % 2)) & 0xFFFF;
      EXPECT_EQ(half, j < hashes ? (j << 4) | 3 : 0u) << j;
    }
  }
  EXPECT_EQ(requests().size(), 4u);
}

TEST_F(GorvVfTest, VlanAndPacketSizeRequests) {
  ResetVf();
  gorv_vfta_set_vf(vf_, 100, true);
  EXPECT_EQ(LastRequest()[0], 0x00010004u);
  EXPECT_EQ(LastRequest()[1], 100u);
  gorv_vfta_set_vf(vf_, 7, false);
  EXPECT_EQ(LastRequest()[0], 4u);
  gorv_rlpml_set_vf(vf_, 9018);
  EXPECT_EQ(LastRequest()[0], 5u);
  EXPECT_EQ(LastRequest()[1], 9018u);
  pf().nackAll = true;
  gorv_rlpml_set_vf(vf_, 1522);
  EXPECT_EQ(LastRequest()[1], 1522u) << "a refusal is not reported";
}

TEST_F(GorvVfTest, PromiscuousModes) {
  ResetVf();
  const struct {
    gorv_promisc_type type;
    UINT32 header;
  } modes[] = {{gorv_promisc_disabled, 0x00000006},
               {gorv_promisc_unicast, 0x00010006},
               {gorv_promisc_multicast, 0x00020006},
               {gorv_promisc_enabled, 0x00030006}};
  for (const auto& m : modes) {
    EXPECT_EQ(gorv_promisc_set_vf(vf_, m.type), GORV_OK) << m.type;
    EXPECT_EQ(LastRequest()[0], m.header);
  }
  pf().nackTypes = {6};
  EXPECT_EQ(gorv_promisc_set_vf(vf_, gorv_promisc_enabled), GORV_ERR_MAC);
  const size_t sent = requests().size();
  MarkAccesses();
  EXPECT_EQ(gorv_promisc_set_vf(vf_, static_cast<gorv_promisc_type>(4)), GORV_ERR_MAC);
  EXPECT_EQ(Accesses(), 0u) << "type 4 never reaches the mailbox";
  EXPECT_EQ(requests().size(), sent);
  pf().silent = true;
  EXPECT_EQ(gorv_promisc_set_vf(vf_, gorv_promisc_unicast), GORV_ERR_MAILBOX);
}

// The link rules: get_link_status false means link up and clear to send;
// once known it is asked again only after a PF reset or with the mailbox
// disarmed. The check reads the buffer's first dword as it is.
TEST_F(GorvVfTest, TheLinkCheckWantsLinkUpAndClearToSend) {
  const struct {
    const char* name;
    bool armed;
    bool known;  // get_link_status false before the check
    bool reset;  // the PF side resets first
    UINT32 status;
    UINT32 pfMessage;
    GORV_STATUS result;
    bool getLinkStatus;
  } cases[] = {
      {"link down", true, false, false, 0, 0x20000000, GORV_OK, true},
      {"clear to send", true, false, false, kLinkUp, 0x20000000, GORV_OK, false},
      {"clear to send, disarmed", false, false, false, kLinkUp, 0x20000000, GORV_ERR_MAC, true},
      {"NACK", true, false, false, kLinkUp, 0x40000000, GORV_ERR_MAC, true},
      {"a reply without CTS", true, false, false, kLinkUp, 0x80000003, GORV_OK, true},
      {"known", true, true, false, kLinkUp, 0x40000000, GORV_OK, false},
      {"known, after a PF reset", true, true, true, kLinkUp, 0x40000000, GORV_ERR_MAC, true},
      {"known, disarmed", false, true, false, kLinkUp, 0x40000000, GORV_ERR_MAC, true},
      {"known, after a reset, CTS", true, true, true, kLinkUp, 0x20000000, GORV_OK, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vf_->mbx.timeout = c.armed ? 2000 : 0;
    vf_->mac.get_link_status = !c.known;
    SetVfStatus(kVf, c.status);
    if (c.reset) {
      mailboxes().ResetVf(kVf);
      machine_.clock().Advance(kMillisecond);
    }
    mailboxes().PostAsPf(kVf, std::array<UINT32, 1>{c.pfMessage});
    EXPECT_EQ(gorv_check_for_link_vf(vf_), c.result);
    EXPECT_EQ(vf_->mac.get_link_status, c.getLinkStatus);
    gorv_check_for_msg(vf_, 0);  // nothing left over for the next case
  }
}

TEST_F(GorvVfTest, SpeedAndDuplexComeFromStatus) {
  const struct {
    UINT32 status;
    UINT16 speed;
    UINT16 duplex;
  } cases[] = {{0xC3, 1000, 2}, {0x82, 1000, 1}, {0x43, 100, 2}, {0x02, 10, 1}, {0x01, 10, 2}};
  for (const auto& c : cases) {
    SetVfStatus(kVf, c.status);
    UINT16 speed = 0;
    UINT16 duplex = 0;
    EXPECT_EQ(gorv_get_link_up_info_vf(vf_, &speed, &duplex), GORV_OK);
    EXPECT_EQ(speed, c.speed) << c.status;
    EXPECT_EQ(duplex, c.duplex) << c.status;
  }
}

}  // namespace gorv_vf_test
