// The T312's configuration space, BARs and the registers it starts with.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "t312test.h"

namespace {

using namespace hwxsim::t312;
using t312test::T312Test;

// Checks what software finds on a simulated two-port T312 before any traffic: identity, BAR sizes,
// capability offsets, SR-IOV limits, and registers loaded from the NVM or derived from the
// EEPROM's shape. Fixture tests must call Build first, with a default or altered T312Config; then
// machine_ gives them configuration space and port() the register window. The plain tests
// construct T312Function or T312Model, or call T312InitialNvm, without a machine. Impossible
// settings must throw std::invalid_argument.
constexpr hwxsim::PciAddress kLocation{0, 3, 0, 0};

hwxsim::PciAddress Function(uint8_t number) { return {0, 3, 0, number}; }

// A T312 NVM whose LAN core modules (words 0x60 and 0x80) hold these MACs.
std::vector<uint16_t> NvmWithMacs() {
  std::vector<uint16_t> nvm(0x100, 0);
  nvm[kLanCoreModulePointer] = 0x60;
  nvm[kLanCoreModulePointer + 1] = 0x80;
  // A length counts the words after itself, so four covers the three MAC words and one spare that
  // stays 0.
  nvm[0x60] = 4;  // section lengths
  nvm[0x80] = 4;
  // Each word holds two MAC bytes, the earlier one in the low half: 0x1F02 is 02 then 1f.
  const uint16_t port0[] = {0x1F02, 0x003A, 0x1000};  // 02:1f:3a:00:00:10
  const uint16_t port1[] = {0x1F02, 0x003A, 0x1100};  // 02:1f:3a:00:00:11
  std::copy(std::begin(port0), std::end(port0), nvm.begin() + 0x61);
  std::copy(std::begin(port1), std::end(port1), nvm.begin() + 0x81);
  return nvm;
}

class T312ConfigTest : public T312Test {
 protected:
  uint32_t Config(uint8_t function, size_t offset, unsigned width = 4) {
    return machine_.ConfigRead(Function(function), offset, width);
  }
};

TEST_F(T312ConfigTest, BothFunctionsCarryTheCardsIdentity) {
  Build();
  for (uint8_t function = 0; function < kPorts; ++function) {
    SCOPED_TRACE(function);
    // The device ID fills the high half of the word and the vendor ID the low half.
    EXPECT_EQ(Config(function, 0x00), 0x73121F3Au);
    EXPECT_EQ(Config(function, 0x2C), 0x0D121D5Au);
    // The shift drops the revision byte and leaves the class code, 0x020000 for an Ethernet
    // controller.
    EXPECT_EQ(Config(function, 0x08) >> 8, 0x020000u);
    EXPECT_EQ(Config(function, 0x0E, 1), 0x80u) << "multi-function header";
    EXPECT_EQ(card_->function(function)->configSize(), 4096u);
  }
}

TEST_F(T312ConfigTest, DeviceAndSubsystemIdsAreSettable) {
  hwxsim::T312Config config;
  config.device = 0x7313;
  config.subsystemVendor = HWX_MAKER_T312_SUBSYSTEM_VENDOR_ID;
  config.subsystemDevice = HWX_MAKER_T312_SUBSYSTEM_ID;
  Build(config);
  // Only the device half changes; the vendor half stays 0x1F3A.
  EXPECT_EQ(Config(1, 0x00), 0x73131F3Au);
  EXPECT_EQ(Config(1, 0x2C), 0x00011F3Au);
}

// Without flash BAR 0 is the 128 KB register window; the card's default
// 1 MB flash window after it makes 2 MB.
TEST_F(T312ConfigTest, BarsSizeAsTheRegisterAndFlashWindowsAndA16KbMsixTable) {
  hwxsim::T312Config config;
  config.flash.reset();
  Build(config);
  const struct {
    size_t offset;
    // What the BAR reads back after all ones are written. Clear address bits give the size:
    // 0xFFFE0004 less its type bits is 0xFFFE0000, so 0x20000 bytes or 128 KB. The 4 marks a
    // 64-bit BAR, whose upper half is the next register and keeps every bit.
    uint32_t sized;
  } bars[] = {{0x10, 0xFFFE0004}, {0x14, 0xFFFFFFFF}, {0x1C, 0xFFFFC004}, {0x20, 0xFFFFFFFF}};
  for (const auto& bar : bars) {
    SCOPED_TRACE(bar.offset);
    machine_.ConfigWrite(Function(0), bar.offset, 4, 0xFFFFFFFF);
    EXPECT_EQ(Config(0, bar.offset), bar.sized);
  }
  EXPECT_EQ(Config(1, 0x18), 0u) << "no BAR 2";
  // The empty config keeps the default flash: 128 KB plus 1 MB is 1.125 MB, which rounds up to the
  // next power of two, 0x200000.
  EXPECT_EQ(hwxsim::T312Function({}, kLocation, 1).spec.bars[0].size, 0x200000u);
}

TEST_F(T312ConfigTest, CapabilitiesSitWhereTheFamilysCodeReadsThem) {
  Build();
  // The first four rows walk the capability list: 0x34 points to 0x50, and each 16-bit header has
  // the ID in its low byte and the next offset in its high byte, so 0x7005 is MSI followed by
  // 0x70. The MSI-X table size is stored less one, so 63 means 64 vectors. The low three bits of
  // 0x74 and 0x78 name BAR 3, with the table at 0 and the pending bits at 0x2000.
  const struct {
    size_t offset;
    unsigned width;
    uint32_t value;
  } fields[] = {
      {0x34, 1, 0x50},
      {0x50, 2, 0x7005},
      {0x70, 2, 0xA011},
      {0xA0, 2, 0x0010},
      {0x72, 2, 63},
      {0x74, 4, 3},
      {0x78, 4, 0x2003},
      {0xA2, 2, 0x0002},
      {0xAA, 2, 0},
      {0xB2, 2, 0x0082},
      {0xC8, 2, 0},
      {0x52, 2, 0x0180},
      // SR-IOV: header (id 0x10, version 1, last), total VFs, the port as
      // its dependency link, first-VF offset and stride, VF device ID.
      {0x160, 4, 0x00010010},
      {0x16E, 2, 64},
      {0x172, 1, 1},
      {0x174, 4, 0x00020180},
      {0x17A, 2, 0x7330},
  };
  for (const auto& field : fields) {
    SCOPED_TRACE(field.offset);
    EXPECT_EQ(Config(1, field.offset, field.width), field.value);
  }
  const uint8_t body[] = {0, 0};
  EXPECT_THROW(function(1).AddCapability(0x09, body, 0x90), std::invalid_argument)
      << "below the next free place";
  // 0xE2 is not a multiple of four, as PCI requires of a capability's offset; 0xF0 is, and is
  // accepted.
  EXPECT_THROW(function(1).AddCapability(0x09, body, 0xE2), std::invalid_argument);
  EXPECT_EQ(function(1).AddCapability(0x09, body, 0xF0), 0xF0);
}

TEST_F(T312ConfigTest, APortWithFewerVirtualFunctionsSaysSoAndEnablesNoMore) {
  hwxsim::T312Config config;
  config.virtualFunctions = 1;
  Build(config);
  EXPECT_EQ(Config(0, 0x16C, 2), 1u) << "initial VFs";
  EXPECT_EQ(Config(0, 0x16E, 2), 1u) << "total VFs";
  // Two switched on: only the first answers through the port's window.
  machine_.ConfigWrite(Function(0), kSriovNumVfs, 2, 2);
  // The VF count is written before the enable bit, since SR-IOV does not allow it to change while
  // VFs are enabled.
  machine_.ConfigWrite(Function(0), kSriovControl, 2, kSriovVfEnable | kSriovVfMemory);
  const struct {
    uint32_t vf;
    uint32_t ids;
  } probes[] = {{0, 0x73301F3A}, {1, 0xFFFFFFFF}};
  for (const auto& probe : probes) {
    SCOPED_TRACE(probe.vf);
    // The address register selects the VF, so it has to be written before each read of the data
    // register.
    port(0).Write(kVfConfigAddress, kVfConfigAccess | probe.vf << kVfConfigIndexShift);
    EXPECT_EQ(port(0).Read(kVfConfigData), probe.ids);
  }
  // One more than the port can carry is refused outright, not cut down to the limit.
  config.virtualFunctions = kVirtualFunctions + 1;
  EXPECT_THROW(hwxsim::T312Model model(config), std::invalid_argument);
}

TEST(T312AddressTest, CardsAtDifferentLocationsNeverOverlap) {
  struct Window {
    uint64_t start;
    uint64_t size;
  };
  std::vector<Window> windows;
  // The last three differ from the first in device, bus and domain in turn, so an address formula
  // that ignored one of these fields would make two windows collide.
  const hwxsim::PciAddress locations[] = {{0, 3, 0, 0}, {0, 3, 1, 0}, {0, 4, 0, 0}, {1, 3, 0, 0}};
  for (const hwxsim::PciAddress& location : locations)
    for (uint8_t function = 0; function < kPorts; ++function)
      for (const int bar : {kRegisterBar, kMsixBar}) {
        const hwxsim::Bar spec =
            hwxsim::T312Function({}, location, function).spec.bars[static_cast<size_t>(bar)];
        EXPECT_EQ(spec.address % spec.size, 0u);
        windows.push_back({spec.address, spec.size});
      }
  // Once sorted by start, comparing each window with the one before it is enough to find any
  // overlap.
  std::sort(windows.begin(), windows.end(),
            [](const Window& a, const Window& b) { return a.start < b.start; });
  for (size_t index = 1; index < windows.size(); ++index)
    EXPECT_GE(windows[index].start, windows[index - 1].start + windows[index - 1].size);
}

TEST_F(T312ConfigTest, StatusCarriesThePortAndIsNeverAllOnes) {
  Build();
  for (uint8_t number = 0; number < kPorts; ++number) {
    // The port number sits from bit 2 up, so port 0 reads 0 and port 1 reads 4.
    EXPECT_EQ(port(number).Read(kStatus), uint32_t{number} << 2);
    port(number).Write(kStatus, 0xFFFFFFFF);
    EXPECT_EQ(port(number).Read(kStatus), uint32_t{number} << 2) << "read-only";
  }
}

TEST_F(T312ConfigTest, AVanishedPortReadsAllOnes) {
  Build();
  model_->SetVanished(1, true);
  EXPECT_EQ(port(1).Read(kStatus), 0xFFFFFFFFu);
  EXPECT_EQ(port(0).Read(kStatus), 0u);
}

TEST_F(T312ConfigTest, WithoutFlashOrFirmwareTheirRegistersReadZero) {
  hwxsim::T312Config config;
  config.flash.reset();
  Build(config);
  for (const uint64_t offset : {kFwsm, kFunctionControl, kBarControl}) {
    // All ones are written first, so a register that merely stored its value would fail the check.
    port(0).Write(offset, 0xFFFFFFFF);
    EXPECT_EQ(port(0).Read(offset), 0u) << offset;
  }
}

TEST_F(T312ConfigTest, OtherRegistersAndTheMsixTableAreStorageOfTheirPort) {
  Build();
  port(0).Write(0x200, 0x12345678);
  EXPECT_EQ(port(0).Read(0x200), 0x12345678u);
  EXPECT_EQ(port(1).Read(0x200), 0u);
  hwxsim::DeviceModel& model = card_->model();
  // BAR 3 is reached through the model directly, with the function passed in to select whose table
  // is meant.
  model.HandleWrite(function(1), kMsixBar, 0x10, 4, 0xFEE00000);
  EXPECT_EQ(model.HandleRead(function(1), kMsixBar, 0x10, 4), 0xFEE00000u);
  EXPECT_EQ(model.HandleRead(function(0), kMsixBar, 0x10, 4), 0u);
}

TEST(T312EecTest, DescribesThePart) {
  const struct {
    uint32_t words;
    unsigned addressBits;
    // The size field from bit 11 is log2(words) - 6: 16384 is 2^14, giving 8, and 64 is 2^6,
    // giving 0. Bit 0x400 is set just for 16-bit addressing.
    uint32_t eec;
  } cases[] = {
      {16384, 16, 0x100 | 0x400 | 8 << 11 | 0x10},
      {32768, 16, 0x100 | 0x400 | 9 << 11 | 0x10},
      {64, 16, 0x100 | 0x400 | 0 << 11 | 0x10},
      {256, 8, 0x100 | 2 << 11 | 0x10},
      {128, 8, 0x100 | 1 << 11 | 0x10},
  };
  for (const auto& part : cases) {
    SCOPED_TRACE(part.words);
    hwxsim::T312Config config;
    config.eeprom.words = part.words;
    config.eeprom.addressBits = part.addressBits;
    config.eeprom.pageWords = 8;
    hwxsim::T312Model model(config);
    EXPECT_EQ(model.registers(1).Peek(kEec), part.eec);
  }
}

// In order: too few words, too many, not a power of two, more than 8 address bits can reach, an
// unsupported address width, then pages that are empty, not a power of two, or larger than the
// part.
TEST(T312EecTest, PartsOutsideTheFieldsRangeAreRefused) {
  const struct {
    uint32_t words;
    unsigned addressBits;
    uint32_t pageWords;
  } cases[] = {{32, 16, 8},  {65536, 16, 8}, {1000, 16, 8}, {512, 8, 8},
               {256, 12, 8}, {256, 16, 0},   {256, 16, 24}, {256, 16, 512}};
  for (const auto& part : cases) {
    hwxsim::T312Config config;
    // The config takes pageWords before addressBits, the reverse of the table above.
    config.eeprom = {part.words, part.pageWords, part.addressBits};
    EXPECT_THROW(hwxsim::T312Model model(config), std::invalid_argument) << part.words;
  }
}

TEST_F(T312ConfigTest, ReceiveAddressesComeFromTheNvm) {
  hwxsim::T312Config config;
  config.nvm = NvmWithMacs();
  Build(config);
  EXPECT_EQ(port(0).Read(kReceiveAddressLow), 0x003A1F02u);
  // The third MAC word fills the low half; bit 31 marks the address as valid.
  EXPECT_EQ(port(0).Read(kReceiveAddressHigh), 0x80001000u);
  EXPECT_EQ(port(1).Read(kReceiveAddressHigh), 0x80001100u);
}

TEST_F(T312ConfigTest, AnNvmWithoutModulesGivesNoAddress) {
  Build();
  EXPECT_EQ(port(0).Read(kReceiveAddressLow), 0u);
  EXPECT_EQ(port(1).Read(kReceiveAddressHigh), 0u);
}

TEST(T312NvmTest, MacSettingsLandInTheModulesAndKeepTheChecksumValid) {
  hwxsim::T312Config config;
  config.nvm = NvmWithMacs();
  config.macs[1] = hwxsim::MacAddress{0x02, 0x1f, 0x3a, 0xaa, 0xbb, 0xcc};
  const std::vector<uint16_t> nvm = hwxsim::T312InitialNvm(config);
  EXPECT_EQ(nvm.size(), config.eeprom.words);
  // The new bytes pair up low byte first: 3a and aa become 0xAA3A.
  EXPECT_THAT(std::vector<uint16_t>(nvm.begin() + 0x81, nvm.begin() + 0x84),
              ::testing::ElementsAre(0x1F02, 0xAA3A, 0xCCBB));
  EXPECT_EQ(nvm[0x61], 0x1F02) << "port 0 keeps its address";
  EXPECT_EQ(nvm[0x100], 0xFFFF) << "past the image: erased";
  uint16_t sum = 0;
  for (size_t word = 0; word <= kChecksumWord; ++word) sum = static_cast<uint16_t>(sum + nvm[word]);
  // The checksum also covers the four words after each module's length, but not the length itself.
  // The sum wraps at 16 bits.
  for (const size_t module : {0x60, 0x80})
    for (size_t word = module + 1; word <= module + 4; ++word)
      sum = static_cast<uint16_t>(sum + nvm[word]);
  EXPECT_EQ(sum, kChecksumBase);
}

TEST(T312NvmTest, ImpossibleNvmSettingsAreRefused) {
  hwxsim::T312Config tooLong;
  tooLong.eeprom.words = 64;
  tooLong.nvm.assign(65, 0);
  hwxsim::T312Config noModule;
  // The image is empty, so no module exists to hold port 0's address.
  noModule.macs[0] = hwxsim::MacAddress{2, 0, 0, 0, 0, 1};
  hwxsim::T312Config pastThePart;
  pastThePart.eeprom.words = 64;
  pastThePart.nvm.assign(16, 0);
  // A module at word 62 would put the MAC in words 63 to 65, but a 64-word part ends at 63.
  pastThePart.nvm[kLanCoreModulePointer + 1] = 62;
  pastThePart.macs[1] = hwxsim::MacAddress{2, 0, 0, 0, 0, 1};
  for (const hwxsim::T312Config* config : {&tooLong, &noModule, &pastThePart})
    EXPECT_THROW(hwxsim::T312InitialNvm(*config), std::invalid_argument);
}

}  // namespace
