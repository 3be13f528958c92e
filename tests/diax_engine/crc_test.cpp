// The payload CRC of received test frames.
#include <array>
#include <cstring>
#include <string_view>
#include <vector>

#include "diaxpacket_checksum.h"
#include "enginetest.h"

namespace enginetest {
namespace {

TEST(EnginePayloadCrc, IsTheCrc32OfIeee8023) {
  constexpr std::string_view kCheck = "123456789";
  // The standard CRC-32 check value pins polynomial, bit order, initial value and final inversion
  // at once.
  EXPECT_EQ(_DiaxCrc32Calculate(kCheck.data(), static_cast<int>(kCheck.size())), 0xCBF43926u);
  // With no bytes, the all-ones start value and the final inversion cancel to 0.
  EXPECT_EQ(_DiaxCrc32Calculate(kCheck.data(), 0), 0u);
  EXPECT_EQ(Global_Crc32Table[1], 0x77073096u);
}

struct ReflectCase {
  UINT32 value;
  UINT8 bits;
  UINT32 reflected;
};

TEST(EnginePayloadCrc, ReflectsTheLowBits) {
  // Bits above the width must be dropped: 0xFFFFFF01 over 8 bits reverses only 0x01, giving 0x80,
  // and a zero width gives 0.
  constexpr std::array kCases{
      ReflectCase{0x1, 8, 0x80},
      ReflectCase{0xF0F0, 16, 0x0F0F},
      ReflectCase{0x12345678, 0, 0},
      ReflectCase{0xFFFFFF01, 8, 0x80},
  };
  for (const ReflectCase& c : kCases)
    EXPECT_EQ(_DiaxCrc32Reflect(c.value, c.bits), c.reflected)
        << std::hex << c.value << " over " << std::dec << int{c.bits};
}

}  // namespace
}  // namespace enginetest
