// The PHYs of a "tavi" card's ports (taviphy.cpp) and their settings and
// knobs (taviphysettings.cpp): a clause-22 `MdioPhy` per copper port, paged
// as its kind pages, reached through MDIC (and MDICNFG's external address),
// through software MDIO on CTRL (T104) or, for a PHY on I2C, through the I2C
// side's calls here; a link partner per port whose link STATUS follows.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "../machinefileentry.h"
#include "hwxsim/clock.h"
#include "hwxsim/mdiophy.h"
#include "hwxsim/ports.h"
#include "hwxsim/tavi.h"

namespace hwxsim {

class TaviCableTests;

// The bus a PHY access comes on: MDIO (MDIC, software MDIO) or I2C.
enum class TaviPhyBus : uint8_t { kMdio, kI2c };

class TaviPhys {
 public:
  static constexpr uint64_t kMdic = 0x0020;
  static constexpr uint64_t kMdicnfg = 0x0E04;
  static constexpr uint16_t kNobody = 0xFFFF;

  // Throws std::invalid_argument for settings of more ports than the card
  // has, or a PHY address above 31.
  TaviPhys(TaviModel& model, const TaviConfig& config, uint8_t ports);
  ~TaviPhys();

  // MDIC, MDICNFG, and CTRL's and STATUS's PHY bits of a port's registers.
  void Define(uint8_t port, RegisterFile& registers);
  // PMCSR's D3 to D0 cycles configure a waiting PLL.
  void ConfigWritten(PciFunction& function, size_t offset, unsigned width);

  // Whether the generation's ports have a PLL that waits for a PMCSR cycle.
  static bool HasPll(const TaviGeneration& generation);

  // The port's PHY, nullptr when it has none; its bus and address.
  MdioPhy* Phy(uint8_t port);
  TaviPhyBus bus(uint8_t port) const;
  uint8_t address(uint8_t port) const;

  // One clause-22 access on a port's bus: the PHY answers at its address
  // (a chipset PHY also at address 2), and nobody (kNobody) elsewhere or
  // while it is absent or powered off.
  uint16_t Read(uint8_t port, TaviPhyBus bus, uint8_t address, uint16_t number);
  void Write(uint8_t port, TaviPhyBus bus, uint8_t address, uint16_t number, uint16_t value);

  // A PHY reset (CTRL bit 31 set): the registers' defaults, the link
  // restarted.
  void ResetPhy(uint8_t port);
  bool LinkUp(uint8_t port) const;

  // The cable side of a port (its traffic endpoint's): what the port offers
  // a cabled link (1 Gb/s for a port without a PHY; a PHY's advertised or
  // forced modes), and the cable's news (plugged, pulled, the far end
  // restarted, the link's time passed). Once a port has had a cable, its
  // link follows the cable and no longer the "partner" setting.
  LinkOffer Offer(uint8_t port) const;
  void CableChanged(uint8_t port);
  // The PHY's line loopback bit: frames from the wire go back onto it.
  bool LineLooped(uint8_t port) const;
  // The port's traffic side, which the traffic part attaches to each port
  // before any access: its cable endpoint, and where the frames the PHY
  // puts on the port's receive path go.
  void Attach(uint8_t port, PortEndpoint& endpoint, std::function<void(Frame)> receive);
  // The knob of a loopback bit that does not take (the traffic part's
  // "loopback_dropped"): PHY register 0 bit 14 drops what is written to it.
  void SetLoopbackDropped(uint8_t port, bool dropped);
  bool LoopbackDropped(uint8_t port) const;

  // The ports' cable tests: their cables and knobs.
  TaviCableTests& cables() { return *cables_; }

  // Knobs.
  void SetMdicStuck(uint8_t port, bool stuck);
  void SetMdicError(uint8_t port, bool error);
  // A page selection that does not take: writes to the PHY's page-select
  // registers are dropped, so the page stays as it was.
  void SetPageSelectDropped(uint8_t port, bool dropped);
  void SetAbsent(uint8_t port, bool absent);
  void SetSmbus(uint8_t port, bool smbus);
  void SetPllUnconfigured(uint8_t port, unsigned cycles);
  // A chipset PHY's PCS lock loss: 770.19 bit 1 reads set until resets PHY
  // resets have passed (kForGood: never clears).
  static constexpr unsigned kForGood = ~0u;
  void SetLockLoss(uint8_t port, unsigned resets);
  // The dual-media PHY (taviphy::kDualMedia): page 1's status register
  // shows the other medium's link.
  void SetOtherMediumLink(uint8_t port, bool up);
  // The link never comes up, whatever the partner or cable offers.
  void SetLinkNeverUp(uint8_t port, bool never);
  // The zq: CTRL bit 24 does not power it down; energy detect never
  // reports an idle line.
  void SetStaysUp(uint8_t port, bool up);
  void SetEnergyDetectNever(uint8_t port, bool never);

 private:
  struct Port;
  struct Resolved;

  VirtualClock& clock();
  Port& PortAt(uint8_t port);
  const Port& PortAt(uint8_t port) const;
  bool Answers(const Port& port, TaviPhyBus bus, uint8_t address) const;
  // The link's mode against a partner offering those speeds; Resolve(port)
  // against the port's partner (the setting, or the cable's far end).
  std::optional<Resolved> Resolve(const Port& port, uint16_t partner) const;
  std::optional<Resolved> Resolve(const Port& port) const;
  // The PHY can link: present, powered, not held down by the knob.
  bool Live(const Port& port) const;
  static bool Zq(const Port& port);
  bool EnergyDetected(const Port& port) const;
  // The link over the "partner" setting.
  bool PartnerUp(const Port& port) const;
  bool Cabled(const Port& port) const;
  uint16_t PartnerSpeeds(const Port& port) const;
  bool Up(const Port& port) const;
  uint16_t StatusRegister(Port& port, uint16_t number);
  // A restart takes the link down (from `before`) until its time has passed.
  void RestartLink(Port& port, bool before);
  // After a change of the link's inputs: the link change raised when the
  // link went down or came up since `before`, the far end of a cable told.
  void Changed(Port& port, bool before);
  void TellFarEnd(Port& port);
  // A change of the port's state the link depends on.
  template <typename Change>
  void Alter(Port& port, Change change);
  // A look at the link once its time to come up has passed.
  void ScheduleLinkUp(Port& port);
  uint16_t* BankPort(Port& port, uint8_t address, uint16_t number);
  uint16_t* WakeUpRegister(Port& port, uint16_t number, bool write, uint16_t value);
  void StartMdic(uint8_t port, RegisterFile& registers);
  void FinishMdic(uint8_t port, RegisterFile& registers);
  void CtrlWritten(uint8_t port, RegisterFile& registers);
  void PortReset(uint8_t port);
  void ClockSoftwareMdio(uint8_t port, uint32_t ctrl);
  void PowerLanPhy(uint8_t port, RegisterFile& registers, bool on);

  TaviModel& model_;
  std::vector<std::unique_ptr<Port>> ports_;
  std::unique_ptr<TaviCableTests> cables_;
};

// The settings' readers ("phy", "partner", "cable" of a card's "settings").
void ReadTaviPhy(const machinefile::Entry& value, TaviConfig& config);
void ReadTaviPartner(const machinefile::Entry& value, TaviConfig& config);
void ReadTaviCable(const machinefile::Entry& value, TaviConfig& config);

// The PHY knobs among a card's "faults"; empty for another name.
FaultAction ReadTaviPhyFault(const machinefile::Entry& fault, std::string_view name,
                             const CardDescription& card);

}  // namespace hwxsim
