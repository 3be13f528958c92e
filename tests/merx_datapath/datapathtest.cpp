/*
 * Builds the simulated machine, starts the library on it, opens ports and passes frames between
 * them for the data-path tests. The order matters: Build comes before Open, and StartTraffic
 * before SendAndReceive, which uses queue 0 on both sides. Cards and their models are kept in the
 * order they were added, so a card number selects both the model and the bus. Time is virtual and
 * is moved on explicitly when a frame has to arrive.
 */
#include "datapathtest.h"

#include <algorithm>
#include <cstring>

#include "adapters_i.h"
#include "device_i.h"
#include "hwx/hwxtxrx.h"
#include "hwxsim/t312traffic.h"
#include "module3/merx_phy.h"
#include "module3/merx_regs.h"
#include "module3/merx_txrx.h"

namespace datapathtest {

std::vector<UINT8> MakeFrame(size_t bytes, UINT32 seed) {
  std::vector<UINT8> frame(bytes);
  const UINT8 header[14] = {0x02, 0x1F, 0x3A, 0x00, 0x00, 0x10,
                            0x02, 0x00, 0x00, 0x00, 0x00, static_cast<UINT8>(seed),
                            0x08, 0x00};
  std::memcpy(frame.data(), header, std::min(bytes, sizeof header));
  // The term i >> 8 keeps the payload from repeating every 256 bytes: with seed 1, byte 14 is 111
  // and byte 270 is 112. Only the low byte of the seed counts, so seeds 256 apart give the same
  // frame.
  for (size_t i = sizeof header; i < bytes; ++i)
    frame[i] = static_cast<UINT8>(seed * 13 + i * 7 + (i >> 8));
  return frame;
}

hwxsim::T312Config CardConfig() {
  hwxsim::T312Config config;
  config.modules = {hwxsim::SfpModuleConfig{}, hwxsim::SfpModuleConfig{}};
  return config;
}

hwxsim::SfpModuleConfig SrModule(bool oneGigabit) {
  hwxsim::SfpModuleConfig module;
  module.identification[0] = 3;                     // SFP
  module.identification[3] = 0x10;                  // 10GBASE-SR
  if (oneGigabit) module.identification[6] = 0x01;  // 1000BASE-SX
  // The constant carries the three identifier bytes in its upper 24 bits; its lowest byte is not
  // used.
  module.identification[37] = MERX_SFF_VENDOR_OUI_VAREK >> 24;
  module.identification[38] = MERX_SFF_VENDOR_OUI_VAREK >> 16 & 0xFF;
  module.identification[39] = MERX_SFF_VENDOR_OUI_VAREK >> 8 & 0xFF;
  return module;
}

// This body runs before the base fixture is destroyed, so the adapters are released while what it
// owns still exists.
DataPathTest::~DataPathTest() { platformtest::ReleaseAdapters(); }

void DataPathTest::Build(const hwxsim::T312Config& config, bool mapping,
                         const hwxsim::T312Config* second) {
  cards_.push_back(&hwxsim::AddT312Card(machine_, "nic0", {0, 3, 0, 0}, config));
  if (second != nullptr)
    cards_.push_back(&hwxsim::AddT312Card(machine_, "nic1", {0, 4, 0, 0}, *second));
  // Follows the order of cards_, so model(1) belongs to the second card and fails with an
  // exception when only one was built.
  for (hwxsim::Card* card : cards_) models_.push_back(&card->model<hwxsim::T312Model>());
  driver().Install();
  ASSERT_EQ(HwxInitializeOsEx({0, 0, 0}), HWX_STATUS_SUCCESS);
  // Switched off after the library has started and before a test opens a port, so it holds for the
  // ports opened later.
  if (!mapping) HwxDisableMapMemoryToUserSpace();
}

HWX_ADAPTER_HANDLE DataPathTest::Open(UINT32 port, UINT32 card, UINT32 flags) {
  HWX_DEVICE_LOCATION location{};
  // Matches the buses given in Build: card 0 on bus 3, card 1 on bus 4. The rest of the location
  // stays zero.
  location.Pci.Bus = 3 + card;
  location.Pci.Function = port;
  HWX_ADAPTER_HANDLE handle = nullptr;
  // A failure here does not stop the test, and the handle may come back null, so callers check it
  // before use.
  EXPECT_EQ(HwxInitializeAdapter(location, nullptr, &handle, flags), HWX_STATUS_SUCCESS);
  return handle;
}

void DataPathTest::StartTraffic(HWX_ADAPTER_HANDLE handle, HWX_RESOURCE_METHOD transmit,
                                HWX_RESOURCE_METHOD receive) {
  // TRUE selects the transmit side and FALSE the receive side. The first step that fails ends the
  // helper, and the later ones, such as turning the units on, are not done.
  ASSERT_EQ(HwxSetResourceCalculationMethod(handle, transmit, TRUE), HWX_STATUS_SUCCESS);
  ASSERT_EQ(HwxSetResourceCalculationMethod(handle, receive, FALSE), HWX_STATUS_SUCCESS);
  ASSERT_EQ(HwxSetCurrentRxQueue(handle, 0), HWX_STATUS_SUCCESS);
  ASSERT_EQ(HwxSetCurrentTxQueue(handle, 0), HWX_STATUS_SUCCESS);
  ASSERT_EQ(_HwxMerxSetupTxDefaults(handle), HWX_STATUS_SUCCESS);
  ASSERT_EQ(HwxSetReceiveUnit(handle, TRUE), HWX_STATUS_SUCCESS);
  ASSERT_EQ(HwxSetTransmitUnit(handle, TRUE), HWX_STATUS_SUCCESS);
}

void DataPathTest::SetMacLoopback(HWX_ADAPTER_HANDLE handle) {
  namespace t312 = hwxsim::t312;
  // Both registers are read first and only gain a bit, so their other settings stay.
  SetRegister(handle, t312::kMacControl, Register(handle, t312::kMacControl) | t312::kMacLoopback);
  SetRegister(handle, t312::kAutoc, Register(handle, t312::kAutoc) | t312::kAutocForceLinkUp);
}

HWX_GENERIC_DESCRIPTOR DataPathTest::SendAndReceive(HWX_ADAPTER_HANDLE sender,
                                                    HWX_ADAPTER_HANDLE receiver,
                                                    std::vector<UINT8> frame) {
  HWX_GENERIC_DESCRIPTOR seen{};
  const UINT32 size = static_cast<UINT32>(frame.size());
  EXPECT_EQ(HwxTransmitDataOnQueueAndConfirm(sender, 0, frame.data(), size, kTimeout, nullptr),
            HWX_STATUS_SUCCESS);
  // Virtual time has to pass for the frame to reach the receiver before the count is taken.
  Wait(1);
  UINT32 ready = 0;
  EXPECT_EQ(HwxGetReceiveResourceCountOnQueue(receiver, 0, &ready), HWX_STATUS_SUCCESS);
  EXPECT_EQ(ready, 1u);
  // The 64 spare bytes let a frame that arrives too long show up as a wrong length. The length
  // goes in as the buffer's size and comes back as the number of bytes received.
  std::vector<UINT8> received(size + 64);
  UINT32 length = static_cast<UINT32>(received.size());
  UINT32 flags = 0;
  EXPECT_EQ(
      HwxReceiveDataAndDescriptorOnQueue(receiver, 0, received.data(), &length, &flags, &seen),
      HWX_STATUS_SUCCESS);
  EXPECT_EQ(length, size);
  EXPECT_TRUE(std::equal(frame.begin(), frame.end(), received.begin()));
  // The card's receive checks run from reset: their status bits may be set.
  constexpr UINT32 kChecksumsComputed = 0x60;
  // Bits 0x20 and 0x40 are ignored, so flags of 0x01 and 0x61 both pass, while a further bit fails
  // the check.
  EXPECT_EQ(flags & ~kChecksumsComputed, 1u) << "end of packet, no errors";
  return seen;
}

void DataPathTest::Wait(UINT32 milliseconds) { HwxDelayMilliseconds(milliseconds); }

UINT32 DataPathTest::Register(HWX_ADAPTER_HANDLE handle, UINT32 offset) {
  UINT32 value = 0;
  EXPECT_EQ(HwxReadMacRegister32(handle, offset, &value), HWX_STATUS_SUCCESS);
  return value;
}

void DataPathTest::SetRegister(HWX_ADAPTER_HANDLE handle, UINT32 offset, UINT32 value) {
  EXPECT_EQ(HwxWriteMacRegister32(handle, offset, value), HWX_STATUS_SUCCESS);
}

UINT32 DataPathTest::RingDword(UINT64 ring, UINT32 index, UINT32 n) {
  UINT32 value = 0;
  // Descriptors are 16 bytes and dwords 4, so dword 2 of descriptor 3 lies at ring + 56; n must be
  // 0 to 3 to stay within the descriptor. The value is a copy and does not follow later changes by
  // the card.
  std::memcpy(&value, Dma(ring + 16 * UINT64{index} + 4 * n, 4).data(), 4);
  return value;
}

void PortTest::Open0(const hwxsim::T312Config& config) {
  Build(config);
  handle_ = Open(0);
  ASSERT_NE(handle_, nullptr);
}

HWX_ADAPTER_STRUCTURE& PortTest::adapter() { return *_HwxHandleToStructurePtr(handle_); }

std::vector<hwxsim::Operation> PortTest::Writes(uint64_t offset) {
  // Function 0 is compared but the card is not, which is enough because Open0 builds a single
  // card.
  return machine_.log().Filter([offset](const hwxsim::Operation& op) {
    return op.kind == hwxsim::OperationKind("mmio-write") && op.function == 0 &&
           op.address == offset;
  });
}

}  // namespace datapathtest
