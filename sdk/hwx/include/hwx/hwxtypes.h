// Basic scalar types of the adapter access library's C-shaped API.
#pragma once

#include <cstddef>
#include <cstdint>

typedef uint8_t UINT8;
typedef uint16_t UINT16;
typedef uint32_t UINT32;
typedef uint64_t UINT64;
typedef int8_t INT8;
typedef int16_t INT16;
typedef int32_t INT32;
typedef int64_t INT64;
typedef char CHAR;
typedef uint8_t BOOLEAN;

// Every library operation reports its outcome as a 32-bit status: 0 success,
// 1 "A parameter was invalid", otherwise severity << 30 | 0x08600000 |
// facility << 16 | code.
typedef uint32_t HWX_STATUS;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
