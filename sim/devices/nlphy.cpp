/*
 * Extends MdioPhy with link, adaptation and I2C registers on the PMA/PMD device and passes the
 * rest on to it. A write of the I2C address fetches the module's byte at once, but reads of the
 * status show busy until the transfer's time has passed.
 */
#include "hwxsim/nlphy.h"

#include <utility>

namespace hwxsim {
namespace {

MdioPhyConfig NlPhyConfig(uint8_t address) {
  MdioPhyConfig config;
  config.address = address;
  config.identifier = NlPhy::kIdentifier;
  config.speedAbility = 0x0001;  // 10 Gb/s
  config.extendedAbility = 0;
  return config;
}

constexpr uint8_t kDiagnosticsRead = SfpModule::kDiagnosticsAddress | 1;

}  // namespace

NlPhy::NlPhy(uint8_t address, std::function<SfpModule*()> module, std::function<bool()> linkUp)
    : MdioPhy(NlPhyConfig(address)), module_(std::move(module)), linkUp_(std::move(linkUp)) {}

uint16_t NlPhy::Read(unsigned device, uint16_t number, VirtualClock& time) {
  if (device != kPmaPmd) return MdioPhy::Read(device, number, time);
  switch (number) {
    case kLink:
      return linkUp_() ? 1 : 0;
    case kAdaptation:
      return linkUp_() && !neverAdapts_ ? 0 : 1;
    case kI2cStatus:
      if (!i2cEnds_) return 0;
      return time.Now() < *i2cEnds_ ? kI2cBusy : i2cResult_;
    case kI2cData:
      return static_cast<uint16_t>(i2cByte_ << 8);
    default:
      return MdioPhy::Read(device, number, time);
  }
}

void NlPhy::Write(unsigned device, uint16_t number, uint16_t value, VirtualClock& time) {
  if (device != kPmaPmd || number != kI2cAddress)
    return MdioPhy::Write(device, number, value, time);
  // Set before the module is looked up, so a transfer that fails is also busy for its time;
  // UINT64_MAX keeps a stuck one busy.
  i2cEnds_ = i2cStuck_ ? UINT64_MAX : time.Now() + kI2cNanoseconds;
  SfpModule* module = module_();
  if (module == nullptr || i2cFails_) {
    i2cResult_ = kI2cFail;
    return;
  }
  const uint8_t offset = static_cast<uint8_t>(value);
  // The high byte selects the module's memory and the low byte the offset; a high byte other than
  // the diagnostics read address gets identification.
  const bool diagnostics = (value >> 8) == kDiagnosticsRead;
  i2cByte_ = diagnostics ? module->diagnostics()[offset] : module->identification()[offset];
  i2cResult_ = kI2cPass;
}

}  // namespace hwxsim
