// TARN: updates the NVM of the card (a T312-generation controller on a
// mezzanine card of the firm) with the EEPROM image built into the program,
// keeping each device's own data (MAC, SAN and alternate addresses, boot ROM
// and iSCSI settings, the serial-number MAC).
//
// One pass: parse the options, open the log, dump the settings and tables,
// start the adapter access library, enumerate and classify the devices, ask
// for confirmation, write the image into every device that needs it, report,
// and exit with 255 (failure), 2 (no matching device), 0 (nothing to update)
// or 1 (update done or declined).
//
// Every message goes through tolog (log only), screen (standard output unless
// silent, and the log) or fatal (standard error and the log).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <string_view>

#include "diax/diax.h"
#include "hwx/hwx.h"

// ---------------------------------------------------------------------------
// Identity of the tool.

constexpr const char* kToolName = "8RW27NK55H6_TARN_4.25";
constexpr const char* kShortName = "8RW27NK5";
constexpr const char* kVersion = "1.0.0";
constexpr const char* kDescription = "A tool to perform an NVM update on ON T312EN-Drosk mezz card";
constexpr const char* kTitle = "Update";
constexpr const char* kCopyright = "Copyright (C) 2026 Varek Corporation. All rights reserved.";
constexpr const char* kCompany = "Varek Corporation";

// ---------------------------------------------------------------------------
// Options and output state.

BOOLEAN bSilentMode = FALSE;
BOOLEAN bAutomaticMode = FALSE;
BOOLEAN bGenerateLog = TRUE;
BOOLEAN bUndoFlagSupplied = FALSE;
const char* pszLogFile = "update.log";
FILE* fpLog = nullptr;

// ---------------------------------------------------------------------------
// The embedded image: the card's EEPROM as it must read after the update.

constexpr UINT32 kImageWords = 16384;
constexpr long kImageBytes = 2L * kImageWords;
// The last word a preserved range may reach in the image.
constexpr UINT32 kLastImageWord = 0x3FFF;
constexpr UINT32 kFirmVersionWord = 0x15;
constexpr UINT32 kMakerVersionWord = 0x29;

// The image as generated from its description; never changed.
extern const UINT16 built_in_image[kImageWords];
// The image being written: a fresh copy of the built-in one for each device,
// into which that device's own ranges are preserved.
UINT16 embedded_image[kImageWords];

// ---------------------------------------------------------------------------
// Devices and their classification.

enum AdapterStatus : UINT32 {
  STATUS_NEEDS_UPDATE = 0,
  STATUS_ALREADY_UPDATED = 1,
  STATUS_NEEDS_UNDO = 2,
  STATUS_ALREADY_UNDONE = 3,
  STATUS_SHARED_NVM = 4,
  STATUS_TOO_SMALL = 5,
  STATUS_NO_UPDATE = 6,
};

struct AdapterInfo {
  UINT32 index;
  char branding[64];
  char mac[13];
  UINT32 status;
  UINT32 eeprom_size;
  HWX_ADAPTER_VENDOR_INFO vendor_info;
  // The first word of the device's location: byte 0 the bus, byte 1 the
  // device number in bits 0-4 and the function number in bits 5-7.
  UINT8 location[4];
};

UINT32 Bus(const AdapterInfo& record) { return record.location[0]; }
UINT32 DeviceNumber(const AdapterInfo& record) { return record.location[1] & 0x1F; }
UINT32 FunctionNumber(const AdapterInfo& record) { return record.location[1] >> 5; }

bool IsToBeWritten(const AdapterInfo& record) {
  return record.status == STATUS_NEEDS_UPDATE || record.status == STATUS_NEEDS_UNDO;
}

enum MatchType : UINT32 { MATCH_TYPE_NONE = 0, MATCH_TYPE_EEPROM = 1, MATCH_TYPE_PCI = 2 };

struct MatchEntry {
  UINT32 type;
  UINT32 offset;  // the EEPROM word, or the PCI selector
  UINT16 value;
  UINT16 mask;
};

// PCI selectors of a MATCH_TYPE_PCI entry, in selector order.
using PciField = UINT32 (*)(const AdapterInfo& record);
constexpr PciField kPciFields[] = {
    [](const AdapterInfo& record) -> UINT32 { return record.vendor_info.Vendor; },
    [](const AdapterInfo& record) -> UINT32 { return record.vendor_info.Device; },
    [](const AdapterInfo& record) -> UINT32 { return record.vendor_info.SubVendor; },
    [](const AdapterInfo& record) -> UINT32 { return record.vendor_info.SubDevice; },
    [](const AdapterInfo& record) -> UINT32 { return record.vendor_info.Revision; },
    Bus,
    DeviceNumber,
    FunctionNumber,
};

constexpr UINT16 kNoMask = 0;
constexpr UINT16 kWholeWord = 0xFFFF;

