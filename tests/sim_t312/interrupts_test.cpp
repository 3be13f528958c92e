// The T312's interrupt causes and their MSI and MSI-X messages, which land
// in RAM by DMA.
#include <gtest/gtest.h>

#include "hwxsim/pci.h"
#include "traffic.h"

namespace {

using namespace hwxsim::t312;
using traffic::Bench;
using traffic::MakeFrame;
using traffic::PortDriver;

constexpr uint32_t kRxCause = 1u << 0;  // receive queue 0
constexpr uint32_t kTxCause = 1u << 1;  // transmit queue 1
constexpr uint32_t kNoMessage = 0xFFFFFFFF;

// Port 0 plugged to itself, sending on queue 1 and receiving on queue 0,
// with the message of each vector v (data 0x100 + v) in a RAM word of its
// own.
class T312InterruptTest : public ::testing::Test {
 protected:
  T312InterruptTest() {
    bench_.card(0).Plug(0);
    port_.StartTx(1);
    port_.StartRx(0);
    messages_ = bench_.ram.Allocate(4 * kMsixVectors);
    for (unsigned vector = 0; vector < kMsixVectors; ++vector) ClearMessage(vector);
    bench_.Settle();
    port_.Read(kInterruptCause);
  }

  hwxsim::PciFunction& function() { return *bench_.machine.FindFunction({0, 3, 0, 0}); }
  void WriteMsix(uint64_t offset, uint32_t value) {
    bench_.machine.memory().PhysicalWrite(function().BarAddress(kMsixBar) + offset, 4, value);
  }
  uint32_t ReadMsix(uint64_t offset) {
    return bench_.machine.memory().PhysicalRead(function().BarAddress(kMsixBar) + offset, 4);
  }
  uint64_t MessageAddress(unsigned vector) const { return messages_ + 4 * vector; }
  uint32_t Message(unsigned vector) { return bench_.ram.Dword(MessageAddress(vector)); }
  void ClearMessage(unsigned vector) { bench_.ram.SetDword(MessageAddress(vector), kNoMessage); }
  void SetUpMsix() {
    for (unsigned vector = 0; vector <= kMsixHighCausesVector; ++vector) {
      const uint64_t entry = kMsixEntryBytes * vector;
      WriteMsix(entry, static_cast<uint32_t>(MessageAddress(vector)));
      WriteMsix(entry + 4, 0);
      WriteMsix(entry + 8, 0x100 + vector);
      WriteMsix(entry + kMsixVectorControl, 0);
    }
    function().ConfigWrite(kMsixCapability + kMsixControl, 2, kMsixEnable);
  }
  void SetUpMsi() {
    function().ConfigWrite(kMsiCapability + kMsiAddressLow, 4,
                           static_cast<uint32_t>(MessageAddress(0)));
    function().ConfigWrite(kMsiCapability + kMsiData, 2, 0x4321);
    function().ConfigWrite(kMsiCapability + kMsiControl, 2, kMsiEnable);
  }
  void Exchange() {
    port_.Send(1, MakeFrame(traffic::kPort0Mac, 100));
    bench_.Settle();
  }

