/*
 * Answers admin commands that need nothing of a card but what the caller passes in: capability
 * lists, debug register access and the lease on the NVM resource. An answer starts as
 * AdminAnswer::To(command) and then gets its return value, parameters and buffer. The lease runs
 * no timer: callers pass the current time in nanoseconds, and a lease past its end no longer
 * counts. A hold set through Hold comes before the lease and turns away even the function that has
 * the lease.
 */
#include "hwxsim/firmwareparts.h"

#include <algorithm>

#include "hwxsim/registerfile.h"

namespace hwxsim {

namespace {

constexpr uint64_t kMillisecond = 1'000'000;
constexpr uint16_t kNvmResource = 1;
constexpr uint16_t kReadAccess = 1;
constexpr uint16_t kWriteAccess = 2;
constexpr uint16_t kEnomem = 9;
constexpr uint16_t kEbusy = 12;
constexpr uint16_t kEinval = 14;
constexpr size_t kCapabilityBytes = 32;

// Stores the low bytes of the value, lowest first: 0x1234 in width 2 becomes 34 12. The vector
// must already reach offset + width.
void Put(std::vector<uint8_t>& bytes, size_t offset, unsigned width, uint32_t value) {
  for (unsigned byte = 0; byte < width; ++byte)
    bytes[offset + byte] = static_cast<uint8_t>(value >> (8 * byte));
}

// Rounds up, so that a wait of 1 ns is told as 1 ms and not as 0. The subtraction is unsigned, so
// until must not lie before now.
uint32_t MillisecondsLeft(uint64_t until, uint64_t now) {
  return static_cast<uint32_t>((until - now + kMillisecond - 1) / kMillisecond);
}

}  // namespace

AdminAnswer RefusedAnswer(const AdminCommand& command, uint16_t retval) {
  AdminAnswer answer = AdminAnswer::To(command);
  answer.retval = retval;
  return answer;
}

std::vector<FirmwareCapability> MergedCapabilities(
    std::vector<FirmwareCapability> records, const std::vector<FirmwareCapability>& settings) {
  // A settings record replaces the record of the same id in its place, and a new id goes to the
  // end. The search covers appended records too, so of two settings with one id the later wins.
  for (const FirmwareCapability& record : settings) {
    const auto same =
        std::find_if(records.begin(), records.end(),
                     [&](const FirmwareCapability& each) { return each.id == record.id; });
    if (same == records.end())
      records.push_back(record);
    else
      *same = record;
  }
  return records;
}

AdminAnswer CapabilityListAnswer(const AdminCommand& command,
                                 const std::vector<FirmwareCapability>& records) {
  const size_t needed = records.size() * kCapabilityBytes;
  AdminAnswer answer = AdminAnswer::To(command);
  // Set before the size check, so that a refused sender learns how large a buffer to bring: five
  // records need 160 bytes.
  answer.datalen = static_cast<uint16_t>(needed);
  if (command.descriptor.datalen() < needed) {
    answer.retval = kEnomem;
    return answer;
  }
  // The zeros stay in bytes 16-31 of each record, which the loop does not fill.
  answer.buffer.assign(needed, 0);
  for (size_t index = 0; index < records.size(); ++index) {
    const FirmwareCapability& record = records[index];
    const size_t at = index * kCapabilityBytes;
    Put(answer.buffer, at, 2, record.id);
    Put(answer.buffer, at + 2, 1, record.majorRev);
    Put(answer.buffer, at + 3, 1, record.minorRev);
    Put(answer.buffer, at + 4, 4, record.number);
    Put(answer.buffer, at + 8, 4, record.logicalId);
    Put(answer.buffer, at + 12, 4, record.physId);
  }
  answer.SetParam(4, 4, static_cast<uint32_t>(records.size()));
  return answer;
}

AdminAnswer DebugRegisterAnswer(const AdminCommand& command, RegisterFile& registers,
                                uint64_t window) {
  const AdminDescriptor& sent = command.descriptor;
  const bool modify = sent.opcode() == 0xFF07;
  // The modify command carries its offset in P+0, the other two in P+4.
  const uint32_t offset = sent.Param(modify ? 0 : 4);
  if (offset >= window || offset % 4 != 0) return RefusedAnswer(command, kEinval);
  AdminAnswer answer = AdminAnswer::To(command);
  if (sent.opcode() == 0xFF03) {
    answer.SetParam(8, 4, 0);
    answer.SetParam(12, 4, registers.Read(offset, 4));
  } else if (sent.opcode() == 0xFF04) {
    registers.Write(offset, 4, sent.Param(12));
  } else {
    // P+8 names the bits to clear and P+12 the bits to set: 0xF0 with 0x30 and 0x01 becomes 0xC1.
    registers.Write(offset, 4, (registers.Read(offset, 4) & ~sent.Param(8)) | sent.Param(12));
    // Read back instead of computed, so that the answer shows what the register holds after the
    // write.
    answer.SetParam(4, 4, registers.Read(offset, 4));
  }
  return answer;
}

const NvmResourceLease::Lease* NvmResourceLease::current(uint64_t now) const {
  // The end itself is outside the lease: one that runs until 5 ms is over at 5 ms.
  if (!lease_ || now >= lease_->until) return nullptr;
  return &*lease_;
}

std::optional<uint8_t> NvmResourceLease::holder(uint64_t now) const {
  const Lease* lease = current(now);
  if (lease == nullptr) return std::nullopt;
  return lease->function;
}

bool NvmResourceLease::HoldsWrite(uint8_t function, uint64_t now) const {
  const Lease* lease = current(now);
  return lease != nullptr && lease->function == function && lease->write;
}

// No value lifts the hold. kForever is stored as it is, because adding now would lose the marker
// that Request compares with.
void NvmResourceLease::Hold(std::optional<uint64_t> nanoseconds, uint64_t now) {
  if (!nanoseconds)
    heldUntil_.reset();
  else
    heldUntil_ = *nanoseconds == kForever ? kForever : now + *nanoseconds;
}

AdminAnswer NvmResourceLease::Request(const AdminCommand& command, uint64_t now) {
  const AdminDescriptor& sent = command.descriptor;
  const uint32_t access = sent.Param(2, 2);
  if (sent.Param(0, 2) != kNvmResource || (access != kReadAccess && access != kWriteAccess))
    return RefusedAnswer(command, kEinval);
  AdminAnswer answer = AdminAnswer::To(command);
  std::optional<uint64_t> busyUntil;
  // A hold without an end has no time left to report, so the length of a write lease stands in for
  // it. A function's own lease does not block it: asking again replaces the lease, with a new end
  // and perhaps another access. Another function's lease blocks even when both want to read.
  if (heldUntil_ && (*heldUntil_ == kForever || now < *heldUntil_))
    busyUntil =
        *heldUntil_ == kForever ? now + kWriteLeaseMilliseconds * kMillisecond : *heldUntil_;
  else if (const Lease* lease = current(now);
           lease != nullptr && lease->function != command.function)
    busyUntil = lease->until;
  if (busyUntil) {
    answer.retval = kEbusy;
    answer.SetParam(4, 4, MillisecondsLeft(*busyUntil, now));
    return answer;
  }
  const bool write = access == kWriteAccess;
  const uint64_t milliseconds = shortMilliseconds_.value_or(write ? kWriteLeaseMilliseconds
                                                                  : kReadLeaseMilliseconds);
  lease_ = Lease{command.function, write, now + milliseconds * kMillisecond};
  answer.SetParam(4, 4, static_cast<uint32_t>(milliseconds));
  return answer;
}

AdminAnswer NvmResourceLease::Release(const AdminCommand& command, uint64_t now) {
  if (command.descriptor.Param(0, 2) != kNvmResource) return RefusedAnswer(command, kEinval);
  // A release by a function without a current lease changes nothing, yet is answered like any
  // other.
  if (const Lease* lease = current(now); lease != nullptr && lease->function == command.function)
    lease_.reset();
  return AdminAnswer::To(command);
}

}  // namespace hwxsim
