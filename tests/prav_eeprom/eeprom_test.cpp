// Module 4's EEPROM on the simulated T601: the section chain, word access
// and its limits, the SW checksum, the MAC address by port and the image
// writes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "cardtest.h"
#include "module4/prav_eeprom.h"
#include "pravtest.h"

namespace {

using namespace pravtest;

class Module4Eeprom : public PravTest {
 protected:
  // The card's EEPROM word as the card holds it.
  uint16_t Word(uint32_t word) { return model_->eeprom()[word]; }
  // Counts since the log was last cleared, so a test that wants the writes of one call clears the
  // log first.
  size_t EepromWrites() { return machine_.log().Select("eeprom-write").size(); }
  // The SW section has no fixed place: its start follows from word 0 and the FW size word, so the
  // tests ask for it instead of assuming a number.
  uint16_t Sw(HWX_ADAPTER_HANDLE handle) {
    return _HwxPravGetEepromSectionStartOffset(handle, PRAV_SECTION_SW);
  }
};

// The FW starts fit the low seven bits of word 0 times 4, or times 8 when bit 7 is set, plus 1: 3
// * 4 + 1 = 13, 3 * 8 + 1 = 25 and 127 * 8 + 1 = 1017. Both size words, 0x0004 and 0x0102, put SW
// 16 words after FW.
TEST_F(Module4Eeprom, TheChainFollowsWordZeroAndTheSizeWords) {
  struct Case {
    UINT32 bus;
    uint16_t word0;
    uint16_t fwSize;  // at FW + 1
    uint16_t fw;
    uint16_t sw;
  };
  const Case cases[] = {
      {6, 0x0083, 0x0004, 25, 41},
      {7, 0x0003, 0x0004, 13, 29},
      {8, 0x0003, 0x0102, 13, 13 + 16},
      {9, 0xFFFF, 0xFFFF, 1017, 65529},  // blank: the start wraps
  };
  for (const Case& c : cases) {
    hwxsim::T601Config config;
    // A blank card is all ones throughout; the others are zero except for the two words the chain
    // is computed from.
    config.eeprom.assign(hwxsim::T601Model::kEepromWords, c.word0 == 0xFFFF ? 0xFFFF : 0);
    config.eeprom[0] = c.word0;
    // The size word sits one past the start of the FW section, so its position depends on word 0
    // as well.
    config.eeprom[c.fw + 1] = c.fwSize;
    AddCard(c.bus, config);
  }
  ASSERT_EQ(HwxInitializeOsEx({1, 0, 0}), HWX_STATUS_SUCCESS);
  for (const Case& c : cases) {
    HWX_ADAPTER_HANDLE handle = Open(0, platformtest::kToolFlags, c.bus);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(_HwxPravGetEepromSectionStartOffset(handle, PRAV_SECTION_FW), c.fw) << c.bus;
    EXPECT_EQ(_HwxPravGetEepromSectionStartOffset(handle, PRAV_SECTION_SW), c.sw) << c.bus;
    // A section number outside the chain yields 0 instead of an offset, so callers must not take 0
    // for a section's start.
    EXPECT_EQ(_HwxPravGetEepromSectionStartOffset(handle, 6), 0);
  }
}

TEST_F(Module4Eeprom, EverySectionOfTheChainHasItsSignature) {
  Build();
  HWX_ADAPTER_HANDLE handle = Open();
  ASSERT_NE(handle, nullptr);
  for (UINT32 section = PRAV_SECTION_FW; section <= PRAV_SECTION_FN; ++section)
    EXPECT_EQ(_HwxPravVerifyEepromSignature(handle, section), HWX_STATUS_SUCCESS) << section;
  // Section number 0 also passes, though the loop above begins at FW.
  EXPECT_EQ(_HwxPravVerifyEepromSignature(handle, 0), HWX_STATUS_SUCCESS);
  UINT32 size = 0;
  EXPECT_EQ(HwxGetEepromSize(handle, &size), HWX_STATUS_SUCCESS);
  // The size counts 16-bit words, so the valid indexes are 0 to 1023.
  EXPECT_EQ(size, 1024u);
}

TEST_F(Module4Eeprom, AWordPastTheEndIsRefusedWithoutARegisterAccess) {
  Build();
  HWX_ADAPTER_HANDLE handle = Open();
  ASSERT_NE(handle, nullptr);
  UINT16 value = 0x1234;
  // A good read first, to show that the path works before the refusals are checked.
  ASSERT_EQ(HwxReadEeprom16(handle, 0, &value), HWX_STATUS_SUCCESS);
  machine_.log().Clear();
  // Set again because the read above overwrote it; a refused read must leave it alone.
  value = 0x1234;
  EXPECT_EQ(HwxReadEeprom16(handle, 1024, &value), HWX_STATUS_EEPROM_INDEX_OUT_OF_RANGE);
  EXPECT_EQ(HwxWriteEeprom16(handle, 1024, 0), HWX_STATUS_EEPROM_INDEX_OUT_OF_RANGE);
  EXPECT_EQ(value, 0x1234);
  // The empty logs prove that the index is checked before any register is touched, for the read
  // and for the write.
  EXPECT_TRUE(machine_.log().Select("mmio-write").empty());
  EXPECT_TRUE(machine_.log().Select("mmio-read").empty());
  ASSERT_EQ(HwxWriteEeprom16(handle, 1023, 0xBEEF), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Word(1023), 0xBEEF);
}

// On a blank card the SW start wraps to 65529, far beyond the 1024 words. Checksum calls pass on
// the index error, whereas the MAC read reports a bad image instead.
TEST_F(Module4Eeprom, ABlankEepromRefusesTheSwSection) {
  Build(BlankCard());
  HWX_ADAPTER_HANDLE handle = Open();
  ASSERT_NE(handle, nullptr);
  UINT8 mac[6] = {};
  EXPECT_EQ(HwxReadAdapterMacAddress(handle, mac), HWX_STATUS_EEPROM_IMAGE_BAD);
  UINT16 sum = 0;
  EXPECT_EQ(HwxCalculateEepromChecksum(handle, &sum), HWX_STATUS_EEPROM_INDEX_OUT_OF_RANGE);
  EXPECT_EQ(_HwxPravVerifyEepromSwChecksum(handle), HWX_STATUS_EEPROM_INDEX_OUT_OF_RANGE);
  EXPECT_EQ(HwxUpdateEepromChecksum(handle), HWX_STATUS_EEPROM_INDEX_OUT_OF_RANGE);
  // An image write keeps its own MAC words: the device has none to give.
  std::vector<uint16_t> image(1024, 0x5A5A);
  // FALSE asks to keep the device's MAC; here that can't be read, yet the call succeeds. The image
  // also serves as the output buffer, so source and destination may be the same memory.
  EXPECT_EQ(_HwxPravWriteEepromImageToBuffer(handle, image.data(), 1024, FALSE, image.data(), 1024),
            HWX_STATUS_SUCCESS);
}

TEST_F(Module4Eeprom, EachPortAddsItsNumberToTheLastByte) {
  hwxsim::T601Config config;
  // The last byte is at its maximum, so port 1 wraps it: 0xFF + 1 = 0x00. There is no carry into
  // the 0x44 before it.
  config.chain.mac = {0x00, 0x11, 0x22, 0x33, 0x44, 0xFF};
  Build(config);
  for (const auto& [port, last] : {std::pair{0u, 0xFF}, std::pair{1u, 0x00}}) {
    HWX_ADAPTER_HANDLE handle = Open(port);
    ASSERT_NE(handle, nullptr);
    UINT8 mac[6] = {};
    ASSERT_EQ(HwxReadAdapterMacAddress(handle, mac), HWX_STATUS_SUCCESS);
    EXPECT_THAT(mac, ::testing::ElementsAre(0x00, 0x11, 0x22, 0x33, 0x44, last));
  }
}

// The address is stored unchanged even through port 1's handle: no port number is taken off. Since
// a read adds the port number, port 1 would see a last byte of 0xCD, not 0xCC.
TEST_F(Module4Eeprom, MacWritesGoToTheSwSectionAsGiven) {
  Build();
  HWX_ADAPTER_HANDLE handle = Open(1);
  ASSERT_NE(handle, nullptr);
  UINT8 mac[6] = {0x02, 0x1F, 0x3B, 0xAA, 0xBB, 0xCC};
  // The LAN address is accepted; a SAN address is refused with its own status.
  EXPECT_EQ(_HwxPravWriteMacAddressToEeprom(handle, HWX_MAC_ADDRESS_SAN, mac),
            HWX_STATUS_FEATURE_NOT_SUPPORTED);
  ASSERT_EQ(_HwxPravWriteMacAddressToEeprom(handle, HWX_MAC_ADDRESS_LAN, mac), HWX_STATUS_SUCCESS);
  const uint16_t sw = Sw(handle);
  // Words sw + 5 to sw + 7 hold the address, with the earlier byte in the high half: 02 1F becomes
  // 0x021F.
  EXPECT_EQ(Word(sw + 5), 0x021F);
  EXPECT_EQ(Word(sw + 7), 0xBBCC);
  // Whoever writes the address has to call HwxUpdateEepromChecksum afterwards, or the section
  // stays invalid.
  EXPECT_EQ(_HwxPravVerifyEepromSwChecksum(handle), HWX_STATUS_MANAGEABILITY_CRC_FAILED)
      << "the checksum is not updated";
}

TEST_F(Module4Eeprom, TheSwChecksumIsVerifiedAndUpdated) {
  Build();
  HWX_ADAPTER_HANDLE handle = Open();
  ASSERT_NE(handle, nullptr);
  const uint16_t sw = Sw(handle);
  EXPECT_EQ(_HwxPravVerifyEepromSwChecksum(handle), HWX_STATUS_SUCCESS);
  // Two kinds of damage: an ordinary word changes and the signature at sw + 2 is wiped. Both lie
  // inside the summed range.
  ASSERT_EQ(HwxWriteEeprom16(handle, sw + 20, 0x1234), HWX_STATUS_SUCCESS);
  ASSERT_EQ(HwxWriteEeprom16(handle, sw + 2, 0), HWX_STATUS_SUCCESS);
  EXPECT_EQ(_HwxPravVerifyEepromSwChecksum(handle), HWX_STATUS_MANAGEABILITY_CRC_FAILED);
  ASSERT_EQ(HwxUpdateEepromChecksum(handle), HWX_STATUS_SUCCESS);
  // The order matters, because the signature is part of the sum: computed before the repair, the
  // checksum would be wrong at once.
  EXPECT_EQ(Word(sw + 2), 0x5753) << "the signature is written back first";
  uint16_t sum = 0;
  // A plain sum of the first 63 words, cut to 16 bits, is stored in the 64th word, sw + 63, which
  // is not part of the sum itself.
  for (uint32_t word = sw; word < sw + 63u; ++word) sum = static_cast<uint16_t>(sum + Word(word));
  EXPECT_EQ(Word(sw + 63), sum);
  EXPECT_EQ(_HwxPravVerifyEepromSwChecksum(handle), HWX_STATUS_SUCCESS);
}

TEST_F(Module4Eeprom, ImagesKeepTheDevicesMacUnlessToldAndWriteOnlyWhatDiffers) {
  Build();
  HWX_ADAPTER_HANDLE handle = Open();
  ASSERT_NE(handle, nullptr);
  const uint16_t sw = Sw(handle);
  std::vector<uint16_t> current = model_->eeprom();
  std::vector<uint16_t> image = current;
  // Three words are changed: one in the MAC address, one elsewhere in the SW section and one near
  // the end of the EEPROM.
  image[sw + 5] = 0xAAAA;
  image[sw + 30] = 0x4321;
  image[1000] = 0x0102;
  std::vector<uint16_t> buffer(4, 0);
  // With FALSE the caller's image is itself altered, its MAC words replaced by the device's. The
  // buffer holds just 4 words and takes that many from the front.
  ASSERT_EQ(_HwxPravWriteEepromImageToBuffer(handle, image.data(), 1024, FALSE, buffer.data(), 4),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(image[sw + 5], current[sw + 5]) << "the image takes the device's MAC words";
  EXPECT_EQ(buffer[0], image[0]);
  // The previous call put the device's word back into the image, so the difference has to be made
  // again for the write with TRUE, which keeps the image's MAC.
  image[sw + 5] = 0xAAAA;
  machine_.log().Clear();
  ASSERT_EQ(_HwxPravWriteEepromImage(handle, image.data(), 1024, TRUE, current.data()),
            HWX_STATUS_SUCCESS);
  // Three differing words, then the SW signature and the checksum.
  EXPECT_EQ(EepromWrites(), 4u + 1u);
  EXPECT_EQ(Word(sw + 5), 0xAAAA);
  EXPECT_EQ(Word(1000), 0x0102);
  EXPECT_EQ(_HwxPravVerifyEepromSwChecksum(handle), HWX_STATUS_SUCCESS);
  EXPECT_EQ(_HwxPravWriteEepromImage(handle, nullptr, 1024, TRUE, nullptr),
            HWX_STATUS_EEPROM_IMAGE_BAD);
  // A null buffer is answered like a null image, with the bad image status.
  EXPECT_EQ(_HwxPravWriteEepromImageToBuffer(handle, image.data(), 1024, TRUE, nullptr, 4),
            HWX_STATUS_EEPROM_IMAGE_BAD);
}

// A stuck busy bit must end the wait with a timeout, not hang the caller, and the output stays
// untouched.
TEST_F(Module4Eeprom, ABusyBitThatStaysSetTimesOut) {
  Build();
  HWX_ADAPTER_HANDLE handle = Open();
  ASSERT_NE(handle, nullptr);
  // Set after the opening, so the timeout belongs to the read below.
  model_->StickEepromBusy(true);
  UINT16 value = 0x77;
  EXPECT_EQ(HwxReadEeprom16(handle, 3, &value), HWX_STATUS_TIMEOUT);
  EXPECT_EQ(value, 0x77);
}

// A T601 machine file whose EEPROM writes do not land: the word write and
// the image write answer it, no word changes, and with the fault let go the
// same image write takes and the SW checksum holds.
class Module4EepromFault : public cardtest::MachineFileTest {};

TEST_F(Module4EepromFault, AWriteThatDoesNotLandFailsAndASecondWriteRepairs) {
  Load(R"({"cards": [{"name": "nic6", "model": "t601", "location": "0000:06:00",
                      "faults": [{"fault": "eeprom_write_lost"}]}]})",
       "t601.json");
  hwxsim::T601Model& t601 = loaded().FindCard("nic6")->model<hwxsim::T601Model>();
  HWX_ADAPTER_HANDLE handle = OpenAt(Port(0));
  ASSERT_NE(handle, nullptr);
  // Taken after the opening, as the reference for proving that the failed writes changed no word.
  const std::vector<uint16_t> before = t601.eeprom();
  EXPECT_EQ(HwxWriteEeprom16(handle, 900, 0x1234), HWX_STATUS_EEPROM_WRITE_FAILURE);
  std::vector<UINT16> image = before;
  // Words 900 to 919 each get their own index as value, so a misplaced word would be noticed.
  for (UINT32 word = 900; word < 920; ++word) image[word] = static_cast<UINT16>(word);
  EXPECT_EQ(HwxWriteEepromImage(handle, image.data(), 1024, FALSE, nullptr),
            HWX_STATUS_EEPROM_WRITE_FAILURE);
  EXPECT_EQ(t601.eeprom(), before);

  t601.LoseEepromWrites(false);
  // The image needs no preparation after the failure: the same call is simply repeated, and it
  // leaves a valid SW checksum too.
  EXPECT_EQ(HwxWriteEepromImage(handle, image.data(), 1024, FALSE, nullptr), HWX_STATUS_SUCCESS);
  // The last of the 20 changed words, showing that the write did not stop early.
  EXPECT_EQ(t601.eeprom()[919], 919);
  EXPECT_EQ(_HwxPravVerifyEepromSwChecksum(handle), HWX_STATUS_SUCCESS);
}

}  // namespace