  Bench bench_{{}, 1};
  PortDriver& port_ = bench_.port(0, 0);
  uint64_t messages_ = 0;
};

TEST_F(T312InterruptTest, EachQueueCauseGoesOnItsMsixVector) {
  SetUpMsix();
  port_.Write(kInterruptMaskSet, kRxCause | kTxCause);
  Exchange();
  EXPECT_EQ(Message(0), 0x100u);
  EXPECT_EQ(Message(1), 0x101u);
  EXPECT_EQ(Message(2), kNoMessage);
  EXPECT_EQ(port_.Read(kInterruptCause), kRxCause | kTxCause);
  EXPECT_EQ(port_.Read(kInterruptCause), 0u) << "reading clears";
  EXPECT_EQ(port_.Read(kInterruptMaskSet), kRxCause | kTxCause);
}

// A cause whose mask bit is clear is set but sends nothing; setting the mask
// bit then sends it. Writing the cause-set register raises causes.
TEST_F(T312InterruptTest, MaskedCausesWaitForTheirMaskBit) {
  SetUpMsix();
  port_.Write(kInterruptMaskSet, kRxCause | kTxCause);
  port_.Write(kInterruptMaskClear, kTxCause);
  Exchange();
  EXPECT_EQ(Message(1), kNoMessage);
  EXPECT_EQ(Message(0), 0x100u);
  port_.Write(kInterruptMaskSet, kTxCause);
  EXPECT_EQ(Message(1), 0x101u);
  ClearMessage(5);
  port_.Write(kInterruptMaskSet, 1u << 5);
  port_.Write(kInterruptCauseSet, 1u << 5);
  EXPECT_EQ(Message(5), 0x105u);
  EXPECT_NE(port_.Read(kInterruptCause) & (1u << 5), 0u);
}

// A masked vector keeps its message pending (the table's pending bits and
// 0x11068) until it is unmasked; clearing the pending bit drops it.
TEST_F(T312InterruptTest, AMaskedVectorStaysPendingUntilUnmasked) {
  SetUpMsix();
  port_.Write(kInterruptMaskSet, kRxCause | kTxCause);
  WriteMsix(kMsixVectorControl, kMsixVectorMasked);
  WriteMsix(kMsixEntryBytes + kMsixVectorControl, kMsixVectorMasked);
  Exchange();
  EXPECT_EQ(Message(0), kNoMessage);
  EXPECT_EQ(ReadMsix(kMsixPendingBits), 0x3u);
  EXPECT_EQ(port_.Read(kInterruptPending), 0x3u);
  port_.Write(kInterruptPending, 0x2);
  EXPECT_EQ(ReadMsix(kMsixPendingBits), 0x1u);
  WriteMsix(kMsixVectorControl, 0);
  EXPECT_EQ(Message(0), 0x100u);
  WriteMsix(kMsixEntryBytes + kMsixVectorControl, 0);
  EXPECT_EQ(Message(1), kNoMessage) << "its pending bit was cleared";
  EXPECT_EQ(port_.Read(kInterruptPending), 0u);
}

TEST_F(T312InterruptTest, TheFunctionMaskHoldsEveryVector) {
  SetUpMsix();
  port_.Write(kInterruptMaskSet, kRxCause);
  function().ConfigWrite(kMsixCapability + kMsixControl, 2, kMsixEnable | kMsixFunctionMask);
  Exchange();
  EXPECT_EQ(Message(0), kNoMessage);
  function().ConfigWrite(kMsixCapability + kMsixControl, 2, kMsixEnable);
  EXPECT_EQ(Message(0), 0x100u);
}

TEST_F(T312InterruptTest, AutoClearBitsClearTheirCauseWhenTheMessageGoes) {
  SetUpMsix();
  port_.Write(kInterruptMaskSet, kRxCause | kTxCause);
  port_.Write(kInterruptAutoClear, kRxCause);
  Exchange();
  EXPECT_EQ(Message(0), 0x100u);
  EXPECT_EQ(port_.Read(kInterruptCause), kTxCause);
}

// A link change is cause 20, on vector 16 with the other upper causes.
TEST_F(T312InterruptTest, ALinkChangeGoesOnVectorSixteen) {
  SetUpMsix();
  port_.Write(kInterruptMaskSet, kLinkStatusChange);
  bench_.card(0).PullCable(0);
  EXPECT_EQ(Message(kMsixHighCausesVector), 0x110u);
  EXPECT_EQ(port_.Read(kInterruptCause), kLinkStatusChange);
}

// MSI: one message for every cause; its mask bit holds it in the pending
// bit until the host clears the mask.
TEST_F(T312InterruptTest, MsiSendsTheCapabilitysMessageAndHonoursItsMask) {
  SetUpMsi();
  port_.Write(kInterruptMaskSet, kRxCause | kTxCause);
  Exchange();
  EXPECT_EQ(Message(0), 0x4321u);
  ClearMessage(0);
  function().ConfigWrite(kMsiCapability + kMsiMask, 4, 1);
  Exchange();
  EXPECT_EQ(Message(0), kNoMessage);
  EXPECT_EQ(function().ConfigRead(kMsiCapability + kMsiPending, 4), 1u);
  function().ConfigWrite(kMsiCapability + kMsiMask, 4, 0);
  EXPECT_EQ(Message(0), 0x4321u);
  EXPECT_EQ(function().ConfigRead(kMsiCapability + kMsiPending, 4), 0u);
}

TEST_F(T312InterruptTest, WithoutBusMasteringTheMessageIsRefused) {
  SetUpMsix();
  port_.Write(kInterruptMaskSet, 1u << 7);
  function().ConfigWrite(hwxsim::config::kCommand, 2, hwxsim::config::kCommandMemorySpace);
  port_.Write(kInterruptCauseSet, 1u << 7);
  EXPECT_EQ(Message(7), kNoMessage);
  const std::vector<hwxsim::Operation> refused = bench_.Log("dma-write");
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].address, MessageAddress(7));
}

TEST_F(T312InterruptTest, WithoutMsiOrMsixNoMessageGoes) {
  port_.Write(kInterruptMaskSet, kRxCause | kTxCause);
  Exchange();
  for (unsigned vector = 0; vector < 2; ++vector) EXPECT_EQ(Message(vector), kNoMessage);
  EXPECT_EQ(port_.Read(kInterruptCause), kRxCause | kTxCause);
}

}  // namespace
