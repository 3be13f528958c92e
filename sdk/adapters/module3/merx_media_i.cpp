// The 10G family's media questions: the port's media, its pluggable module's
// kind and the physical layers the shared code reports, in the library's
// terms.
#include "module3/merx_link_i.h"

#include <algorithm>
#include <array>

#include "adapters_i.h"
#include "hwx/hwxdebug.h"
#include "module3/merx_binding.h"
#include "module3/merx_i.h"
#include "module3/merx_shared_dispatch.h"

namespace {

// Translates what the shared code knows about a port's medium, pluggable module and physical
// layers into the library's own constants. Each query reaches the shared record through _HwxMerxHw
// and maps the value it finds, by table for media and module kinds and nearly unchanged for the
// layer bits. A value without a translation comes back as none or unknown instead of an error,
// while an absent module has an answer of its own.
BOOLEAN IsHandleValid(HWX_ADAPTER_HANDLE handle) {
  return _HwxIsHandleValidFunc(handle, __FILE__, __LINE__);
}

struct MediaRow {
  merx_media_type Shared;
  HWX_MEDIA_TYPE Media;
  const char* Line;
};
// Several shared types fold into one library type, CX4 among the fiber ones, so the result cannot
// be mapped back to the shared type.
constexpr std::array<MediaRow, 7> kMedia = {{
    {merx_media_type_fiber, HWX_MEDIA_TYPE_FIBER, "Media type is fiber.\n"},
    {merx_media_type_fiber_fixed, HWX_MEDIA_TYPE_FIBER, "Media type is fiber.\n"},
    {merx_media_type_fiber_lco, HWX_MEDIA_TYPE_FIBER, "Media type is fiber.\n"},
    {merx_media_type_cx4, HWX_MEDIA_TYPE_FIBER, "Media type is fiber.\n"},
    {merx_media_type_fiber_qsfp, HWX_MEDIA_TYPE_QSFP, "Media type is QSFP.\n"},
    {merx_media_type_copper, HWX_MEDIA_TYPE_COPPER, "Media type is copper.\n"},
    {merx_media_type_backplane, HWX_MEDIA_TYPE_INTERNAL_SERDES, "Media type is SerDes.\n"},
}};

// Module kinds by merx_sfp_type value (0-16); others are unknown.
constexpr std::array<HWX_SFP_TYPE, 17> kSfpKinds = {
    HWX_SFP_TYPE_CU,    HWX_SFP_TYPE_FIBER, HWX_SFP_TYPE_FIBER, HWX_SFP_TYPE_CU,
    HWX_SFP_TYPE_CU,    HWX_SFP_TYPE_FIBER, HWX_SFP_TYPE_FIBER, HWX_SFP_TYPE_CU,
    HWX_SFP_TYPE_CU,    HWX_SFP_TYPE_CU,    HWX_SFP_TYPE_CU,    HWX_SFP_TYPE_FIBER,
    HWX_SFP_TYPE_FIBER, HWX_SFP_TYPE_FIBER, HWX_SFP_TYPE_FIBER, HWX_SFP_TYPE_FIBER,
    HWX_SFP_TYPE_FIBER,
};

// The shared code calls 10BASE-T this; the library has its own bit.
constexpr UINT32 kSharedPhysicalLayer10BaseT = 0x8000;

}  // namespace

// ---------------------------------------------------------------------------
// Media and module types.

HWX_MEDIA_TYPE _HwxMerxGetMediaType(HWX_ADAPTER_HANDLE Handle) {
  // An invalid handle gives the same answer as a media type without a row, so callers cannot tell
  // the two apart.
  if (!IsHandleValid(Handle)) return HWX_MEDIA_TYPE_NONE;
  const merx_media_type shared = merx_get_media_type(_HwxMerxHw(Handle));
  const auto row = std::find_if(kMedia.begin(), kMedia.end(),
                                [shared](const MediaRow& r) { return r.Shared == shared; });
  if (row == kMedia.end()) return HWX_MEDIA_TYPE_NONE;
  HwxMaskedDebugPrint(MERX_DEBUG_MASK_LINK, row->Line);
  return row->Media;
}

HWX_SFP_TYPE _HwxMerxGetSfpType(HWX_ADAPTER_HANDLE Handle) {
  if (!IsHandleValid(Handle)) return HWX_SFP_TYPE_UNKNOWN;
  // Reports the kind already stored in the record; nothing here probes the module again.
  const merx_sfp_type type = _HwxMerxHw(Handle)->phy.sfp_type;
  // Answered ahead of the range check, so that an empty cage is not reported as an unknown kind.
  if (type == merx_sfp_type_not_present) return HWX_SFP_TYPE_NOT_PRESENT;
  // The value indexes the table directly: 16 is the last entry, fiber, and 17 is already unknown.
  if (type < 0 || static_cast<size_t>(type) >= kSfpKinds.size()) return HWX_SFP_TYPE_UNKNOWN;
  return kSfpKinds[static_cast<size_t>(type)];
}

HWX_STATUS _HwxMerxGetSupportedPhysicalLayerType(HWX_ADAPTER_HANDLE Handle,
                                                 HWX_PHYSICAL_LAYER_TYPE* Type) {
  if (Type == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  *Type = static_cast<HWX_PHYSICAL_LAYER_TYPE>(0);
  merx_hw* hw = _HwxMerxHw(Handle);
  // An empty cage is no error: the caller gets success with no layer set.
  if (hw->phy.sfp_type == merx_sfp_type_not_present) return HWX_STATUS_SUCCESS;
  // Apart from 10BASE-T the value is passed on as it is, so the library's layer constants must
  // stay numerically equal to the shared code's.
  const UINT32 layers = merx_get_supported_physical_layer(hw);
  *Type = static_cast<HWX_PHYSICAL_LAYER_TYPE>(
      layers == kSharedPhysicalLayer10BaseT ? HWX_PHYSICAL_LAYER_10BASE_T : layers);
  return HWX_STATUS_SUCCESS;
}
