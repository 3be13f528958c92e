// A serial flash part with page buffers and a status register that says
// ready (the part that the external-PHY code calls flash type 0x2400), driven
// line by line through SpiPart like SpiFlash: opcodes, addresses and data
// most significant bit first, 24-bit byte addresses (modulo the part's
// size), data out reading 1 while the part does not drive it. Commands:
//
//   0x9F        identification: the configured bytes, again and again
//   0xD7        status, again and again while selected: bit 7 ready, bit 5
//               erase error, bit 0 256-byte pages
//   0x0B        address and one dummy byte, then data from there on
//   0x03        address, then data from there on (no dummy byte)
//   0x82        address, then data bytes: when chip select rises after whole
//               bytes they replace the bytes at their addresses (inside their
//               page; the part erases what it programs, so no erase is
//               needed and no write enable exists)
//   0xC7 94 80 9A  erases the whole part
//   0x50        address: erases the block of eight pages that holds it
//   0x3D 2A 80 A6  sets 256-byte pages from the next power-up on
//
// A program or an erase keeps the part busy (status bit 7 clear) for its time
// on the virtual clock and changes the bytes when it ends; only the status
// command is answered meanwhile. The model keeps byte addressing whatever the
// page size, unless the configuration asks for page addressing: then, while
// the part has its larger pages, an address is the page number shifted past
// the bits of a byte number (page << 10 | byte for 528-byte pages) and the
// bytes of page p lie at p x the larger page size in the store. Status bit 1
// reads set when the part's sectors are protected (reported only).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "hwxsim/clock.h"
#include "hwxsim/spipart.h"

namespace hwxsim {

struct SpiPageFlashConfig {
  static constexpr uint64_t kMillisecond = 1000000;

  // A power of two from 4 KB to 16 MB.
  uint32_t bytes = 0x80000;
  // A 512 KB part: maker 0x1F, type 0x2400.
  std::vector<uint8_t> identification = {0x1F, 0x24, 0x00};
  // 256-byte pages at power-up (status bit 0); otherwise the part is set to
  // its larger pages until a page-size change and a power-up.
  bool binaryPages = true;
  uint64_t programNanoseconds = 2 * kMillisecond;
  uint64_t eraseNanoseconds = 1000 * kMillisecond;
  uint64_t blockEraseNanoseconds = 50 * kMillisecond;
  // The page sizes: the power-of-two one and the larger one.
  uint32_t pageBytes = 256;
  uint32_t largerPageBytes = 264;
  bool pageAddressing = false;
  bool sectorProtection = false;
};

class SpiPageFlash : public SpiPart {
 public:
  static constexpr uint8_t kIdentify = 0x9F;
  static constexpr uint8_t kPageStatus = 0xD7;
  static constexpr uint8_t kPageRead = 0x0B;
  static constexpr uint8_t kArrayRead = 0x03;
  static constexpr uint8_t kBlockErase = 0x50;
  static constexpr uint32_t kBlockPages = 8;
  static constexpr uint8_t kStatusProtected = 0x02;
  static constexpr uint8_t kPageProgram = 0x82;
  static constexpr uint8_t kChipErase = 0xC7;
  static constexpr uint8_t kConfigure = 0x3D;
  static constexpr uint8_t kStatusReady = 0x80;
  static constexpr uint8_t kStatusEraseError = 0x20;
  static constexpr uint8_t kStatusBinaryPages = 0x01;
  static constexpr std::array<uint8_t, 3> kChipEraseBytes = {0x94, 0x80, 0x9A};
  static constexpr std::array<uint8_t, 3> kBinaryPagesBytes = {0x2A, 0x80, 0xA6};

  // A program of count bytes from a store index; an erase of bytes from a
  // store index (failed: the erase-error fault left them as they were).
  using ProgramObserver = std::function<void(uint32_t index, uint32_t count)>;
  using EraseObserver = std::function<void(uint32_t index, uint32_t bytes, bool failed)>;

  // A new part is erased. Throws std::invalid_argument for a size outside
  // the range above or an empty identification.
  explicit SpiPageFlash(const SpiPageFlashConfig& config);

  const SpiPageFlashConfig& config() const { return config_; }

  bool dataOut() const override { return DataOut(true); }
  bool busy() const { return Operating() || busyStuck_; }
  uint8_t status() const;
  // Whether the page-size change waits for the next power-up.
  bool binaryPagesPending() const { return binaryPagesNext_ && !binaryPages_; }
  bool binaryPages() const { return binaryPages_; }
  // The page size the part works with now and from the next power-up (for
  // a state kept between runs).
  void SetBinaryPages(bool now, bool next) {
    binaryPages_ = now;
    binaryPagesNext_ = next;
  }

  void OnProgram(ProgramObserver observer) { programObserver_ = std::move(observer); }
  void OnErase(EraseObserver observer) { eraseObserver_ = std::move(observer); }

  uint8_t Byte(uint32_t address) const { return bytes_[address % byteCount()]; }
  std::span<const uint8_t> bytes() const { return bytes_; }
  // Replaces the contents; throws std::invalid_argument when the size differs.
  void Load(std::span<const uint8_t> bytes);

  // Power goes off and on again: a program or erase in progress is lost and
  // a page-size change takes effect.
  void PowerCycle();

  // Fault knobs: a busy part that never gets ready; erases that end with the
  // erase-error bit set and change nothing (the bit stays until an erase ends
  // without the fault).
  void SetBusyStuck(bool stuck) { busyStuck_ = stuck; }
  void SetEraseError(bool error) { eraseError_ = error; }

 private:
  uint32_t byteCount() const { return static_cast<uint32_t>(bytes_.size()); }
  void Select() override;
  void Deselect(VirtualClock& clock) override;
  void Sampled() override;
  bool Outputting() const override;
  uint8_t NextOutput() override;
  void Decode(uint8_t opcode);
  void Buffer(uint8_t value);
  // The store index an address names, and the page size in force.
  uint32_t Index(uint32_t address) const;
  uint32_t PageSize() const;
  bool PageAddressed() const { return config_.pageAddressing && !binaryPages_; }
  void StartBlockErase(VirtualClock& clock);

  SpiPageFlashConfig config_;
  std::vector<uint8_t> bytes_;
  bool binaryPages_;
  bool binaryPagesNext_;

  Phase phase_ = Phase::Idle;
  uint8_t opcode_ = 0;
  uint32_t address_ = 0;
  size_t answerIndex_ = 0;
  std::vector<PendingByte> pending_;  // a program's bytes
  std::vector<uint8_t> sequence_;     // the bytes after an erase or configure opcode
  bool busyStuck_ = false;
  bool eraseError_ = false;
  bool eraseErrorShown_ = false;
  ProgramObserver programObserver_;
  EraseObserver eraseObserver_;
};

}  // namespace hwxsim
