// The kernel support driver client: the request records and their transport,
// one wrapper per request, and the management of the driver module (found,
// loaded, versioned, connected, unloaded).
//
// A wrapper fills its record on its stack, sends it only while a driver
// descriptor is open and reads the answer from the record. A request the
// driver refuses leaves the record as it was sent, so the caller finds the
// presets; where the preset is a status of 0, the answer becomes HWX_STATUS_IOCTL_FAILED,
// so that a refused request never reads as success.
#include "hwxioctllib.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxmemory.h"
#include "hwx/hwxos.h"
#include "hwx/hwxpciexp.h"
#include "linux/host/hwxhost.h"
#include "linux/library/linuxdevice_i.h"
#include "linux/library/linuxlibraryos_i.h"
#include "os_i.h"

namespace {

// Being constexpr, the check runs in the compiler. Row uses a kind directly as an index into the
// table, so a row added or dropped without its kind would make the wrappers after it send another
// request's number, function and size.
constexpr bool RowsFollowTheirKinds() {
  // Spot checks that the table and its kinds did not slip against each
  // other: the first and last row of each request number.
  return Global_HwxIoctlRows[HWX_IOCTL_READ_PORT8].Function == 1 &&
         Global_HwxIoctlRows[HWX_IOCTL_PHYSICAL_ADDRESS_EX].Function == 59 &&
         Global_HwxIoctlRows[HWX_IOCTL_DEVICE_COUNT].Request == 0x802 &&
         Global_HwxIoctlRows[HWX_IOCTL_WRITE_CONFIG_BYTES].Function == 6 &&
         Global_HwxIoctlRows[HWX_IOCTL_HOOK_INTERRUPT].Request == 0x803 &&
         Global_HwxIoctlRows[HWX_IOCTL_IN_USE].Request == 0x804 &&
         Global_HwxIoctlRows[HWX_IOCTL_RUN_DOMAIN].Function == 14;
}
// Stops the build on a shifted table; when a kind is added at the start or end of a request
// number's group, the checks above have to name the new row.
static_assert(RowsFollowTheirKinds());

constexpr const CHAR* kDriverNode = "/dev/hwx";
constexpr const CHAR* kModuleName = "jxmod";
constexpr const CHAR* kProcDevices = "/proc/devices";
constexpr const CHAR* kSystemLog = "/var/log/messages";
// The blank belongs to the search text: a line of /proc/devices has the major number, a blank and
// then the name, as in "241 hwx".
constexpr const CHAR* kNodeName = " hwx";
constexpr const CHAR* kValidationSystem = "OMBROS";
constexpr const CHAR* kOldKernel = "2.4";
constexpr mode_t kNodeMode = S_IFCHR | 0600;  // the node hands out physical memory
// Room for one line of /proc/devices; a longer line would reach the reader in pieces.
constexpr size_t kProcDevicesLine = 320;
constexpr size_t kSystemLogLines = 10;
constexpr int kRequiredMajor = 1;
constexpr int kRequiredMinor = 2;
// Counts the terminating zero, so at most 199 characters of a message are sent.
constexpr size_t kLogTextBytes = 200;
// The 64 dwords of a conventional PCI configuration header, the most that the header record has
// room for.
constexpr UINT32 kConfigHeaderBytes = 256;

// System calls on the node and the module go through this host object, so their results depend on
// the host that is installed, not directly on the C library.
hwx::HwxHost& Host() { return hwx::HwxGetHost(); }

const HWX_IOCTL_ROW& Row(HWX_IOCTL_KIND kind) { return Global_HwxIoctlRows[kind]; }

// Tells whether a row's answer may be overwritten with a failure status. Place and width alone do
// not settle it, since a 4-byte answer can be a plain value, so rows of the operating-system
// request never count as statuses and a refusal there shows their preset unchanged.
bool AnswerIsStatus(const HWX_IOCTL_ROW& row) {
  return row.AnswerOffset == HWX_IOCTL_STATUS_OFFSET && row.AnswerWidth == sizeof(HWX_STATUS) &&
         row.Request != HWX_IOCTL_OS_SERVICES;
}

// A record of the kind with its header and size bytes of parameters cleared
// and its preset in place. Only what is sent is cleared: a record from the
// heap holds just the header and its parameters, and the ones on the stack
// are sent hundreds of thousands of times in a bus scan.
void Prepare(HWX_IOCTL_KIND kind, HWX_IOCTL_REQUEST* record, UINT32 size) {
  // The steps depend on their order: the clearing comes first because it would wipe the function,
  // the size and the preset. A row with no answer has width 0 and gets no preset.
  const HWX_IOCTL_ROW& row = Row(kind);
  memset(record, 0, HWX_IOCTL_HEADER_BYTES + size_t{size});
  record->FunctionId = row.Function;
  record->ParameterSize = size;
  if (row.AnswerWidth != 0)
    memcpy(reinterpret_cast<UINT8*>(record) + row.AnswerOffset, &row.Preset, row.AnswerWidth);
}

// A record of the kind, ready for its parameters.
struct Request {
  // Only the header and the row's own parameter bytes are set; what lies behind them in the record
  // stays uninitialized and must not be read. A Set or Get therefore has to stay within the size
  // of the row.
  explicit Request(HWX_IOCTL_KIND kind) : kind(kind) { Prepare(kind, &record, Row(kind).Size); }
  // Offsets count from the start of the record, header included, so the first parameter lies at
  // 16. The type decides how many bytes are written, which is why callers spell it out:
  // Set<UINT8>(24, value) touches one byte, while a deduced int would touch four.
  template <typename T>
  Request& Set(size_t offset, T value) {
    HwxSetIoctlField(record, offset, value);
    return *this;
  }
  // Reads the same offsets as Set, and gives a meaningful value before and after sending, since
  // the record is both question and answer.
  template <typename T>
  T Get(size_t offset) const {
    return HwxIoctlField<T>(record, offset);
  }
  HWX_IOCTL_KIND kind;
  HWX_IOCTL_REQUEST record;
};

// NotSent means that no descriptor was open and the record is untouched; Refused means that the
// ioctl failed and the record was put back. Only after Answered do the fields come from the
// driver.
enum class Outcome { NotSent, Refused, Answered };

// Sends a record with the request number on the open driver descriptor: true
// when the driver answered it.
inline bool Transmit(INT32 descriptor, UINT32 request, void* record) {
  return Host().Ioctl(descriptor, request, record) == 0;
}

// Marks a refused record of kind, once put back as it was sent: where its
// preset is a status of 0, the status becomes HWX_STATUS_IOCTL_FAILED.
void MarkRefused(HWX_IOCTL_KIND kind, void* record) {
  const HWX_IOCTL_ROW& row = Row(kind);
  if (!AnswerIsStatus(row) || row.Preset != HWX_STATUS_SUCCESS) return;
  const HWX_STATUS failed = HWX_STATUS_IOCTL_FAILED;
  // The record is passed as void because two layouts come here, HWX_IOCTL_REQUEST and
  // ConfigReadRecord; both have their status at the same offset.
  memcpy(static_cast<UINT8*>(record) + HWX_IOCTL_STATUS_OFFSET, &failed, sizeof failed);
}

// Sends a record of kind on the driver descriptor. A refused request gets
// back the bytes it was sent with.
Outcome Exchange(HWX_IOCTL_KIND kind, HWX_IOCTL_REQUEST* record) {
  // Without a descriptor the record keeps what Prepare and the caller put in it, so the answer
  // read afterwards is the row's preset. MarkRefused is not applied on this path.
  if (!HwxIsJxDriverConnected()) return Outcome::NotSent;
  // The smaller of the two sizes guards both ends: a short record from the heap is not read past
  // its end, and a device list longer than HWX_IOCTL_REQUEST does not overrun the copy on the
  // stack. Of such a long list only the first part is saved and put back.
  const size_t bytes = std::min(sizeof *record, HWX_IOCTL_HEADER_BYTES + record->ParameterSize);
  // Left uninitialized on purpose of cost: just the bytes copied in on the next line are ever
  // copied out.
  HWX_IOCTL_REQUEST sent;
  memcpy(&sent, record, bytes);
  if (Transmit(Global_OsVariables.DriverDescriptor, Row(kind).Request, record))
    return Outcome::Answered;
  // The driver may have written into the record before it failed, so the restore comes before the
  // marking; the other way round it would wipe the failure status.
  memcpy(record, &sent, bytes);
  MarkRefused(kind, record);
  return Outcome::Refused;
}

Outcome Send(Request& request) { return Exchange(request.kind, &request.record); }

// The answer of a request whose answer is the field of its row.
template <typename T>
T Answer(HWX_IOCTL_KIND kind, Request& request) {
  Send(request);
  return request.Get<T>(Row(kind).AnswerOffset);
}

// Going through uintptr_t, which is unsigned, fills the upper half with zeros where pointers have
// 32 bits; the records carry addresses as 64 bits in either case.
UINT64 AddressOf(const volatile void* pointer) { return reinterpret_cast<uintptr_t>(pointer); }

// The reverse of AddressOf. Where pointers have 32 bits, the upper half of the address is dropped.
void* PointerOf(UINT64 address) { return reinterpret_cast<void*>(static_cast<uintptr_t>(address)); }

// The 16 bytes of a location, as the records carry them.
template <typename T>
Request& WithLocation(Request& request, size_t offset, const T& location) {
  static_assert(sizeof location == HWX_IOCTL_LOCATION_BYTES);
  memcpy(reinterpret_cast<UINT8*>(&request.record) + offset, &location, sizeof location);
  return request;
}

}  // namespace

