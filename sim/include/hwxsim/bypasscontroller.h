// The bypass controller of a bypass board: a small microcontroller that the
// host reaches over three lines as a bit-serial link of 32-bit commands and
// 32-bit replies.
//
// - Lines: the host drives data in (SDI) and the clock (SCK); the controller
//   drives data out (SDO). A line the host does not drive reads high.
// - A frame starts when SDI falls while SCK is high and stops when SDI rises
//   while SCK is high. In between, the controller samples SDI at each rising
//   edge of SCK, most significant bit first; the first 32 bits are the
//   command. Once the two page bits (31-30) are in, it shifts the page's
//   32-bit value out on SDO, changing it at each rising edge (bit 30 after the
//   second edge, bit 29 after the third, ...).
// - At the stop, a whole command with bit 29 (write) updates its page.
// - Page 0 holds the controller's settings (bits 0-28); a read shows them
//   with bits 2-3 reading 01. Page 1 is storage (bits 0-28). Page 2 with the
//   write bit latches an address (bits 8-15) of the controller's 256-byte
//   EEPROM; with bits 29 and 16 it also writes bits 0-7 into the EEPROM at
//   that address. A page-2 read gives the latched byte in bits 0-7; at
//   address 1 (the event log's base address) it also gives the log's newest
//   position in bits 27-20. Page 3 reads 0.
// - The event log is a ring of 5-byte records in the EEPROM from that base.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace hwxsim {

struct BypassControllerConfig {
  uint32_t page0 = 0;  // bits 0-28
  uint32_t page1 = 0;  // bits 0-28
  std::array<uint8_t, 256> eeprom{};
  uint8_t logPosition = 0;  // the event log's newest record
};

class BypassController {
 public:
  explicit BypassController(const BypassControllerConfig& config = {});

  // The host's lines after a change of the pins.
  void Drive(bool sdi, bool sck);
  // The level of the controller's data line.
  bool sdo() const;

  // The commands of the frames it has taken, in order (a frame is taken at
  // its stop, once 32 bits are in).
  const std::vector<uint32_t>& commands() const { return commands_; }
  void ClearCommands() { commands_.clear(); }
  // A page's stored bits (0-28), and the EEPROM address page 2 latched.
  uint32_t page(unsigned page) const { return pages_[page]; }
  uint8_t latchedAddress() const { return latched_; }
  std::array<uint8_t, 256>& eeprom() { return eeprom_; }
  void SetLogPosition(uint8_t position) { logPosition_ = position; }

  // Fault knobs. No controller on the board: SDO stays high and nothing is
  // taken. Page 0's bits 2-3 read 00. Writes do not take (the frame is
  // taken, the page stays).
  void SetAbsent(bool absent) { absent_ = absent; }
  void ClearStatusBits(bool clear) { clearStatus_ = clear; }
  void RefuseWrites(bool refuse) { refuseWrites_ = refuse; }

 private:
  // The value a read of the page shifts out.
  uint32_t PageValue(unsigned page) const;
  void RisingEdge(bool sdi);
  void Stop();

  std::array<uint32_t, 2> pages_;
  std::array<uint8_t, 256> eeprom_;
  uint8_t latched_ = 0;
  uint8_t logPosition_ = 0;
  bool sdi_ = true;
  bool sck_ = true;
  bool inFrame_ = false;
  unsigned bits_ = 0;
  uint32_t command_ = 0;
  uint32_t reply_ = 0;
  bool sdo_ = true;
  std::vector<uint32_t> commands_;
  bool absent_ = false;
  bool clearStatus_ = false;
  bool refuseWrites_ = false;
};

}  // namespace hwxsim
