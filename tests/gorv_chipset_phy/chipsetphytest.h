// A chipset card's PHY reached through the library's own accessors, and
// the PHY writes the port made, decoded from MDIC into page.register names
// (the wake-up page's registers by their address; address 2, where page
// 768's registers also go, as page 0), with the software flag's taking
// ("take") and giving back ("give") in between.
#pragma once

#include <string>
#include <vector>

#include "gorvchipsettest.h"
#include "module0/gorv_jsh4lan_regs.h"

namespace gorvchipsetphy {

class PhyTest : public gorvchipset::ChipsetTest {
 protected:
  UINT16 PhyRead(UINT32 offset) {
    UINT16 value = 0;
    EXPECT_EQ(hw_.phy.ops.read_reg(&hw_, offset, &value), GORV_OK) << offset;
    return value;
  }
  void PhyWrite(UINT32 offset, UINT16 value) {
    EXPECT_EQ(hw_.phy.ops.write_reg(&hw_, offset, value), GORV_OK) << offset;
  }
  // "page.reg" (page 0 for the unpaged address 2) or "page.reg=0xVALUE".
  std::vector<std::string> PhyLog(bool values = false) {
    constexpr uint64_t kMdic = 0x0020;
    constexpr uint64_t kExtcnf = 0x0F00;
    std::vector<std::string> log;
    uint32_t page = 0;
    uint32_t wakeUp = 0;
    for (const hwxsim::Operation& op : machine_.log().Select(hwxsim::OperationKind("mmio-write"))) {
      if (op.bar != 0 || op.function != 0) continue;
      const auto value = static_cast<uint32_t>(op.value);
      if (op.address == kExtcnf) {
        log.emplace_back((value & 0x20) != 0 ? "take" : "give");
        continue;
      }
      if (op.address != kMdic || (value & (1u << 26)) == 0) continue;
      const uint32_t address = value >> 21 & 0x1F;
      const uint32_t reg = value >> 16 & 0x1F;
      const auto data = static_cast<uint16_t>(value);
      if (address == 1 && reg == 31) {
        page = data >> 5;
        continue;
      }
      if (address == 1 && page == 800 && reg == 17) {
        wakeUp = data;
        continue;
      }
      const uint32_t shownPage = address == 2 ? 0 : page;
      const uint32_t shownReg = address == 1 && page == 800 && reg == 18 ? wakeUp : reg;
      std::string entry = std::to_string(shownPage) + "." + std::to_string(shownReg);
      if (values) {
        char text[16];
        std::snprintf(text, sizeof text, "=0x%04X", data);
        entry += text;
      }
      log.push_back(entry);
    }
    return log;
  }
  // The PHY registers written, in order, without the flag's entries.
  std::vector<std::string> PhyWrites(bool values = false) {
    std::vector<std::string> writes;
    for (std::string& entry : PhyLog(values))
      if (entry != "take" && entry != "give") writes.push_back(std::move(entry));
    return writes;
  }
};

// Whether the wanted entries come in this order in the log (others between).
inline bool InOrder(const std::vector<std::string>& log, const std::vector<std::string>& wanted) {
  size_t next = 0;
  for (const std::string& entry : log)
    if (next < wanted.size() && entry == wanted[next]) ++next;
  return next == wanted.size();
}

}  // namespace gorvchipsetphy