// The card: the maker's controller of the card's generation with the card
// firm's subsystem IDs.
constexpr MatchEntry match_table1[] = {
    {MATCH_TYPE_PCI, 0, HWX_MAKER_VENDOR_ID, kNoMask},
    {MATCH_TYPE_PCI, 1, HWX_T312_SFP_DEVICE_ID, kNoMask},
    {MATCH_TYPE_PCI, 2, HWX_CARD_SUBSYSTEM_VENDOR_ID, kNoMask},
    {MATCH_TYPE_PCI, 3, HWX_CARD_SUBSYSTEM_ID, kNoMask},
    {MATCH_TYPE_NONE, 0, 0, 0},
};
constexpr const MatchEntry* match_tables[] = {match_table1, nullptr};

// An NVM that carries the card's subsystem IDs at words 0x195 and 0x196 takes
// the update.
constexpr MatchEntry needs_updating_table1[] = {
    {MATCH_TYPE_EEPROM, 0x195, HWX_CARD_SUBSYSTEM_ID, kWholeWord},
    {MATCH_TYPE_EEPROM, 0x196, HWX_CARD_SUBSYSTEM_VENDOR_ID, kWholeWord},
    {MATCH_TYPE_NONE, 0, 0, 0},
};
constexpr const MatchEntry* needs_updating_tables[] = {needs_updating_table1, nullptr};

constexpr UINT32 kMaxAdapters = 32;
constexpr UINT32 kInitFlags = HWX_INIT_FLAG_EEPROM | HWX_INIT_FLAG_FLASH;
// The scan changes no NVM word of any device: sizes are found by reading.
constexpr UINT32 kScanInitFlags = kInitFlags | HWX_INIT_FLAG_DETECT_BY_READING;

DIAX_ADAPTER_LIST pAdapterList = nullptr;
AdapterInfo ai;
AdapterInfo matching_adapters[kMaxAdapters];
UINT32 matching_adapter_count = 0;
UINT32 needs_updating_count = 0;
UINT32 updated_adapter_count = 0;
UINT16 droskwd = 0;
UINT16 varekfwwd = 0;

// ---------------------------------------------------------------------------
// Output channels.

int WriteTo(FILE* stream, const char* format, va_list arguments) {
  va_list copy;
  va_copy(copy, arguments);
  const int count = std::vfprintf(stream, format, copy);
  va_end(copy);
  std::fflush(stream);
  return count;
}

int WriteToLog(const char* format, va_list arguments) {
  if (!bGenerateLog || fpLog == nullptr) return 0;
  return WriteTo(fpLog, format, arguments);
}

__attribute__((format(printf, 1, 2))) int tolog(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int count = WriteToLog(format, arguments);
  va_end(arguments);
  return count;
}

__attribute__((format(printf, 1, 2))) int screen(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  if (!bSilentMode) WriteTo(stdout, format, arguments);
  const int count = WriteToLog(format, arguments);
  va_end(arguments);
  return count;
}

__attribute__((format(printf, 1, 2))) int fatal(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  WriteTo(stderr, format, arguments);
  const int count = WriteToLog(format, arguments);
  va_end(arguments);
  return count;
}

// ---------------------------------------------------------------------------
// Command line.

BOOLEAN UndoAvailable() { return FALSE; }

struct Option {
  std::string_view name;
  BOOLEAN* setting;
  BOOLEAN value;
};

const Option kOptions[] = {
    {"-auto", &bAutomaticMode, TRUE}, {"-noauto", &bAutomaticMode, FALSE},
    {"-log", &bGenerateLog, TRUE},    {"-nolog", &bGenerateLog, FALSE},
    {"-silent", &bSilentMode, TRUE},  {"-nosilent", &bSilentMode, FALSE},
};

const Option* FindOption(std::string_view argument) {
  for (const Option& option : kOptions)
    if (option.name == argument) return &option;
  return nullptr;
}

BOOLEAN CheckCmdLineParam(int argc, char** argv) {
  for (int index = 1; index < argc; ++index) {
    const std::string_view argument = argv[index];
    if (argument == "-undo" && UndoAvailable()) {
      bUndoFlagSupplied = TRUE;
      continue;
    }
    const Option* option = FindOption(argument);
    if (option == nullptr) return FALSE;
    *option->setting = option->value;
    // "-log" takes a following argument that is not an option as the file.
    if (argument == "-log" && index + 1 < argc && argv[index + 1][0] != '-')
      pszLogFile = argv[++index];
  }
  if (bSilentMode) bAutomaticMode = TRUE;
  return TRUE;
}

void Banner() {
  screen("\n");
  screen("%s version %s\n", kToolName, kVersion);
  screen("%s\n", kDescription);
  screen("%s\n\n", kCopyright);
}

