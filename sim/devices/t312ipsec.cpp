// The T312's IPsec SA tables (see IpSecTables in t312datapath.h). The
// transmit index register selects an SA with bits 12..3; the receive one
// also selects its table with bits 2..1 (2 IP, 4 SPI, 6 key). No
// cryptography is modelled.
#include <algorithm>

#include "hwxsim/machine.h"
#include "t312datapath.h"

namespace hwxsim::t312 {
namespace {

// Moves SA entries between the data registers and internal tables when a driver writes an index
// register with a store or load command. The copy happens during that write, while the command
// bits stay visible until a later read finds the busy time over. Transmit and receive each have
// their own busy time and deadline. Holds then joins the three receive tables to tell whether an
// SA matches a packet's address, SPI and protocol.
constexpr uint64_t kTxIndex = 0x08900;
constexpr uint64_t kRxIndex = 0x08E00;
constexpr uint32_t kStore = 0x80000000;
constexpr uint32_t kLoad = 0x40000000;
constexpr uint32_t kCommands = kStore | kLoad;
constexpr uint32_t kIndexShift = 3;
constexpr uint32_t kIndexField = 0x3FF;
constexpr uint32_t kTableField = 0x6;
// A key entry's mode word: valid, ESP (else AH).
constexpr unsigned kModeWord = 5;
constexpr uint32_t kModeValid = 0x1;
constexpr uint32_t kModeEsp = 0x4;

}  // namespace

void IpSecTables::Define(RegisterFile& registers) {
  // Makes the read hook for one index register. Completion needs no timer: the first read at or
  // after the deadline clears the command bits.
  const auto finish = [this, &registers](unsigned which) {
    return [this, &registers, which](uint64_t offset) {
      if (path_.Now() >= doneAt_[which])
        registers.Poke(offset, registers.Peek(offset) & ~kCommands);
    };
  };
  registers.OnRead(kTxIndex, finish(0));
  registers.OnRead(kRxIndex, finish(1));
  registers.OnWrite(kTxIndex, [this](uint64_t offset, uint32_t, uint32_t written) {
    Command(offset, written, &tx_);
  });
  registers.OnWrite(kRxIndex, [this](uint64_t offset, uint32_t, uint32_t written) {
    Command(offset, written, RxTable(written & kTableField));
  });
}

// Empties the entries but keeps the table sizes, which Holds and Command use as bounds.
void IpSecTables::Reset() {
  for (Table* table : {&tx_, &ip_, &spi_, &key_}) table->entries.assign(table->entries.size(), {});
  doneAt_ = {};
}

// An SA's SPI and key entries share one index, and the SPI entry's second word points to its IP
// entry, so several SAs can share an address. SPI 0 marks an empty entry and never matches. The
// scan goes on after a mismatch because another SA may use the same SPI.
bool IpSecTables::Holds(const std::array<uint32_t, 4>& address, uint32_t spi, bool esp) const {
  if (spi == 0) return false;
  for (size_t index = 0; index < spi_.entries.size(); ++index) {
    const Entry& entry = spi_.entries[index];
    if (entry[0] != spi || entry[1] >= ip_.entries.size()) continue;
    const Entry& ip = ip_.entries[entry[1]];
    const uint32_t mode = key_.entries[index][kModeWord];
    if (std::equal(address.begin(), address.end(), ip.begin()) && (mode & kModeValid) != 0 &&
        ((mode & kModeEsp) != 0) == esp)
      return true;
  }
  return false;
}

IpSecTables::Table* IpSecTables::RxTable(uint32_t select) {
  switch (select) {
    case 2:
      return &ip_;
    case 4:
      return &spi_;
    case 6:
      return &key_;
    default:
      return nullptr;
  }
}

// Writing 0x8000002A to the receive register, for instance, stores: bits 2..1 give 2, the IP
// table, and 0x2A >> 3 gives entry 5. If both command bits are set, the store wins.
void IpSecTables::Command(uint64_t offset, uint32_t written, Table* table) {
  if ((written & kCommands) == 0) return;
  const unsigned which = offset == kTxIndex ? 0 : 1;
  const uint64_t busy = busy_[which];
  // The deadline is set before the checks below, so a command with a bad index or no table still
  // looks busy and then completes. A busy time of kForever copies nothing and never completes.
  doneAt_[which] = busy == kForever ? kForever : path_.Now() + busy;
  const uint32_t index = written >> kIndexShift & kIndexField;
  if (busy == kForever || table == nullptr || index >= table->entries.size()) return;
  RegisterFile& registers = path_.registers();
  Entry& entry = table->entries[index];
  for (unsigned w = 0; w < table->words; ++w) {
    const uint64_t data = table->data + 4 * w;
    if ((written & kStore) != 0)
      entry[w] = registers.Peek(data);
    else
      registers.Poke(data, entry[w]);
  }
}

}  // namespace hwxsim::t312
