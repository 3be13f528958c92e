// The 40G family's receive validators: the IPv4 checksum as the receive
// descriptor reports it, and the SCTP CRC by the descriptor's packet type
// and error bits, on their own and under the generic offload tests.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dalv/dalv_d.h"
#include "diaxengine.h"
#include "diaxfeature.h"
#include "diaxpacket_builder.h"
#include "featurestest.h"

namespace dalv_features {
namespace {

// The descriptor's status word: done and end of packet, the error bits of
// the IPv4 header and layer 4, and the packet type from bit 30.
constexpr UINT64 kDone = 0x3;
constexpr UINT64 kIpv4Error = UINT64{1} << 22;
constexpr UINT64 kLayer4Error = UINT64{1} << 23;
UINT64 StatusOf(UINT64 packetType, UINT64 bits = kDone) { return packetType << 30 | bits; }
constexpr UINT64 kIpv4Sctp = 24;
constexpr UINT64 kIpv6Sctp = 90;
constexpr UINT64 kIpv4Tcp = 26;

}  // namespace

class DalvValidatorTest : public DalvFeaturesTest {
 protected:
  // Ready for traffic on queue 0 in MAC loopback.
  void OpenLooped() {
    Open();
    HwxEnableDebugPrint(kFailureMask | kProgressMask);
    settings_ = MacLoopback();
    _DiaxStartAdapterForTest(node_, &parameters_, &settings_, TRUE);
    ASSERT_EQ(HwxSetCurrentTxQueue(handle_, 0), HWX_STATUS_SUCCESS);
    ASSERT_EQ(HwxSetCurrentRxQueue(handle_, 0), HWX_STATUS_SUCCESS);
  }
  // One IPv4 frame to the node (its header checksum spoilt when asked).
  void SendIpv4(bool spoilt) {
    parameters_.PacketSize = 128;
    parameters_.PacketFormat = 0xFFFFFFFFFF1F0001;
    UINT8 frame[DIAX_FRAME_BUFFER_BYTES] = {};
    const UINT16 length =
        _DiaxBuildPacket(node_, &parameters_, node_->MacAddress, 0, nullptr, frame);
    if (spoilt) ++frame[14 + 11];
    UINT32 flags = 1;
    ASSERT_EQ(_DiaxSendOnePacket(node_, &parameters_, 0, frame, length, &flags),
              HWX_STATUS_SUCCESS);
  }
  HWX_STATUS CheckIpv4(UINT8* good) {
    MarkMessages();
    return _DiaxDalvReceiveAndCheckIpv4Checksum(node_, &parameters_, nullptr, good);
  }

