// The messages of the diagnostics library's own status values, the test
// names, and the status strings the library hands its callers.
#include <array>
#include <cstring>

#include "diax/diaxcodes.h"
#include "diax/diaxtests.h"
#include "diaxhlpr.h"

namespace {

// The facility number handed to HwxMakeCode with each row of the table below; the low 16 bits of a
// status are passed beside it as the code.
constexpr UINT32 kFacility = 0xB;

// Text points to a string literal, so a row owns nothing and its text stays valid for the life of
// the program.
struct CodeText {
  HWX_STATUS Status;
  const CHAR* Text;
};

// The array's size is deduced from its rows, so a new status needs just one more row here. A
// status without a row still passes through _DiaxMakeCode, but no text is handed on for it.
constexpr std::array kCodeTexts{
    CodeText{DIAX_STRING_NOT_FOUND, "String was not found in string table"},
    CodeText{DIAX_OPERATOR_TERMINATION, "Operator termination"},
    CodeText{DIAX_UNKNOWN_FAILURE, "Unknown failure"},
    CodeText{DIAX_FUNCTION_TABLE_INIT_FAILURE, "Function table init failure"},
    CodeText{DIAX_ADAPTER_INIT_FAILURE, "HWX could not initialize adapter"},
    CodeText{DIAX_CALLBACK_NOT_REGISTERED, "Callback could not be registered"},
    CodeText{DIAX_ADAPTER_NOT_READY, "Adapter not ready"},
    CodeText{DIAX_TXRX_LIST_FULL, "Multi adapter tx/rx list is full"},
    CodeText{DIAX_TXRX_LIST_EMPTY, "Multi adapter tx/rx list is empty"},
    CodeText{DIAX_CABLE_DIAGNOSTIC_FAILURE, "Cable diagnostic falure"},
    CodeText{DIAX_PHY_CONFIGURATION_FAILED, "PHY configuration failed: link is still up"},
    CodeText{DIAX_HEADER_TYPE_INVALID, "Header Type Invalid"},
    CodeText{DIAX_RESPONDER_NOT_FOUND, "Responder was not found"},
    CodeText{DIAX_CABLE_NOT_FOUND, "Cable was not found"},
    CodeText{DIAX_TRANSMIT_FAILURE, "Transmit failure"},
    CodeText{DIAX_TOO_MANY_MISSING_PACKETS, "Too many missing packets"},
    CodeText{DIAX_PACKET_NOT_SENT, "Packet was not sent"},
    CodeText{DIAX_TXRX_INIT_FAILED, "Initialization of transmit and receive units failed"},
    CodeText{DIAX_NO_TRANSMIT_RESOURCE, "No transmit resource available"},
    CodeText{DIAX_EXPECTED_PACKET_NOT_RECEIVED, "Expected packet was not received"},
    CodeText{DIAX_LOOPBACK_FAILED, "Loopback failed"},
    CodeText{DIAX_ADAPTER_LIST_NOT_GENERATED, "Adapter list was not generated"},
    CodeText{DIAX_EXTERNAL_LOOPBACK_FAILED, "External loopback failed"},
    CodeText{DIAX_RESPONDER_FOUND, "Responder was found"},
    CodeText{DIAX_EEPROM_UNCONFIGURED, "EEPROM is unconfigured"},
    CodeText{DIAX_PACKET_FAILED_VALIDATION, "Packet failed validation"},
    CodeText{DIAX_LOOPBACK_MODE_NOT_SET, "Error setting up loopback mode"},
    CodeText{DIAX_NO_PACKETS_TRANSFERRED, "LB: No packets were transferred."},
    CodeText{DIAX_TRIPGATE_TEST_FAILED, "Tripgate Test Failed."},
    CodeText{DIAX_JSH_FLASH_CONFIGURATION_ERROR, "JSH Flash Configuration Error."},
    CodeText{DIAX_NO_COMPATIBLE_LINK_PARTNER,
             "No compatible link partner or link speed was found."},
    CodeText{DIAX_PACKET_FAILED_VLAN_VALIDATION, "Packet failed validation with VLAN tag"},
    CodeText{DIAX_TEST_MODE_NOT_SUPPORTED, "Test mode not supported by this adapter"},
    CodeText{DIAX_RSC_PACKETS_NOT_RECEIVED, "Expected RSC packets but none received"},
    CodeText{DIAX_UNEXPECTED_PACKET_RECEIVED, "Received an unexpected packet"},
    CodeText{DIAX_HW_CONFIGURATION_FAILURE, "Hw configuration failure"},
    CodeText{DIAX_REGISTER_TEST_FAILED, "Register test failed"},
    CodeText{DIAX_INTERRUPT_TEST_FAILED, "Interrupt test failed"},
    CodeText{DIAX_EEPROM_TEST_FAILED, "EEPROM test failed"},
    CodeText{DIAX_LINK_TEST_FAILED, "Link test failed"},
    CodeText{DIAX_SENDER_TEST_FAILED, "Sender test failed"},
    CodeText{DIAX_FIFO_TEST_FAILED, "FIFO test failed"},
    CodeText{DIAX_PHY_REGISTER_TEST_FAILED, "PHY register test failed"},
    CodeText{DIAX_PHY_NOT_DETECTED, "PHY was not detected"},
    CodeText{DIAX_PHY_WRITE_FAILED, "PHY write failed"},
    CodeText{DIAX_IPSEC_TEST_FAILED, "IP Security Test Failed"},
    CodeText{DIAX_ADAPTER_HAS_NO_MODEM, "Adapter has no modem"},
    CodeText{DIAX_MRX_SELF_DIAGNOSTIC_FAILED, "MRX self-diagnostic failed"},
    CodeText{DIAX_MRX_NOT_SUPPORTED, "MRX cannot run on this adapter"},
    CodeText{DIAX_MRX_BIST_FAILED, "MRX internal BIST failed"},
    CodeText{DIAX_TEST_NOT_SUPPORTED, "This test or feature is not supported"},
    CodeText{DIAX_FLASH_TEST_FAILED, "The flash test failed"},
    CodeText{DIAX_SCRIPT_SYNTAX_ERROR, "The script had a syntax error."},
    CodeText{DIAX_TIMESYNC_TEST_FAILED, "The TimeSync test failed"},
    CodeText{DIAX_FAN_FAILED, "The onboard fan has failed"},
    CodeText{DIAX_ADAPTER_OVERHEATED,
             "The adapter is overheated. Restart the computer or replace the network adapter if "
             "the problem persists."},
    CodeText{DIAX_WAKEUP_TEST_FAILED,
             "Adapter did not properly detect Wake Up packet via WUS filter."},
    CodeText{DIAX_ALARM_TEST_FAILED,
             "Adapter is reporting incorrect failure, or not reporting expected failures."},
    CodeText{DIAX_EEE_LPI_NOT_ACHIEVED, "The expected Low Power Idle state was not achived."},
    CodeText{DIAX_SHADOW_RAM_TEST_FAILED, "Shadow RAM test failed"},
    CodeText{DIAX_DMAC_TEST_FAILED, "DMAC test failed"},
    CodeText{DIAX_QAV_SR_1Q_TEST_FAILED, "QAV-SR for 1 queue test failed"},
    CodeText{DIAX_QAV_SR_2Q_TEST_FAILED, "QAV-SR for 2 queues test failed"},
    CodeText{DIAX_QAV_PRIORITY_TEST_FAILED, "QAV Priority test failed"},
    CodeText{DIAX_QAV_CONST_FETCH_TEST_FAILED, "QAV Constant Fetch Time test failed"},
    CodeText{DIAX_FLASH_SECURITY_TEST_FAILED, "Flash security test failed"},
};

}  // namespace