// Each option line offers the opposite of the current setting.
void Usage() {
  fatal("Usage: %s [options]\n", kToolName);
  fatal("\t-%sauto - %swait for user input\n", bAutomaticMode ? "no" : "",
        bAutomaticMode ? "" : "don't ");
  fatal("\t-%slog %s- %sgenerate log info\n", bGenerateLog ? "no" : "",
        bGenerateLog ? "" : "[filename] ", bGenerateLog ? "don't " : "");
  fatal("\t-%ssilent - %suser interface\n", bSilentMode ? "no" : "",
        bSilentMode ? "display the " : "don't display any ");
  if (UndoAvailable()) fatal("\t-undo - undo changes previously made\n");
}

BOOLEAN ProcessCommandLine(int argc, char** argv) {
  const BOOLEAN accepted = CheckCmdLineParam(argc, argv);
  if (!accepted || !bSilentMode) Banner();
  if (!accepted) Usage();
  return accepted;
}

// ---------------------------------------------------------------------------
// Log file.

// Creates or truncates the log, refusing a symbolic link and anything that is
// not a regular file (the tool runs as root).
FILE* OpenRegularFileForWriting(const char* path) {
  const int fd = open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  struct stat status;
  FILE* stream = nullptr;
  if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && ftruncate(fd, 0) == 0 &&
      fcntl(fd, F_SETFL, 0) == 0)
    stream = fdopen(fd, "w");
  if (stream == nullptr) close(fd);
  return stream;
}

BOOLEAN OpenLogFiles() {
  if (!bGenerateLog) return TRUE;
  fpLog = OpenRegularFileForWriting(pszLogFile);
  if (fpLog == nullptr) {
    fatal("Could not open log file %s\n", pszLogFile);
    return FALSE;
  }
  return TRUE;
}

void CloseLogFiles() {
  if (fpLog == nullptr) return;
  std::fclose(fpLog);
  fpLog = nullptr;
}

// ---------------------------------------------------------------------------
// Settings and tables in the log.

void DumpTable(const char* name, int number, const MatchEntry* table) {
  tolog("=== \"%s\" table #%d ===\n", name, number);
  for (const MatchEntry* entry = table; entry->type != MATCH_TYPE_NONE; ++entry) {
    if (entry->type == MATCH_TYPE_EEPROM) tolog("type=EEPROM ");
    if (entry->type == MATCH_TYPE_PCI) tolog("type=PCI    ");
    tolog("offset=%04X ", entry->offset);
    tolog("value=%04X ", entry->value);
    tolog("mask=%04X\n", entry->mask);
  }
}

void DumpTables(const char* name, const MatchEntry* const* tables) {
  for (int index = 0; tables[index] != nullptr; ++index) {
    DumpTable(name, index + 1, tables[index]);
    tolog("\n");
  }
}

void Dump() {
  tolog("VERSION: %s\n", kVersion);
  tolog("DESCRIPTION: %s\n", kDescription);
  tolog("COPYRIGHT: %s\n", kCopyright);
  tolog("TITLE: %s\n", kTitle);
  tolog("COMPANY: %s\n", kCompany);
  tolog("EXE: %s\n", kToolName);
  tolog("SHORT EXE: %s\n", kShortName);
  tolog("bSilentMode is %d\n", bSilentMode);
  tolog("bAutomaticMode is %d\n", bAutomaticMode);
  tolog("bGenerateLog is %d\n", bGenerateLog);
  tolog("bUndoFlagSupplied is %d\n", bUndoFlagSupplied);
  tolog("This is a dump of the internal tables.\n");
  DumpTables("Match", match_tables);
  DumpTables("NVM needs updating", needs_updating_tables);
  tolog("Embedded image, size %d words, begins:\n", static_cast<int>(kImageWords));
  for (UINT32 index = 0; index < 8; ++index) tolog("%04X ", built_in_image[index]);
  tolog("\n");
  tolog("\n");
}

void LogHeader() {
  tolog("Execution report for Varek(R) \"%s\" tool.\n", kToolName);
  const auto now = static_cast<time_t>(HwxGetRealTimeSeconds());
  tolog("Generated on %s\n", std::ctime(&now));
  tolog("=== Begin enumeration of discovered devices ===\n");
}

// ---------------------------------------------------------------------------
// Classification.

// A version word as major, minor and patch: bits 12-15, 4-7 and 0-3.
void dissect(UINT16 word, int* a, int* b, int* c) {
  *a = word >> 12;
  *b = (word >> 4) & 0xF;
  *c = word & 0xF;
}

bool EntryHolds(const AdapterInfo* record, HWX_ADAPTER_HANDLE handle, const MatchEntry& entry) {
  switch (entry.type) {
    case MATCH_TYPE_EEPROM: {
      if (entry.offset >= record->eeprom_size) return false;
      UINT16 word = 0xFFFF;
      HwxReadEeprom16(handle, entry.offset, &word);
      tolog("AdapterMatches: word %lX is %04X\n", static_cast<long>(entry.offset), word);
      return (word & entry.mask) == (entry.value & entry.mask);
    }
    case MATCH_TYPE_PCI:
      return entry.offset < std::size(kPciFields) &&
             kPciFields[entry.offset](*record) == entry.value;
    default:
      return true;
  }
}

