// Detection, mapping and identification of the 1G family's flash, the
// getters and the sizes the NVM and BARCTRL configure.
#include <string>

#include "../../sim/devices/taviflash.h"
#include "module0/gorv_jsh4lan_flash.h"
#include "taviflashtest.h"

namespace taviflashtest {
namespace {

struct MappingCase {
  const char* name;
  UINT16 device;
  std::optional<hwxsim::TaviFlashPart> part;
  std::vector<uint16_t> nvm;
  HWX_STATUS status;
  UINT16 id;
  UINT32 actual;
  UINT32 usable;
};

hwxsim::TaviFlashPart WithBarControl(hwxsim::TaviFlashPart part, uint32_t barControl) {
  part.barControl = barControl;
  return part;
}

// A parallel part: its ID's two bytes answer the identification command.
hwxsim::TaviFlashPart ParallelPart(uint32_t bytes, uint16_t id) {
  return SerialPart(bytes, {static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id), 0});
}

// Each card on its own bus; the sizes, the ID and the mapping as the getters
// give them.
TEST_F(TaviFlashTest, MapsAndIdentifiesEachKindOfFlash) {
  const hwxsim::TaviFlashPart oneMegabyte = SerialPart(0x100000, {0x1F, 0x45, 0x14});
  const MappingCase cases[] = {
      {"a 1 MB part behind a 512 KB window",
       kT124,
       WithBarControl(oneMegabyte, 0x2300),
       {},
       HWX_STATUS_SUCCESS,
       0x1F45,
       0x100000,
       0x80000},
      {"a window sharing 128 KB with the registers",
       kT124,
       WithBarControl(oneMegabyte, 0x0300),
       {},
       HWX_STATUS_SUCCESS,
       0x1F45,
       0x100000,
       0x60000},
      {"a 64 KB part on T123",
       kT123,
       SerialPart(0x10000, {0x1F, 0x65, 0x10}),
       {},
       HWX_STATUS_SUCCESS,
       0x1F65,
       0x10000,
       0x10000},
      {"a 512 KB part behind T111's 64 KB default",
       kT111,
       SerialPart(0x80000, {0x1F, 0x64, 0x13}),
       {},
       HWX_STATUS_SUCCESS,
       0x1F64,
       0x80000,
       0x10000},
      {"a chipset's gigabit region of sectors 1-2",
       kJsh4,
       std::nullopt,
       {},
       HWX_STATUS_SUCCESS,
       0xA086,
       0x2000,
       0x2000},
      {"T103's parallel part", kT103, ParallelPart(0x10000, 0xBFD4), {}, HWX_STATUS_SUCCESS,
       0xBFD4, 0x10000, 0x10000},
      {"T125, which has no flash", kT125, std::nullopt, {}, HWX_STATUS_NO_FLASH, 0xFFFF, 0, 0},
      {"T111 without a part", kT111, std::nullopt, {}, HWX_STATUS_NO_FLASH, 0, 0, 0},
  };
  UINT32 bus = 3;
  for (const MappingCase& c : cases) {
    hwxsim::TaviConfig config;
    config.flash = c.part;
    config.nvm = c.nvm;
    AddCard(c.device, bus++, config);
  }
  StartDriverless();
  bus = 3;
  for (const MappingCase& c : cases) {
    SCOPED_TRACE(c.name);
    HWX_ADAPTER_HANDLE handle = OpenPort(bus++, kToolFlags, 0);
    ASSERT_NE(handle, nullptr);
    UINT16 id = 0x1234;
    UINT32 size = 0x1234;
    HWX_FLASH_INFORMATION info{};
    EXPECT_EQ(HwxGetFlashChipId(handle, &id), c.status);
    EXPECT_EQ(HwxGetFlashSize(handle, &size), c.status);
    EXPECT_EQ(HwxGetFlashInfoStructure(handle, &info), c.status);
    EXPECT_EQ(id, c.id);
    EXPECT_EQ(size, c.usable);
    EXPECT_EQ(info.ActualFlashSize, c.actual);
    EXPECT_EQ(info.UsableFlashSize, c.usable);
    void* mapped = nullptr;
    HWX_PHYSICAL_ADDRESS physical = 0;
    const HWX_STATUS address = HwxGetFlashAddress(handle, &mapped, &physical);
    if (c.status != HWX_STATUS_SUCCESS) {
      EXPECT_EQ(address, HWX_STATUS_NO_FLASH);
      continue;
    }
    EXPECT_EQ(address, HWX_STATUS_SUCCESS);
    EXPECT_EQ(physical, info.FlashAddress);
    EXPECT_NE(mapped, nullptr);
  }
}

// The whole usable window is mapped: its last byte reads through it.
TEST_F(TaviFlashTest, MapsTheUsableWindowAndMapsOnce) {
  hwxsim::TaviFlashPart part = WithBarControl(SerialPart(0x100000, {0x1F, 0x45, 0x14}), 0x2300);
  part.image.assign(0x80000, 0xFF);
  part.image[0x7FFFF] = 0x5A;
  hwxsim::TaviConfig config;
  config.flash = part;
  HWX_ADAPTER_HANDLE handle = Open(kT124, config);
  UINT32 size = 0;
  ASSERT_EQ(HwxGetFlashSize(handle, &size), HWX_STATUS_SUCCESS);
  ASSERT_EQ(size, 0x80000u);
  UINT8 last = 0;
  EXPECT_EQ(HwxMemReadFlash8(handle, 0x7FFFF, &last), HWX_STATUS_SUCCESS);
  EXPECT_EQ(last, 0x5A);

  const uint64_t before = model().accesses();
  EXPECT_EQ(_HwxTaviMapAndIdFlash(&adapter(handle)), HWX_STATUS_SUCCESS);
  EXPECT_EQ(model().accesses(), before);
}

// T130 falls back to the parallel identification when its lines name no
// part. Its command cycles go to the flash window, where a parallel part
// answers them, and never to the serial lines, where they would program a
// part that answers no identification.
TEST_F(TaviFlashTest, T130FallsBackToTheParallelIdentificationInItsWindow) {
  struct Case {
    const char* name;
    hwxsim::TaviFlashPart part;
    HWX_STATUS status;
    UINT16 id;
    UINT32 size;
  };
  hwxsim::TaviFlashPart parallel = ParallelPart(0x10000, 0xBFD4);
  parallel.parallel = true;
  hwxsim::TaviFlashPart silent = SerialPart(0x10000, {0x1F, 0x44, 0x01});
  silent.idOpcodes = {};
  const Case cases[] = {
      {"a parallel part in the flash BAR", parallel, HWX_STATUS_SUCCESS, 0xBFD4, 0x10000},
      {"a serial part that answers no identification", silent, HWX_STATUS_NO_FLASH, 0, 0},
  };
  UINT32 bus = 3;
  for (const Case& c : cases) {
    hwxsim::TaviConfig config;
    config.flash = c.part;
    AddCard(kT130, bus++, config);
  }
  StartDriverless();
  bus = 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HWX_ADAPTER_HANDLE handle = OpenPort(bus, kToolFlags, 0);
    ASSERT_NE(handle, nullptr);
    ExpectIdentity(handle, c.status, c.id, c.size);
    EXPECT_TRUE(machine_.log().Select("flash-program", "lan" + std::to_string(bus)).empty());
    ++bus;
  }
}

