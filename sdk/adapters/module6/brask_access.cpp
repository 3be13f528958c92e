// The switch-host family's register spaces and their access, and the PEP
// number from the VPD.
#include "module6/brask_access.h"

#include "adapters_i.h"
#include "allocation_i.h"
#include "device_ops_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxmemory.h"
#include "hwx/hwxos.h"
#include "hwx/hwxpci.h"
#include "hwx/hwxpciexp.h"
#include "hwxpoll_i.h"
#include "module6/brask_adapter.h"
#include "module6/brask_regs.h"

namespace {

// Gives access to two mapped register spaces and finds the PEP number in the VPD. Register reads
// and writes both go through Locate, which picks the space from a bit in the register number and
// checks the bounds before memory is touched. The PEP path starts in _HwxBraskReadPepNumber, which
// locates the VPD capability; the tag walk then hands keyword sections to SearchSection, and bytes
// arrive through VpdReader a configuration dword at a time. _HwxBraskGetPepNumber does none of
// this and returns the number held in the interface record.
constexpr UINT32 kMsixResource = 1;
// The VPD: its capability, the configuration dwords read to find it, the
// polls for it, and the space a VPD address reaches.
constexpr UINT8 kVpdCapabilityId = 3;
// 1024 dwords are 4096 bytes, the whole PCI Express configuration space of one function.
constexpr UINT32 kPciExpressDwords = 1024;
// With the 1 ms interval given to the poll, one VPD dword has about 10 ms to arrive.
constexpr UINT32 kVpdPolls = 10;
// VPD addresses have 15 bits, so 0x7FFF is the last byte that can be named.
constexpr UINT32 kVpdSpace = 0x8000;
// VPD tags and the keyword that holds the PEP number.
constexpr UINT8 kIdentifierTag = 0x82;
constexpr UINT8 kReadOnlyTag = 0x90;
constexpr UINT8 kReadWriteTag = 0x91;
// Unlike the three tags above, the end tag is handled without reading a length after it.
constexpr UINT8 kEndTag = 0x78;
constexpr UINT8 kPepKeyword[2] = {0x56, 0x50};  // "VP"

BOOLEAN IsHandleValid(HWX_ADAPTER_HANDLE handle) {
  return _HwxIsHandleValidFunc(handle, __FILE__, __LINE__);
}

void Trace(const CHAR* text) { HwxMaskedDebugPrint(HWX_DEBUG_MASK_ADAPTER_ATTACH, "%s", text); }

// Where a register number lies: the mapped space and the byte offset in it;
// the status of a number outside the spaces.
struct RegisterPlace {
  UINT8* base;
  UINT64 offset;
};

// Fills *place and then checks it, so the place may be used only when the status is success. In
// BAR 0 a register number counts dwords: 0x10 lies at byte 0x40, 0xFFFFF at 0x3FFFFC is the last
// one accepted, and 0x100000 gives 0x400000 and is refused. bar4Trace is a format string and must
// take exactly two unsigned long long values.
HWX_STATUS Locate(HWX_ADAPTER_HANDLE handle, UINT32 index, const CHAR* operation,
                  const CHAR* bar4Trace, RegisterPlace* place) {
  HWX_ADAPTER_STRUCTURE* adapter = _HwxHandleToStructurePtr(handle);
  UINT64 limit = BRASK_BAR0_SIZE;
  if ((index & BRASK_BAR4_REGISTER) == 0) {
    *place = {static_cast<UINT8*>(adapter->RegisterSet), UINT64{index} * 4};
  } else {
    const HWX_BRASK_INTERFACE* brask = _HwxBraskInterface(handle);
    // Without this test a BAR 4 number would be resolved against GlobalRegisterSet on an endpoint
    // that may not use that space.
    if (!brask->IsBar4Enabled) {
      HwxMaskedDebugPrint(HWX_DEBUG_MASK_ADAPTER_ATTACH,
                          "%s: ERROR: BAR4 is not enabled for this PEP.\n", operation);
      return HWX_STATUS_FEATURE_NOT_ENABLED_IN_HW;
    }
    // The selector bit only chooses the space; left in, it would be counted as part of the offset.
    const UINT32 masked = index & ~BRASK_BAR4_REGISTER;
    limit = BRASK_BAR4_SIZE;
    *place = {static_cast<UINT8*>(adapter->GlobalRegisterSet),
              brask->Shared.fpga ? UINT64{masked} : UINT64{masked} * 4};
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_REGISTER_READ | HWX_DEBUG_MASK_REGISTER_WRITE, bar4Trace,
                        static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(place->base)),
                        static_cast<unsigned long long>(masked));
  }
  // Offsets are computed in 64 bits, so a large register number cannot wrap round to a small
  // offset and pass this test.
  if (place->offset >= limit) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_ADAPTER_ATTACH,
                        "%s: ERROR: register offset out of band: 0x%08x.\n", operation, index);
    return HWX_STATUS_INVALID_MAC_REGISTER;
  }
  return HWX_STATUS_SUCCESS;
}

