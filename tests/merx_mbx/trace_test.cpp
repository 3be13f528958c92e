// The mailbox's entry traces: each function traces its own entry once,
// before the entries of the functions it calls, whether its body is the
// family's or the generic mailbox's.
#include <gtest/gtest.h>

#include "hwx/hwxdebug.h"
#include "mbxtest.h"
#include "module3/merx_mbx.h"
#include "tracelines.h"

namespace merx_mailbox_trace_test {

class MerxMailboxTraceTest : public tracelines::Traced<mbxtest::MbxTest> {
 protected:
  void SetUp() override { Build(); }
};

TEST_F(MerxMailboxTraceTest, EachOperationTracesItsEntryBeforeItsCallees) {
  merx_hw& vf = Vf(2).hw;
  mailboxes().ServeAsVf(2);
  UINT32 message[2] = {0x11, 0x22};
  const tracelines::Case cases[] = {
      {"PF write",
       [&] { merx_write_mbx(&pf(), message, 2, 2); },
       {"Entering merx_write_mbx", "Entering merx_write_mbx_pf", "Entering merx_obtain_mbx_lock_pf",
        "Entering merx_check_for_msg_pf", "Entering merx_check_for_ack_pf"}},
      {"PF check",
       [&] { merx_check_for_ack(&pf(), 2); },
       {"Entering merx_check_for_ack", "Entering merx_check_for_ack_pf"}},
      {"VF read",
       [&] { merx_read_mbx(&vf, message, 2, 0); },
       {"Entering merx_read_mbx", "Entering merx_read_mbx_vf", "Entering merx_obtain_mbx_lock_vf"}},
      {"VF posted read, disarmed",
       [&] { merx_read_posted_mbx(&vf, message, 2, 0); },
       {"Entering merx_read_posted_mbx", "Entering merx_poll_for_msg"}},
      {"VF posted write, disarmed",
       [&] { merx_write_posted_mbx(&vf, message, 2, 0); },
       {"Entering merx_write_posted_mbx"}},
  };
  for (const tracelines::Case& c : cases)
    EXPECT_EQ(LinesOf(HWX_DEBUG_MASK_ENTRY, c.run), c.lines) << c.name;
}

}  // namespace merx_mailbox_trace_test
