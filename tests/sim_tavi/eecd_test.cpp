// EECD's fields beyond the lines and the part's size: the address width
// EERD reads with (bits 16:15) and the bit-banging error of t124 and t125
// (bit 17, cleared by writing bit 18).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "hwxsim/tavi.h"
#include "taviports.h"

namespace tavi_eecd {

using hwxsim::TaviConfig;

constexpr uint64_t kCtrl = hwxsim::TaviModel::kCtrl;
constexpr uint64_t kEecd = TaviPorts::kEecd;
constexpr uint32_t kReq = TaviPorts::kReq;
constexpr uint32_t kGnt = TaviPorts::kGnt;
constexpr uint32_t kWidthField = 3u << 15;
constexpr uint32_t kWidth8 = 1u << 15;
constexpr uint32_t kWidth16 = 2u << 15;
constexpr uint32_t kBitBangError = 1u << 17;
constexpr uint32_t kClearBitBangError = 1u << 18;
constexpr uint32_t kPortReset = 1u << 26;
constexpr uint64_t kMillisecond = 1'000'000;

// The field reads the part's width after every reset (00b on the server
// generations, which EERD takes for the part's) and keeps what software
// writes; with another width EERD does not address the part. It is not
// there before the T113 or without a part.
TEST(TaviEecd, WidthFieldIsTheWidthEerdReadsWith) {
  struct Case {
    uint16_t device;
    unsigned addressBits;  // 0: no part fitted
    bool field;
    bool clearedByReset;
  };
  const Case cases[] = {
      {0x1A00, 16, false, false},  // T111
      {0x1A18, 8, true, false},    // T113
      {0x1A30, 16, true, false},   // T130
      {0x1B00, 8, true, true},     // T121
      {0x1B20, 16, true, true},    // T123
      {0x1B40, 8, true, true},     // t125
      {0x1B5C, 0, false, false},   // t127
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    TaviConfig config{.device = c.device};
    if (c.addressBits != 0) {
      config.eeprom = {.words = 256, .addressBits = c.addressBits};
      config.nvm = {0x1234};
    }
    TaviCard card(config);
    const uint32_t own =
        !c.field || c.clearedByReset ? 0 : c.addressBits == 8 ? kWidth8 : kWidth16;
    const uint32_t other = c.addressBits == 8 ? kWidth16 : kWidth8;
    const bool reads = c.addressBits != 0;
    EXPECT_EQ(card.Read(kEecd) & kWidthField, own);
    if (reads) {
      EXPECT_EQ(card.ReadEerd(0), 0x1234);
    }
    card.Write(kEecd, (card.Read(kEecd) & ~kWidthField) | other);
    EXPECT_EQ(card.Read(kEecd) & kWidthField, c.field ? other : 0u);
    if (reads) {
      EXPECT_EQ(card.ReadEerd(0), c.field ? 0xFFFF : 0x1234);
    }
    card.Write(kCtrl, kPortReset);
    card.machine.clock().Advance(10 * kMillisecond);
    EXPECT_EQ(card.Read(kEecd) & kWidthField, own);
    if (reads) {
      EXPECT_EQ(card.ReadEerd(0), 0x1234);
    }
  }
}

// The error keeps every port from the lines (a holder keeps them) until a
// port writes bit 18; the knob is refused by generations without it.
TEST(TaviEecd, BitBangErrorWithholdsTheLinesUntilBit18) {
  TaviFileCard card(R"({"cards": [{"name": "nic", "model": "tavi", "location": "0000:03:00",
      "settings": {"device": "0x1B40", "nvm": [{"offset": 0, "words": [4660]}]},
      "faults": [{"fault": "eeprom_bitbang_error"}]}]})");
  EXPECT_EQ(card.Read(kEecd) & kBitBangError, kBitBangError);
  card.Write(kEecd, card.Read(kEecd) | kReq);
  EXPECT_EQ(card.Read(kEecd) & kGnt, 0u) << "no grant while the error stands";
  EXPECT_EQ(card.ReadEerd(0), 4660) << "the hardware's own reads go on";

  card.Write(kEecd, card.Read(kEecd) | kClearBitBangError);
  EXPECT_EQ(card.Read(kEecd) & (kBitBangError | kGnt), kGnt);
  EXPECT_EQ(card.Read(kEecd) & kClearBitBangError, 0u) << "bit 18 is not kept";
  card.Release();
  EXPECT_EQ(card.ReadSpi(0), 4660);

  // A holder keeps the lines when the error comes.
  card.Acquire();
  card.model.LatchBitBangError();
  EXPECT_EQ(card.Read(kEecd) & (kBitBangError | kGnt), kBitBangError | kGnt);

  for (const char* device : {"0x1A00", "0x1B20"})
    EXPECT_THAT(TaviRefusal(std::string(R"({"cards": [{"name": "nic", "model": "tavi",
        "location": "0000:03:00", "settings": {"device": ")") +
                            device + R"("}, "faults": [{"fault": "eeprom_bitbang_error"}]}]})"),
                ::testing::HasSubstr("shows no bit-banging error in EECD"));
}

}  // namespace tavi_eecd