// ---------------------------------------------------------------------------
// Operating-system services (request 0x801).

UINT8 HwxReadPort8Ioctl(UINT16 port) {
  Request request(HWX_IOCTL_READ_PORT8);
  return Answer<UINT8>(HWX_IOCTL_READ_PORT8, request.Set<UINT16>(24, port));
}

UINT16 HwxReadPort16Ioctl(UINT16 port) {
  Request request(HWX_IOCTL_READ_PORT16);
  return Answer<UINT16>(HWX_IOCTL_READ_PORT16, request.Set<UINT16>(24, port));
}

UINT32 HwxReadPort32Ioctl(UINT16 port) {
  Request request(HWX_IOCTL_READ_PORT32);
  return Answer<UINT32>(HWX_IOCTL_READ_PORT32, request.Set<UINT16>(24, port));
}

// A write has its port at 18 and its value at 24, where a read has its port at 24. The driver's
// answer byte is returned as it stands, so a refused write gives the row's preset.
BOOLEAN HwxWritePort8Ioctl(UINT16 port, UINT8 value) {
  Request request(HWX_IOCTL_WRITE_PORT8);
  request.Set<UINT16>(18, port).Set<UINT8>(24, value);
  return Answer<UINT8>(HWX_IOCTL_WRITE_PORT8, request);
}

BOOLEAN HwxWritePort16Ioctl(UINT16 port, UINT16 value) {
  Request request(HWX_IOCTL_WRITE_PORT16);
  request.Set<UINT16>(18, port).Set<UINT16>(24, value);
  return Answer<UINT8>(HWX_IOCTL_WRITE_PORT16, request);
}

BOOLEAN HwxWritePort32Ioctl(UINT16 port, UINT32 value) {
  Request request(HWX_IOCTL_WRITE_PORT32);
  request.Set<UINT16>(18, port).Set<UINT32>(24, value);
  return Answer<UINT8>(HWX_IOCTL_WRITE_PORT32, request);
}

UINT8 HwxReadRegister8Ioctl(UINT64 address) {
  Request request(HWX_IOCTL_READ_REGISTER8);
  return Answer<UINT8>(HWX_IOCTL_READ_REGISTER8, request.Set<UINT64>(24, address));
}

UINT16 HwxReadRegister16Ioctl(UINT64 address) {
  Request request(HWX_IOCTL_READ_REGISTER16);
  return Answer<UINT16>(HWX_IOCTL_READ_REGISTER16, request.Set<UINT64>(24, address));
}

UINT32 HwxReadRegister32Ioctl(UINT64 address) {
  Request request(HWX_IOCTL_READ_REGISTER32);
  return Answer<UINT32>(HWX_IOCTL_READ_REGISTER32, request.Set<UINT64>(24, address));
}

// The register address stays at 24 as in the reads, and the value follows the 8 bytes of the
// address at 32. The 8, 16 and 32 bit forms differ only in the width of that value.
BOOLEAN HwxWriteRegister8Ioctl(UINT64 address, UINT8 value) {
  Request request(HWX_IOCTL_WRITE_REGISTER8);
  request.Set<UINT64>(24, address).Set<UINT8>(32, value);
  return Answer<UINT8>(HWX_IOCTL_WRITE_REGISTER8, request);
}

BOOLEAN HwxWriteRegister16Ioctl(UINT64 address, UINT16 value) {
  Request request(HWX_IOCTL_WRITE_REGISTER16);
  request.Set<UINT64>(24, address).Set<UINT16>(32, value);
  return Answer<UINT8>(HWX_IOCTL_WRITE_REGISTER16, request);
}

BOOLEAN HwxWriteRegister32Ioctl(UINT64 address, UINT32 value) {
  Request request(HWX_IOCTL_WRITE_REGISTER32);
  request.Set<UINT64>(24, address).Set<UINT32>(32, value);
  return Answer<UINT8>(HWX_IOCTL_WRITE_REGISTER32, request);
}

