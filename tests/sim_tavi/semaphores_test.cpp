// The simulated 1G cards' shared semaphores: SWSM's SMBI taken by the read
// that finds it clear and SWESMBI by a write that reads back, SWSM2 and
// SW_FW_SYNC shared by the ports, EXTCNF_CTRL's software flag, each on the
// generations that have it; the "semaphore" knob on each register.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "hwxsim/machine.h"
#include "hwxsim/tavi.h"
#include "tavifilecard.h"

namespace tavi_semaphores_test {

using ::testing::HasSubstr;

constexpr uint64_t kExtcnfCtrl = 0x0F00;
constexpr uint64_t kSwsm = 0x5B50;
constexpr uint64_t kSwsm2 = 0x5B58;
constexpr uint64_t kSwFwSync = 0x5B5C;
constexpr uint32_t kSmbi = 0x1;
constexpr uint32_t kSwesmbi = 0x2;
constexpr uint32_t kFlag = 0x20;

// The SWSM semaphore as the family takes it: SMBI by a read that finds it
// clear, then SWESMBI by a write that reads back.
struct TaviCard : tavi_file_card::TaviFileCard {
  explicit TaviCard(const std::string& device, const std::string& faults = "")
      : TaviFileCard(R"({"device": ")" + device + R"("})", faults) {}

  bool TakeSwsm(uint8_t port) {
    if ((Read(kSwsm, port) & kSmbi) != 0) return false;
    Write(kSwsm, Read(kSwsm, port) | kSwesmbi, port);
    return (Read(kSwsm, port) & kSwesmbi) != 0;
  }
};

TEST(TaviSemaphores, SwsmIsTakenByAReadAndAWriteThatReadsBack) {
  TaviCard tavi("0x1B20");  // a four-port T123
  EXPECT_TRUE(tavi.TakeSwsm(0));
  EXPECT_EQ(tavi.Read(kSwsm, 0), kSmbi | kSwesmbi);
  EXPECT_EQ(tavi.Read(kSwsm, 3) & kSmbi, kSmbi) << "another port finds SMBI set";
  EXPECT_EQ(tavi.Read(kSwsm, 3) & kSmbi, kSmbi) << "and its reads do not take it";
  tavi.Write(kSwsm, 0, 0);
  EXPECT_TRUE(tavi.TakeSwsm(3)) << "given back, the next port takes it";
}

// Which registers a generation shares between its ports: a shared one shows
// one port's write to another; SWSM's SMBI shows the read that took it.
TEST(TaviSemaphores, EachGenerationHasItsOwnSet) {
  struct Case {
    const char* device;
    bool swsm, swsm2, swFwSync, flag;
  };
  const Case cases[] = {
      {"0x1908", false, false, false, false},  // T101
      {"0x1A00", true, true, false, false},    // T111
      {"0x1A18", true, false, false, true},    // T113
      {"0x1A1C", true, false, false, true},    // T114
      {"0x1A30", true, false, true, false},    // T130
      {"0x1C00", false, false, false, true},   // jsh4
      {"0x1C50", false, false, false, true},   // vnq_wks
      {"0x1B00", true, false, true, false},    // T121
      {"0x1B40", true, false, true, false},    // t125
      {"0x1B50", true, false, true, false},    // t126
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.device);
    TaviCard tavi(test.device);
    const uint8_t other = tavi.card.functions().size() > 1 ? 1 : 0;
    tavi.Read(kSwsm);
    EXPECT_EQ(tavi.Read(kSwsm, other) & kSmbi, test.swsm ? kSmbi : 0u);
    tavi.Write(kSwsm2, 0x2);
    EXPECT_EQ(tavi.Read(kSwsm2, other), test.swsm2 || other == 0 ? 0x2u : 0u);
    tavi.Write(kSwFwSync, 0x1);
    EXPECT_EQ(tavi.Read(kSwFwSync, other), test.swFwSync || other == 0 ? 0x1u : 0u);
    tavi.Write(kExtcnfCtrl, kFlag | 0x80);
    EXPECT_EQ(tavi.Read(kExtcnfCtrl), kFlag | 0x80);
    tavi.Write(kExtcnfCtrl, 0x80);
    EXPECT_EQ(tavi.Read(kExtcnfCtrl), 0x80u);
  }
}

TEST(TaviSemaphores, APowerCycleFreesThem) {
  TaviCard tavi("0x1B10");  // a T122
  ASSERT_TRUE(tavi.TakeSwsm(0));
  tavi.Write(kSwFwSync, 0x1);
  tavi.card.SetPowered(false);
  tavi.card.SetPowered(true);
  EXPECT_EQ(tavi.Read(kSwFwSync, 1), 0u);
  EXPECT_TRUE(tavi.TakeSwsm(1));
}

