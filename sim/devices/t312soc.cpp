// The T315 generation's system-on-chip variants: variant a's registers where
// its offset table puts them, the management interface selection, and the
// internal PHYs' sideband registers behind the control and data registers.
#include <algorithm>
#include <array>

#include "hwxsim/machine.h"
#include "hwxsim/t312.h"

namespace hwxsim {
namespace {

using namespace t312;

struct SocRange {
  uint16_t first;
  uint16_t last;
  T312Soc soc;
};
constexpr std::array<SocRange, 2> kSocs = {{
    {0x7360, 0x7366, T312Soc::kX},
    {0x7370, 0x737D, T312Soc::kA},
}};

// Variant a's registers and the offsets the model knows them by.
constexpr std::array<std::pair<uint64_t, uint64_t>, 6> kVariantAOffsets = {{
    {0x15FF8, kEec},
    {0x15F68, kFla},
    {0x15F70, kSwsm},
    {0x15F74, kFwsm},
    {0x15F78, kSwFwSync},
    {0x15FEC, kFunctionControl},
}};

// NW_MNG_IF_SEL by device: the value a role expects, or the copper PHY's
// address (variant a marks it valid with bit 1).
struct MngIfSel {
  uint16_t device;
  uint32_t value;
  bool phyAddress;
};
constexpr std::array<MngIfSel, 9> kMngIfSel = {{
    {0x7364, 0, true},
    {0x7365, 0, true},
    {0x7370, 0x500, false},
    {0x7371, 0x500, false},
    {0x7372, 0x20000001, false},
    {0x7375, kNwMngIfSelMdioValid, true},
    {0x7378, 0x290020FB, false},
    {0x7379, kNwMngIfSelMdioValid, true},
    {0x737A, kNwMngIfSelMdioValid, true},
}};

// Registers whose bit restarts the port's link and clears itself: port 0's
// offsets (port 1 adds kSidebandPortStride).
struct Restart {
  uint32_t type;
  uint32_t address;
  uint32_t bit;
};
constexpr std::array<Restart, 3> kRestarts = {{
    {kSidebandKr, kSbLinkControl, kSbRestart},
    {kSidebandKr, kSbFlexControl, kSbRestart},
    {kSidebandKx4, kSbKx4LinkControl, kSbRestart},
}};

uint64_t Key(uint32_t type, uint32_t address) { return uint64_t{type} << 32 | address; }

}  // namespace

T312Soc T312SocOf(uint16_t device) {
  const auto row = std::find_if(kSocs.begin(), kSocs.end(), [device](const SocRange& r) {
    return device >= r.first && device <= r.last;
  });
  return row == kSocs.end() ? T312Soc::kNone : row->soc;
}

uint64_t T312Model::SocOffset(uint64_t offset) const {
  if (soc_ != T312Soc::kA) return offset;
  for (const auto& [own, known] : kVariantAOffsets) {
    if (offset == own) return known;
    if (offset == known) return own;
  }
  return offset;
}

void T312Model::DefineSocRegisters(uint8_t port) {
  if (soc_ == T312Soc::kNone) return;
  RegisterFile& registers = ports_[port].registers;
  uint32_t selection = 0;
  const auto row = std::find_if(kMngIfSel.begin(), kMngIfSel.end(),
                                [this](const MngIfSel& r) { return r.device == config_.device; });
  if (row != kMngIfSel.end())
    selection = row->value | (row->phyAddress ? uint32_t{config_.phy.address} << 3 : 0);
  registers.Define(
      {.offset = kNwMngIfSel, .reset = config_.nwMngIfSel.value_or(selection), .writable = 0});
  registers.Define({.offset = kLpluControl, .reset = config_.lpluControl, .writable = 0});
  registers.Define({.offset = kSidebandControl});
  registers.Define({.offset = kSidebandData});
  registers.OnWrite(kSidebandData, [this, port](uint64_t, uint32_t, uint32_t) {
    sidebandDataWritten_[port] = true;
  });
  registers.OnWrite(kSidebandControl,
                    [this, port](uint64_t, uint32_t, uint32_t) { RunSidebandCommand(port); });
}

void T312Model::MakeRetimer() {
  constexpr uint8_t kSfp2RetimerAddress = 31;
  constexpr uint8_t kOutsideRetimerAddress = 0xB0;
  EepromPhyConfig own;
  own.identifier = kBoardRetimerIdentifier;
  if (config_.device == 0x7363) {
    retimer_ = std::make_unique<EepromPhy>(own);
    expander_ = std::make_unique<PortExpander>();
    expander_->OnPins([this] {
      retimer_->UseClock(machine().clock());
      retimer_->SetReset(!expander_->Pin(1));
    });
    if (config_.outsideRetimer) {
      EepromPhyConfig outside;
      outside.i2cAddress = kOutsideRetimerAddress;
      outsideRetimer_ = std::make_unique<EepromPhy>(outside);
    }
    for (const std::unique_ptr<Cage>& cage : cages_) {
      cage->bus.Attach(*retimer_);
      cage->bus.Attach(*expander_);
      if (outsideRetimer_) cage->bus.Attach(*outsideRetimer_);
    }
  } else if (config_.device == 0x7378) {
    own.mdioAddress = kSfp2RetimerAddress;
    retimer_ = std::make_unique<EepromPhy>(own);
    for (Port& port : ports_) port.mdio.Attach(*retimer_);
  }
}

uint32_t T312Model::sideband(uint32_t type, uint32_t address) const {
  const auto found = sideband_.find(Key(type, address));
  return found == sideband_.end() ? 0 : found->second;
}

void T312Model::SetSideband(uint32_t type, uint32_t address, uint32_t value) {
  sideband_[Key(type, address)] = value;
}

// The command in the control register runs at once: busy for good or an
// error by the knobs, else the register read into the data register or
// written from it.
void T312Model::RunSidebandCommand(uint8_t port) {
  RegisterFile& registers = ports_[port].registers;
  const uint32_t command = registers.Peek(kSidebandControl);
  const uint32_t type = command >> kSidebandTypeShift & 0x7;
  const uint32_t address = command & kSidebandAddressMask;
  if (sidebandStuck_) {
    registers.Poke(kSidebandControl, command | kSidebandBusy);
    return;
  }
  if (sidebandError_) {
    registers.Poke(kSidebandControl, (command & ~kSidebandBusy) | kSidebandErrorFlags |
                                         uint32_t{*sidebandError_} << kSidebandErrorShift);
    return;
  }
  // The command's direction is the caller's: a write leaves the data it
  // wrote, a read finds the register there. The model tells them apart by
  // whether the data register was written since the last command.
  if (sidebandDataWritten_[port]) {
    WriteSideband(port, type, address, registers.Peek(kSidebandData));
  } else {
    registers.Poke(kSidebandData, ReadSideband(type, address));
  }
  sidebandDataWritten_[port] = false;
}

uint32_t T312Model::ReadSideband(uint32_t type, uint32_t address) {
  uint32_t value = sideband(type, address);
  // Auto-negotiation is complete while the port's link is up.
  for (uint8_t port = 0; port < kPorts; ++port)
    if (type == kSidebandKr && address == kSbLinkStatus + port * kSidebandPortStride)
      value = (value & ~kSbAutoNegotiationComplete) |
              ((LinkStatus(port) & kLinksUp) != 0 ? kSbAutoNegotiationComplete : 0);
  return value;
}

void T312Model::WriteSideband(uint8_t port, uint32_t type, uint32_t address, uint32_t value) {
  Record("sideband-write", port, Key(type, address), value, 4);
  for (const Restart& restart : kRestarts) {
    for (uint8_t link = 0; link < kPorts; ++link) {
      if (type != restart.type || address != restart.address + link * kSidebandPortStride ||
          (value & restart.bit) == 0)
        continue;
      value &= ~restart.bit;
      RestartLink(link);
    }
  }
  SetSideband(type, address, value);
}

}  // namespace hwxsim
