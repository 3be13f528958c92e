// The simulated T312: the card's two-port 10G controller generation.
//
// One model serves the card's two functions (ports 0 and 1). Each port has
// its own register file in BAR 0 (the 128 KB register window, followed by
// the flash window); its function's message interrupts hold the MSI-X table
// in BAR 3 (messageinterrupts.h). The ports share the SPI
// EEPROM, the SPI flash, the semaphores and, in the QSFP role, the module's
// I2C bus.
//
// The registers of a port and what they do: t312registers.h.
//
// The first generation. A device ID of the T311 (0x7301-0x730C) shows 10
// Gb/s in LINKS bit 29 (clear at 1 Gb/s), has its analog front end at
// 0x4800 and a writable device control 2 (configuration offset 0xC8); its
// roles add fixed optics and an SFP+ cage behind an nl PHY (NlPhy).
//
// Later generations. A device ID of the T314 (0x7340-0x7344) or T315
// (0x7350-0x7353) generation gives the model the few registers in which the
// family's flash code meets those generations differently; everything else
// stays the T312's.
// - FLA (T314, T315): writing bit 31 (device erase), or bit 29 (sector
//   erase) with a sector number in bits 20-28, makes the controller erase
//   the part with the opcodes in FLOP (0x1013C: whole-part erase in bits
//   8-15, sector erase in bits 0-7): the opcode's block at sector × 4 KB, or
//   the whole part, with the part's own busy time and write protection. These
//   bits do not stay set. Bit 30 reads set while the part is busy.
// - T315: the register window is 256 KB, and the flash window follows it.
//   BAR control moves to 0x11048: without flash 0; with flash bits 6-8 give
//   the window (64 KB << n) and bit 2 says it is the flash's alone. EEC bit 8
//   says that a flash part is fitted. FLA bit 6 reads
//   T312Config::flashProtected (the firmware keeps the part from the host).
//   The firmware status register (FWSM, 0x10148) shows valid firmware in bit
//   15, which T312Manageability::fwsm gives like the rest of FWSM.
// - The NVM (T314, T315) is a shadow RAM in front of the flash part, not the
//   T312's SPI EEPROM (which stays unused): loaded at power-up and on a
//   state load from the flash, and reloaded at every power-up, so what a
//   commit kept is what comes back. T314: 2,048 words (EEC size code 5) from
//   the bank at flash byte 0, or at 0x1000 while EEC bit 25 is set; EERD
//   reads it, EEWR (0x10018, (word << 2) | (value << 16) | 1; bit 1 done,
//   set when idle) writes it. Writing EEC bit 23 starts a commit: bit 26
//   (done) clears, SW_FW_SYNC bit 4 shows the flash busy, and after
//   T312Config::commitDelay the other bank's sector is erased and the RAM
//   programmed there through the flash part (its busy times and
//   protection); then bit 25 flips (unless a flash operation failed) and
//   bit 26 sets. T315: 8,192 words (EEC size code 7) from flash byte 0,
//   reached only through the firmware's commands 0x31, 0x33 and 0x36 (EERD
//   never finishes). T312Config::nvm and macs fill the shadow RAM's flash
//   image (bank 0) on these generations. Words go to the log as
//   "shadow-write" (function = port, address = word, value = word written).
// - REGSMP (SW_FW_SYNC bit 31, T314 and T315): reading it clear takes it,
//   as SMBI. The wrong-queue registers (0x08130 + 4i, 0x02FB0 + 4i, i < 4)
//   clear the bits written as ones; the firmware holder may hold any
//   SW_FW_SYNC bit. FWSM bit 0 (a thermal sensor) comes from
//   T312Manageability::fwsm like the rest of FWSM.
// - Management firmware (T312Firmware, t312firmware.h): one per card, on
//   the T314 and T315 by default and not on the T312 (T312Config::firmware),
//   answers host-interface commands through each port's control register
//   0x15F00 and management buffer 0x15800. Without it those offsets are
//   storage, so the interface reads disabled.
// - Bypass boards (HWX_T312_BYPASS_DEVICE_ID, HWX_T314_BYPASS_DEVICE_ID):
//   a BypassController (bypasscontroller.h) on port 0's software-definable
//   pins: data in on SDP0; the clock on SDP7 (T312) or SDP2 (T314); data out
//   on SDP6 (T312) or SDP1 (T314). A pin set as an output (its direction
//   bit, 8 places higher, set) drives its line with its level bit; a line
//   nobody drives reads high. Reading the register shows the controller's
//   data out while its pin is an input.
// - On-chip memories (t312memories.h): per port, the packet buffers behind
//   0x3600 and 0xC600 with their ECC registers, the transmit descriptor
//   cache behind 0x82CC and the receive-DMA memories behind 0x2F30.
// - A thermal sensor (thermalsensor.h) on port 0's I2C bus at 0xF8.
//
// The semaphore registers are meant for whole 32-bit accesses, as the
// family's code makes them.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hwx/hwxids.h"
#include "hwxsim/bypasscontroller.h"
#include "hwxsim/cablepairs.h"
#include "hwxsim/clock.h"
#include "hwxsim/devicemodel.h"
#include "hwxsim/eepromphy.h"
#include "hwxsim/frames.h"
#include "hwxsim/i2cbus.h"
#include "hwxsim/machinefile.h"
#include "hwxsim/mdiophy.h"
#include "hwxsim/nlphy.h"
#include "hwxsim/nvmlines.h"
#include "hwxsim/nvrphy.h"
#include "hwxsim/portexpander.h"
#include "hwxsim/ports.h"
#include "hwxsim/registerfile.h"
#include "hwxsim/semaphore.h"
#include "hwxsim/sfpmodule.h"
#include "hwxsim/spieeprom.h"
#include "hwxsim/spiflash.h"
#include "hwxsim/station.h"
#include "hwxsim/t312firmware.h"
#include "hwxsim/t312mailbox.h"
#include "hwxsim/t312memories.h"
#include "hwxsim/t312pathmark.h"
#include "hwxsim/t312registers.h"
#include "hwxsim/t312traffic.h"
#include "hwxsim/thermalsensor.h"
#include "hwxsim/vfconfigwindow.h"

