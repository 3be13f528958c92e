/*
 * Builds Ethernet frames from a Spec and checks the checksums of such frames. Build lays out
 * headers and payload with zero checksums, and BuildWithChecksums then parses that frame and fills
 * them in. The two checkers use the same Parse, Sum16, PseudoSum and Crc32c, so both sides share
 * one view of where each part starts and ends. The tables indexed by Layer4 must keep that enum's
 * order.
 */
#include "testframes.h"

#include <algorithm>

namespace testframes {
namespace {

constexpr uint8_t kProtocols[] = {6, 17, 132, 50, 51};  // by Layer4

void Put16(std::vector<uint8_t>& bytes, size_t at, uint16_t value) {
  bytes[at] = static_cast<uint8_t>(value >> 8);
  bytes[at + 1] = static_cast<uint8_t>(value);
}
void Put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
  Put16(bytes, at, static_cast<uint16_t>(value >> 16));
  Put16(bytes, at + 2, static_cast<uint16_t>(value));
}

// Ones'-complement sum, folded to 16 bits.
uint16_t Sum16(std::span<const uint8_t> bytes, uint32_t start = 0) {
  uint32_t sum = start;
  // Bytes at even offsets are the high halves of 16-bit words, so an odd last byte counts as if a
  // zero followed it.
  for (size_t i = 0; i < bytes.size(); ++i) sum += i % 2 == 0 ? uint32_t{bytes[i]} << 8 : bytes[i];
  while (sum > 0xFFFF) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(sum);
}

struct Parsed {
  bool ipv4 = false;
  size_t ip = kEthernetBytes;
  size_t layer4 = 0;
  // Taken from the IP length field, not the frame's size, so padding behind the packet stays out
  // of the checksums.
  size_t end = 0;
  uint8_t protocol = 0;
};

std::optional<Parsed> Parse(std::span<const uint8_t> frame) {
  if (frame.size() < kEthernetBytes) return std::nullopt;
  Parsed parsed;
  const uint16_t type = Big16(frame, 12);
  if (type == 0x0800 && frame.size() >= kEthernetBytes + kIpv4Bytes) {
    parsed.ipv4 = true;
    // The low nibble counts 32-bit words: 0x45 gives 5 * 4 = 20 bytes, so layer 4 starts at 34.
    parsed.layer4 = parsed.ip + size_t{frame[parsed.ip] & 0xFu} * 4;
    parsed.end = parsed.ip + Big16(frame, parsed.ip + 2);
    parsed.protocol = frame[parsed.ip + 9];
  } else if (type == 0x86DD && frame.size() >= kEthernetBytes + kIpv6Bytes) {
    parsed.layer4 = parsed.ip + kIpv6Bytes;
    parsed.end = parsed.layer4 + Big16(frame, parsed.ip + 4);
    parsed.protocol = frame[parsed.ip + 6];
  } else {
    return std::nullopt;
  }
  // Keeps later spans inside the frame and end - layer4 from wrapping below zero.
  if (parsed.end > frame.size() || parsed.layer4 > parsed.end) return std::nullopt;
  return parsed;
}

uint16_t PseudoSum(std::span<const uint8_t> frame, const Parsed& parsed) {
  std::vector<uint8_t> pseudo;
  const size_t addresses = parsed.ipv4 ? 12 : 8;
  const size_t addressBytes = parsed.ipv4 ? 8 : 32;
  pseudo.assign(frame.begin() + static_cast<ptrdiff_t>(parsed.ip + addresses),
                frame.begin() + static_cast<ptrdiff_t>(parsed.ip + addresses + addressBytes));
  const size_t length = parsed.end - parsed.layer4;
  // This is the tail of the IPv6 pseudo-header. It also serves IPv4, whose tail is a zero byte,
  // the protocol and the length, because zero words and word order do not change the sum.
  const uint8_t tail[] = {0,
                          0,
                          static_cast<uint8_t>(length >> 8),
                          static_cast<uint8_t>(length),
                          0,
                          0,
                          0,
                          parsed.protocol};
  pseudo.insert(pseudo.end(), std::begin(tail), std::end(tail));
  return Sum16(pseudo);
}

}  // namespace

