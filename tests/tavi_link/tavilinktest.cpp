/*
 * Drives link resets through the adapter API and sends a frame to prove whether the loop is really
 * closed. A reset hands back its status, settings and state together, so a test can compare them
 * with what the adapter stored. The remaining helpers turn the simulated PHY's write log into
 * lists that tests can compare, either dropping page selections or folding them into the register
 * numbers. Log order is kept, because a page selection applies to the writes that follow it.
 */
#include "tavilinktest.h"

#include "../../sim/devices/taviphy.h"

namespace tavilinktest {

Reset TaviLinkTest::ResetWithLoopback(HWX_ADAPTER_HANDLE handle, UINT32 mode,
                                                    UINT32 forced) {
  Reset reset;
  // Starts from the current settings, so the reset changes only the loopback mode and the forced
  // speed.
  HwxGetLinkSettings(handle, &reset.settings);
  reset.settings.LoopbackMode = static_cast<HWX_LOOPBACK_MODE>(mode);
  reset.settings.ForcedSpeedDuplex = static_cast<HWX_SPEED_DUPLEX>(forced);
  reset.state.Size = sizeof(HWX_LINK_STATE);
  reset.status = HwxResetLink(handle, &reset.settings, &reset.state);
  return reset;
}

bool TaviLinkTest::FrameComesBack(HWX_ADAPTER_HANDLE handle) {
  EXPECT_EQ(HwxSetReceiveUnit(handle, TRUE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(HwxSetTransmitUnit(handle, TRUE), HWX_STATUS_SUCCESS);
  std::vector<UINT8> frame = tavidatapathtest::MakeFrame(64, 7);
  if (HwxTransmitDataOnQueueAndConfirm(handle, 0, frame.data(), static_cast<UINT32>(frame.size()),
                                       500, nullptr) != HWX_STATUS_SUCCESS)
    return false;
  std::vector<UINT8> received(2000);
  // The length goes in as the buffer's room and comes back as the received size. Without the
  // resize below, the 2000-byte buffer would not compare equal to the frame sent.
  UINT32 length = static_cast<UINT32>(received.size());
  UINT32 flags = 0;
  HWX_GENERIC_DESCRIPTOR descriptor{};
  if (HwxReceiveDataAndDescriptorOnQueue(handle, 0, received.data(), &length, &flags,
                                         &descriptor) != HWX_STATUS_SUCCESS)
    return false;
  received.resize(length);
  return received == frame;
}

void TaviLinkTest::ExpectLoopUntilNone(HWX_ADAPTER_HANDLE handle, UINT32 mode, UINT32 forced) {
  const Reset on = ResetWithLoopback(handle, mode, forced);
  EXPECT_EQ(_HwxTaviInterface(handle)->LoopbackMode, mode);
  EXPECT_EQ(on.state.LoopbackMode, mode);
  EXPECT_TRUE(FrameComesBack(handle));
  ResetWithLoopback(handle, HWX_LOOPBACK_MODE_NONE);
  EXPECT_EQ(_HwxTaviInterface(handle)->LoopbackMode, HWX_LOOPBACK_MODE_NONE);
  EXPECT_FALSE(FrameComesBack(handle));
}

Writes WithoutPageSelects(const Writes& writes) {
  constexpr UINT16 kMakerPageSelect = 31;
  Writes kept;
  for (const auto& write : writes)
    if (write.first != kMakerPageSelect) kept.push_back(write);
  return kept;
}

PagedWrites WithPages(const Writes& writes, Paging paging) {
  constexpr UINT16 kPageTimes32 = 31;
  constexpr UINT16 kPage = 22;
  PagedWrites paged;
  // Writes before the first selection count as page 0. With kMaker, {31, 0x40} selects page 0x40
  // >> 5 = 2, so a later write to register 17 is listed as 2 << 5 | 17 = 81, while one to register
  // 4 stays 4.
  UINT32 page = 0;
  for (const auto& [number, value] : writes) {
    const bool maker = paging != Paging::kRegister22;
    if (maker && number == kPageTimes32) {
      page = value >> 5;
    } else if (paging != Paging::kMaker && number == kPage) {
      page = value;
    } else {
      // The maker's PHYs have registers 0-15 on every page.
      const bool everyPage = maker && number < 16;
      paged.emplace_back(Paged(everyPage ? 0 : page, number), value);
    }
  }
  return paged;
}

hwxsim::MdioPhy& TaviLinkTest::phy(UINT8 port, UINT32 card) {
  return *model(card).phys().Phy(port);
}

std::vector<std::pair<UINT16, UINT16>> TaviLinkTest::PhyWrites(UINT8 port, UINT32 card) {
  std::vector<std::pair<UINT16, UINT16>> writes;
  for (const hwxsim::MdioTimedWrite& write : phy(port, card).writes())
    if (write.device == hwxsim::MdioDevice::kClause22) writes.emplace_back(write.number, write.value);
  return writes;
}

}  // namespace tavilinktest