// Answers its argument unchanged, so a caller can write "return _DiaxMakeCode(X)" and still return
// X. The work is the side effect of handing the matching text to HwxMakeCode, split into the top
// two bits, the facility and the low half: 0xC86B8011 goes in as 3, 0xB and 0x8011 with "PHY
// register test failed".
HWX_STATUS _DiaxMakeCode(HWX_STATUS status) {
  // The search does not stop at a match, so a status entered twice would have both texts handed
  // over, the later row last. Keep each status in one row.
  for (const CodeText& row : kCodeTexts)
    if (row.Status == status) HwxMakeCode(status >> 30, kFacility, status & 0xFFFF, row.Text);
  return status;
}

// ---------------------------------------------------------------------------
// Test names. Id 31 stands twice; the search from the top finds the first.

const DIAX_TEST_NAME DiaxTestNameString[DIAX_TEST_NAME_ROWS] = {
    {1, "EEPROM"},
    {2, "FIFO"},
    {3, "Register"},
    {4, "Interrupt"},
    {5, "MAC Loopback"},
    {6, "PHY Loopback"},
    {7, "Tranceiver Loopback"},
    {8, "External Loopback"},
    {11, "Link"},
    {12, "Network"},
    {13, "TDR"},
    {14, "IPSecurity"},
    {15, "Modem"},
    {16, "Varek(R) MRX"},
    {17, "Loopback"},
    {18, "Extended Loopback"},
    {19, "TSO"},
    {20, "TX Checksum Offload"},
    {21, "RX Checksum Offload"},
    {22, "VLAN"},
    {23, "Qpart"},
    {24, "NFS"},
    {25, "DCE"},
    {26, "Rx Queues"},
    {27, "Wiresafe"},
    {31, "RX Filters"},
    {28, "IPSec"},
    {29, "IPSec w/ TSO"},
    {30, "Time Sync"},
    {31, "Rx Filters"},
    {32, "5 tuple filter Offload"},
    {33, "SCTP Crc Offload"},
    {34, "BCN CM Tag Offload"},
    {35, "Short BCN Rx Filters"},
    {36, "BCN RX Filter"},
    {37, "RSC Offload"},
    {38, "IOV"},
    {39, "FCoE Tx/Rx Features"},
    {40, "SCTP Rx CRC Offload"},
    {41, "RSS Offload"},
    {42, "PHY Power Down"},
    {43, "PHY Link Disconnect"},
    {44, "MSIX Interrupts"},
    {45, "Pathmark filter Offload"},
    {46, "Wake Up Filters"},
    {47, "HW Alarms"},
    {48, "EEE"},
    {55, "NVM Security"},
    {56, "Switch Loopback"},
    {57, "NVGRE Filtering"},
    {58, "NVGRE Offload"},
    {59, "VXLAN Filtering"},
    {60, "VXLAN Offload"},
    {61, "Push Mode TX"},
    {64, "NVM Autoload"},
    {65, "PCS PHY Loopback"},
    {DIAX_TEST_NAME_END, "Unknown"},
};