// The PEP number of the "VP" keyword's two characters: one digit and a NUL,
// or two digits.
UINT8 PepFromDigits(UINT8 first, UINT8 second) {
  // A single digit is followed by a NUL: "5" is 0x35, which gives 5.
  if (second == 0) return static_cast<UINT8>(first - 0x30);
  // Both characters still carry their 0x30, together 10 * 0x30 + 0x30 = 0x210. Subtracting 0x10
  // leaves a surplus of 0x200, which the cast to eight bits drops. For "12" this is 490 + 50 - 16
  // = 524, and 524 - 512 = 12.
  return static_cast<UINT8>(10 * first + second - 0x10);
}

// Damaged data, a missing keyword and a failed read all end the walk with this same status; only
// the trace text tells them apart.
HWX_STATUS VpdCorrupted(const CHAR* trace) {
  Trace(trace);
  return HWX_STATUS_NOT_SUPPORTED_IN_CURRENT_MODE;
}

// Reads Count bytes of the VPD at Position; a failed read ends the search.
class VpdReader {
 public:
  VpdReader(HWX_DEVICE_LOCATION location, UINT32 capability)
      : location_(location), capability_(capability) {}
  // The detailed status is reduced to a bool, so callers choose their own status for a failed
  // read.
  bool Read(UINT32 position, UINT32 count, UINT8* bytes) const {
    if (_HwxBraskReadVpdCapabilityData(location_, capability_, static_cast<UINT16>(position), count,
                                       bytes) == HWX_STATUS_SUCCESS)
      return true;
    Trace("Failed to read PCI VPD capability data\n");
    return false;
  }
  // The low byte comes first: 0x34 followed by 0x12 gives 0x1234. The value may straddle two
  // dwords, which the capability read handles.
  bool Read16(UINT32 position, UINT32* value) const {
    UINT8 bytes[2] = {};
    if (!Read(position, 2, bytes)) return false;
    *value = bytes[0] | UINT32{bytes[1]} << 8;
    return true;
  }

 private:
  HWX_DEVICE_LOCATION location_;
  UINT32 capability_;
};

// Walks a keyword section of Length bytes from *Position: the PEP number when
// the section has "VP" (*found), and *Position past the section.
HWX_STATUS SearchSection(const VpdReader& vpd, UINT32* position, UINT32 length, bool* found,
                         UINT8* pep) {
  // Signed and wider than length, because an entry may claim more bytes than the section has left.
  // With 5 bytes left and an entry of 3 + 4, remaining becomes -2 and the loop ends; an unsigned
  // count would wrap and go on.
  INT64 remaining = length;
  while (remaining > 0) {
    UINT8 keyword[3] = {};
    // An entry starts with two keyword characters and one byte that holds the length of its data.
    if (!vpd.Read(*position, 3, keyword)) return HWX_STATUS_NOT_SUPPORTED_IN_CURRENT_MODE;
    if (keyword[0] == kPepKeyword[0] && keyword[1] == kPepKeyword[1]) {
      // PepFromDigits needs exactly two characters, so another length is treated as corruption,
      // not as a longer or shorter number.
      if (keyword[2] != 2)
        return VpdCorrupted("PCI VPD capability structure element is corrupted\n");
      UINT8 digits[2] = {};
      if (!vpd.Read(*position + 3, 2, digits)) return HWX_STATUS_NOT_SUPPORTED_IN_CURRENT_MODE;
      *pep = PepFromDigits(digits[0], digits[1]);
      *found = true;
      // On this return *position still points at the "VP" entry, not past the section; the caller
      // stops here and does not use it again.
      return HWX_STATUS_SUCCESS;
    }
    *position += 3 + keyword[2];
    // The three header bytes are counted even for an entry without data, so each pass makes
    // progress and the loop ends.
    remaining -= 3 + keyword[2];
  }
  return HWX_STATUS_SUCCESS;
}

}  // namespace

