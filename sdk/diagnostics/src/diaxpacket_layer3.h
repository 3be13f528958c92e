// The packet builder's layer-3 header offset of a frame it built and the
// offset of a tunnel's inner frame.
#pragma once

#include "diax/diaxtypes.h"
#include "hwx/hwx.h"

// The offset of the layer-3 header of a host-order frame by its type
// fields: an 802.3 length (up to 1500) gives 22 for SNAP (byte 14 0xAA),
// else 14; IPv4 and IPv6 14; PTP 48; any other type is read as a VLAN tag
// and its inner type decides: a length 26 for SNAP (byte 18 0xAA), else 18;
// PTP 52; FCoE 64; else 18.
UINT16 _DiaxGetLayer3HeaderOffset(const UINT8* frame);
// The start of the frame inside a GRE or VXLAN tunnel of a host-order frame
// (behind the IPv4 header at the layer-3 offset: GRE + 8, UDP with a VXLAN
// flags byte of 8 + 16); 0 when there is none.
UINT16 _DiaxFindInnerFrameOffset(const UINT8* frame);
