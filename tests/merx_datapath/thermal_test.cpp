// Thermal state of the simulated card: the thermal data that port 0 reads
// from the board's sensor through the NVM's thermal block, and both
// overheating checks (the firmware's bit with the device status, and the
// PHY's alarms).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adapters_i.h"
#include "datapathtest.h"
#include "module3/merx_shared_dispatch.h"
#include "module3/merx_regs.h"
#include "module3/merx_stats.h"

namespace datapathtest {
namespace {

constexpr UINT16 kT314Copper = 0x7340;
constexpr UINT16 kThermalBlock = 0x200;
constexpr UINT16 kHysteresis = 5;
// Sensor words: threshold in bits 0-7, the sensor's diode in 8-9, the
// location in 10-13.
constexpr UINT16 SensorWord(UINT8 threshold, UINT8 diode, UINT8 location) {
  return static_cast<UINT16>(threshold | diode << 8 | location << 10);
}

class ThermalTest : public DataPathTest {
 protected:
  void Start(const hwxsim::T312Config& config, UINT32 port = 0) {
    Build(config);
    handle_ = Open(port);
    ASSERT_NE(handle_, nullptr);
  }
  merx_hw& hw() { return merx(handle_).Shared; }

  HWX_ADAPTER_HANDLE handle_ = nullptr;
};

// The card's NVM with a thermal block of two sensors (diodes 0 and 2) and
// a third word whose location is 0, with the patches on top.
hwxsim::T312Config ThermalCard(const std::vector<std::pair<UINT16, UINT16>>& patches = {}) {
  hwxsim::T312Config config = CardConfig();
  config.nvm = hwxsim::T312InitialNvm(config);
  config.nvm.at(MERX_ETS_CFG_PTR) = kThermalBlock;
  config.nvm.at(kThermalBlock) = 3 | kHysteresis << 6;
  config.nvm.at(kThermalBlock + 1) = SensorWord(80, 0, 1);
  config.nvm.at(kThermalBlock + 2) = SensorWord(90, 2, 2);
  config.nvm.at(kThermalBlock + 3) = SensorWord(70, 1, 0);
  for (const auto& [word, value] : patches) config.nvm.at(word) = value;
  return config;
}

TEST_F(ThermalTest, ThermalDataComesFromTheSensorTheNvmDescribes) {
  Start(ThermalCard());
  hwxsim::ThermalSensor& sensor = model().thermalSensor();
  sensor.SetTemperature(0, 45);
  sensor.SetTemperature(2, 61);
  sensor.SetTemperature(1, 99);  // the diode of the word without a location

  // The thresholds go to the sensor's limit registers.
  EXPECT_EQ(merx_init_thermal_sensor_thresh(&hw()), MERX_SUCCESS);
  EXPECT_EQ(sensor.limit(0), 80);
  EXPECT_EQ(sensor.limit(2), 90);
  EXPECT_EQ(sensor.limit(1), 70);

  HWX_THERMAL_DATA data{};
  ASSERT_EQ(HwxReadThermalData(handle_, &data), HWX_STATUS_SUCCESS);
  const HWX_THERMAL_DIODE_DATA& first = data.sensor[0];
  EXPECT_EQ(first.Location, 1);
  EXPECT_EQ(first.Temp, 45);
  EXPECT_EQ(first.CautionThreshold, 80);
  EXPECT_EQ(first.MaxOpThreshold, 80 - kHysteresis);
  const HWX_THERMAL_DIODE_DATA& second = data.sensor[1];
  EXPECT_EQ(second.Location, 2);
  EXPECT_EQ(second.Temp, 61);
  EXPECT_EQ(second.CautionThreshold, 90);
  EXPECT_EQ(data.sensor[2].Temp, 0) << "a sensor without a location is not read";

  // A later read sees the temperature now.
  sensor.SetTemperature(0, 50);
  ASSERT_EQ(HwxReadThermalData(handle_, &data), HWX_STATUS_SUCCESS);
  EXPECT_EQ(data.sensor[0].Temp, 50);
  EXPECT_EQ(_HwxMerxReadThermalData(handle_, nullptr), HWX_STATUS_NOT_IMPLEMENTED);
}

struct NoThermalCase {
  std::string name;
  std::vector<std::pair<UINT16, UINT16>> patches;
  UINT32 port;
};

class NoThermalTest : public ThermalTest, public testing::WithParamInterface<NoThermalCase> {};

TEST_P(NoThermalTest, AnswersNotImplemented) {
  const NoThermalCase& c = GetParam();
  Start(ThermalCard(c.patches), c.port);
  HWX_THERMAL_DATA data{};
  EXPECT_EQ(HwxReadThermalData(handle_, &data), HWX_STATUS_NOT_IMPLEMENTED);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NoThermalTest,
    testing::Values(NoThermalCase{"Port1", {}, 1},
                    NoThermalCase{"NoBlock", {{MERX_ETS_CFG_PTR, 0xFFFF}}, 0},
                    NoThermalCase{"OtherSensorType", {{kThermalBlock, 3 | 1 << 3}}, 0}),
    [](const testing::TestParamInfo<NoThermalCase>& info) { return info.param.name; });

struct FirmwareBitCase {
  std::string name;
  UINT32 fwsm;
  bool deviceOverheated;
  BOOLEAN overheated;
};

class FirmwareOverheatingTest : public ThermalTest,
                                public testing::WithParamInterface<FirmwareBitCase> {};

// With the firmware's thermal bit the device status tells; without it a
// PHY that is not the firmware's has no say.
TEST_P(FirmwareOverheatingTest, TheDeviceStatusTellsWhenTheFirmwareWatches) {
  const FirmwareBitCase& c = GetParam();
  hwxsim::T312Config config = CardConfig();
  config.device = kT314Copper;
  config.role = hwxsim::T312Role::kCopper;
  config.modules = {};
  config.manageability.fwsm = c.fwsm;
  Start(config);
  if (c.deviceOverheated)
    model().registers(0).Poke(MERX_STATUS_REG,
                              model().registers(0).Peek(MERX_STATUS_REG) | 0x100000);
  BOOLEAN overheated = c.overheated ? FALSE : TRUE;
  EXPECT_EQ(HwxCheckOverheating(handle_, &overheated), HWX_STATUS_SUCCESS);
  EXPECT_EQ(overheated, c.overheated);
}

INSTANTIATE_TEST_SUITE_P(Cases, FirmwareOverheatingTest,
                         testing::Values(FirmwareBitCase{"Overheated", 0x1, true, TRUE},
                                         FirmwareBitCase{"Cool", 0x1, false, FALSE},
                                         FirmwareBitCase{"NoFirmwareBit", 0x0, true, FALSE}),
                         [](const testing::TestParamInfo<FirmwareBitCase>& info) {
                           return info.param.name;
                         });

// The copper board whose PHY reports its temperature, with a PHY of the
// firmware's kind.
hwxsim::T312Config FirmwarePhyCard() {
  hwxsim::T312Config config = CardConfig();
  config.device = HWX_T312_COPPER_DEVICE_ID;
  config.modules = {};
  config.phy.identifier = 0x01410DD0;
  return config;
}

TEST_F(ThermalTest, WithoutTheFirmwareBitAFirmwarePhyReportsTheAlarm) {
  Start(FirmwarePhyCard());
  ASSERT_EQ(hw().phy.type, merx_phy_fw);
  hwxsim::MdioPhy& phy = *model().phy(0);
  BOOLEAN overheated = TRUE;
  EXPECT_EQ(_HwxMerxCheckOverheating(handle_, &overheated), HWX_STATUS_SUCCESS);
  EXPECT_EQ(overheated, FALSE);
  phy.Set(hwxsim::MdioPhy::kPmaPmd, MERX_TN_LASI_STATUS_REG, MERX_TN_LASI_STATUS_TEMP_ALARM);
  EXPECT_EQ(_HwxMerxCheckOverheating(handle_, &overheated), HWX_STATUS_SUCCESS);
  EXPECT_EQ(overheated, TRUE);
  // Another kind of PHY is not asked.
  hw().phy.type = merx_phy_tn;
  EXPECT_EQ(_HwxMerxCheckOverheating(handle_, &overheated), HWX_STATUS_SUCCESS);
  EXPECT_EQ(overheated, FALSE);
  EXPECT_EQ(_HwxMerxCheckOverheating(handle_, nullptr), HWX_STATUS_INVALID_PARAMETER);
}

TEST_F(ThermalTest, TheExternalPhyCheckReadsItsAlarmRegister) {
  Start(FirmwarePhyCard());
  hwxsim::MdioPhy& phy = *model().phy(0);
  BOOLEAN overheated = TRUE;
  EXPECT_EQ(_HwxT315EmTCheckOverheating(handle_, &overheated), HWX_STATUS_SUCCESS);
  EXPECT_EQ(overheated, FALSE);
  phy.Set(30, 0xCC00, 0x4000);
  EXPECT_EQ(_HwxT315EmTCheckOverheating(handle_, &overheated), HWX_STATUS_SUCCESS);
  EXPECT_EQ(overheated, TRUE);
  phy.Set(30, 0xCC00, 0xBFFF);
  EXPECT_EQ(_HwxT315EmTCheckOverheating(handle_, &overheated), HWX_STATUS_SUCCESS);
  EXPECT_EQ(overheated, FALSE) << "bit 14 alone";
  // A PHY that cannot be read: its status is the answer.
  model().StickMdioBusy(true);
  EXPECT_NE(_HwxT315EmTCheckOverheating(handle_, &overheated), HWX_STATUS_SUCCESS);
}

}  // namespace
}  // namespace datapathtest
