// The 1G loopback tests' fixture: a simulated 1G port opened as a
// diagnostics node through the real module 0 for full initialisation, with
// its receive-side faults, the frames its queues send and the lines the
// tests print at hand.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "hwxsim/ports.h"
#include "hwxsim/tavitraffic.h"
#include "tavidiagtest.h"

namespace taviloopbacktest {

// A block of frames of 256 bytes to the port's own address, each verified;
// a run stops at a missing frame, ten of which are tolerated.
DIAX_TXRX_PARAMETERS Block(UINT64 frames);

// How often text holds line.
size_t Count(const std::string& text, const std::string& line);

class TaviLoopbackTest : public tavidiag::TaviDiagTest {
 protected:
  // Port 0 of a card of the device (and revision) initialised with the
  // flags (full initialisation by default); the lines of test progress and
  // failures are kept from now.
  void Open(UINT16 device, UINT8 revision = 0, UINT32 flags = tavidiag::kFull);
  hwxsim::FrameFaults& Faults(UINT32 card = 0);
  std::string Progress() { return Messages(DIAX_DEBUG_MASK_TEST); }
  std::string Failures() { return Messages(DIAX_DEBUG_MASK_TEST_FAILURE); }
  // Port 0's register writes at offset since the log was cleared.
  std::vector<UINT32> Writes(uint64_t offset);
  // The lengths of the frames port 0's transmit queues sent since the port
  // was opened.
  const std::vector<size_t>& SentLengths() const { return *sent_; }
  // The link ends without loopback and the adapter stopped.
  void ExpectLeftWithoutLoopback();

  DIAX_STOP_FLAG stop_ = 0;

 private:
  std::shared_ptr<std::vector<size_t>> sent_ = std::make_shared<std::vector<size_t>>();
};

}  // namespace taviloopbacktest
