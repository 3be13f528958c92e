// The 100G MAC addresses: their locations in an image's tables, the
// immediate-field module, reads and writes on the simulated card (the
// shadow RAM and, for port and PCIe-serial addresses, the firmware's NVM
// configuration fields) and carrying the card's addresses into an image.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "fenuimage.h"
#include "fenumaclayout.h"
#include "fenutest.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdeviceapi.h"
#include "module7/fenu_mac_i.h"

namespace fenu_mac {

using Mac = std::array<UINT8, 6>;
using fenumaclayout::kCard;
using fenumaclayout::kImage;
using fenumaclayout::Lay;
using fenumaclayout::Layout;

constexpr UINT32 kWords = 4096;

std::vector<UINT16> Image(const Layout& at) {
  std::vector<UINT16> words(kWords, 0);
  Lay(words, at);
  return words;
}

UINT32 Offset(HWX_MAC_ADDRESS_TYPE kind, UINT32 index, std::vector<UINT16>& image,
              HWX_STATUS* status, UINT32* second = nullptr) {
  UINT32 first = 0;
  *status = _HwxFenuGetMacAddressOffset(nullptr, kind, index, &first, second, image.data(),
                                        static_cast<UINT32>(image.size()));
  return first;
}

TEST(FenuMacLocations, EachKindAndIndexFindsItsWordsInTheImage) {
  std::vector<UINT16> image = Image(kCard);
  const struct {
    HWX_MAC_ADDRESS_TYPE kind;
    UINT32 index;
    HWX_STATUS status;
    UINT32 first;
  } cases[] = {
      {HWX_MAC_ADDRESS_PF, 2, HWX_STATUS_SUCCESS, 0x231},  // 0x10 + 0x218 + 1 + 4 x 2
      {HWX_MAC_ADDRESS_LAN, 7, HWX_STATUS_SUCCESS, 0x229 + 28},
      {HWX_MAC_ADDRESS_PF, 8, HWX_STATUS_INVALID_PARAMETER, 0},
      {HWX_MAC_ADDRESS_SAN, 1, HWX_STATUS_SUCCESS, 0x504},
      {HWX_MAC_ADDRESS_SAN, 8, HWX_STATUS_INVALID_PARAMETER, 0},
      {HWX_MAC_ADDRESS_BMC, 1, HWX_STATUS_SUCCESS, 0x100 + 0x217 + 1 + 3},
      {HWX_MAC_ADDRESS_PORT, 20, HWX_STATUS_SUCCESS, 0x400 + 40},
      {HWX_MAC_ADDRESS_PORT, 21, HWX_STATUS_INVALID_PARAMETER, 0},
      {HWX_MAC_ADDRESS_PCI_SERIAL, 0, HWX_STATUS_SUCCESS, 0x460},
      {HWX_MAC_ADDRESS_PCI_SERIAL, 1, HWX_STATUS_INVALID_PARAMETER, 0},
      {HWX_MAC_ADDRESS_ALT, 0, HWX_STATUS_INVALID_PARAMETER, 0},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(testing::Message() << test.kind << " " << test.index);
    HWX_STATUS status = 0;
    const UINT32 first = Offset(test.kind, test.index, image, &status);
    EXPECT_EQ(status, test.status);
    if (status == HWX_STATUS_SUCCESS) {
      EXPECT_EQ(first, test.first);
    }
  }
  HWX_STATUS status = 0;
  UINT32 second = 0;
  EXPECT_EQ(Offset(HWX_MAC_ADDRESS_PORT, 3, image, &status, &second), 0x406u);
  EXPECT_EQ(second, 0x446u);
  // A table pointer beyond the image is its read failure.
  image[0x28] = 0xFFF0;
  std::vector<UINT16> small(image.begin(), image.begin() + 0x100);
  Offset(HWX_MAC_ADDRESS_LAN, 0, small, &status);
  EXPECT_EQ(status, HWX_STATUS_EEPROM_INDEX_OUT_OF_RANGE);
}

TEST(FenuMacImmediateFields, AFieldIsWrittenAfterItsIdOrReportedMissing) {
  std::vector<UINT16> image = Image(kCard);
  const UINT32 module = kCard.immediate;
  image[module] = 6;  // three pairs: 60, 76, 92
  EXPECT_EQ(_HwxFenuWriteImmediateField(nullptr, 92, 0xBEEF, image.data(), kWords),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(image[module + 6], 0xBEEF);
  EXPECT_EQ(_HwxFenuWriteImmediateField(nullptr, 61, 1, image.data(), kWords),
            HWX_STATUS_NOT_SUPPORTED_IN_CURRENT_MODE);
  // A port address goes to ids 60, 76 and 92 of the module.
  image[module] = 12;
  const Mac mac = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
  ASSERT_EQ(_HwxFenuWriteMacAddressToImmediateField(nullptr, HWX_MAC_ADDRESS_PORT, mac.data(), 0,
                                                    image.data(), kWords),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(image[module + 2], 0x2211);
  EXPECT_EQ(image[module + 4], 0x4433);
  EXPECT_EQ(image[module + 6], 0x6655);
  for (const UINT16 none : {UINT16{0xFFFF}, UINT16{0x7FFF}}) {
    image[0x4E] = none;
    EXPECT_EQ(_HwxFenuWriteImmediateField(nullptr, 60, 1, image.data(), kWords),
              HWX_STATUS_NOT_SUPPORTED_IN_CURRENT_MODE);
  }
}

class FenuMacTest : public fenutest::FenuTest {
 protected:
  // A card with PFs 0 and 3; function 1 (PF 3) opened.
  HWX_ADAPTER_HANDLE OpenPf3() {
    Build({.pfs = {0, 3}});
    Lay(model_->shadowRam(), kCard);
    return Open(fenutest::kToolFlags, 1);
  }
  std::vector<UINT16>& Ram() { return model_->shadowRam(); }
  // The NVM-configuration commands' field ids since the card opened: a
  // write's in its buffer, a read's in P+4.
  std::vector<UINT32> ConfigIds(uint16_t opcode) const {
    std::vector<UINT32> ids;
    for (const auto& command : model_->adminQueue(1).commands()) {
      if (command.descriptor.opcode() != opcode) continue;
      ids.push_back(opcode == 0x0705 ? command.buffer.at(0) | command.buffer.at(1) << 8
                                     : command.descriptor.Param(4, 2));
    }
    return ids;
  }
};

TEST_F(FenuMacTest, APfsAddressIsWrittenWhereItIsReadFrom) {
  HWX_ADAPTER_HANDLE handle = OpenPf3();
  ASSERT_NE(handle, nullptr);
  Mac mac = {0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0x03};
  ASSERT_EQ(HwxWriteMacAddressToEeprom(handle, HWX_MAC_ADDRESS_PF, mac.data()),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(Ram()[0x231 + 4], 0xAA02);  // index 3
  EXPECT_EQ(Ram()[0x231 + 6], 0x03DD);
  Mac back = {};
  ASSERT_EQ(HwxReadMacAddressFromEeprom(handle, HWX_MAC_ADDRESS_PF, back.data()),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(back, mac);
  ASSERT_EQ(HwxReadMacAddressFromEepromByIndex(handle, HWX_MAC_ADDRESS_SAN, back.data(), 8),
            HWX_STATUS_INVALID_PARAMETER);
}

// In blank mode the words come from the flash's valid shadow-RAM bank (here
// the second: the first is erased), not from the shadow RAM.
TEST_F(FenuMacTest, InBlankModeAddressesAreReadFromTheFlashsValidBank) {
  std::vector<UINT16> bank(kWords, 0);
  Lay(bank, kCard);
  bank[0] = 0x0040;  // the bank's control word: valid
  const Mac mac = {0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0x03};
  for (UINT32 word = 0; word < 3; ++word)
    bank[0x231 + 4 + word] = static_cast<UINT16>(mac[2 * word] | mac[2 * word + 1] << 8);
  fenuimage::Image flash(2 * fenuimage::kBankBytes);
  flash.Words(1, bank);
  Build({.pfs = {0, 3}, .blank = true, .flashImage = flash.bytes()});
  std::fill(Ram().begin(), Ram().end(), UINT16{0});
  HWX_ADAPTER_HANDLE handle = Open(fenutest::kToolFlags, 1);
  ASSERT_NE(handle, nullptr);
  Mac back = {};
  ASSERT_EQ(HwxReadMacAddressFromEeprom(handle, HWX_MAC_ADDRESS_PF, back.data()),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(back, mac);
}

TEST_F(FenuMacTest, PortAndSerialAddressesGoThroughTheFirmwaresFields) {
  HWX_ADAPTER_HANDLE handle = OpenPf3();
  ASSERT_NE(handle, nullptr);
  const Mac mac = {0x02, 0x7C, 0x01, 0x02, 0x03, 0x04};
  Mac sent = mac;
  ASSERT_EQ(HwxWriteMacAddressToEepromByIndex(handle, HWX_MAC_ADDRESS_PORT, sent.data(), 5),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(ConfigIds(0x0705), (std::vector<UINT32>{60, 61, 62}));
  EXPECT_EQ(Ram()[kCard.immediate + 2], 0x7C02);  // the module's ids 60, 76, 92
  EXPECT_EQ(Ram()[kCard.immediate + 4], 0x0201);
  EXPECT_EQ(Ram()[kCard.immediate + 6], 0x0403);
  Mac back = {};
  ASSERT_EQ(HwxReadMacAddressFromEepromByIndex(handle, HWX_MAC_ADDRESS_PORT, back.data(), 0),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(back, mac);
  EXPECT_EQ(ConfigIds(0x0704), (std::vector<UINT32>{60, 61, 62}));
  // A firmware that refuses the field fails the command.
  Ram()[0x4E] = 0xFFFF;
  EXPECT_EQ(HwxReadMacAddressFromEepromByIndex(handle, HWX_MAC_ADDRESS_PORT, back.data(), 0),
            HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED);
}

TEST_F(FenuMacTest, TheCardsAddressesAreCarriedIntoANewImage) {
  HWX_ADAPTER_HANDLE handle = OpenPf3();
  ASSERT_NE(handle, nullptr);
  std::vector<UINT16>& ram = Ram();
  // The card's addresses: each word its own value.
  for (UINT32 word = 0; word < 3; ++word) {
    for (UINT32 pf = 0; pf < 8; ++pf) {
      ram[0x229 + 4 * pf + word] = static_cast<UINT16>(0x1000 + 0x10 * pf + word);
      ram[0x318 + 3 * pf + word] = static_cast<UINT16>(0x2000 + 0x10 * pf + word);
      ram[kCard.san + 1 + 3 * pf + word] = static_cast<UINT16>(0x3000 + 0x10 * pf + word);
    }
  }
  ram[kCard.immediate + 2] = 0x6000;
  ram[kCard.immediate + 4] = 0x6001;
  ram[kCard.immediate + 6] = 0x6002;
  // Each port's own entry in the card's port tables.
  for (UINT32 port = 0; port < 8; ++port) {
    ram[kCard.ports + 2 * port] = static_cast<UINT16>(0x7000 + 0x10 * port);
    ram[kCard.ports + 2 * port + 1] = static_cast<UINT16>(0x7001 + 0x10 * port);
    ram[kCard.portsThird + 2 * port] = static_cast<UINT16>(0x7002 + 0x10 * port);
  }
  std::vector<UINT16> image(kWords, 0);
  Lay(image, kImage, 0x20);
  // The image's PF 1 maps to its port 4: port 1's address goes there.
  image[kImage.pfPorts + 2] = 4;
  ram[kCard.immediate + 12] = 0x5E02;  // id 93
  // The PCIe-serial address as the firmware gives it.
  Mac serial = {};
  ASSERT_EQ(HwxReadMacAddressFromEepromByIndex(handle, HWX_MAC_ADDRESS_PCI_SERIAL, serial.data(), 0),
            HWX_STATUS_SUCCESS);
  ASSERT_EQ(_HwxFenuWriteMacAddressToImage(handle, image.data(), kWords), HWX_STATUS_SUCCESS);
  for (UINT32 word = 0; word < 3; ++word) {
    SCOPED_TRACE(word);
    EXPECT_EQ(image[kImage.serial + word], serial[2 * word] | serial[2 * word + 1] << 8);
    for (UINT32 pf = 0; pf < 8; ++pf) {
      EXPECT_EQ(image[0x239 + 4 * pf + word], 0x1000 + 0x10 * pf + word);
      EXPECT_EQ(image[0x318 + 3 * pf + word], 0x2000 + 0x10 * pf + word);
      EXPECT_EQ(image[kImage.san + 1 + 3 * pf + word], 0x3000 + 0x10 * pf + word);
    }
  }
  // Each port keeps its own address (the third word apart), where the
  // image's PF of that port puts it: port 1 at the image's port 4, which
  // port 4 then takes; no port lands at the image's port 1. The firmware's
  // one port field goes to the image's field.
  for (UINT32 at = 0; at < 8; ++at) {
    SCOPED_TRACE(at);
    const UINT32 port = at == 1 ? 8 : at;  // 8: nothing there
    const UINT16 base = port == 8 ? 0 : static_cast<UINT16>(0x7000 + 0x10 * port);
    EXPECT_EQ(image[kImage.ports + 2 * at], base);
    EXPECT_EQ(image[kImage.ports + 2 * at + 1], port == 8 ? 0 : base + 1);
    EXPECT_EQ(image[kImage.portsThird + 2 * at], port == 8 ? 0 : base + 2);
  }
  EXPECT_EQ(image[kImage.immediate + 2], 0x6000);
  EXPECT_EQ(image[kImage.immediate + 12], 0x5E02);
  // A port no PF maps to leaves the image as it is.
  const std::vector<UINT16> before = image;
  EXPECT_EQ(_HwxFenuWriteMacAddressToImageByIndex(handle, HWX_MAC_ADDRESS_PORT, 9, image.data(),
                                                  kWords),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(image, before);
  // A location beyond the image is refused, nothing written past it.
  std::vector<UINT16> small(image.begin(), image.begin() + 0x300);
  EXPECT_EQ(_HwxFenuWriteMacAddressToImageByIndex(handle, HWX_MAC_ADDRESS_SAN, 0, small.data(),
                                                  static_cast<UINT32>(small.size())),
            HWX_STATUS_EEPROM_INDEX_OUT_OF_RANGE);
}

}  // namespace fenu_mac
