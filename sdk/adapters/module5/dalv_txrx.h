// The 40G adapter layer's receive and transmit paths: the receive
// descriptors' packet-type table.
#pragma once

#include <array>

#include "module5/dalv_type.h"

// One packet type of the receive descriptors: its number, the outer IP
// header's kind, the layer-4 protocol (the third byte; its bits 2-3 mark
// SCTP) and the tunnel.
struct dalv_rx_ptype_decoded {
  UINT8 ptype;
  UINT8 outer_ip;     // DALV_RX_PTYPE_OUTER_*
  UINT8 inner_prot;   // DALV_RX_PTYPE_INNER_PROT_*
  UINT8 tunnel_type;  // DALV_RX_PTYPE_TUNNEL_*
};
static_assert(sizeof(dalv_rx_ptype_decoded) == 4);

constexpr UINT8 DALV_RX_PTYPE_OUTER_L2 = 0;  // no IP header decoded
constexpr UINT8 DALV_RX_PTYPE_OUTER_IPV4 = 1;
constexpr UINT8 DALV_RX_PTYPE_OUTER_IPV6 = 2;
constexpr UINT8 DALV_RX_PTYPE_INNER_PROT_NONE = 0x0;
constexpr UINT8 DALV_RX_PTYPE_INNER_PROT_UDP = 0x1;
constexpr UINT8 DALV_RX_PTYPE_INNER_PROT_TCP = 0x2;
constexpr UINT8 DALV_RX_PTYPE_INNER_PROT_SCTP = 0xC;
constexpr UINT8 DALV_RX_PTYPE_TUNNEL_NONE = 0;

constexpr UINT32 DALV_PTYPE_COUNT = 256;

// Row i decodes packet type i; the numbers the device does not use decode
// as layer 2 only.
extern const std::array<dalv_rx_ptype_decoded, DALV_PTYPE_COUNT> dalv_ptype_lookup;
