// Writes through the OS driver: the word write, the checksum's update and
// check, the shadow-RAM image as one transaction, and modules erased and
// written in pages.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "drivertest.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxflash.h"
#include "module5/dalv_flash_driver_i.h"

namespace dalv_driver_writes {

using namespace dalvdrivertest;
using hwxsim::T401DriverNvm;

// Drives the NVM write calls through the simulated OS driver and checks both ends: the requests
// the driver received, with their flags, offsets and lengths, and the shadow RAM or flash the
// device ends up with. The fixture builds a card with known module pointers and a matching
// checksum, then opens it. Several writes form one transaction, from a kFirst request to a kLast
// or kChecksum one, and a failed wait in between must close it with a one-byte stop request. Flash
// work finishes on the simulated clock, so tests advance it before they look at committed
// contents.
constexpr uint64_t kSecond = 1000 * kMillisecond;

// The firmware image (word 0x0B) at 1 MB with version 0x40017 at byte
// 0x3C8 (its halves swapped), the global module (word 0x09, 8 KB) at 256 KB
// and the second free area (0x46, 64 KB) at 512 KB.
hwxsim::T401Config ModulesConfig() {
  std::vector<uint16_t> image = hwxsim::T401DefaultNvm();
  image[0x0B] = 0x8100;
  image[0x09] = 0x8040;
  image[0x46] = 0x8080;
  // The size counts 4 KB sectors: 0x10 * 0x1000 is 64 KB. Pointers work the same way below their
  // top bit, so 0x8080 is 0x80 * 0x1000 = 512 KB.
  image[0x47] = 0x0010;
  // The checksum word makes all words add up to 0xBABA modulo 0x10000, so it is worked out after
  // the last pointer is set. It is left out of its own sum; a sum of 0xC000 would give 0xFABA.
  UINT16 sum = 0;
  for (UINT32 word = 0; word < image.size(); ++word)
    if (word != 0x3F) sum = static_cast<UINT16>(sum + image[word]);
  image[0x3F] = static_cast<UINT16>(0xBABA - sum);
  return {.nvm = image};
}

class DalvDriverWriteTest : public DalvDriverTest {
 protected:
  void SetUp() override {
    Build(ModulesConfig());
    // Read as little-endian 16-bit words the bytes are 0x0004 and 0x0017, high half first, which
    // makes version 0x00040017. That version decides which words count as module pointers.
    model().flash().ProgramNow(0x100000 + 0x3C8, std::vector<uint8_t>{0x04, 0x00, 0x17, 0x00});
    handle_ = Open();
  }
  // Picks the requests whose flags equal the given value exactly, in the order they were sent; a
  // request with further bits set does not count.
  std::vector<Request> Writes(uint32_t flags) {
    std::vector<Request> writes;
    for (const Request& each : NvmWrites())
      if (each.flags == flags) writes.push_back(each);
    return writes;
  }
  // The shadow RAM as the device holds it, the MAC addresses the image
  // write keeps included.
  std::vector<UINT16> Current() {
    std::vector<UINT16> words(0x8000);
    EXPECT_EQ(HwxReadEepromBuffer16(handle_, 0, 0x8000, words.data()), HWX_STATUS_SUCCESS);
    return words;
  }
  HWX_ADAPTER_HANDLE handle_ = nullptr;
};

// A word write takes one request that is a transaction of its own, then a status read. Word 0x8000
// is the first past the shadow RAM, whose last word is 0x7FFF. The queued status 6 makes the wait
// fail, and that failure must reach the caller although the write request itself was accepted.
TEST_F(DalvDriverWriteTest, AWordWriteIsCommittedAndAFailedWaitIsItsAnswer) {
  EXPECT_EQ(HwxWriteEeprom16(handle_, 0x30, 0x1234), HWX_STATUS_SUCCESS);
  EXPECT_EQ(model().shadowRam()[0x30], 0x1234);
  ASSERT_EQ(Requests().size(), 2u) << "the write and a status read: the driver works";
  EXPECT_EQ(Requests()[0].flags, kSingle);
  EXPECT_EQ(HwxWriteEeprom16(handle_, 0x8000, 1), HWX_STATUS_INVALID_PARAMETER);
  driver().AnswerStatuses({6});
  EXPECT_EQ(HwxWriteEeprom16(handle_, 0x31, 1), HWX_STATUS_IOCTL_FAILED)
      << "the wait's failure, not success";
}

// A word written through the driver reads back, as a word and in a run:
// each commit moves the shadow RAM to the other bank, and a word comes
// from the valid one.
TEST_F(DalvDriverWriteTest, AWrittenWordReadsBackFromTheValidBank) {
  // Two rounds are needed: after a single commit, a read tied to one fixed bank could still happen
  // to return the right word.
  for (const UINT16 value : {UINT16{0x1234}, UINT16{0x5678}}) {
    SCOPED_TRACE(value);
    ASSERT_EQ(HwxWriteEeprom16(handle_, 0x30, value), HWX_STATUS_SUCCESS);
    // Lets the queued flash work end, so the bank change is done before the reads.
    Advance(2 * kSecond);
    UINT16 word = 0;
    EXPECT_EQ(HwxReadEeprom16(handle_, 0x30, &word), HWX_STATUS_SUCCESS);
    EXPECT_EQ(word, value);
    UINT16 run = 0;
    EXPECT_EQ(HwxReadEepromBuffer16(handle_, 0x30, 1, &run), HWX_STATUS_SUCCESS);
    EXPECT_EQ(run, value);
  }
}

// Changing word 0x30 alone leaves the stored checksum stale, so validation fails until the update.
// The update sends two requests: the seed 0xBABA at byte 0x7E, which is word 0x3F, and then a
// one-byte request with the checksum flag, after which the stored sum is right again.
TEST_F(DalvDriverWriteTest, TheChecksumIsUpdatedByTheDriverAndChecked) {
  EXPECT_EQ(HwxValidateEepromChecksum(handle_), HWX_STATUS_SUCCESS);
  ASSERT_EQ(HwxWriteEeprom16(handle_, 0x30, 0x1234), HWX_STATUS_SUCCESS);
  Advance(2 * kSecond);
  EXPECT_EQ(HwxValidateEepromChecksum(handle_), HWX_STATUS_MANAGEABILITY_CRC_FAILED);
  Clear();
  ASSERT_EQ(HwxUpdateEepromChecksum(handle_), HWX_STATUS_SUCCESS);
  const std::vector<Request> writes = NvmWrites();
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].flags, kFirst) << "0xBABA at word 0x3F opens a transaction";
  EXPECT_EQ(writes[0].offset, 0x7Eu);
  EXPECT_EQ(writes[1].flags, kChecksum);
  EXPECT_EQ(writes[1].length, 1u);
  Advance(2 * kSecond);
  EXPECT_EQ(HwxValidateEepromChecksum(handle_), HWX_STATUS_SUCCESS)
      << "checked on the valid bank (bank 1 after two commits, bank 0 now)";
  // This round ends with the valid bank different from the one the RAM was loaded from, so a check
  // that went by the loaded bank would look at the wrong copy.
  ASSERT_EQ(HwxWriteEeprom16(handle_, 0x30, 0x4321), HWX_STATUS_SUCCESS);
  ASSERT_EQ(HwxUpdateEepromChecksum(handle_), HWX_STATUS_SUCCESS);
  Advance(2 * kSecond);
  EXPECT_EQ(model().loadedBank(), 0) << "the RAM came from bank 0";
  EXPECT_EQ(HwxValidateEepromChecksum(handle_), HWX_STATUS_SUCCESS) << "and bank 1 is valid now";
}

