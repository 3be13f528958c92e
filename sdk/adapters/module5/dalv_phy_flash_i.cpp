// The 40G adapter layer's PHY debug mode, PHY flash ownership and the
// external copper PHY's flash. The management port and the PHY are shared
// with the adapter's firmware: ownership is the firmware's NVM resource plus
// PHY debug mode, which stops the firmware from managing the PHY link. The
// copper PHY keeps its flash on one of the port's four PHY devices, so every
// flash operation runs at that device's address and puts the current PHY
// address back afterwards.
#include <iterator>

#include "device_ops_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxflash.h"
#include "hwxphyflash.h"
#include "module5/dalv_adminq_i.h"
#include "module5/dalv_aq_phy.h"
#include "module5/dalv_i.h"
#include "module5/dalv_phy_i.h"

namespace {

constexpr UINT32 kEntryMask = HWX_DEBUG_MASK_ENTRY;
constexpr UINT32 kPhyMask = HWX_DEBUG_MASK_PHY_READ | HWX_DEBUG_MASK_PHY_WRITE;

// The PHY debug command's flags: firmware stops managing this port's PHY
// link, and with the second bit every port's.
constexpr UINT8 kDebugThisPort = 0x10;
constexpr UINT8 kDebugAllPorts = 0x20;
constexpr UINT8 kDebugOff = 0;

// Runs a generic flash operation at the flash's PHY address and puts the
// current address back; a failure is traced whatever the operation.
template <typename Operation>
HWX_STATUS AtFlashAddress(HWX_ADAPTER_HANDLE handle, Operation operation) {
  const UINT32 current = hwxdev::HwxGetPhyAddress(handle);
  hwxdev::HwxSetPhyAddress(handle, handle->PhyInfo.PhyAddress);
  const HWX_STATUS status = operation();
  if (status != HWX_STATUS_SUCCESS) HwxMaskedDebugPrint(kPhyMask, "Can't write PHY flash image.\n");
  hwxdev::HwxSetPhyAddress(handle, current);
  return status;
}

bool FlashDetected(HWX_ADAPTER_HANDLE handle) {
  return handle->PhyInfo.FlashInfo.Detected == TRUE;
}

}  // namespace

HWX_STATUS _HwxDalvSetPhyDebugMode(HWX_ADAPTER_HANDLE Handle, BOOLEAN EnableSingle,
                                   BOOLEAN EnableAll) {
  HwxMaskedDebugPrint(kPhyMask, "%s PHY Debug mode.\n", EnableSingle ? "Enabling" : "Disabling");
  UINT8 flags = kDebugOff;
  if (EnableAll)
    flags = kDebugThisPort | kDebugAllPorts;
  else if (EnableSingle)
    flags = kDebugThisPort;
  return _HwxDalvWithToolsAq(Handle, [&] {
    return dalv_aq_set_phy_debug(_HwxDalvHw(Handle), flags, nullptr) == DALV_SUCCESS
               ? HWX_STATUS_SUCCESS
               : HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED;
  });
}

HWX_STATUS _HwxDalvAcquirePhyFlashOwnership(HWX_ADAPTER_HANDLE Handle) {
  HwxMaskedDebugPrint(kEntryMask, "Entering: %s\n", __func__);
  HWX_STATUS status = hwxdev::HwxAcquireFlashOwnership(Handle, TRUE);
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(kPhyMask,
                        "ERROR: Failed to get NVM ownership (to arbitrate PHY flash access).\n");
    return status;
  }
  status = _HwxDalvSetPhyDebugMode(Handle, TRUE, TRUE);
  if (status != HWX_STATUS_SUCCESS) {
    hwxdev::HwxReleaseFlashOwnership(Handle);
    HwxMaskedDebugPrint(kPhyMask, "ERROR: Failed to turn off FW link management.\n");
    return status;
  }
  Handle->PhyInfo.FlashInfo.FlashAcquired = TRUE;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxDalvReleasePhyFlashOwnership(HWX_ADAPTER_HANDLE Handle) {
  HWX_STATUS status = hwxdev::HwxReleaseFlashOwnership(Handle);
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(
        kPhyMask, "ERROR: Failed to release NVM ownership (to arbitrate PHY flash access).\n");
    return status;
  }
  status = _HwxDalvSetPhyDebugMode(Handle, FALSE, FALSE);
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(kPhyMask, "ERROR: Failed to turn on FW link management.\n");
    return status;
  }
  Handle->PhyInfo.FlashInfo.FlashAcquired = FALSE;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxDalvAqantiaAcquirePhyFlashOwnership(HWX_ADAPTER_HANDLE Handle) {
  HWX_STATUS status = _HwxDalvAcquirePhyFlashOwnership(Handle);
  if (status != HWX_STATUS_SUCCESS) return status;
  status = _HwxAquantiaPreparePhyFlash(Handle);
  if (status != HWX_STATUS_SUCCESS) HwxMaskedDebugPrint(kPhyMask, "Can't prepare PHY flash.\n");
  return status;
}

