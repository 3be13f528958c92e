// A chipset-integrated LAN port (jsh4 to vnq_wks) on a simulated card, its
// shared-code record set up as the adapter layer hands it over: the
// register window, the flash register block mapped (BAR 1 up to vnq_wkr;
// vnq_wks finds it in the register window), the MAC type, the tables and
// the MAC and NVM parameters, and on request the PHY's. The flash cycles the
// port was given are read back from the machine's log.
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "gorvcardtest.h"
#include "hwxsim/spiflash.h"
#include "taviids.h"

namespace hwxsim {
class TaviChipsetFlash;
}

namespace gorvchipset {

// One device of each chipset generation.
using namespace taviids;

// A card of the device with its default flash (1 MB, the region in sectors
// 1-2, 4 KB erase blocks) unless the flash is given.
hwxsim::TaviConfig Card(UINT16 device, hwxsim::TaviChipsetFlashConfig flash = {});

// A flash cycle started: its kind (HSFCTL bits 2:1) and FADDR then.
struct FlashCycle {
  UINT16 kind;
  UINT32 address;
  bool operator==(const FlashCycle&) const = default;
};
void PrintTo(const FlashCycle& cycle, std::ostream* out);
constexpr UINT16 kReadCycle = 0;
constexpr UINT16 kWriteCycle = 2;
constexpr UINT16 kEraseCycle = 3;

class ChipsetTest : public gorvtest::GorvCardTest {
 protected:
  ~ChipsetTest() override;

  // Builds the card and sets the record up; with phy the PHY parameters too.
  // The machine's log is cleared.
  void Start(const hwxsim::TaviConfig& config, bool phy = false);

  hwxsim::TaviChipsetFlash& flash();
  hwxsim::SpiFlash& part();
  // A 16-bit word of the flash part at a byte address, as the part holds it,
  // and one put there (as a new part's contents, not programmed).
  UINT16 PartWord(uint32_t address);
  void PutPartWord(uint32_t address, UINT16 word);
  // The flash cycles started since the log was last cleared.
  std::vector<FlashCycle> Cycles();
  void ClearLog() { machine_.log().Clear(); }
  uint64_t Now() { return machine_.clock().Now(); }
  void Wait(uint64_t nanoseconds) { machine_.clock().Advance(nanoseconds); }
  // Register writes of port 0 to a MAC register, their values in order.
  std::vector<uint32_t> Writes(uint64_t offset);

  gorv_hw hw_{};

 private:
  UINT8* flashBlock_ = nullptr;
  UINT64 flashPhysical_ = 0;
};

}  // namespace gorvchipset
