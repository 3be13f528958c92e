// SR-IOV of a T312 family port: how many of its virtual functions the host
// switched on, and the window through which the port reaches their
// configuration spaces.
#include <algorithm>

#include "hwx/hwxids.h"
#include "hwxsim/machine.h"
#include "hwxsim/pci.h"
#include "hwxsim/t312.h"

namespace hwxsim {
namespace {

using namespace t312;

constexpr uint32_t kNoDevice = 0xFFFFFFFF;
constexpr uint32_t kIdsDword = 0;
constexpr uint32_t kCommandDword = 4;
constexpr uint32_t kCommandWritable = 0xFFFF;

}  // namespace

unsigned T312Model::EnabledVfs(uint8_t port) const {
  const ConfigSpace& config = card().function(port)->config();
  if ((config.Read(kSriovControl, 2) & kSriovVfEnable) == 0) return 0;
  return std::min<unsigned>(config.Read(kSriovNumVfs, 2), config_.virtualFunctions);
}

std::optional<std::pair<unsigned, uint32_t>> T312Model::VfConfigTarget(uint8_t port) const {
  const uint32_t address = ports_[port].registers.Peek(kVfConfigAddress);
  const unsigned vf = (address & ~kVfConfigAccess) >> kVfConfigIndexShift;
  if ((address & kVfConfigAccess) == 0 || vf >= EnabledVfs(port)) return std::nullopt;
  return std::pair{vf, address & kVfConfigOffsetMask};
}

void T312Model::DefineSriovRegisters(uint8_t port) {
  RegisterFile& registers = ports_[port].registers;
  registers.Define({.offset = kVfConfigAddress});
  registers.Define({.offset = kVfConfigData});
  registers.OnRead(kVfConfigData, [this, port, &registers](uint64_t offset) {
    const auto target = VfConfigTarget(port);
    uint32_t value = kNoDevice;
    if (target && target->second == kIdsDword)
      value = HWX_MAKER_VENDOR_ID | uint32_t{kVfDeviceId} << 16;
    else if (target)
      value = target->second == kCommandDword ? ports_[port].vfCommand[target->first] : 0;
    registers.Poke(offset, value);
  });
  registers.OnWrite(kVfConfigData, [this, port](uint64_t, uint32_t, uint32_t written) {
    const auto target = VfConfigTarget(port);
    if (target && target->second == kCommandDword)
      ports_[port].vfCommand[target->first] = written & kCommandWritable;
  });
}

}  // namespace hwxsim
