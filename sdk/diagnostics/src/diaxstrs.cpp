// The messages of the diagnostics library's own status values.
#include <array>

#include "diax/diaxcodes.h"
#include "diaxhlpr.h"

namespace {

constexpr UINT32 kFacility = 0xB;

struct CodeText {
  HWX_STATUS Status;
  const CHAR* Text;
};

constexpr std::array kCodeTexts{
    CodeText{DIAX_FUNCTION_TABLE_INIT_FAILURE, "Function table init failure"},
    CodeText{DIAX_CALLBACK_NOT_REGISTERED, "Callback could not be registered"},
    CodeText{DIAX_ADAPTER_NOT_READY, "Adapter not ready"},
    CodeText{DIAX_TXRX_LIST_FULL, "Multi adapter tx/rx list is full"},
    CodeText{DIAX_TXRX_LIST_EMPTY, "Multi adapter tx/rx list is empty"},
    CodeText{DIAX_HEADER_TYPE_INVALID, "Header Type Invalid"},
    CodeText{DIAX_ADAPTER_LIST_NOT_GENERATED, "Adapter list was not generated"},
    CodeText{DIAX_PACKET_FAILED_VALIDATION, "Packet failed validation"},
};

}  // namespace

HWX_STATUS _DiaxMakeCode(HWX_STATUS status) {
  for (const CodeText& row : kCodeTexts)
    if (row.Status == status) HwxMakeCode(status >> 30, kFacility, status & 0xFFFF, row.Text);
  return status;
}
