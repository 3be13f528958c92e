// The 1G manageability tests (slots 43, 44 and 45) on the simulated
// manageability board: the engine's test, the state and reason code its
// outcome turns into, and the firmware-interface test.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "../../sim/devices/tavifirmware.h"
#include "casenames.h"
#include "diax/diaxcodes.h"
#include "managetest.h"
#include "taviids.h"
#include "tavi/tavi_d_manage.h"

// A namespace of its own: the suite is compiled as one unit.
namespace mrxtest {

using namespace taviids;

constexpr HWX_STATUS kNotImplemented = HWX_STATUS_NOT_IMPLEMENTED;
constexpr HWX_STATUS kCommandFailed = HWX_STATUS_HOST_INTERFACE_COMMAND_FAILURE;
// Full initialisation, with the NVM and flash access the supported-test list
// reads the board's NVM through.
constexpr UINT32 kFull = HWX_INIT_FLAG_TXRX | HWX_TAVI_INIT_FLAG_NVM | HWX_TAVI_INIT_FLAG_FLASH;
constexpr uint8_t kNullCommand = 0x00;
constexpr uint8_t kSelfTestCommand = 0x42;
constexpr UINT32 kUnset = 0x5EED;
constexpr uint8_t kErrorCodes = 0x2A;

// An NVM image of 64 words with word 0x10 and the checksum that makes them
// add up to 0xBABA.
std::vector<uint16_t> NvmWithWord10(uint16_t word10) {
  std::vector<uint16_t> words(0x40, 0);
  words[0x10] = word10;
  uint16_t sum = 0;
  for (const uint16_t word : words) sum = static_cast<uint16_t>(sum + word);
  words[0x3F] = static_cast<uint16_t>(0xBABA - sum);
  return words;
}

// The manageability board: its NVM in the on-board flash with the engine
// enabled (word 0x10 bits 3:2), its firmware running the engine (mode 6)
// with the LAN path and packet-type filters configured in MANC.
hwxsim::TaviConfig Board(uint16_t word10 = 0x000C) {
  hwxsim::TaviConfig config;
  config.device = kT113;
  config.ports = 1;
  config.flash = hwxsim::TaviFlashPart{.bytes = 0x80000};
  config.nvm = NvmWithWord10(word10);
  config.firmware.present = true;
  config.firmware.mode = 6;
  config.firmware.manc = 0x280FC;
  config.firmware.errorCodes = kErrorCodes;
  return config;
}

struct MrxStatus {
  HWX_STATUS Answer;
  UINT32 State = kUnset;
  UINT32 Code = kUnset;
  UINT32 FirmwareCodes = kUnset;
};

class MrxTest : public managetest::NodeTest {
 protected:
  hwxsim::TaviFirmware& firmware() { return model().firmware(); }
  MrxStatus Status() {
    MrxStatus status{};
    status.Answer =
        _DiaxTaviGetMrxStatus(node_, &status.State, &status.Code, &status.FirmwareCodes);
    return status;
  }
};

// What the board's firmware does, and what the engine's test and status
// then answer.
struct EngineCase {
  std::string Name;
  std::function<void(hwxsim::TaviConfig&)> Configure;
  std::function<void(hwxsim::TaviFirmware&)> Knob;
  HWX_STATUS Test;
  MrxStatus Want;
};
void PrintTo(const EngineCase& c, std::ostream* out) { *out << c.Name; }

class EngineTest : public MrxTest, public ::testing::WithParamInterface<EngineCase> {};

TEST_P(EngineTest, TestAndStatusAnswerAsTheEngineBehaves) {
  const EngineCase& c = GetParam();
  hwxsim::TaviConfig config = Board();
  c.Configure(config);
  OpenNode(config, kFull);
  c.Knob(firmware());
  EXPECT_EQ(_DiaxTaviTestMrx(node_), c.Test);
  c.Knob(firmware());  // as the status finds the engine anew
  const MrxStatus status = Status();
  EXPECT_EQ(status.Answer, c.Want.Answer);
  EXPECT_EQ(status.State, c.Want.State);
  EXPECT_EQ(status.Code, c.Want.Code);
  EXPECT_EQ(status.FirmwareCodes, c.Want.FirmwareCodes);
}

using Config = hwxsim::TaviConfig;
using Firmware = hwxsim::TaviFirmware;
constexpr UINT32 kPassed = DIAX_MRX_STATE_PASSED;
constexpr UINT32 kFailed = DIAX_MRX_STATE_FAILED;
const auto kAsBuilt = [](Config&) {};
const auto kNoKnob = [](Firmware&) {};
// The firmware takes the first self-test command only.
const auto kOneSelfTest = [](Firmware& f) { f.SetSelfTestsTaken(1); };

INSTANTIATE_TEST_SUITE_P(
    Cases, EngineTest,
    ::testing::Values(
        EngineCase{"SelfTestPasses", kAsBuilt, kNoKnob, 0, {0, kPassed, 0x119, kErrorCodes}},
        // A failed self-test: the probes find nothing, so one more run's
        // result is the code.
        EngineCase{"SelfTestFails",
                   kAsBuilt, [](Firmware& f) { f.SetSelfTestResult(0x118); },
                   DIAX_MRX_BIST_FAILED, {0, kFailed, 0x118, kErrorCodes}},
        EngineCase{"SelfTestGivesNoResult",
                   kAsBuilt, [](Firmware& f) { f.SetSelfTestResult(std::nullopt); },
                   DIAX_MRX_BIST_FAILED, {0, kFailed, 0, kErrorCodes}},
        EngineCase{"EngineNotCapable",
                   kAsBuilt, [](Firmware& f) { f.SetEngineCapable(false); }, DIAX_MRX_NOT_SUPPORTED,
                   {0, kFailed, DIAX_MRX_ADAPTER_NOT_MRX, kErrorCodes}},
        EngineCase{"EngineDisabled", [](Config& c) { c.firmware.mode = 2; }, kNoKnob,
                   DIAX_MRX_SELF_DIAGNOSTIC_FAILED, {0, kFailed, DIAX_MRX_DISABLED, kErrorCodes}},
        EngineCase{"FirmwareResetLoop", kAsBuilt, [](Firmware& f) { f.SetResetLoop(true); },
                   DIAX_MRX_SELF_DIAGNOSTIC_FAILED,
                   {0, kFailed, DIAX_MRX_FW_RESET_LOOP, kErrorCodes}},
        EngineCase{"FirmwareCounterStopped", kAsBuilt, [](Firmware& f) { f.SetHung(true); },
                   DIAX_MRX_SELF_DIAGNOSTIC_FAILED,
                   {0, kFailed, DIAX_MRX_FW_CLOCK_ERROR, kErrorCodes}},
        // The engine passes, then its next self-test command fails: MANC
        // tells why, and the command's failure is the answer.
        EngineCase{"SecondSelfTestFailsWithoutLanPath",
                   [](Config& c) { c.firmware.manc = 0x200FC; }, kOneSelfTest,
                   0, {kCommandFailed, kPassed, DIAX_MRX_LAN_CONNECTIVITY_ERROR, kErrorCodes}},
        EngineCase{"SecondSelfTestFailsWithoutPacketFilters",
                   [](Config& c) { c.firmware.manc = 0x280F0; }, kOneSelfTest,
                   0, {kCommandFailed, kPassed, DIAX_MRX_PACKET_TYPE_FILTERS_ERROR, kErrorCodes}},
        EngineCase{"SecondSelfTestFailsWithEverythingConfigured",
                   kAsBuilt, kOneSelfTest, 0,
                   {kCommandFailed, kPassed, 0, kErrorCodes}}),
    casenames::ByName{});

TEST_F(MrxTest, AnEngineWithoutItsCapabilityBitIsSentNoCommand) {
  OpenNode(Board(), kFull);
  firmware().SetEngineCapable(false);
  machine_.log().Clear();
  EXPECT_EQ(_DiaxTaviTestMrx(node_), DIAX_MRX_NOT_SUPPORTED);
  EXPECT_EQ(Commands(kNullCommand), 0u);
  EXPECT_EQ(Commands(kSelfTestCommand), 0u);
}

TEST_F(MrxTest, TheSelfTestClearsTheOldResultAndTakesTheNewOne) {
  OpenNode(Board(), kFull);
  constexpr UINT32 kResult = 0x5B6C;
  SetRegister(handle(), kResult, 0xABCD1234);
  firmware().SetSelfTestResult(std::nullopt);
  UINT32 result = kUnset;
  EXPECT_EQ(_DiaxTaviRunMrxSelfTest(node_, &result), HWX_STATUS_SUCCESS);
  EXPECT_EQ(result, kUnset) << "no result arrived, so none is written";
  EXPECT_EQ(Register(handle(), kResult), 0xABCD0000u);
  firmware().SetSelfTestResult(0x119);
  EXPECT_EQ(_DiaxTaviRunMrxSelfTest(node_, &result), HWX_STATUS_SUCCESS);
  EXPECT_EQ(result, 0x119u);
}

// Without test 16 in the node's list the engine's test is not implemented;
// the status tells why, finer on the board that has the engine.
struct ListedCase {
  std::string Name;
  hwxsim::TaviConfig Config;
  UINT32 Code;
};
void PrintTo(const ListedCase& c, std::ostream* out) { *out << c.Name; }

hwxsim::TaviConfig WithoutFlash(hwxsim::TaviConfig config) {
  config.flash.reset();
  return config;
}
hwxsim::TaviConfig OtherDevice() {
  hwxsim::TaviConfig config;
  config.device = kT111;
  config.firmware.present = true;
  return config;
}

class NotListedTest : public MrxTest, public ::testing::WithParamInterface<ListedCase> {};

TEST_P(NotListedTest, TheStatusGivesTheReason) {
  OpenNode(GetParam().Config, kFull);
  ASSERT_NE(DiaxIsTestSupported(node_, 16), TRUE);
  machine_.log().Clear();
  EXPECT_EQ(_DiaxTaviTestMrx(node_), kNotImplemented);
  const MrxStatus status = Status();
  EXPECT_EQ(status.Answer, kNotImplemented);
  EXPECT_EQ(status.State, DIAX_MRX_STATE_NOT_IMPLEMENTED);
  EXPECT_EQ(status.Code, GetParam().Code);
  EXPECT_EQ(status.FirmwareCodes, 0u);
  EXPECT_EQ(Commands(kNullCommand) + Commands(kSelfTestCommand), 0u);
  // The front end reports every unimplemented engine alike.
  UINT32 state = kUnset, code = kUnset, codes = kUnset;
  EXPECT_EQ(DiaxGetMrxStatus(node_, &state, &code, &codes), kNotImplemented);
  EXPECT_EQ(state, 0u);
  EXPECT_EQ(code, DIAX_MRX_ADAPTER_NOT_MRX);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NotListedTest,
    ::testing::Values(ListedCase{"EngineOffInTheNvm", Board(0x0008), DIAX_MRX_DISABLED},
                      ListedCase{"NvmNotInTheFlash", WithoutFlash(Board()),
                                 DIAX_MRX_WRONG_NVM_TYPE},
                      ListedCase{"AnotherDevice", OtherDevice(), DIAX_MRX_ADAPTER_NOT_MRX}),
    casenames::ByName{});

TEST_F(MrxTest, TheFirmwareInterfaceTestSendsTheNullCommandWhileTheInterfaceIsOn) {
  OpenNode(Board(), kFull);
  machine_.log().Clear();
  EXPECT_EQ(_DiaxTaviTestFirmwareInterface(node_), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Commands(kNullCommand), 1u);
  firmware().SetResetLoop(true);
  EXPECT_EQ(_DiaxTaviTestFirmwareInterface(node_), kCommandFailed);
  firmware().SetResetLoop(false);
  firmware().SetFailure(hwxsim::TaviFirmware::Failure::kDisabled);
  machine_.log().Clear();
  EXPECT_EQ(_DiaxTaviTestFirmwareInterface(node_), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Commands(kNullCommand), 0u);
  EXPECT_EQ(_DiaxTaviTestFirmwareInterface(nullptr), kNotImplemented);
}

}  // namespace mrxtest
