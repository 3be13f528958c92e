// The transmit-buffer pool's DMA buffers and the generic descriptors on the
// simulated card in kernel-driver mode: the partial-success rule, what the
// driver holds after every allocation and free, the card's DMA reaching the
// buffers, the transmit resource count, and descriptor copies in both mapping
// modes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <numeric>
#include <span>
#include <string>

#include "cardtest.h"
#include "adapters_i.h"
#include "devicegen_i.h"
#include "hwxdiax_i.h"
#include "hwxsim/kerneldriver.h"
#include "txpool_i.h"

namespace {

using ::testing::HasSubstr;

constexpr UINT32 kBufferSize = 2048;
constexpr UINT32 kRequested = 16;

class PoolTest : public cardtest::CardTest {
 protected:
  // The test family, unlike a real one, leaves the pool to whoever made it.
  ~PoolTest() override {
    if (_HwxIsHandleValidFunc(handle_, __FILE__, __LINE__)) _HwxFreeTransmitBuffers(handle_);
  }

  hwxsim::KernelSupportDriver& driver() { return machine_.kernelDriver(); }
  HWX_TX_CONTROL& pool() { return handle_->TxControl; }

  // The card with its driver installed, the library started in kernel-driver
  // mode (with user-space mapping, or everything through the driver), port 0
  // open for transmit and receive.
  void Start(bool mapping = true) {
    driver().Install();
    Build({}, {0, 0, 0});
    if (!mapping) HwxDisableMapMemoryToUserSpace();
    handle_ = Open(0, HWX_INIT_FLAG_TXRX);
    ASSERT_NE(handle_, nullptr);
    contexts_ = driver().blocks();
  }
  // The DMA blocks the driver holds for the pool.
  size_t PoolBlocks() { return driver().blocks() - contexts_; }

