// The simulated 1G controllers ("tavi" in machine files): every generation
// of the maker's 1G family by its device ID.
//
// A card is one controller: a function per port, each with its own register
// file; the ports share the NVM part, the flash, the semaphores and the
// firmware. What it has:
//
// - Identity and shape (TaviGeneration, TaviFunction): the generation comes
//   from the device ID (an unknown ID is refused by name). PCI and PCI-X
//   parts have a 256-byte configuration space, PCI Express parts 4,096
//   bytes. BAR 0 is the 128 KB register window, BAR 1 the flash window on
//   the generations that have one, BAR 2 the I/O window (IOADDR 0x0, IODATA
//   0x4: a register access at the address last written to IOADDR; from
//   0x80000 on, the flash), BAR 3 the MSI-X table
//   where there is one. Capabilities: power management at 0x40 (PMCSR at
//   0x44), MSI at 0x50, MSI-X at 0x70 (T114, T115 and from T121 on, owned
//   by the function's message interrupts), and PCI-X at 0xE4 (command 0xE6,
//   status high word 0xEA) or PCI Express at 0xE0. From vnq7 and T123 on,
//   configuration dwords 38 and 39 are a window onto the port's registers;
//   vnq_wkr and vnq_wks give the platform's largest latencies at 0xA8/0xAA.
// - Registers: CTRL (0x0; bits 26 and 29, the resets, read 0), STATUS
//   (0x8: read-only but for bits 9, 10 and 31, which a write of 0 clears,
//   and bit 20, which a write of 1 clears; the function in bits 2-3, PCI-X
//   mode on the PCI-X parts), EECD (0x10), EERD (0x14), CTRL_EXT (0x18),
//   ICR (0xC0: cleared by a read or by writing 1s; ICS, 0xC8, sets causes)
//   and the statistics (0x4000-0x4138: clear on read, 64-bit pairs at
//   0x4088, 0x4090, 0x40C0, 0x40C8, 0x4128 and 0x4130); other offsets are
//   storage.
// - The rings, MAC loopback, cabled ports and the counts of what they carry
//   (hwxsim/tavitraffic.h, traffic()).
// - The NVM behind EECD's lines (SK bit 0, CS bit 1, DI bit 2, DO bit 3,
//   REQ bit 6, GNT bit 7): a Microwire EEPROM on T103-T107, an SPI EEPROM
//   from T111 on, either on T102 and T108; chipset, t126 and t127 parts have
//   no serial EEPROM. EECD tells the part: bit 8 present; T101, T106, T107:
//   bit 9 a 256-word part; T102, T108: bit 13 SPI, bit 10 a 256-word
//   Microwire part or 16-bit SPI addresses; from T111 on: bit 9 the
//   automatic read done, bit 10 16-bit addresses, bits 11-14 the size
//   (2^(n+6) words). EERD (from T102 on): writing (word << 2) | 1 reads the
//   word at once: bit 1 done, bits 16-31 the word.
// - The hardware semaphores the ports share with each other and the firmware
//   (SWSM, SWSM2, SW_FW_SYNC, EXTCNF_CTRL's software flag), on the
//   generations that have each: TaviSemaphores, sim/devices/tavisemaphores.h.
// - I2C on the server generations: I2CCMD, I2CPARAMS, the ports' SFP
//   modules and the t124's thermal sensor (hwxsim/tavii2c.h, i2c()).
// - Resets: CTRL bit 26 resets a port, bit 29 (from T123 on) every port;
//   the registers take their reset values at once, then the automatic read
//   (receive address 0 from the NVM, EECD bit 9), configuration done (0x1010)
//   and STATUS bits 9, 10 and 20 follow on the clock. CTRL_EXT bit 13 reads
//   the NVM again; CTRL bit 31 holds the PHY in reset; CTRL bit 2 clears
//   STATUS bit 19 on PCI Express parts; power back is a cold start. Every
//   word the EEPROM programs is logged ("eeprom-write") and kept in the
//   state folder. See sim/devices/tavi.md.
// - The firmware (FWSM, MANC, the host interface and its commands, a
//   firmware load, the DHCP cookie, receive addresses it locks):
//   TaviFirmware, sim/devices/tavifirmware.h.
// - Flash, shadow RAM and OTP (TaviFlash, sim/devices/taviflash.h): the
//   flash paths but the chipset parts', EEWR and SRWR, commits, the t126's
//   sequencer and the OTP; EERD reads the shadow RAM where there is one.
// - The fibre and SerDes links (TXCW, RXCW, the PCS, the server ports' link
//   modes), the Leskar, mPHY and 8-bit control windows (hwxsim/taviserdes.h,
//   serdes()).
// - The chipset parts' flash (jsh4 to vnq_wks): the flash register block
//   over an SPI flash that holds the NVM in two banks (tavichipsetflash.cpp).
// - PHYs (TaviPhys, sim/devices/taviphy.h; settings "phy" and
//   "partner"): a paged clause-22 PHY per copper port behind MDIC (and
//   MDICNFG), software MDIO on the T104, a link partner that STATUS follows,
//   LANPHYPC and the single-port parts' PLL.
// - PF/VF mailboxes on T122, t124 and t125 (mailboxes(), the shared part
//   hwxsim/mailboxes.h over the layout in sim/devices/tavimbx.h).
// - SR-IOV on the T122 (sim/devices/tavisriov.h): eight VFs, their 16 KB
//   register windows behind VF BAR0, the parent's window onto their
//   configuration spaces.
// - LEDCTL and the LED changes it logs, the thermal sensor, EEE's LPI, the
//   wake-up status and the ULT fuses (power(), hwxsim/tavipower.h).
// - The Tripgate filter of the chipset parts and the T121 (tripgate(),
//   sim/devices/tavitripgate.h).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hwx/hwxids.h"
#include "hwxsim/counters.h"
#include "hwxsim/devicemodel.h"
#include "hwxsim/frames.h"
#include "hwxsim/machinefile.h"
#include "hwxsim/microwireeeprom.h"
#include "hwxsim/nvmlines.h"
#include "hwxsim/pci.h"
#include "hwxsim/registerfile.h"
#include "hwxsim/spieeprom.h"
#include "hwxsim/taviserdes.h"