namespace hwxsim {

namespace machinefile {
class Entry;
}

namespace t312 {

class DataPath;
class Reflectometry;

constexpr int kPorts = 2;
// The identifier (register 0) of the T315 system-on-chip boards' own
// retimer, unlike the 0x03E5 of an outside one.
constexpr uint16_t kBoardRetimerIdentifier = 0x0B1D;

}  // namespace t312

// The generation a device ID names, as far as the model tells them apart.
// In the order of the generations.
enum class T312Generation { kT311, kT312, kT314, kT315 };
T312Generation T312GenerationOf(uint16_t device);
// The T315 generation's system-on-chip variants (device IDs 0x7360-0x7366
// and 0x7370-0x737D), which the model runs as T315s with the differences
// below.
enum class T312Soc { kNone, kX, kA };
T312Soc T312SocOf(uint16_t device);
// The words of the generation's shadow RAM; 0 for the T312, which has none.
uint32_t T312ShadowRamWords(T312Generation generation);

// What the port's physical side is, as the device IDs of the generation name
// it: an SFP+ cage per port (plain fibre, fixed-speed fibre with dual-rate
// modules, LCO fibre), one QSFP+ cage that both ports share, a backplane, a
// CX4 connector, or a copper PHY on MDIO; on the T311 also fixed optics
// without a PHY, and an SFP+ cage per port behind an nl PHY (NlPhy).
enum class T312Role {
  kSfp,
  kSfpFixed,
  kSfpLco,
  kQsfp,
  kBackplane,
  kCx4,
  kCopper,
  kFixedOptics,
  kNlSfp
};

// One pair of a copper port's cable as reflectometry finds it
// (hwxsim/cablepairs.h).
using T312CablePair = CablePair;
using T312CablePairs = CablePairs;  // pairs A to D

// The far end of the ports' links.
struct T312Link {
  // The speeds it links at (t312::kSpeed* bits); 0: nothing is connected.
  uint32_t partnerSpeeds = t312::kSpeed10G | t312::kSpeed1G;
  bool partnerSymmetricPause = true;
  bool partnerAsymmetricPause = true;
  // From a restart to link up (t312::kForever: never).
  uint64_t upNanoseconds = 10000000;
};

// The values the manageability firmware gives its registers; all 0: no
// manageability firmware.
struct T312Manageability {
  uint32_t fwsm = 0;             // bits 1-3: firmware mode (t312::kFwsmPassThrough)
  uint32_t functionControl = 0;  // bit 29 tested by the manageability check, bit 30 swaps ports
  uint32_t manc = 0;             // bit 17: receive traffic to manageability
  uint32_t mmngc = 0;            // bit 0: the firmware vetoes PHY resets
};

struct T312Config {
  uint16_t device = HWX_T312_SFP_DEVICE_ID;
  uint16_t subsystemVendor = HWX_CARD_SUBSYSTEM_VENDOR_ID;
  uint16_t subsystemDevice = HWX_CARD_SUBSYSTEM_ID;
  // The PCI revision ID (0: the first generation's revision 0).
  uint8_t revision = 1;
  SpiEepromConfig eeprom;
  // The EEPROM's hang fault from the start (SpiEeprom::HangAfterCycles).
  std::optional<uint64_t> eepromCyclesBeforeHang;
  // The NVM from word 0; words past its end are erased (0xFFFF).
  std::vector<uint16_t> nvm;
  // A port's permanent MAC address, written into the port's LAN core module
  // in the NVM; the checksum word is then set for the resulting image.
  std::array<std::optional<MacAddress>, t312::kPorts> macs;

  // Nothing: the role the device ID names (T312RoleOf).
  std::optional<T312Role> role;
  // The modules in the cages: one per port in the SFP roles, the shared
  // cage's in modules[0] in the QSFP role; nothing: an empty cage.
  std::array<std::optional<SfpModuleConfig>, t312::kPorts> modules;
  // The copper role's PHY, on each port's MDIO bus.
  MdioPhyConfig phy;
  T312Link link;
  T312Manageability manageability;
  // A port's firmware status register (FWSM) in place of manageability.fwsm;
  // bit 15 says the firmware is valid (nothing: manageability.fwsm).
  std::array<std::optional<uint32_t>, t312::kPorts> portFwsm{};
  // How long the device-control reset bits take to clear.
  uint64_t resetNanoseconds = 5000;

