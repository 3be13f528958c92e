// The streaming tests' fixture: the engine node in MAC loopback with rings
// sized for the test, its ring calls counted, and the stop flag raised by the
// node's periodic callback after a number of calls.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "enginetest.h"
#include "hwxsim/t312traffic.h"

namespace enginetest {

constexpr HWX_STATUS kStreamNoFrame = 0xC86B7014;
constexpr HWX_STATUS kStreamBadFrame = 0x486B701A;
constexpr HWX_STATUS kStreamNoLink = 0xC86A2008;

// What the adapter's transmit operations were asked, while counted.
struct RingCalls {
  std::vector<UINT32> loadCounts;                  // each ring load's count as asked
  UINT32 transmits = 0;                            // ring transmits
  HWX_STATUS transmitAnswer = HWX_STATUS_SUCCESS;  // not 0: every ring transmit answers it
  std::vector<std::vector<UINT8>> frames;          // frames sent one by one (queue ignored)
  std::vector<std::vector<UINT8>> blastFrames;     // frames loaded for blasting
};
extern RingCalls ringCalls;

class StreamNodeTest : public EngineNodeTest {
 protected:
  // Opens port 0 for traffic with the debug areas of mask, gives transmit
  // queue 0 a ring of transmitRing descriptors and receive queue 0 one of
  // receiveRing, and puts the port into MAC loopback.
  void StartLoopback(UINT32 transmitRing = 128, UINT32 receiveRing = 256);
  // Counts the adapter's ring loads and transmits (answering
  // ringCalls.transmitAnswer instead when it is set) and keeps the frames
  // sent one by one and loaded for blasting.
  void CountRingCalls();
  // Gives receive queue queue a ring of the family's default size.
  void AddReceiveQueue(UINT32 queue);
  // The node's periodic callback raises the stop flag at its nth call (every
  // millisecond of virtual time).
  void StopAtCallback(UINT32 nth);
  // The node's periodic callback raises the stop flag once sent frames were
  // counted (the link waits run the callback too).
  void StopWhenSent(UINT64 sent);
  // The platform's timer (every millisecond, firing inside the library's
  // waits) raises the stop flag once ready answers true; until the fixture
  // ends.
  void StopByTimerWhen(std::function<bool()> ready);

  // A block of 1,008-byte test frames with payload pattern 0, compared.
  DIAX_TXRX_PARAMETERS block_{};
  DIAX_STOP_FLAG stop_ = 0;

 private:
  struct Stopper {
    DIAX_STOP_FLAG* flag = nullptr;
    std::function<bool()> ready;
  };
  static void StopWhenReady(void* context);
  Stopper stopper_;
  Stopper timerStopper_;
  UINT32 calls_ = 0;
  UINT32 timer_ = 0;
  bool timing_ = false;

 protected:
  void TearDown() override;
};

}  // namespace enginetest
