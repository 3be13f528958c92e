/*
 * Builds the simulated machine that the PCI tests share, with a two-function network card and a
 * storage controller. Both cards are in place before the library is initialized, so it starts on a
 * finished machine. Debug output is switched on ahead of that start, which lets its messages be
 * logged too.
 */
#include "pcitest.h"

namespace pcitest {

namespace {

hwxsim::PciFunctionSpec NicFunction(uint8_t number, uint64_t bar0) {
  hwxsim::PciFunctionSpec spec = platformtest::NetworkFunction(HWX_T312_SFP_DEVICE_ID, number);
  spec.revision = 1;
  spec.configSize = 4096;
  spec.interruptLine = 11;
  spec.bars[0] = {hwxsim::BarKind::Memory64, 0x20000, bar0, false};
  return spec;
}

}  // namespace

PciMachineTest::PciMachineTest() {
  hwxsim::PciFunctionSpec port0 = NicFunction(0, kNicBar0);
  port0.bars[2] = {hwxsim::BarKind::Io, 0x20, 0xE000, false};
  // Function 1's BAR0 follows directly after the 0x20000 bytes of function 0's, at 0xFEB20000.
  nic_ = &machine_.AddCard("nic", Address(3, 0, 0), std::make_unique<hwxsim::GenericModel>(),
                           {port0, NicFunction(1, kNicBar0 + 0x20000)});
  NicModel().registers(0, 0).Define({.offset = kNicRegister, .reset = 0x11223344});

  hwxsim::PciFunctionSpec storage;
  storage.vendor = 0x1B4B;
  storage.device = 0x0A51;
  storage.classCode = 0x010601;
  storage.revision = 0x11;
  storage.bars[5] = {hwxsim::BarKind::Memory32, 0x1000, 0xFC000000, false};
  storage_ = &machine_.AddCard("storage", Address(5, 0, 0),
                               std::make_unique<hwxsim::GenericModel>(), {storage});

  HwxEnableDebugPrint(0xFFFFFFFF);
  EXPECT_EQ(HwxInitializeOsEx({1, 0, 0}), HWX_STATUS_SUCCESS);
}

}  // namespace pcitest
