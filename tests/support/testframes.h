// IPv4 and IPv6 test frames with TCP, UDP or SCTP, and an independent check
// of their checksums (the IPv4 header checksum, the TCP and UDP checksums
// with their pseudo-headers, SCTP's CRC-32C), for the tests of transmit
// offloads and receive checksum errors.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace testframes {

enum class Ip { kV4, kV6 };
enum class Layer4 { kTcp, kUdp, kSctp, kEsp, kAh };

constexpr size_t kEthernetBytes = 14;
constexpr size_t kIpv4Bytes = 20;
constexpr size_t kIpv6Bytes = 40;
constexpr size_t kTcpBytes = 20;
constexpr size_t kUdpBytes = 8;
constexpr size_t kSctpBytes = 12;  // the common header
constexpr size_t kEspBytes = 8;    // SPI and sequence number
constexpr size_t kAhBytes = 12;    // without its integrity value

struct Spec {
  Ip ip = Ip::kV4;
  Layer4 layer4 = Layer4::kTcp;
  size_t payload = 100;  // bytes behind the layer-4 header
  std::array<uint8_t, 6> destination = {0x02, 0x1F, 0x3A, 0x00, 0x00, 0x10};
  std::array<uint8_t, 6> source = {0x02, 0x1F, 0x3A, 0x00, 0x00, 0x11};
  std::array<uint8_t, 16> sourceAddress = {192, 168, 7, 1};       // IPv4: the first 4
  std::array<uint8_t, 16> destinationAddress = {192, 168, 7, 2};  // IPv4: the first 4
  uint16_t identification = 0x1234;
  uint32_t sequence = 1000;  // TCP, or ESP and AH
  uint8_t tcpFlags = 0x10;
  uint32_t spi = 0;  // ESP and AH
};

// The frame with every checksum field 0 (no FCS).
std::vector<uint8_t> Build(const Spec& spec);
// The same frame with its checksums filled in.
std::vector<uint8_t> BuildWithChecksums(const Spec& spec);

size_t IpHeaderBytes(Ip ip);
size_t Layer4HeaderBytes(Layer4 layer4);
// The layer-4 checksum field's offset in the frame.
size_t ChecksumOffset(const Spec& spec);

// Whether the checksums a frame carries are right; nothing where the frame
// has no such checksum (no IPv4, or no TCP, UDP or SCTP).
std::optional<bool> IpChecksumHolds(std::span<const uint8_t> frame);
std::optional<bool> Layer4ChecksumHolds(std::span<const uint8_t> frame);

// CRC-32C of the bytes (Castagnoli, reflected, all-ones start and end).
uint32_t Crc32c(std::span<const uint8_t> bytes);

uint16_t Big16(std::span<const uint8_t> bytes, size_t at);
uint32_t Big32(std::span<const uint8_t> bytes, size_t at);

}  // namespace testframes
