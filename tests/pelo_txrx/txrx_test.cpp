// Module 1's rings on the simulated 10/100 controller, frames carried back
// by MAC loopback: free counts and reclaim, the oversize transmit refused
// whole, confirmation, receive into short buffers, a frame not filled,
// preloaded bursts, the receive unit's start and its restart after running
// out of RFDs, and a long run of frames through both rings.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "hwx/hwxtxrx.h"
#include "module1/pelo_regs.h"
#include "module1/pelo_scb.h"
#include "module1/pelo_txrx.h"
#include "pelotest.h"

namespace pelo_txrx_test {

using hwxsim::FastEthernetConfig;

constexpr UINT32 kFlags = HWX_INIT_FLAG_TXRX | HWX_INIT_FLAG_EEPROM;
constexpr HWX_OS_INIT_OPTIONS kWithDriver = {0, 0, 0};
constexpr UINT32 kRfds = 256;

class PeloTxRxTest : public pelotest::PeloTest {
 protected:
  void SetUp() override {
    Build(FastEthernetConfig{.eepromImage = {0x1100, 0x3322, 0x5544}}, kWithDriver);
    handle_ = Open(0, kFlags);
    ASSERT_NE(handle_, nullptr);
  }
  // Started, in MAC loopback, the receive unit running.
  void StartLooped() {
    ASSERT_EQ(HwxStartAdapter(handle_), HWX_STATUS_SUCCESS);
    std::array<UINT8, 32> bytes{};
    UINT32 size = 32;
    ASSERT_EQ(HwxGetConfigurationByteMap(handle_, bytes.data(), &size), HWX_STATUS_SUCCESS);
    _HwxPeloSetConfigureField(bytes.data(), PeloCfg::Loopback, 1);
    ASSERT_EQ(HwxSetConfigurationByteMap(handle_, bytes.data(), &size), HWX_STATUS_SUCCESS);
    ASSERT_EQ(HwxSetReceiveUnit(handle_, TRUE), HWX_STATUS_SUCCESS);
  }
  // A frame of length bytes numbered by its first two.
  static std::vector<UINT8> Frame(UINT32 number, UINT32 length = 64) {
    std::vector<UINT8> frame(length, static_cast<UINT8>(number * 7));
    frame[0] = static_cast<UINT8>(number);
    frame[1] = static_cast<UINT8>(number >> 8);
    return frame;
  }
  HWX_STATUS Send(const std::vector<UINT8>& frame) {
    return HwxTransmitDataOnQueue(handle_, 0, const_cast<UINT8*>(frame.data()),
                                  static_cast<UINT32>(frame.size()), nullptr);
  }
  // The next frame's number, or -1 with the receive status.
  int ReceiveNumber(HWX_STATUS expected = HWX_STATUS_SUCCESS) {
    std::array<UINT8, 2048> buffer{};
    UINT32 length = buffer.size();
    EXPECT_EQ(HwxReceiveDataOnQueue(handle_, 0, buffer.data(), &length, nullptr), expected);
    return buffer[0] | buffer[1] << 8;
  }
  UINT32 FreeBlocks() {
    UINT32 free = 0;
    EXPECT_EQ(HwxGetTransmitResourceCountOnQueue(handle_, 0, &free), HWX_STATUS_SUCCESS);
    return free;
  }
  UINT32 Pending() {
    UINT32 count = 0;
    EXPECT_EQ(HwxGetReceiveResourceCountOnQueue(handle_, 0, &count), HWX_STATUS_SUCCESS);
    return count;
  }

