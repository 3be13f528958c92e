// The 1G family's EEPROM test (slot 34), the chipset LAN's write test and
// flash configuration check through the chipset's LPC bridge, and the
// T126's shadow-RAM test (slot 99), on simulated ports through the real
// module 0.
#include <array>
#include <vector>

#include "../../sim/devices/tavichipsetflash.h"
#include "../../sim/devices/taviflash.h"
#include "../../sim/devices/tavireset.h"
#include "casenames.h"
#include "diax/diaxcodes.h"
#include "diaxhlpr.h"
#include "hwxmoduletable_i.h"
#include "hwxsim/chipsetbridge.h"
#include "hwxsim/spiflash.h"
#include "module0/tavi_chipset_flash.h"
#include "tavi/tavi_d_eeprom.h"
#include "tavidiagtest.h"
#include "taviimage.h"

namespace tavidiag {
namespace {

using taviimage::NvmImage;

constexpr HWX_STATUS kEepromFailed = DIAX_EEPROM_TEST_FAILED;
constexpr HWX_STATUS kUnconfigured = DIAX_EEPROM_UNCONFIGURED;
constexpr HWX_STATUS kShadowRamFailed = DIAX_SHADOW_RAM_TEST_FAILED;
constexpr HWX_STATUS kConfigurationError = DIAX_JSH_FLASH_CONFIGURATION_ERROR;
constexpr UINT32 kUnreadable = 0xFFFFFFFF;

// Tests that write the NVM are allowed while one lives.
struct IntrusiveTests {
  IntrusiveTests() { DiaxSetIntrusiveTestsAllowed(TRUE); }
  ~IntrusiveTests() { DiaxSetIntrusiveTestsAllowed(FALSE); }
  IntrusiveTests(const IntrusiveTests&) = delete;
  IntrusiveTests& operator=(const IntrusiveTests&) = delete;
};

class NvmDiagTest : public TaviDiagTest {
 protected:
  NvmDiagTest() { HwxEnableDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE | DIAX_DEBUG_MASK_TEST); }
  // Writes to the NVM's parts the machine logged since the log was cleared.
  size_t NvmWrites() {
    return machine_.log()
        .Filter([](const hwxsim::Operation& op) {
          return op.kind == hwxsim::OperationKind("eeprom-write") ||
                 op.kind == hwxsim::OperationKind("flash-program") ||
                 op.kind == hwxsim::OperationKind("flash-erase") ||
                 op.kind == hwxsim::OperationKind("shadow-write");
        })
        .size();
  }
};

// ---------------------------------------------------------------------------
// Slot 34 by MAC type.

// A good first section of 64 words for the type: its signature, a size
// word where the type checks one, the checksum.
NvmImage GoodNvm(UINT16 signatureWord, uint32_t partWords = 0) {
  NvmImage image(0x40);
  if (partWords != 0) image.SizeWord(partWords, true);
  image[signatureWord] = static_cast<uint16_t>((image[signatureWord] & 0x3FFF) | 0x4000);
  return image;
}

struct EepromCase {
  const char* name;
  UINT16 device;
  std::vector<uint16_t> nvm;
  bool eepromHidden;  // EEC bit 8 clear
  HWX_STATUS expected;
};

class EepromCaseTest : public NvmDiagTest, public ::testing::WithParamInterface<EepromCase> {};

TEST_P(EepromCaseTest, AnswersByTheChecksSignatureAndPresentBit) {
  const EepromCase& c = GetParam();
  hwxsim::TaviConfig config = Card(c.device);
  config.nvm = c.nvm;
  ASSERT_NE(OpenNode(config, kTool), nullptr);
  model().HideEeprom(c.eepromHidden);
  machine_.log().Clear();
  EXPECT_EQ(DiaxTestEeprom(node_), c.expected);
  EXPECT_EQ(NvmWrites(), 0u);
}

NvmImage WithWord(NvmImage image, uint32_t word, uint16_t value) {
  image[word] = value;
  return image;
}

const EepromCase kEepromCases[] = {
    // The oldest MAC checks no signature (word 0x0A, 0x12 and 0x13 erased).
    {"T103WithoutSignature", kT103, NvmImage(0x40).Checksum(), false, HWX_STATUS_SUCCESS},
    {"T103BadChecksum", kT103, NvmImage(0x40).Checksum(0, false), false, kEepromFailed},
    // Up to type 10 a good signature ends the test, the present bit unread.
    {"T106Signed", kT106, GoodNvm(0x0A).Checksum(), true, HWX_STATUS_SUCCESS},
    {"T106SignatureBits11", kT106, WithWord(GoodNvm(0x0A), 0x0A, 0xC000).Checksum(), false,
     kUnconfigured},
    {"T121Signed", kT121, GoodNvm(0x12, 16384).Checksum(), false, HWX_STATUS_SUCCESS},
    {"T121SignatureBits00", kT121, WithWord(GoodNvm(0x12, 16384), 0x12, 0x0000).Checksum(), false,
     kUnconfigured},
    {"T121PresentBitClear", kT121, GoodNvm(0x12, 16384).Checksum(), true, kEepromFailed},
};
INSTANTIATE_TEST_SUITE_P(Types, EepromCaseTest, ::testing::ValuesIn(kEepromCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The T113's NVM emulated in its flash.

// A T113 whose NVM lives in a flash part with 4 KB sectors and erase opcode
// 0x20: word 0x11 names the opcode, word 0x12 the fixed bits, bit 7 and the
// sector size.
hwxsim::TaviConfig FlashNvmCard(UINT16 opcode, UINT16 sectorField) {
  hwxsim::TaviConfig config = Card(kT113);
  config.flash = hwxsim::TaviFlashPart{};
  NvmImage image(0x40);
  image[0x11] = static_cast<uint16_t>(opcode << 8);
  image[0x12] = static_cast<uint16_t>(0x7E80 | sectorField << 2);
  config.nvm = image.Checksum();
  return config;
}

struct GeometryCase {
  const char* name;
  UINT16 opcode;
  UINT16 sectorField;
  HWX_STATUS expected;
};

class GeometryTest : public NvmDiagTest, public ::testing::WithParamInterface<GeometryCase> {};

TEST_P(GeometryTest, MustMatchThePart) {
  const GeometryCase& c = GetParam();
  ASSERT_NE(OpenNode(FlashNvmCard(c.opcode, c.sectorField), kTool), nullptr);
  ASSERT_EQ(HwxGetEepromInfo(handle())->Type, HWX_EEPROM_EMULATED);
  EXPECT_EQ(DiaxTestEeprom(node_), c.expected);
}

const GeometryCase kGeometryCases[] = {
    {"Matching", 0x20, 1, HWX_STATUS_SUCCESS},
    {"WrongEraseOpcode", 0xD8, 1, kUnconfigured},
    {"WrongSectorSize", 0x20, 0, kUnconfigured},
};
INSTANTIATE_TEST_SUITE_P(T113, GeometryTest, ::testing::ValuesIn(kGeometryCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The chipset LAN: the write test and the flash configuration.

class ChipsetNvmTest : public NvmDiagTest {
 protected:
  void Open(UINT16 device, const hwxsim::ChipsetBridgeConfig* bridge = nullptr) {
    if (bridge != nullptr) hwxsim::AddChipsetBridge(machine_, *bridge);
    ASSERT_NE(OpenNode(Card(device), kTool), nullptr);
    before_ = Nvm();
    machine_.log().Clear();
  }
  std::vector<uint16_t> Nvm() {
    std::vector<uint16_t> words;
    for (uint32_t word = 0; word < 0x40; ++word)
      words.push_back(model().chipsetFlash()->NvmWord(word));
    return words;
  }
  // Word 0x30 of each NVM bank as the part holds it (the region in sectors
  // 1 and 2).
  std::array<uint16_t, 2> BankWord30() {
    hwxsim::SpiFlash& part = model().chipsetFlash()->part();
    std::array<uint16_t, 2> words{};
    for (uint32_t bank = 0; bank < 2; ++bank) {
      const uint32_t at = (bank + 1) * 0x1000 + 2 * 0x30;
      words[bank] = static_cast<uint16_t>(part.Byte(at) | part.Byte(at + 1) << 8);
    }
    return words;
  }
  std::vector<uint16_t> before_;
};

// The default part (0xC220: 4 KB erase 0x20, 64 KB erase 0xD8) needs the
// status-write bit.
constexpr UINT32 kGoodLowerVscc = 0x2008;

TEST_F(ChipsetNvmTest, WriteTestRestoresTheWordAndItsChecksum) {
  const IntrusiveTests allowed;
  Open(kJsh4);
  EXPECT_EQ(DiaxTestEeprom(node_), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Nvm(), before_);
  // Two commits: the test's word went to the other bank, the saved one back
  // into the bank it started in.
  const std::array<uint16_t, 2> banks = BankWord30();
  EXPECT_EQ(banks[0], before_[0x30]);
  EXPECT_EQ(banks[1], 0xDEAD);
}

TEST_F(ChipsetNvmTest, WithoutTheSwitchNothingIsWritten) {
  Open(kJsh4);
  EXPECT_EQ(DiaxTestEeprom(node_), HWX_STATUS_SUCCESS);
  EXPECT_EQ(NvmWrites(), 0u);
}

TEST_F(ChipsetNvmTest, ABadChecksumFailsWithNothingWritten) {
  const IntrusiveTests allowed;
  Open(kJsh4);
  // Word 0x3F one off in the valid bank.
  const UINT16 checksum = model().chipsetFlash()->NvmWord(0x3F);
  ASSERT_EQ(HwxWriteEeprom16(handle(), 0x3F, static_cast<UINT16>(checksum + 1)),
            HWX_STATUS_SUCCESS);
  machine_.log().Clear();
  EXPECT_EQ(DiaxTestEeprom(node_), kEepromFailed);
  EXPECT_EQ(NvmWrites(), 0u);
}

// No flash cycle ends well, so the word under test cannot be read: the test
// fails before it writes.
TEST_F(ChipsetNvmTest, AFailedFirstReadWritesNothing) {
  const IntrusiveTests allowed;
  Open(kJsh4);
  model().chipsetFlash()->FailCycle(1, 100);
  EXPECT_EQ(_DiaxTaviTestEepromWrite(node_), kEepromFailed);
  EXPECT_EQ(NvmWrites(), 0u);
  EXPECT_EQ(DriverLog().find("Eeprom write test failed"), std::string::npos);
}

// The test's word goes to bank 1, then the saved word and its checksum are
// committed back into bank 0, where the checksum's low byte will not
// program: the test says the word may be corrupted.
TEST_F(ChipsetNvmTest, AFailedRestoreSaysTheWordMayBeCorrupted) {
  const IntrusiveTests allowed;
  Open(kJsh4);
  ASSERT_NE(before_[0x3F] & 0xFF, 0xFF);
  model().chipsetFlash()->part().FailProgramAt(0x1000 + 2 * 0x3F);
  EXPECT_EQ(_DiaxTaviTestEepromWrite(node_), kEepromFailed);
  const std::string log = DriverLog();
  EXPECT_EQ(log.find("Wrote 0xdead"), std::string::npos);
  EXPECT_NE(log.find("Eeprom PXE word 0x0030 may be corrupted."), std::string::npos);
}

// A write cycle that fails: the test fails, the word and checksum are put
// back, and the flash check runs (with the VSCC at 0 it fails the jsh4; the
// vnq7 has none to read).
class UnstuckWriteTest : public ChipsetNvmTest, public ::testing::WithParamInterface<UINT16> {};

TEST_P(UnstuckWriteTest, FailsAndIsRestored) {
  const IntrusiveTests allowed;
  const hwxsim::ChipsetBridgeConfig bridge{};
  Open(GetParam(), &bridge);
  model().chipsetFlash()->part().FailPrograms(true);
  EXPECT_EQ(DiaxTestEeprom(node_), kEepromFailed);
  EXPECT_EQ(Nvm(), before_);
  // The EEPROM test ran the flash check itself.
  EXPECT_NE(DriverLog().find("Flash Status Register Value:"), std::string::npos);
  EXPECT_EQ(_DiaxValidateJshNvmConfig(node_),
            GetParam() == kJsh4 ? kConfigurationError : HWX_STATUS_SUCCESS);
}
INSTANTIATE_TEST_SUITE_P(Chipsets, UnstuckWriteTest, ::testing::Values(kJsh4, kVnq7),
                         [](const auto& info) { return casenames::Hex("Device", info.param); });

struct VsccCase {
  const char* name;
  UINT16 device;
  bool bridge;
  hwxsim::ChipsetBridgeConfig config;
  UINT32 read;  // _DiaxTaviReadVsccRegister's answer
  HWX_STATUS check;
};

class VsccCaseTest : public ChipsetNvmTest, public ::testing::WithParamInterface<VsccCase> {};

TEST_P(VsccCaseTest, ReadsTheConfigurationThroughTheBridge) {
  const VsccCase& c = GetParam();
  Open(c.device, c.bridge ? &c.config : nullptr);
  // The menu of software sequencing set up, so that the part answers its
  // read-ID.
  _HwxJshFlashControlInitSwSeq(handle());
  EXPECT_EQ(_DiaxTaviReadVsccRegister(node_), c.read);
  EXPECT_EQ(_DiaxValidateJshNvmConfig(node_), c.check);
}

const VsccCase kVsccCases[] = {
    {"Jsh4Programmed", kJsh4, true, {.vscc = kGoodLowerVscc << 8}, kGoodLowerVscc,
     HWX_STATUS_SUCCESS},
    {"Jsh5LargeEraseOpcode", kJsh5, true, {.lowerVscc = 0xD808, .upperVscc = 0x1234}, 0xD808,
     HWX_STATUS_SUCCESS},
    {"Jsh5WrongOpcode", kJsh5, true, {.lowerVscc = 0x5208}, 0x5208, kConfigurationError},
    {"Jsh5StatusWriteBitMissing", kJsh5, true, {.lowerVscc = 0x2000}, 0x2000,
     kConfigurationError},
    {"Jsh6WrongOpcode", kJsh6, true, {.lowerVscc = 0x5208}, 0x5208, kConfigurationError},
    {"Jsh5NotProgrammed", kJsh5, true, {}, 0, kConfigurationError},
    {"Jsh5NoBridge", kJsh5, false, {}, kUnreadable, HWX_STATUS_SUCCESS},
    {"Jsh5NoSpiBase", kJsh5, true, {.spiBase = 0}, kUnreadable, HWX_STATUS_SUCCESS},
    {"OtherBridgeId", kJsh5, true, {.device = 0x3B4A, .lowerVscc = kGoodLowerVscc},
     kGoodLowerVscc, HWX_STATUS_SUCCESS},
    {"NotABridgeId", kJsh5, true, {.device = 0x3B0D, .lowerVscc = kGoodLowerVscc}, kUnreadable,
     HWX_STATUS_SUCCESS},
    // The platform hub's LAN has no such register.
    {"VnqNone", kVnq, true, {.lowerVscc = kGoodLowerVscc}, kUnreadable, HWX_STATUS_SUCCESS},
    {"Vnq7Invalid", kVnq7, true, {.lowerVscc = kGoodLowerVscc}, kUnreadable, HWX_STATUS_SUCCESS},
};
INSTANTIATE_TEST_SUITE_P(Platforms, VsccCaseTest, ::testing::ValuesIn(kVsccCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ChipsetNvmTest, AnInvalidFlashDescriptorFailsTheCheck) {
  const hwxsim::ChipsetBridgeConfig bridge{.lowerVscc = kGoodLowerVscc};
  Open(kJsh5, &bridge);
  model().chipsetFlash()->SetDescriptorInvalid(true);
  EXPECT_EQ(_DiaxValidateJshNvmConfig(node_), kConfigurationError);
}

// No family's device ID is taken for a chipset bridge.
TEST(LpcBridgeList, HoldsNoDeviceOfAFamily) {
  std::vector<UINT16> ids(DIAX_TAVI_LPC_BRIDGE_IDS.begin(), DIAX_TAVI_LPC_BRIDGE_IDS.end());
  for (UINT32 id = DIAX_TAVI_LPC_BRIDGE_RANGE_FIRST; id <= DIAX_TAVI_LPC_BRIDGE_RANGE_LAST; ++id)
    ids.push_back(static_cast<UINT16>(id));
  EXPECT_EQ(ids.size(), 14u + 32u);
  for (const UINT16 id : ids) {
    EXPECT_TRUE(_DiaxTaviIsLpcBridge(id));
    HWX_ADAPTER_VENDOR_INFO info{};
    info.Vendor = HWX_MAKER_VENDOR_ID;
    info.Device = id;
    for (const HWX_MODULE_ENTRY_POINTS& module : Global_ModuleEntryPointTable)
      if (module.IsSupportedDeviceFromVendorInfo != nullptr) {
        EXPECT_FALSE(module.IsSupportedDeviceFromVendorInfo(&info)) << std::hex << id;
      }
  }
  EXPECT_FALSE(_DiaxTaviIsLpcBridge(0x3B0D));
  EXPECT_FALSE(_DiaxTaviIsLpcBridge(0x3B60));
}

// ---------------------------------------------------------------------------
// The T126's shadow RAM.

constexpr uint32_t kBankBytes = 0x1000;
constexpr uint32_t kFlashBytes = 0x100000;
constexpr uint16_t kWord0 = 0x1B00;

// A T126 whose flash holds a valid bank 0 (word 0 the first MAC word).
hwxsim::TaviConfig T126Card(bool flash = true) {
  hwxsim::TaviConfig config = Card(kT126);
  if (!flash) return config;
  NvmImage image(0x40);
  image[0] = kWord0;
  image[0x12] = 0x4000;
  image.Checksum();
  std::vector<uint8_t> bytes(kFlashBytes, 0xFF);
  for (uint32_t word = 0; word < 0x40; ++word) {
    bytes[2 * word] = static_cast<uint8_t>(image[word]);
    bytes[2 * word + 1] = static_cast<uint8_t>(image[word] >> 8);
  }
  // A part whose identification names its size.
  config.flash = hwxsim::TaviFlashPart{.bytes = kFlashBytes, .jedec = {0x1F, 0x45, 0x01},
                                       .image = bytes};
  return config;
}

class ShadowRamTest : public NvmDiagTest {
 protected:
  void Open(bool flash = true) {
    ASSERT_NE(OpenNode(T126Card(flash), kTool), nullptr);
    machine_.log().Clear();
  }
  hwxsim::TaviFlash& flash() { return model().flash(); }
  uint16_t ActiveWord0() {
    const uint32_t bank = (Register(handle(), 0x12010) & (1u << 25)) != 0 ? kBankBytes : 0;
    hwxsim::SpiFlash& part = *flash().serial();
    return static_cast<uint16_t>(part.Byte(bank) | part.Byte(bank + 1) << 8);
  }
  uint16_t Ral0() { return static_cast<uint16_t>(Register(handle(), 0x5400)); }
};

TEST_F(ShadowRamTest, CommitsTheComplementAndPutsWordZeroBack) {
  const IntrusiveTests allowed;
  Open();
  const UINT32 sector = Register(handle(), 0x12010) & (1u << 25);
  EXPECT_EQ(DiaxTestShadowRam(node_), HWX_STATUS_SUCCESS);
  EXPECT_EQ(flash().ShadowWord(0), kWord0);
  EXPECT_EQ(ActiveWord0(), kWord0);
  EXPECT_EQ(Ral0(), kWord0);
  // Two commits: the active sector is where it started.
  EXPECT_EQ(Register(handle(), 0x12010) & (1u << 25), sector);
  std::vector<uint64_t> shadowValues;
  for (const hwxsim::Operation& op : machine_.log().Filter([](const hwxsim::Operation& o) {
         return o.kind == hwxsim::OperationKind("shadow-write") && o.address == 0;
       }))
    shadowValues.push_back(op.value);
  EXPECT_EQ(shadowValues, (std::vector<uint64_t>{uint16_t(~kWord0), kWord0}));
}

TEST_F(ShadowRamTest, WithoutTheSwitchItIsNotRun) {
  Open();
  EXPECT_EQ(DiaxTestShadowRam(node_), HWX_STATUS_NOT_IMPLEMENTED);
  EXPECT_EQ(NvmWrites(), 0u);
}

TEST_F(ShadowRamTest, WithoutFlashItFailsAtOnce) {
  const IntrusiveTests allowed;
  Open(false);
  EXPECT_EQ(_DiaxT126TestShadowRam(node_), kShadowRamFailed);
  EXPECT_EQ(NvmWrites(), 0u);
}

struct ShadowFault {
  const char* name;
  void (*apply)(hwxsim::TaviModel& model);
  bool restored;  // word 0 back in the shadow RAM and the flash
};

class ShadowFaultTest : public ShadowRamTest, public ::testing::WithParamInterface<ShadowFault> {};

TEST_P(ShadowFaultTest, FailsAndRestoresWhatItCan) {
  const IntrusiveTests allowed;
  Open();
  GetParam().apply(model());
  EXPECT_EQ(DiaxTestShadowRam(node_), kShadowRamFailed);
  if (GetParam().restored) {
    EXPECT_EQ(flash().ShadowWord(0), kWord0);
    EXPECT_EQ(ActiveWord0(), kWord0);
  } else {
    EXPECT_NE(DriverLog().find("MAC address recovery failed"), std::string::npos);
  }
}

const ShadowFault kShadowFaults[] = {
    {"CommitKeepsTheBank", [](hwxsim::TaviModel& m) { m.flash().KeepBankOnCommit(true); }, true},
    {"CommitStoresNothing", [](hwxsim::TaviModel& m) { m.flash().FailCycle(1); }, true},
    {"CommitNeverEnds", [](hwxsim::TaviModel& m) { m.flash().NeverCommit(true); }, false},
    {"AddressNotReloaded",
     [](hwxsim::TaviModel& m) { hwxsim::TaviResets::Of(m).SetAddressNotReloaded(true); }, true},
};
INSTANTIATE_TEST_SUITE_P(Faults, ShadowFaultTest, ::testing::ValuesIn(kShadowFaults),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavidiag
