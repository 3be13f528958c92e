// The 1G LED toggle, the general blink and the server controllers' blink,
// seen in the simulated LEDCTL's log of LED changes and their virtual times.
#include <gtest/gtest.h>

#include <vector>

#include "hwx/hwxcodes.h"
#include "hwx/hwxdeviceapi.h"
#include "hwxsim/machine.h"
#include "taviservicestest.h"

namespace taviservicestest {
namespace {

constexpr UINT32 kLedctl = 0x0E00;
constexpr UINT32 kLedMultiplexer = 0x8130;
constexpr UINT16 kT124Led = 0x1B30;  // type 65
constexpr UINT16 kT125Led = 0x1B40;  // type 67
constexpr uint64_t kMillisecond = 1000000;

// One LED's changes: its fields and when they were written.
struct LedChanges {
  std::vector<uint64_t> fields;
  std::vector<uint64_t> times;
};

class LedTest : public TaviServicesTest {
 protected:
  LedChanges Changes(unsigned led) {
    LedChanges changes;
    for (const hwxsim::Operation& op : machine_.log().Select("led-mode"))
      if (op.address == led) {
        changes.fields.push_back(op.value);
        changes.times.push_back(op.time);
      }
    return changes;
  }
  // The writes of a register, in order.
  std::vector<uint64_t> Writes(UINT32 offset) {
    std::vector<uint64_t> values;
    for (const hwxsim::Operation& op : machine_.log().Select("mmio-write"))
      if (op.address == offset && op.bar == 0) values.push_back(op.value);
    return values;
  }
  // Every step between successive changes lasts step nanoseconds.
  static void ExpectSteps(const LedChanges& changes, uint64_t step) {
    for (size_t i = 1; i < changes.times.size(); ++i)
      EXPECT_EQ(changes.times[i] - changes.times[i - 1], step) << "change " << i;
  }
};

TEST_F(LedTest, T114TogglesItsThreeLedsInLedctl) {
  HWX_ADAPTER_HANDLE handle = Build(kT114);
  SetRegister(handle, kLedctl, 0x01020304);
  EXPECT_EQ(HwxToggleAdapterLed(handle, TRUE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Register(handle, kLedctl), 0x01424344u);
  EXPECT_EQ(HwxToggleAdapterLed(handle, FALSE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Register(handle, kLedctl), 0x01020304u);
}

TEST_F(LedTest, GeneralBlinkTogglesInSoftwareStartingOff) {
  // Opened without NVM access: the blink reaches the NVM for its LED
  // settings and gives the caller's flags back.
  HWX_ADAPTER_HANDLE handle = Build(kT114, 0);
  SetRegister(handle, kLedctl, 0x00404040);
  machine_.log().Clear();
  EXPECT_EQ(HwxBlinkAdapterLed(handle, 1, 100), HWX_STATUS_SUCCESS);
  const LedChanges led0 = Changes(0);
  ASSERT_EQ(led0.fields.size(), 10u) << "10 toggles, the last one on";
  EXPECT_EQ(led0.fields[0], 0x00u) << "off first";
  EXPECT_EQ(led0.fields[9], 0x40u);
  ExpectSteps(led0, 100 * kMillisecond);
  EXPECT_EQ(Register(handle, kLedctl), 0x00404040u);
  EXPECT_EQ(adapter(handle).InitFlags, 0u);
  UINT32 words = 1;
  EXPECT_EQ(HwxGetEepromSize(handle, &words), HWX_STATUS_SUCCESS);
  EXPECT_EQ(words, 0u) << "no NVM access left behind";

  // A zero interval blinks nothing and still puts LEDCTL back.
  machine_.log().Clear();
  EXPECT_EQ(HwxBlinkAdapterLed(handle, 0, 100), 1u);
  EXPECT_EQ(HwxBlinkAdapterLed(handle, 1, 0), 1u);
  EXPECT_TRUE(Changes(0).fields.empty());
  EXPECT_EQ(adapter(handle).InitFlags, 0u);
}

TEST_F(LedTest, HubChipsetBlinkReachesItsNvmAndFlashOnlyForTheBlink) {
  HWX_ADAPTER_HANDLE handle = Build(0x1C38, 0);  // type 54, opened without NVM or flash
  EXPECT_EQ(HwxBlinkAdapterLed(handle, 1, 250), HWX_STATUS_SUCCESS);
  EXPECT_EQ(adapter(handle).InitFlags, 0u);
}

TEST_F(LedTest, GeneralBlinkThroughTheSharedCodeRestoresLedctl) {
  HWX_ADAPTER_HANDLE handle = Build(kT121);
  SetRegister(handle, kLedctl, 0);
  machine_.log().Clear();
  EXPECT_EQ(HwxBlinkAdapterLed(handle, 2, 100), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Register(handle, kLedctl), 0u);
  // LED 3 (an on mode in the NVM's settings) in its first mode, blinking
  // for 2 s, then back.
  const LedChanges led3 = Changes(3);
  EXPECT_EQ(led3.fields, (std::vector<uint64_t>{0x0F, 0x8E, 0x00}));
  ASSERT_EQ(led3.times.size(), 3u);
  EXPECT_EQ(led3.times[2] - led3.times[1], 2000 * kMillisecond);
  EXPECT_EQ(adapter(handle).InitFlags, kToolFlags);

  // The shared code failing to blink: reported after LEDCTL is put back.
  _HwxTaviSharedCode(handle)->mac.ops.blink_led = [](gorv_hw*) { return GORV_ERR_CONFIG; };
  SetRegister(handle, kLedctl, 0x00000800);
  EXPECT_EQ(HwxBlinkAdapterLed(handle, 2, 100), HWX_STATUS_HARDWARE_FAILURE);
  EXPECT_EQ(Register(handle, kLedctl), 0x00000800u);
}

TEST_F(LedTest, ServerBlinkRunsWholeCyclesOfSixteenSteps) {
  struct Case {
    UINT32 seconds;
    UINT32 intervalMs;
    uint64_t stepMs;
    size_t cycles;
  };
  const Case cases[] = {
      {0, 100, 100, 3},   // the minimum: 6400 ms over periods of 1600
      {2, 3200, 200, 3},  // 12,800 ms over periods of 3200
      {7, 1600, 100, 4},  // 7000 ms: four periods and a part
  };
  HWX_ADAPTER_HANDLE handle = Build(kT124Led);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.seconds << " s, " << c.intervalMs << " ms");
    SetRegister(handle, kLedctl, 0x00000000);
    machine_.log().Clear();
    EXPECT_EQ(HwxBlinkAdapterLeds(handle, c.seconds, c.intervalMs), HWX_STATUS_SUCCESS);
    // LED 0 changes at every step, LED 3 twice a cycle; both back to 0.
    const LedChanges led0 = Changes(0);
    ASSERT_EQ(led0.fields.size(), 16 * c.cycles + 1);
    EXPECT_EQ(led0.fields[0], 0x0Eu);
    EXPECT_EQ(led0.fields[1], 0x0Fu);
    EXPECT_EQ(led0.fields.back(), 0u);
    ExpectSteps(led0, c.stepMs * kMillisecond);
    EXPECT_EQ(Changes(3).fields.size(), 2 * c.cycles + 1);
    EXPECT_EQ(Register(handle, kLedctl), 0u);
  }
}

TEST_F(LedTest, T125BlinkRoutesItsLedsAndPutsTheRouteBack) {
  HWX_ADAPTER_HANDLE handle = Build(kT125Led);
  SetRegister(handle, kLedctl, 0x00000000);
  SetRegister(handle, kLedMultiplexer, 0x1111);
  machine_.log().Clear();
  EXPECT_EQ(HwxBlinkAdapterLeds(handle, 0, 100), HWX_STATUS_SUCCESS);
  // Five times the minimum over periods of 1600 ms: 19 steps of 500 ms,
  // LED 0 alternately in modes 0xF and 0xE.
  const LedChanges led0 = Changes(0);
  ASSERT_EQ(led0.fields.size(), 20u);
  EXPECT_EQ(led0.fields[0], 0x0Fu);
  EXPECT_EQ(led0.fields[1], 0x0Eu);
  EXPECT_EQ(led0.fields.back(), 0u);
  ExpectSteps(led0, 500 * kMillisecond);
  EXPECT_TRUE(Changes(1).fields.empty());
  EXPECT_EQ(Writes(kLedMultiplexer), (std::vector<uint64_t>{0x3210, 0x1111}));
  EXPECT_EQ(Register(handle, kLedctl), 0u);
}

}  // namespace
}  // namespace taviservicestest
