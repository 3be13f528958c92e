// A virtual function's operations on the simulated card: each request to
// the PF driver peer, its reply and the result; the reset with its failures;
// the stop and reset reaching only the VF's own registers; the link check;
// the register map.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "mbxtest.h"
#include "module3/merx_shared_dispatch.h"
#include "module3/merx_mbx.h"
#include "module3/merx_regs.h"
#include "module3/merx_rx_addr.h"
#include "module3/merx_vf.h"
#include "module3/merx_virt.h"

namespace {

using ::testing::HasSubstr;
using Mac = std::array<UINT8, 6>;

// VF 5's per-VF registers lie 4 * 5 = 0x14 past their base, while its pool registers lie 4 * 6 =
// 0x18 past theirs.
constexpr INT32 kVf = 5;
constexpr Mac kPfMac = {0x02, 0x1F, 0x3A, 0x00, 0x05, 0x55};
constexpr Mac kOtherMac = {0x02, 0x00, 0x00, 0x00, 0x00, 0x77};

// Address iterator for merx_update_mc_addr_list: returns the current entry and moves the caller's
// cursor on by six bytes. It has no end check, so the count passed with the list must bound the
// walk.
UINT8* NextAddress(merx_hw*, UINT8** list, UINT32* pool) {
  UINT8* addr = *list;
  *pool = 0;
  *list += 6;
  return addr;
}

class MerxVfTest : public mbxtest::MbxTest {
 protected:
  void SetUp() override { Start({}); }
  // The order matters: Build creates the card and port that Vf links to, and the simulated PF
  // driver is attached last, with its address and filter type already filled in. Tests then change
  // its behaviour through driver().
  void Start(const hwxsim::T312Config& config) {
    Build(config);
    vf_ = &Vf(kVf).hw;
    driver_.mac = {0x02, 0x1F, 0x3A, 0x00, 0x05, 0x55};
    driver_.filterType = 2;
    mailboxes().ServeAsPf(kVf, driver_);
  }
  hwxsim::T312PfDriver& driver() { return mailboxes().pfDriver(kVf); }
  // Needs at least one recorded request, because back() on an empty list is undefined; callers
  // assert the count first.
  const hwxsim::MailboxMessage& LastRequest() { return mailboxes().requests().back().dwords; }

