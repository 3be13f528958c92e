// The 100G control queues' shared code on the simulated card: bring-up and
// its failures, the send ring's checks, buffers and return codes, events,
// resume and idle, and the descriptor dump.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <vector>

#include "fenutest.h"
#include "module7/fenu_binding.h"
#include "module7/fenu_common.h"
#include "module7/fenu_controlq.h"

namespace fenu_ring {

using fenutest::FenuTest;
using fenutest::kMillisecond;
using fenutest::kToolFlags;
using hwxsim::AdminDescriptor;
using hwxsim::AdminEvent;
using ::testing::HasSubstr;
using namespace hwxsim::fpga100g;

// Calls the shared control-queue functions directly and checks them from three sides: the ring
// indices and memory in the queue structure, the queue registers, and the commands the simulated
// firmware saw. Tests of bring-up open the adapter with zero flags, which leaves the queue down
// for them to start; the others open with kToolFlags and find it running. Faults are keyed to an
// opcode, either the one defined here or 0x0001, the version command that bring-up sends. Index
// checks count on the ring's 32 entries and on the entry that opening has already used.
constexpr UINT16 kUnanswered = 0x0002;  // an opcode the tests make hang or fail
constexpr UINT32 kDetail = 0x40;

// The commands the card's PF 0 was sent, by opcode.
size_t Sent(hwxsim::Fpga100gModel& model, UINT16 opcode) {
  size_t count = 0;
  for (const auto& command : model.adminQueue(0).commands())
    count += command.descriptor.opcode() == opcode;
  return count;
}

// A bring-up that fails part-way could release one part of a ring and keep another, so the count
// and each pointer are checked on their own.
void ExpectNoRing(const fenu_ctl_q_ring& ring) {
  EXPECT_EQ(ring.count, 0);
  EXPECT_EQ(ring.desc_buf.va, nullptr);
  EXPECT_EQ(ring.dma_head, nullptr);
  EXPECT_EQ(ring.cmd_buf, nullptr);
}

// Sends a command without a buffer or details, so the return status is all the caller learns. The
// default fill must come first, because the descriptor starts uninitialised.
fenu_status_code SendDirect(fenu_hw& hw, UINT16 opcode) {
  fenu_aq_desc desc;
  fenu_fill_default_direct_cmd_desc(&desc, opcode);
  return fenu_aq_send_command(&hw, &desc, nullptr, 0, nullptr);
}

TEST_F(FenuTest, BringUpProgramsBothRingsAndChecksTheFirmware) {
  Build();
  HWX_ADAPTER_HANDLE handle = Open(0);
  ASSERT_NE(handle, nullptr);
  fenu_hw& shared = hw(handle);
  ASSERT_EQ(fenu_init_all_controlq(&shared), FENU_SUCCESS);
  const fenu_ctl_q_info& aq = shared.adminq;
  EXPECT_EQ(aq.sq_cmd_timeout, 250u);
  EXPECT_EQ(aq.sq.len_ena_mask, 0x80000000u);
  EXPECT_EQ(aq.sq.head_mask, 0u);
  EXPECT_EQ(aq.rq.head_mask, 0x3FFu);
  // The enable bit 0x80000000 together with the depth 0x20, 32 entries.
  EXPECT_EQ(Peek(kAdminQueue.sendLength), 0x80000020u);
  EXPECT_EQ(Peek(kAdminQueue.receiveLength), 0x80000020u);
  // The tail is the index of the last entry, one below the depth of 32.
  EXPECT_EQ(Peek(kAdminQueue.receiveTail), 31u) << "every receive entry given to the firmware";
  EXPECT_EQ(Peek(kAdminQueue.sendBaseLow), static_cast<UINT32>(aq.sq.desc_buf.pa));
  EXPECT_EQ(aq.sq.desc_buf.pa % 4096, 0u);
  const auto* posted = static_cast<const fenu_aq_desc*>(aq.rq.desc_buf.va);
  // Entry 7 stands in for the rest of the ring.
  EXPECT_EQ(posted[7].flags, 0x1200) << "pre-armed with a large buffer";
  EXPECT_EQ(posted[7].datalen, 4096);
  // The two address halves, joined, must give the physical address of the buffer with the same
  // index; otherwise an event's data would land in a buffer that is not read for that entry.
  EXPECT_EQ(UINT64{posted[7].params.addr_high} << 32 | posted[7].params.addr_low,
            aq.rq.r.rq_bi[7].pa);
  EXPECT_EQ(Sent(*model_, 0x0001), 1u);
  EXPECT_TRUE(fenu_check_asq_alive(&shared));
  // An unserved queue type and a second start are both refused, and the running queue must still
  // shut down normally afterwards.
  EXPECT_EQ(fenu_init_controlq(&shared, FENU_CTL_Q_SBIO), FENU_ERR_PARAM);
  EXPECT_EQ(fenu_init_sq(&shared, &shared.adminq), FENU_ERR_NOT_READY) << "running already";
  EXPECT_EQ(fenu_shutdown_all_controlq(&shared), FENU_SUCCESS);
  ExpectNoRing(aq.sq);
  ExpectNoRing(aq.rq);
  EXPECT_EQ(Peek(kAdminQueue.sendLength), 0u);
  // A ring can no more be stopped twice than started twice.
  EXPECT_EQ(fenu_shutdown_sq(&shared, &shared.adminq), FENU_ERR_NOT_READY);
}

// Whatever stops the bring-up, both rings' memory must be gone afterwards. The forced case is the
// counterpart: it accepts the same API major 1 that is refused otherwise, owns its rings and so
// needs an ordinary shutdown.
TEST_F(FenuTest, AFailedBringUpLeavesNoRingMemory) {
  const struct {
    const char* name;
    std::function<void(hwxsim::Fpga100gModel&)> fault;
    UINT8 api_major;
    bool force;
    fenu_status_code status;
  } cases[] = {
      {"ten time-outs", [](hwxsim::Fpga100gModel& m) { m.adminQueueFaults().NeverComplete(1); },
       0, false, FENU_ERR_AQ_TIMEOUT},
      {"the base does not read back", [](hwxsim::Fpga100gModel& m) { m.MismatchBaseReadback(true); },
       0, false, FENU_ERR_AQ_ERROR},
      {"API major 1", [](hwxsim::Fpga100gModel&) {}, 1, false, FENU_ERR_FW_API_VERSION},
      {"API major 1 forced", [](hwxsim::Fpga100gModel&) {}, 1, true, FENU_SUCCESS},
      {"the version fails", [](hwxsim::Fpga100gModel& m) { m.adminQueueFaults().Fail(1, 5); },
       0, false, FENU_ERR_AQ_ERROR},
  };
  // The API major belongs to a card's configuration and some faults stay switched on, hence one
  // card per case.
  std::vector<hwxsim::Fpga100gConfig> cards;
  for (const auto& test : cases) cards.push_back({.firmware = {.apiMajor = test.api_major}});
  BuildCards(cards);
  for (size_t card = 0; card < std::size(cases); ++card) {
    const auto& test = cases[card];
    SCOPED_TRACE(test.name);
    Select(card);
    // Setting the fault before opening is fine, because opening with zero flags leaves the queue
    // alone; the bring-up below is the first to meet it.
    test.fault(*model_);
    HWX_ADAPTER_HANDLE handle = Open(0);
    ASSERT_NE(handle, nullptr);
    fenu_hw& shared = hw(handle);
    // Written in every case, so the table and not the opening decides whether the version check
    // can be overruled.
    shared.jx_force_init = test.force;
    const uint64_t start = Now();
    EXPECT_EQ(fenu_init_all_controlq(&shared), test.status);
    if (test.status == FENU_SUCCESS) {
      EXPECT_EQ(fenu_shutdown_all_controlq(&shared), FENU_SUCCESS);
      continue;
    }
    ExpectNoRing(shared.adminq.sq);
    ExpectNoRing(shared.adminq.rq);
    // Only a time-out is retried to this extent: ten version commands, each try taking 360 ms,
    // make at least 3600 ms. The 250 ms in it is the sq_cmd_timeout checked in the bring-up test.
    if (test.status == FENU_ERR_AQ_TIMEOUT) {
      EXPECT_EQ(Sent(*model_, 0x0001), 10u);
      EXPECT_GE(Now() - start, 10 * 360 * kMillisecond) << "10 + 250 + 100 ms a try";
    }
  }
}

TEST_F(FenuTest, TheSendRingHoldsThirtyOneCommandsOutstanding) {
  Build();
  HWX_ADAPTER_HANDLE handle = Open(kToolFlags);
  ASSERT_NE(handle, nullptr);
  fenu_hw& shared = hw(handle);
  // Given without a count, the fault holds for each command of this opcode, as the loop needs.
  model_->adminQueueFaults().NeverComplete(kUnanswered);
  for (int command = 0; command < 31; ++command)
    ASSERT_EQ(SendDirect(shared, kUnanswered), FENU_ERR_AQ_TIMEOUT) << command;
  // Opening used entry 0, so the loop began at entry 1, and 31 commands later the index is 32,
  // which wraps to 0.
  EXPECT_EQ(shared.adminq.sq.next_to_use, 0) << "wrapped";
  EXPECT_EQ(shared.adminq.sq.next_to_clean, 1);
  // With next_to_use at 0 and next_to_clean at 1, entry 0 is the only one left. Using it would
  // make the indices equal, which is how an empty ring looks, so the ring already counts as full.
  EXPECT_EQ(SendDirect(shared, kUnanswered), FENU_ERR_AQ_FULL);
  // No command was finished, so a clean-up has nothing to give back.
  EXPECT_EQ(fenu_clean_sq(&shared, &shared.adminq), 0);
}

// 0x0100 has a low byte of 0 and counts as success although the code is not zero; 0x0105 has a low
// byte of 5 and is reported as FENU_AQ_RC_EIO. The caller still gets the full 16 bits in the
// descriptor.
TEST_F(FenuTest, OnlyTheLowByteOfTheReturnCodeIsAnError) {
  const struct {
    UINT16 retval;
    fenu_status_code status;
    fenu_admin_queue_err last;
  } cases[] = {
      {0x0100, FENU_SUCCESS, FENU_AQ_RC_OK},
      {0x0105, FENU_ERR_AQ_ERROR, FENU_AQ_RC_EIO},
      {0x000C, FENU_ERR_AQ_ERROR, FENU_AQ_RC_EBUSY},
  };
  Build();
  HWX_ADAPTER_HANDLE handle = Open(kToolFlags);
  ASSERT_NE(handle, nullptr);
  fenu_hw& shared = hw(handle);
  for (const auto& test : cases) {
    SCOPED_TRACE(test.retval);
    model_->adminQueueFaults().Fail(kUnanswered, test.retval, 1);
    fenu_aq_desc written_back{};
    fenu_sq_cmd_details details{};
    // With wb_desc set, the answer is delivered twice: into this copy and over the caller's
    // descriptor.
    details.wb_desc = &written_back;
    fenu_aq_desc desc;
    fenu_fill_default_direct_cmd_desc(&desc, kUnanswered);
    // The answer overwrites the whole descriptor, so the cookie has to survive the round trip for
    // a caller to match it.
    desc.cookie_low = 0x1234;
    EXPECT_EQ(fenu_aq_send_command(&shared, &desc, nullptr, 0, &details), test.status);
    EXPECT_EQ(shared.adminq.sq_last_status, test.last);
    EXPECT_EQ(desc.retval, test.retval) << "written back over the caller's";
    EXPECT_EQ(desc.cookie_low, 0x1234u);
    EXPECT_EQ(written_back.retval, test.retval);
  }
}

TEST_F(FenuTest, BuffersCarryTheirFlagsAndAreCheckedBeforeTheRing) {
  Build();
  HWX_ADAPTER_HANDLE handle = Open(kToolFlags);
  ASSERT_NE(handle, nullptr);
  fenu_hw& shared = hw(handle);
  // One byte more than the largest size allowed, so that 4097 comes with real memory behind it and
  // the size alone is at fault.
  std::vector<UINT8> buffer(4097, 0x5A);
  // The table sits on both sides of each limit: 512 bytes go without the large-buffer bit 0x0200,
  // 513 with it, and 4096 is the most accepted. A buffer without a size and a size without a
  // buffer are refused alike.
  const struct {
    UINT32 size;
    bool with_buffer;
    fenu_status_code status;
    UINT16 flags;  // of the descriptor the firmware saw
  } cases[] = {
      {512, true, FENU_SUCCESS, 0x3000}, {513, true, FENU_SUCCESS, 0x3200},
      {4096, true, FENU_SUCCESS, 0x3200}, {4097, true, FENU_ERR_PARAM, 0},
      {0, true, FENU_ERR_PARAM, 0},       {16, false, FENU_ERR_PARAM, 0},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.size);
    // Compared after the call, because a refused command must not reach the firmware.
    const size_t before = model_->adminQueue(0).commands().size();
    fenu_aq_desc desc;
    fenu_fill_default_direct_cmd_desc(&desc, kUnanswered);
    EXPECT_EQ(fenu_aq_send_command(&shared, &desc, test.with_buffer ? buffer.data() : nullptr,
                                   static_cast<UINT16>(test.size), nullptr),
              test.status);
    const auto& commands = model_->adminQueue(0).commands();
    if (test.status != FENU_SUCCESS) {
      EXPECT_EQ(commands.size(), before) << "the ring is not touched";
      continue;
    }
    ASSERT_EQ(commands.size(), before + 1);
    // The mask also covers bit 0x0400, which has to be clear in the accepted cases.
    EXPECT_EQ(commands.back().descriptor.flags() & 0x3600, test.flags);
    EXPECT_EQ(commands.back().descriptor.datalen(), test.size);
  }
  fenu_aq_desc desc;
  fenu_fill_default_direct_cmd_desc(&desc, kUnanswered);
  // fenu_aq_send_command refuses this size itself, so the ring's own limit shows only when the
  // function below it is called directly, and it answers with a different status.
  EXPECT_EQ(fenu_sq_send_command(&shared, &shared.adminq, &desc, buffer.data(), 4097, nullptr),
            FENU_ERR_INVALID_SIZE)
      << "beyond the ring's buffers";
}

