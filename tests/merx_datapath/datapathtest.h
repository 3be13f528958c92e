// The 10G family's rings and data paths on the simulated card, through the
// real module 3: a machine with the card "nic0" at 0000:03:00 (an SFP+ module
// in each cage), the kernel support driver installed and the library started
// in kernel-driver mode, with user-space mapping or with everything through
// the driver; ports opened for full initialisation (0x80000000).
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "hwx/hwx.h"
#include "hwxsim/kerneldriver.h"
#include "hwxsim/t312.h"
#include "module3/merx_i.h"
#include "platformtest.h"
#include "txpool_i.h"

namespace datapathtest {

constexpr UINT32 kFullInit = 0x80000000;
// The wait the tests give a frame to be sent or received.
constexpr UINT32 kTimeout = 500;

// A frame of bytes bytes: a unicast destination, a source and EtherType, and
// a payload that differs from byte to byte and from frame to frame.
std::vector<UINT8> MakeFrame(size_t bytes, UINT32 seed);

// The card's configuration for these tests: a module in each cage.
hwxsim::T312Config CardConfig();
// A 10GBASE-SR module of a supported maker; with oneGigabit it also runs
// 1000BASE-SX (the port then tries 10 Gb/s, then 1 Gb/s).
hwxsim::SfpModuleConfig SrModule(bool oneGigabit = false);

class DataPathTest : public platformtest::PlatformTest {
 protected:
  ~DataPathTest() override;

  // Adds the card (and, with a second configuration, "nic1" at 0000:04:00),
  // installs the driver and starts the library; without mapping, every
  // mapping, register access and DMA copy goes through the driver.
  void Build(const hwxsim::T312Config& config = CardConfig(), bool mapping = true,
             const hwxsim::T312Config* second = nullptr);
  // The virtual time in nanoseconds.
  UINT64 Now() { return machine_.clock().Now(); }
  // A port of card 0 (bus 3) or card 1 (bus 4), initialised with the flags
  // (full initialisation unless said otherwise); the test fails when
  // initialisation does.
  HWX_ADAPTER_HANDLE Open(UINT32 port, UINT32 card = 0, UINT32 flags = kFullInit);

  // What the family's start does for traffic: receive queue 0 and transmit
  // queue 0 selected (their rings allocated and programmed), the transmit
  // defaults, both units on. The counting methods are set first, so that
  // the transmit ring is programmed for head write-back when asked.
  void StartTraffic(HWX_ADAPTER_HANDLE handle,
                    HWX_RESOURCE_METHOD transmit = HWX_RESOURCE_WRITEBACK,
                    HWX_RESOURCE_METHOD receive = HWX_RESOURCE_WRITEBACK);
  // MAC loopback by register writes, the link forced up.
  void SetMacLoopback(HWX_ADAPTER_HANDLE handle);
  // Sends the frame on transmit queue 0 of sender, confirmed, and receives it
  // on receive queue 0 of receiver: the only frame there, byte for byte, as
  // a whole packet without errors. The receive descriptor, in its true form.
  HWX_GENERIC_DESCRIPTOR SendAndReceive(HWX_ADAPTER_HANDLE sender, HWX_ADAPTER_HANDLE receiver,
                                        std::vector<UINT8> frame);
  // Lets virtual time pass (links come up, frames arrive).
  void Wait(UINT32 milliseconds);

  UINT32 Register(HWX_ADAPTER_HANDLE handle, UINT32 offset);
  void SetRegister(HWX_ADAPTER_HANDLE handle, UINT32 offset, UINT32 value);

  hwxsim::KernelSupportDriver& driver() { return machine_.kernelDriver(); }
  hwxsim::T312Model& model(UINT32 card = 0) { return *models_.at(card); }
  _HWX_MERX_INTERFACE& merx(HWX_ADAPTER_HANDLE handle) { return *_HwxMerxInterface(handle); }
  MERX_TX_CONTROL_STRUCT& tx(HWX_ADAPTER_HANDLE handle, UINT32 queue) {
    return merx(handle).TxControl[queue];
  }
  MERX_RX_CONTROL_STRUCT& rx(HWX_ADAPTER_HANDLE handle, UINT32 queue) {
    return merx(handle).RxControl[queue];
  }

  // The bytes of DMA memory at a bus address, as the card sees them.
  std::span<uint8_t> Dma(UINT64 physical, UINT64 bytes) {
    return driver().RegionAt(physical, bytes);
  }
  // Dword n of descriptor index of a ring, as the card sees it.
  UINT32 RingDword(UINT64 ring, UINT32 index, UINT32 n);

  std::vector<hwxsim::Card*> cards_;
  std::vector<hwxsim::T312Model*> models_;
};

// Port 0 of the card, opened by the test, with its records at hand.
class PortTest : public DataPathTest {
 protected:
  void Open0(const hwxsim::T312Config& config = CardConfig());
  HWX_ADAPTER_STRUCTURE& adapter();
  merx_hw& hw() { return merx(handle_).Shared; }
  // The writes to a register of port 0 since the log was cleared, in order.
  std::vector<hwxsim::Operation> Writes(uint64_t offset);

  HWX_ADAPTER_HANDLE handle_ = nullptr;
};

}  // namespace datapathtest