namespace hwxsim {

// The identifiers the maker's 1G PHYs answer with: register 2 in the upper
// half, register 3 in the lower, its low 4 bits the revision (0 here); a
// machine file's `phy` setting gives a port any other.
namespace taviphy {
constexpr uint32_t kPhq = 0x01F3A300;
constexpr uint32_t kPhq2 = 0x01F3A310;
constexpr uint32_t kPhq3 = 0x01F3A320;
constexpr uint32_t kZq = 0x01F3A500;
constexpr uint32_t kT142 = 0x01F3A600;
constexpr std::array<uint32_t, 4> kT146 = {0x01F3A700, 0x01F3A710, 0x01F3A720, 0x01F3A780};
constexpr std::array<uint32_t, 4> kT145 = {0x01F3A800, 0x01F3A810, 0x01F3A820, 0x01F3A830};
constexpr uint32_t kT147 = 0x01F3A900;
constexpr uint32_t kT148 = 0x01F3AA00;
constexpr uint32_t kT123 = 0x01F3AB00;
constexpr uint32_t kT126 = 0x01F3AC00;
// The outside vendor's dual-media PHY: copper, and a second medium on page 1.
constexpr uint32_t kDualMedia = 0x01410C90;
}  // namespace taviphy

class Machine;
class Card;
class TaviFirmware;
class TaviSemaphores;
class TaviI2c;
class TaviResets;
class TaviSerdes;
class SpiFlash;
class TaviChipsetFlash;
class TaviPhys;
class TaviAccess;
class TaviMailboxes;
class TaviIpSec;
class TaviTripgate;
class TaviInterrupts;
class TaviTraffic;
class TaviTime;
class TaviMemories;
class TaviPower;
class Mailboxes;
class TaviServerMac;
class TaviSriov;
namespace machinefile {
class Entry;
}

enum class TaviBus { kPci, kPciX, kPciExpress };
enum class TaviNvm { kMicrowire, kSpi, kMicrowireOrSpi, kNoEeprom };

// How EECD describes the serial EEPROM.
enum class TaviEecd {
  kFixed,          // nothing to tell: a 64-word Microwire part, or none
  kMicrowireSize,  // bit 9: 256 words
  kKindBit,        // bit 13: SPI; bit 10: 256 words or 16-bit addresses
  kSizeField,      // bit 9 done, bit 10 16-bit addresses, bits 11-14 size
};

// One generation of the family: its name and what it is made of.
struct TaviGeneration {
  std::string_view name;
  TaviBus bus;
  TaviNvm nvm;
  TaviEecd eecd;
  uint8_t maxPorts;
  uint32_t flashWindow;  // BAR 1's size; 0: no flash BAR
  uint16_t msixVectors;  // 0: no MSI-X
  bool eerd;
};

// The generation of a device ID; nullptr for an ID of no 1G controller.
const TaviGeneration* FindTaviGeneration(uint16_t device);

enum class TaviEepromKind { kMicrowire, kSpi };

// The serial EEPROM fitted; unset fields take the generation's default
// (Microwire: 64 words; SPI: 16-bit addresses, 16,384 words, 32-byte pages).
struct TaviEeprom {
  std::optional<TaviEepromKind> kind = {};
  uint32_t words = 0;
  unsigned addressBits = 0;  // SPI: 8 or 16
  uint32_t pageWords = 0;    // SPI
};

// An SFP module plugged into a port's cage: its identifier (byte 0) and
// Ethernet compliance codes (byte 6); the rest of its pages read 0.
struct TaviSfp {
  uint8_t port = 0;
  uint8_t identifier = 3;     // an SFP
  uint8_t compliance = 0x01;  // 1000BASE-SX
};

// The DHCP cookie the firmware keeps for the host.
struct TaviDhcpCookie {
  bool filter = true;  // status bit 0: the firmware filters transmitted packets
  uint16_t vlan = 0;
};

// The card's firmware (TaviFirmware, sim/devices/tavifirmware.h).
struct TaviFirmwareConfig {
  bool present = false;
  uint8_t mode = 2;              // FWSM bits 1-3
  bool phyResetBlocked = false;  // chipset parts: FWSM bit 6 clear
  uint8_t addressLock = 0;       // FWSM bits 7-9 (vnq7, vnq_wkr, vnq_wks)
  uint32_t manc = 0x20001;       // MANC at reset: manageability receive, pass-through
  uint8_t errorCodes = 0;        // FWSM bits 24:19
  std::optional<TaviDhcpCookie> cookie = {};
};

// The flash part fitted (parallel on T103-T106, serial on the others): its
// size, its identification (maker, type and capacity bytes; a parallel part
// answers the first two), its contents from byte 0 (the rest erased) and a
// serial part's status register at power-up (block-protect bits 2-4).
struct TaviFlashPart {
  uint32_t bytes = 0x10000;
  std::vector<uint8_t> jedec = {0xBF, 0x25, 0x8D};
  std::vector<uint8_t> image = {};
  uint8_t status = 0;
  // From T123 on, BARCTRL's value (bits 10:8 the window's size exponent,
  // bit 13 the whole window the flash's); unset: bit 13 and the part's size
  // up to 128 KB.
  std::optional<uint32_t> barControl = {};
  // T113, T114: the on-board flash is software's (EECD bit 25 set) or shared
  // with the firmware and protected (bit 25 clear).
  bool shared = false;
  // t126: the flash in protected mode (FLA bit 6).
  bool protectedMode = false;
  // The read-ID opcodes the part answers, each with its identification
  // bytes (0x9F at once, the others after three address bytes).
  std::vector<uint8_t> idOpcodes = {0x9F};
  // T130: a parallel part in the flash BAR (its ID jedec's first two bytes)
  // instead of the serial one on FLA's lines.
  bool parallel = false;
};

// The flash of a chipset part (jsh4 to vnq_wks); unset fields take the
// defaults. The gigabit region (in 4 KB sectors) holds the NVM twice, a bank
// in each half; bank 0 holds the image, marked valid, with its checksum.
struct TaviChipsetFlashConfig {
  uint32_t bytes = 0;                       // the part: 1 MB
  std::optional<uint16_t> firstSector = {};  // 1 (vnq_wks: 0, the only choice)
  std::optional<uint16_t> lastSector = {};   // 2
  uint32_t eraseBytes = 0;                  // the erase block: 256, 4 KB (default), 8 KB, 64 KB
  std::vector<uint16_t> nvm = {};           // the image's words from word 0 (the rest erased)
  std::optional<MacAddress> mac = {};       // written into words 0-2
  // The part's identification bytes and the read-ID opcodes that answer
  // them (0x9F at once, the others after three address bytes).
  std::vector<uint8_t> jedec = {0xC2, 0x20, 0x14};
  std::vector<uint8_t> idOpcodes = {0x9F};
};

// A port's PHY (the "phy" setting); an identifier of 0 keeps the
// generation's PHY, which a copper port has and the others lack.
struct TaviPhySetting {
  uint32_t identifier = 0;
  uint8_t address = 1;
  bool external = false;  // on the external MDIO bus (MDIC bit 31, MDICNFG)
  bool i2c = false;       // reached through I2CCMD instead of MDIO
};

// A port's cable as its PHY's cable tests find it (the "cable" setting):
// each pair's fault and the metres to it (or the cable's length).
enum class TaviCableFault : uint8_t { kGood, kShort, kOpen, kMismatch };
struct TaviCablePair {
  TaviCableFault fault = TaviCableFault::kGood;
  uint8_t metres = 3;
};
using TaviCablePairs = std::array<TaviCablePair, 4>;  // pairs A to D

// A port's link partner (the "partner" setting): its speeds as the
// advertisement bits (bit 0 10 half ... bit 5 1000 full), its pause bits
// (bit 0 symmetric, bit 1 asymmetric), and how long after a restart of
// auto-negotiation the link comes up.
struct TaviPartner {
  bool present = true;
  uint16_t speeds = 0x2F;
  uint8_t pause = 3;
  uint64_t linkNanoseconds = 50000;
};

struct TaviConfig {
  uint16_t device = 0x1A00;  // a T111
  uint16_t subsystemVendor = HWX_MAKER_VENDOR_ID;
  uint16_t subsystemDevice = 0x0000;
  uint8_t revision = 0;
  uint8_t ports = 0;  // 0: the generation's most
  TaviEeprom eeprom = {};
  // The NVM's words from word 0 (the rest erased).
  std::vector<uint16_t> nvm = {};
  // Each port's permanent MAC address, written into its NVM section (word
  // 0, from T123 on 0x80, 0xC0 and 0x100 for ports 1-3) with the section's
  // checksum (word 0x3F of the section: the section's words sum to 0xBABA).
  std::vector<MacAddress> macs = {};
  std::vector<TaviSfp> sfp = {};
  TaviFirmwareConfig firmware = {};
  // The flash part (nothing: none fitted) and, on t126 and t127, the OTP's
  // bytes from byte 0 (the rest 0).
  std::optional<TaviFlashPart> flash = {};
  std::vector<uint8_t> otp = {};
  // The server generations' link mode per port, port 0 first (copper for
  // ports not given).
  std::vector<TaviMedia> media = {};
  // The chipset parts' flash ("flash" in machine files).
  std::optional<TaviChipsetFlashConfig> chipsetFlash = {};
  // Per port, from port 0; ports not listed take the defaults.
  std::vector<TaviPhySetting> phy = {};
  std::vector<TaviPartner> partner = {};
  std::vector<TaviCablePairs> cable = {};
  // The thermal sensor's temperature in degrees (t124, t125) and the ULT
  // fuses (from T121 on): hwxsim/tavipower.h.
  uint8_t temperature = 40;
  uint64_t ult = 0;
};

class TaviFlash;

class TaviModel : public DeviceModel {
 public:
  static constexpr uint64_t kCtrl = 0x0000;
  static constexpr uint64_t kStatus = 0x0008;
  static constexpr uint64_t kEecd = 0x0010;
  static constexpr uint64_t kEerd = 0x0014;
  static constexpr uint64_t kCtrlExt = 0x0018;
  // The interrupt causes: cleared by a read or by writing 1s; a write to ICS
  // sets the causes written.
  static constexpr uint64_t kIcr = 0x00C0;
  static constexpr uint64_t kIcs = 0x00C8;
  static constexpr uint64_t kIoAddress = 0x0;
  static constexpr uint64_t kIoData = 0x4;
  // Written to the OTP's control register (0x12324), it enables programs.
  static constexpr uint32_t kOtpUnlock = 0x4F545031;

