// The simulated 40G controller ("t401" in machine files): the family's first
// chip (device IDs 0x7401-0x7411), second chip (0x7440-0x7448) and FPGA
// boards (0x74F0, 0x74F1, as first chips).
//
// A card has 1-4 PFs (2 by default), each a function with MSI, MSI-X (64
// vectors in BAR 3) and PCI Express, and a 16 MB BAR 0: the registers below
// 0x400000, the RDMA doorbells up to 0x800000 (storage), then a window that
// reads the flash. Each PF has its own register file (undefined offsets are
// storage); the card-wide registers below answer in every PF's file.
//
// - Identity: the PF's port 0x1C0480 (bits 1:0), its number 0x9C000, ARI
//   0xBE4A8 bit 4, its queue allocation 0x1C0400 (64 queues a PF) and VF
//   allocation 0x1C0500 (none), interrupts 0xBE494 (64 PF vectors in bits
//   12:2), the PF count 0x1C0AB4, 0xBE4C0, port disable 0xB8120 + 4i (bit
//   0), the flash BAR control 0xBE484 (bit 3 the window exposed, bits 5:4
//   the doorbell size 2, bits 8:6 the window's size code, which the host may
//   rewrite), 0x78E8C (bit 0 firmware debug mode, T401Config::debugMode).
// - Wake-up: the status 0x6B600 (bit 2 valid, bit 0 link change, bit 1
//   magic packet; writing ones clears) and the filter registers 0xB8080,
//   0x6B200, 0x6C800, 0x6B400 as storage; FCoE filtering's registers and
//   0x205800 + 4 x VSI SEID are storage too.
// - Configuration dwords 38 and 39 are a window onto the PF's registers:
//   the register's offset with bit 31 in 38, its value through 39.
// - NVM status: 0xB6100 (the shadow RAM's size code in bits 7:5, the
//   autoload bits 0 and 25), 0xB6108 bit 6 (a bank loaded), 0xB6008 bits 3
//   and 4 (core and global modules ready), the shadow-RAM control 0xB6110
//   (bit 30 start, 29 write, word in 27:14, bit 31 done) and data 0xB6114
//   (a read's word in 31:16, a write's in 15:0), and the microsecond timer
//   0x881BC (32 bits, wrapping; SetTimerOffset).
// - Direct flash access (blank NVM, debug mode): 0xB6108 bits 0-3 are the
//   part's lines (clock, chip select, data in; data out read in bit 3),
//   which reach the part while bit 5 grants the access that bit 4 asks for;
//   bit 30 reads the part busy; writing bit 29 with a sector in bits 28:18
//   erases that 4 KB sector, bit 31 the whole part, each taking the part's
//   time. Byte writes: 0xB6120 reads ready (bit 31, bits 30 and 27 clear)
//   while the part is idle; the byte written to 0xB6124 is programmed at the
//   byte address in bits 23:0 by writing 0x05000000 | address to 0xB6120,
//   after which bit 31 reads set again. While no bank is valid, writes to
//   the flash window program the part's bytes.
// - Resets: 0xB8190 (1 core, 2 global, 4 management firmware) keeps 0xB8188
//   bits 1:0 busy for the reset's time, after 0xB8180's delay (bits 5:0, in
//   100 ms); the PF reset, 0x92400 bit 0, clears
//   itself. A reset stops the queues it reaches (registers to 0), clears
//   0xB6008's bits until it is done and loads the shadow RAM again. A global
//   reset then writes the registers of the NVM's autoload structures behind
//   words 0x3B and 0x3C, a core reset those behind word 0x3C, into every
//   PF's file (t401autoload.cpp): records of type 1 (one register) and 2 (a
//   register array); other records are stepped over.
// - The admin queues (hwxsim/adminqueue.h): a PF set per function, one tools
//   set for the card (+0x40, in every PF's window, bound to a PF by command
//   0x0004), answered by the card's firmware (hwxsim/t401firmware.h); each
//   PF's VF admin queues on its per-VF registers (hwxsim/t401vf.h).
// - The NVM: a SpiFlash (2, 4 or 8 MB) whose first two 64 KB banks hold the
//   shadow RAM; the valid one (bits 7:6 of word 0's low byte 01, bank 0
//   first) is loaded at power-up, at resets and at a state load. The state
//   folder keeps the flash ("<card>.flash.bin").
// - The LAN host-memory cache (hwxsim/t401hmc.h) and the LAN queues
//   (hwxsim/t401lan.h); the MDIO ports and GPIO
//   pins (hwxsim/t401io.h); the second chip's SPI flash controller
//   (hwxsim/t401spi.h).
// - The management ports' I2C buses and command registers, and the second
//   chip's side-band registers (hwxsim/t401i2c.h).
// - The external PHYs of the copper and I2C PHY EEPROM boards, and the
//   bit-banged lines of management port 0's I2C bus (hwxsim/t401phy.h).
// - The RDMA protocol engine, one per PF (hwxsim/t401rdma.h).
// - The interrupt and queue control registers' writable bits and interrupt
//   0's software trigger (hwxsim/t401interrupts.h).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hwx/hwxids.h"
#include "hwxsim/adminqueue.h"
#include "hwxsim/devicemodel.h"
#include "hwxsim/fhophyfirmware.h"
#include "hwxsim/firmwareparts.h"
#include "hwxsim/frames.h"
#include "hwxsim/machinefile.h"
#include "hwxsim/nvmlines.h"
#include "hwxsim/pci.h"
#include "hwxsim/registerfile.h"
#include "hwxsim/spiflash.h"
#include "hwxsim/t401driver.h"
#include "hwxsim/t401hmc.h"
#include "hwxsim/t401i2c.h"
#include "hwxsim/t401lan.h"
#include "hwxsim/t401loopback.h"
#include "hwxsim/t401rdma.h"
#include "hwxsim/t401interrupts.h"
#include "hwxsim/t401io.h"
#include "hwxsim/t401phy.h"
#include "hwxsim/t401spi.h"
#include "hwxsim/t401vf.h"

