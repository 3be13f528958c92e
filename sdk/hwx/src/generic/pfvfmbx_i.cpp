// The PF/VF mailbox's message bytes.
#include "pfvfmbx_i.h"

void _HwxMailboxPutBytes(UINT32* msg, UINT32 offset, const UINT8* bytes, UINT32 count) {
  for (UINT32 i = 0; i < count; ++i) {
    const UINT32 at = offset + i;
    const UINT32 shift = 8 * (at % 4);
    // Clears the byte's bits first, since OR can only set them: offset 5 replaces bits 8-15 of
    // msg[1].
    msg[at / 4] = (msg[at / 4] & ~(UINT32{0xFF} << shift)) | UINT32{bytes[i]} << shift;
  }
}

void _HwxMailboxGetBytes(const UINT32* msg, UINT32 offset, UINT8* bytes, UINT32 count) {
  for (UINT32 i = 0; i < count; ++i) {
    const UINT32 at = offset + i;
    // The cast drops the higher bytes: 0x44332211 at offset 1 gives 0x22.
    bytes[i] = static_cast<UINT8>(msg[at / 4] >> (8 * (at % 4)));
  }
}
