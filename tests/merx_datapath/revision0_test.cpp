// The first generation's revision 0 on the simulated card: a port whose
// descriptor engines read and write descriptors in ones' complement, its
// adapter typed as the first generation at revision 0. Its ring operations keep
// descriptors complemented in memory and true in host copies.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "datapathtest.h"
#include "hwxsim/t312traffic.h"
#include "module3/merx_regs.h"
#include "module3/merx_txrx_T311_rev0.h"
#include "module3/merx_txrx_path.h"
#include "module3/module3.h"

namespace datapathtest {
namespace {

namespace t312 = hwxsim::t312;

// Fixture for a port whose descriptors are held in ones' complement. StartRevision0 has to run
// first, since StartLoopback and the tests use the handle_ it opens.
class Revision0Test : public DataPathTest {
 protected:
  // The card's port 0 with complemented descriptors, opened and then typed
  // as the first generation at revision 0 (the simulated card has no
  // personality of that generation yet), its dispatch table filled again.
  void StartRevision0(bool mapping = true) {
    hwxsim::T312Config config = CardConfig();
    config.descriptorRings = {{{.complemented = true}, {.complemented = true}}};
    Build(config, mapping);
    handle_ = Open(0);
    ASSERT_NE(handle_, nullptr);
    // Type and revision are overwritten after opening, because opening identifies the simulated
    // card as it is. The dispatch table was filled for that type, so it has to be filled again or
    // the ordinary ring operations would stay in place.
    handle_->HwxMacType = HWX_MAC_TYPE_MERX_T311;
    handle_->VendorInfo.Revision = 0;
    _HwxMerxInitAdapterFunctions(handle_, handle_->InitFlags);
  }
  // MAC loopback with rings on queue 0; the first generation has no transmit
  // DMA switch of its own, so the card's is set by hand.
  void StartLoopback(HWX_DESCRIPTOR_TYPE format) {
    SetMacLoopback(handle_);
    ASSERT_EQ(HwxSetTxDescriptorType(handle_, format), HWX_STATUS_SUCCESS);
    ASSERT_EQ(HwxSetRxDescriptorType(handle_, format), HWX_STATUS_SUCCESS);
    StartTraffic(handle_);
    // Written last, when StartTraffic has already programmed the rings the engine will read.
    SetRegister(handle_, t312::kDmaTxControl, t312::kTxEnable);
  }

