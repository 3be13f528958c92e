// The 1G packet buffers through each implementation and the descriptor
// caches: sizes, ranges and dwords that reach the model's memory.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "hwx/hwxcodes.h"
#include "hwx/hwxtxrx.h"
#include "hwxsim/tavimemories.h"
#include "taviservicestest.h"

namespace taviservicestest {
namespace {

using FifoTest = TaviServicesTest;

// Register offsets common to several layouts. The values differ in meaning by controller: kRxSize
// and kTxSize take kilobytes in two 16-bit halves on the T122, codes on the T123 and six-bit
// fields on the T126, so a raw value cannot be moved from one test to another.
constexpr UINT32 kPba = 0x1000;
constexpr UINT32 kRxSize = 0x2404;
constexpr UINT32 kSwitchSize = 0x3004;
constexpr UINT32 kTxSize = 0x3404;
constexpr UINT32 kFifoControl = 0x3100;
constexpr UINT32 kFifoPage = 0x3400;
constexpr UINT32 kPortEnables = 0x5B30;
constexpr UINT32 kTxCachePage = 0x35FC;

// A half-open range counted in dwords, not bytes: end is the first offset that no longer belongs
// to the range. The defaulted comparison lets EXPECT_EQ check both ends at once.
struct Span {
  UINT32 start = 0;
  UINT32 end = 0;
  bool operator==(const Span&) const = default;
};
// Uses EXPECT rather than ASSERT because gtest's fatal assertions cannot be used in a function
// that returns a value; after a failed call the test goes on with whatever span holds, zeros if
// nothing was written.
Span FifoRange(HWX_ADAPTER_HANDLE handle, HWX_FIFO_TYPE type) {
  Span span;
  EXPECT_EQ(HwxGetFifoRange(handle, type, &span.start, &span.end), HWX_STATUS_SUCCESS);
  return span;
}

TEST_F(FifoTest, T121WritesWholeLinesThroughThePagedWindow) {
  HWX_ADAPTER_HANDLE handle = Build(kT121);
  // The low half is 0x20 = 32 KB and the high half 0x10 = 16 KB, together 0xC000 bytes. Transmit
  // follows receive, so in dwords it runs from 0x8000 / 4 = 0x2000 to 0xC000 / 4 = 0x3000.
  SetRegister(handle, kPba, 0x00100020);  // 32 KB receive, 16 KB transmit
  EXPECT_EQ(HwxGetFifoSize(handle), 0xC000u);
  EXPECT_EQ(FifoRange(handle, HWX_FIFO_TYPE_TX), (Span{0x2000, 0x3000}));
  for (UINT32 i = 0; i < 4; ++i)
    ASSERT_EQ(HwxWriteFifo32(handle, 0x400 + i, 0xA0 + i), HWX_STATUS_SUCCESS);
  // Rewrites the second dword of a line that is already filled. The neighbours must come back as
  // 0xA0, 0xA2 and 0xA3, which fails if a single-dword write clobbers the rest of its line.
  ASSERT_EQ(HwxWriteFifo32(handle, 0x401, 0x12345678), HWX_STATUS_SUCCESS);
  // Dword 0x400 is byte 0x1000, which the window reaches as page 1.
  EXPECT_EQ(Register(handle, kFifoPage), 1u);
  const UINT32 want[] = {0xA0, 0x12345678, 0xA2, 0xA3};
  for (UINT32 i = 0; i < 4; ++i) {
    EXPECT_EQ(model().memories().WindowDword(0, 0x1000 + 4 * i), want[i]) << i;
    UINT32 value = 0;
    EXPECT_EQ(HwxReadFifo32(handle, 0x400 + i, &value), HWX_STATUS_SUCCESS);
    EXPECT_EQ(value, want[i]);
  }
  UINT32 value = 0;
  EXPECT_EQ(HwxReadFifo32(handle, 0x3000, &value), 1u) << "beyond the FIFO";
  EXPECT_EQ(HwxWriteFifo32(handle, 0x3000, 1), 1u);
}

TEST_F(FifoTest, T122ReachesItsThreeFifosThroughTheAccessBlock) {
  HWX_ADAPTER_HANDLE handle = Build(kT122);
  SetRegister(handle, kRxSize, 0x00040010);      // 16 + 4 KB
  SetRegister(handle, kTxSize, 0x00020006);      // 6 + 2 KB
  SetRegister(handle, kSwitchSize, 0x00010003);  // 3 + 1 KB
  // Byte sizes of the three FIFOs, each the sum of the two halves set above: 20, 8 and 4 KB. In
  // the linear space they lie in the order receive, transmit, switch, so the switch FIFO covers
  // dwords 0x1C00 to 0x2000.
  constexpr UINT32 kRx = 0x5000, kTx = 0x2000, kSwitch = 0x1000;
  EXPECT_EQ(HwxGetFifoSize(handle), kRx + kTx + kSwitch);
  EXPECT_EQ(FifoRange(handle, HWX_FIFO_TYPE_SWITCH),
            (Span{(kRx + kTx) / 4, (kRx + kTx + kSwitch) / 4}));
  EXPECT_EQ(FifoRange(handle, HWX_FIFO_TYPE_TX_MNG), (Span{kRx / 4, (kRx + kTx) / 4}));
  struct Case {
    UINT32 byte;    // in the linear space
    UINT32 memory;  // the block's memory and byte there
    UINT32 at;
  };
  // One offset inside each FIFO. The linear byte less the sizes before it gives the byte in that
  // memory: 0x7014 - 0x5000 - 0x2000 = 0x14 in memory 2.
  const Case cases[] = {
      {0x24, 0, 0x24}, {kRx + 0x1C, 1, 0x1C}, {kRx + kTx + 0x14, 2, 0x14}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.byte);
    // The offset is part of the value, so a write that lands in the wrong memory cannot pass for
    // one of the other cases.
    const UINT32 value = 0xBEEF0000 | c.byte;
    ASSERT_EQ(HwxWriteFifo32(handle, c.byte / 4, value), HWX_STATUS_SUCCESS);
    EXPECT_EQ(model().memories().BlockDword(c.memory, c.at), value);
    UINT32 read = 0;
    EXPECT_EQ(HwxReadFifo32(handle, c.byte / 4, &read), HWX_STATUS_SUCCESS);
    EXPECT_EQ(read, value);
  }
  // The switch FIFO's address is not rounded to its line.
  ASSERT_EQ(HwxWriteFifo32(handle, (kRx + kTx + 0x14) / 4, 1), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Register(handle, kFifoControl), 0x80100014u);
  UINT32 read = 0;
  EXPECT_EQ(HwxReadFifo32(handle, (kRx + kTx + kSwitch) / 4, &read), 1u);
}

TEST_F(FifoTest, PerPortBlockDecodesSizeCodesAndAddressesThePortsShare) {
  hwxsim::TaviConfig config;
  // Each port has its own copy of the size word, at 0x13, 0x93 and 0xD3, with the code in the high
  // byte. Port 2 gets a nonzero code so that counting it by mistake would move the range checked
  // below.
  config.nvm.assign(0x200, 0xFFFF);
  config.nvm[0x13] = 0x0100;  // port 0: code 1, 72 KB
  config.nvm[0x93] = 0x0000;  // port 1: code 0, 36 KB
  config.nvm[0xD3] = 0x0200;  // port 2: not enabled
  AddCard(kT123, 3, config);
  Start();
  HWX_ADAPTER_HANDLE port0 = Open(3, kToolFlags, 0);
  HWX_ADAPTER_HANDLE port1 = Open(3, kToolFlags, 1);
  struct Code {
    UINT32 rx;
    UINT32 tx;
    UINT32 size;
  };
  // Code 0 is 36 KB for receive and 20 KB for transmit. Codes 11 and 0x10 add nothing, and 0x10
  // must not be cut to four bits: it would then read as code 0 and add 0x9000 to the total.
  const Code codes[] = {{0, 0, 0x9000 + 0x5000}, {10, 2, 0x23000 + 0x14000},
                        {0x10, 3, 0x400}, {11, 11, 0}, {3, 0x10, 0x400}};
  for (const Code& c : codes) {
    SetRegister(port0, kRxSize, c.rx);
    SetRegister(port0, kTxSize, c.tx);
    EXPECT_EQ(HwxGetFifoSize(port0), c.size) << c.rx << " " << c.tx;
  }
  // Marks ports 0 and 1 as enabled. The start of the range is the sum of their NVM sizes, 72 + 36
  // KB = 0x1B000 bytes or dword 0x6C00, and does not follow the size code in kRxSize.
  SetRegister(port0, kPortEnables, (1u << 2) | (1u << 8));
  SetRegister(port0, kRxSize, 2);  // whatever the sizes, the end stays
  EXPECT_EQ(FifoRange(port0, HWX_FIFO_TYPE_RX_MNG), (Span{(0x12000 + 0x9000) / 4, 0x9200}));

  // Port 1's receive and transmit shares.
  SetRegister(port1, kRxSize, 0);
  SetRegister(port1, kTxSize, 0);
  // Offsets are relative to the port, but the memory is shared: port 1's dword 3 lands at byte 0xC
  // past a 36 KB receive share. Its transmit dword 5 likewise lands 0x14 past a 20 KB share in
  // memory 1.
  ASSERT_EQ(HwxWriteFifo32(port1, 3, 0x11111111), HWX_STATUS_SUCCESS);
  EXPECT_EQ(model().memories().BlockDword(0, 0x9000 + 0xC), 0x11111111u);
  ASSERT_EQ(HwxWriteFifo32(port1, 0x9000 / 4 + 5, 0x22222222), HWX_STATUS_SUCCESS);
  EXPECT_EQ(model().memories().BlockDword(1, 0x5000 + 0x14), 0x22222222u);
  UINT32 value = 0;
  EXPECT_EQ(HwxReadFifo32(port1, 0x9000 / 4 + 5, &value), HWX_STATUS_SUCCESS);
  EXPECT_EQ(value, 0x22222222u);
  EXPECT_EQ(HwxReadFifo32(port1, 0xE000 / 4, &value), 1u);
}

TEST_F(FifoTest, SinglePortBlockSearchesItsFourSlices) {
  HWX_ADAPTER_HANDLE handle = Build(kT126);
  SetRegister(handle, kRxSize, (2u << 6) | 4);               // 4 KB LAN, 2 KB manageability
  SetRegister(handle, kTxSize, (1u << 24) | (1u << 6) | 2);  // 2 + 1 KB LAN, 1 KB manageability
  // The slices lie in the order LAN receive, manageability receive, LAN transmit, manageability
  // transmit, and start at dwords 0, 0x400, 0x600 and 0x900. There is no switch FIFO, so its range
  // is empty and sits at the end, 0xA00.
  constexpr UINT32 kSize = (4 + 2 + 3 + 1) * 1024;
  EXPECT_EQ(HwxGetFifoSize(handle), kSize);
  EXPECT_EQ(FifoRange(handle, HWX_FIFO_TYPE_RX_MNG), (Span{0x400, 0x600}));
  EXPECT_EQ(FifoRange(handle, HWX_FIFO_TYPE_TX_MNG), (Span{0x900, 0xA00}));
  EXPECT_EQ(FifoRange(handle, HWX_FIFO_TYPE_SWITCH), (Span{0xA00, 0xA00}));
  // The last valid dword, in the fourth slice. All slices share memory 0, so it is found at its
  // linear byte, 0x9FF * 4 = 0x27FC.
  ASSERT_EQ(HwxWriteFifo32(handle, 0x9FF, 0xCAFE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(model().memories().BlockDword(0, 0x27FC), 0xCAFEu);
  UINT32 value = 0;
  EXPECT_EQ(HwxReadFifo32(handle, 0x9FF, &value), HWX_STATUS_SUCCESS);
  EXPECT_EQ(value, 0xCAFEu);
  EXPECT_EQ(HwxReadFifo32(handle, kSize / 4, &value), 1u);
  EXPECT_EQ(HwxWriteFifo32(handle, kSize / 4, 0), 1u);
}

TEST_F(FifoTest, DescriptorCachesSplitByQueueAndPort) {
  AddCard(kT123, 3);
  AddCard(kT121, 4);
  Start();
  HWX_ADAPTER_HANDLE t123 = Open(3, kToolFlags, 1);
  const UINT32 rxQueues = HwxGetRxQueueCount(t123);
  const UINT32 txQueues = HwxGetTxQueueCount(t123);
  ASSERT_EQ(rxQueues, 8u);
  // Bytes per queue: 384 for transmit and 256 for receive. The receive part comes first and takes
  // 8 * 256 / 4 = 512 dwords.
  EXPECT_EQ(HwxGetDescriptorCacheSize(t123), txQueues * 384 + rxQueues * 256);
  Span span;
  EXPECT_EQ(HwxGetDescriptorCacheRange(t123, HWX_DESCRIPTOR_CACHE_TYPE_RX, &span.start, &span.end),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(span, (Span{0, 512}));
  SetRegister(t123, kTxCachePage, 0x7);
  // Dword 600 is 88 dwords into the transmit part, and port 1's share starts 768 dwords in, giving
  // 856 on page 0. The page register is preset to 7 so that both clearing the page bits and
  // keeping bit 2 can be seen.
  model(0).memories().CacheDword(1, true, 600 - 512 + 768) = 0xD00D;
  UINT32 value = 0;
  EXPECT_EQ(HwxReadDescriptorCache32(t123, 600, &value), HWX_STATUS_SUCCESS);
  EXPECT_EQ(value, 0xD00Du);
  EXPECT_EQ(Register(t123, kTxCachePage), 0x4u) << "page 0, the other bits kept";
  EXPECT_EQ(HwxReadDescriptorCache32(t123, HwxGetDescriptorCacheSize(t123) / 4, &value), 1u);
  // Port 1's share of the receive cache starts on the second page.
  model(0).memories().CacheDword(1, false, 300 + 768) = 0xBEAD;
  EXPECT_EQ(HwxReadDescriptorCache32(t123, 300, &value), HWX_STATUS_SUCCESS);
  EXPECT_EQ(value, 0xBEADu);
  EXPECT_EQ(Register(t123, 0x25FC) & 3, 1u);

  // T121: 1 KB a queue each way, no port share.
  HWX_ADAPTER_HANDLE t121 = Open(4);
  const UINT32 rxEnd = HwxGetRxQueueCount(t121) * 1024 / 4;
  // The first dword after the receive part is transmit dword 0, so rxEnd + 6 must reach dword 6
  // with no port offset added.
  model(1).memories().CacheDword(0, true, 6) = 0xF00D;
  EXPECT_EQ(HwxReadDescriptorCache32(t121, rxEnd + 6, &value), HWX_STATUS_SUCCESS);
  EXPECT_EQ(value, 0xF00Du);
}

}  // namespace
}  // namespace taviservicestest