TEST_F(FenuTest, EventsAreTakenOneAtATimeAndTheEntryReArmed) {
  Build();
  HWX_ADAPTER_HANDLE handle = Open(kToolFlags);
  ASSERT_NE(handle, nullptr);
  fenu_hw& shared = hw(handle);
  fenu_ctl_q_info& aq = shared.adminq;
  // Zeroed, so there is no message buffer until one is set further down.
  fenu_rq_event_info event{};
  UINT16 pending = 7;
  EXPECT_EQ(fenu_clean_rq_element(&shared, &aq, &event, &pending), FENU_ERR_AQ_NO_WORK);
  EXPECT_EQ(pending, 0);

  model_->PostEvent(AdminEvent{.opcode = 0x0700, .data = {1, 2, 3, 4, 5}});
  model_->PostEvent(AdminEvent{.opcode = 0x0701, .retval = 0x0E, .data = {9, 8}});
  model_->PostEvent(AdminEvent{.opcode = 0x0702, .data = {6}});
  Advance(kMillisecond);
  // No buffer: the event is consumed all the same.
  EXPECT_EQ(fenu_clean_rq_element(&shared, &aq, &event, &pending), FENU_SUCCESS);
  EXPECT_EQ(event.desc.opcode, 0x0700);
  // datalen reports the event's five bytes although none was copied; msg_len counts the bytes
  // delivered.
  EXPECT_EQ(event.desc.datalen, 5);
  EXPECT_EQ(event.msg_len, 0);
  EXPECT_EQ(pending, 2);
  const auto* ring = static_cast<const fenu_aq_desc*>(aq.rq.desc_buf.va);
  EXPECT_EQ(ring[0].flags, 0x1200) << "re-armed";
  EXPECT_EQ(ring[0].datalen, 4096);
  // Entry 0 goes back to the firmware, which moves the tail from 31 round to 0.
  EXPECT_EQ(Peek(kAdminQueue.receiveTail), 0u);
  // An error event is delivered and its entry recycled too.
  UINT8 message[4] = {};
  event.msg_buf = message;
  event.buf_len = sizeof message;
  EXPECT_EQ(fenu_clean_rq_element(&shared, &aq, &event, &pending), FENU_ERR_AQ_ERROR);
  EXPECT_EQ(event.desc.opcode, 0x0701);
  // The return status says only that the event failed; its code 0x0E is kept here.
  EXPECT_EQ(aq.rq_last_status, FENU_AQ_RC_EINVAL);
  // The event is shorter than the four-byte buffer, so its own length counts.
  EXPECT_EQ(event.msg_len, 2);
  EXPECT_EQ(message[1], 8);
  // A size of zero with the pointer still set must not hold the event back either.
  event.buf_len = 0;
  EXPECT_EQ(fenu_clean_rq_element(&shared, &aq, &event, &pending), FENU_SUCCESS);
  EXPECT_EQ(event.desc.opcode, 0x0702);
  EXPECT_EQ(pending, 0);
  // Three entries consumed, the failed event's among them.
  EXPECT_EQ(aq.rq.next_to_clean, 3);
}

