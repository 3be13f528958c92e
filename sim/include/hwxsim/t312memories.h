// The on-chip memories of a simulated T312 port (and of the other
// generations the model serves) as the diagnostics reach them through
// register windows.
//
// - Packet buffers: receive 512 KB (384 KB from the T314 on), transmit
//   160 KB (320 KB on the T311). Each has an access register (receive
//   0x3600, transmit 0xC600) and, from 0x10 above it, one data register per
//   dword of a line: receive lines of 32 bytes (16 on the T311), transmit
//   lines of 16 bytes. Bits 0-19 of the access register address the line by
//   byte; the transmit buffer's address is doubled (not on the T311).
//   Writing the access register with bit 30 set loads the line into the
//   data registers; with bit 31 set it stores into the line the data
//   registers written since the access register was last written; without
//   either it only selects the line. A line beyond the buffer loads 0 and
//   stores nothing.
// - ECC registers (0x3F70 receive, 0xCF70 transmit): while one holds 1,
//   line loads of its buffer give 0; at 0 they give the stored dwords.
// - Transmit descriptor cache (20,480 dwords, four to a line): writing a
//   line number to 0x82CC loads the line into 0x82B0-0x82BC and sets bit 31
//   of 0x82CC.
// - Receive-DMA memories: writing a command word to 0x2F30 puts into 0x2F34
//   the dword a test set for that command (0 for a command without one).
// The memories keep their contents through a device reset; their registers
// return to 0.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

namespace hwxsim {

class RegisterFile;
enum class T312Generation;

namespace t312 {

constexpr uint64_t kRxBufferAccess = 0x03600;
constexpr uint64_t kTxBufferAccess = 0x0C600;
constexpr uint64_t kBufferData = 0x10;  // the first data register, above the access register
constexpr uint64_t kRxBufferEcc = 0x03F70;
constexpr uint64_t kTxBufferEcc = 0x0CF70;
constexpr uint32_t kBufferLineField = 0x000FFFFF;
constexpr uint32_t kBufferLoad = 0x40000000;
constexpr uint32_t kBufferStore = 0x80000000;

constexpr uint64_t kTxCacheLine = 0x082CC;
constexpr uint64_t kTxCacheData = 0x082B0;  // four dwords
constexpr uint32_t kTxCacheReady = 0x80000000;
constexpr uint32_t kTxCacheDwords = 20480;

constexpr uint64_t kRxDmaCommand = 0x02F30;
constexpr uint64_t kRxDmaData = 0x02F34;

}  // namespace t312

enum class T312Buffer { kReceive, kTransmit };

class T312Memories {
 public:
  T312Memories(T312Generation generation, RegisterFile& registers);

  // The port's memories as they are, bypassing the windows and the knobs.
  uint32_t bufferDwords(T312Buffer buffer) const;
  uint32_t Dword(T312Buffer buffer, uint32_t index) const;
  void SetDword(T312Buffer buffer, uint32_t index, uint32_t value);
  void SetTxCacheDword(uint32_t index, uint32_t value) { txCache_.at(index) = value; }
  void SetReceiveDmaWord(uint32_t command, uint32_t value) { rxDma_[command] = value; }

  // Fault knobs. The bits of mask in a buffer dword read as in levels,
  // whatever is stored (an empty mask lets them hold again); the next read of
  // the dword's data register gives it with every bit inverted, once; the ECC
  // registers have no effect; writing 0x82CC leaves bit 31 clear and the
  // data registers as they were, as a line that never arrives.
  void StickBits(T312Buffer buffer, uint32_t index, uint32_t mask, uint32_t levels);
  void MisreadOnce(T312Buffer buffer, uint32_t index) { Of(buffer).misread.insert(index); }
  void IgnoreEcc(bool ignore) { eccIgnored_ = ignore; }
  void HoldTxCacheLines(bool hold) { txCacheHeld_ = hold; }

  // A device reset: no data register staged for a store.
  void Reset();

 private:
  struct Buffer {
    uint64_t access = 0;
    uint64_t ecc = 0;
    uint32_t lineBytes = 0;
    uint32_t addressScale = 1;  // the access register holds the line's byte address times this
    uint32_t dwords = 0;
    std::vector<uint32_t> contents;  // allocated at the first store
    uint32_t line = 0;               // the selected line's first dword
    uint32_t staged = 0;             // data registers written since the line was selected
    std::map<uint32_t, std::array<uint32_t, 2>> stuck;  // dword: mask, levels
    std::set<uint32_t> misread;
  };

  Buffer& Of(T312Buffer buffer) { return buffer == T312Buffer::kReceive ? rx_ : tx_; }
  const Buffer& Of(T312Buffer buffer) const { return buffer == T312Buffer::kReceive ? rx_ : tx_; }
  void DefineBuffer(Buffer& buffer);
  void WriteAccess(Buffer& buffer, uint32_t written);
  uint32_t Load(Buffer& buffer, uint32_t index);
  void Store(Buffer& buffer, uint32_t index, uint32_t value);
  void WriteTxCacheLine(uint32_t written);

  RegisterFile& registers_;
  Buffer rx_;
  Buffer tx_;
  std::vector<uint32_t> txCache_ = std::vector<uint32_t>(t312::kTxCacheDwords);
  std::map<uint32_t, uint32_t> rxDma_;
  bool eccIgnored_ = false;
  bool txCacheHeld_ = false;
};

}  // namespace hwxsim
