// SR-IOV of the T122's ports.
#include "tavisriov.h"

#include <array>
#include <utility>

#include "capabilitybody.h"
#include "hwxsim/frames.h"
#include "hwxsim/machine.h"
#include "hwxsim/mailboxes.h"
#include "hwxsim/pci.h"
#include "hwxsim/tavi.h"
#include "hwxsim/tavitraffic.h"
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

// VF n's queue q runs on the parent's queue n + 8·q, one of the n-th pool's
// (the pool's first queue has its number): the VF's ring registers are the
// parent queue's.
constexpr unsigned kVfQueues = 2;
constexpr unsigned kPoolStride = 8;
constexpr uint64_t QueueBlock(uint64_t low, uint64_t high, unsigned queue) {
  return queue <= 3 ? low + 0x100 * queue : high + 0x40 * queue;
}
constexpr uint64_t TxBlock(unsigned queue) { return QueueBlock(0x3800, 0xE000, queue); }
constexpr uint64_t RxBlock(unsigned queue) { return QueueBlock(0x2800, 0xC000, queue); }
// Base low and high, length, (receive: split control), head, tail, control,
// (transmit: head write-back low and high).
constexpr std::array<uint64_t, 8> kTxRing = {0x00, 0x04, 0x08, 0x10, 0x18, 0x28, 0x38, 0x3C};
constexpr std::array<uint64_t, 7> kRxRing = {0x00, 0x04, 0x08, 0x0C, 0x10, 0x18, 0x28};

// The VF's counters of its pool's traffic, wrapping at 32 bits.
constexpr uint64_t kGoodPacketsReceived = 0x0F10;
constexpr uint64_t kGoodPacketsTransmitted = 0x0F14;
constexpr uint64_t kGoodOctetsReceived = 0x0F18;
constexpr uint64_t kGoodOctetsTransmitted = 0x0F34;
constexpr uint64_t kMulticastPacketsReceived = 0x0F3C;

// The VF's register at offset reads and writes the parent's at target.
void Forward(RegisterFile& own, uint64_t offset, RegisterFile& parent, uint64_t target) {
  own.OnRead(offset,
             [&own, &parent, target](uint64_t at) { own.Poke(at, parent.Read(target, 4)); });
  own.OnWrite(offset, [&own, &parent, target](uint64_t at, uint32_t, uint32_t) {
    parent.Write(target, 4, own.Peek(at));
  });
}

void Add(RegisterFile& own, uint64_t counter, uint64_t amount) {
  own.Poke(counter, static_cast<uint32_t>(own.Peek(counter) + amount));
}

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
  model_.traffic().OnQueueTraffic(
      [this, port](uint8_t at, unsigned queue, bool transmit, const Frame& frame) {
        if (at == port) CountVfTraffic(port, queue, transmit, frame);
      });
}

void TaviSriov::CountVfTraffic(uint8_t port, unsigned queue, bool transmit, const Frame& frame) {
  const unsigned vf = queue % kPoolStride;
  if (queue / kPoolStride >= kVfQueues || vf >= model_.card().function(port)->EnabledVfs()) return;
  RegisterFile& own = model_.mailboxes(port).vfRegisters(vf);
  Add(own, transmit ? kGoodPacketsTransmitted : kGoodPacketsReceived, 1);
  Add(own, transmit ? kGoodOctetsTransmitted : kGoodOctetsReceived, WireBytes(frame));
  if (!transmit && IsMulticast(frame.bytes)) Add(own, kMulticastPacketsReceived, 1);
}

// A VF's reset is answered with the address in the parent's entry for it,
// as the PF's driver gives it, once that entry holds a valid address; until
// then the driver keeps the address it was given.
void TaviSriov::DefineVf(uint8_t port, unsigned vf, RegisterFile& parent) {
  Mailboxes& mailboxes = model_.mailboxes(port);
  RegisterFile& own = mailboxes.vfRegisters(vf);
  for (const auto& [first, last] : kVfStorage)
    for (uint64_t offset = first; offset <= last; offset += 4) own.Define({.offset = offset});
  for (unsigned queue = 0; queue < kVfQueues; ++queue) {
    const unsigned carrier = vf + kPoolStride * queue;
    for (const uint64_t at : kTxRing)
      Forward(own, TxBlock(queue) + at, parent, TxBlock(carrier) + at);
    for (const uint64_t at : kRxRing)
      Forward(own, RxBlock(queue) + at, parent, RxBlock(carrier) + at);
  }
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
