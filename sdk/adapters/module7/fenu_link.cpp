// The 100G family's link and media: the firmware's link answer, the link
// state and speed, and the media of each PHY type.
#include <algorithm>
#include <iterator>

#include "module7/fenu_binding.h"
#include "module7/fenu_common.h"
#include "module7/fenu_controlq.h"
#include "module7/fenu_le_fields.h"

using fenu_le_fields::LoadLittleEndian;
using fenu_le_fields::SetParam;

namespace {

// These go into the second parameter word of the link command, where ena_lse picks one. Both have
// bit 1 set and differ in bit 0 only.
constexpr UINT16 kLinkInfoLseOn = 3;
constexpr UINT16 kLinkInfoLseOff = 2;
// The last field read from the answer is the PHY type, eight bytes at offset 16, which ends
// exactly at 24.
constexpr UINT32 kLinkInfoBytes = 24;

// Media and link speed of each PHY type bit; bits beyond the table are
// unknown on both counts.
struct phy_type_row {
  // Both bounds are inclusive, so a row for a single bit repeats it.
  UINT8 first_bit;
  UINT8 last_bit;
  fenu_media_type media;
  fenu_aq_link_speed speed;
};
// The rows run upward from bit 0 to 59 with no gap or overlap, so a bit matches one row at most. A
// row of unknown media still gives a speed.
constexpr phy_type_row kPhyTypes[] = {
    {0, 0, FENU_MEDIA_BASET, FENU_LINK_SPEED_100MB},
    {1, 1, FENU_MEDIA_UNKNOWN, FENU_LINK_SPEED_100MB},
    {2, 2, FENU_MEDIA_BASET, FENU_LINK_SPEED_1GB},
    {3, 4, FENU_MEDIA_FIBER, FENU_LINK_SPEED_1GB},
    {5, 5, FENU_MEDIA_BACKPLANE, FENU_LINK_SPEED_1GB},
    {6, 6, FENU_MEDIA_UNKNOWN, FENU_LINK_SPEED_1GB},
    {7, 7, FENU_MEDIA_BASET, FENU_LINK_SPEED_2500MB},
    {8, 8, FENU_MEDIA_UNKNOWN, FENU_LINK_SPEED_2500MB},
    {9, 9, FENU_MEDIA_BACKPLANE, FENU_LINK_SPEED_2500MB},
    {10, 10, FENU_MEDIA_BASET, FENU_LINK_SPEED_5GB},
    {11, 11, FENU_MEDIA_BACKPLANE, FENU_LINK_SPEED_5GB},
    {12, 12, FENU_MEDIA_BASET, FENU_LINK_SPEED_10GB},
    {13, 13, FENU_MEDIA_DA, FENU_LINK_SPEED_10GB},
    {14, 15, FENU_MEDIA_FIBER, FENU_LINK_SPEED_10GB},
    {16, 16, FENU_MEDIA_BACKPLANE, FENU_LINK_SPEED_10GB},
    {17, 17, FENU_MEDIA_DA, FENU_LINK_SPEED_10GB},
    {18, 18, FENU_MEDIA_FIBER, FENU_LINK_SPEED_10GB},
    {19, 19, FENU_MEDIA_UNKNOWN, FENU_LINK_SPEED_10GB},
    {20, 20, FENU_MEDIA_BASET, FENU_LINK_SPEED_25GB},
    {21, 22, FENU_MEDIA_DA, FENU_LINK_SPEED_25GB},
    {23, 24, FENU_MEDIA_FIBER, FENU_LINK_SPEED_25GB},
    {25, 26, FENU_MEDIA_BACKPLANE, FENU_LINK_SPEED_25GB},
    {27, 27, FENU_MEDIA_DA, FENU_LINK_SPEED_25GB},
    {28, 28, FENU_MEDIA_FIBER, FENU_LINK_SPEED_25GB},
    {29, 29, FENU_MEDIA_UNKNOWN, FENU_LINK_SPEED_25GB},
    {30, 30, FENU_MEDIA_DA, FENU_LINK_SPEED_40GB},
    {31, 32, FENU_MEDIA_FIBER, FENU_LINK_SPEED_40GB},
    {33, 33, FENU_MEDIA_BACKPLANE, FENU_LINK_SPEED_40GB},
    {34, 34, FENU_MEDIA_DA, FENU_LINK_SPEED_40GB},
    {35, 35, FENU_MEDIA_FIBER, FENU_LINK_SPEED_40GB},
    {36, 36, FENU_MEDIA_UNKNOWN, FENU_LINK_SPEED_40GB},
    {37, 37, FENU_MEDIA_DA, FENU_LINK_SPEED_50GB},
    {38, 38, FENU_MEDIA_BACKPLANE, FENU_LINK_SPEED_50GB},
    {39, 39, FENU_MEDIA_DA, FENU_LINK_SPEED_50GB},
    {40, 41, FENU_MEDIA_FIBER, FENU_LINK_SPEED_50GB},
    {42, 42, FENU_MEDIA_BACKPLANE, FENU_LINK_SPEED_50GB},
    {43, 43, FENU_MEDIA_DA, FENU_LINK_SPEED_100GB},
    {44, 45, FENU_MEDIA_FIBER, FENU_LINK_SPEED_100GB},
    {46, 46, FENU_MEDIA_BACKPLANE, FENU_LINK_SPEED_100GB},
    {47, 47, FENU_MEDIA_DA, FENU_LINK_SPEED_100GB},
    {48, 48, FENU_MEDIA_FIBER, FENU_LINK_SPEED_100GB},
    {49, 49, FENU_MEDIA_UNKNOWN, FENU_LINK_SPEED_100GB},
    {50, 50, FENU_MEDIA_DA, FENU_LINK_SPEED_100GB},
    {51, 52, FENU_MEDIA_FIBER, FENU_LINK_SPEED_100GB},
    {53, 53, FENU_MEDIA_BACKPLANE, FENU_LINK_SPEED_100GB},
    {54, 54, FENU_MEDIA_DA, FENU_LINK_SPEED_200GB},
    {55, 56, FENU_MEDIA_FIBER, FENU_LINK_SPEED_200GB},
    {57, 57, FENU_MEDIA_BACKPLANE, FENU_LINK_SPEED_200GB},
    {58, 59, FENU_MEDIA_UNKNOWN, FENU_LINK_SPEED_200GB},
};

// The row of the lowest PHY type bit set; null for none, or one beyond the
// table.
const phy_type_row* PhyTypeRow(UINT64 phy_type) {
  // The count of trailing zeros is undefined for zero, so this test has to come first.
  if (phy_type == 0) return nullptr;
  // With several bits set the lowest one decides: bits 12 and 20 together give 12, hence 10 Gb/s
  // BASE-T.
  const auto bit = static_cast<UINT8>(__builtin_ctzll(phy_type));
  const auto* row = std::find_if(
      std::begin(kPhyTypes), std::end(kPhyTypes),
      [bit](const phy_type_row& r) { return bit >= r.first_bit && bit <= r.last_bit; });
  // Bits 60 to 63 pass every row and end up here as null.
  return row != std::end(kPhyTypes) ? row : nullptr;
}

// The one PHY type an FPGA's link shows: 1 Gb/s BASE-T.
constexpr UINT64 kFpgaPhyType = UINT64{1} << 2;
constexpr UINT8 kFpgaAnInfo = 0x80;
constexpr UINT8 kLinkUp = 0x01;
// Tested in the link_info byte, while the receive pause bit of the same value is tested in
// an_info.
constexpr UINT8 kModulePresent = 0x40;
constexpr UINT8 kTransmitPause = 0x20;
constexpr UINT8 kReceivePause = 0x40;
constexpr UINT8 kPacingMask = 0x78;
constexpr UINT8 kCrcOn = 0x04;

// The two pause bits are independent: 0x60 gives full, 0x20 transmit only, 0x40 receive only, and
// neither gives none.
fenu_fc_mode FlowControl(UINT8 an_info) {
  const bool tx = (an_info & kTransmitPause) != 0;
  const bool rx = (an_info & kReceivePause) != 0;
  if (tx && rx) return FENU_FC_FULL;
  if (tx) return FENU_FC_TX_PAUSE;
  return rx ? FENU_FC_RX_PAUSE : FENU_FC_NONE;
}

}  // namespace

