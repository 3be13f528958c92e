// The 10G family's EEPROM, shadow-RAM, NVM-autoload, packet-memory and alarm
// tests, and the generic FIFO and EEPROM tests beneath them, on simulated
// cards served by the real module 3 and opened as diagnostics nodes.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "casenames.h"
#include "device_i.h"
#include "diax/diax.h"
#include "diaxdiag.h"
#include "hwxsim/t312.h"
#include "merx/merx_d.h"
#include "module3/merx_i.h"
#include "module3/merx_regs.h"
#include "platformtest.h"

extern const std::uint16_t built_in_image[16384];

namespace {

using hwxsim::T312Buffer;
using platformtest::kToolFlags;

constexpr UINT32 kTestProgress = 0x100000;
constexpr UINT32 kTestFailure = 0x900000;

class MerxHwTest : public platformtest::PlatformTest {
 protected:
  ~MerxHwTest() override { DiaxFreeAdapterList(&list_); }

  // Port 0 of the card, opened as a diagnostics node with the flags.
  DIAX_ADAPTER_NODE* Open(const hwxsim::T312Config& config = {}, UINT32 flags = kToolFlags) {
    model_ =
        &hwxsim::AddT312Card(machine_, "nic0", {0, 3, 0, 0}, config).model<hwxsim::T312Model>();
    EXPECT_EQ(HwxInitializeOsEx({1, 0, 0}), HWX_STATUS_SUCCESS);
    EXPECT_EQ(DiaxGenerateAdapterList(DIAX_SELECT_SUPPORTED, FALSE, &list_), HWX_STATUS_SUCCESS);
    node_ = DiaxGetNthAdapter(list_, 0);
    EXPECT_NE(node_, nullptr);
    if (node_ != nullptr) {
      EXPECT_EQ(DiaxInitializeAdapter(flags, node_), HWX_STATUS_SUCCESS);
    }
    HwxEnableDebugPrint(kTestProgress | kTestFailure);
    machine_.log().Clear();
    return node_;
  }
  // With the table filled as for full initialisation, which adds the tests
  // that go by PHY type (transmit and receive resources are not needed).
  void OpenWithPhyTests(const hwxsim::T312Config& config) {
    Open(config);
    node_->InitFlags |= HWX_INIT_FLAG_TXRX;
    ASSERT_EQ(_DiaxMerxInitFuncPointers(node_), HWX_STATUS_SUCCESS);
  }
  HWX_ADAPTER_STRUCTURE& adapter() { return *_HwxHandleToStructurePtr(node_->AdapterHandle); }
  hwxsim::T312Model& model() { return *model_; }
  std::vector<hwxsim::Operation> EepromWrites() { return machine_.log().Select("eeprom-write"); }
  // Register writes of port 0 to offset.
  size_t WritesTo(uint64_t offset) {
    size_t count = 0;
    for (const hwxsim::Operation& op : machine_.log().Select("mmio-write"))
      if (op.address == offset && op.function == 0) ++count;
    return count;
  }
  std::vector<uint8_t> Eeprom() {
    const auto bytes = model().eeprom().bytes();
    return {bytes.begin(), bytes.end()};
  }
  // Long passes over whole buffers: the register accesses are not logged.
  void MuteRegisters() {
    machine_.log().Mute("mmio-read");
    machine_.log().Mute("mmio-write");
  }

