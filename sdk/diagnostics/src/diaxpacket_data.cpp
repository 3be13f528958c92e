// The packet builder's random frame lengths, payload patterns and option
// lengths.
#include "diaxpacket_data.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <span>

#include "diaxhlpr.h"
#include "diaxpacket_records.h"

namespace {

// Fills the destination with the bytes repeated, the last copy cut short.
void Repeat(std::span<const UINT8> bytes, UINT8* destination, UINT32 length) {
  for (UINT32 done = 0; done < length; done += static_cast<UINT32>(bytes.size()))
    std::memcpy(destination + done, bytes.data(),
                std::min<UINT32>(static_cast<UINT32>(bytes.size()), length - done));
}

// A step through the random table: the low byte of the generator, never 0.
UINT32 RandomStep() { return std::max<UINT32>(static_cast<UINT32>(std::rand()) & 0xFF, 1); }

// Random bytes: with a node from the first 251 entries of its random table,
// stepping from a random start with a random step (a new one every 250
// bytes); without one the low byte of the generator for each. The entry is
// kept below 251 as it steps, so no byte needs a division.
constexpr UINT32 kTableEntriesUsed = 251;

UINT32 NextEntry(UINT32 entry, UINT32 advance) {
  entry += advance;
  return entry >= kTableEntriesUsed ? entry - kTableEntriesUsed : entry;
}

void FillRandom(const DIAX_ADAPTER_NODE* node, UINT8* destination, UINT32 length) {
  constexpr UINT32 kBytesPerStep = 250;
  _DiaxSeedRandomNumberGenerator();
  if (node == nullptr) {
    for (UINT32 at = 0; at < length; ++at) destination[at] = static_cast<UINT8>(std::rand());
    return;
  }
  const UINT8* table = node->RandomTable;
  UINT32 entry = static_cast<UINT32>(std::rand()) % 256 % kTableEntriesUsed;
  UINT32 step = RandomStep();
  for (UINT32 start = 0; start < length; start += kBytesPerStep) {
    if (start != 0) step = RandomStep();
    const UINT32 advance = step % kTableEntriesUsed;
    UINT8* at = destination + start;
    UINT8* const end = at + std::min(length - start, kBytesPerStep);
    // Eight bytes gathered in a word (the first lowest) take one store:
    // payloads are thousands of bytes a frame.
    for (; end - at >= 8; at += 8) {
      UINT64 word = 0;
      for (UINT32 byte = 0; byte < 8; ++byte, entry = NextEntry(entry, advance))
        word = word >> 8 | UINT64{table[entry]} << 56;
      if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
      std::memcpy(at, &word, sizeof word);
    }
    for (; at != end; ++at, entry = NextEntry(entry, advance)) *at = table[entry];
  }
}

// The patterns that repeat a fixed sequence of bytes.
struct RepeatedPattern {
  UINT16 Code;
  std::array<UINT8, 5> Bytes;
  UINT8 Count;
};
constexpr std::array kRepeatedPatterns{
    RepeatedPattern{5, {0xFF}, 1},
    RepeatedPattern{6, {0xAA}, 1},
    RepeatedPattern{7, {0x5A}, 1},
    RepeatedPattern{8, {0x0A, 0x0C, 0x0E, 0x05, 0x03}, 5},
    RepeatedPattern{10, {0x00, 0x08, 0x80}, 3},
    RepeatedPattern{11, {0x55}, 1},
};

enum PayloadPattern : UINT16 {
  kIncrementing = 0,
  kRandom = 1,
  kRandomToo = 2,
  kUserData = 3,
  kLength = 9,
  kWakeUp = 14,
};

// The wake-up pattern: six 0xFF, then the node's MAC address repeated (zero
// without a node).
void FillWakeUp(const DIAX_ADAPTER_NODE* node, UINT8* destination, UINT32 length) {
  constexpr UINT32 kSyncBytes = 6;
  const UINT32 sync = std::min(length, kSyncBytes);
  std::memset(destination, 0xFF, sync);
  if (node != nullptr)
    Repeat(node->MacAddress, destination + sync, length - sync);
  else
    std::memset(destination + sync, 0, length - sync);
}

}  // namespace

