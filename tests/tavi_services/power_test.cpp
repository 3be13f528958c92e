// The 1G EEE parameters as fields of EEER and EEE_SU, wake-up filters and
// the ULT fuses' decoding, through the device API.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "hwx/hwxcodes.h"
#include "hwx/hwxdeviceapi.h"
#include "../../sim/devices/taviphy.h"
#include "hwxsim/mdiophy.h"
#include "hwxsim/tavipower.h"
#include "hwxsim/tavitraffic.h"
#include "taviservicestest.h"

namespace taviservicestest {
namespace {

using PowerTest = TaviServicesTest;

constexpr UINT32 kEeer = 0x0E30;
constexpr UINT32 kEeeSu = 0x0E34;

TEST_F(PowerTest, EeeParametersAreFieldsOfTheirRegisters) {
  HWX_ADAPTER_HANDLE handle = Build(kT124);
  // The PHY looping back at 1000 Mb/s (auto-negotiation off) keeps the
  // link idle for LPI.
  ASSERT_EQ(HwxWritePhyRegister16(handle, 0, 0x4140), HWX_STATUS_SUCCESS);
  struct Get {
    HWX_EEE_PARAMS parameter;
    UINT32 eeer;
    UINT32 eeeSu;
    HWX_STATUS status;
    UINT32 value;
  };
  // The status rows need both LPI enables, bits 16 and 17, before an idle link reads as 1. The
  // field rows show shift and width: 0x1234 gives bits 8 to 15, 0x12, and 0xFC000000 gives the top
  // six bits, 0x3F. The two markers that are not real parameters return 1 and leave the value at
  // zero.
  const Get gets[] = {
      {HWX_EEE_TX_LPI_STS, 0x00030000, 0, 0, 1},  // LPI on an idle link
      {HWX_EEE_RX_LPI_STS, 0x00030000, 0, 0, 1},
      {HWX_EEE_TX_LPI_STS, 0x00010000, 0, 0, 0},  // receive LPI not enabled
      {HWX_EEE_AN_FORCED, 0x10000000, 0, 0, 1},
      {HWX_EEE_TW_MIN_100, 0, 0x1234, 0, 0x12},
      {HWX_EEE_TEEE_DLY, 0, 0xFC000000, 0, 0x3F},
      {HWX_EEE_NO_PARAMETER, 0, 0, 1, 0},
      {HWX_EEE_LAST_PARAM, 0, 0, 1, 0},
  };
  for (const Get& g : gets) {
    SCOPED_TRACE(testing::Message() << "get " << g.parameter);
    SetRegister(handle, kEeer, g.eeer);
    SetRegister(handle, kEeeSu, g.eeeSu);
    UINT32 value = 0;
    EXPECT_EQ(HwxGetEeeParameter(handle, g.parameter, &value), g.status);
    EXPECT_EQ(value, g.value);
  }
  struct Set {
    HWX_EEE_PARAMS parameter;
    UINT32 value;
    HWX_STATUS status;
    UINT32 eeer;  // after, from 0x00000001 and 0
    UINT32 eeeSu;
  };
  // Values too wide for their field are masked, not refused: 0x45 keeps 0x05, and 0x05 << 26 is
  // 0x14000000. EEER starts at 1 so that a set which overwrites the whole register, instead of its
  // own field, is noticed.
  const Set sets[] = {
      {HWX_EEE_TEEE_DLY, 0x45, 0, 1, 0x14000000},  // six bits of 0x45
      {HWX_EEE_TX_LPI_EN, 3, 0, 0x00010001, 0},
      {HWX_EEE_TW_WAKE_MIN, 0xFF, 0, 1, 0x003F0000},
      {HWX_EEE_AN_STS, 1, 1, 1, 0},  // read only: nothing written
      {HWX_EEE_TX_LPI_STS, 1, 1, 1, 0},
  };
  for (const Set& s : sets) {
    SCOPED_TRACE(testing::Message() << "set " << s.parameter);
    SetRegister(handle, kEeer, 1);
    SetRegister(handle, kEeeSu, 0);
    EXPECT_EQ(HwxSetEeeParameter(handle, s.parameter, s.value), s.status);
    EXPECT_EQ(Register(handle, kEeer), s.eeer);
    EXPECT_EQ(Register(handle, kEeeSu), s.eeeSu);
  }
  // Starting from all ones shows which bits the defaults leave alone: bits 8 to 15, the 100 Mb/s
  // time, stay 0xFF. The top byte 0x0B holds 3 in its low two bits and 2 in the six above.
  SetRegister(handle, kEeeSu, 0xFFFFFFFF);
  EXPECT_EQ(HwxSetEeeParametersDefaults(handle), HWX_STATUS_SUCCESS);
  // 60 at 1000 Mb/s, no wake minimum, both clock stops, delays 3 and 2.
  EXPECT_EQ(Register(handle, kEeeSu), 0x0BC0FF3Cu);
}

// Support for one EEE call does not imply the others: the T125 can switch EEE but has no access to
// single parameters, and the T122 refuses even the switch.
TEST_F(PowerTest, EeeSlotsFollowTheType) {
  AddCard(kT125, 3);
  AddCard(kT122, 4);
  Start();
  HWX_ADAPTER_HANDLE t125 = Open(3);
  HWX_ADAPTER_HANDLE t122 = Open(4);
  UINT32 value = 0;
  EXPECT_EQ(HwxGetEeeParameter(t125, HWX_EEE_TX_LPI_EN, &value), HWX_STATUS_NOT_IMPLEMENTED);
  EXPECT_EQ(HwxSetEeeSupport(t125, TRUE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(HwxSetEeeSupport(t122, TRUE), HWX_STATUS_NOT_IMPLEMENTED);
}

TEST_F(PowerTest, EeeStatusIsThePhysLpiIndication) {
  struct Case {
    uint16_t pcsStatus;  // MMD 7 register 60
    bool lpi;
  };
  // Bit 1 or bit 2 alone is enough to report LPI. 0x0009 sets the bits on either side of them,
  // which must not count.
  const Case cases[] = {{0x0000, false}, {0x0002, true}, {0x0004, true}, {0x0009, false}};
  HWX_ADAPTER_HANDLE handle = Build(kT125, kFullInit);
  hwxsim::MdioPhy& phy = *model().phys().Phy(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.pcsStatus);
    phy.Set(7, 60, c.pcsStatus);
    // Preset to the wrong answer, so the call has to write the result itself.
    BOOLEAN lpi = c.lpi ? FALSE : TRUE;
    EXPECT_EQ(HwxGetEeeStatus(handle, &lpi), HWX_STATUS_SUCCESS);
    EXPECT_EQ(lpi == TRUE, c.lpi);
  }
  // The PHY's register cannot be read.
  model().phys().SetMdicError(0, true);
  BOOLEAN lpi = FALSE;
  EXPECT_EQ(HwxGetEeeStatus(handle, &lpi), 1u);
}

TEST_F(PowerTest, EeeSupportSwitchesLpiAndItsAdvertisement) {
  constexpr UINT32 kIpcnfg = 0x0E38;
  constexpr UINT32 kLpiAll = 0x00070000;
  constexpr UINT32 kAdvertised = 0x0000000C;  // 1 Gb/s and 100 Mb/s
  HWX_ADAPTER_HANDLE handle = Build(kT124);
  // Enabling a second time after the disable shows that both directions work from a state the call
  // itself left. The checks are masked, so other bits of the two registers may hold anything.
  for (const BOOLEAN enabled : {TRUE, FALSE, TRUE}) {
    SCOPED_TRACE(enabled);
    EXPECT_EQ(HwxSetEeeSupport(handle, enabled), HWX_STATUS_SUCCESS);
    EXPECT_EQ(Register(handle, kEeer) & kLpiAll, enabled ? kLpiAll : 0u);
    EXPECT_EQ(Register(handle, kIpcnfg) & kAdvertised, enabled ? kAdvertised : 0u);
  }
}

TEST_F(PowerTest, ThermalDataCarriesTheSensorsReading) {
  hwxsim::TaviConfig config;
  // The reading is part of the configuration and so has to be set before the card is built.
  config.temperature = 57;
  HWX_ADAPTER_HANDLE handle = Build(kT124, kToolFlags, config);
  HWX_THERMAL_DATA data{};
  EXPECT_EQ(HwxReadThermalData(handle, &data), HWX_STATUS_SUCCESS);
  EXPECT_EQ(data.sensor[0].Temp, 57);
}

TEST_F(PowerTest, WakeUpFiltersAndStatus) {
  HWX_ADAPTER_HANDLE handle = Build(kT123);
  EXPECT_EQ(HwxSetWakeUpFilters(handle, HWX_WAKEUP_FILTERS_ALL), HWX_STATUS_SUCCESS);
  // Asking for all filters sets bits 0 to 7 and 16 to 19, not the whole register.
  EXPECT_EQ(Register(handle, 0x5808), 0xF00FFu);
  // A multicast frame from the wire matches the multicast filter (bit 3),
  // and only while that filter is on.
  hwxsim::Frame multicast{std::vector<uint8_t>(64, 0)};
  // The lowest bit of the first address byte marks an Ethernet group address. The other bytes stay
  // zero, so the frame is multicast without being a broadcast.
  multicast.bytes[0] = 0x01;
  model().traffic().endpoint(0).Receive(multicast);
  HWX_WAKEUP_STATUS status = HWX_WAKEUP_FILTERS_NONE;
  EXPECT_EQ(HwxGetWakeUpStatus(handle, &status), HWX_STATUS_SUCCESS);
  EXPECT_EQ(status, 0x8u);
  // The status has to be cleared before the second frame; the 0x8 from the first would otherwise
  // remain and hide whether the disabled filter still matched.
  EXPECT_EQ(HwxClearWakeUpStatus(handle), HWX_STATUS_SUCCESS);
  EXPECT_EQ(HwxSetWakeUpFilters(handle, HWX_WAKEUP_FILTERS_NONE), HWX_STATUS_SUCCESS);
  model().traffic().endpoint(0).Receive(multicast);
  EXPECT_EQ(HwxGetWakeUpStatus(handle, &status), HWX_STATUS_SUCCESS);
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(HwxGetWakeUpStatus(handle, nullptr), 1u);
}

TEST_F(PowerTest, UltFusesDecodeWithReversedFields) {
  struct Case {
    UINT64 raw;
    HWX_STATUS status;
    UINT8 year;
    UINT8 x;
    bool xNegative;
    UINT32 lotNumber;
    UINT8 lotRun;
  };
  // Each field is stored with its bits in reverse. The year takes raw bits 2 to 5, so bit 2 counts
  // as 8 and bit 3 as 4. X takes bits 36 to 42, its sign coming from bit 36 and its lowest bit
  // from bit 42. The lot takes bits 22 to 35: bit 22 becomes 0x2000, which is reported four bits
  // lower as lot number 0x200, with run 0.
  const Case cases[] = {
      {0x4, 0, 8, 0, false, 0, 0},                       // year bits 0001: 8
      {0x4 | (UINT64{1} << 36), 0, 8, 0, true, 0, 0},    // X bit 0 reversed: the sign
      {0x4 | (UINT64{1} << 42), 0, 8, 1, false, 0, 0},   // X bit 6 reversed: 1
      {0x4 | (UINT64{1} << 22), 0, 8, 0, false, 0x200, 0},  // lot bit 0 reversed: 0x2000
      {0x8, HWX_STATUS_NOT_IMPLEMENTED, 4, 0, false, 0, 0},  // year 4: not valid
      {0, HWX_STATUS_NOT_IMPLEMENTED, 0, 0, false, 0, 0},    // blank fuses
  };
  HWX_ADAPTER_HANDLE handle = Build(kT123);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.raw);
    model().power().SetUltFuses(c.raw);
    HWX_ULT_DATA ult{};
    EXPECT_EQ(HwxGetUltData(handle, &ult), c.status);
    // The fields are checked for failing cases too: a year of 4 is still filled in, and Valid
    // together with the status is what tells the caller not to use it.
    EXPECT_EQ(ult.Ult.Year, c.year);
    EXPECT_EQ(ult.Ult.XLocation, c.x);
    EXPECT_EQ(ult.Ult.XLocationNegative == TRUE, c.xNegative);
    EXPECT_EQ(ult.Ult.LotNumber, c.lotNumber);
    EXPECT_EQ(ult.Ult.LotRun, c.lotRun);
    EXPECT_EQ(ult.Valid == TRUE, c.status == HWX_STATUS_SUCCESS);
  }
}

TEST_F(PowerTest, UltDataIsOnlyOnTheServerTypes) {
  HWX_ADAPTER_HANDLE handle = Build(kT114);
  // Plants 4, the raw value that decodes as a valid year on the T123, so the refusal has to come
  // from the controller type and not from blank fuses. Raw must stay zero.
  SetRegister(handle, 0x5B7C, 4);
  HWX_ULT_DATA ult{};
  EXPECT_EQ(HwxGetUltData(handle, &ult), HWX_STATUS_NOT_IMPLEMENTED);
  EXPECT_EQ(ult.Raw, 0u);
}

}  // namespace
}  // namespace taviservicestest
