// The Linux OS layer's memory services: the state record, the library
// allocator, memory copies, physical mappings, register access, kernel-memory
// copies and DMA memory.
#include "linux/library/linuxlibrarymemory_i.h"

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxmemory.h"
#include "hwxioctllib.h"
#include "linux/host/hwxhost.h"
#include "linux/library/linuxdevicedetails_i.h"
#include "os_i.h"

HWX_OS_VARIABLES Global_OsVariables = {};

void* _HwxAllocateMemory(UINT32 size, const CHAR*, UINT32) {
  // Every caller relies on the zero fill: no caller clears a fresh record.
  return calloc(1, size);
}

void _HwxFreeMemory(void* memory, const CHAR*, UINT32) { free(memory); }

void* HwxMemoryCopy(void* destination, const void* source, size_t length) {
  return memcpy(destination, source, length);
}

void* HwxMemoryCopySafe(void* destination, size_t count, const void* source, size_t) {
  return memcpy(destination, source, count);
}

namespace {

constexpr UINT32 kMaximumContiguousAllocation = 0x20000;

// The first record of a table that is not in use, or nullptr.
template <typename Record, size_t N>
Record* FirstFreeRecord(Record (&table)[N]) {
  Record* found = std::find_if(std::begin(table), std::end(table),
                               [](const Record& record) { return record.InUse == 0; });
  return found == std::end(table) ? nullptr : found;
}

// The record in use whose user address is address, or nullptr.
template <typename Record, size_t N>
Record* RecordOfUserAddress(Record (&table)[N], const void* address) {
  const UINT64 user = reinterpret_cast<uintptr_t>(address);
  Record* found = std::find_if(std::begin(table), std::end(table), [user](const Record& record) {
    return record.InUse != 0 && record.UserAddress == user;
  });
  return found == std::end(table) ? nullptr : found;
}

bool MappingDisabled() { return Global_OsVariables.UserSpaceMappingDisabled != 0; }

UINT64 AddressValue(const volatile void* address) { return reinterpret_cast<uintptr_t>(address); }

void* PointerOf(UINT64 address) { return reinterpret_cast<void*>(static_cast<uintptr_t>(address)); }

// With mapping disabled, kernel memory is reached only through the kernel
// driver; without one, this logs that the operation cannot be done and
// answers true.
bool DriverMissingForKernelMemory(const CHAR* operation) {
  if (HwxIsJxDriverConnected()) return false;
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_MEMORY,
                      "%s: Mapping to user space is disabled, but JX driver is not connected\n",
                      operation);
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Physical mappings.

HWX_STATUS HwxMmapAddress(void** virtualOut, UINT64 physical, UINT32* length) {
  if (virtualOut == nullptr || length == nullptr || physical == 0)
    return HWX_STATUS_INVALID_PARAMETER;
  hwx::HwxHost& host = hwx::HwxGetHost();
  const UINT64 pageSize = static_cast<UINT64>(host.PageSize());
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_MEMORY, "MMAP The page size is %d\n",
                      static_cast<int>(pageSize));

  if (MappingDisabled()) {
    if (!HwxIsJxDriverConnected()) return HWX_STATUS_JX_DRIVER_NOT_CONNECTED;
    return HwxMmapAddressIoctl(virtualOut, physical, length);
  }

  HWX_MEMORY_MAPPING* record = FirstFreeRecord(Global_OsVariables.MappingTable);
  if (record == nullptr) return HWX_STATUS_MAP_ADDRESS_NOT_MAPPED;