  // Throws std::invalid_argument, naming what is wrong, for an unknown
  // device ID, a port count or EEPROM the generation cannot have, or an NVM
  // image or MAC addresses that do not fit.
  explicit TaviModel(const TaviConfig& config);
  ~TaviModel() override;

  uint32_t MmioRead(PciFunction& function, int bar, uint64_t offset, unsigned width) override;
  void MmioWrite(PciFunction& function, int bar, uint64_t offset, unsigned width,
                 uint32_t value) override;
  void PowerChanged(bool powered) override;
  // The serial EEPROM's contents in the state folder (tavistate.cpp), the
  // flash's and the OTP's (taviflash.h) and the chipset parts' flash
  // (tavichipsetflash.h).
  void LoadState(const std::filesystem::path& folder) override;
  void SaveState(const std::filesystem::path& folder) override;
  void KeepState(const std::filesystem::path& folder) override;
  void ConfigWritten(PciFunction& function, size_t offset, unsigned width) override;
  uint32_t ConfigRead(uint8_t function, size_t offset, unsigned width, uint32_t stored) override;
  void MessageSent(PciFunction& function, MessageMode mode, unsigned vector) override;

  const TaviGeneration& generation() const { return generation_; }
  uint8_t ports() const { return static_cast<uint8_t>(registers_.size()); }
  TaviEepromKind eepromKind() const;
  // The parts fitted: one of them, or neither.
  SpiEeprom* spiEeprom() { return spi_.get(); }
  MicrowireEeprom* microwireEeprom() { return microwire_.get(); }
  NvmLines& eepromLines() { return lines_; }
  // EERD never finishes a read of this word: its done bit stays clear
  // (nothing: every read finishes).
  void FailReadsAt(std::optional<uint32_t> word) { failingRead_ = word; }
  // The flash paths, the shadow RAM and the OTP (taviflash.h).
  TaviFlash& flash() { return *flash_; }
  // A statistics event of a port, by its counter register's offset.
  void Count(uint8_t port, uint64_t counter, uint64_t amount = 1);
  TaviSemaphores& semaphores() { return *semaphores_; }
  TaviI2c& i2c() { return *i2c_; }
  TaviFirmware& firmware() { return *firmware_; }
  // The EEPROM's lines: the ports are their masters 0 on, the firmware the
  // master after them.
  NvmLines& lines() { return lines_; }
  // The chipset parts' flash block and its SPI flash; null on the others.
  TaviChipsetFlash* chipsetFlash() { return chipsetFlash_.get(); }
  SpiFlash* chipsetFlashPart();
  // The ports' PHYs, MDIO and link partners.
  TaviPhys& phys() { return *phys_; }
  // The access paths' faults (hwxsim/taviaccess.h).
  TaviAccess& access() { return *access_; }
  // The port's PF/VF mailboxes and their driver peers; throws
  // std::logic_error on a generation without them.
  Mailboxes& mailboxes(uint8_t port);
  // The server family's receive queues and t125's speed grade
  // (hwxsim/taviservermac.h).
  TaviServerMac& serverMac() { return *serverMac_; }
  // The ports' interrupt causes and their routing to messages
  // (taviirq.h).
  TaviInterrupts& interrupts() { return *interrupts_; }
  // The ports' rings, frames and cabled ends (hwxsim/tavitraffic.h).
  TaviTraffic& traffic() { return *traffic_; }
  // The ports' system time, PTP stamps and target time (hwxsim/tavitime.h).
  TaviTime& time() { return *time_; }
  // The packet buffers and descriptor caches (hwxsim/tavimemories.h).
  TaviMemories& memories() { return *memories_; }
  // The LEDs, thermal sensor, EEE, wake-up status and ULT fuses
  // (hwxsim/tavipower.h).
  TaviPower& power() { return *power_; }
  // The T122's receive IPsec SA table (sim/devices/taviipsec.h).
  TaviIpSec& ipsec() { return *ipsec_; }
  // The manageability side's Tripgate packet filter
  // (sim/devices/tavitripgate.h).
  TaviTripgate& tripgate() { return *tripgate_; }