BOOLEAN AdapterMatchesTable(const AdapterInfo* record, HWX_ADAPTER_HANDLE handle,
                            const MatchEntry* table) {
  for (const MatchEntry* entry = table; entry->type != MATCH_TYPE_NONE; ++entry)
    if (!EntryHolds(record, handle, *entry)) return FALSE;
  return TRUE;
}

BOOLEAN AdapterMatchesAnyTable(const AdapterInfo* record, HWX_ADAPTER_HANDLE handle,
                               const MatchEntry* const* tables) {
  for (const MatchEntry* const* table = tables; *table != nullptr; ++table)
    if (AdapterMatchesTable(record, handle, *table)) return TRUE;
  return FALSE;
}

BOOLEAN load_adapter_data(AdapterInfo* record, HWX_ADAPTER_HANDLE handle, DIAX_ADAPTER_NODE* node) {
  record->status = STATUS_NO_UPDATE;
  HWX_DEVICE_LOCATION* location = DiaxGetDeviceLocationStruct(node);
  UINT32 length = sizeof(record->branding);
  HwxGetDeviceBrandingString(location, record->branding, &length);
  HwxMemoryCopy(record->location, location, sizeof(record->location));
  UINT8 mac[6] = {};
  HwxReadAdapterMacAddress(handle, mac);
  HwxPrintStringFormattedSafe(record->mac, sizeof(record->mac), "%02X%02X%02X%02X%02X%02X", mac[0],
                              mac[1], mac[2], mac[3], mac[4], mac[5]);
  HwxGetVendorInformation(handle, &record->vendor_info);
  record->eeprom_size = 0;
  HwxGetEepromSize(handle, &record->eeprom_size);
  return TRUE;
}

void LogAdapter(const AdapterInfo* record) {
  const int n = static_cast<int>(record->index + 1);
  tolog("%d. Adapter #/Bus/Device/Function: (%d, %d/%d/%d)\n", n, n, Bus(*record),
        DeviceNumber(*record), FunctionNumber(*record));
  tolog("%d. ID: %04X/%04X/%04X/%04X\n", n, record->vendor_info.Vendor, record->vendor_info.Device,
        record->vendor_info.SubVendor, record->vendor_info.SubDevice);
  tolog("%d. Branding: %s\n", n, record->branding);
  tolog("%d. MAC Address: %s\n", n, record->mac);
  tolog("%d. EEPROM size: %ld words\n\n", n, static_cast<long>(record->eeprom_size));
}

// The status of a device that matched the match tables.
void Classify(AdapterInfo* record, HWX_ADAPTER_HANDLE handle) {
  if (record->status == STATUS_TOO_SMALL) return;
  if (AdapterMatchesAnyTable(record, handle, needs_updating_tables))
    record->status = bUndoFlagSupplied ? STATUS_ALREADY_UNDONE : STATUS_NEEDS_UPDATE;
  // Function 1 shares the NVM of function 0, which is written for both.
  if (IsToBeWritten(*record) && FunctionNumber(*record) != 0) record->status = STATUS_SHARED_NVM;
}

BOOLEAN LoadAndTestAdapterData(UINT32 index, AdapterInfo* record) {
  record->index = index;
  record->status = STATUS_NO_UPDATE;
  DIAX_ADAPTER_NODE* node = DiaxGetNthAdapter(pAdapterList, index);
  if (node == nullptr) {
    fatal("GetNthAdapter failed\n");
    return FALSE;
  }
  if (DiaxInitializeAdapter(kScanInitFlags, node) != HWX_STATUS_SUCCESS) {
    fatal("InitializeAdapter failed\n");
    DiaxReleaseAdapter(node);
    return FALSE;
  }
  HWX_ADAPTER_HANDLE handle = DiaxGetAdapterHandle(node);
  load_adapter_data(record, handle, node);
  LogAdapter(record);
  if (record->eeprom_size < kImageWords) {
    record->status = STATUS_TOO_SMALL;
    tolog("The eeprom on this device is too small.  Size: %ld Required: %ld\n",
          static_cast<long>(record->eeprom_size), static_cast<long>(kImageWords));
  }
  const BOOLEAN result = AdapterMatchesAnyTable(record, handle, match_tables);
  tolog("This device %s the [match] section.\n", result ? "matches" : "doesn't match");
  if (result) Classify(record, handle);
  if (record->status == STATUS_NEEDS_UPDATE) {
    HwxReadEeprom16(handle, kFirmVersionWord, &droskwd);
    HwxReadEeprom16(handle, kMakerVersionWord, &varekfwwd);
    tolog("Special words read are %04X and %04X\n", droskwd, varekfwwd);
  }
  DiaxReleaseAdapter(node);
  return result;
}

