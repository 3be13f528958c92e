// The packet buffers and descriptor caches of port 0 through their register
// windows, with the windows' registers as plain storage that the tests
// preset: line addresses and strobes by generation, ranges by type, indices
// beyond the end, the receive-DMA memories.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adapters_i.h"
#include "datapathtest.h"
#include "module3/merx_fifo.h"
#include "module3/module3.h"

namespace datapathtest {
namespace {

constexpr UINT32 kRxFifo = 0x80000;
constexpr UINT32 kTxFifo = 0x28000;
constexpr UINT32 kRxCache = 0x1000;
constexpr UINT32 kTxCache = 0x800;

class FifoTest : public DataPathTest {
 protected:
  void Start(HWX_MAC_TYPE type = HWX_MAC_TYPE_MERX_T312) {
    Build();
    handle_ = Open(0);
    ASSERT_NE(handle_, nullptr);
    handle_->HwxMacType = type;
    _HWX_MERX_INTERFACE& m = merx(handle_);
    m.RxFifoSize = kRxFifo;
    m.TxFifoSize = kTxFifo;
    m.RxDescriptorCacheSize = kRxCache;
    m.TxDescriptorCacheSize = kTxCache;
    machine_.log().Clear();
  }
  size_t Writes() {
    return machine_.log()
        .Filter([](const hwxsim::Operation& op) {
          return op.kind == hwxsim::OperationKind("mmio-write") && op.function == 0;
        })
        .size();
  }

