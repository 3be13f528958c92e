// The server family's I2C: the bit-banged master against the t124's
// thermal sensor and devices that never acknowledge or stretch the clock,
// the SFP module's identification and the media detection by link mode,
// and the thermal sensors' set-up and read-out from the NVM's list.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "../../sim/devices/tavisemaphores.h"
#include "hwxsim/tavipower.h"
#include "hwxsim/taviserdes.h"
#include "hwxsim/tavii2c.h"
#include "hwx/hwx.h"
#include "module0/gorv_T121.h"
#include "module0/gorv_shared_dispatch.h"
#include "module0/gorv_T121_i2c.h"
#include "module0/gorv_T121_regs.h"
#include "module0/gorv_regs.h"
#include "module0/gorv_t126.h"
#include "servertest.h"

namespace gorv_server_i2c_test {

using namespace gorvservertest;
using hwxsim::TaviMedia;
using ::testing::HasSubstr;
using ::testing::Not;

// The sensor's bus address in 8-bit form, with bit 0, the I2C direction bit, left clear.
constexpr UINT8 kSensor = 0xF8;

// How often a message appears in a text.
size_t Count(const std::string& text, const std::string& message) {
  size_t count = 0;
  // The search resumes one character past the last hit. Callers pick texts that tell similar
  // messages apart, such as "error - Retrying." and "error.\n".
  for (size_t at = text.find(message); at != std::string::npos; at = text.find(message, at + 1))
    ++count;
  return count;
}

// A device that acknowledges everything at its address and holds the clock
// low after each acknowledge for as long as it is told.
class StretchingDevice : public hwxsim::I2cDevice {
 public:
  StretchingDevice(uint8_t address, uint64_t nanoseconds)
      : address_(address), nanoseconds_(nanoseconds) {}
  // Bit 0 is masked off so that the device answers reads and writes alike. The address given to
  // the constructor must therefore be even, or nothing would match.
  bool Address(uint8_t address) override { return (address & 0xFE) == address_; }
  bool Receive(uint8_t) override { return true; }
  uint8_t Transmit() override { return 0; }
  // Zero means the clock is released at once.
  uint64_t StretchNanoseconds() const override { return nanoseconds_; }