// ---------------------------------------------------------------------------
// Register spaces and access.

BOOLEAN _HwxBraskIsBar4Enabled(HWX_ADAPTER_HANDLE Handle) {
  // A failed register read counts as not enabled. The answer is only returned; the record's
  // IsBar4Enabled, which Locate consults, is not changed here.
  UINT32 value = 0;
  return hwxdev::HwxReadMacRegister32(Handle, BRASK_CTRL, &value) == HWX_STATUS_SUCCESS &&
         (value & BRASK_CTRL_BAR4_ACCESS) != 0;
}

HWX_PHYSICAL_ADDRESS _HwxBraskGetMemoryAddress(const HWX_DEVICE* Device, UINT32 Resource,
                                               UINT32 Length, void** Virtual) {
  const HWX_PHYSICAL_ADDRESS physical = HwxGetMemoryResource(Device, Resource, HWX_IO_TYPE_MEM);
  // *Virtual must be initialised before the call: a non-null value means already mapped, which
  // keeps a repeated call from mapping the resource twice.
  if (physical == 0 || *Virtual != nullptr) return physical;
  // The physical address is returned even when the mapping fails, so a caller must test *Virtual,
  // not the return value, before using the memory. Length is a local copy, so a change made to it
  // by the mapping call does not reach the caller.
  if (HwxMmapAddress(Virtual, physical, &Length) != HWX_STATUS_SUCCESS) *Virtual = nullptr;
  return physical;
}

// MsixAddress has to be null before the first call, or no mapping is made. When the resource's
// physical address is zero, that zero is stored and MsixAddress stays as it was.
void _HwxBraskGetMsixAddress(HWX_ADAPTER_STRUCTURE* Adapter, const HWX_DEVICE* Device) {
  Adapter->MsixPhysicalAddress =
      _HwxBraskGetMemoryAddress(Device, kMsixResource, BRASK_MSIX_SIZE, &Adapter->MsixAddress);
}

// *Value is written only on success, so on an error the caller's variable keeps its old contents.
HWX_STATUS _HwxBraskReadMacRegister32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register,
                                      UINT32* Value) {
  if (Value == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  RegisterPlace place{};
  const HWX_STATUS status = Locate(Handle, Register, __func__,
                                   "Reading BAR4 register: BASE: 0x%016llx, OFFSET: 0x%016llx\n",
                                   &place);
  if (status != HWX_STATUS_SUCCESS) return status;
  *Value = HwxReadRegister32(place.base + place.offset);
  return HWX_STATUS_SUCCESS;
}

// The register is not read back here. PCI memory writes are posted, so a caller that depends on
// the write having reached the device must follow it with a read.
HWX_STATUS _HwxBraskWriteMacRegister32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register,
                                       UINT32 Value) {
  RegisterPlace place{};
  const HWX_STATUS status = Locate(Handle, Register, __func__,
                                   "Writing BAR4 register: BASE: 0x%016llx, OFFSET: 0x%016llx\n",
                                   &place);
  if (status != HWX_STATUS_SUCCESS) return status;
  HwxWriteRegister32(place.base + place.offset, Value);
  return HWX_STATUS_SUCCESS;
}