  // A register's offset on this generation, given by its offset in the
  // later generations' map (the T103 has some registers elsewhere).
  uint64_t Offset(uint64_t offset) const;
  // Work of another area at every reset of a port, when the port's
  // registers have just taken their reset values.
  void OnReset(std::function<void(uint8_t port)> work) { resetWork_.push_back(std::move(work)); }
  // Told when a port's PHY is put in reset (CTRL bit 31 set: held) and let
  // out of it.
  void OnPhyReset(std::function<void(uint8_t port, bool held)> hook) {
    phyHooks_.push_back(std::move(hook));
  }
  TaviSerdes& serdes() { return *serdes_; }
  // The fault knobs of the machine file's "semaphore" on SWSM,
  // "auto_read_never" and "master_pending", held for good or let go, for
  // tests that build the card in C++.
  void HoldSwsm(uint32_t bits, bool hold);
  void HoldAutoRead(bool hold);
  void HoldMasterRequests(bool hold);
  // EECD bit 8 reads clear, as on a card whose EEPROM is missing or blank
  // (the part still answers on its lines).
  void HideEeprom(bool hidden);
  bool eepromReportedValid() const { return !eepromHidden_; }
  // A stale bit-banging error on t124 and t125: EECD bit 17 reads set and no
  // port is granted the EEPROM's lines until one writes EECD bit 18; throws
  // std::logic_error on the other generations.
  void LatchBitBangError();

