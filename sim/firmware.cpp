#include "hwxsim/firmware.h"

#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "hwxsim/machine.h"

namespace hwxsim {
namespace {

// Where the tables lie in the BIOS area.
constexpr uint64_t kRootPointerAt = 0x40;
constexpr uint64_t kRootTableAt = 0x100;
constexpr uint64_t kFixedTableAt = 0x200;
constexpr uint64_t kMcfgAt = 0x300;

constexpr std::string_view kOemId = "HWXSIM";
constexpr std::string_view kOemTableId = "SIMTABLE";
constexpr std::string_view kCreatorId = "HWXS";
constexpr size_t kHeaderBytes = 36;
constexpr size_t kChecksumAt = 9;
// The ACPI 1.0 root pointer: signature, checksum of its 20 bytes at 8, OEM
// ID, revision 0, root table address at 16.
constexpr size_t kRootPointerBytes = 20;
constexpr size_t kRootPointerChecksumAt = 8;

class Bytes {
 public:
  Bytes& Text(std::string_view text) {
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    return *this;
  }
  Bytes& Number(uint64_t value, unsigned width) {
    for (unsigned byte = 0; byte < width; ++byte)
      bytes_.push_back(static_cast<uint8_t>(value >> (8 * byte)));
    return *this;
  }
  Bytes& Append(std::span<const uint8_t> more) {
    bytes_.insert(bytes_.end(), more.begin(), more.end());
    return *this;
  }
  // Makes the bytes [0, length) sum to 0 through the byte at checksumAt.
  Bytes& Checksum(size_t checksumAt, size_t length) {
    uint8_t sum = 0;
    for (size_t index = 0; index < length; ++index) sum = static_cast<uint8_t>(sum + bytes_[index]);
    bytes_[checksumAt] = static_cast<uint8_t>(bytes_[checksumAt] - sum);
    return *this;
  }
  std::vector<uint8_t>& data() { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// A table: the standard 36-byte header, then body.
std::vector<uint8_t> Table(std::string_view signature, std::span<const uint8_t> body) {
  Bytes table;
  table.Text(signature)
      .Number(kHeaderBytes + body.size(), 4)
      .Number(1, 1)  // revision
      .Number(0, 1)  // checksum
      .Text(kOemId)
      .Text(kOemTableId)
      .Number(1, 4)
      .Text(kCreatorId)
      .Number(1, 4)
      .Append(body);
  return std::move(table.Checksum(kChecksumAt, table.data().size()).data());
}

void Place(std::span<uint8_t> area, uint64_t at, const std::vector<uint8_t>& bytes) {
  std::memcpy(area.data() + at, bytes.data(), bytes.size());
}

}  // namespace

void AddConfigurationWindow(Machine& machine, uint64_t base) {
  machine.memory().SetConfigurationWindow(base);
  std::span<uint8_t> area = machine.memory().RamAt(kBiosArea, kBiosAreaBytes);
  if (area.empty()) area = machine.AddRam(kBiosArea, kBiosAreaBytes);

  // Eight reserved bytes, then one allocation: base, segment 0, buses 0-255.
  Bytes mcfg;
  mcfg.Number(0, 8).Number(base, 8).Number(0, 2).Number(0, 1).Number(0xFF, 1).Number(0, 4);
  Place(area, kMcfgAt, Table("MCFG", mcfg.data()));
  Place(area, kFixedTableAt, Table("FACP", {}));
  Bytes entries;
  entries.Number(kBiosArea + kFixedTableAt, 4).Number(kBiosArea + kMcfgAt, 4);
  Place(area, kRootTableAt, Table("RSDT", entries.data()));
  Bytes rootPointer;
  rootPointer.Text("RSD PTR ")
      .Number(0, 1)
      .Text(kOemId)
      .Number(0, 1)
      .Number(kBiosArea + kRootTableAt, 4);
  Place(area, kRootPointerAt,
        rootPointer.Checksum(kRootPointerChecksumAt, kRootPointerBytes).data());
}

}  // namespace hwxsim
