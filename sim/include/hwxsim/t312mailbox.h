// The PF/VF mailboxes of a simulated T312 family port, and the peers that
// stand for the drivers outside the system: a physical-function driver that
// answers a virtual function's messages, and a virtual-function driver that
// posts messages and acknowledgements for the physical function's side.
//
// Per port, 64 mailboxes, one per virtual function n (0-63), all in the
// port's register window (the virtual function's own offsets in brackets,
// where the family's VF register map puts them):
// - Message buffer: 16 dwords at 0x13000 + 0x40·n (0x200-0x23C). Writes
//   while neither side holds the buffer are dropped and logged as
//   "mailbox-drop" (function = port, address = offset, value = written).
// - PF mailbox control 0x4B00 + 4·n: writing 0x8 claims the buffer for the
//   PF, granted only while the VF holds no claim; it reads 0x8 while the PF
//   holds it. Writing 0x1 (message sent) or 0x2 (acknowledge) raises the
//   VF's indication 0x10 or 0x20; every write without 0x8 releases the PF's
//   claim.
// - VF mailbox control 0x4C00 + 4·n (0x2FC): 0x4 claims for the VF, granted
//   only while the PF holds none, and reads 0x4 while held; 0x1 (request)
//   and 0x2 (acknowledge) raise the PF's indications below; every write
//   without 0x4 releases the VF's claim. It reads 0x10 (the PF sent a
//   message), 0x20 (the PF acknowledged), 0x40 (a reset is in progress) and
//   0x80 (a reset is done); 0x10, 0x20 and 0x80 clear when read.
// - VF request and acknowledge causes 0x710 + 4·(n ÷ 16): bit n mod 16 a
//   message from VF n, bit 16 + n mod 16 its acknowledgement; writing 1
//   clears a bit.
// - VF control 0x300 + 4·n (0x0): storage; bit 26 written starts a
//   function-level reset of VF n and does not stay set.
// - VF reset events, bit n mod 32: read at 0x600 (n < 32) and 0x1C0 on the
//   T312, at 0x700 and 0x704 on the T314 and T315; cleared on every
//   generation by writing the bit to 0x700 (n < 32) or 0x704.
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

namespace hwxsim {

class RegisterFile;
class T312Model;
enum class T312Generation;
using MacAddress = std::array<uint8_t, 6>;

namespace t312 {
constexpr unsigned kMailboxes = 64;
constexpr unsigned kMailboxDwords = 16;
constexpr uint64_t kMailboxMemory = 0x13000;  // + 0x40·n
constexpr uint64_t kMailboxStride = 0x40;
constexpr uint64_t kPfMailbox = 0x04B00;        // + 4·n
constexpr uint64_t kVfMailbox = 0x04C00;        // + 4·n
constexpr uint64_t kVfMailboxCauses = 0x00710;  // + 4·(n ÷ 16)
constexpr uint64_t kVfControl = 0x00300;        // + 4·n
constexpr uint32_t kVfControlReset = 0x04000000;
constexpr uint64_t kVfResetEvents = 0x00700;  // + 4·(n ÷ 32)
constexpr uint64_t kT312VfResetEventsLow = 0x00600;
constexpr uint64_t kT312VfResetEventsHigh = 0x001C0;

constexpr uint32_t kPfMailboxSent = 0x1;
constexpr uint32_t kPfMailboxAck = 0x2;
constexpr uint32_t kPfMailboxClaim = 0x8;
constexpr uint32_t kVfMailboxRequest = 0x1;
constexpr uint32_t kVfMailboxAck = 0x2;
constexpr uint32_t kVfMailboxClaim = 0x4;
constexpr uint32_t kVfMailboxPfSent = 0x10;
constexpr uint32_t kVfMailboxPfAck = 0x20;
constexpr uint32_t kVfMailboxResetting = 0x40;
constexpr uint32_t kVfMailboxResetDone = 0x80;

// The message header (dword 0): type in bits 0-15, information in 16-23.
constexpr uint32_t kMessageAck = 0x80000000;
constexpr uint32_t kMessageNack = 0x40000000;
constexpr uint32_t kMessageClearToSend = 0x20000000;
constexpr uint16_t kMessageReset = 1;

// How long a function-level reset keeps 0x40 set.
constexpr uint64_t kVfResetNanoseconds = 100000;
}  // namespace t312

using MailboxMessage = std::array<uint32_t, t312::kMailboxDwords>;

// The physical function's driver of one virtual function's mailbox. It
// takes each message the VF sends, records it, acknowledges it and replies
// in the buffer: a reset (type 1) with ACK, the MAC address in bytes 4-9 and
// the filter type in dword 3, or with NACK and the filter type; every other
// message with its own dwords, ACK or NACK in the header and, once a reset
// was answered, clear to send.
struct T312PfDriver {
  MacAddress mac{};
  uint32_t filterType = 0;
  bool nackReset = false;
  std::set<uint16_t> nackTypes;  // the other message types it refuses
  bool nackAll = false;
  bool silent = false;            // takes nothing: no acknowledgement, no reply
  uint64_t replyNanoseconds = 0;  // from the message to the acknowledgement and reply
};

class T312Mailboxes {
 public:
  enum class Side { kPf, kVf };
  // A message the PF driver took.
  struct Request {
    unsigned vf = 0;
    MailboxMessage dwords{};
  };