 private:
  std::optional<uint64_t> CsrWindowRegister(uint8_t function, size_t offset, unsigned width);
  friend class TaviResets;
  friend class TaviChipsetFlash;  // keeps its part in the state folder
  struct Port;
  void MakeEeprom(const TaviConfig& config);
  // Each word the EEPROM programs is logged ("eeprom-write") and kept.
  void WatchEeprom();
  void DefineRegisters(uint8_t port);
  uint32_t EecdReset() const;
  // EECD's fields beyond the lines and the part (tavinvm.cpp): the address
  // width's writable bits and its value after a reset, the error shown, the
  // stored bits as the lines see them (the request unheard while the error
  // stands), a write's effect; and a word as EERD reads it with EECD as it
  // stands.
  uint32_t EecdWidthBits() const;
  uint32_t EecdWidthReset() const;
  uint16_t EerdWord(uint32_t word, uint32_t eecd) const;
  uint32_t EecdErrorShown() const;
  uint32_t EecdToLines(uint32_t stored, uint32_t request) const;
  void EecdWritten(uint32_t written);
  uint16_t NvmWord(uint32_t word) const;
  // The first word of the port's NVM section.
  uint32_t NvmSection(uint8_t port) const;
  uint32_t IoRead(uint8_t port, uint64_t offset, unsigned width);
  void IoWrite(uint8_t port, uint64_t offset, unsigned width, uint32_t value);