 private:
  uint8_t address_;
  uint64_t nanoseconds_;
};

class GorvI2cTest : public GorvServerTest {
 protected:
  // Switches the port to the bit-banged master and then clears the log and marks the messages, so
  // that a test sees its own claims and line changes and none from the start.
  void StartBitBanged(const hwxsim::TaviConfig& config, UINT32 port = 0) {
    Start(config, port);
    ASSERT_EQ(gorv_set_i2c_bb(&hw_), GORV_OK);
    ClearLog();
    MarkMessages();
  }
  // SW_FW_SYNC's values as the port wrote them.
  std::vector<UINT32> Claims() {
    // A transfer on port 0 shows up as the pair 2, 0: the claim, then its release. Comparing the
    // whole list catches a claim that is leaked or released twice.
    std::vector<UINT32> claims;
    for (const Write& write : WritesTo(GORV_SW_FW_SYNC)) claims.push_back(write.value);
    return claims;
  }
};

TEST_F(GorvI2cTest, BytesReachTheThermalSensorUnderTheI2cClaim) {
  StartBitBanged(SpiCard(kT124, 1024));
  EXPECT_EQ(Reg(GORV_CTRL_EXT) & GORV_CTRL_EXT_SGMII_PHY, GORV_CTRL_EXT_SGMII_PHY);
  EXPECT_EQ(gorv_write_i2c_byte_generic(&hw_, 0x19, kSensor, 77), GORV_OK);
  // Register 0x19 is the limit of diode 1, and 0x2A, read below, is the temperature of diode 3.
  EXPECT_EQ(model().i2c().thermalSensor()->limit(1), 77);
  model().i2c().thermalSensor()->SetTemperature(3, 0xA5);
  UINT8 data = 0;
  EXPECT_EQ(gorv_read_i2c_byte_generic(&hw_, 0x2A, kSensor, &data), GORV_OK);
  EXPECT_EQ(data, 0xA5);
  // Two byte transfers, each with a claim and release of its own.
  EXPECT_EQ(Claims(), (std::vector<UINT32>{2, 0, 2, 0}));
  EXPECT_EQ(Detail(), "");
}

// No device answers at 0xB0. A read is tried nine times, with eight "Retrying" messages and one
// final error, and at 100 ms per attempt takes at least 900 ms. A write gives up after its first
// attempt.
TEST_F(GorvI2cTest, ADeviceThatNeverAcknowledgesFailsNineReadsAndOneWrite) {
  StartBitBanged(SpiCard(kT124, 1024));
  UINT8 data = 0;
  const uint64_t start = Now();
  EXPECT_EQ(gorv_read_i2c_byte_generic(&hw_, 0, 0xB0, &data), GORV_ERR_I2C);
  EXPECT_GE(Now() - start, 900 * kMillisecond) << "100 ms after each attempt";
  const std::string read = Detail();
  EXPECT_EQ(Count(read, "I2C byte read error - Retrying."), 8u);
  EXPECT_EQ(Count(read, "I2C byte read error.\n"), 1u);
  EXPECT_EQ(Count(read, "I2C ack was not received."), 9u);
  std::vector<UINT32> claims;
  // The claim is dropped between attempts and not held through the retries, which makes 18 writes
  // in all.
  for (int attempt = 0; attempt < 9; ++attempt) claims.insert(claims.end(), {2, 0});
  EXPECT_EQ(Claims(), claims);

  ClearLog();
  MarkMessages();
  EXPECT_EQ(gorv_write_i2c_byte_generic(&hw_, 0, 0xB0, 1), GORV_ERR_I2C);
  EXPECT_THAT(Detail(), HasSubstr("I2C byte write error."));
  EXPECT_EQ(Claims(), (std::vector<UINT32>{2, 0}));

  // The claim not obtained: 13 without touching the lines.
  model().semaphores().Hold(hwxsim::TaviSemaphores::Which::kSwFwSync, UINT32{GORV_SWFW_PHY0_SM}
                                                                          << 16,
                            hwxsim::SemaphoreRegister::kForever, machine_.clock());
  // Clears the line changes of the failed transfers above; otherwise the check for no I2CPARAMS
  // writes would see them.
  ClearLog();
  EXPECT_EQ(gorv_read_i2c_byte_generic(&hw_, 0, kSensor, &data), GORV_NVM_SEMAPHORE_FAILED);
  EXPECT_EQ(gorv_write_i2c_byte_generic(&hw_, 0, kSensor, 1), GORV_NVM_SEMAPHORE_FAILED);
  EXPECT_TRUE(WritesTo(GORV_I2CPARAMS).empty());
}

TEST_F(GorvI2cTest, ADataLineHeldLowFailsTheTransfer) {
  StartBitBanged(SpiCard(kT124, 1024));
  model().i2c().SetStuck(0, true);
  EXPECT_EQ(gorv_write_i2c_byte_generic(&hw_, 0x20, kSensor, 0x55), GORV_ERR_I2C);
  const std::string detail = Detail();
  EXPECT_THAT(detail, HasSubstr("Error - I2C data was not set to 1."));
  EXPECT_THAT(detail, HasSubstr("I2C data was not set to 1\n"));
  EXPECT_THAT(detail, HasSubstr("I2C byte write error."));
  EXPECT_EQ(Claims(), (std::vector<UINT32>{2, 0})) << "the claim given back once";
  // The limit still has its initial 0, so the byte 0x55 never reached the sensor.
  EXPECT_EQ(model().i2c().thermalSensor()->limit(0), 0);
}

// After the address byte's acknowledge the device holds the clock low, so
// the next byte's clocks never reach it; that byte's acknowledge waits
// 10 us for the clock and fails with the clock left high.
TEST_F(GorvI2cTest, AClockHeldPastTheStretchLimitFailsTheAcknowledge) {
  // The cases drive the master's single steps instead of a whole byte transfer, because the point
  // of failure lies between two of them. The two devices differ in address and in how long they
  // hold the clock.
  struct Case {
    const char* name;
    UINT8 address;
    GORV_STATUS status;
  };
  const Case cases[] = {
      {"no stretch", 0x90, GORV_OK},
      {"held 1 ms", 0x92, GORV_ERR_I2C},
  };
  StretchingDevice quick(0x90, 0);
  // 1 ms is a hundred times the 10 us that the acknowledge step waits.
  StretchingDevice slow(0x92, kMillisecond);
  StartBitBanged(SpiCard(kT123, 1024));
  model().i2c().bus(0).Attach(quick);
  model().i2c().bus(0).Attach(slow);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gorv_i2c_start(&hw_);
    ASSERT_EQ(gorv_clock_out_i2c_byte(&hw_, c.address), GORV_OK);
    // This succeeds for the slow device too, since it begins to hold the clock after its
    // acknowledge.
    ASSERT_EQ(gorv_get_i2c_ack(&hw_), GORV_OK);
    // Clocking out a byte reports success even while the clock is held; the fault comes to light
    // in the acknowledge that follows.
    ASSERT_EQ(gorv_clock_out_i2c_byte(&hw_, 0x00), GORV_OK);
    EXPECT_EQ(gorv_get_i2c_ack(&hw_), c.status);
    if (c.status != GORV_OK) {
      EXPECT_NE(Reg(GORV_I2CPARAMS) & GORV_I2C_CLK_OUT, 0u);
    }
    // The failure must be the clock's time-out, not a missing acknowledge, which has a message of
    // its own.
    EXPECT_THAT(Detail(), Not(HasSubstr("I2C ack was not received.")));
    // Outlasts the 1 ms hold, so the stop condition finds the clock line released.
    Wait(2 * kMillisecond);
    gorv_i2c_stop(&hw_);
  }
}