BOOLEAN CreateMatchingAdapterList() {
  if (DiaxGenerateAdapterList(DIAX_SELECT_SUPPORTED, FALSE, &pAdapterList) != HWX_STATUS_SUCCESS)
    return FALSE;
  const UINT32 count = std::min(DiaxGetNumberOfAdaptersInList(pAdapterList), kMaxAdapters);
  tolog("%ld Varek(R) device(s) were discovered.\n", static_cast<long>(count));
  for (UINT32 index = 0; index < count; ++index) {
    ai = AdapterInfo{};
    if (!LoadAndTestAdapterData(index, &ai)) continue;
    if (IsToBeWritten(ai)) ++needs_updating_count;
    matching_adapters[matching_adapter_count++] = ai;
  }
  tolog("There are %d device(s) that match the required inputs.\n",
        static_cast<int>(matching_adapter_count));
  tolog("Of these, %d need(s) updating.\n", static_cast<int>(needs_updating_count));
  return TRUE;
}

// ---------------------------------------------------------------------------
// Device table.

struct StatusText {
  UINT32 status;
  const char* letter;
  const char* sentence;
};

// Searched in this order; the last row answers any other status.
constexpr StatusText kStatusTexts[] = {
    {STATUS_NEEDS_UPDATE, "U", "This device's NVM needs updating.\n\n"},
    {STATUS_NEEDS_UNDO, "u", "This device's NVM needs undoing.\n\n"},
    {STATUS_ALREADY_UPDATED, "*", "This device's NVM has already been updated.\n\n"},
    {STATUS_ALREADY_UNDONE, "*", "This device's NVM has already been undone.\n\n"},
    {STATUS_NO_UPDATE, "-", "This device's NVM will not be updated.\n\n"},
    {STATUS_SHARED_NVM, "S", "This device's NVM doesn't need updating because it is shared.\n\n"},
    {STATUS_TOO_SMALL, "x", "This device's NVM is too small: it won't be updated.\n\n"},
    {static_cast<UINT32>(-1), "!", "This device's NVM will not be updated.\n\n"},
};

const StatusText& TextOf(UINT32 status) {
  const StatusText* row = kStatusTexts;
  while (row->status != status && row->status != static_cast<UINT32>(-1)) ++row;
  return *row;
}

void LogAdapterStatus(const AdapterInfo* record) { tolog("%s", TextOf(record->status).sentence); }

void DisplayMatchingAdapters() {
  screen("\n");
  screen(" #  Ven  Dev  SVen SDev Rev ST Device\n");
  screen("-------------------------------------\n");
  for (UINT32 index = 0; index < matching_adapter_count; ++index) {
    const AdapterInfo& record = matching_adapters[index];
    screen("%2d. %04X %04X %04X %04X %2d %3s %s\n", static_cast<int>(index + 1),
           record.vendor_info.Vendor, record.vendor_info.Device, record.vendor_info.SubVendor,
           record.vendor_info.SubDevice, record.vendor_info.Revision, TextOf(record.status).letter,
           record.branding);
    LogAdapterStatus(&record);
  }
  screen("-------------------------------------\n");
  screen("\n");
  screen("U = needs updating\n");
  screen("S = shared NVM; no update needed\n");
  screen("* = update already performed\n");
  screen("- = no update possible\n");
  screen("\n");
}

// ---------------------------------------------------------------------------
// Preserving each device's own data.

struct PreserveInfo {
  INT32 pointer;  // the word holding the section's offset; -1: offset is absolute
  UINT32 offset;
  UINT32 length;  // words; for an indirect row, where the length in bytes is
  BOOLEAN indirect;
  const char* name;
};

constexpr INT32 kFixedPlace = -1;

constexpr PreserveInfo kPreserveTable[] = {
    {0x09, 1, 3, FALSE, "MAC 0"},
    {0x0A, 1, 3, FALSE, "MAC 1"},
    {0x28, 0, 6, FALSE, "SAN"},
    {kFixedPlace, 0x30, 6, FALSE, "Boot ROM A"},
    {kFixedPlace, 0x38, 4, FALSE, "Boot ROM B"},
    {0x17, 0, 1, TRUE, "iSCSI"},
    {0x37, 0, 6, FALSE, "ALT MAC 0"},
    {0x27, 0, 9, FALSE, "ALT SAN"},
    {0x06, 0x11, 3, FALSE, "Serial # MAC"},
};

bool IsSectionPointer(UINT16 word) { return word != 0 && word != 0xFFFF; }