// A port's reset takes software's software flag back, not the firmware's.
TEST(TaviSemaphores, AResetClearsSoftwaresFlag) {
  TaviCard tavi("0x1C20",  // a jsh6
                R"({"fault": "semaphore", "register": "extcnf", "bits": "0x20",
                    "hold_nanoseconds": 50000000})");
  tavi.Write(hwxsim::TaviModel::kCtrl, 1u << 26);
  EXPECT_EQ(tavi.Read(kExtcnfCtrl) & kFlag, kFlag) << "the firmware's hold stays";
  tavi.Advance(50000000);
  tavi.Write(kExtcnfCtrl, kFlag);
  ASSERT_EQ(tavi.Read(kExtcnfCtrl) & kFlag, kFlag);
  tavi.Write(hwxsim::TaviModel::kCtrl, 1u << 26);
  EXPECT_EQ(tavi.Read(kExtcnfCtrl) & kFlag, 0u);
}

TEST(TaviSemaphoreKnob, SwsmHeldForAWhileThenFree) {
  TaviCard tavi("0x1A00",
                R"({"fault": "semaphore", "register": "swsm", "bits": "0x1",
                    "hold_nanoseconds": 1000000})");
  EXPECT_FALSE(tavi.TakeSwsm(0)) << "SMBI held by another driver";
  EXPECT_FALSE(tavi.TakeSwsm(1));
  tavi.Advance(1000000);
  EXPECT_TRUE(tavi.TakeSwsm(1));
}

TEST(TaviSemaphoreKnob, SwesmbiHeldByTheFirmwareDoesNotStick) {
  TaviCard tavi("0x1B20", R"({"fault": "semaphore", "register": "swsm", "bits": "0x2"})");
  EXPECT_FALSE(tavi.TakeSwsm(0)) << "SMBI taken, but SWESMBI never reads back";
  EXPECT_EQ(tavi.Read(kSwsm) & kSwesmbi, 0u);
  tavi.Advance(10000000000);
  tavi.Write(kSwsm, kSmbi | kSwesmbi);
  EXPECT_EQ(tavi.Read(kSwsm) & kSwesmbi, 0u) << "held for good";
}

TEST(TaviSemaphoreKnob, SwFwSyncFirmwareClaimHeldThenLetGo) {
  TaviCard tavi("0x1B30",  // a t124
                R"({"fault": "semaphore", "register": "sw_fw_sync", "bits": "0x10000",
                    "hold_nanoseconds": 5000000})");
  EXPECT_EQ(tavi.Read(kSwFwSync, 2), 0x10000u) << "the firmware's NVM claim";
  tavi.Write(kSwFwSync, 0x10002, 2);
  EXPECT_EQ(tavi.Read(kSwFwSync, 0), 0x10002u) << "software's claims beside it";
  tavi.Advance(5000000);
  EXPECT_EQ(tavi.Read(kSwFwSync, 0), 0x2u);
}

TEST(TaviSemaphoreKnob, SoftwareFlagHeldReadsSet) {
  TaviCard tavi("0x1C40",  // a vnq_wkr
                R"({"fault": "semaphore", "register": "extcnf", "bits": "0x20",
                    "hold_nanoseconds": 50000000})");
  EXPECT_EQ(tavi.Read(kExtcnfCtrl) & kFlag, kFlag);
  tavi.Advance(50000000);
  EXPECT_EQ(tavi.Read(kExtcnfCtrl) & kFlag, 0u);
  tavi.Write(kExtcnfCtrl, kFlag);
  EXPECT_EQ(tavi.Read(kExtcnfCtrl) & kFlag, kFlag) << "free again, software takes it";
}

TEST(TaviSemaphoreKnob, HoldsTheGenerationLacksAreRefused) {
  const auto refusal = [](const std::string& device, const std::string& fault) {
    return tavi_file_card::Refusal(R"({"device": ")" + device + R"("})", fault);
  };
  EXPECT_THAT(refusal("0x1B20", R"({"fault": "semaphore", "register": "extcnf", "bits": 32})"),
              HasSubstr("a T123 has no \"extcnf\" semaphore"));
  EXPECT_THAT(refusal("0x1C00", R"({"fault": "semaphore", "register": "swsm", "bits": 1})"),
              HasSubstr("a jsh4 has no \"swsm\" semaphore"));
  EXPECT_THAT(refusal("0x1B20", R"({"fault": "semaphore", "register": "swsm", "bits": 4})"),
              HasSubstr("no semaphore bits 0x4 in swsm"));
  EXPECT_THAT(refusal("0x1B20", R"({"fault": "semaphore", "register": "eecd", "bits": 1})"),
              HasSubstr("\"eecd\" is not a semaphore register"));
  EXPECT_THAT(refusal("0x1B20", R"({"fault": "semaphores"})"),
              HasSubstr("a \"tavi\" card has no fault \"semaphores\""));
}

}  // namespace tavi_semaphores_test