// Servers from T121 on take the identified part's erase opcodes.
TEST_F(TaviFlashTest, ProgramsFlopFromTheIdentifiedPart) {
  hwxsim::TaviConfig config;
  config.flash = SerialPart(0x80000, {0x1F, 0x64, 0x13});
  HWX_ADAPTER_HANDLE handle = Open(kT121, config);
  UINT16 id = 0;
  ASSERT_EQ(HwxGetFlashChipId(handle, &id), HWX_STATUS_SUCCESS);
  const HWX_FLASH_CHIP_INFORMATION& chip = Info(handle).FlashChipInfo;
  EXPECT_EQ(Register(handle, 0x103C), UINT32{chip.ChipErase} | UINT32{chip.SmallSectorErase} << 8);
}

// T101's part on its software-definable pins: the pins are the flash's
// (CTRL_EXT bit 4, the pins' directions) only while a transaction holds
// them, taken with chip select high and the clock low.
TEST_F(TaviFlashTest, T101HoldsItsFlashPinsOnlyForATransaction) {
  HWX_ADAPTER_HANDLE handle =
      Open(kT101, ZeroedFrom0(SerialPart(0x80000, {0x1F, 0x44, 0x01}), 0x2000));
  UINT16 id = 0;
  ASSERT_EQ(HwxGetFlashChipId(handle, &id), HWX_STATUS_SUCCESS);
  EXPECT_EQ(id, 0x1F44);
  ASSERT_EQ(HwxEraseFlashRegion(handle, 0, 0x1000), HWX_STATUS_SUCCESS);
  EXPECT_EQ(model().flash().serial()->Byte(0xFFF), 0xFF);
  EXPECT_EQ(model().flash().serial()->Byte(0x1000), 0x00) << "the next sector kept";

  constexpr UINT32 kCtrlPins = 3u << 22;
  constexpr UINT32 kExtPins = 0xCD0;  // pin directions 11:10, select 7, clock 6, flash 4
  EXPECT_EQ(Register(handle, 0x00) & kCtrlPins, 0u);
  EXPECT_EQ(Register(handle, 0x18) & kExtPins & ~0x80u, 0u) << "given back after each";
  _HwxTaviSerialFlashEnableBitInterface(&adapter(handle));
  EXPECT_EQ(Register(handle, 0x00) & kCtrlPins, 1u << 23);
  EXPECT_EQ(Register(handle, 0x18) & kExtPins, 0xC90u);
  _HwxTaviSerialFlashDisableBitInterface(&adapter(handle));
  EXPECT_EQ(Register(handle, 0x00) & kCtrlPins, 0u);
  EXPECT_EQ(Register(handle, 0x18) & kExtPins, 0x80u);
}

