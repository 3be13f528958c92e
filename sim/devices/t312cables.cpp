// Where the T312's frames go: cables between ports (the shared ports.h),
// and the far end that absorbs what a port without a cable sends; the fault
// knobs of a port's data path.
//
// A frame at the end of its wire time loops back into its own port in a
// loopback (t312loopbacks.cpp); nothing leaves the port then. Otherwise,
// with the link up, it crosses the port's cable, if any, and reaches the far
// end after the cable's delay (t312wire.cpp). Every frame that crosses a
// cable or loops back is logged as "frame".
#include <algorithm>
#include <stdexcept>

#include "hwxsim/machine.h"
#include "t312datapath.h"

namespace hwxsim {

using namespace t312;

void T312Model::DefineWireRegisters(uint8_t port) {
  RegisterFile& registers = ports_[port].registers;
  for (const uint64_t offset : {kMacControl, kLineLoopbackControl}) {
    registers.Define({.offset = offset});
    registers.OnWrite(offset, [this, port](uint64_t, uint32_t, uint32_t) {
      RefuseLoopbackBits(port);
      UpdateLinks(port);  // a forced link may change
    });
  }
}

LinkOffer T312Model::Endpoint::Offer() const {
  return {.speeds = model_->EndSpeeds(port_),
          .restarted = model_->ports_[port_].link.restarted,
          .upNanoseconds = model_->config_.link.upNanoseconds};
}

uint32_t T312Model::Endpoint::LinkSpeed() const {
  return model_->LinkSpeedOf(model_->LinkStatus(port_));
}

void T312Model::Endpoint::Receive(const Frame& frame) { model_->paths_[port_]->Arrive(frame); }

void T312Model::Connect(uint8_t port, T312Model& other, uint8_t otherPort, T312Cable cable) {
  if (port >= kPorts || otherPort >= kPorts)
    throw std::invalid_argument("a T312 card has ports 0 and 1");
  if (&other.machine() != &machine())
    throw std::invalid_argument("a cable joins cards of one machine");
  hwxsim::Connect(ports_[port].end, other.ports_[otherPort].end, cable, machine().clock());
}

Station& T312Model::AttachStation(uint8_t port, StationConfig config, T312Cable cable) {
  if (port >= kPorts) throw std::invalid_argument("a T312 card has ports 0 and 1");
  Port& state = ports_[port];
  return hwxsim::AttachStation(state.station, state.end, machine().clock(), config, cable);
}

void T312Model::PullCable(uint8_t port) { hwxsim::PullCable(ports_.at(port).end); }

bool T312Model::cabled(uint8_t port) const { return ports_.at(port).end.cabled(); }

void T312Model::SpoilInsertedChecksums(uint8_t port, T312Checksum which) {
  paths_.at(port)->spoiledChecksum = which;
}

void T312Model::SteerFilteredFramesTo(uint8_t port, std::optional<unsigned> queue) {
  paths_.at(port)->filteredQueue = queue;
}

void T312Model::SpoilRssHash(uint8_t port, bool spoil) { paths_.at(port)->spoiledRssHash = spoil; }

void T312Model::FlipRxDescriptorBits(uint8_t port, unsigned dword, uint32_t mask) {
  paths_.at(port)->rxRings().FlipReceivedBits(dword, mask);
}

void T312Model::AddWakeUpStatus(uint8_t port, uint32_t bits) {
  paths_.at(port)->extraWakeUpStatus = bits;
}

void T312Model::ReportEtherTypeFilter(uint8_t port, std::optional<unsigned> filter) {
  paths_.at(port)->reportedEtherTypeFilter = filter;
}

void T312Model::MisroutePriority(uint8_t port, std::optional<std::pair<unsigned, unsigned>> route) {
  paths_.at(port)->misroutedPriority = route;
}

void T312Model::OmitCmTag(uint8_t port, bool omit) { paths_.at(port)->omitCmTag = omit; }

void T312Model::SpoilFcCrc(uint8_t port, bool spoil) { paths_.at(port)->spoilFcCrc = spoil; }

void T312Model::SpoilSwitchedFrames(uint8_t port, bool spoil) {
  paths_.at(port)->spoilSwitchedFrames = spoil;
}

void T312Model::LeaveFlowUncoalesced(uint8_t port, std::optional<std::array<uint8_t, 4>> source) {
  paths_.at(port)->coalescing.uncoalescedSource = source;
}

void T312Model::PassDisabledVlanIds(uint8_t port, bool pass) {
  paths_.at(port)->passDisabledVlanIds = pass;
}

void T312Model::SetSecurityFaults(uint8_t port, T312SecurityFaults faults) {
  paths_.at(port)->securityFaults = faults;
}

void T312Model::InjectFrame(uint8_t port, std::vector<uint8_t> frame, bool badFcs) {
  paths_.at(port)->Inject({.bytes = std::move(frame), .badFcs = badFcs});
}

void T312Model::PlaceOnQueue(uint8_t port, MacAddress destination, std::optional<unsigned> queue) {
  paths_.at(port)->Place(destination, queue);
}

void T312Model::HoldLinkDown(uint8_t port, bool hold) {
  DataPath& path = *paths_.at(port);
  const bool held = path.linkHeld();
  path.HoldLink(hold);
  if (hold)
    UpdateLinks(port);
  else if (held)
    RestartLink(port);
}

void T312Model::RefuseLoopback(uint8_t port, Loopback loopback, bool refuse) {
  paths_.at(port)->Refuse(loopback, refuse);
}

void T312Model::StallDma(uint8_t port, uint64_t nanoseconds) {
  paths_.at(port)->Stall(nanoseconds);
}

void T312Model::HoldIpSecCommands(uint8_t port, bool transmit, uint64_t nanoseconds) {
  paths_.at(port)->ipsec.SetBusy(transmit, nanoseconds);
}

}  // namespace hwxsim
