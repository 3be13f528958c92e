// The PF/VF mailboxes of a simulated port, over the register layout of its
// model, and the peers that stand for the drivers outside the system: a
// physical-function driver that answers a virtual function's messages, and a
// virtual-function driver that posts messages and acknowledgements for the
// physical function's side.
//
// Per port, one mailbox per virtual function n. The registers (where a
// MailboxLayout puts them: in the port's register window, or in VF n's own
// register space):
// - Message buffer: 16 dwords. Writes while neither side holds the buffer
//   (or while the "drop" knob is on) are dropped and logged as
//   "mailbox-drop" (function = port, address = offset, value = written).
//   A layout may give VF n a view of its buffer in its own space.
// - PF mailbox control: writing 0x8 claims the buffer for the PF, granted
//   only while the VF holds no claim; it reads 0x8 while the PF holds it.
//   Writing 0x1 (message sent) or 0x2 (acknowledge) raises the VF's
//   indication 0x10 or 0x20; every write without 0x8 releases the PF's claim.
// - VF mailbox control: 0x4 claims for the VF, granted only while the PF
//   holds none, and reads 0x4 while held; 0x1 (request) and 0x2
//   (acknowledge) raise the PF's causes below; every write without 0x4
//   releases the VF's claim. It reads 0x10 (the PF sent a message), 0x20
//   (the PF acknowledged), 0x40 (a reset is in progress) and 0x80 (a reset
//   is done); 0x10, 0x20 and 0x80 clear when read.
// - Request and acknowledge causes, 16 VFs a register: bit n mod 16 a
//   message from VF n, bit 16 + n mod 16 its acknowledgement; writing 1
//   clears a bit.
// - The VF's reset register: bit 26 written starts a function-level reset of
//   VF n and does not stay set.
// - VF reset events, 32 VFs a register, bit n mod 32: read at one offset and
//   cleared by writing the bit at another (or the same) one.
// A function-level reset (the write above or ResetVf) sets VF n's reset
// event and its 0x40 for the reset time, then 0x80, and lets go of both
// sides' claims.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "hwxsim/clock.h"
#include "hwxsim/frames.h"
#include "hwxsim/registerfile.h"

namespace hwxsim {

class DeviceModel;

namespace mailbox {
constexpr unsigned kDwords = 16;

constexpr uint32_t kPfSent = 0x1;
constexpr uint32_t kPfAck = 0x2;
constexpr uint32_t kPfClaim = 0x8;
constexpr uint32_t kVfRequest = 0x1;
constexpr uint32_t kVfAck = 0x2;
constexpr uint32_t kVfClaim = 0x4;
constexpr uint32_t kVfPfSent = 0x10;
constexpr uint32_t kVfPfAck = 0x20;
constexpr uint32_t kVfResetting = 0x40;
constexpr uint32_t kVfResetDone = 0x80;
constexpr uint32_t kVfResetBit = 0x04000000;  // in the VF's reset register

// The message header (dword 0): type in bits 0-15, information above.
constexpr uint32_t kMessageAck = 0x80000000;
constexpr uint32_t kMessageNack = 0x40000000;
constexpr uint32_t kMessageClearToSend = 0x20000000;
constexpr uint16_t kMessageReset = 1;

// How long a function-level reset keeps 0x40 set.
constexpr uint64_t kVfResetNanoseconds = 100000;
}  // namespace mailbox

using MailboxMessage = std::array<uint32_t, mailbox::kDwords>;

// Where a mailbox register of VF n is: in the port's register window at
// offset + stride·n, or (vfSpace) at offset in VF n's own register space.
struct MailboxRegister {
  uint64_t offset = 0;
  uint64_t stride = 0;
  bool vfSpace = false;
};

// A model's mailbox registers.
struct MailboxLayout {
  unsigned mailboxes = 0;
  MailboxRegister buffer;            // the PF's view of VF n's 16 dwords
  std::optional<uint64_t> vfBuffer;  // VF n's view of them in its own space
  MailboxRegister pfControl;
  MailboxRegister vfControl;
  MailboxRegister vfReset;  // bit 26 written: VF n's function-level reset
  uint64_t causes = 0;      // + 4·(n ÷ 16)
  // Per 32 VFs: where the reset events are read and where they are cleared.
  std::array<uint64_t, 2> resetEventsRead{};
  std::array<uint64_t, 2> resetEventsClear{};
};

// The physical function's driver of one virtual function's mailbox. It
// takes each message the VF sends, records it, acknowledges it and replies
// in the buffer: a reset (type 1) with ACK, the MAC address in bytes 4-9 and
// the filter type in dword 3, or with NACK and the filter type; every other
// message with its own dwords, ACK or NACK in the header and, once a reset
// was answered, clear to send.
struct MailboxPfDriver {
  MacAddress mac{};
  uint32_t filterType = 0;
  bool nackReset = false;
  std::set<uint16_t> nackTypes;  // the other message types it refuses
  bool nackAll = false;
  bool silent = false;            // takes nothing: no acknowledgement, no reply
  uint64_t replyNanoseconds = 0;  // from the message to the acknowledgement and reply
};

// The virtual function's driver of one mailbox, for the physical function's
// side: it takes each message the PF sends as it arrives (received()) and
// acknowledges it. Knobs: it never acknowledges; it never posts (PostAsVf
// writes nothing).
struct MailboxVfDriver {
  bool neverAcknowledges = false;
  bool neverPosts = false;
};

class Mailboxes {
 public:
  enum class Side { kPf, kVf };
  // A message a driver peer took.
  struct Request {
    unsigned vf = 0;
    MailboxMessage dwords{};
  };