TEST_F(FenuTest, IdleStopsTheQueueAndResumeBringsItBack) {
  Build();
  HWX_ADAPTER_HANDLE handle = Open(kToolFlags);
  ASSERT_NE(handle, nullptr);
  fenu_hw& shared = hw(handle);
  fenu_idle_aq(&shared, &shared.adminq);
  // Zeroing the length register also takes away the enable bit, and both liveness checks then
  // answer no.
  EXPECT_EQ(Peek(kAdminQueue.sendLength), 0u);
  EXPECT_FALSE(fenu_check_sq_alive(&shared, &shared.adminq));
  EXPECT_FALSE(fenu_check_asq_alive(&shared));
  EXPECT_EQ(fenu_resume_aq(&shared, &shared.adminq), FENU_SUCCESS);
  EXPECT_TRUE(fenu_check_sq_alive(&shared, &shared.adminq));
  // Opening had moved the index on; a resumed ring starts again from its first entry.
  EXPECT_EQ(shared.adminq.sq.next_to_use, 0);
  // A command that is answered shows the ring works, beyond what the registers say. The null
  // result pointer is allowed.
  EXPECT_EQ(fenu_aq_get_fw_version(&shared, nullptr), FENU_SUCCESS);
}

TEST_F(FenuTest, AHeadOutsideTheRingStopsSendAndCleanUp) {
  Build();
  HWX_ADAPTER_HANDLE handle = Open(kToolFlags);
  ASSERT_NE(handle, nullptr);
  fenu_hw& shared = hw(handle);
  model_->OverrunSendHead(true);
  // The shared code answers a head outside the ring with this status; at the device API the same
  // fault appears as a failed send.
  EXPECT_EQ(SendDirect(shared, 0x0001), FENU_ERR_AQ_EMPTY);
  // The clean-up does not walk after a head it can never meet.
  EXPECT_EQ(HwxClearSendAdminQ(handle), HWX_STATUS_SUCCESS);
  // Nothing is resumed or initialised in between: once the head reads properly, the same ring
  // carries on.
  model_->OverrunSendHead(false);
  EXPECT_EQ(SendDirect(shared, 0x0001), FENU_SUCCESS);
}