namespace {

// Shared by the plain and the extended mapping, which differ in the kind and in the argument at
// 48, 0 for the plain one. The length is both input and output: the request carries the wanted
// length and the answer the one that was mapped, so callers must go on with the returned length.
HWX_STATUS MapThroughDriver(HWX_IOCTL_KIND kind, void** virtualOut, UINT64 physical, UINT32* length,
                            UINT64 argument) {
  if (virtualOut == nullptr || length == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  Request request(kind);
  request.Set<UINT64>(32, physical).Set<UINT32>(40, *length).Set<UINT64>(48, argument);
  const HWX_STATUS status = Answer<HWX_STATUS>(kind, request);
  // Read whatever the status is. After a refusal offset 24 still holds the cleared 0 and offset 40
  // the length that was sent, so the caller gets a null pointer and its own length back.
  const UINT64 mapped = request.Get<UINT64>(24);
  const UINT32 actual = request.Get<UINT32>(40);
  // Printed before the outputs are stored, because *length still holds the requested length here.
  // Both addresses are shown by their low 32 bits only.
  HwxMaskedDebugPrint(
      HWX_DEBUG_MASK_DRIVER_MAPPING,
      "Mapped VirtualAddress = %08X, PhysAddr = %08X, Req Len: %d, Actual Len: %d\n",
      static_cast<UINT32>(mapped), static_cast<UINT32>(physical), *length, actual);
  *virtualOut = PointerOf(mapped);
  *length = actual;
  return status;
}

// The driver gets the address, the physical address and the length in the same places where the
// mapping record has them, so the values to pass are those of the mapping, with the length it
// returned and, for the extended form, its argument.
HWX_STATUS UnmapThroughDriver(HWX_IOCTL_KIND kind, void* virtualAddress, UINT64 physical,
                              UINT32 length, UINT64 argument) {
  if (virtualAddress == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  Request request(kind);
  request.Set<UINT64>(24, AddressOf(virtualAddress))
      .Set<UINT64>(32, physical)
      .Set<UINT32>(40, length)
      .Set<UINT64>(48, argument);
  return Answer<HWX_STATUS>(kind, request);
}

// Returns the kernel address from the answer field and stores the physical address from offset 32,
// between the alignment at 28 and the argument at 40. A caller that does not need the physical
// address may pass null.
UINT64 AllocateThroughDriver(HWX_IOCTL_KIND kind, UINT32 size, UINT32 alignment,
                             UINT64* physicalOut, UINT64 argument) {
  Request request(kind);
  request.Set<UINT32>(24, size).Set<UINT32>(28, alignment).Set<UINT64>(40, argument);
  const UINT64 kernelAddress = Answer<UINT64>(kind, request);
  // Stored after a refusal too, when it is the 0 that the record was cleared to, so no old value
  // is left with the caller.
  if (physicalOut != nullptr) *physicalOut = request.Get<UINT64>(32);
  return kernelAddress;
}

}  // namespace

HWX_STATUS HwxMmapAddressIoctl(void** virtualOut, UINT64 physical, UINT32* length) {
  return MapThroughDriver(HWX_IOCTL_MAP, virtualOut, physical, length, 0);
}

HWX_STATUS HwxUnmapAddressIoctl(void* virtualAddress, UINT64 physical, UINT32 length) {
  return UnmapThroughDriver(HWX_IOCTL_UNMAP, virtualAddress, physical, length, 0);
}

HWX_STATUS HwxMmapAddressExIoctl(void** virtualOut, UINT64 physical, UINT32* length,
                                 UINT64 argument) {
  return MapThroughDriver(HWX_IOCTL_MAP_EX, virtualOut, physical, length, argument);
}

HWX_STATUS HwxUnmapAddressExIoctl(void* virtualAddress, UINT64 physical, UINT32 length,
                                  UINT64 argument) {
  return UnmapThroughDriver(HWX_IOCTL_UNMAP_EX, virtualAddress, physical, length, argument);
}

UINT64 HwxGetTimeStampIoctl() {
  Request request(HWX_IOCTL_TIME_STAMP);
  return Answer<UINT64>(HWX_IOCTL_TIME_STAMP, request);
}

// The waiting is done by the driver. With no descriptor open, or when the request is refused, the
// call returns without having waited and without telling the caller.
void HwxDelayMicrosecondsIoctl(UINT32 microseconds) {
  Request request(HWX_IOCTL_DELAY);
  Send(request.Set<UINT32>(16, microseconds));
}

UINT64 HwxGetPhysicalMemoryAddressIoctl(void* virtualAddress) {
  Request request(HWX_IOCTL_PHYSICAL_ADDRESS);
  return Answer<UINT64>(HWX_IOCTL_PHYSICAL_ADDRESS,
                        request.Set<UINT64>(24, AddressOf(virtualAddress)));
}

// The second parameter at 32 is sent as 0; the answer comes back as in the plain form, through the
// field named by its row.
UINT64 HwxGetPhysicalMemoryAddressExIoctl(void* virtualAddress) {
  Request request(HWX_IOCTL_PHYSICAL_ADDRESS_EX);
  request.Set<UINT64>(24, AddressOf(virtualAddress)).Set<UINT64>(32, 0);
  return Answer<UINT64>(HWX_IOCTL_PHYSICAL_ADDRESS_EX, request);
}

UINT64 _HwxAllocateMemoryNonPagedIoctl(UINT32 size, UINT32 alignment, UINT64* physicalOut) {
  return AllocateThroughDriver(HWX_IOCTL_ALLOCATE_DMA, size, alignment, physicalOut, 0);
}

UINT64 _HwxAllocateMemoryNonPagedExIoctl(UINT32 size, UINT32 alignment, UINT64* physicalOut,
                                         UINT64 argument) {
  return AllocateThroughDriver(HWX_IOCTL_ALLOCATE_DMA_EX, size, alignment, physicalOut, argument);
}

// Takes the kernel address that the allocation returned, not the physical one. The outcome is
// dropped, so a caller cannot tell a refused release from a done one.
void _HwxFreeMemoryNonPagedIoctl(UINT64 kernelAddress) {
  Request request(HWX_IOCTL_FREE_DMA);
  Send(request.Set<UINT64>(16, kernelAddress));
}

void _HwxFreeMemoryNonPagedExIoctl(UINT64 kernelAddress, UINT64 argument) {
  Request request(HWX_IOCTL_FREE_DMA_EX);
  Send(request.Set<UINT64>(16, kernelAddress).Set<UINT64>(24, argument));
}

// The driver gets only the address and does the change itself, so the returned value is its answer
// and not a second read of the counter here. A refusal returns the row's preset and is not told
// apart from a count of that value.
UINT32 HwxAtomicIncrement32Ioctl(UINT32* address) {
  Request request(HWX_IOCTL_ATOMIC_INCREMENT);
  return Answer<UINT32>(HWX_IOCTL_ATOMIC_INCREMENT, request.Set<UINT64>(24, AddressOf(address)));
}

UINT32 HwxAtomicDecrement32Ioctl(UINT32* address) {
  Request request(HWX_IOCTL_ATOMIC_DECREMENT);
  return Answer<UINT32>(HWX_IOCTL_ATOMIC_DECREMENT, request.Set<UINT64>(24, AddressOf(address)));
}

UINT32 HwxAtomicTestSet32Ioctl(UINT32* address, UINT32 operand1, UINT32 operand2) {
  Request request(HWX_IOCTL_ATOMIC_TEST_SET);
  request.Set<UINT64>(24, AddressOf(address)).Set<UINT32>(32, operand1).Set<UINT32>(36, operand2);
  return Answer<UINT32>(HWX_IOCTL_ATOMIC_TEST_SET, request);
}

// A null text is sent as an empty one, since the record was cleared.
HWX_STATUS HwxDebugPrintIoctl(const CHAR* text) {
  Request request(HWX_IOCTL_LOG_PRINT);
  if (text != nullptr)
    snprintf(reinterpret_cast<CHAR*>(&request.record) + 20, kLogTextBytes, "%s", text);
  return Answer<HWX_STATUS>(HWX_IOCTL_LOG_PRINT, request);
}

namespace {

// A copy or fill by the driver: the destination it returns, or NULL when the
// driver did not do it.
void* KernelMemoryRequest(Request& request) {
  if (Send(request) != Outcome::Answered) return nullptr;
  return PointerOf(request.Get<UINT64>(24));
}

// The three copies use one layout, and the kind alone says which side is kernel memory. Source
// comes before destination in the record, the reverse of the parameter order. The length is
// widened to the 8 bytes of its field.
void* CopyThroughDriver(HWX_IOCTL_KIND kind, void* destination, const void* source, UINT32 length) {
  Request request(kind);
  request.Set<UINT64>(16, AddressOf(source))
      .Set<UINT64>(24, AddressOf(destination))
      .Set<UINT64>(32, length);
  return KernelMemoryRequest(request);
}

}  // namespace

void* HwxKMemsetIoctl(void* destination, UINT32 value, UINT32 length) {
  Request request(HWX_IOCTL_KERNEL_FILL);
  request.Set<UINT32>(16, value).Set<UINT64>(24, AddressOf(destination)).Set<UINT64>(32, length);
  return KernelMemoryRequest(request);
}

void* HwxKtoUMemcpyIoctl(void* destination, const void* source, UINT32 length) {
  return CopyThroughDriver(HWX_IOCTL_KERNEL_TO_USER, destination, source, length);
}

void* HwxKtoKMemcpyIoctl(void* destination, const void* source, UINT32 length) {
  return CopyThroughDriver(HWX_IOCTL_KERNEL_TO_KERNEL, destination, source, length);
}

void* HwxUtoKMemcpyIoctl(void* destination, const void* source, UINT32 length) {
  return CopyThroughDriver(HWX_IOCTL_USER_TO_KERNEL, destination, source, length);
}

// Goes around Send because its callers want the raw ioctl result and errno. A closed driver is
// made to look like a call on a bad descriptor, -1 with EBADF, so that the log line in
// SwitchDriverLogs has an errno to show.
INT32 _HwxEnableDebugPrintIoctl(UINT8 enable) {
  if (!HwxIsJxDriverConnected()) {
    errno = EBADF;
    return -1;
  }
  Request request(HWX_IOCTL_LOG_SWITCH);
  request.Set<UINT8>(16, enable);
  return Host().Ioctl(Global_OsVariables.DriverDescriptor, HWX_IOCTL_OS_SERVICES, &request.record);
}

// The domain is written only on success; on each other path the caller's variable keeps its value.
HWX_STATUS HwxGetOsRunDomain(UINT32* domain) {
  if (domain == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  if (Global_OsVariables.DriverDescriptor == HWX_NO_DESCRIPTOR) return HWX_STATUS_IOCTL_FAILED;
  Request request(HWX_IOCTL_RUN_DOMAIN);
  const HWX_STATUS status = Answer<HWX_STATUS>(HWX_IOCTL_RUN_DOMAIN, request);
  if (status == HWX_STATUS_SUCCESS) *domain = request.Get<UINT32>(20);
  return status;
}

// ---------------------------------------------------------------------------
// PCI configuration (request 0x802, and single bytes of 0x804).

UINT16 _HwxReadPciDeviceCountIoctl() {
  Request request(HWX_IOCTL_DEVICE_COUNT);
  return Answer<UINT16>(HWX_IOCTL_DEVICE_COUNT, request);
}

// On entry *count is the number of locations the array can hold, on success it is the number of
// valid ones. On failure neither the array nor the count is touched.
HWX_STATUS _HwxReadPciDeviceIoctl(HWX_DEVICE_LOCATION* array, UINT16* count) {
  if (array == nullptr || count == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const UINT32 capacity = *count;
  // The list holds as many locations as the capacity: the driver's count
  // tells how many of them are functions.
  const UINT16 functions = _HwxReadPciDeviceCountIoctl();
  // Cannot overflow: the capacity comes from 16 bits, so the largest list is 65,535 locations of
  // 16 bytes, or 1,048,560 bytes. A capacity of 64 needs 1,024 bytes on top of the fixed part of
  // the row.
  const UINT32 locationBytes = HWX_IOCTL_LOCATION_BYTES * capacity;
  const UINT32 size = locationBytes + Row(HWX_IOCTL_DEVICE_LIST).Size;
  auto* record = static_cast<HWX_IOCTL_REQUEST*>(
      _HwxAllocateMemory(static_cast<UINT32>(HWX_IOCTL_HEADER_BYTES) + size, __FILE__, __LINE__));
  if (record == nullptr) return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
  // Called with the size of this list and not the row's, so that the whole list is cleared and
  // ParameterSize tells the driver how long it is.
  Prepare(HWX_IOCTL_DEVICE_LIST, record, size);
  HwxSetIoctlField<UINT16>(*record, 20, static_cast<UINT16>(capacity));
  Exchange(HWX_IOCTL_DEVICE_LIST, record);
  const HWX_STATUS status = HwxIoctlField<HWX_STATUS>(*record, HWX_IOCTL_STATUS_OFFSET);
  if (status == HWX_STATUS_SUCCESS) {
    // The full capacity is copied, so entries behind the returned count are overwritten as well.
    // With room for 64 and 20 functions the count becomes 20; with 80 functions it becomes 64, and
    // the caller cannot see from it that some did not fit.
    memcpy(array, reinterpret_cast<const UINT8*>(record) + 24, locationBytes);
    *count = static_cast<UINT16>(std::min<UINT32>(functions, capacity));
  }
  // Reached on success and on failure alike, so the record is released on each path that allocated
  // it.
  _HwxFreeMemory(record, __FILE__, __LINE__);
  return status;
}

// The count is sent as the caller gave it and limited only when copying: 16 dwords copy 64 bytes,
// while 100 dwords would be 400 bytes and are cut to 256. On failure the buffer is left as it was.
HWX_STATUS _HwxFillPciConfigSpecIoctl(HWX_DEVICE_LOCATION location, UINT32* buffer,
                                      UINT32 dwordCount) {
  if (buffer == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  Request request(HWX_IOCTL_CONFIG_HEADER);
  WithLocation(request, 24, location).Set<UINT32>(40, dwordCount);
  const HWX_STATUS status = Answer<HWX_STATUS>(HWX_IOCTL_CONFIG_HEADER, request);
  // The caller's buffer holds dwordCount dwords; never more than that is
  // copied, and never more than the 256 bytes the record carries.
  if (status == HWX_STATUS_SUCCESS)
    memcpy(buffer, reinterpret_cast<const UINT8*>(&request.record) + 44,
           std::min<size_t>(size_t{dwordCount} * sizeof(UINT32), kConfigHeaderBytes));
  return status;
}

namespace {

// The record of a configuration read, the request a bus scan sends two
// million times a pass, held as its six 8-byte words (little-endian: the
// status is the low half of word 2, the dword index and the value read the
// halves of word 5). It is filled whole where it lies, and filled again when
// refused, where the other requests' records are cleared, preset, saved and
// put back a byte range at a time: whole aligned words cost a probe one
// AddressSanitizer check each where a 4-byte field costs several.
struct ConfigReadRecord {
  // Six words are 48 bytes: two of header, one with the status, two with the location, one with
  // index and value.
  UINT64 Words[6];
};
constexpr HWX_IOCTL_ROW kConfigReadRow = Global_HwxIoctlRows[HWX_IOCTL_READ_CONFIG];
// The upper half of word 5, which begins at byte 40 with the dword index.
constexpr size_t kConfigReadValueOffset = 44;
// Ties the hand-laid words to the table: a changed parameter size or answer place in the row fails
// here and not in the driver.
static_assert(sizeof(ConfigReadRecord) == HWX_IOCTL_HEADER_BYTES + kConfigReadRow.Size);
static_assert(kConfigReadRow.AnswerOffset == 2 * sizeof(UINT64) &&
              kConfigReadRow.AnswerWidth == sizeof(HWX_STATUS));
// Storing a 32-bit number in a 64-bit word puts it at the word's lower address only on a
// little-endian machine; on another one index and value would change places.
static_assert(std::endian::native == std::endian::little);

// Writes all six words and reads none, so it works equally on an uninitialized record and on one
// that the driver has partly changed.
void FillConfigRead(ConfigReadRecord& record, UINT64 locationLow, UINT64 locationHigh,
                    UINT32 dwordIndex) {
  record.Words[0] = kConfigReadRow.Function;
  record.Words[1] = kConfigReadRow.Size;                         // the padding above it 0
  record.Words[2] = static_cast<UINT32>(kConfigReadRow.Preset);  // the reserved half 0
  record.Words[3] = locationLow;
  record.Words[4] = locationHigh;
  record.Words[5] = dwordIndex;  // the value above it 0
}

// Copies the bytes out, since the 4-byte fields are halves of 8-byte words and reading them
// through a pointer of another type would break the aliasing rules.
template <typename T>
T ConfigReadField(const ConfigReadRecord& record, size_t offset) {
  T value;
  memcpy(&value, reinterpret_cast<const UINT8*>(record.Words) + offset, sizeof value);
  return value;
}

}  // namespace

// Takes the location as two words, so that a scan passes it in registers and fills the record
// without a copy. The result carries status and value together.
HWX_CONFIG_DWORD _HwxOSReadPciConfigDwordIoctl(UINT64 locationLow, UINT64 locationHigh,
                                               UINT32 dwordIndex) {
  ConfigReadRecord record;
  FillConfigRead(record, locationLow, locationHigh, dwordIndex);
  // Sent while the driver is connected (HwxIsJxDriverConnected), its
  // descriptor read once. A refused record is filled again as it was sent,
  // rather than saved.
  const INT32 descriptor = Global_OsVariables.DriverDescriptor;
  // The same test as HwxIsJxDriverConnected, made on the local copy so that the descriptor tested
  // is the descriptor used. If it fails, nothing is sent and the status read below is the preset.
  if (descriptor > 0 && !Transmit(descriptor, kConfigReadRow.Request, &record)) {
    FillConfigRead(record, locationLow, locationHigh, dwordIndex);
    // Has to follow the refill, which writes the preset over the status word.
    MarkRefused(HWX_IOCTL_READ_CONFIG, &record);
  }
  const auto status = ConfigReadField<HWX_STATUS>(record, kConfigReadRow.AnswerOffset);
  // Any failure gives all ones, the value that a PCI read of an absent function also gives, so a
  // scan that looks at the value alone sees no device.
  return {status, status == HWX_STATUS_SUCCESS
                      ? ConfigReadField<UINT32>(record, kConfigReadValueOffset)
                      : 0xFFFFFFFF};
}

HWX_STATUS _HwxOSReadPciConfig32Ioctl(HWX_DEVICE_LOCATION location, UINT32 dwordIndex,
                                      UINT32* value) {
  if (value == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  UINT64 words[2];
  static_assert(sizeof words == sizeof location);
  // The copy splits the 16 bytes into the two words without assuming how the location structure is
  // aligned.
  memcpy(words, &location, sizeof words);
  const HWX_CONFIG_DWORD read = _HwxOSReadPciConfigDwordIoctl(words[0], words[1], dwordIndex);
  *value = read.Value;
  // The value was stored whatever the status is, so after a failure the caller's variable holds
  // 0xFFFFFFFF and not its former content.
  return read.Status;
}

HWX_STATUS _HwxOSWritePciConfig32Ioctl(HWX_DEVICE_LOCATION location, UINT32 dwordIndex,
                                       UINT32 value) {
  Request request(HWX_IOCTL_WRITE_CONFIG);
  WithLocation(request, 24, location).Set<UINT32>(40, dwordIndex).Set<UINT32>(44, value);
  return Answer<HWX_STATUS>(HWX_IOCTL_WRITE_CONFIG, request);
}

// Only the low four bits of the mask are sent, one for each byte of a dword: 0x13 goes out as 0x3.
// The mask takes a single byte at 44, and the value starts at 48, the bytes between them staying
// 0.
HWX_STATUS _HwxOSWritePciConfigVariableIoctl(HWX_DEVICE_LOCATION location, UINT32 dwordIndex,
                                             UINT32 byteMask, UINT32 value) {
  Request request(HWX_IOCTL_WRITE_CONFIG_BYTES);
  WithLocation(request, 24, location)
      .Set<UINT32>(40, dwordIndex)
      .Set<UINT8>(44, static_cast<UINT8>(byteMask & 0xF))
      .Set<UINT32>(48, value);
  return Answer<HWX_STATUS>(HWX_IOCTL_WRITE_CONFIG_BYTES, request);
}

// The byte is stored even when the read failed. A refused record has the cleared 0 at 44, unlike
// the dword read with its all ones, so the status must be looked at before the value.
HWX_STATUS _HwxOsSpecReadPciExByteIoctl(HWX_DEVICE_LOCATION location, UINT32 byteOffset,
                                        UINT8* value) {
  if (value == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  Request request(HWX_IOCTL_READ_CONFIG_BYTE);
  WithLocation(request, 24, location).Set<UINT32>(40, byteOffset);
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_CONFIG_IOCTL, "calling the Ioctl for Config space\n");
  const HWX_STATUS status = Answer<HWX_STATUS>(HWX_IOCTL_READ_CONFIG_BYTE, request);
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_CONFIG_IOCTL, "back from the Ioctl for Config space 1\n");
  *value = request.Get<UINT8>(44);
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_CONFIG_IOCTL, "bact from the Ioctl for Config space\n");
  return status;
}

HWX_STATUS _HwxOsWritePciExByteIoctl(HWX_DEVICE_LOCATION location, UINT32 byteOffset, UINT8 value) {
  // The space has 4,096 bytes: offset 4,096 is already outside it.
  if (byteOffset >= HWX_PCIEXP_CONFIG_BYTES) return HWX_STATUS_INVALID_PARAMETER;
  Request request(HWX_IOCTL_WRITE_CONFIG_BYTE);
  WithLocation(request, 24, location).Set<UINT32>(40, byteOffset).Set<UINT8>(44, value);
  return Answer<HWX_STATUS>(HWX_IOCTL_WRITE_CONFIG_BYTE, request);
}

// ---------------------------------------------------------------------------
// Interrupts (request 0x803).

namespace {

// An adapter without its operating-system details has no kernel context to name, so nothing is
// sent and the row's preset is returned, the same answer as with no driver open. Hooking and
// releasing may thus answer differently, each by its own row.
HWX_STATUS InterruptRequest(HWX_IOCTL_KIND kind, const HWX_ADAPTER_STRUCTURE* adapter) {
  const HWX_IOCTL_ROW& row = Row(kind);
  if (adapter == nullptr || adapter->OsDeviceDetails == nullptr)
    return static_cast<HWX_STATUS>(row.Preset);
  Request request(kind);
  request.Set<UINT64>(24, AddressOf(adapter->OsDeviceDetails->KernelContext));
  return Answer<HWX_STATUS>(kind, request);
}

}  // namespace

HWX_STATUS _HwxInitializeInterruptsOs(HWX_ADAPTER_STRUCTURE* adapter) {
  return InterruptRequest(HWX_IOCTL_HOOK_INTERRUPT, adapter);
}

HWX_STATUS _HwxUninitializeInterruptsOs(HWX_ADAPTER_STRUCTURE* adapter) {
  return InterruptRequest(HWX_IOCTL_RELEASE_INTERRUPT, adapter);
}

// ---------------------------------------------------------------------------
// Devices (request 0x804).

BOOLEAN _HwxIsAdapterInUse(HWX_DEVICE_LOCATION location) {
  Request request(HWX_IOCTL_IN_USE);
  return Answer<UINT8>(HWX_IOCTL_IN_USE, WithLocation(request, 16, location)) != 0;
}

// Keeps two records of the same fact: the flag in the adapter's details, for this process, and the
// driver's mark by location. The adapter may be null, and then only the driver is told.
BOOLEAN _HwxMarkAdapterInUse(HWX_ADAPTER_STRUCTURE* adapter, HWX_DEVICE_LOCATION location,
                             BOOLEAN inUse) {
  if (adapter != nullptr && adapter->OsDeviceDetails != nullptr)
    adapter->OsDeviceDetails->InUse = inUse;
  Request request(HWX_IOCTL_MARK_IN_USE);
  // The location fills bytes 16 to 31 and the flag goes to 33. Any nonzero inUse is sent as 1.
  WithLocation(request, 16, location).Set<UINT8>(33, inUse ? 1 : 0);
  return Answer<UINT8>(HWX_IOCTL_MARK_IN_USE, request) != 0;
}

namespace {

constexpr size_t kResourceEntries = 6;
// The entries start right behind the location at 24 to 39. Each has a 4-byte type and then an
// 8-byte address: entry 1 begins at 40 + 12 = 52 and has its address at 56.
constexpr size_t kResourceEntriesAt = 40;
constexpr size_t kResourceEntryBytes = 12;
// Directly behind the six entries: 40 + 6 * 12 = 112.
constexpr size_t kKernelPciDeviceAt = 112;

// The entries of a resource answer with an address, in order, into the
// device record.
void CopyResources(const Request& request, HWX_DEVICE* device) {
  UINT32 count = 0;
  for (size_t entry = 0; entry < kResourceEntries; ++entry) {
    const size_t at = kResourceEntriesAt + entry * kResourceEntryBytes;
    const UINT64 address = request.Get<UINT64>(at + 4);
    if (address == 0) continue;
    device->IoResource[count++] = {static_cast<HWX_IO_TYPE>(request.Get<UINT32>(at)), address};
  }
  // The count found earlier may differ from the driver's; the driver's wins, and the difference is
  // only logged.
  if (count != device->ResourceCount) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_RESOURCES,
                        "The PCi BAR resource count and the system resource count do not match\n");
    device->ResourceCount = count;
  }
}

}  // namespace

// Reads or requests the memory regions of a device and files the answer in two places: addresses
// and types in the device record, the kernel's device pointer in the details. Both must be given,
// and on a failed status neither is changed.
HWX_STATUS _HwxDeviceResourceIoctl(UINT32 function, HWX_OS_DEVICE_DETAILS* details,
                                   HWX_DEVICE_LOCATION location, HWX_DEVICE* device) {
  constexpr UINT32 kMask = HWX_DEBUG_MASK_RESOURCES | HWX_DEBUG_MASK_ADAPTER_ATTACH;
  if (device == nullptr) {
    HwxMaskedDebugPrint(kMask, "ERROR: Device is NULL\n");
    return HWX_STATUS_INVALID_PARAMETER;
  }
  if (details == nullptr) {
    HwxMaskedDebugPrint(kMask, "ERROR: DeviceContext is NULL\n");
    return HWX_STATUS_INVALID_PARAMETER;
  }
  // Only the function number of the reading row selects reading; any other number is sent as a
  // request for the resources.
  const HWX_IOCTL_KIND kind = function == Row(HWX_IOCTL_READ_RESOURCES).Function
                                  ? HWX_IOCTL_READ_RESOURCES
                                  : HWX_IOCTL_REQUEST_RESOURCES;
  Request request(kind);
  const HWX_STATUS status = Answer<HWX_STATUS>(kind, WithLocation(request, 24, location));
  // Logs all six raw entries, empty ones included, before the status is judged, so that a failed
  // answer can be seen too.
  for (size_t entry = 0; entry < kResourceEntries; ++entry) {
    const size_t at = kResourceEntriesAt + entry * kResourceEntryBytes;
    const UINT64 address = request.Get<UINT64>(at + 4);
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_ADAPTER_ATTACH,
                        "The Ioresource returned %08x'%08x, of type %d\n",
                        static_cast<UINT32>(address >> 32), static_cast<UINT32>(address),
                        static_cast<int>(request.Get<UINT32>(at)));
  }
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ADAPTER_ATTACH, "The Status from the ioctl returned  %d\n",
                      static_cast<int>(status));
  if (status != HWX_STATUS_SUCCESS) return status;
  CopyResources(request, device);
  const UINT64 kernelDevice = request.Get<UINT64>(kKernelPciDeviceAt);
  // The status was a success, but later requests name the device by this pointer, so 0 is reported
  // as a failure. The details keep their old pointer, while the device record already has its new
  // resources.
  if (kernelDevice == 0) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS, "Did not received pDev pointer to device in kernel.\n");
    return HWX_STATUS_PCI_CONFIG_NOT_AVAILABLE;
  }
  details->KernelPciDevice = kernelDevice;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxRequestDeviceResourceIoctl(HWX_OS_DEVICE_DETAILS* details,
                                          HWX_DEVICE_LOCATION location, HWX_DEVICE* device) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ADAPTER_ATTACH, "Request pci memory regions.\n");
  return _HwxDeviceResourceIoctl(static_cast<UINT32>(Row(HWX_IOCTL_REQUEST_RESOURCES).Function),
                                 details, location, device);
}

