// Switch-host NVM updates on machines loaded from machine files, with the
// flash faults a machine file sets: the switch's agent taking the SPI lock
// once the adapter has opened, a write-protected part, and power lost after
// a count of flash operations. Each update under the fault answers a
// failure and loses nothing (the flash past the image and the device's own
// serial data stay as they were); a second update on the sound card
// repairs the flash.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brasknvm.h"
#include "cardtest.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxflash.h"
#include "hwxsim/switchhost.h"
#include "module6/brask_flash.h"

namespace brask_machine_files {
namespace {

struct FaultCase {
  const char* name;
  const char* flash;     // the flash setting's members after "nvm"
  const char* settings;  // further settings
  const char* faults;
  // What makes the card sound again before the second update.
  enum class Mend { kNothing, kPowerOn, kUnprotect } mend;
};

std::string Machine(const FaultCase& c) {
  return std::string(R"({ "cards": [ { "name": "sw0", "model": "switch-host", "location": "0000:06:00",
      "settings": { "flash": { "nvm": { "seed": 1 })") +
         c.flash + "}" + c.settings + R"( }, "faults": [ )" + c.faults + " ] } ] }";
}

class BraskMachineFile : public cardtest::MachineFileTest {
 protected:
  HWX_ADAPTER_HANDLE OpenSwitchHost() {
    HWX_DEVICE_LOCATION location{};
    location.Pci.Bus = 6;
    HWX_ADAPTER_HANDLE handle = nullptr;
    EXPECT_EQ(HwxInitializeAdapter(location, nullptr, &handle, platformtest::kToolFlags),
              HWX_STATUS_SUCCESS);
    return handle;
  }
  hwxsim::SwitchHostModel& Model() {
    return loaded().FindCard("sw0")->model<hwxsim::SwitchHostModel>();
  }
  std::vector<uint8_t> FlashBytes() {
    const auto bytes = Model().spi().bytes();
    return {bytes.begin(), bytes.end()};
  }
};

// The device's serial data (bytes 8-79 and 92-123 of the serial module)
// and everything past the image.
void ExpectKept(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after,
                size_t imageEnd) {
  const brasknvm::Layout layout;
  for (const auto& [from, to] : {std::pair<size_t, size_t>{8, 80}, {92, 124}})
    EXPECT_TRUE(std::equal(before.begin() + layout.serial + from, before.begin() + layout.serial + to,
                           after.begin() + layout.serial + from))
        << "serial data " << from;
  EXPECT_TRUE(std::equal(before.begin() + imageEnd, before.end(), after.begin() + imageEnd))
      << "past the image";
}

TEST_F(BraskMachineFile, AnUpdateUnderAFlashFaultFailsKeepsTheDevicesDataAndASecondRepairs) {
  const std::vector<FaultCase> cases = {
      {"lock taken after the opening", "",
       R"(, "spi_lock_agent": { "after_releases": 1, "hold_nanoseconds": 10000000000 })", "",
       FaultCase::Mend::kNothing},
      {"write protected", R"(, "write_protected": true)", "", "", FaultCase::Mend::kUnprotect},
      {"power lost", "", "", R"({ "fault": "flash_power_loss", "operations": 60 })",
       FaultCase::Mend::kPowerOn},
  };
  brasknvm::Layout imageLayout;
  imageLayout.seed = 2;
  imageLayout.macs = {{0x02, 0x1F, 0x3A, 0x00, 0x7B, 0x99}};
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    Load(Machine(c), "fault.json");
    HWX_ADAPTER_HANDLE handle = OpenSwitchHost();
    ASSERT_NE(handle, nullptr);
    const std::vector<uint8_t> before = FlashBytes();
    std::vector<uint8_t> image = brasknvm::Image(imageLayout);
    const auto size = static_cast<UINT32>(image.size());
    EXPECT_NE(HwxWriteSharedFlashImageEx(handle, image.data(), size, 0, nullptr), HWX_STATUS_SUCCESS);
    ExpectKept(before, FlashBytes(), image.size());
    switch (c.mend) {
      case FaultCase::Mend::kNothing:
        break;
      case FaultCase::Mend::kPowerOn:
        HwxReleaseAdapter(handle);
        loaded().FindCard("sw0")->SetPowered(true);
        handle = OpenSwitchHost();
        ASSERT_NE(handle, nullptr);
        break;
      case FaultCase::Mend::kUnprotect:
        ASSERT_EQ(HwxAcquireFlashOwnership(handle, TRUE), HWX_STATUS_SUCCESS);
        ASSERT_EQ(_HwxBraskEnableSpiController(handle), HWX_STATUS_SUCCESS);
        ASSERT_EQ(_HwxBraskWriteStatusRegister(handle, TRUE), HWX_STATUS_SUCCESS);
        ASSERT_EQ(HwxReleaseFlashOwnership(handle), HWX_STATUS_SUCCESS);
        break;
    }
    image = brasknvm::Image(imageLayout);
    EXPECT_EQ(HwxWriteSharedFlashImageEx(handle, image.data(), size, 0, nullptr), HWX_STATUS_SUCCESS);
    EXPECT_EQ(_HwxBraskValidateNvmChecksums(handle), HWX_STATUS_SUCCESS);
    ExpectKept(before, FlashBytes(), image.size());
    EXPECT_TRUE(std::equal(image.begin() + imageLayout.bankA, image.begin() + imageLayout.bankB,
                           FlashBytes().begin() + imageLayout.bankA))
        << "the image's bank A";
  }
}

}  // namespace
}  // namespace brask_machine_files
