// T315 cards that machine files alone set up: the firmware status that
// decides the flash mode, the firmware's flash and module-update faults and
// the external PHY's flash faults, each shown through the public entry it
// breaks, and the external PHY's flash kept in the state folder between runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cardtest.h"
#include "casenames.h"
#include "flashimage.h"
#include "hwx/hwxflash.h"
#include "hwx/hwxphynvm.h"
#include "module3/merx_flash.h"
#include "platformtest.h"

namespace {

// Held faults last 1,000 s of virtual time, longer than any call gives up
// after.
constexpr uint64_t kFaultHold = 1000000000000;

// A machine file of one "t312" card at 0000:03:00.
std::string OneCard(const std::string& settings, const std::string& faults = "[]") {
  return R"({"cards": [{"name": "nic0", "model": "t312", "location": "0000:03:00", "settings": )" +
         settings + R"(, "faults": )" + faults + "}]}";
}

// The T315's 2 MB flash part, which the firmware keeps from the host, and
// the firmware's valid bit in FWSM: the flash is reached through the
// firmware's commands. Bytes 0x3000-0x3003 are programmed.
const char* const kFirmwareT315 = R"({"device": "0x7350", "fwsm": "0x8000",
    "flash": {"bytes": "0x200000", "jedec": ["0xEF", "0x40", "0x15"], "status": 0,
              "protected": true,
              "image": [{"offset": "0x3000", "bytes": ["0x11", "0x22", "0x33", "0x44"]}]}})";

using T315FileTest = cardtest::MachineFileTest;

// FWSM's valid bit alone decides between a blank part and one the firmware
// runs, for both ports' settings forms.
TEST_F(T315FileTest, TheFilesFirmwareStatusDecidesTheFlashMode) {
  const struct {
    const char* fwsm;
    HWX_FLASH_MODE mode;
  } cases[] = {
      {"", HWX_BLANK_FLASH_MODE},
      {R"(, "fwsm": "0x8000")", HWX_UNPROTECTED_FLASH_MODE},
      {R"(, "fwsm": ["0x8000", 0])", HWX_UNPROTECTED_FLASH_MODE},
      {R"(, "fwsm": [0, "0x8000"])", HWX_BLANK_FLASH_MODE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fwsm);
    Load(OneCard(std::string(R"({"device": "0x7350", "flash": {"status": 0})") + c.fwsm + "}"));
    HWX_ADAPTER_HANDLE handle = Open();
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(HwxGetFlashProgrammingMode(handle), c.mode);
  }
}

// A fault of the file, by the case's name.
struct FileFault {
  std::string name;
  std::string fault;
};

class T315RegionFileTest : public T315FileTest,
                           public ::testing::WithParamInterface<FileFault> {};

// A region write whose bytes do not all land answers the write failure and
// leaves the flash beyond the region's sector alone; once the fault has
// ended, the same write holds.
TEST_P(T315RegionFileTest, ARegionWriteThatDidNotLandFailsAndASecondOneHolds) {
  Load(OneCard(kFirmwareT315, "[" + GetParam().fault + "]"));
  HWX_ADAPTER_HANDLE handle = Open();
  ASSERT_NE(handle, nullptr);
  hwxsim::SpiFlash& flash = *card().flash();
  std::vector<UINT8> data = {0xA0, 0xB1, 0xC2, 0xD3, 0xE4, 0xF5, 0x06, 0x17};
  EXPECT_EQ(HwxWriteFlashRegion(handle, data.data(), 8, 0x3000, nullptr),
            HWX_STATUS_FLASH_WRITE_FAILED);
  EXPECT_EQ(flash.Byte(0x2FFF), 0xFF);
  EXPECT_EQ(flash.Byte(0x4000), 0xFF);

  loaded().clock().Advance(kFaultHold);
  EXPECT_EQ(HwxWriteFlashRegion(handle, data.data(), 8, 0x3000, nullptr), HWX_STATUS_SUCCESS);
  for (UINT32 i = 0; i < data.size(); ++i) EXPECT_EQ(flash.Byte(0x3000 + i), data[i]) << i;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, T315RegionFileTest,
    ::testing::Values(
        FileFault{"EraseChangesNothing",
                        R"({"fault": "flash_erase_fault", "hold_nanoseconds": "1000000000000"})"},
        FileFault{"WritesLandPartly", R"({"fault": "firmware_partial_writes", "bytes": 4,
                            "hold_nanoseconds": "1000000000000"})"}),
    casenames::ByName{});

// A firmware image module update on a card whose layout the files hold:
// the LAN sections at 0x200 and 0x210, the firmware image at 0x60000 (pointer
// word 58) and a free area of 64 KB at 0x80000. The firmware refuses the module, never applies the update, or
// answers its update behaviour as the file's faults say.
class T315ModuleFileTest : public T315FileTest {
 protected:
  static constexpr UINT32 kModuleBytes = 0x10000;

