// TSO and IPsec defaults, the current IPsec security association and the
// packet-context copy.
#include <gtest/gtest.h>

#include <cstring>

#include "cardtest.h"
#include "device_i.h"
#include "devicegen_i.h"
#include "os_i.h"

namespace cardtest {
namespace {

// Checks the TSO and IPsec defaults, the selection of a security association and the
// packet-context copy on an adapter opened at port 0. The IPsec tests first fill the slot that
// answers the association count, then call _HwxSetupIpSecDefaults, which asks that slot and fills
// IpSecInfo. The selection test works on the array this setup left in SaInfo. That array belongs
// to the test, and the fixture frees it at teardown.
constexpr UINT32 kSecurityAssociations = 4;

// Goes into the HwxFuncGetIpSecMaxSaCount slot before the setup runs; with the slot left as the
// fixture has it, the setup succeeds but creates no array.
UINT32 FourSecurityAssociations(HWX_ADAPTER_HANDLE) { return kSecurityAssociations; }

class GenericOffloadTest : public CardTest {
 protected:
  void SetUp() override {
    Build();
    handle_ = Open(0);
    ASSERT_NE(handle_, nullptr);
    adapter_ = _HwxHandleToStructurePtr(handle_);
  }
  // The family frees the adapter's SA array at release; the test family
  // leaves that to the test.
  void TearDown() override {
    // Runs after the tests that set up no array too, with SaInfo still null.
    _HwxFreeMemory(adapter_->IpSecInfo.SaInfo, __FILE__, __LINE__);
    // Cleared so that whatever releases the adapter afterwards does not find the freed array.
    adapter_->IpSecInfo.SaInfo = nullptr;
  }

