// The device API's register operations (device_ops_i.h).

#include "device_ops_i.h"

#include "devicegen_i.h"
#include "dispatch_i.h"

namespace hwxdev {

using Table = HWX_NDI_FUNCTION_TABLE;

HWX_STATUS HwxReadMacRegister32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset, UINT32* Value) {
  return _HwxDispatch<&Table::HwxFuncReadMacRegister32, kHwxParameterRule, _HwxTraceMacRead32>(
      Handle, Offset, Value);
}
HWX_STATUS HwxWriteMacRegister32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset, UINT32 Value) {
  return _HwxDispatch<&Table::HwxFuncWriteMacRegister32, kHwxStatusRule, _HwxTraceMacWrite32>(
      Handle, Offset, Value);
}

}  // namespace hwxdev