HWX_STATUS _HwxFillDeviceResourceIoctl(HWX_OS_DEVICE_DETAILS* details, HWX_DEVICE_LOCATION location,
                                       HWX_DEVICE* device) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ADAPTER_ATTACH, "Get pci memory regions.\n");
  return _HwxDeviceResourceIoctl(static_cast<UINT32>(Row(HWX_IOCTL_READ_RESOURCES).Function),
                                 details, location, device);
}

// Sends the pointer that the resource request stored in the details, at the place where that
// answer had it. Without details 0 is sent and the location alone names the device. The stored
// pointer is not cleared here.
HWX_STATUS _HwxReleaseDeviceResourceIoctl(HWX_OS_DEVICE_DETAILS* details,
                                          HWX_DEVICE_LOCATION location) {
  Request request(HWX_IOCTL_RELEASE_RESOURCES);
  WithLocation(request, 24, location)
      .Set<UINT64>(kKernelPciDeviceAt, details != nullptr ? details->KernelPciDevice : 0);
  return Answer<HWX_STATUS>(HWX_IOCTL_RELEASE_RESOURCES, request);
}

// The device form of the allocation: the kernel's device pointer comes first at 16, which moves
// size and alignment to 32 and 36 and the returned physical address to 40. That address is stored
// after a refusal as well, then as 0.
UINT64 _HwxAllocateMemoryNonPagedPciIoctl(UINT64 pciDevice, UINT32 size, UINT32 alignment,
                                          UINT64* physicalOut) {
  Request request(HWX_IOCTL_ALLOCATE_DEVICE_DMA);
  request.Set<UINT64>(16, pciDevice).Set<UINT32>(32, size).Set<UINT32>(36, alignment);
  const UINT64 kernelAddress = Answer<UINT64>(HWX_IOCTL_ALLOCATE_DEVICE_DMA, request);
  if (physicalOut != nullptr) *physicalOut = request.Get<UINT64>(40);
  return kernelAddress;
}

