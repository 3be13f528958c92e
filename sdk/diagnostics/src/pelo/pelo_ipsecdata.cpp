// The built-in known-answer data of the 10/100 IPsec engine test, laid out
// from a readable table: one record per test type, each a published vector
// with plain test keys.
//
// - DES-CBC: key 0123456789ABCDEF, IV 1234567890ABCDEF, "Now is the time
//   for all " -> E5C7CDDE872BF27C 43E934008C389C0F 683788499A7C05F6.
// - Triple DES (three keys): 0123456789ABCDEF, 23456789ABCDEF01,
//   456789ABCDEF0123, zero IV, "The qufc" -> A826FD8CE53B855F.
// - MD5: "message digest" -> F96B697D7CB7938D525A2F31AAF161D0.
// - SHA-1: "abc" -> A9993E364706816ABA3E25717850C26C9CD0D89D.
// - HMAC-SHA-1: key "Jefe", "what do ya want for nothing?" ->
//   EFFCDF6AE5EB2FA2D27416D5F184DF9C259A7C79.
//
// Each packet is a 14-byte frame header followed by the vector's message;
// the engine starts at byte 14 (both header offsets of the command start).
// The command start is the block's header (command 5, IPsec) and the first
// 24 bytes of its body; the security record is the control word (algorithm
// in bits 2:0, bit 10 encrypt), the result and digest addresses the test
// fills in, the key from byte 16 and the IV after it, padded with zeros to
// the record's length (an HMAC key runs to the record's size).
#include <array>
#include <string_view>

#include "pelo/pelo_ipsec.h"

namespace {

struct Vector {
  std::string_view description;
  UINT16 type;
  std::string_view message;
  std::string_view keyHex;
  std::string_view ivHex;
  UINT16 recordBytes;  // the security record's length
};

constexpr UINT16 kDescriptionBytes = DIAX_PELO_IPSEC_DESCRIPTION_BYTES;
constexpr std::array<UINT8, 14> kFrameHeader = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01, 0x02,
                                                0x00, 0x00, 0x00, 0x00, 0x02, 0x08, 0x00};
constexpr UINT16 kEngineStart = kFrameHeader.size();
constexpr UINT16 kCommandStartBytes = 32;
constexpr UINT16 kIpsecCommand = 5;
constexpr UINT32 kInlinePacket = 0xFFFFFFFF;
constexpr UINT16 kEncrypt = 0x0400;
constexpr UINT16 kRecordHeadBytes = 16;

constexpr std::string_view kDesKey = "0123456789ABCDEF";
constexpr std::string_view kDesIv = "1234567890ABCDEF";
constexpr std::string_view kTripleDesKey = "0123456789ABCDEF23456789ABCDEF01456789ABCDEF0123";
constexpr std::string_view kZeroIv = "0000000000000000";
constexpr std::string_view kHmacKey = "4A656665";  // "Jefe"

constexpr bool IsCipherType(UINT16 type) {
  return type == DIAX_PELO_IPSEC_DES || type == DIAX_PELO_IPSEC_TRIPLE_DES;
}

constexpr UINT8 Nibble(char digit) {
  return static_cast<UINT8>(digit <= '9' ? digit - '0' : digit - 'A' + 10);
}

template <size_t N>
struct Built {
  std::array<UINT8, N> bytes{};
  size_t used = 0;

  constexpr void Byte(UINT8 value) { bytes.at(used++) = value; }
  constexpr void Number(UINT32 value, unsigned width) {
    for (unsigned byte = 0; byte < width; ++byte) Byte(static_cast<UINT8>(value >> (8 * byte)));
  }
  constexpr void Text(std::string_view text) {
    for (const char character : text) Byte(static_cast<UINT8>(character));
  }
  constexpr void Hex(std::string_view hex) {
    for (size_t at = 0; at + 1 < hex.size(); at += 2)
      Byte(static_cast<UINT8>(Nibble(hex[at]) << 4 | Nibble(hex[at + 1])));
  }
  constexpr void ZerosTo(size_t end) {
    while (used < end) Byte(0);
  }

  constexpr void Record(const Vector& vector, bool inlinePacket) {
    Number(kDescriptionBytes, 2);
    const size_t description = used + kDescriptionBytes;
    Text(vector.description);
    ZerosTo(description);
    Number(vector.type, 2);
    const auto packetBytes = static_cast<UINT16>(kFrameHeader.size() + vector.message.size());
    Number(packetBytes, 2);
    for (const UINT8 byte : kFrameHeader) Byte(byte);
    Text(vector.message);
    if (IsCipherType(vector.type)) Number(kEngineStart, 2);
    // The command start: header, then the body up to TotalTcpPayload.
    Number(kCommandStartBytes, 2);
    Number(0, 2);
    Number(kIpsecCommand, 2);
    Number(0, 4);
    Number(inlinePacket ? kInlinePacket : 0, 4);
    Number(packetBytes, 2);
    Number(0, 2);          // threshold, descriptors
    Number(0, 4);          // IpActivation
    Number(0, 2);          // IpcbReserved
    Byte(kEngineStart);    // IpHeaderOffset
    Byte(kEngineStart);    // TcpHeaderOffset
    Number(0, 4);          // SecRecPtr
    Number(vector.recordBytes, 2);
    Number(static_cast<UINT32>(vector.message.size()), 2);
    // The security record.
    Number(vector.recordBytes, 2);
    const size_t record = used + vector.recordBytes;
    Number(vector.type | (IsCipherType(vector.type) ? kEncrypt : 0), 2);
    ZerosTo(used + kRecordHeadBytes - 2);
    Hex(vector.keyHex);
    Hex(vector.ivHex);
    ZerosTo(record);
  }
};

// The adapter type, the count and the records, then zeros to the end.
template <size_t N, size_t Count>
constexpr Built<N> Build(UINT16 adapterType, const std::array<Vector, Count>& vectors) {
  Built<N> built;
  built.Number(adapterType, 2);
  built.Number(Count, 2);
  for (const Vector& vector : vectors) built.Record(vector, adapterType != 0);
  return built;
}

// The five tests; the two data sets differ in their security records'
// lengths.
constexpr std::array<Vector, 5> Vectors(UINT16 md5AndSha1RecordBytes) {
  return {{
      {"DES CBC encryption and decryption", DIAX_PELO_IPSEC_DES, "Now is the time for all ",
       kDesKey, kDesIv, 64},
      {"Triple DES CBC encryption and decryption", DIAX_PELO_IPSEC_TRIPLE_DES, "The qufc",
       kTripleDesKey, kZeroIv, 80},
      {"MD5 authentication", DIAX_PELO_IPSEC_MD5, "message digest", "", "",
       md5AndSha1RecordBytes},
      {"SHA1 authentication", DIAX_PELO_IPSEC_SHA1, "abc", "", "", md5AndSha1RecordBytes},
      {"SHA1 authentication with HMAC", DIAX_PELO_IPSEC_HMAC_SHA1, "what do ya want for nothing?",
       kHmacKey, "", static_cast<UINT16>(kRecordHeadBytes + kHmacKey.size() / 2)},
  }};
}

constexpr Built<1021> kPirsk = Build<1021>(1, Vectors(41));
constexpr Built<1217> kTildane = Build<1217>(0, Vectors(48));
static_assert(kPirsk.used == 1021, "the records fill the data");
static_assert(kTildane.used == 1035, "the records fill the first 1,035 bytes");

}  // namespace

const std::array<UINT8, 1021> PirskIPSecData = kPirsk.bytes;
const std::array<UINT8, 1217> TildaneIPSecData = kTildane.bytes;
