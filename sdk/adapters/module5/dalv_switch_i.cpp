// The 40G adapter layer's view of firmware's configuration: the device's
// and the function's capabilities, and the switch elements of the PF.
#include <algorithm>
#include <array>
#include <cstring>

#include "allocation_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "module5/dalv_adminq_i.h"
#include "module5/dalv_common.h"
#include "module5/dalv_i.h"

namespace {

constexpr UINT32 kCapabilityBytes = 1536;
constexpr UINT32 kSwitchPageBytes = 512;
constexpr UINT32 kAreaSwitch = HWX_DEBUG_MASK_ADAPTER_ATTACH;

// The switch elements the adapter keeps.
enum SwitchElement : UINT8 {
  // These values are matched against element_type in firmware's reply, so they must keep their
  // numbers. Elements of other types are skipped.
  kElementMac = 1,
  kElementPf = 2,
  kElementVeb = 17,
  kElementVsi = 19,
};

// One ask of the capabilities into a fresh buffer of the given size;
// *needed takes the size firmware asked for.
dalv_status_code AskCapabilities(dalv_hw* hw, UINT32 bytes, dalv_admin_queue_opc list,
                                 UINT16* needed, bool* allocated) {
  // The raw list lives only as long as this call. The allocated flag lets the caller tell a
  // missing buffer from a failure of the command itself.
  HwxScopedArray<UINT8> buffer = _HwxAllocateArray<UINT8>(bytes, __FILE__, __LINE__);
  *allocated = buffer != nullptr;
  if (buffer == nullptr) return DALV_ERR_NO_MEMORY;
  return dalv_aq_discover_capabilities(hw, buffer.get(), static_cast<UINT16>(bytes), needed, list,
                                       nullptr);
}

HWX_STATUS DiscoverWithToolsQueue(HWX_ADAPTER_HANDLE handle, BOOLEAN device) {
  dalv_hw* hw = _HwxDalvHw(handle);
  const dalv_admin_queue_opc list = device ? dalv_aqc_opc_list_dev_capabilities
                                           : dalv_aqc_opc_list_func_capabilities;
  UINT16 needed = 0;
  bool allocated = false;
  if (AskCapabilities(hw, kCapabilityBytes, list, &needed, &allocated) == DALV_SUCCESS)
    return HWX_STATUS_SUCCESS;
  if (!allocated) return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
  // Any failure of the first ask other than a missing buffer leads to one more, sized by what
  // firmware put in needed. If 1536 bytes were too few and firmware asked for 2048, this buffer
  // has 2048. The size is passed by value, so the call can overwrite needed.
  const dalv_status_code code = AskCapabilities(hw, needed, list, &needed, &allocated);
  if (code == DALV_SUCCESS) return HWX_STATUS_SUCCESS;
  if (!allocated) return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
  // A critical queue error keeps its own status, while the other command failures share one.
  return code == DALV_ERR_ADMIN_QUEUE_CRITICAL_ERROR ? HWX_STATUS_ADMIN_QUEUE_CRITICAL_ERROR
                                                     : HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED;
}

HWX_STATUS ReadFailed(const CHAR* operation, dalv_status_code code, const dalv_hw* hw) {
  HwxMaskedDebugPrint(kAreaSwitch, "%s: get switch config failed %d aq_err=%x\n", operation, code,
                      hw->aq.asq_last_status);
  return HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED;
}

}  // namespace

HWX_STATUS _HwxDalvDiscoverCapabilities(HWX_ADAPTER_HANDLE Handle, BOOLEAN GetDevice) {
  // If the tools queue cannot be taken, the function returns without releasing it. Once it is
  // taken, the helper's several returns all lead back to the single release below.
  const HWX_STATUS taken = _HwxDalvAquireToolsAq(Handle);
  if (taken != HWX_STATUS_SUCCESS) return taken;
  const HWX_STATUS status = DiscoverWithToolsQueue(Handle, GetDevice);
  _HwxDalvReleaseToolsAq(Handle);
  return status;
}

