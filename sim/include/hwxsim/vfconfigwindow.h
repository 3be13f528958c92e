// The window through which a port reaches its enabled virtual functions'
// configuration spaces: an address register (bit 31 the access, the VF's
// index from bit 16, the dword's byte offset in bits 11:2) and a data
// register. Through it a VF's dword 0 reads the maker's vendor ID and the
// VF device ID and its command dword (1) keeps its low 16 bits; its other
// dwords read 0. An address without the access bit, or naming a VF that is
// not enabled, reads all ones and drops writes.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "hwxsim/registerfile.h"

namespace hwxsim {

class VfConfigWindow {
 public:
  struct Layout {
    uint64_t address = 0;
    uint64_t data = 0;
    uint16_t vfDevice = 0;
    unsigned vfs = 0;  // the most the port has
  };
  VfConfigWindow(const Layout& layout, std::function<unsigned()> enabledVfs);

  // Puts the two registers into the port's registers.
  void Define(RegisterFile& registers);
  // VF vf's command dword as the host last wrote it.
  uint32_t command(unsigned vf) const { return commands_.at(vf); }

 private:
  // The VF and dword offset the address names; nothing when it names none.
  std::optional<std::pair<unsigned, uint32_t>> Target(const RegisterFile& registers) const;

  Layout layout_;
  std::function<unsigned()> enabledVfs_;
  std::vector<uint32_t> commands_;
};

}  // namespace hwxsim