  void LoadWithLayout(const std::string& faults) {
    flashimage::FlashImage layout(flashimage::Generation::kT315, 0x200000);
    layout.Word(0, 9, 0x200)
        .Word(0, 10, 0x210)
        .Module(0, 58, 0x60000, flashimage::Content(kModuleBytes, 0x30))
        .FreeArea(0, 0x80000, kModuleBytes / 0x1000)
        .WithTrailer(0x60000, kModuleBytes, true, {kModuleBytes, 5, 15, 0xA5, 0x7352});
    Write("flash.bin", layout.bytes());
    const std::vector<uint16_t> words = layout.Words(0);
    std::vector<uint8_t> nvm;
    for (const uint16_t word : words) {
      nvm.push_back(static_cast<uint8_t>(word));
      nvm.push_back(static_cast<uint8_t>(word >> 8));
    }
    Write("nvm.bin", nvm);
    Load(OneCard(R"({"device": "0x7350", "fwsm": "0x8000", "nvm": "nvm.bin",
                     "macs": ["00:1b:21:0a:0b:0c", "00:1b:21:0a:0b:0d"],
                     "flash": {"bytes": "0x200000", "jedec": ["0xEF", "0x40", "0x15"],
                               "status": 0, "protected": true, "image": "flash.bin"}})",
                 faults),
         (folder_.path() / "machine.json").string());
  }

  HWX_STATUS UpdateFirmwareImage(HWX_ADAPTER_HANDLE handle) {
    std::vector<UINT8> module = flashimage::Content(0x1000, 0x55);
    return HwxUpdateFlashModule(handle, HWX_FLASH_MODULE_OBK_IMAGE, module.data(), 0x1000);
  }

 private:
  void Write(const char* name, const std::vector<uint8_t>& bytes) {
    std::ofstream(folder_.path() / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }

  platformtest::ScopedWorkingDirectory folder_;
};

TEST_F(T315ModuleFileTest, TheFilesFirmwareFaultsReachTheModuleUpdate) {
  const struct {
    const char* faults;
    HWX_STATUS status;
  } cases[] = {
      {"[]", HWX_STATUS_SUCCESS},
      {R"([{"fault": "firmware_refused_authentication", "module": 1}])",
       HWX_STATUS_FLASH_IMAGE_AUTHENTICATION_FAILED},
      {R"([{"fault": "firmware_apply_delay"}])", HWX_STATUS_FIRMWARE_AUTHENTICATION_TIMEOUT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.faults);
    LoadWithLayout(c.faults);
    HWX_ADAPTER_HANDLE handle = Open();
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(UpdateFirmwareImage(handle), c.status);
  }
}

TEST_F(T315ModuleFileTest, TheUpdateBehaviourIsTheFilesByte) {
  LoadWithLayout(R"([{"fault": "firmware_update_behavior", "byte": 3}])");
  HWX_ADAPTER_HANDLE handle = Open();
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(_HwxT315GetNvmUpdateBehavior(handle), 3);
}

// The 10G copper board's external PHY and its flash.
const char* const kExternalPhyBoard = R"({"device": "0x7364"})";

class T315PhyFlashFileTest : public T315FileTest,
                             public ::testing::WithParamInterface<FileFault> {};

// A busy NVR interface or flash part makes an image write answer a failure.
// (The image write reads nothing back: a program or erase that changes
// nothing is the caller's to find.)
TEST_P(T315PhyFlashFileTest, APhyFlashFaultOfTheFileFailsTheImageWrite) {
  Load(OneCard(kExternalPhyBoard, "[" + GetParam().fault + "]"));
  HWX_ADAPTER_HANDLE handle = Open();
  ASSERT_NE(handle, nullptr);
  std::vector<UINT8> image(0x100);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<UINT8>(i * 3);
  EXPECT_NE(HwxWritePhyFlashImage(handle, image.data(), 0x100, TRUE, nullptr),
            HWX_STATUS_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, T315PhyFlashFileTest,
    ::testing::Values(
        FileFault{"NvrBusy", R"({"fault": "phy_nvr_busy", "port": 0})"},
        FileFault{"FlashBusy", R"({"fault": "phy_flash_busy_stuck", "port": 0})"}),
    casenames::ByName{});

// What a first run writes into the PHY's flash, a second run of the same
// machine file finds in the state folder.
TEST_F(T315FileTest, APhyFlashWriteSurvivesIntoTheNextRun) {
  platformtest::ScopedWorkingDirectory folder;
  for (const bool first : {true, false}) {
    Load(OneCard(kExternalPhyBoard));
    if (first) {
      loaded().KeepState(folder.path());
    } else {
      loaded().LoadState(folder.path());
    }
    HWX_ADAPTER_HANDLE handle = Open();
    ASSERT_NE(handle, nullptr);
    if (first) {
      EXPECT_EQ(HwxWritePhyFlash8(handle, 0x1234, 0x5A), HWX_STATUS_SUCCESS);
      continue;
    }
    UINT8 value = 0;
    EXPECT_EQ(HwxReadPhyFlash8(handle, 0x1234, &value), HWX_STATUS_SUCCESS);
    EXPECT_EQ(value, 0x5A);
  }
  EXPECT_TRUE(folder.Exists("nic0.phy0.flash.bin"));
}

}  // namespace
