// The packet buffers and descriptor caches of port 0 through their register
// windows, checked against the simulated port's memories: line addresses
// and strobes by generation, the doubled transmit line, ranges by type,
// indices beyond the end, the transmit descriptor cache by line and the
// receive-DMA memories.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adapters_i.h"
#include "datapathtest.h"
#include "module3/merx_fifo.h"
#include "module3/module3.h"

namespace datapathtest {
namespace {

using hwxsim::T312Buffer;

// The family record's sizes of the T312 generation.
constexpr UINT32 kRxFifo = 0x80000;
// Sizes are in bytes, while the FIFO functions count dwords. The receive FIFO comes first, dwords
// 0 to 0x1FFFF, and the transmit FIFO follows it, dwords 0x20000 to 0x29FFF.
constexpr UINT32 kTxFifo = 0x28000;
constexpr UINT32 kRxCache = 0x870;  // 540 dwords: receive-DMA memory 1
constexpr UINT32 kTxCache = 0x14000;
constexpr UINT16 kT311Device = 0x7301;

// Opens port 0 of a simulated card and gives the tests two views of it: the library calls on
// handle_ and the simulator's memories behind the registers.
class FifoTest : public DataPathTest {
 protected:
  // An ASSERT in here ends Start but not the test that called it. The device id must be in the
  // configuration before Build, as the card is created from it.
  void Start(UINT16 device = HWX_T312_SFP_DEVICE_ID) {
    hwxsim::T312Config config = CardConfig();
    config.device = device;
    if (device == kT311Device) config.modules = {};  // fixed optics: no cages
    Build(config);
    handle_ = Open(0);
    ASSERT_NE(handle_, nullptr);
    // The receive buffer's size is learnt at the first reset.
    ASSERT_EQ(HwxResetAdapter(handle_), HWX_STATUS_SUCCESS);
    // Start-up and reset write many registers. Clearing the log here makes Writes() count just
    // what the test itself causes.
    machine_.log().Clear();
  }
  // Counts the register writes of function 0 since the log was last cleared. Register reads don't
  // count, so zero means that no address or command was written.
  size_t Writes() {
    return machine_.log()
        .Filter([](const hwxsim::Operation& op) {
          return op.kind == hwxsim::OperationKind("mmio-write") && op.function == 0;
        })
        .size();
  }
  // Reaches the memories without passing through the registers, so a test can place a value and
  // see where the library's register accesses end up.
  hwxsim::T312Memories& memories() { return model().memories(0); }

