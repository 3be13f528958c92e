// The PF/VF mailboxes of a simulated T312 family port (the shared mailbox
// part, hwxsim/mailboxes.h, over the family's layout) and the peers that
// stand for the drivers outside the system.
//
// Per port, 64 mailboxes, one per virtual function n (0-63), all in the
// port's register window (the virtual function's own offsets in brackets,
// where the family's VF register map puts them):
// - Message buffer: 16 dwords at 0x13000 + 0x40·n (0x200-0x23C).
// - PF mailbox control 0x4B00 + 4·n; VF mailbox control 0x4C00 + 4·n
//   (0x2FC).
// - VF request and acknowledge causes 0x710 + 4·(n ÷ 16).
// - VF control 0x300 + 4·n (0x0): storage; bit 26 written starts a
//   function-level reset of VF n and does not stay set.
// - VF reset events, bit n mod 32: read at 0x600 (n < 32) and 0x1C0 on the
//   T312, at 0x700 and 0x704 on the T314 and T315; cleared on every
//   generation by writing the bit to 0x700 (n < 32) or 0x704.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "hwxsim/mailboxes.h"

namespace hwxsim {

namespace t312 {
constexpr unsigned kMailboxes = 64;
constexpr unsigned kMailboxDwords = mailbox::kDwords;
constexpr uint64_t kMailboxMemory = 0x13000;  // + 0x40·n
constexpr uint64_t kMailboxStride = 0x40;
constexpr uint64_t kPfMailbox = 0x04B00;        // + 4·n
constexpr uint64_t kVfMailbox = 0x04C00;        // + 4·n
constexpr uint64_t kVfMailboxCauses = 0x00710;  // + 4·(n ÷ 16)
constexpr uint64_t kVfControl = 0x00300;        // + 4·n
constexpr uint64_t kVfResetEvents = 0x00700;    // + 4·(n ÷ 32)
constexpr uint64_t kT312VfResetEventsLow = 0x00600;
constexpr uint64_t kT312VfResetEventsHigh = 0x001C0;

constexpr uint32_t kVfMailboxPfSent = mailbox::kVfPfSent;
constexpr uint32_t kVfMailboxPfAck = mailbox::kVfPfAck;

// The family's mailbox layout; the T312 reads its reset events apart from
// where they are cleared.
constexpr MailboxLayout MailboxLayoutOf(bool t312) {
  return {.mailboxes = kMailboxes,
          .buffer = {kMailboxMemory, kMailboxStride, false},
          .vfBuffer = std::nullopt,
          .pfControl = {kPfMailbox, 4, false},
          .vfControl = {kVfMailbox, 4, false},
          .vfReset = {kVfControl, 4, false},
          .causes = kVfMailboxCauses,
          .resetEventsRead = t312 ? std::array<uint64_t, 2>{kT312VfResetEventsLow,
                                                            kT312VfResetEventsHigh}
                                  : std::array<uint64_t, 2>{kVfResetEvents, kVfResetEvents + 4},
          .resetEventsClear = {kVfResetEvents, kVfResetEvents + 4}};
}
}  // namespace t312

using T312Mailboxes = Mailboxes;
using T312PfDriver = MailboxPfDriver;

}  // namespace hwxsim
