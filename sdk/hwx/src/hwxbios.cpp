// Firmware tables in physical memory, reached through the mapping services:
// each read maps the range, copies it out (HwxKtoUMemcpy, which is a request
// to the kernel driver while user-space mapping is disabled) and unmaps it
// again. A mapping that fails is never read through.
#include "hwxbios_i.h"

#include <cstring>

#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxmemory.h"
#include "hwx/hwxos.h"
#include "mapping_i.h"
#include "os_i.h"

namespace {

// A four-character signature as the little-endian u32 that holds it.
constexpr UINT32 Signature(const CHAR (&text)[5]) {
  return static_cast<UINT32>(static_cast<UINT8>(text[0])) |
         static_cast<UINT32>(static_cast<UINT8>(text[1])) << 8 |
         static_cast<UINT32>(static_cast<UINT8>(text[2])) << 16 |
         static_cast<UINT32>(static_cast<UINT8>(text[3])) << 24;
}

// ---------------------------------------------------------------------------
// Where the tables lie and the fields that are used.

// The BIOS area; signatures are searched there on 16-byte boundaries.
constexpr UINT64 kBiosAreaStart = 0xE0000;
constexpr UINT32 kBiosAreaBytes = 0x20000;
constexpr UINT32 kSignatureStep = 16;

// ACPI root pointer.
constexpr CHAR kRsdpSignature[] = "RSD PTR ";
constexpr UINT32 kRsdpSignatureBytes = 8;
constexpr UINT32 kRsdtAddressOffset = 16;
// Every ACPI table starts with a 36-byte header: signature, then length. The
// root table's header is followed by the u32 addresses of the other tables.
constexpr UINT32 kTableLengthOffset = 4;
constexpr UINT32 kTableHeaderBytes = 36;
constexpr UINT32 kTableEntryBytes = 4;
constexpr UINT32 kRsdtSignature = Signature("RSDT");
constexpr UINT32 kMcfgSignature = Signature("MCFG");
constexpr UINT32 kAsfSignature = Signature("ASF!");
// The MCFG header and the first allocation's 64-bit base address at 44.
constexpr UINT32 kMcfgReadBytes = 52;
constexpr UINT32 kMcfgBaseOffset = 44;
constexpr UINT32 kMcfgBaseHighOffset = 48;

// The EFI system table, whose "ACPI20=0x%x" line names the root pointer.
constexpr CHAR kEfiSystemTablePath[] = "/sys/firmware/efi/systab";

// SMBIOS entry point: the structure table's length and address.
constexpr UINT32 kSmbiosSignature = Signature("_SM_");
constexpr UINT32 kSmbiosTableLengthOffset = 22;
constexpr UINT32 kSmbiosTableAddressOffset = 24;

// PCI interrupt routing table: a 32-byte header with the table's size; the
// slot entries that follow are 16 bytes each.
constexpr UINT32 kIrqRoutingSignature = Signature("$PIR");
static_assert(kIrqRoutingSignature == 0x52495024);
constexpr UINT32 kIrqRoutingSizeOffset = 6;
constexpr UINT32 kIrqRoutingHeaderBytes = 32;
constexpr UINT32 kIrqRoutingSizeUnit = 16;

// iSCSI boot firmware table: searched from 0xA0000 in chunks of 0x60000 bytes
// or, when that much cannot be mapped, of halves of it (10 sizes at most),
// until a chunk reaching past 1 MB less 471 bytes.
constexpr UINT64 kIscsiSearchStart = 0xA0000;
constexpr UINT32 kIscsiFirstChunkBytes = 0x60000;
constexpr UINT32 kIscsiChunkTries = 10;
constexpr UINT64 kIscsiSearchEnd = 0xFFE29;
constexpr UINT32 kIscsiSignature = Signature("iBFT");
constexpr UINT32 kIscsiTableBytes = 470;
constexpr UINT32 kIscsiHeaderBytes = 48;
constexpr UINT32 kIscsiOemIdOffset = 10;
constexpr CHAR kIscsiOemId[] = "VAREK";
constexpr UINT32 kIscsiOemIdBytes = sizeof kIscsiOemId - 1;
constexpr UINT32 kIscsiOemTableIdOffset = 16;
constexpr UINT32 kIscsiOemTableIdBytes = 8;
// The NICs' PCI locations: bus << 8 | device << 3 | function.
constexpr UINT32 kIscsiNicLocationOffsets[] = {248, 408};

// ---------------------------------------------------------------------------
// Reads of physical memory.

UINT32 FieldAt(const UINT8* bytes, UINT32 offset) {
  UINT32 value = 0;
  memcpy(&value, bytes + offset, sizeof value);
  return value;
}

UINT16 Field16At(const UINT8* bytes, UINT32 offset) {
  UINT16 value = 0;
  memcpy(&value, bytes + offset, sizeof value);
  return value;
}

// Copies length bytes from a mapped address: 0, or HWX_STATUS_IO_FAILURE when nothing
// could be copied.
HWX_STATUS CopyMapped(const UINT8* mapped, void* buffer, UINT32 length) {
  return hwx::CopyStatus(HwxKtoUMemcpy(buffer, mapped, length));
}

// Copies length bytes of physical memory: 0, the mapping's failure, or the
// copy's.
HWX_STATUS ReadPhysical(UINT64 physical, void* buffer, UINT32 length) {
  const hwx::ScopedMapping mapping(physical, length);
  return mapping.status() != HWX_STATUS_SUCCESS ? mapping.status()
                                                : CopyMapped(mapping.at(0), buffer, length);
}

// The first 16-byte step from offset from, below end, whose four bytes in
// the mapping are signature; end when there is none.
UINT32 NextSignature(const UINT8* mapped, UINT32 end, UINT32 signature, UINT32 from) {
  for (UINT32 offset = from; offset < end; offset += kSignatureStep)
    if (_HwxReadMemoryAddress32(mapped + offset) == signature) return offset;
  return end;
}

// ---------------------------------------------------------------------------
// The root table walk that the MCFG and ASF searches share, with the traces
// of each.

// The traces differ a little between the two searches.
struct RootTableSearch {
  UINT32 signature;
  const CHAR* entriesPrefix;  // before the number of entries
  const CHAR* entryPrefix;    // before an entry's address
  const CHAR* mismatchText;
};
constexpr RootTableSearch kMcfgSearch{kMcfgSignature, "in hex ", "0x",
                                      "ASF signature does not match\n"};
constexpr RootTableSearch kAsfSearch{kAsfSignature, "0x", "", "ASF signature doesnt match.\n"};

// The root table that the root pointer at rsdp names, and its length; 0 when
// rsdp is 0 or no root table can be read there.
UINT32 RootTableOf(UINT64 rsdp, UINT32* length) {
  if (rsdp == 0) return 0;
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_PCI, "Rsdp entry found in SMBIOS table, address 0x%x!!\n",
                      static_cast<unsigned>(rsdp));
  UINT32 rsdt = 0;
  if (ReadPhysical(rsdp + kRsdtAddressOffset, &rsdt, sizeof rsdt) != HWX_STATUS_SUCCESS) return 0;
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_PCI, "the physical addres for RSD table is 0x%x\n", rsdt);
  UINT8 header[kTableHeaderBytes];
  if (ReadPhysical(rsdt, header, sizeof header) != HWX_STATUS_SUCCESS ||
      FieldAt(header, 0) != kRsdtSignature)
    return 0;
  *length = FieldAt(header, kTableLengthOffset);
  return rsdt;
}

