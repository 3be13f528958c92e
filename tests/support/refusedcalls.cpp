// The table of device-API calls and their answers for an invalid handle.
#include "refusedcalls.h"

#include <gtest/gtest.h>

#include "hwx/hwx.h"

namespace refusedcalls {

namespace {

// One row of the table. The lambdas capture nothing, so they convert to plain function pointers,
// and UINT64 lets statuses, media types, families and counts share one signature.
struct Call {
  const char* name;
  UINT64 (*run)(HWX_ADAPTER_HANDLE);
  // Not always a status: calls that return a value directly, such as the media type or the queue
  // count, have their own "nothing there" answer.
  UINT64 refused;  // the call's answer for an invalid handle
};

constexpr UINT64 kInvalidHandle = HWX_STATUS_INVALID_ADAPTER_HANDLE;
constexpr UINT64 kInvalidParameter = HWX_STATUS_INVALID_PARAMETER;

// Each row supplies valid output buffers, so that the handle is the one thing wrong with the call.
// A new row should do the same, or its refusal could come from another argument.
const Call kCalls[] = {
    {"start", [](HWX_ADAPTER_HANDLE h) -> UINT64 { return HwxStartAdapter(h); }, kInvalidHandle},
    {"stop", [](HWX_ADAPTER_HANDLE h) -> UINT64 { return HwxStopAdapter(h); }, kInvalidHandle},
    {"reset", [](HWX_ADAPTER_HANDLE h) -> UINT64 { return HwxResetAdapter(h); }, kInvalidHandle},
    {"read register",
     [](HWX_ADAPTER_HANDLE h) -> UINT64 {
       UINT32 value = 0;
       // Answers with an invalid parameter, unlike the register write in the next row; the table
       // holds this difference, so the two must not be merged.
       return HwxReadMacRegister32(h, 0, &value);
     },
     kInvalidParameter},
    {"write register",
     [](HWX_ADAPTER_HANDLE h) -> UINT64 { return HwxWriteMacRegister32(h, 0, 0); },
     kInvalidHandle},
    {"read PHY register",
     [](HWX_ADAPTER_HANDLE h) -> UINT64 {
       UINT16 value = 0;
       return HwxReadPhyRegister16(h, 0, &value);
     },
     kInvalidHandle},
    {"link state",
     [](HWX_ADAPTER_HANDLE h) -> UINT64 {
       HWX_LINK_STATE state{};
       // The record states its own size, as a caller's would, so that the size gives no second
       // reason to refuse.
       state.Size = sizeof state;
       return HwxGetLinkState(h, &state);
     },
     kInvalidHandle},
    {"link settings",
     [](HWX_ADAPTER_HANDLE h) -> UINT64 {
       HWX_LINK_SETTINGS settings{};
       // Size is filled in here for the same reason as in the link state row.
       settings.Size = sizeof settings;
       return HwxGetLinkSettings(h, &settings);
     },
     kInvalidHandle},
    {"media type", [](HWX_ADAPTER_HANDLE h) -> UINT64 { return HwxGetMediaType(h); },
     HWX_MEDIA_TYPE_NONE},
    {"EEPROM size",
     [](HWX_ADAPTER_HANDLE h) -> UINT64 {
       UINT32 words = 0;
       return HwxGetEepromSize(h, &words);
     },
     kInvalidHandle},
    {"EEPROM read",
     [](HWX_ADAPTER_HANDLE h) -> UINT64 {
       UINT16 word = 0;
       return HwxReadEeprom16(h, 0, &word);
     },
     kInvalidHandle},
    {"EEPROM write", [](HWX_ADAPTER_HANDLE h) -> UINT64 { return HwxWriteEeprom16(h, 0, 0); },
     kInvalidHandle},
    {"EEPROM checksum",
     [](HWX_ADAPTER_HANDLE h) -> UINT64 { return HwxValidateEepromChecksum(h); }, kInvalidHandle},
    {"MAC address",
     [](HWX_ADAPTER_HANDLE h) -> UINT64 {
       UINT8 mac[6] = {};
       return HwxReadAdapterMacAddress(h, mac);
     },
     kInvalidHandle},
    {"MAC address in the NVM",
     [](HWX_ADAPTER_HANDLE h) -> UINT64 {
       // Six bytes, the length of a MAC address.
       UINT8 mac[6] = {};
       return HwxReadMacAddressFromEeprom(h, HWX_MAC_ADDRESS_LAN, mac);
     },
     kInvalidHandle},
    {"flash size",
     [](HWX_ADAPTER_HANDLE h) -> UINT64 {
       UINT32 bytes = 0;
       return HwxGetFlashSize(h, &bytes);
     },
     kInvalidHandle},
    {"flash read",
     [](HWX_ADAPTER_HANDLE h) -> UINT64 {
       UINT8 byte = 0;
       return HwxReadFlash8(h, 0, &byte);
     },
     kInvalidHandle},
    {"flash ownership",
     [](HWX_ADAPTER_HANDLE h) -> UINT64 { return HwxAcquireFlashOwnership(h, FALSE); },
     kInvalidHandle},
    {"statistics",
     [](HWX_ADAPTER_HANDLE h) -> UINT64 {
       // Static keeps the 4 KB off the stack; the contents are never examined, so it does not
       // matter that runs share the buffer.
       static UINT8 buffer[4096];
       return HwxGetAdapterStatistics(h, buffer, sizeof buffer);
     },
     kInvalidHandle},
    {"firmware version",
     [](HWX_ADAPTER_HANDLE h) -> UINT64 {
       // The call is given no length, so the buffer has to be roomy enough by itself.
       CHAR version[256] = {};
       return HwxGetFirmwareVersion(h, version);
     },
     kInvalidHandle},
    {"adapter family", [](HWX_ADAPTER_HANDLE h) -> UINT64 { return HwxGetAdapterFamily(h); },
     HWX_DEVICE_FAMILY_UNKNOWN},
    {"transmit queues", [](HWX_ADAPTER_HANDLE h) -> UINT64 { return HwxGetTxQueueCount(h); }, 0},
};

}  // namespace

// Uses EXPECT and not ASSERT, so one wrong answer does not hide the rows after it. The handle goes
// to each call unchanged, and the calls run in table order, life cycle first.
void ExpectEveryCallRefused(HWX_ADAPTER_HANDLE handle) {
  for (const Call& call : kCalls) {
    // Names the row in a failure, since the comparison itself shows only two numbers.
    SCOPED_TRACE(call.name);
    EXPECT_EQ(call.run(handle), call.refused);
  }
}

}  // namespace refusedcalls