  T312Mailboxes(T312Model& card, uint8_t port, T312Generation generation);
  ~T312Mailboxes();
  T312Mailboxes(const T312Mailboxes&) = delete;
  T312Mailboxes& operator=(const T312Mailboxes&) = delete;

  // Puts the mailbox registers into the port's registers.
  void Attach(RegisterFile& registers);

  // The PF driver peer of VF vf's mailbox (one per mailbox; a later call
  // replaces it), and its settings, which a test may change at any time.
  void ServeAsPf(unsigned vf, const T312PfDriver& driver = {});
  T312PfDriver& pfDriver(unsigned vf) { return pfDrivers_.at(vf); }
  const std::vector<Request>& requests() const { return requests_; }
  // The PF driver sends a message of its own: the buffer, then the VF's 0x10.
  void PostAsPf(unsigned vf, std::span<const uint32_t> message);

  // The VF driver peer, for the physical function's side: it claims, writes
  // the message and raises its request (false, nothing written, when the PF
  // holds the buffer); acknowledges the PF's message; reads its control
  // register as the VF does (the clear-on-read bits clear).
  bool PostAsVf(unsigned vf, std::span<const uint32_t> message);
  void AcknowledgeAsVf(unsigned vf);
  uint32_t ReadAsVf(unsigned vf);

  MailboxMessage Buffer(unsigned vf) const;
  bool claimed(unsigned vf, Side side) const;

  // Fault knobs. A claim of the side that is never released: the peer holds
  // the buffer for good.
  void HoldClaim(unsigned vf, Side side);
  // A function-level reset of VF vf now.
  void ResetVf(unsigned vf);
  // Resets started from now on never end: 0x40 stays set.
  void StickResets(bool stick) { resetsStuck_ = stick; }

 private:
  struct Mailbox {
    std::array<bool, 2> claims{};  // by Side
    std::array<bool, 2> stuck{};
    bool clearToSend = false;
    std::optional<VirtualClock::EventId> reply;
    std::optional<VirtualClock::EventId> reset;
  };

  void DefineMailbox(unsigned vf);
  void DefineCauses();
  void DefineResetEvents();
  // A write of a side's control register: its claim, then what it raises.
  void WriteControl(unsigned vf, Side side, uint32_t written);
  void Claim(unsigned vf, Side side, bool wanted);
  void ShowClaims(unsigned vf);
  void SetVfBits(unsigned vf, uint32_t set, uint32_t clear);
  void SetCause(unsigned vf, bool ack, bool raise);
  uint64_t ResetEventsAt(unsigned group) const;
  void TakeRequest(unsigned vf);
  MailboxMessage Reply(unsigned vf, const MailboxMessage& request);
  void WriteBuffer(unsigned vf, std::span<const uint32_t> message);
  void EndReset(unsigned vf);

  T312Model& card_;
  uint8_t port_;
  T312Generation generation_;
  RegisterFile* registers_ = nullptr;
  std::array<Mailbox, t312::kMailboxes> mailboxes_{};
  bool resetsStuck_ = false;
  std::map<unsigned, T312PfDriver> pfDrivers_;
  std::vector<Request> requests_;
};

}  // namespace hwxsim