// The root table from the root pointer in the area from start or, when that
// gives none, from the one the EFI system table names.
UINT32 FindRootTable(UINT64 start, UINT32* length) {
  const UINT32 rsdt = RootTableOf(_HwxFindRsdPtrStructureTable(start), length);
  return rsdt != 0 ? rsdt : RootTableOf(_HwxFindEfiRsdPtrStructureTable(), length);
}

// Whether the table at physical carries the search's signature. A table that
// cannot be mapped is passed over.
bool TableHasSignature(UINT32 physical, const RootTableSearch& search) {
  UINT32 signature = 0;
  if (ReadPhysical(physical, &signature, sizeof signature) != HWX_STATUS_SUCCESS ||
      (signature & 0xFF) == 0)
    return false;
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_PCI, "Some signature found\n");
  if (signature == search.signature) return true;
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_PCI, "%s", search.mismatchText);
  return false;
}

// The physical address of the first table the root table lists with the
// search's signature, or 0.
UINT32 FindListedTable(UINT64 start, const RootTableSearch& search) {
  UINT32 length = 0;
  const UINT32 rsdt = FindRootTable(start, &length);
  if (rsdt == 0) return 0;
  // A root table shorter than its header lists nothing.
  const UINT32 entries =
      length < kTableHeaderBytes ? 0 : (length - kTableHeaderBytes) / kTableEntryBytes;
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_PCI, "max entries %s%x\n", search.entriesPrefix, entries);
  if (entries == 0) return 0;
  // The table is mapped before its copy is allocated: a length that no
  // mapping holds costs no allocation of that size.
  const hwx::ScopedMapping mapping(rsdt, length);
  if (mapping.status() != HWX_STATUS_SUCCESS) return 0;
  auto* table = static_cast<UINT8*>(_HwxAllocateMemory(length, __FILE__, __LINE__));
  if (table == nullptr) return 0;
  UINT32 found = 0;
  if (CopyMapped(mapping.at(0), table, length) == HWX_STATUS_SUCCESS) {
    for (UINT32 entry = 0; entry < entries && found == 0; ++entry) {
      const UINT32 physical = FieldAt(table, kTableHeaderBytes + entry * kTableEntryBytes);
      HwxMaskedDebugPrint(HWX_DEBUG_MASK_PCI, "The physical address of Entry no. %d is %s%08x\n",
                          static_cast<int>(entry), search.entryPrefix, physical);
      if (TableHasSignature(physical, search)) found = physical;
    }
  }
  _HwxFreeMemory(table, __FILE__, __LINE__);
  return found;
}

