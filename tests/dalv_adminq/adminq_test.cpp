// The 40G admin-queue transport on a simulated card: bring-up, the send
// engine and its options, reclaiming, receiving, resume and shutdown.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "dalvcardtest.h"
#include "hwx/hwxdebug.h"
#include "module5/dalv_adminq.h"
#include "module5/dalv_common.h"
#include "module5/dalv_nvm.h"
#include "module5/dalv_osdep.h"
#include "module5/dalv_regs.h"

namespace {

using dalvtest::DalvCardTest;
using hwxsim::AdminCommandRecord;

// Each test builds a simulated card, copies its hardware record into hw_ and drives the shared
// code's admin-queue calls on that copy. Results are checked on three sides: the returned status,
// the ring state in hw_.aq, and the card's own registers and command log. A ring count of 0 stands
// for a queue that is down, so failed bring-ups and shutdowns are judged by it. Faults set on the
// model shape the firmware's answers, and some steps need the virtual clock moved before the
// firmware acts. Tests that copy hw_ still share one card, so each copy's queue must be down
// before the next comes up.
constexpr uint64_t kMillisecond = 1'000'000;
// A command the firmware answers OK with its parameters unchanged.
constexpr UINT16 kPlainOpcode = 0x0302;

class DalvAdminqTest : public DalvCardTest {
 protected:
  // The card must be built before its record is copied. A failed ASSERT leaves only this helper,
  // so the calling test would run on.
  void Start(const hwxsim::T401Config& config = {}) {
    Build(config);
    hw_ = Record();
    // The shadow RAM's size, as the shared code's set-up finds it.
    ASSERT_EQ(dalv_init_nvm(&hw_), DALV_SUCCESS);
  }
  // The card's queues up through the shared code.
  void Up(const hwxsim::T401Config& config = {}) {
    Start(config);
    ASSERT_EQ(dalv_init_adminq(&hw_), DALV_SUCCESS);
  }
  // The commands of an opcode the PF's queue (or the tools queue) took.
  size_t Count(UINT16 opcode, bool tools = false) {
    // The log covers the queue's whole life, bring-up included. A caller interested in one step
    // takes the difference of two counts.
    const auto& commands =
        (tools ? model().toolsQueue() : model().adminQueue(0)).commands();
    return std::count_if(commands.begin(), commands.end(), [&](const AdminCommandRecord& c) {
      return c.descriptor.opcode() == opcode;
    });
  }
  // The descriptor is local, so the firmware's written-back copy is lost on return. Tests that
  // need it pass wb_desc in the details or call the send function themselves.
  dalv_status_code SendPlain(dalv_asq_cmd_details* details = nullptr, void* buffer = nullptr,
                             UINT16 size = 0) {
    dalv_aq_desc desc;
    dalv_fill_default_direct_cmd_desc(&desc, kPlainOpcode);
    return dalv_asq_send_command(&hw_, &desc, buffer, size, details);
  }

