// SR-IOV of a T312 family port: how many of its virtual functions the host
// switched on, and the window through which the port reaches their
// configuration spaces.
#include <algorithm>

#include "hwxsim/machine.h"
#include "hwxsim/pci.h"
#include "hwxsim/t312.h"

namespace hwxsim {

using namespace t312;

unsigned T312Model::EnabledVfs(uint8_t port) const {
  const ConfigSpace& config = card().function(port)->config();
  if ((config.Read(kSriovControl, 2) & kSriovVfEnable) == 0) return 0;
  return std::min<unsigned>(config.Read(kSriovNumVfs, 2), config_.virtualFunctions);
}

void T312Model::DefineSriovRegisters(uint8_t port) {
  VfConfigWindow& window = ports_[port].vfConfig.emplace(
      VfConfigWindow::Layout{.address = kVfConfigAddress,
                             .data = kVfConfigData,
                             .vfDevice = kVfDeviceId,
                             .vfs = kVirtualFunctions},
      [this, port] { return EnabledVfs(port); });
  window.Define(ports_[port].registers);
}

}  // namespace hwxsim
