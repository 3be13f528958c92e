// Status codes: the code table, HwxMakeCode and HwxGetStatusCodeDescription.
#include "hwxcodes_i.h"

// Declared extern in the header, so the table has external linkage.
constexpr std::array<HWX_CODE_TEXT, HWX_PREFILLED_CODE_ROWS> Global_PrefilledCodes = {{
    // General results.
    {HWX_STATUS_NOT_ENOUGH_SPACE, "Not enough space"},
    {HWX_STATUS_NOT_IMPLEMENTED, "Not Implemented"},
    {HWX_STATUS_TIMEOUT, "Timeout Error"},
    {HWX_STATUS_FEATURE_NOT_ENABLED_IN_HW, "Feature not enabled in HW"},
    {HWX_STATUS_CONFIGURATION_FAILED, "Configuration failed"},
    {HWX_STATUS_NOT_SUPPORTED_IN_CURRENT_MODE, "Feature is not supported in current mode"},
    {HWX_STATUS_STATUS_NOT_SET, "Status not set"},

    // Admin queue.
    {HWX_STATUS_ADMIN_QUEUE_INIT_FAILED, "Admin Queue initialization failed"},
    {HWX_STATUS_ADMIN_QUEUE_ALREADY_INITIALIZED, "Admin Queue is already initialized"},
    {HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED, "Admin Queue command failed"},
    {HWX_STATUS_ADMIN_QUEUE_SEND_FAILED, "Send Admin Queue command failed"},
    {HWX_STATUS_ADMIN_QUEUE_TIMEOUT, "Admin Queue command timeout"},
    {HWX_STATUS_ADMIN_QUEUE_API_VERSION,
     "Admin Queue API version is not supported by this software"},
    {HWX_STATUS_ADMIN_QUEUE_CRITICAL_ERROR, "Admin Queue critical error"},
    {HWX_STATUS_TOOLS_ADMIN_QUEUE_INIT_FAILED,
     "Tools Admin Queue initialization failed. Queue may be in use"},

    // Operating-system layer.
    {HWX_STATUS_INITIALIZATION_FAILED, "Initialization Failed"},
    {HWX_STATUS_IO_FAILURE, "IO Failure"},
    {HWX_STATUS_MAP_ADDRESS_IN_USE, "Memory Map Address In Use"},
    {HWX_STATUS_MAPPING_FAILED, "Memory Mapping Failed"},
    {HWX_STATUS_MAP_ADDRESS_NOT_MAPPED, "Memory Map Address Not Mapped"},
    {HWX_STATUS_INVALID_IRQ_VECTOR, "Invalid IRQ Vector"},
    {HWX_STATUS_IRQ_VECTOR_INIT_FAILED, "IRQ Vector Init Failed"},
    {HWX_STATUS_SPINLOCK_FAILURE, "Spinlock Failure"},
    {HWX_STATUS_ACCESS_DENIED, "Access Denied"},
    {HWX_STATUS_NO_DEBUG_PRINT_SUPPORT, "No Debug Print Support"},
    {HWX_STATUS_DEBUG_PRINT_FAILED, "Debug Print Failed"},
    {HWX_STATUS_TIMER_CALLBACK_FAILED, "Timer Callback Failed"},
    {HWX_STATUS_NO_PCI_MEMORY_RESOURCES, "No PCI memory resources assigned by BIOS or OS!"},
    {HWX_STATUS_INCORRECT_OS, "Incorrect OS"},
    {HWX_STATUS_DEBUG_STACK_FULL, "Debug Stack Space Is Full"},
    {HWX_STATUS_THREAD_CREATION_FAILED, "Failed to Create Thread"},
    {HWX_STATUS_UNLOAD_DEVICE_DRIVER, "Initialization Failed. Please unload device driver"},
    {HWX_STATUS_DLM_NOT_CAPABLE_DRIVER, "Initialization in DLM Failed. Not capable device driver"},
    {HWX_STATUS_BASE_DRIVER_CANNOT_BE_UNLOADED, "Base driver cannot be unloaded."},
    {HWX_STATUS_DRIVER_ALREADY_IN_USE, "Driver is already in use."},
    {HWX_STATUS_BASE_DRIVER_CANNOT_BE_LOADED, "Base driver cannot be loaded."},
    {HWX_STATUS_JX_DRIVER_CANNOT_BE_LOADED, "JX driver cannot be loaded."},
    {HWX_STATUS_JX_DRIVER_CANNOT_BE_UNLOADED, "JX driver cannot be unloaded."},
    {HWX_STATUS_JX_DRIVER_NOT_LOADED, "JX driver is not loaded."},
    {HWX_STATUS_JX_DRIVER_NOT_INSTALLED, "JX driver is not installed."},
    {HWX_STATUS_JX_DRIVER_WRONG_VERSION, "JX driver version is not correct."},
    {HWX_STATUS_JX_DRIVER_NOT_CONNECTED, "JX driver is not connected."},
    {HWX_STATUS_INTERFACE_NAME_NOT_FOUND, "Interface name not found"},
    {HWX_STATUS_BASE_DRIVER_NOT_CONNECTED, "Base driver is not connected"},

    // PCI access.
    {HWX_STATUS_INVALID_PCI_SLOT, "Invalid PCI Slot"},
    {HWX_STATUS_PCI_CONFIG_NOT_AVAILABLE, "PCI Config is not available"},
    {HWX_STATUS_NOT_A_VALID_PCI_SLOT, "Not a valid PCI slot"},
    {HWX_STATUS_INVALID_BUS, "Invalid bus"},
    {HWX_STATUS_PCI_CAPABILITY_NOT_FOUND, "PCI Capability not found"},
    {HWX_STATUS_IO_DRIVER_CALL_FAILED, "IO Driver Call failed"},
    {HWX_STATUS_NO_USABLE_DMA_CONFIGURATION, "No usable DMA configuration"},
    {HWX_STATUS_PCI_DEVICE_IN_D3, "PCI Device in D3 state"},
    {HWX_STATUS_OCFX_ACCESS_FAILED, "OCFX access failed"},
    {HWX_STATUS_CANNOT_READ_DEVICE_LIST, "Cannot read device list"},

    // Adapters, NVM and flash.
    {HWX_STATUS_INVALID_ADAPTER_HANDLE, "Adapter handle is invalid"},
    {HWX_STATUS_ADAPTER_INIT_FAILED, "Adapter initialization failed"},
    {HWX_STATUS_ADAPTER_START_REQUIRED, "Adapter start required for this operation"},
    {HWX_STATUS_ADAPTER_STOP_FAILED, "Adapter stop failed"},
    {HWX_STATUS_ADAPTER_RESET_FAILED, "Adapter reset failed"},
    {HWX_STATUS_INVALID_MAC_REGISTER, "Invalid MAC register"},
    {HWX_STATUS_INVALID_PHY_REGISTER, "Invalid PHY register"},
    {HWX_STATUS_NO_LINK, "Adapter has no link"},
    {HWX_STATUS_NO_EEPROM, "Adapter has no EEPROM"},
    {HWX_STATUS_EEPROM_INDEX_OUT_OF_RANGE, "EEPROM index is bad or out of range"},
    {HWX_STATUS_EEPROM_IMAGE_BAD, "EEPROM image is bad"},
    {HWX_STATUS_EEPROM_WRITE_FAILURE, "EEPROM write failure"},
    {HWX_STATUS_NO_FLASH, "Flash does not exist"},
    {HWX_STATUS_FLASH_ID_UNKNOWN, "Flash ID is unknown"},
    {HWX_STATUS_FLASH_INDEX_OUT_OF_RANGE, "Flash index is bad or out of range"},
    {HWX_STATUS_FLASH_IMAGE_BAD, "Flash image is bad"},
    {HWX_STATUS_ADAPTER_HANDLE_IN_USE, "Adapter handle is in use"},
    {HWX_STATUS_RESOURCE_ALLOCATION_FAILED, "Resource allocation failed"},
    {HWX_STATUS_RESOURCE_UNAVAILABLE, "Resource is unavailable"},
    {HWX_STATUS_DRIVER_CONNECTION_FAILED, "Connection to driver failed"},
    {HWX_STATUS_INVALID_DRIVER_HANDLE, "Invalid Driver Handle"},
    {HWX_STATUS_IOCTL_FAILED, "IOCTL to driver failed"},
    {HWX_STATUS_IOCTL_INVALID_FUNCTION, "IOCTL to invalid function ID"},
    {HWX_STATUS_HARDWARE_FAILURE, "Hardware Failure"},
    {HWX_STATUS_ADAPTER_ALREADY_IN_USE, "Adapter is already in use"},
    {HWX_STATUS_EEPROM_SIZE_INCORRECT, "EEPROM size is incorrect"},
    {HWX_STATUS_HOST_INTERFACE_COMMAND_FAILURE, "Host interface command failure"},
    {HWX_STATUS_EEPROM_SIZE_WRITE_FAILED, "Writing of EEPROM size failed"},
    {HWX_STATUS_NO_VALIDITY_SIGNATURE, "Module does not contain validity signature"},
    {HWX_STATUS_DEVICE_NOT_SUPPORTED_BY_MODULE, "This module does not support this device"},
    {HWX_STATUS_OS_DRIVER_MUST_BE_UNLOADED, "OS Device driver must be unloaded for this operation"},
    {HWX_STATUS_OS_DRIVER_RELOAD_FAILED, "The OS device driver could not be reloaded"},
    {HWX_STATUS_PACKET_TOO_LARGE, "The packet size is too large for this adapter"},
    {HWX_STATUS_NO_RECEIVE_PENDING, "No receive is pending"},
    {HWX_STATUS_TRANSMIT_TIMEOUT, "Transmit packet timed out"},
    {HWX_STATUS_FLASH_ERASE_FAILED, "Flash could not be erased"},
    {HWX_STATUS_FEATURE_NOT_SUPPORTED, "The adapter does not support this feature"},
    {HWX_STATUS_HEAD_WRITEBACK_FAILED, "Head Writeback failed"},
    {HWX_STATUS_ADAPTER_IN_USE_FOR_ISCSI, "Adapter is in use for iSCSI and cannot be initialized"},
    {HWX_STATUS_EEPROM_READ_FAILED, "Failed to read EEPROM or EEPROM image."},
    {HWX_STATUS_MANAGEABILITY_CRC_FAILED, "Failed to calculate Manageability CRC/Checksum."},
    {HWX_STATUS_ASF1_CRC_INVALID, "ASF1 CRC validation failed."},
    {HWX_STATUS_ASF2_CHECKSUM_INVALID, "ASF2 Checksum validation failed."},
    {HWX_STATUS_MANAGEABILITY_CHECKSUM_FAILED, "Failed to calculate Manageability CRC/Checksum."},
    {HWX_STATUS_ALLOCATED_LESS_THAN_REQUESTED,
     "Resource allocation succeeded but allocated less than requested."},
    {HWX_STATUS_REGISTER_TEST_FAILED, "The register test for some value failed."},
    {HWX_STATUS_NO_TIMESTAMP, "No timestamp found"},
    {HWX_STATUS_FLASH_NOT_MAPPED, "Flash is not mapped in the memory BAR"},
    {HWX_STATUS_HMC_NOT_INITIALIZED, "HMC is not initialized"},
    {HWX_STATUS_HMC_PAGE_NOT_ALLOCATED, "Requested HMC page is not allocated"},
    {HWX_STATUS_HMC_PAGE_NOT_VALID, "Requested HMC page is not marked valid"},
    {HWX_STATUS_FLASH_REGION_PROTECTED, "Flash region protected"},
    {HWX_STATUS_FLASH_REGION_EMPTY, "Flash region empty"},
    {HWX_STATUS_EEPROM_MERGE_FAILED, "Cannot merge EEPROM images"},
    {HWX_STATUS_SHADOW_RAM_POINTERS_CORRUPTED, "Pointers in Shadow RAM are corrupted"},
    {HWX_STATUS_FLASH_IMAGE_AUTHENTICATION_FAILED, "FLASHimage authentication failed"},
    {HWX_STATUS_FIRMWARE_AUTHENTICATION_FAILED,
     "Current firmware authentication failed - try performing full power cycle"},
    {HWX_STATUS_FIRMWARE_AUTHENTICATION_TIMEOUT, "Firmware authentication timeout"},
    {HWX_STATUS_MPHY_READ_FAILED, "mPHY reading failed"},
    {HWX_STATUS_MPHY_WRITE_FAILED, "mPHY writing failed"},
    {HWX_STATUS_READ_ONLY_WORD_WRITE_FAILED, "Attempt to write RO word failed"},
    {HWX_STATUS_FLASH_TOO_SMALL, "Flash device is too small for this image"},
    {HWX_STATUS_ALTRAM_READ_FAILED, "AltRAM read failed"},
    {HWX_STATUS_ALTRAM_WRITE_FAILED, "AltRAM write failed"},
    {HWX_STATUS_FIRMWARE_CRC_FAILED, "Failed to calculate Firmware CRC/Checksum."},
    {HWX_STATUS_FIRMWARE_CHECKSUM_INVALID, "Firmware Checksum validation failed."},
    {HWX_STATUS_IMAGE_UPDATE_IN_PROGRESS,
     "Different instance of image update in progress, retry again later or try performing full "
     "power cycle"},
    {HWX_STATUS_FLASH_BUSY, "Flash is busy."},
    {HWX_STATUS_FLASH_READ_ACTIVE, "Flash reading process is active."},
    {HWX_STATUS_FLASH_WRITE_ACTIVE, "Flash writing process is active."},
    {HWX_STATUS_UNKNOWN_BASE_DRIVER, "Unknown base driver name"},
    {HWX_STATUS_BASE_DRIVER_VERSION_NOT_FOUND, "Base driver version not found"},
    {HWX_STATUS_BASE_DRIVER_NOT_FOUND, "Base driver not found"},
    {HWX_STATUS_FLASH_WRITE_FAILED, "Flash write failed"},
    {HWX_STATUS_FLASH_READ_FAILED, "Flash read failed"},
    {HWX_STATUS_FLASH_CHIP_NOT_SUPPORTED, "Flash chip is not supported with this function"},
    {HWX_STATUS_REGISTER_ACCESS_FAILED, "Cannot access to registers"},
    {HWX_STATUS_BAR_READ_FAILED, "Cannot read BAR address"},
    {HWX_STATUS_NVM_UPDATE_FAILED, "NVM Image/Module update failed."},

    // Firmware tables, queues, OTP and microcontrollers.
    {HWX_STATUS_RSDP_TABLE_NOT_FOUND, "RSDP BIOS Table was not found"},
    {HWX_STATUS_ACPI_TABLE_NOT_FOUND, "ACPI BIOS Table was not found"},
    {HWX_STATUS_PCIE_TABLE_NOT_FOUND, "PCIE BIOS Table was not found"},
    {HWX_STATUS_QUEUE_DISABLE_FAILED, "Failed to disable the queue"},
    {HWX_STATUS_QUEUE_ENABLE_FAILED, "Failed to enable the queue"},
    {HWX_STATUS_PROTECTION_DOMAIN_MISMATCH, "Protection Domain Mismatch"},
    {HWX_STATUS_OTP_CANNOT_BE_UPDATED, "OTP can't be updated"},
    {HWX_STATUS_OTP_ACCESS_FAILED, "OTP access failed."},
    {HWX_STATUS_SFP_EEPROM_ACCESS_FAILED, "SFP EEPROM access failed."},
    {HWX_STATUS_ICSP_NOT_ENABLED, "ICSP Protocol is not enabled."},
    {HWX_STATUS_UNKNOWN_MICROCONTROLLER, "Unknown Microcontroller Device ID."},
    {HWX_STATUS_PHY_MODE_NOT_SUPPORTED, "Current PHY mode is not supported."},
    {HWX_STATUS_HOST_INTERFACE_SEND_FAILED, "Host interface send command failed"},
}};

