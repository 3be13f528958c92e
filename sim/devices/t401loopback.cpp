/*
 * Simulates loopback on the card: requests reach it as PHY register writes over MDIO or as writes
 * to the card's own registers. On one board the constructor puts a wrapper in front of each copper
 * PHY, which notes when a loopback was asked for and derives from that time whether it holds.
 * Serve hooks the card registers, and its link status handler asks the wrappers, so both routes
 * report the same state. Delay, refusal and address slips are kept in the owning object and looked
 * up at each access, so changing them also affects loopbacks already asked for.
 */
#include "hwxsim/t401loopback.h"

#include <optional>

#include "hwxsim/machine.h"
#include "hwxsim/t401.h"
#include "hwxsim/t401firmware.h"

namespace hwxsim {

using namespace t401;

namespace {

constexpr uint16_t kLoopbackBoard = 0x7407;
constexpr uint8_t kPorts = 4;
constexpr unsigned kPhyXs = 4;
constexpr unsigned kPma = 1;
constexpr unsigned kAutoNegotiation = 7;
constexpr uint16_t kPhyLoopbackControl = 0xC444;
constexpr uint16_t kPhyLoopbackOn = 0x0803;
// This bit is part of kPhyLoopbackOn (0x0803), so an inner value of 0x0803 reads as 0x0003 until
// the loopback holds.
constexpr uint16_t kPhyLoopbackHolds = 1u << 11;
constexpr uint16_t kLoopbackStatus = 0xE812;
constexpr uint16_t kLoopbackInForce = 0x3310;
constexpr uint16_t kExternalControl = 0xE400;
constexpr uint16_t kExternalLoopback = 1u << 15;
constexpr uint16_t kAutoNegotiationStatus = 0x1;
constexpr uint16_t kExternalLinked = 0x24;

}  // namespace

// A copper PHY in front of the board's own: it answers the loopback
// registers from the loopbacks asked for and passes everything else on.
class T401Loopbacks::Phy : public MdioDevice {
 public:
  Phy(T401Loopbacks& owner, MdioDevice& inner, uint8_t port)
      : owner_(owner), inner_(inner), port_(port) {}

  uint8_t port() const { return port_; }
  uint8_t mdioAddress() const override { return inner_.mdioAddress(); }

  uint16_t Read(unsigned device, uint16_t number, VirtualClock& time) override {
    const uint64_t now = time.Now();
    uint16_t value = inner_.Read(device, number, time);
    if (device == kPhyXs && number == kPhyLoopbackControl && !Holds(phyAsked_, now))
      value &= static_cast<uint16_t>(~kPhyLoopbackHolds);
    // Either kind of loopback replaces the whole status word, while the link bits below are added
    // for the external one alone.
    if (device == kPhyXs && number == kLoopbackStatus && Looped(now)) value = kLoopbackInForce;
    if (device == kAutoNegotiation && number == kAutoNegotiationStatus &&
        Holds(externalAsked_, now))
      value |= kExternalLinked;
    return value;
  }

  void Write(unsigned device, uint16_t number, uint16_t value, VirtualClock& time) override {
    inner_.Write(device, number, value, time);
    const uint64_t now = time.Now();
    // Only the exact value 0x0803 asks for this loopback; any other write to the register
    // withdraws it.
    if (device == kPhyXs && number == kPhyLoopbackControl)
      Ask(phyAsked_, value == kPhyLoopbackOn, now);
    if (device == kPma && number == kExternalControl)
      Ask(externalAsked_, (value & kExternalLoopback) != 0, now);
  }

  bool Looped(uint64_t now) const { return Holds(phyAsked_, now) || Holds(externalAsked_, now); }

 private:
  // Asking again while a request stands keeps the first time, so repeated writes don't restart the
  // delay. Switching off forgets it, and the next request waits in full.
  static void Ask(std::optional<uint64_t>& asked, bool on, uint64_t now) {
    if (!on)
      asked.reset();
    else if (!asked)
      asked = now;
  }
  // With a delay of 500, a loopback asked for at 1000 holds from 1500 on, that moment included.
  bool Holds(const std::optional<uint64_t>& asked, uint64_t now) const {
    return asked && !owner_.refused_ && now >= *asked + owner_.delay_;
  }

