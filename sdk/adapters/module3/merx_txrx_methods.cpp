// The 10G family's counting methods: how free transmit and finished receive
// descriptors are counted, and which methods each direction supports.
#include "module3/merx_txrx.h"

#include <algorithm>

#include "adapters_i.h"
#include "devicegen_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxdeviceapi.h"
#include "module3/merx_txrx_i.h"

using namespace merx_txrx;

namespace {

// The counting methods' lines.
constexpr UINT32 kMethodMask = 0x18;

struct MethodRow {
  HWX_RESOURCE_METHOD Method;
  bool ReceiveToo;
  const CHAR* Line;
};
constexpr MethodRow kMethods[] = {
    {HWX_RESOURCE_DEFAULT, true, "Setting %s resource calculation method to default\n"},
    {HWX_RESOURCE_WRITEBACK, true,
     "Setting %s resource calculation method to descriptor writeback\n"},
    {HWX_RESOURCE_HEAD_TAIL_MATH, true,
     "Setting %s resource calculation method to head/tail math\n"},
    {HWX_RESOURCE_HEAD_WRITEBACK, false,
     "Setting %s resource calculation method to head writeback\n"},
};
constexpr UINT32 kTxSupportedMethods =
    HWX_RESOURCE_WRITEBACK | HWX_RESOURCE_HEAD_TAIL_MATH | HWX_RESOURCE_HEAD_WRITEBACK;
constexpr UINT32 kRxSupportedMethods = HWX_RESOURCE_WRITEBACK | HWX_RESOURCE_HEAD_TAIL_MATH;

}  // namespace

HWX_STATUS _HwxMerxSetResourceCalculationMethod(HWX_ADAPTER_HANDLE Handle,
                                                HWX_RESOURCE_METHOD Method, BOOLEAN Transmit) {
  const MethodRow* row = std::find_if(std::begin(kMethods), std::end(kMethods),
                                      [&](const MethodRow& r) { return r.Method == Method; });
  if (row == std::end(kMethods) || (!Transmit && !row->ReceiveToo))
    return HWX_STATUS_INVALID_PARAMETER;
  HwxMaskedDebugPrint(kMethodMask, row->Line, Transmit ? "transmit" : "receive");
  HWX_ADAPTER_STRUCTURE* adapter = Adapter(Handle);
  (Transmit ? adapter->TxResourceMethod : adapter->RxResourceMethod) = Method;
  return HWX_STATUS_SUCCESS;
}

UINT32 _HwxMerxGetSupportedResourceMethods(HWX_ADAPTER_HANDLE, BOOLEAN Transmit) {
  return Transmit ? kTxSupportedMethods : kRxSupportedMethods;
}