  // The flash part (nothing: no flash), its contents from byte 0 (the rest
  // erased), and the flash window in bytes (0: the part's size, at most
  // 2 MB).
  std::optional<SpiFlashConfig> flash = SpiFlashConfig{};
  std::vector<uint8_t> flashImage;
  uint32_t flashWindow = 0;
  // T315: the firmware keeps the flash part from the host (FLA bit 6).
  bool flashProtected = false;
  // T314: the part runs in debug mode, where register 0x5010 takes writes;
  // otherwise it is read-only.
  bool debugMode = false;
  // Per port: the descriptor rings' knobs from the start (descriptorrings.h;
  // `complemented`: descriptors read and written with every bit inverted).
  std::array<DescriptorRingFaults, t312::kPorts> descriptorRings{};
  // The management firmware; nothing: present from the T314 generation on.
  std::optional<bool> firmware;
  // A bypass board's controller.
  BypassControllerConfig bypass;
  // T314: from the write of EEC bit 23 to the commit's first flash
  // operation.
  uint64_t commitDelay = 10000000;
  // System-on-chip variants: NW_MNG_IF_SEL (0x11178) of both ports
  // (nothing: the value the role expects, with the PHY address of the
  // copper roles) and the LPLU register 0x11158.
  std::optional<uint32_t> nwMngIfSel;
  uint32_t lpluControl = 0;
  // The x SFP board (0x7363) with an outside retimer besides its own: a PHY
  // with an EEPROM (identifier 0x03E5) at I2C 0xB0 on both cages' buses.
  bool outsideRetimer = false;
  // The virtual functions each port supports (initial and total VFs of its
  // SR-IOV capability); at most t312::kVirtualFunctions.
  uint16_t virtualFunctions = t312::kVirtualFunctions;
};

// The role of a configuration's ports: its own, else the one its device ID
// names (the SFP+ card and its FPGA board, fixed-speed and LCO fibre, QSFP+,
// backplane, CX4, copper); the SFP+ role for any other ID.
T312Role T312RoleOf(const T312Config& config);

// The NVM a card of this configuration starts with. Throws
// std::invalid_argument when the image does not fit the part, or a MAC
// address is given for a port whose LAN core module pointer is absent or
// points past the part.
std::vector<uint16_t> T312InitialNvm(const T312Config& config);
// The checksum word of a whole part's NVM: 0xBABA less the sum of words
// 0x00-0x3E and of the sections the pointer words 0x03-0x0E name.
uint16_t T312NvmChecksum(const std::vector<uint16_t>& nvm);
// The T315 family's checksum word: 0xBABA less the sum of words 0x00-0x41
// but the checksum word itself, and of the sections the pointer words name
// (0x06: 36 words, 0x07 and 0x08: 8 words, 0x02, 0x03 and 0x09-0x0E: as
// many as the section's first word says, behind it), within the shadow
// RAM's 8,192 words. The NVM built from `macs` carries it on the T315 and
// its system-on-chip variants.
uint16_t T315NvmChecksum(const std::vector<uint16_t>& nvm);
// The flash window of a configuration in bytes (0 without flash).
uint32_t T312FlashWindow(const T312Config& config);
// The register window at the start of BAR 0, which the flash window follows.
uint64_t T312RegisterWindow(const T312Config& config);

// The configuration space of one of the card's functions. Physical
// addresses come from the card's location, so that cards never overlap.
FunctionDescription T312Function(const T312Config& config, PciAddress location, uint8_t function);

// Faults of a port's interrupt causes, and its function's message
// interrupts' knobs (messageinterrupts.h).
struct T312InterruptFaults {
  uint32_t unlatchedCauses = 0;  // cause bits that never latch
  bool noAutoClear = false;      // sending a message clears no cause
  MessageInterruptFaults messages = {};
};

class T312Model : public DeviceModel {
 public:
  // Throws std::invalid_argument for a configuration the parts, the NVM, the
  // role or the flash window cannot take.
  explicit T312Model(const T312Config& config = {});
  ~T312Model() override;

  uint32_t MmioRead(PciFunction& function, int bar, uint64_t offset, unsigned width) override;
  void MmioWrite(PciFunction& function, int bar, uint64_t offset, unsigned width,
                 uint32_t value) override;
  // The EEPROM's and the flash's contents as the blobs "eeprom" and "flash";
  // loading them is a power-up, so the ports take their MAC addresses from
  // the loaded NVM.
  void LoadState(const std::filesystem::path& folder) override;
  void SaveState(const std::filesystem::path& folder) override;
  // Writes through: every word the EEPROM programs and every flash byte
  // programmed or erased reaches the blob at once.
  void KeepState(const std::filesystem::path& folder) override;
  // Without slot power the parts lose a write, program or erase in progress
  // and nobody holds their lines.
  void PowerChanged(bool powered) override;