// ---------------------------------------------------------------------------
// Media detection.

struct MediaCase {
  // One card and what detection must make of it. The mode, module and PHY describe the card; the
  // fields from status on are the expected result, with mode_after the link mode left in CTRL_EXT.
  // A null message means that no text is checked.
  const char* name;
  TaviMedia mode;
  std::optional<hwxsim::TaviSfp> sfp;
  bool external_phy;
  GORV_STATUS status;
  gorv_media_type media;
  bool sgmii;
  bool plugged;
  UINT32 mode_after;
  const char* message;
};

// The card's set-up may fail here (an SGMII port without a PHY): the
// detection runs again on the record as the set-up left it.
class GorvMediaTest : public GorvServerTest, public ::testing::WithParamInterface<MediaCase> {
 protected:
  // Doesn't check the outcome of the card's set-up, just that a record exists. The function table
  // is then filled again, and the messages are marked so that those of the set-up don't count.
  void StartAnyway(const hwxsim::TaviConfig& config) {
    Build(config);
    HwxEnableDebugPrint(HWX_DEBUG_MASK_DETAIL);
    hw_ = Record(0);
    ASSERT_NE(hw_.back, nullptr);
    gorv_setup_init_funcs(&hw_, true);
    MarkMessages();
  }
};

TEST_P(GorvMediaTest, TheLinkModeAndTheModuleDecideTheMedia) {
  const MediaCase& c = GetParam();
  // Word 0x24 leaves MDICNFG as the card shows it.
  hwxsim::TaviConfig config = SpiCard(kT123, 1024, std::vector<uint16_t>(0x40, 0));
  config.media = {c.mode};
  if (c.sfp) config.sfp = {*c.sfp};
  if (c.external_phy) config.phy = {{.identifier = 0, .address = 3, .external = true}};
  StartAnyway(config);
  // Pin 3 (the module's power) set beforehand comes back cleared.
  CardWrite(GORV_CTRL_EXT, Reg(GORV_CTRL_EXT) | GORV_CTRL_EXT_SDP3_DATA);
  // The record is preset to wrong answers: an unknown media type, the opposite SGMII flag and a
  // plugged module. A detection that leaves the media type or SGMII flag alone fails in every
  // case, and one that forgets to clear the plugged flag fails where no usable module is expected.
  hw_.phy.media_type = gorv_media_type_unknown;
  hw_.dev_spec._T121.sgmii_active = !c.sgmii;
  hw_.dev_spec._T121.module_plugged = true;
  // Remembered because reading the module needs the I2C interface, and detection has to put this
  // bit back as it was.
  const UINT32 i2c_interface = Reg(GORV_CTRL_EXT) & GORV_CTRL_EXT_SGMII_PHY;
  EXPECT_EQ(gorv_get_media_type_T121(&hw_), c.status);
  EXPECT_EQ(hw_.phy.media_type, c.media);
  EXPECT_EQ(hw_.dev_spec._T121.sgmii_active, c.sgmii);
  EXPECT_EQ(hw_.dev_spec._T121.module_plugged, c.plugged);
  const UINT32 ctrl_ext = Reg(GORV_CTRL_EXT);
  EXPECT_EQ((ctrl_ext & GORV_CTRL_EXT_LINK_MODE_MASK) >> GORV_CTRL_EXT_LINK_MODE_SHIFT,
            c.mode_after);
  // Only these two modes involve a module. With an external PHY on MDIO, the module's power pin is
  // not checked.
  if (c.mode == TaviMedia::kSgmii || c.mode == TaviMedia::kSerdes) {
    if (!c.external_phy) {
      EXPECT_EQ(ctrl_ext & GORV_CTRL_EXT_SDP3_DATA, 0u);
    }
    EXPECT_EQ(ctrl_ext & GORV_CTRL_EXT_SGMII_PHY, i2c_interface) << "the I2C interface as found";
  }
  if (c.message != nullptr) {
    EXPECT_THAT(Detail(), HasSubstr(c.message));
  }
}

