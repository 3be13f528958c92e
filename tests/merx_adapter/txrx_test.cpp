// The card's ports through the real module 3 in driverless mode, where no
// ring can be had, and the private table, of which only the release-tag
// offset is filled.
#include <gtest/gtest.h>

#include "device_priv_i.h"
#include "merxadaptertest.h"

namespace merxadaptertest {
namespace {

using TransmitTest = MerxAdapterTest;

// Driverless, the library has no DMA memory: no ring can be had, and a
// queue without one has no transmit resources to count.
TEST_F(TransmitTest, WithoutDmaMemoryNoRingIsAllocated) {
  Build();
  HWX_ADAPTER_HANDLE handle = Open(0);
  ASSERT_NE(handle, nullptr);
  UINT32 count = 0x55;
  EXPECT_EQ(HwxGetTransmitResourceCountOnQueue(handle, 0, &count), HWX_STATUS_RESOURCE_UNAVAILABLE);
  EXPECT_EQ(HwxGetTransmitResourceCountOnQueue(handle, 127, &count),
            HWX_STATUS_RESOURCE_UNAVAILABLE);
  EXPECT_EQ(count, 0x55u);
  EXPECT_EQ(HwxGetTransmitResourceCountOnQueue(handle, 128, &count),
            HWX_STATUS_INVALID_ADAPTER_HANDLE)
      << "the family has 128 transmit queues";
  EXPECT_EQ(HwxAllocateTransmitResources(handle, 0, nullptr),
            HWX_STATUS_RESOURCE_ALLOCATION_FAILED);
  EXPECT_EQ(HwxAllocateReceiveResources(handle, 0, nullptr), HWX_STATUS_RESOURCE_ALLOCATION_FAILED);
  EXPECT_EQ(HwxGetGenericTxControlPointer(handle)->Count, 0u);
  EXPECT_EQ(HwxFreeTransmitResources(handle), HWX_STATUS_SUCCESS);
  EXPECT_EQ(HwxFreeReceiveResources(handle), HWX_STATUS_SUCCESS);
}

TEST_F(TransmitTest, OfThePrivateTableOnlyTheReleaseTagOffsetIsFilled) {
  Build();
  HWX_ADAPTER_HANDLE handle = Open(1);
  ASSERT_NE(handle, nullptr);
  UINT32 offset = 0x55;
  EXPECT_EQ(_HwxGetOriginalReltagIdOffset(handle, &offset), HWX_STATUS_SUCCESS);
  EXPECT_EQ(offset, 0u);
  EXPECT_EQ(_HwxEnableQueue(handle, 0, HWX_TX_QUEUE), HWX_STATUS_NOT_IMPLEMENTED);
  EXPECT_EQ(_HwxPreserveFeatureConfig(handle, nullptr, 0), HWX_STATUS_NOT_IMPLEMENTED);
  HWX_VF_ADAPTER_HANDLE vf = nullptr;
  EXPECT_EQ(_HwxVfInitializeAdapter(handle, 0, &vf, 0), HWX_STATUS_NOT_IMPLEMENTED);
  EXPECT_EQ(vf, nullptr);
  HWX_VF_ADAPTER_STRUCTURE onPort{nullptr, handle, {}};
  UINT8 descriptor[32] = {};
  EXPECT_EQ(_HwxVfSendAdminQCmd(&onPort, descriptor, sizeof descriptor, nullptr, 0, FALSE),
            HWX_STATUS_NOT_IMPLEMENTED);

  ASSERT_EQ(HwxReleaseAdapter(handle), HWX_STATUS_SUCCESS);
  EXPECT_EQ(_HwxGetOriginalReltagIdOffset(handle, &offset), HWX_STATUS_INVALID_ADAPTER_HANDLE);
}

}  // namespace
}  // namespace merxadaptertest
