// The feature tests' fixture: port 0 of the simulated T312 opened for
// traffic with the test-progress and failure lines at hand, the card's
// receive checks switched on (the family leaves them as the reset has them)
// and stand-ins for the family slots the generic bodies call back.
#pragma once

#include <string>
#include <vector>

#include "diax/diaxcodes.h"
#include "diaxfeature.h"
#include "enginetest.h"

namespace featuretest {

// Debug areas a feature test writes to.
constexpr UINT32 kFeatureMasks = DIAX_FEATURE_PROGRESS | DIAX_FEATURE_FAILURE | DIAX_FEATURE_ERROR;

constexpr HWX_STATUS kMissing = DIAX_EXPECTED_PACKET_NOT_RECEIVED;
constexpr HWX_STATUS kFailedValidation = DIAX_PACKET_FAILED_VALIDATION;
constexpr HWX_STATUS kConfiguration = DIAX_HW_CONFIGURATION_FAILURE;

// A block for a test of packetsToSend frames of the packet type with
// payload pattern 1, the adapter kept as it is (no reset) so that the
// receive checks set up here stay.
DIAX_TXRX_PARAMETERS FeatureBlock(UINT8 packetType, UINT64 packetsToSend = 10);

// A frame the port received, as the family's receive handed it over.
struct ReceivedFrame {
  UINT32 Queue;
  std::vector<UINT8> Bytes;
};

class FeatureTest : public enginetest::EngineNodeTest {
 protected:
  void SetUp() override;

 public:
  // Port 0's register set on the card's side.
  void PokeRegister(uint64_t offset, UINT32 value) { Poke(offset, value); }

 protected:
  HWX_ADAPTER_HANDLE handle() { return node_->AdapterHandle; }
  // The card's IPv4 and layer-4 receive checks (0x5000 bits 8 and 9).
  void CheckReceivedChecksums(bool ipv4, bool layer4);
  // Every debug line of the feature masks, in order.
  std::string Lines() { return DriverLog(); }
  // Keeps, from now on, every frame the family's receive on a queue hands
  // over.
  void RecordReceivedFrames();
  static const std::vector<ReceivedFrame>& ReceivedFrames();
};

// Slot 10 as the family fills it: receives our frame on the current queue;
// *checksumGood is 1 unless the hardware reported an IPv4 checksum error.
HWX_STATUS ReceiveAndCheckIpv4Checksum(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                       DIAX_STOP_FLAG* stopFlag, UINT8* checksumGood);
// Slot 13 as the family fills it: with an expected CRC, the frame's CRC
// (most significant byte first, at SCTP offset 8) must equal it and the
// descriptor show no layer-4 error; without, the error must be set in pass
// 1 and clear in pass 0. 0 or 0x486B701A.
HWX_STATUS ValidateSctp(DIAX_ADAPTER_NODE* node, UINT64 low, UINT64 high, UINT32 expected,
                        UINT8* frame, UINT8 pass);

}  // namespace featuretest