// The answer of the BIOS tests: HWX_STATUS_RSDP_TABLE_NOT_FOUND without a root pointer in the BIOS
// area, else 0 when the table is there and HWX_STATUS_ACPI_TABLE_NOT_FOUND when not.
HWX_STATUS TestBiosTable(bool (*tableFound)()) {
  if (_HwxFindRsdPtrStructureTable(kBiosAreaStart) == 0) return HWX_STATUS_RSDP_TABLE_NOT_FOUND;
  return tableFound() ? HWX_STATUS_SUCCESS : HWX_STATUS_ACPI_TABLE_NOT_FOUND;
}

// ---------------------------------------------------------------------------
// PCI interrupt routing table.

// A size the table at offset of the BIOS area can have: more than its header,
// whole slot entries, and inside the area (a copy must not run past the
// mapping).
bool IsIrqRoutingTableSize(UINT32 size, UINT32 offset) {
  return size > kIrqRoutingHeaderBytes && size % kIrqRoutingSizeUnit == 0 &&
         size <= kBiosAreaBytes - offset;
}

// Copies the routing table found in the mapped BIOS area into buffer, reading
// its header into header first.
HWX_STATUS CopyIrqRoutingTable(const UINT8* area, UINT8* header, void* buffer, UINT32* length) {
  const auto* table = static_cast<const UINT8*>(_HwxFindIrqRoutingTable(area));
  if (table == nullptr) return HWX_STATUS_NOT_IMPLEMENTED;
  if (length == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const HWX_STATUS status = CopyMapped(table, header, kIrqRoutingHeaderBytes);
  if (status != HWX_STATUS_SUCCESS) return status;
  const UINT32 size = Field16At(header, kIrqRoutingSizeOffset);
  const bool fits = *length >= size;
  *length = size;
  if (!fits) return HWX_STATUS_NOT_ENOUGH_SPACE;
  if (buffer == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  return CopyMapped(table, buffer, size);
}

// ---------------------------------------------------------------------------
// iSCSI boot firmware table.

// Whether the table at a mapped address is the one to use: its OEM ID starts
// with "VAREK".
bool IsIscsiTableToUse(const UINT8* mapped) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ADAPTER_ATTACH,
                      "Found a match for the table's signature. Checking for VAREK OEM ID\n");
  UINT8 header[kIscsiHeaderBytes];
  if (CopyMapped(mapped, header, sizeof header) != HWX_STATUS_SUCCESS) return false;
  if (memcmp(header + kIscsiOemIdOffset, kIscsiOemId, kIscsiOemIdBytes) == 0) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_ADAPTER_ATTACH,
                        "OEM ID Matched. Returning address of the table.\n");
    return true;
  }
  // The OEM table ID is a fixed-length field, not a terminated string.
  CHAR tableId[kIscsiOemTableIdBytes + 1] = {};
  memcpy(tableId, header + kIscsiOemTableIdOffset, kIscsiOemTableIdBytes);
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ADAPTER_ATTACH, "OEM ID did not match (%s)\n", tableId);
  return false;
}

