// The peer protocol: command frames, the responder, the sender side and the
// two-adapter tests.
#include <cstring>
#include <memory>

#include "diax/diaxcodes.h"
#include "diaxdiag.h"
#include "diaxhlpr.h"
#include "hwxdiax_i.h"

namespace {

constexpr UINT32 kConfirmMilliseconds = 500;

// A zero-filled buffer from the library allocator, freed at scope end.
struct FreeWithLibrary {
  void operator()(UINT8* memory) const { _HwxFreeMemory(memory, __FILE__, __LINE__); }
};
using LibraryBuffer = std::unique_ptr<UINT8, FreeWithLibrary>;
LibraryBuffer AllocateBuffer(UINT32 bytes) {
  return LibraryBuffer(static_cast<UINT8*>(_HwxAllocateMemory(bytes, __FILE__, __LINE__)));
}

}  // namespace

// ---------------------------------------------------------------------------
// Command frames.

HWX_STATUS _DiaxSendCommandPacket(DIAX_ADAPTER_NODE* node, const UINT8* destination, UINT32 command,
                                  const void* data, UINT32 size) {
  if (node == nullptr || destination == nullptr || size > DIAX_COMMAND_DATA_BYTES)
    return HWX_STATUS_INVALID_PARAMETER;
  const LibraryBuffer buffer = AllocateBuffer(sizeof(DIAX_COMMAND_PACKET));
  if (buffer == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  DIAX_COMMAND_PACKET packet{};
  std::memcpy(packet.DestinationAddress, destination, sizeof(packet.DestinationAddress));
  std::memcpy(packet.SourceAddress, node->MacAddress, sizeof(packet.SourceAddress));
  packet.Size = sizeof(DIAX_COMMAND_PACKET);
  std::memcpy(packet.Tag, DIAX_COMMAND_TAG, sizeof(packet.Tag));
  packet.Command = command;
  if (data != nullptr) {
    HwxMaskedDebugPrint(DIAX_DEBUG_MASK_PACKET, "Data not null. Copying %d bytes\n", size);
    std::memcpy(packet.Data, data, size);
  }
  std::memcpy(buffer.get(), &packet, sizeof(packet));
  return HwxTransmitDataOnQueueAndConfirm(node->AdapterHandle, 0, buffer.get(), sizeof(packet),
                                          kConfirmMilliseconds, nullptr);
}
