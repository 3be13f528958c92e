// The 40G admin-queue loopback (echoed peer messages in two phases, the
// adapter reset afterwards) and the NVM autoload check after a global reset.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "dalv/dalv_d_tests.h"
#include "dalvnodetest.h"

namespace dalv_adminq_autoload {

using dalvtest::DalvNodeTest;

constexpr HWX_STATUS kAdminQueueFailed = 0xC86A0A02;
constexpr HWX_STATUS kAutoloadFailed = 0xC86B8032;
constexpr UINT32 kTestMask = 0x100000;
constexpr uint16_t kPeerMessage = 0x0803;
constexpr uint64_t kPfReset = 0x92400;

// ---------------------------------------------------------------------------
// Admin-queue loopback.

struct AdminQueueCase {
  const char* name;
  const char* fault;  // a model knob, or none
  HWX_STATUS status;
  const char* line;  // a line the test prints (none: no error line)
};

TEST_F(DalvNodeTest, AdminQueueLoopbackPassesOnlyWithTheEchoAndAlwaysResetsTheAdapter) {
  const AdminQueueCase cases[] = {
      {"echoed", nullptr, HWX_STATUS_SUCCESS, nullptr},
      {"echo withheld", "withheld", kAdminQueueFailed, "ERROR: AQ Loopback phase 1 test failed"},
      // The echo of phase 1 comes back with cookie 2.
      {"wrong cookie", "cookie", kAdminQueueFailed, "ERROR: AQ Loopback phase 1 test failed"},
      {"firmware silent", "dead", kAdminQueueFailed, "ERROR: Reading FW version failed"},
  };
  Build();
  HwxEnableDebugPrint(kTestMask);
  DIAX_ADAPTER_NODE* node = Node(0, dalvtest::kAllFlags);
  ASSERT_NE(node, nullptr);
  hwxsim::T401Model& card_model = model();
  for (const AdminQueueCase& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t commands = card_model.adminQueue(0).commands().size();
    const std::string knob = c.fault != nullptr ? c.fault : "";
    card_model.WithholdEcho(knob == "withheld");
    card_model.MisstampEcho(knob == "cookie");
    card_model.KillFirmware(knob == "dead");
    const size_t mark = Mark();
    MarkMessages();

    EXPECT_EQ(_DiaxDalvTestAdminQueue(node), c.status);
    // The test's lines carry no line end: one ends them in the log.
    HwxMaskedDebugPrint(kTestMask, "\n");
    const std::string messages = Messages(kTestMask);
    EXPECT_NE(messages.find("Starting Admin Queue test"), std::string::npos);
    if (c.line != nullptr) {
      EXPECT_NE(messages.find(c.line), std::string::npos) << messages;
    }
    // The adapter is reset after the test, on every path.
    bool reset = false;
    for (const hwxsim::Operation& write : Since(mark, "mmio-write"))
      reset = reset || (write.address == kPfReset && (write.value & 1) != 0);
    EXPECT_TRUE(reset);
    if (c.status != HWX_STATUS_SUCCESS) continue;
    // Phase 1 sent two echoed messages with cookie 1, phase 2 four with 2.
    std::vector<uint32_t> cookies;
    const auto& sent = card_model.adminQueue(0).commands();
    for (size_t at = commands; at < sent.size(); ++at) {
      const hwxsim::AdminCommandRecord& command = sent[at];
      if (command.descriptor.opcode() != kPeerMessage) continue;
      EXPECT_NE(command.descriptor.flags() & 0x2000, 0);
      EXPECT_EQ(command.descriptor.Field(8, 4), 0u);
      cookies.push_back(command.descriptor.Field(12, 4));
    }
    EXPECT_EQ(cookies, (std::vector<uint32_t>{1, 1, 2, 2, 2, 2}));
  }
}

// ---------------------------------------------------------------------------
// NVM autoload structures.

constexpr uint16_t kStructure = 0x6000;
constexpr uint16_t kCoreStructure = 0x6800;
constexpr uint32_t kBase = 0x3F0000;  // storage registers, untouched by the adapter

// A record's three header words: the register address and the type in
// w0/w1, and w2.
void Header(std::vector<uint16_t>& words, uint32_t address, uint16_t type, uint16_t w2) {
  const uint32_t packed = address << 4 | type;
  words.push_back(static_cast<uint16_t>(packed));
  words.push_back(static_cast<uint16_t>(packed >> 16));
  words.push_back(w2);
}
void Dword(std::vector<uint16_t>& words, uint32_t value) {
  words.push_back(static_cast<uint16_t>(value));
  words.push_back(static_cast<uint16_t>(value >> 16));
}

// An image whose word `pointer` points at `at`, where the records follow
// their length word (the length as given, or the records' own).
hwxsim::T401Config WithStructure(hwxsim::T401Config config, uint16_t pointer, uint16_t at,
                                 const std::vector<uint16_t>& records,
                                 std::optional<uint16_t> length = {}) {
  std::vector<uint16_t> words = config.nvm ? *config.nvm : hwxsim::T401DefaultNvm();
  words[pointer] = at;
  words[at] = length ? *length : static_cast<uint16_t>(records.size() + 1);
  std::copy(records.begin(), records.end(), words.begin() + at + 1);
  config.nvm = words;
  return config;
}

// Thirty dwords at 4-byte steps.
constexpr uint32_t kArrayValues = 30;
std::vector<uint16_t> ThirtyRegisters() {
  std::vector<uint16_t> words;
  Header(words, kBase, 2, kArrayValues << 5);
  for (uint32_t k = 0; k < kArrayValues; ++k) Dword(words, 0xA5000000 + k);
  return words;
}

TEST_F(DalvNodeTest, AGlobalResetLoadsTheStructureAndFromTwentyFiveDifferencesTheCheckFails) {
  struct {
    uint64_t skipped;
    HWX_STATUS status;
  } const cases[] = {{0, HWX_STATUS_SUCCESS}, {24, HWX_STATUS_SUCCESS}, {25, kAutoloadFailed}};
  Build(WithStructure({}, 0x3B, kStructure, ThirtyRegisters()));
  HwxEnableDebugPrint(kTestMask);
  DIAX_ADAPTER_NODE* node = Node(0, dalvtest::kAllFlags);
  ASSERT_NE(node, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.skipped);
    for (uint32_t k = 0; k < kArrayValues; ++k) Poke(kBase + 4 * k, 0);
    model().SkipAutoload(c.skipped);
    MarkMessages();
    EXPECT_EQ(_DiaxDalvTestResetAndCheckNvmAutoLoad(node), c.status);
    // The reset loaded every register but the skipped ones.
    for (uint32_t k = 0; k < kArrayValues; ++k)
      EXPECT_EQ(Peek(kBase + 4 * k), k < c.skipped ? 0 : 0xA5000000 + k) << k;
    const std::string messages = Messages(kTestMask);
    EXPECT_EQ(messages.find("Autoload verification failed") != std::string::npos,
              c.status != HWX_STATUS_SUCCESS)
        << messages;
  }
}

