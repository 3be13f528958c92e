// The 40G adapter layer's receive and transmit paths: the receive
// descriptors' packet-type table.
#pragma once

#include <array>

#include "module5/dalv_type.h"

// One packet type of the receive descriptors, by its number.
struct dalv_rx_ptype_decoded {
  UINT32 ptype;
};

constexpr UINT32 DALV_PTYPE_COUNT = 256;

// Row i decodes packet type i.
extern const std::array<dalv_rx_ptype_decoded, DALV_PTYPE_COUNT> dalv_ptype_lookup;
