// The PF's dispatcher: the version for anyone, the per-VF records in their
// 32 slots, one request per VF, unknown operations, the checks on what a VF
// sends, and the HMC function's completion.
#include "vchnltest.h"

namespace wulk_vchnl_pf {

using testing::HasSubstr;
using wulktest::Reply;
using wulktest::VchnlTest;

using VchnlPf = VchnlTest;

// Messages go straight into the PF's receive handler through ToPf, and the replies it sends are
// collected in replies_. A version request is answered at once and leaves no record, while a VF's
// first function request creates a record and stays pending until CompleteFunction plays the
// command's completion. Until then msg_count is 1 and further requests from that VF are dropped.
// Replies have a 16-byte header with the context at byte 0, the length at 8 and the result at 10;
// errors are 17 bytes in all.
TEST_F(VchnlPf, VersionIsAnsweredForAnyVfWithoutARecord) {
  ASSERT_EQ(ToPf(9, Message(WULK_VCHNL_OP_GET_VER, 17, 0xABCD'0000'0042)), WULK_SUCCESS);
  ASSERT_EQ(replies_.size(), 1u);
  const Reply& reply = replies_[0];
  EXPECT_EQ(reply.vf_id, 9u);
  EXPECT_EQ(reply.bytes.size(), 20u);
  EXPECT_EQ(reply.length(), 20u);
  EXPECT_EQ(reply.context(), 0xABCD'0000'0042u) << "the context comes back unchanged";
  EXPECT_EQ(reply.result(), 0);
  EXPECT_EQ(reply.Get<UINT32>(12), 0u) << "rsvd";
  EXPECT_EQ(reply.Get<UINT32>(16), 0u) << "version 0";
  EXPECT_EQ(Records(), 0u);
}

TEST_F(VchnlPf, ThirtyTwoVfsGetRecordsAndTheThirtyThirdIsOutOfMemory) {
  // VF ids start at 100 so that an id can't be mistaken for a slot number in the checks below.
  for (UINT32 vf = 0; vf < 32; ++vf) ASSERT_EQ(ToPf(100 + vf, Message(1, 17)), WULK_SUCCESS);
  EXPECT_TRUE(replies_.empty()) << "the function index comes from the command's completion";
  for (UINT32 slot = 0; slot < 32; ++slot) {
    const wulk_vfdev* vf_dev = dev_.vf_dev[slot];
    ASSERT_NE(vf_dev, nullptr);
    EXPECT_EQ(vf_dev->vf_id, 100 + slot);
    EXPECT_EQ(vf_dev->iw_vf_idx, slot);
    EXPECT_EQ(vf_dev->msg_count, 1u);
    EXPECT_EQ(vf_dev->pf_dev, &dev_);
    EXPECT_EQ(static_cast<const void*>(vf_dev->hmc_info.hmc_obj),
              static_cast<const void*>(vf_dev + 1))
        << "the object table follows the record";
    // Statistics are ready as soon as the record exists, but the HMC cache waits for the VF's
    // first add request.
    EXPECT_TRUE(vf_dev->stats_initialized);
    EXPECT_FALSE(vf_dev->pf_hmc_initialized);
  }
  // With every slot taken, the refusal travels in the reply, which still carries the caller's
  // context 0x77.
  ToPf(200, Message(1, 17, 0x77));
  ASSERT_EQ(replies_.size(), 1u);
  EXPECT_EQ(replies_[0].vf_id, 200u);
  EXPECT_EQ(replies_[0].bytes.size(), 17u);
  EXPECT_EQ(replies_[0].result(), WULK_ERR_NO_MEMORY);
  EXPECT_EQ(replies_[0].context(), 0x77u);

  // An emptied slot is the first one a new VF takes.
  CompleteFunction(dev_.vf_dev[5], 0, true);
  // A completion with an error frees the record, and slot 5 is then the only empty one.
  EXPECT_EQ(dev_.vf_dev[5], nullptr);
  ToPf(200, Message(1, 17));
  ASSERT_NE(dev_.vf_dev[5], nullptr);
  EXPECT_EQ(dev_.vf_dev[5]->vf_id, 200u);
}

TEST_F(VchnlPf, ABusyVfsRequestIsDroppedAndUnknownCodesEndIdle) {
  // No completion follows, so the VF stays busy for the loop below.
  ToPf(4, Message(WULK_VCHNL_OP_GET_HMC_FCN, 17));
  wulk_vfdev* vf_dev = dev_.vf_dev[0];
  ASSERT_NE(vf_dev, nullptr);
  MarkMessages();
  // The delete carries a full 28-byte message, a 16-byte header and a 12-byte range, so it isn't
  // turned away for its length. Code 5 is unknown, yet it is dropped silently too: the busy check
  // comes before the operation is looked at.
  for (UINT16 code : {UINT16{1}, UINT16{3}, UINT16{4}, UINT16{5}})
    EXPECT_EQ(ToPf(4, code == 3 ? Message(code, 28, 1, Range(0, 0, 1)) : Message(code, 17)),
              WULK_SUCCESS);
  EXPECT_TRUE(replies_.empty());
  EXPECT_THAT(Messages(HWX_DEBUG_MASK_DETAIL),
              HasSubstr("VF4 already has a channel message in progress.\n"));
  EXPECT_EQ(Records(), 1u);

  // The late completion answers the first request with 18 bytes, the header and a 2-byte function
  // index, and makes the VF idle again.
  CompleteFunction(vf_dev, 17);
  ASSERT_EQ(replies_.size(), 1u);
  EXPECT_EQ(replies_[0].bytes.size(), 18u);
  EXPECT_EQ(replies_[0].Get<UINT16>(16), 17u);
  EXPECT_EQ(vf_dev->msg_count, 0u);

  replies_.clear();
  MarkMessages();
  // The same code 5 that was dropped while the VF was busy now gets an error reply.
  ToPf(4, Message(5, 17, 0x55));
  ASSERT_EQ(replies_.size(), 1u);
  EXPECT_EQ(replies_[0].bytes.size(), 17u);
  EXPECT_EQ(replies_[0].result(), WULK_ERR_NOT_IMPLEMENTED);
  EXPECT_EQ(replies_[0].context(), 0x55u);
  EXPECT_EQ(vf_dev->msg_count, 0u) << "the VF is left idle";
  EXPECT_THAT(Messages(HWX_DEBUG_MASK_DETAIL),
              HasSubstr("wulk_vchnl_recv_pf: wulk_vchnl_recv_pf: Invalid OpCode 0x5\n"));

  // A known VF's function request is answered from its record.
  replies_.clear();
  // No completion is needed this time, as the index 17 was kept in the record.
  ToPf(4, Message(WULK_VCHNL_OP_GET_HMC_FCN, 17));
  ASSERT_EQ(replies_.size(), 1u);
  EXPECT_EQ(replies_[0].Get<UINT16>(16), 17u);
  EXPECT_EQ(vf_dev->msg_count, 0u);
}

TEST_F(VchnlPf, RequestsOfAVfWithoutARecordAreNotAnswered) {
  // Only a function request creates a record, so these three codes find none for VF 6 and end
  // without a reply.
  for (UINT16 code : {UINT16{2}, UINT16{3}, UINT16{4}})
    ToPf(6, Message(code, code == 4 ? 296 : 28, 1, Range(1, 0, 1)));
  EXPECT_TRUE(replies_.empty());
  EXPECT_EQ(Records(), 0u);
}

TEST_F(VchnlPf, MalformedMessagesGetAParameterErrorAndNoWork) {
  wulk_vfdev* vf_dev = Record(2, 20);
  ASSERT_NE(vf_dev, nullptr);
  struct Case {
    const char* what;
    std::vector<UINT8> bytes;
    size_t length;
  };
  // The length field says 18 but only 17 bytes are handed over.
  std::vector<UINT8> lying = Message(WULK_VCHNL_OP_GET_HMC_FCN, 18);
  lying.resize(17);
  // A length of 0 hands over the whole vector; any other value cuts the message short. Kind 15 is
  // one past the PBLEs, which are kind 14.
  const std::vector<Case> cases = {
      {"shorter than the header", Message(1, 17), 10},
      {"a range request without its range", Message(2, 16), 0},
      {"longer than the message buffer", Message(4, 528), 0},
      {"a length field that lies", lying, 0},
      {"the length field of a longer message", Message(3, 28, 1, Range(1, 0, 1)), 20},
      {"object kind 15", Message(2, 28, 1, Range(15, 0, 1)), 0},
      {"object kind 15 to delete", Message(3, 28, 1, Range(15, 0, 1)), 0},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.what);
    replies_.clear();
    // This snapshot shows that a refused message never reaches the record's buffer, where deferred
    // work would read it.
    const wulk_vchnl_vf_msg_buffer before = vf_dev->vf_msg_buffer;
    // VF 2 has a record and VF 8 has none, and both must get the same error.
    for (UINT32 vf : {2u, 8u}) EXPECT_EQ(ToPf(vf, each.bytes, each.length), WULK_SUCCESS);
    ASSERT_EQ(replies_.size(), 2u);
    for (const Reply& reply : replies_) {
      EXPECT_EQ(reply.bytes.size(), 17u);
      EXPECT_EQ(reply.result(), WULK_ERR_PARAM);
    }
    EXPECT_EQ(vf_dev->msg_count, 0u);
    EXPECT_EQ(std::memcmp(&before, &vf_dev->vf_msg_buffer, sizeof before), 0) << "nothing copied";
    EXPECT_EQ(Records(), 1u) << "no record for VF 8";
  }
}

