// The packet builder's layer-3 header offset of a frame it built and the
// offset of a tunnel's inner frame.
#include "diaxpacket_layer3.h"

#include "diaxpacket_records.h"

namespace {

constexpr UINT16 kLongestLength = 1500;  // 802.3 lengths; larger values are types
constexpr UINT8 kSnapLlc = 0xAA;
constexpr UINT16 kEtherTypeIpV4 = 0x0800;
constexpr UINT16 kEtherTypeIpV6 = 0x86DD;
constexpr UINT16 kEtherTypePtp = 0x88F7;
constexpr UINT16 kEtherTypeFcoe = 0x8906;

}  // namespace

UINT16 _DiaxGetLayer3HeaderOffset(const UINT8* frame) {
  const UINT16 type = diax::Host16(frame + DIAX_ETH_TYPE_OFFSET);
  // The LLC and SNAP headers take 8 bytes together, hence 14 + 8 = 22 here and 18 + 8 = 26 behind
  // a VLAN tag.
  if (type <= kLongestLength) return frame[14] == kSnapLlc ? 22 : 14;
  if (type == kEtherTypeIpV4 || type == kEtherTypeIpV6) return 14;
  if (type == kEtherTypePtp) return 48;
  const UINT16 inner = diax::Host16(frame + DIAX_VLAN_INNER_TYPE_OFFSET);
  if (inner <= kLongestLength) return frame[18] == kSnapLlc ? 26 : 18;
  if (inner == kEtherTypePtp) return 52;
  if (inner == kEtherTypeFcoe) return 64;
  return 18;
}

UINT16 _DiaxFindInnerFrameOffset(const UINT8* frame) {
  constexpr UINT8 kProtocolGre = 47;
  constexpr UINT8 kProtocolUdp = 17;
  constexpr UINT32 kGreBytes = 8;
  constexpr UINT32 kUdpAndVxlanBytes = 16;
  constexpr UINT32 kVxlanFlagsOffset = 8;  // behind the UDP header
  constexpr UINT8 kVxlanFlags = 8;
  const UINT32 l3 = _DiaxGetLayer3HeaderOffset(frame);
  // In host order the version and IHL byte is the high half of the first 16-bit word: 0x4500 gives
  // IHL 5, so 20 bytes. With the IPv4 header at 14, behind is 34, a GRE inner frame starts at 42
  // and a VXLAN one at 50.
  const UINT32 behind = l3 + (diax::Host16(frame + l3) >> 8 & 0xF) * 4u;
  const auto protocol =
      static_cast<UINT8>(diax::Host16(frame + l3 + DIAX_IPV4_TTL_PROTOCOL_OFFSET));
  if (protocol == kProtocolGre) return static_cast<UINT16>(behind + kGreBytes);
  if (protocol == kProtocolUdp && frame[behind + kVxlanFlagsOffset] == kVxlanFlags)
    return static_cast<UINT16>(behind + kUdpAndVxlanBytes);
  return 0;
}
