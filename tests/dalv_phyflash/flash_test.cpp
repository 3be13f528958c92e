// The external copper PHY's flash on the simulated 40G copper boards: which
// of the port's four PHY devices carries it, every flash operation at that
// device while the PHY address others see stays, ownership around the PHY's
// own hand-over, the generic engines and 16/32-bit helpers of the PHY flash
// on these boards, and the PHY reset under debug mode.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "dalvphytest.h"
#include "hwx/hwx.h"
#include "hwxsim/t401phy.h"
#include "module5/dalv_phy_i.h"

namespace {

using dalvphytest::kPhyMessages;
using hwxsim::NvrPhy;
using hwxsim::T401PhyDebug;
using hwxsim::T401PhyDebugRequest;
using hwxsim::t401::PhyAddress;
using testing::HasSubstr;

constexpr UINT16 kCopperBoard = 0x7406;
constexpr UINT16 kSecondChipCopperBoard = 0x7446;

// The progress callback is a plain function without a context argument, so its reports are
// collected in this static list. The list outlives a single test, so it must be cleared before
// each operation whose reports are checked.
std::vector<UINT32>& Progress() {
  static std::vector<UINT32> reported;
  return reported;
}
void RecordProgress(UINT32 percent) { Progress().push_back(percent); }

class DalvPhyFlashTest : public dalvphytest::DalvPhyTest {
 protected:
  // The pointer is dereferenced unchecked, so device must name a PHY that the simulated board has.
  NvrPhy& Phy(uint8_t device) { return *model().phys().nvrPhy(0, device); }
};

TEST_F(DalvPhyFlashTest, DetectionFindsTheDeviceWithTheFlash) {
  // An empty lines list is itself an expectation: the search of the other devices must not start
  // at all.
  struct Case {
    uint8_t flashDevice;
    std::vector<std::string> lines;  // the search's lines, in order
  };
  // With the flash on device 0 the current device answers at once. On device 2 the search misses
  // on 0 and 1, then hits. For device 3 only some of the lines are listed, which works because the
  // matching below allows other text between them.
  const std::vector<Case> cases = {
      {0, {}},
      {2,
       {"Can't detect PHY flash on current PHY port.\n", "Searching for flash on other PHY port.\n",
        "Can't detect PHY flash on PHY port 0.\n", "Can't detect PHY flash on PHY port 1.\n",
        "PHY flash fount on port 2.\n"}},
      {3,
       {"Searching for flash on other PHY port.\n", "Can't detect PHY flash on PHY port 2.\n",
        "PHY flash fount on port 3.\n"}},
  };
  // Cases, configurations and cards share one index: card n is built from cases[n], and all cards
  // are built together before the first is opened.
  std::vector<hwxsim::T401Config> configs;
  for (const Case& c : cases) {
    configs.emplace_back();
    configs.back().device = kCopperBoard;
    configs.back().phyFlashDevice = c.flashDevice;
  }
  BuildCards(configs);
  HwxEnableDebugPrint(kPhyMessages);
  for (size_t card = 0; card < cases.size(); ++card) {
    const Case& c = cases[card];
    SCOPED_TRACE(testing::Message() << "flash on device " << int{c.flashDevice});
    HWX_ADAPTER_HANDLE handle = OpenCard(card);
    ASSERT_NE(handle, nullptr);
    // Marking anew for each card keeps the lines of an earlier card's search out of this card's
    // comparison.
    MarkMessages();
    EXPECT_EQ(_HwxDalvDetectPhyFlash(handle), HWX_STATUS_SUCCESS);
    const HWX_PHY_INFO& phy = handle->PhyInfo;
    EXPECT_TRUE(phy.FlashInfo.Detected);
    EXPECT_EQ(phy.FlashInfo.Size, hwxsim::t401::kPhyFlashBytes);
    // Two addresses are told apart here: PhyInfo.PhyAddress records the device where the flash was
    // found, while HwxGetPhyAddress reports the current one, which detection must leave at device
    // 0.
    EXPECT_EQ(phy.PhyAddress, PhyAddress(0, c.flashDevice));
    EXPECT_EQ(HwxGetPhyAddress(handle), PhyAddress(0, 0)) << "the current address is kept";
    const std::string messages = Messages(kPhyMessages);
    size_t at = 0;
    for (const std::string& line : c.lines) {
      const size_t found = messages.find(line, at);
      EXPECT_NE(found, std::string::npos) << line << " in order in:\n" << messages;
      // Moving past the match is what enforces the order, since the next line is looked for only
      // in the text after it. After a miss the position stays, so the remaining lines are still
      // checked.
      if (found != std::string::npos) at = found + line.size();
    }
    if (c.lines.empty()) {
      EXPECT_EQ(messages.find("Searching"), std::string::npos) << messages;
    }
    EXPECT_FALSE(phy.FlashInfo.FlashAcquired);
    EXPECT_FALSE(model(card).firmware().resourceHolder());
  }
}

// A second detection searches again: the flag the first one set does not
// end it at the current device, which has no flash.
TEST_F(DalvPhyFlashTest, ASecondDetectionFindsTheFlashAgain) {
  HWX_ADAPTER_HANDLE handle = Start(kCopperBoard, 2);
  ASSERT_NE(handle, nullptr);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(_HwxDalvDetectPhyFlash(handle), HWX_STATUS_SUCCESS);
    EXPECT_TRUE(handle->PhyInfo.FlashInfo.Detected);
    EXPECT_EQ(handle->PhyInfo.PhyAddress, PhyAddress(0, 2));
    EXPECT_EQ(HwxGetPhyAddress(handle), PhyAddress(0, 0));
  }
}