// The size of the chunks that can be mapped from 0xA0000: the first of
// 0x60000 bytes and its halves that maps; 0 when none does. *tried is the
// size the search stopped at.
UINT32 MappableChunkBytes(UINT32* tried) {
  UINT32 size = kIscsiFirstChunkBytes;
  for (UINT32 attempt = 0; attempt < kIscsiChunkTries; ++attempt, size /= 2) {
    if (hwx::ScopedMapping(kIscsiSearchStart, size).status() == HWX_STATUS_SUCCESS) {
      *tried = size;
      return size;
    }
  }
  *tried = size;
  return 0;
}

// Whether the NIC location word names the function at location.
bool IsNicLocation(UINT16 word, UINT32 nic, const HWX_DEVICE_LOCATION& location) {
  const UINT32 bus = word >> 8, device = word >> 3 & 0x1F, function = word & 0x7;
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ADAPTER_ATTACH, "Testing against nic %u @ b/d/f = %d/%d/%d\n",
                      nic, static_cast<int>(bus), static_cast<int>(device),
                      static_cast<int>(function));
  return bus == location.Pci.Bus && device == location.Pci.Device &&
         function == location.Pci.Function;
}

// Whether the iSCSI table copy names the function at location as a NIC.
bool TableNamesLocation(const UINT8* table, const HWX_DEVICE_LOCATION& location) {
  UINT32 nic = 1;
  for (const UINT32 offset : kIscsiNicLocationOffsets)
    if (IsNicLocation(Field16At(table, offset), nic++, location)) return true;
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// ACPI.

UINT32 _HwxReadMemoryAddress32(const void* mapped) {
  UINT32 value = 0;
  if (mapped == nullptr ||
      CopyMapped(static_cast<const UINT8*>(mapped), &value, sizeof value) != HWX_STATUS_SUCCESS)
    return 0;
  return value;
}

UINT64 _HwxFindRsdPtrStructureTable(UINT64 start) {
  if (start > UINT64_MAX - kBiosAreaBytes) return 0;
  for (UINT64 offset = 0; offset < kBiosAreaBytes; offset += kSignatureStep) {
    CHAR bytes[kRsdpSignatureBytes];
    if (ReadPhysical(start + offset, bytes, sizeof bytes) == HWX_STATUS_SUCCESS &&
        memcmp(bytes, kRsdpSignature, sizeof bytes) == 0)
      return start + offset;
  }
  return 0;
}

UINT64 _HwxFindEfiRsdPtrStructureTable() {
  FILE* file = HwxOpenFile(kEfiSystemTablePath, "rb");
  if (file == nullptr) return 0;
  unsigned int address = 0;
  // An empty file, or one that does not start with the line, names nothing.
  if (HwxScanFormattedFile(file, "ACPI20=0x%x\n", &address) != 1) address = 0;
  HwxCloseFile(file);
  return address;
}

UINT32 _HwxGetAcpiMcfgBaseAddress(UINT64 start) {
  const UINT32 mcfg = FindListedTable(start, kMcfgSearch);
  UINT8 bytes[kMcfgReadBytes];
  if (mcfg == 0 || ReadPhysical(mcfg, bytes, sizeof bytes) != HWX_STATUS_SUCCESS) return 0;
  const UINT32 high = FieldAt(bytes, kMcfgBaseHighOffset);
  const UINT32 low = FieldAt(bytes, kMcfgBaseOffset);
  if (high != 0) {
    // Its low half would point the configuration window at other memory.
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_PCI,
                        "Mcfg base address 0x%08x%08x is above 4 GB, not used\n", high, low);
    return 0;
  }
  return low;
}

