// The 100G MAC tables as tests lay them into a shadow RAM or an image: the
// pointer words, the port, PCIe-serial, PF-to-port, SAN, PF and BMC tables
// and an immediate-field module holding the port's and PCIe serial's ids.
#pragma once

#include <cstdint>
#include <iterator>
#include <vector>

#include "hwx/hwxtypes.h"

namespace fenumaclayout {

// Where a layout puts each table; a second layout moves every table so an
// image's locations differ from the card's.
struct Layout {
  UINT16 modules;     // word 7
  UINT16 ports;       // port addresses' words 0 and 1, two words apart
  UINT16 portsThird;  // their third words
  UINT16 serial;      // the PCIe-serial address
  UINT16 pfPorts;     // the PF-to-port table
  UINT16 san;         // word 0x28
  UINT16 immediate;   // word 0x4E: the immediate-field module
};
constexpr Layout kCard = {0x300, 0x400, 0x440, 0x460, 0x470, 0x500, 0x600};
constexpr Layout kImage = {0x700, 0x800, 0x840, 0x860, 0x870, 0x900, 0xA00};

// PF i maps to port i; the PF and BMC tables hang off word 0x48 = 0x200 with
// the PF table's start at 0x218 + 0x10 and the BMC table's at 0x217 + 0x100.
inline void Lay(std::vector<UINT16>& words, const Layout& at, UINT16 lanTable = 0x10) {
  words[7] = at.modules;
  const auto pair = [&](UINT16 hop, UINT16 target) {
    words[at.modules + hop] = static_cast<UINT16>(target - 0x10);
    words[at.modules + hop + 1] = 0x10;
  };
  pair(11, at.ports);
  pair(13, at.portsThird);
  pair(7, at.serial);
  words[at.modules + 21] = 0x10;  // b, then a
  words[at.modules + 22] = static_cast<UINT16>(at.pfPorts - 0x10);
  for (UINT16 pf = 0; pf < 8; ++pf) words[at.pfPorts + 2 * pf] = pf;
  words[0x28] = at.san;
  words[0x48] = 0x200;
  words[0x218] = lanTable;
  words[0x217] = 0x100;
  words[0x4E] = at.immediate;
  const UINT16 fields[] = {60, 76, 92, 61, 77, 93};
  words[at.immediate] = 2 * std::size(fields);
  for (size_t i = 0; i < std::size(fields); ++i) words[at.immediate + 1 + 2 * i] = fields[i];
}

}  // namespace fenumaclayout
