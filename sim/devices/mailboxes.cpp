// The PF/VF mailboxes of a simulated port and the driver peers on their far
// sides, over the model's register layout.
#include "hwxsim/mailboxes.h"

#include <algorithm>

#include "hwxsim/devicemodel.h"
#include "hwxsim/machine.h"

namespace hwxsim {
namespace {

using namespace mailbox;

constexpr unsigned kCauseGroup = 16;  // VFs per cause register
constexpr unsigned kResetGroup = 32;  // VFs per reset-event register
// Indications that a read of the VF's control register clears. ReadAsVf clears the same bits by
// hand, so both ways of reading agree.
constexpr uint32_t kClearOnRead = kVfPfSent | kVfPfAck | kVfResetDone;

constexpr size_t Index(Mailboxes::Side side) { return static_cast<size_t>(side); }
constexpr Mailboxes::Side Other(Mailboxes::Side side) {
  return side == Mailboxes::Side::kPf ? Mailboxes::Side::kVf : Mailboxes::Side::kPf;
}

// A side's control register bits: its claim and the bits that raise the
// other side's indications (message sent, acknowledge).
struct ControlBits {
  uint32_t claim;
  uint32_t sent;
  uint32_t ack;
};
// Looked up through Index(side), so the rows must keep the order of the Side values.
constexpr ControlBits kControls[] = {
    {kPfClaim, kPfSent, kPfAck},
    {kVfClaim, kVfRequest, kVfAck},
};

// Tells whether the layout puts anything into register files of the single VFs. If not, the
// constructor makes none, and vfSpaces_.at would throw.
bool InVfSpace(const MailboxLayout& layout) {
  return layout.vfBuffer || layout.pfControl.vfSpace || layout.vfControl.vfSpace ||
         layout.vfReset.vfSpace;
}

}  // namespace

Mailboxes::Mailboxes(DeviceModel& card, uint8_t port, const MailboxLayout& layout)
    : card_(card),
      port_(port),
      layout_(layout),
      vfSpaces_(InVfSpace(layout) ? layout.mailboxes : 0),
      mailboxes_(layout.mailboxes) {}

// A model made without a card has scheduled nothing.
Mailboxes::~Mailboxes() {
  // The scheduled callbacks hold this object's address, so none may be left on the clock once it
  // is gone.
  for (const Mailbox& mailbox : mailboxes_)
    for (const auto& event : {mailbox.reply, mailbox.reset})
      if (event) card_.machine().clock().Cancel(*event);
}

// In a VF's own file the offset is the same for each VF; in the port's file the registers lie a
// stride apart, so with a stride of 4, VF 3 is at offset + 12. The second case needs registers_,
// which Attach sets.
Mailboxes::Place Mailboxes::At(const MailboxRegister& reg, unsigned vf) {
  if (reg.vfSpace) return {&vfSpaces_.at(vf), reg.offset};
  return {registers_, reg.offset + reg.stride * vf};
}

Mailboxes::Place Mailboxes::Control(unsigned vf, Side side) {
  return At(side == Side::kPf ? layout_.pfControl : layout_.vfControl, vf);
}

// With a stride of 64, dword 3 of VF 2 lies at 2 * 64 + 4 * 3 = 140 bytes behind the buffer's
// offset.
uint64_t Mailboxes::BufferAt(unsigned vf, unsigned dword) const {
  return layout_.buffer.offset + layout_.buffer.stride * vf + 4 * dword;
}

// Sets registers_ first, because the definitions and their handlers go through it. The handlers
// keep this object's address, so it must not move while the register files can still call them.
void Mailboxes::Attach(RegisterFile& registers) {
  registers_ = &registers;
  for (unsigned vf = 0; vf < layout_.mailboxes; ++vf) DefineMailbox(vf);
  DefineCauses();
  DefineResetEvents();
}

void Mailboxes::DefineMailbox(unsigned vf) {
  for (const Side side : {Side::kPf, Side::kVf}) {
    const Place control = Control(vf, side);
    control.file->Define({.offset = control.offset,
                          .writable = 0,
                          .readToClear = side == Side::kVf ? kClearOnRead : 0});
    control.file->OnWrite(control.offset, [this, vf, side](uint64_t, uint32_t, uint32_t written) {
      WriteControl(vf, side, written);
    });
  }
  for (unsigned dword = 0; dword < kDwords; ++dword) {
    const uint64_t offset = BufferAt(vf, dword);
    registers_->Define({.offset = offset});
    registers_->OnWrite(offset, [this, vf](uint64_t at, uint32_t previous, uint32_t written) {
      const Mailbox& mailbox = mailboxes_[vf];
      // A claim of either side lets the write stand. Otherwise the dword has already changed when
      // the handler runs, so the previous value is put back and the loss is recorded.
      if (!mailbox.dropping && (claimed(vf, Side::kPf) || claimed(vf, Side::kVf))) return;
      registers_->Poke(at, previous);
      card_.Record("mailbox-drop", port_, at, written, 4);
    });
  }
  if (layout_.vfBuffer) DefineVfBuffer(vf);
  const Place reset = At(layout_.vfReset, vf);
  reset.file->Define({.offset = reset.offset});
  reset.file->OnWrite(reset.offset, [this, vf, reset](uint64_t, uint32_t, uint32_t) {
    const uint32_t value = reset.file->Peek(reset.offset);
    if ((value & kVfResetBit) == 0) return;
    // The reset bit clears itself: it is taken away before the reset starts, so a later read does
    // not find it set.
    reset.file->Poke(reset.offset, value & ~kVfResetBit);
    ResetVf(vf);
  });
}

// The VF's view of its buffer reads and writes the port's dwords, so its
// writes are dropped by the same rule.
void Mailboxes::DefineVfBuffer(unsigned vf) {
  // The read handler keeps a reference to this file, so the elements of vfSpaces_ must stay where
  // they are.
  RegisterFile& own = vfSpaces_.at(vf);
  for (unsigned dword = 0; dword < kDwords; ++dword) {
    const uint64_t offset = *layout_.vfBuffer + 4 * dword;
    const uint64_t shared = BufferAt(vf, dword);
    own.Define({.offset = offset});
    own.OnRead(offset, [this, &own, shared](uint64_t at) { own.Poke(at, registers_->Peek(shared)); });
    own.OnWrite(offset, [this, shared](uint64_t, uint32_t, uint32_t written) {
      registers_->Write(shared, 4, written);
    });
  }
}

void Mailboxes::DefineCauses() {
  // Counts groups rounded up: 20 mailboxes need two registers, the second of them partly used.
  for (unsigned group = 0; group * kCauseGroup < layout_.mailboxes; ++group)
    registers_->Define(
        {.offset = layout_.causes + 4 * group, .writable = 0, .writeOneToClear = 0xFFFFFFFF});
}

// Reset events read where they are cleared are write-1-to-clear; read apart,
// a write of the clearing register clears them where they are read.
void Mailboxes::DefineResetEvents() {
  RegisterFile& registers = *registers_;
  // One register serves 32 VFs, so 64 mailboxes take two. The layout must list an offset for each
  // group, or at() throws.
  for (unsigned group = 0; group * kResetGroup < layout_.mailboxes; ++group) {
    const uint64_t clear = layout_.resetEventsClear.at(group);
    const uint64_t read = layout_.resetEventsRead.at(group);
    if (read == clear) {
      registers.Define({.offset = clear, .writable = 0, .writeOneToClear = 0xFFFFFFFF});
      continue;
    }
    registers.Define({.offset = read, .writable = 0});
    registers.Define({.offset = clear, .writable = 0});
    registers.OnWrite(clear, [read, &registers](uint64_t, uint32_t, uint32_t written) {
      registers.Poke(read, registers.Peek(read) & ~written);
    });
  }
}

// Acts on the bits of one write to a side's control register. A PF write shows up as bits in the
// VF's control register, a VF write as bits in the port's cause registers. The peer driver, if
// there is one, then takes the message within the same write, unless it answers after a delay.
void Mailboxes::WriteControl(unsigned vf, Side side, uint32_t written) {
  const ControlBits& bits = kControls[Index(side)];
  // Each write restates the claim, so one without the claim bit gives it up. This has to come
  // first: a VF that sends and lets go in one write must have released the buffer before an
  // immediate reply, which PostAsPf withholds while the VF holds the claim.
  Claim(vf, side, (written & bits.claim) != 0);
  const bool sent = (written & bits.sent) != 0;
  const bool ack = (written & bits.ack) != 0;
  if (side == Side::kPf) {
    SetVfBits(vf, (sent ? kVfPfSent : 0) | (ack ? kVfPfAck : 0), 0);
    if (sent) TakePfMessage(vf);
    return;
  }
  if (ack) SetCause(vf, true, true);
  if (sent) {
    // The cause is raised before the request is taken, because an immediate answer clears it
    // again; the other way round it would stay set.
    SetCause(vf, false, true);
    TakeRequest(vf);
  }
}

// A claim is granted only while the other side holds none; a stuck one is
// never given up.
void Mailboxes::Claim(unsigned vf, Side side, bool wanted) {
  Mailbox& mailbox = mailboxes_[vf];
  if (mailbox.stuck[Index(side)]) return;
  mailbox.claims[Index(side)] = wanted && !mailbox.claims[Index(Other(side))];
  ShowClaims(vf);
}

// Each side's control register shows its own claim.
void Mailboxes::ShowClaims(unsigned vf) {
  // The claims are kept in mailboxes_ and the register bits only mirror them, so both sides are
  // redrawn after a change.
  for (const Side side : {Side::kPf, Side::kVf}) {
    const uint32_t claim = kControls[Index(side)].claim;
    const Place control = Control(vf, side);
    const uint32_t value = control.file->Peek(control.offset) & ~claim;
    control.file->Poke(control.offset, claimed(vf, side) ? value | claim : value);
  }
}

void Mailboxes::SetVfBits(unsigned vf, uint32_t set, uint32_t clear) {
  const Place control = Control(vf, Side::kVf);
  control.file->Poke(control.offset, (control.file->Peek(control.offset) & ~clear) | set);
}

// The low half of a cause register holds requests and the high half acknowledges. VF 18 uses the
// second register, with bit 2 for its request and bit 18 for its acknowledge.
void Mailboxes::SetCause(unsigned vf, bool ack, bool raise) {
  const uint64_t offset = layout_.causes + 4 * (vf / kCauseGroup);
  const uint32_t bit = uint32_t{1} << (vf % kCauseGroup + (ack ? kCauseGroup : 0));
  const uint32_t causes = registers_->Peek(offset);
  registers_->Poke(offset, raise ? causes | bit : causes & ~bit);
}

bool Mailboxes::claimed(unsigned vf, Side side) const {
  return mailboxes_[vf].claims[Index(side)];
}

void Mailboxes::ServeAsPf(unsigned vf, const MailboxPfDriver& driver) { pfDrivers_[vf] = driver; }

void Mailboxes::ServeAsVf(unsigned vf, const MailboxVfDriver& driver) { vfDrivers_[vf] = driver; }

// The PF driver takes the message now or after its reply time: it consumes
// the request, acknowledges it and writes its reply.
void Mailboxes::TakeRequest(unsigned vf) {
  const auto driver = pfDrivers_.find(vf);
  // Without a driver, or with a silent one, the request stays in the buffer with its cause raised.
  if (driver == pfDrivers_.end() || driver->second.silent) return;
  Mailbox& mailbox = mailboxes_[vf];
  // The buffer and the driver's settings are read when the answer runs, not when the request was
  // sent, so a delayed answer sees changes made in between.
  const auto answer = [this, vf] {
    mailboxes_[vf].reply.reset();
    const MailboxMessage request = Buffer(vf);
    requests_.push_back({vf, request});
    SetCause(vf, false, false);
    SetVfBits(vf, kVfPfAck, 0);
    PostAsPf(vf, Reply(vf, request));
  };
  const uint64_t delay = driver->second.replyNanoseconds;
  if (delay == 0) {
    answer();
    return;
  }
  // A new request replaces a waiting answer and starts the delay afresh, so a mailbox has at most
  // one reply scheduled.
  if (mailbox.reply) card_.machine().clock().Cancel(*mailbox.reply);
  mailbox.reply = card_.machine().clock().ScheduleAfter(delay, answer);
}

// The VF driver takes the PF's message as it arrives and, unless it never
// does, acknowledges it.
void Mailboxes::TakePfMessage(unsigned vf) {
  const auto driver = vfDrivers_.find(vf);
  if (driver == vfDrivers_.end()) return;
  received_.push_back({vf, Buffer(vf)});
  // The driver has consumed the message, so its indication is withdrawn as a read of the register
  // would do.
  SetVfBits(vf, 0, kVfPfSent);
  if (!driver->second.neverAcknowledges) AcknowledgeAsVf(vf);
}

// Answers a reset request with a fresh message that carries the MAC address and the filter type.
// For other types the request is echoed, with the verdict and, where granted, the clear-to-send
// flag added to its first dword.
MailboxMessage Mailboxes::Reply(unsigned vf, const MailboxMessage& request) {
  const MailboxPfDriver& driver = pfDrivers_.at(vf);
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

// Drops the message without a sign to the caller while the VF holds the claim; PostAsVf reports
// the same case by returning false.
void Mailboxes::PostAsPf(unsigned vf, std::span<const uint32_t> message) {
  if (claimed(vf, Side::kVf)) return;
  WriteBuffer(vf, message);
  SetVfBits(vf, kVfPfSent, 0);
}

bool Mailboxes::PostAsVf(unsigned vf, std::span<const uint32_t> message) {
  const auto driver = vfDrivers_.find(vf);
  if (claimed(vf, Side::kPf) || (driver != vfDrivers_.end() && driver->second.neverPosts))
    return false;
  WriteBuffer(vf, message);
  SetCause(vf, false, true);
  return true;
}

void Mailboxes::AcknowledgeAsVf(unsigned vf) { SetCause(vf, true, true); }

// Peek does not clear anything, so the bits that a driver's read would clear are taken away here,
// after the value was saved.
uint32_t Mailboxes::ReadAsVf(unsigned vf) {
  const Place control = Control(vf, Side::kVf);
  const uint32_t value = control.file->Peek(control.offset);
  SetVfBits(vf, 0, kClearOnRead);
  return value;
}

void Mailboxes::WriteBuffer(unsigned vf, std::span<const uint32_t> message) {
  // A longer message is cut to the buffer's size; a shorter one leaves the old contents in the
  // remaining dwords.
  const size_t dwords = std::min<size_t>(message.size(), kDwords);
  for (unsigned dword = 0; dword < dwords; ++dword) registers_->Poke(BufferAt(vf, dword), message[dword]);
}

MailboxMessage Mailboxes::Buffer(unsigned vf) const {
  MailboxMessage message{};
  for (unsigned dword = 0; dword < kDwords; ++dword) message[dword] = registers_->Peek(BufferAt(vf, dword));
  return message;
}

// Takes the claim from the other side and pins it: later control writes and VF resets leave a
// stuck claim alone.
void Mailboxes::HoldClaim(unsigned vf, Side side) {
  Mailbox& mailbox = mailboxes_.at(vf);
  mailbox.claims[Index(side)] = true;
  mailbox.claims[Index(Other(side))] = false;
  mailbox.stuck[Index(side)] = true;
  ShowClaims(vf);
}

void Mailboxes::DropMessages(unsigned vf, bool drop) { mailboxes_.at(vf).dropping = drop; }

// Raises the VF's reset event, frees the claims that are not stuck and shows the VF as resetting
// until EndReset runs. A reset during a reset cancels the earlier end and waits the full time
// again.
void Mailboxes::ResetVf(unsigned vf) {
  Mailbox& mailbox = mailboxes_.at(vf);
  VirtualClock& clock = card_.machine().clock();
  const uint64_t events = layout_.resetEventsRead.at(vf / kResetGroup);
  // VF 40 lands in the second register, at bit 8.
  registers_->Poke(events, registers_->Peek(events) | uint32_t{1} << (vf % kResetGroup));
  for (const Side side : {Side::kPf, Side::kVf})
    if (!mailbox.stuck[Index(side)]) mailbox.claims[Index(side)] = false;
  ShowClaims(vf);
  mailbox.clearToSend = false;
  SetVfBits(vf, kVfResetting, kVfResetDone);
  if (mailbox.reset) clock.Cancel(*mailbox.reset);
  mailbox.reset.reset();
  // With resets stuck no end is scheduled, so the VF stays in the resetting state.
  if (!resetsStuck_)
    mailbox.reset = clock.ScheduleAfter(kVfResetNanoseconds, [this, vf] { EndReset(vf); });
}

void Mailboxes::EndReset(unsigned vf) {
  // The event has fired, so its handle is dropped before anything could try to cancel it.
  mailboxes_[vf].reset.reset();
  SetVfBits(vf, kVfResetDone, kVfResetting);
}

}  // namespace hwxsim
