// The T312's loopbacks as its registers and PHYs set them: MAC loopback
// (0x4240 bit 15), the copper PHY's loopback (MMD 3 register 0 bit 14, or
// clause-22 register 0 bit 14) and transceiver loopback (analog page 4
// register 0x86 bit 1); and the fault knob that keeps their bits clear.
#include "t312datapath.h"

namespace hwxsim {
namespace t312 {

namespace {

constexpr unsigned kPhyPcs = 3;  // MMD of the 10G PCS
constexpr uint16_t kPhyLoopback = 0x4000;
constexpr uint16_t kAnalogLoopbackRegister = 4 << 8 | 0x86;  // page 4
constexpr uint8_t kAnalogLoopback = 0x02;

}  // namespace
}  // namespace t312

using namespace t312;

bool T312Model::MacLoopback(uint8_t port) const {
  return (ports_[port].registers.Peek(kMacControl) & kMacLoopback) != 0;
}

bool T312Model::PhyLoopback(uint8_t port) const {
  const std::optional<MdioPhy>& phy = ports_[port].phy;
  return phy &&
         ((phy->Get(kPhyPcs, MdioPhy::kControl) | phy->Get(MdioPhy::kClause22, MdioPhy::kControl)) &
          kPhyLoopback) != 0;
}

bool T312Model::TransceiverLoopback(uint8_t port) const {
  const std::map<uint16_t, uint8_t>& analog = ports_[port].analog;
  const auto value = analog.find(kAnalogLoopbackRegister);
  return value != analog.end() && (value->second & kAnalogLoopback) != 0;
}

void T312Model::RefuseLoopbackBits(uint8_t port) {
  const DataPath& path = *paths_[port];
  Port& state = ports_[port];
  const auto clear = [&state](uint64_t offset, uint32_t bit) {
    state.registers.Poke(offset, state.registers.Peek(offset) & ~bit);
  };
  if (path.Refuses(Loopback::kMac)) clear(kMacControl, kMacLoopback);
  if (path.Refuses(Loopback::kLine)) clear(kLineLoopbackControl, kLineLoopback);
  if (path.Refuses(Loopback::kPhy) && state.phy)
    for (const unsigned device : {kPhyPcs, MdioPhy::kClause22})
      state.phy->Set(device, MdioPhy::kControl,
                     state.phy->Get(device, MdioPhy::kControl) & ~kPhyLoopback);
  const auto analog = state.analog.find(kAnalogLoopbackRegister);
  if (path.Refuses(Loopback::kTransceiver) && analog != state.analog.end())
    analog->second &= static_cast<uint8_t>(~kAnalogLoopback);
}

}  // namespace hwxsim