// The section offsets of a pointer row on the device and in the image; FALSE
// when the row fails, TRUE with *skip when the device has no such section.
BOOLEAN FindSections(HWX_ADAPTER_HANDLE handle, const AdapterInfo* record,
                     const PreserveInfo& pinfo, UINT16* ptrDevice, UINT16* ptrImage, bool* skip) {
  const UINT32 pointer = static_cast<UINT32>(pinfo.pointer);
  if (pointer >= record->eeprom_size) {
    fatal("PreserveRange: pinfo->pointer larger than EEPROM\n");
    tolog("pointer is %08X, size is %08X\n", pointer, record->eeprom_size);
    return FALSE;
  }
  if (HwxReadEeprom16(handle, pointer, ptrDevice) != HWX_STATUS_SUCCESS) {
    fatal("PreserveRange: Eeprom read failure\n");
    return FALSE;
  }
  if (!IsSectionPointer(*ptrDevice)) {
    tolog("PreserveRange: No pointer at %x\n", pointer);
    *skip = true;
    return TRUE;
  }
  if (pinfo.offset >= record->eeprom_size) {
    tolog("PreserveRange: pinfo->offset larger than EEP file");
    return FALSE;
  }
  *ptrImage = embedded_image[pointer];
  if (!IsSectionPointer(*ptrImage)) {
    tolog("PreserveRange: NULL section pointer in target file!");
    return FALSE;
  }
  return TRUE;
}

// The word count of an indirect row, from the length in bytes that the
// device's section holds; TRUE with *skip when it does not fit the image's.
BOOLEAN IndirectWordCount(HWX_ADAPTER_HANDLE handle, const AdapterInfo* record,
                          const PreserveInfo& pinfo, UINT32 ptrDevice, UINT32 ptrImage,
                          UINT32* wordCount, bool* skip) {
  const UINT32 lengthWord = pinfo.offset + pinfo.length;
  if (ptrDevice + lengthWord >= record->eeprom_size || ptrImage + lengthWord > kLastImageWord) {
    tolog("PreserveRange: ptr+offset+length larger than device/eep!");
    return FALSE;
  }
  UINT16 deviceBytes = 0;
  if (HwxReadEeprom16(handle, ptrDevice + lengthWord, &deviceBytes) != HWX_STATUS_SUCCESS) {
    fatal("PreserveRange: Eeprom read failure\n");
    return FALSE;
  }
  const UINT16 imageBytes = embedded_image[ptrImage + lengthWord];
  if (deviceBytes > imageBytes) {
    fatal("Asking to preserve %d bytes in %d byte buffer\n", deviceBytes, imageBytes);
    fatal("ptrDevice, ptrImage, offset, and wordCount are %x %x %x %x\n", ptrDevice, ptrImage,
          pinfo.offset, pinfo.length);
    fatal("***Preserve ignored\n");
    *skip = true;
    return TRUE;
  }
  *wordCount = (deviceBytes + 1u) / 2;
  return TRUE;
}

BOOLEAN PreserveEepromRange(HWX_ADAPTER_HANDLE handle, const AdapterInfo* record,
                            const PreserveInfo& pinfo) {
  tolog("PreserveEEPROMRange(%s): pointer: %x, offset %x, length %d (%s)\n", pinfo.name,
        static_cast<unsigned>(pinfo.pointer), pinfo.offset, static_cast<int>(pinfo.length),
        pinfo.indirect ? "length indirect" : "length not indirect");
  UINT16 ptrDevice = 0;
  UINT16 ptrImage = 0;
  bool skip = false;
  if (pinfo.pointer != kFixedPlace) {
    if (!FindSections(handle, record, pinfo, &ptrDevice, &ptrImage, &skip)) return FALSE;
    if (skip) return TRUE;
  }
  UINT32 wordCount = pinfo.length;
  if (pinfo.indirect) {
    if (!IndirectWordCount(handle, record, pinfo, ptrDevice, ptrImage, &wordCount, &skip))
      return FALSE;
    if (skip) return TRUE;
  }
  const UINT32 source = ptrDevice + pinfo.offset;
  const UINT32 target = ptrImage + pinfo.offset;
  // The range must end before the last word of the device and of the image.
  if (source + wordCount >= record->eeprom_size || target + wordCount > kLastImageWord) {
    fatal("PreserveRange: Size failure");
    return FALSE;
  }
  for (UINT32 index = 0; index < wordCount; ++index) {
    UINT16 word = 0;
    if (HwxReadEeprom16(handle, source + index, &word) != HWX_STATUS_SUCCESS) {
      fatal("HwxReadEeprom failed.\n");
      return FALSE;
    }
    tolog("PreserveRange: new word moved from offset %x to %x: %x (overwrote %x)\n", source + index,
          target + index, word, embedded_image[target + index]);
    embedded_image[target + index] = word;
  }
  return TRUE;
}

BOOLEAN PreserveEepromSettings(HWX_ADAPTER_HANDLE handle, const AdapterInfo* record) {
  for (const PreserveInfo& pinfo : kPreserveTable)
    if (!PreserveEepromRange(handle, record, pinfo)) return FALSE;
  return TRUE;
}

// ---------------------------------------------------------------------------
// Writing the image.

constexpr UINT32 kChunkWords = 1024;

