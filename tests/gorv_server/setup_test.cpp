// The server family's set-up: what the MAC and NVM parameter steps give each
// type, the NVM geometry from EECD and the overrides, and the LED default.
#include <gtest/gtest.h>

#include "adapters_i.h"
#include "casenames.h"
#include "module0/gorv_T121.h"
#include "module0/gorv_shared_dispatch.h"
#include "module0/gorv_nvm.h"
#include "module0/gorv_regs.h"
#include "module0/gorv_t126.h"
#include "servertest.h"
#include "testfamily.h"

namespace gorv_server_setup_test {

using namespace gorvservertest;

class GorvServerSetupTest : public GorvServerTest {};

using Validate = GORV_STATUS (*)(gorv_hw*);
using Blocks = decltype(gorv_nvm_operations::get_protected_blocks);
using Take = decltype(gorv_mac_operations::acquire_swfw_sync);
// What set-up must leave in the record for one device ID. The operations are compared as function
// pointers, so a row says exactly which implementation is installed, not merely that one is.
struct TypeCase {
  UINT16 device;
  UINT16 rar;
  UINT16 uta;
  decltype(gorv_mac_operations::reset_hw) reset;
  decltype(gorv_mac_operations::init_hw) init;
  Validate validate;
  // nullptr here is an expectation too: set-up must leave the slot empty for that type.
  Blocks blocks;
  Take take;
  bool clear_once;
  // True only for device 0x1B06, which otherwise expects the same as kT121.
  bool fpga;
};
const TypeCase typeCases[] = {
    {kT121, 16, 0, gorv_reset_hw_T121, gorv_init_hw_T121, gorv_validate_nvm_checksum_generic,
     nullptr, gorv_acquire_swfw_sync_T121, false, false},
    {0x1B06, 16, 0, gorv_reset_hw_T121, gorv_init_hw_T121, gorv_validate_nvm_checksum_generic,
     nullptr, gorv_acquire_swfw_sync_T121, false, true},
    {kT122, 24, 128, gorv_reset_hw_T121, gorv_init_hw_T121, gorv_validate_nvm_checksum_generic,
     gorv_get_protected_blocks_T122, gorv_acquire_swfw_sync_T121, false, false},
    {kT123, 24, 128, gorv_reset_hw_T123, gorv_init_hw_T121, gorv_validate_nvm_checksum_T123,
     gorv_get_protected_blocks_T123, gorv_acquire_swfw_sync_T121, false, false},
    {kT124, 32, 128, gorv_reset_hw_T123, gorv_init_hw_T121, gorv_validate_nvm_checksum_t124,
     gorv_get_protected_blocks_T123, gorv_acquire_swfw_sync_T121, false, false},
    {kT125, 32, 128, gorv_reset_hw_T123, gorv_init_hw_T121, gorv_validate_nvm_checksum_t124,
     gorv_get_protected_blocks_T123, gorv_acquire_swfw_sync_T121, false, false},
    // Flash-less: the OTP's operations.
    {kT126, 16, 128, gorv_reset_hw_T123, gorv_init_hw_t126, gorv_null_ops_generic, nullptr,
     gorv_acquire_swfw_sync_t126, true, false},
    {kT127, 16, 128, gorv_reset_hw_T123, gorv_init_hw_t126, gorv_null_ops_generic, nullptr,
     gorv_acquire_swfw_sync_t126, true, false},
};

class GorvServerTypeTest : public GorvServerTest, public testing::WithParamInterface<TypeCase> {};

TEST_P(GorvServerTypeTest, EachTypeHasItsCountsAndOperations) {
  const TypeCase& c = GetParam();
  // Start has already run gorv_setup_init_funcs, so the test makes no further call and only reads
  // the record it filled.
  Start({.device = c.device});
  EXPECT_EQ(hw_.mac.rar_entry_count, c.rar);
  EXPECT_EQ(hw_.mac.uta_reg_count, c.uta);
  // The same 128 for all the rows, so it is not a column of the table.
  EXPECT_EQ(hw_.mac.mta_reg_count, 128);
  EXPECT_EQ(hw_.mac.ops.reset_hw, c.reset);
  EXPECT_EQ(hw_.mac.ops.init_hw, c.init);
  EXPECT_EQ(hw_.nvm.ops.validate, c.validate);
  EXPECT_EQ(hw_.nvm.ops.get_protected_blocks, c.blocks);
  EXPECT_EQ(hw_.mac.ops.acquire_swfw_sync, c.take);
  EXPECT_EQ(hw_.dev_spec._T121.clear_semaphore_once, c.clear_once);
  EXPECT_EQ(hw_.mac.is_fpga, c.fpga);
  EXPECT_TRUE(hw_.mac.asf_firmware_present);
  EXPECT_FALSE(hw_.mac.arc_subsystem_valid) << "no firmware on the card";
}

INSTANTIATE_TEST_SUITE_P(Types, GorvServerTypeTest, testing::ValuesIn(typeCases),
                         [](const auto& info) {
                           // The device ID alone names the test, so each row needs a different
                           // one: GoogleTest refuses duplicate parameter names.
                           return casenames::Hex("Device", info.param.device);
                         });

TEST_F(GorvServerSetupTest, ManageabilityAndTheLanIdComeFromTheCard) {
  hwxsim::TaviConfig config{.device = kT123};
  config.firmware = {.present = true};
  // Port 2 and not the default 0, so a function number left at zero would be caught below.
  Start(config, 2);
  EXPECT_TRUE(hw_.mac.arc_subsystem_valid);
  EXPECT_EQ(hw_.bus.func, 2);
}

// EECD as the tests want its size field; the other registers as the card
// has them.
UINT32 forcedSizeField = 0;
// Asks the card first and changes only the size field of the answer, so EECD keeps its other bits,
// among them bit 10 for the address width. The field to show is taken from forcedSizeField at each
// read.
HWX_STATUS ReadWithSizeField(HWX_ADAPTER_HANDLE handle, HWX_REGISTER offset, UINT32* value) {
  const HWX_STATUS status = testfamily::ReadRegister32(handle, offset, value);
  if (offset == GORV_EECD)
    *value = (*value & ~GORV_EECD_SIZE_EX_MASK) | forcedSizeField << GORV_EECD_SIZE_EX_SHIFT;
  return status;
}

TEST_F(GorvServerSetupTest, TheSizeFieldGivesTheWordsAndTheLargestPartHasLargePages) {
  struct Case {
    UINT32 field;
    UINT16 words;
    UINT16 page;
    bool spi_read;
  };
  // The size is 64 words shifted left by the field: 0 gives 64, 8 gives 16384 and 9 gives 32768.
  // Field 10 would give 65536, which a UINT16 cannot hold, so larger fields stay at 32768. That
  // largest size also changes the page to 128 and the read operation from EERD to SPI.
  const Case cases[] = {{0, 64, 32, false},        {8, 16384, 32, false},
                        {9, 32768, 128, true},     {10, 32768, 128, true},
                        {15, 32768, 128, true}};
  Start(SpiCard(kT123, 1024));
  // Installed after Start, so the set-up saw the card's real field and only the direct calls below
  // see the forced one.
  _HwxHandleToStructurePtr(hw_.back)->NdiFunctions.HwxFuncReadMacRegister32 = ReadWithSizeField;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    forcedSizeField = c.field;
    // Run again on the same record for each case, so values left by the case before must be
    // overwritten, including the read operation, which differs between fields 8 and 9.
    ASSERT_EQ(gorv_init_nvm_params_T121(&hw_), GORV_OK);
    EXPECT_EQ(hw_.nvm.word_size, c.words);
    EXPECT_EQ(hw_.nvm.page_size, c.page);
    EXPECT_EQ(hw_.nvm.address_bits, 16) << "EECD bit 10: 16-bit addresses";
    EXPECT_EQ(hw_.nvm.ops.read, c.spi_read ? gorv_read_nvm_spi : gorv_read_nvm_eerd);
    EXPECT_EQ(hw_.nvm.type, gorv_nvm_eeprom_spi);
  }
}

