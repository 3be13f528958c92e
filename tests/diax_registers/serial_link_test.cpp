// The serial link's signal quality and lanes on the simulated 10G card, and
// the logarithms the signal quality is computed with.
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "device_i.h"
#include "merx/merx_ieee.h"
#include "registertest.h"

namespace {

using registertest::RegisterNodeTest;

constexpr HWX_LINK_MODE kSfiMode = 16;
constexpr HWX_LINK_MODE kKrMode = 17;
constexpr uint64_t kAnalogControl = 0x14F00;
constexpr uint64_t kLaneRegister = 0x42B8;
constexpr HWX_REGISTER kLinkStatus = 0x42A4;
constexpr UINT32 kAnalogRead = 0x10000;
constexpr double kUntouched = 123.0;

TEST(IeeeLogarithm, EdgesAndExactValues) {
  EXPECT_EQ(_IeeeLog(1.0), 0.0);
  EXPECT_EQ(_IeeeLog10(0.0), -1e308);
  EXPECT_EQ(_IeeeLog10(-5.0), -1e308);
  EXPECT_EQ(_IeeeLog(0.0), -1e308);
  EXPECT_EQ(_IeeeLog(-1.0), -1e308);
  EXPECT_EQ(_IeeeLogNumerical(0.0), -1e37);
  EXPECT_EQ(_IeeeLogNumerical(-2.0), -1e37);
  EXPECT_NEAR(_IeeeLog10(100.0), 2.0, 1e-9);
  EXPECT_NEAR(_IeeeLog10(10.0), 1.0, 1e-12);
}

// Every decade from 1e-300 to 1e300, at a few mantissas, and the edges of
// the scaling interval, agree with the standard library.
TEST(IeeeLogarithm, AgreesWithTheStandardLibraryOverManyDecades) {
  constexpr double kTolerance = 1e-9;
  for (int decade = -300; decade <= 300; decade += 7) {
    for (const double mantissa : {1.0, 1.5, 2.718281828459045, 3.3, 9.99}) {
      const double x = mantissa * std::pow(10.0, decade);
      SCOPED_TRACE(x);
      EXPECT_NEAR(_IeeeLog(x), std::log(x), kTolerance * std::max(1.0, std::fabs(std::log(x))));
      EXPECT_NEAR(_IeeeLog10(x), std::log10(x),
                  kTolerance * std::max(1.0, std::fabs(std::log10(x))));
    }
  }
  for (const double x : {0.36787944117144233, 0.3678, 2.718281828459045, 2.72, 0.999, 1.001})
    EXPECT_NEAR(_IeeeLog(x), std::log(x), kTolerance) << x;
  EXPECT_NEAR(_IeeeLogNumerical(1.5), std::log(1.5), kTolerance);
}

class SerialLinkTest : public RegisterNodeTest {
 protected:
  // Port 0 of a backplane card (no cage to fill) in the link mode, its
  // link up unless nothing is connected.
  void OpenIn(HWX_LINK_MODE mode, bool connected = true) {
    hwxsim::T312Config config;
    config.role = hwxsim::T312Role::kBackplane;
    if (!connected) config.link.partnerSpeeds = 0;
    Open(config);
    ASSERT_EQ(HwxSetLinkMode(node_->AdapterHandle, mode), HWX_STATUS_SUCCESS);
    HwxDelayMilliseconds(100);
    ASSERT_EQ(HwxGetLinkMode(node_->AdapterHandle) & 0xFF, mode);
    machine_.log().Clear();
  }
  HWX_STATUS Snr() {
    ratio_ = kUntouched;
    return _IeeeHssGetSnr(node_, &ratio_);
  }
  // The analog core's writes (page selects included) and their times.
  struct AnalogAccess {
    UINT32 value;
    uint64_t time;
  };
  std::vector<AnalogAccess> AnalogWrites() {
    std::vector<AnalogAccess> writes;
    for (const hwxsim::Operation& op : machine_.log().Select("mmio-write", "nic0"))
      if (op.address == kAnalogControl && op.function == 0 && op.bar == 0)
        writes.push_back({static_cast<UINT32>(op.value), op.time});
    return writes;
  }

  UINT32 LinkStatus() {
    UINT32 value = 0;
    EXPECT_EQ(HwxReadMacRegister32(node_->AdapterHandle, kLinkStatus, &value), HWX_STATUS_SUCCESS);
    return value;
  }
  // Whether an analog register other than the page select was written.
  bool Measured() {
    return std::ranges::any_of(AnalogWrites(), [](const AnalogAccess& write) {
      return (write.value & kAnalogRead) == 0 && write.value >> 8 != 1;
    });
  }
  // Nothing at the far end: the link stays down and nothing is measured.
  void ExpectNoLink(HWX_LINK_MODE mode) {
    OpenIn(mode, false);
    model().SetSignalQuality(0, 100, 5);
    EXPECT_EQ(LinkStatus(), 0u);
    EXPECT_EQ(Snr(), HWX_STATUS_NO_LINK);
    EXPECT_EQ(ratio_, kUntouched);
    EXPECT_FALSE(Measured());
  }