constexpr auto kCopper = gorv_media_type_copper;
constexpr auto kSerdes = gorv_media_type_internal_serdes;
// The module can overrule the strapped mode: 1000BASE-T moves a SerDes port to mode 2, and
// 1000BASE-LX moves an SGMII port to mode 3. An unrecognized module is no error and ends as
// SerDes. Without a module the call fails, yet the media type still follows the mode, copper for
// SGMII and internal SerDes for SerDes.
const MediaCase kMediaCases[] = {
    {"copper", TaviMedia::kCopper, {}, false, GORV_OK, kCopper, false, false, 0, nullptr},
    {"1000BASE-KX", TaviMedia::kKx, {}, false, GORV_OK, kSerdes, false, false, 1, nullptr},
    {"SGMII over MDIO", TaviMedia::kSgmii, {}, true, GORV_OK, kCopper, true, false, 2, nullptr},
    {"SFP 1000BASE-T", TaviMedia::kSerdes, hwxsim::TaviSfp{.identifier = 3, .compliance = 0x08},
     false, GORV_OK, kCopper, true, true, 2, nullptr},
    {"SFP 100BASE-FX", TaviMedia::kSerdes, hwxsim::TaviSfp{.identifier = 3, .compliance = 0x20},
     false, GORV_OK, kSerdes, true, true, 3, nullptr},
    {"soldered 1000BASE-LX in SGMII mode", TaviMedia::kSgmii,
     hwxsim::TaviSfp{.identifier = 2, .compliance = 0x02}, false, GORV_OK, kSerdes, false, true, 3,
     nullptr},
    {"SFP 1000BASE-CX only", TaviMedia::kSerdes,
     hwxsim::TaviSfp{.identifier = 3, .compliance = 0x04}, false, GORV_OK, kSerdes, false, true, 3,
     "PHY module has not been recognized"},
    {"identifier 1", TaviMedia::kSerdes, hwxsim::TaviSfp{.identifier = 1, .compliance = 0x08},
     false, GORV_OK, kSerdes, false, false, 3, nullptr},
    {"SGMII without a module", TaviMedia::kSgmii, {}, false, GORV_ERR_PHY, kCopper, true, false, 2,
     "I2CCMD Error bit set"},
    {"SerDes without a module", TaviMedia::kSerdes, {}, false, GORV_ERR_PHY, kSerdes, false, false,
     3, nullptr},
};
INSTANTIATE_TEST_SUITE_P(Cases, GorvMediaTest, ::testing::ValuesIn(kMediaCases),
                         [](const auto& info) {
                           std::string name;
                           // GoogleTest rejects spaces and hyphens in parameter names, so only
                           // letters and digits are kept: "SGMII over MDIO" becomes
                           // "SGMIIoverMDIO". The shortened names must still differ from one
                           // another.
                           for (const char* p = info.param.name; *p != 0; ++p)
                             if (std::isalnum(static_cast<unsigned char>(*p)) != 0) name += *p;
                           return name;
                         });

// ---------------------------------------------------------------------------
// Thermal sensors.

constexpr UINT16 kList = 0x1F0;