TEST_F(FenuTest, TheDescriptorDumpShowsItsFieldsAndBuffer) {
  Build();
  HWX_ADAPTER_HANDLE handle = Open(kToolFlags);
  ASSERT_NE(handle, nullptr);
  fenu_hw& shared = hw(handle);
  HwxEnableDebugPrint(kDetail);
  MarkMessages();
  // In order: flags, opcode, datalen, retval, the cookie's high and low halves, then the four
  // parameters. The values differ, so a field printed in the wrong place shows.
  fenu_aq_desc desc{0x1000, 0x0107, 20, 0x0100, 0xAABBCCDD, 0x11223344, {1, 2, 3, 4}};
  UINT8 bytes[20];
  // Each byte holds its own offset, which makes the order in the dump readable.
  for (UINT8 i = 0; i < sizeof bytes; ++i) bytes[i] = i;
  fenu_debug_cq(&shared, FENU_DBG_AQ_COMMAND, &desc, bytes, sizeof bytes);
  // Twenty bytes fill one row of sixteen and four places of the next, which is padded with zeros
  // to full width.
  EXPECT_EQ(Messages(kDetail),
            "CQ CMD: opcode 0x0107, flags 0x1000, datalen 0x0014, retval 0x0100\n"
            "\tcookie (h,l) 0xAABBCCDD 0x11223344\n"
            "\tparam (0,1)  0x00000001 0x00000002\n"
            "\taddr (h,l)   0x00000003 0x00000004\n"
            "CQ CMD Buffer:\n"
            "0x000  00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F \n"
            "0x010  10 11 12 13 00 00 00 00 00 00 00 00 00 00 00 00 \n");
  // Groups of 2, 4 and 8 bytes print as little-endian numbers, so bytes 00 01 appear as 0100. A
  // group of 3 falls back to single bytes.
  const struct {
    UINT32 group;
    const char* row;
  } groups[] = {
      {2, "0x000  0100 0302 0504 0706 0908 0B0A 0D0C 0F0E \n"},
      {4, "0x000  03020100 07060504 0B0A0908 0F0E0D0C \n"},
      {8, "0x000  0706050403020100 0F0E0D0C0B0A0908 \n"},
      {3, "0x000  00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F \n"},
  };
  for (const auto& test : groups) {
    MarkMessages();
    fenu_debug_array(&shared, FENU_DBG_AQ_COMMAND, test.group, bytes, 16);
    EXPECT_EQ(Messages(kDetail), test.row) << test.group;
  }
  MarkMessages();
  // Printing itself stays enabled, so the silence comes from this adapter's mask alone.
  shared.debug_mask = 0;
  fenu_debug_cq(&shared, FENU_DBG_AQ_COMMAND, &desc, bytes, sizeof bytes);
  EXPECT_EQ(Messages(kDetail), "") << "an area outside the debug mask prints nothing";
}

}  // namespace fenu_ring