  Mailboxes(DeviceModel& card, uint8_t port, const MailboxLayout& layout);
  ~Mailboxes();
  Mailboxes(const Mailboxes&) = delete;
  Mailboxes& operator=(const Mailboxes&) = delete;

  // Puts the mailbox registers into the port's registers and the VFs' own.
  void Attach(RegisterFile& registers);
  // VF n's own register space, where the layout puts some of its mailbox
  // registers; its other offsets read 0 and ignore writes unless a model
  // defines them.
  RegisterFile& vfRegisters(unsigned vf) { return vfSpaces_.at(vf); }

  // The PF driver peer of VF vf's mailbox (one per mailbox; a later call
  // replaces it), and its settings, which a test may change at any time.
  void ServeAsPf(unsigned vf, const MailboxPfDriver& driver = {});
  MailboxPfDriver& pfDriver(unsigned vf) { return pfDrivers_.at(vf); }
  bool HasPfDriver(unsigned vf) const { return pfDrivers_.contains(vf); }
  const std::vector<Request>& requests() const { return requests_; }
  // The PF driver sends a message of its own: the buffer, then the VF's 0x10.
  void PostAsPf(unsigned vf, std::span<const uint32_t> message);

  // The VF driver peer of VF vf's mailbox, which takes and acknowledges the
  // PF's messages as they arrive (received()), and its settings.
  void ServeAsVf(unsigned vf, const MailboxVfDriver& driver = {});
  MailboxVfDriver& vfDriver(unsigned vf) { return vfDrivers_.at(vf); }
  const std::vector<Request>& received() const { return received_; }
  // The VF driver, for the physical function's side: it claims, writes the
  // message and raises its request (false, nothing written, when the PF
  // holds the buffer or the driver never posts); acknowledges the PF's
  // message; reads its control register as the VF does (the clear-on-read
  // bits clear).
  bool PostAsVf(unsigned vf, std::span<const uint32_t> message);
  void AcknowledgeAsVf(unsigned vf);
  uint32_t ReadAsVf(unsigned vf);

  MailboxMessage Buffer(unsigned vf) const;
  bool claimed(unsigned vf, Side side) const;

  // Fault knobs. A claim of the side that is never released: the peer holds
  // the buffer for good, and the other side's claims are never granted.
  void HoldClaim(unsigned vf, Side side);
  // Buffer writes of VF vf's mailbox are dropped (and logged) while on.
  void DropMessages(unsigned vf, bool drop);
  // A function-level reset of VF vf now.
  void ResetVf(unsigned vf);
  // Resets started from now on never end: 0x40 stays set.
  void StickResets(bool stick) { resetsStuck_ = stick; }

 private:
  struct Mailbox {
    std::array<bool, 2> claims{};  // by Side
    std::array<bool, 2> stuck{};
    bool clearToSend = false;
    bool dropping = false;
    std::optional<VirtualClock::EventId> reply;
    std::optional<VirtualClock::EventId> reset;
  };
  // A register of one VF: its file and offset.
  struct Place {
    RegisterFile* file;
    uint64_t offset;
  };

  Place At(const MailboxRegister& reg, unsigned vf);
  Place Control(unsigned vf, Side side);
  uint64_t BufferAt(unsigned vf, unsigned dword) const;
  void DefineMailbox(unsigned vf);
  void DefineVfBuffer(unsigned vf);
  void DefineCauses();
  void DefineResetEvents();
  // A write of a side's control register: its claim, then what it raises.
  void WriteControl(unsigned vf, Side side, uint32_t written);
  void Claim(unsigned vf, Side side, bool wanted);
  void ShowClaims(unsigned vf);
  void SetVfBits(unsigned vf, uint32_t set, uint32_t clear);
  void SetCause(unsigned vf, bool ack, bool raise);
  void TakeRequest(unsigned vf);
  void TakePfMessage(unsigned vf);
  MailboxMessage Reply(unsigned vf, const MailboxMessage& request);
  void WriteBuffer(unsigned vf, std::span<const uint32_t> message);
  void EndReset(unsigned vf);

  DeviceModel& card_;
  uint8_t port_;
  MailboxLayout layout_;
  RegisterFile* registers_ = nullptr;
  std::vector<RegisterFile> vfSpaces_;
  std::vector<Mailbox> mailboxes_;
  bool resetsStuck_ = false;
  std::map<unsigned, MailboxPfDriver> pfDrivers_;
  std::map<unsigned, MailboxVfDriver> vfDrivers_;
  std::vector<Request> requests_;
  std::vector<Request> received_;
};

}  // namespace hwxsim
