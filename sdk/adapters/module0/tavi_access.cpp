// Module 0's register paths.
#include "adapters_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxos.h"
#include "module0/tavi_i.h"

namespace {

// The I/O BAR's data port follows its address port.
constexpr PORT_ADDR kIoDataPort = 4;

BOOLEAN IsHandleValid(HWX_ADAPTER_HANDLE handle) {
  return _HwxIsHandleValidFunc(handle, __FILE__, __LINE__);
}

// Writes the register's offset to the adapter's I/O address port; *data
// receives the data port that then reaches the register.
HWX_STATUS SelectIoRegister(HWX_ADAPTER_HANDLE handle, HWX_REGISTER offset, PORT_ADDR* data) {
  const PORT_ADDR base = _HwxHandleToStructurePtr(handle)->HardwareIoAddress;
  if (base == 0) return HWX_STATUS_IO_FAILURE;
  if (offset > HWX_TAVI_LAST_REGISTER) return HWX_STATUS_INVALID_MAC_REGISTER;
  HwxWritePort32(base, offset);
  *data = static_cast<PORT_ADDR>(base + kIoDataPort);
  return HWX_STATUS_SUCCESS;
}

}  // namespace

HWX_STATUS _HwxTaviReadMacRegisterIo32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset,
                                       UINT32* Value) {
  if (!IsHandleValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  if (Value == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  PORT_ADDR data = 0;
  const HWX_STATUS status = SelectIoRegister(Handle, Offset, &data);
  if (status == HWX_STATUS_SUCCESS) *Value = HwxReadPort32(data);
  return status;
}

HWX_STATUS _HwxTaviWriteMacRegisterIo32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset,
                                        UINT32 Value) {
  if (!IsHandleValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  PORT_ADDR data = 0;
  const HWX_STATUS status = SelectIoRegister(Handle, Offset, &data);
  if (status == HWX_STATUS_SUCCESS) HwxWritePort32(data, Value);
  return status;
}