// Needs all the values of the allocation again, the device pointer, both addresses and the size;
// the caller has to keep them. No outcome is returned.
void _HwxFreeMemoryNonPagedPciIoctl(UINT64 pciDevice, UINT64 kernelAddress, UINT64 physical,
                                    UINT32 size) {
  Request request(HWX_IOCTL_FREE_DEVICE_DMA);
  request.Set<UINT64>(16, pciDevice)
      .Set<UINT64>(24, kernelAddress)
      .Set<UINT64>(32, physical)
      .Set<UINT32>(40, size);
  Send(request);
}

// ---------------------------------------------------------------------------
// Module management.

namespace {

// The kernel's release and system name.
struct utsname KernelName() {
  // Cleared first and the result of Uname not looked at: should it fail, the strings are empty but
  // terminated, and the comparisons on them stay valid.
  struct utsname name {};
  Host().Uname(&name);
  return name;
}

// Compares the first three characters, so a release of 2.4.20 is old and one of 2.6.18 is not.
bool IsOldKernel(const struct utsname& name) {
  return strncmp(name.release, kOldKernel, strlen(kOldKernel)) == 0;
}

// Where the module file lives for this kernel.
std::string ModulePath(const struct utsname& name) {
  const bool validation = strcmp(name.sysname, kValidationSystem) == 0;
  return std::string("/lib/modules/") + name.release + "/kernel/drivers/net/" +
         (validation ? "jxmod/jxmod.ko" : "jxmod.ko");
}

// Text for the log only: arguments are joined by blanks without quoting, so the result is not fit
// to be run.
std::string CommandText(const std::vector<std::string>& argv) {
  std::string text;
  for (const std::string& argument : argv) text += (text.empty() ? "" : " ") + argument;
  return text;
}

// Runs a module command by argument vector, with its output discarded: true
// when it succeeded; a failure is logged.
bool RunModuleCommand(const std::vector<std::string>& argv) {
  if (Host().RunProgram(argv, nullptr) == 0) return true;
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS, "_HwxLoadJxDriver: %s command failed\n",
                      CommandText(argv).c_str());
  return false;
}