  dalv_hw hw_{};
};

TEST_F(DalvAdminqTest, BringUpReadsTheVersionsAndReleasesTheNvm) {
  Up();
  EXPECT_EQ(hw_.aq.asq.count, 32);
  EXPECT_EQ(hw_.aq.arq.count, 32);
  EXPECT_EQ(hw_.aq.asq_cmd_timeout, 250u);
  EXPECT_EQ(hw_.aq.fw_maj_ver, 4);
  EXPECT_EQ(hw_.aq.fw_min_ver, 40);
  EXPECT_EQ(hw_.aq.api_maj_ver, 1);
  EXPECT_EQ(hw_.aq.api_min_ver, 5);
  EXPECT_EQ(hw_.nvm.version, 0x4040);
  EXPECT_EQ(hw_.nvm.eereltag, 0x80000001u);
  // The length register carries the entry count in its low bits and the enable bit at the top.
  EXPECT_EQ(Peek(0x80200), 32u | 0x80000000u);
  EXPECT_EQ(Peek(0x80280), 32u | 0x80000000u);
  // Every receive descriptor is handed to firmware.
  EXPECT_EQ(Peek(0x80480), 31u);
  const auto& commands = model().adminQueue(0).commands();
  ASSERT_FALSE(commands.empty());
  // Bring-up must end with the release, otherwise the NVM would stay held after the version reads.
  EXPECT_EQ(commands.back().descriptor.opcode(), 0x0009);
  EXPECT_EQ(commands.back().descriptor.Param(0, 2), 1u);
  // A second bring-up of a live send queue is refused and does no harm to it: the shutdown after
  // it still succeeds.
  EXPECT_EQ(dalv_init_asq(&hw_), DALV_ERR_NOT_READY);
  EXPECT_EQ(dalv_shutdown_adminq(&hw_), DALV_SUCCESS);
}

TEST_F(DalvAdminqTest, RegisterSetFollowsTheMacTypeAndTheToolsFlag) {
  struct Case {
    dalv_mac_type type;
    BOOLEAN tools;
    UINT32 asq_len;
    UINT32 arq_tail;
  };
  // On the PF the tools flag moves the registers up by 0x40, as from 0x80200 to 0x80240. On a VF
  // the flag makes no difference: both VF cases expect 0x6800 and 0x7000.
  for (const Case& c : {Case{DALV_MAC_T401, FALSE, 0x80200, 0x80480},
                        Case{DALV_MAC_T404, TRUE, 0x80240, 0x804C0},
                        Case{DALV_MAC_VF, TRUE, 0x6800, 0x7000},
                        Case{DALV_MAC_T404_VF, FALSE, 0x6800, 0x7000}}) {
    dalv_hw hw{};
    hw.mac.type = c.type;
    hw.aq_dbg_ena = c.tools;
    dalv_adminq_init_regs(&hw);
    EXPECT_EQ(hw.aq.asq.len, c.asq_len) << c.type;
    EXPECT_EQ(hw.aq.arq.tail, c.arq_tail) << c.type;
  }
}

TEST_F(DalvAdminqTest, BringUpRefusesMissingSizesAndAStuckBase) {
  Start();
  for (UINT16 dalv_adminq_info::*size :
       {&dalv_adminq_info::num_arq_entries, &dalv_adminq_info::num_asq_entries,
        &dalv_adminq_info::arq_buf_size, &dalv_adminq_info::asq_buf_size}) {
    // A fresh copy for each pass keeps the other three sizes valid, so the refusal can only come
    // from the one set to 0.
    dalv_hw hw = hw_;
    hw.aq.*size = 0;
    EXPECT_EQ(dalv_init_adminq(&hw), DALV_ERR_CONFIG);
  }
  // A send queue base that reads back otherwise: -53, nothing left up.
  model().SetStuckBits({.offset = 0x80000, .mask = 0xFFFFFFFF, .value = 0});
  // With all 32 bits stuck at 0 the base reads back as 0 whatever was written, which is how
  // bring-up notices that the card did not take it.
  EXPECT_EQ(dalv_init_adminq(&hw_), DALV_ERR_ADMIN_QUEUE_ERROR);
  EXPECT_EQ(hw_.aq.asq.count, 0);
  EXPECT_EQ(hw_.aq.arq.count, 0);
  model().ClearStuckBits();
  // The same hw_ is used again on purpose: it comes up only if the failed attempt left nothing
  // behind that blocks another.
  EXPECT_EQ(dalv_init_adminq(&hw_), DALV_SUCCESS);
  EXPECT_EQ(dalv_shutdown_adminq(&hw_), DALV_SUCCESS);
}

TEST_F(DalvAdminqTest, TenVersionTimeOutsGiveUpWithBothQueuesDown) {
  Start();
  // Without a count the fault stays for every 0x0001, so no retry can succeed.
  model().adminQueueFaults().NeverComplete(0x0001);
  EXPECT_EQ(dalv_init_adminq(&hw_), DALV_ERR_ADMIN_QUEUE_TIMEOUT);
  // The version command is sent afresh after each time-out, and the limit of ten keeps silent
  // firmware from holding bring-up for ever.
  EXPECT_EQ(Count(0x0001), 10u);
  EXPECT_EQ(hw_.aq.asq.count, 0);
  EXPECT_EQ(hw_.aq.arq.count, 0);
  EXPECT_EQ(Peek(0x80200), 0u);
}

TEST_F(DalvAdminqTest, ApiVersionsAreCheckedAndTheOldReportRead) {
  Start();
  struct Case {
    std::array<UINT16, 4> versions;  // firmware major, minor, API major, minor
    BOOLEAN force;
    dalv_status_code status;
    UINT16 api_minor;
  };
  // API major 2 is refused unless jx_force_init is set. The last three cases all report API 1.1:
  // firmware 4.2 and 5.0 are taken as 1.2, while 4.1 keeps 1.1.
  for (const Case& c : {Case{{4, 40, 2, 0}, FALSE, DALV_ERR_FIRMWARE_API_VERSION, 0},
                        Case{{4, 40, 2, 0}, TRUE, DALV_SUCCESS, 0},
                        Case{{4, 2, 1, 1}, FALSE, DALV_SUCCESS, 2},
                        Case{{4, 1, 1, 1}, FALSE, DALV_SUCCESS, 1},
                        Case{{5, 0, 1, 1}, FALSE, DALV_SUCCESS, 2}}) {
    std::array<uint8_t, 16> params{};
    for (size_t i = 0; i < 4; ++i) {
      // The four versions lie little-endian from byte 8 on. Firmware minor 40, at i = 1, puts 40
      // in byte 10 and 0 in byte 11.
      params[8 + 2 * i] = static_cast<uint8_t>(c.versions[i]);
      params[9 + 2 * i] = static_cast<uint8_t>(c.versions[i] >> 8);
    }
    firmware().Script(0x0001, {.params = params, .count = 1});
    dalv_hw hw = hw_;
    hw.jx_force_init = c.force;
    EXPECT_EQ(dalv_init_adminq(&hw), c.status) << c.versions[0] << "." << c.versions[1];
    if (c.status == DALV_SUCCESS) {
      EXPECT_EQ(hw.aq.api_min_ver, c.api_minor);
      // Only a successful case needs this; a refused bring-up has already taken both queues down,
      // as the other branch checks.
      dalv_shutdown_adminq(&hw);
    } else {
      EXPECT_EQ(hw.aq.asq.count, 0);
      EXPECT_EQ(hw.aq.arq.count, 0);
    }
  }
}

TEST_F(DalvAdminqTest, SendRefusesBeforeAnythingGoesOnTheRing) {
  Start();
  EXPECT_EQ(SendPlain(), DALV_ERR_QUEUE_EMPTY);  // queue down
  ASSERT_EQ(dalv_init_adminq(&hw_), DALV_SUCCESS);
  // Both marks are compared at the end, to show that no refused send reached the firmware or used
  // up a ring entry.
  const size_t before = model().adminQueue(0).commands().size();
  const UINT16 next = hw_.aq.asq.next_to_use;
  // Too large a size fails even without a buffer.
  EXPECT_EQ(SendPlain(nullptr, nullptr, 4097), DALV_ERR_INVALID_SIZE);
  // Postpone leaves the tail unwritten, so a send that waits for its answer would wait for a
  // command the firmware was never told about. It is therefore accepted only together with async.
  dalv_asq_cmd_details postpone_only{};
  postpone_only.postpone = TRUE;
  EXPECT_EQ(SendPlain(&postpone_only), DALV_ERR_PARAM);
  // The ring's indexes run from 0 to 31, so a head of 32 is the first impossible value.
  model().SetStuckBits({.offset = 0x80300, .mask = 0xFFFFFFFF, .value = 32});
  EXPECT_EQ(SendPlain(), DALV_ERR_QUEUE_EMPTY);  // head overrun
  // A head beyond the ring reclaims nothing instead of looping for ever.
  EXPECT_EQ(dalv_clean_asq(&hw_), 30);
  EXPECT_EQ(hw_.aq.asq.next_to_clean, next - 1);
  model().ClearStuckBits();
  EXPECT_EQ(hw_.aq.asq.next_to_use, next);
  EXPECT_EQ(model().adminQueue(0).commands().size(), before);
  dalv_shutdown_adminq(&hw_);
}

TEST_F(DalvAdminqTest, ReturnCodesSetTheStatusByTheirLowByte) {
  Up();
  HwxEnableDebugPrint(HWX_DEBUG_MASK_DETAIL);
  struct Case {
    UINT16 retval;
    dalv_status_code status;
    dalv_admin_queue_err last;
  };
  // Only the low byte decides. 0x0100 has a low byte of 0 and succeeds, 0x000C gives 12 (EBUSY)
  // and 0x010E gives 14 (EINVAL). The descriptor still returns all 16 bits.
  for (const Case& c : {Case{0x0100, DALV_SUCCESS, DALV_AQ_RC_OK},
                        Case{0x000C, DALV_ERR_ADMIN_QUEUE_ERROR, DALV_AQ_RC_EBUSY},
                        Case{0x010E, DALV_ERR_ADMIN_QUEUE_ERROR, DALV_AQ_RC_EINVAL}}) {
    model().adminQueueFaults().Fail(kPlainOpcode, c.retval, 1);
    MarkMessages();
    dalv_aq_desc desc;
    dalv_fill_default_direct_cmd_desc(&desc, kPlainOpcode);
    EXPECT_EQ(dalv_asq_send_command(&hw_, &desc, nullptr, 0, nullptr), c.status) << c.retval;
    EXPECT_EQ(hw_.aq.asq_last_status, c.last);
    EXPECT_EQ(desc.retval, c.retval);
    // The number is printed without padding, so 0x000C is expected as 0xC. The line appears for
    // 0x0100 too, although that send returns success.
    const std::string line = "AQTX: Command completed with error 0x" +
                             (std::ostringstream() << std::uppercase << std::hex << c.retval).str();
    EXPECT_NE(Messages(HWX_DEBUG_MASK_DETAIL).find(line), std::string::npos);
  }
  dalv_shutdown_adminq(&hw_);
}

TEST_F(DalvAdminqTest, ThirtyOneCommandsFillTheRingUntilTheHeadMoves) {
  Up();
  dalv_asq_cmd_details held{};
  held.async = TRUE;
  held.postpone = TRUE;  // the tail is never written: firmware takes none
  // Async is needed as well, so that no send waits for an answer. 31 is the 32 entries less the
  // one kept empty.
  for (int i = 0; i < 31; ++i) ASSERT_EQ(SendPlain(&held), DALV_SUCCESS) << i;
  EXPECT_EQ(SendPlain(&held), DALV_ERR_ADMIN_QUEUE_FULL);
  // Firmware takes them once the tail moves; the ring frees up.
  HwxWriteRegister32(hw_.hw_addr + hw_.aq.asq.tail, hw_.aq.asq.next_to_use);
  // The simulated firmware works in virtual time, so without this step the ring would still be
  // full.
  machine_.clock().Advance(10 * kMillisecond);
  EXPECT_EQ(SendPlain(), DALV_SUCCESS);
  // The 31 held commands and the last one make 32; the send refused on the full ring never reached
  // the firmware.
  EXPECT_EQ(Count(kPlainOpcode), 32u);
  dalv_shutdown_adminq(&hw_);
}

TEST_F(DalvAdminqTest, AnUnfinishedAsyncCommandReturnsSuccess) {
  Up();
  model().adminQueueFaults().Delay(kPlainOpcode, 5 * kMillisecond);
  dalv_asq_cmd_details async{};
  async.async = TRUE;
  dalv_aq_desc wb{};
  // The copy is made even when the firmware has not finished, so a caller must look at the low two
  // flag bits before trusting the return value in it.
  async.wb_desc = &wb;
  EXPECT_EQ(SendPlain(&async), DALV_SUCCESS);
  EXPECT_EQ(hw_.aq.asq_last_status, DALV_AQ_RC_OK);
  EXPECT_EQ(wb.opcode, kPlainOpcode);
  EXPECT_EQ(wb.flags & 0x0003, 0);  // not written back yet
  dalv_shutdown_adminq(&hw_);
}

TEST_F(DalvAdminqTest, OptionsReachTheRingAndTheCallbackRunsOnReclaim) {
  Up();
  // The callback is a plain function pointer and cannot capture, so the list has to be static. It
  // is cleared because it outlives a single run of the test.
  static std::vector<UINT16> reclaimed;
  reclaimed.clear();
  dalv_asq_cmd_details details{};
  details.cookie = 0x1122334455667788;
  details.flags_ena = 0x0100;
  details.flags_dis = 0x2000;
  details.callback = [](dalv_hw*, dalv_aq_desc* desc) { reclaimed.push_back(desc->opcode); };
  dalv_aq_desc wb{};
  details.wb_desc = &wb;
  std::array<UINT8, 600> buffer{};
  buffer[0] = 0x5A;
  dalv_aq_desc desc;
  dalv_fill_default_direct_cmd_desc(&desc, kPlainOpcode);
  desc.flags |= DALV_AQ_FLAG_BUF | DALV_AQ_FLAG_RD;
  ASSERT_EQ(dalv_asq_send_command(&hw_, &desc, buffer.data(), buffer.size(), &details),
            DALV_SUCCESS);
  // This refers into the queue's log, so all checks on it come before the next send, which adds to
  // that log.
  const AdminCommandRecord& sent = model().adminQueue(0).commands().back();
  EXPECT_EQ(sent.descriptor.Field(8, 4), 0x11223344u);
  EXPECT_EQ(sent.descriptor.Field(12, 4), 0x55667788u);
  // 0x1500 is the 0x1400 of BUF and RD plus 0x0100 from flags_ena; flags_dis keeps 0x2000 out.
  EXPECT_EQ(sent.descriptor.flags(), 0x1500);
  EXPECT_EQ(sent.descriptor.datalen(), 600);
  ASSERT_EQ(sent.buffer.size(), 600u);
  EXPECT_EQ(sent.buffer[0], 0x5A);
  // The written-back descriptor comes back to the caller and wb_desc.
  EXPECT_EQ(desc.cookie_low, 0x55667788u);
  EXPECT_EQ(desc.flags & 0x0003, 0x0003);
  EXPECT_EQ(wb.flags, desc.flags);
  // Completion alone does not run the callback. It waits until a later send reclaims the entry.
  EXPECT_TRUE(reclaimed.empty());
  ASSERT_EQ(SendPlain(), DALV_SUCCESS);  // reclaims the first
  EXPECT_EQ(reclaimed, std::vector<UINT16>{kPlainOpcode});
  dalv_shutdown_adminq(&hw_);
}

TEST_F(DalvAdminqTest, AResumeAfterATimeOutLetsTheNextCommandThrough) {
  Up();
  model().adminQueueFaults().NeverComplete(kPlainOpcode, 1);
  EXPECT_EQ(SendPlain(), DALV_ERR_ADMIN_QUEUE_TIMEOUT);
  // The fault was good for one command only. This send fails because the unfinished one before it
  // still blocks the queue.
  EXPECT_EQ(SendPlain(), DALV_ERR_ADMIN_QUEUE_TIMEOUT);  // still held
  EXPECT_EQ(dalv_resume_aq(&hw_), DALV_SUCCESS);
  EXPECT_EQ(SendPlain(), DALV_SUCCESS);
  dalv_shutdown_adminq(&hw_);
}

TEST_F(DalvAdminqTest, ShutdownTellsFirmwareOnlyOnALiveQueueOfItsOwn) {
  struct Case {
    BOOLEAN tools;
    bool idle;
    size_t shutdowns;
  };
  Start();
  // An idled queue can no longer carry the 0x0003 command, so shutdown skips it. On the tools
  // queue it is not sent even when the queue is live.
  for (const Case& c : {Case{FALSE, false, 1}, Case{FALSE, true, 0}, Case{TRUE, false, 0}}) {
    dalv_hw hw = hw_;
    hw.aq_dbg_ena = c.tools;
    const size_t before = Count(0x0003, c.tools);
    ASSERT_EQ(dalv_init_adminq(&hw), DALV_SUCCESS);
    if (c.idle) dalv_idle_aq(&hw);
    EXPECT_EQ(dalv_shutdown_adminq(&hw), DALV_SUCCESS);
    EXPECT_EQ(Count(0x0003, c.tools) - before, c.shutdowns) << c.tools << c.idle;
    EXPECT_EQ(hw.aq.asq.count, 0);
    // The tools queue's registers are its owner's to clear.
    EXPECT_EQ(Peek(c.tools ? 0x80240 : 0x80200) != 0, c.tools && !c.idle);
    // The count is already 0, so shutting down the send queue by itself is refused.
    EXPECT_EQ(dalv_shutdown_asq(&hw), DALV_ERR_NOT_READY);
  }
}

TEST_F(DalvAdminqTest, EventsAreDeliveredWithinEveryBuffersBounds) {
  Up();
  hwxsim::AdminQueue& queue = model().adminQueue(0);
  // The buffer is six bytes longer than buf_len admits. Had the copy run over, byte 10 would hold
  // 10 instead of 0.
  std::array<UINT8, 16> buffer{};
  dalv_arq_event_info event{};
  event.buf_len = 10;
  event.msg_buf = buffer.data();
  // A value no call here would return, so the 0 below must have been written.
  UINT16 pending = 99;
  // Nothing waiting.
  event.desc.opcode = 0xFFFF;
  EXPECT_EQ(dalv_clean_arq_element(&hw_, &event, &pending), DALV_ERR_ADMIN_QUEUE_NO_WORK);
  EXPECT_EQ(event.desc.opcode, 0);
  EXPECT_EQ(pending, 0);

  std::vector<UINT8> data(100);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<UINT8>(i);
  queue.Post({.opcode = 0x0607, .data = data});
  queue.Post({.opcode = 0x0703, .retval = 5});
  queue.Post({.opcode = 0x0702});
  machine_.clock().Advance(kMillisecond);
  // Truncated to the caller's buffer.
  EXPECT_EQ(dalv_clean_arq_element(&hw_, &event, &pending), DALV_SUCCESS);
  EXPECT_EQ(event.desc.opcode, 0x0607);
  EXPECT_EQ(event.msg_len, 10);
  EXPECT_EQ(buffer[9], 9);
  EXPECT_EQ(buffer[10], 0);
  // Pending leaves out the event just delivered: three posted, one taken, two left.
  EXPECT_EQ(pending, 2);
  // An error event is delivered with -53.
  EXPECT_EQ(dalv_clean_arq_element(&hw_, &event, &pending), DALV_ERR_ADMIN_QUEUE_ERROR);
  EXPECT_EQ(event.desc.opcode, 0x0703);
  EXPECT_EQ(hw_.aq.arq_last_status, 5);
  // Without a buffer only the descriptor comes.
  event.msg_buf = nullptr;
  EXPECT_EQ(dalv_clean_arq_element(&hw_, &event, nullptr), DALV_SUCCESS);
  EXPECT_EQ(event.desc.opcode, 0x0702);
  // The consumed entries are handed back to firmware.
  EXPECT_EQ(Peek(0x80480), 2u);
  dalv_shutdown_adminq(&hw_);
}

}  // namespace
