// The 1G ports' checksum and segmentation offloads (tavioffload.h).
#include "tavioffload.h"

#include <algorithm>
#include <optional>

#include "hwxsim/ippackets.h"

namespace hwxsim {
namespace {

constexpr uint32_t kDataForm = 0x20F00000;  // DEXT and the type field
constexpr uint32_t kInsertIpChecksum = 1u << 8;
constexpr uint32_t kInsertLayer4Checksum = 1u << 9;

// Where a context places a packet's headers.
struct Placement {
  // Offsets are in bytes from the start of the frame; headers is an offset too, not a length.
  size_t ip = 0;
  size_t layer4 = 0;
  bool ipv4 = false;
  uint8_t protocol = 0;
  size_t headers = 0;  // through the TCP header
  size_t mss = 0;
};

constexpr unsigned kMssShift = 16;
constexpr unsigned kLengthShift = 8;
constexpr uint32_t kByte = 0xFF;

Placement Extended(const TaviContext& context) {
  return {.ip = context[0] & kByte,
          .layer4 = context[1] & kByte,
          .ipv4 = (context[2] & 1u << 25) != 0,
          .protocol = (context[2] & 1u << 24) != 0 ? kIpProtocolTcp : kIpProtocolUdp,
          .headers = context[3] >> kLengthShift & kByte,
          .mss = context[3] >> kMssShift};
}

constexpr std::array<uint8_t, 4> kAdvancedProtocols = {kIpProtocolUdp, kIpProtocolTcp,
                                                       kIpProtocolSctp, 0};
// Here the context gives lengths, so they are added up into offsets. With dword 0 as 0x1C14 and
// dword 3 as 0x05B41400, ip is 14, layer4 14 + 20 = 34, headers 34 + 20 = 54 and mss 1460.
Placement Advanced(const TaviContext& context) {
  const size_t ip = context[0] >> 9 & 0x7F;
  const size_t layer4 = ip + (context[0] & 0x1FF);
  return {.ip = ip,
          .layer4 = layer4,
          .ipv4 = (context[2] & 1u << 10) != 0,
          .protocol = kAdvancedProtocols[context[2] >> 11 & 0x3],
          .headers = layer4 + (context[3] >> kLengthShift & kByte),
          .mss = context[3] >> kMssShift};
}

struct DataForm {
  uint32_t form;
  uint32_t segment;  // dword 2's segmentation bit
  Placement (*place)(const TaviContext& context);
};
constexpr std::array kDataForms = {DataForm{0x20100000, 1u << 26, Extended},
                                   DataForm{0x20300000, 1u << 31, Advanced}};

// RXCSUM and what its checks set in the two write-backs.
constexpr uint64_t kRxChecksumControl = 0x5000;
constexpr uint32_t kCheckIpv4 = 1u << 8;
constexpr uint32_t kCheckTcpUdp = 1u << 9;
constexpr uint32_t kCheckIpv6 = 1u << 10;
constexpr uint32_t kCheckSctp = 1u << 11;
// Each pair is the legacy bit, then the advanced one. Status bits coincide; an error bit lies 16
// places higher in the advanced word, as 14 and 30 for the IP checksum.
constexpr TaviReceiveChecks kIpChecked{1u << 6, 1u << 6};
constexpr TaviReceiveChecks kLayer4Checked{1u << 5, 1u << 5};
constexpr TaviReceiveChecks kUdpChecked{1u << 4, 1u << 4};
constexpr TaviReceiveChecks kIpWrong{1u << 14, 1u << 30};
constexpr TaviReceiveChecks kLayer4Wrong{1u << 13, 1u << 29};

void Add(TaviReceiveChecks& checks, const TaviReceiveChecks& bits) {
  checks.legacy |= bits.legacy;
  checks.advanced |= bits.advanced;
}

}  // namespace

void TaviTxOffloads(std::vector<Frame>& frames, uint32_t command, uint32_t options,
                    const TaviContext& context, SpareBuffers& spare) {
  const auto* form = std::find_if(kDataForms.begin(), kDataForms.end(), [command](const DataForm& f) {
    return (command & kDataForm) == f.form;
  });
  if (form == kDataForms.end()) return;
  const bool segment = (command & form->segment) != 0;
  // Segmentation implies both checksums whatever options says, and these flags still hold when the
  // packet proves not to be segmentable and falls through to the plain insertion below.
  const bool ip = segment || (options & kInsertIpChecksum) != 0;
  const bool layer4 = segment || (options & kInsertLayer4Checksum) != 0;
  if (!ip && !layer4) return;
  Frame& frame = frames.front();
  const Placement at = form->place(context);
  const std::optional<IpLayers> layers =
      PlacedIpLayers(frame.bytes, at.ip, at.layer4, at.ipv4, at.protocol);
  if (!layers) return;
  // Turns the end offset back into a length, 54 - 34 = 20. A context whose headers end before
  // layer 4 gives 0 instead of wrapping the unsigned difference.
  const size_t tcpHeader = at.headers > at.layer4 ? at.headers - at.layer4 : 0;
  if (segment && Segmentable(frame.bytes, *layers, tcpHeader, at.mss)) {
    // frame refers into frames, which SegmentTcp fills with the segments, so the packet moves out
    // first. Its buffer goes to spare only once the segments are cut.
    Frame whole = std::move(frame);
    SegmentTcp(whole, *layers, tcpHeader, at.mss,
               [](std::vector<uint8_t>& piece, const IpLayers& own, size_t) {
                 InsertChecksums(piece, own, true, true);
               },
               frames, &spare);
    spare.Give(std::move(whole.bytes));
    return;
  }
  InsertChecksums(frame.bytes, *layers, ip, layer4);
}

TaviReceiveChecks TaviCheckReceived(const RegisterFile& registers, std::span<const uint8_t> frame) {
  const uint32_t control = registers.Peek(kRxChecksumControl);
  // Bit 10 is left out because it starts no check of its own: it only extends bits 9 and 11 to
  // IPv6.
  if ((control & (kCheckIpv4 | kCheckTcpUdp | kCheckSctp)) == 0) return {};
  const std::optional<IpLayers> layers = ParsePlainIpLayers(frame);
  if (!layers) return {};
  TaviReceiveChecks checks;
  if ((control & kCheckIpv4) != 0 && layers->ipv4) {
    Add(checks, kIpChecked);
    if (Ipv4ChecksumWrong(frame, *layers)) Add(checks, kIpWrong);
  }
  const uint32_t wanted = layers->protocol == kIpProtocolSctp ? kCheckSctp : kCheckTcpUdp;
  const bool family = layers->ipv4 || (control & kCheckIpv6) != 0;
  // Returns checks, not an empty result, to keep an IPv4 header verdict already found.
  if ((control & wanted) == 0 || !family || !Layer4Checkable(*layers)) return checks;
  // Wrong never stands without checked. With bits 8 and 9 on, a sound IPv4 UDP frame gives 0x70 in
  // both words; a bad UDP checksum makes that 0x2070 legacy and 0x20000070 advanced.
  Add(checks, kLayer4Checked);
  if (layers->protocol == kIpProtocolUdp) Add(checks, kUdpChecked);
  if (Layer4ChecksumWrong(frame, *layers)) Add(checks, kLayer4Wrong);
  return checks;
}

}  // namespace hwxsim