TEST_F(DalvPhyFlashTest, FlashBytesGoToTheFlashDeviceWhileThePhyAddressStays) {
  HWX_ADAPTER_HANDLE handle = Start(kCopperBoard, 2);
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(_HwxDalvDetectPhyFlash(handle), HWX_STATUS_SUCCESS);
  // The logs are emptied after detection so that the checks below count only the writes made by
  // the flash operations.
  Phy(0).ClearWrites();
  Phy(2).ClearWrites();
  EXPECT_EQ(HwxWritePhyFlash8(handle, 0x123, 0x5A), HWX_STATUS_SUCCESS);
  UINT8 value = 0;
  EXPECT_EQ(HwxReadPhyFlash8(handle, 0x123, &value), HWX_STATUS_SUCCESS);
  EXPECT_EQ(value, 0x5A);
  // Looking into the simulated flash directly proves where the byte landed; the read above could
  // agree with the write even if both went to the wrong device.
  EXPECT_EQ(Phy(2).flash()->bytes()[0x123], 0x5A);
  EXPECT_TRUE(Phy(0).writes().empty()) << "nothing reached the current device";
  EXPECT_FALSE(Phy(2).writes().empty());
  // Other PHY operations still reach the current device.
  EXPECT_EQ(HwxGetPhyAddress(handle), PhyAddress(0, 0));
  EXPECT_EQ(HwxWritePhyRegister16Ex(handle, 30, 0xC001, 0x1234), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Phy(0).Get(30, 0xC001), 0x1234);
  UINT16 version = 0;
  EXPECT_EQ(HwxGetPhyFirmwareVersion(handle, &version), HWX_STATUS_SUCCESS);
  EXPECT_EQ(version, hwxsim::NvrPhyConfig{}.firmwareVersion);

  // A failed operation is traced and puts the current address back too.
  HwxEnableDebugPrint(kPhyMessages);
  MarkMessages();
  // Valid offsets end at kPhyFlashBytes - 1, so this is the first offset out of range.
  EXPECT_EQ(_HwxDalvWritePhyFlash8(handle, hwxsim::t401::kPhyFlashBytes, 0),
            HWX_STATUS_INVALID_PARAMETER);
  EXPECT_THAT(Messages(kPhyMessages), HasSubstr("Can't write PHY flash image.\n"));
  EXPECT_EQ(HwxGetPhyAddress(handle), PhyAddress(0, 0));
}