  const UINT64 offset = physical % pageSize;
  // The mapped length is a u32 too: a length that would wrap it maps less
  // than the caller reads through.
  if (*length > UINT32_MAX - offset) return HWX_STATUS_INVALID_PARAMETER;
  const UINT32 mappedLength = static_cast<UINT32>(offset) + *length;
  void* base =
      host.Mmap(nullptr, mappedLength, PROT_READ | PROT_WRITE, MAP_SHARED,
                Global_OsVariables.MappingDescriptor, static_cast<off_t>(physical - offset));
  if (base == MAP_FAILED) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_MEMORY, "Mmap error: %s\n", strerror(errno));
    *virtualOut = nullptr;
    return HWX_STATUS_MAPPING_FAILED;
  }
  *virtualOut = static_cast<UINT8*>(base) + offset;
  *record = {1,
             AddressValue(*virtualOut),
             AddressValue(base),
             physical - offset,
             static_cast<UINT32>(pageSize),
             mappedLength};
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS HwxUnmapAddress(void* virtualAddress, UINT64 physical, UINT32 length) {
  if (MappingDisabled()) {
    if (!HwxIsJxDriverConnected()) return HWX_STATUS_JX_DRIVER_NOT_LOADED;
    return HwxUnmapAddressIoctl(virtualAddress, physical, length);
  }
  HWX_MEMORY_MAPPING* record = RecordOfUserAddress(Global_OsVariables.MappingTable, virtualAddress);
  if (record == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  if (hwx::HwxGetHost().Munmap(PointerOf(record->MappedBase), record->MappedLength) != 0)
    return HWX_STATUS_MAPPING_FAILED;
  record->InUse = 0;
  return HWX_STATUS_SUCCESS;
}

UINT64 HwxGetPhysicalMemoryAddress(void* virtualAddress) {
  if (MappingDisabled()) {
    if (HwxIsJxDriverConnected()) return HwxGetPhysicalMemoryAddressIoctl(virtualAddress);
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_MEMORY,
                        "HwxGetPhysicalMemoryAddress: Mapping userspace is disabled, but JX driver "
                        "is not connected!\n");
    return 0;
  }
  const HWX_MEMORY_MAPPING* record =
      RecordOfUserAddress(Global_OsVariables.MappingTable, virtualAddress);
  return record == nullptr ? 0 : record->PhysicalBase;
}

BOOLEAN HwxCanMapMemoryToUserSpace() {
  return !MappingDisabled() && Global_OsVariables.MappingDescriptor > 0;
}

// ---------------------------------------------------------------------------
// Registers.
//
// The fast path tests one global, the register route, and makes one volatile
// access. A simulated machine sets the route (it hands every access to the
// device model that owns the address); so does the switch to disabled mapping
// on a host without a route. The routed path tests the mapping mode first and
// goes to the kernel driver while mapping is disabled.

namespace {

// Plain accesses in the process's own address space. This route only takes
// register accesses off the fast path, so that they find the mapping mode;
// should a later library start allow mapping again, it makes the plain
// accesses of the fast path.
class DirectRegisterRoute final : public HwxRegisterRoute {
 public:
  uint32_t Read(const volatile void* address, unsigned width) override {
    switch (width) {
      case 1:
        return *static_cast<const volatile UINT8*>(address);
      case 2:
        return *static_cast<const volatile UINT16*>(address);
      default:
        return *static_cast<const volatile UINT32*>(address);
    }
  }
  void Write(volatile void* address, unsigned width, uint32_t value) override {
    switch (width) {
      case 1:
        *static_cast<volatile UINT8*>(address) = static_cast<UINT8>(value);
        break;
      case 2:
        *static_cast<volatile UINT16*>(address) = static_cast<UINT16>(value);
        break;
      default:
        *static_cast<volatile UINT32*>(address) = value;
        break;
    }
  }
  bool Serves(const volatile void*, size_t) const override { return false; }
};

DirectRegisterRoute directRegisterRoute;

// The names and kernel driver requests of each register width.
template <typename T>
struct RegisterWidth;
template <>
struct RegisterWidth<UINT8> {
  static constexpr const CHAR* kReadName = "HwxReadRegister8";
  static constexpr const CHAR* kWriteName = "HwxWriteRegister8";
  static constexpr auto ReadIoctl = HwxReadRegister8Ioctl;
  static constexpr auto WriteIoctl = HwxWriteRegister8Ioctl;
};
template <>
struct RegisterWidth<UINT16> {
  static constexpr const CHAR* kReadName = "HwxReadRegister16";
  static constexpr const CHAR* kWriteName = "HwxWriteRegister16";
  static constexpr auto ReadIoctl = HwxReadRegister16Ioctl;
  static constexpr auto WriteIoctl = HwxWriteRegister16Ioctl;
};
template <>
struct RegisterWidth<UINT32> {
  static constexpr const CHAR* kReadName = "HwxReadRegister32";
  static constexpr const CHAR* kWriteName = "HwxWriteRegister32";
  static constexpr auto ReadIoctl = HwxReadRegister32Ioctl;
  static constexpr auto WriteIoctl = HwxWriteRegister32Ioctl;
};

// With mapping disabled, a register access is a kernel driver request;
// without a driver, this logs that the access cannot be made and answers
// true.
bool DriverMissingForRegister(const CHAR* operation) {
  if (HwxIsJxDriverConnected()) return false;
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_MEMORY,
                      "%s: Mapping User Space is disabled, but JX driver was not connected\n",
                      operation);
  return true;
}