// The card's NVM with a sensor list at kList: the header word (count, type,
// delta) and the entries (high threshold, register index, location).
std::vector<uint16_t> ThermalNvm(UINT16 header, const std::vector<UINT16>& entries) {
  // Just large enough for the header at 0x1F0 and the entries from 0x1F1 on. Word 0x3E holds the
  // list's address. The header's count is passed separately and may be smaller than the number of
  // entries stored.
  std::vector<uint16_t> nvm(kList + 1 + entries.size(), 0);
  nvm[0x3E] = kList;
  nvm[kList] = header;
  for (size_t i = 0; i < entries.size(); ++i) nvm[kList + 1 + i] = entries[i];
  return nvm;
}
constexpr UINT16 Entry(UINT8 high, UINT16 index, UINT16 location) {
  // The threshold takes bits 0 to 7, the index bits 8 and 9, the location the bits from 10 up.
  // Entry(90, 1, 2) is 0x5A + 0x100 + 0x800 = 0x95A. An index above 3 would spill into the
  // location.
  return static_cast<UINT16>(high | index << 8 | location << 10);
}
constexpr UINT16 Header(UINT16 count, UINT16 type, UINT16 delta) {
  // The count takes bits 0 to 2, the type bits 3 to 5, the delta the rest, so Header(3, 0, 10) is
  // 0x283. A count above 7 would alter the type.
  return static_cast<UINT16>(count | type << 3 | delta << 6);
}

class GorvThermalTest : public GorvI2cTest {
 protected:
  void StartThermal(std::vector<uint16_t> nvm, UINT32 port = 0) {
    StartBitBanged(SpiCard(kT124, 1024, std::move(nvm)), port);
    // The thermal code reaches the sensor through these two pointers, so they are set to the byte
    // functions the I2C tests above exercise.
    hw_.phy.ops.read_i2c_byte = gorv_read_i2c_byte_generic;
    hw_.phy.ops.write_i2c_byte = gorv_write_i2c_byte_generic;
    // Only the low eight bits of these two registers end up as thresholds: 0x160 is recorded as
    // 0x60 and 0x158 as 0x58.
    CardWrite(GORV_THHIGHTC, 0x160);
    CardWrite(GORV_THLOWTC, 0x158);
    model().power().SetTemperature(0x33);
    // Each diode gets a temperature of its own, 40 to 43, so a reading reveals which diode it came
    // from.
    for (unsigned diode = 0; diode < 4; ++diode)
      model().i2c().thermalSensor()->SetTemperature(diode, static_cast<uint8_t>(40 + diode));
  }
  // Sensor 0 is the controller's own; the sensors from the list follow from 1.
  const gorv_thermal_diode_data& Sensor(size_t n) {
    return hw_.mac.thermal_sensor_data.sensor[n];
  }
};

// Three entries program three limits, two entries two; the set-up records
// sensors 1 and 2 and the read-out reads both.
struct ListCase {
  const char* name;
  UINT16 count;
  // Indexed by diode, not by entry; 0 marks a limit that was not programmed. The third entry names
  // diode 2, so its 70 stands third here and is missing when the count is 2.
  std::vector<UINT8> limits;  // the sensor's four limit registers
};

class GorvThermalListTest : public GorvThermalTest,
                            public ::testing::WithParamInterface<ListCase> {};

TEST_P(GorvThermalListTest, TheListsSensorsGetTheirLimitsAndAreRead) {
  const ListCase& c = GetParam();
  const std::vector<UINT16> entries = {Entry(90, 1, 2), Entry(80, 3, 5), Entry(70, 2, 1)};
  StartThermal(ThermalNvm(Header(c.count, 0, 10), entries));
  EXPECT_EQ(gorv_init_thermal_sensor_thresh_generic(&hw_), GORV_OK);
  for (unsigned diode = 0; diode < 4; ++diode)
    EXPECT_EQ(model().i2c().thermalSensor()->limit(diode), c.limits[diode]) << diode;
  EXPECT_EQ(Sensor(0).location, 1);
  EXPECT_EQ(Sensor(0).caution_thresh, 0x60);
  EXPECT_EQ(Sensor(0).max_op_thresh, 0x58);
  EXPECT_EQ(Sensor(1).location, 2);
  EXPECT_EQ(Sensor(1).caution_thresh, 90);
  // The operating limit is the threshold less the header's delta: 90 - 10 = 80 here, and 80 - 10 =
  // 70 for the next sensor.
  EXPECT_EQ(Sensor(1).max_op_thresh, 80);
  EXPECT_EQ(Sensor(2).location, 5);
  EXPECT_EQ(Sensor(2).max_op_thresh, 70);
  EXPECT_EQ(gorv_get_thermal_sensor_data_generic(&hw_), GORV_OK);
  EXPECT_EQ(Sensor(0).temp, 0x33);
  EXPECT_EQ(Sensor(1).temp, 41);
  // The second entry names diode 3, hence 40 + 3.
  EXPECT_EQ(Sensor(2).temp, 43);
}

