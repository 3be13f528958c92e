// The VF side over the channel: its initialisation asking for the version
// and its HMC function, the add and delete requests worked through the PF's
// deferred work, the statistics, and the responses it refuses.
#include "vchnltest.h"

namespace wulk_vchnl_vf {

using testing::HasSubstr;
using wulktest::Reply;
using wulktest::VchnlTest;

using VchnlVf = VchnlTest;

// Each VF call runs the whole exchange before it returns: VfSend hands the message to the PF, then
// hook_ plays the deferred work, and the PF's reply enters the VF's receive handler on the way.
// Tests therefore set hook_ before the call, and one that leaves it empty gets no answer to
// requests that need deferred work. The VF takes a reply only while vchnl_req is set and the
// context matches. Results are checked on both sides, in the VF's return value and in the PF's
// record and kept replies.
TEST_F(VchnlVf, InitialisationTakesTheFunctionFromTheCompletion) {
  ASSERT_NE(InitVfWithFunction(0x10021), nullptr);
  EXPECT_EQ(vf_.hmc_fn_id, 0x21) << "the function index's low byte";
  // The version reply comes first with 20 bytes, then the function reply with 18.
  ASSERT_EQ(replies_.size(), 2u);
  EXPECT_EQ(replies_[0].bytes.size(), 20u);
  EXPECT_EQ(replies_[1].bytes.size(), 18u);
  EXPECT_EQ(replies_[1].vf_id, vf_id_);
  EXPECT_EQ(replies_[1].Get<UINT16>(16), 0x21u);
  const wulk_vfdev* vf_dev = dev_.vf_dev[0];
  ASSERT_NE(vf_dev, nullptr);
  EXPECT_EQ(vf_dev->vf_id, vf_id_);
  EXPECT_EQ(vf_dev->pmf_index, 0x21u);
  EXPECT_EQ(vf_dev->msg_count, 0u);
  EXPECT_EQ(vf_.vchnl_req, nullptr) << "nothing in flight after the request";
}

TEST_F(VchnlVf, AFailedFunctionCommandEmptiesTheSlot) {
  // The hook runs after each message. No record exists yet after the version request, so it acts
  // only on the function request.
  hook_ = [this] {
    if (dev_.vf_dev[0] != nullptr) CompleteFunction(dev_.vf_dev[0], 0, true);
  };
  MarkMessages();
  // The PF's completion error travels through the reply's result field and comes back as the
  // status of the whole initialisation.
  EXPECT_EQ(InitVf(), WULK_ERR_CQP_COMPL_ERROR);
  EXPECT_EQ(Records(), 0u) << "the record is freed";
  ASSERT_EQ(replies_.size(), 2u);
  EXPECT_EQ(replies_[1].bytes.size(), 17u);
  EXPECT_EQ(replies_[1].result(), WULK_ERR_CQP_COMPL_ERROR);
  EXPECT_THAT(Messages(HWX_DEBUG_MASK_DETAIL),
              HasSubstr("CQP Completion Error on Get HMC Function.  Maj = 0x8001, "
                        "Minor = 0x0000\n"));
}

TEST_F(VchnlVf, AResponseOutsideARequestOrWithAForeignContextIsDropped) {
  // Initialisation succeeds even without a function reply, and hmc_fn_id stays 0.
  ASSERT_EQ(InitVf(), WULK_SUCCESS) << "the hook never answers the function request";
  ASSERT_NE(dev_.vf_dev[0], nullptr);
  MarkMessages();
  // The PF still counts the request as pending and replies, but the VF's call returned long ago.
  CompleteFunction(dev_.vf_dev[0], 0x22);
  ASSERT_EQ(replies_.size(), 2u) << "the late answer is sent";
  EXPECT_EQ(vf_.hmc_fn_id, 0) << "but no request takes it";
  EXPECT_THAT(Messages(HWX_DEBUG_MASK_DETAIL),
              HasSubstr("wulk_vchnl_recv_vf: response for no request in flight dropped\n"));

  // A response naming some other context while a request is in flight.
  hook_ = [this] {
    // The true version reply has already been taken when the hook runs, and the request is still
    // open. The copy differs in the context's low byte and carries 0x7F as its result, so
    // accepting it would turn the success below into an error.
    Reply forged = replies_.back();
    forged.bytes[0] ^= 0x40;
    forged.bytes[10] = 0x7F;
    wulk_vchnl_recv_vf(&vf_, vf_id_, forged.bytes.data(),
                       static_cast<UINT16>(forged.bytes.size()));
  };
  UINT32 version = 99;
  EXPECT_EQ(wulk_vchnl_vf_get_ver(&vf_, &version), WULK_SUCCESS);
  EXPECT_EQ(version, 0u);
}

TEST_F(VchnlVf, RangesAreWorkedByThePfsCallbacks) {
  wulk_vfdev* vf_dev = InitVfWithFunction(16);
  ASSERT_NE(vf_dev, nullptr);
  struct Case {
    const char* what;
    bool add;
    BOOLEAN initialised;
    wulk_status_code result;
  };
  // The third case marks the cache as initialised although no object counts were ever loaded, so
  // deleting 4 objects goes past the end.
  for (const Case& each : {
           Case{"the first add initialises the cache, whose query buffer never comes", true,
                FALSE, WULK_ERR_NO_MEMORY},
           Case{"a delete before any add", false, FALSE, WULK_SUCCESS},
           Case{"a delete beyond the VF's objects", false, TRUE, WULK_ERR_INVALID_HMC_OBJ_INDEX},
       }) {
    SCOPED_TRACE(each.what);
    // The flag is set for each case because it decides whether the PF's callback tries to
    // initialise the cache, has nothing to delete, or checks the range.
    vf_dev->pf_hmc_initialized = each.initialised;
    // The PF only stores the request and marks the VF busy; the callback does the work and sends
    // the reply.
    hook_ = [&] {
      EXPECT_EQ(vf_dev->msg_count, 1u);
      EXPECT_EQ(vf_dev->vf_msg_buffer.vchnl_msg.iw_op_code, each.add ? 2 : 3);
      (each.add ? pf_add_hmc_obj_callback : pf_del_hmc_obj_callback)(vf_dev);
    };
    replies_.clear();
    MarkMessages();
    const wulk_status_code status =
        each.add ? wulk_vchnl_vf_add_hmc_objs(&vf_, WULK_HMC_IW_CQ, 0, 4)
                 : wulk_vchnl_vf_del_hmc_obj(&vf_, WULK_HMC_IW_CQ, 0, 4);
    EXPECT_EQ(status, each.result);
    ASSERT_EQ(replies_.size(), 1u);
    EXPECT_EQ(replies_[0].bytes.size(), 17u);
    EXPECT_EQ(vf_dev->msg_count, 0u);
    EXPECT_EQ(vf_dev->pf_hmc_initialized, each.initialised) << "a failed first add stays so";
    const std::string lines = Messages(HWX_DEBUG_MASK_DETAIL);
    // The reply is one byte longer than the VF expects. The mismatch is only printed, and the
    // result still reaches the caller.
    EXPECT_THAT(lines, HasSubstr("wulk_vchnl_recv_vf: error length on response, Got 17, "
                                 "expected 16\n"));
    if (each.initialised) {
      EXPECT_THAT(lines, HasSubstr("WULK_VCHNL_OP_DEL_HMC_OBJ_RANGE.  Delete 4 type 1 objects\n"));
    }
  }
}

TEST_F(VchnlVf, StatisticsComeFromTheVfsRecordUnderThePfsLock) {
  wulk_vfdev* vf_dev = InitVfWithFunction(16);
  ASSERT_NE(vf_dev, nullptr);
  // The values are put straight into the record, so the test needs no counters from the engine.
  vf_dev->dev_pestat.hw_stats.stat_value_64[WULK_HW_STAT_INDEX_RDMAVINV] = 0x1234;
  vf_dev->dev_pestat.hw_stats.stat_value_32[WULK_HW_STAT_INDEX_TCPRTXSEG] = 77;
  replies_.clear();
  MarkMessages();
  wulk_dev_hw_stats stats{};
  ASSERT_EQ(wulk_vchnl_vf_get_pe_stats(&vf_, &stats), WULK_SUCCESS);
  ASSERT_EQ(replies_.size(), 1u);
  // 296 bytes are the 16-byte header and 280 bytes of statistics, the data size the VF prints
  // below.
  EXPECT_EQ(replies_[0].bytes.size(), 296u);
  EXPECT_EQ(replies_[0].length(), 296u);
  EXPECT_EQ(std::memcmp(&stats, &vf_dev->dev_pestat.hw_stats, sizeof stats), 0)
      << "the record's totals, as they lie";
  EXPECT_EQ(stats.stat_value_64[WULK_HW_STAT_INDEX_RDMAVINV], 0x1234u);
  EXPECT_EQ(stats.stat_value_32[WULK_HW_STAT_INDEX_TCPRTXSEG], 77u);
  EXPECT_EQ(vf_dev->msg_count, 0u);
  EXPECT_THAT(Messages(HWX_DEBUG_MASK_DETAIL),
              HasSubstr("wulk_vchnl_recv_vf: Got response, data size 280\n"));
}

TEST_F(VchnlVf, RequestsWithoutATransportOrWithAFailedSend) {
  wulk_sc_dev lone{};
  UINT32 version = 5;
  UINT16 function = 5;
  wulk_dev_hw_stats stats{};
  // A zeroed device has no send function, so each request is refused before anything is built or
  // sent.
  EXPECT_EQ(wulk_vchnl_vf_get_ver(&lone, &version), WULK_ERR_NOT_READY);
  EXPECT_EQ(wulk_vchnl_vf_get_hmc_fcn(&lone, &function), WULK_ERR_NOT_READY);
  EXPECT_EQ(wulk_vchnl_vf_add_hmc_objs(&lone, WULK_HMC_IW_QP, 0, 1), WULK_ERR_NOT_READY);
  EXPECT_EQ(wulk_vchnl_vf_del_hmc_obj(&lone, WULK_HMC_IW_QP, 0, 1), WULK_ERR_NOT_READY);
  EXPECT_EQ(wulk_vchnl_vf_get_pe_stats(&lone, &stats), WULK_ERR_NOT_READY);
  EXPECT_EQ(wulk_vchnl_vf_get_ver(nullptr, &version), WULK_ERR_PARAM);
  // Neither refusal wrote to the output, which still holds its starting value.
  EXPECT_EQ(version, 5u);

  ASSERT_EQ(InitVf(), WULK_SUCCESS);
  // VfSend returns this before calling the PF, so the failure comes from the transport alone.
  vf_send_status_ = WULK_ERR_TIMEOUT;
  MarkMessages();
  EXPECT_EQ(wulk_vchnl_vf_get_hmc_fcn(&vf_, &function), WULK_ERR_TIMEOUT);
  const std::string lines = Messages(HWX_DEBUG_MASK_DETAIL);
  EXPECT_THAT(lines, HasSubstr("WULK_VCHNL_OP_GET_HMC_FCN: virt channel send failed 0xffffffe5\n"));
  EXPECT_THAT(lines, HasSubstr("wulk_vchnl_vf_get_hmc_fcn Send message failed 0xffffffe5\n"));
  // The failed request is closed as well, so a reply that turned up later would find nothing in
  // flight.
  EXPECT_EQ(vf_.vchnl_req, nullptr);
}

TEST_F(VchnlVf, TheMessageCarriesTheRangeAndTheRequestsLength) {
  ASSERT_EQ(InitVf(), WULK_SUCCESS);
  std::vector<UINT8> sent;
  // The bytes are copied while the request is still open. No PF callback runs here, so the add
  // itself is never worked, and its status is not checked.
  hook_ = [&] {
    const UINT8* bytes = reinterpret_cast<const UINT8*>(&vf_.vchnl_vf_msg_buf);
    sent.assign(bytes, bytes + 28);
  };
  wulk_vchnl_vf_add_hmc_objs(&vf_, WULK_HMC_IW_PBLE, 0x01020304, 0x0A0B0C0D);
  // The operation code 2 sits at byte 0 and the length 28 at byte 4, both little-endian. Bytes 8
  // to 15 hold the context, which the VF picks itself, so they are not compared.
  const std::vector<UINT8> expected = {2, 0, 0, 0, 28, 0, 0, 0};
  ASSERT_EQ(sent.size(), 28u);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), sent.begin()));
  // The range starts at byte 16: kind 14 for PBLEs, two reserved bytes, then start and count.
  // 0x01020304 lies in memory as 4, 3, 2, 1, so a swapped field or byte order would show.
  const std::vector<UINT8> range = {14, 0, 0, 0, 4, 3, 2, 1, 0x0D, 0x0C, 0x0B, 0x0A};
  EXPECT_TRUE(std::equal(range.begin(), range.end(), sent.begin() + 16));
}

}  // namespace wulk_vchnl_vf
