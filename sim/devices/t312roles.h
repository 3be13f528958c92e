// The T312's roles as data: what each one puts on the port's physical side.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "hwxsim/t312.h"

namespace hwxsim::t312 {

enum class CageKind { kNone, kPerPort, kShared };
// What sits on each port's MDIO bus: nothing, a copper PHY, an nl PHY.
enum class PhyKind { kNone, kCopper, kNl };

struct RoleRow {
  T312Role role;
  std::string_view name;  // in machine files
  uint32_t autoc;         // reset values
  uint32_t autoc2;
  CageKind cage;
  PhyKind phy;
};

const RoleRow& RoleOf(T312Role role);
// The row of the configuration's role (T312RoleOf).
const RoleRow& RoleOf(const T312Config& config);
std::optional<T312Role> RoleNamed(std::string_view name);
// The system-on-chip 10G copper boards carry an external 10GBASE-T PHY with
// its own flash (NvrPhy) on each port in place of the copper role's PHY.
bool HasExternalPhy(const T312Config& config);
// "sfp", "sfp-fixed", ...: the names for messages.
std::string RoleNames();

}  // namespace hwxsim::t312