const ListCase kListCases[] = {
    {"Three", 3, {0, 90, 70, 80}},
    {"Two", 2, {0, 90, 0, 80}},
};
INSTANTIATE_TEST_SUITE_P(Entries, GorvThermalListTest, ::testing::ValuesIn(kListCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct OddListCase {
  const char* name;
  std::vector<uint16_t> nvm;
  // The NVM word whose read is made to fail; empty for none.
  std::optional<uint32_t> failing_word;
  GORV_STATUS status;  // GORV_ERR_NVM: the read's failure
};

class GorvOddListTest : public GorvThermalTest,
                        public ::testing::WithParamInterface<OddListCase> {};

TEST_P(GorvOddListTest, ListsWithoutSensorsOrOfAnotherKindAndFailedReads) {
  const OddListCase& c = GetParam();
  StartThermal(c.nvm);
  // Set after the start, so that the port's set-up still reads the whole NVM.
  model().FailReadsAt(c.failing_word);
  const GORV_STATUS setup = gorv_init_thermal_sensor_thresh_generic(&hw_);
  const GORV_STATUS readout = gorv_get_thermal_sensor_data_generic(&hw_);
  if (c.status == GORV_ERR_NVM) {
    // The exact code isn't pinned down: it must be negative, and the set-up and the read-out must
    // agree on it.
    EXPECT_LT(setup, 0);
    EXPECT_EQ(readout, setup);
  } else {
    EXPECT_EQ(setup, c.status);
    EXPECT_EQ(readout, c.status);
  }
  // The controller's own sensor is recorded before the list is read, so it is valid even when the
  // list is absent, of another type or unreadable. No sensor from the list may be recorded then,
  // and no limit programmed.
  EXPECT_EQ(Sensor(0).location, 1) << "sensor 0 filled first";
  EXPECT_EQ(Sensor(0).temp, 0x33);
  EXPECT_EQ(Sensor(1).location, 0);
  EXPECT_EQ(model().i2c().thermalSensor()->limit(1), 0);
}

std::vector<uint16_t> NoList() {
  std::vector<uint16_t> nvm(0x40, 0);
  // An all-ones pointer means that there is no list, which counts as success with the internal
  // sensor alone.
  nvm[0x3E] = 0xFFFF;
  return nvm;
}
// An absent or empty list is fine, another sensor type gives 14, and a failed read of either the
// pointer or the header is passed on as an error.
const OddListCase kOddListCases[] = {
    {"NoList", NoList(), {}, GORV_OK},
    {"NoEntries", ThermalNvm(Header(0, 0, 3), {}), {}, GORV_OK},
    {"AnotherSensorType", ThermalNvm(Header(1, 2, 3), {Entry(90, 1, 2)}), {}, 14},
    {"PointerUnreadable", ThermalNvm(Header(1, 0, 3), {Entry(90, 1, 2)}), 0x3E, GORV_ERR_NVM},
    {"ListWordUnreadable", ThermalNvm(Header(1, 0, 3), {Entry(90, 1, 2)}), kList, GORV_ERR_NVM},
};
INSTANTIATE_TEST_SUITE_P(Lists, GorvOddListTest, ::testing::ValuesIn(kOddListCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(GorvThermalTest, OtherFunctionsAndTypesHaveNoThermalSensor) {
  // The list is valid and the port is 1, so the refusal is due to the function number and not to
  // the NVM.
  StartThermal(ThermalNvm(Header(1, 0, 3), {Entry(90, 1, 2)}), 1);
  // A marker that a refused read-out must leave in place.
  hw_.mac.thermal_sensor_data.sensor[0].temp = 7;
  ClearLog();
  EXPECT_EQ(gorv_init_thermal_sensor_thresh_generic(&hw_), 14);
  EXPECT_EQ(gorv_get_thermal_sensor_data_generic(&hw_), 14);
  hw_.mac.type = gorv_t125;
  // Back to function 0, so that this time the type alone causes the refusal.
  hw_.bus.func = 0;
  EXPECT_EQ(gorv_get_thermal_sensor_data_generic(&hw_), 14);
  // Neither a register write nor a register read may occur: the function and type are checked
  // before the hardware is touched.
  EXPECT_TRUE(Writes().empty());
  EXPECT_EQ(machine_.log().Select(hwxsim::OperationKind("mmio-read")).size(), 0u);
  EXPECT_EQ(Sensor(0).temp, 7);
}

}  // namespace gorv_server_i2c_test
