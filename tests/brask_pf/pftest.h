// A switch-host physical function on the simulated card with its messages
// kept instead of sent: the switch manager's on hw->mbx, a VF's on the
// mailbox of its brask_vf_info.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "../brask_adapter/brasktest.h"
#include "module6/brask_shared_dispatch.h"
#include "module6/brask_binding.h"
#include "module6/brask_pf.h"
#include "module6/brask_regs.h"
#include "module6/brask_tlv.h"

namespace pftest {

// The port map the tests give the physical function: glorts 0x5000-0x50FF.
constexpr UINT32 kGlortMap = 0xFF005000;

struct Sent {
  const brask_mbx_info* mbx;
  std::vector<UINT32> words;
};
inline std::vector<Sent> sent;

inline BRASK_STATUS Capture(brask_hw*, brask_mbx_info* mbx, const UINT32* msg) {
  sent.push_back({mbx, std::vector<UINT32>(msg, msg + brask_tlv_dwords(*msg))});
  return BRASK_SUCCESS;
}

inline UINT32 MsgId(const std::vector<UINT32>& msg) { return msg[0] & BRASK_TLV_ID_MASK; }

// The payload words of the message's attribute id; nullopt when absent.
inline std::optional<std::vector<UINT32>> Attr(const std::vector<UINT32>& msg, UINT32 id) {
  for (size_t word = 1; word < msg.size();) {
    const UINT32 header = msg[word];
    const size_t words = (brask_tlv_len(header) + 3) / 4;
    if ((header & BRASK_TLV_ID_MASK) == id)
      return std::vector<UINT32>(msg.begin() + static_cast<long>(word + 1),
                                 msg.begin() + static_cast<long>(word + 1 + words));
    word += 1 + words;
  }
  return std::nullopt;
}

// Messages sent on one mailbox.
inline std::vector<std::vector<UINT32>> SentOn(const brask_mbx_info* mbx) {
  std::vector<std::vector<UINT32>> words;
  for (const Sent& message : sent)
    if (message.mbx == mbx) words.push_back(message.words);
  return words;
}

// A call, its status and the messages it leaves on a mailbox, each case
// from an empty record.
struct RequestCase {
  const char* name;
  std::function<BRASK_STATUS()> call;
  BRASK_STATUS status;
  std::vector<std::vector<UINT32>> messages;
};
inline void ExpectRequests(const std::vector<RequestCase>& cases, const brask_mbx_info* mbx) {
  for (const RequestCase& c : cases) {
    SCOPED_TRACE(c.name);
    sent.clear();
    EXPECT_EQ(c.call(), c.status);
    EXPECT_EQ(SentOn(mbx), c.messages);
  }
}

class PfTest : public brasktest::BraskTest {
 protected:
  void SetUpPf(const hwxsim::SwitchHostConfig& config = {}) {
    Build(config);
    hw_ = &Shared(Open(0));
    sent.clear();
    hw_->mbx.ops.enqueue_tx = Capture;
    hw_->mac.dglort_map = kGlortMap;
  }
  // A VF record whose mailbox keeps what the PF sends it.
  static brask_vf_info Vf(UINT8 index) {
    brask_vf_info vf{};
    vf.vf_idx = index;
    vf.vsi = index;
    vf.mbx.ops.enqueue_tx = Capture;
    return vf;
  }
  UINT32 Reg(UINT32 reg) const { return model_->Peek(0, reg); }
  size_t WritesOf(UINT32 reg) { return WritesTo(0, 0, UINT64{reg} * 4); }

  brask_hw* hw_ = nullptr;
};

}  // namespace pftest