HWX_STATUS _HwxDalvGetSwitchConfiguration(HWX_ADAPTER_HANDLE Handle) {
  HWX_DALV_INTERFACE* dalv = _HwxDalvInterface(Handle);
  dalv_hw* hw = &dalv->Shared;
  std::array<UINT8, kSwitchPageBytes> page{};
  // Cleared before the read, so the flag stays FALSE when the command fails or no VEB is reported.
  // The SEIDs are not cleared and keep their earlier values until a matching element replaces
  // them.
  dalv->IsVebEnabled = FALSE;
  UINT16 next = 0;
  const dalv_status_code code =
      dalv_aq_get_switch_config(hw, page.data(), kSwitchPageBytes, &next, nullptr);
  if (code != DALV_SUCCESS) return ReadFailed(__func__, code, hw);
  // Copying the bytes into a typed local avoids reading the struct through a pointer into a byte
  // array, which need not be aligned for it.
  dalv_aqc_get_switch_config_header_resp header{};
  std::memcpy(&header, page.data(), sizeof header);
  HwxMaskedDebugPrint(kAreaSwitch, "%s: header: %d reported %d total\n", __func__,
                      header.num_reported, header.num_total);
  // The previous copy is freed only after a successful read, so a failed command leaves it in
  // place. The pointer is then nulled because the return for an empty report and a failed
  // allocation both leave it unset.
  if (dalv->SwitchConfig != nullptr) _HwxFreeMemory(dalv->SwitchConfig, __FILE__, __LINE__);
  dalv->SwitchConfig = nullptr;
  if (header.num_reported == 0) return HWX_STATUS_SUCCESS;
  constexpr UINT32 kElementBytes = sizeof(dalv_aqc_switch_config_element_resp);
  // One page holds at most this many elements, whatever the header says.
  const UINT32 count = std::min<UINT32>(header.num_reported,
                                        (kSwitchPageBytes - sizeof header) / kElementBytes);
  // Only the header and the counted elements are kept. Were both 16 bytes in size, three elements
  // would give 16 + 16 * 3 = 64 bytes.
  const UINT32 kept = static_cast<UINT32>(sizeof header) + kElementBytes * count;
  // The allocation is never smaller than the response struct, even if fewer bytes are copied,
  // because the field points to that whole type.
  dalv->SwitchConfig = static_cast<dalv_aqc_get_switch_config_resp*>(
      _HwxAllocateMemory(std::max<UINT32>(kept, sizeof(dalv_aqc_get_switch_config_resp)),
                         __FILE__, __LINE__));
  // Without memory the copy is skipped, yet the loop still fills in the SEIDs because it reads
  // from the page.
  if (dalv->SwitchConfig != nullptr) std::memcpy(dalv->SwitchConfig, page.data(), kept);
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  for (UINT32 i = 0; i < count; ++i) {
    dalv_aqc_switch_config_element_resp element{};
    std::memcpy(&element, page.data() + sizeof header + i * kElementBytes, sizeof element);
    switch (element.element_type) {
      case kElementMac:
        dalv->MacSeid = element.seid;
        break;
      case kElementPf:
        dalv->PfSeid = element.seid;
        // The PF element's uplink serves as the main VSI until a later VSI element replaces it.
        dalv->VsiSeid = element.uplink_seid;
        HwxMaskedDebugPrint(kAreaSwitch, "%s pf_seid=%d main_vsi_seid=%d\n", __func__,
                            dalv->PfSeid, dalv->VsiSeid);
        break;
      case kElementVeb:
        dalv->VebCtx.seid = element.seid;
        // This takes the PfSeid held at this moment, so the order of elements in the page matters.
        dalv->VebCtx.uplink_seid = static_cast<UINT16>(dalv->PfSeid);
        dalv->IsVebEnabled = TRUE;
        break;
      case kElementVsi: {
        dalv->VsiSeid = element.seid;
        // The SEID goes into the context before the query, which uses it to select the VSI.
        dalv->VsiCtx.seid = static_cast<UINT16>(dalv->VsiSeid);
        const dalv_status_code read = dalv_aq_get_vsi_params(hw, &dalv->VsiCtx, nullptr);
        // A failed query does not end the loop. Later elements are still handled, and the failure
        // stays in status because nothing sets it back to success.
        if (read != DALV_SUCCESS) status = ReadFailed(__func__, read, hw);
        // Set after the query, so the element's uplink is the value that remains, whether or not
        // the query succeeded.
        dalv->VsiCtx.uplink_seid = element.uplink_seid;
        break;
      }
      default:
        break;
    }
  }
  return status;
}