  HWX_LINK_SETTINGS settings_{};
  DIAX_TXRX_PARAMETERS parameters_{};
};

TEST_F(DalvValidatorTest, Ipv4ChecksumByTheDescriptorsErrorBits) {
  OpenLooped();
  for (const bool spoilt : {false, true}) {
    SCOPED_TRACE(spoilt);
    SendIpv4(spoilt);
    UINT8 good = 2;
    EXPECT_EQ(CheckIpv4(&good), HWX_STATUS_SUCCESS) << Messages(kFailureMask);
    EXPECT_EQ(good, spoilt ? FALSE : TRUE);
  }
  // Nothing waiting, and a frame to another address.
  UINT8 good = 2;
  EXPECT_EQ(CheckIpv4(&good), kNotReceived);
  hwxsim::Frame foreign;
  foreign.bytes.assign(64, 0x11);
  model().lan().InjectFrame(0, foreign);
  EXPECT_EQ(CheckIpv4(&good), kNotReceived);
  EXPECT_EQ(good, 2);
  EXPECT_EQ(_DiaxDalvReceiveAndCheckIpv4Checksum(nullptr, &parameters_, nullptr, &good), 1u);
}

TEST_F(DalvValidatorTest, SctpReceiveCheckByPacketTypeAndErrorBits) {
  OpenLooped();
  UINT8 frame[64] = {};
  const struct {
    const char* name;
    UINT64 status;
    UINT8 errorExpected;
    HWX_STATUS result;
    const char* line;
  } cases[] = {
      {"clean, none expected", StatusOf(kIpv4Sctp), FALSE, HWX_STATUS_SUCCESS,
       "TestPass 0: SCTP CRC error bit not set passed.\n"},
      {"IPv6, clean", StatusOf(kIpv6Sctp), FALSE, HWX_STATUS_SUCCESS,
       "TestPass 0: SCTP CRC error bit not set passed.\n"},
      {"error, none expected", StatusOf(kIpv4Sctp, kDone | kLayer4Error), FALSE, kFailedValidation,
       "TestPass 0: SCTP CRC error bit not set failed.\n"},
      {"error expected", StatusOf(kIpv4Sctp, kDone | kLayer4Error), TRUE, HWX_STATUS_SUCCESS,
       "TestPass1: SCTP CRC error bit set passed.\n"},
      {"error expected, clean", StatusOf(kIpv4Sctp), TRUE, kFailedValidation,
       "TestPass1: SCTP CRC error bit set failed.\n"},
      {"TCP", StatusOf(kIpv4Tcp), FALSE, kFailedValidation, "SCTP packet is not recognized.\n"},
      {"not the end of the packet", StatusOf(kIpv4Sctp, 0x1), FALSE, kFailedValidation,
       "SCTP packet is not recognized.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MarkMessages();
    EXPECT_EQ(_DiaxDalvCheckSctpInRxDesc(node_, 0, c.status, 0, frame, c.errorExpected), c.result);
    EXPECT_EQ(Messages(c.result == HWX_STATUS_SUCCESS ? kProgressMask : kFailureMask), c.line);
  }
}

// With the transmit offload on, the CRC the frame carries at byte 42 (most
// significant byte first) must be the expected one and no error reported.
TEST_F(DalvValidatorTest, SctpTransmitCheckComparesTheCarriedCrc) {
  OpenLooped();
  ASSERT_EQ(HwxSetOffloadMode(handle_, HWX_OFFLOAD_SCTP_TX_CHECKSUM), HWX_STATUS_SUCCESS);
  UINT8 frame[64] = {};
  const UINT8 crc[] = {0x12, 0x34, 0x56, 0x78};
  std::memcpy(frame + 42, crc, sizeof crc);
  const struct {
    const char* name;
    UINT32 expected;
    UINT64 status;
    HWX_STATUS result;
    const char* lines;  // under the failure mask, or the progress line
  } cases[] = {
      {"equal", 0x12345678, StatusOf(kIpv4Sctp), HWX_STATUS_SUCCESS,
       "\nSCTP Tx CRC offload passed.\n"},
      {"different", 0x12345679, StatusOf(kIpv4Sctp), kFailedValidation,
       "SCTP CRC offload failed.\nChecksum = 12345678.  Expected checksum = 12345679.\n"},
      {"equal with an error", 0x12345678, StatusOf(kIpv4Sctp, kDone | kIpv4Error),
       kFailedValidation,
       "SCTP CRC offload failed.\nChecksum = 12345678.  Expected checksum = 12345678.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MarkMessages();
    EXPECT_EQ(_DiaxDalvCheckSctpInRxDesc(node_, 0, c.status, c.expected, frame, FALSE), c.result);
    EXPECT_EQ(Messages(c.result == HWX_STATUS_SUCCESS ? kProgressMask : kFailureMask), c.lines);
  }
  HwxSetOffloadMode(handle_, 0);
}

// The generic offload tests with the family's validators: the receive
// checksum test's good and spoilt frames, the SCTP tests' CRCs (their
// descriptors are the family's 32-byte ones).
TEST_F(DalvValidatorTest, GenericOffloadTestsPassWithTheFamilysValidators) {
  OpenLooped();
  const struct {
    const char* name;
    HWX_STATUS(*run)
    (DIAX_ADAPTER_NODE*, DIAX_TXRX_PARAMETERS*, HWX_LINK_SETTINGS*, DIAX_STOP_FLAG*);
    UINT32 offloads;
    UINT64 packetFormat;
    const char* verdict;  // a line of the family's check
  } cases[] = {
      {"IPv4 receive checksum", _DiaxGenericTestRxChecksumOffload, HWX_OFFLOAD_IPV4_RX_CHECKSUM,
       0xFFFFFFFFFF1F0001, ""},
      {"SCTP receive CRC", _DiaxGenericTestSctpRxCrcOffload, HWX_OFFLOAD_SCTP_RX_CHECKSUM, 0,
       "TestPass1: SCTP CRC error bit set passed.\n"},
      {"SCTP transmit CRC", _DiaxGenericTestSctpTxCrcOffload, HWX_OFFLOAD_SCTP_TX_CHECKSUM, 0,
       "SCTP Tx CRC offload passed.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DIAX_TXRX_PARAMETERS parameters{};
    parameters.PacketSize = 128;
    parameters.PacketsToSend = 3;
    parameters.PacketFormat = c.packetFormat;
    parameters.EnableOffloads = c.offloads;
    parameters.AcceptBroadcastPackets = TRUE;
    DIAX_STOP_FLAG stop = 0;
    MarkMessages();
    EXPECT_EQ(c.run(node_, &parameters, &settings_, &stop), HWX_STATUS_SUCCESS)
        << Messages(kFailureMask);
    EXPECT_NE(Messages(kProgressMask).find(c.verdict), std::string::npos);
  }
}

}  // namespace dalv_features
