// The generic OTP operations over a family's unit and lock-bit primitives
// and the device API's wrappers. On a simulated T127, whose module fills
// them: the byte layout, lock bits per group, the caller's data size, the
// failures that end a write, the free space and a lock group of 256 bytes.
// On a test family standing in for a module, what no card can show: a unit
// read that fails, geometries the operations refuse, and an OTP its family
// reports absent.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "../../sim/devices/taviflash.h"
#include "adaptertest.h"
#include "hwx/hwx.h"
#include "hwxotp.h"
#include "hwxsim/otp.h"
#include "tavicardtest.h"
#include "taviids.h"

namespace otptest {
namespace {

using hwxsim::OtpEvent;
using taviids::kT127;

std::vector<uint8_t> Data(uint32_t count) {
  std::vector<uint8_t> bytes(count);
  for (uint32_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(i * 13 + 1);
  return bytes;
}

// A T127 (64 units of 4 bytes, a lock bit per 8 bytes) whose OTP holds the
// given bytes, the rest zero, opened as the update tool opens it.
class OtpTest : public tavicardtest::TaviCardTest {
 protected:
  void Build(std::vector<uint8_t> contents = {}) {
    AddCard(kT127, 3, {.device = kT127, .otp = std::move(contents)});
    StartDriverless();
    handle_ = OpenPort(3, tavicardtest::kToolFlags, 0);
    ASSERT_NE(handle_, nullptr);
  }

  hwxsim::Otp& otp() { return *model().flash().otp(); }
  // Units (4 bytes each) made non-zero.
  void Use(std::initializer_list<uint32_t> units) {
    for (uint32_t unit : units) ASSERT_TRUE(otp().ProgramUnit(unit * 4, 0x100 + unit));
  }
  UINT32 Available() {
    UINT32 bytes = 0xDEAD;
    EXPECT_EQ(HwxGetAvailableOtpSize(handle_, &bytes), HWX_STATUS_SUCCESS);
    return bytes;
  }
  std::vector<uint8_t> Stored(uint32_t first, uint32_t count) {
    const auto bytes = otp().bytes().subspan(first, count);
    return {bytes.begin(), bytes.end()};
  }

  HWX_ADAPTER_HANDLE handle_ = nullptr;
};

// ---------------------------------------------------------------------------
// Size, read and write.

// A whole OTP written with its lock bits reads back the same, byte i being
// byte i mod 4 of its unit, least significant first.
TEST_F(OtpTest, AWholeOtpWriteThenReadRoundTrips) {
  Build();
  UINT32 size = 0;
  EXPECT_EQ(_HwxGetOtpSize(handle_, &size), HWX_STATUS_SUCCESS);
  EXPECT_EQ(size, 256u) << "units times their bytes";
  std::vector<uint8_t> data = Data(256);
  std::vector<BOOLEAN> locks(32, FALSE);
  for (uint32_t group : {0u, 5u, 29u}) locks[group] = TRUE;
  UINT32 written = 256;
  UINT32 locksWritten = 0;
  ASSERT_EQ(_HwxWriteOtp(handle_, data.data(), &written, locks.data(), &locksWritten),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(written, 256u);
  EXPECT_EQ(locksWritten, 32u);
  EXPECT_EQ(Stored(0, 256), data);
  EXPECT_EQ(otp().ReadUnit(4), 0x5C4F4235u);
  for (uint32_t group = 0; group < 32; ++group)
    EXPECT_EQ(otp().Locked(group * 8), locks[group] == TRUE) << "group " << group;

  std::vector<uint8_t> read(256);
  std::vector<BOOLEAN> readLocks(32, 7);
  UINT32 bytes = 256;
  UINT32 lockBits = 32;
  ASSERT_EQ(HwxReadOtp(handle_, read.data(), &bytes, readLocks.data(), &lockBits),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(bytes, 256u);
  EXPECT_EQ(lockBits, 32u);
  EXPECT_EQ(read, data);
  EXPECT_EQ(readLocks, locks);
}

// Through the device API a caller gives at most the OTP less 8 bytes, in a
// buffer of that size: the write takes those bytes only, and the OTP past
// them keeps what it holds (also inside a unit the data ends in).
TEST_F(OtpTest, AWriteTakesOnlyTheCallersData) {
  std::vector<uint8_t> kept(256, 0);
  kept[6] = 0x40;  // bits that byte 6 of the data also has
  for (uint32_t i = 248; i < 256; ++i) kept[i] = static_cast<uint8_t>(i);
  Build(kept);
  for (const UINT32 size : {6u, 248u}) {
    std::vector<uint8_t> data = Data(size);  // exactly the caller's bytes
    UINT32 written = size;
    EXPECT_EQ(HwxWriteOtp(handle_, data.data(), &written, nullptr, nullptr), HWX_STATUS_SUCCESS)
        << size;
    EXPECT_EQ(written, size);
    std::vector<uint8_t> expected = kept;
    std::copy(data.begin(), data.end(), expected.begin());
    if (size == 6) expected[6] = 0x40;
    EXPECT_EQ(Stored(0, 256), expected) << size;
  }
  UINT32 tooMuch = 249;
  std::vector<uint8_t> data = Data(256);
  EXPECT_EQ(HwxWriteOtp(handle_, data.data(), &tooMuch, nullptr, nullptr),
            HWX_STATUS_NOT_ENOUGH_SPACE);
}

// Units are written in order, then a group's lock bit; the first failure
// ends the write with what was written of the caller's data.
TEST_F(OtpTest, AWriteEndsAtTheFirstUnitOrLockBitThatFails) {
  Build();
  ASSERT_TRUE(otp().ProgramUnit(12, 0xFF));
  std::vector<uint8_t> data(248, 0);
  UINT32 written = 248;
  EXPECT_EQ(HwxWriteOtp(handle_, data.data(), &written, nullptr, nullptr),
            HWX_STATUS_OTP_CANNOT_BE_UPDATED)
      << "bits of unit 3 would clear";
  EXPECT_EQ(written, 12u);

  otp().Lock(16);
  std::vector<BOOLEAN> locks(32, FALSE);
  data[12] = 0xFF;
  written = 248;
  UINT32 lockBits = 32;
  EXPECT_EQ(HwxWriteOtp(handle_, data.data(), &written, locks.data(), &lockBits),
            HWX_STATUS_OTP_CANNOT_BE_UPDATED)
      << "group 2's lock bit would clear";
  EXPECT_EQ(written, 24u);
  EXPECT_EQ(lockBits, 2u);
}

// ---------------------------------------------------------------------------
// Free space: the first free run after the leading used or locked part,
// never the last 16 bytes.

struct AvailableCase {
  const char* name;
  std::vector<uint32_t> used;    // units
  std::vector<uint32_t> locked;  // lock groups (two units each)
  UINT32 available;
};

class OtpAvailableTest : public OtpTest, public ::testing::WithParamInterface<AvailableCase> {};

TEST_P(OtpAvailableTest, TheFirstFreeRun) {
  Build();
  for (uint32_t unit : GetParam().used) Use({unit});
  for (uint32_t group : GetParam().locked) otp().Lock(group * 8);
  EXPECT_EQ(Available(), GetParam().available);
}

INSTANTIATE_TEST_SUITE_P(
    Contents, OtpAvailableTest,
    ::testing::Values(AvailableCase{"AllFree", {}, {}, 240},
                      AvailableCase{"FirstFourUnitsUsed", {0, 1, 2, 3}, {}, 224},
                      AvailableCase{"AUsedUnitEndsTheRun", {0, 1, 2, 3, 10}, {}, 24},
                      AvailableCase{"FirstGroupLocked", {}, {0}, 232},
                      AvailableCase{"ALockedGroupEndsTheRun", {0}, {5}, 36},
                      AvailableCase{"UsedAndLockedLead", {0, 1, 4}, {1}, 220},
                      AvailableCase{"TheTailDoesNotCount", {60, 61, 62, 63}, {}, 240},
                      AvailableCase{"NothingFreeBeforeTheTail",
                                    {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14,
                                     15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29,
                                     30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44,
                                     45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59},
                                    {},
                                    0}),
    [](const auto& info) { return std::string(info.param.name); });

// A group of 256 bytes (64 units per lock bit, as the family may report
// it) is one group, not a product that wraps to nothing: its lock bit, the
// card's first, guards the whole OTP.
TEST_F(OtpTest, ALockGroupOf256BytesIsOneGroup) {
  Build();
  adapter(handle_).OtpInfo.AccessUnitsPerLockBit = 64;
  EXPECT_EQ(Available(), 240u);
  std::vector<uint8_t> read(256);
  std::vector<BOOLEAN> locks = {7};
  UINT32 bytes = 256;
  UINT32 lockBits = 1;
  ASSERT_EQ(HwxReadOtp(handle_, read.data(), &bytes, locks.data(), &lockBits), HWX_STATUS_SUCCESS);
  EXPECT_EQ(lockBits, 1u);
  EXPECT_EQ(locks, (std::vector<BOOLEAN>{FALSE}));
  std::vector<uint8_t> data(248, 0);
  std::vector<BOOLEAN> lock = {TRUE};
  UINT32 written = 248;
  lockBits = 1;
  ASSERT_EQ(HwxWriteOtp(handle_, data.data(), &written, lock.data(), &lockBits),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(lockBits, 1u);
  EXPECT_TRUE(otp().Locked(0));
  EXPECT_EQ(Available(), 0u) << "the one group is locked";
}

// ---------------------------------------------------------------------------
// On the stand-in.

// What the stand-in family answers for a unit or lock bit the part did not
// take.
constexpr HWX_STATUS kRefused = HWX_STATUS_OTP_ACCESS_FAILED;

hwxsim::Otp* part = nullptr;

HWX_STATUS IsAvailable(HWX_ADAPTER_HANDLE, BOOLEAN* available) {
  *available = part->present() ? TRUE : FALSE;
  return HWX_STATUS_SUCCESS;
}
HWX_STATUS ReadUnit(HWX_ADAPTER_HANDLE, UINT32 offset, UINT32* value) {
  const std::optional<uint32_t> unit = part->ReadUnit(offset);
  if (!unit) return kRefused;
  *value = *unit;
  return HWX_STATUS_SUCCESS;
}
HWX_STATUS ProgramUnit(HWX_ADAPTER_HANDLE, UINT32 offset, UINT32 value) {
  return part->ProgramUnit(offset, value) ? HWX_STATUS_SUCCESS : kRefused;
}
HWX_STATUS GetLock(HWX_ADAPTER_HANDLE, UINT32 offset, BOOLEAN* locked) {
  *locked = part->Locked(offset) ? TRUE : FALSE;
  return HWX_STATUS_SUCCESS;
}
HWX_STATUS SetLock(HWX_ADAPTER_HANDLE, UINT32 offset, BOOLEAN) {
  return part->Lock(offset) ? HWX_STATUS_SUCCESS : kRefused;
}

class StandInOtpTest : public adaptertest::AdapterTest {
 protected:
  // An adapter of the test family with the part behind its OTP slots, its
  // geometry in OtpInfo as the family reports it.
  void Build(const hwxsim::OtpConfig& config = {}) {
    otp_.emplace(config);
    part = &*otp_;
    handle_ = Initialize(adaptertest::Free());
    ASSERT_NE(handle_, nullptr);
    handle_->OtpInfo = {static_cast<UINT8>(config.unitBytes), static_cast<UINT16>(config.units),
                        static_cast<UINT8>(config.unitsPerLock), 10};
    HWX_NDI_FUNCTION_TABLE& slots = handle_->NdiFunctions;
    slots.HwxFuncIsOtpAvailable = IsAvailable;
    slots.HwxFuncReadOtp32 = ReadUnit;
    slots.HwxFuncWriteOtp32 = ProgramUnit;
    slots.HwxFuncGetOtpLockBit = GetLock;
    slots.HwxFuncSetOtpLockBit = SetLock;
    slots.HwxFuncGetOtpSize = _HwxGetOtpSize;
    slots.HwxFuncReadOtp = _HwxReadOtp;
    slots.HwxFuncWriteOtp = _HwxWriteOtp;
    slots.HwxFuncGetAvailableOtpSize = _HwxGetAvailableOtpSize;
  }

  hwxsim::Otp& otp() { return *otp_; }

  HWX_ADAPTER_HANDLE handle_ = nullptr;

 private:
  std::optional<hwxsim::Otp> otp_;
};

// On the stand-in: the card's dword reads are plain register reads, which
// cannot fail.
TEST_F(StandInOtpTest, AUnitReadThatFailsEndsTheReadAtThatUnit) {
  Build();
  otp().FailReadAt(40);
  HwxEnableDebugPrint(HWX_DEBUG_MASK_ENTRY | HWX_DEBUG_MASK_EEPROM);
  std::vector<uint8_t> read(256);
  std::vector<BOOLEAN> locks(32);
  UINT32 bytes = 256;
  UINT32 lockBits = 32;
  EXPECT_EQ(HwxReadOtp(handle_, read.data(), &bytes, locks.data(), &lockBits), kRefused);
  EXPECT_EQ(bytes, 40u);
  EXPECT_EQ(lockBits, 5u) << "the groups at 0, 8, 16, 24 and 32";
  EXPECT_THAT(Messages(HWX_DEBUG_MASK_ENTRY), ::testing::HasSubstr("Enter _HwxReadOtp funtion\n"));
  EXPECT_THAT(Messages(HWX_DEBUG_MASK_EEPROM),
              ::testing::HasSubstr("c86a1009 - OTP access failed.\n"));
}

// On the stand-in: a second lock group of 256 bytes needs an OTP of 512,
// which no card has.
TEST_F(StandInOtpTest, TwoLockGroupsOf256Bytes) {
  Build({.units = 128, .unitsPerLock = 64});
  otp().Lock(0);
  UINT32 available = 0;
  EXPECT_EQ(HwxGetAvailableOtpSize(handle_, &available), HWX_STATUS_SUCCESS);
  EXPECT_EQ(available, 240u) << "from 256 to the tail at 496";
  std::vector<uint8_t> read(512);
  std::vector<BOOLEAN> locks(2);
  UINT32 bytes = 512;
  UINT32 lockBits = 2;
  ASSERT_EQ(HwxReadOtp(handle_, read.data(), &bytes, locks.data(), &lockBits), HWX_STATUS_SUCCESS);
  EXPECT_EQ(lockBits, 2u);
  EXPECT_EQ(locks, (std::vector<BOOLEAN>{TRUE, FALSE}));
  std::vector<uint8_t> data(504, 0);
  std::vector<BOOLEAN> lock = {TRUE, TRUE};
  UINT32 written = 504;
  lockBits = 2;
  ASSERT_EQ(HwxWriteOtp(handle_, data.data(), &written, lock.data(), &lockBits),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(lockBits, 2u);
  EXPECT_TRUE(otp().Locked(256));
}

// On the stand-in: every card reports units of 4 bytes. Geometries the
// generic operations cannot work on: units of another size, and lock groups
// of no bytes (as the family reports them).
struct GeometryCase {
  const char* name;
  hwxsim::OtpConfig part;
  UINT8 unitsPerLockBit;
};

class OtpGeometryTest : public StandInOtpTest,
                        public ::testing::WithParamInterface<GeometryCase> {};

TEST_P(OtpGeometryTest, IsRefusedWithNothingTransferred) {
  Build(GetParam().part);
  handle_->OtpInfo.AccessUnitsPerLockBit = GetParam().unitsPerLockBit;
  std::vector<uint8_t> data(256, 1);
  std::vector<BOOLEAN> locks(32, TRUE);
  UINT32 bytes = 256;
  UINT32 lockBits = 32;
  EXPECT_EQ(_HwxReadOtp(handle_, data.data(), &bytes, locks.data(), &lockBits),
            HWX_STATUS_FEATURE_NOT_ENABLED_IN_HW);
  EXPECT_EQ(bytes, 0u);
  EXPECT_EQ(lockBits, 0u);
  bytes = 248;
  lockBits = 32;
  EXPECT_EQ(_HwxWriteOtp(handle_, data.data(), &bytes, locks.data(), &lockBits),
            HWX_STATUS_FEATURE_NOT_ENABLED_IN_HW);
  EXPECT_EQ(bytes, 0u);
  EXPECT_EQ(lockBits, 0u);
  UINT32 available = 1;
  EXPECT_EQ(HwxGetAvailableOtpSize(handle_, &available), HWX_STATUS_FEATURE_NOT_ENABLED_IN_HW);
  EXPECT_EQ(available, 0u);
  EXPECT_TRUE(otp().events().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Geometries, OtpGeometryTest,
    ::testing::Values(GeometryCase{"TwoByteUnits", {.unitBytes = 2, .units = 128}, 2},
                      GeometryCase{"EmptyLockGroups", {}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// On the stand-in: the cards that fill the OTP slots always report their
// OTP present.
TEST_F(StandInOtpTest, AnOtpReportedAbsentRefusesEveryOperation) {
  Build();
  otp().SetPresent(false);
  std::vector<uint8_t> data(256);
  std::vector<BOOLEAN> locks(32);
  UINT32 value = 0;
  UINT32 lockBits = 32;
  constexpr HWX_STATUS kNone = HWX_STATUS_FEATURE_NOT_ENABLED_IN_HW;
  EXPECT_EQ(_HwxGetOtpSize(handle_, &value), kNone);
  EXPECT_EQ(HwxGetOtpSize(handle_, &value), kNone);
  value = 256;
  EXPECT_EQ(_HwxReadOtp(handle_, data.data(), &value, locks.data(), &lockBits), kNone);
  EXPECT_EQ(value, 0u);
  value = 248;
  EXPECT_EQ(_HwxWriteOtp(handle_, data.data(), &value, locks.data(), &lockBits), kNone);
  EXPECT_EQ(value, 0u);
  EXPECT_EQ(_HwxGetAvailableOtpSize(handle_, &value), kNone);
  EXPECT_EQ(HwxGetAvailableOtpSize(handle_, &value), kNone);
  value = 256;
  EXPECT_EQ(HwxReadOtp(handle_, data.data(), &value, nullptr, nullptr), kNone);
  EXPECT_TRUE(otp().events().empty());
}

}  // namespace
}  // namespace otptest