struct GeometryCase {
  unsigned address_bits;  // of the part fitted
  gorv_nvm_override nvm_override;
  UINT16 page;
  UINT16 bits;
};
// Without an override the fitted part decides: 16 address bits give page size 32, 8 bits give 8.
// The two SPI overrides are each paired with the opposite part, so they pass only if the override
// wins. The microwire override on an 8-bit part expects the same as no override.
const GeometryCase geometryCases[] = {
    {16, gorv_nvm_override_none, 32, 16},         {8, gorv_nvm_override_none, 8, 8},
    {16, gorv_nvm_override_spi_small, 8, 8},      {8, gorv_nvm_override_spi_large, 32, 16},
    {8, gorv_nvm_override_microwire_large, 8, 8},
};

class GorvServerGeometryTest : public GorvServerTest,
                               public testing::WithParamInterface<GeometryCase> {};

TEST_P(GorvServerGeometryTest, AnOverrideOrEecdBit10ChoosesTheSpiGeometry) {
  const GeometryCase& c = GetParam();
  hwxsim::TaviConfig config{.device = kT121};
  config.eeprom = {.kind = hwxsim::TaviEepromKind::kSpi, .words = 256,
                   .addressBits = c.address_bits};
  Start(config);
  // Set only now, because Start has already worked out the geometry once; the call below has to
  // work it out again with the override in place.
  hw_.nvm.override = c.nvm_override;
  ASSERT_EQ(gorv_init_nvm_params_T121(&hw_), GORV_OK);
  // The overrides change page and address width only; the size still comes from the card's 256
  // words.
  EXPECT_EQ(hw_.nvm.word_size, 256);
  EXPECT_EQ(hw_.nvm.page_size, c.page);
  EXPECT_EQ(hw_.nvm.address_bits, c.bits);
}

