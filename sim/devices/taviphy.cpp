// The ports' PHYs of a "tavi" card: which PHY each port has and how its
// pages are selected, the MDIC transaction, software MDIO on CTRL (T104),
// the chipset PHY's second address, wake-up page and register bank, the
// link partner and the STATUS bits that follow the link, LANPHYPC and the
// PLL that a PMCSR D3-D0 cycle configures.
#include "taviphy.h"

#include "tavicable.h"
#include "taviirq.h"

#include <algorithm>
#include <array>
#include <bit>
#include <stdexcept>
#include <string>

#include "hwxsim/machine.h"
#include "hwxsim/taviserdes.h"

namespace hwxsim {
namespace {

// What a generation's ports have of the PHY side.
enum PhyFlags : uint16_t {
  kNoMdic = 1 << 0,        // no MDIC (T103, and T104 with software MDIO)
  kSoftwareMdio = 1 << 1,  // MDIO driven through CTRL bits 20, 21, 24 and 25
  kChipset = 1 << 2,       // the PHY at addresses 1 and 2, a wake-up page
  kLanPhyPc = 1 << 3,      // the PHY's power under CTRL bits 16 and 17
  kLanPhyPcDone = 1 << 4,  // CTRL_EXT bit 2 tells that it has come back
  kExternalInMdic = 1 << 5,  // MDIC bit 31 tells an external PHY's address
  kExternalInMdicnfg = 1 << 6,  // MDICNFG tells it
  kPll = 1 << 7,           // a PLL configured by a PMCSR D3-D0 cycle
};

struct PhyGeneration {
  std::string_view name;
  uint32_t phy;  // the copper ports' PHY identifier; 0: none
  uint16_t flags;
};

constexpr uint32_t kM88Old = 0x01410C20;
constexpr uint32_t kM88T105 = 0x01410C30;
constexpr uint32_t kM88Pcix = 0x01410C50;
constexpr uint32_t kM88T113 = 0x01410CC0;
constexpr uint16_t kServer = kExternalInMdicnfg;

constexpr std::array kPhyGenerations = {
    PhyGeneration{"T103", 0, kNoMdic},
    PhyGeneration{"T104", kM88Old, kNoMdic | kSoftwareMdio},
    PhyGeneration{"T105", kM88T105, 0},
    PhyGeneration{"T101", kM88Pcix, 0},
    PhyGeneration{"T106", kM88Pcix, 0},
    PhyGeneration{"T106 rev 3", kM88Pcix, 0},
    PhyGeneration{"T107", kM88Pcix, 0},
    PhyGeneration{"T107 rev 3", kM88Pcix, 0},
    PhyGeneration{"T102", taviphy::kPhq, 0},
    PhyGeneration{"T102 rev 2", taviphy::kPhq, 0},
    PhyGeneration{"T108", taviphy::kPhq, 0},
    PhyGeneration{"T108 rev 2", taviphy::kPhq, 0},
    PhyGeneration{"T111", taviphy::kPhq2, 0},
    PhyGeneration{"T112", taviphy::kPhq2, 0},
    PhyGeneration{"T113", kM88T113, 0},
    PhyGeneration{"T114", taviphy::kZq, 0},
    PhyGeneration{"T115", taviphy::kZq, 0},
    PhyGeneration{"T130", taviphy::kT142, 0},
    PhyGeneration{"jsh4", taviphy::kPhq3, kChipset},
    PhyGeneration{"jsh5", taviphy::kZq, kChipset},
    PhyGeneration{"jsh6", taviphy::kZq, kChipset},
    PhyGeneration{"vnq", taviphy::kT145[0], kChipset | kLanPhyPc},
    PhyGeneration{"vnq7", taviphy::kT147, kChipset | kLanPhyPc},
    PhyGeneration{"vnq_wkr", taviphy::kT148, kChipset | kLanPhyPc | kLanPhyPcDone},
    PhyGeneration{"vnq_wks", taviphy::kT148, kChipset | kLanPhyPc | kLanPhyPcDone},
    PhyGeneration{"T121", taviphy::kPhq3, kExternalInMdic},
    PhyGeneration{"T122", taviphy::kPhq3, kExternalInMdic},
    PhyGeneration{"T123", taviphy::kT123, kServer},
    PhyGeneration{"t124", taviphy::kT123, kServer},
    PhyGeneration{"t125", taviphy::kT123, kServer},
    PhyGeneration{"t126", taviphy::kT126, kServer | kPll},
    PhyGeneration{"t127", taviphy::kT126, kServer | kPll},
};

const PhyGeneration& PhyGenerationOf(const TaviGeneration& generation) {
  return *std::find_if(kPhyGenerations.begin(), kPhyGenerations.end(),
                       [&](const PhyGeneration& row) { return row.name == generation.name; });
}

// Whether a port has a copper PHY of the generation's: a server port in the
// copper link mode, any other port unless its device ID is a fibre one.
bool CopperPort(const TaviGeneration& generation, const TaviConfig& config, uint8_t port) {
  if (IsTaviServer(generation))
    return port >= config.media.size() || config.media[port] == TaviMedia::kCopper;
  return !IsTaviFibreDevice(config.device);
}

// How a kind of PHY selects its pages.
enum class Paging : uint8_t {
  kMaker,    // register 31 holds the page times 32; registers 0-15 on every page
  kM88,      // register 22 pages the registers up to 28, register 29 pages 30 and 31
  kT126,     // register 22 pages every other register
  kZq,       // register 31 (page times 32) or 22 (the page) for registers 16-30
};

constexpr uint32_t kUpperHalf = 0xFFFF0000;
constexpr uint32_t kHighRegisters = 0x7FFF0000;  // 16-30

std::vector<MdioPageSelect> PageSelects(Paging paging) {
  switch (paging) {
    case Paging::kM88:
      return {{.number = 22, .mask = 0xFF, .paged = 0x1FFFFFFF & ~(uint32_t{1} << 22)},
              {.number = 29, .mask = 0x3F, .paged = 0xC0000000, .group = 1}};
    case Paging::kT126:
      return {{.number = 22, .mask = 0xFFFF, .paged = ~(uint32_t{1} << 22)}};
    case Paging::kZq:
      return {{.number = 31, .shift = 5, .mask = 0x7FF, .paged = kHighRegisters & ~(1u << 22)},
              {.number = 22, .mask = 0xFFFF, .paged = kHighRegisters & ~(1u << 22)}};
    case Paging::kMaker:
      break;
  }
  return {{.number = 31, .shift = 5, .mask = 0x7FF, .paged = kHighRegisters}};
}

// Whether a register is one of the PHY's page selects.
bool IsPageSelect(const MdioPhy& phy, uint16_t number) {
  const MdioPhyConfig& config = phy.config();
  return config.pages &&
         std::any_of(config.pageSelects.begin(), config.pageSelects.end(),
                     [number](const MdioPageSelect& select) { return select.number == number; });
}

// The kinds by identifier (mask: the bits that name the kind); the maker's
// other PHYs page through register 31.
struct PhyKind {
  uint32_t identifier;
  uint32_t mask;
  Paging paging;
  uint16_t bankAddress;  // a chipset PHY's bank ports at address 2; 0: none
  bool specificStatus;   // the link's speed and duplex in register 17
};
constexpr uint32_t kModel = 0xFFFFFFF0;
constexpr std::array kPhyKinds = {
    PhyKind{0x01410000, kUpperHalf, Paging::kM88, 0, true},
    PhyKind{taviphy::kT142, kModel, Paging::kM88, 0, true},
    PhyKind{taviphy::kZq, kModel, Paging::kZq, 0, true},
    PhyKind{taviphy::kT126, kModel, Paging::kT126, 0, true},
    PhyKind{taviphy::kT145[0], kModel, Paging::kMaker, 16, false},
    PhyKind{taviphy::kT145[1], kModel, Paging::kMaker, 16, false},
    PhyKind{taviphy::kT145[2], kModel, Paging::kMaker, 16, false},
    PhyKind{taviphy::kT145[3], kModel, Paging::kMaker, 16, false},
    PhyKind{taviphy::kT147, kModel, Paging::kMaker, 16, false},
    PhyKind{taviphy::kT148, kModel, Paging::kMaker, 16, false},
    PhyKind{taviphy::kT146[0], kModel, Paging::kMaker, 29, true},
    PhyKind{taviphy::kT146[1], kModel, Paging::kMaker, 29, true},
    PhyKind{taviphy::kT146[2], kModel, Paging::kMaker, 29, true},
    PhyKind{taviphy::kT146[3], kModel, Paging::kMaker, 29, true},
};

PhyKind KindOf(uint32_t identifier) {
  const auto kind = std::find_if(kPhyKinds.begin(), kPhyKinds.end(), [&](const PhyKind& row) {
    return (identifier & row.mask) == row.identifier;
  });
  return kind == kPhyKinds.end() ? PhyKind{identifier, kModel, Paging::kMaker, 0, false} : *kind;
}

// Clause-22 registers and bits.
constexpr uint16_t kControl = 0;
constexpr uint16_t kStatusRegister = 1;
constexpr uint16_t kAdvertisement = 4;
constexpr uint16_t kAdvertisementDefault = 0x01E1;  // 10 and 100 Mb/s, both duplexes
constexpr uint16_t kPartnerAbility = 5;
constexpr uint16_t kGigabitControl = 9;
constexpr uint16_t kGigabitStatus = 10;
constexpr uint16_t kExtendedStatus = 15;
constexpr uint16_t kSpecificControl = 16;
constexpr uint16_t kSpecificStatus = 17;
// The zq's energy-detect power-down (specific control bits 9:8) and, a
// while after a soft reset with it on and no link, its report of no energy
// on the line (specific status bit 4).
constexpr uint16_t kEnergyDetectPowerDown = 0x0300;
constexpr uint16_t kEnergyDetected = 0x0010;
constexpr uint64_t kEnergyDetectNanoseconds = 1000000000;
constexpr uint16_t kControlReset = 0x8000;
constexpr uint16_t kControlLoopback = 0x4000;
constexpr uint16_t kControlSpeed100 = 0x2000;
constexpr uint16_t kControlAutoNegotiation = 0x1000;
constexpr uint16_t kControlPowerDown = 0x0800;
constexpr uint16_t kControlRestart = 0x0200;
constexpr uint16_t kControlFullDuplex = 0x0100;
constexpr uint16_t kControlSpeed1000 = 0x0040;
// A change of these restarts the link.
constexpr uint16_t kControlLinkBits = kControlSpeed100 | kControlAutoNegotiation |
                                      kControlPowerDown | kControlFullDuplex | kControlSpeed1000;
constexpr uint16_t kStatusAbilities = 0x7949;  // 10/100 abilities, extended status, AN ability
constexpr uint16_t kStatusLink = 0x0004;
constexpr uint16_t kStatusAutoNegotiationDone = 0x0020;

// The chipset PHY's wake-up pages behind port-control register 769.17 bit 2.
constexpr uint16_t kWakeUpPage = 800;
constexpr uint16_t kManageabilityWakeUpPage = 801;
constexpr uint16_t kPortControlPage = 769;
constexpr uint16_t kWakeUpEnable = 0x0004;
constexpr uint16_t kWakeUpAddress = 17;
constexpr uint16_t kWakeUpData = 18;
constexpr uint8_t kSecondAddress = 2;

// The single-port parts' PLL: page 0xFC register 0x0E reads 0xFF in its low
// byte until configured.
constexpr uint16_t kPllPage = 0xFC;
constexpr uint16_t kPllRegister = 0x0E;
constexpr uint16_t kPllUnconfigured = 0x00FF;
// The chipset PHY's PCS status, 770.19: bit 1 the lock lost.
constexpr uint16_t kPcsPage = 770;
// The dual-media PHY's page 1: its status register tells the other
// medium's link.
constexpr uint16_t kOtherMediumPage = 1;
constexpr uint16_t kPcsStatus = 19;
constexpr uint16_t kPcsLockLoss = 0x0002;
constexpr size_t kPmcsr = 0x44;
constexpr uint16_t kPowerStateMask = 0x3;
constexpr uint16_t kD3 = 0x3;

// MDIC and MDICNFG.
constexpr uint32_t kMdicData = 0xFFFF;
constexpr unsigned kMdicRegisterShift = 16;
constexpr unsigned kMdicAddressShift = 21;
constexpr uint32_t kMdicWrite = 1u << 26;
constexpr uint32_t kMdicRead = 1u << 27;
constexpr uint32_t kMdicReady = 1u << 28;
constexpr uint32_t kMdicError = 1u << 30;
constexpr uint32_t kMdicExternal = 1u << 31;
constexpr uint32_t kMdicWritable = 0x0FFFFFFF;
// One clause-22 frame: 64 bits at 2.5 MHz.
constexpr uint64_t kMdicNanoseconds = 25600;
constexpr uint64_t kPhyResetNanoseconds = 10000;

// CTRL and CTRL_EXT.
constexpr uint32_t kCtrlLanPhyPcOverride = 1u << 16;
constexpr uint32_t kCtrlLanPhyPcValue = 1u << 17;
constexpr uint32_t kCtrlMdio = 1u << 20;
constexpr uint32_t kCtrlMdc = 1u << 21;
constexpr uint32_t kCtrlMdioOutput = 1u << 24;
constexpr uint32_t kCtrlZqPowerDown = 1u << 24;  // the zq's ports
constexpr uint32_t kCtrlMdcOutput = 1u << 25;
constexpr uint32_t kCtrlExtLanPhyPcDone = 1u << 2;
constexpr uint64_t kLanPhyPcNanoseconds = 10000000;
// STATUS: full duplex, link up, speed (00 10, 01 100, 10 1000 Mb/s).
constexpr uint32_t kStatusFullDuplex = 1u << 0;
constexpr uint32_t kStatusLinkUp = 1u << 1;
constexpr unsigned kStatusSpeedShift = 6;
constexpr uint32_t kStatusLinkBits = kStatusFullDuplex | kStatusLinkUp | 3u << kStatusSpeedShift;

// Speed and duplex modes as the advertisement bits.
constexpr uint16_t k1000Full = 0x20;
constexpr uint16_t k1000 = 0x30;
constexpr uint16_t k100 = 0x0C;
constexpr uint16_t kFullDuplex = 0x2A;
// The modes a cable carries, as the shared ports' speed bits (which are the
// advertisement bits but 1000 Mb/s half duplex).
constexpr uint32_t kCableModes = kLinkSpeed10MHalf | kLinkSpeed10M | kLinkSpeed100MHalf |
                                 kLinkSpeed100M | kLinkSpeed1G;
static_assert(kCableModes == (0x0F | k1000Full));

// The modes registers 4 and 9 advertise, and the mode (both duplexes of
// its speed, or the one register 0 picks) that a forced control asks for.
uint16_t AdvertisedModes(const MdioPhy& phy) {
  const uint16_t gigabit = phy.Get(MdioDevice::kClause22, kGigabitControl);
  return static_cast<uint16_t>((phy.Get(MdioDevice::kClause22, kAdvertisement) >> 5 & 0xF) |
                               (gigabit >> 4 & k1000));
}

uint16_t ForcedModes(uint16_t control) {
  const uint16_t speed = (control & kControlSpeed1000) != 0  ? k1000
                         : (control & kControlSpeed100) != 0 ? k100
                                                             : 0x03;
  return static_cast<uint16_t>(speed &
                               ((control & kControlFullDuplex) != 0 ? kFullDuplex : ~kFullDuplex));
}

// Where a PHY keeps its line loopback bit (bit 14): the zq and the T142 in
// page 2 register 21, the T113's M88 in page 0 register 20.
struct LineLoopback {
  uint32_t identifier;
  uint16_t page;
  uint16_t number;
};
constexpr std::array kLineLoopbacks = {LineLoopback{taviphy::kZq, 2, 21},
                                       LineLoopback{taviphy::kT142, 2, 21},
                                       LineLoopback{kM88T113, 0, 20}};
constexpr uint16_t kLineLoopbackBit = 1u << 14;

// Software MDIO: a clause-22 frame after at least 32 ones.
constexpr unsigned kPreambleOnes = 32;
constexpr unsigned kHeaderBits = 14;
constexpr unsigned kWriteTailBits = 18;  // turnaround and data
constexpr unsigned kDataBits = 16;
constexpr uint32_t kOpRead = 2;
constexpr uint32_t kOpWrite = 1;

}  // namespace

struct TaviPhys::Resolved {
  uint16_t mode;  // one advertisement bit
  bool autoNegotiated;
};

constexpr uint32_t kLinkStatusChange = 1u << 2;

struct TaviPhys::Port {
  uint8_t index = 0;
  RegisterFile* registers = nullptr;
  PortEndpoint* endpoint = nullptr;
  std::function<void(Frame)> receive;
  bool loopbackDropped = false;
  bool copper = true;
  std::unique_ptr<MdioPhy> phy;
  TaviPhyBus bus = TaviPhyBus::kMdio;
  uint8_t address = 1;
  bool external = false;
  bool chipset = false;
  PhyKind kind{};
  TaviPartner partner;
  uint64_t linkAt = 0;
  uint64_t restarted = 0;  // the last restart of the link, virtual time
  bool up = false;         // the link as last looked at (over a cable)
  bool cableSeen = false;
  bool latchedLow = false;
  bool neverUp = false;
  // Knobs and power.
  bool absent = false;
  bool smbus = false;
  bool poweredOff = false;
  bool mdicStuck = false;
  bool mdicError = false;
  bool pageSelectDropped = false;
  unsigned pllCycles = 0;
  unsigned lockLossResets = 0;
  bool otherMediumLink = false;  // the dual-media PHY's page 1 medium
  // The zq: held powered down by CTRL bit 24 (unless the knob keeps it up),
  // its last soft reset, and the knob that keeps energy detect silent.
  bool heldDown = false;
  bool staysUp = false;
  std::optional<uint64_t> softReset;
  bool energyDetectNever = false;
  uint16_t powerState = 0;
  // The chipset PHY's bank and wake-up pages.
  uint16_t bankSelect = 0;
  std::map<uint16_t, uint16_t> bank;
  uint16_t wakeUpAddress = 0;
  uint16_t wakeUpClosed = 0;
  std::map<uint32_t, uint16_t> wakeUp;
  std::optional<VirtualClock::EventId> mdic;
  // Software MDIO.
  enum class Phase : uint8_t { kPreamble, kHeader, kWriteData, kTurnaround, kReadData };
  Phase phase = Phase::kPreamble;
  unsigned ones = 0;
  unsigned count = 0;
  uint32_t bits = 0;
  uint8_t frameAddress = 0;
  uint8_t frameRegister = 0;
  uint16_t readData = 0;
  bool mdioOut = true;
  bool mdc = false;
};

TaviPhys::TaviPhys(TaviModel& model, const TaviConfig& config, uint8_t ports) : model_(model) {
  const PhyGeneration& generation = PhyGenerationOf(model.generation());
  const std::string name(generation.name);
  if (config.phy.size() > ports || config.partner.size() > ports)
    throw std::invalid_argument("a " + name + " card of " + std::to_string(ports) +
                                " ports has more PHYs or partners set");
  for (uint8_t index = 0; index < ports; ++index) {
    auto port = std::make_unique<Port>();
    port->index = index;
    port->copper = CopperPort(model.generation(), config, index);
    const TaviPhySetting setting = index < config.phy.size() ? config.phy[index] : TaviPhySetting{};
    if (setting.address > 31)
      throw std::invalid_argument("a PHY address is 0-31, not " + std::to_string(setting.address));
    if (index < config.partner.size()) port->partner = config.partner[index];
    port->linkAt = VirtualClock::kMonotonicStart + port->partner.linkNanoseconds;
    const uint32_t identifier = setting.identifier != 0                    ? setting.identifier
                                : port->copper ? generation.phy
                                                               : 0;
    port->bus = setting.i2c ? TaviPhyBus::kI2c : TaviPhyBus::kMdio;
    port->address = setting.address;
    port->external = setting.external;
    port->chipset = (generation.flags & kChipset) != 0 && port->bus == TaviPhyBus::kMdio &&
                    setting.address == 1;
    if (identifier != 0) {
      port->kind = KindOf(identifier);
      MdioPhyConfig phy;
      phy.address = setting.address;
      phy.identifier = identifier;
      phy.registers = {{MdioDevice::kClause22, kControl, 0x1140},
                       {MdioDevice::kClause22, kStatusRegister, kStatusAbilities},
                       {MdioDevice::kClause22, kAdvertisement, kAdvertisementDefault},
                       {MdioDevice::kClause22, kGigabitControl, 0x0300},
                       {MdioDevice::kClause22, kExtendedStatus, 0x3000}};
      phy.resetNanoseconds = kPhyResetNanoseconds;
      phy.pages = true;
      phy.mmdAccess = (generation.flags & kServer) != 0;
      phy.logWrites = true;
      phy.pageSelects = PageSelects(port->kind.paging);
      port->phy = std::make_unique<MdioPhy>(phy);
    }
    ports_.push_back(std::move(port));
  }
  cables_ = std::make_unique<TaviCableTests>(config.cable, ports);
  model.OnPhyReset([this](uint8_t port, bool held) {
    if (held) ResetPhy(port);
  });
  model.OnReset([this](uint8_t port) { PortReset(port); });
}

TaviPhys::~TaviPhys() = default;

bool TaviPhys::HasPll(const TaviGeneration& generation) {
  return (PhyGenerationOf(generation).flags & kPll) != 0;
}

VirtualClock& TaviPhys::clock() { return model_.machine().clock(); }

TaviPhys::Port& TaviPhys::PortAt(uint8_t port) { return *ports_.at(port); }
const TaviPhys::Port& TaviPhys::PortAt(uint8_t port) const { return *ports_.at(port); }

MdioPhy* TaviPhys::Phy(uint8_t port) { return PortAt(port).phy.get(); }
TaviPhyBus TaviPhys::bus(uint8_t port) const { return PortAt(port).bus; }
uint8_t TaviPhys::address(uint8_t port) const { return PortAt(port).address; }

bool TaviPhys::Answers(const Port& port, TaviPhyBus bus, uint8_t address) const {
  if (!port.phy || port.absent || port.poweredOff || port.bus != bus) return false;
  return address == port.address || (port.chipset && address == kSecondAddress);
}

// The link's speed and duplex once it is up: the best mode both sides
// advertise, or the forced mode when the partner has its speed.
std::optional<TaviPhys::Resolved> TaviPhys::Resolve(const Port& port, uint16_t partner) const {
  const MdioPhy& phy = *port.phy;
  const uint16_t control = phy.Get(MdioDevice::kClause22, kControl);
  if ((control & kControlPowerDown) != 0) return std::nullopt;
  if ((control & kControlAutoNegotiation) == 0) {
    const uint16_t mode = ForcedModes(control);
    if ((partner & mode) == 0) return std::nullopt;
    return Resolved{mode, false};
  }
  const uint16_t common = AdvertisedModes(phy) & partner;
  if (common == 0) return std::nullopt;
  return Resolved{static_cast<uint16_t>(1u << (15 - std::countl_zero(common))), true};
}

// Once the port has had a cable its partner is the cable's far end (none
// while it is pulled), else the "partner" setting.
bool TaviPhys::Cabled(const Port& port) const {
  return port.endpoint->everCabled();
}

uint16_t TaviPhys::PartnerSpeeds(const Port& port) const {
  if (!Cabled(port)) return port.partner.speeds;
  const PortEndpoint* far = port.endpoint->partner();
  return far == nullptr ? 0 : static_cast<uint16_t>(far->Offer().speeds & kCableModes);
}

std::optional<TaviPhys::Resolved> TaviPhys::Resolve(const Port& port) const {
  return Resolve(port, PartnerSpeeds(port));
}

bool TaviPhys::Live(const Port& port) const {
  return port.phy && !port.absent && !port.poweredOff && !port.neverUp && !port.heldDown;
}

bool TaviPhys::Zq(const Port& port) { return port.phy && port.kind.paging == Paging::kZq; }

bool TaviPhys::EnergyDetected(const Port& port) const {
  return Zq(port) && !port.energyDetectNever && port.softReset && !Up(port) &&
         (port.phy->Get(MdioDevice::kClause22, kSpecificControl) & kEnergyDetectPowerDown) ==
             kEnergyDetectPowerDown &&
         model_.machine().clock().Now() - *port.softReset >= kEnergyDetectNanoseconds;
}

bool TaviPhys::PartnerUp(const Port& port) const {
  return port.partner.present && model_.machine().clock().Now() >= port.linkAt &&
         Resolve(port, port.partner.speeds).has_value();
}

bool TaviPhys::Up(const Port& port) const {
  if (!Live(port)) return false;
  if (!Cabled(port)) return PartnerUp(port);
  const std::optional<CabledLink> link = port.endpoint->Link();
  return link && link->SpeedAt(model_.machine().clock().Now()) != 0 && Resolve(port).has_value();
}

bool TaviPhys::LinkUp(uint8_t port) const { return Up(PortAt(port)); }

LinkOffer TaviPhys::Offer(uint8_t index) const {
  const Port& port = PortAt(index);
  if (!port.phy) return {.speeds = kLinkSpeed1G};
  LinkOffer offer{.restarted = port.restarted,
                  .upNanoseconds = port.neverUp ? kNeverUp : port.partner.linkNanoseconds};
  const uint16_t control = port.phy->Get(MdioDevice::kClause22, kControl);
  if (port.absent || port.poweredOff || (control & kControlPowerDown) != 0) return offer;
  offer.speeds = ((control & kControlAutoNegotiation) != 0 ? AdvertisedModes(*port.phy)
                                                           : ForcedModes(control)) &
                 kCableModes;
  return offer;
}

void TaviPhys::CableChanged(uint8_t index) {
  Port& port = PortAt(index);
  if (!port.phy) return;
  // The first cable takes over from the partner setting's link.
  const bool before = port.cableSeen ? port.up : Live(port) && PartnerUp(port);
  port.cableSeen = true;
  Changed(port, before);
  ScheduleLinkUp(port);
}

bool TaviPhys::LineLooped(uint8_t index) const {
  const Port& port = PortAt(index);
  if (!port.phy) return false;
  const uint32_t identifier = port.phy->config().identifier;
  const auto row = std::find_if(kLineLoopbacks.begin(), kLineLoopbacks.end(),
                                [identifier](const LineLoopback& line) {
                                  return (identifier & kModel) == line.identifier;
                                });
  return row != kLineLoopbacks.end() &&
         (port.phy->Paged(row->page, row->number) & kLineLoopbackBit) != 0;
}

void TaviPhys::Attach(uint8_t index, PortEndpoint& endpoint, std::function<void(Frame)> receive) {
  Port& port = PortAt(index);
  port.endpoint = &endpoint;
  port.receive = std::move(receive);
}

void TaviPhys::SetLoopbackDropped(uint8_t port, bool dropped) {
  PortAt(port).loopbackDropped = dropped;
}

bool TaviPhys::LoopbackDropped(uint8_t port) const { return PortAt(port).loopbackDropped; }

void TaviPhys::Changed(Port& port, bool before) {
  const bool up = Up(port);
  port.up = up;
  if (up == before) return;
  if (!up) port.latchedLow = true;
  model_.interrupts().Raise(port.index, kLinkStatusChange);
}

template <typename Change>
void TaviPhys::Alter(Port& port, Change change) {
  const bool before = Up(port);
  change();
  Changed(port, before);
  TellFarEnd(port);
}

void TaviPhys::TellFarEnd(Port& port) {
  PortEndpoint& end = *port.endpoint;
  PortEndpoint* far = end.partner();
  if (far != nullptr && far != &end) far->LinkChanged();
}

// A restart takes the link down until the time to come up has passed.
void TaviPhys::RestartLink(Port& port, bool before) {
  port.restarted = clock().Now();
  port.linkAt = port.restarted + port.partner.linkNanoseconds;
  Changed(port, before);
  TellFarEnd(port);
  ScheduleLinkUp(port);
}

void TaviPhys::ScheduleLinkUp(Port& port) {
  uint64_t at = port.linkAt;
  if (Cabled(port)) {
    const std::optional<CabledLink> link = port.endpoint->Link();
    if (!link || link->upNanoseconds == kNeverUp) return;
    at = link->since + link->upNanoseconds;
  }
  if (at < clock().Now()) return;
  clock().Schedule(at, [this, &port, at] {
    if (Cabled(port)) {
      Changed(port, port.up);
    } else if (clock().Now() == port.linkAt && at == port.linkAt) {
      Changed(port, false);
    }
  });
}

// Registers 1, 5, 10 and (on the kinds that have it) 17 of page 0 tell
// the link; register 1's link bit stays low until read once after a drop.
uint16_t TaviPhys::StatusRegister(Port& port, uint16_t number) {
  const bool up = Up(port);
  const std::optional<Resolved> link = up ? Resolve(port) : std::nullopt;
  const bool negotiated = link && link->autoNegotiated;
  const uint16_t speeds = PartnerSpeeds(port);
  switch (number) {
    case kStatusRegister: {
      const bool reported = up && !port.latchedLow;
      port.latchedLow = false;
      return static_cast<uint16_t>(kStatusAbilities | (reported ? kStatusLink : 0) |
                                   (negotiated ? kStatusAutoNegotiationDone : 0));
    }
    case kPartnerAbility:
      if (!negotiated) return 0;
      return static_cast<uint16_t>(0x4001 | (speeds & 0xF) << 5 | (port.partner.pause & 3) << 10);
    case kGigabitStatus:
      if (!negotiated) return 0;
      return static_cast<uint16_t>((speeds & k1000) << 6 | ((link->mode & k1000) != 0 ? 0x3000 : 0));
    default: {
      if (!link) return EnergyDetected(port) ? kEnergyDetected : 0;
      const uint16_t speed = (link->mode & k1000) != 0 ? 2 : (link->mode & k100) != 0 ? 1 : 0;
      return static_cast<uint16_t>(speed << 14 | ((link->mode & kFullDuplex) != 0 ? 0x2000 : 0) |
                                   0x0C00);
    }
  }
}

uint16_t* TaviPhys::BankPort(Port& port, uint8_t address, uint16_t number) {
  if (!port.chipset || port.kind.bankAddress == 0 || address != kSecondAddress) return nullptr;
  if (number == port.kind.bankAddress) return &port.bankSelect;
  if (number == port.kind.bankAddress + 1) return &port.bank[port.bankSelect];
  return nullptr;
}

// Registers 17 (the address) and 18 (the data) of the wake-up pages; the
// data reads 0 and takes no write while 769.17 bit 2 is clear.
uint16_t* TaviPhys::WakeUpRegister(Port& port, uint16_t number, bool write, uint16_t value) {
  if (!port.chipset || (number != kWakeUpAddress && number != kWakeUpData)) return nullptr;
  const uint16_t page = port.phy->PageOf(number);
  if (page != kWakeUpPage && page != kManageabilityWakeUpPage) return nullptr;
  uint16_t* target = &port.wakeUpAddress;
  if (number == kWakeUpData) {
    port.wakeUpClosed = 0;
    target = (port.phy->Paged(kPortControlPage, kWakeUpAddress) & kWakeUpEnable) != 0
                 ? &port.wakeUp[uint32_t{page} << 16 | port.wakeUpAddress]
                 : &port.wakeUpClosed;
  }
  if (write && target != &port.wakeUpClosed) *target = value;
  return target;
}

uint16_t TaviPhys::Read(uint8_t index, TaviPhyBus bus, uint8_t address, uint16_t number) {
  Port& port = PortAt(index);
  if (!Answers(port, bus, address) || number > 31) return kNobody;
  if (port.heldDown) return 0;
  const bool bankPort = BankPort(port, address, number) != nullptr;
  // The bank ports reach the cable test's selector and data as page 0.
  const uint16_t page = bankPort ? 0 : port.phy->PageOf(number);
  const bool cumbroLink =
      Up(port) && (port.phy->Get(MdioDevice::kClause22, kControl) & kControlAutoNegotiation) != 0;
  if (const std::optional<uint16_t> tested =
          cables_->Read(index, *port.phy, page, number, clock(), cumbroLink))
    return *tested;
  if (const uint16_t* bank = BankPort(port, address, number)) return *bank;
  if (const uint16_t* wakeUp = WakeUpRegister(port, number, false, 0)) return *wakeUp;
  const bool status = number == kStatusRegister || number == kPartnerAbility ||
                      number == kGigabitStatus ||
                      (number == kSpecificStatus && port.kind.specificStatus);
  if (page == 0 && status) return StatusRegister(port, number);
  if (page == kOtherMediumPage && number == kStatusRegister &&
      port.phy->config().identifier == taviphy::kDualMedia)
    return static_cast<uint16_t>(kStatusAbilities | (port.otherMediumLink ? kStatusLink : 0));
  if (page == kPllPage && number == kPllRegister && port.pllCycles > 0) return kPllUnconfigured;
  const uint16_t value = port.phy->Read(MdioDevice::kClause22, number, clock());
  if (port.chipset && page == kPcsPage && number == kPcsStatus && port.lockLossResets > 0)
    return value | kPcsLockLoss;
  return value;
}

void TaviPhys::Write(uint8_t index, TaviPhyBus bus, uint8_t address, uint16_t number,
                     uint16_t value) {
  Port& port = PortAt(index);
  if (!Answers(port, bus, address) || number > 31) return;
  if (uint16_t* bank = BankPort(port, address, number)) {
    *bank = value;
    cables_->Written(index, *port.phy, 0, number, value, clock());
    return;
  }
  if (WakeUpRegister(port, number, true, value) != nullptr) return;
  MdioPhy& phy = *port.phy;
  if (port.pageSelectDropped && IsPageSelect(phy, number)) return;
  const uint16_t page = phy.PageOf(number);
  const bool pageZero = page == 0;
  const bool control = number == kControl && pageZero;
  // Under the knob, the loopback bit does not take.
  if (control && port.loopbackDropped)
    value = static_cast<uint16_t>(value & ~kControlLoopback);
  const uint16_t previous = phy.Get(MdioDevice::kClause22, kControl);
  const bool before = Up(port);
  const uint16_t specificControl = phy.Get(MdioDevice::kClause22, kSpecificControl);
  phy.Write(MdioDevice::kClause22, number, value, clock());
  // The zq's soft reset applies its specific control rather than clearing it.
  if (control && (value & kControlReset) != 0 && Zq(port)) {
    phy.Set(MdioDevice::kClause22, kSpecificControl, specificControl);
    port.softReset = clock().Now();
  }
  for (Frame& frame : cables_->Written(index, phy, page, number, value, clock()))
    port.receive(std::move(frame));
  if (!control) {
    // Registers 4 and 9 change what the port offers a cable.
    if (pageZero && (number == kAdvertisement || number == kGigabitControl) && Cabled(port)) {
      Changed(port, before);
      TellFarEnd(port);
    }
    return;
  }
  phy.Set(MdioDevice::kClause22, kControl,
          phy.Get(MdioDevice::kClause22, kControl) & ~kControlRestart);
  if ((value & (kControlReset | kControlRestart)) == 0 &&
      ((previous ^ value) & kControlLinkBits) == 0)
    return;
  RestartLink(port, before);
}

// A reset of the port: no MDIC transaction or software MDIO frame under
// way, and CTRL's LANPHYPC bits as reset.
void TaviPhys::PortReset(uint8_t index) {
  Port& port = PortAt(index);
  if (port.mdic) clock().Cancel(*port.mdic);
  port.mdic.reset();
  port.phase = Port::Phase::kPreamble;
  port.ones = 0;
  port.mdc = false;
  port.mdioOut = true;
  // The advertisement takes its default back, as after a reset of the PHY.
  if (port.phy) port.phy->Set(MdioDevice::kClause22, kAdvertisement, kAdvertisementDefault);
  if (port.registers != nullptr) CtrlWritten(index, *port.registers);
}

void TaviPhys::SetOtherMediumLink(uint8_t port, bool up) { PortAt(port).otherMediumLink = up; }

void TaviPhys::ResetPhy(uint8_t index) {
  Port& port = PortAt(index);
  if (!port.phy) return;
  const bool before = Up(port);
  port.phy->Reset(clock());
  RestartLink(port, before);
  if (port.lockLossResets > 0 && port.lockLossResets != kForGood) --port.lockLossResets;
}

// MDIC: a write with an opcode starts a transaction on the port's MDIO bus,
// which sets ready (and error, on a knob or a PHY in SMBus mode) one frame's
// time later.
void TaviPhys::StartMdic(uint8_t index, RegisterFile& registers) {
  Port& port = PortAt(index);
  if (port.mdic) clock().Cancel(*port.mdic);
  port.mdic.reset();
  const uint32_t value = registers.Peek(kMdic) & ~(kMdicReady | kMdicError);
  registers.Poke(kMdic, value);
  if ((value & (kMdicRead | kMdicWrite)) == 0 || port.mdicStuck) return;
  port.mdic = clock().ScheduleAfter(
      kMdicNanoseconds, [this, index, &registers] { FinishMdic(index, registers); });
}

void TaviPhys::FinishMdic(uint8_t index, RegisterFile& registers) {
  Port& port = PortAt(index);
  port.mdic.reset();
  uint32_t value = registers.Peek(kMdic);
  const auto address = static_cast<uint8_t>(value >> kMdicAddressShift & 0x1F);
  const auto number = static_cast<uint16_t>(value >> kMdicRegisterShift & 0x1F);
  if (port.mdicError) {
    value |= kMdicError;
  } else if (port.smbus && Answers(port, TaviPhyBus::kMdio, address)) {
    value |= kMdicError | kMdicData;
  } else if ((value & kMdicRead) != 0) {
    value = (value & ~kMdicData) | Read(index, TaviPhyBus::kMdio, address, number);
  } else {
    Write(index, TaviPhyBus::kMdio, address, number, static_cast<uint16_t>(value & kMdicData));
  }
  registers.Poke(kMdic, value | kMdicReady);
}

// Software MDIO: each rising clock edge takes the data line from the MAC
// while it drives it, or gives the PHY's next bit of a read.
void TaviPhys::ClockSoftwareMdio(uint8_t index, uint32_t ctrl) {
  Port& port = PortAt(index);
  const bool mdc = (ctrl & kCtrlMdc) != 0 && (ctrl & kCtrlMdcOutput) != 0;
  const bool rising = mdc && !port.mdc;
  port.mdc = mdc;
  if (!rising) return;
  using Phase = Port::Phase;
  if ((ctrl & kCtrlMdioOutput) == 0) {
    port.mdioOut = true;
    if (port.phase == Phase::kTurnaround) {
      port.mdioOut = false;
      port.phase = Phase::kReadData;
      port.count = 0;
    } else if (port.phase == Phase::kReadData) {
      port.mdioOut = (port.readData >> (kDataBits - 1 - port.count) & 1) != 0;
      if (++port.count == kDataBits) port.phase = Phase::kPreamble;
    }
    return;
  }
  const uint32_t bit = (ctrl & kCtrlMdio) != 0 ? 1 : 0;
  switch (port.phase) {
    case Phase::kHeader:
      port.bits = port.bits << 1 | bit;
      if (++port.count < kHeaderBits) return;
      port.frameAddress = static_cast<uint8_t>(port.bits >> 5 & 0x1F);
      port.frameRegister = static_cast<uint8_t>(port.bits & 0x1F);
      port.phase = Phase::kPreamble;
      if ((port.bits >> 12 & 1) == 0) return;
      if ((port.bits >> 10 & 3) == kOpRead) {
        port.readData = Read(index, TaviPhyBus::kMdio, port.frameAddress, port.frameRegister);
        port.phase = Phase::kTurnaround;
      } else if ((port.bits >> 10 & 3) == kOpWrite) {
        port.phase = Phase::kWriteData;
        port.bits = 0;
        port.count = 0;
      }
      return;
    case Phase::kWriteData:
      port.bits = port.bits << 1 | bit;
      if (++port.count < kWriteTailBits) return;
      Write(index, TaviPhyBus::kMdio, port.frameAddress, port.frameRegister,
            static_cast<uint16_t>(port.bits));
      port.phase = Phase::kPreamble;
      port.ones = 0;
      return;
    case Phase::kPreamble:
      if (bit != 0) {
        ++port.ones;
        return;
      }
      if (port.ones >= kPreambleOnes) {
        port.phase = Phase::kHeader;
        port.bits = 0;
        port.count = 1;
      }
      port.ones = 0;
      return;
    default:  // the MAC drives in the middle of a read: a new frame begins
      port.phase = Phase::kPreamble;
      port.ones = bit;
      return;
  }
}

// LANPHYPC: the override with the value low powers the PHY off; letting go
// powers it on afresh (out of SMBus mode), and from vnq_wkr on CTRL_EXT
// bit 2 tells a while later that it is back.
void TaviPhys::PowerLanPhy(uint8_t index, RegisterFile& registers, bool on) {
  Port& port = PortAt(index);
  const bool done = (PhyGenerationOf(model_.generation()).flags & kLanPhyPcDone) != 0;
  if (!on) {
    Alter(port, [&port] { port.poweredOff = true; });
    if (done) registers.Poke(TaviModel::kCtrlExt, registers.Peek(TaviModel::kCtrlExt) & ~kCtrlExtLanPhyPcDone);
    return;
  }
  port.poweredOff = false;
  port.smbus = false;
  ResetPhy(index);
  if (done)
    clock().ScheduleAfter(kLanPhyPcNanoseconds, [&registers] {
      registers.Poke(TaviModel::kCtrlExt,
                     registers.Peek(TaviModel::kCtrlExt) | kCtrlExtLanPhyPcDone);
    });
}

// CTRL as it now is: LANPHYPC's power, software MDIO's lines.
void TaviPhys::CtrlWritten(uint8_t index, RegisterFile& registers) {
  const uint32_t ctrl = registers.Peek(TaviModel::kCtrl);
  const uint16_t flags = PhyGenerationOf(model_.generation()).flags;
  if ((flags & kLanPhyPc) != 0) {
    const bool off = (ctrl & kCtrlLanPhyPcOverride) != 0 && (ctrl & kCtrlLanPhyPcValue) == 0;
    if (off != PortAt(index).poweredOff) PowerLanPhy(index, registers, !off);
  }
  if ((flags & kSoftwareMdio) != 0) ClockSoftwareMdio(index, ctrl);
  // The chipset parts' CTRL bit 24 is not the zq's power-down: their PHYs
  // power by LANPHYPC above.
  Port& port = PortAt(index);
  const bool held = (flags & kLanPhyPc) == 0 && Zq(port) && !port.staysUp &&
                    (ctrl & kCtrlZqPowerDown) != 0;
  if (held != port.heldDown) Alter(port, [&port, held] { port.heldDown = held; });
}

void TaviPhys::Define(uint8_t index, RegisterFile& registers) {
  Port& port = PortAt(index);
  port.registers = &registers;
  const uint16_t flags = PhyGenerationOf(model_.generation()).flags;
  const uint32_t external =
      port.external ? kMdicExternal | uint32_t{port.address} << kMdicAddressShift : 0;
  if ((flags & kNoMdic) == 0) {
    registers.Define({.offset = kMdic,
                      .reset = (flags & kExternalInMdic) != 0 ? external : 0,
                      .writable = kMdicWritable});
    registers.OnWrite(kMdic, [this, index, &registers](uint64_t, uint32_t, uint32_t) {
      StartMdic(index, registers);
    });
  }
  if ((flags & kExternalInMdicnfg) != 0) registers.Define({.offset = kMdicnfg, .reset = external});
  registers.PrependOnWrite(TaviModel::kCtrl, [this, index, &registers](uint64_t, uint32_t, uint32_t) {
    CtrlWritten(index, registers);
  });
  if ((flags & kSoftwareMdio) != 0)
    registers.PrependOnRead(TaviModel::kCtrl, [this, index, &registers](uint64_t offset) {
      const uint32_t ctrl = registers.Peek(offset);
      if ((ctrl & kCtrlMdioOutput) != 0) return;
      registers.Poke(offset, PortAt(index).mdioOut ? ctrl | kCtrlMdio : ctrl & ~kCtrlMdio);
    });
  if (!port.copper) return;
  registers.PrependOnRead(TaviModel::kStatus, [this, index, &registers](uint64_t offset) {
    uint32_t status = registers.Peek(offset) & ~kStatusLinkBits;
    if (LinkUp(index)) {
      const uint16_t mode = Resolve(PortAt(index))->mode;
      const uint32_t speed = (mode & k1000) != 0 ? 2 : (mode & k100) != 0 ? 1 : 0;
      status |= kStatusLinkUp | speed << kStatusSpeedShift |
                ((mode & kFullDuplex) != 0 ? kStatusFullDuplex : 0);
    }
    registers.Poke(offset, status);
  });
}

void TaviPhys::ConfigWritten(PciFunction& function, size_t offset, unsigned width) {
  if (offset >= kPmcsr + 2 || offset + width <= kPmcsr) return;
  Port& port = PortAt(function.address().function);
  const auto state = static_cast<uint16_t>(function.ConfigRead(kPmcsr, 2) & kPowerStateMask);
  if (port.powerState == kD3 && state == 0 && port.pllCycles > 0) --port.pllCycles;
  port.powerState = state;
}

void TaviPhys::SetMdicStuck(uint8_t index, bool stuck) {
  Port& port = PortAt(index);
  port.mdicStuck = stuck;
  if (stuck && port.mdic) clock().Cancel(*port.mdic);
  if (stuck) port.mdic.reset();
}

void TaviPhys::SetMdicError(uint8_t index, bool error) { PortAt(index).mdicError = error; }

void TaviPhys::SetPageSelectDropped(uint8_t index, bool dropped) {
  PortAt(index).pageSelectDropped = dropped;
}

void TaviPhys::SetAbsent(uint8_t index, bool absent) {
  Port& port = PortAt(index);
  Alter(port, [&port, absent] { port.absent = absent; });
}

void TaviPhys::SetLinkNeverUp(uint8_t index, bool never) {
  Port& port = PortAt(index);
  Alter(port, [&port, never] { port.neverUp = never; });
  ScheduleLinkUp(port);
}

void TaviPhys::SetSmbus(uint8_t index, bool smbus) { PortAt(index).smbus = smbus; }

void TaviPhys::SetStaysUp(uint8_t index, bool up) { PortAt(index).staysUp = up; }

void TaviPhys::SetEnergyDetectNever(uint8_t index, bool never) {
  PortAt(index).energyDetectNever = never;
}
void TaviPhys::SetLockLoss(uint8_t index, unsigned resets) { PortAt(index).lockLossResets = resets; }

void TaviPhys::SetPllUnconfigured(uint8_t index, unsigned cycles) {
  PortAt(index).pllCycles = cycles;
}

}  // namespace hwxsim