  SpiEeprom& eeprom() { return eeprom_; }
  T312Generation generation() const { return generation_; }
  // Whether the ports read the CTS layer-2 and SIA tag headers of received
  // frames (t312traffic.h): the T315 without its system-on-chip variants,
  // and the T312 of revision 2.
  bool ReadsTagHeaders() const;
  // Whether they also read the CTS layer-3 tag: the T312 of revision 2.
  bool ReadsCtsL3Tag() const;
  // The management firmware; nullptr on a card without it.
  T312Firmware* firmware() { return firmware_.get(); }
  // A bypass board's controller; nullptr on other boards.
  BypassController* bypass() { return bypass_ ? &*bypass_ : nullptr; }
  // The port's PF/VF mailboxes and their driver peers (t312mailbox.h).
  T312Mailboxes& mailboxes(uint8_t port) { return *mailboxes_[port]; }
  // The flash part; nullptr without flash.
  SpiFlash* flash() { return flash_ ? &*flash_ : nullptr; }
  RegisterFile& registers(uint8_t port) { return ports_[port].registers; }
  // The port's copper PHY; nullptr in the other roles.
  MdioPhy* phy(uint8_t port) { return ports_[port].phy ? &*ports_[port].phy : nullptr; }
  // The port's nl PHY; nullptr in the other roles.
  NlPhy* nlPhy(uint8_t port) { return ports_[port].nl.get(); }
  // The external 10GBASE-T PHY of the system-on-chip 10G copper boards
  // (0x7364, 0x7375), in place of the copper role's PHY; nullptr elsewhere.
  NvrPhy* extPhy(uint8_t port) { return ports_[port].ext.get(); }
  // The copper role's cable, pair by pair, as the PHY's two reflectometry
  // forms on MDIO device 30 find it (t312reflectometry.h: 0xC470 starts the
  // outside 10G PHY's run, 0xC800 one fault-code nibble per pair from A in
  // bits 3-0, 0xC801 + 2i pair i's metres in the high byte; register 0 bit
  // 12 starts the outside vendor's run, after which register 17 holds a
  // nibble per pair from A in bits 3-0, 18-21 the lengths in tenths of a
  // metre): good pairs of
  // 3 m at first. Knobs: NeverFinishCableTest keeps a run going for good;
  // SetCableTestTime sets how long a run keeps its busy bit (2 s at first);
  // SpoilCableTests makes the next runs find pair A open at 3 m whatever
  // the cable.
  void SetCablePairs(uint8_t port, const T312CablePairs& pairs) { ports_[port].pairs = pairs; }
  const T312CablePairs& cablePairs(uint8_t port) const { return ports_[port].pairs; }
  void NeverFinishCableTest(uint8_t port, bool never);
  void SetCableTestTime(uint8_t port, uint64_t nanoseconds);
  void SpoilCableTests(uint8_t port, uint32_t runs);
  // The CS4227 retimer both ports share: on the x SFP board (0x7363) at I2C
  // 0xBE on both cages' buses, with the port expander at 0xE0 whose pin 1
  // drives its reset line; on the a SFP 2 board (0x7378) on both ports'
  // MDIO buses at the address NW_MNG_IF_SEL names (31). nullptr elsewhere.
  // Its identifier (register 0) is the boards' own, t312::kBoardRetimerIdentifier,
  // which an outside retimer's probe tells from its own 0x03E5.
  EepromPhy* retimer() { return retimer_.get(); }
  // The outside retimer of an x SFP board configured with one; nullptr
  // otherwise.
  EepromPhy* outsideRetimer() { return outsideRetimer_.get(); }
  PortExpander* portExpander() { return expander_.get(); }
  // The module in a cage (0 or 1; the QSFP role's shared cage is 0); nullptr
  // for an empty cage or a role without cages.
  SfpModule* module(uint8_t cage);
  // The port's MDIO bus, and the I2C bus that its I2C control register
  // drives (its cage's, or the one both ports share), where a test may put
  // further devices (not owned; they must outlive the model's use of them).
  MdioBus& mdio(uint8_t port) { return ports_[port].mdio; }
  I2cBus& i2c(uint8_t port) { return CageOf(port).bus; }
  // The EEPROM's and the flash's request/grant lines (nvmlines.h; the port
  // that holds them is their master), with their fault knobs.
  NvmLines& eepromLines() { return eepromLines_; }
  NvmLines& flashLines() { return flashLines_; }
  // The port's Pathmark unit (t312pathmark.h).
  T312Pathmark& pathmark(uint8_t port) { return *pathmarks_[port]; }
  // The port's packet buffers and descriptor caches (t312memories.h).
  T312Memories& memories(uint8_t port) { return *memories_[port]; }
  // The thermal sensor on port 0's I2C bus.
  ThermalSensor& thermalSensor() { return thermalSensor_; }