  const TaviGeneration& generation_;
  std::unique_ptr<SpiEeprom> spi_;
  std::unique_ptr<MicrowireEeprom> microwire_;
  NvmLines lines_;
  std::optional<uint32_t> failingRead_;
  bool eepromHidden_ = false;
  bool bitBangError_ = false;
  // What the areas asked to hear of the resets (TaviResets runs them).
  std::vector<std::function<void(uint8_t)>> resetWork_;
  std::vector<std::function<void(uint8_t, bool)>> phyHooks_;
  std::unique_ptr<TaviSemaphores> semaphores_;
  std::unique_ptr<TaviFirmware> firmware_;
  std::unique_ptr<TaviFlash> flash_;
  std::vector<std::unique_ptr<RegisterFile>> registers_;
  std::vector<ClearOnReadCounters> counters_;
  std::vector<uint32_t> ioAddress_;
  std::unique_ptr<TaviI2c> i2c_;
  std::unique_ptr<TaviResets> resets_;
  std::unique_ptr<TaviSerdes> serdes_;
  std::unique_ptr<TaviChipsetFlash> chipsetFlash_;
  std::unique_ptr<TaviPhys> phys_;
  std::unique_ptr<TaviAccess> access_;
  std::unique_ptr<TaviMailboxes> mailboxes_;
  std::unique_ptr<TaviServerMac> serverMac_;
  std::unique_ptr<TaviInterrupts> interrupts_;
  std::unique_ptr<TaviTraffic> traffic_;
  std::unique_ptr<TaviTime> time_;
  std::unique_ptr<TaviMemories> memories_;
  std::unique_ptr<TaviPower> power_;
  std::unique_ptr<TaviIpSec> ipsec_;
  std::unique_ptr<TaviTripgate> tripgate_;
  std::unique_ptr<TaviSriov> sriov_;
};

// A port's function: IDs, configuration size, BARs, message interrupts and
// capabilities. Throws std::invalid_argument for an unknown device ID.
FunctionDescription TaviFunction(const TaviConfig& config, PciAddress location, uint8_t function);

// Adds a card with one function per port.
Card& AddTaviCard(Machine& machine, std::string name, PciAddress location,
                  const TaviConfig& config);

// The machine-file model "tavi".
std::unique_ptr<DeviceModel> CreateTaviModel(const CardDescription& card);
void ReadTaviSettings(const machinefile::Entry& settings, CardDescription& card);
FaultAction ReadTaviFault(const machinefile::Entry& fault, std::string_view name,
                          const CardDescription& card);

}  // namespace hwxsim
