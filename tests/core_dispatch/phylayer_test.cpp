// The physical-layer name of an adapter's port.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dispatchtest.h"

namespace dispatchtest {
namespace {

// Checks how HwxGetPhyLayerTypeString turns a layer value into text. A stub in the family's slot
// hands back the value and status held in two globals; NameOf sets the value and reads the name
// out of a pre-filled buffer. The fixture resets the status for each test but not the value, so a
// test has to set the value before it calls.
UINT32 reportedLayer;
HWX_STATUS reportStatus;

HWX_STATUS ReportLayer(HWX_ADAPTER_HANDLE, HWX_PHYSICAL_LAYER_TYPE* type) {
  *type = static_cast<HWX_PHYSICAL_LAYER_TYPE>(reportedLayer);
  return reportStatus;
}

class PhyLayerNameTest : public DispatchTest {
 protected:
  PhyLayerNameTest() {
    reportStatus = HWX_STATUS_SUCCESS;
    slots().HwxFuncGetSupportedPhysicalLayerType = ReportLayer;
  }

  std::string NameOf(UINT32 value) {
    reportedLayer = value;
    CHAR buffer[64];
    // No byte starts as zero, so the terminator strlen finds was written by the call.
    memset(buffer, 'x', sizeof buffer);
    UINT32 length = sizeof buffer;
    EXPECT_EQ(HwxGetPhyLayerTypeString(handle_, buffer, &length), HWX_STATUS_SUCCESS);
    EXPECT_EQ(length, strlen(buffer));
    return buffer;
  }
};

// The whole value has to match: 0x40 alone is 10GBase-SR, yet 0x50 is None.
TEST_F(PhyLayerNameTest, ValuesAreNamedWholeAndUnnamedCombinationsAreNone) {
  const struct {
    UINT32 value;
    const char* name;
  } cases[] = {
      {0, "Unknown"},
      {0x3, "10GBase-T / 1000Base-T"},
      {0x7, "10GBase-T / 1000Base-T / 100Base-TX"},
      {0x40, "10GBase-SR"},
      {0xA80, "10GBase-KR / 10GBase-KX4 / 1000Base-KX"},
      {0x400000, "10GBase-SFI"},
      {0x20000000, "10Base-T"},
      {0x1000, "None"},     // XAUI has no name
      {0x2000000, "None"},  // nor have the 25G layers
      {0x50, "None"},       // nor has a combination the table lacks
  };
  for (const auto& c : cases) EXPECT_EQ(NameOf(c.value), c.name) << std::hex << c.value;
}

TEST_F(PhyLayerNameTest, AFamilyThatCannotSayGivesUnknown) {
  // The stub still writes 0x40 along with the failure, so Unknown shows that the status outranks
  // the value.
  reportStatus = HWX_STATUS_NOT_IMPLEMENTED;
  EXPECT_EQ(NameOf(0x40), "Unknown");
  slots().HwxFuncGetSupportedPhysicalLayerType = nullptr;
  EXPECT_EQ(NameOf(0x40), "Unknown");
}

TEST_F(PhyLayerNameTest, WithoutABufferOnlyTheLengthIsReported) {
  reportedLayer = 0x880;
  UINT32 length = 0;
  EXPECT_EQ(HwxGetPhyLayerTypeString(handle_, nullptr, &length), HWX_STATUS_SUCCESS);
  EXPECT_EQ(length, 24u);
  EXPECT_EQ(HwxGetPhyLayerTypeString(handle_, nullptr, nullptr), HWX_STATUS_INVALID_PARAMETER);
}

TEST_F(PhyLayerNameTest, AShortBufferIsCutAndTerminated) {
  reportedLayer = 0x880;
  CHAR buffer[8];
  // Capacity goes in and the full length comes out: seven characters and a terminator fill the 8
  // bytes, while 24 tells the caller that the name was cut.
  UINT32 length = sizeof buffer;
  EXPECT_EQ(HwxGetPhyLayerTypeString(handle_, buffer, &length), HWX_STATUS_SUCCESS);
  EXPECT_STREQ(buffer, "10GBase");
  EXPECT_EQ(length, 24u);
}

}  // namespace
}  // namespace dispatchtest
