/*
 * Simulates the fibre and SerDes side of a port: signal, synchronisation, auto-negotiation and
 * link, together with the indirect register windows of the PHY parts. Define hangs hooks on a
 * port's register file, and it must run before anything that reads the port's registers, such as
 * SetMphyBusy. Link state is not stored but worked out at each read from the partner's settings,
 * the control bits as they stand and the clock: PathOf picks the mechanism, and Synchronised,
 * Negotiated and Link build on one another. Negotiation is therefore just a start time, which
 * certain register writes and SetPartner move to the present. The windows keep their contents in
 * Port, and Looped reads them to tell whether the port loops its frames back.
 */
#include "hwxsim/taviserdes.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "../machinefileentry.h"
#include "hwxsim/devicemodel.h"
#include "hwxsim/machine.h"
#include "hwxsim/tavi.h"
#include "tavigenerationflags.h"

namespace hwxsim {
namespace {

using machinefile::Entry;

// What each generation has of this part.
enum Flag : uint32_t {
  kServer = 1 << 0,         // link modes and a PCS, media per port; I2C
  kLossOfSignal = 1 << 1,   // CTRL bit 19 set on loss of signal, not on signal
  kLeskarWindow = 1 << 2,   // the Leskar window at 0x0034
  kMphyWindow = 1 << 3,     // the mPHY window at 0x0024
  kControlWindow = 1 << 4,  // an 8-bit control window at 0x0024
  kMoreWindows = 1 << 5,    // and at 0x5B44, 0x5B48, 0x5B4C
};
constexpr std::array kFlags = {
    TaviGenerationFlags{"T104", kLossOfSignal},
    TaviGenerationFlags{"T105", kLossOfSignal},
    TaviGenerationFlags{"T111", kControlWindow},
    TaviGenerationFlags{"T112", kControlWindow},
    TaviGenerationFlags{"T113", kControlWindow},
    TaviGenerationFlags{"T114", kControlWindow},
    TaviGenerationFlags{"T115", kControlWindow},
    TaviGenerationFlags{"T130", kLeskarWindow},
    TaviGenerationFlags{"jsh4", kLeskarWindow},
    TaviGenerationFlags{"jsh5", kLeskarWindow},
    TaviGenerationFlags{"jsh6", kLeskarWindow},
    TaviGenerationFlags{"vnq", kLeskarWindow},
    TaviGenerationFlags{"vnq7", kLeskarWindow},
    TaviGenerationFlags{"vnq_wkr", kLeskarWindow},
    TaviGenerationFlags{"vnq_wks", kLeskarWindow},
    TaviGenerationFlags{"T121", kServer | kControlWindow | kMoreWindows},
    TaviGenerationFlags{"T122", kServer | kControlWindow},
    TaviGenerationFlags{"T123", kServer | kControlWindow},
    TaviGenerationFlags{"t124", kServer | kControlWindow},
    TaviGenerationFlags{"t125", kServer | kMphyWindow},
    TaviGenerationFlags{"t126", kServer | kControlWindow},
    TaviGenerationFlags{"t127", kServer},
};

// Meant for one flag at a time: given several, it would be true if the generation had just one of
// them.
bool Has(const TaviGeneration& generation, Flag flag) {
  return (FlagsOf(kFlags, generation) & flag) != 0;
}

constexpr uint64_t kControlWindowOffset = 0x0024;
constexpr std::array<uint64_t, 3> kMoreWindowOffsets = {0x5B44, 0x5B48, 0x5B4C};

// The device IDs of fibre and SerDes ports, runs of them.
struct IdRun {
  uint16_t first;
  uint16_t last;
};
// Both ends of a run are included. 0x1922 lies in a run here but not in kOpticsIds, so such a port
// runs on configuration words while its CTRL bit 19 is left alone.
constexpr std::array kFibreIds = {
    IdRun{0x1901, 0x1901}, IdRun{0x1903, 0x1903}, IdRun{0x1905, 0x1905}, IdRun{0x1909, 0x1909},
    IdRun{0x1911, 0x1911}, IdRun{0x1913, 0x1913}, IdRun{0x1919, 0x1919}, IdRun{0x1921, 0x1923},
    IdRun{0x1A03, 0x1A07}, IdRun{0x1A09, 0x1A09}, IdRun{0x1A11, 0x1A13}, IdRun{0x1A33, 0x1A33},
};
// The IDs of those whose CTRL bit 19 tells the signal (the fibre ones; the
// SerDes ones have no optics).
constexpr std::array kOpticsIds = {
    IdRun{0x1901, 0x1901}, IdRun{0x1903, 0x1903}, IdRun{0x1905, 0x1905}, IdRun{0x1909, 0x1909},
    IdRun{0x1911, 0x1911}, IdRun{0x1913, 0x1913}, IdRun{0x1919, 0x1919}, IdRun{0x1921, 0x1921},
    IdRun{0x1A03, 0x1A05}, IdRun{0x1A11, 0x1A12},
};

template <size_t Size>
bool InRuns(const std::array<IdRun, Size>& runs, uint16_t device) {
  return std::any_of(runs.begin(), runs.end(),
                     [&](const IdRun& run) { return device >= run.first && device <= run.last; });
}

constexpr uint64_t kCtrl = TaviModel::kCtrl;
constexpr uint64_t kStatus = TaviModel::kStatus;
constexpr uint64_t kCtrlExt = TaviModel::kCtrlExt;

constexpr uint32_t kCtrlLinkReset = 1u << 3;
constexpr uint32_t kCtrlSetLinkUp = 1u << 6;
constexpr uint32_t kCtrlSignal = 1u << 19;
constexpr uint32_t kStatusLink = 1u << 0 | 1u << 1 | 1u << 7;  // full duplex, up, 1000 Mb/s
// Adds bit 6, the other speed bit, to the 0x83 of a link, giving 0xC3. Clearing this wider mask
// first keeps an old speed from mixing with the 1000 Mb/s one.
constexpr uint32_t kStatusSpeedDuplex = kStatusLink | 1u << 6;
// The 2.5G-capable t125 backplane board shows a 1000BASE-KX link at 2.5G
// in STATUS bits 13:12 (01b).
constexpr uint16_t kBoard2500 = 0x1B43;
constexpr uint32_t kStatus2500 = 1u << 12;
constexpr uint32_t kCtrlExtCageOff = 1u << 7;
// The link mode is CTRL_EXT bits 23:22, held in the same numbers as TaviMedia's values.
constexpr unsigned kLinkModeShift = 22;
constexpr uint32_t kLinkMode = 3;

constexpr uint32_t kTxcwAutonegotiation = 1u << 31;
constexpr uint32_t kRxcwSynchronised = 1u << 30;
constexpr uint32_t kRxcwConfiguration = 1u << 29;
constexpr uint32_t kRxcwInvalidSymbol = 1u << 27;

constexpr uint32_t kPcsEnable = 1u << 3;
constexpr uint32_t kLctlForcedLink = 1u << 0;
constexpr uint32_t kLctlForceLink = 1u << 5;
// Force link (bit 5) makes bit 0 decide the link, and it takes precedence over auto-negotiation
// (bit 16).
constexpr uint32_t kLctlAutonegotiation = 1u << 16;
constexpr uint32_t kLctlRestart = 1u << 17;
constexpr uint32_t kLstsLink = 1u << 0 | 1u << 2 | 1u << 3;  // up, 1000 Mb/s, full duplex
constexpr uint32_t kLstsNegotiated = 1u << 16;

// A command holds the register number in bits 20:16, the read flag in bit 21 and the data in bits
// 15:0. 0x00031000 writes 0x1000 to register 3, and 0x00230000 reads register 3.
constexpr unsigned kLeskarShift = 16;
constexpr uint32_t kLeskarNumber = 0x1F;
constexpr uint32_t kLeskarRead = 1u << 21;
constexpr uint32_t kData = 0xFFFF;
// Leskar register 3 bits 13:12: the interconnect loops frames back (01b and
// 11b at the MAC, 10b at the PHY).
constexpr unsigned kLeskarLoopback = 3;
constexpr uint16_t kLeskarLoopbackBits = 0x3000;

constexpr uint32_t kMphyBusy = 1u << 16;
constexpr uint32_t kMphyEnable = 1u << 30;
constexpr uint32_t kMphyDisabled = 1u << 31;
// The mPHY loops frames back while its lane is in the host-facing (Tolvar)
// mode, MPHY_CTRL bit 28, with mPHY register 0x0004 bits 22:21 set.
constexpr uint32_t kMphyTolvarMode = 1u << 28;
constexpr uint16_t kMphyLoopbackRegister = 0x0004;
constexpr uint32_t kMphyLoopbackBits = 0x00600000;

constexpr uint32_t kWindowReady = 1u << 31;

struct MediaName {
  std::string_view name;
  TaviMedia media;
};
constexpr std::array kMediaNames = {
    MediaName{"copper", TaviMedia::kCopper},
    MediaName{"sgmii", TaviMedia::kSgmii},
    MediaName{"serdes", TaviMedia::kSerdes},
    MediaName{"1000base-kx", TaviMedia::kKx},
};

}  // namespace

bool IsTaviFibreDevice(uint16_t device) { return InRuns(kFibreIds, device); }

// Decides three things here: whether the configuration may name media, whether the link mode
// rather than the device ID picks the path, and so whether the PCS can carry the link.
bool IsTaviServer(const TaviGeneration& generation) {
  return Has(generation, kServer);
}

// One port's state outside its register file. The hooks keep references to it, so each Port is
// allocated on its own and stays put while ports_ grows.
struct TaviSerdes::Port {
  // Null until Define; the link functions and SetMphyBusy follow it without a test.
  RegisterFile* registers = nullptr;
  TaviMedia media = TaviMedia::kCopper;
  TaviFibrePartner partner;
  // Clock time in nanoseconds. The initial 0 means that a port nobody has restarted counts its
  // negotiation from the clock's zero.
  uint64_t negotiationStart = 0;
  // How many more synchronised reads of RXCW will report an invalid symbol.
  unsigned invalidSymbolReads = 0;
  // 32 entries match the 5-bit register number, so a number masked with kLeskarNumber cannot run
  // past the end.
  std::array<uint16_t, 32> leskar{};
  // Holds just the registers touched so far; one that is absent counts as 0.
  std::map<uint16_t, uint32_t> mphy;
  // Keyed by the window's register offset. DefineWindow makes the entries, so an offset found here
  // is a window the generation has.
  std::map<uint64_t, std::array<uint8_t, 256>> windows;
};

TaviSerdes::TaviSerdes(DeviceModel& model, const TaviGeneration& generation,
                       const TaviConfig& config, uint8_t ports)
    : model_(model),
      generation_(generation),
      fibre_(IsTaviFibreDevice(config.device)),
      optics_(InRuns(kOpticsIds, config.device)),
      board2500_(config.device == kBoard2500) {
  // Other generations choose the path by device ID, so a media list for them is refused instead of
  // being silently ignored. A list shorter than the port count is accepted: two media on a
  // four-port card leave ports 2 and 3 on copper.
  if (!config.media.empty() && !IsTaviServer(generation))
    throw std::invalid_argument("a " + std::string(generation.name) +
                                " takes its media from its device ID");
  if (config.media.size() > ports)
    throw std::invalid_argument(std::to_string(config.media.size()) + " media for " +
                                std::to_string(ports) + " ports");
  for (uint8_t port = 0; port < ports; ++port) {
    ports_.push_back(std::make_unique<Port>());
    if (port < config.media.size()) ports_.back()->media = config.media[port];
  }
}

// Defined here, where Port is a complete type, because destroying the unique_ptrs needs its
// definition.
TaviSerdes::~TaviSerdes() = default;

uint64_t TaviSerdes::Now() const { return model_.machine().clock().Now(); }

// The configured medium becomes the reset value of the link-mode field. From then on PathOf goes
// by the register, so software can move the port to another mode by rewriting it.
uint32_t TaviSerdes::CtrlExtReset(uint8_t port) const {
  return static_cast<uint32_t>(ports_.at(port)->media) << kLinkModeShift;
}

// Counts as plugging in afresh: negotiation starts over now, even if the new partner equals the
// old one.
void TaviSerdes::SetPartner(uint8_t port, const TaviFibrePartner& partner) {
  Port& target = *ports_.at(port);
  target.partner = partner;
  target.negotiationStart = Now();
}

// Replaces what is left of an earlier count instead of adding to it; 0 stops the errors.
void TaviSerdes::SendInvalidSymbols(uint8_t port, unsigned reads) {
  ports_.at(port)->invalidSymbolReads = reads;
}

uint16_t TaviSerdes::leskar(uint8_t port, unsigned number) const {
  return ports_.at(port)->leskar.at(number);
}

// Looks up without inserting, so asking for an address nobody wrote gives 0 and leaves the map
// unchanged.
uint32_t TaviSerdes::mphy(uint8_t port, uint16_t address) const {
  const std::map<uint16_t, uint32_t>& registers = ports_.at(port)->mphy;
  const auto found = registers.find(address);
  return found == registers.end() ? 0 : found->second;
}

// Bit 16 is outside MPHY_CTRL's writable bits, so software's writes cannot change it and it is
// poked in here.
void TaviSerdes::SetMphyBusy(uint8_t port, bool busy) {
  RegisterFile& registers = *ports_.at(port)->registers;
  const uint32_t control = registers.Peek(kMphyControl);
  registers.Poke(kMphyControl, busy ? control | kMphyBusy : control & ~kMphyBusy);
}

// Throws std::out_of_range for an offset that is not a window of this port. The index is a full
// byte, so it always fits the 256 entries.
uint8_t TaviSerdes::window(uint8_t port, uint64_t offset, uint8_t byte) const {
  return ports_.at(port)->windows.at(offset)[byte];
}

bool TaviSerdes::Looped(uint8_t index) const {
  constexpr uint8_t kLoopbackByte = 4;
  constexpr uint8_t kLoopbackBit = 1u << 4;
  const Port& port = *ports_.at(index);
  const auto found = port.windows.find(kControlWindowOffset);
  // Byte 4 of the window at 0x0024, bit 4: a write of 0x0410 there turns the loop on. The windows
  // at the other offsets do not count.
  if (found != port.windows.end() && (found->second[kLoopbackByte] & kLoopbackBit) != 0)
    return true;
  if (Has(generation_, kLeskarWindow) && (port.leskar[kLeskarLoopback] & kLeskarLoopbackBits) != 0)
    return true;
  // Both bits of the mask must be set, unlike the Leskar case, where either is enough: 0x00200000
  // alone does not loop. The flag is tested first, so ports without this window do not touch
  // MPHY_CTRL.
  return Has(generation_, kMphyWindow) &&
         (port.registers->Peek(kMphyControl) & kMphyTolvarMode) != 0 &&
         (mphy(index, kMphyLoopbackRegister) & kMphyLoopbackBits) == kMphyLoopbackBits;
}

// The link runs on configuration words on the fibre and SerDes IDs, on the
// PCS on the server generations' ports in a SerDes link mode.
TaviSerdes::Path TaviSerdes::PathOf(const Port& port) const {
  if (!IsTaviServer(generation_)) return fibre_ ? Path::kConfigWords : Path::kNone;
  // The shift binds tighter than the mask: 0x00C00000 gives 3. The register is read afresh each
  // time, so a change of mode takes effect at once.
  const uint32_t mode = port.registers->Peek(kCtrlExt) >> kLinkModeShift & kLinkMode;
  const bool serdes = mode == static_cast<uint32_t>(TaviMedia::kSerdes) ||
                      mode == static_cast<uint32_t>(TaviMedia::kKx);
  return serdes ? Path::kPcs : Path::kNone;
}

bool TaviSerdes::Synchronised(const Port& port) const {
  const RegisterFile& registers = *port.registers;
  // Without a signal nothing else matters, and since Link and Negotiated both ask here first, not
  // even a forced link comes up.
  if (!port.partner.signal) return false;
  if (PathOf(port) == Path::kPcs)
    return (registers.Peek(kPcsConfiguration) & kPcsEnable) != 0 &&
           (registers.Peek(kCtrlExt) & kCtrlExtCageOff) == 0;
  // Also reached for a port with no path here, where the answer means nothing; the hooks below
  // test for Path::kNone themselves.
  return (registers.Peek(kCtrl) & kCtrlLinkReset) == 0;
}

// Auto-negotiation, when enabled, completes the partner's time after it
// started, with a partner that negotiates.
bool TaviSerdes::Negotiated(const Port& port, bool enabled) const {
  // The end time itself counts as done: started at 1,000,000 with a partner that takes 500,000, it
  // is complete from 1,500,000 on. No clock event is involved; the next read simply finds the time
  // passed.
  return enabled && port.partner.negotiates && Synchronised(port) &&
         Now() >= port.negotiationStart + port.partner.autonegotiationNanoseconds;
}

// On configuration words, either CTRL's set-link-up bit or a finished negotiation is enough. On
// the PCS the order of the tests is the precedence: force link, then auto-negotiation, then
// set-link-up. The caller must have ruled out Path::kNone, which would be treated as the PCS here.
bool TaviSerdes::Link(const Port& port) const {
  const RegisterFile& registers = *port.registers;
  if (!Synchronised(port)) return false;
  const bool setLinkUp = (registers.Peek(kCtrl) & kCtrlSetLinkUp) != 0;
  if (PathOf(port) == Path::kConfigWords)
    return setLinkUp || Negotiated(port, (registers.Peek(kTxcw) & kTxcwAutonegotiation) != 0);
  const uint32_t control = registers.Peek(kPcsLinkControl);
  // With force link set, bit 0 alone decides: 0x21 is up and 0x20 is down, whatever the
  // auto-negotiation bit says.
  if ((control & kLctlForceLink) != 0) return (control & kLctlForcedLink) != 0;
  if ((control & kLctlAutonegotiation) != 0) return Negotiated(port, true);
  return setLinkUp;
}

// Link and negotiation are reported apart, since a link forced up has negotiated nothing. A
// finished negotiation with the link up gives 0x1000D, a forced link 0xD.
uint32_t TaviSerdes::PcsStatus(const Port& port) const {
  const RegisterFile& registers = *port.registers;
  // On the PCS, the comparison demands auto-negotiation set and force link clear: 0x10000 passes,
  // 0x10020 does not.
  const bool enabled = PathOf(port) == Path::kConfigWords
                           ? (registers.Peek(kTxcw) & kTxcwAutonegotiation) != 0
                           : (registers.Peek(kPcsLinkControl) &
                              (kLctlAutonegotiation | kLctlForceLink)) == kLctlAutonegotiation;
  return (Link(port) ? kLstsLink : 0) | (Negotiated(port, enabled) ? kLstsNegotiated : 0);
}

// The register pointer must be set first, as both helpers work through it. CTRL, STATUS and
// CTRL_EXT are hooked or read here but not defined.
void TaviSerdes::Define(uint8_t number, RegisterFile& registers) {
  Port& port = *ports_.at(number);
  port.registers = &registers;
  DefineLink(port);
  DefineWindows(port);
}

void TaviSerdes::DefineLink(Port& port) {
  RegisterFile& registers = *port.registers;
  // Copied into several hooks below; each copy refers to this same port.
  const auto restart = [this, &port] { port.negotiationStart = Now(); };
  registers.Define({.offset = kTxcw});
  // Any write restarts negotiation, even one that repeats the value already there.
  registers.OnWrite(kTxcw, [restart](uint64_t, uint32_t, uint32_t) { restart(); });
  registers.Define({.offset = kRxcw, .writable = 0});
  registers.OnRead(kRxcw, [this, &port, &registers](uint64_t offset) {
    uint32_t value = 0;
    if (PathOf(port) != Path::kNone && Synchronised(port)) {
      // A partner that does not negotiate sends no configuration words, so only bit 30 shows. One
      // that does, with ability 0x01A0, reads as 0x600001A0.
      value = kRxcwSynchronised |
              (port.partner.negotiates ? kRxcwConfiguration | port.partner.ability : 0);
      // A read without synchronisation leaves the count alone, so the errors wait for reads that
      // can show them.
      if (port.invalidSymbolReads > 0) {
        --port.invalidSymbolReads;
        value |= kRxcwInvalidSymbol;
      }
    }
    registers.Poke(offset, value);
  });
  registers.PrependOnWrite(kCtrl, [restart](uint64_t, uint32_t previous, uint32_t written) {
    // Only the release of link reset, bit 3 going from 1 to 0, starts negotiation; other writes to
    // CTRL leave a running one undisturbed.
    if ((previous & kCtrlLinkReset) != 0 && (written & kCtrlLinkReset) == 0) restart();
  });
  registers.PrependOnRead(kStatus, [this, &port, &registers](uint64_t offset) {
    // A port with no path here keeps the link, speed and duplex bits that STATUS already holds.
    if (PathOf(port) == Path::kNone) return;
    const uint32_t status = registers.Peek(offset) & ~kStatusSpeedDuplex;
    const bool kx = (registers.Peek(kCtrlExt) >> kLinkModeShift & kLinkMode) ==
                    static_cast<uint32_t>(TaviMedia::kKx);
    const bool at2500 = board2500_ && kx && Link(port);
    registers.Poke(offset,
                   status | (Link(port) ? kStatusLink : 0) | (at2500 ? kStatus2500 : 0));
  });
  if (optics_) {
    const bool lossOfSignal = Has(generation_, kLossOfSignal);
    registers.PrependOnRead(kCtrl, [&port, &registers, lossOfSignal](uint64_t offset) {
      // Inverts the signal on the generations whose bit means loss: with light present the bit is
      // 1 on a T121 and 0 on a T104, and without it the other way round.
      const bool set = port.partner.signal != lossOfSignal;
      registers.Poke(offset, (registers.Peek(offset) & ~kCtrlSignal) | (set ? kCtrlSignal : 0));
    });
  }
  // The PCS registers are defined on every generation, but they report link and ability only where
  // a path exists. Enable is set from reset, so software need not write this register to get a
  // link.
  registers.Define({.offset = kPcsConfiguration, .reset = kPcsEnable});
  // The restart bit is kept out of the writable bits so that it reads back 0; the hook still sees
  // it in the value written.
  registers.Define({.offset = kPcsLinkControl, .writable = ~kLctlRestart});
  registers.OnWrite(kPcsLinkControl, [restart](uint64_t, uint32_t previous, uint32_t written) {
    // Besides the restart bit, auto-negotiation going from 0 to 1 starts it. Writing 0x10000 over
    // 0x10000 does not, so rewriting other fields leaves the timer running.
    if ((written & kLctlRestart) != 0 ||
        (written & ~previous & kLctlAutonegotiation) != 0)
      restart();
  });
  registers.Define({.offset = kPcsLinkStatus, .writable = 0});
  registers.OnRead(kPcsLinkStatus, [this, &port, &registers](uint64_t offset) {
    registers.Poke(offset, PathOf(port) == Path::kNone ? 0 : PcsStatus(port));
  });
  // Plain storage: what software advertises is not matched against the partner's ability, and the
  // link comes up at 1000 Mb/s full duplex regardless.
  registers.Define({.offset = kPcsAdvertisement});
  registers.Define({.offset = kPcsPartnerAbility, .writable = 0});
  registers.OnRead(kPcsPartnerAbility, [this, &port, &registers](uint64_t offset) {
    // Goes by the same status bit that software polls, so the ability appears exactly when
    // negotiation shows as complete.
    const bool negotiated = PathOf(port) != Path::kNone && (PcsStatus(port) & kLstsNegotiated) != 0;
    registers.Poke(offset, negotiated ? port.partner.ability : 0);
  });
}

// The Leskar window, the mPHY window and the 8-bit control windows of the
// generations that have them.
void TaviSerdes::DefineWindows(Port& port) {
  RegisterFile& registers = *port.registers;
  if (Has(generation_, kLeskarWindow)) {
    registers.Define({.offset = kLeskar});
    // The command is carried out within the write itself. A read command replaces the low 16 bits
    // with the register's value and keeps the rest, so the result is there at the next read.
    registers.OnWrite(kLeskar, [&port, &registers](uint64_t offset, uint32_t, uint32_t written) {
      uint16_t& leskar = port.leskar[written >> kLeskarShift & kLeskarNumber];
      if ((written & kLeskarRead) != 0)
        registers.Poke(offset, (written & ~kData) | leskar);
      else
        leskar = static_cast<uint16_t>(written & kData);
    });
  }
  if (Has(generation_, kMphyWindow)) {
    // Starts disabled. Busy and disabled are status bits that software cannot write: the first
    // comes from SetMphyBusy, the second from the hook below.
    registers.Define({.offset = kMphyControl,
                      .reset = kMphyDisabled,
                      .writable = ~(kMphyBusy | kMphyDisabled)});
    registers.OnWrite(kMphyControl, [&registers](uint64_t offset, uint32_t, uint32_t written) {
      // Bit 31 mirrors the enable bit inverted: writing 0x40000004 reads back the same, while
      // writing 0x00000004 reads back 0x80000004.
      const bool enabled = (written & kMphyEnable) != 0;
      registers.Poke(offset, (registers.Peek(offset) & ~kMphyDisabled) |
                                 (enabled ? 0 : kMphyDisabled));
    });
    const auto enabled = [&registers] {
      return (registers.Peek(kMphyControl) & kMphyEnable) != 0;
    };
    // The low 16 bits of MPHY_CTRL select the register, so software writes the address there
    // before it uses the data register.
    const auto address = [&registers] {
      return static_cast<uint16_t>(registers.Peek(kMphyControl) & kData);
    };
    registers.Define({.offset = kMphyData});
    // While access is disabled, reads give 0 and writes do not reach the mPHY's registers; their
    // contents are kept for when it is enabled again.
    registers.OnRead(kMphyData, [&port, &registers, enabled, address](uint64_t offset) {
      registers.Poke(offset, enabled() ? port.mphy[address()] : 0);
    });
    registers.OnWrite(kMphyData,
                      [&port, enabled, address](uint64_t, uint32_t, uint32_t written) {
                        if (enabled()) port.mphy[address()] = written;
                      });
  }
  // This window sits at the same offset as MPHY_CTRL, so a generation must not have both flags; in
  // the table t125 has the mPHY one alone.
  if (Has(generation_, kControlWindow)) DefineWindow(port, kControlWindowOffset);
  if (Has(generation_, kMoreWindows))
    for (const uint64_t window : kMoreWindowOffsets) DefineWindow(port, window);
}

void TaviSerdes::DefineWindow(Port& port, uint64_t window) {
  RegisterFile& registers = *port.registers;
  // Creates the zeroed entry that Looped and window() look for, even before software writes
  // anything.
  port.windows[window] = {};
  registers.Define({.offset = window});
  registers.OnWrite(window, [&port, &registers](uint64_t offset, uint32_t, uint32_t written) {
    // Bits 15:8 choose the byte and bits 7:0 are its new value: 0x0410 puts 0x10 in byte 4, and
    // the register then reads 0x80000410.
    port.windows[offset][written >> 8 & 0xFF] = static_cast<uint8_t>(written);
    // The write is finished at once, so software polling bit 31 finds it set on its first read.
    registers.Poke(offset, written | kWindowReady);
  });
}

// The order of the list is the order of the ports. Its length is not checked here but in the
// TaviSerdes constructor, which knows the port count.
void ReadTaviMedia(const Entry& entry, TaviConfig& config) {
  for (const Entry& item : entry.Items()) {
    const std::string name = item.Text();
    const auto found = std::find_if(kMediaNames.begin(), kMediaNames.end(),
                                    [&](const MediaName& row) { return row.name == name; });
    if (found == kMediaNames.end())
      item.Fail(machinefile::Quoted(name) +
                " is not a medium (\"copper\", \"sgmii\", \"serdes\" or \"1000base-kx\")");
    config.media.push_back(found->media);
  }
}

}  // namespace hwxsim
