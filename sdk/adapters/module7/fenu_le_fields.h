// Little-endian fields at a byte offset: of a packed queue context, of a
// capability list's element and of a firmware command's parameters.
#pragma once

#include "hwx/hwxtypes.h"
#include "module7/fenu_type.h"

namespace fenu_le_fields {

inline UINT64 LoadLittleEndian(const UINT8* bytes, UINT16 size) {
  UINT64 value = 0;
  for (UINT16 byte = 0; byte < size; ++byte) value |= UINT64{bytes[byte]} << (8 * byte);
  return value;
}

inline void StoreLittleEndian(UINT8* bytes, UINT16 size, UINT64 value) {
  for (UINT16 byte = 0; byte < size; ++byte) bytes[byte] = static_cast<UINT8>(value >> (8 * byte));
}

// A parameter field of a descriptor, at its byte offset in params.
inline UINT64 Param(const fenu_aq_desc& desc, UINT32 offset, UINT16 size) {
  return LoadLittleEndian(reinterpret_cast<const UINT8*>(&desc.params) + offset, size);
}

inline void SetParam(fenu_aq_desc& desc, UINT32 offset, UINT16 size, UINT64 value) {
  StoreLittleEndian(reinterpret_cast<UINT8*>(&desc.params) + offset, size, value);
}

}  // namespace fenu_le_fields
