// The T315's flash through its firmware's host interface, on a simulated
// T315 whose firmware keeps the part (protected mode): reads and writes in
// 1,024-byte commands, region erase in 3- and 1-sector commands, the region
// write, module activation with the reset counter, the update behaviour, and
// flash ownership around every command.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "flashtest.h"
#include "hwx/hwxflash.h"
#include "module3/merx_flash.h"
#include "module3/merx_hostif.h"

namespace {

using namespace merxflash;
using hwxsim::T312Firmware;

constexpr UINT32 kFlashBytes = 0x200000;
constexpr UINT32 kSector = 0x1000;

std::vector<UINT32> progress;
void Progress(UINT32 percentage) { progress.push_back(percentage); }

// Flash bytes that differ from their neighbours: byte i holds i * 7 + i / 256.
std::vector<uint8_t> FlashPattern(size_t bytes) {
  std::vector<uint8_t> pattern(bytes);
  for (size_t i = 0; i < bytes; ++i) pattern[i] = static_cast<uint8_t>(i * 7 + i / 256);
  return pattern;
}

class MerxHostIfFlashTest : public MerxFlashTest {
 protected:
  void SetUp() override {
    hwxsim::T312Config config;
    config.device = kT315Device;
    config.flashProtected = true;
    config.manageability.fwsm = 0x8000;
    config.flash = PartWithJedec(kFlashBytes, {0xEF, 0x40, 0x15});
    config.flash->status = 0;  // the firmware's part: not write-protected
    config.flashImage = FlashPattern(0x10000);
    Build(config);
    Open();
    firmware().ClearCommands();
    progress.clear();
  }

  T312Firmware& firmware() { return *model_->firmware(); }

