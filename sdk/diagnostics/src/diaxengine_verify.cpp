// The traffic engine's checks of a received test frame: validation with its
// counts, the comparison of the data with what was sent (in full or
// sampled, storing a corrupted frame), the diagnostics signature, and the
// payload CRC of test frames that carry one.
#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "diaxengine.h"
#include "diaxhlpr.h"
#include "diaxpacket_checksum.h"

namespace {

// Lies behind two 6-byte MAC addresses and a 2-byte EtherType, so the 22 signature bytes fill
// offsets 14 to 35 of an untagged frame, all below the payload.
constexpr size_t kSignatureOffset = 14;
constexpr UINT32 kPayloadOffset = 44;  // behind the test frame's header
constexpr UINT32 kCrcOffset = 44;
constexpr UINT32 kCrcBytes = 4;
constexpr std::array<UINT8, 22> kSignature{0,   0,   0,   0,   'A', 'D', 'A', 'P', 'T', 'E', 'R',
                                           ' ', 'D', 'I', 'A', 'G', 'N', 'O', 'S', 'T', 'I', 'C'};
// PacketFormat values not above this are packet types 0 and 1, whose frames
// carry no CRC field.
constexpr UINT64 kLastFormatWithoutCrc = 0xFFFFFFFFFF01FFFF;

}  // namespace

// Past the NULL check, each call raises PacketsReceived and exactly one of the passed and failed
// counts, so received stays the sum of the two as far as this function changes them. A NULL node,
// block or frame returns 0 with nothing counted.
UINT8 _DiaxValidatePacketAndIncrementStats(DIAX_ADAPTER_NODE* node,
                                           DIAX_TXRX_PARAMETERS* parameters, const UINT8* received,
                                           UINT32 receivedLength, const UINT8* expected,
                                           UINT32 expectedLength) {
  if (node == nullptr || parameters == nullptr || received == nullptr) return 0;
  DIAX_DIAGS_STATS& stats = node->DiagsStats;
  ++stats.PacketsReceived;
  UINT8 good = 1;
  // Without an expected frame the data comparison is skipped, not failed: good stays 1 and the CRC
  // check alone can still reject the frame.
  if (parameters->VerifyReceiveData == 1 && expected != nullptr)
    good = _DiaxCheckPacketData(node, parameters->PacketFormat, received, receivedLength, expected,
                                expectedLength);
  // Runs only on a frame whose data passed, so a frame that fails the comparison adds nothing to
  // the payload CRC counts. The header argument is the received frame itself, viewed as a header.
  if (good == 1 && parameters->VerifyPacketDataCrc == 1)
    good = _DiaxCheckPacketDataCrc(node, parameters->PacketFormat, received, receivedLength,
                                   reinterpret_cast<const DIAX_NORMAL_PACKET_HEADER*>(received));
  if (good == 1) {
    ++stats.PacketsPassedValidation;
    return 1;
  }
  ++stats.PacketsFailedValidation;
  return 0;
}

namespace {

// Turns a percentage into a distance between compared bytes by integer division: 100 gives 1, 50
// gives 2, 30 gives 3. Anything from 51 to 100 therefore compares every byte, as do 0 and values
// above 100.
UINT32 StepFor(UINT32 percentage) {
  return percentage >= 1 && percentage <= 100 ? 100 / percentage : 1;
}

// The node holds one record, so a later corrupted frame replaces an earlier one. Both frames are
// kept from byte 0, which lets BadOffset index directly into the stored copies.
void StoreCorrupted(DIAX_ADAPTER_NODE* node, const UINT8* received, const UINT8* expected,
                    UINT32 offset, UINT32 size) {
  DIAX_CORRUPTED_PACKET_DATA& stored = node->CorruptedPacketData;
  stored.BadOffset = offset;
  // The compared size is recorded uncapped, while the copies below stop at
  // DIAX_FRAME_BUFFER_BYTES.
  stored.CompareSize = size;
  stored.IsStored = 1;
  // Cleared first so that a short frame is not followed by the tail of a longer one stored before.
  std::memset(stored.ReceivedPacket, 0, sizeof(stored.ReceivedPacket));
  std::memset(stored.ExpectedPacket, 0, sizeof(stored.ExpectedPacket));
  const UINT32 kept = std::min(size, DIAX_FRAME_BUFFER_BYTES);
  std::memcpy(stored.ReceivedPacket, received, kept);
  std::memcpy(stored.ExpectedPacket, expected, kept);
  HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE, "Corrupted packet stored. Bad offset %d\n",
                      offset);
  HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE, "Compare size %d\n", size);
}

// The first of the offsets first, first + step, ... below size where the
// bytes differ. Equal frames are the rule: every byte compared (step 1) is
// compared as a whole first.
std::optional<UINT32> FirstDifference(const UINT8* received, const UINT8* expected, UINT32 size,
                                      UINT32 first, UINT32 step) {
  // Needs first < size, or the unsigned size - first would wrap; Compare returns before the call
  // otherwise. A mismatch here says only that the frames differ, and the loop below finds where.
  if (step == 1 && std::memcmp(received + first, expected + first, size - first) == 0)
    return std::nullopt;
  // The 64-bit offset keeps offset + step from wrapping when size is near the 32-bit limit, which
  // could keep the loop from ending. With first 44 and step 4 it looks at 44, 48, 52 and so on; a
  // difference in between goes unseen.
  for (UINT64 offset = first; offset < size; offset += step)
    if (received[offset] != expected[offset]) return static_cast<UINT32>(offset);
  return std::nullopt;
}