  HWX_ADAPTER_HANDLE handle_ = nullptr;
  HWX_ADAPTER_STRUCTURE* adapter_ = nullptr;
};

TEST_F(GenericOffloadTest, TsoDefaultsSetTheSegmentSize) {
  EXPECT_EQ(_HwxSetupTsoDefaults(handle_), HWX_STATUS_SUCCESS);
  EXPECT_EQ(adapter_->TsoInfo.Mss, 560u);
  // A null handle is answered as a bad parameter here, whereas _HwxGetPacketContextInfo answers it
  // as an invalid adapter handle.
  EXPECT_EQ(_HwxSetupTsoDefaults(nullptr), HWX_STATUS_INVALID_PARAMETER);
}

TEST_F(GenericOffloadTest, IpSecDefaultsSetUpOneAssociationWithTheDefaultKey) {
  adapter_->NdiFunctions.HwxFuncGetIpSecMaxSaCount = FourSecurityAssociations;
  ASSERT_EQ(_HwxSetupIpSecDefaults(handle_), HWX_STATUS_SUCCESS);

  const HWX_IPSEC_INFO& info = adapter_->IpSecInfo;
  EXPECT_EQ(info.NoOfSaToInit, 1);
  EXPECT_EQ(info.CurrentSa, 0);
  EXPECT_EQ(info.EnableTxIpSec, TRUE);
  EXPECT_EQ(info.EnableRxIpSec, TRUE);
  EXPECT_EQ(info.DeleteAll, FALSE);
  EXPECT_EQ(info.DescriptorOnly, FALSE);
  ASSERT_NE(info.SaInfo, nullptr);
  const HWX_IPSEC_SA_INFO& first = info.SaInfo[0];
  // Compares each word with Key[0], which fits only a default key of four equal words. The next
  // test uses four different words and so shows that they keep their order.
  for (const UINT32 word : first.Key) EXPECT_EQ(word, Global_HwxIpSecDefaultKey.Key[0]);
  EXPECT_EQ(first.Salt, Global_HwxIpSecDefaultKey.Salt);
  const UINT32 anyAddress[4] = {0, 0, 0, 0xFFFFFFFF};
  EXPECT_EQ(std::memcmp(first.IpAddress, anyAddress, sizeof anyAddress), 0);
  EXPECT_EQ(first.SpiValue, 1u);
  EXPECT_EQ(first.ProtocolType, 0u);
  EXPECT_EQ(first.IpType, FALSE);
  // The other entries stay empty.
  const HWX_IPSEC_SA_INFO empty{};
  // Index 3 is the last of the four entries, so this also shows that the array is cleared to its
  // end.
  EXPECT_EQ(std::memcmp(&info.SaInfo[3], &empty, sizeof empty), 0);
}

TEST_F(GenericOffloadTest, AReplacedDefaultKeyIsTheOneUsed) {
  adapter_->NdiFunctions.HwxFuncGetIpSecMaxSaCount = FourSecurityAssociations;
  // The key is a global shared by the tests of this program, so it is kept here and put back
  // below.
  const HWX_IPSEC_DEFAULT_KEY saved = Global_HwxIpSecDefaultKey;
  Global_HwxIpSecDefaultKey = {{1, 2, 3, 4}, 5};
  const HWX_STATUS status = _HwxSetupIpSecDefaults(handle_);
  // Restored before the first assertion: a failing ASSERT returns from the test at once and would
  // leave the replaced key to the tests that follow.
  Global_HwxIpSecDefaultKey = saved;
  ASSERT_EQ(status, HWX_STATUS_SUCCESS);
  const HWX_IPSEC_SA_INFO& first = adapter_->IpSecInfo.SaInfo[0];
  EXPECT_EQ(first.Key[0], 1u);
  EXPECT_EQ(first.Key[3], 4u);
  EXPECT_EQ(first.Salt, 5u);
}

TEST_F(GenericOffloadTest, WithoutAssociationsNothingIsSetUp) {
  EXPECT_EQ(_HwxSetupIpSecDefaults(handle_), HWX_STATUS_SUCCESS);
  EXPECT_EQ(adapter_->IpSecInfo.SaInfo, nullptr);
  EXPECT_EQ(adapter_->IpSecInfo.EnableTxIpSec, FALSE);
}

TEST_F(GenericOffloadTest, TheCurrentAssociationIsSelectedAndCopied) {
  adapter_->NdiFunctions.HwxFuncGetIpSecMaxSaCount = FourSecurityAssociations;
  ASSERT_EQ(_HwxSetupIpSecDefaults(handle_), HWX_STATUS_SUCCESS);
  // Marks entry 2 with a value that the setup does not give; entry 0 has SpiValue 1, so a copy
  // from the wrong index shows.
  adapter_->IpSecInfo.SaInfo[2].SpiValue = 0x2222;

  HWX_IPSEC_SA_INFO out{};
  EXPECT_EQ(_HwxSetCurrentIpSecSa(handle_, 2, &out), HWX_STATUS_SUCCESS);
  EXPECT_EQ(out.SpiValue, 0x2222u);
  EXPECT_EQ(adapter_->IpSecInfo.CurrentSa, 2);

  HWX_IPSEC_SA_INFO current{};
  // The getter returns the index of the selected association and copies its record through the
  // pointer.
  EXPECT_EQ(_HwxGetCurrentIpSecSa(handle_, &current), 2);
  EXPECT_EQ(current.SpiValue, 0x2222u);

  // A missing record leaves the selection alone.
  EXPECT_EQ(_HwxSetCurrentIpSecSa(handle_, 0, nullptr), HWX_STATUS_SUCCESS);
  EXPECT_EQ(_HwxSetCurrentIpSecSa(nullptr, 0, &out), HWX_STATUS_SUCCESS);
  EXPECT_EQ(adapter_->IpSecInfo.CurrentSa, 2);
}

TEST_F(GenericOffloadTest, PacketContextIsCopiedWhole) {
  // Two fields are set to non-zero values so that the zeroed output cannot match the source unless
  // the copy took place.
  adapter_->PacketContextInfo.Mss = 1448;
  adapter_->PacketContextInfo.FabricTagEnabled = TRUE;
  HWX_PACKET_CONTEXT_INFO out{};
  EXPECT_EQ(_HwxGetPacketContextInfo(handle_, &out), HWX_STATUS_SUCCESS);
  EXPECT_EQ(std::memcmp(&out, &adapter_->PacketContextInfo, sizeof out), 0);
  EXPECT_EQ(_HwxGetPacketContextInfo(nullptr, &out), HWX_STATUS_INVALID_ADAPTER_HANDLE);
  EXPECT_EQ(_HwxGetPacketContextInfo(handle_, nullptr), HWX_STATUS_INVALID_PARAMETER);
}

}  // namespace
}  // namespace cardtest