  // The firmware holder, also another port's driver in SMBI's case: takes
  // semaphore bits of SWSM (SMBI, SWESMBI) or SW_FW_SYNC (any bits) now and
  // lets them go after nanoseconds of virtual time. A timed hold of a bit
  // software can write (SMBI, SW_FW_SYNC) ends early when software clears
  // it, as a stuck owner's bit is cleared; a hold for t312::kForever is stuck
  // for good (writes cannot clear it); 0 lets the bits go now. A later hold
  // of a bit replaces an earlier one. Throws std::invalid_argument for other
  // registers or bits.
  void HoldSemaphore(uint64_t offset, uint32_t bits, uint64_t nanoseconds);
  // Fault knobs. Resets started from now on never end: their bits stay set.
  void StickResets(bool stick) { resetsStuck_ = stick; }
  // MDIO commands from now on never run: their busy bit stays set.
  void StickMdioBusy(bool stick) { mdioStuck_ = stick; }
  // Backplane auto-negotiation never completes from now on: LINKS bit 31
  // stays clear.
  void NeverCompleteAutoNegotiation(bool never) { autoNegotiationNever_ = never; }
  // The copper PHY's auto-negotiation status (7.1) never shows the link.
  void NeverReadyPhy(bool never);
  // What the analog core's serial-link measurement reports on the port:
  // error's low byte in (page 1, register 94), its high byte in (1, 95),
  // b in (1, 134). A device reset keeps it; all 0 until set.
  void SetSignalQuality(uint8_t port, uint16_t error, uint8_t b);
  // The read register never finishes a read of this word: its done bit
  // stays clear (nothing: every read finishes).
  void FailReadsAt(std::optional<uint32_t> word) { failingRead_ = word; }
  // EEC bit 8 (present) reads clear for the given number of reads of EEC
  // that follow the next skipped ones, as while the other port is in its
  // autoload (t312::kForever: for good; 0: shows again).
  void HideEepromPresent(uint64_t reads, uint64_t skipped = 0) {
    presentHidden_ = reads;
    presentShownFirst_ = skipped;
  }
  // The fan-failure input on SDP1, which a pin set as an input reads: set
  // while the fan has failed.
  void FailFan(bool failed) { fanFailed_ = failed; }

  // The shadow RAM (T314, T315; empty on the T312), and whether the T314's
  // bank 1 is the active one.
  const std::vector<uint16_t>& shadowRam() const { return shadow_.words; }
  bool shadowBank() const { return shadow_.bank; }
  // Shadow-RAM knobs: commits from now on never start their flash work (the
  // T314's done bit stays clear, the T315's command is never answered); the
  // slot power goes off after n more flash operations of commits and of the
  // firmware's flash commands (nothing: never); commits take this much longer before their flash
  // work (T315: a commit slower than its command's time-out).
  void NeverEndCommits(bool never) { shadow_.neverEnd = never; }
  void LosePowerAfterFlashOperations(std::optional<uint64_t> operations) {
    shadow_.powerLossAfter = operations;
  }
  void SlowCommits(uint64_t nanoseconds) { shadow_.extraNanoseconds = nanoseconds; }
  // T314 commits from now on leave the bank bit (EEC bit 25) as it was,
  // though they program the other bank.
  void KeepShadowBank(bool keep) { shadow_.keepBank = keep; }

  // Cables (t312cables.cpp, the shared ports.h). A port as cables see it,
  // to cable it with a port of any model of the machine. A cable joins a
  // port of this card to a port of this or another card of the same
  // machine; a plug joins a port to itself. The link restarts at both ends
  // when it is plugged. Throws std::invalid_argument for a port that has a
  // cable already, or a card of another machine. Pulling takes the partner
  // away from both ends; a port without a cable pulled nothing. To plug or
  // pull at a chosen virtual time, schedule the call on the machine's clock.
  PortEndpoint& endpoint(uint8_t port) { return ports_.at(port).end; }
  void Connect(uint8_t port, T312Model& other, uint8_t otherPort, T312Cable cable = {});
  void Plug(uint8_t port) { Connect(port, *this, port); }
  // A scripted station (station.h) at the far end of the port's cable,
  // owned by the model; attaching it again after a pull plugs the same
  // station back (its script and records kept, its configuration replaced).
  // Throws std::invalid_argument for a port that has a cable already.
  Station& AttachStation(uint8_t port, StationConfig config = {}, T312Cable cable = {});
  void PullCable(uint8_t port);
  // A cable to a port or a station.
  bool cabled(uint8_t port) const;