namespace hwxsim {

namespace t401 {
// The second chip's device IDs.
constexpr bool SecondChip(uint16_t device) { return device >= 0x7440 && device <= 0x7448; }
constexpr uint64_t kRegisterWindow = 0x400000;
constexpr uint64_t kBar0Bytes = 0x1000000;
// The flash window of BAR 0 starts here, or at 4 MB unless 0xBE484's bits
// 8:6 are all set or its bits 5:4 read 10.
constexpr uint64_t kFlashWindow = 0x800000;
constexpr uint64_t kFlashWindowLow = 0x400000;

constexpr uint64_t kPort = 0x1C0480;
constexpr uint64_t kFunctionNumber = 0x9C000;
constexpr uint64_t kAri = 0xBE4A8;
constexpr uint32_t kAriEnabled = 1u << 4;
constexpr uint64_t kPfQueueAllocation = 0x1C0400;
constexpr uint64_t kVfAllocation = 0x1C0500;
constexpr uint64_t kInterrupts = 0xBE494;
constexpr uint64_t kPfCount = 0x1C0AB4;
constexpr uint64_t kMfpMode = 0xBE4C0;
constexpr uint64_t kPortDisable = 0xB8120;  // + 4 x port; bit 0 disabled
constexpr uint64_t kFlashBarControl = 0xBE484;
constexpr uint32_t kFlashExposed = 1u << 3;
constexpr uint32_t kWindowSizeField = 0x1C0;  // 64 KB << n in bits 8:6
constexpr uint64_t kFlashId = 0xB6104;          // the part's ID, its low bytes swapped
constexpr uint64_t kFpgaControl = 0x78E8C;
constexpr uint64_t kWakeUpStatus = 0x6B600;

constexpr uint64_t kNvmGeneration = 0xB6100;
constexpr uint32_t kAutoload = 1u << 0 | 1u << 25;
constexpr unsigned kSizeCodeShift = 5;
constexpr uint64_t kFlashAccess = 0xB6108;
constexpr uint32_t kBankLoaded = 1u << 6;
constexpr uint32_t kFlashBusy = 1u << 30;
constexpr uint32_t kFlashSectorErase = 1u << 29;
constexpr uint32_t kFlashPartErase = 1u << 31;
constexpr unsigned kEraseSectorShift = 18;
constexpr uint32_t kEraseSectorMask = 0x7FF;
constexpr uint64_t kByteWriteControl = 0xB6120;
constexpr uint64_t kByteWriteData = 0xB6124;
constexpr uint32_t kByteWriteReady = 1u << 31;
constexpr uint32_t kByteWriteCommand = 0x05000000;
constexpr uint32_t kByteWriteAddressMask = 0xFFFFFF;
constexpr uint64_t kNvmLoadStatus = 0xB6008;
constexpr uint32_t kModulesReady = 1u << 3 | 1u << 4;
constexpr uint64_t kShadowControl = 0xB6110;
constexpr uint64_t kShadowData = 0xB6114;
constexpr uint32_t kShadowDone = 1u << 31;
constexpr uint32_t kShadowStart = 1u << 30;
constexpr uint32_t kShadowWrite = 1u << 29;
// The word address, bits 28:14: every word of the 32K-word shadow RAM.
constexpr unsigned kShadowWordShift = 14;
constexpr uint32_t kShadowWordMask = 0x7FFF;
constexpr uint64_t kTimer = 0x881BC;

constexpr uint64_t kResetTrigger = 0xB8190;
constexpr uint32_t kCoreReset = 1;
constexpr uint32_t kGlobalReset = 2;
constexpr uint32_t kFirmwareReset = 4;
// The shadow-RAM words that point at the global and the core reset's
// autoload structures.
constexpr uint16_t kGlobalAutoloadPointer = 0x3B;
constexpr uint16_t kCoreAutoloadPointer = 0x3C;
constexpr uint64_t kResetStatus = 0xB8188;
constexpr uint32_t kResetBusy = 0x3;
constexpr uint64_t kResetControl = 0xB8180;
constexpr uint32_t kResetDelayMask = 0x3F;
constexpr uint64_t kResetDelayUnitNanoseconds = 100'000'000;
constexpr uint32_t kDebugMode = 1u << 0;
// The configuration-space register window.
constexpr size_t kCsrAddress = 0x98;
constexpr size_t kCsrData = 0x9C;
constexpr uint32_t kCsrEnable = 1u << 31;
constexpr uint64_t kPfReset = 0x92400;
constexpr uint32_t kPfResetBit = 1u << 0;

// How long each reset keeps its busy bits.
constexpr uint64_t kCoreResetNanoseconds = 10'000'000;
constexpr uint64_t kGlobalResetNanoseconds = 50'000'000;
constexpr uint64_t kFirmwareResetNanoseconds = 100'000'000;
constexpr uint64_t kPfResetNanoseconds = 100'000;

// The shadow RAM: 32,768 words (size code 6), loaded from a 64 KB bank.
constexpr uint32_t kShadowWords = 0x8000;
constexpr uint32_t kSizeCode = 6;
constexpr uint32_t kBankBytes = 0x10000;

// The admin-queue register sets: a PF's, the tools set beside it, and where
// a VF's own queues answer.
constexpr AdminQueueRegisters kPfAdminQueue = {
    .sendBaseLow = 0x80000, .sendBaseHigh = 0x80100, .sendLength = 0x80200,
    .sendHead = 0x80300, .sendTail = 0x80400, .receiveBaseLow = 0x80080,
    .receiveBaseHigh = 0x80180, .receiveLength = 0x80280, .receiveHead = 0x80380,
    .receiveTail = 0x80480};
constexpr AdminQueueRegisters kToolsAdminQueue = kPfAdminQueue.Shifted(0x40);
constexpr AdminQueueRegisters kVfAdminQueue = {
    .sendBaseLow = 0x7C00, .sendBaseHigh = 0x7800, .sendLength = 0x6800, .sendHead = 0x6400,
    .sendTail = 0x8400, .receiveBaseLow = 0x6C00, .receiveBaseHigh = 0x6000,
    .receiveLength = 0x8000, .receiveHead = 0x7400, .receiveTail = 0x7000};
}  // namespace t401

// A port's link as the firmware reports it: its PHY type (a number of the
// family's PHY-type list), its speed (the link-speed bits), how long after a
// restart it comes up (kNever: it stays down), the pause bits its partner
// agrees to (bit 0 transmit, bit 1 receive) and the module type bytes. Its
// PHY abilities list phyTypes (0: the bit of phyType) and the extension
// byte phyTypeExt, and the link-speed bits speeds (0: speed and the
// family's slower ones); the link comes up at the fastest of them that the
// host's configuration (and a cable's far end) also has.
struct T401Link {
  static constexpr uint64_t kNever = UINT64_MAX;
  uint8_t phyType = 25;  // 40GBASE-SR4
  uint8_t speed = 0x10;  // 40 Gb/s
  uint32_t phyTypes = 0;
  uint8_t phyTypeExt = 0;
  uint8_t speeds = 0;
  uint64_t upNanoseconds = 1'000'000;
  uint8_t pause = 3;
  std::array<uint8_t, 3> module = {};
};

// A capability record the firmware lists (32 bytes on the wire).
using T401Capability = FirmwareCapability;

struct T401FirmwareVersion {
  uint16_t major = 4;
  uint16_t minor = 40;
  uint32_t build = 0;
  uint16_t apiMajor = 1;
  uint16_t apiMinor = 5;
};

struct T401Config {
  uint16_t device = HWX_T401_DEVICE_ID;
  uint16_t subsystemVendor = HWX_MAKER_VENDOR_ID;
  uint16_t subsystemDevice = 0;
  uint8_t revision = 0;
  uint8_t functions = 2;
  // Each PF's LAN address, PF 0 first (the others 02:1f:3a:40:<bus>:<pf>).
  std::vector<MacAddress> macs = {};
  uint32_t flashBytes = 0x400000;  // 2, 4 or 8 MB
  // 0xBE484 bit 3: the flash shows through BAR 0.
  bool flashExposed = true;
  // The shadow RAM's image in bank `bank` (nothing: the default image:
  // valid, its version words, pointers 0xFFFF and the checksum); the rest of
  // the flash erased.
  std::optional<std::vector<uint16_t>> nvm = {};
  uint8_t bank = 0;
  // Words the firmware refuses to update (EPERM).
  std::vector<uint16_t> readOnlyWords = {};
  T401FirmwareVersion firmware = {};
  // Records that replace the defaults of the same id, or join them.
  std::vector<T401Capability> functionCapabilities = {};
  std::vector<T401Capability> deviceCapabilities = {};
  // The firmware exempts images from its security revision check (each
  // PF's capability 128, bit 0).
  bool secRevDisabled = false;
  // Per port, port 0 first; ports not given take the defaults.
  std::vector<T401Link> links = {};
  // The loopback byte every port's link status starts with.
  uint8_t firmwareLoopback = 0;
  std::vector<uint8_t> disabledPorts = {};
  bool ari = false;
  // Firmware debug mode (0x78E8C bit 0).
  bool debugMode = false;
  // The alternate-RAM pair (0x7404, 0x7405) only: firmware holds a
  // partitioning configuration (device capability 241, mode 1, status bit
  // 0) until the alternate RAM's write-done closes it (answering that a
  // global reset is needed).
  bool partitioningPending = false;
  // LED pins 22-29 given to ports (none given: each port p of the card has
  // pin 22 + 2p in mode 10 and pin 23 + 2p in mode 1).
  std::vector<T401LedPin> ledPins = {};
  // The firmware's LLDP agent: frames of EtherType 0x88CC it puts on a
  // port's receive path each time the link comes up.
  uint32_t lldpFrames = 0;
  // SFP modules in the ports' cages (hwxsim/t401i2c.h).
  std::vector<T401Sfp> sfp = {};
  // The second chip's PHY-ID EEPROM on management port 1 or 3 (0: none).
  uint8_t phyIdEeprom = 0;
  // The copper boards' PHY device (0-3) that carries the flash.
  uint8_t phyFlashDevice = 0;
  // The 25G boards' PHYs report their EEPROM (0xF428 bit 1).
  bool phyEeprom = true;
  // The 25G boards' PHYs: every line's FEC ability (bits 0-1) and the
  // temperature their sensors measure, in degrees (0-180).
  uint8_t fecAbility = 3;
  uint8_t phyTemperature = 40;
  // The function capability 99 (the MDIO port), given when either is.
  std::optional<uint8_t> mdioPortNum = {};
  std::optional<uint8_t> mdioPortMode = {};
  // The 25G boards' PHY processors' firmware (every PHY the same).
  FhoPhyFirmware phyFirmware = {};
};

// The default image's words (32,768, bank 0's content).
std::vector<uint16_t> T401DefaultNvm();

class T401Firmware;

class T401Model : public DeviceModel {
 public:
  // Throws std::invalid_argument, naming what is wrong, for a device ID
  // outside the family, a PF count, flash size, bank or image that cannot be.
  explicit T401Model(const T401Config& config);
  ~T401Model() override;