template <typename T>
T RoutedRead(const volatile void* address) {
  using Width = RegisterWidth<T>;
  if (MappingDisabled()) {
    if (DriverMissingForRegister(Width::kReadName)) return 0;
    return Width::ReadIoctl(AddressValue(address));
  }
  if (address == nullptr) return 0;
  return static_cast<T>(Global_HwxRegisterRoute->Read(address, sizeof(T)));
}

template <typename T>
BOOLEAN RoutedWrite(volatile void* address, T value) {
  using Width = RegisterWidth<T>;
  if (MappingDisabled()) {
    if (DriverMissingForRegister(Width::kWriteName)) return FALSE;
    return Width::WriteIoctl(AddressValue(address), value);
  }
  if (address == nullptr) return FALSE;
  Global_HwxRegisterRoute->Write(address, sizeof(T), value);
  return TRUE;
}

template <typename T>
T ReadRegister(const volatile void* address) {
  if (Global_HwxRegisterRoute != nullptr) [[unlikely]]
    return RoutedRead<T>(address);
  return address == nullptr ? 0 : *static_cast<const volatile T*>(address);
}

template <typename T>
BOOLEAN WriteRegister(volatile void* address, T value) {
  if (Global_HwxRegisterRoute != nullptr) [[unlikely]]
    return RoutedWrite<T>(address, value);
  if (address == nullptr) return FALSE;
  *static_cast<volatile T*>(address) = value;
  return TRUE;
}

}  // namespace

void HwxDisableMapMemoryToUserSpace() {
  Global_OsVariables.UserSpaceMappingDisabled = 1;
  if (Global_HwxRegisterRoute == nullptr) Global_HwxRegisterRoute = &directRegisterRoute;
}

UINT32 HwxReadRegister32(const volatile void* address) { return ReadRegister<UINT32>(address); }

UINT16 HwxReadRegister16(const volatile void* address) { return ReadRegister<UINT16>(address); }

UINT8 HwxReadRegister8(const volatile void* address) { return ReadRegister<UINT8>(address); }

BOOLEAN HwxWriteRegister32(volatile void* address, UINT32 value) {
  return WriteRegister<UINT32>(address, value);
}

BOOLEAN HwxWriteRegister16(volatile void* address, UINT16 value) {
  return WriteRegister<UINT16>(address, value);
}

BOOLEAN HwxWriteRegister8(volatile void* address, UINT8 value) {
  return WriteRegister<UINT8>(address, value);
}

// ---------------------------------------------------------------------------
// Kernel-memory copies. While mapping is allowed, DMA blocks are mapped into
// the process and these are plain copies and fills. A copy from or into a
// register mapping that a register route serves (a simulated machine's)
// goes through the route as register accesses: dwords, an 8-byte value as
// its low and then its high dword, and bytes past the last whole dword one
// at a time.

