// Flash ownership slots for the flash tests' families: they record every
// acquire (its Write argument) and release, and answer as a test says.
#pragma once

#include <vector>

#include "hwx/hwx.h"

namespace ownershiptest {

struct Ownership {
  std::vector<BOOLEAN> acquired;
  UINT32 released = 0;
  HWX_STATUS acquireStatus = HWX_STATUS_SUCCESS;
  // The acquires that answer acquireStatus (counted from 1); 0: every one.
  UINT32 failingAcquire = 0;
};
extern Ownership ownership;

// Clears the record and fills the adapter's ownership slots.
void InstallOwnership(HWX_NDI_FUNCTION_TABLE& slots);

}  // namespace ownershiptest