  uint32_t MmioRead(PciFunction& function, int bar, uint64_t offset, unsigned width) override;
  void MmioWrite(PciFunction& function, int bar, uint64_t offset, unsigned width,
                 uint32_t value) override;
  void ConfigWritten(PciFunction& function, size_t offset, unsigned width) override;
  uint32_t ConfigRead(uint8_t function, size_t offset, unsigned width, uint32_t stored) override;
  void PowerChanged(bool powered) override;
  DriverNvmChannel* OsDriverNvm(uint8_t function) override;
  void LoadState(const std::filesystem::path& folder) override;
  void SaveState(const std::filesystem::path& folder) override;
  void KeepState(const std::filesystem::path& folder) override;

  const T401Config& config() const { return config_; }
  uint8_t functions() const { return config_.functions; }
  RegisterFile& registers(uint8_t function) { return *registers_.at(function); }
  SpiFlash& flash() { return flash_; }
  // The shadow RAM and the bank it was loaded from (nothing: no valid bank).
  std::vector<uint16_t>& shadowRam() { return ram_; }
  std::optional<uint8_t> loadedBank() const { return bank_; }
  // A PF's own queues and the card's tools queues.
  AdminQueue& adminQueue(uint8_t function) { return *queues_.at(function); }
  AdminQueue& toolsQueue() { return *tools_; }
  AdminQueueFaults& adminQueueFaults() { return adminFaults_; }
  // The VF admin queues of every PF (hwxsim/t401vf.h).
  T401VfQueues& vfQueues() { return *vfQueues_; }
  T401Firmware& firmware() { return *firmware_; }
  // The NVM channel of an OS driver bound to one of the PFs.
  T401DriverNvm& driverNvm() { return *driverNvm_; }
  T401Hmc& hmc() { return *hmc_; }
  T401Lan& lan() { return *lan_; }
  // A PF's RDMA protocol engine (hwxsim/t401rdma.h).
  T401Rdma& rdma(uint8_t function) { return *rdma_.at(function); }
  // An MDIO port's bus, where tests attach PHYs, and the GPIO pins.
  MdioBus& mdio(uint8_t port) { return io_->mdio(port); }
  T401Io& io() { return *io_; }
  // The management ports' I2C side and the second chip's side band
  // (hwxsim/t401i2c.h); a port's bus, where tests attach I2C devices.
  T401I2c& i2c() { return *i2c_; }
  I2cBus& i2cBus(unsigned port) { return i2c_->bus(static_cast<uint8_t>(port)); }
  // The board's external PHYs (hwxsim/t401phy.h).
  T401Phys& phys() { return *phys_; }
  // The loopback registers and the copper PHY loopbacks
  // (hwxsim/t401loopback.h).
  T401Loopbacks& loopbacks() { return *loopbacks_; }
  // The interrupt and queue control registers and interrupt 0
  // (hwxsim/t401interrupts.h).
  T401Interrupts& interrupts() { return *interrupts_; }
  // The second chip's SPI flash controller (hwxsim/t401spi.h); the first
  // chip has none.
  T401Spi* spi() { return spi_.get(); }