UINT64 _HwxGetAcpiAsfBaseAddress(UINT32* length, UINT64 start) {
  const UINT32 asf = FindListedTable(start, kAsfSearch);
  if (asf != 0 && length != nullptr) ReadPhysical(asf + kTableLengthOffset, length, sizeof *length);
  return asf;
}

HWX_STATUS HwxTestBiosAcpi() {
  return TestBiosTable([] { return _HwxGetAcpiAsfBaseAddress(nullptr, kBiosAreaStart) != 0; });
}

HWX_STATUS HwxTestBiosPciE() {
  const HWX_STATUS status =
      TestBiosTable([] { return _HwxGetAcpiMcfgBaseAddress(kBiosAreaStart) != 0; });
  if (status == HWX_STATUS_ACPI_TABLE_NOT_FOUND)
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_PCI, "Mcfg table not found\n");
  return status;
}

// ---------------------------------------------------------------------------
// SMBIOS.

UINT64 _HwxFindSmbiosStructureTable() {
  const hwx::ScopedMapping area(kBiosAreaStart, kBiosAreaBytes);
  if (area.status() != HWX_STATUS_SUCCESS) return 0;
  const UINT32 offset = NextSignature(area.at(0), kBiosAreaBytes, kSmbiosSignature, 0);
  return offset < kBiosAreaBytes ? kBiosAreaStart + offset : 0;
}