  // Fault knobs at a port's receive side, its endpoint's (ports.h), so per
  // direction of a cable.
  void DropFrames(uint8_t port, T312Frames frames) { endpoint(port).receiveFaults().Drop(frames); }
  void FlipFrameByte(uint8_t port, uint64_t nth, size_t byte) {
    endpoint(port).receiveFaults().FlipByte(nth, byte);
  }
  void SpoilFcs(uint8_t port, uint64_t nth) { endpoint(port).receiveFaults().SpoilFcs(nth); }
  void ClearFrameFaults(uint8_t port) { endpoint(port).receiveFaults().Clear(); }
  // The port's transmit offload inserts that checksum one too high in its
  // last byte (kNone: right again).
  void SpoilInsertedChecksums(uint8_t port, T312Checksum which);
  // Frames that the port's five-tuple, Pathmark or tunnel filters steer go
  // to that queue instead (nothing: where the filters say).
  void SteerFilteredFramesTo(uint8_t port, std::optional<unsigned> queue);
  // The RSS hash the port writes back has its top bit inverted (the queue
  // is still the true hash's).
  void SpoilRssHash(uint8_t port, bool spoil);
  // The port's receive rings' knob (descriptorrings.h): the mask's bits of
  // one dword (0-3) of every frame's last written-back receive descriptor
  // are inverted (mask 0: right again).
  void FlipRxDescriptorBits(uint8_t port, unsigned dword, uint32_t mask);
  // Every good frame the port receives sets these wake-up status bits too,
  // enabled or not (0: none).
  void AddWakeUpStatus(uint8_t port, uint32_t bits);
  // The receive write-back names this EtherType filter for every frame an
  // EtherType filter matched (nothing: the one that matched).
  void ReportEtherTypeFilter(uint8_t port, std::optional<unsigned> filter);
  // Behind the DCB arbiters, frames of the user priority go to the queue
  // (nothing: to their class's queue again).
  void MisroutePriority(uint8_t port, std::optional<std::pair<unsigned, unsigned>> route);
  // The CM-tag offload inserts no tag.
  void OmitCmTag(uint8_t port, bool omit);
  // The FC CRC the FCoE offload appends is one too high.
  void SpoilFcCrc(uint8_t port, bool spoil);
  // Frames the port's pool switch passes from one pool to another arrive
  // with their last byte inverted: the receiving pool gets a foreign frame.
  void SpoilSwitchedFrames(uint8_t port, bool spoil);
  // The port's receive coalescing leaves the TCP segments from this IPv4
  // source apart, each to the host as it came (nothing: every flow is
  // coalesced again).
  void LeaveFlowUncoalesced(uint8_t port, std::optional<std::array<uint8_t, 4>> source);
  // The receive filter takes VLAN frames whatever the VLAN table says.
  void PassDisabledVlanIds(uint8_t port, bool pass);
  // What the port's receive security engines do wrong (all off: right again).
  void SetSecurityFaults(uint8_t port, T312SecurityFaults faults);
  // A foreign frame (from its destination address on, without FCS) placed
  // on the port's receive path now.
  void InjectFrame(uint8_t port, std::vector<uint8_t> frame, bool badFcs = false);
  // Frames to the destination that the port's filter takes go to the receive
  // queue, whatever the steering would choose; nothing: steered again.
  void PlaceOnQueue(uint8_t port, MacAddress destination, std::optional<unsigned> queue);
  // The link stays down (both ends of a cable) while held; letting go
  // restarts it.
  void HoldLinkDown(uint8_t port, bool hold);
  // The port's system time runs fast (positive) or slow by so many parts per
  // billion: its increment is scaled. The time it shows now.
  void SetTimeRateError(uint8_t port, int64_t partsPerBillion);
  uint64_t SystemTime(uint8_t port) const;
  // Writes of the loopback's bit leave it clear.
  void RefuseLoopback(uint8_t port, t312::Loopback loopback, bool refuse);
  // The port's descriptor engines do nothing for nanoseconds of virtual time
  // (t312::kForever: for good; 0 ends a stall now), then catch up.
  void StallDma(uint8_t port, uint64_t nanoseconds);
  // The port's IPsec table commands of the transmit or the receive index
  // register stay busy this long (2 us at first; t312::kForever: for good,
  // their entries never move).
  void HoldIpSecCommands(uint8_t port, bool transmit, uint64_t nanoseconds);
  // Interrupt fault knobs of the port (see T312InterruptFaults). The port's
  // messages are its function's message interrupts
  // (PciFunction::messageInterrupts), with their other knobs.
  void SetInterruptFaults(uint8_t port, const T312InterruptFaults& faults);

  void MessageSent(PciFunction& function, MessageMode mode, unsigned vector) override;

  // System-on-chip variants (t312soc.cpp): the internal PHYs' sideband
  // registers, one store for both ports (port 1's at port 0's offsets +
  // 0x4000), by device type and address; reading or setting one has no side
  // effects. Fault knobs: commands through the control register stay busy
  // for good; they end with this error code (nothing: no error).
  uint32_t sideband(uint32_t type, uint32_t address) const;
  void SetSideband(uint32_t type, uint32_t address, uint32_t value);
  void StickSidebandBusy(bool stuck) { sidebandStuck_ = stuck; }
  void FailSideband(std::optional<uint8_t> code) { sidebandError_ = code; }

 private:
  friend class t312::DataPath;
  friend class T312Firmware;

  // The link as its last restart left it.
  struct Link {
    uint64_t restarted = 0;
    uint32_t speeds = 0;  // what the link mode offered (t312::kSpeed* bits)
    bool autoNegotiated = false;
    bool reported = false;  // up, as the last link-change cause told it
  };
  // A port as cables see it (t312cables.cpp): it offers the speeds of its
  // own end; frames from the cable reach its data path. Until it gets a
  // cable its far end is T312Config::link.
  class Endpoint final : public PortEndpoint {
   public:
    void Bind(T312Model& model, uint8_t port) {
      model_ = &model;
      port_ = port;
    }
    LinkOffer Offer() const override;
    uint32_t LinkSpeed() const override;
    void Receive(const Frame& frame) override;
    void LinkChanged() override { model_->UpdateLink(port_); }

