// The flash access paths other than the core's: the chipset's flash block
// by hardware and by software sequencing, the I/O window, the register
// set's whole-flash erase, the T114 layout and the bit-banged lines' grant.
#include "../../sim/devices/tavichipsetflash.h"
#include "../../sim/devices/taviflash.h"
#include "linux/library/linuxlibraryos_i.h"
#include "module0/tavi_chipset_flash.h"
#include "taviflashtest.h"

namespace taviflashtest {
namespace {

constexpr uint32_t kBankBytes = 0x1000;  // the default region: two 4 KB banks

class ChipsetFlashTest : public TaviFlashTest {
 protected:
  // A vnq whose NVM words hold 0x5A00 + i.
  HWX_ADAPTER_HANDLE OpenChipset() {
    hwxsim::TaviConfig config;
    config.chipsetFlash = NvmFlash();
    return Open(kVnq, config);
  }
  static hwxsim::TaviChipsetFlashConfig NvmFlash() {
    hwxsim::TaviChipsetFlashConfig flash;
    for (uint16_t word = 0; word < 0x200; ++word) flash.nvm.push_back(0x5A00 + word);
    return flash;
  }
  hwxsim::TaviChipsetFlash& flash() { return *model().chipsetFlash(); }
  static std::vector<UINT16> Words(HWX_ADAPTER_HANDLE handle, UINT32 first, UINT32 count) {
    std::vector<UINT16> words(count);
    for (UINT32 i = 0; i < count; ++i)
      EXPECT_EQ(HwxReadFlash16(handle, first + 2 * i, &words[i]), HWX_STATUS_SUCCESS);
    return words;
  }
};

// Reads compose words little-endian; a word access at an odd byte reaches
// nothing.
TEST_F(ChipsetFlashTest, HardwareSequencedAccesses) {
  HWX_ADAPTER_HANDLE handle = OpenChipset();
  UINT32 dword = 0;
  ASSERT_EQ(HwxReadFlash32(handle, 0x100, &dword), HWX_STATUS_SUCCESS);
  EXPECT_EQ(dword, 0x5A815A80u);
  UINT8 byte = 0;
  ASSERT_EQ(HwxReadFlash8(handle, 0x101, &byte), HWX_STATUS_SUCCESS);
  EXPECT_EQ(byte, 0x5A);

  UINT16 word = 0x1234;
  EXPECT_EQ(HwxReadFlash16(handle, 0x101, &word), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(word, 0x1234);
  EXPECT_EQ(HwxReadFlash32(handle, 0x103, &dword), HWX_STATUS_INVALID_PARAMETER);
  model().machine().log().Clear();
  EXPECT_EQ(HwxWriteFlash16(handle, kBankBytes + 1, 0), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(HwxWriteFlash32(handle, kBankBytes + 3, 0), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_TRUE(model().machine().log().Select("flash-program", "lan3").empty());

  ASSERT_EQ(HwxWriteFlash32(handle, kBankBytes, 0x12345678), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Words(handle, kBankBytes, 2), (std::vector<UINT16>{0x5678, 0x1234}));

  flash().FailCycle(1, 200);
  EXPECT_EQ(HwxReadFlash16(handle, 0, &word), HWX_STATUS_FLASH_READ_FAILED);
  EXPECT_EQ(HwxWriteFlash16(handle, kBankBytes + 4, 0), HWX_STATUS_FLASH_WRITE_FAILED);
}

// A region in bank 1 erases bank 1 alone: bank 0, the valid NVM, stays; a
// bank erase that fails is reported.
TEST_F(ChipsetFlashTest, RegionEraseKeepsTheOtherBank) {
  HWX_ADAPTER_HANDLE handle = OpenChipset();
  ASSERT_EQ(HwxWriteFlash16(handle, kBankBytes + 0x10, 0x0000), HWX_STATUS_SUCCESS);
  const std::vector<UINT16> bank0 = Words(handle, 0, 0x40);

  EXPECT_EQ(HwxEraseFlashRegion(handle, kBankBytes + 0x10, 2), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Words(handle, kBankBytes + 0x10, 1), std::vector<UINT16>{0xFFFF});
  EXPECT_EQ(Words(handle, 0, 0x40), bank0);
  EXPECT_EQ(HwxEraseFlashRegion(handle, kBankBytes, 2 * kBankBytes), HWX_STATUS_INVALID_PARAMETER);

  flash().FailCycle(1, 1000);
  EXPECT_EQ(HwxEraseFlashRegion(handle, kBankBytes, 1), HWX_STATUS_FLASH_ERASE_FAILED);
  EXPECT_EQ(HwxEraseFlashImage(handle), HWX_STATUS_FLASH_ERASE_FAILED);
  flash().FailCycle(1, 0);
  EXPECT_EQ(Words(handle, 0, 0x40), bank0);
}

// The part is identified by the first read-ID opcode it answers; without a
// valid descriptor the port switches to software sequencing and sizes the
// flash from the descriptor.
TEST_F(ChipsetFlashTest, SoftwareSequencing) {
  HWX_ADAPTER_HANDLE handle = OpenChipset();
  ASSERT_EQ(_HwxJshFlashControlInitSwSeq(handle), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Info(handle).FlashId, 0xC220);
  flash().SetDescriptorInvalid(true);
  ASSERT_EQ(_HwxJshDetectFlashComponents(handle), HWX_STATUS_SUCCESS);
  EXPECT_EQ(adapter(handle).NdiFunctions.HwxFuncReadFlash8, _HwxJshFlashControlSSReadData);
  EXPECT_EQ(Info(handle).UsableFlashSize, 0x100000u);

  // Software-sequenced addresses are the part's own: bank 0 starts at the
  // region's first sector.
  UINT8 byte = 0;
  ASSERT_EQ(HwxReadFlash8(handle, 0x1101, &byte), HWX_STATUS_SUCCESS);
  EXPECT_EQ(byte, 0x5A);
  ASSERT_EQ(HwxWriteFlash8(handle, 0x3000, 0x42), HWX_STATUS_SUCCESS);
  ASSERT_EQ(HwxReadFlash8(handle, 0x3000, &byte), HWX_STATUS_SUCCESS);
  EXPECT_EQ(byte, 0x42);
  model().machine().log().Clear();
  EXPECT_EQ(HwxEraseFlashRegion(handle, 0x3000, 0), HWX_STATUS_SUCCESS);
  EXPECT_TRUE(model().machine().log().Select("flash-erase", "lan3").empty());
  EXPECT_EQ(HwxEraseFlashRegion(handle, 0x3000, 1), HWX_STATUS_SUCCESS);
  ASSERT_EQ(HwxReadFlash8(handle, 0x3000, &byte), HWX_STATUS_SUCCESS);
  EXPECT_EQ(byte, 0xFF);

  Info(handle).FlashChipInfo.LargeSectorSize = 0;
  EXPECT_EQ(HwxEraseFlashImage(handle), HWX_STATUS_FLASH_CHIP_NOT_SUPPORTED);

  ASSERT_EQ(HwxWriteFlash8(handle, 0, 0x00), HWX_STATUS_SUCCESS);
  EXPECT_EQ(_HwxJshDetectFlashComponents(handle), HWX_STATUS_FLASH_IMAGE_BAD);

  flash().FailCycle(1);
  EXPECT_EQ(HwxReadFlash8(handle, 0, &byte), HWX_STATUS_HARDWARE_FAILURE);
  flash().SetCycleStuck(true);
  EXPECT_EQ(HwxReadFlash8(handle, 0, &byte), HWX_STATUS_TIMEOUT);
}

// The flash through the I/O BAR's address and data ports, on a platform
// that reaches I/O ports (the library enables the port's I/O decoding):
// each width reads the bytes from the index on and writes them while the
// write field allows. Without port I/O an access answers the failure
// instead of zeros.
TEST_F(TaviFlashTest, IoWindowReachesTheFlashAtEachWidth) {
  hwxsim::TaviConfig config;
  hwxsim::TaviFlashPart part = SerialPart(0x10000, {0x1F, 0x65, 0x10});
  for (uint32_t byte = 0; byte < 0x200; ++byte) part.image.push_back(static_cast<uint8_t>(byte * 3));
  config.flash = part;
  AddCard(kT121, 3, config);
  Start();
  Global_OsVariables.PortIoWord = 1;  // the platform's port I/O, which nothing else turns on
  HWX_ADAPTER_HANDLE handle =
      OpenPort(3, kToolFlags | HWX_TAVI_INIT_FLAG_PCI_COMMAND | HWX_TAVI_INIT_FLAG_FLASH_PORT_IO, 0);
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(adapter(handle).NdiFunctions.HwxFuncReadFlash8, _HwxTaviReadFlashIo8);
  const auto flashBytes = [&](uint32_t first, unsigned width) {
    uint32_t value = 0;
    for (unsigned byte = 0; byte < width; ++byte)
      value |= uint32_t{model().flash().serial()->Byte(first + byte)} << 8 * byte;
    return value;
  };

  UINT8 byte = 0;
  UINT16 word = 0;
  UINT32 dword = 0;
  ASSERT_EQ(HwxReadFlash8(handle, 0x101, &byte), HWX_STATUS_SUCCESS);
  EXPECT_EQ(byte, flashBytes(0x101, 1));
  EXPECT_EQ(HwxReadPort32(static_cast<UINT16>(adapter(handle).HardwareIoAddress)), 0x80101u)
      << "the address port holds the byte's index from the flash's base";
  ASSERT_EQ(HwxReadFlash16(handle, 0x103, &word), HWX_STATUS_SUCCESS);
  EXPECT_EQ(word, flashBytes(0x103, 2));
  ASSERT_EQ(HwxReadFlash32(handle, 0x104, &dword), HWX_STATUS_SUCCESS);
  EXPECT_EQ(dword, flashBytes(0x104, 4));

  ASSERT_EQ(HwxFlashWriteEnable(handle), HWX_STATUS_SUCCESS);
  EXPECT_EQ(HwxWriteFlash8(handle, 0x1001, 0x5A), HWX_STATUS_SUCCESS);
  EXPECT_EQ(HwxWriteFlash16(handle, 0x1003, 0x1234), HWX_STATUS_SUCCESS);
  EXPECT_EQ(HwxWriteFlash32(handle, 0x1008, 0x89ABCDEF), HWX_STATUS_SUCCESS);
  EXPECT_EQ(flashBytes(0x1001, 1), 0x5Au);
  EXPECT_EQ(flashBytes(0x1003, 2), 0x1234u);
  EXPECT_EQ(flashBytes(0x1008, 4), 0x89ABCDEFu);
  EXPECT_EQ(flashBytes(0x1000, 1), 0xFFu) << "the byte before the first written";

  EXPECT_EQ(_HwxTaviReadFlashIo16(handle, 0, nullptr), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(_HwxTaviReadFlashIo8(nullptr, 0, &byte), HWX_STATUS_INVALID_ADAPTER_HANDLE);
  EXPECT_EQ(_HwxTaviWriteFlashIo32(nullptr, 0, 0), HWX_STATUS_INVALID_ADAPTER_HANDLE);

  Global_OsVariables.PortIoWord = 0;
  byte = 0x77;
  EXPECT_EQ(HwxReadFlash8(handle, 0x101, &byte), HWX_STATUS_IO_FAILURE);
  EXPECT_EQ(byte, 0x77);
  EXPECT_EQ(HwxWriteFlash16(handle, 0x1010, 0), HWX_STATUS_IO_FAILURE);
  EXPECT_EQ(flashBytes(0x1010, 2), 0xFFFFu);
}

// The whole erase by software sequencing erases the part's large sectors
// one by one, each cycle waiting for the part.
TEST_F(ChipsetFlashTest, SoftwareSequencedWholeEraseGoesSectorBySector) {
  HWX_ADAPTER_HANDLE handle = OpenChipset();
  ASSERT_EQ(_HwxJshFlashControlInitSwSeq(handle), HWX_STATUS_SUCCESS);
  ASSERT_EQ(Info(handle).FlashChipInfo.FlashSize, 0x10000u) << "the generic 64 KB";
  _HwxJshSetSoftwareSequencing(handle);
  ASSERT_EQ(HwxWriteFlash8(handle, 0x10000, 0x00), HWX_STATUS_SUCCESS);
  model().machine().log().Clear();
  EXPECT_EQ(HwxEraseFlashImage(handle), HWX_STATUS_SUCCESS);
  const std::vector<hwxsim::Operation> erases =
      model().machine().log().Select("flash-erase", "lan3");
  ASSERT_EQ(erases.size(), 1u);
  EXPECT_EQ(erases[0].address, 0u);
  EXPECT_EQ(erases[0].value, Info(handle).FlashChipInfo.LargeSectorErase);
  EXPECT_EQ(flash().part().Byte(kBankBytes), 0xFF) << "bank 0's first byte";
  EXPECT_EQ(flash().part().Byte(0x10000), 0x00) << "past the flash's size";
}

struct ReadIdCase {
  const char* name;
  std::vector<uint8_t> opcodes;  // the part answers
  std::vector<uint8_t> jedec;
  HWX_STATUS status;
  UINT8 opcode;  // the one that named the part
  UINT16 id;
  UINT32 size;
};

// The read-ID opcodes are tried in their order until one names a part;
// ones that read nothing (0xFFFF) or 0 are passed over. The named part's
// erase opcodes and prefix join the menu.
TEST_F(ChipsetFlashTest, SoftwareSequencedIdentificationTriesEachOpcode) {
  const ReadIdCase cases[] = {
      {"0x90, the first", {0x90, 0x9F}, {0x9D, 0x7E, 0x00}, HWX_STATUS_SUCCESS, 0x90, 0x9D7E,
       0x80000},
      {"0xAB: two equal bytes name the part by its device byte", {0xAB}, {0x11, 0x11, 0x11},
       HWX_STATUS_SUCCESS, 0xAB, 0xEF11, 0x40000},
      {"0x15", {0x15}, {0x1F, 0x44, 0x01}, HWX_STATUS_SUCCESS, 0x15, 0x1F44, 0x80000},
      {"0x9F, a part the table lacks: the generic row at 64 KB", {0x9F}, {0x12, 0x34, 0x56},
       HWX_STATUS_SUCCESS, 0x9F, 0xFDFD, 0x10000},
      {"0xFFFF to every opcode", {}, {0xC2, 0x20, 0x14}, HWX_STATUS_FLASH_IMAGE_BAD, 0, 0, 0},
      {"0 to every opcode", {0x90, 0xAB, 0x15, 0x9F}, {0, 0, 0}, HWX_STATUS_FLASH_IMAGE_BAD, 0, 0,
       0},
  };
  UINT32 bus = 3;
  for (const ReadIdCase& c : cases) {
    hwxsim::TaviConfig config;
    config.chipsetFlash = NvmFlash();
    config.chipsetFlash->idOpcodes = c.opcodes;
    config.chipsetFlash->jedec = c.jedec;
    AddCard(kVnq, bus++, config);
  }
  StartDriverless();
  bus = 3;
  for (const ReadIdCase& c : cases) {
    SCOPED_TRACE(c.name);
    hwxsim::TaviChipsetFlash& block = *model(bus - 3).chipsetFlash();
    HWX_ADAPTER_HANDLE handle = OpenPort(bus++, kToolFlags, 0);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(_HwxJshFlashControlInitSwSeq(handle), c.status);
    if (c.status != HWX_STATUS_SUCCESS) continue;
    const HWX_FLASH_CHIP_INFORMATION& chip = Info(handle).FlashChipInfo;
    EXPECT_EQ(Info(handle).FlashId, c.id);
    EXPECT_EQ(Info(handle).ActualFlashSize, c.size);
    EXPECT_EQ(block.Read(hwxsim::TaviChipsetFlash::kOpmenuHigh, 4),
              UINT32{chip.LargeSectorErase} << 24 | UINT32{chip.SmallSectorErase} << 16 |
                  UINT32{c.opcode} << 8 | 0x05);
    EXPECT_EQ(block.Read(hwxsim::TaviChipsetFlash::kPreop, 2), chip.PreOpMenu);
  }
}

// A software-sequenced cycle may take all its polls: done at the 5,000th
// read of its status it succeeds, one read later it has timed out.
TEST_F(ChipsetFlashTest, ACycleMayCompleteOnItsLastPoll) {
  HWX_ADAPTER_HANDLE handle = OpenChipset();
  ASSERT_EQ(_HwxJshFlashControlInitSwSeq(handle), HWX_STATUS_SUCCESS);
  for (const auto& [reads, status] :
       {std::pair{5000u, HWX_STATUS_SUCCESS}, {5001u, HWX_STATUS_TIMEOUT}}) {
    SCOPED_TRACE(reads);
    flash().SetCycleReads(reads);
    UINT16 id = 0;
    EXPECT_EQ(_HwxJshFlashControlGetFlashId(handle, &id), status);
    EXPECT_EQ(id, status == HWX_STATUS_SUCCESS ? 0xC220 : 0);
  }
}

// The register set's erase: FLA's erase start with EECD's write field
// cleared meanwhile and put back; a flash that stays busy fails after about
// 100 s.
TEST_F(TaviFlashTest, RegisterSetErase) {
  HWX_ADAPTER_HANDLE handle =
      Open(kT121, ZeroedFrom0(SerialPart(0x100000, {0xC2, 0x20, 0x14}), 0x100));
  UINT32 size = 0;
  ASSERT_EQ(HwxGetFlashSize(handle, &size), HWX_STATUS_SUCCESS);
  const UINT32 eecd = Register(handle, 0x10);
  EXPECT_EQ(HwxEraseFlashImage(handle), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Register(handle, 0x10), eecd);
  EXPECT_EQ(model().flash().serial()->Byte(0x10), 0xFF);

  model().flash().StickCycles(true);
  const uint64_t start = model().machine().clock().Now();
  EXPECT_EQ(HwxEraseFlashImage(handle), HWX_STATUS_FLASH_WRITE_FAILED);
  const uint64_t seconds = (model().machine().clock().Now() - start) / 1000000000;
  EXPECT_GE(seconds, 99u);
  EXPECT_LE(seconds, 110u);
  EXPECT_EQ(Register(handle, 0x10), eecd);
}

// Without the grant of FLA's lines a serial operation ends with a time-out
// and drives none of them.
TEST_F(TaviFlashTest, NoLineWithoutTheGrant) {
  hwxsim::TaviConfig config;
  config.flash = SerialPart(0x10000, {0x1F, 0x65, 0x10});
  HWX_ADAPTER_HANDLE handle = Open(kT121, config);
  UINT32 size = 0;
  ASSERT_EQ(HwxGetFlashSize(handle, &size), HWX_STATUS_SUCCESS);
  model().flash().lines().faults().stopGrants = true;
  const UINT32 fla = Register(handle, 0x1C);
  EXPECT_EQ(HwxEraseFlashRegion(handle, 0, 0x1000), HWX_STATUS_TIMEOUT);
  EXPECT_EQ(Register(handle, 0x1C) & 0xF, fla & 0xF);
  EXPECT_EQ(model().flash().lines().holder(), std::nullopt);
}

// T114 keeps its NVM in the flash's first 8 KB: an image that does not fit
// behind it is refused, one that fits is written behind it, leaving the
// NVM's bytes, and verified from there.
TEST_F(TaviFlashTest, T114WritesImagesBehindItsNvm) {
  hwxsim::TaviConfig config;
  hwxsim::TaviFlashPart part = SerialPart(0x10000, {0x1F, 0x65, 0x10});
  config.flash = part;
  config.nvm = NvmImage(0x40).Checksum();
  HWX_ADAPTER_HANDLE handle = Open(kT114, config);
  UINT32 size = 0;
  ASSERT_EQ(HwxGetFlashSize(handle, &size), HWX_STATUS_SUCCESS);
  std::vector<uint8_t> nvm(0x2000);
  for (uint32_t byte = 0; byte < nvm.size(); ++byte)
    nvm[byte] = model().flash().serial()->Byte(byte);

  std::vector<UINT8> image(0x10000 - 0x2000 + 1);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<UINT8>(i * 7 + 1);
  EXPECT_EQ(HwxWriteFlashImage(handle, image.data(), static_cast<UINT32>(image.size()), nullptr),
            HWX_STATUS_FLASH_IMAGE_BAD);
  image.pop_back();
  ASSERT_EQ(HwxWriteFlashImage(handle, image.data(), static_cast<UINT32>(image.size()), nullptr),
            HWX_STATUS_SUCCESS);
  for (uint32_t byte = 0; byte < nvm.size(); ++byte)
    ASSERT_EQ(model().flash().serial()->Byte(byte), nvm[byte]) << byte;
  for (uint32_t i = 0; i < image.size(); i += 0x777)
    EXPECT_EQ(model().flash().serial()->Byte(0x2000 + i), image[i]) << i;
  UINT32 fail = 0;
  EXPECT_EQ(
      HwxVerifyFlash(handle, 0, image.data(), static_cast<UINT32>(image.size()), &fail, nullptr),
      HWX_STATUS_SUCCESS);
}

}  // namespace
}  // namespace taviflashtest