// Answers a pointer into the static table, which the caller must not free, or NULL for an id
// without a row, such as 9. DIAX_TEST_NAME_END has a row of its own, so looking it up finds
// "Unknown" and not NULL.
const DIAX_TEST_NAME* _DiaxFindTestName(UINT32 testId) {
  // The row is bound by reference because its address is returned; a copy would be gone when the
  // function ends.
  for (const DIAX_TEST_NAME& row : DiaxTestNameString)
    if (row.TestId == testId) return &row;
  return nullptr;
}

// Unlike _DiaxFindTestName this has a name for an unlisted id: 9 gives "Unknown", taken from the
// last row. That row must therefore stay last and DIAX_TEST_NAME_ROWS must equal the number of
// rows, since a larger count would put a zero-filled row in its place.
const CHAR* DiaxGetTestNameString(UINT32 testId) {
  const DIAX_TEST_NAME* row = _DiaxFindTestName(testId);
  return row != nullptr ? row->Name : DiaxTestNameString[DIAX_TEST_NAME_ROWS - 1].Name;
}

// ---------------------------------------------------------------------------
// Status strings.

const CHAR* _DiaxLookupStatusCodeString(HWX_STATUS status, UINT32* length) {
  // The length is written only when a text was found and does not count the terminator. Without a
  // text it keeps the caller's value, so callers set it beforehand.
  const CHAR* text = HwxGetStatusCodeDescription(status);
  if (text != nullptr && length != nullptr) *length = static_cast<UINT32>(std::strlen(text));
  return text;
}

// On entry *length is the buffer's size, on return the size the text needs with its terminator. A
// 15-character text with room for 8 sets *length to 16, asks for 7 characters to be copied and
// answers HWX_STATUS_NOT_ENOUGH_SPACE. A size of 0 with any buffer is thus a way to ask for the
// needed size.
HWX_STATUS DiaxGetStatusCodeString(HWX_STATUS status, CHAR* buffer, UINT32* length) {
  // Done ahead of the argument check and the lookup, so the "not found" text has been handed to
  // HwxMakeCode on each path, including the one that refuses a NULL length.
  const HWX_STATUS notFound = _DiaxMakeCode(DIAX_STRING_NOT_FOUND);
  if (length == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // Kept apart because *length is overwritten with the needed size before the final comparison,
  // which must see the caller's size.
  const UINT32 room = *length;
  // Room for at least one byte is required because the copy below uses room - 1, which would wrap
  // to 0xFFFFFFFF for a room of 0.
  const bool writable = buffer != nullptr && room >= 1;
  UINT32 textLength = 0;
  const CHAR* text = _DiaxLookupStatusCodeString(status, &textLength);
  if (text == nullptr) {
    // An unknown status leaves an empty string in a usable buffer, and *length keeps the value the
    // caller passed.
    if (writable) buffer[0] = '\0';
    return notFound;
  }
  if (writable) {
    // The buffer is ended at its first byte before the copy and at its last byte after it, so it
    // holds a terminated string even if the copy writes nothing or fills it.
    buffer[0] = '\0';
    HwxStringCopySafe(buffer, room, text, room - 1);
    buffer[room - 1] = '\0';
  }
  *length = textLength + 1;
  return room < textLength + 1 ? HWX_STATUS_NOT_ENOUGH_SPACE : HWX_STATUS_SUCCESS;
}