namespace {

// Success and the invalid-parameter status have no row in Global_PrefilledCodes, so their texts
// live here. Success is 0, which is also the Status of an empty row, so a table search for it
// could not tell a hit from an unused row.
constexpr const CHAR* kSuccessText = "Success";
// HwxGetStatusCodeDescription tests for this status before it searches the table, so this text
// also wins over a row that HwxMakeCode may have added for the same value with another text.
constexpr const CHAR* kInvalidParameterText = "A parameter was invalid";

// The table as the program starts: the library's own codes, then empty rows.
constexpr std::array<HWX_CODE_STRUCT, HWX_CODE_TABLE_ROWS> InitialCodeTable() {
  // The braces zero every row: InUse 0, Status 0, Text null. Both functions below depend on that
  // state. HwxMakeCode takes InUse 0 as free, and the description search takes it as the end of
  // the used rows.
  std::array<HWX_CODE_STRUCT, HWX_CODE_TABLE_ROWS> table{};
  // The library's codes go into the lowest rows without a gap. HWX_PREFILLED_CODE_ROWS must equal
  // the number of entries listed above: more entries than that do not compile, while fewer would
  // leave trailing rows marked in use with status 0 and no text. Being evaluated at compile time,
  // the loop also fails to compile if the prefilled rows ever outgrow the table.
  for (UINT32 row = 0; row < Global_PrefilledCodes.size(); ++row)
    table[row] = {1, Global_PrefilledCodes[row].Status, Global_PrefilledCodes[row].Text};
  return table;
}

}  // namespace

