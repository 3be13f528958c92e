// Versions by MAC type: the image version in its two encodings, the option
// ROM's, the tracking id, and the OTP version of the flash-less parts.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "casenames.h"
#include "nvmtest.h"

namespace gorv_nvm_version_test {

using gorv_nvm_test::GorvNvmTest;

// The words of a case, by address.
struct Word {
  uint16_t address;
  uint16_t value;
};

// The version record's fields a case expects; the others stay 0.
struct Expected {
  UINT32 reltag_id = 0;
  UINT16 eep_major = 0;
  UINT16 eep_minor = 0;
  UINT16 eep_build = 0;
  bool or_valid = false;
  UINT16 or_major = 0;
  UINT16 or_build = 0;
  UINT16 or_patch = 0;
};

struct VersionCase {
  const char* name;
  gorv_mac_type type;
  std::vector<Word> words;
  Expected expected;
};

// The option ROM's pointer and the words it leads to.
constexpr uint16_t kRom = 0x40;

class GorvVersionTest : public GorvNvmTest {};

TEST_F(GorvVersionTest, EachTypeReadsItsVersions) {
  const std::vector<VersionCase> cases = {
      {"before the server lineage: nothing", gorv_T111, {{0x05, 0x3456}, {0x43, 0x1234}}, {}},
      {"hexadecimal image version",
       gorv_T123,
       {{0x05, 0x3456}, {0x42, 0xABCD}, {0x43, 0x1234}},
       {.reltag_id = 0xABCD1234, .eep_major = 3, .eep_minor = 0x45, .eep_build = 6}},
      {"decimal image version from bits 11:4",
       gorv_T122,
       {{0x05, 0x2215}, {0x42, 0x5678}, {0x43, 0x8123}},
       {.reltag_id = 0x81235678, .eep_major = 2, .eep_minor = 21}},
      {"tracking id with bit 15 set",
       gorv_t125,
       {{0x05, 0x1000}, {0x42, 0x5678}, {0x43, 0x9000}},
       {.eep_major = 1}},
      {"option ROM and decimal version from bits 7:0",
       gorv_t124,
       {{0x05, 0x1012},
        {0x3D, kRom},
        {kRom + 0x83, 0x0102},
        {kRom + 0x84, 0x0304},
        {0x42, 0x0001},
        {0x43, 0x8002}},
       {.reltag_id = 0x80020001,
        .eep_major = 1,
        .eep_minor = 12,
        .or_valid = true,
        .or_major = 1,
        .or_build = 0x0203,
        .or_patch = 4}},
      {"option ROM pointer unset",
       gorv_t124,
       {{0x05, 0x1012}, {0x3D, 0xFFFF}},
       {.reltag_id = 0x0000, .eep_major = 1, .eep_minor = 12}},
      {"option ROM word all ones",
       gorv_t124,
       {{0x05, 0x1012}, {0x3D, kRom}, {kRom + 0x83, 0xFFFF}, {kRom + 0x84, 0x0304}},
       {.eep_major = 1, .eep_minor = 12}},
  };
  // Every word some case sets: each case writes its own and clears the
  // others'.
  std::set<uint16_t> used;
  for (const VersionCase& c : cases)
    for (const Word& w : c.words) used.insert(w.address);
  gorv_hw hw = EerdRecord(std::vector<uint16_t>(256, 0));
  for (const VersionCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (const uint16_t address : used) {
      UINT16 word = 0;
      for (const Word& w : c.words)
        if (w.address == address) word = w.value;
      ASSERT_EQ(gorv_write_nvm(&hw, address, 1, &word), GORV_OK);
    }
    machine_.clock().Advance(10'000'000);  // the last word's write cycle
    hw.mac.type = c.type;
    gorv_fw_version fw;
    std::memset(&fw, 0xEE, sizeof fw);
    gorv_get_fw_version(&hw, &fw);
    EXPECT_EQ(fw.reltag_id, c.expected.reltag_id);
    EXPECT_EQ(fw.eep_major, c.expected.eep_major);
    EXPECT_EQ(fw.eep_minor, c.expected.eep_minor);
    EXPECT_EQ(fw.eep_build, c.expected.eep_build);
    EXPECT_EQ(fw.or_valid, c.expected.or_valid);
    EXPECT_EQ(fw.or_major, c.expected.or_major);
    EXPECT_EQ(fw.or_build, c.expected.or_build);
    EXPECT_EQ(fw.or_patch, c.expected.or_patch);
    EXPECT_EQ(fw.invm_major, 0);
  }
}

// An OTP whose last used dword holds version 2.5 and image type 3.
std::vector<uint8_t> OtpWithVersion() {
  std::vector<uint8_t> otp(256, 0);
  const uint32_t record = (0x25u << 3) | (3u << 23);
  for (unsigned byte = 0; byte < 4; ++byte)
    otp[61 * 4 + byte] = static_cast<uint8_t>(record >> 8 * byte);
  return otp;
}

class GorvOtpVersionTest : public GorvNvmTest, public ::testing::WithParamInterface<UINT16> {};

TEST_P(GorvOtpVersionTest, FlashlessPartsTakeTheOtpVersion) {
  Build({.device = GetParam(), .otp = OtpWithVersion()});
  gorv_hw hw = Record();
  ASSERT_EQ(gorv_setup_init_funcs(&hw, false), GORV_OK);
  gorv_fw_version fw{};
  gorv_get_fw_version(&hw, &fw);
  EXPECT_EQ(fw.invm_major, 2);
  EXPECT_EQ(fw.invm_minor, 5);
  EXPECT_EQ(fw.invm_img_type, 3);
  EXPECT_EQ(fw.eep_major, 0);
  EXPECT_EQ(gorv_read_invm_version(&hw, &fw), GORV_OK);
}

// A t126 without flash and a t127.
INSTANTIATE_TEST_SUITE_P(Parts, GorvOtpVersionTest, ::testing::Values(0x1B50, 0x1B5C),
                         [](const auto& info) { return casenames::Hex("Device", info.param); });

}  // namespace gorv_nvm_version_test