// The wait after the seed word fails, so the checksum request must not follow. The transaction is
// already open by then and has to be closed by a stop request; the write at the end shows that the
// driver takes new requests again.
TEST_F(DalvDriverWriteTest, AFailedWaitAfterTheChecksumWordEndsItsTransaction) {
  driver().AnswerStatuses({6});
  EXPECT_EQ(HwxUpdateEepromChecksum(handle_), HWX_STATUS_IOCTL_FAILED);
  EXPECT_TRUE(Writes(kChecksum).empty());
  EXPECT_EQ(Writes(kLast).size(), 1u) << "the stop request";
  EXPECT_EQ(HwxWriteEeprom16(handle_, 0x31, 0x4444), HWX_STATUS_SUCCESS)
      << "a single request is not refused";
}

// Words below byte 0x1000 are written one by one and only where they differ, so an equal image
// sends none of them. The blocks above are sent without a comparison.
TEST_F(DalvDriverWriteTest, AnImageEqualToTheDeviceStillWritesItsChunksAndTheChecksum) {
  std::vector<UINT16> current = Current();
  std::vector<UINT16> image = current;
  Clear();
  ASSERT_EQ(HwxWriteSharedEepromImage(handle_, image.data(), 0x8000, TRUE, FALSE, current.data()),
            HWX_STATUS_SUCCESS);
  const std::vector<Request> writes = NvmWrites();
  ASSERT_EQ(writes.size(), 14u + 2u);
  for (size_t chunk = 0; chunk < 14; ++chunk) {
    // The chunks run from byte 0x1000 to 0xE000 in steps of 0x1000, so the writing stops at 0xF000
    // and the last 4 KB of the shadow RAM are left alone.
    EXPECT_EQ(writes[chunk].offset, 0x1000u * (chunk + 1));
    EXPECT_EQ(writes[chunk].length, 0x1000u);
    EXPECT_EQ(writes[chunk].flags, chunk == 0 ? kFirst : kContinue);
  }
  EXPECT_EQ(writes[14].offset, 0x7Eu) << "the checksum word";
  EXPECT_EQ(writes[15].flags, kChecksum);
}

