// The simulated 40G controller's external PHYs, and the bit-banged lines of
// management port 0's I2C bus.
//
// - The copper boards (0x7406, 0x7407, 0x7446: 10GBASE-T; 0x7447:
//   1000BASE-T): each MDIO port p has four PHY devices, device d at address
//   1 + 4p + d, which the MDIO address selector 0x881C0 + 4p gives at reset
//   (device d's address in bits 5(d+1) to 5(d+1)+4). On the 10GBASE-T
//   boards each is an NvrPhy; the one of the device the setting
//   `phy_flash_device` names (0-3, 0 by default) has a 256 KB flash part
//   (maker 0x1F, identification 1F 43 01), the others a part that answers
//   no identification. The 1000BASE-T board's devices are MdioPhys without
//   flash, which log their writes with their times.
// - The first chip's 10GBASE-T boards (0x7406, 0x7407): LAN port n's PHY
//   (device n of the MDIO port `mdio_port_num` names) has the T312 copper
//   role's reflectometry in front of it (t312reflectometry.h: 0xC470 of
//   MDIO device 30 starts a run, 0xC800 one fault-code nibble per pair,
//   0xC801 + 2i pair i's metres in the high byte), answered from the port's
//   cable (SetCablePairs; four good pairs of 3 m at first).
// - The 25G boards (0x7408, 0x7409): each MDIO port p has four 25G PHYs
//   (hwxsim/fhophy.h), device d at address 1 + 4p + d, given by the
//   selector as on the copper boards. LAN port n's PHY is device n of the
//   MDIO port the setting `mdio_port_num` names (0 by default): it counts
//   the port's frames and, while it loops, brings them back
//   (hwxsim/fhophyline.h, hwxsim/t401loopback.h). The settings
//   `fec_ability` and `temperature` reach every 25G PHY. GPIO pin 16 resets
//   the PHYs of MDIO ports 0 and 1, pin 17 those of ports 2 and 3
//   (hwxsim/t401io.h: a pulse of the pin is a power-up of those PHYs).
// - The I2C PHY EEPROM board (0x7445): an EepromPhy at I2C address 0xBE on
//   management port 0's bus, which answers the combined transfers. Its
//   knob `combined_bad_status` makes it answer 0xFE for the status byte
//   read after a write.
// - The system-on-chip boards 0x7440-0x7443: the same device at the same
//   address, as their outside retimer (register 0 reads 0x03E5).
// - Management port 0's I2C parameter register 0x881AC drives that port's
//   bus while bit 8 (bit-banged mode) is set: the clock line is pulled low
//   while bit 13 (clock released) and bit 9 (clock level) are both clear,
//   the data line while bits 11 (data released) and 10 (data level) are;
//   with bit 8 clear both lines are released. Reads show the lines: bit 12
//   the data line, bit 14 the clock line; the other bits are storage.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "hwxsim/cablepairs.h"
#include "hwxsim/eepromphy.h"
#include "hwxsim/fhophysbus.h"
#include "hwxsim/frames.h"
#include "hwxsim/mdiophy.h"
#include "hwxsim/nvrphy.h"
#include "hwxsim/registerfile.h"

namespace hwxsim {

class FhoPhy;
class T401Model;
struct T401Config;
namespace t312 {
class Reflectometry;
}

namespace t401 {
constexpr uint32_t kPhyDevices = 4;
constexpr uint32_t kPhyFlashBytes = 0x40000;
constexpr uint8_t kEepromPhyI2cAddress = 0xBE;
// The MDIO address of a port's PHY device.
constexpr uint8_t PhyAddress(uint8_t port, uint8_t device) {
  return static_cast<uint8_t>(1 + 4 * port + device);
}
// The bits of port 0's I2C parameter register that reach its bus.
constexpr uint32_t kI2cClockLevel = 1u << 9;
constexpr uint32_t kI2cDataLevel = 1u << 10;
constexpr uint32_t kI2cDataReleased = 1u << 11;
constexpr uint32_t kI2cDataIn = 1u << 12;
constexpr uint32_t kI2cClockReleased = 1u << 13;
constexpr uint32_t kI2cClockIn = 1u << 14;
}  // namespace t401

class T401Phys {
 public:
  // Throws std::invalid_argument for a flash device above 3.
  T401Phys(T401Model& model, const T401Config& config);
  ~T401Phys();