// The comparison every member of the family runs: bytes first, first +
// step, ... below the smaller length.
BOOLEAN Compare(DIAX_ADAPTER_NODE* node, const UINT8* received, UINT32 receivedLength,
                const UINT8* expected, UINT32 expectedLength, UINT32 first, UINT32 step) {
  if (node == nullptr || received == nullptr || expected == nullptr) return FALSE;
  // Unequal lengths are no error in themselves: the bytes beyond the shorter frame are left out.
  const UINT32 size = std::min(receivedLength, expectedLength);
  // Nothing to compare counts as equal but touches neither counter nor the stored record, as with
  // a 40-byte frame compared from offset 44.
  if (size <= first) return TRUE;
  if (const std::optional<UINT32> offset = FirstDifference(received, expected, size, first, step)) {
    HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE, "Packet fails check\n");
    ++node->DiagsStats.DataVerifyErrors;
    StoreCorrupted(node, received, expected, *offset, size);
    return FALSE;
  }
  ++node->DiagsStats.DataVerifySuccesses;
  // Only the mark is withdrawn; the old bytes and offset stay. IsStored thus tells how the latest
  // comparison that had bytes to look at ended.
  node->CorruptedPacketData.IsStored = 0;
  return TRUE;
}

}  // namespace

// The packet format plays no part here; 100 percent makes the step 1, so every byte from offset 44
// is compared.
UINT8 _DiaxCheckPacketData(DIAX_ADAPTER_NODE* node, UINT64, const UINT8* received,
                           UINT32 receivedLength, const UINT8* expected, UINT32 expectedLength) {
  return _DiaxFastCheckPacketData(node, received, receivedLength, expected, expectedLength, 100);
}

BOOLEAN _DiaxFastCheckPacketData(DIAX_ADAPTER_NODE* node, const UINT8* received,
                                 UINT32 receivedLength, const UINT8* expected,
                                 UINT32 expectedLength, UINT32 percentage) {
  return Compare(node, received, receivedLength, expected, expectedLength, kPayloadOffset,
                 StepFor(percentage));
}

BOOLEAN _DiaxFastCheckPacketDataWithHeader(DIAX_ADAPTER_NODE* node, const UINT8* received,
                                           UINT32 receivedLength, const UINT8* expected,
                                           UINT32 expectedLength, UINT32 percentage) {
  return Compare(node, received, receivedLength, expected, expectedLength, 0, StepFor(percentage));
}

// Takes a start offset where its siblings take a percentage, and compares every byte from there. A
// start at or past the shorter length returns TRUE.
BOOLEAN _DiaxFastCheckPacketDataStartingAt(DIAX_ADAPTER_NODE* node, const UINT8* received,
                                           UINT32 receivedLength, const UINT8* expected,
                                           UINT32 expectedLength, UINT32 start) {
  return Compare(node, received, receivedLength, expected, expectedLength, start, 1);
}

BOOLEAN _DiaxPacketHasDiagnosticSignature(const UINT8* packet) {
  if (packet == nullptr) return FALSE;
  // No length is passed, so the caller must provide at least 36 readable bytes (14 + 22).
  return std::memcmp(packet + kSignatureOffset, kSignature.data(), kSignature.size()) == 0;
}

// ---------------------------------------------------------------------------
// The payload CRC of received test frames.

UINT8 _DiaxCheckPacketDataCrc(DIAX_ADAPTER_NODE* node, UINT64 packetFormat, const UINT8* received,
                              UINT32 receivedLength, const DIAX_NORMAL_PACKET_HEADER* header) {
  // Compared as a plain number: type 1 with pattern 1 is 0xFFFFFFFFFF010001 and passes here, type
  // 2 is 0xFFFFFFFFFF020001 and goes on. This comes before the NULL checks, so such formats return
  // 1 even without a node, and no CRC count changes.
  if (packetFormat <= kLastFormatWithoutCrc) return 1;
  if (node == nullptr || received == nullptr || header == nullptr) return 0;
  // The CRC of the frame with its CRC field taken as zero.
  constexpr std::array<UINT8, kCrcBytes> kZeroField{};
  // Splits the frame into the part before the field, the field and the rest, without underflow for
  // short frames: 100 bytes give 44, 4 and 52; 46 give 44, 2 and 0; 30 give 30, 0 and 0.
  const UINT32 before = std::min(receivedLength, kCrcOffset);
  const UINT32 field = std::min(receivedLength - before, kCrcBytes);
  UINT32 crc = _DiaxFcoeUpdateCrc(0xFFFFFFFF, received, before);
  crc = _DiaxFcoeUpdateCrc(crc, kZeroField.data(), field);
  // The running value passes through all three pieces and is inverted once, after the last.
  // Inverting between pieces would give a different CRC.
  crc = ~_DiaxFcoeUpdateCrc(crc, received + before + field, receivedLength - before - field);
  // Read byte by byte, most significant first, so the result does not depend on the host's byte
  // order.
  const auto* stored = reinterpret_cast<const UINT8*>(&header->Crc);
  const UINT32 expected = UINT32{stored[0]} << 24 | UINT32{stored[1]} << 16 |
                          UINT32{stored[2]} << 8 | UINT32{stored[3]};
  // An empty frame is counted as a CRC error whatever its header holds.
  if (receivedLength != 0 && crc == expected) {
    ++node->DiagsStats.PayloadCrcSuccesses;
    return 1;
  }
  ++node->DiagsStats.PayloadCrcErrors;
  return 0;
}
