// A copper PHY of another maker on an MDIO bus, which keeps its firmware in a
// SPI flash part behind its NVR interface (MDIO device 30). The host takes
// the interface over from the PHY, runs SPI commands through it and hands it
// back; the PHY answers clause-45 frames at its address.
//
// Device 30 registers:
// - 0x100 NVR control: writing bit 15 runs a command on the flash part:
//   bits 7..0 the opcode, bit 14 the data bytes go to the part (else they
//   come from it), bit 10 the transfer stays open for more data. A command
//   starts a transfer (chip select, opcode, the address bytes of the offset,
//   most significant first, and dummy bytes) unless the last one left it
//   open, then moves its data bytes; bits 15 and 8 read 1 for the command
//   time after it. Bit 8 alone reads 1 while the interface is busy. Other
//   bits are storage. The interface runs host commands only while NVR
//   provisioning 3 reads 3 (the host has taken it over); others do nothing.
// - 0x102 / 0x103 offset high / low: the flash byte address, which advances
//   by the data bytes of each command.
// - 0x104 / 0x105 data high / low: data byte 0 in the low byte of 0x105,
//   byte 1 its high byte, byte 2 the low byte of 0x104, byte 3 its high byte.
// - 0xC450 NVR configuration 1: bits 10..8 data bytes, 6..4 dummy bytes, 1..0
//   address bytes of the next command; the rest storage.
// - 0xC451, 0xC452 (provisioning 2 and 3), 0xC001 (global control 2), 0xC006
//   (NVR global reset control): storage.
// - 0x0 standard control: bit 15 (soft reset) reads 1 for the reset time, or
//   until written 0; it ends an open transfer.
// - 0x20: the firmware version word.
// Device 1, register 0: bit 15 resets the PHY and reads 1 for the reset time.
// Registers 2 and 3 of device 1 hold the identifier. Any other register is
// storage.
//
// Every register write is kept in writes(), for tests.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "hwxsim/clock.h"
#include "hwxsim/mdiophy.h"
#include "hwxsim/spiflash.h"
#include "hwxsim/spipageflash.h"

namespace hwxsim {

// A 1 MB flash part of maker 0x1F (identification 1F 45 01), not
// write-protected, whose chip erase (0xC7) takes 2 s.
SpiFlashConfig NvrPhyFlash();

struct NvrPhyConfig {
  static constexpr uint64_t kMillisecond = 1000000;

  uint8_t address = 0;  // on the bus, 0-31
  uint32_t identifier = 0x03A1B4E2;
  uint16_t firmwareVersion = 0x0302;
  // The flash part, or in its place a page flash part (type 0x2400).
  SpiFlashConfig flash = NvrPhyFlash();
  std::optional<SpiPageFlashConfig> pageFlash;
  // How long bits 15 and 8 of NVR control read 1 after a command.
  uint64_t commandNanoseconds = 1000;
  // How long a soft reset or a PHY reset lasts.
  uint64_t resetNanoseconds = 200 * kMillisecond;
  // As the T315 system-on-chip boards' external 10GBASE-T PHY, the starting
  // values of registers that are storage after: the extended abilities
  // (1.11), the rate the link runs at (7.0xC800 bits 0-2: 5 for 1 Gb/s, 7
  // for 10 Gb/s) and whether the partner offers 1 Gb/s only (7.0xE820 bit
  // 15).
  uint16_t extendedAbility = 0x00A4;
  uint16_t rate = 7;
  bool partner1GOnly = false;
};

class NvrPhy : public MdioDevice {
 public:
  static constexpr unsigned kNvrDevice = 30;
  static constexpr unsigned kPmaDevice = 1;
  static constexpr uint16_t kStandardControl = 0x0;
  static constexpr uint16_t kFirmwareVersion = 0x20;
  static constexpr uint16_t kNvrControl = 0x100;
  static constexpr uint16_t kNvrOffsetHigh = 0x102;
  static constexpr uint16_t kNvrOffsetLow = 0x103;
  static constexpr uint16_t kNvrDataHigh = 0x104;
  static constexpr uint16_t kNvrDataLow = 0x105;
  static constexpr uint16_t kNvrConfiguration1 = 0xC450;
  static constexpr uint16_t kNvrProvisioning2 = 0xC451;
  static constexpr uint16_t kNvrProvisioning3 = 0xC452;
  static constexpr uint16_t kGlobalControl2 = 0xC001;
  static constexpr uint16_t kNvrGlobalResetControl = 0xC006;
  static constexpr uint16_t kReset = 0x8000;
  static constexpr uint16_t kNvrStart = 0x8000;
  static constexpr uint16_t kNvrToFlash = 0x4000;
  static constexpr uint16_t kNvrKeepOpen = 0x0400;
  static constexpr uint16_t kNvrBusy = 0x0100;
  static constexpr uint16_t kHostOwns = 3;  // NVR provisioning 3
  static constexpr unsigned kPhyXsDevice = 4;
  static constexpr unsigned kAutoNegotiationDevice = 7;
  static constexpr uint16_t kExtendedAbility = 0xB;       // device 1
  static constexpr uint16_t kResetAlarms = 0xCC02;        // device 1: bits 0-1 reset done
  static constexpr uint16_t kLinkStatus = 0x1;            // device 7: bit 2
  static constexpr uint16_t kRate = 0xC800;               // device 7
  static constexpr uint16_t kPartnerStatus = 0xE820;      // device 7
  static constexpr uint16_t kAlarmSummary = 0xFC00;       // devices 30 and 7
  static constexpr uint16_t kVendorAlarmGroups = 0xFC01;  // device 30
  static constexpr uint16_t kGlobalAlarms = 0xCC00;       // device 30
  static constexpr uint16_t kFaultMessage = 0xC850;       // device 30
  static constexpr uint16_t kLinkAlarms = 0xCC01;         // device 7
  static constexpr uint16_t kAlarmHighTemperature = 0x4000;
  static constexpr uint16_t kAlarmDeviceFault = 0x0010;
  static constexpr uint16_t kAlarmLinkStatusChange = 0x0001;

