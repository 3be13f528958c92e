// The device API's time-synchronisation operations (device_ops_i.h): the
// parameters the adapter keeps for its family, and the family's system time
// and time stamps.
#include "device_ops_i.h"

#include "devicegen_i.h"
#include "dispatch_i.h"

namespace hwxdev {

using Table = HWX_NDI_FUNCTION_TABLE;

HWX_STATUS HwxSetTimesyncParams(HWX_ADAPTER_HANDLE Handle, const HWX_TIMESYNC_INFO* Info) {
  return _HwxCopyAdapterRecordIn<&HWX_ADAPTER_STRUCTURE::TimesyncInfo>(Handle, Info);
}

HWX_STATUS HwxTimesyncGetSystemTime(HWX_ADAPTER_HANDLE Handle, UINT64* SystemTime) {
  return _HwxDispatch<&Table::HwxFuncTimesyncGetSystemTime, kHwxParameterRule>(Handle, SystemTime);
}

HWX_STATUS HwxTimesyncClearTxPacketTimestamp(HWX_ADAPTER_HANDLE Handle) {
  return _HwxDispatch<&Table::HwxFuncTimesyncClearTxPacketTimestamp, kHwxParameterRule>(Handle);
}

HWX_STATUS HwxTimesyncClearRxPacketTimestamp(HWX_ADAPTER_HANDLE Handle) {
  return _HwxDispatch<&Table::HwxFuncTimesyncClearRxPacketTimestamp, kHwxParameterRule>(Handle);
}

}  // namespace hwxdev