  HWX_ADAPTER_HANDLE handle_ = nullptr;
};

struct RangeCase {
  HWX_FIFO_TYPE type;
  HWX_STATUS status;
  UINT32 start;
  UINT32 end;
};

TEST_F(FifoTest, RangesBySizeAndType) {
  const RangeCase cases[] = {
      {HWX_FIFO_TYPE_RX, HWX_STATUS_SUCCESS, 0, kRxFifo / 4},
      {HWX_FIFO_TYPE_TX, HWX_STATUS_SUCCESS, kRxFifo / 4, (kRxFifo + kTxFifo) / 4},
      {HWX_FIFO_TYPE_SWITCH, HWX_STATUS_SUCCESS, kRxFifo / 4, (kRxFifo + kTxFifo) / 4},
      {HWX_FIFO_TYPE_TX_MNG, HWX_STATUS_NOT_IMPLEMENTED, 0, 0},
      {HWX_FIFO_TYPE_RX_MNG, HWX_STATUS_NOT_IMPLEMENTED, 0, 0},
  };
  Start();
  EXPECT_EQ(_HwxMerxGetFifoSize(handle_), kRxFifo + kTxFifo);
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type);
    UINT32 start = 0;
    UINT32 end = 0;
    EXPECT_EQ(_HwxMerxGetFifoRange(handle_, c.type, &start, &end), c.status);
    if (c.status != HWX_STATUS_SUCCESS) continue;
    EXPECT_EQ(start, c.start);
    EXPECT_EQ(end, c.end);
  }
  EXPECT_EQ(_HwxMerxGetDescriptorCacheSize(handle_), kRxCache + kTxCache);
  UINT32 start = 1;
  UINT32 end = 0;
  EXPECT_EQ(_HwxMerxGetDescriptorCacheRange(handle_, HWX_DESCRIPTOR_CACHE_TYPE_RX, &start, &end),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(start, 0u);
  EXPECT_EQ(end, kRxCache / 4);
  EXPECT_EQ(
      _HwxMerxGetDescriptorCacheRange(handle_, HWX_DESCRIPTOR_CACHE_TYPE_SWITCH, &start, &end),
      HWX_STATUS_SUCCESS);
  EXPECT_EQ(start, kRxCache / 4);
  EXPECT_EQ(end, (kRxCache + kTxCache) / 4);
}

struct FifoCase {
  std::string name;
  HWX_MAC_TYPE type;
  UINT32 dword;
  UINT32 access;
  UINT32 line;
  UINT32 data;
};

class FifoLineTest : public FifoTest, public testing::WithParamInterface<FifoCase> {};

TEST_P(FifoLineTest, ADwordReachesItsLineThroughTheWindow) {
  const FifoCase& c = GetParam();
  Start(c.type);
  SetRegister(handle_, c.data, 0x5A5A0000 | c.dword);
  UINT32 value = 0;
  EXPECT_EQ(_HwxMerxReadFifo32(handle_, c.dword, &value), HWX_STATUS_SUCCESS);
  EXPECT_EQ(value, 0x5A5A0000 | c.dword);
  EXPECT_EQ(Register(handle_, c.access), c.line | 0x40000000);
  EXPECT_EQ(_HwxMerxWriteFifo32(handle_, c.dword, 0x1234), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Register(handle_, c.data), 0x1234u);
  EXPECT_EQ(Register(handle_, c.access), c.line | 0x80000000);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, FifoLineTest,
    testing::Values(
        FifoCase{"TransmitByte0", HWX_MAC_TYPE_MERX_T312, kRxFifo / 4, 0xC600, 0, 0xC610},
        FifoCase{"TransmitLineDoubled", HWX_MAC_TYPE_MERX_T312, kRxFifo / 4 + 5, 0xC600, 0x20,
                 0xC614},
        FifoCase{"Receive32ByteLine", HWX_MAC_TYPE_MERX_T312, 9, 0x3600, 0x20, 0x3614},
        FifoCase{"T311Receive16ByteLine", HWX_MAC_TYPE_MERX_T311, 9, 0x3600, 0x20, 0x3614},
        FifoCase{"T311TransmitNotDoubled", HWX_MAC_TYPE_MERX_T311, kRxFifo / 4 + 5, 0xC600, 0x10,
                 0xC614}),
    [](const testing::TestParamInfo<FifoCase>& info) { return info.param.name; });

TEST_F(FifoTest, BeyondTheEndNothingIsTouched) {
  Start();
  UINT32 value = 7;
  const UINT32 end = (kRxFifo + kTxFifo) / 4;
  EXPECT_EQ(_HwxMerxReadFifo32(handle_, end, &value), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(_HwxMerxWriteFifo32(handle_, end, 1), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(_HwxMerxReadFifo32(handle_, 0, nullptr), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(_HwxMerxReadFifo32(nullptr, 0, &value), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(_HwxT312ReadDescriptorCache32(handle_, (kRxCache + kTxCache) / 4, &value),
            HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(Writes(), 0u);
  EXPECT_EQ(value, 7u);
}

TEST_F(FifoTest, TheDescriptorCachesOfT312) {
  Start();
  // Below 540 dwords: the receive-DMA memory of type 1, four entries a line.
  SetRegister(handle_, 0x2F34, 0xABCD);
  UINT32 value = 0;
  EXPECT_EQ(_HwxT312ReadDescriptorCache32(handle_, 5, &value), HWX_STATUS_SUCCESS);
  EXPECT_EQ(value, 0xABCDu);
  EXPECT_EQ(Register(handle_, 0x2F30), (1u | 5 % 4) << 9 | 5 / 4);
  // Beyond: the transmit window by line, its dwords from 0x82B0; the line
  // register never shows ready here, so the poll runs out and reads anyway.
  SetRegister(handle_, 0x82B8, 0x7777);
  const UINT64 start = Now();
  EXPECT_EQ(_HwxT312ReadDescriptorCache32(handle_, kRxCache / 4 + 6, &value), HWX_STATUS_SUCCESS);
  EXPECT_EQ(value, 0x7777u);
  EXPECT_EQ(Register(handle_, 0x82CC), 1u);
  EXPECT_GE(Now() - start, 100 * UINT64{1000});
}

TEST_F(FifoTest, TheDescriptorCachesOfT311ByPage) {
  Start(HWX_MAC_TYPE_MERX_T311);
  SetRegister(handle_, 0x2F08, 0xFFFFFFFF);
  SetRegister(handle_, 0x2F18, 0x1111);
  UINT32 value = 0;
  EXPECT_EQ(_HwxT311ReadDescriptorCache32(handle_, 6, &value), HWX_STATUS_SUCCESS);
  EXPECT_EQ(value, 0x1111u);
  EXPECT_EQ(Register(handle_, 0x2F08), (0xFFFFFFFFu & 0xFF8007FF) | 0x800000 | 1u << 11);
  SetRegister(handle_, 0x7F08, 0);
  SetRegister(handle_, 0x7F14, 0x2222);
  EXPECT_EQ(_HwxT311ReadDescriptorCache32(handle_, kRxCache / 4 + 9, &value), HWX_STATUS_SUCCESS);
  EXPECT_EQ(value, 0x2222u);
  EXPECT_EQ(Register(handle_, 0x7F08), 0x800000u | 2u << 11);
  EXPECT_EQ(_HwxT311ReadDescriptorCache32(handle_, 0, nullptr), HWX_STATUS_INVALID_PARAMETER);
}

TEST_F(FifoTest, ReceiveDmaMemorySizesByType) {
  Start();
  const std::pair<UINT32, UINT32> sizes[] = {{0, 0},     {1, 540},  {2, 336},  {3, 128}, {4, 2304},
                                             {5, 32},    {6, 256},  {7, 2560}, {8, 128}, {9, 0},
                                             {10, 1024}, {11, 256}, {12, 0}};
  for (const auto& [type, dwords] : sizes)
    EXPECT_EQ(_HwxT312GetReceiveDmaMemorySize(handle_, type), dwords) << "type " << type;
  SetRegister(handle_, 0x2F34, 0x99);
  EXPECT_EQ(_HwxT312ReadReceiveDmaMemory(handle_, 32, 5), 0u) << "beyond the memory";
  EXPECT_EQ(Writes(), 1u);
  EXPECT_EQ(_HwxT312ReadReceiveDmaMemory(handle_, 20, 7), 0x99u);
  EXPECT_EQ(Register(handle_, 0x2F30), (7u | 20 % 5) << 9 | 20 / 5);
}

}  // namespace
}  // namespace datapathtest