   private:
    T312Model* model_ = nullptr;
    uint8_t port_ = 0;
  };
  struct Port {
    RegisterFile registers;
    MdioBus mdio;
    std::optional<MdioPhy> phy;
    std::unique_ptr<NlPhy> nl;
    std::unique_ptr<NvrPhy> ext;
    std::unique_ptr<t312::Reflectometry> reflectometry;  // in front of the copper PHY
    T312CablePairs pairs;
    Link link;
    Endpoint end;
    std::unique_ptr<Station> station;  // once attached
    std::map<uint16_t, uint8_t> analog;    // by page << 8 | register
    std::map<uint16_t, uint8_t> measured;  // SetSignalQuality's, read over analog
    std::optional<VirtualClock::EventId> reset;
    std::optional<VfConfigWindow> vfConfig;  // onto the VFs' configuration spaces
  };
  struct Cage {
    explicit Cage(unsigned masters) : bus(masters) {}
    I2cBus bus;
    std::optional<SfpModule> module;
  };
  void MakeFlash();
  void KeepFlashBytes(std::string_view blob, const SpiFlash& flash, uint32_t address,
                      uint32_t count) const;
  // Writes a part's programs and erases through to its blob while kept.
  void KeepFlash(std::string_view blob, SpiFlash& flash, bool log);
  // The flash parts whose contents the state folder keeps, by blob name:
  // the card's and its external PHYs'.
  std::vector<std::pair<std::string_view, SpiFlash*>> FlashParts();
  void MakeCages();
  void DefineRegisters(uint8_t port);
  void LoadMacAddress(uint8_t port);
  void ReadEec(uint8_t port);
  void HidePresentBit(uint32_t& eec);
  void WriteEec(uint8_t port);
  void WriteEerd(uint8_t port);

  // Resets (t312.cpp): every part of the port back at its reset state.
  void WriteDeviceControl(uint8_t port, uint32_t written);
  void EndReset(uint8_t port, bool device);
  void ResetPortState(uint8_t port);

  // The link (t312link.cpp).
  void DefineLinkRegisters(uint8_t port);
  void SetLink(uint8_t port, uint64_t now);
  void RestartLink(uint8_t port);
  uint32_t LinkStatus(uint8_t port) const { return LinkStatusAt(port, machine().clock().Now()); }
  uint32_t LinkStatusAt(uint8_t port, uint64_t now) const;
  // What a port's own end offers its partner now.
  uint32_t EndSpeeds(uint8_t port) const;
  bool HasMedia(uint8_t port) const;
  // Raises the link-change cause at each end whose link changed.
  void UpdateLinks(uint8_t port);
  void UpdateLink(uint8_t port);
  // The copper PHY's auto-negotiation status follows the link.
  void ShowLinkToPhy(uint8_t port, bool up);
  void UpdateLinksAt(uint8_t port, uint64_t time);
  void ScheduleLinkUp(uint8_t port, uint64_t since);
  uint64_t LinkUpNanoseconds(uint8_t port) const;
  void WriteAnalog(uint8_t port);
  uint64_t AnalogControl() const {
    return generation_ == T312Generation::kT311 ? t312::kT311AnalogControl : t312::kAnalogControl;
  }
  // LINKS as the generation shows it; the speed (t312::kSpeed* bit) of a
  // LinkStatus that is up, else 0.
  uint32_t LinksRegister(uint8_t port) const;
  static uint32_t LinkSpeedOf(uint32_t links);

  // Loopbacks (t312loopbacks.cpp), below the link.
  bool MacLoopback(uint8_t port) const;
  bool PhyLoopback(uint8_t port) const;
  bool TransceiverLoopback(uint8_t port) const;
  void RefuseLoopbackBits(uint8_t port);
  // Frames onto the cable and their records (t312wire.cpp).
  void PutOnWire(uint8_t port, uint64_t queue, const Frame& frame);
  void LogFrame(uint8_t port, uint64_t queue, const Frame& frame) const;
  // A frame at the end of its wire time: back in a loopback, else out
  // (t312rings.cpp, with the transmit side).
  void SendFrame(uint8_t port, uint64_t queue, Frame frame);
  // Cables and the registers that set loopbacks (t312cables.cpp).
  void DefineWireRegisters(uint8_t port);

  // MDIO, I2C and the flash lines (t312io.cpp).
  void DefineIoRegisters(uint8_t port);
  void WriteMdio(uint8_t port);
  Cage& CageOf(uint8_t port);
  unsigned MasterOf(uint8_t port) const;
  void ReadI2c(uint8_t port);
  void WriteI2c(uint8_t port);
  void ReadSdp(uint8_t port);
  void ReadFla(uint8_t port);
  void WriteFla(uint8_t port);
  uint32_t ReadFlashWindow(uint64_t offset, unsigned width) const;
  void WriteFlashWindow(uint8_t port, uint64_t offset, unsigned width, uint32_t value);

  // The later generations' shadow RAM in front of the flash.
  struct ShadowRam {
    std::vector<uint16_t> words;
    bool bank = false;  // T314: bank 1 active
    bool committing = false;
    uint64_t epoch = 0;  // a power change ends the commit under way
    bool neverEnd = false;
    std::optional<uint64_t> powerLossAfter;
    uint64_t extraNanoseconds = 0;
    bool keepBank = false;
  };

