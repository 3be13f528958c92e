// The mailbox's entry traces: each function traces its own entry once,
// before the entries of the functions it calls, whether its body is the
// family's or the generic mailbox's.
#include <gtest/gtest.h>

#include "hwx/hwxdebug.h"
#include "mbxtest.h"
#include "module0/gorv_mbx.h"
#include "tracelines.h"

namespace gorv_mailbox_trace_test {

class GorvMailboxTraceTest : public tracelines::Traced<gorvmbxtest::GorvMbxTest> {
 protected:
  void SetUp() override { Start(); }
};

// The lists show which calls pass through a wrapper: a test's own call enters the wrapper and then
// the family's function, while the PF write reaches its flag checks without one, so no
// gorv_check_for_msg line appears. gorv_check_for_bit_pf is listed twice because the message check
// and the acknowledgement check each enter it.
TEST_F(GorvMailboxTraceTest, EachOperationTracesItsEntryBeforeItsCallees) {
  gorv_hw& vf = Vf(2);
  mailboxes().ServeAsVf(2);
  UINT32 message[2] = {0x11, 0x22};
  // No case arms the VF's mailbox, so the posted read stops in gorv_poll_for_msg and the posted
  // write in its own body, before any read or write entry.
  const tracelines::Case cases[] = {
      {"PF write",
       [&] { gorv_write_mbx(&pf_, message, 2, 2); },
       {"Entering gorv_write_mbx", "Entering gorv_write_mbx_pf", "Entering gorv_obtain_mbx_lock_pf",
        "Entering gorv_check_for_msg_pf", "Entering gorv_check_for_bit_pf",
        "Entering gorv_check_for_ack_pf", "Entering gorv_check_for_bit_pf"}},
      {"PF check",
       [&] { gorv_check_for_ack(&pf_, 2); },
       {"Entering gorv_check_for_ack", "Entering gorv_check_for_ack_pf",
        "Entering gorv_check_for_bit_pf"}},
      {"VF read",
       [&] { gorv_read_mbx(&vf, message, 2, 0); },
       {"Entering gorv_read_mbx", "Entering gorv_read_mbx_vf", "Entering gorv_obtain_mbx_lock_vf",
        "Entering gorv_read_v2p_mailbox"}},
      {"VF posted read, disarmed",
       [&] { gorv_read_posted_mbx(&vf, message, 2, 0); },
       {"Entering gorv_read_posted_mbx", "Entering gorv_poll_for_msg"}},
      {"VF posted write, disarmed",
       [&] { gorv_write_posted_mbx(&vf, message, 2, 0); },
       {"Entering gorv_write_posted_mbx"}},
  };
  for (const tracelines::Case& c : cases)
    EXPECT_EQ(LinesOf(HWX_DEBUG_MASK_ENTRY, c.run), c.lines) << c.name;
}

}  // namespace gorv_mailbox_trace_test
