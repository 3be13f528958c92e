// The serial side shared by the parts on an SPI bus, driven line by line: a
// device model hands a part the levels of chip select, clock and data in
// whenever the host changes them, and reads its data out line.
//
// The parts work in SPI mode 0: data in is sampled on the rising clock edge
// and data out changes after the falling edge, most significant bit first.
// Chip select is active low; a falling edge starts a command, a rising edge
// ends it. This class follows the edges, collects the bits sampled in the
// current field and shifts out the byte the part hands it; the part decides
// what the bits mean.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "hwxsim/clock.h"

namespace hwxsim {

// What the host's traffic on a part's lines cost, for benchmarks. Every
// interval between two line changes is charged to the part's state when the
// interval began: in a cycle that the part reports (InCycle: the EEPROM's
// write cycle), the host was waiting for it; otherwise, while the part was
// selected, the host was clocking a command in or out. Intervals with the part deselected and idle
// (the host elsewhere) are not charged.
struct SpiTraffic {
  uint64_t bits = 0;  // rising clock edges sampled while selected
  uint64_t clockingNanoseconds = 0;
  uint64_t waitNanoseconds = 0;
};

// The levels of the lines the host drives.
struct SpiLines {
  bool chipSelect = true;  // high: deselected
  bool clock = false;
  bool dataIn = false;
};

// A serial NVM part behind a controller's line register (NvmLines): the
// levels the host drives on chip select, clock and data in reach it, and it
// drives data out. SPI parts and the Microwire EEPROM are such parts.
class SerialNvmPart {
 public:
  virtual ~SerialNvmPart() = default;
  virtual void Drive(SpiLines lines, VirtualClock& clock) = 0;
  // The data out line as the host reads it.
  virtual bool dataOut() const = 0;
  // The lines while no master drives them: the part deselected.
  virtual SpiLines Undriven() const { return {}; }
};

// A controller's engine clocking one byte each way through a selected part
// in SPI mode 0: the part's bit is read before the rising edge that samples
// the controller's. Chip select stays low.
uint8_t SpiTransferByte(SerialNvmPart& part, uint8_t out, VirtualClock& clock);

class SpiPart : public SerialNvmPart {
 public:
  // The opcodes and status bits every part on the bus knows.
  static constexpr uint8_t kWriteStatus = 0x01;
  static constexpr uint8_t kWrite = 0x02;  // the flash calls it PAGE PROGRAM
  static constexpr uint8_t kRead = 0x03;
  static constexpr uint8_t kReadStatus = 0x05;
  static constexpr uint8_t kWriteEnable = 0x06;
  static constexpr uint8_t kStatusBusy = 0x01;
  static constexpr uint8_t kStatusWriteEnabled = 0x02;

  // An operation in progress never ends once the part is gone.
  ~SpiPart() override;
  SpiPart(const SpiPart&) = delete;
  SpiPart& operator=(const SpiPart&) = delete;

  // The host's side. clock schedules what a command starts.
  void Drive(SpiLines lines, VirtualClock& clock) override;

  // The traffic since the part was made.
  const SpiTraffic& traffic() const { return traffic_; }

 protected:
  SpiPart() = default;

  // Where a command stands: waiting for its opcode, then taking an address
  // (and the flash's dummy byte or identification), taking data or a status
  // byte, shifting data or the status out, or ignoring the rest.
  enum class Phase {
    Idle,
    Opcode,
    Address,
    Dummy,
    Identify,
    WriteData,
    WriteStatus,
    ReadData,
    ReadStatus,
    Ignore
  };

  // A data byte taken in at an address.
  struct PendingByte {
    uint32_t address;
    uint8_t value;
  };

  // Chip select fell: a command starts (the field is empty, data out
  // undriven).
  virtual void Select() = 0;
  // Chip select rose: the command ends (data out undriven).
  virtual void Deselect(VirtualClock& clock) = 0;
  // A bit was sampled into the field.
  virtual void Sampled() = 0;
  // Whether the command shifts data out now, and the byte that follows when
  // the one started last is out.
  virtual bool Outputting() const = 0;
  virtual uint8_t NextOutput() = 0;
  // Whether the part is in a cycle that the host waits for; for the traffic
  // figures only. A part that does not say so is never in one.
  virtual bool InCycle() const { return false; }

  // The bits sampled in the current field, and how many.
  uint32_t field() const { return shift_; }
  unsigned fieldBits() const { return bits_; }
  void ClearField() {
    shift_ = 0;
    bits_ = 0;
  }
  // Once the field holds a whole byte: the byte, and the field is emptied.
  std::optional<uint8_t> TakeByte();

  // Shifts byte out from the next falling clock edge on.
  void StartOutput(uint8_t byte) {
    outByte_ = byte;
    outBits_ = 0;
  }
  // The data out line: the bit shifted out last, or idle while the part does
  // not drive it.
  bool DataOut(bool idle) const { return driving_ ? bitOut_ : idle; }

  // A program or erase that ends nanoseconds from now on clock by running
  // end; until then Operating() is true.
  void StartOperation(VirtualClock& clock, uint64_t nanoseconds, std::function<void()> end);
  bool Operating() const { return operation_.has_value(); }
  // The operation in progress is lost: its end never runs.
  void AbandonOperation();

  // Replaces the contents of store by image; throws std::invalid_argument,
  // naming the image, when the sizes differ.
  static void Replace(std::vector<uint8_t>& store, std::span<const uint8_t> image,
                      std::string_view imageName);

 private:
  // Follows the edges of one line change.
  void Follow(SpiLines lines, VirtualClock& clock);
  void ShiftOut();

  SpiLines lines_;
  uint32_t shift_ = 0;    // bits sampled in the current field
  unsigned bits_ = 0;     // how many
  uint8_t outByte_ = 0;   // the byte being shifted out
  unsigned outBits_ = 8;  // bits of it already shifted out
  bool driving_ = false;
  bool bitOut_ = false;

  struct Operation {
    VirtualClock* clock;
    VirtualClock::EventId event;
  };
  std::optional<Operation> operation_;

  SpiTraffic traffic_;
  uint64_t lastChange_ = 0;
  // Where the interval since the last line change is charged, if anywhere.
  uint64_t SpiTraffic::*charge_ = nullptr;
};

}  // namespace hwxsim