// Reads a chunk whose write failed back and logs the first word that
// differs from the image, to show where the card stopped taking it.
void LogFirstDifference(HWX_ADAPTER_HANDLE handle, UINT32 first, UINT32 count) {
  std::array<UINT16, kChunkWords> readBack{};
  const HWX_STATUS status = HwxReadEepromBuffer16(handle, first, count, readBack.data());
  if (status != HWX_STATUS_SUCCESS) {
    tolog("HwxReadEepromBuffer16 failed with code %lx\n", static_cast<long>(status));
    return;
  }
  const UINT16* written = embedded_image + first;
  const auto [image, device] = std::mismatch(written, written + count, readBack.begin());
  if (image == written + count) return;
  tolog("Verify failed at offset %lx: wrote %04X, read %04X\n",
        static_cast<long>(first + (image - written)), *image, *device);
}

// Writes one chunk of the image. The library reads back every page it
// writes and answers a failure for one that did not take (write
// protection, a page that lands only partly, a stuck bit), so that such a
// card is not reported updated nor gets a checksum that fits the wrong
// words.
BOOLEAN WriteChunk(HWX_ADAPTER_HANDLE handle, UINT32 first, UINT32 count) {
  const HWX_STATUS status = HwxWriteEepromBuffer16(handle, first, count, embedded_image + first);
  if (status == HWX_STATUS_SUCCESS) return TRUE;
  tolog("HwxWriteEepromBuffer16 failed with code %lx\n", static_cast<long>(status));
  LogFirstDifference(handle, first, count);
  return FALSE;
}

// Recomputes the checksum and reads it back as the controller will check it.
BOOLEAN UpdateChecksum(HWX_ADAPTER_HANDLE handle) {
  return HwxUpdateEepromChecksum(handle) == HWX_STATUS_SUCCESS &&
         HwxValidateEepromChecksum(handle) == HWX_STATUS_SUCCESS;
}

// The percentage for which DisplayProgress printed its last dot.
int last_progress_printed = 100;

// One dot for every new multiple of 10 percent. Nothing calls it in this
// build: the image write prints its own dot per chunk.
void DisplayProgress(int percent) {
  if (percent % 10 != 0 || percent == last_progress_printed) return;
  screen(".");
  last_progress_printed = percent;
}

// Writes the image in chunks of 1,024 words, one dot each, then lets the
// library recompute the checksum.
BOOLEAN WriteImage(HWX_ADAPTER_HANDLE handle) {
  for (UINT32 first = 0; first < kImageWords; first += kChunkWords) {
    const UINT32 count = std::min(kChunkWords, kImageWords - first);
    screen(".");
    tolog("Writing %ld bytes at offset %lx\n", static_cast<long>(count), static_cast<long>(first));
    if (!WriteChunk(handle, first, count)) {
      fatal("Buffered EEPROM write failure...");
      return FALSE;
    }
    tolog("Successfully wrote %ld bytes to EEPROM beginning with %02X\n", static_cast<long>(count),
          embedded_image[first]);
  }
  screen("\n");
  if (!UpdateChecksum(handle)) {
    fatal("Error while updating the EEPROM/NVM checksum.\n");
    return FALSE;
  }
  tolog("Checksum updated.\n\n");
  return TRUE;
}

// Size check, preservation and write of one opened device.
BOOLEAN UpdateOpenedDevice(HWX_ADAPTER_HANDLE handle, const AdapterInfo* record) {
  const long deviceBytes = 2L * record->eeprom_size;
  if (deviceBytes < kImageBytes) {
    fatal("Fatal: Embedded image is larger than the physical device (%ld vs %ld).\n", kImageBytes,
          deviceBytes);
    return FALSE;
  }
  if (deviceBytes > kImageBytes)
    tolog("WARNING: Embedded image is smaller than the physical device (%ld vs %ld).\n",
          kImageBytes, deviceBytes);
  std::copy(built_in_image, built_in_image + kImageWords, embedded_image);
  if (!PreserveEepromSettings(handle, record)) {
    fatal("Cannot preserve user settings.\n");
    return FALSE;
  }
  return WriteImage(handle);
}

BOOLEAN UpdateNVM(const AdapterInfo* record) {
  DIAX_ADAPTER_NODE* node = DiaxGetNthAdapter(pAdapterList, record->index);
  if (record->status == STATUS_TOO_SMALL) {
    tolog("EEPROM too small: NO NVM operations performed\n");
    return TRUE;
  }
  const HWX_STATUS status = DiaxInitializeAdapter(kInitFlags, node);
  tolog("=== EEPROM write operations performed ===\n");
  BOOLEAN result = FALSE;
  if (status != HWX_STATUS_SUCCESS)
    fatal("Cannot initialize device.\n");
  else
    result = UpdateOpenedDevice(DiaxGetAdapterHandle(node), record);
  DiaxReleaseAdapter(node);
  return result;
}

// ---------------------------------------------------------------------------
// Main sequence.