// Refreshes the port's cached link state and optionally copies it to the caller. If the command
// fails, the cache and the get_link_info flag stay as they were, so a later query asks again.
fenu_status_code fenu_aq_get_link_info(fenu_hw* hw, fenu_per_port_info* pi, bool ena_lse,
                                       fenu_link_status* link, fenu_sq_cmd_details* cmd_details) {
  fenu_debug(hw, FENU_DBG_INIT, "%s\n", __func__);
  if (pi == nullptr) return FENU_ERR_PARAM;
  fenu_link_status& li = pi->phy.link_info;
  // On an FPGA no command is sent: only the PHY type, media and an_info are set, and the other
  // cached fields keep their values.
  if (hw->is_fpga) {
    li.phy_type = kFpgaPhyType;
    // The media is derived from the cached PHY type, so that must be stored first.
    pi->phy.media_type = fenu_get_media_type(pi);
    li.an_info = kFpgaAnInfo;
  } else {
    fenu_aq_desc desc;
    fenu_fill_default_direct_cmd_desc(&desc, fenu_aqc_opc_get_link_status);
    SetParam(desc, 0, 2, pi->logical_port);
    SetParam(desc, 2, 2, ena_lse ? kLinkInfoLseOn : kLinkInfoLseOff);
    UINT8 answer[kLinkInfoBytes] = {};
    const fenu_status_code status =
        fenu_aq_send_command(hw, &desc, answer, sizeof answer, cmd_details);
    if (status != FENU_SUCCESS) return status;
    // Saved only once the command has succeeded and before the first overwrite, so it holds the
    // previous state.
    pi->phy.link_info_old = li;
    li.phy_type = LoadLittleEndian(answer + 16, 8);
    pi->phy.media_type = fenu_get_media_type(pi);
    li.link_info = answer[2];
    li.an_info = answer[3];
    li.ext_info = answer[4];
    li.loopback = answer[5];
    li.max_frame_size = static_cast<UINT16>(LoadLittleEndian(answer + 6, 2));
    // Byte 8 carries two fields. Pacing keeps its bit position and isn't shifted down: 0x4C gives
    // pacing 0x48 and CRC on.
    li.pacing = answer[8] & kPacingMask;
    li.crc_enable = (answer[8] & kCrcOn) != 0;
    // Records what was requested, not something read from the answer.
    li.lse_enable = ena_lse;
    pi->fc.current_mode = FlowControl(li.an_info);
  }
  if (link != nullptr) *link = li;
  // From here the status and speed queries answer from the cache until the flag is set again.
  pi->phy.get_link_info = FALSE;
  return FENU_SUCCESS;
}

