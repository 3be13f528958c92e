// The simulated 10/100 controller's IPsec engine: an IPsec command block
// (command 5) names a packet, inline or through its buffer descriptors, and
// a security record in host memory. The record's control word picks the
// algorithm and the direction; the engine encrypts or decrypts the packet
// from its TCP-header offset (DES or triple DES, CBC), or digests it from
// its IP-header offset (MD5, SHA-1, HMAC-SHA-1), writes what it made at the
// record's result or digest address and status 9 at the digest address +
// 20.
#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include "fastethernetbytes.h"
#include "hwxsim/cryptography.h"
#include "hwxsim/fastethernet.h"

namespace hwxsim {

using namespace fastethernet;

namespace {

// The engine's switch in general control, and the revisions that have it
// on for good.
constexpr uint32_t kEngineOn = 0x04;
constexpr uint8_t kAlwaysOnAbove = 11;
constexpr uint8_t kAllCiphers = 3;

// The IPsec command block, from the block's start.
constexpr size_t kTbdArray = 8;
constexpr size_t kByteCount = 12;
constexpr size_t kTbdNumber = 15;
constexpr size_t kIpHeaderOffset = 22;
constexpr size_t kTcpHeaderOffset = 23;
constexpr size_t kSecRecPtr = 24;
constexpr size_t kSecRecSize = 28;
constexpr size_t kBuffer = 32;
constexpr size_t kBlockBytes = 184;
constexpr size_t kPacketBytes = 128;
constexpr uint32_t kInline = 0xFFFFFFFF;
constexpr size_t kTbdBytes = 8;

// The security record: control word (bits 2:0 the algorithm, bit 10
// encrypt), result and digest addresses, then the key (and for the ciphers
// the IV after it). An HMAC key runs to the record's size.
constexpr size_t kRecordBytes = 108;
constexpr size_t kResultAddress = 8;
constexpr size_t kDigestAddress = 12;
constexpr size_t kKey = 16;
constexpr uint16_t kAlgorithmField = 0x7;
constexpr uint16_t kEncrypt = 0x0400;
constexpr size_t kStatusAfterDigest = 20;
constexpr uint8_t kDone = 9;
constexpr uint8_t kFailed = 1;

enum : uint16_t { kDes = 0, kTripleDes = 1, kMd5 = 2, kSha1 = 3, kHmacSha1 = 4 };

std::span<const uint8_t> From(std::span<const uint8_t> packet, size_t offset) {
  return packet.subspan(std::min(offset, packet.size()));
}

}  // namespace

bool FastEthernetModel::IpsecRunning() {
  return config_.ipsecPresent &&
         ((registers_.Peek(kGeneralControl) & kEngineOn) != 0 || config_.revision > kAlwaysOnAbove);
}

bool FastEthernetModel::RunIpsec(uint64_t block) {
  if (!IpsecRunning()) return true;
  if (ipsecSilent_) return false;
  const std::vector<uint8_t> ipcb = Read(block, kBlockBytes);
  std::vector<uint8_t> packet;
  if (Le32(ipcb, kTbdArray) == kInline) {
    const size_t length = std::min<size_t>(Le16(ipcb, kByteCount) & kCountField, kPacketBytes);
    packet.assign(ipcb.begin() + kBuffer, ipcb.begin() + kBuffer + length);
  } else {
    const std::vector<uint8_t> tbds = Read(Le32(ipcb, kTbdArray), ipcb[kTbdNumber] * kTbdBytes);
    for (size_t at = 0; at < tbds.size(); at += kTbdBytes) {
      const std::vector<uint8_t> part = Read(Le32(tbds, at), Le16(tbds, at + 4) & kCountField);
      packet.insert(packet.end(), part.begin(), part.end());
    }
  }
  const std::vector<uint8_t> record = Read(Le32(ipcb, kSecRecPtr), kRecordBytes);
  const uint16_t control = Le16(record, 0);
  const uint32_t digestAt = Le32(record, kDigestAddress);
  const std::span<const uint8_t> key(record);
  std::vector<uint8_t> output;
  uint64_t outputAt = digestAt;
  bool digest = true;
  switch (const uint16_t algorithm = control & kAlgorithmField) {
    case kDes:
    case kTripleDes: {
      if (algorithm == kTripleDes && config_.ipsecCiphers != kAllCiphers) break;
      const size_t keyBytes = algorithm == kDes ? crypto::kDesKey : crypto::kTripleDesKey;
      const size_t offset = std::min<size_t>(ipcb[kTcpHeaderOffset], packet.size());
      const bool encrypt = (control & kEncrypt) != 0;
      const std::vector<uint8_t> body =
          crypto::DesCbc(key.subspan(kKey, keyBytes),
                         key.subspan(kKey + keyBytes).first<crypto::kDesBlock>(),
                         From(packet, offset), encrypt);
      output = packet;
      std::copy(body.begin(), body.end(), output.begin() + static_cast<ptrdiff_t>(offset));
      if (ipsecCorruptDecrypt_ && !encrypt && offset < output.size()) output[offset] ^= 0xFF;
      outputAt = Le32(record, kResultAddress);
      digest = false;
      break;
    }
    case kMd5: {
      const auto md5 = crypto::Md5(From(packet, ipcb[kIpHeaderOffset]));
      output.assign(md5.begin(), md5.end());
      break;
    }
    case kSha1: {
      const auto sha1 = crypto::Sha1(From(packet, ipcb[kIpHeaderOffset]));
      output.assign(sha1.begin(), sha1.end());
      break;
    }
    case kHmacSha1: {
      const size_t end = std::clamp<size_t>(Le16(ipcb, kSecRecSize), kKey, kRecordBytes);
      const auto hmac =
          crypto::HmacSha1(key.subspan(kKey, end - kKey), From(packet, ipcb[kIpHeaderOffset]));
      output.assign(hmac.begin(), hmac.end());
      break;
    }
    default:
      break;
  }
  if (ipsecZeroDigest_ && digest) std::fill(output.begin(), output.end(), 0);
  if (!output.empty()) {
    Write(outputAt, output);
    Write(uint64_t{digestAt} + kStatusAfterDigest,
          std::array{ipsecBadStatus_ ? kFailed : kDone});
  }
  ipsecRuns_.push_back({control, std::move(output)});
  return true;
}

}  // namespace hwxsim