// Opens the driver node read-only for one management request: the
// descriptor, or -1.
int OpenNodeForRequest() {
  const int descriptor = Host().Open(kDriverNode, O_RDONLY | O_CLOEXEC);
  // Descriptor 0 is a valid result of open when standard input is closed, but this code takes only
  // numbers above 0 as open. It is closed here so that it does not leak, and reported as a
  // failure.
  if (descriptor == 0) {
    Host().Close(descriptor);
    return -1;
  }
  return descriptor;
}

// Sends a management request of kind on its own descriptor: the ioctl's
// result, or -1 when the node did not open (*opened false).
int ManagementRequest(HWX_IOCTL_KIND kind, Request& request, bool* opened) {
  const int descriptor = OpenNodeForRequest();
  *opened = descriptor > 0;
  if (!*opened) return -1;
  const int result = Host().Ioctl(descriptor, Row(kind).Request, &request.record);
  // Closing may change errno, and the callers print the one that the ioctl left.
  const int error = errno;
  Host().Close(descriptor);
  errno = error;
  return result;
}

// Raising and lowering differ only in the kind and in the name for the log. A node that does not
// open and a refused request give the same status; only the refused one is logged.
HWX_STATUS ChangeReferenceCounter(HWX_IOCTL_KIND kind, const CHAR* name) {
  if (!HwxIsJxDriverLoaded()) return HWX_STATUS_JX_DRIVER_NOT_LOADED;
  Request request(kind);
  bool opened = false;
  const int result = ManagementRequest(kind, request, &opened);
  if (!opened) return HWX_STATUS_DRIVER_CONNECTION_FAILED;
  if (result != 0) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS, "%s: IOCTL command failed: Result = %d , errno = %d\n",
                        name, result, errno);
    return HWX_STATUS_DRIVER_CONNECTION_FAILED;
  }
  return HWX_STATUS_SUCCESS;
}