// An invalid handle gives nullptr and a physical address of zero. PhysicalAddress is optional, and
// the result is the BAR 0 mapping even where BAR 4 is enabled.
void* _HwxBraskGetRegisterSetAddress(HWX_ADAPTER_HANDLE Handle,
                                     HWX_PHYSICAL_ADDRESS* PhysicalAddress) {
  const BOOLEAN valid = IsHandleValid(Handle);
  if (PhysicalAddress != nullptr)
    *PhysicalAddress = valid ? _HwxHandleToStructurePtr(Handle)->HardwarePhysicalAddress : 0;
  return valid ? _HwxHandleToStructurePtr(Handle)->RegisterSet : nullptr;
}

UINT32 _HwxBraskGetMsixMemorySize(HWX_ADAPTER_HANDLE) { return BRASK_MSIX_SIZE; }

// ---------------------------------------------------------------------------
// The PEP number.

HWX_STATUS _HwxBraskReadVpdCapabilityData(HWX_DEVICE_LOCATION Location, UINT32 CapabilityOffset,
                                          UINT16 Address, UINT32 Count, UINT8* Buffer) {
  // The exclusive end is kept in 32 bits, since Address + Count may pass 0xFFFF.
  const UINT32 end = UINT32{Address} + Count;
  // The VPD is read in aligned dwords. For Address 6 and Count 4 the end is 10 and the first dword
  // is at 4, so the loop reads the dwords at 4 and 8.
  const UINT32 first = Address & ~3u;
  if (first >= end) return HWX_STATUS_NOT_SUPPORTED_IN_CURRENT_MODE;
  // Configuration accesses take dword numbers: a capability at byte 0xE0 has its address register
  // in dword 0x38 and its data register in dword 0x39.
  const UINT32 dword = CapabilityOffset / 4;
  for (UINT32 at = first; at < end; at += 4) {
    UINT32 control = 0;
    if (HWX_STATUS status = HwxReadPciConfig32(Location, dword, &control);
        status != HWX_STATUS_SUCCESS) {
      Trace("Failed to read PCI config space\n");
      return status;
    }
    // The low half holds the capability ID and the next pointer and is written back as read. The
    // VPD address goes in the upper half; writing it with the flag clear starts a read, and the
    // device sets the flag once the data is ready.
    control = (control & 0xFFFF) | (at & BRASK_PCI_VPD_ADDRESS_MASK) << 16;
    if (HWX_STATUS status = HwxWritePciConfig32(Location, dword, control);
        status != HWX_STATUS_SUCCESS) {
      Trace("Failed to write PCI config space\n");
      return status;
    }
    HWX_STATUS read = HWX_STATUS_SUCCESS;
    // A failed configuration read also ends the polling, so an error is not retried until the
    // polls run out.
    const bool done = _HwxPollUntil(
        {kVpdPolls, _HwxMilliseconds(1), HwxPollOrder::kReadThenWait},
        [&] {
          read = HwxReadPciConfig32(Location, dword, &control);
          return control;
        },
        [&](UINT32 value) {
          return read != HWX_STATUS_SUCCESS || (value & BRASK_PCI_VPD_FLAG) != 0;
        });
    // Tested before done, because a failed read satisfies the poll condition too and would
    // otherwise pass for arrived data.
    if (read != HWX_STATUS_SUCCESS) {
      Trace("Failed to read PCI config space\n");
      return read;
    }
    if (!done) {
      Trace("Failed to read PCI config space\n");
      return HWX_STATUS_PCI_CAPABILITY_NOT_FOUND;
    }
    // The data register holds the requested dword only once the flag is set, so this read has to
    // stay after the poll.
    UINT32 data = 0;
    if (HWX_STATUS status = HwxReadPciConfig32(Location, dword + 1, &data);
        status != HWX_STATUS_SUCCESS) {
      Trace("Failed to read PCI config space\n");
      return status;
    }
    // The lowest byte of the dword belongs to the lowest VPD address. For Address 6 and Count 4,
    // the dword at 4 supplies bytes 6 and 7 to Buffer[0] and Buffer[1], and the dword at 8
    // supplies the other two. A failure in a later dword leaves the earlier bytes in Buffer.
    for (UINT32 byte = 0; byte < 4; ++byte)
      if (at + byte >= Address && at + byte < end)
        Buffer[at + byte - Address] = static_cast<UINT8>(data >> (8 * byte));
  }
  return HWX_STATUS_SUCCESS;
}