fenu_status_code fenu_update_link_info(fenu_hw* hw, fenu_per_port_info* pi) {
  fenu_debug(hw, FENU_DBG_INIT, "%s\n", __func__);
  fenu_status_code status = fenu_aq_get_link_info(hw, pi, true, nullptr, nullptr);
  // A null port is caught by the call above, and the status test short-circuits before pi is used.
  // Without a module the function ends here and module_type keeps its old content.
  if (status != FENU_SUCCESS || (pi->phy.link_info.link_info & kModulePresent) == 0) return status;
  auto* pcaps =
      static_cast<fenu_aqc_get_phy_caps_data*>(fenu_calloc(sizeof(fenu_aqc_get_phy_caps_data)));
  if (pcaps == nullptr) return FENU_ERR_NO_MEMORY;
  status = fenu_aq_get_phy_capabilities(hw, pi, false, FENU_AQC_REPORT_MODULE, pcaps, nullptr);
  if (status == FENU_SUCCESS)
    std::copy_n(pcaps->module_type, sizeof pcaps->module_type, pi->phy.link_info.module_type);
  // Reached on success and failure alike, so the buffer is released on both paths.
  fenu_free(pcaps);
  return status;
}

fenu_status_code fenu_get_link_status(fenu_hw* hw, fenu_per_port_info* pi, bool* link_up) {
  fenu_debug(hw, FENU_DBG_INIT, "%s\n", __func__);
  if (pi == nullptr || link_up == nullptr) return FENU_ERR_PARAM;
  fenu_status_code status = FENU_SUCCESS;
  // A failed refresh doesn't end the function: link_up is still written, from whatever the cache
  // holds, so callers must check the status before relying on it.
  if (pi->phy.get_link_info) status = fenu_update_link_info(hw, pi);
  *link_up = (pi->phy.link_info.link_info & kLinkUp) != 0;
  return status;
}

fenu_aq_link_speed fenu_get_link_speed(fenu_hw* hw, fenu_per_port_info* pi) {
  fenu_debug(hw, FENU_DBG_INIT, "%s\n", __func__);
  // Unlike the status query, a failed refresh yields the unknown speed rather than a cached one.
  // The port must not be null.
  if (pi->phy.get_link_info && fenu_update_link_info(hw, pi) != FENU_SUCCESS)
    return FENU_LINK_SPEED_UNKNOWN;
  const phy_type_row* row = PhyTypeRow(pi->phy.link_info.phy_type);
  return row != nullptr ? row->speed : FENU_LINK_SPEED_UNKNOWN;
}

// Works purely from the cached PHY type and never refreshes it, which lets fenu_aq_get_link_info
// call it halfway through its own update.
fenu_media_type fenu_get_media_type(const fenu_per_port_info* pi) {
  const phy_type_row* row = PhyTypeRow(pi->phy.link_info.phy_type);
  return row != nullptr ? row->media : FENU_MEDIA_UNKNOWN;
}
