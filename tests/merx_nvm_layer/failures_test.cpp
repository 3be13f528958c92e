// NVM writes under faults on the three NVM-writing generations, through the
// public API: a write or commit the hardware did not complete answers a
// failure, leaves every other word as it was, and a second write once the
// fault has ended holds, in flash and after a power cycle.
#include <functional>
#include <string>

#include "casenames.h"
#include "nvmlayertest.h"

namespace nvmlayer {
namespace {

constexpr UINT16 kT312 = 0x7312;
constexpr UINT16 kT314 = 0x7340;
constexpr UINT16 kT315 = 0x7350;
constexpr HWX_STATUS kWriteFailure = HWX_STATUS_EEPROM_WRITE_FAILURE;

struct FaultCase {
  std::string name;
  UINT16 device;
  UINT32 first;  // the words written
  UINT32 count;
  std::function<void(hwxsim::T312Model&, bool)> fault;  // on, or ended
  HWX_STATUS write;   // what the buffer write answers
  HWX_STATUS commit;  // and then the checksum update
};

class NvmFaultTest : public NvmLayerTest, public ::testing::WithParamInterface<FaultCase> {
 protected:
  // The card of the device with the mapped NVM (as much as it holds),
  // opened with the tool's flags; a flash-based NVM is committed once, so
  // that both of a T314's banks hold an image.
  HWX_ADAPTER_HANDLE OpenCard(UINT16 device) {
    hwxsim::T312Config config;
    std::vector<uint16_t> nvm = MappedNvm(0x1000);
    if (device != kT312) {
      config = cardtest::CopperCardWithFlash(device, {});
      nvm.resize(device == kT314 ? t312::kT314ShadowWords : t312::kT315ShadowWords);
    }
    config.nvm = nvm;
    ModuleCardTest::Build(config);
    MuteRegisterAccesses();
    HWX_ADAPTER_HANDLE handle = Open(0);
    if (handle != nullptr && device != kT312) {
      EXPECT_EQ(HwxUpdateEepromChecksum(handle), HWX_STATUS_SUCCESS);
    }
    return handle;
  }