  // Throws std::invalid_argument for an address above 31 or a flash part the
  // parts refuse.
  explicit NvrPhy(const NvrPhyConfig& config);

  uint8_t mdioAddress() const override { return config_.address; }
  uint16_t Read(unsigned device, uint16_t number, VirtualClock& time) override;
  void Write(unsigned device, uint16_t number, uint16_t value, VirtualClock& time) override;

  // The flash part (nullptr when the PHY has a page flash part instead) and
  // the page flash part (nullptr when it has the other).
  SpiFlash* flash() { return flash_ ? &*flash_ : nullptr; }
  SpiPageFlash* pageFlash() { return pageFlash_ ? &*pageFlash_ : nullptr; }

  // The test's side: a register's value, without side effects.
  uint16_t Get(unsigned device, uint16_t number) const;
  const std::vector<MdioWrite>& writes() const { return writes_; }
  void ClearWrites() { writes_.clear(); }

  // Fault knob: the NVR interface is busy for good (bits 15 and 8 of NVR
  // control read 1).
  void StickNvrBusy(bool stuck) { nvrStuck_ = stuck; }
  // Fault knob: the bits under mask of one register hold levels whatever is
  // written there (a mask of 0 lets them go).
  void StickBits(unsigned device, uint16_t number, uint16_t mask, uint16_t levels);

  // The link as the card shows it (7.1 bit 2).
  void SetLink(bool up) { linkUp_ = up; }
  // Alarms, pending until their register is read: over-temperature (global
  // alarm 30.0xCC00 bit 14), a device fault with its message (bit 4 and
  // 30.0xC850; 0x8007: the PHY overheated), a link-status change (7.0xCC01
  // bit 0). The summaries follow them: 30.0xFC00 bit 0 (any), 30.0xFC01
  // (bit 12 a global alarm, bit 2 a link alarm), 7.0xFC00 bit 9 (a link
  // alarm).
  void RaiseOverTemperature() { globalAlarms_ |= kAlarmHighTemperature; }
  void RaiseFault(uint16_t message);
  void RaiseLinkStatusChange() { linkAlarms_ |= kAlarmLinkStatusChange; }

 private:
  static uint32_t Key(unsigned device, uint16_t number) { return device << 16 | number; }
  SpiPart& part();
  uint16_t Stored(unsigned device, uint16_t number) const;
  void Store(unsigned device, uint16_t number, uint16_t value);
  void RunCommand(uint16_t command, VirtualClock& time);
  uint8_t Transfer(uint8_t out, VirtualClock& time);
  void EndTransfer(VirtualClock& time);

  NvrPhyConfig config_;
  std::optional<SpiFlash> flash_;
  std::optional<SpiPageFlash> pageFlash_;
  std::map<uint32_t, uint16_t> registers_;
  std::vector<MdioWrite> writes_;
  bool open_ = false;  // a transfer left open for more data
  uint64_t commandEnds_ = 0;
  std::optional<uint64_t> softResetEnds_;
  std::optional<uint64_t> phyResetEnds_;
  bool nvrStuck_ = false;
  struct StuckBits {
    unsigned device;
    uint16_t number;
    uint16_t mask;
    uint16_t levels;
  };
  std::optional<StuckBits> stuckBits_;
  bool linkUp_ = false;
  uint16_t globalAlarms_ = 0;
  uint16_t linkAlarms_ = 0;
  bool resetDone_ = false;  // 1.0xCC02 after a PHY XS reset
  std::optional<uint64_t> xsResetEnds_;
  // The alarm registers, which a read clears; nothing for the others.
  std::optional<uint16_t> ReadAlarm(unsigned device, uint16_t number);
};

}  // namespace hwxsim