TEST_F(VchnlPf, ArgumentsAndAMissingTransportAreRefusedWithoutAResponse) {
  std::vector<UINT8> message = Message(0, 17);
  EXPECT_EQ(wulk_vchnl_recv_pf(nullptr, 0, message.data(), 17), WULK_ERR_PARAM);
  EXPECT_EQ(wulk_vchnl_recv_pf(&dev_, 0, nullptr, 17), WULK_ERR_PARAM);
  EXPECT_EQ(wulk_vchnl_recv_pf(&dev_, 0, message.data(), 0), WULK_ERR_PARAM);
  // The same message is well formed, so the missing send function alone causes this refusal.
  dev_.vchnl_if.vchnl_send = nullptr;
  EXPECT_EQ(wulk_vchnl_recv_pf(&dev_, 0, message.data(), 17), WULK_ERR_NOT_READY);
  EXPECT_TRUE(replies_.empty());
}

TEST_F(VchnlPf, FailedSendsArePrintedOnly) {
  // PfSend still keeps each reply before returning this status, which prints as 0xffffffe5, or
  // -27.
  pf_send_status_ = WULK_ERR_TIMEOUT;
  MarkMessages();
  // The four calls reach three different senders: the version reply, the function reply once the
  // command completes, and the error reply for the unknown code 9.
  ToPf(1, Message(0, 17));
  ToPf(1, Message(1, 17));
  CompleteFunction(dev_.vf_dev[0], 18);
  ToPf(1, Message(9, 17));
  const std::string lines = Messages(HWX_DEBUG_MASK_DETAIL);
  for (const char* line :
       {"vchnl_pf_send_get_ver_resp: vchnl_pf_send_get_ver_resp: virt channel send failed "
        "0xffffffe5\n",
        "vchnl_pf_send_get_hmc_fcn_resp: vchnl_send_get_hmc_fcn_resp: virt channel send failed "
        "0xffffffe5\n",
        "vchnl_pf_send_error_resp: vchnl_send_unsupported_resp: virt channel send failed "
        "0xffffffe5\n"})
    EXPECT_THAT(lines, HasSubstr(line));
  // A VF left busy after a failed send would have its later requests dropped.
  EXPECT_EQ(dev_.vf_dev[0]->msg_count, 0u) << "the request ends all the same";
}

}  // namespace wulk_vchnl_pf