INSTANTIATE_TEST_SUITE_P(Overrides, GorvServerGeometryTest, testing::ValuesIn(geometryCases),
                         [](const auto& info) {
                           // Both parts of the name are needed: no override occurs with 8 and with
                           // 16 bits, and 8 bits occurs with three overrides.
                           return std::to_string(info.param.address_bits) + "BitAddresses" +
                                  casenames::Hex("Override", info.param.nvm_override);
                         });

TEST_F(GorvServerSetupTest, TheLedDefaultReplacesAnUnusableWordByTheMediasOwn) {
  struct Case {
    UINT16 word;
    gorv_media_type media;
    bool read_fails;
    UINT16 server;  // T121's answer
    UINT16 single;  // t126's
  };
  // A stored 0x1234 is passed on as it is, while 0x0000 and 0xFFFF count as unusable and give way
  // to a default chosen by media type. A failed read ends in the same default, although the card
  // holds a usable 0x1234.
  const Case cases[] = {
      {0x1234, gorv_media_type_copper, false, 0x1234, 0x1234},
      {0x0000, gorv_media_type_copper, false, 0x8911, 0x0819},
      {0xFFFF, gorv_media_type_copper, false, 0x8911, 0x0819},
      {0xFFFF, gorv_media_type_internal_serdes, false, 0x1118, 0x0118},
      {0x1234, gorv_media_type_copper, true, 0x8911, 0x0819},
  };
  Start(SpiCard(kT121, 256));
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.word << " " << c.media << " " << c.read_fails);
    hw_.nvm.ops.write(&hw_, GORV_NVM_ID_LED_SETTINGS, 1, const_cast<UINT16*>(&c.word));
    // An SPI EEPROM programs a word after the command has ended, so the simulated clock moves on
    // 20 ms before the word is read back. No real time passes.
    Wait(20 * kMillisecond);
    hw_.phy.media_type = c.media;
    // Set on each pass and after the write, so only the reads below can fail and a failure does
    // not carry over into the next case.
    model().FailReadsAt(c.read_fails ? std::optional<uint32_t>(GORV_NVM_ID_LED_SETTINGS)
                                     : std::nullopt);
    UINT16 data = 0;
    // On a failed read the T121 function reports the error and still fills in the default, so the
    // data is checked in both outcomes.
    EXPECT_EQ(gorv_valid_led_default_T121(&hw_, &data), c.read_fails ? GORV_ERR_NVM : GORV_OK);
    EXPECT_EQ(data, c.server);
    EXPECT_EQ(gorv_valid_led_default_t126(&hw_, &data), GORV_OK) << "the single-port one: 0";
    EXPECT_EQ(data, c.single);
  }
}

}  // namespace gorv_server_setup_test
