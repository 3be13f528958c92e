// The single-port parts' OTP: geometry, reads, lock bits by offset, dword
// programs with their rounds and failures (programming always disabled
// afterwards), and the OTP image copied into a flash-less part's shadow RAM.
#include <cstdint>
#include <iterator>
#include <vector>

#include "hwx/hwxcodes.h"
#include "module0/tavi_otp.h"
#include "tavit126test.h"

namespace tavit126test {
namespace {

using hwxsim::TaviFlash;

// Data registers are addressed by byte offset from this base, so the dword at OTP offset 8 is
// written at kOtpData + 8.
constexpr uint64_t kOtpData = TaviFlash::kOtpData;
constexpr uint64_t kOtpControl = TaviFlash::kOtpControl;
constexpr uint32_t kUnlock = hwxsim::TaviModel::kOtpUnlock;

class TaviOtpTest : public TaviT126Test {};

TEST_F(TaviOtpTest, GeometryReadsLockBitsAndProtection) {
  // Five bytes are preset and the rest of the OTP reads as 0, so the dword at offset 4 holds just
  // its lowest byte, 0x55.
  const HWX_ADAPTER_HANDLE handle =
      Open(kT127, {.device = kT127, .otp = {0x01, 0x00, 0x34, 0x12, 0x55}});
  const HWX_OTP_INFORMATION& otp = adapter(handle).OtpInfo;
  // The geometry figures depend on each other: 64 units of 4 bytes make the 256 bytes checked
  // below, and 2 units per lock bit give groups of 8 bytes, hence 32 lock bits.
  EXPECT_EQ(otp.AccessUnitSizeInBytes, 4);
  EXPECT_EQ(otp.SizeInAccessUnits, 64);
  EXPECT_EQ(otp.AccessUnitsPerLockBit, 2);
  EXPECT_EQ(otp.OneBitWriteTimeoutUs, 10u);
  UINT32 size = 0;
  ASSERT_EQ(HwxGetOtpSize(handle, &size), HWX_STATUS_SUCCESS);
  EXPECT_EQ(size, 256u);
  UINT32 value = 0;
  ASSERT_EQ(HwxReadOtp32(handle, 4, &value), HWX_STATUS_SUCCESS);
  EXPECT_EQ(value, 0x55u);
  // Starts as TRUE so that the FALSE expected below can only come from the call.
  BOOLEAN flag = TRUE;
  ASSERT_EQ(HwxGetOtpProtectionStatus(handle, &flag), HWX_STATUS_SUCCESS);
  EXPECT_FALSE(flag);

  // Byte 0x4C lies in the tenth group of 8 bytes: lock bit 9.
  ASSERT_EQ(HwxSetOtpLockBit(handle, 0x4C, TRUE), HWX_STATUS_SUCCESS);
  hwxsim::Otp& part = *model().flash().otp();
  // 0x4C / 8 is 9, so the locked group runs from 0x48 to 0x4F. The groups on either side, at 0x40
  // and 0x50, must stay open.
  EXPECT_TRUE(part.Locked(0x48));
  EXPECT_FALSE(part.Locked(0x40));
  EXPECT_FALSE(part.Locked(0x50));
  // Each lock bit has its own 32-bit register, so bit 9 sits 36 bytes past the first.
  EXPECT_EQ(Register(handle, TaviFlash::kOtpLocks + 4 * 9), 1u);
  // Asked at 0x48 although the bit was set through 0x4C: any offset within the group reaches the
  // same lock bit.
  ASSERT_EQ(HwxGetOtpLockBit(handle, 0x48, &flag), HWX_STATUS_SUCCESS);
  EXPECT_TRUE(flag);
  EXPECT_EQ(Writes(kOtpControl).back(), 0u);
}

// Each program runs with programming enabled and ends with the control
// register at 0, whatever its result.
TEST_F(TaviOtpTest, DwordProgramsTheirRoundsAndFailures) {
  enum class Knob { kNone, kNeverReady, kUnitStuck };
  struct Case {
    const char* name;
    UINT32 value;  // offset 8 holds 0x00000F00
    Knob knob;
    HWX_STATUS status;
    // Counts writes to the data register at offset 8. It is 0 when nothing needs programming or
    // the part never gets ready, and 10 when the dword read back never matches and the rounds run
    // out.
    size_t dataWrites;  // program cycles
    UINT32 after;
  };
  // Programming can only turn bits on. Writing 0x0001 over 0x0F00 leaves 0x0F01, which never
  // equals the value asked for, so that case uses up its rounds and still changes the dword.
  // 0x8F01 contains all the old bits and takes in one round.
  const Case cases[] = {
      {"a dword already held", 0x0F00, Knob::kNone, HWX_STATUS_SUCCESS, 0, 0x0F00},
      {"new bits", 0x8F01, Knob::kNone, HWX_STATUS_SUCCESS, 1, 0x8F01},
      {"a bit to clear never takes", 0x0001, Knob::kNone, HWX_STATUS_OTP_ACCESS_FAILED, 10,
       0x0F01},
      {"never ready", 0x8F01, Knob::kNeverReady, HWX_STATUS_OTP_ACCESS_FAILED, 0, 0x0F00},
      {"a unit that does not take", 0x8F01, Knob::kUnitStuck, HWX_STATUS_OTP_ACCESS_FAILED, 10,
       0x0F00},
  };
  // Every case gets a card of its own, on buses 3 to 7, because programmed bits cannot be taken
  // back for the next case. Bytes 8 and 9 of the preset, 0x00 and 0x0F, form the starting dword
  // 0x0F00.
  const UINT32 firstBus = 3;
  for (UINT32 card = 0; card < std::size(cases); ++card)
    AddCard(kT127, firstBus + card, {.device = kT127, .otp = {0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x0F}});
  StartDriverless();
  for (UINT32 card = 0; card < std::size(cases); ++card) {
    const Case& c = cases[card];
    SCOPED_TRACE(c.name);
    const HWX_ADAPTER_HANDLE handle = OpenPort(firstBus + card, kToolFlags, 0);
    TaviFlash& flash = model(card).flash();
    flash.StickOtp(c.knob == Knob::kNeverReady);
    if (c.knob == Knob::kUnitStuck) flash.StickOtpUnit(8);
    // Drops whatever opening the port logged, so the counts below belong to this one write.
    machine_.log().Clear();
    EXPECT_EQ(_HwxT126WriteOtp32(handle, 8, c.value), c.status);
    EXPECT_EQ(Writes(kOtpData + 8).size(), c.dataWrites);
    const std::vector<uint32_t> control = Writes(kOtpControl);
    // An assertion, since front() and back() need a non-empty vector. Two writes in total also
    // mean that all ten rounds share one unlock, and that even a dword already held is unlocked
    // and disabled once.
    ASSERT_EQ(control.size(), 2u);
    EXPECT_EQ(control.front(), kUnlock);
    EXPECT_EQ(control.back(), 0u);
    UINT32 value = 0;
    ASSERT_EQ(HwxReadOtp32(handle, 8, &value), HWX_STATUS_SUCCESS);
    EXPECT_EQ(value, c.after);
  }
}

TEST_F(TaviOtpTest, LockBitProgramsEndDisabledAndFailWhenNeverReady) {
  const HWX_ADAPTER_HANDLE handle = Open(kT127, {.device = kT127});
  model().flash().StickOtp(true);
  machine_.log().Clear();
  EXPECT_EQ(_HwxT126SetOtpLockBit(handle, 0x10, TRUE), HWX_STATUS_OTP_ACCESS_FAILED);
  // Compares the whole sequence: one unlock, then the disable, even though the lock bit was never
  // programmed.
  EXPECT_EQ(Writes(kOtpControl), (std::vector<uint32_t>{kUnlock, 0}));
  // The same handle must work again once the part gets ready; the earlier failure leaves nothing
  // behind that blocks it.
  model().flash().StickOtp(false);
  EXPECT_EQ(_HwxT126SetOtpLockBit(handle, 0x10, TRUE), HWX_STATUS_SUCCESS);
  EXPECT_TRUE(model().flash().otp()->Locked(0x10));
  EXPECT_EQ(_HwxT126PoolOnOtpWriteState(handle, 5, 1, 0, 5), HWX_STATUS_OTP_ACCESS_FAILED)
      << "a timeout of 0 fails at once";
}

// The whole OTP write through the device API on the flash-less part: the
// dwords programmed, then the bytes copied into the shadow RAM.
TEST_F(TaviOtpTest, AnOtpWriteOnAFlashlessPartFillsTheShadowRam) {
  const HWX_ADAPTER_HANDLE handle = Open(kT127, {.device = kT127});
  // Six bytes end in the middle of a dword. The second dword is programmed with 0x55 and 0x66 in
  // its low half and zeros above, which reads back as 0x00006655.
  std::vector<UINT8> data = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
  UINT32 count = static_cast<UINT32>(data.size());
  ASSERT_EQ(HwxWriteOtp(handle, data.data(), &count, nullptr, nullptr), HWX_STATUS_SUCCESS);
  UINT32 value = 0;
  ASSERT_EQ(HwxReadOtp32(handle, 4, &value), HWX_STATUS_SUCCESS);
  EXPECT_EQ(value, 0x6655u);
  TaviFlash& flash = model().flash();
  // Shadow words are little-endian: bytes 0x11 and 0x22 become 0x2211, and word 2 takes bytes 4
  // and 5.
  EXPECT_EQ(flash.ShadowWord(0), 0x2211);
  EXPECT_EQ(flash.ShadowWord(2), 0x6655);
  EXPECT_EQ(flash.ShadowWord(3), 0) << "the rest of the shadow RAM cleared";
  EXPECT_EQ(flash.ShadowWord(2047), 0);
}

// The core's generic OTP operations over the family's units: data and lock
// bits written and read back whole, and the free space they leave.
TEST_F(TaviOtpTest, TheGenericOperationsRoundTripDataAndLockBits) {
  const HWX_ADAPTER_HANDLE handle = Open(kT127, {.device = kT127});
  UINT32 available = 0;
  ASSERT_EQ(HwxGetAvailableOtpSize(handle, &available), HWX_STATUS_SUCCESS);
  EXPECT_EQ(available, 240u) << "all but the device's last 16 bytes";
  std::vector<UINT8> data(16);
  // The values run from 0x31 to 0x7C, all different and none equal to 0 or to the 0xEE filler, so
  // a shifted or missing byte shows.
  for (UINT32 i = 0; i < data.size(); ++i) data[i] = static_cast<UINT8>(0x31 + 5 * i);
  std::vector<BOOLEAN> locks(32, FALSE);
  // Lock bits 0 and 1 cover bytes 0 to 15, exactly the data written in the same call.
  locks[0] = locks[1] = TRUE;
  UINT32 count = 16;
  UINT32 lockCount = 32;
  ASSERT_EQ(HwxWriteOtp(handle, data.data(), &count, locks.data(), &lockCount),
            HWX_STATUS_SUCCESS);
  // The fillers, 0xEE here and 7 for the lock flags, are values the read never returns, so the
  // comparisons prove that every entry was filled in.
  std::vector<UINT8> read(256, 0xEE);
  std::vector<BOOLEAN> readLocks(32, 7);
  count = 256;
  lockCount = 32;
  ASSERT_EQ(HwxReadOtp(handle, read.data(), &count, readLocks.data(), &lockCount),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(std::vector<UINT8>(read.begin(), read.begin() + 16), data);
  EXPECT_EQ(std::vector<UINT8>(read.begin() + 16, read.end()), std::vector<UINT8>(240, 0));
  EXPECT_EQ(readLocks, locks);
  ASSERT_EQ(HwxGetAvailableOtpSize(handle, &available), HWX_STATUS_SUCCESS);
  // The 16 bytes just written come off the 240 free before.
  EXPECT_EQ(available, 224u);
  EXPECT_EQ(model().flash().ShadowWord(0), data[0] | data[1] << 8) << "copied to the shadow RAM";
}

// The generic write stops at the first dword the part does not take, with
// the family's answer, and says how far it came.
TEST_F(TaviOtpTest, TheGenericWriteEndsAtTheDwordThatDoesNotTake) {
  const HWX_ADAPTER_HANDLE handle = Open(kT127, {.device = kT127});
  // Offset 12 is the fourth dword, so three dwords go in before the failure.
  model().flash().StickOtpUnit(12);
  std::vector<UINT8> data(32, 0x5A);
  UINT32 written = 32;
  EXPECT_EQ(HwxWriteOtp(handle, data.data(), &written, nullptr, nullptr),
            HWX_STATUS_OTP_ACCESS_FAILED);
  // The count is overwritten on failure too: 32 bytes asked for, 3 dwords of 4 bytes done.
  EXPECT_EQ(written, 12u);
  std::vector<UINT8> read(256, 0xEE);
  std::vector<BOOLEAN> locks(32);
  UINT32 count = 256;
  UINT32 lockCount = 32;
  ASSERT_EQ(HwxReadOtp(handle, read.data(), &count, locks.data(), &lockCount),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(std::vector<UINT8>(read.begin(), read.begin() + 12), std::vector<UINT8>(12, 0x5A));
  EXPECT_EQ(std::vector<UINT8>(read.begin() + 12, read.end()), std::vector<UINT8>(244, 0))
      << "nothing written past the stuck dword";
}

TEST_F(TaviOtpTest, ShadowRamCopyLimitsAndAStuckWrite) {
  const HWX_ADAPTER_HANDLE handle = Open(kT127, {.device = kT127});
  TaviFlash& flash = model().flash();
  // Two bytes more than the 4,096 of the shadow RAM. Bytes 4094 and 4095 make up its last word,
  // 0x1234, set apart from the 0xA5 filler to show that the copy reaches the end.
  std::vector<UINT8> image(4098, 0xA5);
  image[4094] = 0x34;
  image[4095] = 0x12;
  UINT32 count = 4098;
  machine_.log().Clear();
  // 4,098 bytes are 2,049 words, one too many. The call is refused before the first word, so the
  // shadow RAM is not left half written.
  EXPECT_EQ(_HwxT126WriteOtpToShadowRam(handle, image.data(), &count), 1u);
  EXPECT_TRUE(Writes(TaviFlash::kSrwr).empty());
  count = 4097;
  ASSERT_EQ(_HwxT126WriteOtpToShadowRam(handle, image.data(), &count), HWX_STATUS_SUCCESS)
      << "2,048 words, the odd byte ignored";
  EXPECT_EQ(flash.ShadowWord(2047), 0x1234);
  EXPECT_EQ(flash.ShadowWord(0), 0xA5A5);
  EXPECT_EQ(_HwxT126WriteOtpToShadowRam(handle, image.data(), nullptr), 1u);

  flash.StickShadowWrites(true);
  // Without this the writes of the successful copy above would be counted as well.
  machine_.log().Clear();
  EXPECT_EQ(_HwxT126WriteOtpToShadowRam(handle, image.data(), &count),
            HWX_STATUS_INVALID_ADAPTER_HANDLE);
  EXPECT_EQ(Writes(TaviFlash::kSrwr).size(), 1u) << "stops at the first word";
}

}  // namespace
}  // namespace tavit126test
