// The 1G link, loopback and PHY-script tests: simulated 1G cards through
// the real module 0, with frames sent on queue 0 and looked for on receive
// queue 0.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "hwxsim/mdiophy.h"
#include "module0/gorv_jsh4lan_workarounds.h"
#include "module0/tavi_link.h"
#include "module0/tavi_loopback.h"
#include "tavidatapathtest.h"
#include "taviids.h"

namespace tavilinktest {

using tavidatapathtest::kFullInit;

using namespace taviids;
constexpr UINT16 kT125Kx = 0x1B42;    // type 67, 1000BASE-KX only
constexpr UINT16 kT125Kx25 = 0x1B43;  // type 67, 2.5G-capable

// A reset link's status, the settings as they came back and the link
// state.
struct Reset {
  HWX_STATUS status = 0;
  HWX_LINK_SETTINGS settings{};
  HWX_LINK_STATE state{};
};

using Writes = std::vector<std::pair<UINT16, UINT16>>;

// The writes without the maker's PHYs' page selections (register 31).
Writes WithoutPageSelects(const Writes& writes);

// The writes as (page << 5 | register, value), the page as the PHY's page
// selections set it: register 31 holding the page times 32 on the maker's
// PHYs, whose registers 0-15 are on every page (zq also takes the page
// itself in register 22), register 22 holding the page on the paged
// M88-style PHYs. Page selections are left out.
enum class Paging { kMaker, kZq, kRegister22 };
using PagedWrites = std::vector<std::pair<UINT32, UINT16>>;
PagedWrites WithPages(const Writes& writes, Paging paging);
constexpr UINT32 Paged(UINT32 page, UINT32 number) { return page << 5 | number; }

class TaviLinkTest : public tavidatapathtest::TaviDataPathTest {
 protected:
  static gorv_hw& shared(HWX_ADAPTER_HANDLE handle) { return tavi(handle).Shared; }
  // A reset link with the loopback mode (and forced speed).
  static Reset ResetWithLoopback(HWX_ADAPTER_HANDLE handle, UINT32 mode,
                                 UINT32 forced = HWX_SPEED_DUPLEX_INVALID);
  // Whether a frame sent on queue 0 comes back on receive queue 0 (the
  // units are switched on first).
  static bool FrameComesBack(HWX_ADAPTER_HANDLE handle);
  // A reset link into the mode (and forced speed) stores and reads back the
  // mode and returns a frame; one into "none" stops the loop.
  static void ExpectLoopUntilNone(HWX_ADAPTER_HANDLE handle, UINT32 mode,
                                  UINT32 forced = HWX_SPEED_DUPLEX_INVALID);
  // The port's PHY's register writes (number, value) since the log was
  // cleared, page selections included.
  std::vector<std::pair<UINT16, UINT16>> PhyWrites(UINT8 port = 0, UINT32 card = 0);
  hwxsim::MdioPhy& phy(UINT8 port = 0, UINT32 card = 0);
};

}  // namespace tavilinktest
