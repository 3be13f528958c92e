// The 40G adapter layer's receive and transmit paths.
#include "module5/dalv_txrx.h"

const std::array<dalv_rx_ptype_decoded, DALV_PTYPE_COUNT> dalv_ptype_lookup = [] {
  std::array<dalv_rx_ptype_decoded, DALV_PTYPE_COUNT> rows{};
  for (UINT32 ptype = 0; ptype < rows.size(); ++ptype) rows[ptype].ptype = ptype;
  return rows;
}();