namespace {

bool InRegisterMapping(const volatile void* address, UINT32 length) {
  return Global_HwxRegisterRoute != nullptr && !MappingDisabled() &&
         Global_HwxRegisterRoute->Serves(address, length);
}

void CopyFromRegisters(UINT8* destination, const volatile UINT8* source, UINT32 length) {
  UINT32 at = 0;
  for (; length - at >= 4; at += 4) {
    const UINT32 value = HwxReadRegister32(source + at);
    memcpy(destination + at, &value, sizeof value);
  }
  for (; at < length; ++at) destination[at] = HwxReadRegister8(source + at);
}

void CopyToRegisters(volatile UINT8* destination, const UINT8* source, UINT32 length) {
  UINT32 at = 0;
  for (; length - at >= 4; at += 4) {
    UINT32 value = 0;
    memcpy(&value, source + at, sizeof value);
    HwxWriteRegister32(destination + at, value);
  }
  for (; at < length; ++at) HwxWriteRegister8(destination + at, source[at]);
}

}  // namespace

void* HwxKtoUMemcpy(void* userDestination, const void* kernelSource, UINT32 length) {
  if (InRegisterMapping(kernelSource, length)) {
    CopyFromRegisters(static_cast<UINT8*>(userDestination),
                      static_cast<const volatile UINT8*>(kernelSource), length);
    return userDestination;
  }
  if (!MappingDisabled()) return memcpy(userDestination, kernelSource, length);
  if (DriverMissingForKernelMemory("HwxKtoUMemcpy")) return nullptr;
  return HwxKtoUMemcpyIoctl(userDestination, kernelSource, length);
}

void* HwxKtoKMemcpy(void* kernelDestination, const void* kernelSource, UINT32 length) {
  if (!MappingDisabled()) return memcpy(kernelDestination, kernelSource, length);
  if (DriverMissingForKernelMemory("HwxKtoKMemcpy")) return nullptr;
  return HwxKtoKMemcpyIoctl(kernelDestination, kernelSource, length);
}

void* HwxKMemset(void* kernelDestination, UINT32 value, UINT32 length) {
  if (!MappingDisabled()) return memset(kernelDestination, static_cast<int>(value), length);
  if (DriverMissingForKernelMemory("HwxKMemset")) return nullptr;
  return HwxKMemsetIoctl(kernelDestination, value, length);
}

void* HwxUtoKMemcpy(void* kernelDestination, const void* userSource, UINT32 length) {
  if (InRegisterMapping(kernelDestination, length)) {
    CopyToRegisters(static_cast<volatile UINT8*>(kernelDestination),
                    static_cast<const UINT8*>(userSource), length);
    return kernelDestination;
  }
  if (!HwxIsJxDriverConnected()) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_MEMORY, "HwxUtoKMemcpy: JX driver is not connected \n");
    return nullptr;
  }
  return HwxUtoKMemcpyIoctl(kernelDestination, userSource, length);
}

// ---------------------------------------------------------------------------
// DMA memory.

UINT32 HwxGetMaximumContiguousAllocationSize() { return kMaximumContiguousAllocation; }

void* _HwxAllocateMemoryNonPaged(UINT32 size, UINT32 alignment, UINT64* physicalOut, const CHAR*,
                                 UINT32) {
  if (size > HwxGetMaximumContiguousAllocationSize()) return nullptr;
  if (MappingDisabled()) {
    if (DriverMissingForKernelMemory("_HwxAllocateMemoryNonPaged")) return nullptr;
    return PointerOf(_HwxAllocateMemoryNonPagedIoctl(size, alignment, physicalOut));
  }

  HWX_NON_PAGED_MEMORY* record = FirstFreeRecord(Global_OsVariables.NonPagedTable);
  if (record == nullptr) return nullptr;
  UINT64 physical = 0;
  const UINT64 kernelAddress = _HwxAllocateMemoryNonPagedIoctl(size, alignment, &physical);
  // A block the driver could not give is neither mapped nor freed.
  if (kernelAddress == 0) return nullptr;
  void* userAddress = nullptr;
  UINT32 length = size;
  if (HwxMmapAddress(&userAddress, physical, &length) != HWX_STATUS_SUCCESS) {
    _HwxFreeMemoryNonPagedIoctl(kernelAddress);
    return nullptr;
  }
  *record = {1, kernelAddress, AddressValue(userAddress)};
  if (physicalOut != nullptr) *physicalOut = physical;
  return userAddress;
}