  // Defines port 0's I2C parameter register as the lines see it, in a PF's
  // file (after the I2C side has defined it).
  void Serve(RegisterFile& registers);
  // Power-up: the parameter register cleared, the lines released, the 25G
  // PHYs reset.
  void Reset();

  // The MDIO address selector's reset value of a port (0: no PHYs).
  uint32_t selector(uint8_t port) const;
  // A port's PHY device (nullptr: none of that kind on this board).
  NvrPhy* nvrPhy(uint8_t port, uint8_t device);
  // What answers at a 10GBASE-T PHY's address: its reflectometry where it
  // has one, else the PHY (nullptr: no 10GBASE-T PHY).
  MdioDevice* copperPhy(uint8_t port, uint8_t device);
  MdioPhy* gigabitPhy(uint8_t port, uint8_t device);
  FhoPhy* fhoPhy(uint8_t port, uint8_t device);
  // LAN port n's 25G PHY (nullptr: none on this board).
  FhoPhy* portFhoPhy(uint8_t port);
  // Whether LAN port n's 25G PHY loops its frames back.
  bool FhoLooped(uint8_t port);
  // A frame LAN port n sent (transmitted) or received, for its 25G PHY's
  // counters.
  void CountFhoFrame(uint8_t port, bool transmitted, const Frame& frame);
  // The I2C PHY EEPROM board's PHY, or the retimer of boards 0x7440-0x7443
  // (nullptr on other boards).
  EepromPhy* eepromPhy() { return eepromPhy_.get(); }

  // Knobs (faults `combined_bad_status` and `phy_nvr_busy`): the EEPROM
  // PHY's status byte after a write reads 0xFE; every NvrPhy's NVR
  // interface stays busy. Neither does anything on boards without them.
  void AnswerBadStatus(bool bad);
  void StickNvrBusy(bool stuck);
  // Fault knob (`copper_phy_stuck_bits`): one register of every NvrPhy of
  // a copper board holds the bits under mask at levels.
  void StickCopperBits(unsigned device, uint16_t number, uint16_t mask, uint16_t levels);
  // The 25G PHYs' micro-controllers (faults `phy_eeprom_busy`,
  // `phy_eeprom_fail` and `yorl_busy`): every EEPROM operation stays
  // running, or ends failed; the Yorl RAM reads busy.
  void StickPhyEepromBusy(bool stuck);
  void FailPhyEeprom(bool fail);
  void StickYorlBusy(bool stuck);
  // Every 25G PHY's SBus knobs (faults `sbus_busy` and `phy_crc_mismatch`,
  // hwxsim/fhophysbus.h).
  void StickSbusBusy(FhoSbusStage stage, uint64_t count, uint64_t after);
  void MismatchPhyCrc(FhoProcessor processor, bool mismatch);
  // The 25G PHYs' FIFOs never fill (fault `phy_fifo_stuck`).
  void StickFifo(bool stuck);
  // LAN port n's cable as its PHY's reflectometry finds it, and that
  // reflectometry's knob: a run never ends (nothing on boards without it).
  void SetCablePairs(uint8_t port, const CablePairs& pairs);
  void NeverFinishCableTest(uint8_t port, bool never);

  // On the 25G boards, 0x1E24E0 bit 17 in a PF's file: set while the FIFO of
  // the PF's port's PHY is below its high threshold (after the loopback
  // registers are defined).
  void ServeFifoCondition(uint8_t function, RegisterFile& registers);
  // Knobs of every 25G PHY (faults `counter_reset_stuck`, `alarm_never`):
  // counter blocks keep their counters and their clear bit; no temperature
  // measurement raises the alarm.
  void StickCounterReset(bool stuck);
  void SilenceAlarm(bool silent);

 private:
  void Drive(uint32_t parameters);
  template <typename Knob>
  void EachMicro(Knob knob);

  T401Model& model_;
  std::vector<std::unique_ptr<NvrPhy>> nvrPhys_;
  std::vector<std::unique_ptr<MdioPhy>> gigabitPhys_;
  std::vector<std::unique_ptr<FhoPhy>> fhoPhys_;
  std::unique_ptr<EepromPhy> eepromPhy_;
  std::array<CablePairs, t401::kPhyDevices> cables_{};                // a LAN port's each
  std::vector<std::unique_ptr<t312::Reflectometry>> reflectometers_;  // a LAN port's each
  uint8_t lanMdioPort_ = 0;  // the MDIO port of the LAN ports' PHYs
  uint32_t parameters_ = 0;  // port 0's I2C parameter register as written
};

}  // namespace hwxsim