  // The microsecond timer reads (now in µs + offset) mod 2^32.
  void SetTimerOffset(uint32_t offset) { timerOffset_ = offset; }
  uint32_t Timer() const;

  // Starts a core, global or management-firmware reset (0xB8190's values).
  // 0xB8188 reads busy from now on; the queues stop and the firmware
  // restarts stopAfter from now, and the reset ends longer than its usual
  // time after that.
  void StartReset(uint32_t kind, uint64_t stopAfter = 0, uint64_t longer = 0);
  bool resetting() const { return resetUnderWay_ != 0; }
  // Loads the shadow RAM from the valid bank (nothing valid: blank).
  void LoadShadowRam();

  // Fault knobs.
  void HoldResetBusy(bool hold) { resetBusyHeld_ = hold; }
  void StickPfReset(bool stuck) { pfResetStuck_ = stuck; }
  void HoldFirmwareNotReady(bool hold) { firmwareNotReady_ = hold; }
  void FailAutoload(bool fail) { autoloadFailed_ = fail; }
  // Each reset's autoload leaves its first count registers as they were.
  void SkipAutoload(uint64_t count) { autoloadSkipped_ = count; }
  // The peer-message echo is withheld, or comes back with another cookie.
  void WithholdEcho(bool withhold);
  void MisstampEcho(bool wrong);
  void NeverFinishShadowControl(bool never) { shadowNeverDone_ = never; }
  // The firmware answers nothing and posts no event.
  void KillFirmware(bool dead);
  // Every event of every queue is dropped.
  void DropEvents(bool drop) { adminFaults_.DropEvents(drop); }
  // Another tool holds the tools queue: its send ring enabled at a base
  // that is none of this host's rings (off: the registers cleared).
  void HoldToolsQueue(bool held);
  // The alternate RAM's write-done leaves the partitioning pending.
  void StickAlternateRam(bool stuck);
  // Every MDIO start bit stays set and no frame goes out.
  void HoldMdioBusy(bool hold) { io_->HoldBusy(hold); }
  // The switch configuration refused, or its header reporting more
  // elements than its page holds; the UDP tunnel commands refused.
  void RefuseSwitchConfig(bool refuse);
  void OverflowSwitchConfig(bool overflow);
  void RefuseTunnels(bool refuse);
  // Cloud filter adds refused by the embedded switch.
  void RefuseCloudFilters(bool refuse);
  // Events of other commands and offsets come before each NVM event.
  void PostOtherNvmEventsFirst(bool first);
  // Every mapping of a PF's flash window fails.
  void RefuseFlashWindow();
  // 0xB6108's access request is never granted; a byte write started on
  // 0xB6120 never reads done (nor ready) until the knob is off.
  void RefuseSerialGrant(bool refuse) { lines_.faults().stopGrants = refuse; }
  void StickByteWrite(bool stuck) {
    byteWriteStuck_ = stuck;
    byteWriteHung_ = byteWriteHung_ && stuck;
  }
  void StickFlashBusy(bool stuck) { flash_.SetBusyStuck(stuck); }
  // The second chip's SPI controller reads busy and ignores starts; its
  // next transactions fail (no effect on the first chip).
  void HoldSpiBusy(bool hold);
  void FailSpiTransactions(uint64_t count);
  // The part's ID (JEDEC maker << 8 | type), by its size.
  uint16_t flashId() const;
  // Where a PF's flash window starts in its BAR 0.
  uint64_t FlashWindow(uint8_t function);