  HWX_ADAPTER_HANDLE handle_ = nullptr;
};

TEST_F(PeloTxRxTest, RebuiltRingsAndTheirInspection) {
  _HwxPeloSetupTransmitStructures(handle_);
  EXPECT_EQ(FreeBlocks(), 63u);
  UINT32 count = 0;
  EXPECT_EQ(HwxGetTxResourceAllocationAmount(handle_, &count), HWX_STATUS_SUCCESS);
  EXPECT_EQ(count, 64u);
  EXPECT_EQ(HwxGetRxResourceAllocationAmount(handle_, &count), HWX_STATUS_SUCCESS);
  EXPECT_EQ(count, kRfds);
  PELO_RX head{};
  EXPECT_EQ(HwxGetRxControlStructure(handle_, &head), HWX_STATUS_SUCCESS);
  EXPECT_EQ(head.KernelPhysical, pelo(handle_).RuControlQueueHead->KernelPhysical);
  EXPECT_EQ(HwxGetTxControlStructure(handle_, nullptr), HWX_STATUS_INVALID_PARAMETER);

  ASSERT_EQ(HwxFreeReceiveResources(handle_), HWX_STATUS_SUCCESS);
  EXPECT_EQ(HwxGetRxResourceAllocationAmount(handle_, &count), HWX_STATUS_RESOURCE_UNAVAILABLE);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(HwxGetRxControlStructure(handle_, &head), HWX_STATUS_ADAPTER_START_REQUIRED);
}

// The free count reads the blocks whole into a work copy of its own: without
// one it answers the allocation failure.
TEST_F(PeloTxRxTest, TheFreeCountNeedsItsWorkCopy) {
  _HwxPeloSetupTransmitStructures(handle_);
  machine_.RefuseAllocations(sizeof(PELO_COMMAND_BLOCK));
  UINT32 count = 7;
  EXPECT_EQ(HwxGetTransmitResourceCountOnQueue(handle_, 0, &count),
            HWX_STATUS_RESOURCE_ALLOCATION_FAILED);
  machine_.RefuseAllocations(0);
  EXPECT_EQ(HwxGetTransmitResourceCountOnQueue(handle_, 0, &count), HWX_STATUS_SUCCESS);
  EXPECT_EQ(count, 63u);
}

// The blocks are the controller's little-endian records; on this
// little-endian host the conversions leave every byte as it is.
TEST_F(PeloTxRxTest, TheByteOrderConversionsKeepALittleEndianHostsRecords) {
  PELO_RFD rfd{};
  rfd.Header = {0x8001, 0x4002, 0x12345678};
  rfd.RbdAddress = 0xFFFFFFFF;
  rfd.ActualSize = 0xC040;
  rfd.Size = 2048;
  const PELO_RFD before = rfd;
  _HwxPeloCpuToLittleEndianRfd(&rfd);
  EXPECT_EQ(std::memcmp(&rfd, &before, sizeof rfd), 0);
  _HwxPeloCpuToLittleEndianCommandBlockHeader(&rfd.Header);
  EXPECT_EQ(std::memcmp(&rfd, &before, sizeof rfd), 0);
  PELO_TRANSMIT_CB tcb{};
  tcb.TbdArray = 0xFFFFFFFF;
  tcb.TcbByteCount = 0x8040;
  tcb.Threshold = 8;
  const PELO_TRANSMIT_CB tcbBefore = tcb;
  _HwxPeloCpuToLittleEndianTcb(&tcb);
  EXPECT_EQ(std::memcmp(&tcb, &tcbBefore, sizeof tcb), 0);
}

TEST_F(PeloTxRxTest, AnOversizeFrameIsRefusedWholeAndConfirmWaits) {
  StartLooped();
  const UINT32 free = FreeBlocks();
  EXPECT_EQ(Send(Frame(1, 1600)), HWX_STATUS_PACKET_TOO_LARGE);
  EXPECT_TRUE(model().transmitted().empty()) << "nothing sent";
  EXPECT_EQ(FreeBlocks(), free) << "nothing appended";
  EXPECT_EQ(Send(Frame(2, 1518)), HWX_STATUS_SUCCESS);
  EXPECT_EQ(model().transmitted().back().size(), 1518u);

  std::vector<UINT8> frame = Frame(3);
  EXPECT_EQ(_HwxPeloTransmitDataOnQueueAndConfirm(handle_, 0, frame.data(), 64, 0, nullptr),
            HWX_STATUS_TRANSMIT_TIMEOUT);
  EXPECT_EQ(HwxTransmitDataOnQueueAndConfirm(handle_, 0, frame.data(), 64, 10, nullptr),
            HWX_STATUS_SUCCESS);
  model().SetCuStall(true);
  EXPECT_EQ(_HwxPeloTransmitDataOnQueueAndConfirm(handle_, 0, frame.data(), 64, 10, nullptr),
            HWX_STATUS_TRANSMIT_TIMEOUT) << "a block that never completes";
}

TEST_F(PeloTxRxTest, ReceiveCutsToTheBufferAndCountsBadFrames) {
  StartLooped();
  ASSERT_EQ(Send(Frame(1, 100)), HWX_STATUS_SUCCESS);
  ASSERT_EQ(Send(Frame(2, 100)), HWX_STATUS_SUCCESS);
  std::array<UINT8, 100> buffer{};
  UINT32 length = 60;
  UINT32 endOfFrame = 0;
  EXPECT_EQ(HwxReceiveDataOnQueue(handle_, 0, buffer.data(), &length, &endOfFrame),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(length, 60u);
  EXPECT_EQ(endOfFrame, 1u);
  EXPECT_EQ(buffer[0], 1);
  EXPECT_EQ(buffer[60], 0) << "cut at 60";
  buffer.fill(0);
  length = 0;
  EXPECT_EQ(HwxReceiveDataOnQueue(handle_, 0, buffer.data(), &length, nullptr), HWX_STATUS_SUCCESS);
  EXPECT_EQ(buffer[0], 0) << "nothing copied";
  EXPECT_EQ(pelo(handle_).Statistics[22], 200u);

  // A completed RFD without the filled bit is a hardware failure, but it is
  // consumed and counted.
  ASSERT_EQ(Send(Frame(3, 50)), HWX_STATUS_SUCCESS);
  PELO_RFD* rfd = pelo(handle_).RxToProcess->KernelVirtual;
  rfd->ActualSize &= static_cast<UINT16>(~PELO_RFD_FILLED);
  EXPECT_EQ(ReceiveNumber(HWX_STATUS_HARDWARE_FAILURE), 3);
  EXPECT_EQ(pelo(handle_).Statistics[22], 250u);
  ReceiveNumber(HWX_STATUS_NO_RECEIVE_PENDING);
}

TEST_F(PeloTxRxTest, TheReceiveUnitStartsOnce) {
  ASSERT_EQ(HwxStartAdapter(handle_), HWX_STATUS_SUCCESS);
  ASSERT_EQ(HwxSetReceiveUnit(handle_, TRUE), HWX_STATUS_SUCCESS);
  // Aborted behind the adapter's back: a second enable issues no start.
  ASSERT_EQ(_HwxPeloCsrIssueCommand(handle_, PELO_RU_ABORT, 0), HWX_STATUS_SUCCESS);
  EXPECT_EQ(HwxSetReceiveUnit(handle_, TRUE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(_HwxPeloGetReceiveUnitStatus(handle_), 0);
  EXPECT_EQ(HwxSetReceiveUnit(handle_, FALSE), HWX_STATUS_SUCCESS);
  EXPECT_FALSE(pelo(handle_).ReceiveUnitStarted);

  model().SetRuNeverReady(true);
  EXPECT_EQ(HwxSetReceiveUnit(handle_, TRUE), HWX_STATUS_ADAPTER_START_REQUIRED);
  EXPECT_FALSE(pelo(handle_).ReceiveUnitStarted);
}

TEST_F(PeloTxRxTest, LoadedPacketsTakeTheBufferInTurn) {
  StartLooped();
  std::array<UINT8, 256> buffer{};
  for (UINT32 packet = 0; packet < 4; ++packet) buffer[packet * 64] = static_cast<UINT8>(packet + 1);
  UINT32 count = 10;
  ASSERT_EQ(HwxLoadPackets(handle_, 0, buffer.data(), buffer.size(), 64, &count),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(count, 10u);
  const PELO_CB* cb = pelo(handle_).CbToSend;
  for (UINT32 packet = 0; packet < count; ++packet, cb = cb->Next) {
    EXPECT_EQ(cb->LoadedPacketSize, 64u);
    EXPECT_EQ(cb->LoadedPacket[0], packet % 4 + 1) << packet;
  }
  ASSERT_EQ(HwxTransmitPackets(handle_, 0, nullptr, 0, 0, &count), HWX_STATUS_SUCCESS);
  ASSERT_EQ(model().transmitted().size(), 10u);
  EXPECT_EQ(model().transmitted()[9][0], 2);
}

TEST_F(PeloTxRxTest, AFullRingIsCountedOnceAroundAndRestartsInOrder) {
  StartLooped();
  for (UINT32 frame = 0; frame < kRfds; ++frame) ASSERT_EQ(Send(Frame(frame)), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Pending(), kRfds);
  EXPECT_EQ(_HwxPeloGetReceiveUnitStatus(handle_), PELO_RU_NO_RESOURCES);
  EXPECT_EQ(Send(Frame(999)), HWX_STATUS_SUCCESS);
  EXPECT_EQ(model().statistics()[12], 1u) << "no RFD for it";

  // Each frame taken restarts the unit behind the one taken.
  for (UINT32 frame = 0; frame < 10; ++frame) {
    EXPECT_EQ(ReceiveNumber(), static_cast<int>(frame));
    ASSERT_EQ(Send(Frame(kRfds + frame)), HWX_STATUS_SUCCESS);
  }
  for (UINT32 frame = 10; frame < kRfds + 10; ++frame)
    ASSERT_EQ(ReceiveNumber(), static_cast<int>(frame));
}

TEST_F(PeloTxRxTest, TenThousandFramesPassBothRings) {
  StartLooped();
  constexpr UINT32 kFrames = 10'000;
  UINT32 received = 0;
  for (UINT32 frame = 0; frame < kFrames; ++frame) {
    ASSERT_EQ(Send(Frame(frame)), HWX_STATUS_SUCCESS) << frame;
    if (frame % 3 != 2) continue;
    while (received <= frame) ASSERT_EQ(ReceiveNumber(), static_cast<int>(received++ & 0xFFFF));
  }
  while (received < kFrames) ASSERT_EQ(ReceiveNumber(), static_cast<int>(received++ & 0xFFFF));
  EXPECT_EQ(pelo(handle_).Statistics[22], UINT64{kFrames} * 64);
  EXPECT_EQ(FreeBlocks(), 62u) << "the newest block stays with the suspended unit";
  EXPECT_EQ(pelo(handle_).Statistics[21], UINT64{kFrames - 1} * 64);
}

// A card that has left the bus: a command the SCB never takes and the wait
// for an idle command unit end at once, and the release frees every ring,
// buffer and the statistics area.
TEST_F(PeloTxRxTest, ACardThatVanishedEndsEveryPollAtOnceAndItsReleaseFreesEverything) {
  StartLooped();
  model().SetVanished(0, true);
  const uint64_t start = machine_.clock().Now();
  EXPECT_EQ(_HwxPeloCsrIssueCommand(handle_, PELO_CU_RESUME, 0), HWX_STATUS_TIMEOUT);
  _HwxPeloEnableTildane(handle_);
  EXPECT_LT(machine_.clock().Now() - start, 20'000u) << "nanoseconds";
  ASSERT_EQ(HwxReleaseAdapter(handle_), HWX_STATUS_SUCCESS);
  handle_ = nullptr;
  EXPECT_EQ(machine_.kernelDriver().blocks(), 0u);
}

}  // namespace pelo_txrx_test
