// What the 1G family's ring, data-path and statistics code share: the
// generations by MAC type, the queue register blocks and small register
// helpers.
#pragma once

#include "adapters_i.h"
#include "device_ops_i.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxmactypes.h"
#include "module0/tavi_services.h"
#include "txpool_i.h"

namespace tavi_queues {

// The T111 generation (extended descriptors) and the T121 generation and
// later (advanced descriptors, per-queue enables, head write-back).
constexpr bool IsExtendedGeneration(HWX_MAC_TYPE type) {
  return type >= HWX_MAC_TYPE_TAVI_T111 && type < HWX_MAC_TYPE_TAVI_T121;
}
constexpr bool IsAdvancedGeneration(HWX_MAC_TYPE type) { return type >= HWX_MAC_TYPE_TAVI_T121; }

inline HWX_ADAPTER_STRUCTURE* Adapter(HWX_ADAPTER_HANDLE handle) {
  return _HwxHandleToStructurePtr(handle);
}
inline HWX_MAC_TYPE MacType(HWX_ADAPTER_HANDLE handle) { return Adapter(handle)->HwxMacType; }
inline bool IsHandleValid(HWX_ADAPTER_HANDLE handle) {
  return _HwxIsHandleValidFunc(handle, __FILE__, __LINE__);
}
inline bool IsVirtualFunction(HWX_ADAPTER_HANDLE handle) {
  return _HwxTaviIsVirtualFunction(Adapter(handle)->VendorInfo.Device);
}

// A register's value, 0 when it cannot be read.
inline UINT32 ReadRegister(HWX_ADAPTER_HANDLE handle, UINT32 reg) {
  UINT32 value = 0;
  hwxdev::HwxReadMacRegister32(handle, reg, &value);
  return value;
}
inline void SetBits(HWX_ADAPTER_HANDLE handle, UINT32 reg, UINT32 bits) {
  hwxdev::HwxWriteMacRegister32(handle, reg, ReadRegister(handle, reg) | bits);
}
inline void ClearBits(HWX_ADAPTER_HANDLE handle, UINT32 reg, UINT32 bits) {
  hwxdev::HwxWriteMacRegister32(handle, reg, ReadRegister(handle, reg) & ~bits);
}

// A descriptor of a ring, read into a copy and written back from one.
inline HWX_GENERIC_DESCRIPTOR ReadDescriptor(void* ring, UINT32 index) {
  HWX_GENERIC_DESCRIPTOR copy{};
  _HwxFetchGenericDescriptor(static_cast<HWX_GENERIC_DESCRIPTOR*>(ring) + index, &copy, 0, FALSE);
  return copy;
}
inline void WriteDescriptor(void* ring, UINT32 index, HWX_GENERIC_DESCRIPTOR descriptor) {
  _HwxReturnGenericDescriptor(static_cast<HWX_GENERIC_DESCRIPTOR*>(ring) + index, &descriptor, 0,
                              FALSE);
}
// The status byte (byte 12) of a legacy or transmitted descriptor, and its
// done bit.
inline UINT8 StatusByte(const HWX_GENERIC_DESCRIPTOR& descriptor) {
  return static_cast<UINT8>(descriptor.HighPart.HighDword);
}
constexpr UINT8 kDescriptorDone = 0x1;

// A descriptor's type bits (dword 2 under this mask) and the context
// descriptor of each generation that has one.
constexpr UINT32 kDescriptorTypeMask = 0x20F00000;
constexpr UINT32 kExtendedContext = 0x20000000;
constexpr UINT32 kAdvancedContext = 0x20200000;
constexpr bool IsContextDescriptor(HWX_MAC_TYPE type, UINT32 dword2) {
  const UINT32 kind = dword2 & kDescriptorTypeMask;
  if (IsAdvancedGeneration(type)) return kind == kAdvancedContext;
  return type > HWX_MAC_TYPE_TAVI_T111 && kind == kExtendedContext;
}

}  // namespace tavi_queues
