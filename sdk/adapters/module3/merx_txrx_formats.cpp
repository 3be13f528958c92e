// The 10G family's descriptor formats: the legacy or advanced format of each
// queue, and a descriptor's form in memory (complemented on the first
// generation's revision 0).
#include "module3/merx_txrx.h"

#include <cstring>

#include "adapters_i.h"
#include "devicegen_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxmemory.h"
#include "module3/merx_i.h"
#include "module3/merx_txrx_i.h"
#include "module3/merx_txrx_path.h"
#include "os_i.h"

using namespace merx_txrx;

namespace {

// The descriptor-type queries' lines.
constexpr UINT32 kTypeQueryMask = 0x800;
// The top byte of a complemented buffer address whose own top byte is 0; it tells a stored
// descriptor from a true one.
constexpr UINT8 kComplementedTopByte = 0xFF;

}  // namespace

// ---------------------------------------------------------------------------
// Descriptor types.

HWX_STATUS _HwxMerxSetTxDescriptorType(HWX_ADAPTER_HANDLE Handle, HWX_DESCRIPTOR_TYPE Type) {
  if (Type > HWX_DESC_ADVANCED) return HWX_STATUS_INVALID_PARAMETER;
  _HWX_MERX_INTERFACE* merx = _HwxMerxInterface(Handle);
  // Without queue records there is nothing to set, and that counts as success.
  if (merx->TxControl == nullptr) return HWX_STATUS_SUCCESS;
  for (UINT32 queue = 0; queue < merx->NumberOfTxQueues; ++queue) {
    MERX_TX_CONTROL_STRUCT& tx = merx->TxControl[queue];
    // Queues that already have the type are passed over, so the trace shows changes only.
    if (tx.DescriptorType == Type) continue;
    HwxMaskedDebugPrint(kResourceMask, "Setting TX descriptor type %d for queue %d\n", Type, queue);
    tx.DescriptorType = Type;
  }
  return HWX_STATUS_SUCCESS;
}

HWX_DESCRIPTOR_TYPE _HwxMerxGetTxDescriptorType(HWX_ADAPTER_HANDLE Handle) {
  const UINT32 queue = _HwxMerxGetCurrentTxQueue(Handle);
  const MERX_TX_CONTROL_STRUCT* tx = TxQueue(Handle, queue);
  // A queue without a record is reported as legacy.
  const HWX_DESCRIPTOR_TYPE type = tx != nullptr ? tx->DescriptorType : HWX_DESC_LEGACY;
  HwxMaskedDebugPrint(kTypeQueryMask, "Getting TX descriptor type %d for queue %d\n", type, queue);
  return type;
}

HWX_DESCRIPTOR_TYPE _HwxMerxGetRxDescriptorType(HWX_ADAPTER_HANDLE Handle) {
  const UINT32 queue = _HwxMerxGetCurrentRxQueue(Handle);
  const MERX_RX_CONTROL_STRUCT* rx = RxQueue(Handle, queue);
  const HWX_DESCRIPTOR_TYPE type = rx != nullptr ? rx->DescriptorType : HWX_DESC_LEGACY;
  HwxMaskedDebugPrint(kTypeQueryMask, "Getting RX descriptor type %d for queue %d\n", type, queue);
  return type;
}

// ---------------------------------------------------------------------------
// Descriptors in memory.

HWX_GENERIC_DESCRIPTOR _HwxMerxTrueDescriptor(HWX_GENERIC_DESCRIPTOR Descriptor,
                                              const MERX_PATH_VARIANT& Variant) {
  // The test is needed because a ring can hold both forms. Low part FFFFFFFE'DCBAAFFF has top byte
  // 0xFF and becomes 00000001'23455000, while an entry of zeros has top byte 0 and stays zero.
  const bool stored = (Descriptor.LowPart.HighDword >> 24) == kComplementedTopByte;
  return Variant.Complemented && stored ? Complement(Descriptor) : Descriptor;
}

HWX_GENERIC_DESCRIPTOR _HwxMerxReadDescriptor(HWX_GENERIC_DESCRIPTOR* Ring, UINT32 Index,
                                              UINT32 AccessType, const MERX_PATH_VARIANT& Variant) {
  HWX_GENERIC_DESCRIPTOR copy;
  const void* readable = _HwxFetchGenericDescriptor(&Ring[Index], &copy, AccessType, TRUE);
  // The fetch may return a pointer to somewhere other than the local copy; copying only then
  // avoids a memcpy of the copy onto itself.
  if (readable != &copy) std::memcpy(&copy, readable, sizeof copy);
  return _HwxMerxTrueDescriptor(copy, Variant);
}

void _HwxMerxWriteDescriptor(HWX_GENERIC_DESCRIPTOR* Ring, UINT32 Index,
                             HWX_GENERIC_DESCRIPTOR Descriptor, UINT32 AccessType,
                             const MERX_PATH_VARIANT& Variant) {
  // Unlike the read, the write does not look at the top byte: the variant alone decides. The
  // descriptor passed in must therefore be in its true form, or a complemented one would be turned
  // back.
  HWX_GENERIC_DESCRIPTOR stored = Variant.Complemented ? Complement(Descriptor) : Descriptor;
  // With the ring mapped, the descriptor is written in place and AccessType plays no part; it
  // matters only for the write through the driver.
  if (HwxCanMapMemoryToUserSpace())
    std::memcpy(&Ring[Index], &stored, sizeof stored);
  else
    _HwxReturnGenericDescriptor(&Ring[Index], &stored, AccessType, FALSE);
}
