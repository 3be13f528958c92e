// The 40G family's cable quality on the first chip's 10GBASE-T devices.
#include "dalv/dalv_d.h"
#include "diax/diaxcodes.h"
#include "diaxdiag.h"
#include "diaxhlpr.h"
#include "module5/dalv_phy_i.h"

// The firmware's link management would restart the PHY under the
// measurement, so every port's PHY is taken from it for the run; it gets
// them back on every path, also when taking them failed part-way.
HWX_STATUS _DiaxDalvGetCableQualityAq(DIAX_ADAPTER_NODE* node, UINT32* quality,
                                      DIAX_CABLE_RESULT* result) {
  if (node == nullptr || quality == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST, "%s",
                      "Entering function _DiaxDalvGetCableQualityAq ...");
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  if (_HwxDalvSetPhyDebugMode(handle, TRUE, TRUE) != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE,
                        "Can't disable FW link management for Cable Test!\n");
    status = _DiaxMakeCode(DIAX_CABLE_DIAGNOSTIC_FAILURE);
  } else {
    status = _DiaxAquantiaGetCableQuality(node, quality, result, nullptr);
  }
  _HwxDalvSetPhyDebugMode(handle, FALSE, FALSE);
  return status;
}
