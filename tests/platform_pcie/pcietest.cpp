/*
 * Builds the simulated machines that the PCI Express tests run against and starts the library for
 * them. The constructor clears the cached window base before the library starts; tests then add
 * ports and cards to machine_, whose log records configuration writes. ConfigWrites reduces that
 * log to records a test can compare, while PciMessages filters the driver's text by mask.
 */
#include "pcietest.h"

#include "pciexp_i.h"

namespace pcietest {

namespace {

void ForgetWindowBase() {
  Global_AcpiMcfgBaseAddress = 0;
  Global_AcpiMcfgBaseAddrValid = 0;
}

}  // namespace

PcieMachineTest::PcieMachineTest() {
  // The base sits in globals that outlast one test, so it is cleared before the library starts; a
  // value left from another machine could otherwise still count as valid.
  ForgetWindowBase();
  HwxEnableDebugPrint(0xFFFFFFFF);
  EXPECT_EQ(HwxInitializeOsEx({1, 0, 0}), HWX_STATUS_SUCCESS);
}

PcieMachineTest::~PcieMachineTest() { ForgetWindowBase(); }

hwxsim::Card& PcieMachineTest::AddCard(const std::string& name, uint8_t bus, uint8_t device,
                                       uint8_t functions, uint16_t maxPayload) {
  std::vector<hwxsim::PciFunctionSpec> specs;
  for (uint8_t function = 0; function < functions; ++function) {
    hwxsim::PciFunctionSpec spec;
    spec.function = function;
    spec.vendor = HWX_MAKER_VENDOR_ID;
    spec.device = HWX_T312_SFP_DEVICE_ID;
    spec.classCode = 0x020000;
    spec.configSize = 4096;
    // The windows are 64 KiB long and 64 KiB apart, so they never overlap: function 3 starts at
    // 0xFB030000.
    spec.bars[0] = {hwxsim::BarKind::Memory32, 0x10000, kCardBar + function * 0x10000u, false};
    specs.push_back(spec);
  }
  hwxsim::Card& card = machine_.AddCard(name, Address(bus, device, 0),
                                        std::make_unique<hwxsim::GenericModel>(), specs);
  hwxsim::PciExpressCapability express;
  // The field is shifted into place and given to every function alike; a maxPayload of 1 becomes
  // 0x0020.
  express.deviceControl = static_cast<uint16_t>(maxPayload << hwxsim::pciexpress::kMaxPayloadShift);
  for (const auto& function : card.functions()) {
    hwxsim::AddPciExpressCapability(*function, express, kExpressCapability);
    for (size_t offset = kScratch; offset < 4096; offset += 4)
      function->config().SetWritable(offset, 4, 0xFFFFFFFF);
  }
  return card;
}

hwxsim::Card& PcieMachineTest::AddPort(const std::string& name, uint8_t device, uint8_t secondary,
                                       uint8_t subordinate, uint32_t slotCapabilities,
                                       bool cardPresent, uint16_t maxPayload) {
  return hwxsim::AddBridge(
      machine_, name, Address(0, device, 0),
      {.vendor = kPortVendor,
       .device = kPortDevice,
       .secondaryBus = secondary,
       .subordinateBus = subordinate,
       .deviceControl = static_cast<uint16_t>(maxPayload << hwxsim::pciexpress::kMaxPayloadShift),
       .slotCapabilities = slotCapabilities,
       .cardPresent = cardPresent});
}

std::vector<PcieMachineTest::Write> PcieMachineTest::ConfigWrites(const std::string& card) {
  std::vector<Write> writes;
  for (const hwxsim::Operation& write : machine_.log().Select("config-write", card))
    writes.push_back({write.function, write.address, write.width});
  return writes;
}

std::string PcieMachineTest::PciMessages() { return Messages(HWX_DEBUG_MASK_PCI); }

}  // namespace pcietest