  DIAX_ADAPTER_LIST list_ = nullptr;
  DIAX_ADAPTER_NODE* node_ = nullptr;
  hwxsim::T312Model* model_ = nullptr;
};

// The card's NVM as the update tool leaves it (its built-in image), with
// the patches on top and the checksum made to fit unless said otherwise.
hwxsim::T312Config ToolImageCard(const std::map<uint16_t, uint16_t>& patches = {},
                                 bool fitChecksum = true) {
  hwxsim::T312Config config;
  config.nvm.assign(built_in_image, built_in_image + std::size(built_in_image));
  for (const auto& [word, value] : patches) config.nvm.at(word) = value;
  if (fitChecksum) config.nvm.at(0x3F) = hwxsim::T312NvmChecksum(config.nvm);
  return config;
}

hwxsim::T312Config ShadowCard(UINT16 device, UINT32 fwsm = 0x8000) {
  hwxsim::T312Config config;
  config.device = device;
  config.role = hwxsim::T312Role::kCopper;
  config.flash->status = 0;
  config.nvm.assign(0x40, 0xFFFF);
  config.manageability.fwsm = fwsm;
  return config;
}

hwxsim::T312Config Card(const std::map<uint16_t, uint16_t>& patches = {},
                        bool fitChecksum = true) {
  return ToolImageCard(patches, fitChecksum);
}

// Tests that write the NVM are allowed while it lives.
struct IntrusiveTestsAllowed {
  IntrusiveTestsAllowed() { DiaxSetIntrusiveTestsAllowed(TRUE); }
  ~IntrusiveTestsAllowed() { DiaxSetIntrusiveTestsAllowed(FALSE); }
};

// ---------------------------------------------------------------------------
// The generic FIFO and EEPROM tests.

// Counts the FIFO writes and sets the stop flag at the one named.
DIAX_STOP_FLAG stopFlag = 0;
UINT32 fifoWrites = 0;
UINT32 stopAtWrite = 0;
HWX_STATUS (*realWrite)(HWX_ADAPTER_HANDLE, UINT32, UINT32) = nullptr;
HWX_STATUS CountingWrite(HWX_ADAPTER_HANDLE handle, UINT32 dword, UINT32 value) {
  if (++fifoWrites == stopAtWrite) stopFlag = 1;
  return realWrite(handle, dword, value);
}

TEST_F(MerxHwTest, TheFifoPatternTest) {
  Open();
  stopFlag = 0;
  EXPECT_EQ(_DiaxFifoPatternTest(node_, 0, &stopFlag), HWX_STATUS_SUCCESS) << "a FIFO of size 0";

  // A dword that reads wrong once counts as good at the reread. The receive
  // buffer comes first in the FIFO's dwords: its size is known from opening.
  model().memories(0).MisreadOnce(T312Buffer::kReceive, 3);
  EXPECT_EQ(_DiaxFifoPatternTest(node_, 16, &stopFlag), HWX_STATUS_SUCCESS);
  EXPECT_NE(Messages(kTestFailure)
                .find("DWORD 3 ReadValue 0xa5a5a5a5 but expected 0x5a5a5a5a. "
                      "Rereading.."),
            std::string::npos)
      << Messages(kTestFailure);
  EXPECT_EQ(Messages(kTestFailure).find("Failing.."), std::string::npos);

  // A stop flag set during the first pattern lets it finish, nothing more.
  realWrite = adapter().NdiFunctions.HwxFuncWriteFifo32;
  adapter().NdiFunctions.HwxFuncWriteFifo32 = CountingWrite;
  fifoWrites = 0;
  stopAtWrite = 5;
  EXPECT_EQ(_DiaxFifoPatternTest(node_, 16, &stopFlag), HWX_STATUS_SUCCESS);
  EXPECT_EQ(fifoWrites, 16u) << "the first pattern's 16 dwords";
}

TEST_F(MerxHwTest, TheRandomPatternIsNewForEachPass) {
  Open();
  std::vector<UINT32> patterns;
  for (int i = 0; i < 4; ++i) patterns.push_back(_DiaxRandomPattern());
  EXPECT_NE(patterns[0], patterns[1]);
  EXPECT_NE(patterns[2], patterns[3]);
}

// A size-word check that answers what the test sets.
HWX_STATUS sizeWordAnswer = HWX_STATUS_SUCCESS;
UINT32 sizeWordCalls = 0;
HWX_STATUS SizeWord(HWX_ADAPTER_HANDLE) {
  ++sizeWordCalls;
  return sizeWordAnswer;
}

struct GenericEepromCase {
  std::string name;
  bool badChecksum;
  HWX_STATUS sizeWord;  // HWX_STATUS_NOT_IMPLEMENTED: the family has no check
  HWX_STATUS result;
  UINT32 sizeWordCalls;
};

class GenericEepromTest : public MerxHwTest,
                          public testing::WithParamInterface<GenericEepromCase> {};

TEST_P(GenericEepromTest, ChecksumThenTheFamilysSizeWord) {
  const GenericEepromCase& c = GetParam();
  Open(Card({}, !c.badChecksum));
  if (c.badChecksum) {
    UINT16 word = 0;
    ASSERT_EQ(HwxReadEeprom16(node_->AdapterHandle, 0x3F, &word), HWX_STATUS_SUCCESS);
    ASSERT_EQ(HwxWriteEeprom16(node_->AdapterHandle, 0x3F, word ^ 1), HWX_STATUS_SUCCESS);
  }
  sizeWordAnswer = c.sizeWord;
  sizeWordCalls = 0;
  adapter().NdiFunctions.HwxFuncVerifyEepromSizeWord =
      c.sizeWord == HWX_STATUS_NOT_IMPLEMENTED ? nullptr : SizeWord;
  EXPECT_EQ(_DiaxGenericTestEeprom(node_, 0x3F), c.result);
  EXPECT_EQ(sizeWordCalls, c.sizeWordCalls);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GenericEepromTest,
    testing::Values(
        GenericEepromCase{"Good", false, HWX_STATUS_SUCCESS, HWX_STATUS_SUCCESS, 1},
        GenericEepromCase{"NoSizeWordCheck", false, HWX_STATUS_NOT_IMPLEMENTED, HWX_STATUS_SUCCESS,
                          0},
        GenericEepromCase{"BadSizeWord", false, 0xC86A2029, DIAX_EEPROM_UNCONFIGURED, 1},
        GenericEepromCase{"BadChecksum", true, HWX_STATUS_SUCCESS, DIAX_EEPROM_TEST_FAILED, 0}),
    [](const testing::TestParamInfo<GenericEepromCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// The 10G EEPROM test.

struct EepromCase {
  std::string name;
  std::map<uint16_t, uint16_t> patches;
  bool fitChecksum;
  uint64_t hiddenPresentReads;
  HWX_STATUS result;
  bool toolImage = false;
};

class MerxEepromTest : public MerxHwTest, public testing::WithParamInterface<EepromCase> {};

// The body straight after opening: the entry's adapter reset would read
// EEC itself and take the hidden present bit for an absent part. (A bad
// checksum makes the family probe the part's size, writing and restoring
// its last word.)
TEST_P(MerxEepromTest, AnswersByChecksumSignatureAndPresentBit) {
  const EepromCase& c = GetParam();
  Open(c.toolImage ? ToolImageCard() : Card(c.patches, c.fitChecksum));
  EXPECT_EQ(node_->FunctionTable.DiaxFuncTestEeprom, _DiaxMerxTestEeprom);
  // The size query reads EEC first.
  model().HideEepromPresent(c.hiddenPresentReads, 1);
  const std::vector<uint8_t> before = Eeprom();
  const UINT64 start = machine_.clock().Now();
  EXPECT_EQ(_DiaxMerxTestEeprom(node_), c.result);
  for (const hwxsim::Operation& op : EepromWrites()) EXPECT_NE(op.address, 0x30u);
  EXPECT_EQ(Eeprom(), before) << "no write-back on a part that is not emulated";
  if (c.hiddenPresentReads != 0) {
    EXPECT_NE(Messages(kTestFailure).find("Delaying and rereading the EEC register"),
              std::string::npos);
    EXPECT_GE(machine_.clock().Now() - start, UINT64{100000});
  }
}

// A T315 (and its system-on-chip variant) whose NVM the machine built from
// its MAC addresses: the checksum word covers what the family sums, words
// 0x40-0x41 among them, so the EEPROM test passes without a word set by
// hand.
class MacsBuiltNvmTest : public MerxHwTest, public testing::WithParamInterface<UINT16> {};

TEST_P(MacsBuiltNvmTest, PassesTheEepromTest) {
  hwxsim::T312Config config = Card({{0x40, 0x1234}, {0x41, 0x5678}}, false);
  config.device = GetParam();
  config.role = hwxsim::T312Role::kCopper;
  config.macs[0] = hwxsim::MacAddress{0x02, 0x1F, 0x3A, 0x00, 0x00, 0x10};
  config.macs[1] = hwxsim::MacAddress{0x02, 0x1F, 0x3A, 0x00, 0x00, 0x11};
  Open(config);
  EXPECT_EQ(_DiaxMerxTestEeprom(node_), HWX_STATUS_SUCCESS) << Messages(kTestFailure);
}

INSTANTIATE_TEST_SUITE_P(T315Family, MacsBuiltNvmTest, testing::Values(0x7350, 0x7365),
                         [](const auto& info) { return casenames::Hex("Device", info.param); });

TEST_F(MerxHwTest, TheEepromEntryResetsTheAdapterAndRunsTheTest) {
  Open(Card());
  EXPECT_EQ(DiaxTestEeprom(node_), HWX_STATUS_SUCCESS);
  EXPECT_TRUE(EepromWrites().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MerxEepromTest,
    testing::Values(
        EepromCase{"Sound", {}, true, 0, HWX_STATUS_SUCCESS},
        EepromCase{"ToolImage", {}, true, 0, HWX_STATUS_SUCCESS, true},
        EepromCase{"Word3FAltered", {{0x3F, 0x1234}}, false, 0, DIAX_EEPROM_TEST_FAILED},
        EepromCase{"SignatureNot01", {{0, 0x0080}}, true, 0, DIAX_EEPROM_UNCONFIGURED},
        EepromCase{"PresentAtTheReread", {}, true, 1, HWX_STATUS_SUCCESS},
        EepromCase{"NeverPresent", {}, true, hwxsim::t312::kForever, DIAX_EEPROM_TEST_FAILED}),
    [](const testing::TestParamInfo<EepromCase>& info) { return info.param.name; });

TEST_F(MerxHwTest, TheWriteBackTestWritesWord30AndRestoresIt) {
  const IntrusiveTestsAllowed allowed;
  Open(Card());
  const std::vector<uint8_t> before = Eeprom();
  EXPECT_EQ(_DiaxMerxTestEepromWrite(node_), HWX_STATUS_SUCCESS);
  bool dead = false;
  for (const hwxsim::Operation& op : EepromWrites())
    dead |= op.address == 0x30 && op.value == 0xDEAD;
  EXPECT_TRUE(dead) << "0xDEAD reached word 0x30";
  EXPECT_EQ(Eeprom(), before);
}

// The T314's NVM is a shadow RAM, which the EEPROM information reports as
// an emulated part: its write-back step runs only while tests that write the
// NVM are allowed. Off, every word stays as it was and a bad checksum is
// still found; on, the step writes 0xDEAD and the NVM ends as it began.
TEST_F(MerxHwTest, AnEmulatedPartGetsTheWriteBackTestOnlyWhenAllowed) {
  hwxsim::T312Config config = ShadowCard(0x7340);
  config.nvm[0] = 0x0040;
  config.nvm[0x30] = 0x1234;
  Open(config);
  ASSERT_EQ(HwxGetEepromInfo(node_->AdapterHandle)->Type, HWX_EEPROM_EMULATED);
  ASSERT_EQ(HwxUpdateEepromChecksum(node_->AdapterHandle), HWX_STATUS_SUCCESS);
  const std::vector<uint16_t> before = model().shadowRam();
  const auto word30Writes = [&] {
    std::vector<uint64_t> writes;
    for (const hwxsim::Operation& op : machine_.log().Select("shadow-write"))
      if (op.address == 0x30) writes.push_back(op.value);
    return writes;
  };

  machine_.log().Clear();
  EXPECT_EQ(DiaxAreIntrusiveTestsAllowed(), FALSE) << "off by default";
  EXPECT_EQ(_DiaxMerxTestEeprom(node_), HWX_STATUS_SUCCESS);
  EXPECT_EQ(_DiaxMerxTestEepromWrite(node_), HWX_STATUS_NOT_IMPLEMENTED) << "the step alone";
  EXPECT_TRUE(word30Writes().empty());
  EXPECT_EQ(model().shadowRam(), before);

  {
    const IntrusiveTestsAllowed allowed;
    EXPECT_EQ(DiaxAreIntrusiveTestsAllowed(), TRUE);
    EXPECT_EQ(_DiaxMerxTestEeprom(node_), HWX_STATUS_SUCCESS);
  }
  EXPECT_EQ(word30Writes(), (std::vector<uint64_t>{0xDEAD, 0x1234}));
  EXPECT_EQ(model().shadowRam(), before);
  EXPECT_EQ(HwxValidateEepromChecksum(node_->AdapterHandle), HWX_STATUS_SUCCESS);

  ASSERT_EQ(HwxWriteEeprom16(node_->AdapterHandle, 0x3F, before[0x3F] ^ 1), HWX_STATUS_SUCCESS);
  const std::vector<uint16_t> spoilt = model().shadowRam();
  EXPECT_EQ(_DiaxMerxTestEeprom(node_), DIAX_EEPROM_TEST_FAILED);
  EXPECT_EQ(model().shadowRam(), spoilt);
}

// A read of word 0 that fails is the EEPROM's failure, not an unconfigured
// part: the read fails from the size-word check on, after the checksum held.
hwxsim::T312Model* failingModel = nullptr;
HWX_STATUS SizeWordThenWord0Fails(HWX_ADAPTER_HANDLE) {
  failingModel->FailReadsAt(0);
  return HWX_STATUS_SUCCESS;
}

TEST_F(MerxHwTest, AFailedReadOfWord0IsTheEepromFailure) {
  Open(Card());
  failingModel = &model();
  adapter().NdiFunctions.HwxFuncVerifyEepromSizeWord = SizeWordThenWord0Fails;
  EXPECT_EQ(_DiaxMerxTestEeprom(node_), DIAX_EEPROM_TEST_FAILED);
}

TEST_F(MerxHwTest, AWriteThatDoesNotStickFailsAndLeavesTheNvmAsItWas) {
  const IntrusiveTestsAllowed allowed;
  Open(Card());
  const std::vector<uint8_t> before = Eeprom();
  model().eeprom().RefuseWrites(1);
  EXPECT_EQ(_DiaxMerxTestEepromWrite(node_), DIAX_EEPROM_TEST_FAILED);
  EXPECT_NE(Messages(kTestFailure).find("Eeprom write test failed. Wrote 0xdead and read"),
            std::string::npos);
  EXPECT_EQ(Messages(kTestFailure).find("may be corrupted"), std::string::npos);
  EXPECT_EQ(Eeprom(), before);
  EXPECT_EQ(HwxValidateEepromChecksum(node_->AdapterHandle), HWX_STATUS_SUCCESS);
}

TEST_F(MerxHwTest, AFailedFirstReadWritesNothing) {
  const IntrusiveTestsAllowed allowed;
  Open(Card());
  const std::vector<uint8_t> before = Eeprom();
  model().FailReadsAt(0x30);
  EXPECT_EQ(_DiaxMerxTestEepromWrite(node_), DIAX_EEPROM_TEST_FAILED);
  // (The family's size probe after the failed read writes and restores the
  // part's last word.)
  for (const hwxsim::Operation& op : EepromWrites()) {
    EXPECT_NE(op.address, 0x30u);
    EXPECT_NE(op.address, 0x3Fu);
  }
  EXPECT_EQ(Eeprom(), before);
}

TEST_F(MerxHwTest, ARestoreThatDoesNotHoldSaysTheWordMayBeCorrupted) {
  const IntrusiveTestsAllowed allowed;
  Open(Card());
  // Every write from the third word on fails: the test write and its
  // checksum land, the restore does not.
  model().eeprom().FailWritesAfter(2);
  EXPECT_EQ(_DiaxMerxTestEepromWrite(node_), DIAX_EEPROM_TEST_FAILED);
  EXPECT_NE(Messages(kTestFailure).find("Eeprom PXE word 0x0030 may be corrupted."),
            std::string::npos)
      << Messages(kTestFailure);
}

// ---------------------------------------------------------------------------
// Packet memory.

TEST_F(MerxHwTest, TheFifoTestPassesOverTheWholeBuffers) {
  Open();
  MuteRegisters();
  DIAX_STOP_FLAG stop = 0;
  EXPECT_EQ(DiaxTestFifo(node_, &stop), HWX_STATUS_SUCCESS);
  const std::string progress = Messages(kTestProgress);
  EXPECT_NE(progress.find("Completed memory shorts test"), std::string::npos);
  EXPECT_NE(progress.find("Starting ECC test."), std::string::npos);
  // The last pattern and the last ECC pass left their marks at the ends.
  hwxsim::T312Memories& memories = model().memories(0);
  EXPECT_EQ(memories.Dword(T312Buffer::kTransmit, memories.bufferDwords(T312Buffer::kTransmit) - 1),
            0x10000000u);
  EXPECT_EQ(memories.Dword(T312Buffer::kReceive, 8), 1u);
}

struct FaultCase {
  std::string name;
  T312Buffer buffer;
  UINT32 dword;
  UINT32 mask;
  std::string line;
};

class PacketMemoryFaultTest : public MerxHwTest, public testing::WithParamInterface<FaultCase> {};

TEST_P(PacketMemoryFaultTest, AStuckBitFailsTheTestAtItsDword) {
  const FaultCase& c = GetParam();
  Open();
  MuteRegisters();
  // The receive buffer comes first in the FIFO's dwords.
  ASSERT_EQ(HwxResetAdapter(node_->AdapterHandle), HWX_STATUS_SUCCESS);
  model().memories(0).StickBits(c.buffer, c.dword, c.mask, 0);
  DIAX_STOP_FLAG stop = 0;
  EXPECT_EQ(DiaxTestMemoryShorts(node_, &stop), DIAX_FIFO_TEST_FAILED);
  EXPECT_NE(Messages(kTestFailure).find(c.line), std::string::npos) << Messages(kTestFailure);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PacketMemoryFaultTest,
    testing::Values(
        FaultCase{"Receive", T312Buffer::kReceive, 2, 0x10,
                  " Error: Expected 0x00000010 but read 0x00000000 from DWORD offset 2"},
        FaultCase{"Transmit", T312Buffer::kTransmit, 0, 0x1,
                  " Error: Expected 0x00000001 but read 0x00000000 from DWORD offset "
                  "131072"}),
    [](const testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

TEST_F(MerxHwTest, AStuckBufferBitFailsTheFifoTestWithItsDword) {
  Open();
  MuteRegisters();
  model().memories(0).StickBits(T312Buffer::kReceive, 5, 0x80000000, 0x80000000);
  DIAX_STOP_FLAG stop = 0;
  EXPECT_EQ(DiaxTestFifo(node_, &stop), DIAX_FIFO_TEST_FAILED);
  const std::string failures = Messages(kTestFailure);
  EXPECT_NE(failures.find("DWORD 5 ReadValue 0xda5a5a5a but expected 0x5a5a5a5a. Failing.."),
            std::string::npos)
      << failures;
  EXPECT_EQ(Messages(kTestProgress).find("Starting memory shorts test"), std::string::npos)
      << "the first failure ends the test";
}

TEST_F(MerxHwTest, AnEccRegisterWithoutEffectFailsTheEccTest) {
  Open();
  model().memories(0).IgnoreEcc(true);
  DIAX_STOP_FLAG stop = 0;
  EXPECT_EQ(DiaxTestEcc(node_, &stop), DIAX_FIFO_TEST_FAILED);
  EXPECT_NE(
      Messages(kTestFailure)
          .find(" Error (ECC on): Expected 0 but read 0x00000001 from DWORD offset 0 in FIFO"),
      std::string::npos);
}

TEST_F(MerxHwTest, TheEccTestOfTheFirstGenerationTouchesNothing) {
  hwxsim::T312Config config;
  config.device = 0x7301;
  Open(config);
  DIAX_STOP_FLAG stop = 0;
  EXPECT_EQ(_DiaxMerxTestEcc(node_, &stop), HWX_STATUS_SUCCESS);
  for (const uint64_t offset : {0x3600, 0xC600, 0x3F70, 0xCF70}) EXPECT_EQ(WritesTo(offset), 0u);
}

// ---------------------------------------------------------------------------
// Shadow RAM.

struct ShadowCase {
  std::string name;
  UINT16 device;
  UINT32 fwsm;
  bool keepBank;
  bool neverEnd;
  HWX_STATUS result;
  std::string line;
};

class ShadowRamTest : public MerxHwTest, public testing::WithParamInterface<ShadowCase> {};

TEST_P(ShadowRamTest, CommitsTwice) {
  const ShadowCase& c = GetParam();
  Open(ShadowCard(c.device, c.fwsm));
  const bool bank = model().shadowBank();
  model().KeepShadowBank(c.keepBank);
  model().NeverEndCommits(c.neverEnd);
  EXPECT_EQ(DiaxTestShadowRam(node_), c.result);
  EXPECT_EQ(model().shadowBank(), bank);
  const std::string log = Messages(kTestFailure) + Messages(kTestProgress);
  if (!c.line.empty()) {
    EXPECT_NE(log.find(c.line), std::string::npos) << log;
  } else {
    EXPECT_EQ(log.find("warning"), std::string::npos) << log;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShadowRamTest,
    testing::Values(ShadowCase{"T314", 0x7340, 0, false, false, HWX_STATUS_SUCCESS, ""},
                    ShadowCase{"T315", 0x7350, 0x8000, false, false, HWX_STATUS_SUCCESS,
                               "Commiting Shadow RAM for the second time."},
                    ShadowCase{"BankUnchanged", 0x7340, 0, true, false, DIAX_FLASH_TEST_FAILED,
                               "Shadow RAM test failed: First Shadow RAM commit failed!"},
                    ShadowCase{"CommitNeverEnds", 0x7340, 0, false, true, DIAX_FLASH_TEST_FAILED,
                               "Shadow RAM test failed: First Shadow RAM commit failed!"},
                    ShadowCase{"T315FirmwareInvalid", 0x7350, 0, false, false,
                               DIAX_FLASH_TEST_FAILED,
                               "Shadow RAM test failed: Flash not present or not valid!"}),
    [](const testing::TestParamInfo<ShadowCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// NVM autoload.

struct AutoloadCase {
  std::string name;
  UINT16 device;
  UINT32 fwsm;
  std::optional<UINT32> resetCount;  // nothing: as the card's autoload left it
  HWX_STATUS result;
};

constexpr UINT16 kT315emX = 0x7365;

class AutoloadTest : public MerxHwTest, public testing::WithParamInterface<AutoloadCase> {};

TEST_P(AutoloadTest, ChecksFwsmAndTheResetCount) {
  const AutoloadCase& c = GetParam();
  hwxsim::T312Config config;
  config.device = c.device;
  config.role = hwxsim::T312Role::kCopper;
  config.manageability.fwsm = c.fwsm;
  Open(config);
  if (c.resetCount) model().registers(0).Poke(MERX_FWRESETCNT, *c.resetCount);
  EXPECT_EQ(_DiaxT315emVerifyNvmAutoload(node_, nullptr), c.result);
  // Only the system-on-chip variant X has the test in its table.
  if (c.device == kT315emX) {
    EXPECT_EQ(DiaxTestAutoload(node_, nullptr), c.result);
    // A device reset is an autoload again.
    if (!c.resetCount) {
      EXPECT_EQ(HwxResetAdapter(node_->AdapterHandle), HWX_STATUS_SUCCESS);
      EXPECT_EQ(_DiaxT315emVerifyNvmAutoload(node_, nullptr), c.result);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AutoloadTest,
    testing::Values(AutoloadCase{"Loaded", kT315emX, 0x8000 | 0x2, {}, HWX_STATUS_SUCCESS},
                    AutoloadCase{"FwsmWrong", kT315emX, 0x8040, {}, DIAX_REGISTER_TEST_FAILED},
                    AutoloadCase{"ResetCountWrong", kT315emX, 0x8000, 2, DIAX_REGISTER_TEST_FAILED},
                    AutoloadCase{"OtherType", 0x7350, 0x8000, 1, DIAX_TEST_NOT_SUPPORTED}),
    [](const testing::TestParamInfo<AutoloadCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Alarms.

struct AlarmCase {
  std::string name;
  UINT16 device;
  UINT32 phyIdentifier;
  bool fanFailed;
  bool phyAlarm;
  HWX_STATUS result;
};

class AlarmTest : public MerxHwTest, public testing::WithParamInterface<AlarmCase> {};

TEST_P(AlarmTest, TheAlarmByBoardAndPhy) {
  const AlarmCase& c = GetParam();
  hwxsim::T312Config config;
  config.device = c.device;
  config.role = hwxsim::T312Role::kCopper;
  config.phy.identifier = c.phyIdentifier;
  OpenWithPhyTests(config);
  model().FailFan(c.fanFailed);
  if (c.phyAlarm)
    model().phy(0)->Set(hwxsim::MdioPhy::kPmaPmd, MERX_TN_LASI_STATUS_REG,
                        MERX_TN_LASI_STATUS_TEMP_ALARM);
  EXPECT_EQ(DiaxCheckHwAlarm(node_, nullptr), c.result);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AlarmTest,
    testing::Values(AlarmCase{"FanFailed", 0x731A, 0x00A19410, true, false, DIAX_FAN_FAILED},
                    AlarmCase{"FanRunning", 0x731A, 0x00A19410, false, false, HWX_STATUS_SUCCESS},
                    AlarmCase{"Overheated", HWX_T312_COPPER_DEVICE_ID, 0x00A19410, false, true,
                              DIAX_ADAPTER_OVERHEATED},
                    AlarmCase{"Cool", HWX_T312_COPPER_DEVICE_ID, 0x00A19410, false, false,
                              HWX_STATUS_SUCCESS},
                    AlarmCase{"HealthyAqPhy", HWX_T312_COPPER_DEVICE_ID, 0x01F3A110, false, false,
                              HWX_STATUS_NOT_IMPLEMENTED}),
    [](const testing::TestParamInfo<AlarmCase>& info) { return info.param.name; });

TEST_F(MerxHwTest, TheFanTestMakesItsPinAnInputAndOnlyTheFanBoardHasIt) {
  hwxsim::T312Config config;
  config.device = 0x731A;
  config.role = hwxsim::T312Role::kCopper;
  OpenWithPhyTests(config);
  model().FailFan(true);
  model().registers(0).Poke(0x20, 0x0200);  // SDP1 driven as an output
  EXPECT_EQ(DiaxTestFanFailure(node_), DIAX_FAN_FAILED);
  EXPECT_EQ(model().registers(0).Peek(0x20) & 0x0200, 0u);
}

TEST_F(MerxHwTest, TheHardwareAlarmOfTheCardIsQuiet) {
  OpenWithPhyTests(Card());
  model().FailFan(true);
  EXPECT_EQ(DiaxTestFanFailure(node_), HWX_STATUS_NOT_IMPLEMENTED);
  EXPECT_EQ(DiaxTestHwAlarm(node_), HWX_STATUS_SUCCESS);
  // A board with neither a fan nor a PHY that reports its temperature.
  _HwxMerxHw(node_->AdapterHandle)->phy.type = merx_phy_tn;
  EXPECT_EQ(_DiaxMerxTestFanFailure(node_), HWX_STATUS_NOT_IMPLEMENTED);
  EXPECT_EQ(_DiaxMerxCheckHwAlarm(node_, nullptr), HWX_STATUS_NOT_IMPLEMENTED);
}

}  // namespace