HWX_STATUS _HwxDalvAqantiaReleasePhyFlashOwnership(HWX_ADAPTER_HANDLE Handle) {
  if (_HwxAquantiaReleasePhyFlash(Handle) != HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(kPhyMask, "Releasing PHY flash failed.\n");
  return _HwxDalvReleasePhyFlashOwnership(Handle);
}

HWX_STATUS _HwxDalvDetectPhyFlash(HWX_ADAPTER_HANDLE Handle) {
  HWX_PHY_INFO& phy = Handle->PhyInfo;
  // Each detection starts from no flash: the flag of an earlier one would
  // end this one before its search.
  phy.FlashInfo.Detected = FALSE;
  const UINT32 current = hwxdev::HwxGetPhyAddress(Handle);
  HWX_STATUS status = _HwxAquantiaDetectPhyFlash(Handle);
  if (status == HWX_STATUS_NO_FLASH)
    HwxMaskedDebugPrint(kPhyMask, "Can't detect PHY flash on current PHY port.\n");
  else if (status != HWX_STATUS_SUCCESS)
    return status;
  else
    phy.PhyAddress = current;
  if (FlashDetected(Handle)) return status;

  HwxMaskedDebugPrint(kPhyMask, "Searching for flash on other PHY port.\n");
  for (int device = 0; device < static_cast<int>(std::size(phy.Address)); ++device) {
    hwxdev::HwxSetPhyAddress(Handle, phy.Address[device]);
    status = _HwxAquantiaDetectPhyFlash(Handle);
    if (status == HWX_STATUS_NO_FLASH) {
      HwxMaskedDebugPrint(kPhyMask, "Can't detect PHY flash on PHY port %d.\n", device);
      continue;
    }
    if (status != HWX_STATUS_SUCCESS) {
      HwxMaskedDebugPrint(kPhyMask, "Error occurer during searching for PHY flash on port %d.\n",
                          device);
      break;
    }
    if (FlashDetected(Handle)) {
      HwxMaskedDebugPrint(kPhyMask, "PHY flash fount on port %d.\n", device);
      phy.PhyAddress = phy.Address[device];
      break;
    }
  }
  hwxdev::HwxSetPhyAddress(Handle, current);
  return status;
}

HWX_STATUS _HwxDalvReadPhyFlash8(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT8* Value) {
  return AtFlashAddress(Handle, [&] { return _HwxAquantiaReadPhyFlash8(Handle, Offset, Value); });
}

HWX_STATUS _HwxDalvWritePhyFlash8(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT8 Value) {
  return AtFlashAddress(Handle, [&] { return _HwxAquantiaWritePhyFlash8(Handle, Offset, Value); });
}

HWX_STATUS _HwxDalvErasePhyFlash(HWX_ADAPTER_HANDLE Handle) {
  HwxMaskedDebugPrint(kEntryMask, "Entering: %s.\n", __func__);
  return AtFlashAddress(Handle, [&] { return _HwxAquantiaErasePhyFlash(Handle); });
}

HWX_STATUS _HwxDalvReadPhyFlashImage(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageLength,
                                     HWX_WRITE_FLASH_CALLBACK DisplayPercent) {
  HwxMaskedDebugPrint(kEntryMask, "Entering: %s.\n", __func__);
  return AtFlashAddress(Handle, [&] {
    return _HwxAquantiaReadPhyFlashImage(Handle, Image, ImageLength, DisplayPercent);
  });
}

HWX_STATUS _HwxDalvWritePhyFlashImage(HWX_ADAPTER_HANDLE Handle, UINT8* Image,
                                      UINT32 ImageLength, BOOLEAN IsEraseRequired,
                                      HWX_WRITE_FLASH_CALLBACK DisplayPercent) {
  HwxMaskedDebugPrint(kEntryMask, "Entering: %s.\n", __func__);
  return AtFlashAddress(Handle, [&] {
    return _HwxAquantiaWritePhyFlashImage(Handle, Image, ImageLength, IsEraseRequired,
                                          DisplayPercent);
  });
}

HWX_STATUS _HwxAquantiaDalvResetPhy(HWX_ADAPTER_HANDLE Handle) {
  const HWX_STATUS debug = _HwxDalvSetPhyDebugMode(Handle, TRUE, TRUE);
  if (debug != HWX_STATUS_SUCCESS) return debug;
  const HWX_STATUS status = _HwxAquantiaResetPhy(Handle);
  _HwxDalvSetPhyDebugMode(Handle, FALSE, FALSE);
  return status;
}
