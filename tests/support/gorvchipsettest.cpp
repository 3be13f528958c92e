/*
 * Runs the 1G shared code against a card whose flash sits behind chipset flash registers, and
 * shows tests what reached it. Start comes first: it builds the card, takes a record, maps the
 * flash registers where they have a BAR of their own, and runs the shared code's init steps. It
 * clears the operation log last, so Cycles and Writes, which decode that log, report only what the
 * test itself caused. PartWord and PutPartWord work on the flash part directly.
 */
#include "gorvchipsettest.h"

#include <gtest/gtest.h>

#include "../../sim/devices/tavichipsetflash.h"
#include "adapters_i.h"
#include "hwx/hwxmemory.h"
#include "hwxsim/oplog.h"
#include "module0/gorv_shared_dispatch.h"

namespace gorvchipset {

namespace {

constexpr UINT32 kFlashBarDword = 5;
constexpr UINT32 kFlashBlockBytes = 4096;
constexpr uint64_t kWksBlock = 0xE000;
constexpr uint64_t kHsfsts = 0x04;
constexpr uint64_t kHsfctl = 0x06;
constexpr uint64_t kFaddr = 0x08;

}  // namespace

hwxsim::TaviConfig Card(UINT16 device, hwxsim::TaviChipsetFlashConfig flash) {
  hwxsim::TaviConfig config;
  config.device = device;
  config.chipsetFlash = flash;
  return config;
}

void PrintTo(const FlashCycle& cycle, std::ostream* out) {
  *out << "cycle " << cycle.kind << " at 0x" << std::hex << cycle.address << std::dec;
}

// Runs before the base destructor releases the adapters. The pointer is still null if Start mapped
// nothing, as on vnq_wks.
ChipsetTest::~ChipsetTest() {
  if (flashBlock_ != nullptr) HwxUnmapAddress(flashBlock_, flashPhysical_, kFlashBlockBytes);
}

void ChipsetTest::Start(const hwxsim::TaviConfig& config, bool phy) {
  Build(config);
  hw_ = Record();
  ASSERT_NE(hw_.back, nullptr);
  // On vnq_wks the flash registers lie inside BAR 0, at kWksBlock, so there is no second window to
  // map.
  if (model().generation().name != "vnq_wks") {
    UINT32 bar = 0;
    HwxReadPciConfig32(_HwxHandleToStructurePtr(hw_.back)->DeviceLocation, kFlashBarDword, &bar);
    // The low four bits of a memory BAR are flags: 0xFEB00008 gives the base 0xFEB00000.
    flashPhysical_ = bar & ~UINT32{0xF};
    UINT32 length = kFlashBlockBytes;
    void* block = nullptr;
    ASSERT_EQ(HwxMmapAddress(&block, flashPhysical_, &length), HWX_STATUS_SUCCESS);
    flashBlock_ = static_cast<UINT8*>(block);
    hw_.flash_address = flashBlock_;
  }
  ASSERT_EQ(gorv_setup_init_funcs(&hw_, false), GORV_OK);
  ASSERT_EQ(gorv_init_mac_params(&hw_), GORV_OK);
  ASSERT_EQ(gorv_init_nvm_params(&hw_), GORV_OK);
  if (phy) {
    ASSERT_EQ(gorv_init_phy_params(&hw_), GORV_OK);
  }
  ClearLog();
}

hwxsim::TaviChipsetFlash& ChipsetTest::flash() { return *model().chipsetFlash(); }
hwxsim::SpiFlash& ChipsetTest::part() { return flash().part(); }

UINT16 ChipsetTest::PartWord(uint32_t address) {
  return static_cast<UINT16>(part().Byte(address) | part().Byte(address + 1) << 8);
}

// Copies the whole content, changes two bytes and loads it back. An address out of range throws
// before the load, leaving the part as it was.
void ChipsetTest::PutPartWord(uint32_t address, UINT16 word) {
  std::vector<uint8_t> bytes(part().bytes().begin(), part().bytes().end());
  bytes.at(address) = static_cast<uint8_t>(word);
  bytes.at(address + 1) = static_cast<uint8_t>(word >> 8);
  part().Load(bytes);
}

// The block's writes: FADDR's, and HSFCTL's with go (16 bits at 0x06, or
// the upper half of the dword at 0x04 on vnq_wks).
std::vector<FlashCycle> ChipsetTest::Cycles() {
  const bool wks = model().generation().name == "vnq_wks";
  const int bar = wks ? 0 : 1;
  const uint64_t base = wks ? kWksBlock : 0;
  std::vector<FlashCycle> cycles;
  // Kept across loop turns: a cycle started without a new FADDR write is reported at the last
  // address written, or 0 if there was none.
  UINT32 address = 0;
  for (const hwxsim::Operation& op : machine_.log().Select(hwxsim::OperationKind("mmio-write"))) {
    if (op.bar != bar || op.address < base || op.address >= base + kFlashBlockBytes) continue;
    const uint64_t offset = op.address - base;
    const auto value = static_cast<UINT32>(op.value);
    if (offset == kFaddr) address = value;
    UINT32 control = 0;
    if (offset == kHsfctl && op.width == 2) control = value;
    // A dword write at 0x04 carries HSFCTL in its upper half: 0x00050000 gives control 5, which
    // has go set and cycle kind 5 >> 1 & 3 = 2.
    if (offset == kHsfsts && op.width == 4) control = value >> 16;
    // Bit 0 is go; control writes without it start nothing and are left out.
    if ((control & 1) != 0)
      cycles.push_back({static_cast<UINT16>(control >> 1 & 3), address});
  }
  return cycles;
}

// Gives the values in log order, for function 0 and BAR 0 only. The offset must match exactly, so
// a wider write that merely covers it is not found.
std::vector<uint32_t> ChipsetTest::Writes(uint64_t offset) {
  std::vector<uint32_t> values;
  for (const hwxsim::Operation& op : machine_.log().Select(hwxsim::OperationKind("mmio-write")))
    if (op.bar == 0 && op.function == 0 && op.address == offset)
      values.push_back(static_cast<uint32_t>(op.value));
  return values;
}

}  // namespace gorvchipset