  // The later generations' registers (t312generationflash.cpp).
  void DefineLaterRegisters(uint8_t port);
  void DefineTestedRegisters(uint8_t port);
  // SR-IOV (t312sriov.cpp): the number of the port's VFs switched on, and
  // the window onto their configuration spaces.
  unsigned EnabledVfs(uint8_t port) const;
  void DefineSriovRegisters(uint8_t port);
  // The shadow RAM (t312shadow.cpp).
  bool HasShadowRam() const { return generation_ > T312Generation::kT312; }
  uint16_t NvmWord(uint32_t word) const;
  void PlaceShadowImage(const std::vector<uint16_t>& nvm);
  void LoadShadowRam();
  uint32_t ShadowBase() const;
  void DefineShadowRegisters(uint8_t port);
  void WriteEewr(uint8_t port);
  void StartT314Commit();
  // Erases the RAM's flash area (the T314's other bank) and programs the RAM
  // there; done(true) once every flash operation succeeded.
  void CommitShadowRam(std::function<void(bool)> done);
  void CommitStep(uint64_t epoch, uint32_t base, uint32_t next, bool ok,
                  std::function<void(bool)> done);
  bool CountFlashOperation();
  // A word written into the shadow RAM by port; false past its end.
  bool WriteShadowWord(uint8_t port, uint32_t word, uint16_t value);
  void ReadLaterFla(uint8_t port);
  void RunFlashEngine(uint8_t port);

  // The system-on-chip variants (t312soc.cpp).
  void DefineSocRegisters(uint8_t port);
  void MakeRetimer();
  // Variant a's registers where its offset table puts them: the offset the
  // rest of the model knows them by (and the other way round).
  uint64_t SocOffset(uint64_t offset) const;
  void RunSidebandCommand(uint8_t port);
  // A sideband read or write as the firmware's command 0x0B and the control
  // register run it; writes restart what they restart.
  uint32_t ReadSideband(uint32_t type, uint32_t address);
  void WriteSideband(uint8_t port, uint32_t type, uint32_t address, uint32_t value);

  // A bypass board's controller on port 0's pins (t312bypass.cpp).
  void MakeBypass();
  void DriveBypass(uint8_t port);
  uint32_t BypassPins(uint8_t port, uint32_t sdp);

  T312Config config_;
  std::array<Port, t312::kPorts> ports_;
  std::vector<std::unique_ptr<Cage>> cages_;
  SpiEeprom eeprom_;
  std::optional<SpiFlash> flash_;
  uint32_t flashWindow_;
  NvmLines eepromLines_{{.clock = t312::kEecClock,
                         .chipSelect = t312::kEecChipSelect,
                         .dataIn = t312::kEecDataIn,
                         .dataOut = t312::kEecDataOut,
                         .request = t312::kEecRequest,
                         .grant = t312::kEecGrant}};
  NvmLines flashLines_{{.clock = t312::kFlaClock,
                        .chipSelect = t312::kFlaChipSelect,
                        .dataIn = t312::kFlaDataIn,
                        .dataOut = t312::kFlaDataOut,
                        .request = t312::kFlaRequest,
                        .grant = t312::kFlaGrant}};
  std::optional<uint8_t> i2cHolder_;  // of the QSFP role's shared module bus
  bool resetsStuck_ = false;
  bool mdioStuck_ = false;
  T312Generation generation_ = T312GenerationOf(config_.device);
  bool autoNegotiationNever_ = false;
  bool phyNeverReady_ = false;
  uint64_t registerWindow_ = T312RegisterWindow(config_);
  std::optional<uint32_t> failingRead_;
  uint64_t presentHidden_ = 0;
  uint64_t presentShownFirst_ = 0;
  std::optional<uint32_t> presentKept_;  // bit 8 as it was before it was hidden
  bool fanFailed_ = false;
  SemaphoreRegister swsm_{{.visible = t312::kSmbi, .takenByRead = t312::kSmbi}};
  // The later generations' REGSMP is taken by the read that finds it clear.
  SemaphoreRegister swFwSync_{
      {.takenByRead = generation_ > T312Generation::kT312 ? t312::kRegsmp : 0}};
  std::array<std::unique_ptr<t312::DataPath>, t312::kPorts> paths_;
  std::unique_ptr<T312Firmware> firmware_;
  std::array<std::unique_ptr<T312Mailboxes>, t312::kPorts> mailboxes_;
  std::optional<BypassController> bypass_;
  std::array<std::unique_ptr<T312Pathmark>, t312::kPorts> pathmarks_;
  std::array<std::unique_ptr<T312Memories>, t312::kPorts> memories_;
  ThermalSensor thermalSensor_;
  ShadowRam shadow_;
  T312Soc soc_ = T312SocOf(config_.device);
  std::unique_ptr<EepromPhy> retimer_;
  std::unique_ptr<EepromPhy> outsideRetimer_;
  std::unique_ptr<PortExpander> expander_;
  std::map<uint64_t, uint32_t> sideband_;
  std::array<bool, t312::kPorts> sidebandDataWritten_{};
  bool sidebandStuck_ = false;
  std::optional<uint8_t> sidebandError_;
};

// Adds a T312 card (both functions, configured as T312Function gives them)
// at location.
Card& AddT312Card(Machine& machine, std::string name, PciAddress location,
                  const T312Config& config = {});

// The "t312" row of the machine files' model table.
std::unique_ptr<DeviceModel> CreateT312Model(const CardDescription& card);
void ReadT312Settings(const machinefile::Entry& settings, CardDescription& card);
FaultAction ReadT312Fault(const machinefile::Entry& fault, std::string_view name,
                          const CardDescription& card);

}  // namespace hwxsim
