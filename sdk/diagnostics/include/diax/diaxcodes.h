// Status values of the diagnostics library (facility 0xB). Each is registered
// with its message the first time the library answers it.
#pragma once

#include "hwx/hwxtypes.h"

constexpr HWX_STATUS DIAX_FUNCTION_TABLE_INIT_FAILURE = 0xC86B6006;
constexpr HWX_STATUS DIAX_CALLBACK_NOT_REGISTERED = 0xC86B600B;
constexpr HWX_STATUS DIAX_ADAPTER_NOT_READY = 0xC86B600C;
constexpr HWX_STATUS DIAX_TXRX_LIST_FULL = 0xC86B600D;
constexpr HWX_STATUS DIAX_TXRX_LIST_EMPTY = 0xC86B600E;
constexpr HWX_STATUS DIAX_HEADER_TYPE_INVALID = 0xC86B6013;
constexpr HWX_STATUS DIAX_ADAPTER_LIST_NOT_GENERATED = 0xC86B7016;
constexpr HWX_STATUS DIAX_PACKET_FAILED_VALIDATION = 0x486B701A;  // a warning