// Needs the shared connection, unlike the management requests above, because
// _HwxEnableDebugPrintIoctl sends on the shared descriptor.
HWX_STATUS SwitchDriverLogs(UINT8 enable, const CHAR* name) {
  if (!HwxIsJxDriverConnected()) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS, "%s: JX driver not connected!\n", name);
    return HWX_STATUS_JX_DRIVER_NOT_CONNECTED;
  }
  const INT32 result = _HwxEnableDebugPrintIoctl(enable);
  if (result != 0) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS, "%s: Ioctl command failed: Result = %d , errno = 0x%x\n",
                        name, result, errno);
    return HWX_STATUS_DRIVER_CONNECTION_FAILED;
  }
  return HWX_STATUS_SUCCESS;
}

}  // namespace

// The one test that opens or blocks the wrappers: Exchange asks it before each send. Descriptor 0
// counts as not connected, which is why the functions that open the node turn a 0 away.
BOOLEAN HwxIsJxDriverConnected() { return Global_OsVariables.DriverDescriptor > 0; }

BOOLEAN HwxIsJxDriverInstalled() {
  const struct utsname name = KernelName();
  // On these kernels insmod gets the bare module name and finds the file itself, so there is no
  // path to test here and a missing module shows only when loading fails.
  if (IsOldKernel(name)) return TRUE;
  // The path carries the kernel's release, so it is tested directly, never
  // through a shell.
  return Host().Access(ModulePath(name).c_str(), F_OK) == 0;
}

// The pipe succeeds when grep finds a line with jxmod. It speaks of the module alone: a loaded
// driver may still have no node and no connection. Each call runs the command again, so the answer
// is current but not cheap.
BOOLEAN HwxIsJxDriverLoaded() {
  return _HwxSilentCommand("lsmod | grep jxmod", HWX_STATUS_STATUS_NOT_SET) == HWX_STATUS_SUCCESS;
}

// Goes from cheap to costly: a loaded module ends the work at once, a missing file is reported
// before any command runs, and the node is made last, because its major number is listed only once
// the driver has registered.
HWX_STATUS _HwxLoadJxDriver() {
  if (HwxIsJxDriverLoaded()) return HWX_STATUS_SUCCESS;
  if (!HwxIsJxDriverInstalled()) return HWX_STATUS_JX_DRIVER_NOT_INSTALLED;
  const struct utsname name = KernelName();
  // Never forced: a module built for another kernel is not loaded.
  const std::vector<std::string> insmod =
      IsOldKernel(name) ? std::vector<std::string>{"insmod", "-k", "-s", kModuleName}
                        : std::vector<std::string>{"insmod", ModulePath(name)};
  // The second command runs only when the first failed. Unlike insmod, modprobe looks the module
  // up by name and also loads the modules it depends on.
  if (!RunModuleCommand(insmod) && !RunModuleCommand({"modprobe", kModuleName}))
    return HWX_STATUS_JX_DRIVER_CANNOT_BE_LOADED;
  return _HwxMakeJxDriverNode();
}

// Opening the node serves as the test whether it is there and works. If it does not open, the
// major number is looked up in /proc/devices and a new node is made: a line "241 hwx" leads to a
// character device 241, 0.
HWX_STATUS _HwxMakeJxDriverNode() {
  const int descriptor = Host().Open(kDriverNode, O_RDONLY | O_CLOEXEC);
  if (descriptor >= 0) {
    Host().Close(descriptor);
    return HWX_STATUS_SUCCESS;
  }
  FILE* devices = hwx::HwxHostFopen(kProcDevices, "r");
  if (devices == nullptr) return HWX_STATUS_JX_DRIVER_CANNOT_BE_LOADED;
  CHAR line[kProcDevicesLine] = "";
  int major = -1;
  while (fgets(line, sizeof line, devices) != nullptr) {
    if (strstr(line, kNodeName) == nullptr) continue;
    // The conversion skips the blanks that pad short numbers. The first line with the name ends
    // the search; if it has no number, the -1 is restored and reported below like a missing line.
    if (sscanf(line, "%d", &major) != 1) major = -1;
    break;
  }
  fclose(devices);
  if (major < 0) return HWX_STATUS_JX_DRIVER_CANNOT_BE_LOADED;
  // Making a node needs privileges, and mknod does not replace an existing one, so a node that is
  // there but cannot be opened ends here as a failure too.
  if (Host().Mknod(kDriverNode, kNodeMode, makedev(static_cast<unsigned>(major), 0)) != 0)
    return HWX_STATUS_JX_DRIVER_CANNOT_BE_LOADED;
  return HWX_STATUS_SUCCESS;
}

// Opens the shared descriptor for reading and writing and then raises the driver's counter. A
// second call while connected is turned down, since it would overwrite the first descriptor and
// count this process twice.
HWX_STATUS _HwxConnectToJxDriver() {
  if (HwxIsJxDriverConnected()) return HWX_STATUS_RESOURCE_UNAVAILABLE;
  if (!HwxIsJxDriverLoaded()) return HWX_STATUS_JX_DRIVER_NOT_LOADED;
  // Close-on-exec keeps the descriptor out of the programs started from here, such as lsmod; an
  // inherited copy would hold the driver open.
  const int descriptor = Host().Open(kDriverNode, O_RDWR | O_CLOEXEC);
  if (descriptor <= 0) {
    if (descriptor == 0) Host().Close(descriptor);
    return HWX_STATUS_ACCESS_DENIED;
  }
  Global_OsVariables.DriverDescriptor = descriptor;
  // The descriptor stays stored whatever the counter request returns, so a caller that gets a
  // failure from this step is still connected and has to disconnect.
  return _HwxIncrementJxDriverReferenceCounter();
}

// Undoes the connection, and does nothing with success when there is none, so it may be called
// twice. The counter is lowered after the close, which works because ManagementRequest opens a
// descriptor of its own.
HWX_STATUS _HwxDisconnectFromJxDriver() {
  if (!HwxIsJxDriverConnected()) return HWX_STATUS_SUCCESS;
  Host().Close(Global_OsVariables.DriverDescriptor);
  // Must follow the close at once: the number may be given to another file, and the wrappers would
  // send to it.
  Global_OsVariables.DriverDescriptor = HWX_NO_DESCRIPTOR;
  return _HwxDecrementJxDriverReferenceCounter();
}