// Without the flash flag nothing is identified and the record says so.
TEST_F(TaviFlashTest, WithoutTheFlashFlagThereIsNoFlash) {
  hwxsim::TaviConfig config;
  config.flash = SerialPart(0x80000, {0x1F, 0x64, 0x13});
  HWX_ADAPTER_HANDLE handle = Open(kT121, config, HWX_TAVI_INIT_FLAG_NVM);
  EXPECT_EQ(_HwxTaviMapAndIdFlash(&adapter(handle)), HWX_STATUS_NO_FLASH);
  EXPECT_EQ(Info(handle).FlashId, 0xFFFF);
  EXPECT_EQ(Info(handle).FlashChipInfo.FlashId, 0xFFFF);
  EXPECT_EQ(Info(handle).UsableFlashSize, 0u);
}

// A chipset port whose flash registers are not mapped (neither the NVM nor
// the flash flag at initialisation) answers an error for the valid bank
// instead of reading through a null address; a port opened with them finds
// bank 0.
TEST_F(TaviFlashTest, ChipsetBankCheckNeedsTheMappedRegisters) {
  AddCard(kVnq, 3);
  AddCard(kVnq, 4);
  StartDriverless();
  HWX_ADAPTER_HANDLE bare = OpenPort(3, 0, 0);
  HWX_ADAPTER_HANDLE mapped = OpenPort(4, kToolFlags, 0);
  ASSERT_NE(bare, nullptr);
  ASSERT_NE(mapped, nullptr);
  ASSERT_EQ(_HwxTaviSharedCode(bare)->flash_address, nullptr);
  UINT32 bank = 7;
  EXPECT_EQ(gorv_valid_nvm_bank_detect_jsh4lan(_HwxTaviSharedCode(bare), &bank), GORV_ERR_NVM);
  ASSERT_NE(_HwxTaviSharedCode(mapped)->flash_address, nullptr);
  EXPECT_EQ(gorv_valid_nvm_bank_detect_jsh4lan(_HwxTaviSharedCode(mapped), &bank), GORV_OK);
  EXPECT_EQ(bank, 0u);
}

struct ConfiguredCase {
  const char* name;
  UINT16 device;
  std::vector<std::pair<uint32_t, uint16_t>> words;
  bool validChecksum;
  UINT32 size;
};

// The flash size each generation's NVM configures; an NVM whose checksum
// fails configures 64 KB.
TEST_F(TaviFlashTest, NvmConfiguredFlashSize) {
  const ConfiguredCase cases[] = {
      {"T108: word 0x0F bits 10:9", kT108, {{0x0F, 0x0600}}, true, 0x80000},
      {"T111: word 0x0F bits 10:8", kT111, {{0x0F, 0x0400}}, true, 0x100000},
      {"T111 with a bad checksum", kT111, {{0x0F, 0x0400}}, false, 0x10000},
      {"T123 sharing its window", kT123, {{0x0F, 0x0300}}, true, 0x60000},
      {"T123 with word 0x0F bit 5", kT123, {{0x0F, 0x0320}}, true, 0x80000},
      {"T124: word 0x28 bits 3:1, bit 0 clear", kT124, {{0x28, 0x0006}}, true, 0x60000},
      {"T124 with word 0x28 bit 0", kT124, {{0x28, 0x0007}}, true, 0x80000},
      {"T124 below 256 KB keeps its size", kT124, {{0x28, 0x0002}}, true, 0x20000},
  };
  UINT32 bus = 3;
  for (const ConfiguredCase& c : cases) {
    NvmImage image(0x40);
    for (const auto& [word, value] : c.words) image.Set(word, value);
    image.Checksum(0, c.validChecksum);
    hwxsim::TaviConfig config;
    config.nvm = image;
    AddCard(c.device, bus++, config);
  }
  StartDriverless();
  bus = 3;
  for (const ConfiguredCase& c : cases) {
    SCOPED_TRACE(c.name);
    HWX_ADAPTER_HANDLE handle = OpenPort(bus++, kToolFlags, 0);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(_HwxTaviGetEepromFlashSize(handle), c.size);
  }
}

}  // namespace
}  // namespace taviflashtest