  // The NVM as the card holds it: the EEPROM, or the shadow RAM.
  std::vector<uint16_t> Held(UINT16 device) {
    return device == kT312 ? Eeprom() : model_->shadowRam();
  }
  // The flash words the card loads its shadow RAM from.
  std::vector<uint16_t> Flash() {
    const uint32_t base = model_->shadowBank() ? t312::kT314BankBytes : 0;
    std::vector<uint16_t> words(model_->shadowRam().size());
    for (uint32_t word = 0; word < words.size(); ++word)
      words[word] = static_cast<uint16_t>(model_->flash()->Byte(base + 2 * word) |
                                          model_->flash()->Byte(base + 2 * word + 1) << 8);
    return words;
  }
};

// Words outside [first, first + count) and the checksum word.
void ExpectSameOutside(const std::vector<uint16_t>& before, const std::vector<uint16_t>& after,
                       UINT32 first, UINT32 count, const char* where) {
  ASSERT_EQ(before.size(), after.size()) << where;
  for (UINT32 word = 0; word < before.size(); ++word)
    if ((word < first || word >= first + count) && word != t312::kChecksumWord) {
      ASSERT_EQ(after[word], before[word]) << where << " word " << word;
    }
}

TEST_P(NvmFaultTest, AFaultAnswersAFailureAndASecondWriteRepairs) {
  const FaultCase& c = GetParam();
  HWX_ADAPTER_HANDLE handle = OpenCard(c.device);
  ASSERT_NE(handle, nullptr);
  const std::vector<uint16_t> before = ReadWholeNvm(handle);
  std::vector<UINT16> data(c.count);
  for (UINT32 i = 0; i < c.count; ++i) data[i] = static_cast<UINT16>(~before[c.first + i]);

  c.fault(*model_, true);
  machine_.log().Clear();
  EXPECT_EQ(HwxWriteEepromBuffer16(handle, c.first, c.count, data.data()), c.write);
  if (c.write != HWX_STATUS_SUCCESS) {
    EXPECT_EQ(ReadWholeNvm(handle), before);
    EXPECT_TRUE(Writes().empty());
  }
  EXPECT_EQ(HwxUpdateEepromChecksum(handle), c.commit);
  ExpectSameOutside(before, ReadWholeNvm(handle), c.first, c.count, "through the API");
  ExpectSameOutside(before, Held(c.device), c.first, c.count, "on the card");

  c.fault(*model_, false);
  EXPECT_EQ(HwxWriteEepromBuffer16(handle, c.first, c.count, data.data()), HWX_STATUS_SUCCESS);
  EXPECT_EQ(HwxUpdateEepromChecksum(handle), HWX_STATUS_SUCCESS);
  EXPECT_EQ(HwxValidateEepromChecksum(handle), HWX_STATUS_SUCCESS);
  const std::vector<uint16_t> written = Held(c.device);
  if (c.device != kT312) {
    EXPECT_EQ(Flash(), written);
  }
  ExpectSameOutside(before, written, c.first, c.count, "after the repair");

  card_->SetPowered(false);
  card_->SetPowered(true);
  EXPECT_EQ(Held(c.device), written);
  for (UINT32 i = 0; i < c.count; ++i) EXPECT_EQ(written[c.first + i], data[i]) << i;
}

void WriteProtect(hwxsim::T312Model& card, bool on) { card.eeprom().SetWriteProtected(on); }
std::function<void(hwxsim::T312Model&, bool)> BlockProtect(uint8_t blocks) {
  return [blocks](hwxsim::T312Model& card, bool on) {
    card.eeprom().SetBlockProtect(on ? blocks : 0);
  };
}
void FailErases(hwxsim::T312Model& card, bool on) { card.flash()->FailErases(on); }
void FailPrograms(hwxsim::T312Model& card, bool on) { card.flash()->FailPrograms(on); }
void StickBusy(hwxsim::T312Model& card, bool on) { card.flash()->SetBusyStuck(on); }
void KeepBank(hwxsim::T312Model& card, bool on) { card.KeepShadowBank(on); }

INSTANTIATE_TEST_SUITE_P(
    Faults, NvmFaultTest,
    ::testing::Values(
        FaultCase{"T312WriteProtected", kT312, 0x400, 300, WriteProtect, kWriteFailure,
                  kWriteFailure},
        FaultCase{"T312UpperQuarterProtected", kT312, 0x2F80, 0x100, BlockProtect(1),
                  kWriteFailure, HWX_STATUS_SUCCESS},
        FaultCase{"T312UpperHalfProtectedOneWord", kT312, 0x2000, 1, BlockProtect(2),
                  kWriteFailure, HWX_STATUS_SUCCESS},
        FaultCase{"T312AllProtected", kT312, 0x40, 16, BlockProtect(3), kWriteFailure,
                  kWriteFailure},
        FaultCase{"T314EraseFails", kT314, 0x40, 16, FailErases, HWX_STATUS_SUCCESS,
                  kWriteFailure},
        FaultCase{"T314ProgramsFail", kT314, 0x40, 16, FailPrograms, HWX_STATUS_SUCCESS,
                  kWriteFailure},
        FaultCase{"T314FlashStaysBusy", kT314, 0x40, 16, StickBusy, HWX_STATUS_SUCCESS,
                  kWriteFailure},
        FaultCase{"T314BankNeverSwitches", kT314, 0x40, 16, KeepBank, HWX_STATUS_SUCCESS,
                  kWriteFailure},
        FaultCase{"T315ProgramsFail", kT315, 0x40, 16, FailPrograms, HWX_STATUS_SUCCESS,
                  kWriteFailure},
        FaultCase{"T315EraseFails", kT315, 0x40, 16, FailErases, HWX_STATUS_SUCCESS,
                  kWriteFailure},
        FaultCase{"T315FlashStaysBusy", kT315, 0x40, 16, StickBusy, HWX_STATUS_SUCCESS,
                  kWriteFailure}),
    casenames::ByName{});

// Block protection refuses only ranges it covers: below the protected
// quarter a write goes ahead, and so does a single word.
TEST_F(NvmLayerTest, BlockProtectionLeavesTheRestWritable) {
  Build(MappedNvm(0x1000));
  model_->eeprom().SetBlockProtect(1);
  HWX_ADAPTER_HANDLE handle = Open(0);
  ASSERT_NE(handle, nullptr);
  std::vector<UINT16> data(0x100, 0x1234);
  EXPECT_EQ(HwxWriteEepromBuffer16(handle, 0x2F00, 0x100, data.data()), HWX_STATUS_SUCCESS);
  EXPECT_EQ(HwxWriteEeprom16(handle, 0x2FFF, 0x4321), HWX_STATUS_SUCCESS);
  EXPECT_EQ(HwxWriteEeprom16(handle, 0x3000, 0x4321), kWriteFailure);
  EXPECT_EQ(Word(0x2F00), 0x1234);
  EXPECT_EQ(Word(0x2FFF), 0x4321);
  EXPECT_NE(Word(0x3000), 0x4321);
}

// SMBI held for good by another driver: a T314 in normal mode waits for it
// and answers the write failure without writing; a T314 in debug mode (its
// scratch register takes writes) leaves SMBI alone and writes.
class DebugModeTest : public NvmLayerTest, public ::testing::WithParamInterface<bool> {};

TEST_P(DebugModeTest, OnlyADebugModeT314WritesPastAHeldSmbi) {
  const bool debugMode = GetParam();
  hwxsim::T312Config config = cardtest::CopperCardWithFlash(kT314, MappedNvm(0x1000));
  config.nvm.resize(t312::kT314ShadowWords);
  config.debugMode = debugMode;
  ModuleCardTest::Build(config);
  MuteRegisterAccesses();
  HWX_ADAPTER_HANDLE handle = Open(0);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(_HwxMerxHw(handle)->mac.debug_mode, debugMode);
  const UINT32 scratch = model_->registers(0).Peek(t312::kT314DebugScratch);

  model_->HoldSemaphore(t312::kSwsm, t312::kSmbi, t312::kForever);
  machine_.log().Clear();
  UINT16 word = 0xA5A5;
  EXPECT_EQ(HwxWriteEepromBuffer16(handle, 0x40, 1, &word),
            debugMode ? HWX_STATUS_SUCCESS : kWriteFailure);
  EXPECT_EQ(model_->shadowRam()[0x40] == 0xA5A5, debugMode);
  EXPECT_EQ(machine_.log().Select("shadow-write", "nic0").empty(), !debugMode);
  // The detection put the register back as it found it.
  EXPECT_EQ(model_->registers(0).Peek(t312::kT314DebugScratch), scratch);
}

INSTANTIATE_TEST_SUITE_P(Modes, DebugModeTest, ::testing::Bool(), [](const auto& info) {
  return std::string(info.param ? "DebugMode" : "NormalMode");
});

}  // namespace
}  // namespace nvmlayer
