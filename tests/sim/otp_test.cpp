// The OTP part: programming that only sets bits, lock groups that refuse
// programs once locked, the tail of ordinary storage, narrower units, and the
// fault knobs.
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "hwxsim/otp.h"

namespace {

using hwxsim::Otp;
using hwxsim::OtpConfig;

TEST(OtpPart, ProgrammingOnlySetsBits) {
  Otp otp({});
  EXPECT_EQ(otp.size(), 256u);
  EXPECT_TRUE(otp.ProgramUnit(8, 0x00F0F00F));
  // 0x0FF0F00F contains the bits of 0x00F0F00F, so nothing has to be cleared. The value 1 below
  // lacks most of them and is refused, leaving the unit as it was.
  EXPECT_TRUE(otp.ProgramUnit(8, 0x0FF0F00F)) << "setting more bits";
  EXPECT_FALSE(otp.ProgramUnit(8, 0x00000001)) << "clearing some";
  EXPECT_EQ(otp.ReadUnit(8), 0x0FF0F00Fu);
  EXPECT_EQ(otp.bytes()[8], 0x0F) << "least significant byte first";
  EXPECT_FALSE(otp.ProgramUnit(6, 1)) << "not a unit";
  EXPECT_FALSE(otp.ProgramUnit(256, 1)) << "past the part";
  EXPECT_FALSE(otp.ReadUnit(2).has_value());
  // The five ProgramUnit calls are logged, the refused ones included; reads are not.
  EXPECT_EQ(otp.events().size(), 5u);
}

TEST(OtpPart, ALockedGroupRefusesPrograms) {
  Otp otp({});  // two units per lock bit
  EXPECT_FALSE(otp.Locked(4));
  // Two units of 4 bytes make a group of 8, and an offset inside it will do: 5 locks bytes 0 to 7,
  // and byte 8 belongs to the next group.
  EXPECT_TRUE(otp.Lock(5));
  EXPECT_TRUE(otp.Locked(0));
  EXPECT_TRUE(otp.Locked(7));
  EXPECT_FALSE(otp.Locked(8));
  EXPECT_FALSE(otp.ProgramUnit(4, 1));
  EXPECT_EQ(otp.ReadUnit(4), 0u);
  EXPECT_TRUE(otp.ProgramUnit(8, 1));
  EXPECT_FALSE(otp.Lock(256)) << "no group there";
}

TEST(OtpPart, TheLast16BytesAreOrdinaryStorage) {
  Otp otp({});
  // Locks whatever can be locked, so that the writes at 240 show the tail is exempt.
  for (uint32_t offset = 0; offset < otp.size(); offset += otp.lockGroupBytes()) otp.Lock(offset);
  EXPECT_TRUE(otp.ProgramUnit(240, 0xFFFFFFFF)) << "locks do not guard it";
  EXPECT_TRUE(otp.ProgramUnit(240, 0x12345678)) << "bits clear";
  EXPECT_EQ(otp.ReadUnit(240), 0x12345678u);
  EXPECT_FALSE(otp.ProgramUnit(236, 1)) << "the byte before it is OTP";
}

TEST(OtpPart, UnitsOfOtherSizesAndPartialGroups) {
  // A group is 4 units of 2 bytes, so 20 bytes hold groups at 0 and 8, with bytes 16 to 19 left
  // over.
  Otp otp({.unitBytes = 2, .units = 10, .unitsPerLock = 4});
  EXPECT_EQ(otp.size(), 20u);
  EXPECT_TRUE(otp.ProgramUnit(2, 0xFFFF1234)) << "bits past the unit are not there";
  EXPECT_EQ(otp.ReadUnit(2), 0x1234u);
  EXPECT_FALSE(otp.Lock(16)) << "units 8 and 9 are no whole group";
  EXPECT_FALSE(otp.Locked(16));
}

TEST(OtpPart, KnobsAndSetUp) {
  Otp otp({});
  otp.FailReadAt(12);
  EXPECT_FALSE(otp.ReadUnit(12).has_value());
  EXPECT_TRUE(otp.ReadUnit(16).has_value());
  otp.FailReadAt(std::nullopt);
  EXPECT_TRUE(otp.ReadUnit(12).has_value());
  EXPECT_TRUE(otp.present());
  otp.SetPresent(false);
  EXPECT_FALSE(otp.present());
  // An image may be shorter than the part: the unit at 4 gets the 5, and its other bytes read as
  // zero. One of 257 bytes is too long.
  otp.Load(std::vector<uint8_t>{1, 2, 3, 4, 5});
  EXPECT_EQ(otp.ReadUnit(0), 0x04030201u);
  EXPECT_EQ(otp.ReadUnit(4), 5u);
  EXPECT_TRUE(otp.events().empty()) << "loading is not programming";
  EXPECT_THROW(otp.Load(std::vector<uint8_t>(257)), std::invalid_argument);
  for (const OtpConfig& bad : {OtpConfig{.unitBytes = 0}, OtpConfig{.unitBytes = 5},
                               OtpConfig{.units = 0}, OtpConfig{.unitsPerLock = 0}})
    EXPECT_THROW(Otp{bad}, std::invalid_argument);
}

}  // namespace
