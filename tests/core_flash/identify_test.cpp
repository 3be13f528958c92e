// Identification of the part over the T312's flash lines, and its status
// register.
#include <gtest/gtest.h>

#include <vector>

#include "flashtest.h"
#include "hwx/hwx.h"

namespace flashtest {
namespace {

// One answer to the JEDEC command and what the engine must make of it.
struct JedecCase {
  std::vector<uint8_t> answer;  // maker, type, capacity
  UINT16 id;
  UINT32 size;
  // FALSE still comes with a row: the test requires a non-null one whose identifier is
  // HWX_GENERIC_FLASH_ID.
  BOOLEAN found;
};

class JedecTest : public FlashTest, public ::testing::WithParamInterface<JedecCase> {};

TEST_P(JedecTest, BytesGiveTheRowAndSize) {
  hwxsim::SpiFlashConfig config;
  config.identification = {{0x9F, 0, GetParam().answer}};
  BuildWith(config);
  UINT32 size = 0;
  UINT16 id = 0;
  const HWX_FLASH_CHIP_INFORMATION* row = nullptr;
  EXPECT_EQ(_HwxSerialGetFlashIdAndSizeJedec(adapter(), &size, &id, &row), GetParam().found);
  EXPECT_EQ(id, GetParam().id);
  EXPECT_EQ(size, GetParam().size);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->FlashId, GetParam().id);
}

// The capacity byte is mostly an exponent: 0x14 gives 1 << 20, or 0x100000 bytes. 0x1F66 counts
// units of 128 KB instead, so 2 gives 0x40000, and 0xBF41 answers 0 and takes the size from its
// row. An unknown part keeps the size its capacity gives, 1 << 0x13, while 0xFF gives 0.
INSTANTIATE_TEST_SUITE_P(
    Parts, JedecTest,
    ::testing::Values(JedecCase{{0x20, 0x20, 0x11}, 0x20FD, 0x20000, TRUE},  // refined by capacity
                      JedecCase{{0x20, 0x20, 0x10}, 0x20FC, 0x10000, TRUE},  // refined by capacity
                      JedecCase{{0x20, 0x20, 0x15}, 0x20FE, 1u << 0x15, TRUE},  // refined, size 0
                      JedecCase{{0x20, 0x20, 0x18}, 0x2020, 1u << 0x18, TRUE},  // the family row
                      JedecCase{{0x20, 0x80, 0x15}, 0x20FB, 0x200000, TRUE},
                      JedecCase{{0x1F, 0x66, 0x02}, 0x1F66, 0x40000, TRUE},  // 128 KB units
                      JedecCase{{0xC2, 0x20, 0x14}, 0xC220, 0x100000, TRUE},
                      JedecCase{{0xBF, 0x41, 0x00}, 0xBF41, 0x200000, TRUE},  // the row's size
                      JedecCase{{0x12, 0x34, 0x13}, HWX_GENERIC_FLASH_ID, 1u << 0x13, FALSE},
                      JedecCase{{0xFF, 0xFF, 0xFF}, HWX_GENERIC_FLASH_ID, 0, FALSE}),
    [](const auto& info) { return casenames::Hex("Jedec", info.param.answer); });

struct IdentificationCase {
  const char* name;
  // The commands the simulated part answers, with the bytes it returns, so a case decides how far
  // the engine must go to find an identifier.
  std::vector<hwxsim::SpiFlashIdCommand> commands;
  HWX_STATUS status;
  UINT16 id;
  UINT32 size;
};

class IdentificationTest : public FlashTest,
                           public ::testing::WithParamInterface<IdentificationCase> {};

// The older commands after JEDEC; protection stays as it was found.
TEST_P(IdentificationTest, FillsFlashInfoAndLeavesProtectionAlone) {
  hwxsim::SpiFlashConfig config;
  config.identification = GetParam().commands;
  BuildWith(config);
  // Taken before the identification, so the comparison below holds whatever status the default
  // part starts with.
  const uint8_t status = part().status();
  EXPECT_EQ(_HwxSerialGetFlashInformation(adapter()), GetParam().status);
  const HWX_FLASH_INFORMATION& info = adapter()->FlashInfo;
  EXPECT_EQ(info.FlashId, GetParam().id);
  EXPECT_EQ(info.FlashChipInfo.FlashId, GetParam().id);
  EXPECT_EQ(info.ActualFlashSize, GetParam().size);
  // The flag must follow the status: set for an identified part, clear when no flash was found.
  EXPECT_EQ(info.SerialFlash, GetParam().status == HWX_STATUS_SUCCESS);
  EXPECT_EQ(part().status(), status) << "protection as found";
  // Trying unknown commands on a part must not change its contents, so neither a program nor an
  // erase may be logged.
  EXPECT_TRUE(Log("flash-program").empty());
  EXPECT_TRUE(Log("flash-erase").empty());
}

// In UnknownJedecThenRead90 the JEDEC answer 0x1234 matches no row, so the search goes on and 0x90
// supplies 0xEF11. Unknown fails both ways and must end with size 0, although the capacity 0x15
// alone would give 0x200000. Silent answers none of the commands the other cases rely on.
INSTANTIATE_TEST_SUITE_P(
    Parts, IdentificationTest,
    ::testing::Values(
        IdentificationCase{"Jedec", {{0x9F, 0, {0xC2, 0x20, 0x14}}}, 0, 0xC220, 0x100000},
        IdentificationCase{"Read90", {{0x90, 3, {0xBF, 0x49}}}, 0, 0xBF49, 0x20000},
        IdentificationCase{"ReadAB", {{0xAB, 3, {0x1F, 0x65}}}, 0, 0x1F65, 0x10000},
        IdentificationCase{"Read15", {{0x15, 0, {0x9D, 0x7C}}}, 0, 0x9D7C, 0x20000},
        IdentificationCase{"UnknownJedecThenRead90",
                           {{0x9F, 0, {0x12, 0x34, 0x15}}, {0x90, 3, {0xEF, 0x11}}},
                           0,
                           0xEF11,
                           0x40000},
        IdentificationCase{"Unknown",
                           {{0x9F, 0, {0x12, 0x34, 0x15}}, {0x90, 3, {0x12, 0x34}}},
                           HWX_STATUS_NO_FLASH,
                           HWX_GENERIC_FLASH_ID,
                           0},
        IdentificationCase{
            "Silent", {{0x77, 0, {0x00}}}, HWX_STATUS_NO_FLASH, HWX_GENERIC_FLASH_ID, 0}),
    casenames::ByName());

struct StatusCase {
  UINT16 id;
  uint8_t before;
  BOOLEAN enable;
  // Bit 1 is the write enable latch of such parts and is not stored by a status write, so 0xBE
  // reads back as 0xBC and 0x02 as 0x00.
  uint8_t after;  // the part's status afterwards
};

class StatusWriteTest : public FlashTest, public ::testing::WithParamInterface<StatusCase> {};

// SST parts take 0x50 before the write, the others a write enable; either
// way the part takes 0x02 or 0xBE.
TEST_P(StatusWriteTest, WritesTheStatusOfTheStrategy) {
  hwxsim::SpiFlashConfig config = PartOf(RowOf(GetParam().id), 0x200000, 0x15);
  // Replaces the status PartOf chose, so that each case starts from a value that differs from the
  // one expected.
  config.status = GetParam().before;
  BuildWith(config);
  // Has to follow BuildWith, which opens the handle. The row recorded here gives the engine the
  // strategy that decides between 0x50 and the write enable.
  Identify(RowOf(GetParam().id), 0x200000);
  EXPECT_EQ(_HwxSerialFlashWriteStatusRegister(handle_, GetParam().enable), HWX_STATUS_SUCCESS);
  // A status write takes the part some time after the command has ended, so the simulated clock is
  // moved on before the result is read.
  HwxDelayMilliseconds(10);
  EXPECT_EQ(part().status(), GetParam().after);
}

// TRUE removes the protection, from 0x1C to 0x00, and FALSE sets it. Both strategies must end with
// the same values.
INSTANTIATE_TEST_SUITE_P(
    Parts, StatusWriteTest,
    ::testing::Values(StatusCase{0xBF41, 0x00, FALSE, 0xBC}, StatusCase{0xBF41, 0x1C, TRUE, 0x00},
                      StatusCase{0xC220, 0x00, FALSE, 0xBC}, StatusCase{0xC220, 0x1C, TRUE, 0x00}),
    [](const auto& info) {
      // Each identifier occurs twice, and GoogleTest needs unique names, so the direction is added
      // to the name.
      return casenames::Hex("Part", info.param.id) + (info.param.enable ? "Enable" : "Disable");
    });

TEST_F(FlashTest, UnprotectUsesTheFamilysStatusWriteForPartsThatNeedIt) {
  BuildWith(PartOf(RowOf(0xC220), 0x100000, 0x14));
  // The part on the card stays the protected one and just the recorded row changes. This shows
  // that the decision rests on FlashInfo and not on the part's status.
  Identify(RowOf(0x2071), 0x100000);  // a part that needs no unprotecting
  handle_->NdiFunctions.HwxFuncWriteFlashStatusRegister = _HwxSerialFlashWriteStatusRegister;
  HwxUnprotectFlash(handle_);
  EXPECT_EQ(part().status(), 0x1C) << "left protected";
  // With the matching row recorded, the same call now goes through the slot set above and clears
  // 0x1C.
  Identify(RowOf(0xC220), 0x100000);
  HwxUnprotectFlash(handle_);
  EXPECT_EQ(part().status(), 0x00);
  EXPECT_EQ(_HwxSerialFlashWriteStatusRegister(nullptr, TRUE), HWX_STATUS_INVALID_ADAPTER_HANDLE);
}

}  // namespace
}  // namespace flashtest
