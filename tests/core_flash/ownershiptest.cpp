/*
 * Fakes the flash ownership slots; tests install them, choose which acquire is refused, and read
 * the shared record.
 */
#include "ownershiptest.h"

namespace ownershiptest {

Ownership ownership;

namespace {

HWX_STATUS Acquire(HWX_ADAPTER_HANDLE, BOOLEAN write) {
  ownership.acquired.push_back(write);
  // The push comes first, so the size is this call's number from 1: with failingAcquire 2, the
  // second call gets acquireStatus.
  const bool failing =
      ownership.failingAcquire == 0 || ownership.acquired.size() == ownership.failingAcquire;
  return failing ? ownership.acquireStatus : HWX_STATUS_SUCCESS;
}

HWX_STATUS Release(HWX_ADAPTER_HANDLE) {
  ++ownership.released;
  return HWX_STATUS_SUCCESS;
}

}  // namespace

void InstallOwnership(HWX_NDI_FUNCTION_TABLE& slots) {
  ownership = Ownership();
  slots.HwxFuncAcquireFlashOwnership = Acquire;
  slots.HwxFuncReleaseFlashOwnership = Release;
}

}  // namespace ownershiptest
