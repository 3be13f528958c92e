// The T401 RDMA engine's own access, which its command and queue-pair
// files share: host memory by DMA and through the host-memory cache's
// segment and page descriptors, its statistics counters, and the entries
// it writes into the completion and asynchronous event queues.
#include <array>
#include <cstring>

#include "hwxsim/machine.h"
#include "hwxsim/memory.h"
#include "hwxsim/pci.h"
#include "hwxsim/t401rdma.h"
#include "t401rdmawords.h"

namespace hwxsim {

using namespace t401rdma;


// Counters are laid out per function, 8 bytes apart for 64-bit ones and 4 for 32-bit ones:
// function 3 finds its 64-bit counter 24 bytes past the table's offset. An index outside the table
// throws from at().
uint64_t T401Rdma::CounterOffset(bool is64, unsigned index) const {
  return is64 ? kCounters64.at(index) + 8 * function_ + offsets_.counterShift
              : kCounters32.at(index) + 4 * function_ + offsets_.counterShift;
}

// The low word lies at the offset and the high word 4 bytes above it, the layout SetCounter
// writes.
uint64_t T401Rdma::Counter(bool is64, unsigned index) const {
  const uint64_t offset = CounterOffset(is64, index);
  const uint64_t low = registers_.Peek(offset);
  return is64 ? uint64_t{registers_.Peek(offset + 4)} << 32 | low : low;
}

void T401Rdma::SetCounter(bool is64, unsigned index, uint64_t value) {
  const uint64_t offset = CounterOffset(is64, index);
  registers_.Poke(offset, static_cast<uint32_t>(value));
  if (is64) registers_.Poke(offset + 4, static_cast<uint32_t>(value >> 32));
}

// A 32-bit counter wraps modulo 2^32, because SetCounter then stores only the low word of the sum.
void T401Rdma::AddToCounter(bool is64, unsigned index, uint64_t delta) {
  SetCounter(is64, index, Counter(is64, index) + delta);
}

bool T401Rdma::Read(uint64_t physical, std::span<uint8_t> bytes) {
  return model_.machine().memory().DmaRead(*model_.card().function(function_), physical, bytes) ==
         DmaResult::Done;
}

bool T401Rdma::Write(uint64_t physical, std::span<const uint8_t> bytes) {
  return model_.machine().memory().DmaWrite(*model_.card().function(function_), physical,
                                            bytes) == DmaResult::Done;
}

// An armed CQ names itself once in its event queue: at any completion, or
// when armed for solicited ones only, at a solicited completion.
void T401Rdma::Notify(Cq& cq, bool solicited) {
  if (!(cq.armed || (cq.armedSolicited && solicited)) || !cq.ceq) return;
  const auto ceq = ceqs_.find(*cq.ceq);
  if (ceq == ceqs_.end()) return;
  // Disarming makes the notice one-shot: later completions raise nothing until the CQ is armed
  // again.
  cq.armed = false;
  cq.armedSolicited = false;
  EventQueue& queue = ceq->second;
  // The context's own top bit gives way to the queue's pass, which tells new entries from those of
  // the previous lap.
  const uint64_t entry = (cq.context & ~kValid) | (queue.pass ? kValid : 0);
  std::array<uint8_t, 8> bytes{};
  std::memcpy(bytes.data(), &entry, sizeof entry);
  if (!Write(queue.pa + 8 * uint64_t{queue.next}, bytes)) return;
  queue.next = (queue.next + 1) % queue.size;
  // The pass flips on each wrap: with size 4, entries 0 to 3 carry one value and the next four the
  // other.
  if (queue.next == 0) queue.pass = !queue.pass;
}

void T401Rdma::PostAsyncEvent(const T401AsyncEvent& event) {
  events_.push_back(event);
  DeliverEvents();
}

void T401Rdma::DeliverEvents() {
  // Events wait in events_, oldest first, while there is no event queue or its credit is used up.
  while (aeq_ && aeq_->credit != 0 && !events_.empty()) {
    const T401AsyncEvent& event = events_.front();
    const std::array<uint64_t, 2> entry = {
        event.context,
        (event.id & uint64_t{0x3FFFF}) | (event.wqeIndex & uint64_t{0x3FFF}) << 18 |
            uint64_t{event.aeId} << 34 | (event.source & uint64_t{0xF}) << 50 |
            (event.iwarpState & uint64_t{0x7}) << 54 | (event.tcpState & uint64_t{0xF}) << 57 |
            (aeq_->pass ? kValid : 0)};
    std::array<uint8_t, 16> bytes{};
    std::memcpy(bytes.data(), entry.data(), bytes.size());
    // The event leaves the list only once its entry is written, so a failed write keeps it at the
    // front for the next call.
    if (!Write(aeq_->pa + 16 * uint64_t{aeq_->next}, bytes)) return;
    events_.pop_front();
    --aeq_->credit;
    aeq_->next = (aeq_->next + 1) % aeq_->size;
    if (aeq_->next == 0) aeq_->pass = !aeq_->pass;
  }
}

const T401RdmaHmc* T401Rdma::Hmc(uint32_t function) const {
  const auto found = hmc_.find(function);
  return found == hmc_.end() ? nullptr : &found->second;
}

std::optional<uint64_t> T401Rdma::Resolve(uint32_t function, uint64_t fpm) {
  const auto& sds = sds_[function];
  const auto sd = sds.find(static_cast<uint32_t>(fpm / kSdBytes));
  if (sd == sds.end()) return std::nullopt;
  // A direct segment is one contiguous block, so no page descriptor is needed.
  if (sd->second.direct) return sd->second.address + fpm % kSdBytes;
  const uint64_t pd = fpm / kPdBytes;
  auto cached = pdCache_.find({function, pd});
  if (cached == pdCache_.end()) {
    std::array<uint8_t, 8> entry{};
    // Descriptors are 8 bytes with a valid bit at bit 0. Only valid ones are cached, so one filled
    // in later is still found; a cached one is not read again here.
    if (!Read(sd->second.address + 8 * (pd % kPdsPerSd), entry) || (Qword(entry, 0) & 1) == 0)
      return std::nullopt;
    cached = pdCache_.emplace(std::make_pair(function, pd), Qword(entry, 0) & ~uint64_t{0xFFF})
                 .first;
  }
  return cached->second + fpm % kPdBytes;
}

// The index counts 8-byte entries from the function's PBLE base. A function without an HMC, an
// unmapped address and a failed read all give nullopt.
std::optional<uint64_t> T401Rdma::ReadPble(uint32_t function, uint64_t index) {
  const T401RdmaHmc* hmc = Hmc(function);
  if (hmc == nullptr) return std::nullopt;
  const auto address = Resolve(function, hmc->base[kKindPble] + 8 * index);
  std::array<uint8_t, 8> pble{};
  if (!address || !Read(*address, pble)) return std::nullopt;
  return Qword(pble, 0);
}

}  // namespace hwxsim