HWX_STATUS _HwxIncrementJxDriverReferenceCounter() {
  return ChangeReferenceCounter(HWX_IOCTL_RAISE_COUNTER, "_HwxIncrementJxDriverReferenceCounter");
}

HWX_STATUS _HwxDecrementJxDriverReferenceCounter() {
  return ChangeReferenceCounter(HWX_IOCTL_LOWER_COUNTER, "_HwxDecrementJxDriverReferenceCounter");
}

// Returns the count, or -1 when the driver is not loaded, the node does not open or the request
// fails; the log tells the three apart. Callers must test for a negative value before using it as
// a count.
INT32 _HwxGetJxDriverReferenceCounter() {
  if (!HwxIsJxDriverLoaded()) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS,
                        "_HwxGetJxDriverReferenceCounter: Driver is not loaded\n");
    return -1;
  }
  Request request(HWX_IOCTL_READ_COUNTER);
  bool opened = false;
  const int result = ManagementRequest(HWX_IOCTL_READ_COUNTER, request, &opened);
  if (!opened) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS,
                        "_HwxGetJxDriverReferenceCounter: Cannot open hwx device\n");
    return -1;
  }
  if (result != 0) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS,
                        "_HwxGetJxDriverReferenceCounter: IOCTL command failed\n");
    return -1;
  }
  return request.Get<INT32>(16);
}

// The buffer must hold HWX_DRIVER_VERSION_SIZE characters; no size is passed, so this cannot be
// checked. It is written only on success, and an empty answer counts as a failure.
HWX_STATUS HwxGetDriverVersion(CHAR* version) {
  if (version == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  if (!HwxIsJxDriverLoaded()) return HWX_STATUS_JX_DRIVER_NOT_LOADED;
  Request request(HWX_IOCTL_VERSION);
  bool opened = false;
  const int result = ManagementRequest(HWX_IOCTL_VERSION, request, &opened);
  if (!opened) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS,
                        "HwxGetDriverVersion: Cannot connect to the JX driver\n");
    return HWX_STATUS_DRIVER_CONNECTION_FAILED;
  }
  if (result != 0) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS,
                        "HwxGetDriverVersion: Ioctl command failed: Result = %d , errno = 0x%x\n",
                        result, errno);
    return HWX_STATUS_DRIVER_CONNECTION_FAILED;
  }
  // The driver's text is taken as at most 31 characters, whatever it holds.
  const CHAR* answer = reinterpret_cast<const CHAR*>(&request.record) + 16;
  // The search stops at the limit, because the driver's text need not have a terminating zero.
  const size_t length = strnlen(answer, HWX_DRIVER_VERSION_SIZE - 1);
  if (length == 0) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS,
                        "HwxGetDriverVersion: Version returned by the JX driver is empty\n");
    return HWX_STATUS_DRIVER_CONNECTION_FAILED;
  }
  HwxStringCopySafe(version, HWX_DRIVER_VERSION_SIZE, answer, length);
  version[length] = '\0';
  return HWX_STATUS_SUCCESS;
}

// Any failure to read the version counts as a wrong version. The comparison is by text: the start
// must equal the required "1.2", and the character behind it must not continue the number.
BOOLEAN _HwxIsJxDriverVersionCorrect() {
  if (!HwxIsJxDriverLoaded()) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS,
                        "_HwxIsJxDriverVersionCorrect: Driver not loaded or not connected\n");
    return FALSE;
  }
  CHAR found[HWX_DRIVER_VERSION_SIZE] = "";
  const HWX_STATUS status = HwxGetDriverVersion(found);
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS,
                        "_HwxIsJxDriverVersionCorrect: Cannot read driver version: 0x%x\n", status);
    return FALSE;
  }
  CHAR required[HWX_DRIVER_VERSION_SIZE] = "";
  const int length = snprintf(required, sizeof required, "%d.%d", kRequiredMajor, kRequiredMinor);
  // "1.2" and "1.2.5" are 1.2; "1.20" is not.
  const CHAR next = found[length];
  if (strncmp(found, required, static_cast<size_t>(length)) == 0 && !(next >= '0' && next <= '9'))
    return TRUE;
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS,
                      "_HwxIsJxDriverVersionCorrect: Version not correct - Required %s, Found %s\n",
                      required, found);
  return FALSE;
}

// The order matters. The own connection goes first, since its reference and its open descriptor
// would keep the driver in use; then the counter shows whether others remain, and only then are
// the node and the module removed.
HWX_STATUS _HwxUnloadJxDriver() {
  if (!HwxIsJxDriverLoaded()) return HWX_STATUS_SUCCESS;
  // A failure is logged and not returned: the counter and the removal of the module decide whether
  // unloading can go on.
  const HWX_STATUS status = _HwxDisconnectFromJxDriver();
  if (status != HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS,
                        "_HwxUnloadJxDriver: Error while disconnecting from JX driver: 0x%X\n",
                        status);
  const INT32 counter = _HwxGetJxDriverReferenceCounter();
  // Only a count above 0 stops the unloading. A count that could not be read is -1 and goes on to
  // the removal, where the kernel itself refuses a module in use.
  if (counter > 0) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS,
                        "_HwxUnloadJxDriver: Driver in use - reference counter = %d\n", counter);
    return HWX_STATUS_DRIVER_ALREADY_IN_USE;
  }
  // A node that is already gone makes unlink fail as well, and the module then stays loaded.
  if (Host().Unlink(kDriverNode) != 0) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS, "_HwxUnloadJxDriver: Unlink failed: %s\n",
                        strerror(errno));
    return HWX_STATUS_JX_DRIVER_CANNOT_BE_UNLOADED;
  }
  // Never forced: a module still in use stays loaded.
  if (Host().DeleteModule(kModuleName, O_NONBLOCK) != 0) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS, "_HwxUnloadJxDriver: delete_module failed: %s\n",
                        strerror(errno));
    return HWX_STATUS_JX_DRIVER_CANNOT_BE_UNLOADED;
  }
  return HWX_STATUS_SUCCESS;
}

// A failed unload is only logged. If the module is still loaded then, _HwxLoadJxDriver finds it
// and returns success, so success means that a driver is loaded, not that it was replaced.
HWX_STATUS _HwxReloadJxDriver() {
  const HWX_STATUS status = _HwxUnloadJxDriver();
  if (status != HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS, "_HwxReloadJxDriver: Cannot unload JX driver - 0x%X\n",
                        status);
  return _HwxLoadJxDriver();
}

HWX_STATUS _HwxEnableJxDriverLogs() { return SwitchDriverLogs(1, "_HwxEnableJxDriverLogs"); }

HWX_STATUS _HwxDisableJxDriverLogs() { return SwitchDriverLogs(0, "_HwxDisableJxDriverLogs"); }

// Prints the last ten lines of the log to standard output. A log that cannot be opened is no
// error, as not every system keeps this file.
HWX_STATUS _HwxPrintJxDriverLogs() {
  // The end of the system log, once (a log that is followed never ends).
  FILE* log = hwx::HwxHostFopen(kSystemLog, "r");
  if (log == nullptr) return HWX_STATUS_SUCCESS;
  // The last element is the line being read, the ones before it are complete. Starting with one
  // empty line lets the loop append without a test.
  std::deque<std::string> lines(1);
  for (int character = fgetc(log); character != EOF; character = fgetc(log)) {
    lines.back() += static_cast<CHAR>(character);
    if (character != '\n') continue;
    if (lines.size() > kSystemLogLines) lines.pop_front();
    lines.emplace_back();
  }
  fclose(log);
  if (lines.size() > kSystemLogLines && !lines.back().empty()) lines.pop_front();
  for (const std::string& text : lines) fputs(text.c_str(), stdout);
  fflush(stdout);
  return HWX_STATUS_SUCCESS;
}
