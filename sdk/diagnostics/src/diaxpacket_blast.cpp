// Blast files, ring preload and command-packet recognition.
#include "diaxpacket_blast.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>

#include "diax/diaxapi.h"
#include "diaxhlpr.h"
#include "diaxpacket_builder.h"
#include "hwxdiax_i.h"

namespace {

constexpr int kEndOfPacket = ';';
constexpr UINT64 kCharactersPerByte = 10;

// The value of a hexadecimal digit, -1 for any other character.
int DigitValue(int character) {
  if (character >= '0' && character <= '9') return character - '0';
  if (character >= 'A' && character <= 'F') return character - 'A' + 10;
  if (character >= 'a' && character <= 'f') return character - 'a' + 10;
  return -1;
}

// The next character of the file, rewinding once at its end. EOF when the
// file gives nothing more: a read error, a stream that cannot be rewound,
// or an end met again with no character read since the last rewind.
class CyclicReader {
 public:
  explicit CyclicReader(FILE* file) : file_(file) {}
  int Next() {
    for (;;) {
      const int character = std::fgetc(file_);
      if (character != EOF) {
        readSinceRewind_ = true;
        return character;
      }
      if (std::ferror(file_) || (rewound_ && !readSinceRewind_) ||
          std::fseek(file_, 0, SEEK_SET) != 0)
        return EOF;
      rewound_ = true;
      readSinceRewind_ = false;
    }
  }
  // Gives a character back to be read first by the next call.
  void PutBack(int character) { std::ungetc(character, file_); }

 private:
  FILE* file_;
  bool rewound_ = false;
  bool readSinceRewind_ = false;
};

}  // namespace

UINT16 _DiaxReadOneBlastPacket(FILE* file, UINT8* buffer, UINT32 n) {
  if (file == nullptr || buffer == nullptr) return 0;
  const UINT32 limit = std::min<UINT32>(n, std::numeric_limits<UINT16>::max());
  const UINT64 characterLimit = kCharactersPerByte * limit;
  CyclicReader reader(file);
  UINT32 stored = 0;
  UINT64 consumed = 0;
  int high = -1;  // the value of a pair's first digit, and the digit
  int highCharacter = EOF;
  while (stored < limit && consumed < characterLimit) {
    const int character = reader.Next();
    if (character == EOF || character == kEndOfPacket) return static_cast<UINT16>(stored);
    ++consumed;
    const int digit = DigitValue(character);
    if (digit < 0) continue;
    if (high < 0) {
      high = digit;
      highCharacter = character;
    } else {
      buffer[stored++] = static_cast<UINT8>(high << 4 | digit);
      high = -1;
    }
  }
  // The character bound cut a pair: its first digit starts the next packet.
  if (high >= 0) reader.PutBack(highCharacter);
  return static_cast<UINT16>(stored);
}

UINT32 _DiaxIdentifyCommandPacket(const UINT8* frame) {
  constexpr size_t kTagOffset = offsetof(DIAX_COMMAND_PACKET, Tag);
  constexpr size_t kCodeOffset = offsetof(DIAX_COMMAND_PACKET, Command);
  if (frame == nullptr ||
      std::memcmp(frame + kTagOffset, DIAX_COMMAND_TAG, sizeof(DIAX_COMMAND_PACKET::Tag)) != 0)
    return 0;
  UINT32 code;
  std::memcpy(&code, frame + kCodeOffset, sizeof(code));
  return code;
}

HWX_STATUS _DiaxBuildAndLoadPacketsRing(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                        const UINT8* destination) {
  if (node == nullptr || parameters == nullptr || destination == nullptr ||
      node->AdapterHandle == nullptr)
    return HWX_STATUS_INVALID_PARAMETER;
  const DiaxLibraryPtr<UINT8> buffer = _DiaxAllocateBuffer();
  UINT32 ring = 0;
  if (buffer == nullptr ||
      HwxGetTxResourceAllocationAmount(node->AdapterHandle, &ring) != HWX_STATUS_SUCCESS)
    return HWX_STATUS_INVALID_PARAMETER;
  for (UINT32 k = 0; k <= ring; ++k) {
    const UINT16 length = _DiaxBuildPacket(node, parameters, destination, 0, nullptr, buffer.get());
    // The first load asks for as many as fit; then one fewer each time.
    UINT32 count = k == 0 ? std::numeric_limits<UINT32>::max() : ring - k + 1;
    const HWX_STATUS status =
        HwxLoadPackets(node->AdapterHandle, HwxGetCurrentTxQueue(node->AdapterHandle), buffer.get(),
                       length, length, &count);
    if (status != HWX_STATUS_SUCCESS)
      HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TXRX_SETUP,
                          "Loading ring of packets failed with HWX status: %s\n",
                          _DiaxDescriptionOf(status));
  }
  return HWX_STATUS_SUCCESS;
}