TEST_F(DalvDriverWriteTest, AShortImageIsWrittenWithoutAReadPastItsEnd) {
  std::vector<UINT16> current = Current();
  // Exactly 0x1900 words: a read past them is a read outside the buffer.
  std::vector<UINT16> image(current.begin(), current.begin() + 0x1900);
  image[0x30] = 0x1234;
  image[0x0B] = 0x7777;  // a module pointer
  // 0x4D is 77, a pointer at version 0x40017 but not at 0x40016, so skipping it depends on the
  // version that SetUp programs.
  image[0x4D] = 0x7777;  // a module pointer with this firmware version
  image[0x7F0] = 0x5678;
  Clear();
  ASSERT_EQ(HwxWriteSharedEepromImage(handle_, image.data(), 0x1900, TRUE, FALSE, current.data()),
            HWX_STATUS_SUCCESS);
  std::vector<std::pair<uint32_t, uint32_t>> writes;
  for (const Request& each : NvmWrites()) writes.emplace_back(each.offset, each.length);
  // Offsets and lengths are in bytes. Words 0x30 and 0x7F0 become 0x60 and 0xFE0. The image ends
  // at 0x1900 * 2 = 0x3200, so the third chunk holds 0x200 bytes. The last two entries are the
  // checksum seed and the checksum request.
  const std::vector<std::pair<uint32_t, uint32_t>> want = {
      {0x60, 2}, {0xFE0, 2}, {0x1000, 0x1000}, {0x2000, 0x1000}, {0x3000, 0x200}, {0x7E, 2},
      {0, 1}};
  EXPECT_EQ(writes, want) << "the chunk at the image's end cut there; no pointer words";
  Advance(2 * kSecond);
  EXPECT_EQ(model().shadowRam()[0x30], 0x1234);
  EXPECT_EQ(model().shadowRam()[0x0B], 0x8100);
  EXPECT_EQ(HwxValidateEepromChecksum(handle_), HWX_STATUS_SUCCESS);
}

TEST_F(DalvDriverWriteTest, AFailedWaitMidImageEndsTheTransactionAndLaterRequestsWork) {
  std::vector<UINT16> current = Current();
  std::vector<UINT16> image = current;
  image[0x30] = 0x1234;
  // The first write's wait passes, the second's driver reports an error.
  driver().AnswerStatuses({0, 6});
  // Drops the requests recorded so far but not the queued statuses, which the write below still
  // has to meet.
  Clear();
  EXPECT_EQ(HwxWriteSharedEepromImage(handle_, image.data(), 0x8000, TRUE, FALSE, current.data()),
            HWX_STATUS_IOCTL_FAILED);
  const std::vector<Request> writes = NvmWrites();
  // The three are word 0x30, the chunk at 0x1000 whose wait fails, and the stop request; the
  // remaining chunks are not sent.
  ASSERT_EQ(writes.size(), 3u);
  EXPECT_EQ(writes[2].flags, kLast) << "the stop request";
  EXPECT_EQ(writes[2].length, 1u);
  EXPECT_EQ(model().shadowRam()[0x30], current[0x30]) << "the driver dropped the transaction";
  UINT16 word = 0;
  EXPECT_EQ(HwxReadEeprom16(handle_, 0x18, &word), HWX_STATUS_SUCCESS);
  EXPECT_EQ(HwxWriteEeprom16(handle_, 0x31, 0x4444), HWX_STATUS_SUCCESS)
      << "a single request is not refused";
}

