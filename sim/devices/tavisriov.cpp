// SR-IOV of the T122's ports.
#include "tavisriov.h"

#include <array>
#include <utility>

#include "capabilitybody.h"
#include "hwxsim/machine.h"
#include "hwxsim/mailboxes.h"
#include "hwxsim/pci.h"
#include "hwxsim/tavi.h"
#include "hwxsim/vfconfigwindow.h"

namespace hwxsim {
namespace {

using namespace tavisriov;

constexpr uint16_t kSriovCapabilityId = 0x0010;
constexpr uint32_t kVfEnable = 0x1;
constexpr uint32_t kVfMemory = 0x8;
constexpr uint32_t kAriCapable = 0x10;
constexpr uint32_t kVfBarMask = ~static_cast<uint32_t>(kVfWindow - 1);
constexpr int kVfBar0Index = 0;

// The parent's receive-address entry n, whose address a VF's reset learns.
constexpr uint64_t ReceiveAddressLow(unsigned n) { return 0x5400 + 8 * n; }
constexpr uint64_t ReceiveAddressHigh(unsigned n) { return 0x5404 + 8 * n; }
constexpr uint32_t kAddressValid = 0x80000000;

// The registers of a VF's window beyond its mailbox's, CTRL's and STATUS's,
// as {first, last} offsets of dwords: storage.
constexpr std::array<std::pair<uint64_t, uint64_t>, 25> kVfStorage = {{
    {0x0004, 0x0004}, {0x0F04, 0x0F04}, {0x0F10, 0x0F18}, {0x0F34, 0x0F34}, {0x0F3C, 0x0F48},
    {0x0F50, 0x0F50}, {0x1048, 0x1048}, {0x1520, 0x1530}, {0x1580, 0x1580}, {0x1680, 0x1688},
    {0x1700, 0x1700}, {0x1740, 0x1740}, {0x24E8, 0x24E8}, {0x2800, 0x2818}, {0x2828, 0x2830},
    {0x2900, 0x2918}, {0x2928, 0x2930}, {0x30E8, 0x30E8}, {0x34E8, 0x34E8}, {0x3800, 0x3818},
    {0x3828, 0x3828}, {0x3838, 0x383C}, {0x3900, 0x3918}, {0x3928, 0x3928}, {0x3938, 0x393C},
}};

}  // namespace

bool TaviSriov::Has(const TaviGeneration& generation) { return generation.name == "T122"; }

void TaviSriov::Describe(const TaviGeneration& generation, FunctionDescription& description) {
  if (!Has(generation)) return;
  using Body = CapabilityBody;
  const Body sriov = Body(0x40, 4)
                         .Set(0x0C, 2, kVirtualFunctions)  // initial VFs
                         .Set(0x0E, 2, kVirtualFunctions)  // total VFs
                         .Set(0x12, 1, description.spec.function)
                         .Set(kOffsetAndStride - kCapability, 2, kFirstVfOffset)
                         .Set(kOffsetAndStride - kCapability + 2, 2, kVfStride)
                         .Set(0x1A, 2, kVfDeviceId)
                         .Set(0x1C, 4, 0x553)                          // 4 KB to 4 MB pages
                         .Set(kSystemPageSize - kCapability, 4, 0x1);  // 4 KB
  // The host switches the VFs on and off, says how many and places their
  // BARs.
  const Body writable = Body(0x40, 4)
                            .Set(kControl - kCapability, 2, kVfEnable | kVfMemory | kAriCapable)
                            .Set(kNumVfs - kCapability, 2, 0xFFFF)
                            .Set(kVfBar0 - kCapability, 4, kVfBarMask)
                            .Set(kVfBar3 - kCapability, 4, kVfBarMask);
  description.extendedCapabilities.push_back(
      {kSriovCapabilityId, 1, sriov.bytes(), kCapability, writable.bytes()});
  VfBars bars{.capability = kCapability, .totalVfs = kVirtualFunctions};
  bars.sizes.at(kVfBar0Index) = kVfWindow;
  description.spec.vfBars = bars;
}

TaviSriov::TaviSriov(TaviModel& model, const TaviGeneration& generation, uint8_t ports)
    : model_(model), present_(Has(generation)), windows_(ports) {}

TaviSriov::~TaviSriov() = default;

void TaviSriov::Define(uint8_t port, RegisterFile& registers) {
  if (!present_) return;
  auto& window = windows_.at(port);
  window = std::make_unique<VfConfigWindow>(
      VfConfigWindow::Layout{.address = kVfConfigAddress,
                             .data = kVfConfigData,
                             .vfDevice = kVfDeviceId,
                             .vfs = kVirtualFunctions},
      [this, port] { return model_.card().function(port)->EnabledVfs(); });
  window->Define(registers);
  for (unsigned vf = 0; vf < kVirtualFunctions; ++vf) DefineVf(port, vf, registers);
}

// A VF's reset is answered with the address in the parent's entry for it,
// as the PF's driver gives it, once that entry holds a valid address; until
// then the driver keeps the address it was given.
void TaviSriov::DefineVf(uint8_t port, unsigned vf, RegisterFile& parent) {
  Mailboxes& mailboxes = model_.mailboxes(port);
  RegisterFile& own = mailboxes.vfRegisters(vf);
  for (const auto& [first, last] : kVfStorage)
    for (uint64_t offset = first; offset <= last; offset += 4) own.Define({.offset = offset});
  own.PrependOnWrite(TaviModel::kCtrl, [&mailboxes, &parent, vf](uint64_t, uint32_t, uint32_t) {
    if (!mailboxes.HasPfDriver(vf)) return;
    const uint32_t low = parent.Read(ReceiveAddressLow(vf), 4);
    const uint32_t high = parent.Read(ReceiveAddressHigh(vf), 4);
    if (!(high & kAddressValid)) return;
    MacAddress& mac = mailboxes.pfDriver(vf).mac;
    for (unsigned byte = 0; byte < 4; ++byte) mac.at(byte) = static_cast<uint8_t>(low >> 8 * byte);
    for (unsigned byte = 0; byte < 2; ++byte)
      mac.at(4 + byte) = static_cast<uint8_t>(high >> 8 * byte);
  });
}

RegisterFile& TaviSriov::VfSpace(uint8_t port, uint64_t offset) {
  return model_.mailboxes(port).vfRegisters(static_cast<unsigned>(offset / kVfWindow));
}

uint32_t TaviSriov::VfRead(uint8_t port, uint64_t offset, unsigned width) {
  return VfSpace(port, offset).Read(offset % kVfWindow, width);
}

void TaviSriov::VfWrite(uint8_t port, uint64_t offset, unsigned width, uint32_t value) {
  VfSpace(port, offset).Write(offset % kVfWindow, width, value);
}

void TaviSriov::ConfigWritten(PciFunction& function, size_t offset) {
  if (!present_ || offset != kControl) return;
  Mailboxes& mailboxes = model_.mailboxes(function.number());
  for (unsigned vf = 0; vf < function.EnabledVfs(); ++vf)
    if (!mailboxes.HasPfDriver(vf)) mailboxes.ServeAsPf(vf);
}

}  // namespace hwxsim