void _HwxFreeMemoryNonPaged(void* address, const CHAR*, UINT32) {
  if (address == nullptr) return;
  if (MappingDisabled()) {
    if (!DriverMissingForKernelMemory("_HwxFreeMemoryNonPaged"))
      _HwxFreeMemoryNonPagedIoctl(AddressValue(address));
    return;
  }
  HWX_NON_PAGED_MEMORY* record = RecordOfUserAddress(Global_OsVariables.NonPagedTable, address);
  if (record == nullptr) return;
  HwxUnmapAddress(address, 0, 0);
  _HwxFreeMemoryNonPagedIoctl(record->KernelAddress);
  *record = {};
}

void* _HwxAllocateMemoryNonPagedPci(UINT64 pciDevice, UINT32 size, UINT32 alignment,
                                    UINT64* physicalOut, const CHAR*, UINT32) {
  if (size > HwxGetMaximumContiguousAllocationSize()) return nullptr;
  HWX_NON_PAGED_PCI_MEMORY* record = FirstFreeRecord(Global_OsVariables.NonPagedPciTable);
  if (record == nullptr) return nullptr;
  UINT64 physical = 0;
  const UINT64 kernelAddress =
      _HwxAllocateMemoryNonPagedPciIoctl(pciDevice, size, alignment, &physical);
  if (kernelAddress == 0) return nullptr;

  // Until the block is mapped, its user address is its kernel address.
  *record = {1, kernelAddress, kernelAddress, physical, size};
  if (physicalOut != nullptr) *physicalOut = physical;
  if (MappingDisabled()) return PointerOf(kernelAddress);

  void* userAddress = nullptr;
  UINT32 length = size;
  const HWX_STATUS status = HwxMmapAddress(&userAddress, physical, &length);
  if (status == HWX_STATUS_SUCCESS) {
    record->UserAddress = AddressValue(userAddress);
    return userAddress;
  }
  _HwxFreeMemoryNonPagedPciIoctl(pciDevice, kernelAddress, physical, size);
  *record = {};
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_MEMORY,
                      "_HwxAllocateMemoryNonPagedPci: Mapping address 0x%llx failed! Status: %s\n",
                      static_cast<unsigned long long>(physical),
                      HwxGetStatusCodeDescription(status));
  if (physicalOut != nullptr) *physicalOut = 0;
  return nullptr;
}

void _HwxFreeMemoryNonPagedPci(UINT64 pciDevice, void* address) {
  if (address == nullptr) return;
  HWX_NON_PAGED_PCI_MEMORY* record =
      RecordOfUserAddress(Global_OsVariables.NonPagedPciTable, address);
  if (record == nullptr) return;
  HwxUnmapAddress(address, record->PhysicalAddress, record->Size);
  _HwxFreeMemoryNonPagedPciIoctl(pciDevice, record->KernelAddress, record->PhysicalAddress,
                                 record->Size);
  *record = {};
}

namespace {

// The kernel's handle of the adapter's device, or 0 for NULL or an adapter
// that is not attached.
// A virtual function asks for no kernel device of its own: its queues'
// memory is allocated for its parent, whose device does their DMA.
UINT64 KernelPciDeviceOf(const HWX_ADAPTER_STRUCTURE* adapter) {
  if (adapter != nullptr && adapter->VirtualAdapter.IsVirtualDevice &&
      adapter->VirtualAdapter.PhysHandle != nullptr)
    adapter = adapter->VirtualAdapter.PhysHandle;
  if (adapter == nullptr || adapter->OsDeviceDetails == nullptr) return 0;
  return adapter->OsDeviceDetails->KernelPciDevice;
}

}  // namespace

void* _HwxAllocateMemoryNonPagedOs(HWX_ADAPTER_STRUCTURE* adapter, UINT32 size, UINT32 alignment,
                                   UINT64* physicalOut) {
  return _HwxAllocateMemoryNonPagedPci(KernelPciDeviceOf(adapter), size, alignment, physicalOut,
                                       __FILE__, __LINE__);
}

void _HwxFreeMemoryNonPagedOs(HWX_ADAPTER_STRUCTURE* adapter, void* address) {
  _HwxFreeMemoryNonPagedPci(KernelPciDeviceOf(adapter), address);
}
