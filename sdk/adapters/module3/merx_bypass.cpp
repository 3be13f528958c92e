// The 10G family's bypass adapters.
#include "module3/merx_bypass.h"

#include <algorithm>

#include "module3/merx_regs.h"
#include "module3/module3.h"

namespace {

// The function of a bypass board whose port reaches the microcontroller.
constexpr UINT32 kIcspFunction = 1;

// The level and direction bits of each line, per generation.
struct IcspPins {
  HWX_ICSP_PIN Mclr;
  HWX_ICSP_PIN Dat;
  HWX_ICSP_PIN Clk;
};
// The lines are software-definable pins.
constexpr IcspPins kT312Pins = {{MERX_ESDP, MERX_ESDP_SDP0, MERX_ESDP_SDP0_DIR},
                                {MERX_ESDP, MERX_ESDP_SDP7, MERX_ESDP_SDP7_DIR},
                                {MERX_ESDP, MERX_ESDP_SDP6, MERX_ESDP_SDP6_DIR}};
constexpr IcspPins kT314Pins = {{MERX_ESDP, MERX_ESDP_SDP3, MERX_ESDP_SDP3_DIR},
                                {MERX_ESDP, MERX_ESDP_SDP1, MERX_ESDP_SDP1_DIR},
                                {MERX_ESDP, MERX_ESDP_SDP0, MERX_ESDP_SDP0_DIR}};

void SetPins(HWX_ICSP_INFORMATION& icsp, const IcspPins& pins) {
  icsp.IcspOffsets.MclrRegister = pins.Mclr;
  icsp.IcspOffsets.DatRegister = pins.Dat;
  icsp.IcspOffsets.ClkRegister = pins.Clk;
}

}  // namespace

void _HwxMerxIcspDetectRegister(HWX_ADAPTER_STRUCTURE* adapter) {
  const UINT16 deviceId = adapter->VendorInfo.Device;
  if (std::find(MERX_BYPASS_DEVICE_IDS.begin(), MERX_BYPASS_DEVICE_IDS.end(), deviceId) ==
          MERX_BYPASS_DEVICE_IDS.end() ||
      adapter->DeviceLocation.Pci.Function != kIcspFunction)
    return;
  HWX_ICSP_INFORMATION& icsp = adapter->IcspInformation;
  icsp.IcspCapable = TRUE;
  if (adapter->HwxMacType == HWX_MAC_TYPE_MERX_T312) SetPins(icsp, kT312Pins);
  if (adapter->HwxMacType == HWX_MAC_TYPE_MERX_T314) SetPins(icsp, kT314Pins);
}
