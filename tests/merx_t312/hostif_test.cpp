// The host-interface command protocol on the card's firmware (set present on
// the T312 card, which has none of its own): the checksum, the transport's
// waits, reply read-back and failures, the reply status, and the
// driver-version report with its retries.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "cardtest.h"
#include "module3/merx_shared_dispatch.h"
#include "module3/merx_hostif.h"

namespace {

using namespace hwxsim::t312;
using hwxsim::T312Firmware;

using cardtest::kMillisecond;

// The driver-version record of version 1.2.3.4 from port 1, and the bytes
// after it that the command does not cover.
const std::array<UINT8, 12> kDriverVersion = {0xDD, 0x05, 0x00, 0x13, 0x01, 0x04,
                                              0x03, 0x02, 0x01, 0x00, 0xAB, 0xCD};

class MerxHostInterfaceTest : public cardtest::CardTest {
 protected:
  void SetUp() override {
    hwxsim::T312Config config;
    config.firmware = true;
    Build(config);
  }
  // The port's record, its function number known.
  merx_hw Record(UINT32 port) {
    merx_hw hw = MerxRecord(port);
    hw.mac.ops.set_lan_id(&hw);
    return hw;
  }
  T312Firmware& firmware() { return *model().firmware(); }
  // Whether the host's SW_FW_SYNC bit of the host interface is taken.
  bool SemaphoreTaken() { return (model().registers(0).Peek(kSwFwSync) & 0x400) != 0; }
  UINT64 Now() { return machine_.clock().Now(); }
};

TEST(MerxChecksumTest, TheChecksumMakesTheByteSumZero) {
  const std::vector<UINT8> bytes = {0xDD, 0x05, 0x00, 0x00, 0x01, 0x04, 0x03, 0x02, 0x01};
  const struct {
    const UINT8* buffer;
    UINT32 length;
    UINT8 checksum;
  } cases[] = {
      {nullptr, 9, 0},
      {bytes.data(), 0, 0},
      {bytes.data(), 1, 0x23},
      {bytes.data(), 9, 0x13},
  };
  for (const auto& c : cases)
    EXPECT_EQ(merx_calculate_checksum(c.buffer, c.length), c.checksum) << c.length;
}

// A command whose reply is read back into a 12-byte buffer.
struct TransportCase {
  std::string name;
  std::function<void(T312Firmware&)> knob;
  UINT32 length;
  MERX_STATUS status;
  std::array<UINT8, 12> after;  // the buffer afterwards
};

class MerxTransportTest : public MerxHostInterfaceTest,
                          public testing::WithParamInterface<TransportCase> {};

TEST_P(MerxTransportTest, TheReplyIsReadBackAsItsLengthSays) {
  const TransportCase& c = GetParam();
  merx_hw hw = Record(0);
  c.knob(firmware());
  std::array<UINT32, 3> words;
  std::memcpy(words.data(), kDriverVersion.data(), sizeof(words));
  EXPECT_EQ(merx_host_interface_command(&hw, words.data(), c.length, 500, true), c.status);
  std::array<UINT8, 12> after;
  std::memcpy(after.data(), words.data(), sizeof(after));
  EXPECT_EQ(after, c.after);
  EXPECT_FALSE(SemaphoreTaken());
}

INSTANTIATE_TEST_SUITE_P(
    Replies, MerxTransportTest,
    testing::Values(
        TransportCase{"header",
                      [](T312Firmware&) {},
                      12,
                      MERX_SUCCESS,
                      {0xDD, 0x00, 0x01, 0x00, 0x01, 0x04, 0x03, 0x02, 0x01, 0x00, 0xAB, 0xCD}},
        // Two words after the header are read, ten bytes stored.
        TransportCase{"sixbytes",
                      [](T312Firmware& f) { f.SetReplyLength(0xDD, 6); },
                      12,
                      MERX_SUCCESS,
                      {0xDD, 0x06, 0x01, 0x00, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xAB, 0xCD}},
        TransportCase{"eightbytes",
                      [](T312Firmware& f) { f.SetReplyLength(0xDD, 8); },
                      12,
                      MERX_SUCCESS,
                      {0xDD, 0x08, 0x01, 0x00, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
        // Thirteen bytes do not fit: nothing after the header is copied.
        TransportCase{"ninebytes",
                      [](T312Firmware& f) { f.SetReplyLength(0xDD, 9); },
                      12,
                      MERX_ERR_HOST_INTERFACE_COMMAND,
                      {0xDD, 0x09, 0x01, 0x00, 0x01, 0x04, 0x03, 0x02, 0x01, 0x00, 0xAB, 0xCD}},
        TransportCase{"nostatus", [](T312Firmware& f) { f.WithholdStatus(); }, 12,
                      MERX_ERR_HOST_INTERFACE_COMMAND, kDriverVersion},
        TransportCase{"disabled", [](T312Firmware& f) { f.Disable(true); }, 12,
                      MERX_ERR_HOST_INTERFACE_COMMAND, kDriverVersion},
        TransportCase{"unaligned", [](T312Firmware&) {}, 10, MERX_ERR_INVALID_ARGUMENT,
                      kDriverVersion},
        TransportCase{"empty", [](T312Firmware&) {}, 0, MERX_ERR_HOST_INTERFACE_COMMAND,
                      kDriverVersion},
        TransportCase{"semaphore", [](T312Firmware& f) { f.HoldSemaphore(kForever); }, 12,
                      MERX_ERR_SWFW_SYNC, kDriverVersion}),
    [](const auto& info) { return info.param.name; });

TEST_F(MerxHostInterfaceTest, ACommandNeverFinishedCostsItsTimeoutInMillisecondWaits) {
  merx_hw hw = Record(0);
  firmware().NeverFinish();
  std::array<UINT32, 3> words{};
  std::memcpy(words.data(), kDriverVersion.data(), sizeof(words));
  const UINT64 start = Now();
  EXPECT_EQ(merx_hic_unlocked(&hw, words.data(), 12, 500), MERX_ERR_HOST_INTERFACE_COMMAND);
  // 500 waits of 1 ms; the rest is clock reads of the register accesses.
  EXPECT_GE(Now() - start, 500 * kMillisecond);
  EXPECT_LT(Now() - start, 501 * kMillisecond);
  EXPECT_EQ(firmware().commands().size(), 1u);
}

TEST_F(MerxHostInterfaceTest, ACommandTakingTimeIsWaitedFor) {
  merx_hw hw = Record(0);
  firmware().TakeTime(20 * kMillisecond);
  std::array<UINT32, 3> words{};
  std::memcpy(words.data(), kDriverVersion.data(), sizeof(words));
  const UINT64 start = Now();
  EXPECT_EQ(merx_host_interface_command(&hw, words.data(), 12, 500, true), MERX_SUCCESS);
  EXPECT_GE(Now() - start, 20 * kMillisecond);
  EXPECT_LT(Now() - start, 22 * kMillisecond);
  // A timeout of 0 does not wait: the command is still running.
  EXPECT_EQ(merx_hic_unlocked(&hw, words.data(), 12, 0), MERX_ERR_HOST_INTERFACE_COMMAND);
}

TEST_F(MerxHostInterfaceTest, TheHostHoldsItsSemaphoreBitDuringEachCommand) {
  merx_hw hw = Record(0);
  std::array<UINT32, 3> words{};
  std::memcpy(words.data(), kDriverVersion.data(), sizeof(words));
  ASSERT_EQ(merx_host_interface_command(&hw, words.data(), 12, 500, false), MERX_SUCCESS);
  ASSERT_EQ(firmware().commands().size(), 1u);
  EXPECT_TRUE(firmware().commands()[0].hostHeldSemaphore);
  EXPECT_FALSE(SemaphoreTaken());
  EXPECT_EQ(words[0], 0x130005DDu) << "the reply is not read back";
}

TEST_F(MerxHostInterfaceTest, TheReplyStatusIsReadWithOrWithoutItsOutArgument) {
  merx_hw hw = Record(0);
  std::array<UINT32, 3> words{};
  for (const UINT8 status : {UINT8{1}, UINT8{0}, UINT8{7}}) {
    firmware().ForceStatus(0xDD, status);
    std::memcpy(words.data(), kDriverVersion.data(), sizeof(words));
    ASSERT_EQ(merx_host_interface_command(&hw, words.data(), 12, 500, false), MERX_SUCCESS);
    const MERX_STATUS expected = status == 1 ? MERX_SUCCESS : MERX_ERR_HOST_INTERFACE_COMMAND;
    UINT8 out = 0xFF;
    EXPECT_EQ(merx_get_hi_status(&hw, &out), expected);
    EXPECT_EQ(out, status);
    EXPECT_EQ(merx_get_hi_status(&hw, nullptr), expected);
  }
}

// ---------------------------------------------------------------------------
// The driver-version report through the T312's slot.

TEST_F(MerxHostInterfaceTest, TheDriverVersionReachesTheFirmwareAsItsRecord) {
  merx_hw hw = Record(1);
  ASSERT_EQ(hw.bus.func, 1);
  EXPECT_EQ(merx_set_fw_drv_ver(&hw, 1, 2, 3, 4, 0, nullptr), MERX_SUCCESS);
  // The three words of the record, as port 1 wrote them into its buffer.
  std::vector<UINT32> written;
  for (const hwxsim::Operation& op : machine_.log().Select("mmio-write", "nic0"))
    if (op.function == 1 && op.address >= kHostInterfaceBuffer &&
        op.address < kHostInterfaceBuffer + 12)
      written.push_back(static_cast<UINT32>(op.value));
  // DD 05 00 13 01 04 03 02 01 00 00 00
  EXPECT_EQ(written, (std::vector<UINT32>{0x130005DD, 0x02030401, 0x00000001}));
  EXPECT_EQ(firmware().driverVersion(),
            (T312Firmware::DriverVersion{.port = 1, .major = 1, .minor = 2, .build = 3, .sub = 4}));
  EXPECT_FALSE(SemaphoreTaken());
}

struct AttemptCase {
  std::string name;
  std::function<void(T312Firmware&)> knob;
  MERX_STATUS status;
  size_t commands;
};

class MerxDriverVersionTest : public MerxHostInterfaceTest,
                              public testing::WithParamInterface<AttemptCase> {};

// Up to four attempts while the transport fails; each sends the same record,
// also after a failed attempt left a reply header in it.
TEST_P(MerxDriverVersionTest, FailedAttemptsAreRepeatedWithTheRecordRebuilt) {
  const AttemptCase& c = GetParam();
  merx_hw hw = Record(1);
  c.knob(firmware());
  EXPECT_EQ(merx_set_fw_drv_ver(&hw, 1, 2, 3, 4, 0, nullptr), c.status);
  ASSERT_EQ(firmware().commands().size(), c.commands);
  for (const T312Firmware::Command& command : firmware().commands())
    EXPECT_EQ(command.request,
              std::vector<UINT8>(kDriverVersion.begin(), kDriverVersion.begin() + 9));
  EXPECT_FALSE(SemaphoreTaken());
}

INSTANTIATE_TEST_SUITE_P(
    Attempts, MerxDriverVersionTest,
    testing::Values(
        AttemptCase{"first", [](T312Firmware&) {}, MERX_SUCCESS, 1},
        AttemptCase{"third", [](T312Firmware& f) { f.WithholdStatus(2); }, MERX_SUCCESS, 3},
        AttemptCase{"fourth", [](T312Firmware& f) { f.NeverFinish(3); }, MERX_SUCCESS, 4},
        AttemptCase{"never", [](T312Firmware& f) { f.WithholdStatus(); },
                    MERX_ERR_HOST_INTERFACE_COMMAND, 4},
        AttemptCase{"replytoolong", [](T312Firmware& f) { f.SetReplyLength(0xDD, 9); },
                    MERX_ERR_HOST_INTERFACE_COMMAND, 4},
        AttemptCase{"refused", [](T312Firmware& f) { f.ForceStatus(0xDD, 0); },
                    MERX_ERR_HOST_INTERFACE_COMMAND, 1},
        AttemptCase{"semaphore", [](T312Firmware& f) { f.HoldSemaphore(kForever); },
                    MERX_ERR_SWFW_SYNC, 0}),
    [](const auto& info) { return info.param.name; });

}  // namespace
