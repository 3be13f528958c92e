// The switch-host mailboxes against the simulated card: a physical function
// and its virtual function talking through the shared words, a test-side
// driver of raw headers for the malformed cases, and the card's switch
// manager answering a physical function.
#include <map>
#include <memory>
#include <vector>

#include "../brask_adapter/brasktest.h"
#include "hwxsim/machine.h"
#include "module6/brask_binding.h"
#include "module6/brask_mbx.h"
#include "module6/brask_regs.h"
#include "module6/brask_tlv.h"

namespace {

using brasktest::BraskTest;

constexpr UINT32 kVfHeaderAtPf = BRASK_PF_VF_MBX_MEM + 8;  // VF 0's header word as the PF sees it
constexpr UINT32 kPfVfHeader = BRASK_PF_VF_MBX_MEM;
constexpr UINT16 kTestId = 0x20;

// Messages each mailbox delivered, by mailbox.
std::map<const brask_mbx_info*, std::vector<std::vector<UINT32>>> delivered;

BRASK_STATUS Keep(brask_hw*, UINT32** results, brask_mbx_info* mbx) {
  const UINT32* msg = results[0];
  delivered[mbx].emplace_back(msg, msg + brask_tlv_dwords(*msg));
  return BRASK_SUCCESS;
}
UINT32 lportMap = 0;
BRASK_STATUS KeepMap(brask_hw*, UINT32** results, brask_mbx_info*) {
  return brask_tlv_attr_get_value(results[1], &lportMap, 4);
}
constexpr brask_msg_data kKeepTable[] = {
    {kTestId, nullptr, Keep},
    {0x0100, brask_lport_map_msg_attr, KeepMap},
    {BRASK_TLV_ID_LAST, nullptr, brask_tlv_msg_error},
};

// A test message of n structure words, each word telling n and its place.
std::vector<UINT32> TestMessage(UINT32 n, UINT32 tag) {
  std::vector<UINT32> words(n);
  for (UINT32 word = 0; word < n; ++word) words[word] = tag << 16 | n << 8 | word;
  std::vector<UINT32> msg(2 + n);
  brask_tlv_msg_init(msg.data(), kTestId);
  brask_tlv_attr_put_le_struct(msg.data(), 0, words.data(), n * 4);
  return msg;
}

// The CRC bit by bit: polynomial 0x5935 taken least significant bit first.
UINT16 BitwiseCrc(const std::vector<UINT8>& bytes, UINT16 crc) {
  for (const UINT8 byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xAC9A : crc >> 1;
  }
  return crc;
}

class BraskMbxTest : public BraskTest {
 protected:
  void SetUpCard(bool withManager = true, bool fpga = false) {
    hwxsim::SwitchHostConfig config = brasktest::WithFunctions(
        {{}, {.device = HWX_SWITCH_HOST_VF_DEVICE_ID}});
    config.fpga = fpga;
    if (withManager) config.switchManager = hwxsim::SwitchManagerSettings{.glortMap = 0xFF005000};
    Build(config);
    pf_ = &Shared(Open(0));
    vf_ = &Shared(Open(1));
    pfvf_ = std::make_unique<brask_mbx_info>();
    ASSERT_EQ(brask_pfvf_mbx_init(pf_, pfvf_.get(), brask_iov_msg_data_pf, 0), BRASK_SUCCESS);
    delivered.clear();
  }
  // Steps both PF-VF sides in turn; every step must succeed.
  void Pump(int rounds) {
    for (int round = 0; round < rounds; ++round) {
      ASSERT_EQ(pfvf_->ops.process(pf_, pfvf_.get()), BRASK_SUCCESS) << "round " << round;
      ASSERT_EQ(vf_->mbx.ops.process(vf_, &vf_->mbx), BRASK_SUCCESS) << "round " << round;
    }
  }
  // Connects the PF's mailbox of VF 0 and the VF's, both keeping what they get.
  void ConnectPfVf() {
    SetUpCard(false);
    ASSERT_EQ(brask_mbx_register_handlers(pfvf_.get(), kKeepTable), BRASK_SUCCESS);
    ASSERT_EQ(vf_->mbx.ops.register_handlers(&vf_->mbx, kKeepTable), BRASK_SUCCESS);
    ASSERT_EQ(pfvf_->ops.connect(pf_, pfvf_.get()), BRASK_SUCCESS);
    ASSERT_EQ(vf_->mbx.ops.connect(vf_, &vf_->mbx), BRASK_SUCCESS);
    Pump(2);
    ASSERT_EQ(pfvf_->state, BRASK_STATE_OPEN);
    ASSERT_EQ(vf_->mbx.state, BRASK_STATE_OPEN);
  }
  // Connects the PF's switch-manager mailbox to the card's agent.
  void ConnectManager() {
    ASSERT_EQ(brask_mbx_register_handlers(&pf_->mbx, kKeepTable), BRASK_SUCCESS);
    ASSERT_EQ(pf_->mbx.ops.connect(pf_, &pf_->mbx), BRASK_SUCCESS);
    for (int step = 0; step < 4 && pf_->mbx.state != BRASK_STATE_OPEN; ++step)
      ASSERT_EQ(pf_->mbx.ops.process(pf_, &pf_->mbx), BRASK_SUCCESS);
    ASSERT_EQ(pf_->mbx.state, BRASK_STATE_OPEN);
  }
  hwxsim::SwitchManagerAgent& Agent() { return *model_->switchManager(0); }