  HWX_ADAPTER_HANDLE handle_ = nullptr;
};

TEST_F(Revision0Test, ItsOwnRingOperationsAreInstalled) {
  StartRevision0();
  const HWX_NDI_FUNCTION_TABLE& table = handle_->NdiFunctions;
  // Only the operations that touch descriptors are replaced. The plain data send stays the
  // ordinary function and reaches the replaced one through this table.
  EXPECT_EQ(table.HwxFuncTransmitDataAndDescriptorOnQueue,
            _HwxMerxT311Rev0TransmitDataAndDescriptorOnQueue);
  EXPECT_EQ(table.HwxFuncReceiveDataAndDescriptorOnQueue,
            _HwxMerxT311Rev0ReceiveDataAndDescriptorOnQueue);
  EXPECT_EQ(table.HwxFuncTransmitDataOnQueue, _HwxMerxTransmitDataOnQueue)
      << "the ordinary data send posts through the table";
}

TEST_F(Revision0Test, DescriptorsAreComplementedInMemoryOnly) {
  StartRevision0();
  HWX_GENERIC_DESCRIPTOR ring[1] = {};
  HWX_GENERIC_DESCRIPTOR d{};
  d.LowPart.QuadPart = 0x1000;
  // The host copy d keeps its true value while the ring gets the inverse: 0x1000 becomes
  // 0xFFFFFFFFFFFFEFFF, and the empty upper half becomes all ones.
  _HwxMerxWriteDescriptor(ring, 0, d, MERX_DESC_ACCESS_QUADWORDS, MERX_REV0_PATH);
  EXPECT_EQ(ring[0].LowPart.QuadPart, 0xFFFFFFFFFFFFEFFFull);
  EXPECT_EQ(ring[0].HighPart.QuadPart, 0xFFFFFFFFFFFFFFFFull);

  // The top byte of the low half decides for the whole descriptor. If it is 0xFF both halves are
  // inverted, so 0xFFFFFFFAFFFFFFC3 reads as 0x000000050000003C. If it is 0 the descriptor is
  // taken as it stands, which keeps one already in true form from being inverted twice.
  const struct {
    const char* name;
    UINT64 low;
    UINT64 high;
    UINT64 trueLow;
    UINT64 trueHigh;
  } cases[] = {
      {"byte 7 0xFF: complemented back", 0xFFFFFFFFFFFFEFFF, 0xFFFFFFFAFFFFFFC3, 0x1000,
       0x000000050000003C},
      {"byte 7 0: already true", 0x0000000000002000, 0x0000000300000040, 0x2000,
       0x0000000300000040},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HWX_GENERIC_DESCRIPTOR stored{};
    stored.LowPart.QuadPart = c.low;
    stored.HighPart.QuadPart = c.high;
    const HWX_GENERIC_DESCRIPTOR seen = _HwxMerxTrueDescriptor(stored, MERX_REV0_PATH);
    EXPECT_EQ(seen.LowPart.QuadPart, c.trueLow);
    EXPECT_EQ(seen.HighPart.QuadPart, c.trueHigh);
    EXPECT_EQ(_HwxMerxTrueDescriptor(stored, MERX_ORDINARY_PATH).LowPart.QuadPart, c.low)
        << "the ordinary path takes memory as it is";
  }
}

TEST_F(Revision0Test, AProgrammedReceiveRingIsComplemented) {
  StartRevision0();
  // Selecting the queue allocates and programs its ring, so the descriptors can be checked without
  // starting traffic.
  ASSERT_EQ(HwxSetCurrentRxQueue(handle_, 0), HWX_STATUS_SUCCESS);
  const MERX_RX_CONTROL_STRUCT& ring = rx(handle_, 0);
  for (UINT32 i = 0; i < ring.RxDescCount; ++i) {
    UINT64 halves[2];
    std::memcpy(halves, Dma(ring.RxDescPhysical + 16 * UINT64{i}, 16).data(), 16);
    EXPECT_EQ(halves[0], ~ring.RxBuffersPhysical[i]) << i;
    // The upper half is zero in true form, so memory holds all ones.
    EXPECT_EQ(halves[1], ~UINT64{0}) << i;
  }
  EXPECT_EQ(Register(handle_, MERX_RDT(0)), 63u);
}

TEST_F(Revision0Test, ThePostedDescriptorStaysComplementedForTheCaller) {
  StartRevision0();
  StartLoopback(HWX_DESC_LEGACY);
  // Without the stall the card could write the descriptor back before it is read, and the
  // comparison with the posted value would fail.
  model().StallDma(0, t312::kForever);
  std::vector<UINT8> frame = MakeFrame(100, 1);
  HWX_GENERIC_DESCRIPTOR d{};
  d.HighPart.LowDword = 0x0B000000;
  ASSERT_EQ(HwxTransmitDataAndDescriptorOnQueue(handle_, 0, frame.data(), 100, nullptr, &d),
            HWX_STATUS_SUCCESS);
  const MERX_TX_CONTROL_STRUCT& ring = tx(handle_, 0);
  const UINT64 buffer = handle_->TxControl.Buffers[ring.BufferIndex[0]].PhysicalAddress;
  EXPECT_EQ(d.LowPart.QuadPart, ~buffer);
  // The length 100 (0x64) is merged into the command given, 0x0B000000, and the sum is then
  // inverted. The caller's descriptor is left in that form, so a caller who wants the values must
  // invert it first.
  EXPECT_EQ(d.HighPart.LowDword, ~UINT32{0x0B000064});
  EXPECT_EQ(RingDword(ring.TxDescPhysical, 0, 2), ~UINT32{0x0B000064}) << "as written";
  // The confirmation of a frame that does not leave times out.
  EXPECT_EQ(HwxTransmitDataOnQueueAndConfirm(handle_, 0, frame.data(), 100, 0, nullptr),
            HWX_STATUS_TRANSMIT_TIMEOUT);
  // Called directly, a time-out of 0 fails at once, as on the ordinary path. Descriptor 0 is the
  // first post, which the stall still holds back.
  EXPECT_EQ(_HwxMerxT311Rev0ConfirmTransmit(handle_, &tx(handle_, 0), 0, 0),
            HWX_STATUS_TRANSMIT_TIMEOUT);
}

struct Revision0TrafficCase {
  const char* name;
  HWX_DESCRIPTOR_TYPE format;
  bool mapping;
};

// Runs the same traffic for each format, and for legacy once more with the mapping argument off.
class Revision0TrafficTest : public Revision0Test,
                             public ::testing::WithParamInterface<Revision0TrafficCase> {};

TEST_P(Revision0TrafficTest, FramesComeBackInMacLoopback) {
  StartRevision0(GetParam().mapping);
  StartLoopback(GetParam().format);
  // Lengths run from 60 to 60 + 45 * 199 = 9015 bytes, and 200 frames take the transmit ring of 32
  // around six times. HasFailure ends the loop early, since an ASSERT inside SendAndReceive cannot
  // leave this function.
  for (UINT32 i = 0; i < 200 && !HasFailure(); ++i) {
    SCOPED_TRACE(i);
    const HWX_GENERIC_DESCRIPTOR seen = SendAndReceive(handle_, handle_, MakeFrame(60 + 45 * i, i));
    // The top byte of the address half tells the forms apart: 0 is true, 0xFF would mean the
    // descriptor came out still inverted.
    EXPECT_EQ(seen.LowPart.HighDword >> 24, 0u) << "the caller gets the true form";
  }
  std::vector<UINT8> received(300);
  // A batch goes the same way.
  std::vector<UINT8> frame = MakeFrame(300, 7);
  UINT32 count = 6;
  // One packet of 300 bytes is given and six are asked for, so the same data is sent six times.
  ASSERT_EQ(HwxTransmitPackets(handle_, 0, frame.data(), 300, 300, &count), HWX_STATUS_SUCCESS);
  EXPECT_EQ(count, 6u);
  Wait(1);
  for (UINT32 i = 0; i < 6; ++i) {
    UINT32 length = static_cast<UINT32>(received.size());
    ASSERT_EQ(HwxReceiveDataOnQueue(handle_, 0, received.data(), &length, nullptr),
              HWX_STATUS_SUCCESS)
        << i;
    EXPECT_EQ(length, 300u);
  }
}

constexpr Revision0TrafficCase kRevision0Cases[] = {
    {"Legacy", HWX_DESC_LEGACY, true},
    {"Advanced", HWX_DESC_ADVANCED, true},
    {"LegacyThroughTheDriver", HWX_DESC_LEGACY, false},
};
// The names become part of the test names, so they must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Formats, Revision0TrafficTest, ::testing::ValuesIn(kRevision0Cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Turning the classification on clears 0x300 in the filter control (0x702 becomes 0x402), swaps
// bit 1 for bit 0 in MERX_VMD_CTL and sets 0x20 in MERX_RXDMACTL. Turning it off undoes the last
// two but does not bring the filter bits back, as the final check pins.
TEST_F(Revision0Test, MacAddressClassification) {
  StartRevision0();
  SetRegister(handle_, MERX_FCTRL, 0x702);
  SetRegister(handle_, MERX_VMD_CTL, 0x2);
  ASSERT_EQ(HwxSetHwMacAddressPacketClassification(handle_, TRUE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Register(handle_, MERX_FCTRL), 0x402u);
  EXPECT_EQ(Register(handle_, MERX_VMD_CTL), 0x1u);
  EXPECT_EQ(Register(handle_, MERX_RXDMACTL) & 0x20, 0x20u);
  ASSERT_EQ(HwxSetHwMacAddressPacketClassification(handle_, FALSE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Register(handle_, MERX_VMD_CTL), 0x0u);
  EXPECT_EQ(Register(handle_, MERX_RXDMACTL) & 0x20, 0u);
  EXPECT_EQ(Register(handle_, MERX_FCTRL), 0x402u);
}

}  // namespace
}  // namespace datapathtest