  HWX_ADAPTER_HANDLE handle_ = nullptr;
};

// The range is in dwords and end is exclusive. For a status other than success the two numbers are
// not compared.
struct RangeCase {
  HWX_FIFO_TYPE type;
  HWX_STATUS status;
  UINT32 start;
  UINT32 end;
};

// The switch type shares the transmit range, dwords 0x20000 up to 0x2A000, and the two management
// types are refused.
TEST_F(FifoTest, RangesBySizeAndType) {
  const RangeCase cases[] = {
      {HWX_FIFO_TYPE_RX, HWX_STATUS_SUCCESS, 0, kRxFifo / 4},
      {HWX_FIFO_TYPE_TX, HWX_STATUS_SUCCESS, kRxFifo / 4, (kRxFifo + kTxFifo) / 4},
      {HWX_FIFO_TYPE_SWITCH, HWX_STATUS_SUCCESS, kRxFifo / 4, (kRxFifo + kTxFifo) / 4},
      {HWX_FIFO_TYPE_TX_MNG, HWX_STATUS_NOT_IMPLEMENTED, 0, 0},
      {HWX_FIFO_TYPE_RX_MNG, HWX_STATUS_NOT_IMPLEMENTED, 0, 0},
  };
  Start();
  // The expectations below are computed from this file's constants, so the test stops here if the
  // adapter holds other sizes.
  ASSERT_EQ(merx(handle_).RxFifoSize, kRxFifo);
  ASSERT_EQ(merx(handle_).TxFifoSize, kTxFifo);
  ASSERT_EQ(merx(handle_).RxDescriptorCacheSize, kRxCache);
  ASSERT_EQ(merx(handle_).TxDescriptorCacheSize, kTxCache);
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
  // Starts at 1 because the expected start is 0: a call that left the variable untouched would
  // otherwise pass.
  UINT32 start = 1;
  UINT32 end = 0;
  EXPECT_EQ(_HwxMerxGetDescriptorCacheRange(handle_, HWX_DESCRIPTOR_CACHE_TYPE_RX, &start, &end),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(start, 0u);
  EXPECT_EQ(end, kRxCache / 4);
  EXPECT_EQ(
      _HwxMerxGetDescriptorCacheRange(handle_, HWX_DESCRIPTOR_CACHE_TYPE_SWITCH, &start, &end),
      HWX_STATUS_SUCCESS);
  // The transmit cache follows the receive cache in one index space: 0x870 / 4 = 540 is its first
  // dword and 0x14870 / 4 = 21020 its exclusive end.
  EXPECT_EQ(start, kRxCache / 4);
  EXPECT_EQ(end, (kRxCache + kTxCache) / 4);
}

// One dword seen from both sides. The field dword is the library's index over both FIFOs, access
// and data are the registers expected to be used, and line is the address expected in the access
// register without its strobe bit.
struct FifoCase {
  std::string name;
  UINT16 device;
  UINT32 dword;
  T312Buffer buffer;
  UINT32 index;  // in the buffer
  UINT32 access;
  UINT32 line;
  UINT32 data;
};

class FifoLineTest : public FifoTest, public testing::WithParamInterface<FifoCase> {};

// Reads a dword planted in the simulated buffer, overwrites it through the library and reads it
// again, checking the access register after the first read and after the write.
TEST_P(FifoLineTest, ADwordReachesItsPlaceInTheBufferThroughItsLine) {
  const FifoCase& c = GetParam();
  Start(c.device);
  // Flipping the lowest bit stays within the line: 5 gives 4 and 0 gives 1. A write that disturbed
  // the rest of its line would show in this dword.
  const UINT32 neighbour = c.index ^ 1;  // in the same line
  memories().SetDword(c.buffer, c.index, 0x5A5A0000 | c.dword);
  memories().SetDword(c.buffer, neighbour, 0x600D);
  UINT32 value = 0;
  EXPECT_EQ(_HwxMerxReadFifo32(handle_, c.dword, &value), HWX_STATUS_SUCCESS);
  EXPECT_EQ(value, 0x5A5A0000 | c.dword);
  // The access register keeps the last line address with its strobe, bit 30 for a read here and
  // bit 31 for the write below.
  EXPECT_EQ(Register(handle_, c.access), c.line | 0x40000000);
  EXPECT_EQ(Register(handle_, c.data), 0x5A5A0000 | c.dword);

  EXPECT_EQ(_HwxMerxWriteFifo32(handle_, c.dword, 0x1234), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Register(handle_, c.access), c.line | 0x80000000);
  EXPECT_EQ(memories().Dword(c.buffer, c.index), 0x1234u);
  EXPECT_EQ(memories().Dword(c.buffer, neighbour), 0x600Du) << "only the dword written";
  EXPECT_EQ(_HwxMerxReadFifo32(handle_, c.dword, &value), HWX_STATUS_SUCCESS);
  EXPECT_EQ(value, 0x1234u);
}

// Transmit dword 5 lies at byte 0x14, thus in the 16-byte line at 0x10. T312 expects that address
// doubled, 0x20, and T311 expects 0x10 itself. Its place in the line is 5 % 4 = 1, which selects
// data register 0xC610 + 4 = 0xC614. The last transmit dword, 0x9FFF, has place 3 and so uses
// 0xC61C.
INSTANTIATE_TEST_SUITE_P(
    Lines, FifoLineTest,
    testing::Values(FifoCase{"TransmitByte0", HWX_T312_SFP_DEVICE_ID, kRxFifo / 4,
                             T312Buffer::kTransmit, 0, 0xC600, 0, 0xC610},
                    FifoCase{"TransmitLineDoubled", HWX_T312_SFP_DEVICE_ID, kRxFifo / 4 + 5,
                             T312Buffer::kTransmit, 5, 0xC600, 0x20, 0xC614},
                    FifoCase{"TransmitLastDword", HWX_T312_SFP_DEVICE_ID,
                             (kRxFifo + kTxFifo) / 4 - 1, T312Buffer::kTransmit, kTxFifo / 4 - 1,
                             0xC600, 0x27FF0 * 2, 0xC61C},
                    FifoCase{"Receive32ByteLine", HWX_T312_SFP_DEVICE_ID, 9, T312Buffer::kReceive,
                             9, 0x3600, 0x20, 0x3614},
                    FifoCase{"ReceiveLastDword", HWX_T312_SFP_DEVICE_ID, kRxFifo / 4 - 1,
                             T312Buffer::kReceive, kRxFifo / 4 - 1, 0x3600, 0x7FFF0, 0x362C},
                    FifoCase{"T311Receive16ByteLine", kT311Device, 9, T312Buffer::kReceive, 9,
                             0x3600, 0x20, 0x3614},
                    FifoCase{"T311TransmitNotDoubled", kT311Device, kRxFifo / 4 + 5,
                             T312Buffer::kTransmit, 5, 0xC600, 0x10, 0xC614}),
    [](const testing::TestParamInfo<FifoCase>& info) { return info.param.name; });

TEST_F(FifoTest, BeyondTheEndNothingIsTouched) {
  Start();
  UINT32 value = 7;
  // The first index past the transmit FIFO, 0x2A000. Valid indices end one below it.
  const UINT32 end = (kRxFifo + kTxFifo) / 4;
  EXPECT_EQ(_HwxMerxReadFifo32(handle_, end, &value), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(_HwxMerxWriteFifo32(handle_, end, 1), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(_HwxMerxReadFifo32(handle_, 0, nullptr), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(_HwxMerxReadFifo32(nullptr, 0, &value), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(_HwxT312ReadDescriptorCache32(handle_, (kRxCache + kTxCache) / 4, &value),
            HWX_STATUS_INVALID_PARAMETER);
  // Refusal has to come before any register is touched, and the caller's variable keeps its 7.
  EXPECT_EQ(Writes(), 0u);
  EXPECT_EQ(value, 7u);
}

TEST_F(FifoTest, TheDescriptorCachesOfT312) {
  Start();
  // Below 540 dwords: the receive-DMA memory of type 1, four entries a line.
  const UINT32 command = (1u | 5 % 4) << 9 | 5 / 4;
  memories().SetReceiveDmaWord(command, 0xABCD);
  UINT32 value = 0;
  EXPECT_EQ(_HwxT312ReadDescriptorCache32(handle_, 5, &value), HWX_STATUS_SUCCESS);
  EXPECT_EQ(value, 0xABCDu);
  EXPECT_EQ(Register(handle_, 0x2F30), command);

  // Beyond: the transmit cache by line of four dwords, ready at once.
  memories().SetTxCacheDword(6, 0x7777);
  memories().SetTxCacheDword(kTxCache / 4 - 1, 0x8888);
  // The highest valid index, 21019, which is dword 20479 of the transmit cache once the 540
  // receive dwords are taken off.
  EXPECT_EQ(_HwxT312ReadDescriptorCache32(handle_, (kRxCache + kTxCache) / 4 - 1, &value),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(value, 0x8888u);
  UINT64 start = Now();
  EXPECT_EQ(_HwxT312ReadDescriptorCache32(handle_, kRxCache / 4 + 6, &value), HWX_STATUS_SUCCESS);
  EXPECT_EQ(value, 0x7777u);
  // Line number 1 with bit 31, which marks the line as arrived. In the held case below the
  // register shows the bare line number 2.
  EXPECT_EQ(Register(handle_, 0x82CC), 0x80000001u);
  EXPECT_LT(Now() - start, 10 * UINT64{1000}) << "no waiting for a line that is there";

  // A line that never arrives: the poll runs out and the data register is
  // read anyway (it still holds the last line's dword).
  memories().HoldTxCacheLines(true);
  memories().SetTxCacheDword(10, 0x9999);
  start = Now();
  EXPECT_EQ(_HwxT312ReadDescriptorCache32(handle_, kRxCache / 4 + 10, &value), HWX_STATUS_SUCCESS);
  EXPECT_EQ(value, 0x7777u) << "dword 2 of the last line that arrived";
  EXPECT_EQ(Register(handle_, 0x82CC), 2u);
  // The lower bound is ten times the limit set for the ready line above, so the two checks tell a
  // poll that ran out from one that ended at once.
  EXPECT_GE(Now() - start, 100 * UINT64{1000});
}

// The receive buffer's size is known from initialisation on: before any
// reset the receive FIFO has its size and its last dword is reached.
struct InitialFifoCase {
  // Sizes in bytes, as the adapter reports them before any reset.
  std::string name;
  UINT16 device;
  UINT32 rx;
  UINT32 tx;
};

class InitialFifoTest : public FifoTest, public testing::WithParamInterface<InitialFifoCase> {};

TEST_P(InitialFifoTest, TheReceiveFifoIsSizedAtInitialisation) {
  const InitialFifoCase& c = GetParam();
  // Repeats the set-up of Start without HwxResetAdapter. Start can't be used, since its reset
  // would hide a size that is still missing after opening.
  hwxsim::T312Config config = CardConfig();
  config.device = c.device;
  if (c.device == kT311Device) config.modules = {};
  Build(config);
  handle_ = Open(0);
  ASSERT_NE(handle_, nullptr);
  EXPECT_EQ(HwxGetFifoSize(handle_), c.rx + c.tx);
  UINT32 start = 1;
  UINT32 end = 0;
  EXPECT_EQ(HwxGetFifoRange(handle_, HWX_FIFO_TYPE_RX, &start, &end), HWX_STATUS_SUCCESS);
  EXPECT_EQ(start, 0u);
  EXPECT_EQ(end, c.rx / 4);
  UINT32 value = 7;
  // Dword 0x1FFFF for both generations. The status alone is checked, because nothing was placed in
  // the buffer.
  EXPECT_EQ(HwxReadFifo32(handle_, c.rx / 4 - 1, &value), HWX_STATUS_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Generations, InitialFifoTest,
                         testing::Values(InitialFifoCase{"T311", kT311Device, 0x80000, 0x50000},
                                         InitialFifoCase{"T312", HWX_T312_SFP_DEVICE_ID, kRxFifo,
                                                         kTxFifo}),
                         [](const testing::TestParamInfo<InitialFifoCase>& info) {
                           return info.param.name;
                         });

// With a receive cache larger than the receive-DMA memory the dwords in
// between belong to the receive cache: no transmit line is asked for with
// an index that wrapped round.
TEST_F(FifoTest, DescriptorCacheIndicesNeverWrap) {
  Start();
  // Overrides the size after the start, leaving a gap between dword 540, where the receive-DMA
  // memory ends, and dword 1024, where the transmit cache now begins.
  merx(handle_).RxDescriptorCacheSize = 0x1000;  // 1024 dwords
  const UINT32 rxDwords = 0x1000 / 4;
  // First, middle and last index of the gap. Taking 1024 off 540 in unsigned arithmetic would give
  // 0xFFFFFE1C, a huge transmit index.
  for (const UINT32 index : {540u, 600u, rxDwords - 1}) {
    SCOPED_TRACE(index);
    machine_.log().Clear();
    UINT32 value = 7;
    EXPECT_EQ(HwxReadDescriptorCache32(handle_, index, &value), HWX_STATUS_SUCCESS);
    EXPECT_EQ(value, 0u) << "beyond the receive-DMA memory";
    EXPECT_TRUE(machine_.log()
                    .Filter([](const hwxsim::Operation& op) {
                      return op.kind == hwxsim::OperationKind("mmio-write") && op.address == 0x82CC;
                    })
                    .empty());
  }
  memories().SetTxCacheDword(6, 0x7777);
  UINT32 value = 0;
  // Index 1030 is transmit dword 6 again, so the transmit part starts at the overridden size and
  // not at 540.
  EXPECT_EQ(HwxReadDescriptorCache32(handle_, rxDwords + 6, &value), HWX_STATUS_SUCCESS);
  EXPECT_EQ(value, 0x7777u);
  EXPECT_EQ(Register(handle_, 0x82CC), 0x80000001u);
}

TEST_F(FifoTest, TheDescriptorCachesOfT311ByPage) {
  Start(kT311Device);
  const UINT32 rxCache = merx(handle_).RxDescriptorCacheSize;
  // All ones show which bits the page selection clears. The mask 0xFF8007FF empties bits 11 to 22,
  // then page 1 and bit 23 go in, giving 0xFF800FFF.
  SetRegister(handle_, 0x2F08, 0xFFFFFFFF);
  SetRegister(handle_, 0x2F18, 0x1111);
  UINT32 value = 0;
  // Dword 6 is page 6 / 4 = 1, place 2, and is read from 0x2F10 + 2 * 4 = 0x2F18.
  EXPECT_EQ(_HwxT311ReadDescriptorCache32(handle_, 6, &value), HWX_STATUS_SUCCESS);
  EXPECT_EQ(value, 0x1111u);
  EXPECT_EQ(Register(handle_, 0x2F08), (0xFFFFFFFFu & 0xFF8007FF) | 0x800000 | 1u << 11);
  SetRegister(handle_, 0x7F08, 0);
  SetRegister(handle_, 0x7F14, 0x2222);
  // Dword 9 of the transmit cache is page 2, place 1, thus data register 0x7F14 and selection
  // 0x801000.
  EXPECT_EQ(_HwxT311ReadDescriptorCache32(handle_, rxCache / 4 + 9, &value), HWX_STATUS_SUCCESS);
  EXPECT_EQ(value, 0x2222u);
  EXPECT_EQ(Register(handle_, 0x7F08), 0x800000u | 2u << 11);
  EXPECT_EQ(_HwxT311ReadDescriptorCache32(handle_, 0, nullptr), HWX_STATUS_INVALID_PARAMETER);
}

TEST_F(FifoTest, ReceiveDmaMemorySizesByType) {
  Start();
  // Pairs of memory type and size in dwords. Types 0, 9 and 12 have no memory and answer 0.
  const std::pair<UINT32, UINT32> sizes[] = {{0, 0},     {1, 540},  {2, 336},  {3, 128}, {4, 2304},
                                             {5, 32},    {6, 256},  {7, 2560}, {8, 128}, {9, 0},
                                             {10, 1024}, {11, 256}, {12, 0}};
  for (const auto& [type, dwords] : sizes)
    EXPECT_EQ(_HwxT312GetReceiveDmaMemorySize(handle_, type), dwords) << "type " << type;
  // Memory 7 is addressed with five entries a line: entry 20 gives (7 | 0) << 9 | 4 = 0xE04.
  memories().SetReceiveDmaWord((7u | 20 % 5) << 9 | 20 / 5, 0x99);
  // The index comes before the type here. Memory 5 has 32 dwords, so 32 is the first index past it
  // and gives 0 without a command being written.
  EXPECT_EQ(_HwxT312ReadReceiveDmaMemory(handle_, 32, 5), 0u) << "beyond the memory";
  EXPECT_EQ(Writes(), 0u);
  EXPECT_EQ(_HwxT312ReadReceiveDmaMemory(handle_, 20, 7), 0x99u);
  EXPECT_EQ(Register(handle_, 0x2F30), (7u | 20 % 5) << 9 | 20 / 5);
}

}  // namespace
}  // namespace datapathtest