  HWX_ADAPTER_HANDLE handle_ = nullptr;
  size_t contexts_ = 0;  // the blocks of the adapter's attach
};

TEST_F(PoolTest, EightBuffersAreEnoughForAPoolFewerAreGivenBack) {
  Start();
  HwxEnableDebugPrint(HWX_DEBUG_MASK_DRIVER_MAPPING);
  const struct {
    const char* name;
    unsigned failing;  // the DMA allocation that fails, 0 for none
    HWX_STATUS answer;
    UINT32 kept;
    const char* trace;  // of a partial pool
  } cases[] = {
      {"all of them", 0, HWX_STATUS_SUCCESS, 16, nullptr},
      {"the 10th fails", 10, HWX_STATUS_ALLOCATED_LESS_THAN_REQUESTED, 9,
       "Buffer allocation partially failed. Only allocated 9 buffers\n"},
      {"the 9th fails", 9, HWX_STATUS_ALLOCATED_LESS_THAN_REQUESTED, 8,
       "Buffer allocation partially failed. Only allocated 8 buffers\n"},
      {"the 8th fails", 8, HWX_STATUS_RESOURCE_ALLOCATION_FAILED, 0, nullptr},
      {"the first fails", 1, HWX_STATUS_RESOURCE_ALLOCATION_FAILED, 0, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    driver().FailDmaAllocation(c.failing);
    EXPECT_EQ(_HwxAllocateTransmitBuffers(handle_, kRequested, kBufferSize, 0x800), c.answer);
    EXPECT_EQ(pool().Count, c.kept);
    EXPECT_EQ(pool().Buffers == nullptr, c.kept == 0);
    EXPECT_EQ(pool().Index, 0u);
    EXPECT_EQ(pool().Size, kBufferSize);
    EXPECT_EQ(PoolBlocks(), c.kept) << "every buffer the pool does not keep is back";
    for (UINT32 i = 0; i < pool().Count; ++i) {
      const HWX_TX_BUFFER& buffer = pool().Buffers[i];
      EXPECT_NE(buffer.VirtualAddress, nullptr) << i;
      EXPECT_EQ(buffer.PhysicalAddress % 0x800, 0u) << i;
      EXPECT_EQ(buffer.UseCount, 0u) << i;
      EXPECT_EQ(buffer.OwnedByQueuePlusOne, 0u) << i;
    }
    if (c.trace != nullptr) {
      EXPECT_THAT(DriverLog(),
                  HasSubstr("_HwxAllocateTransmitBuffers: Buffer allocation Failed\n"));
      EXPECT_THAT(DriverLog(), HasSubstr(c.trace));
    }
    EXPECT_EQ(_HwxFreeTransmitBuffers(handle_), HWX_STATUS_SUCCESS);
    EXPECT_EQ(PoolBlocks(), 0u);
    EXPECT_EQ(pool().Buffers, nullptr);
    EXPECT_EQ(pool().Count, 0u);
  }
  HwxEnableDebugPrint(0);
}

// A second allocation replaces a live pool whole: its buffers go back to the
// driver, a shorter or longer array is no problem, the blast record stays
// until the pool is freed.
TEST_F(PoolTest, AllocatingOverALivePoolGivesItsBuffersBack) {
  Start();
  ASSERT_EQ(_HwxAllocateTransmitBuffers(handle_, kRequested, kBufferSize, 0), HWX_STATUS_SUCCESS);
  pool().Buffers[0].UseCount = 1;
  pool().Index = 5;
  auto* blast = static_cast<HWX_BLAST_INFO*>(_HwxAllocateMemory(16, __FILE__, __LINE__));
  pool().BlastAllocInfo = blast;

  for (const UINT32 count : {8u, 24u, 8u}) {
    SCOPED_TRACE(count);
    ASSERT_EQ(_HwxAllocateTransmitBuffers(handle_, count, kBufferSize, 0), HWX_STATUS_SUCCESS);
    EXPECT_EQ(pool().Count, count);
    EXPECT_EQ(PoolBlocks(), count);
    EXPECT_EQ(pool().Index, 0u);
    EXPECT_EQ(_HwxGetTransmitBufferCount(handle_), count) << "every buffer is free";
    EXPECT_EQ(pool().BlastAllocInfo, blast);
  }

  EXPECT_EQ(_HwxFreeTransmitBuffers(handle_), HWX_STATUS_SUCCESS);
  EXPECT_EQ(PoolBlocks(), 0u);
  EXPECT_EQ(pool().BlastAllocInfo, nullptr) << "freed with the pool";
  EXPECT_EQ(_HwxFreeTransmitBuffers(handle_), HWX_STATUS_SUCCESS) << "an empty pool";
  EXPECT_EQ(_HwxFreeTransmitBuffers(nullptr), HWX_STATUS_INVALID_PARAMETER);

  // A replacement that gets too few buffers leaves nothing of either pool.
  ASSERT_EQ(_HwxAllocateTransmitBuffers(handle_, kRequested, kBufferSize, 0), HWX_STATUS_SUCCESS);
  driver().FailDmaAllocation(5);
  EXPECT_EQ(_HwxAllocateTransmitBuffers(handle_, kRequested, kBufferSize, 0),
            HWX_STATUS_RESOURCE_ALLOCATION_FAILED);
  EXPECT_EQ(PoolBlocks(), 0u);
  ASSERT_EQ(HwxReleaseAdapter(handle_), HWX_STATUS_SUCCESS);
  EXPECT_EQ(driver().blocks(), 0u);
}

// The test family's release leaves the pool alone: the release of the
// adapter frees it, blast record included.
TEST_F(PoolTest, ReleasingTheAdapterFreesItsPool) {
  Start();
  ASSERT_EQ(_HwxAllocateTransmitBuffers(handle_, kRequested, kBufferSize, 0), HWX_STATUS_SUCCESS);
  pool().BlastAllocInfo =
      static_cast<HWX_BLAST_INFO*>(_HwxAllocateMemory(sizeof(HWX_BLAST_INFO), __FILE__, __LINE__));
  ASSERT_EQ(PoolBlocks(), kRequested);
  ASSERT_EQ(HwxReleaseAdapter(handle_), HWX_STATUS_SUCCESS);
  EXPECT_EQ(driver().blocks(), 0u);
}

// The family's free descriptors of the queue, as a test sets them.
struct DescriptorCount {
  HWX_STATUS status;
  UINT32 count;
  UINT32 queue;
};
DescriptorCount descriptors;
HWX_STATUS FreeDescriptors(HWX_ADAPTER_HANDLE, UINT32 queue, UINT32* count) {
  descriptors.queue = queue;
  if (descriptors.status == HWX_STATUS_SUCCESS) *count = descriptors.count;
  return descriptors.status;
}

TEST_F(PoolTest, TransmitResourcesAreTheSmallerOfFreeDescriptorsAndFreeBuffers) {
  Start();
  ASSERT_EQ(_HwxAllocateTransmitBuffers(handle_, 8, kBufferSize, 0), HWX_STATUS_SUCCESS);
  for (int i = 0; i < 3; ++i) _HwxGetNextAvailableTransmitBuffer(handle_, 0);
  handle_->NdiFunctions.HwxFuncGetTransmitResourceCountOnQueue =
      _HwxGetTransmitResourceCountOnQueue;
  handle_->NdiFunctions.HwxFuncGetTransmitDescriptorCountOnQueue = FreeDescriptors;
  const struct {
    const char* name;
    DescriptorCount family;
    HWX_STATUS answer;
    UINT32 count;
  } cases[] = {
      {"more descriptors than buffers", {HWX_STATUS_SUCCESS, 12, 0}, HWX_STATUS_SUCCESS, 5},
      {"fewer descriptors than buffers", {HWX_STATUS_SUCCESS, 2, 0}, HWX_STATUS_SUCCESS, 2},
      {"no descriptors", {HWX_STATUS_SUCCESS, 0, 0}, HWX_STATUS_SUCCESS, 0},
      {"the family fails",
       {HWX_STATUS_RESOURCE_UNAVAILABLE, 0, 0},
       HWX_STATUS_RESOURCE_UNAVAILABLE,
       0x55},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    descriptors = c.family;
    UINT32 count = 0x55;
    EXPECT_EQ(_HwxGetTransmitResourceCountOnQueue(handle_, 2, &count), c.answer);
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(descriptors.queue, 2u);
    // The device API reaches the same count through slot 63.
    count = 0x55;
    EXPECT_EQ(HwxGetTransmitResourceCountOnQueue(handle_, 0, &count), c.answer);
    EXPECT_EQ(count, c.count);
  }

  UINT32 count = 0x55;
  EXPECT_EQ(_HwxGetTransmitResourceCountOnQueue(nullptr, 0, &count), HWX_STATUS_SUCCESS)
      << "an invalid handle has no descriptors";
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(_HwxGetTransmitResourceCountOnQueue(handle_, 0, nullptr), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(HwxGetTransmitResourceCount(handle_, nullptr), HWX_STATUS_INVALID_PARAMETER)
      << "the queue-less form passes its missing output to the generic count";

  handle_->NdiFunctions.HwxFuncGetTransmitDescriptorCountOnQueue = nullptr;
  count = 0x55;
  EXPECT_EQ(_HwxGetTransmitResourceCountOnQueue(handle_, 0, &count), HWX_STATUS_NOT_IMPLEMENTED);
  EXPECT_EQ(count, 0x55u);
  EXPECT_EQ(_HwxGetTransmitDescriptorCountOnQueue(nullptr, 0, &count), HWX_STATUS_SUCCESS);
  EXPECT_EQ(count, 0x55u) << "nothing written for an invalid handle";
}

// ---------------------------------------------------------------------------
// Descriptors between a ring in DMA memory and a host copy.

// Types below 4 are 16-byte descriptors, the others 32-byte ones.
constexpr std::pair<UINT32, size_t> kTypes[] = {{0, 16}, {1, 16}, {3, 16}, {4, 32}, {7, 32}};
constexpr size_t kRingBytes = 64;
constexpr uint8_t kUntouched = 0xEE;

// With user-space mapping, or everything through the driver.
class MappingTest : public PoolTest, public ::testing::WithParamInterface<bool> {
 protected:
  ~MappingTest() override { _HwxFreeDeviceDmaMemory(handle_, ring_, __FILE__, __LINE__); }

  bool mapping() const { return GetParam(); }
  // Starts in the mode and allocates a ring of DMA memory: ring_ as the
  // library addresses it, device_ its first bytes as the device sees them.
  void StartWithRing() {
    Start(mapping());
    UINT64 physical = 0;
    ring_ = _HwxAllocateDeviceDmaMemory(handle_, 0x1000, 0, &physical, __FILE__, __LINE__);
    ASSERT_NE(ring_, nullptr);
    device_ = driver().RegionAt(physical, kRingBytes);
  }

  void* ring_ = nullptr;
  std::span<uint8_t> device_;
};

// What software writes into a buffer is what the card reads by DMA at the
// buffer's bus address.
TEST_P(MappingTest, TheCardReadsByDmaWhatWasWrittenThroughTheVirtualAddress) {
  Start(mapping());
  ASSERT_EQ(_HwxAllocateTransmitBuffers(handle_, 8, kBufferSize, 0), HWX_STATUS_SUCCESS);
  std::array<uint8_t, 60> frame{};
  std::iota(frame.begin(), frame.end(), uint8_t{0x40});
  const HWX_TX_BUFFER& buffer = pool().Buffers[3];
  if (mapping()) {
    std::memcpy(buffer.VirtualAddress, frame.data(), frame.size());
  } else {
    ASSERT_EQ(HwxUtoKMemcpy(buffer.VirtualAddress, frame.data(), frame.size()),
              buffer.VirtualAddress);
  }
  std::array<uint8_t, 60> read{};
  ASSERT_EQ(machine_.memory().DmaRead(function(0), buffer.PhysicalAddress, read),
            hwxsim::DmaResult::Done);
  EXPECT_EQ(read, frame);
}

TEST_P(MappingTest, FetchCopiesTheDescriptorsBytesUnlessTheRingIsReadInPlace) {
  StartWithRing();
  void* ring = ring_;
  const std::span<uint8_t> device = device_;
  std::iota(device.begin(), device.end(), uint8_t{1});

  for (const auto& [type, bytes] : kTypes) {
    SCOPED_TRACE(type);
    std::array<uint8_t, kRingBytes> host;
    host.fill(kUntouched);
    EXPECT_EQ(_HwxFetchGenericDescriptor(ring, host.data(), type, FALSE), host.data());
    EXPECT_TRUE(std::equal(host.begin(), host.begin() + bytes, device.begin()));
    EXPECT_TRUE(
        std::all_of(host.begin() + bytes, host.end(), [](uint8_t b) { return b == kUntouched; }));

    // A mapped ring is read in place when the library can map; otherwise it
    // is copied all the same.
    host.fill(kUntouched);
    void* readable = _HwxFetchGenericDescriptor(ring, host.data(), type, TRUE);
    EXPECT_EQ(readable, mapping() ? ring : host.data());
    EXPECT_EQ(host[0], mapping() ? kUntouched : device[0]);
    EXPECT_EQ(std::memcmp(readable, device.data(), bytes), 0);
  }
}

TEST_P(MappingTest, ReturnWritesTheDescriptorsBytesUnlessTheRingWasChangedInPlace) {
  StartWithRing();
  void* ring = ring_;
  const std::span<uint8_t> device = device_;
  std::array<uint8_t, kRingBytes> host;
  std::iota(host.begin(), host.end(), uint8_t{0x80});

  for (const auto& [type, bytes] : kTypes) {
    SCOPED_TRACE(type);
    std::fill(device.begin(), device.end(), kUntouched);
    _HwxReturnGenericDescriptor(ring, host.data(), type, FALSE);
    EXPECT_TRUE(std::equal(device.begin(), device.begin() + bytes, host.begin()));
    EXPECT_TRUE(std::all_of(device.begin() + bytes, device.end(),
                            [](uint8_t b) { return b == kUntouched; }));

    std::fill(device.begin(), device.end(), kUntouched);
    _HwxReturnGenericDescriptor(ring, host.data(), type, TRUE);
    EXPECT_EQ(device[0], mapping() ? kUntouched : host[0]);
  }
  EXPECT_EQ(_HwxSwapGenericDescriptor(host.data(), 4), host.data());
}

INSTANTIATE_TEST_SUITE_P(Modes, MappingTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "MappedIntoTheProcess"
                                                         : "ThroughTheDriver");
                         });

}  // namespace