  T401Loopbacks& owner_;
  MdioDevice& inner_;
  uint8_t port_;
  std::optional<uint64_t> phyAsked_;  // when each loopback was asked for
  std::optional<uint64_t> externalAsked_;
};

T401Loopbacks::T401Loopbacks(T401Model& model, const T401Config& config) : model_(model) {
  if (config.device != kLoopbackBoard) return;
  for (uint8_t port = 0; port < kMdioPorts; ++port) {
    for (uint8_t device = 0; device < kPhyDevices; ++device) {
      MdioDevice* inner = model.phys().copperPhy(port, device);
      if (inner == nullptr) continue;
      // Held by pointer, each wrapper keeps its address as phys_ grows, which the bus and the
      // handlers rely on.
      Phy& phy = *phys_.emplace_back(std::make_unique<Phy>(*this, *inner, port));
      model.mdio(port).Attach(phy);
    }
  }
}

// Defined here because destroying the unique_ptrs needs the complete Phy type.
T401Loopbacks::~T401Loopbacks() = default;

// The handler copies the register's value to every function, and captures the register file by
// reference, so that must outlive it.
void T401Loopbacks::DefineCardWide(RegisterFile& registers, uint64_t offset) {
  registers.Define({.offset = offset});
  registers.OnWrite(offset, [this, &registers](uint64_t at, uint32_t, uint32_t) {
    for (uint8_t function = 0; function < model_.functions(); ++function)
      model_.registers(function).Poke(at, registers.Peek(at));
  });
}

void T401Loopbacks::Serve(RegisterFile& registers) {
  for (uint8_t port = 0; port < kPorts; ++port) {
    DefineCardWide(registers, kMacLinkControl + 4 * uint64_t{port});
    const uint64_t status = kLinkStatus + 4 * uint64_t{port};
    registers.Define({.offset = status});
    registers.OnRead(status, [this, &registers, port](uint64_t at) {
      registers.Poke(at, model_.firmware().LinkStatusWord(port, registers.Peek(at)) |
                             LinkStatusBits(port));
    });
  }
  for (const uint64_t offset : {kPortLoopback, kPortLoopback + 4, kIndirectAddress,
                                kLineLoopbackMac, kLineLoopbackPcs})
    DefineCardWide(registers, offset);
  // While slips remain, each read moves the stored address on by 4: 0x100 becomes 0x104, and the
  // next data access uses that.
  registers.OnRead(kIndirectAddress, [this, &registers](uint64_t at) {
    if (slips_ == 0) return;
    --slips_;
    registers.Poke(at, registers.Peek(at) + 4);
  });
  registers.Define({.offset = kIndirectData});
  registers.OnRead(kIndirectData, [this, &registers](uint64_t at) {
    registers.Poke(at, IndirectWord(registers.Peek(kIndirectAddress)));
  });
  // The words are kept in this object, keyed by address, so they are shared by all register files
  // served.
  registers.OnWrite(kIndirectData, [this, &registers](uint64_t at, uint32_t, uint32_t) {
    words_[registers.Peek(kIndirectAddress)] = registers.Peek(at);
  });
}

// One looped PHY on the port is enough; without wrappers the answer comes from FhoLooped alone.
bool T401Loopbacks::PhyLooped(uint8_t port) const {
  const uint64_t now = model_.machine().clock().Now();
  for (const std::unique_ptr<Phy>& phy : phys_)
    if (phy->port() == port && phy->Looped(now)) return true;
  return model_.phys().FhoLooped(port);
}

uint32_t T401Loopbacks::LinkStatusBits(uint8_t port) const {
  return PhyLooped(port) ? kLinkStatusLoopback : 0;
}

// Addresses never written read as 0, and looking them up adds no entry.
uint32_t T401Loopbacks::IndirectWord(uint32_t address) const {
  const auto word = words_.find(address);
  return word == words_.end() ? 0 : word->second;
}

}  // namespace hwxsim