// Reads characters until a y or an n (either case); end of input is a no.
bool AnswerIsYes() {
  for (int character = std::getchar(); character != EOF; character = std::getchar()) {
    if (character == 'y' || character == 'Y') return true;
    if (character == 'n' || character == 'N') return false;
  }
  return false;
}

bool Confirmed() {
  if (bAutomaticMode) return true;
  if (bUndoFlagSupplied) {
    screen("Do you want to restore the devices (y/n)? ");
  } else {
    int a, b, c;
    dissect(built_in_image[kMakerVersionWord], &a, &b, &c);
    screen("Do you want to update to Drosk/Varek %04X/%d.%d%d (y/n)? ",
           built_in_image[kFirmVersionWord], a, b, c);
  }
  return AnswerIsYes();
}

// Writes every device that needs it, in order; FALSE at the first failure.
BOOLEAN UpdateDevices() {
  screen("WARNING: DO NOT POWER OFF SYSTEM OR INTERRUPT THIS UPDATE.\n");
  for (UINT32 index = 0; index < matching_adapter_count; ++index) {
    const AdapterInfo& record = matching_adapters[index];
    if (!IsToBeWritten(record)) continue;
    const bool revert = record.status == STATUS_NEEDS_UNDO;
    screen("%s NVM, device %d of %d... ", revert ? "Reverting" : "Updating",
           static_cast<int>(updated_adapter_count + 1), static_cast<int>(needs_updating_count));
    if (!UpdateNVM(&record)) {
      fatal("Adapter NVM %s failed\n", revert ? "reversion" : "update");
      return FALSE;
    }
    screen("Done.\n");
    ++updated_adapter_count;
  }
  return TRUE;
}

void Summary() {
  screen("%ld matching devices found.\n", static_cast<long>(matching_adapter_count));
  if (bUndoFlagSupplied) {
    screen("%ld devices updated.\n", static_cast<long>(updated_adapter_count));
  } else {
    int a, b, c;
    dissect(built_in_image[kMakerVersionWord], &a, &b, &c);
    screen("%ld devices updated to Drosk/Varek FW %04X/%d.%d%d.\n",
           static_cast<long>(updated_adapter_count), built_in_image[kFirmVersionWord], a, b, c);
  }
  if (updated_adapter_count != 0) screen("\nYou must restart the computer now.\n");
}

int RunMainSequence() {
  if (!HwxIsTargetOperatingSystem(nullptr)) {
    fatal("This OS is not supported by this tool.\n");
    return 255;
  }
  LogHeader();
  screen("Scanning...\n");
  if (!CreateMatchingAdapterList()) {
    fatal("No Varek(R) devices found.\n");
    return 255;
  }
  if (matching_adapter_count == 0) {
    fatal("No matching network controller located - update not applied.\n");
    return 2;
  }
  DisplayMatchingAdapters();
  if (needs_updating_count == 0) {
    screen("No devices need updating.\n");
    return 0;
  }
  int a, b, c;
  dissect(varekfwwd, &a, &b, &c);
  screen("Current Drosk/Varek firmware version %04X/%d.%d%d\n", droskwd, a, b, c);
  if (Confirmed() && !UpdateDevices()) return 255;
  Summary();
  return 1;
}

int HwxMain(int /*argc*/, char** /*argv*/) {
  const int result = RunMainSequence();
  if (pAdapterList != nullptr) DiaxFreeAdapterList(&pAdapterList);
  return result;
}

// ---------------------------------------------------------------------------
// Entry.

struct StartFailure {
  HWX_STATUS status;
  const char* message;
};

constexpr StartFailure kNamedStartFailures[] = {
    {HWX_STATUS_DRIVER_CONNECTION_FAILED,
     "\nUnable to locate the driver component.  Run in Admin mode.\n"},
    {HWX_STATUS_INCORRECT_OS, "\nThis program was built for a different version of Windows\n"},
};

// FALSE, with the message out, when the library did not start.
bool LibraryStarted(HWX_STATUS status) {
  if (status == HWX_STATUS_SUCCESS) return true;
  for (const StartFailure& failure : kNamedStartFailures) {
    if (failure.status != status) continue;
    fatal("%s", failure.message);
    return false;
  }
  const char* text = HwxGetStatusCodeDescription(status);
  if (text != nullptr)
    fatal("Unable to start the adapter access library: %s\n", text);
  else
    fatal("Unable to start the adapter access library: 0x%08X\n", status);
  return false;
}

int main(int argc, char** argv) {
  if (!ProcessCommandLine(argc, argv)) {
    CloseLogFiles();
    return 255;
  }
  if (!OpenLogFiles()) return 255;
  Dump();
  HWX_OS_INIT_OPTIONS options = {};
  options.DriverlessMode = 1;
  if (!LibraryStarted(HwxInitializeOsEx(options))) {
    CloseLogFiles();
    return 255;
  }
  const int result = HwxMain(argc, argv);
  HwxExitOs();
  CloseLogFiles();
  return result;
}
