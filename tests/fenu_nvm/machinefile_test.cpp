// A 100G card from a machine file whose firmware confirms shadow-RAM
// updates it does not write: an image write answers a failure, commits
// nothing and leaves every word (the MAC tables' among them) as it was; once
// the firmware writes again, a second image write repairs.
#include <gtest/gtest.h>

#include <numeric>
#include <optional>
#include <vector>

#include "cardtest.h"
#include "fenumaclayout.h"
#include "fenutest.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdeviceapi.h"
#include "hwxsim/fpga100g.h"

namespace fenu_machine_file {
namespace {

constexpr char kMachine[] = R"({
  "cards": [ { "name": "nic", "model": "fpga-100g", "location": "0000:07:00",
               "faults": [ { "fault": "update_unwritten", "hold_nanoseconds": 5000000000 } ] } ],
  "kernel_driver": { "state": "loaded" }
})";

class FenuMachineFile : public cardtest::MachineFileTest {};

TEST_F(FenuMachineFile, AnUpdateTheFirmwareConfirmsButDoesNotWriteFailsAndASecondRepairs) {
  Load(kMachine, "unwritten.json", {0, 0, 0});
  auto& model = loaded().FindCard("nic")->model<hwxsim::Fpga100gModel>();
  std::vector<uint16_t>& ram = model.shadowRam();
  fenumaclayout::Lay(ram, fenumaclayout::kCard);
  for (UINT32 word = 0; word < 3; ++word)
    ram[fenumaclayout::kCard.san + 1 + word] = static_cast<uint16_t>(0x3000 + word);
  const std::vector<uint16_t> before = ram;
  const std::vector<uint8_t> flash(model.flash().bytes().begin(), model.flash().bytes().end());

  HWX_ADAPTER_HANDLE handle = nullptr;
  ASSERT_EQ(HwxInitializeAdapter(fenutest::Location(), nullptr, &handle, fenutest::kToolFlags),
            HWX_STATUS_SUCCESS);
  const auto words = static_cast<UINT32>(ram.size());
  std::vector<UINT16> image(words);
  std::iota(image.begin(), image.end(), UINT16{1});
  image[0x2F] = 0x100;
  image[0x3E] = 0x300;
  fenumaclayout::Lay(image, fenumaclayout::kImage);
  std::vector<UINT16> written = image;
  EXPECT_EQ(HwxWriteEepromImage(handle, written.data(), words, FALSE, nullptr),
            HWX_STATUS_EEPROM_WRITE_FAILURE);
  EXPECT_EQ(ram, before);
  EXPECT_TRUE(std::equal(flash.begin(), flash.end(), model.flash().bytes().begin()))
      << "nothing committed";

  loaded().clock().Advance(5000000000);
  written = image;
  EXPECT_EQ(HwxWriteEepromImage(handle, written.data(), words, FALSE, nullptr), HWX_STATUS_SUCCESS);
  // The image as written, with the card's SAN address carried over.
  for (UINT32 word = 0; word < 3; ++word)
    EXPECT_EQ(ram[fenumaclayout::kImage.san + 1 + word], 0x3000 + word);
  EXPECT_TRUE(std::equal(ram.begin() + 0x40, ram.end(), written.begin() + 0x40));
  EXPECT_EQ(HwxValidateEepromChecksum(handle), HWX_STATUS_SUCCESS);
}

}  // namespace
}  // namespace fenu_machine_file
