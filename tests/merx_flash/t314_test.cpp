// Module 3's register-level flash erase and flash ownership on a simulated
// T314, through the real module's adapter initialisation.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "flashtest.h"
#include "module3/merx_eeprom.h"
#include "module3/merx_flash.h"

namespace {

using namespace merxflash;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// A T314 whose unprotected part holds a pattern.
class MerxT314FlashTest : public MerxFlashTest {
 protected:
  void SetUp() override {
    hwxsim::T312Config config;
    config.device = kT314Device;
    config.flash->status = 0;
    config.flashImage.resize(config.flash->bytes);
    for (size_t i = 0; i < config.flashImage.size(); ++i) config.flashImage[i] = Pattern(i);
    Build(config);
    Open();
    machine_.log().Unmute("mmio-write");
    machine_.log().Clear();
  }

  static uint8_t Pattern(size_t address) { return static_cast<uint8_t>(address * 7 + 3); }

  // The part erased in [first, end) and untouched elsewhere.
  ::testing::AssertionResult ErasedExactly(uint32_t first, uint32_t end) {
    const auto bytes = flash().bytes();
    for (uint32_t a = 0; a < bytes.size(); ++a) {
      const uint8_t expected = a >= first && a < end ? 0xFF : Pattern(a);
      if (bytes[a] != expected) return ::testing::AssertionFailure() << "byte " << std::hex << a;
    }
    return ::testing::AssertionSuccess();
  }

