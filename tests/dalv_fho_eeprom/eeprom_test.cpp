// The 25G PHY's EEPROM on a simulated 25G board through the device API:
// access prepared and released around each operation unless the caller
// holds it, bytes and images with their progress, erase, detection, the
// completion poll's failures, and two adapters' fuses kept apart.
#include <gtest/gtest.h>

#include <vector>

#include "fhotest.h"
#include "hwx/hwx.h"
#include "module5/dalv_fho_i.h"

namespace {

using fhotest::kDevice;
using fhotest::kFuses;
using fhotest::Progress;
using fhotest::RecordProgress;
using hwxsim::T401PhyDebugRequest;


// Exercises the PHY EEPROM calls against a simulated PHY whose memory, fuses, reset control and
// access counters can be read directly. An operation prepares access, moves its bytes one at a
// time with a wait for completion, and releases access again, unless the caller already holds it.
// Preparing changes the fuses and the reset control and sends a debug request to the firmware;
// releasing undoes all three. The tests therefore check the data, and also that this state is
// restored after success and after failure.
class FhoEepromTest : public fhotest::FhoTest {
 protected:
  void SetFuses(uint16_t value, size_t card = 0) {
    Phy(0, card).Write(kDevice, kFuses, value, machine_.clock());
  }
};

TEST_F(FhoEepromTest, ImageWrittenAndReadWithAccessAroundEach) {
  HWX_ADAPTER_HANDLE handle = Start();
  ASSERT_NE(handle, nullptr);
  SetFuses(0x40);
  std::vector<UINT8> image(1000);
  // The pattern repeats only after 256 bytes, since 13 is odd, so shifted or swapped bytes show up
  // in the comparison.
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<UINT8>(i * 13 + 1);
  ASSERT_EQ(HwxWritePhyEepromImage(handle, image.data(), 1000, FALSE, RecordProgress),
            HWX_STATUS_SUCCESS);
  // Progress is reported every 200 bytes, before the byte at that position counts as done: 0, 200,
  // 400, 600 and 800 of 1000 give 0 to 80, and 100 is not reported.
  EXPECT_EQ(Progress(), (std::vector<UINT32>{0, 20, 40, 60, 80}));
  EXPECT_TRUE(std::equal(image.begin(), image.end(), Micro().eeprom().begin()));
  // The byte after the image is still blank, so the write stopped at its length.
  EXPECT_EQ(Micro().eeprom()[1000], 0xFF);
  // Access given back: the fuses as they were, the reset control clear,
  // ownership and link management returned.
  EXPECT_EQ(Micro().fuses(), 0x40);
  EXPECT_EQ(Micro().resetControl(), 0);
  EXPECT_FALSE(handle->PhyInfo.FlashInfo.FlashAcquired);
  EXPECT_FALSE(handle->FlashInfo.FlashWriteOwnership);
  EXPECT_EQ(Requests(), (std::vector<T401PhyDebugRequest>{{0, 0x10}, {0, 0x00}}));

  UINT8 value = 0;
  EXPECT_EQ(HwxReadPhyEeprom8(handle, 999, &value), HWX_STATUS_SUCCESS);
  EXPECT_EQ(value, image[999]);
  EXPECT_EQ(HwxWritePhyEeprom8(handle, 0xFFFF, 0x5A), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Micro().eeprom()[0xFFFF], 0x5A);
  // Two requests from the image and two from each single-byte call. The calls past the end leave
  // the count at 6, so they are refused before access is prepared.
  EXPECT_EQ(Requests().size(), 6u);
  // Offsets past the EEPROM.
  EXPECT_EQ(_HwxDalvFhoReadPhyEeprom8(handle, 0x10000, &value), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(_HwxDalvFhoWritePhyEeprom8(handle, 0x10000, 0), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(Requests().size(), 6u);
}

// With access held by the caller, single-byte calls must neither prepare nor release it, or the
// first one would end the caller's hold. Preparing sets bit 0 of the fuses, 0x40 to 0x41, and
// releasing brings 0x40 back. A second release succeeds without sending another request.
TEST_F(FhoEepromTest, BytesUnderAnOuterPreparationAndReleasingTwice) {
  HWX_ADAPTER_HANDLE handle = Start();
  ASSERT_NE(handle, nullptr);
  SetFuses(0x40);
  ASSERT_EQ(HwxAcquirePhyFlashOwnership(handle), HWX_STATUS_SUCCESS);
  EXPECT_TRUE(handle->PhyInfo.FlashInfo.FlashAcquired);
  EXPECT_EQ(Micro().fuses(), 0x41);
  EXPECT_EQ(Micro().resetControl(), 0x2000);
  EXPECT_EQ(firmware().resourceHolder(), 0);
  UINT8 value = 0;
  EXPECT_EQ(HwxWritePhyEeprom8(handle, 7, 0x77), HWX_STATUS_SUCCESS);
  EXPECT_EQ(HwxReadPhyEeprom8(handle, 7, &value), HWX_STATUS_SUCCESS);
  EXPECT_EQ(value, 0x77);
  // Neither byte prepared nor released.
  EXPECT_EQ(Requests(), (std::vector<T401PhyDebugRequest>{{0, 0x10}}));
  EXPECT_EQ(Micro().fuses(), 0x41);
  EXPECT_TRUE(handle->PhyInfo.FlashInfo.FlashAcquired);

  EXPECT_EQ(_HwxDalvFhoReleaseEepromAccess(handle), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Micro().fuses(), 0x40);
  EXPECT_EQ(_HwxDalvFhoReleaseEepromAccess(handle), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Requests(), (std::vector<T401PhyDebugRequest>{{0, 0x10}, {0, 0x00}}));
  EXPECT_FALSE(firmware().resourceHolder());
}

// Erasing writes a zero to each of the 0x10000 bytes, so an erased EEPROM reads 0 and not 0xFF.
TEST_F(FhoEepromTest, EraseLeavesZerosThatAWholeImageReadsOnce) {
  HWX_ADAPTER_HANDLE handle = Start();
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(HwxErasePhyEeprom(handle), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Micro().eeprom(), std::vector<uint8_t>(0x10000, 0));
  EXPECT_EQ(Micro().eepromWrites(), 0x10000u);
  // One byte larger than the EEPROM: it serves the call with a length that is too large, and its
  // last byte shows whether the full read runs past 0x10000.
  std::vector<UINT8> image(0x10001, 0xEE);
  EXPECT_EQ(_HwxDalvFhoReadPhyEepromImage(handle, image.data(), 0x10001, nullptr),
            HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(Micro().eepromReads(), 0u);
  ASSERT_EQ(HwxReadPhyEepromImage(handle, image.data(), 0x10000, RecordProgress),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(Micro().eepromReads(), 0x10000u);
  EXPECT_EQ(std::vector<UINT8>(image.begin(), image.end() - 1), std::vector<UINT8>(0x10000, 0));
  EXPECT_EQ(image.back(), 0xEE);
  // 65536 / 200 is 327 in whole numbers, and the report at byte 0 makes it 328.
  EXPECT_EQ(Progress().size(), 0x10000u / 200 + 1);
  EXPECT_FALSE(handle->PhyInfo.FlashInfo.FlashAcquired);
}

TEST_F(FhoEepromTest, OperationsThatNeverEndOrFailTimeOut) {
  HWX_ADAPTER_HANDLE handle = Start();
  ASSERT_NE(handle, nullptr);
  const struct {
    const char* name;
    void (hwxsim::T401Phys::*knob)(bool);
    // An EEPROM that stays busy has still stored the zero, though the call times out. With code 3
    // nothing is stored and the byte stays 0xFF.
    uint8_t byte;  // byte 1 afterwards
  } cases[] = {
      {"busy for good", &hwxsim::T401Phys::StickPhyEepromBusy, 0},
      {"code 3", &hwxsim::T401Phys::FailPhyEeprom, 0xFF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Set anew for each case, as the one before may have left a zero here.
    Micro().eeprom()[1] = 0xFF;
    (model().phys().*c.knob)(true);
    UINT8 value = 0;
    EXPECT_EQ(HwxReadPhyEeprom8(handle, 1, &value), HWX_STATUS_TIMEOUT);
    EXPECT_EQ(HwxWritePhyEeprom8(handle, 1, 0), HWX_STATUS_TIMEOUT);
    std::vector<UINT8> image(10);
    EXPECT_EQ(HwxWritePhyEepromImage(handle, image.data(), 10, FALSE, nullptr),
              HWX_STATUS_TIMEOUT);
    (model().phys().*c.knob)(false);
    EXPECT_FALSE(handle->PhyInfo.FlashInfo.FlashAcquired);
    EXPECT_EQ(Micro().eeprom()[1], c.byte);
  }
  // A status that cannot be read is the poll's answer, the first read too.
  model().io().HoldBusy(true);
  const HWX_STATUS status = _HwxDalvFhoWaitForEepromOperationCompletion(handle, nullptr);
  // Freed before the checks, so the bus works again however they turn out.
  model().io().HoldBusy(false);
  EXPECT_NE(status, HWX_STATUS_SUCCESS);
  EXPECT_NE(status, HWX_STATUS_TIMEOUT);
}

// The status bit alone settles detection without touching the EEPROM, which is why a failing
// EEPROM is still detected when the bit is set. Without the bit, one read of byte 0 decides, and
// its timeout becomes the answer, with size 0.
TEST_F(FhoEepromTest, DetectionByTheStatusBitOrByteZero) {
  HWX_ADAPTER_HANDLE handle = Start();
  ASSERT_NE(handle, nullptr);
  const struct {
    bool reported;
    bool fails;
    HWX_STATUS status;
    bool detected;
    uint64_t reads;
  } cases[] = {
      {true, false, HWX_STATUS_SUCCESS, true, 0},
      {false, false, HWX_STATUS_SUCCESS, true, 1},
      {false, true, HWX_STATUS_TIMEOUT, false, 1},
      {true, true, HWX_STATUS_SUCCESS, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.reported << c.fails);
    // Emptied so that an earlier case's result cannot answer for this one.
    handle->PhyInfo.EepromInfo = {};
    Micro().ReportEeprom(c.reported);
    model().phys().FailPhyEeprom(c.fails);
    // The counter runs on through all cases, so only the difference belongs to this one.
    const uint64_t reads = Micro().eepromReads();
    HWX_PHY_EEPROM_INFO info{};
    EXPECT_EQ(HwxGetPhyEepromInfo(handle, &info), c.status);
    EXPECT_EQ(info.Detected != FALSE, c.detected);
    EXPECT_EQ(info.Size, c.detected ? 0x10000u : 0u);
    EXPECT_EQ(Micro().eepromReads() - reads, c.reads);
  }
}

// Each adapter keeps the fuses value its own preparation found, however the
// preparations of two adapters interleave.
TEST_F(FhoEepromTest, TwoAdaptersRestoreTheirOwnFuses) {
  hwxsim::T401Config config;
  config.device = fhotest::k25GBoard;
  BuildCards({config, config});
  HWX_ADAPTER_HANDLE first = OpenCard(0);
  HWX_ADAPTER_HANDLE second = OpenCard(1);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // Different values make a mix-up visible: if both adapters shared one saved value, the second
  // preparation would replace 0x10 with 0x20, and the first release would then restore 0x20 on the
  // wrong card.
  SetFuses(0x10, 0);
  SetFuses(0x20, 1);
  ASSERT_EQ(HwxAcquirePhyFlashOwnership(first), HWX_STATUS_SUCCESS);
  ASSERT_EQ(HwxAcquirePhyFlashOwnership(second), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Micro(0, 0).fuses(), 0x11);
  EXPECT_EQ(Micro(0, 1).fuses(), 0x21);
  ASSERT_EQ(HwxReleasePhyFlashOwnership(first), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Micro(0, 0).fuses(), 0x10);
  ASSERT_EQ(HwxReleasePhyFlashOwnership(second), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Micro(0, 1).fuses(), 0x20);
}

}  // namespace