// The index is not checked, so at + 1 must lie within bytes; Parse tests the frame's size before
// each call.
uint16_t Big16(std::span<const uint8_t> bytes, size_t at) {
  return static_cast<uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}
uint32_t Big32(std::span<const uint8_t> bytes, size_t at) {
  return uint32_t{Big16(bytes, at)} << 16 | Big16(bytes, at + 2);
}

size_t IpHeaderBytes(Ip ip) { return ip == Ip::kV4 ? kIpv4Bytes : kIpv6Bytes; }
size_t Layer4HeaderBytes(Layer4 layer4) {
  constexpr size_t kBytes[] = {kTcpBytes, kUdpBytes, kSctpBytes, kEspBytes, kAhBytes};
  return kBytes[static_cast<size_t>(layer4)];
}
size_t ChecksumOffset(const Spec& spec) {
  // ESP and AH have no checksum field, so their 0 gives the header's start. For TCP over IPv4 the
  // result is 14 + 20 + 16 = 50.
  constexpr size_t kField[] = {16, 6, 8, 0, 0};
  return kEthernetBytes + IpHeaderBytes(spec.ip) + kField[static_cast<size_t>(spec.layer4)];
}

std::vector<uint8_t> Build(const Spec& spec) {
  const size_t ipBytes = IpHeaderBytes(spec.ip);
  const size_t layer4Bytes = Layer4HeaderBytes(spec.layer4);
  // The vector starts zeroed, so the fields not written below, the checksums among them, stay 0.
  std::vector<uint8_t> frame(kEthernetBytes + ipBytes + layer4Bytes + spec.payload);
  std::copy(spec.destination.begin(), spec.destination.end(), frame.begin());
  std::copy(spec.source.begin(), spec.source.end(), frame.begin() + 6);
  const size_t ip = kEthernetBytes;
  const uint8_t protocol = kProtocols[static_cast<size_t>(spec.layer4)];
  const size_t ipPayload = layer4Bytes + spec.payload;
  if (spec.ip == Ip::kV4) {
    Put16(frame, 12, 0x0800);
    frame[ip] = 0x45;
    Put16(frame, ip + 2, static_cast<uint16_t>(ipBytes + ipPayload));
    Put16(frame, ip + 4, spec.identification);
    frame[ip + 8] = 64;
    frame[ip + 9] = protocol;
    std::copy_n(spec.sourceAddress.begin(), 4, frame.begin() + ip + 12);
    std::copy_n(spec.destinationAddress.begin(), 4, frame.begin() + ip + 16);
  } else {
    Put16(frame, 12, 0x86DD);
    frame[ip] = 0x60;
    Put16(frame, ip + 4, static_cast<uint16_t>(ipPayload));
    frame[ip + 6] = protocol;
    frame[ip + 7] = 64;
    std::copy(spec.sourceAddress.begin(), spec.sourceAddress.end(), frame.begin() + ip + 8);
    std::copy(spec.destinationAddress.begin(), spec.destinationAddress.end(),
              frame.begin() + ip + 24);
  }
  const size_t l4 = ip + ipBytes;
  switch (spec.layer4) {
    case Layer4::kTcp:
      Put16(frame, l4, 1021);
      Put16(frame, l4 + 2, 1022);
      Put32(frame, l4 + 4, spec.sequence);
      frame[l4 + 12] = 0x50;
      frame[l4 + 13] = spec.tcpFlags;
      Put16(frame, l4 + 14, 0xFFFF);
      break;
    case Layer4::kUdp:
      Put16(frame, l4, 1021);
      Put16(frame, l4 + 2, 1022);
      Put16(frame, l4 + 4, static_cast<uint16_t>(ipPayload));
      break;
    case Layer4::kSctp:
      Put16(frame, l4, 1021);
      Put16(frame, l4 + 2, 1022);
      Put32(frame, l4 + 4, 0x0BADCAFE);
      break;
    case Layer4::kEsp:
      Put32(frame, l4, spec.spi);
      Put32(frame, l4 + 4, spec.sequence);
      break;
    case Layer4::kAh:
      frame[l4] = 59;
      // AH gives its length in 32-bit words less 2: 12 bytes are 3 words, hence 1.
      frame[l4 + 1] = 1;
      Put32(frame, l4 + 4, spec.spi);
      Put32(frame, l4 + 8, spec.sequence);
      break;
  }
  // The pattern follows the offset in the frame, not in the payload: offset 54 holds 54 * 7 + 3 =
  // 381, cut to 0x7D. As 7 is odd, it repeats only every 256 bytes.
  for (size_t i = l4 + layer4Bytes; i < frame.size(); ++i)
    frame[i] = static_cast<uint8_t>(i * 7 + 3);
  return frame;
}

