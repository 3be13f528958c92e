// SR-IOV of the T122's ports: the extended capability at 0x160 with eight
// virtual functions, their 16 KB register windows behind VF BAR0, the
// parent's window onto their configuration spaces, and the PF driver peer
// that answers their mailboxes.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "hwxsim/machinefile.h"
#include "hwxsim/registerfile.h"

namespace hwxsim {

class TaviModel;
class PciFunction;
class VfConfigWindow;
struct Frame;
struct TaviGeneration;

namespace tavisriov {
constexpr size_t kCapability = 0x160;
constexpr size_t kControl = 0x168;  // bit 0 VF enable, bit 3 VF memory space enable
constexpr size_t kNumVfs = 0x170;
constexpr size_t kOffsetAndStride = 0x174;
constexpr size_t kSystemPageSize = 0x180;
constexpr size_t kVfBar0 = 0x184;
constexpr size_t kVfBar3 = 0x190;
constexpr uint16_t kVirtualFunctions = 8;
constexpr uint16_t kFirstVfOffset = 0x80;
constexpr uint16_t kVfStride = 2;
constexpr uint16_t kVfDeviceId = 0x1B1A;
constexpr uint64_t kVfWindow = 16 * 1024;
// In the parent's registers.
constexpr uint64_t kVfConfigAddress = 0x5B88;
constexpr uint64_t kVfConfigData = 0x5B8C;
}  // namespace tavisriov

class TaviSriov {
 public:
  TaviSriov(TaviModel& model, const TaviGeneration& generation, uint8_t ports);
  ~TaviSriov();
  TaviSriov(const TaviSriov&) = delete;
  TaviSriov& operator=(const TaviSriov&) = delete;

  static bool Has(const TaviGeneration& generation);
  // The capability and the VF BARs of a port's function, on the
  // generations that have them.
  static void Describe(const TaviGeneration& generation, FunctionDescription& description);

  // The parent's configuration window and each VF's registers beyond its
  // mailbox's.
  void Define(uint8_t port, RegisterFile& registers);
  // An access inside the port's VF windows (offset from VF BAR0).
  uint32_t VfRead(uint8_t port, uint64_t offset, unsigned width);
  void VfWrite(uint8_t port, uint64_t offset, unsigned width, uint32_t value);
  // A VF switched on gets the PF driver peer, unless a test gave it one.
  void ConfigWritten(PciFunction& function, size_t offset);

 private:
  RegisterFile& VfSpace(uint8_t port, uint64_t offset);
  // A frame of one of the parent's queues, counted for the VF whose pool
  // the queue carries.
  void CountVfTraffic(uint8_t port, unsigned queue, bool transmit, const Frame& frame);
  void DefineVf(uint8_t port, unsigned vf, RegisterFile& parent);

  TaviModel& model_;
  bool present_;
  std::vector<std::unique_ptr<VfConfigWindow>> windows_;
};

}  // namespace hwxsim
