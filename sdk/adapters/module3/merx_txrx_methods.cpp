// The 10G family's counting methods: how free transmit and finished receive
// descriptors are counted, and which methods each direction supports.
#include "module3/merx_txrx.h"

#include "adapters_i.h"
#include "devicegen_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxdeviceapi.h"
#include "module3/merx_txrx_i.h"
#include "txpool_i.h"

using namespace merx_txrx;

namespace {

// The mask the counting methods' lines are traced under.
constexpr UINT32 kMethodMask = 0x18;

constexpr UINT32 kTxSupportedMethods =
    HWX_RESOURCE_WRITEBACK | HWX_RESOURCE_HEAD_TAIL_MATH | HWX_RESOURCE_HEAD_WRITEBACK;
constexpr UINT32 kRxSupportedMethods = HWX_RESOURCE_WRITEBACK | HWX_RESOURCE_HEAD_TAIL_MATH;

}  // namespace

HWX_STATUS _HwxMerxSetResourceCalculationMethod(HWX_ADAPTER_HANDLE Handle,
                                                HWX_RESOURCE_METHOD Method, BOOLEAN Transmit) {
  return _HwxSetResourceMethod(Adapter(Handle), Method, Transmit, kMethodMask);
}

UINT32 _HwxMerxGetSupportedResourceMethods(HWX_ADAPTER_HANDLE, BOOLEAN Transmit) {
  return Transmit ? kTxSupportedMethods : kRxSupportedMethods;
}
