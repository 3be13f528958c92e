// Module 4's entry points and adapter core on the simulated T601: the
// family test and branding, initialisation and its records, the blank NVM,
// the register paths by port, the life cycle's scripts and resets.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "module4/module4.h"
#include "module4/prav_i.h"
#include "pravtest.h"

namespace {

using namespace pravtest;

// Needs no card: the family is decided from the vendor and device numbers alone. Type 0 means the
// device does not belong to it.
TEST(Module4Entry, TheFamilyIsItsVendorsTwoDevices) {
  struct Case {
    UINT16 vendor;
    UINT16 device;
    HWX_MAC_TYPE type;
  };
  // The last two cases each get one half of the pair wrong: the right vendor with another device,
  // then the right device under another vendor.
  for (const Case& c : {Case{HWX_MODULE4_VENDOR_ID, HWX_T601_DEVICE_ID, 0x40001},
                        Case{HWX_MODULE4_VENDOR_ID, HWX_T601_SECOND_DEVICE_ID, 0x40001},
                        Case{HWX_MODULE4_VENDOR_ID, 0x7603, 0},
                        Case{HWX_MAKER_VENDOR_ID, HWX_T601_DEVICE_ID, 0}}) {
    HWX_ADAPTER_VENDOR_INFO info{};
    info.Vendor = c.vendor;
    info.Device = c.device;
    info.SubVendor = HWX_MODULE4_VENDOR_ID;
    info.SubDevice = 2;
    EXPECT_EQ(_HwxPravGetMacTypeFromVendorInfo(&info), c.type) << std::hex << c.device;
    EXPECT_EQ(_HwxIsSupportedDeviceModule4FromVendorInfo(&info), c.type != 0);
    CHAR name[128] = {};
    // Passed by address, so it is set afresh for each case to the full size of the buffer.
    UINT32 length = sizeof(name);
    // Branding is asked for family members only; for the others the two checks above are the whole
    // case.
    if (c.type == 0) continue;
    ASSERT_EQ(_HwxGetDeviceBrandingStringModule4FromVendorInfo(&info, name, &length),
              HWX_STATUS_SUCCESS);
    EXPECT_THAT(std::string(name), ::testing::HasSubstr("T601 10 Gigabit"));
  }
  EXPECT_EQ(_HwxPravGetMacTypeFromVendorInfo(nullptr), 0u);
}

class Module4Core : public PravTest {};

TEST_F(Module4Core, InitialisationFillsTheRecordsAndChangesNoNvm) {
  Build();
  // Both memories are copied before the adapter is opened, since the opening is what must leave
  // them unchanged.
  const std::vector<uint16_t> eeprom = model_->eeprom();
  const std::vector<uint8_t> flash(model_->flash().bytes().begin(), model_->flash().bytes().end());
  HWX_ADAPTER_HANDLE handle = Open(1);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(handle->HwxMacType, 0x40001u);
  // The module's own record hangs off the general handle; the port number passed to Open has to
  // arrive in it as lan_id.
  const prav_hw& hw = *_HwxPravHw(handle);
  EXPECT_EQ(hw.lan_id, 1);
  EXPECT_EQ(hw.device_id, HWX_T601_DEVICE_ID);
  EXPECT_EQ(hw.phy.type, prav_phy_type_vonak);
  EXPECT_EQ(_HwxPravInterface(handle)->NumberOfTxQueues, 1u);
  EXPECT_EQ(handle->LinkSettings.Size, 32u);
  // The defaults are autonegotiation at 10 Gb/s full duplex with no forced speed, so the forced
  // field holds the invalid value rather than 0.
  EXPECT_TRUE(handle->LinkSettings.AutoNegEnabled);
  EXPECT_EQ(handle->LinkSettings.AutoNegAdvertisedSpeedDuplex, HWX_SPEED_DUPLEX_10GB_FULL);
  EXPECT_EQ(handle->LinkSettings.ForcedSpeedDuplex, HWX_SPEED_DUPLEX_INVALID);
  EXPECT_LE(handle->MaxPacketSize, 2048u);
  EXPECT_EQ(handle->FlashInfo.FlashId, 0x2020);
  EXPECT_EQ(handle->FlashInfo.UsableFlashSize, 0x100000u);
  EXPECT_EQ(HwxGetAdapterFamily(handle), 4u);
  // The PHY's MAC bits in port 1's block.
  EXPECT_EQ(Indexed(0x2204) & 0x1D, 0x15u);
  EXPECT_EQ(model_->eeprom(), eeprom);
  EXPECT_TRUE(std::equal(flash.begin(), flash.end(), model_->flash().bytes().begin()));
}

// An indexed write takes two direct writes, register number first and then the value. Port 1 uses
// the pair 0x58/0x5C and port 0 the pair 0x50/0x54; register 0x2084 goes through 0x50/0x54 even on
// port 1's handle.
TEST_F(Module4Core, Port1GoesThroughItsPairButTheMdioRegisterThroughPairZero) {
  Build();
  HWX_ADAPTER_HANDLE handle = Open(1);
  ASSERT_NE(handle, nullptr);
  // Drops the register traffic of the opening, because the match below is exact and in order: one
  // extra write would fail it.
  machine_.log().Clear();
  ASSERT_EQ(_HwxPravWriteIndexedMacRegister32(handle, 0x6200, 0x12345678), HWX_STATUS_SUCCESS);
  ASSERT_EQ(_HwxPravWriteIndexedMacRegister32(handle, 0x2084, 0), HWX_STATUS_SUCCESS);
  std::vector<std::pair<uint64_t, uint64_t>> writes;
  for (const hwxsim::Operation& operation : machine_.log().Select("mmio-write"))
    writes.emplace_back(operation.address, operation.value);
  EXPECT_THAT(writes, ::testing::ElementsAre(std::pair{0x58u, 0x6200u}, std::pair{0x5Cu, 0x12345678u},
                                             std::pair{0x50u, 0x2084u}, std::pair{0x54u, 0u}));
  // Read from the simulated card, to show that the two writes really reached the indexed register.
  EXPECT_EQ(Indexed(0x6200), 0x12345678u);
}

// Offset 0x1000 is refused in both directions with a register error, while a null result pointer
// at a good offset is a parameter error.
TEST_F(Module4Core, DirectRegistersEndWithTheWindow) {
  Build();
  HWX_ADAPTER_HANDLE handle = Open();
  ASSERT_NE(handle, nullptr);
  UINT32 value = 0;
  EXPECT_EQ(_HwxPravReadMacRegister32(handle, 0x1000, &value), HWX_STATUS_INVALID_MAC_REGISTER);
  EXPECT_EQ(_HwxPravWriteMacRegister32(handle, 0x1000, 1), HWX_STATUS_INVALID_MAC_REGISTER);
  EXPECT_EQ(_HwxPravReadMacRegister32(handle, 0x30, nullptr), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(_HwxPravWriteMacRegister32(handle, 0x30, 0x1D), HWX_STATUS_SUCCESS);
  EXPECT_EQ(_HwxPravReadMacRegister32(handle, 0x30, &value), HWX_STATUS_SUCCESS);
  EXPECT_EQ(value, 0x1Du);
}

// With full initialisation a blank NVM keeps start from building queues; a
// card with its NVM builds them and is initialised.
TEST_F(Module4Core, ABlankNvmInitialisesWithoutQueues) {
  struct Case {
    UINT32 bus;
    bool blank;
  };
  const Case cases[] = {{6, true}, {7, false}};
  hwxsim::T601Config programmed;
  programmed.flashImage = {0x55, 0xAA, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05};
  // Both cards are added before the library starts, so one start serves the blank and the
  // programmed card, told apart by bus.
  for (const Case& c : cases) AddCard(c.bus, c.blank ? BlankCard() : programmed);
  machine_.kernelDriver().Install();
  ASSERT_EQ(HwxInitializeOsEx({0, 0, 0}), HWX_STATUS_SUCCESS);
  for (const Case& c : cases) {
    // Queues are requested for both cards. On the blank one the opening clears the flag in
    // InitFlags, and that is how start knows to skip them.
    HWX_ADAPTER_HANDLE handle = Open(0, platformtest::kToolFlags | HWX_INIT_FLAG_TXRX, c.bus);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ((handle->InitFlags & HWX_INIT_FLAG_TXRX) == 0, c.blank);
    // Start reports success either way, so the status does not tell whether queues exist;
    // AdapterInitialized does.
    EXPECT_EQ(HwxStartAdapter(handle), HWX_STATUS_SUCCESS);
    EXPECT_EQ(handle->AdapterInitialized, !c.blank);
  }
}

TEST_F(Module4Core, TheMacStartScriptSetsThePortBitsAndTheAddress) {
  hwxsim::T601Config config;
  // The last byte is 0xFE so that port 1's address ends in 0xFF without overflowing.
  config.chain.mac = {0x00, 0x11, 0x22, 0x33, 0x44, 0xFE};
  Build(config);
  HWX_ADAPTER_HANDLE handle = Open(1);
  ASSERT_NE(handle, nullptr);
  // Simulates port 0 having started already. The script must add port 1's bit to this register,
  // 0x1 | 0x2 = 0x3, and not overwrite it.
  model_->indexed().Poke(0x6010, 0x1);
  _HwxPravMacInitScript(handle);
  EXPECT_EQ(Indexed(0x6000), 0x44u);
  EXPECT_EQ(Indexed(0x6010), 0x3u) << "port 0's bit kept";
  // Port 1 is represented by bit 1, hence 0x2; port 0 would be bit 0.
  for (const uint32_t reg : {0x6018u, 0x6020u, 0x6028u}) EXPECT_EQ(Indexed(reg), 0x2u);
  EXPECT_EQ(Indexed(0x6030), 0x2u);
  // The last four address bytes, 22 33 44 FF, with port 1's increment included. The first two, 00
  // 11, are the low half of the next register, which also has bit 20 set.
  EXPECT_EQ(Indexed(0x6200), 0x223344FFu);
  EXPECT_EQ(Indexed(0x6204), 0x100011u);
}

TEST_F(Module4Core, ThePreQueueScriptWritesThePortsBlockAndTheRegisterRead0x10C8) {
  Build(CardWithPhys(1));
  HWX_ADAPTER_HANDLE handle = Open(1);
  ASSERT_NE(handle, nullptr);
  _HwxPravMacInitScriptPreQueueCreation(handle);
  EXPECT_EQ(Indexed(0x5004), 0x10001u);
  EXPECT_EQ(Indexed(0x2834), 0xFFu);
  EXPECT_EQ(Indexed(0x2A34), 0xFFu);
  // Port 1's block lies 0x200 above port 0's. Register 0x2A38 gets the value while its port 0
  // counterpart 0x2838 stays 0; 0x2210 and 0x2010 below behave alike.
  EXPECT_EQ(Indexed(0x2A38), 0x11110000u);
  EXPECT_EQ(Indexed(0x2838), 0u);
  EXPECT_EQ(Indexed(0x2204), 0x15u);
  EXPECT_EQ(Indexed(0x2210), 0x3C1u);
  EXPECT_EQ(Indexed(0x2010), 0u);
  EXPECT_EQ(Indexed(0x10C8), 3u);
  EXPECT_EQ(Indexed(0x60C8), 0x20u);
}

// Reset rewrites direct register 0x30 according to the PHY kind and the value already there; stop
// then clears two of port 1's indexed registers.
TEST_F(Module4Core, HardwareResetAndStop) {
  struct Case {
    UINT32 bus;
    uint8_t kind;
    uint32_t before;
    uint32_t after;
  };
  // For kind 4, bit 8 of the old value decides: with it set 0xFF in bits 16 to 23 becomes 0xCC,
  // with it clear 0xEE. 0x2D is ORed in for all three, so 0x00FF0100 ends as 0x00CC012D and
  // 0x00FF0000 as 0x00EE002D.
  const Case cases[] = {{6, 1, 0, 0xB0EE2840 | 0x2D},
                        {7, 4, 0x00FF0100, 0x00CC0100 | 0x2D},
                        {8, 4, 0x00FF0000, 0x00EE0000 | 0x2D}};
  // One model per card is kept, as the registers must be set and read on the card of the current
  // case.
  std::vector<hwxsim::T601Model*> models;
  for (const Case& c : cases) models.push_back(&AddCard(c.bus, CardWithPhys(c.kind)));
  ASSERT_EQ(HwxInitializeOsEx({1, 0, 0}), HWX_STATUS_SUCCESS);
  for (size_t index = 0; index < std::size(cases); ++index) {
    const Case& c = cases[index];
    hwxsim::T601Model& model = *models[index];
    HWX_ADAPTER_HANDLE handle = Open(1, platformtest::kToolFlags, c.bus);
    ASSERT_NE(handle, nullptr);
    // Preset after the opening and just before the reset, so that initialisation can't disturb the
    // starting values.
    model.direct().Poke(0x30, c.before);
    model.indexed().Poke(0x2A08, 0x10);
    // Nonzero on purpose: the zeros checked after the stop then prove that it wrote them.
    model.indexed().Poke(0x2200, 1);
    model.indexed().Poke(0x220C, 1);
    _HwxPravResetHw(handle);
    EXPECT_EQ(model.direct().Peek(0x30), c.after) << int{c.kind};
    EXPECT_EQ(model.indexed().Peek(0x2A08), 0x10u) << "the reset bit pulsed";
    EXPECT_EQ(HwxStopAdapter(handle), HWX_STATUS_SUCCESS);
    EXPECT_EQ(model.indexed().Peek(0x2200), 0u);
    EXPECT_EQ(model.indexed().Peek(0x220C), 0u);
  }
}

TEST_F(Module4Core, ReleaseUnmapsTheWindow) {
  Build();
  // Counted before the opening; equality after the release shows that no mapping stays behind.
  const UINT32 before = platformtest::MappingsInUse();
  HWX_ADAPTER_HANDLE handle = Open();
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(HwxReleaseAdapter(handle), HWX_STATUS_SUCCESS);
  EXPECT_EQ(platformtest::MappingsInUse(), before);
}

}  // namespace