  double ratio_ = 0;
};

// A paged write: the page select, then the register and value.
void Write(std::vector<UINT32>& expected, UINT32 page, UINT32 reg, UINT32 value) {
  expected.push_back(1 << 8 | page);
  expected.push_back(reg << 8 | value);
}
void Read(std::vector<UINT32>& expected, UINT32 page, UINT32 reg) {
  expected.push_back(1 << 8 | page);
  expected.push_back(reg << 8 | kAnalogRead);
}

TEST_F(SerialLinkTest, AnSfiLinkMeasuresInOrderAndGivesTheRatio) {
  OpenIn(kSfiMode);
  model().SetSignalQuality(0, 100, 5);
  EXPECT_EQ(Snr(), HWX_STATUS_SUCCESS);
  EXPECT_NEAR(ratio_, 0.0, 1e-9);

  std::vector<UINT32> expected;
  for (const auto& [page, reg, value] : std::vector<std::array<UINT32, 3>>{{4, 128, 0xF0},
                                                                           {4, 130, 0x18},
                                                                           {1, 66, 0x89},
                                                                           {1, 117, 0x10},
                                                                           {1, 83, 0x11},
                                                                           {1, 116, 0x05},
                                                                           {1, 66, 0xA9}})
    Write(expected, page, reg, value);
  Read(expected, 1, 94);
  Read(expected, 1, 95);
  Write(expected, 1, 83, 0x10);
  Write(expected, 1, 66, 0x00);
  Read(expected, 1, 134);
  // The link state's reads come first.
  std::vector<AnalogAccess> writes = AnalogWrites();
  ASSERT_GE(writes.size(), expected.size());
  writes.erase(writes.begin(), writes.end() - static_cast<std::ptrdiff_t>(expected.size()));
  std::vector<UINT32> values;
  for (const AnalogAccess& write : writes) values.push_back(write.value);
  EXPECT_EQ(values, expected);
  // The measurement runs 4 s between the last starting write and the reads.
  EXPECT_GE(writes[14].time - writes[13].time, 4000 * cardtest::kMillisecond);
  EXPECT_LT(writes[14].time - writes[13].time, 4100 * cardtest::kMillisecond);
}

TEST_F(SerialLinkTest, TheRatioFollowsBAndTheFourteenBitError) {
  struct Case {
    uint16_t error;  // high byte as the front end reports it
    uint8_t b;
    double ratio;
  };
  OpenIn(kSfiMode);
  for (const Case& test : {Case{100, 10, 10 * std::log10(4.0)},
                           Case{0xC000 | 400, 0x85, 10 * std::log10(25.0 * 25 / 400 / 6.25)},
                           Case{0x3FFF, 0x7F, 10 * std::log10(635.0 * 635 / 0x3FFF / 6.25)}}) {
    SCOPED_TRACE(test.error);
    model().SetSignalQuality(0, test.error, test.b);
    EXPECT_EQ(Snr(), HWX_STATUS_SUCCESS);
    EXPECT_NEAR(ratio_, test.ratio, 1e-8);
  }
}

TEST_F(SerialLinkTest, AZeroErrorOrBIsAnInvalidRegisterAndLeavesTheRatio) {
  struct Case {
    uint16_t error;
    uint8_t b;
  };
  OpenIn(kSfiMode);
  // The error's bits 14-15 and b's bit 7 are not theirs.
  for (const Case& test : {Case{0, 5}, Case{100, 0}, Case{0xC000, 5}, Case{100, 0x80}}) {
    SCOPED_TRACE(test.error);
    model().SetSignalQuality(0, test.error, test.b);
    EXPECT_EQ(Snr(), HWX_STATUS_INVALID_MAC_REGISTER);
    EXPECT_EQ(ratio_, kUntouched);
  }
}

TEST_F(SerialLinkTest, AKrLinkThatIsDownHasNoLinkAndNoMeasurement) { ExpectNoLink(kKrMode); }

TEST_F(SerialLinkTest, AnSfiLinkThatIsDownHasNoLinkAndNoMeasurement) { ExpectNoLink(kSfiMode); }

// Outside SFI and XFI a link status that is up makes the link serial.
TEST_F(SerialLinkTest, AKrLinkThatIsUpIsMeasured) {
  OpenIn(kKrMode);
  model().SetSignalQuality(0, 100, 5);
  EXPECT_NE(LinkStatus(), 0u);
  EXPECT_EQ(Snr(), HWX_STATUS_SUCCESS);
  EXPECT_NEAR(ratio_, 0.0, 1e-9);
}

TEST_F(SerialLinkTest, LanesAreBits25To28AndTheRestOfTheRegisterStays) {
  Open();
  constexpr UINT32 kOthers = 0x00000401;
  Poke(kLaneRegister, kOthers | 1u << 26 | 1u << 27);
  EXPECT_EQ(IeeeHssSetLanes(node_, 0x01000001), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Peek(kLaneRegister), kOthers | 1u << 25 | 1u << 28);
  std::array<UINT8, 4> lanes{9, 9, 9, 9};
  EXPECT_EQ(IeeeHssGetLanes(node_, lanes.data()), HWX_STATUS_SUCCESS);
  EXPECT_EQ(lanes, (std::array<UINT8, 4>{1, 0, 0, 1}));

  // Any non-zero byte enables its lane; the front end's wrappers reach the
  // same node.
  EXPECT_EQ(DiaxSetIeeeHssLanes(node_->AdapterHandle, 0x80FF0000), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Peek(kLaneRegister), kOthers | 1u << 27 | 1u << 28);
  EXPECT_EQ(DiaxGetIeeeHssLanes(node_->AdapterHandle, lanes.data()), HWX_STATUS_SUCCESS);
  EXPECT_EQ(lanes, (std::array<UINT8, 4>{0, 0, 1, 1}));
  EXPECT_EQ(IeeeHssGetLanes(node_, nullptr), HWX_STATUS_INVALID_PARAMETER);
}

// The lane register's reads fail; the adapter's other reads go through.
HWX_READ_MAC_REGISTER_32 cardRead = nullptr;
HWX_STATUS LaneRegisterUnreadable(HWX_ADAPTER_HANDLE handle, HWX_REGISTER offset, UINT32* value) {
  if (offset == kLaneRegister) return HWX_STATUS_IO_FAILURE;
  return cardRead(handle, offset, value);
}

// A lane register that cannot be read answers the read's failure: the get
// leaves the caller's flags, the set writes nothing back.
TEST_F(SerialLinkTest, AnUnreadableLaneRegisterAnswersTheReadsFailure) {
  Open();
  HWX_NDI_FUNCTION_TABLE& slots = _HwxHandleToStructurePtr(node_->AdapterHandle)->NdiFunctions;
  cardRead = slots.HwxFuncReadMacRegister32;
  slots.HwxFuncReadMacRegister32 = LaneRegisterUnreadable;
  Poke(kLaneRegister, 0x00000401 | 1u << 26);
  machine_.log().Clear();
  std::array<UINT8, 4> lanes{9, 9, 9, 9};
  EXPECT_EQ(DiaxGetIeeeHssLanes(node_->AdapterHandle, lanes.data()), HWX_STATUS_IO_FAILURE);
  EXPECT_EQ(lanes, (std::array<UINT8, 4>{9, 9, 9, 9}));
  EXPECT_EQ(DiaxSetIeeeHssLanes(node_->AdapterHandle, 0x01010101), HWX_STATUS_IO_FAILURE);
  EXPECT_TRUE(Accesses("mmio-write", kLaneRegister).empty());
  EXPECT_EQ(Peek(kLaneRegister), 0x00000401 | 1u << 26);
  slots.HwxFuncReadMacRegister32 = cardRead;
}

// A family other than the 10G family has no lanes to read or set.
TEST_F(SerialLinkTest, LanesOfAnotherFamilyAreNotImplementedAndTheRegisterStays) {
  Open();
  _HwxHandleToStructurePtr(node_->AdapterHandle)->NdiFunctions.HwxFuncGetAdapterFamily =
      [](HWX_ADAPTER_HANDLE) { return static_cast<HWX_DEVICE_FAMILY>(2); };
  Poke(kLaneRegister, 1u << 26);
  EXPECT_EQ(IeeeHssSetLanes(node_, 0x01010101), HWX_STATUS_NOT_IMPLEMENTED);
  EXPECT_EQ(Peek(kLaneRegister), 1u << 26);
  std::array<UINT8, 4> lanes{9, 9, 9, 9};
  EXPECT_EQ(IeeeHssGetLanes(node_, lanes.data()), HWX_STATUS_NOT_IMPLEMENTED);
  EXPECT_EQ(lanes, (std::array<UINT8, 4>{9, 9, 9, 9}));
}

}  // namespace