HWX_STATUS HwxGetSmbiosTables(UINT8 entryPoint[HWX_SMBIOS_ENTRY_POINT_BYTES], void* tables,
                              UINT32* length) {
  const UINT64 found = _HwxFindSmbiosStructureTable();
  if (found == 0) return HWX_STATUS_NOT_IMPLEMENTED;
  if (entryPoint == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const HWX_STATUS status = ReadPhysical(found, entryPoint, HWX_SMBIOS_ENTRY_POINT_BYTES);
  if (status != HWX_STATUS_SUCCESS) return status;

  const UINT32 tableLength = Field16At(entryPoint, kSmbiosTableLengthOffset);
  if (tables == nullptr) {
    if (length == nullptr) return HWX_STATUS_SUCCESS;
    *length = tableLength;
    return HWX_STATUS_NOT_ENOUGH_SPACE;
  }
  if (length == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  if (*length < tableLength) {
    *length = tableLength;
    return HWX_STATUS_NOT_ENOUGH_SPACE;
  }
  const HWX_STATUS copied =
      ReadPhysical(FieldAt(entryPoint, kSmbiosTableAddressOffset), tables, tableLength);
  if (copied == HWX_STATUS_SUCCESS) *length = tableLength;
  return copied;
}

// ---------------------------------------------------------------------------
// PCI interrupt routing.

const void* _HwxFindIrqRoutingTable(const void* mappedBiosArea) {
  if (mappedBiosArea == nullptr) return nullptr;
  const auto* area = static_cast<const UINT8*>(mappedBiosArea);
  for (UINT32 offset = NextSignature(area, kBiosAreaBytes, kIrqRoutingSignature, 0);
       offset < kBiosAreaBytes; offset = NextSignature(area, kBiosAreaBytes, kIrqRoutingSignature,
                                                       offset + kSignatureStep)) {
    UINT16 size = 0;
    if (CopyMapped(area + offset + kIrqRoutingSizeOffset, &size, sizeof size) != HWX_STATUS_SUCCESS)
      continue;
    if (IsIrqRoutingTableSize(size, offset)) return area + offset;
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_PCI, "IRQ table size of %d bytes not valid.\n",
                        static_cast<int>(size));
  }
  return nullptr;
}

HWX_STATUS HwxGetPciIrqRoutingTable(void* buffer, UINT32* length) {
  auto* header =
      static_cast<UINT8*>(_HwxAllocateMemory(kIrqRoutingHeaderBytes, __FILE__, __LINE__));
  if (header == nullptr) return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  {
    const hwx::ScopedMapping area(kBiosAreaStart, kBiosAreaBytes);
    status = area.status() != HWX_STATUS_SUCCESS
                 ? area.status()
                 : CopyIrqRoutingTable(area.at(0), header, buffer, length);
  }
  _HwxFreeMemory(header, __FILE__, __LINE__);
  return status;
}

// ---------------------------------------------------------------------------
// iSCSI boot.

UINT64 _HwxScanMemoryForIscsiTable(UINT64 start, UINT32 size) {
  if (size <= kIscsiTableBytes) return 0;
  const hwx::ScopedMapping chunk(start, size);
  if (chunk.status() != HWX_STATUS_SUCCESS) return 0;
  const UINT32 end = size - kIscsiTableBytes;
  for (UINT32 offset = NextSignature(chunk.at(0), end, kIscsiSignature, 0); offset < end;
       offset = NextSignature(chunk.at(0), end, kIscsiSignature, offset + kSignatureStep))
    if (IsIscsiTableToUse(chunk.at(0) + offset)) return start + offset;
  return 0;
}

UINT64 _HwxFindIscsiIbftTable() {
  UINT32 tried = 0;
  const UINT32 chunkBytes = MappableChunkBytes(&tried);
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ADAPTER_ATTACH,
                      "Scanning low mem for iBFT table in %d byte chunks\n",
                      static_cast<int>(tried));
  if (chunkBytes == 0) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_ADAPTER_ATTACH,
                        "HwxMmapFailed, cannot look for iSCSI table\n");
    return 0;
  }
  for (UINT64 start = kIscsiSearchStart;; start += chunkBytes) {
    const UINT64 table = _HwxScanMemoryForIscsiTable(start, chunkBytes);
    if (table != 0) {
      HwxMaskedDebugPrint(HWX_DEBUG_MASK_ADAPTER_ATTACH, "Found iSCSI table at address 0x%08x\n",
                          static_cast<unsigned>(table));
      return table;
    }
    if (start + chunkBytes > kIscsiSearchEnd) return 0;
  }
}

BOOLEAN HwxIsAdapterIscsiBoot(const HWX_DEVICE_LOCATION* location) {
  if (location == nullptr) return FALSE;
  auto* table = static_cast<UINT8*>(_HwxAllocateMemory(kIscsiTableBytes, __FILE__, __LINE__));
  if (table == nullptr) return FALSE;
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ADAPTER_ATTACH, "Testing adapter for iSCSI boot\n");
  bool found = false;
  const UINT64 physical = _HwxFindIscsiIbftTable();
  if (physical != 0) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_ADAPTER_ATTACH,
                        "Table was found. Comparing bus/dev/funcs.\n");
    if (ReadPhysical(physical, table, kIscsiTableBytes) == HWX_STATUS_SUCCESS) {
      found = TableNamesLocation(table, *location);
      HwxMaskedDebugPrint(HWX_DEBUG_MASK_ADAPTER_ATTACH, "iSCSI table was %s\n",
                          found ? "Found" : "Not Found");
    }
  }
  _HwxFreeMemory(table, __FILE__, __LINE__);
  return found ? TRUE : FALSE;
}