// Covers three refusals in turn: no image, an adapter without its EEPROM flag, and a driver that
// rejects the first write. In the last case no transaction was opened, so there must be no stop
// request.
TEST_F(DalvDriverWriteTest, TheImageWriteRefusesWhatItCannotWrite) {
  EXPECT_EQ(
      _HwxDalvBaseDriverWriteSharedEepromImage(handle_, nullptr, 0x8000, FALSE, FALSE, nullptr),
      HWX_STATUS_EEPROM_IMAGE_BAD);
  std::vector<UINT16> image(0x8000, 0xFFFF);
  handle_->InitFlags &= ~HWX_INIT_FLAG_EEPROM;
  EXPECT_EQ(_HwxDalvBaseDriverWriteSharedEepromImage(handle_, image.data(), 0x8000, FALSE, FALSE,
                                                     nullptr),
            HWX_STATUS_RESOURCE_UNAVAILABLE);
  // Put back so that the next call gets past this check and reaches the driver.
  handle_->InitFlags |= HWX_INIT_FLAG_EEPROM;
  driver().FailRequests(T401DriverNvm::Kind::kWrite, EIO, 1);
  EXPECT_EQ(HwxWriteSharedEepromImage(handle_, image.data(), 0x8000, TRUE, FALSE, nullptr),
            HWX_STATUS_IO_DRIVER_CALL_FAILED);
  // The flag is not part of the adapter, so a TRUE left behind would outlive this handle.
  EXPECT_EQ(Global_BaseDriverWriteStarted, FALSE) << "nothing left open";
  EXPECT_TRUE(Writes(kLast).empty()) << "nothing to stop";
}