// The search ends at the end of the VPD space: a position there or beyond
// is a corrupt length, which would otherwise be followed round for ever.
HWX_STATUS _HwxBraskGetPepNumberFromVpdCapability(HWX_DEVICE_LOCATION Location,
                                                  UINT32 CapabilityOffset, UINT8* PepNumber) {
  const VpdReader vpd(Location, CapabilityOffset);
  UINT32 position = 0;
  // Each pass handles one element: a tag byte, two length bytes and the data.
  for (;;) {
    if (position >= kVpdSpace) return VpdCorrupted("PCI VPD capability corrupted\n");
    UINT8 tag = 0;
    UINT32 length = 0;
    if (!vpd.Read(position, 1, &tag)) return HWX_STATUS_NOT_SUPPORTED_IN_CURRENT_MODE;
    // Comes before the check of accepted tags, which would otherwise report a regular end of the
    // VPD as corruption.
    if (tag == kEndTag) return VpdCorrupted("Structure element containing PEP number not found\n");
    if (tag != kIdentifierTag && tag != kReadOnlyTag && tag != kReadWriteTag)
      return VpdCorrupted("PCI VPD capability corrupted\n");
    if (!vpd.Read16(position + 1, &length)) return HWX_STATUS_NOT_SUPPORTED_IN_CURRENT_MODE;
    position += 3;
    if (tag == kIdentifierTag) {
      // An identifier at 0 with length 0x20 moves the position to 3 and then to 0x23, where the
      // next tag is expected.
      position += length;
      continue;
    }
    bool found = false;
    const HWX_STATUS status = SearchSection(vpd, &position, length, &found, PepNumber);
    // Success without a find means the section held no "VP"; SearchSection has already advanced
    // position, so the next pass reads the following tag.
    if (status != HWX_STATUS_SUCCESS || found) return status;
  }
}

// Reads the number from the device on each call and does not store it in the interface record.
HWX_STATUS _HwxBraskReadPepNumber(HWX_ADAPTER_HANDLE Handle, UINT8* PepNumber) {
  const HWX_DEVICE_LOCATION location = _HwxHandleToStructurePtr(Handle)->DeviceLocation;
  HwxScopedArray<UINT32> space = _HwxAllocateArray<UINT32>(kPciExpressDwords, __FILE__, __LINE__);
  if (space == nullptr) return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
  // The capability search runs on this copy of the configuration space; the offset it yields is
  // then used for live accesses to the same location.
  HWX_STATUS status = HwxGetPciExDeviceInformation(location, space.get(), kPciExpressDwords);
  if (status != HWX_STATUS_SUCCESS) {
    Trace("Failed to read PEP number from PCI config space\n");
    return status;
  }
  UINT32 offset = 0;
  if (HwxFindPciExCapability(reinterpret_cast<const UINT8*>(space.get()), kVpdCapabilityId,
                             &offset) == nullptr) {
    Trace("Failed to read PEP number from PCI config space - VPD not present\n");
    return HWX_STATUS_NOT_SUPPORTED_IN_CURRENT_MODE;
  }
  status = _HwxBraskGetPepNumberFromVpdCapability(location, offset, PepNumber);
  if (status != HWX_STATUS_SUCCESS) Trace("Failed to read PEP number from VPD PCI capability\n");
  return status;
}

HWX_STATUS _HwxBraskGetPepNumber(HWX_ADAPTER_HANDLE Handle, UINT8* PepNumber) {
  // The record's number is returned without touching the device. BRASK_PEP_UNKNOWN, 255, marks a
  // number that is not known, and *PepNumber is then left unwritten.
  const UINT8 pep = _HwxBraskInterface(Handle)->PepNumber;
  if (pep == BRASK_PEP_UNKNOWN) return HWX_STATUS_NOT_SUPPORTED_IN_CURRENT_MODE;
  *PepNumber = pep;
  return HWX_STATUS_SUCCESS;
}