TEST_F(DalvPhyFlashTest, AnImageIsErasedWrittenAndReadBackWithProgress) {
  HWX_ADAPTER_HANDLE handle = Start(kSecondChipCopperBoard, 1);
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(_HwxDalvDetectPhyFlash(handle), HWX_STATUS_SUCCESS);
  std::vector<UINT8> image(600);
  // Byte i holds (7 + i) modulo 256, so the values wrap to 0 at index 249. The 600 bytes are two
  // full runs of 256 plus 88, so the image ends partway through a run.
  std::iota(image.begin(), image.end(), UINT8{7});
  // The flash starts as all zeros, so the 0xFF found after the erase can only come from the erase.
  // The offset checked, 0x30000, lies far beyond the 600-byte image.
  Phy(1).flash()->Load(std::vector<uint8_t>(hwxsim::t401::kPhyFlashBytes, 0x00));

  EXPECT_EQ(HwxErasePhyFlash(handle), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Phy(1).flash()->bytes()[0x30000], 0xFF) << "the whole part erased";
  Progress().clear();
  EXPECT_EQ(HwxWritePhyFlashImage(handle, image.data(), static_cast<UINT32>(image.size()), FALSE,
                                  &RecordProgress),
            HWX_STATUS_SUCCESS);
  EXPECT_FALSE(Progress().empty());
  const auto bytes = Phy(1).flash()->bytes();
  EXPECT_TRUE(std::equal(image.begin(), image.end(), bytes.begin()));

  Progress().clear();
  std::vector<UINT8> read(image.size());
  // The family's operation itself: the device API reads whole flashes only.
  EXPECT_EQ(_HwxDalvReadPhyFlashImage(handle, read.data(), static_cast<UINT32>(read.size()),
                                      &RecordProgress),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(read, image);
  EXPECT_FALSE(Progress().empty());
  // Equal neighbours pass as well: a percentage may repeat but must not fall back.
  EXPECT_TRUE(std::is_sorted(Progress().begin(), Progress().end()));

  // The 16- and 32-bit helpers, most significant byte at the lower offset.
  UINT16 word = 0;
  UINT32 dword = 0;
  // Offsets 2 and 3 of the image hold 0x09 and 0x0A, giving 0x090A. The 32-bit read at offset 4
  // joins 0x0B to 0x0E in the same way.
  EXPECT_EQ(HwxReadPhyFlash16(handle, 2, &word), HWX_STATUS_SUCCESS);
  EXPECT_EQ(word, 0x090A);
  EXPECT_EQ(HwxReadPhyFlash32(handle, 4, &dword), HWX_STATUS_SUCCESS);
  EXPECT_EQ(dword, 0x0B0C0D0Eu);
  // Offset 0x1000 is past the end of the image, so these bytes are still in their erased state.
  // The 32-bit write covers 0x1000 to 0x1003 and the 16-bit one continues at 0x1004, which lets
  // one six-byte comparison check both.
  EXPECT_EQ(HwxWritePhyFlash32(handle, 0x1000, 0x11223344), HWX_STATUS_SUCCESS);
  EXPECT_EQ(HwxWritePhyFlash16(handle, 0x1004, 0x5566), HWX_STATUS_SUCCESS);
  const auto after = Phy(1).flash()->bytes();
  EXPECT_EQ(std::vector<uint8_t>(after.begin() + 0x1000, after.begin() + 0x1006),
            (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44, 0x55, 0x66}));
  // This test never takes ownership itself, so whatever the operations above acquired they must
  // also have given back, debug mode included.
  EXPECT_EQ(HwxGetPhyAddress(handle), PhyAddress(0, 0));
  EXPECT_FALSE(handle->PhyInfo.FlashInfo.FlashAcquired);
  EXPECT_FALSE(firmware().resourceHolder());
  EXPECT_EQ(firmware().phyDebug(0), T401PhyDebug::Off);
}

TEST_F(DalvPhyFlashTest, CopperOwnershipTakesThePhysFlashAndGivesItBack) {
  HWX_ADAPTER_HANDLE handle = Start(kCopperBoard);
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(HwxAcquirePhyFlashOwnership(handle), HWX_STATUS_SUCCESS);
  // Ownership shows in three places, each checked after the acquire and again after the release:
  // the PHY's provisioning register, the firmware's resource holder and the debug mode.
  EXPECT_EQ(Phy(0).Get(NvrPhy::kNvrDevice, NvrPhy::kNvrProvisioning3), NvrPhy::kHostOwns);
  // Holder 0 is a real holder, PF 0. A free resource is an empty value instead, which is why the
  // checks after a release use EXPECT_FALSE rather than a comparison with 0.
  EXPECT_EQ(firmware().resourceHolder(), 0);
  EXPECT_EQ(firmware().phyDebug(0), T401PhyDebug::All);
  ASSERT_EQ(HwxReleasePhyFlashOwnership(handle), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Phy(0).Get(NvrPhy::kNvrDevice, NvrPhy::kNvrProvisioning3), 0);
  EXPECT_FALSE(firmware().resourceHolder());
  EXPECT_EQ(firmware().phyDebug(0), T401PhyDebug::Off);
}