  merx_hw* vf_ = nullptr;
  hwxsim::T312PfDriver driver_;
};

// ---------------------------------------------------------------------------
// The operations installed.

TEST_F(MerxVfTest, TheVirtualFunctionInitialiserFillsAndEmptiesItsSlots) {
  // Vf() ran the shared-code initialiser on this record, so the slots are read here as that left
  // them, with no reset or start in between.
  const merx_mac_operations& ops = vf_->mac.ops;
  EXPECT_EQ(ops.reset_hw, merx_reset_hw_vf);
  EXPECT_EQ(ops.init_hw, merx_init_hw_vf);
  EXPECT_EQ(ops.start_hw, merx_start_hw_vf);
  EXPECT_EQ(ops.stop_adapter, merx_stop_adapter_vf);
  EXPECT_EQ(ops.check_link, merx_check_mac_link_vf);
  EXPECT_EQ(ops.set_rar, merx_set_rar_vf);
  EXPECT_EQ(ops.set_uc_addr, merxvf_set_uc_addr_vf);
  EXPECT_EQ(ops.update_mc_addr_list, merx_update_mc_addr_list_vf);
  EXPECT_EQ(ops.set_vfta, merx_set_vfta_vf);
  EXPECT_EQ(ops.get_mac_addr, merx_get_mac_addr_vf);
  EXPECT_EQ(ops.setup_link, merx_setup_mac_link_vf);
  EXPECT_EQ(ops.clear_hw_cntrs, nullptr);
  EXPECT_EQ(ops.get_media_type, nullptr);
  EXPECT_EQ(ops.clear_vfta, nullptr);
  EXPECT_EQ(vf_->mac.max_tx_queues, 1u);
  EXPECT_EQ(vf_->mac.max_rx_queues, 1u);
  EXPECT_TRUE(vf_->mac.is_fpga);
  EXPECT_EQ(vf_->mbx.ops.init_params, merx_init_mbx_params_vf);
  EXPECT_EQ(merx_get_num_of_tx_queues_vf(vf_), 8u);
  EXPECT_EQ(merx_get_num_of_rx_queues_vf(vf_), 8u);
  // Every virtual-function type gets the same operations.
  for (const UINT16 device : {0x7348, 0x7358, 0x7368, 0x7380})
    EXPECT_EQ(Vf(1, device).hw.mac.ops.reset_hw, merx_reset_hw_vf) << std::hex << device;
}

TEST_F(MerxVfTest, InitStartsTheFunctionAndTakesItsPermanentAddress) {
  // No reset has run to fetch an address from the PF, so the permanent one is planted by hand;
  // init must copy it into mac.addr and clear the adapter_stopped flag that Vf() set.
  std::copy(kPfMac.begin(), kPfMac.end(), vf_->mac.perm_addr);
  EXPECT_EQ(merx_init_hw(vf_), MERX_SUCCESS);
  EXPECT_FALSE(vf_->adapter_stopped);
  EXPECT_TRUE(std::equal(kPfMac.begin(), kPfMac.end(), vf_->mac.addr));
}

// ---------------------------------------------------------------------------
// Requests: what the VF sends, what the peer answers, what the VF makes of it.

struct RequestCase {
  std::string name;
  // Adjusts the simulated PF driver just before the request is made; an empty lambda keeps its
  // default of acknowledging.
  std::function<void(hwxsim::T312PfDriver&)> peer;
  std::function<MERX_STATUS(merx_hw*)> request;
  MERX_STATUS result;
  // Compared as a prefix, so a row may list fewer dwords than the message has; an empty list means
  // that no request may be recorded at all.
  std::vector<UINT32> sent;  // the request's first dwords
};

// The same bytes as kOtherMac. Read as little-endian dwords, 02 00 00 00 gives 0x00000002 and 00
// 77 gives 0x7700, which is how the address appears in the expected messages.
UINT8 gMac[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x77};

// The low half of the first dword is the request type and the high half its argument: 0x00020006
// is type 6 with index 2, and 0x00010004 is type 4 adding a VLAN, where removal sends plain 0x4. A
// refusal surfaces differently per request: a generic mailbox error, a dedicated status, or for
// VLANs the reply's nack bit 0x40000000 itself. LateReply answers after 300 ms, about 600 polls at
// 500 us, which is inside the 2,000 allowed.
const RequestCase kRequests[] = {
    {"MacAck",
     [](auto&) {},
     [](merx_hw* hw) { return merx_set_rar(hw, 0, gMac, 0, 1); },
     MERX_SUCCESS,
     {0x2, 0x00000002, 0x7700}},
    {"MacNack",
     [](auto& d) { d.nackTypes = {2}; },
     [](merx_hw* hw) { return merx_set_rar(hw, 3, gMac, 0, 1); },
     MERX_ERR_MBX,
     {0x2}},
    {"UnicastAck",
     [](auto&) {},
     [](merx_hw* hw) { return merxvf_set_uc_addr_vf(hw, 2, gMac); },
     MERX_SUCCESS,
     {0x00020006, 0x00000002, 0x7700}},
    {"UnicastNack",
     [](auto& d) { d.nackTypes = {6}; },
     [](merx_hw* hw) { return merxvf_set_uc_addr_vf(hw, 2, gMac); },
     MERX_ERR_VF_REQUEST_REFUSED,
     {0x00020006}},
    {"UnicastWithoutAddress",
     [](auto&) {},
     [](merx_hw* hw) { return merxvf_set_uc_addr_vf(hw, 0, nullptr); },
     MERX_SUCCESS,
     {0x6, 0, 0}},
    {"ApiAck",
     [](auto&) {},
     [](merx_hw* hw) { return merxvf_negotiate_api_version(hw, 11); },
     MERX_SUCCESS,
     {0x8, 11, 0}},
    {"ApiNack",
     [](auto& d) { d.nackTypes = {8}; },
     [](merx_hw* hw) { return merxvf_negotiate_api_version(hw, 11); },
     MERX_ERR_INVALID_ARGUMENT,
     {0x8, 11}},
    {"PacketSizeAck",
     [](auto&) {},
     [](merx_hw* hw) { return merxvf_rlpml_set_vf(hw, 9018); },
     MERX_SUCCESS,
     {0x5, 9018}},
    {"PacketSizeNack",
     [](auto& d) { d.nackTypes = {5}; },
     [](merx_hw* hw) { return merxvf_rlpml_set_vf(hw, 9018); },
     MERX_ERR_MBX,
     {0x5, 9018}},
    {"VlanAddAck",
     [](auto&) {},
     [](merx_hw* hw) { return merx_set_vfta(hw, 100, 0, true, false); },
     MERX_SUCCESS,
     {0x00010004, 100}},
    {"VlanRemoveNack",
     [](auto& d) { d.nackTypes = {4}; },
     [](merx_hw* hw) { return merx_set_vfta(hw, 100, 0, false, false); },
     static_cast<MERX_STATUS>(0x40000000),
     {0x4, 100}},
    {"NackEverything",
     [](auto& d) { d.nackAll = true; },
     [](merx_hw* hw) { return merxvf_rlpml_set_vf(hw, 1500); },
     MERX_ERR_MBX,
     {0x5, 1500}},
    {"SilentPeer",
     [](auto& d) { d.silent = true; },
     [](merx_hw* hw) { return merxvf_negotiate_api_version(hw, 11); },
     MERX_ERR_MBX,
     {}},
    {"LateReply",
     [](auto& d) { d.replyNanoseconds = 300000000; },
     [](merx_hw* hw) { return merxvf_negotiate_api_version(hw, 11); },
     MERX_SUCCESS,
     {0x8, 11}},
};

class MerxVfRequestTest : public MerxVfTest, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(MerxVfRequestTest, TheReplyDecidesTheResult) {
  const RequestCase& c = GetParam();
  // A reset would set this timeout; without one it has to be armed by hand, since posted mailbox
  // operations do no transfer while it is zero.
  vf_->mbx.timeout = 2000;
  std::copy(kPfMac.begin(), kPfMac.end(), vf_->mac.perm_addr);
  std::copy(kOtherMac.begin(), kOtherMac.end(), vf_->mac.addr);
  c.peer(driver());
  // The error status is the quiet answer here: MERX_SUCCESS from this check would mean that a
  // reset is indicated.
  EXPECT_EQ(merx_check_for_rst(vf_, 0), MERX_ERR_MBX);
  EXPECT_EQ(c.request(vf_), c.result);
  if (c.sent.empty()) {
    EXPECT_TRUE(mailboxes().requests().empty());
    return;
  }
  // Exactly one request: neither a nack nor a late reply may make the VF send again.
  ASSERT_EQ(mailboxes().requests().size(), 1u);
  EXPECT_EQ(mailboxes().requests()[0].vf, static_cast<unsigned>(kVf));
  for (size_t i = 0; i < c.sent.size(); ++i)
    EXPECT_EQ(LastRequest()[i], c.sent[i]) << "dword " << i;
}

INSTANTIATE_TEST_SUITE_P(Requests, MerxVfRequestTest, ::testing::ValuesIn(kRequests),
                         casenames::ByName());

TEST_F(MerxVfTest, ARefusedAddressLeavesThePermanentOne) {
  vf_->mbx.timeout = 2000;
  driver().nackTypes = {2};
  std::copy(kPfMac.begin(), kPfMac.end(), vf_->mac.perm_addr);
  // The current address starts out different from the permanent one, so the final comparison can
  // hold only if the refusal made the VF write the permanent address back.
  std::copy(kOtherMac.begin(), kOtherMac.end(), vf_->mac.addr);
  EXPECT_EQ(merx_set_rar(vf_, 0, gMac, 0, 1), MERX_ERR_MBX);
  EXPECT_TRUE(std::equal(kPfMac.begin(), kPfMac.end(), vf_->mac.addr));
}

TEST_F(MerxVfTest, TheNegotiatedApiVersionIsKept) {
  vf_->mbx.timeout = 2000;
  EXPECT_EQ(merxvf_negotiate_api_version(vf_, 11), MERX_SUCCESS);
  EXPECT_EQ(vf_->api_version, 11);
  // The second negotiation asks for 12 and is refused; api_version must still read 11, which shows
  // that the field is stored on an acknowledgement and not on the attempt.
  driver().nackTypes = {8};
  EXPECT_EQ(merxvf_negotiate_api_version(vf_, 12), MERX_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(vf_->api_version, 11);
}

// The message holds 16 dwords: one header and 15 dwords of two 16-bit hashes, hence at most 30
// addresses. The other ten are dropped and the call still succeeds.
TEST_F(MerxVfTest, FortyMulticastAddressesSendThirtyHashes) {
  vf_->mbx.timeout = 2000;
  vf_->mac.mc_filter_type = 1;
  std::vector<UINT8> list;
  for (UINT8 i = 0; i < 40; ++i) list.insert(list.end(), {0x01, 0x00, 0x5E, 0x00, i, 0x10});
  EXPECT_EQ(merx_update_mc_addr_list(vf_, list.data(), 40, NextAddress, true), MERX_SUCCESS);
  ASSERT_EQ(mailboxes().requests().size(), 1u);
  const hwxsim::MailboxMessage& sent = LastRequest();
  // Count 30 (0x1E) in the high half, request type 3 in the low half.
  EXPECT_EQ(sent[0], 0x001E0003u);
  for (UINT32 i = 0; i < 30; ++i) {
    // Even entries sit in the low half of a dword and odd ones in the high half: address 5 is in
    // sent[3], shifted right by 16.
    const UINT32 hash = sent[1 + i / 2] >> (16 * (i % 2)) & 0xFFFF;
    // The expected value comes from merx_mta_vector with the same mc_filter_type, so this checks
    // the packing and order of the hashes rather than the hash function.
    EXPECT_EQ(hash, merx_mta_vector(vf_, &list[6 * i])) << "address " << i;
  }
  // The list goes with a posted write only: the peer's reply is not read.
  EXPECT_EQ(vf_->mbx.stats.msgs_rx, 0u);
}

// ---------------------------------------------------------------------------
// Reset.

TEST_F(MerxVfTest, AResetTakesTheAddressAndFilterTypeFromAnAck) {
  EXPECT_EQ(merx_reset_hw(vf_), MERX_SUCCESS);
  EXPECT_TRUE(std::equal(kPfMac.begin(), kPfMac.end(), vf_->mac.perm_addr));
  EXPECT_EQ(vf_->mac.mc_filter_type, 2);
  // The reset itself arms the mailbox timeout, which is why the request below works without
  // setting it by hand.
  EXPECT_EQ(vf_->mbx.timeout, 2000u);
  EXPECT_TRUE(vf_->adapter_stopped);
  ASSERT_EQ(mailboxes().requests().size(), 1u);
  EXPECT_EQ(LastRequest()[0], 0x1u);
  // Later replies carry clear to send.
  EXPECT_EQ(merxvf_rlpml_set_vf(vf_, 1518), MERX_SUCCESS);
  // 0xA0000005 is the acknowledgement bit 0x80000000, the clear-to-send bit 0x20000000 and the
  // request type 5.
  EXPECT_EQ(mailboxes().Buffer(kVf)[0], 0xA0000005u);
}

TEST_F(MerxVfTest, AResetNackGivesOnlyTheFilterType) {
  // A refused reset still counts as a success for the caller; what differs is that perm_addr keeps
  // the zeros it was created with.
  driver().nackReset = true;
  driver().filterType = 3;
  EXPECT_EQ(merx_reset_hw(vf_), MERX_SUCCESS);
  EXPECT_EQ(vf_->mac.mc_filter_type, 3);
  EXPECT_TRUE(std::all_of(vf_->mac.perm_addr, vf_->mac.perm_addr + 6,
                          [](UINT8 byte) { return byte == 0; }));
}

TEST_F(MerxVfTest, ASilentPhysicalFunctionFailsTheResetAfterTwoSecondsOfPolls) {
  driver().silent = true;
  const uint64_t start = machine_.clock().Now();
  EXPECT_EQ(merx_reset_hw(vf_), MERX_ERR_MBX);
  const uint64_t elapsed = machine_.clock().Now() - start;
  // 50 ms, the posted write's 2,000 checks 500 us apart, 10 ms, the read's.
  EXPECT_GE(elapsed, 2059000000u);
  EXPECT_LT(elapsed, 2100000000u);
  EXPECT_EQ(vf_->mbx.stats.msgs_tx, 1u);
}

TEST_F(MerxVfTest, AResetIndicationThatNeverClearsFailsWithMinus15) {
  // The indication has to be made sticky before it is raised, or it could clear and let the reset
  // go on. The empty request list then shows that the failure comes before the reset message is
  // sent.
  mailboxes().StickResets(true);
  mailboxes().ResetVf(kVf);
  EXPECT_EQ(merx_reset_hw(vf_), MERX_ERR_RESET_FAILED);
  EXPECT_TRUE(mailboxes().requests().empty());
}

// A reset check that shows the reset for its first resetShownFor calls.
UINT32 resetShownFor = 0;
UINT32 resetChecksMade = 0;
// Stands in for the mailbox's reset check, whose success status means "reset seen". The state is
// global because the operation slot takes a plain function. With resetShownFor at 199, calls 1 to
// 199 show the reset and call 200 does not.
MERX_STATUS ShowResetForAWhile(merx_hw*, UINT16) {
  return resetChecksMade++ < resetShownFor ? MERX_SUCCESS : MERX_ERR_MBX;
}

// The one wait for a VF's reset: 200 checks at most. A reset that clears on
// the last check is over; one that never clears fails the reset.
TEST_F(MerxVfTest, TheResetWaitEndsAtTheCheckThatShowsNoReset) {
  constexpr UINT32 kChecks = 200;
  // The wait answers how many checks showed a reset, so an answer equal to the limit is the
  // failure: 199 shown in 200 checks is a pass, 200 in 200 is not.
  const struct {
    const char* what;
    UINT32 shownFor;
    UINT32 shown;  // what the wait answers
    UINT32 made;
    MERX_STATUS reset;
  } cases[] = {
      {"no reset", 0, 0, 1, MERX_SUCCESS},
      {"clears on the last check", kChecks - 1, kChecks - 1, kChecks, MERX_SUCCESS},
      {"never clears", kChecks + 5, kChecks, kChecks, MERX_ERR_RESET_FAILED},
  };
  const auto check = vf_->mbx.ops.check_for_rst;
  vf_->mbx.ops.check_for_rst = ShowResetForAWhile;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    resetShownFor = c.shownFor;
    resetChecksMade = 0;
    EXPECT_EQ(merx_vf_reset_checks(vf_, kChecks), c.shown);
    EXPECT_EQ(resetChecksMade, c.made);
    // merx_reset_hw does its own wait and must start from zero. In the last case the count would
    // otherwise stand at 200 of 205, so five more checks would show the reset and then it would
    // appear to clear.
    resetChecksMade = 0;
    EXPECT_EQ(merx_reset_hw(vf_), c.reset);
  }
  vf_->mbx.ops.check_for_rst = check;
}

TEST_F(MerxVfTest, AResetInProgressIsWaitedFor) {
  // The function-level reset bit of the VF's control register.
  EXPECT_EQ(HwxWriteMacRegister32(port_, 0x300 + 4 * kVf, MERX_CTRL_RST), HWX_STATUS_SUCCESS);
  // Bit 5 (0x20) proves that a reset is really indicated before the VF starts; otherwise the test
  // would pass without any waiting.
  EXPECT_EQ(registers().Peek(0x600), 1u << kVf);
  EXPECT_EQ(merx_reset_hw(vf_), MERX_SUCCESS);
  EXPECT_EQ(mailboxes().requests().size(), 1u);
}

TEST_F(MerxVfTest, AnUnexpectedResetReplyIsAnInvalidAddress) {
  driver().silent = true;
  // While the reset's message waits for its acknowledgement, the PF sends
  // another message, which the reset reads as its reply.
  machine_.clock().ScheduleAfter(100000000, [this] {
    // 100 ms falls after the reset's 50 ms delay and inside the write's one-second wait. The
    // message acknowledges type 2 while the reset sent type 1, so it is neither the reset's ack
    // nor its nack.
    mailboxes().PostAsPf(kVf, std::array<UINT32, 4>{0x80000002, 0, 0, 0});
  });
  EXPECT_EQ(merx_reset_hw(vf_), MERX_ERR_INVALID_MAC_ADDR);
}

// The stop and the reset write the VF's own registers only: VF 5's are its
// pool 6's (the PF's queues 24-27) and its per-VF registers; the PF's pool 0
// and VF 0's registers are never touched.
TEST_F(MerxVfTest, StopWritesOnlyTheFunctionsOwnRegisters) {
  // Opening the port and setting up the VF also write registers, so the log is emptied to leave
  // just the stop's writes.
  machine_.log().Clear();
  EXPECT_EQ(merx_stop_adapter(vf_), MERX_SUCCESS);
  EXPECT_TRUE(vf_->adapter_stopped);
  // In order: 0x0E14, queue 24's transmit control 0x6628, its receive control 0x1628, and pool 6's
  // register 0xEA18. One queue each way matches the maximum of 1 in the mac record. The vectors
  // are compared whole, so the order of the writes counts too.
  const std::vector<uint64_t> expected = {0x0E00 + 4 * kVf, 0x6000 + 0x40 * 24 + 0x28,
                                          0x1000 + 0x40 * 24 + 0x28, 0xEA00 + 4 * (kVf + 1)};
  EXPECT_EQ(WrittenOffsets(), expected);
}

TEST_F(MerxVfTest, ResetClearsTheFunctionsOwnFourQueues) {
  machine_.log().Clear();
  EXPECT_EQ(merx_reset_hw(vf_), MERX_SUCCESS);
  std::vector<uint64_t> queues;
  for (const uint64_t offset : WrittenOffsets()) {
    // Each queue's registers span 0x40 bytes, so the division drops the register within the queue:
    // 0x1628 gives 0x628 / 0x40 = 24.
    if (offset >= 0x1000 && offset < 0x2000) queues.push_back((offset - 0x1000) / 0x40);
    if (offset >= 0x6000 && offset < 0x8000) queues.push_back((offset - 0x6000) / 0x40);
    // These are VF 0's control register, pool 0's register and VF 0's counterpart of 0x0E14, the
    // places a write would land if the VF or pool number were left out.
    EXPECT_FALSE(offset == 0x300 || offset == 0xEA00 || offset == 0x0E00) << std::hex << offset;
  }
  EXPECT_EQ(queues.size(), 2 + 4 * 11u);  // the stop's two, then 11 per queue
  for (const uint64_t queue : queues) {
    EXPECT_GE(queue, 24u);
    EXPECT_LE(queue, 27u);
  }
  // Queues 27 and 25 are sampled because the stop touches just queue 24; their values can come
  // only from the reset's pass over all four queues.
  EXPECT_EQ(registers().Peek(0x1000 + 0x40 * 27 + 0x14), 0x402u);
  EXPECT_EQ(registers().Peek(0x6000 + 0x40 * 25 + 0x0C), 0x2A00u);
}

// ---------------------------------------------------------------------------
// Link.

struct LinkCase {
  std::string name;
  bool linkUp;
  UINT32 pfMessage;  // what the PF leaves in the buffer (0: nothing posted)
  UINT32 timeout;
  // True means the link still has to be examined; false means it is already known to be up.
  bool getLinkStatus;
  MERX_STATUS result;
  bool reported;
  bool getLinkStatusAfter;
};

// In each row the reported link is the opposite of getLinkStatusAfter: the check reports up
// exactly when it has nothing left to examine. LinkDown ends at the link itself, before the
// clear-to-send message matters. Without the 0x20000000 bit, a nack gives -1 but an ack gives
// success with the link still reported down. KnownUp reports up although the partner offers no
// speed, because the link is not looked at.
const LinkCase kLinks[] = {
    {"LinkDown", false, 0xA0000001, 2000, true, MERX_SUCCESS, false, true},
    {"ClearToSend", true, 0xA0000001, 2000, true, MERX_SUCCESS, true, false},
    {"ClearToSendWithoutPostedOperations", true, 0xA0000001, 0, true, -1, false, true},
    {"Nack", true, 0x40000005, 2000, true, -1, false, true},
    {"NoClearToSend", true, 0x80000005, 2000, true, MERX_SUCCESS, false, true},
    {"KnownUp", false, 0, 2000, false, MERX_SUCCESS, true, false},
};

class MerxVfLinkTest : public MerxVfTest, public ::testing::WithParamInterface<LinkCase> {
 protected:
  // Left empty so that the test body can call Start with the row's own card configuration; the
  // inherited version would already have built a default card.
  void SetUp() override {}
};

TEST_P(MerxVfLinkTest, TheLinkCheckReportsWhatTheLinkAndThePhysicalFunctionSay) {
  const LinkCase& c = GetParam();
  hwxsim::T312Config config;
  config.role = hwxsim::T312Role::kBackplane;
  if (!c.linkUp) config.link.partnerSpeeds = 0;
  Start(config);
  // Gives the simulated link time to come up before it is checked.
  HwxDelayMilliseconds(20);
  vf_->mbx.timeout = c.timeout;
  vf_->mac.get_link_status = c.getLinkStatus;
  if (c.pfMessage != 0) mailboxes().PostAsPf(kVf, std::array<UINT32, 1>{c.pfMessage});
  merx_link_speed speed = 0;
  // Starts as the opposite of the expected answer, so a check that leaves it unwritten fails.
  bool up = !c.reported;
  EXPECT_EQ(merx_check_link(vf_, &speed, &up, false), c.result);
  EXPECT_EQ(up, c.reported);
  EXPECT_EQ(vf_->mac.get_link_status, c.getLinkStatusAfter);
  // The speed is filled in once the link is seen up, even in the rows that then report it down;
  // LinkDown and KnownUp never get that far.
  if (c.linkUp && c.getLinkStatus) {
    EXPECT_EQ(speed, MERX_LINK_SPEED_10GB_FULL);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, MerxVfLinkTest, ::testing::ValuesIn(kLinks), casenames::ByName());

TEST_F(MerxVfTest, AResetOfThePhysicalFunctionReArmsTheLinkCheck) {
  vf_->mbx.timeout = 2000;
  vf_->mac.get_link_status = false;
  // With get_link_status false the check would report up at once, as in KnownUp. The pending reset
  // must set it again, and as the PF has posted no clear-to-send message the link is then reported
  // down.
  mailboxes().ResetVf(kVf);
  merx_link_speed speed = 0;
  bool up = true;
  EXPECT_EQ(merx_check_link(vf_, &speed, &up, false), MERX_SUCCESS);
  EXPECT_TRUE(vf_->mac.get_link_status);
  EXPECT_FALSE(up);
}

// ---------------------------------------------------------------------------
// The register map.

struct MapCase {
  INT32 vf;
  UINT32 offset;
  UINT32 pf;
};

// VF n's queues and pool registers are those of pool n + 1 (pool 0 is the
// PF's); its own registers (interrupts, mailbox) are VF n's.
const MapCase kMap[] = {
    {3, 0x1098, 0x1498},   // receive queue 2's tail: PF queue 18
    {20, 0x1000, 0xD500},  // receive queue 0's base: PF queue 84
    {5, 0x2058, 0x6658},   // transmit queue 1's tail: PF queue 25
    {7, 0x0050, 0x0050},   // unmapped
    {7, 0x0000, 0x031C},
    {7, 0x0008, 0x0008},
    {7, 0x0010, 0x42A4},
    {7, 0x0048, 0x0048},
    {7, 0x0100, 0x0B1C},
    {7, 0x0104, 0x0C1C},
    {7, 0x0108, 0x0D1C},
    {7, 0x010C, 0x0E1C},
    {7, 0x0110, 0x0F1C},
    {7, 0x0114, 0x4D1C},
    {7, 0x0140, 0x4E1C},
    {7, 0x02FC, 0x4C1C},
    {7, 0x0300, 0xEA20},  // pool 8's
    {7, 0x101C, 0x121C},
    {7, 0x1020, 0x1220},
    {7, 0x1024, 0xD220},
    {7, 0x1034, 0xD21C},
    {7, 0x201C, 0x8320},
    {7, 0x2020, 0x8440},
    {7, 0x2024, 0x8444},
    {7, 0x3190, 0x3190},
    {7, 0x10E8, 0x18E8},
    {7, 0x20FC, 0x68FC},
    {30, 0x10C0, 0xDFC0},  // the last pool's last queue: PF queue 127
    {0, 0x2000, 0x6100},
    {0, 0x0000, 0x0300},
    {2, 0x1100, MERX_VF_REG_NONE},  // queue 4
    {2, 0x2128, MERX_VF_REG_NONE},  // transmit queue 4's control
    // Past the last pool a VF has no queues and no pool registers.
    {31, 0x1000, MERX_VF_REG_NONE},
    {63, 0x10C0, MERX_VF_REG_NONE},
    {31, 0x101C, MERX_VF_REG_NONE},
    {31, 0x0300, MERX_VF_REG_NONE},
    {31, 0x0100, 0x0B7C},
    {64, 0x0008, MERX_VF_REG_NONE},
    {-1, 0x0000, MERX_VF_REG_NONE},
    {-8, 0x0050, MERX_VF_REG_NONE},
};

TEST(MerxVfRegisterMap, TranslatesEachRow) {
  for (const MapCase& c : kMap)
    EXPECT_EQ(merx_virt_get_mac_register_offset(c.offset, c.vf), c.pf)
        << "VF " << c.vf << " offset 0x" << std::hex << c.offset;
}

TEST(MerxVfRegisterMap, TheWholeMailboxBufferReachesTheMailbox) {
  // Each VF has 16 dwords, 0x40 bytes, from 0x13000: VF 9's start at 0x13000 + 9 * 0x40 = 0x13240.
  // A gap in the range would lose part of a long message.
  for (UINT32 dword = 0; dword < 16; ++dword)
    EXPECT_EQ(merx_virt_get_mac_register_offset(0x200 + 4 * dword, 9), 0x13240 + 4 * dword)
        << "dword " << dword;
}

TEST_F(MerxVfTest, TheRegisterAccessRefusesWhatNamesNoRegisterOfTheFunction) {
  UINT32 value = 0;
  // A VF has queues 0 to 3, so receive queue 4 at 0x1100 and transmit queue 4 below translate to
  // no register, and the access returns an error in place of touching another pool's queue.
  EXPECT_EQ(_HwxMerxVirtReadMacRegister32(vf_->back, 0x1100, &value), 0xC86A2006u);
  EXPECT_EQ(_HwxMerxVirtWriteMacRegister32(vf_->back, 0x2128, 1), 0xC86A2006u);
  // Device numbers 16 to 79 stand for VFs 0 to 63; 15 and 80 are the first values outside, giving
  // VF -1 and VF 64. Offsets 0x8 and 0x0 are valid for a real VF, so the refusal is due to the
  // number alone.
  for (const UINT32 device : {15u, 80u}) {
    mbxtest::VirtualFunction& other = Vf(0);
    other.adapter->VirtualAdapter.DeviceNumber = device;
    machine_.log().Clear();
    EXPECT_EQ(_HwxMerxVirtReadMacRegister32(other.adapter.get(), 0x8, &value), 0xC86A2006u);
    EXPECT_EQ(_HwxMerxVirtWriteMacRegister32(other.adapter.get(), 0x0, 1), 0xC86A2006u);
    EXPECT_TRUE(WrittenOffsets().empty());
  }
  // A mapped offset on the same VF still works, so the refusals above belong to the offsets and
  // not to the function.
  EXPECT_EQ(_HwxMerxVirtReadMacRegister32(vf_->back, 0x2FC, &value), HWX_STATUS_SUCCESS);
}

}  // namespace
