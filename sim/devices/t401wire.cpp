// Where the simulated 40G card's frames go (hwxsim/t401lan.h): MAC
// loopback, cables and plugs of the shared ports, the far end that absorbs
// frames of a port without a cable.
#include <stdexcept>

#include "hwxsim/machine.h"
#include "hwxsim/t401.h"
#include "hwxsim/t401firmware.h"
#include "hwxsim/t401lan.h"

namespace hwxsim {

using namespace t401;

namespace {
constexpr uint8_t kMostPorts = 4;
}  // namespace

// The loopback registers are the card's: a write through any PF shows in
// every PF's file. The port's counters and the store-bad-packets switch
// are the PF's own.
void T401Lan::DefineWireRegisters(RegisterFile& registers) {
  for (uint8_t port = 0; port < kMostPorts; ++port) {
    for (const uint64_t base : {kMacLoopback, kFortyGLoopback}) {
      const uint64_t offset = base + 4 * uint64_t{port};
      registers.Define({.offset = offset});
      registers.OnWrite(offset, [this, &registers](uint64_t at, uint32_t, uint32_t) {
        for (const std::unique_ptr<Function>& each : functions_)
          if (each) each->registers->Poke(at, registers.Peek(at));
      });
    }
    for (const uint64_t counter : {kRxDiscards, kCrcErrors, kRxOversize})
      registers.Define({.offset = counter + 8 * uint64_t{port}, .writable = 0});
  }
  registers.Define({.offset = kStoreBadPackets});
}

bool T401Lan::MacLoopback(uint8_t port) const {
  const RegisterFile& registers = *functions_.at(port)->registers;
  const uint64_t at = 4 * uint64_t{port};
  return (registers.Peek(kMacLoopback + at) & kMacLoopbackBit) != 0 ||
         (registers.Peek(kFortyGLoopback + at) & kFortyGLoopbackBit) != 0;
}

// In MAC loopback the frame comes back before the PHY. Else the port's 25G
// PHY counts it sent and, while the port's copper or 25G PHY loops it,
// received again, nothing leaving; else it crosses the port's cable while
// the link is up; without a cable the far end absorbs it.
void T401Lan::Transmit(uint8_t port, unsigned queue, Frame& frame) {
  if (MacLoopback(port)) {
    LogFrame(port, queue, frame);
    return Arrive(port, frame);
  }
  T401Phys& phys = model_.phys();
  phys.CountFhoFrame(port, true, frame);
  if (model_.loopbacks().PhyLooped(port)) {
    LogFrame(port, queue, frame);
    phys.CountFhoFrame(port, false, frame);
    return Arrive(port, frame);
  }
  T401PortEnd& end = endpoint(port);
  if (!end.cabled() || end.LinkSpeed() == 0) return;
  LogFrame(port, queue, frame);
  end.Send(frame);
}

void T401Lan::LogFrame(uint8_t port, unsigned queue, const Frame& frame) const {
  if (!model_.machine().log().records("frame")) return;
  model_.Record("frame", port, queue, FrameDigest(frame.bytes),
                static_cast<unsigned>(frame.bytes.size()), frame.badFcs);
}

Station& T401Lan::AttachStation(uint8_t port, StationConfig config, Cable cable) {
  Port& each = ports_.at(port);
  return hwxsim::AttachStation(each.station, *each.end, model_.machine().clock(), config, cable);
}

LinkOffer T401PortEnd::Offer() const { return model_.firmware().Offer(port_); }

uint32_t T401PortEnd::LinkSpeed() const {
  const std::optional<CabledLink> link = Link();
  return link ? link->SpeedAt(model_.machine().clock().Now()) : 0;
}

// The port's 25G PHY counts the frame before the MAC sees it.
void T401PortEnd::Receive(const Frame& frame) {
  model_.phys().CountFhoFrame(port_, false, frame);
  Frame arrived = frame;
  model_.lan().Arrive(port_, arrived);
}

void T401PortEnd::LinkChanged() { model_.firmware().CabledLinkChanged(port_); }

}  // namespace hwxsim