  // The flash commands the firmware received, by code.
  std::vector<T312Firmware::Command> Commands(uint8_t code) {
    std::vector<T312Firmware::Command> found;
    for (const T312Firmware::Command& command : firmware().commands())
      if (command.request[0] == code) found.push_back(command);
    return found;
  }
  static UINT32 Address(const T312Firmware::Command& command) {
    const std::vector<uint8_t>& r = command.request;
    return UINT32{r[4]} << 24 | UINT32{r[5]} << 16 | UINT32{r[6]} << 8 | r[7];
  }
  static UINT32 Length(const T312Firmware::Command& command) {
    return UINT32{command.request[8]} << 8 | command.request[9];
  }
  static UINT32 BufferLength(const T312Firmware::Command& command) {
    return UINT32{command.request[1]} << 8 | command.request[2];
  }
  std::vector<uint8_t> FlashBytes(UINT32 offset, UINT32 count) {
    const auto bytes = flash().bytes().subspan(offset, count);
    return {bytes.begin(), bytes.end()};
  }
  // Flash ownership (SW_FW_SYNC bit 0x1) is free again.
  bool OwnershipFree() {
    return (model_->registers(0).Peek(kSwFwSync) & 0x1) == 0 && !info().FlashWriteOwnership &&
           !info().FlashReadOwnership;
  }
};

TEST_F(MerxHostIfFlashTest, TheOverrideInstallsTheHostInterfaceFunctions) {
  const HWX_NDI_FUNCTION_TABLE& table = handle_->NdiFunctions;
  EXPECT_EQ(table.HwxFuncReadFlash8, _HwxMerxHostIfReadFlash8);
  EXPECT_EQ(table.HwxFuncWriteFlash16, _HwxMerxHostIfWriteFlash16);
  EXPECT_EQ(table.HwxFuncEraseFlashRegion, _HwxMerxHostIfEraseFlashRegion);
  EXPECT_EQ(table.HwxFuncWriteFlashRegion, _HwxMerxHostIfWriteFlashRegion);
  EXPECT_EQ(table.HwxFuncReadFlashImage, _HwxMerxHostIfReadFlashImage);
  EXPECT_EQ(info().UsableFlashSize, kFlashBytes);
}

// Reads: whole dwords only, inside the part; 1,024 bytes a command with the
// progress of what was read before each.
TEST_F(MerxHostIfFlashTest, ReadsGoInCommandsOf1024Bytes) {
  std::vector<uint8_t> buffer(2048);
  EXPECT_EQ(_HwxMerxHostIfReadFlashData(handle_, 0, 6, buffer.data(), Progress),
            HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(_HwxMerxHostIfReadFlashData(handle_, kFlashBytes - 4, 8, buffer.data(), Progress),
            HWX_STATUS_INVALID_PARAMETER);
  EXPECT_TRUE(Commands(0x30).empty());

  EXPECT_EQ(_HwxMerxHostIfReadFlashData(handle_, 0x100, 2048, buffer.data(), Progress),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(buffer, FlashBytes(0x100, 2048));
  EXPECT_EQ(progress, (std::vector<UINT32>{0, 50}));
  const auto reads = Commands(0x30);
  ASSERT_EQ(reads.size(), 2u);
  EXPECT_EQ(Address(reads[0]), 0x100u);
  EXPECT_EQ(Address(reads[1]), 0x500u);
  EXPECT_EQ(Length(reads[1]), 1024u);
  EXPECT_EQ(BufferLength(reads[0]), 6u);
  EXPECT_TRUE(reads[0].hostHeldFlash) << "read under flash ownership";
  EXPECT_TRUE(OwnershipFree());

  UINT32 dword = 0;
  UINT16 word = 0;
  UINT8 byte = 0;
  EXPECT_EQ(HwxReadFlash32(handle_, 0x21, &dword), HWX_STATUS_SUCCESS);
  EXPECT_EQ(HwxReadFlash16(handle_, 0x21, &word), HWX_STATUS_SUCCESS);
  EXPECT_EQ(HwxReadFlash8(handle_, 0x21, &byte), HWX_STATUS_SUCCESS);
  UINT32 expected = 0;
  std::memcpy(&expected, FlashBytes(0x21, 4).data(), 4);
  EXPECT_EQ(dword, expected);
  EXPECT_EQ(word, static_cast<UINT16>(expected));
  EXPECT_EQ(byte, static_cast<UINT8>(expected));
}

TEST_F(MerxHostIfFlashTest, TheImageReadNeedsRoomForTheWholePart) {
  UINT32 size = 16;
  std::vector<uint8_t> small(size);
  EXPECT_EQ(_HwxMerxHostIfReadFlashImage(handle_, small.data(), &size, nullptr),
            HWX_STATUS_NOT_ENOUGH_SPACE);
  EXPECT_EQ(size, kFlashBytes);
  std::vector<uint8_t> whole(kFlashBytes);
  EXPECT_EQ(_HwxMerxHostIfReadFlashImage(handle_, whole.data(), &size, nullptr),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(whole, FlashBytes(0, kFlashBytes));
  EXPECT_EQ(Commands(0x30).size(), kFlashBytes / 1024);
}

// Words of 1, 2 and 4 bytes land at their offset, least significant byte
// first, and read back; the command carries exactly their bytes.
struct WordCase {
  std::string name;
  std::function<HWX_STATUS(HWX_ADAPTER_HANDLE, UINT32)> write;
  UINT32 bytes;
  std::vector<uint8_t> landed;
};

class MerxHostIfWordTest : public MerxHostIfFlashTest,
                           public testing::WithParamInterface<WordCase> {};

TEST_P(MerxHostIfWordTest, AWordWritesItsBytesAndReadsBack) {
  const WordCase& c = GetParam();
  const UINT32 offset = 0x20001;  // erased, and not on a dword
  EXPECT_EQ(c.write(handle_, offset), HWX_STATUS_SUCCESS);
  std::vector<uint8_t> expected = c.landed;
  expected.push_back(0xFF);
  EXPECT_EQ(FlashBytes(offset, c.bytes + 1), expected) << "nothing past the word";
  const auto writes = Commands(0x32);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(BufferLength(writes[0]), c.bytes + 8);
  EXPECT_EQ(Length(writes[0]), c.bytes);
  EXPECT_EQ(Address(writes[0]), offset);
  EXPECT_TRUE(writes[0].hostHeldFlash);
  EXPECT_TRUE(OwnershipFree());
  UINT8 byte = 0;
  EXPECT_EQ(HwxReadFlash8(handle_, offset, &byte), HWX_STATUS_SUCCESS);
  EXPECT_EQ(byte, c.landed[0]);
}

INSTANTIATE_TEST_SUITE_P(
    Widths, MerxHostIfWordTest,
    testing::Values(
        WordCase{"byte",
                 [](HWX_ADAPTER_HANDLE h, UINT32 o) { return HwxWriteFlash8(h, o, 0x5A); },
                 1,
                 {0x5A}},
        WordCase{"word",
                 [](HWX_ADAPTER_HANDLE h, UINT32 o) { return HwxWriteFlash16(h, o, 0x1234); },
                 2,
                 {0x34, 0x12}},
        WordCase{"dword",
                 [](HWX_ADAPTER_HANDLE h, UINT32 o) { return HwxWriteFlash32(h, o, 0xA1B2C3D4); },
                 4,
                 {0xD4, 0xC3, 0xB2, 0xA1}}),
    [](const auto& info) { return info.param.name; });

// 16 KB at 0: one 3-sector command and one 1-sector command, 10 ms apart;
// a region that ends inside a sector takes that sector too.
TEST_F(MerxHostIfFlashTest, RegionEraseGoesByThreeSectorsWhileThreeRemain) {
  EXPECT_EQ(HwxEraseFlashRegion(handle_, 0, 0x4000), HWX_STATUS_SUCCESS);
  const auto erases = Commands(0x35);
  ASSERT_EQ(erases.size(), 2u);
  EXPECT_EQ(Address(erases[0]), 0u);
  EXPECT_EQ(erases[0].request[8], 3);
  EXPECT_EQ(Address(erases[1]), 0x3000u);
  EXPECT_EQ(erases[1].request[8], 1);
  EXPECT_EQ(FlashBytes(0, 0x4000), std::vector<uint8_t>(0x4000, 0xFF));
  const std::vector<uint8_t> pattern = FlashPattern(0x4010);
  EXPECT_EQ(FlashBytes(0x4000, 16), std::vector<uint8_t>(pattern.begin() + 0x4000, pattern.end()));
  for (const hwxsim::Operation& erase : Log("firmware-flash")) EXPECT_EQ(erase.value, 1u);
  EXPECT_TRUE(OwnershipFree());

  firmware().ClearCommands();
  EXPECT_EQ(HwxEraseFlashRegion(handle_, 0x5FFF, 2), HWX_STATUS_SUCCESS);
  const auto straddling = Commands(0x35);
  ASSERT_EQ(straddling.size(), 2u);
  EXPECT_EQ(Address(straddling[0]), 0x5000u);
  EXPECT_EQ(Address(straddling[1]), 0x6000u);

  EXPECT_EQ(HwxEraseFlashRegion(handle_, kFlashBytes - kSector, kSector + 1),
            HWX_STATUS_INVALID_PARAMETER);
}

// The region write erases what it covers and programs exactly the caller's
// bytes.
TEST_F(MerxHostIfFlashTest, ARegionWriteReadsBackExactly) {
  std::vector<uint8_t> data = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(HwxWriteFlashRegion(handle_, data.data(), 6, 0x3002, Progress), HWX_STATUS_SUCCESS);
  EXPECT_EQ(FlashBytes(0x3002, 6), data);
  EXPECT_EQ(FlashBytes(0x3000, 2), (std::vector<uint8_t>{0xFF, 0xFF}));
  EXPECT_EQ(FlashBytes(0x3008, 1), (std::vector<uint8_t>{0xFF}));
  EXPECT_EQ(progress, (std::vector<UINT32>{100}));
  const auto writes = Commands(0x32);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(Length(writes[0]), 6u);

  EXPECT_EQ(HwxWriteFlashRegion(handle_, data.data(), 6, kFlashBytes - 4, nullptr),
            HWX_STATUS_FLASH_IMAGE_BAD);
  EXPECT_EQ(HwxWriteFlashRegion(handle_, data.data(), 0, 0, nullptr), HWX_STATUS_FLASH_IMAGE_BAD);
}

// Erases that change nothing: the region write reads back what it wrote, in
// the write's chunks, and answers the write failure; nothing outside the
// region changes, and a second write holds once erases work again.
TEST_F(MerxHostIfFlashTest, ARegionWriteOverAnEraseThatChangedNothingFails) {
  const UINT32 offset = 0x3000;
  const UINT32 size = 0x1802;  // six full commands and two bytes
  std::vector<uint8_t> data(size);
  for (UINT32 i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(~FlashPattern(0x10000)[offset + i]);
  const std::vector<uint8_t> before = FlashBytes(0, kFlashBytes);
  HwxEnableDebugPrint(kFlashMask);
  flash().FailErases(true);
  EXPECT_EQ(HwxWriteFlashRegion(handle_, data.data(), size, offset, nullptr),
            HWX_STATUS_FLASH_WRITE_FAILED);
  const std::vector<uint8_t> after = FlashBytes(0, kFlashBytes);
  EXPECT_TRUE(std::equal(after.begin(), after.begin() + offset, before.begin()));
  EXPECT_TRUE(std::equal(after.begin() + offset + size, after.end(), before.begin() + offset + size));
  EXPECT_NE(DriverLog().find("_HwxWriteFlashVerifiedImage: Flash write failed for offset 0x3000\n"),
            std::string::npos);
  std::vector<UINT32> written;
  std::vector<UINT32> read;
  for (const T312Firmware::Command& c : Commands(0x32)) written.push_back(Address(c));
  for (const T312Firmware::Command& c : Commands(0x30)) read.push_back(Address(c));
  EXPECT_EQ(read, (std::vector<UINT32>{offset}));
  EXPECT_EQ(written.size(), 7u);
  EXPECT_TRUE(OwnershipFree());

  flash().FailErases(false);
  firmware().ClearCommands();
  EXPECT_EQ(HwxWriteFlashRegion(handle_, data.data(), size, offset, nullptr), HWX_STATUS_SUCCESS);
  EXPECT_EQ(FlashBytes(offset, size), data);
  written.clear();
  read.clear();
  for (const T312Firmware::Command& c : Commands(0x32)) written.push_back(Address(c));
  for (const T312Firmware::Command& c : Commands(0x30)) read.push_back(Address(c));
  written.pop_back();  // the last two bytes are read back on their own
  EXPECT_EQ(std::vector<UINT32>(read.begin(), read.begin() + 6), written);
}

// The 8- and 16-bit reads reach the flash's last bytes; a read past it is
// refused.
TEST_F(MerxHostIfFlashTest, NarrowReadsReachTheLastBytes) {
  ASSERT_EQ(HwxWriteFlash32(handle_, kFlashBytes - 4, 0xA1B2C3D4), HWX_STATUS_SUCCESS);
  UINT8 byte = 0;
  UINT16 word = 0;
  EXPECT_EQ(HwxReadFlash8(handle_, kFlashBytes - 1, &byte), HWX_STATUS_SUCCESS);
  EXPECT_EQ(byte, 0xA1);
  EXPECT_EQ(HwxReadFlash8(handle_, kFlashBytes - 3, &byte), HWX_STATUS_SUCCESS);
  EXPECT_EQ(byte, 0xC3);
  EXPECT_EQ(HwxReadFlash16(handle_, kFlashBytes - 2, &word), HWX_STATUS_SUCCESS);
  EXPECT_EQ(word, 0xA1B2);
  EXPECT_EQ(HwxReadFlash16(handle_, kFlashBytes - 3, &word), HWX_STATUS_SUCCESS);
  EXPECT_EQ(word, 0xB2C3);
  EXPECT_EQ(HwxReadFlash16(handle_, kFlashBytes - 1, &word), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(HwxReadFlash8(handle_, kFlashBytes, &byte), HWX_STATUS_INVALID_PARAMETER);
}

// Writes go 1,024 bytes a command with the share not yet written; a
// command the firmware fails ends the write and gives ownership back.
TEST_F(MerxHostIfFlashTest, WritesGoInCommandsOf1024BytesAndStopAtAFailure) {
  const std::vector<uint8_t> data = FlashPattern(2050);
  ASSERT_EQ(HwxEraseFlashRegion(handle_, 0x10000, 0x1000), HWX_STATUS_SUCCESS);
  EXPECT_EQ(_HwxMerxHostIfWriteFlashData(handle_, 0x10000, 2050, data.data(), Progress),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(FlashBytes(0x10000, 2050), data);
  EXPECT_EQ(progress, (std::vector<UINT32>{100, 50, 0}));
  const auto writes = Commands(0x32);
  ASSERT_EQ(writes.size(), 3u);
  EXPECT_EQ(Length(writes[2]), 2u);
  EXPECT_EQ(Address(writes[2]), 0x10800u);

  firmware().ForceStatus(0x32, 0);
  EXPECT_EQ(_HwxMerxHostIfWriteFlashData(handle_, 0x11000, 8, data.data(), nullptr),
            HWX_STATUS_FLASH_WRITE_FAILED);
  EXPECT_TRUE(OwnershipFree());
  firmware().WithholdStatus();
  std::vector<uint8_t> buffer(8);
  EXPECT_EQ(_HwxMerxHostIfReadFlashData(handle_, 0, 8, buffer.data(), nullptr),
            HWX_STATUS_FLASH_READ_FAILED);
  EXPECT_EQ(HwxEraseFlashRegion(handle_, 0, kSector), HWX_STATUS_FLASH_WRITE_FAILED);
  EXPECT_TRUE(OwnershipFree());
}

// A caller that holds ownership keeps it: the commands run under it and
// nothing is given back.
TEST_F(MerxHostIfFlashTest, HeldOwnershipIsNeitherTakenNorGivenBack) {
  ASSERT_EQ(HwxAcquireFlashOwnership(handle_, TRUE), HWX_STATUS_SUCCESS);
  std::vector<uint8_t> buffer(8);
  EXPECT_EQ(_HwxMerxHostIfReadFlashData(handle_, 0, 8, buffer.data(), nullptr), HWX_STATUS_SUCCESS);
  EXPECT_EQ(HwxEraseFlashRegion(handle_, 0, kSector), HWX_STATUS_SUCCESS);
  EXPECT_TRUE(info().FlashWriteOwnership);
  EXPECT_NE(model_->registers(0).Peek(kSwFwSync) & 0x1, 0u);
  ASSERT_EQ(HwxReleaseFlashOwnership(handle_), HWX_STATUS_SUCCESS);
  for (const T312Firmware::Command& command : firmware().commands())
    if (command.request[0] != 0x37) {
      EXPECT_TRUE(command.hostHeldFlash);
    }
}

// Ownership that cannot be taken ends the operation with its status before
// any command.
TEST_F(MerxHostIfFlashTest, RefusedOwnershipSendsNothing) {
  model_->HoldSemaphore(kSwFwSync, kRegsmp, kForever);
  std::vector<uint8_t> buffer(8);
  EXPECT_EQ(_HwxMerxHostIfReadFlashData(handle_, 0, 8, buffer.data(), nullptr), HWX_STATUS_TIMEOUT);
  EXPECT_EQ(HwxEraseFlashRegion(handle_, 0, kSector), HWX_STATUS_TIMEOUT);
  EXPECT_EQ(_HwxMerxHostIfFlashModuleUpdate(handle_, HWX_FLASH_MODULE_PHY_FW), HWX_STATUS_TIMEOUT);
  EXPECT_TRUE(firmware().commands().empty());
}

TEST_F(MerxHostIfFlashTest, ModuleIdsFollowTheTable) {
  EXPECT_EQ(_HwxT315GetModuleId(HWX_FLASH_MODULE_SHADOW_RAM), 0xFF);
  EXPECT_EQ(_HwxT315GetModuleId(HWX_FLASH_MODULE_OPTION_ROM), 0xFE);
  EXPECT_EQ(_HwxT315GetModuleId(HWX_FLASH_MODULE_PHY_FW), 5);
  EXPECT_EQ(_HwxT315GetModuleId(HWX_FLASH_MODULE_OBK_IMAGE), 1);
  EXPECT_EQ(_HwxT315GetModuleId(HWX_FLASH_MODULE_PHY_CONFIG), 4);
  EXPECT_EQ(_HwxT315GetModuleId(HWX_FLASH_MODULE_MNG), 0);
}

// Activating the firmware image waits for the firmware's reset counter: up
// to 200 polls 1 ms apart, then a second once it moved.
struct ActivationCase {
  std::string name;
  std::function<void(T312Firmware&)> knob;
  HWX_FLASH_MODULES module;
  HWX_STATUS status;
  uint64_t minimumMs;
  uint64_t maximumMs;
  bool applied;
};

class MerxHostIfActivationTest : public MerxHostIfFlashTest,
                                 public testing::WithParamInterface<ActivationCase> {};

TEST_P(MerxHostIfActivationTest, ActivationWaitsForTheResetCounter) {
  const ActivationCase& c = GetParam();
  // A free area of one 4 KB sector at 0x30000, a firmware image at 0x40000
  // and PHY firmware at 0x50000, placed by their shadow-RAM words.
  for (const auto& [word, value] : {std::pair{58, 0x8040}, {4, 0x8050}, {64, 0x8030}, {65, 1}})
    ASSERT_EQ(HwxWriteEeprom16(handle_, word, static_cast<UINT16>(value)), HWX_STATUS_SUCCESS);
  if (c.knob) c.knob(firmware());
  const uint64_t start = machine_.clock().Now();
  EXPECT_EQ(_HwxMerxHostIfFlashModuleUpdate(handle_, c.module), c.status);
  const uint64_t elapsedMs = (machine_.clock().Now() - start) / 1000000;
  EXPECT_GE(elapsedMs, c.minimumMs);
  EXPECT_LE(elapsedMs, c.maximumMs);
  EXPECT_EQ(Commands(0x38).size(), c.applied ? 1u : 0u);
  EXPECT_TRUE(OwnershipFree());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MerxHostIfActivationTest,
    testing::Values(ActivationCase{"firmwareimage", nullptr, HWX_FLASH_MODULE_OBK_IMAGE,
                                   HWX_STATUS_SUCCESS, 1000, 1300, true},
                    ActivationCase{"countermovesnot",
                                   [](T312Firmware& f) { f.DelayResetCounter(std::nullopt); },
                                   HWX_FLASH_MODULE_OBK_IMAGE,
                                   HWX_STATUS_FIRMWARE_AUTHENTICATION_TIMEOUT, 190, 400, true},
                    ActivationCase{"otheronenoapply", nullptr, HWX_FLASH_MODULE_PHY_FW,
                                   HWX_STATUS_SUCCESS, 0, 100, false},
                    ActivationCase{"refused",
                                   [](T312Firmware& f) { f.RefuseAuthentication(1, true); },
                                   HWX_FLASH_MODULE_OBK_IMAGE,
                                   HWX_STATUS_FLASH_IMAGE_AUTHENTICATION_FAILED, 0, 100, false}),
    [](const auto& info) { return info.param.name; });

TEST_F(MerxHostIfFlashTest, TheUpdateBehaviourIsTheFirmwaresByte) {
  EXPECT_EQ(_HwxT315GetNvmUpdateBehavior(handle_), 1);
  firmware().SetUpdateBehavior(3);
  EXPECT_EQ(_HwxT315GetNvmUpdateBehavior(handle_), 3);
  HwxEnableDebugPrint(kFlashMask);
  firmware().ForceStatus(0x39, 0x20);
  EXPECT_EQ(_HwxT315GetNvmUpdateBehavior(handle_), 1);
  EXPECT_THAT(Messages(kFlashMask), testing::HasSubstr("Unable to read Update Behavior 0x20\n"));
}

}  // namespace
