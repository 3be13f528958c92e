/*
 * Prepares a hardware record on a simulated card for the link tests. Start builds the card, opens
 * port 0 and fills hw_; RestartLink then works through that record, so Start has to succeed first.
 * The media type is stored in the record and handed back from there through the get_media_type
 * slot.
 */
#include "linktest.h"

#include "device_i.h"
#include "hwxsim/t312.h"
#include "module3/merx_binding.h"

namespace linktest {

namespace {

merx_media_type MediaOfRecord(merx_hw* hw) { return hw->phy.media_type; }

}  // namespace

void LinkTest::Start(const hwxsim::T312Config& config, merx_media_type media) {
  Build(config);
  const HWX_ADAPTER_HANDLE handle = Open(0);
  // A failed ASSERT leaves Start alone; the test body still runs on.
  ASSERT_NE(handle, nullptr);
  hw_.back = handle;
  hw_.hw_addr = static_cast<UINT8*>(_HwxHandleToStructurePtr(handle)->RegisterSet);
  hw_.vendor_id = HWX_MAKER_VENDOR_ID;
  hw_.device_id = config.device;
  ASSERT_EQ(merx_set_mac_type(&hw_), MERX_SUCCESS);
  merx_init_phy_ops_generic(&hw_);
  merx_init_ops_generic(&hw_);
  // Set after the generic initialisers so that these cannot replace the slots.
  hw_.mac.ops.check_link = merx_check_mac_link_generic;
  hw_.mac.ops.get_media_type = MediaOfRecord;
  hw_.mac.max_link_up_time = 90;
  hw_.phy.media_type = media;
  hw_.phy.phy_semaphore_mask = MERX_GSSR_PHY0_SM;
  if (media == merx_media_type_copper) {
    hw_.phy.type = merx_phy_tn;
    hw_.phy.addr = config.phy.address;
    hw_.phy.id = config.phy.identifier;
  }
}

void LinkTest::RestartLink(UINT32 link_mode) {
  constexpr UINT32 kLinkModeField = 0xE000;
  // The old mode is cleared first, as OR-ing alone would mix both modes.
  const UINT32 autoc = merx_read_reg(&hw_, MERX_AUTOC) & ~kLinkModeField;
  merx_write_reg(&hw_, MERX_AUTOC, autoc | link_mode | MERX_AUTOC_AN_RESTART);
  HwxDelayMilliseconds(20);
}

}  // namespace linktest
