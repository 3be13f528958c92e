// The simulated 10/100 controller's link side: the modes its PHY offers a
// cabled link, the status registers the link fills, restarts of the PHY's
// link, the link-changed bit, where a transmitted frame goes, and the PHY's
// reflectometer.
#include <algorithm>
#include <bit>
#include <cmath>

#include "hwxsim/fastethernet.h"
#include "hwxsim/machine.h"

namespace hwxsim {
namespace {

constexpr unsigned kClause22 = MdioDevice::kClause22;

// PHY registers and their bits.
constexpr uint16_t kControl = 0;
constexpr uint16_t kStatus = 1;
constexpr uint16_t kAdvertisement = 4;
constexpr uint16_t kPartnerAbility = 5;
constexpr uint16_t kResolved = 16;
constexpr uint16_t kSpecialStatus = 17;

constexpr uint16_t kReset = 0x8000;
constexpr uint16_t kLoopback = 0x4000;
constexpr uint16_t kSpeed100 = 0x2000;
constexpr uint16_t kAutoNegotiation = 0x1000;
constexpr uint16_t kPowerDown = 0x0800;
constexpr uint16_t kIsolate = 0x0400;
constexpr uint16_t kRestart = 0x0200;
constexpr uint16_t kFullDuplex = 0x0100;
// The control bits whose change restarts the link.
constexpr uint16_t kModeBits =
    kLoopback | kSpeed100 | kAutoNegotiation | kPowerDown | kIsolate | kFullDuplex;

// Status: the 10/100 abilities, auto-negotiation complete, link.
constexpr uint16_t kStatusAbilities = 0x7809;
constexpr uint16_t kStatusComplete = 0x0020;
constexpr uint16_t kStatusLink = 0x0004;

// Advertisement and partner ability: the modes in bits 8:5 in the order of
// the mode bits, the selector, the partner's acknowledge.
constexpr unsigned kModeShift = 5;
constexpr uint32_t kModes = 0xF;
constexpr uint16_t kSelector = 0x0001;
constexpr uint16_t kAcknowledge = 0x4000;

// The special PHYs' status: link, and the resolved mode in bits 14:13.
constexpr uint16_t kSpecialLink = 0x0400;
constexpr unsigned kSpecialModeShift = 13;

constexpr size_t kLoopbackByte = 10;
constexpr unsigned kLoopbackShift = 6;
constexpr uint8_t kMacLoopback = 1;

constexpr uint32_t kLinkChanged = 0x80000000;
constexpr size_t kRcvCrcErrors = 10;

// The reflectometer: register 28 bit 6 selects the second pair; register 29
// starts a measurement and then holds its result.
constexpr uint16_t kPairSelect = 28;
constexpr uint16_t kSecondPair = 0x0040;
constexpr uint16_t kTdr = 29;
constexpr uint16_t kTdrStart = 0xA000;
constexpr uint16_t kTdrCountMax = 0x01FF;
constexpr uint16_t kTdrCountFlip = 0x0001;
constexpr uint16_t kTdrOpen = 0x0200;
constexpr uint16_t kTdrShort = 0x0400;
constexpr double kCountsPerMetre = 1.25;

uint16_t FaultBits(FastEthernetCableFault kind) {
  switch (kind) {
    case FastEthernetCableFault::kOpen:
      return kTdrOpen;
    case FastEthernetCableFault::kShort:
      return kTdrShort;
    case FastEthernetCableFault::kOpenAndShort:
      return kTdrOpen | kTdrShort;
    case FastEthernetCableFault::kNone:
      break;
  }
  return 0;
}

// A forced mode by the speed and duplex bits of the control register.
uint32_t ForcedMode(uint16_t control) {
  const unsigned index =
      ((control & kSpeed100) != 0 ? 2 : 0) + ((control & kFullDuplex) != 0 ? 1 : 0);
  return 1u << index;
}

// 0 10 half, 1 10 full, 2 100 half, 3 100 full.
uint16_t ModeIndex(uint32_t mode) { return static_cast<uint16_t>(std::countr_zero(mode)); }

}  // namespace

LinkOffer FastEthernetModel::Endpoint::Offer() const {
  return {.speeds = model_.OfferedModes(),
          .restarted = model_.linkRestarted_,
          .upNanoseconds = kLinkUpNanoseconds};
}

uint32_t FastEthernetModel::OfferedModes() const {
  const uint16_t control = phy_.Get(kClause22, kControl);
  if (linkNeverUp_ || (control & (kPowerDown | kIsolate)) != 0) return 0;
  const uint32_t modes = (control & kAutoNegotiation) != 0
                             ? phy_.Get(kClause22, kAdvertisement) >> kModeShift & kModes
                             : ForcedMode(control);
  return fiber() ? modes & kLinkSpeed100M : modes;
}

uint32_t FastEthernetModel::LinkMode() const {
  if ((phy_.Get(kClause22, kControl) & kLoopback) != 0) return FastestLinkSpeed(OfferedModes());
  const std::optional<CabledLink> link = endpoint_.Link();
  return link ? link->SpeedAt(machine().clock().Now()) : 0;
}

void FastEthernetModel::SetLinkNeverUp(bool never) {
  linkNeverUp_ = never;
  RefreshLink();
  TellPartner();
}

void FastEthernetModel::UpdatePhyStatus() {
  RefreshLink();
  const uint32_t mode = LinkMode();
  const bool autoNegotiation = (phy_.Get(kClause22, kControl) & kAutoNegotiation) != 0;
  const bool up = mode != 0 && !linkLatchedDown_;
  phy_.Set(kClause22, kStatus,
           kStatusAbilities | (up ? kStatusLink : 0) |
               (mode != 0 && autoNegotiation ? kStatusComplete : 0));
  const PortEndpoint* partner = endpoint_.partner();
  const uint32_t partnerModes =
      partner != nullptr && mode != 0 ? partner->Offer().speeds & kModes : 0;
  phy_.Set(
      kClause22, kPartnerAbility,
      mode == 0 ? 0 : static_cast<uint16_t>(partnerModes << kModeShift | kAcknowledge | kSelector));
  phy_.Set(kClause22, kResolved, mode == 0 ? 0 : ModeIndex(mode));
  phy_.Set(
      kClause22, kSpecialStatus,
      mode == 0 ? 0 : static_cast<uint16_t>(kSpecialLink | ModeIndex(mode) << kSpecialModeShift));
}

// A reset, a restart of auto-negotiation or another mode restarts the link;
// the restart bit clears itself.
void FastEthernetModel::PhyControlWritten(uint16_t previous, uint16_t written) {
  const uint16_t refused = phyLoopbackRefused_ ? kLoopback : 0;
  const auto control = static_cast<uint16_t>(phy_.Get(kClause22, kControl) & ~refused);
  phy_.Set(kClause22, kControl, static_cast<uint16_t>(control & ~(kRestart | kReset)));
  if ((written & (kReset | kRestart)) != 0 || ((control ^ previous) & kModeBits) != 0)
    RestartLink();
}

void FastEthernetModel::RestartLink() {
  VirtualClock& clock = machine().clock();
  linkRestarted_ = clock.Now();
  RefreshLink();
  TellPartner();
  if (linkEvent_) clock.Cancel(*linkEvent_);
  linkEvent_.reset();
  const std::optional<CabledLink> link = endpoint_.Link();
  const uint64_t up = link ? link->upNanoseconds : kLinkUpNanoseconds;
  if (up == kNeverUp) return;
  linkEvent_ = clock.ScheduleAfter(up, [this] {
    linkEvent_.reset();
    RefreshLink();
    TellPartner();
  });
}

// A change of the link sets bit 31 of 0x18, and a link that went down reads
// down once in the status register.
void FastEthernetModel::RefreshLink() {
  const bool up = LinkMode() != 0;
  if (up == linkUp_) return;
  linkUp_ = up;
  if (!up) linkLatchedDown_ = true;
  registers_.Poke(kLinkChange, registers_.Peek(kLinkChange) | kLinkChanged);
}

void FastEthernetModel::TellPartner() {
  PortEndpoint* partner = endpoint_.partner();
  if (partner != nullptr && partner != &endpoint_) partner->LinkChanged();
}

// A start measures after a while; any other write (0 ends the mode) stays
// as written and drops a measurement under way.
void FastEthernetModel::TdrWritten(uint16_t value) {
  VirtualClock& clock = machine().clock();
  if (tdrEvent_) clock.Cancel(*tdrEvent_);
  tdrEvent_.reset();
  if (value != kTdrStart) return;
  tdrEvent_ = clock.ScheduleAfter(kTdrNanoseconds, [this] {
    tdrEvent_.reset();
    phy_.Set(kClause22, kTdr, TdrReading());
  });
}

// A clean line reads 0; with the alternating fault every second reading
// has the lowest bit of its count flipped.
uint16_t FastEthernetModel::TdrReading() {
  const bool alternate = tdrAlternating_ && tdrReadings_++ % 2 == 1;
  const FastEthernetCable& cable = config_.cable;
  const bool secondPair = (phy_.Get(kClause22, kPairSelect) & kSecondPair) != 0;
  const uint16_t bits = secondPair == cable.secondPass ? FaultBits(cable.kind) : 0;
  const auto count = static_cast<uint16_t>(
      std::min<long>(std::lround(cable.metres * kCountsPerMetre), kTdrCountMax));
  const uint16_t reading = bits == 0 ? 0 : static_cast<uint16_t>(bits | count);
  return alternate ? reading ^ kTdrCountFlip : reading;
}

void FastEthernetModel::Route(const std::vector<uint8_t>& frame) {
  const bool macLoopback =
      !macLoopbackRefused_ && (configure_[kLoopbackByte] >> kLoopbackShift) == kMacLoopback;
  if (macLoopback || (phy_.Get(kClause22, kControl) & kLoopback) != 0) {
    Arrive(Frame{frame});
    return;
  }
  if (LinkMode() != 0) endpoint_.Send(Frame{frame});
}

void FastEthernetModel::Arrive(Frame frame) {
  if (endpoint_.receiveFaults().Take(frame)) return;
  if (frame.badFcs) {
    ++statistics_[kRcvCrcErrors];
    return;
  }
  Receive(frame.bytes);
}

}  // namespace hwxsim
