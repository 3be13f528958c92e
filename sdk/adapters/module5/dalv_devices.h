// The 40G family's device table: every device ID of the family's block
// 0x7400-0x74FF that the code knows (all under the maker's vendor ID), with
// its chip, whether it is an FPGA board, whether its admin-queue commands
// get the long time-out, and the clause its PHY is reached with.
#pragma once

#include <algorithm>
#include <array>

#include "module5/dalv_type.h"

// The clause of a board's PHY access (none: firmware manages the PHY).
enum class dalv_mdio_clause : UINT8 { none = 0, clause22 = 22, clause45 = 45 };

struct dalv_device {
  UINT16 device_id;
  // DALV_MAC_T401 or DALV_MAC_T404 for the family's list; DALV_MAC_GENERIC
  // for the FPGA boards outside it.
  dalv_mac_type chip;
  bool fpga;
  bool long_timeout;  // the admin queue's 40 s command time-out
  dalv_mdio_clause mdio;
};

namespace dalv_device_data {

constexpr dalv_device first(UINT16 id, bool fpga = false, bool long_timeout = false,
                            dalv_mdio_clause mdio = dalv_mdio_clause::none) {
  return {id, DALV_MAC_T401, fpga, long_timeout, mdio};
}
constexpr dalv_device second(UINT16 id, bool fpga = false, bool long_timeout = false,
                             dalv_mdio_clause mdio = dalv_mdio_clause::none) {
  return {id, DALV_MAC_T404, fpga, long_timeout, mdio};
}
constexpr auto c45 = dalv_mdio_clause::clause45;
constexpr auto c22 = dalv_mdio_clause::clause22;

}  // namespace dalv_device_data

inline constexpr auto dalv_devices = [] {
  using namespace dalv_device_data;
  return std::array{
      first(0x7401),
      first(0x7402),
      first(0x7403),
      first(0x7404),
      first(0x7405),
      first(0x7406, false, false, c45),
      first(0x7407, false, false, c45),
      first(0x7408, false, false, c45),
      first(0x7409, false, false, c45),
      first(0x740A),
      first(0x740B),
      first(0x740C),
      first(0x740D),
      first(0x740E),
      first(0x740F),
      first(0x7410, false, true),  // the first chip's emulation platform
      first(0x7411, true),
      second(0x7440),
      second(0x7441),
      second(0x7442),
      second(0x7443),
      second(0x7444),
      second(0x7445),
      second(0x7446, false, false, c45),
      second(0x7447, false, false, c22),
      second(0x7448, true, true),
      dalv_device{0x74F0, DALV_MAC_GENERIC, true, true, dalv_mdio_clause::none},
      dalv_device{0x74F1, DALV_MAC_GENERIC, true, false, dalv_mdio_clause::none},
  };
}();

// The device ID of the family's virtual functions, which the library's VF
// records carry.
inline constexpr UINT16 dalv_vf_device_id = 0x7450;

// The row of a device ID; nullptr for an ID the family does not know.
constexpr const dalv_device* dalv_find_device(UINT16 device_id) {
  const auto* row = std::find_if(dalv_devices.begin(), dalv_devices.end(),
                                 [&](const dalv_device& d) { return d.device_id == device_id; });
  return row != dalv_devices.end() ? row : nullptr;
}

// The boards with an external PHY, by device ID: the external copper PHY
// with its own flash (two IDs of each chip), the one second-chip board whose
// PHY keeps its firmware in an EEPROM on I2C, and the first chip's boards
// with the 25G external PHY and its micro-controller.
inline constexpr std::array<UINT16, 4> dalv_copper_phy_devices = {0x7406, 0x7407, 0x7446, 0x7447};
// The copper PHY board that runs 1000BASE-T; the others run 10GBASE-T.
inline constexpr UINT16 dalv_1000base_t_device = 0x7447;
inline constexpr UINT16 dalv_phy_eeprom_device = 0x7445;
inline constexpr std::array<UINT16, 2> dalv_25g_phy_devices = {0x7408, 0x7409};
// The first chip's 10GBASE-T board whose copper PHY offers PHY and external
// loopback.
inline constexpr UINT16 dalv_loopback_phy_device = 0x7407;

constexpr bool dalv_is_copper_phy_device(UINT16 device_id) {
  return std::find(dalv_copper_phy_devices.begin(), dalv_copper_phy_devices.end(), device_id) !=
         dalv_copper_phy_devices.end();
}
constexpr bool dalv_is_phy_eeprom_device(UINT16 device_id) {
  return device_id == dalv_phy_eeprom_device;
}
constexpr bool dalv_is_25g_phy_device(UINT16 device_id) {
  return std::find(dalv_25g_phy_devices.begin(), dalv_25g_phy_devices.end(), device_id) !=
         dalv_25g_phy_devices.end();
}