TEST_F(DalvPhyFlashTest, CopperOwnershipFailures) {
  HWX_ADAPTER_HANDLE handle = Start(kCopperBoard);
  ASSERT_NE(handle, nullptr);
  HwxEnableDebugPrint(kPhyMessages);

  // Debug mode refused: nothing held, the PHY's flash never asked for.
  RefusePhyDebug(1);
  // Only one refusal is queued, so the next acquire succeeds without any clean-up in between.
  EXPECT_EQ(HwxAcquirePhyFlashOwnership(handle), HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED);
  EXPECT_FALSE(handle->PhyInfo.FlashInfo.FlashAcquired);
  EXPECT_FALSE(firmware().resourceHolder());
  EXPECT_TRUE(Phy(0).writes().empty());

  // The PHY's own hand-over fails: the generic release still runs.
  ASSERT_EQ(HwxAcquirePhyFlashOwnership(handle), HWX_STATUS_SUCCESS);
  // The bus is made busy only after the acquire has succeeded, and it stays busy through the
  // release and the second acquire below.
  model().HoldMdioBusy(true);
  MarkMessages();
  // The release still reports success, so the failed hand-over can be seen only in the trace.
  EXPECT_EQ(HwxReleasePhyFlashOwnership(handle), HWX_STATUS_SUCCESS);
  EXPECT_THAT(Messages(kPhyMessages), HasSubstr("Releasing PHY flash failed.\n"));
  EXPECT_FALSE(handle->PhyInfo.FlashInfo.FlashAcquired);
  EXPECT_FALSE(firmware().resourceHolder());
  EXPECT_EQ(firmware().phyDebug(0), T401PhyDebug::Off);

  // The PHY's flash cannot be taken: ownership stays held.
  MarkMessages();
  // Unlike a refused debug mode, this failure comes after ownership was taken, so a caller that
  // gets this error still has to release.
  EXPECT_EQ(HwxAcquirePhyFlashOwnership(handle), HWX_STATUS_TIMEOUT);
  EXPECT_THAT(Messages(kPhyMessages), HasSubstr("Can't prepare PHY flash.\n"));
  EXPECT_TRUE(handle->PhyInfo.FlashInfo.FlashAcquired);
  EXPECT_EQ(firmware().resourceHolder(), 0);
  // The bus is freed first so that the final release can reach the PHY.
  model().HoldMdioBusy(false);
  EXPECT_EQ(HwxReleasePhyFlashOwnership(handle), HWX_STATUS_SUCCESS);
}

TEST_F(DalvPhyFlashTest, ThePhyResetRunsWithDebugModeOnThenOff) {
  HWX_ADAPTER_HANDLE handle = Start(kCopperBoard);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(HwxResetPhy(handle), HWX_STATUS_SUCCESS);
  // The comparison covers the whole list of requests, so it also shows that opening the card sent
  // none of its own.
  EXPECT_EQ(Requests(), (std::vector<T401PhyDebugRequest>{{0, 0x30}, {0, 0x00}}));
  // Other writes may accompany the reset; only the presence of this one is required.
  EXPECT_THAT(Phy(0).writes(),
              testing::Contains(hwxsim::MdioWrite{NvrPhy::kPmaDevice, 0, 0x8000}));

  // Without this, the writes of the successful reset above would make the emptiness check fail.
  Phy(0).ClearWrites();
  RefusePhyDebug(1);
  EXPECT_EQ(HwxResetPhy(handle), HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED);
  EXPECT_TRUE(Phy(0).writes().empty()) << "no reset without debug mode";
}

}  // namespace
