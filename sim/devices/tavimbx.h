// The server generations' PF/VF mailboxes (T122, t124 and t125): per port,
// the shared mailbox part over the 1G layout, and each virtual function's
// own register space with its view of the mailbox.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <string_view>

#include "hwxsim/machinefile.h"
#include "hwxsim/mailboxes.h"
#include "hwxsim/registerfile.h"

namespace hwxsim {

class TaviModel;
struct TaviGeneration;

namespace tavimbx {
constexpr unsigned kMailboxes = 16;
// In the port's register window.
constexpr uint64_t kBuffer = 0x0800;     // + 64·n
constexpr uint64_t kPfControl = 0x0C00;  // + 4·n
constexpr uint64_t kCauses = 0x0C80;
constexpr uint64_t kResetEvents = 0x0C88;
// In a virtual function's own space.
constexpr uint64_t kVfCtrl = 0x0000;
constexpr uint64_t kVfStatus = 0x0008;
constexpr uint64_t kVfBuffer = 0x0800;
constexpr uint64_t kVfControl = 0x0C40;

constexpr MailboxLayout kLayout = {.mailboxes = kMailboxes,
                                   .buffer = {kBuffer, 64, false},
                                   .vfBuffer = kVfBuffer,
                                   .pfControl = {kPfControl, 4, false},
                                   .vfControl = {kVfControl, 0, true},
                                   .vfReset = {kVfCtrl, 0, true},
                                   .causes = kCauses,
                                   .resetEventsRead = {kResetEvents, 0},
                                   .resetEventsClear = {kResetEvents, 0}};
}  // namespace tavimbx

class TaviMailboxes {
 public:
  TaviMailboxes(TaviModel& model, const TaviGeneration& generation, uint8_t ports);
  ~TaviMailboxes();
  TaviMailboxes(const TaviMailboxes&) = delete;
  TaviMailboxes& operator=(const TaviMailboxes&) = delete;

  // Puts the port's mailboxes into its registers, on the generations that
  // have them; a virtual function's STATUS reads the port's.
  void Define(uint8_t port, RegisterFile& registers);
  // The port's mailboxes; null on a generation without them.
  Mailboxes* port(uint8_t port) { return ports_.at(port).get(); }

  static bool Has(const TaviGeneration& generation);

 private:
  TaviModel& model_;
  bool present_;
  std::vector<std::unique_ptr<Mailboxes>> ports_;
};

// The knobs "mailbox_claim_held" ("vf" 0-15, "side" "pf" or "vf": that
// side holds VF n's mailbox for good, so the other's claims are never
// granted) and "mailbox_drop" ("vf", "hold_nanoseconds": the buffer writes
// of VF n's mailbox are dropped), both with "port" (0 by default), on the
// generations with mailboxes; empty for any other name.
FaultAction ReadTaviMailboxFault(const machinefile::Entry& fault, std::string_view name,
                                 const CardDescription& card);

}  // namespace hwxsim
