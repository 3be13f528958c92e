// The 1G family's rings, data path and statistics on simulated 1G cards,
// through the real module 0: each card at its own bus (0000:<bus>:00), the
// kernel support driver installed and the library started in kernel-driver
// mode; ports opened for full initialisation or for the update tool's
// access only.
#pragma once

#include <gtest/gtest.h>

#include <span>
#include <vector>

#include "hwxsim/tavitraffic.h"
#include "module0/tavi_i.h"
#include "tavicardtest.h"
#include "txpool_i.h"
#include "taviids.h"

namespace tavidatapathtest {

// Device IDs of the generations the tests use, with their MAC types.
using namespace taviids;
using tavicardtest::kFullInit;
using tavicardtest::kToolFlags;

// A frame of bytes bytes to a unicast address, its payload different for
// every byte and seed.
std::vector<UINT8> MakeFrame(size_t bytes, UINT32 seed);

// Sends the frame on queue 0 of sender, confirmed within half a second; the
// test fails when that fails.
void Send(HWX_ADAPTER_HANDLE sender, std::vector<UINT8> frame);

class TaviDataPathTest : public tavicardtest::TaviCardTest {
 protected:
  // A card at bus 3, the library started and its port opened with the flags
  // (and, for full initialisation, started: rings allocated and set up).
  HWX_ADAPTER_HANDLE Build(UINT16 device, UINT32 flags = kFullInit);
  // A port of the card at bus (started for full initialisation); the test
  // fails when that fails.
  HWX_ADAPTER_HANDLE Open(UINT32 bus, UINT32 flags = kFullInit, UINT32 port = 0) {
    return OpenPort(bus, flags, port);
  }
  // Both units on, queue 0 of each way current; with loopback the MAC
  // loops frames back (RCTL bits 7:6 = 01).
  void StartTraffic(HWX_ADAPTER_HANDLE handle, bool loopback);

  static HWX_GORV_INTERFACE& tavi(HWX_ADAPTER_HANDLE handle) { return *_HwxTaviInterface(handle); }
  static GORV_TX_CONTROL_STRUCT& tx(HWX_ADAPTER_HANDLE handle, UINT32 queue) {
    return tavi(handle).TxControl[queue];
  }
  static GORV_RX_CONTROL_STRUCT& rx(HWX_ADAPTER_HANDLE handle, UINT32 queue) {
    return tavi(handle).RxControl[queue];
  }
  // Descriptor index of a ring as the card sees it, read and written.
  static HWX_GENERIC_DESCRIPTOR& Descriptor(void* ring, UINT32 index) {
    return static_cast<HWX_GENERIC_DESCRIPTOR*>(ring)[index];
  }
};

}  // namespace tavidatapathtest