 private:
  void DefineRegisters(uint8_t function);
  void DefineNvmStatus(RegisterFile& registers);
  void DefineResets(uint8_t function, RegisterFile& registers);
  void ShadowControlWritten(RegisterFile& registers, uint32_t written);
  // Writes the registers of the autoload structure whose first word the
  // shadow-RAM word `pointer` holds; `skipped` counts the registers this
  // reset's autoload has left out so far.
  void LoadAutoload(uint16_t pointer, uint64_t& skipped);
  void DefineDirectFlash(uint8_t function, RegisterFile& registers);
  void FlashAccessWritten(uint8_t function, RegisterFile& registers, uint32_t written);
  void WindowWritten(uint64_t at, unsigned width, uint32_t value);
  void WatchFlash();
  std::optional<uint64_t> CsrWindowRegister(uint8_t function, size_t offset, unsigned width);

  T401Config config_;
  SpiFlash flash_;
  NvmLines lines_;
  std::vector<uint16_t> ram_;
  std::optional<uint8_t> bank_;
  std::vector<std::unique_ptr<RegisterFile>> registers_;
  AdminQueueFaults adminFaults_;
  std::unique_ptr<T401Firmware> firmware_;
  std::unique_ptr<T401DriverNvm> driverNvm_;
  std::vector<std::unique_ptr<AdminQueue>> queues_;
  std::unique_ptr<AdminQueue> tools_;
  std::unique_ptr<T401VfQueues> vfQueues_;
  std::unique_ptr<T401Hmc> hmc_;
  std::unique_ptr<T401Lan> lan_;
  std::vector<std::unique_ptr<T401Rdma>> rdma_;
  std::unique_ptr<T401Io> io_;
  std::unique_ptr<T401Spi> spi_;
  std::unique_ptr<T401I2c> i2c_;
  std::unique_ptr<T401Phys> phys_;
  std::unique_ptr<T401Loopbacks> loopbacks_;
  std::unique_ptr<T401Interrupts> interrupts_;
  uint32_t timerOffset_ = 0;
  uint32_t resetUnderWay_ = 0;  // 0xB8188's busy value while a reset runs
  bool ready_ = true;
  bool resetBusyHeld_ = false;
  bool pfResetStuck_ = false;
  bool firmwareNotReady_ = false;
  bool autoloadFailed_ = false;
  uint64_t autoloadSkipped_ = 0;
  bool shadowNeverDone_ = false;
  bool byteWriteStuck_ = false;
  bool byteWriteHung_ = false;  // a byte write started while stuck
};

// Throws std::invalid_argument, naming what is wrong, for a configuration no
// card of the family can have.
void CheckT401Config(const T401Config& config);

// A PF's function: IDs, configuration size, BARs, message interrupts and
// capabilities. Throws std::invalid_argument for a device ID outside the
// family.
FunctionDescription T401Function(const T401Config& config, PciAddress location, uint8_t function);

// Adds a card with a function per PF.
Card& AddT401Card(Machine& machine, std::string name, PciAddress location,
                  const T401Config& config);

// The machine-file model "t401".
std::unique_ptr<DeviceModel> CreateT401Model(const CardDescription& card);
void ReadT401Settings(const machinefile::Entry& settings, CardDescription& card);
FaultAction ReadT401Fault(const machinefile::Entry& fault, std::string_view name,
                          const CardDescription& card);

}  // namespace hwxsim
