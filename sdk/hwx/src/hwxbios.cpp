// Firmware tables in physical memory, reached through the mapping services:
// each read maps the range, copies it out and unmaps it again.
#include "hwxbios.h"

#include <cstring>

#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxmemory.h"
#include "os_i.h"

namespace {

// Signatures are searched on 16-byte boundaries of the BIOS area.
constexpr UINT64 kBiosAreaBytes = 0x20000;
constexpr UINT64 kSignatureStep = 16;

constexpr CHAR kRsdpSignature[] = "RSD PTR ";
constexpr UINT32 kRsdpSignatureBytes = 8;
constexpr UINT32 kRsdtAddressOffset = 16;

// Every ACPI table starts with a 36-byte header: signature, then length.
constexpr UINT32 kTableSignatureBytes = 4;
constexpr UINT32 kTableLengthOffset = 4;
constexpr UINT32 kTableHeaderBytes = 36;
constexpr UINT32 kTableEntryBytes = 4;
constexpr CHAR kRsdtSignature[] = "RSDT";
constexpr CHAR kMcfgSignature[] = "MCFG";
// The MCFG header and the start of its first allocation, whose base address
// begins at offset 44.
constexpr UINT32 kMcfgReadBytes = 52;
constexpr UINT32 kMcfgBaseOffset = 44;

// Copies length bytes of physical memory into buffer. False when the range
// cannot be mapped: nothing is read then.
bool ReadPhysical(UINT64 physical, void* buffer, UINT32 length) {
  void* mapped = nullptr;
  UINT32 mappedLength = length;
  if (HwxMmapAddress(&mapped, physical, &mappedLength) != HWX_STATUS_SUCCESS) return false;
  const bool copied = HwxKtoUMemcpy(buffer, mapped, length) != nullptr;
  HwxUnmapAddress(mapped, physical, length);
  return copied;
}

UINT32 FieldAt(const UINT8* bytes, UINT32 offset) {
  UINT32 value = 0;
  memcpy(&value, bytes + offset, sizeof value);
  return value;
}

// The physical address of the root table the root pointer names, and its
// length; 0 when it cannot be read or is not a root table.
UINT32 FindRsdt(UINT64 start, UINT32* length) {
  const UINT64 rsdp = _HwxFindRsdPtrStructureTable(start);
  if (rsdp == 0) return 0;
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_PCI, "Rsdp entry found in SMBIOS table, address 0x%x!!\n",
                      static_cast<unsigned>(rsdp));
  UINT32 rsdt = 0;
  if (!ReadPhysical(rsdp + kRsdtAddressOffset, &rsdt, sizeof rsdt)) return 0;
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_PCI, "the physical addres for RSD table is 0x%x\n", rsdt);
  UINT8 header[kTableHeaderBytes];
  if (!ReadPhysical(rsdt, header, sizeof header) ||
      memcmp(header, kRsdtSignature, kTableSignatureBytes) != 0)
    return 0;
  *length = FieldAt(header, kTableLengthOffset);
  return *length < kTableHeaderBytes ? 0 : rsdt;
}

// The MCFG base of the table at physical, or 0 when it is another table.
UINT32 McfgBaseOfTable(UINT32 physical) {
  CHAR signature[kTableSignatureBytes];
  if (!ReadPhysical(physical, signature, sizeof signature) || signature[0] == 0) return 0;
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_PCI, "Some signature found\n");
  if (memcmp(signature, kMcfgSignature, sizeof signature) != 0) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_PCI, "ASF signature does not match\n");
    return 0;
  }
  UINT8 mcfg[kMcfgReadBytes];
  if (!ReadPhysical(physical, mcfg, sizeof mcfg)) return 0;
  return FieldAt(mcfg, kMcfgBaseOffset);
}

}  // namespace

UINT64 _HwxFindRsdPtrStructureTable(UINT64 start) {
  if (start > UINT64_MAX - kBiosAreaBytes) return 0;
  for (UINT64 offset = 0; offset < kBiosAreaBytes; offset += kSignatureStep) {
    CHAR bytes[kRsdpSignatureBytes];
    if (ReadPhysical(start + offset, bytes, sizeof bytes) &&
        memcmp(bytes, kRsdpSignature, sizeof bytes) == 0)
      return start + offset;
  }
  return 0;
}

UINT32 _HwxGetAcpiMcfgBaseAddress(UINT64 start) {
  UINT32 length = 0;
  const UINT32 rsdt = FindRsdt(start, &length);
  if (rsdt == 0) return 0;
  const UINT32 entries = (length - kTableHeaderBytes) / kTableEntryBytes;
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_PCI, "max entries in hex %x\n", entries);
  auto* table = static_cast<UINT8*>(_HwxAllocateMemory(length, __FILE__, __LINE__));
  if (table == nullptr) return 0;
  UINT32 base = 0;
  if (ReadPhysical(rsdt, table, length)) {
    for (UINT32 entry = 0; entry < entries && base == 0; ++entry) {
      const UINT32 physical = FieldAt(table, kTableHeaderBytes + entry * kTableEntryBytes);
      HwxMaskedDebugPrint(HWX_DEBUG_MASK_PCI, "The physical address of Entry no. %d is 0x%08x\n",
                          static_cast<int>(entry), physical);
      base = McfgBaseOfTable(physical);
    }
  }
  _HwxFreeMemory(table, __FILE__, __LINE__);
  return base;
}