// Checks which words the image write must leave alone. Word 3 is a pointer on the first chip but
// not on the T404; 68 and 77 become pointers at version 0x40017; 70 is one even at version 0; the
// checksum word 0x3F is none, even at a high version.
TEST(DalvDriverPointers, ModulePointerWordsByChipAndFirmware) {
  HWX_ADAPTER_STRUCTURE first{};
  HWX_ADAPTER_STRUCTURE second{};
  second.HwxMacType = HWX_MAC_TYPE_DALV_T404;
  const struct {
    UINT32 word;
    UINT32 version;
    bool first;
    bool second;
  } cases[] = {
      {3, 0x40016, true, false},  {4, 0x40016, true, true},   {77, 0x40016, false, false},
      {77, 0x40017, true, true},  {68, 0x40017, true, true},  {68, 0x40016, false, false},
      {70, 0, true, true},        {0x3F, 0x50000, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(_HwxDalvIsFlashModulePointer(&first, c.version, c.word) != 0, c.first);
    EXPECT_EQ(_HwxDalvIsFlashModulePointer(&second, c.version, c.word) != 0, c.second);
  }
}

// An 8 KB module takes an erase of two sectors in the free area, then two 4 KB pages, the first
// opening the transaction and the last closing it. When the flash work is done, pointer 0x09 has
// moved from 0x8040 to 0x8080, the free area's address.
TEST_F(DalvDriverWriteTest, AModuleUpdateErasesItsFreeAreaAndWritesPagesAsOneTransaction) {
  std::vector<UINT8> module(0x2000, 0x11);
  // The last byte differs from the rest, so reading the final two bytes back shows that the second
  // page arrived whole and in place.
  module[0x1FFF] = 0x22;
  ASSERT_EQ(HwxUpdateFlashModule(handle_, HWX_FLASH_MODULE_OBK_GLOBAL, module.data(), 0x2000),
            HWX_STATUS_SUCCESS);
  const std::vector<Request> writes = NvmWrites();
  ASSERT_EQ(writes.size(), 3u);
  EXPECT_EQ(writes[0].flags, kErase);
  EXPECT_EQ(writes[0].field, 0x46);
  EXPECT_EQ(writes[0].length, 2u) << "sectors";
  EXPECT_EQ(writes[1].flags, kFirst);
  EXPECT_EQ(writes[2].flags, kLast);
  EXPECT_EQ(writes[2].offset, 0x1000u);
  Advance(2 * kSecond);
  EXPECT_EQ(model().shadowRam()[0x09], 0x8080) << "installed from the free area";
  std::vector<UINT8> back(2);
  ASSERT_EQ(HwxReadFlashModule(handle_, HWX_FLASH_MODULE_OBK_GLOBAL, 0x1FFE, back.data(), 2),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(back, (std::vector<UINT8>{0x11, 0x22}));

  const struct {
    const char* name;
    HWX_FLASH_MODULES module;
    UINT32 size;
    HWX_STATUS status;
  } refused[] = {
      {"the shadow RAM", HWX_FLASH_MODULE_SHADOW_RAM, 0x10000, HWX_STATUS_INVALID_PARAMETER},
      {"not the module's size", HWX_FLASH_MODULE_OBK_GLOBAL, 0x1000, HWX_STATUS_INVALID_PARAMETER},
      {"not on this chip", HWX_FLASH_MODULE_PE_IMAGE, 0x2000,
       HWX_STATUS_DEVICE_NOT_SUPPORTED_BY_MODULE},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    Clear();
    std::vector<UINT8> buffer(c.size);
    // Each of these must be turned down before the erase, since an erase would also show up among
    // the writes.
    EXPECT_EQ(_HwxDalvBaseDriverWriteFlashModule(handle_, c.module, 0, buffer.data(), c.size),
              c.status);
    EXPECT_TRUE(NvmWrites().empty());
  }
}

// Uses the base fixture because the configuration has to change before Build, which the write
// fixture's SetUp has already called. A single page is both first and last, so it goes out as one
// self-contained request, and no erase comes before it.
TEST_F(DalvDriverTest, AModuleOfOnePageIsWrittenAsTheTransactionsLastWrite) {
  hwxsim::T401Config config = ModulesConfig();
  (*config.nvm)[0x47] = 0x0001;  // the second free area: 4 KB
  Build(config);
  HWX_ADAPTER_HANDLE handle = Open();
  std::vector<UINT8> page(0x1000, 0x44);
  // The card stages no module in a free area: it refuses the write.
  EXPECT_EQ(_HwxDalvBaseDriverWriteFlashModule(handle, HWX_FLASH_MODULE_2ND_FREE_AREA, 0,
                                               page.data(), 0x1000),
            HWX_STATUS_INVALID_PARAMETER);
  const std::vector<Request> writes = NvmWrites();
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].flags, kSingle) << "one page of type 2, no transaction open: one request";
  EXPECT_EQ(writes[0].field, 0x46);
  EXPECT_EQ(writes[0].length, 0x1000u);
}

// A module broken off between pages must not be installed: the stop request names the module's own
// pointer word 0x09, and the pointer keeps its old value. The second half lets all pages through
// but has the driver refuse authentication, which must come back as its own status.
TEST_F(DalvDriverWriteTest, AFailedWaitBetweenPagesStopsTheModuleAndARefusalIsReported) {
  std::vector<UINT8> module(0x2000, 0x33);
  // Ready before the erase and after it; an error after the first page.
  driver().AnswerStatuses({0, 0, 6});
  EXPECT_EQ(HwxUpdateFlashModule(handle_, HWX_FLASH_MODULE_OBK_GLOBAL, module.data(), 0x2000),
            HWX_STATUS_IOCTL_FAILED);
  ASSERT_EQ(Writes(kLast).size(), 1u);
  EXPECT_EQ(Writes(kLast)[0].field, 0x09) << "the stop request on the module";
  EXPECT_EQ(Writes(kLast)[0].length, 1u);
  Advance(2 * kSecond);
  EXPECT_EQ(model().shadowRam()[0x09], 0x8040) << "a part of a module is not installed";

  driver().FailAuthentication(true);
  Clear();
  EXPECT_EQ(HwxUpdateFlashModule(handle_, HWX_FLASH_MODULE_OBK_GLOBAL, module.data(), 0x2000),
            HWX_STATUS_FLASH_IMAGE_AUTHENTICATION_FAILED);
  EXPECT_EQ(model().shadowRam()[0x09], 0x8040) << "not installed";
}

}  // namespace dalv_driver_writes