std::vector<uint8_t> BuildWithChecksums(const Spec& spec) {
  std::vector<uint8_t> frame = Build(spec);
  // A frame from Build parses as long as its IP length fits 16 bits, so the result is used without
  // a test.
  const std::optional<Parsed> parsed = Parse(frame);
  if (parsed->ipv4) {
    const std::span<const uint8_t> header(frame.data() + parsed->ip, parsed->layer4 - parsed->ip);
    // The checksum field is still 0 here, as the sum needs; a header summing to 0x1234 gets
    // 0xEDCB.
    Put16(frame, parsed->ip + 10, static_cast<uint16_t>(~Sum16(header)));
  }
  const std::span<const uint8_t> packet(frame.data() + parsed->layer4,
                                        parsed->end - parsed->layer4);
  const size_t field = ChecksumOffset(spec);
  switch (spec.layer4) {
    case Layer4::kTcp:
    case Layer4::kUdp:
      Put16(frame, field, static_cast<uint16_t>(~Sum16(packet, PseudoSum(frame, *parsed))));
      break;
    case Layer4::kSctp: {
      const uint32_t crc = Crc32c(packet);
      // SCTP's CRC goes in low byte first, unlike the fields Put32 writes.
      for (size_t i = 0; i < 4; ++i) frame[field + i] = static_cast<uint8_t>(crc >> (8 * i));
      break;
    }
    default:
      break;
  }
  return frame;
}

std::optional<bool> IpChecksumHolds(std::span<const uint8_t> frame) {
  const std::optional<Parsed> parsed = Parse(frame);
  if (!parsed || !parsed->ipv4) return std::nullopt;
  // Summed together with its own complement, a right header gives all ones: 0x1234 + 0xEDCB =
  // 0xFFFF.
  return Sum16(frame.subspan(parsed->ip, parsed->layer4 - parsed->ip)) == 0xFFFF;
}

std::optional<bool> Layer4ChecksumHolds(std::span<const uint8_t> frame) {
  const std::optional<Parsed> parsed = Parse(frame);
  if (!parsed) return std::nullopt;
  const std::span<const uint8_t> packet =
      frame.subspan(parsed->layer4, parsed->end - parsed->layer4);
  switch (parsed->protocol) {
    case 6:
    case 17:
      return Sum16(packet, PseudoSum(frame, *parsed)) == 0xFFFF;
    case 132: {
      if (packet.size() < 12) return false;  // no room for the common header's CRC
      // The CRC is defined with its own field 0, so the field is cleared in a copy, the frame
      // being read-only.
      std::vector<uint8_t> zeroed(packet.begin(), packet.end());
      std::fill_n(zeroed.begin() + 8, 4, 0);
      const uint32_t carried = packet[8] | uint32_t{packet[9]} << 8 | uint32_t{packet[10]} << 16 |
                               uint32_t{packet[11]} << 24;
      return Crc32c(zeroed) == carried;
    }
    default:
      return std::nullopt;
  }
}

uint32_t Crc32c(std::span<const uint8_t> bytes) {
  // A table built once, by bytes.
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      // The reflected form shifts right: entry 128 reaches 1 after seven steps, and the eighth
      // turns it into 0x82F63B78.
      for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0x82F63B78 ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  uint32_t crc = 0xFFFFFFFF;
  // One lookup does the eight bit steps of a byte. Empty input skips the loop and gives 0.
  for (const uint8_t byte : bytes) crc = table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFF;
}

}  // namespace testframes