  brask_hw* pf_ = nullptr;
  brask_hw* vf_ = nullptr;
  std::unique_ptr<brask_mbx_info> pfvf_;
};

TEST(BraskMbxCrc, TableFollowsTheBitwiseRule) {
  for (const UINT32 word : {0x00000000u, 0x12345678u, 0xFFFFFFFFu, 0x8000000Du}) {
    const std::vector<UINT8> bytes = {static_cast<UINT8>(word), static_cast<UINT8>(word >> 8),
                                      static_cast<UINT8>(word >> 16), static_cast<UINT8>(word >> 24)};
    EXPECT_EQ(brask_crc_16b(&word, 0xFFFF, 2), BitwiseCrc(bytes, 0xFFFF)) << std::hex << word;
    EXPECT_EQ(brask_crc_16b(&word, 0x1234, 1), BitwiseCrc({bytes[0], bytes[1]}, 0x1234));
  }
}

TEST(BraskMbxIndexes, NeverZeroNorAllOnes) {
  brask_mbx_info pfvf{};
  pfvf.mbmem_len = 8;
  brask_mbx_info sm{};
  sm.mbmem_len = 512;
  struct Case {
    brask_mbx_info* mbx;
    UINT16 index, len, added, subtracted;
  } cases[] = {
      {&pfvf, 5, 1, 6, 4},   {&pfvf, 14, 1, 1, 13}, {&pfvf, 13, 2, 1, 11},
      {&pfvf, 1, 1, 2, 14},  {&pfvf, 7, 7, 14, 14}, {&sm, 511, 1, 1, 510},
      {&sm, 500, 20, 9, 480}, {&sm, 5, 10, 15, 506},
  };
  for (const Case& c : cases) {
    c.mbx->tail = c.index;
    c.mbx->head = c.index;
    EXPECT_EQ(brask_mbx_tail_add(c.mbx, c.len), c.added) << c.index << "+" << c.len;
    EXPECT_EQ(brask_mbx_head_add(c.mbx, c.len), c.added);
    EXPECT_EQ(brask_mbx_tail_sub(c.mbx, c.len), c.subtracted) << c.index << "-" << c.len;
    EXPECT_EQ(brask_mbx_head_sub(c.mbx, c.len), c.subtracted);
    EXPECT_EQ(brask_mbx_index_len(c.mbx, c.index, c.added), c.len);
  }
}

TEST_F(BraskMbxTest, SetUpRefusesAbsentMailboxes) {
  SetUpCard(false);
  brask_mbx_info mbx{};
  EXPECT_EQ(brask_pfvf_mbx_init(pf_, &mbx, brask_iov_msg_data_pf, 64), BRASK_MBX_NOT_AVAILABLE);
  EXPECT_EQ(brask_pfvf_mbx_init(pf_, &mbx, brask_iov_msg_data_pf, 63), BRASK_SUCCESS);
  EXPECT_EQ(mbx.mbx_reg, 0x1883Fu);
  EXPECT_EQ(mbx.mbmem_reg, 0x183F0u);
  const brask_msg_data unordered[] = {{2, nullptr, Keep}, {1, nullptr, Keep}, {BRASK_TLV_ID_LAST, nullptr, Keep}};
  EXPECT_EQ(brask_pfvf_mbx_init(vf_, &mbx, unordered, 0), BRASK_STATUS_BAD_PARAMETER);
  EXPECT_EQ(brask_sm_mbx_init(pf_, &mbx, unordered), BRASK_STATUS_BAD_PARAMETER);
  brask_mbx_info closed{};
  ASSERT_EQ(brask_pfvf_mbx_init(pf_, &closed, brask_iov_msg_data_pf, 0), BRASK_SUCCESS);
  UINT32 msg[1] = {0x10020};
  EXPECT_EQ(closed.ops.enqueue_tx(pf_, &closed, msg), BRASK_MBX_NOT_AVAILABLE);
  EXPECT_EQ(closed.ops.connect(pf_, &closed), BRASK_SUCCESS);
  EXPECT_EQ(closed.ops.connect(pf_, &closed), BRASK_MBX_BUSY);
}

// Raw headers of a peer that does not follow the rules, read by the PF side
// of VF 0's mailbox while it connects.
TEST_F(BraskMbxTest, MalformedPeerHeadersAreAnsweredWithErrors) {
  SetUpCard(false);
  const auto withCrc = [](UINT32 hdr) { return hdr | UINT32{brask_crc_16b(&hdr, 0xFFFF, 1)} << 16; };
  struct Case {
    const char* name;
    UINT32 header;
    BRASK_STATUS status;
    bool errorHeader;
  } cases[] = {
      {"connect size 6", 12 | 1 << 8 | 6u << 16, BRASK_MBX_BAD_SIZE, true},
      {"connect size 100", 12 | 1 << 8 | 100u << 16, BRASK_MBX_BAD_SIZE, true},
      {"reserved bit 12", 8 | 1 << 4 | 1 << 8 | 1 << 12, BRASK_MBX_RESERVED_SET, true},
      {"CRC off by one bit", withCrc(8 | 1 << 4 | 1 << 8) ^ 0x10000, BRASK_MBX_BAD_CRC, true},
      {"unknown type", 5 | 1 << 8, BRASK_MBX_BAD_TYPE, true},
      {"data head 0", 8 | 1 << 4, BRASK_MBX_BAD_HEAD, true},
      {"data head 15", 8 | 1 << 4 | 15 << 8, BRASK_MBX_BAD_HEAD, true},
      {"error with a tail", 14 | 1 << 4 | 1 << 8, BRASK_MBX_BAD_TAIL, true},
      {"valid data", withCrc(8 | 1 << 4 | 1 << 8), BRASK_SUCCESS, false},
      {"connect size 127", 12 | 1 << 8 | 127u << 16, BRASK_SUCCESS, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(brask_pfvf_mbx_init(pf_, pfvf_.get(), brask_iov_msg_data_pf, 0), BRASK_SUCCESS);
    ASSERT_EQ(brask_mbx_connect(pf_, pfvf_.get()), BRASK_SUCCESS);
    brask_write_reg(pf_, kVfHeaderAtPf, c.header);
    EXPECT_EQ(brask_mbx_process(pf_, pfvf_.get()), c.status);
    const UINT32 answer = brask_read_reg(pf_, kPfVfHeader);
    if (c.errorHeader) {
      EXPECT_EQ(answer & 0xF, 14u);
      EXPECT_EQ(static_cast<INT16>(answer >> 16), c.status);
    } else {
      EXPECT_NE(answer & 0xF, 14u);
      EXPECT_EQ(pfvf_->state, BRASK_STATE_OPEN);
    }
  }
}

TEST_F(BraskMbxTest, OversizedMessagesAreRefused) {
  SetUpCard(false);
  ASSERT_EQ(brask_mbx_connect(pf_, pfvf_.get()), BRASK_SUCCESS);
  // Longer than the transmit FIFO, or than the peer takes: counted, not queued.
  for (const UINT32 words : {513u, 200u}) {
    std::vector<UINT32> msg(words);
    msg[0] = 0x10020 | (words - 1) * 4 << 20;
    const UINT64 busy = pfvf_->tx_busy;
    EXPECT_EQ(pfvf_->ops.enqueue_tx(pf_, pfvf_.get(), msg.data()), BRASK_SUCCESS);
    EXPECT_EQ(pfvf_->tx_busy, busy + 1);
    EXPECT_TRUE(brask_mbx_tx_complete(pfvf_.get()));
    EXPECT_EQ(pfvf_->timeout, 2000u);
  }
  // A peer offering the start of a 200-word message.
  const UINT32 words[3] = {0x10020 | 199u * 4 << 20, 0, 0};
  UINT32 hdr = 8 | 4 << 4 | 1 << 8;
  const UINT16 seed = brask_crc_16b(words, 0xFFFF, 6);
  hdr |= UINT32{brask_crc_16b(&hdr, seed, 1)} << 16;
  // Data words go after the header's index 1: slots 2 to 4.
  for (UINT32 word = 0; word < 3; ++word) brask_write_reg(pf_, kVfHeaderAtPf + 2 + word, words[word]);
  brask_write_reg(pf_, kVfHeaderAtPf, hdr);
  EXPECT_EQ(brask_mbx_process(pf_, pfvf_.get()), BRASK_MBX_BAD_SIZE);
}

TEST_F(BraskMbxTest, DisconnectWaitsForThePeerOnlyWhileConnected) {
  SetUpCard(false);
  for (const auto& [timeout, reads] : {std::pair{0u, 1u}, std::pair{2000u, 27u}}) {
    SCOPED_TRACE(timeout);
    ASSERT_EQ(brask_pfvf_mbx_init(pf_, pfvf_.get(), brask_iov_msg_data_pf, 0), BRASK_SUCCESS);
    ASSERT_EQ(brask_mbx_connect(pf_, pfvf_.get()), BRASK_SUCCESS);
    // A peer that keeps offering nothing: the PF side never sees it go.
    UINT32 data = 8 | 1 << 4 | 1 << 8;
    data |= UINT32{brask_crc_16b(&data, 0xFFFF, 1)} << 16;
    brask_write_reg(pf_, kVfHeaderAtPf, data);
    pfvf_->timeout = timeout;
    const size_t before = ReadsOf(0, kVfHeaderAtPf * 4);
    pfvf_->ops.disconnect(pf_, pfvf_.get());
    EXPECT_EQ(ReadsOf(0, kVfHeaderAtPf * 4) - before, reads);
    EXPECT_EQ(pfvf_->state, BRASK_STATE_CLOSED);
    EXPECT_EQ(brask_read_reg(pf_, kPfVfHeader), 0u);
  }
}

// PF and VF connect, send 50 messages each way of 1 to 20 words (the longer
// ones over several 7-word steps, CRC-checked both ways), run the self-test
// and disconnect.
TEST_F(BraskMbxTest, PfAndVfConverse) {
  ConnectPfVf();
  if (HasFatalFailure()) return;
  std::vector<std::vector<UINT32>> fromPf, fromVf;
  for (UINT32 n = 0; n < 50; ++n) {
    fromPf.push_back(TestMessage(1 + n % 20, 1));
    fromVf.push_back(TestMessage(1 + (n * 7) % 20, 2));
    ASSERT_EQ(pfvf_->ops.enqueue_tx(pf_, pfvf_.get(), fromPf.back().data()), BRASK_SUCCESS);
    ASSERT_EQ(vf_->mbx.ops.enqueue_tx(vf_, &vf_->mbx, fromVf.back().data()), BRASK_SUCCESS);
    Pump(1);
  }
  for (int round = 0; round < 400 && !(brask_mbx_tx_complete(pfvf_.get()) && brask_mbx_tx_complete(&vf_->mbx)); ++round)
    Pump(1);
  Pump(2);
  EXPECT_EQ(delivered[&vf_->mbx], fromPf);
  EXPECT_EQ(delivered[pfvf_.get()], fromVf);
  EXPECT_EQ(pfvf_->tx_messages, 50u);
  EXPECT_EQ(vf_->mbx.rx_messages, 50u);
  EXPECT_EQ(pfvf_->tx_busy + vf_->mbx.tx_busy + pfvf_->rx_parse_err + vf_->mbx.rx_parse_err, 0u);
  EXPECT_GT(pfvf_->tx_mbmem_pulled, pfvf_->tx_dwords - 1);

  // The self-test with the family's own tables: the answer lands in the VF.
  ASSERT_EQ(brask_mbx_register_handlers(pfvf_.get(), brask_iov_msg_data_pf), BRASK_SUCCESS);
  ASSERT_EQ(vf_->mbx.ops.register_handlers(&vf_->mbx, brask_msg_data_vf), BRASK_SUCCESS);
  UINT32 test[BRASK_TEST_MSG_MAX_DWORDS];
  brask_tlv_msg_test_create(test, 0xFFFFFFFE);
  vf_->mbx.test_result = 1;
  ASSERT_EQ(vf_->mbx.ops.enqueue_tx(vf_, &vf_->mbx, test), BRASK_SUCCESS);
  Pump(30);
  EXPECT_EQ(vf_->mbx.test_result, BRASK_SUCCESS);

  pfvf_->ops.disconnect(pf_, pfvf_.get());
  EXPECT_EQ(pfvf_->state, BRASK_STATE_CLOSED);
  EXPECT_TRUE(brask_mbx_tx_complete(pfvf_.get()));
}

// Back-to-back messages of the longest size the VF takes: the VF's 128-word
// receive FIFO fills before the first ends, so it takes only part of one
// offer. The offer's CRC covers every offered word, the taken and the rest.
TEST_F(BraskMbxTest, PartlyTakenOffersPassTheCrc) {
  ConnectPfVf();
  if (HasFatalFailure()) return;
  std::vector<std::vector<UINT32>> sent = {TestMessage(125, 1), TestMessage(125, 2), TestMessage(3, 3)};
  ASSERT_EQ(sent[0].size(), vf_->mbx.max_size);
  for (auto& msg : sent) ASSERT_EQ(pfvf_->ops.enqueue_tx(pf_, pfvf_.get(), msg.data()), BRASK_SUCCESS);
  // After a round the PF's offer and the VF's take are both still on record.
  UINT64 partialTakes = 0;
  for (int round = 0; round < 100 && !brask_mbx_tx_complete(pfvf_.get()); ++round) {
    Pump(1);
    if (vf_->mbx.head_len < pfvf_->tail_len) ++partialTakes;
  }
  Pump(2);
  EXPECT_GT(partialTakes, 0u);
  EXPECT_EQ(delivered[&vf_->mbx], sent);
  EXPECT_EQ(vf_->mbx.state, BRASK_STATE_OPEN);
  EXPECT_EQ(pfvf_->tx_dropped + vf_->mbx.rx_parse_err, 0u);
}

TEST_F(BraskMbxTest, PfGetsItsMapFromTheSwitchManager) {
  SetUpCard();
  ConnectManager();
  UINT32 request[1];
  brask_tlv_msg_init(request, 0x0100);
  lportMap = 0;
  ASSERT_EQ(pf_->mbx.ops.enqueue_tx(pf_, &pf_->mbx, request), BRASK_SUCCESS);
  for (int step = 0; step < 4 && lportMap == 0; ++step) pf_->mbx.ops.process(pf_, &pf_->mbx);
  EXPECT_EQ(lportMap, 0xFF005000u);
  ASSERT_EQ(Agent().taken().size(), 1u);
  EXPECT_EQ(Agent().taken()[0], std::vector<UINT32>{0x10100});
  EXPECT_EQ(machine_.log().Select(hwxsim::OperationKind("mailbox-message")).size(), 1u);

  // What the switch manager sends on its own arrives as well.
  std::vector<UINT32> pvid = TestMessage(3, 9);
  Agent().Send(pvid);
  pf_->mbx.ops.process(pf_, &pf_->mbx);
  ASSERT_EQ(delivered[&pf_->mbx].size(), 1u);
  EXPECT_EQ(delivered[&pf_->mbx][0], pvid);
}

TEST_F(BraskMbxTest, SwitchManagerFaults) {
  struct Case {
    const char* name;
    hwxsim::SwitchManagerFault fault;
    BRASK_STATUS status;
    brask_mbx_state state;
  } cases[] = {
      {"reset request", hwxsim::SwitchManagerFault::kResetRequest, BRASK_STATUS_RESET_REQUESTED, BRASK_STATE_CONNECT},
      {"error", hwxsim::SwitchManagerFault::kError, BRASK_SUCCESS, BRASK_STATE_CONNECT},
      {"bad head", hwxsim::SwitchManagerFault::kBadHead, BRASK_MBX_BAD_HEAD, BRASK_STATE_CONNECT},
      {"bad tail", hwxsim::SwitchManagerFault::kBadTail, BRASK_MBX_BAD_TAIL, BRASK_STATE_CONNECT},
      {"oversize", hwxsim::SwitchManagerFault::kOversize, BRASK_MBX_BAD_SIZE, BRASK_STATE_CONNECT},
  };
  SetUpCard();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pf_->mbx.ops.disconnect(pf_, &pf_->mbx);
    ConnectManager();
    model_->SetSwitchManagerFault(c.fault, true);
    Agent().Send(TestMessage(2, 3));
    EXPECT_EQ(pf_->mbx.ops.process(pf_, &pf_->mbx), c.status);
    EXPECT_EQ(pf_->mbx.state, c.state);
    model_->SetSwitchManagerFault(c.fault, false);
  }
}

// A switch manager that falls silent: the first enqueue that finds no room
// waits out its attempts, later ones do not wait.
TEST_F(BraskMbxTest, SilentManagerStopsTheWaiting) {
  SetUpCard();
  ConnectManager();
  model_->SetSwitchManagerFault(hwxsim::SwitchManagerFault::kSilent, true);
  const std::vector<UINT32> msg = TestMessage(100, 1);
  for (int fill = 0; fill < 5; ++fill) ASSERT_EQ(pf_->mbx.ops.enqueue_tx(pf_, &pf_->mbx, msg.data()), BRASK_SUCCESS);
  EXPECT_EQ(pf_->mbx.tx_busy, 0u);
  pf_->mbx.timeout = 10;  // attempts, each a step that copies the whole offer again
  const uint64_t start = machine_.clock().Now();
  ASSERT_EQ(pf_->mbx.ops.enqueue_tx(pf_, &pf_->mbx, msg.data()), BRASK_SUCCESS);
  EXPECT_EQ(pf_->mbx.tx_busy, 1u);
  EXPECT_EQ(pf_->mbx.timeout, 0u);
  EXPECT_GE(machine_.clock().Now() - start, 10u * 500 * 1000);
  const uint64_t later = machine_.clock().Now();
  ASSERT_EQ(pf_->mbx.ops.enqueue_tx(pf_, &pf_->mbx, msg.data()), BRASK_SUCCESS);
  EXPECT_EQ(pf_->mbx.tx_busy, 2u);
  EXPECT_LT(machine_.clock().Now() - later, 500u * 1000);
}

// Without a switch manager an FPGA card's mailbox acknowledges itself.
TEST_F(BraskMbxTest, FpgaConnectReadsBackItsOwnAcknowledgement) {
  SetUpCard(false, true);
  ASSERT_EQ(pf_->mbx.ops.connect(pf_, &pf_->mbx), BRASK_SUCCESS);
  const UINT32 ack = brask_read_reg(pf_, BRASK_SM_MBX_MEM ^ BRASK_SM_MBX_MEM_LEN);
  EXPECT_EQ((ack >> 16) & 0xFFF, pf_->mbx.tail);
  EXPECT_EQ(WritesTo(0, 0, BRASK_SM_MBX_CTRL * 4) >= 2, true);
  for (int step = 0; step < 3; ++step) pf_->mbx.ops.process(pf_, &pf_->mbx);
  EXPECT_EQ(pf_->mbx.state, BRASK_STATE_OPEN);
}

}  // namespace