// The per-register lines show which registers a walk compared.
std::string LineFor(uint32_t index, uint32_t position, uint32_t reg, uint32_t csr, uint32_t nvm) {
  char line[160];
  snprintf(line, sizeof line,
           "ERROR: auto load (%u) structure offset 0x%X to reg 0x%X. CSR: 0x%X != NVM: 0x%X\n",
           index, position, reg, csr, nvm);
  return line;
}

TEST_F(DalvNodeTest, TheWalkStepsOverEachRecordByItsLengthAndComparesArraysByTheirStep) {
  const uint32_t one = kBase + 0x100;
  const uint32_t array = kBase + 0x200;
  const uint32_t last = kBase + 0x400;
  std::vector<uint16_t> records;
  Header(records, one, 1, 0x1111);  // one register, 0x22221111
  records.push_back(0x2222);
  const uint32_t arrayValues = kStructure + 1 + records.size() + 3;
  Header(records, array, 2, 0x0048);  // two dwords 32 bytes apart
  Dword(records, 0xB0000000);
  Dword(records, 0xB0000001);
  Header(records, kBase + 0x300, 2, 0x0010);  // below 32: nothing, 3 words
  Header(records, kBase + 0x300, 3, 1 << 5 | 5);  // step index 5 counts as no step: 3 words
  Header(records, kBase + 0x300, 9, 0xFFFF);      // another type: 3 words
  const uint32_t lastValue = kStructure + 1 + records.size() + 3;
  Header(records, last, 2, 1 << 5);
  Dword(records, 0xC0000000);
  // The core reset's structure claims no length: its one record is read.
  std::vector<uint16_t> core;
  Header(core, kBase + 0x500, 2, 1 << 5);
  Dword(core, 0xD0000000);
  Build(WithStructure(WithStructure({}, 0x3B, kStructure, records), 0x3C, kCoreStructure, core,
                      0));
  HwxEnableDebugPrint(kTestMask);
  DIAX_ADAPTER_NODE* node = Node(0, dalvtest::kAllFlags);
  ASSERT_NE(node, nullptr);
  ASSERT_EQ(_DiaxDalvTestResetAndCheckNvmAutoLoad(node), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Peek(one), 0x22221111u);
  EXPECT_EQ(Peek(array), 0xB0000000u);
  EXPECT_EQ(Peek(array + 32), 0xB0000001u);
  EXPECT_EQ(Peek(last), 0xC0000000u);
  EXPECT_EQ(Peek(kBase + 0x500), 0xD0000000u) << "the global reset loads the core structure too";

  // Every compared register changed; the one between the array's two is
  // not compared, and the single register counts without a line.
  for (const uint32_t reg : {one, array, array + 4, array + 32, last, kBase + 0x500u}) Poke(reg, 7);
  MarkMessages();
  EXPECT_EQ(_DiaxDalvVerifyNvmAutoLoad(node->AdapterHandle, 5), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Messages(kTestMask),
            "_DiaxDalvVerifyNvmAutoLoad: for reset type 0x5\n"
            "_DiaxDalvVerifyNvmAutoLoadModule: for module offset 0x3B\n" +
                LineFor(0, arrayValues, array, 7, 0xB0000000) +
                LineFor(2, arrayValues, array + 32, 7, 0xB0000001) +
                LineFor(0, lastValue, last, 7, 0xC0000000));
  MarkMessages();
  EXPECT_EQ(_DiaxDalvVerifyNvmAutoLoad(node->AdapterHandle, 6), HWX_STATUS_SUCCESS);
  EXPECT_NE(Messages(kTestMask).find(LineFor(0, kCoreStructure + 4, kBase + 0x500, 7, 0xD0000000)),
            std::string::npos)
      << Messages(kTestMask);
  // Other reset types have no structure.
  for (const UINT32 type : {0u, 1u, 4u, 7u}) {
    MarkMessages();
    EXPECT_EQ(_DiaxDalvVerifyNvmAutoLoad(node->AdapterHandle, type), 1u) << type;
    EXPECT_EQ(Messages(kTestMask).find("module offset"), std::string::npos);
  }
}

}  // namespace dalv_adminq_autoload
