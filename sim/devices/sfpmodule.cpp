/*
 * Serves an SFP module's identification and diagnostics pages, each at its own bus address; a
 * write's first byte sets offset_, which reads and writes share and advance.
 */
#include "hwxsim/sfpmodule.h"

namespace hwxsim {

bool SfpModule::Address(uint8_t address) {
  const uint8_t device = address & 0xFE;
  if (device == kIdentificationAddress) {
    page_ = &config_.identification;
  } else if (device == kDiagnosticsAddress) {
    page_ = &config_.diagnostics;
  } else {
    return false;
  }
  offsetNext_ = (address & 1) == 0;
  return Acknowledge();
}

bool SfpModule::Receive(uint8_t byte) {
  if (!Acknowledge()) return false;
  if (offsetNext_) {
    offset_ = byte;
    offsetNext_ = false;
  } else {
    (*page_)[offset_++] = byte;
  }
  return true;
}

uint8_t SfpModule::Transmit() { return (*page_)[offset_++]; }

// Without a set budget it always answers; otherwise each matching address or received byte uses
// one up.
bool SfpModule::Acknowledge() {
  if (!acknowledgesLeft_) return true;
  if (*acknowledgesLeft_ == 0) return false;
  --*acknowledgesLeft_;
  return true;
}

}  // namespace hwxsim
