// The PF/VF mailboxes of a simulated T312 family port and the driver peers
// on their far sides.
#include "hwxsim/t312mailbox.h"

#include <algorithm>

#include "hwxsim/machine.h"
#include "hwxsim/registerfile.h"
#include "hwxsim/t312.h"

namespace hwxsim {
namespace {

using namespace t312;

// Models the mailboxes through which a PF and its VFs pass messages, with a buffer guarded by
// claims and indication bits on each side. Control writes go through WriteControl, which updates
// the claim first and then raises the other side's indications. Either end can be played by the
// model: a VF request goes to a registered PF driver that answers at once or after a delay, while
// the AsVf methods stand in for a VF driver. Attach must come before anything that touches the
// registers, and pending replies and resets are clock events that the destructor cancels.
constexpr unsigned kCauseGroup = 16;  // VFs per cause register
constexpr unsigned kResetGroup = 32;  // VFs per reset-event register
// Indications the VF loses by reading its control register. ReadAsVf clears the same set by hand.
constexpr uint32_t kClearOnRead = kVfMailboxPfSent | kVfMailboxPfAck | kVfMailboxResetDone;

constexpr size_t Index(T312Mailboxes::Side side) { return static_cast<size_t>(side); }
constexpr T312Mailboxes::Side Other(T312Mailboxes::Side side) {
  return side == T312Mailboxes::Side::kPf ? T312Mailboxes::Side::kVf : T312Mailboxes::Side::kPf;
}

constexpr uint64_t BufferAt(unsigned vf, unsigned dword) {
  return kMailboxMemory + kMailboxStride * vf + 4 * dword;
}

// A side's control register: its claim bit and the bits that raise the other
// side's indications (message sent, acknowledge).
struct ControlBits {
  uint64_t base;
  uint32_t claim;
  uint32_t sent;
  uint32_t ack;
};
// Indexed by Side through Index(), so the rows must stay in the order of that enum's values.
constexpr ControlBits kControls[] = {
    {kPfMailbox, kPfMailboxClaim, kPfMailboxSent, kPfMailboxAck},
    {kVfMailbox, kVfMailboxClaim, kVfMailboxRequest, kVfMailboxAck},
};

}  // namespace

T312Mailboxes::T312Mailboxes(T312Model& card, uint8_t port, T312Generation generation)
    : card_(card), port_(port), generation_(generation) {}

// A model made without a card has scheduled nothing.
T312Mailboxes::~T312Mailboxes() {
  for (const Mailbox& mailbox : mailboxes_)
    for (const auto& event : {mailbox.reply, mailbox.reset})
      if (event) card_.machine().clock().Cancel(*event);
}

void T312Mailboxes::Attach(RegisterFile& registers) {
  registers_ = &registers;
  for (unsigned vf = 0; vf < kMailboxes; ++vf) DefineMailbox(vf);
  DefineCauses();
  DefineResetEvents();
}

// Control registers have no directly writable bits: a driver's write is a command to WriteControl,
// and what reads back is what the model puts there.
void T312Mailboxes::DefineMailbox(unsigned vf) {
  RegisterFile& registers = *registers_;
  for (const Side side : {Side::kPf, Side::kVf}) {
    const uint64_t control = kControls[Index(side)].base + 4 * vf;
    registers.Define(
        {.offset = control, .writable = 0, .readToClear = side == Side::kVf ? kClearOnRead : 0});
    registers.OnWrite(control, [this, vf, side](uint64_t, uint32_t, uint32_t written) {
      WriteControl(vf, side, written);
    });
  }
  for (unsigned dword = 0; dword < kMailboxDwords; ++dword) {
    const uint64_t offset = BufferAt(vf, dword);
    registers.Define({.offset = offset});
    registers.OnWrite(offset,
                      [this, vf, &registers](uint64_t at, uint32_t previous, uint32_t written) {
                        // Buffer writes count only while one side holds the claim, whichever it
                        // is. Otherwise the old dword is put back and the drop is recorded, so a
                        // test can see a driver that skipped the claim.
                        if (claimed(vf, Side::kPf) || claimed(vf, Side::kVf)) return;
                        registers.Poke(at, previous);
                        card_.Record("mailbox-drop", port_, at, written, 4);
                      });
  }
  const uint64_t control = kVfControl + 4 * vf;
  registers.Define({.offset = control});
  registers.OnWrite(control, [this, vf, &registers](uint64_t offset, uint32_t, uint32_t) {
    const uint32_t value = registers.Peek(offset);
    if ((value & kVfControlReset) == 0) return;
    // The reset bit clears itself, so the driver can ask for another reset by setting it again.
    registers.Poke(offset, value & ~kVfControlReset);
    ResetVf(vf);
  });
}

void T312Mailboxes::DefineCauses() {
  // Causes are raised by SetCause and cleared by writing ones, so a driver can acknowledge one VF
  // without losing another's cause.
  for (unsigned group = 0; group < kMailboxes / kCauseGroup; ++group)
    registers_->Define(
        {.offset = kVfMailboxCauses + 4 * group, .writable = 0, .writeOneToClear = 0xFFFFFFFF});
}

// The later generations read the reset events where they are cleared; the
// T312 reads them apart.
void T312Mailboxes::DefineResetEvents() {
  RegisterFile& registers = *registers_;
  for (unsigned group = 0; group < 2; ++group) {
    const uint64_t clear = kVfResetEvents + 4 * group;
    const uint64_t read = ResetEventsAt(group);
    if (read == clear) {
      registers.Define({.offset = clear, .writable = 0, .writeOneToClear = 0xFFFFFFFF});
      continue;
    }
    registers.Define({.offset = read, .writable = 0});
    registers.Define({.offset = clear, .writable = 0});
    // With separate registers, ones written to the clear address take bits out of the read
    // address, and the clear register itself stores nothing.
    registers.OnWrite(clear, [read, &registers](uint64_t, uint32_t, uint32_t written) {
      registers.Poke(read, registers.Peek(read) & ~written);
    });
  }
}

// The place where events can be read, which is also where ResetVf sets them.
uint64_t T312Mailboxes::ResetEventsAt(unsigned group) const {
  if (generation_ != T312Generation::kT312) return kVfResetEvents + 4 * group;
  return group == 0 ? kT312VfResetEventsLow : kT312VfResetEventsHigh;
}

// Every write restates the claim, so a write without the claim bit releases it. That has to come
// before the request is served: a VF that sends and releases in one write leaves the buffer free
// for an immediate reply, while one that keeps its claim makes PostAsPf give up.
void T312Mailboxes::WriteControl(unsigned vf, Side side, uint32_t written) {
  const ControlBits& bits = kControls[Index(side)];
  Claim(vf, side, (written & bits.claim) != 0);
  const bool sent = (written & bits.sent) != 0;
  const bool ack = (written & bits.ack) != 0;
  if (side == Side::kPf) {
    SetVfBits(vf, (sent ? kVfMailboxPfSent : 0) | (ack ? kVfMailboxPfAck : 0), 0);
    return;
  }
  if (ack) SetCause(vf, true, true);
  if (sent) {
    SetCause(vf, false, true);
    TakeRequest(vf);
  }
}

// A claim is granted only while the other side holds none; a stuck one is
// never given up.
void T312Mailboxes::Claim(unsigned vf, Side side, bool wanted) {
  Mailbox& mailbox = mailboxes_[vf];
  if (mailbox.stuck[Index(side)]) return;
  // A side that already holds the claim keeps it by asking again, since only the other side's
  // claim is tested.
  mailbox.claims[Index(side)] = wanted && !mailbox.claims[Index(Other(side))];
  ShowClaims(vf);
}

// Each side's control register shows its own claim.
void T312Mailboxes::ShowClaims(unsigned vf) {
  for (const Side side : {Side::kPf, Side::kVf}) {
    const ControlBits& bits = kControls[Index(side)];
    const uint64_t control = bits.base + 4 * vf;
    const uint32_t value = registers_->Peek(control) & ~bits.claim;
    registers_->Poke(control, claimed(vf, side) ? value | bits.claim : value);
  }
}

void T312Mailboxes::SetVfBits(unsigned vf, uint32_t set, uint32_t clear) {
  const uint64_t control = kVfMailbox + 4 * vf;
  registers_->Poke(control, (registers_->Peek(control) & ~clear) | set);
}

// Each 32-bit register serves 16 VFs, requests in the low half and acknowledges in the high half.
// VF 37 uses register 2 (37 / 16), bit 5 for a request and bit 21 for an acknowledge.
void T312Mailboxes::SetCause(unsigned vf, bool ack, bool raise) {
  const uint64_t offset = kVfMailboxCauses + 4 * (vf / kCauseGroup);
  const uint32_t bit = uint32_t{1} << (vf % kCauseGroup + (ack ? kCauseGroup : 0));
  const uint32_t causes = registers_->Peek(offset);
  registers_->Poke(offset, raise ? causes | bit : causes & ~bit);
}

bool T312Mailboxes::claimed(unsigned vf, Side side) const {
  return mailboxes_[vf].claims[Index(side)];
}

// Registering again for the same VF replaces its driver. A VF without one gets no automatic
// answer, which leaves the request for a real PF driver.
void T312Mailboxes::ServeAsPf(unsigned vf, const T312PfDriver& driver) { pfDrivers_[vf] = driver; }

// The PF driver takes the message now or after its reply time: it consumes
// the request, acknowledges it and writes its reply.
void T312Mailboxes::TakeRequest(unsigned vf) {
  const auto driver = pfDrivers_.find(vf);
  if (driver == pfDrivers_.end() || driver->second.silent) return;
  Mailbox& mailbox = mailboxes_[vf];
  // Reads the buffer when the answer is due, not when the request came in, so a delayed answer
  // sees what the buffer holds by then. The event is forgotten first, because it has already run
  // and must not be cancelled later.
  const auto answer = [this, vf] {
    mailboxes_[vf].reply.reset();
    const MailboxMessage request = Buffer(vf);
    requests_.push_back({vf, request});
    SetCause(vf, false, false);
    SetVfBits(vf, kVfMailboxPfAck, 0);
    PostAsPf(vf, Reply(vf, request));
  };
  const uint64_t delay = driver->second.replyNanoseconds;
  if (delay == 0) {
    answer();
    return;
  }
  // A new request replaces a waiting one, so at most one reply is pending for each VF.
  if (mailbox.reply) card_.machine().clock().Cancel(*mailbox.reply);
  mailbox.reply = card_.machine().clock().ScheduleAfter(delay, answer);
}

// Most replies echo the request with status bits added to the first dword; the low 16 bits of that
// dword are the message type. A reset reply is built from zero instead.
MailboxMessage T312Mailboxes::Reply(unsigned vf, const MailboxMessage& request) {
  const T312PfDriver& driver = pfDrivers_.at(vf);
  Mailbox& mailbox = mailboxes_[vf];
  const auto type = static_cast<uint16_t>(request[0]);
  MailboxMessage reply = request;
  if (type == kMessageReset) {
    const bool nack = driver.nackAll || driver.nackReset;
    reply.fill(0);
    reply[0] = kMessageReset | (nack ? kMessageNack : kMessageAck);
    if (!nack)
      for (size_t byte = 0; byte < driver.mac.size(); ++byte)
        reply[1 + byte / 4] |= uint32_t{driver.mac[byte]} << (8 * (byte % 4));
    reply[3] = driver.filterType;
    mailbox.clearToSend = true;
    return reply;
  }
  const bool nack = driver.nackAll || driver.nackTypes.contains(type);
  reply[0] |= (nack ? kMessageNack : kMessageAck) | (mailbox.clearToSend ? kMessageClearToSend : 0);
  return reply;
}

// Gives up without a word while the VF holds the claim, so the message the VF is working on isn't
// overwritten.
void T312Mailboxes::PostAsPf(unsigned vf, std::span<const uint32_t> message) {
  if (claimed(vf, Side::kVf)) return;
  WriteBuffer(vf, message);
  SetVfBits(vf, kVfMailboxPfSent, 0);
}

// False means the PF holds the claim and nothing was written. This only raises the cause bit and
// doesn't call TakeRequest, so the answer is left to whoever reads the PF's registers.
bool T312Mailboxes::PostAsVf(unsigned vf, std::span<const uint32_t> message) {
  if (claimed(vf, Side::kPf)) return false;
  WriteBuffer(vf, message);
  SetCause(vf, false, true);
  return true;
}

void T312Mailboxes::AcknowledgeAsVf(unsigned vf) { SetCause(vf, true, true); }

uint32_t T312Mailboxes::ReadAsVf(unsigned vf) {
  const uint32_t value = registers_->Peek(kVfMailbox + 4 * vf);
  SetVfBits(vf, 0, kClearOnRead);
  return value;
}

// Dwords beyond the mailbox size are cut off, and a shorter message leaves the rest of the buffer
// as it was.
void T312Mailboxes::WriteBuffer(unsigned vf, std::span<const uint32_t> message) {
  const size_t dwords = std::min<size_t>(message.size(), kMailboxDwords);
  for (unsigned dword = 0; dword < dwords; ++dword)
    registers_->Poke(BufferAt(vf, dword), message[dword]);
}

MailboxMessage T312Mailboxes::Buffer(unsigned vf) const {
  MailboxMessage message{};
  for (unsigned dword = 0; dword < kMailboxDwords; ++dword)
    message[dword] = registers_->Peek(BufferAt(vf, dword));
  return message;
}

// Forces the claim to one side even if the other holds it, and marks it stuck so that neither
// Claim nor ResetVf takes it away.
void T312Mailboxes::HoldClaim(unsigned vf, Side side) {
  Mailbox& mailbox = mailboxes_[vf];
  mailbox.claims[Index(side)] = true;
  mailbox.claims[Index(Other(side))] = false;
  mailbox.stuck[Index(side)] = true;
  ShowClaims(vf);
}

// Starts a VF reset: logs the event, frees the claims that aren't stuck, withdraws clear-to-send
// and shows the VF as resetting. VF 37 is logged in group 1, bit 5.
void T312Mailboxes::ResetVf(unsigned vf) {
  Mailbox& mailbox = mailboxes_[vf];
  VirtualClock& clock = card_.machine().clock();
  const uint64_t events = ResetEventsAt(vf / kResetGroup);
  registers_->Poke(events, registers_->Peek(events) | uint32_t{1} << (vf % kResetGroup));
  for (const Side side : {Side::kPf, Side::kVf})
    if (!mailbox.stuck[Index(side)]) mailbox.claims[Index(side)] = false;
  ShowClaims(vf);
  mailbox.clearToSend = false;
  SetVfBits(vf, kVfMailboxResetting, kVfMailboxResetDone);
  // A second reset during the first restarts the full wait, so the old event can't end the new
  // reset early. With resets stuck no event is scheduled and the VF keeps reading as resetting.
  if (mailbox.reset) clock.Cancel(*mailbox.reset);
  mailbox.reset.reset();
  if (!resetsStuck_)
    mailbox.reset = clock.ScheduleAfter(kVfResetNanoseconds, [this, vf] { EndReset(vf); });
}

// Swaps the resetting bit for the done bit, which stays until the VF reads it.
void T312Mailboxes::EndReset(unsigned vf) {
  mailboxes_[vf].reset.reset();
  SetVfBits(vf, kVfMailboxResetDone, kVfMailboxResetting);
}

}  // namespace hwxsim