UINT16 _DiaxGenerateRandomPacketLength(const DIAX_TXRX_PARAMETERS* parameters) {
  constexpr double kTwoToMinus31 = 4.656612873077393e-10;
  _DiaxSeedRandomNumberGenerator();
  const auto random = static_cast<float>(std::rand());
  const UINT32 span = parameters->MaxRandomPacketSize + 1 - parameters->MinRandomPacketSize;
  const float scaled = random * static_cast<float>(span);
  const auto offset = static_cast<UINT64>(static_cast<double>(scaled) * kTwoToMinus31);
  const auto length = static_cast<UINT16>(parameters->MinRandomPacketSize + offset);
  return length > parameters->MaxRandomPacketSize
             ? static_cast<UINT16>(parameters->MaxRandomPacketSize)
             : length;
}

UINT16 _DiaxBuildPacketData(DIAX_ADAPTER_NODE* node, UINT16 pattern, UINT8* destination,
                            UINT16 length, const UINT8* userData, UINT16 userDataLength) {
  if (destination == nullptr) return 0;
  const auto* repeated =
      std::find_if(kRepeatedPatterns.begin(), kRepeatedPatterns.end(),
                   [pattern](const RepeatedPattern& row) { return row.Code == pattern; });
  if (repeated != kRepeatedPatterns.end()) {
    Repeat({repeated->Bytes.data(), repeated->Count}, destination, length);
    return length;
  }
  switch (pattern) {
    case kIncrementing:
      for (UINT32 at = 0; at < length; ++at) destination[at] = static_cast<UINT8>(at);
      break;
    case kRandom:
    case kRandomToo:
      FillRandom(node, destination, length);
      break;
    case kUserData:
      if (userData == nullptr || userDataLength == 0) return 0;
      Repeat({userData, userDataLength}, destination, length);
      break;
    case kLength: {
      const std::array<UINT8, 2> bytes{static_cast<UINT8>(length), static_cast<UINT8>(length >> 8)};
      Repeat(bytes, destination, length);
      break;
    }
    case kWakeUp:
      FillWakeUp(node, destination, length);
      break;
    default:
      std::memset(destination, 0, length);
      break;
  }
  return length;
}

UINT32 _DiaxGetLengthOfOptionsAndPadding(const UINT8* options, UINT32* length, UINT32* padding) {
  constexpr UINT32 kOptionAlignment = 4;
  UINT32 listed = 0;
  if (options != nullptr && options[0] != 0) {
    const UINT8* end = std::find(options, options + DIAX_IP_OPTIONS_BYTES, 0);
    // The terminating zero counts; without one the area does.
    listed = std::min(static_cast<UINT32>(end - options) + 1, DIAX_IP_OPTIONS_BYTES);
  }
  const UINT32 padded = (listed + kOptionAlignment - 1) / kOptionAlignment * kOptionAlignment;
  if (length != nullptr) *length = listed;
  if (padding != nullptr) *padding = padded - listed;
  return padded;
}

// ---------------------------------------------------------------------------
// Frame lengths and the packet context.

HWX_PACKET_CONTEXT_INFO* _DiaxAdapterPacketContext(DIAX_ADAPTER_NODE* node) {
  return node == nullptr || node->AdapterHandle == nullptr
             ? nullptr
             : &node->AdapterHandle->PacketContextInfo;
}

UINT32 _DiaxChooseFrameLength(DIAX_TXRX_PARAMETERS* parameters, UINT32 headerSize) {
  if (parameters->GenerateRandomPacketSize == 1) {
    const UINT32 length = _DiaxGenerateRandomPacketLength(parameters);
    if (length >= headerSize) return length;
    parameters->MinRandomPacketSize = headerSize;
    return headerSize;
  }
  if (headerSize > parameters->PacketSize) parameters->PacketSize = headerSize;
  return parameters->PacketSize;
}
