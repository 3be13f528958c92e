// The 40G adapter layer's receive and transmit paths: the packet types the
// device writes into a received frame's descriptor.
#include "module5/dalv_txrx.h"

namespace {

struct DecodedRow {
  UINT8 ptype;
  UINT8 outer_ip;
  UINT8 inner_prot;
};

// IPv4 and IPv6 frames, with no layer-4 protocol decoded or with UDP, SCTP
// or TCP.
constexpr DecodedRow kDecodedRows[] = {
    {22, DALV_RX_PTYPE_OUTER_IPV4, DALV_RX_PTYPE_INNER_PROT_NONE},
    {23, DALV_RX_PTYPE_OUTER_IPV4, DALV_RX_PTYPE_INNER_PROT_UDP},
    {24, DALV_RX_PTYPE_OUTER_IPV4, DALV_RX_PTYPE_INNER_PROT_SCTP},
    {26, DALV_RX_PTYPE_OUTER_IPV4, DALV_RX_PTYPE_INNER_PROT_TCP},
    {88, DALV_RX_PTYPE_OUTER_IPV6, DALV_RX_PTYPE_INNER_PROT_NONE},
    {89, DALV_RX_PTYPE_OUTER_IPV6, DALV_RX_PTYPE_INNER_PROT_UDP},
    {90, DALV_RX_PTYPE_OUTER_IPV6, DALV_RX_PTYPE_INNER_PROT_SCTP},
    {92, DALV_RX_PTYPE_OUTER_IPV6, DALV_RX_PTYPE_INNER_PROT_TCP},
};

}  // namespace

const std::array<dalv_rx_ptype_decoded, DALV_PTYPE_COUNT> dalv_ptype_lookup = [] {
  std::array<dalv_rx_ptype_decoded, DALV_PTYPE_COUNT> rows{};
  for (UINT32 ptype = 0; ptype < rows.size(); ++ptype)
    rows[ptype] = {static_cast<UINT8>(ptype), DALV_RX_PTYPE_OUTER_L2,
                   DALV_RX_PTYPE_INNER_PROT_NONE, DALV_RX_PTYPE_TUNNEL_NONE};
  for (const DecodedRow& row : kDecodedRows)
    rows[row.ptype] = {row.ptype, row.outer_ip, row.inner_prot, DALV_RX_PTYPE_TUNNEL_NONE};
  return rows;
}();