  // Flash ownership taken and given (the NVM resource bit of SW_FW_SYNC
  // changing) and the part's erases, in order.
  std::vector<std::string> Events() {
    std::vector<std::string> events;
    bool owned = false;
    for (const hwxsim::Operation& op : machine_.log().entries()) {
      std::ostringstream event;
      if (op.kind == hwxsim::OperationKind("mmio-write") && op.address == kSwFwSync) {
        if (((op.value & 1) != 0) == owned) continue;
        owned = !owned;
        event << (owned ? "take" : "give");
      } else if (op.kind == hwxsim::OperationKind("flash-erase")) {
        event << "erase " << std::hex << op.address << (op.failed ? " failed" : "");
      } else {
        continue;
      }
      events.push_back(event.str());
    }
    return events;
  }
};

// 20 KB at offset 0: sectors 0-4, with ownership given up and taken again
// once, after sector 4, so that others get the part in between.
TEST_F(MerxT314FlashTest, RegionEraseGivesOwnershipUpAfterEveryFourthSector) {
  ASSERT_EQ(_HwxMerxRegisterSetEraseFlashRegion(handle_, 0, 0x5000), HWX_STATUS_SUCCESS);
  EXPECT_THAT(Events(), ElementsAreArray({"take", "erase 0", "erase 1000", "erase 2000",
                                          "erase 3000", "erase 4000", "give", "take", "give"}));
  EXPECT_TRUE(ErasedExactly(0, 0x5000));
}

TEST_F(MerxT314FlashTest, ImageEraseErasesTheWholePartUnderOwnership) {
  EXPECT_EQ(model_->registers(0).Peek(kFlop), 0xC720u) << "chip and small-sector erase";
  ASSERT_EQ(_HwxMerxRegisterSetEraseFlashImage(handle_), HWX_STATUS_SUCCESS);
  EXPECT_THAT(Events(), ElementsAreArray({"take", "erase 0", "give"}));
  EXPECT_TRUE(ErasedExactly(0, 0x100000));
  EXPECT_EQ(model_->registers(0).Peek(kEec) & kEecFlashWriteField, kEecFlashWritesDisabled)
      << "EEC's write-enable field is put back";
}

// Requests outside the engine's reach are refused before anything is taken.
TEST_F(MerxT314FlashTest, UnalignedRegionsAndSectorsPastThePartAreRefused) {
  const struct {
    std::string name;
    std::function<HWX_STATUS()> call;
  } cases[] = {
      {"region at 0x800",
       [&] { return _HwxMerxRegisterSetEraseFlashRegion(handle_, 0x800, 0x1000); }},
      {"sector 512", [&] { return _HwxMerxRegisterSetEraseFlash(handle_, 512); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(), HWX_STATUS_INVALID_PARAMETER);
    EXPECT_TRUE(Events().empty());
    EXPECT_TRUE(ErasedExactly(0, 0));
  }
}

// A busy bit that never clears: the erase fails (never 0), EEC's field is
// put back, and ownership, which waits for the engine to be idle, is not
// given.
TEST_F(MerxT314FlashTest, ABusyBitThatNeverClearsFailsTheErase) {
  HwxEnableDebugPrint(kFlashMask);
  const UINT32 eec = model_->registers(0).Peek(kEec);
  flash().SetBusyStuck(true);
  EXPECT_EQ(_HwxMerxRegisterSetEraseFlash(handle_, 3), HWX_STATUS_FLASH_WRITE_FAILED);
  EXPECT_THAT(DriverLog(), HasSubstr("FLA bit indicates flash is busy and is not clearing. Erase "
                                     "did not succeed.\n"));
  EXPECT_EQ(model_->registers(0).Peek(kEec), eec);
  EXPECT_EQ(_HwxMerxRegisterSetEraseFlashImage(handle_), HWX_STATUS_TIMEOUT);
  EXPECT_TRUE(ErasedExactly(0, 0));
}

// The register semaphore (REGSMP) is held for good: ten tries, 800 ms
// apart, then a timeout; the erases that need ownership change nothing.
TEST_F(MerxT314FlashTest, ASemaphoreNeverGrantedTimesOutAfterTenTries) {
  HwxEnableDebugPrint(kFlashMask);
  model_->HoldSemaphore(kSwFwSync, kRegsmp, kForever);
  const uint64_t start = machine_.clock().Now();
  EXPECT_EQ(_HwxT314AcquireFlashOwnership(handle_, TRUE), HWX_STATUS_TIMEOUT);
  EXPECT_GE(machine_.clock().Now() - start, 10 * 800 * 1000000ull);
  EXPECT_THAT(DriverLog(), HasSubstr("Error: Unable to acquire SW semaphore\n"));
  EXPECT_EQ(_HwxMerxRegisterSetEraseFlashImage(handle_), HWX_STATUS_TIMEOUT);
  EXPECT_EQ(_HwxMerxRegisterSetEraseFlashRegion(handle_, 0, 0x1000), HWX_STATUS_TIMEOUT);
  EXPECT_THAT(DriverLog(), HasSubstr("Unable to acquire access!\n"));
  EXPECT_TRUE(ErasedExactly(0, 0));
  EXPECT_EQ(_HwxT314ReleaseFlashOwnership(handle_), HWX_STATUS_SUCCESS);
}

// The SMBus ASF2 area of a T314 image: the area its pointer word names gets
// the CRC-8 (polynomial 0x07) of its words, its own CRC byte counted as 0,
// in the high byte of its first word; a changed word then fails the check.
TEST_F(MerxT314FlashTest, TheSmbusAsf2AreaOfAnImageCarriesItsCrc) {
  constexpr UINT16 kPointerWord = 0x30;
  constexpr UINT16 kArea = 0x180;
  std::vector<UINT16> image(0x800);
  for (UINT32 i = 0; i < image.size(); ++i) image[i] = static_cast<UINT16>(i * 0x3B1 + 0x5A);
  image[kPointerWord] = kArea;
  image[kArea] = 0xEE03;  // three words, a stale CRC
  UINT8 crc = 0;
  for (UINT8 byte :
       {UINT8{0x03}, UINT8{0x00}, static_cast<UINT8>(image[kArea + 1]),
        static_cast<UINT8>(image[kArea + 1] >> 8), static_cast<UINT8>(image[kArea + 2]),
        static_cast<UINT8>(image[kArea + 2] >> 8)}) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit)
      crc = static_cast<UINT8>(crc & 0x80 ? crc << 1 ^ 0x07 : crc << 1);
  }
  const auto check = [&](BOOLEAN fix) {
    return _HwxT314EvaluateSmbusAsf2Crc(handle_, image.data(), static_cast<UINT32>(image.size()),
                                        kPointerWord, fix);
  };
  EXPECT_EQ(check(FALSE), HWX_STATUS_MANAGEABILITY_CHECKSUM_FAILED);
  EXPECT_EQ(check(TRUE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(image[kArea], crc << 8 | 0x03);
  EXPECT_EQ(check(FALSE), HWX_STATUS_SUCCESS);
  image[kArea + 2] ^= 1;
  EXPECT_EQ(check(FALSE), HWX_STATUS_MANAGEABILITY_CHECKSUM_FAILED);
}

}  // namespace