// constinit makes the compiler reject an initial value that would need code at program start. The
// prefilled rows are therefore in place before any constructor or initializer of another source
// file runs, and such code may already call HwxMakeCode or ask for a description.
constinit std::array<HWX_CODE_STRUCT, HWX_CODE_TABLE_ROWS> Global_CodeStruct = InitialCodeTable();

// Builds a status value from its parts and, as a side effect, registers its text on first use, so
// that HwxGetStatusCodeDescription can find it later. Calling it again with the same parts gives
// the same value and leaves the table unchanged. The table keeps the text pointer and not a copy,
// so the text must stay valid for as long as descriptions are asked for.
HWX_STATUS HwxMakeCode(UINT32 severity, UINT32 facility, UINT32 code, const CHAR* text) {
  // Severity 3, facility 0xA and code 3 give 0xC0000000 | 0x08600000 | 0x000A0000 | 3 =
  // 0xC86A0003. Nothing is masked, so the parts stay separate while severity is at most 3,
  // facility at most 0x1F and code at most 0xFFFF; a code of 0x10000 would set a facility bit.
  // Severity 0 with code 0 gives plain 0 whatever the facility, so success has one value.
  const HWX_STATUS value =
      (severity == 0 && code == 0) ? 0 : (severity << 30 | 0x08600000 | facility << 16 | code);
  // Stays null when all 1000 rows are taken, which is how the end of the function knows that there
  // is no room.
  HWX_CODE_STRUCT* freeRow = nullptr;
  // The search for an existing row and the search for a free one share this pass. A value already
  // present returns from inside the loop, before anything is stored, so no value gets a second row
  // and the text registered first stays.
  for (HWX_CODE_STRUCT& row : Global_CodeStruct) {
    // An empty row holds 0, so a value of 0 is never registered.
    if (row.Status == value) return value;
    // Remembering the first free row, not the last, keeps the used rows contiguous. The
    // description search stops at the first unused row, so a row filled behind a gap would not be
    // found.
    if (freeRow == nullptr && row.InUse == 0) freeRow = &row;
  }
  // InUse must be exactly 1, the value that the description search tests for. With 146 prefilled
  // rows there is room for 854 further codes; after that a new value is dropped here without a
  // failure.
  if (freeRow != nullptr) *freeRow = {1, value, text};
  // The value is returned whether or not it was stored. With a full table the caller still gets a
  // usable status, but its description is then null.
  return value;
}

// Finds the text for a status: the two fixed texts first, then the used rows from the lowest up.
// The returned pointer is the registered one, so the caller must not free it.
const CHAR* HwxGetStatusCodeDescription(HWX_STATUS status) {
  // Has to precede the search for the reason given at the text: 0 is the Status of an empty row.
  if (status == HWX_STATUS_SUCCESS) return kSuccessText;
  if (status == HWX_STATUS_INVALID_PARAMETER) return kInvalidParameterText;
  // A linear search, so a library code is found within the first 146 rows and codes added at run
  // time are found in order of registration.
  for (const HWX_CODE_STRUCT& row : Global_CodeStruct) {
    // Rows are filled from the bottom and are not emptied, so the first unused row ends the table.
    // With no run-time codes the search stops at row 146 instead of reading all 1000.
    if (row.InUse != 1) break;
    // HwxMakeCode does not check the text it is given, so a code registered with a null text
    // answers null here, just like an unknown one.
    if (row.Status == status) return row.Text;
  }
  // Null stands for a status that is in no row, including one that was made when the table was
  // full. Callers have to expect it.
  return nullptr;
}
