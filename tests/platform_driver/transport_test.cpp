// The request records as the driver receives them, and the answers the
// wrappers give: answered, without a connection (the presets, nothing sent),
// and refused by a failing ioctl. The offsets below are the wire format's,
// written out here so that a layout fault of the library fails.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include "drivertest.h"
#include "linux/library/linuxdevice_i.h"
#include "linux/library/linuxlibraryos_i.h"

namespace {

using drivertest::DriverTest;
using Results = std::vector<uint64_t>;

// The eight bytes all differ, so a field that is cut short, shifted or byte-swapped cannot compare
// equal. The other wide values differ from it as well, so two fields exchanged in a record show
// up.
constexpr uint64_t kAddress = 0x1122334455667788;
constexpr uint64_t kSource = 0x0102030405060708;
constexpr uint64_t kPhysical = 0x00000000FB001000;
constexpr uint64_t kArgument = 0x5555AAAA5555AAAA;
constexpr uint64_t kPciDevice = 0xFFFF8881F0123000;
// The bus sits in the low byte, the device from bit 8 and the function from bit 13: 3 + (2 << 8) +
// (1 << 13) = 0x2203. The 0x2304 of the device list reads the same way as bus 4, device 3,
// function 1.
constexpr uint32_t kLocationWord = 0x2203;  // bus 3, device 2, function 1
// Fills output variables before a call. A result of kPattern means the wrapper left the caller's
// variable alone, while 0 means it stored its preset. It is also what four bytes of memset 0xAA
// read as.
constexpr uint64_t kPattern = 0xAAAAAAAA;
constexpr uint64_t kNone = 0;
// Status values are spelled out as numbers in the table, like the offsets, so a changed constant
// in the library fails a row instead of changing both sides of the comparison.
constexpr uint64_t kIoctlFailed = 0xC86A2017;
constexpr uint64_t kConnectionFailed = 0xC86A2015;
// A signed result of -1 is widened through int64_t in the rows, which keeps the sign and gives 64
// one bits. Widening it as an unsigned 32-bit value would give 0xFFFFFFFF and miss this constant.
constexpr uint64_t kMinusOne = static_cast<uint64_t>(-1);

// Value initialisation clears the remaining bits. That matters because the location is compared as
// a whole 32-bit word, so a stray upper bit would fail the match with kLocationWord.
HWX_DEVICE_LOCATION Location() {
  HWX_DEVICE_LOCATION location{};
  location.Pci.Bus = 3;
  location.Pci.Device = 2;
  location.Pci.Function = 1;
  return location;
}

// The addresses are made-up numbers that travel through the wrappers as pointers. Nothing here may
// dereference them; Value turns them back into numbers for comparison.
void* Pointer(uint64_t address) { return reinterpret_cast<void*>(static_cast<uintptr_t>(address)); }
uint64_t Value(const void* pointer) { return reinterpret_cast<uintptr_t>(pointer); }

// Little-endian text of up to eight characters as a field value.
uint64_t Text(const char* text) {
  // Starting from zero keeps the bytes after the terminator defined. "hello" copies six bytes,
  // terminator included, and gives 0x6F6C6C6568. A text of eight characters or more fills the
  // value and loses its terminator.
  uint64_t value = 0;
  std::memcpy(&value, text, std::min<size_t>(std::strlen(text) + 1, sizeof value));
  return value;
}

// A piece of a record: the offset counts from the start of the record, so the 16-byte header is
// included and the first payload byte is at 16. The width is at most 8, the size of value, and
// value must fit in width bytes because FieldOf extends what it reads with zeros.
struct Field {
  size_t offset;
  unsigned width;
  uint64_t value;
};

// One kind of request, described from both ends. The size excludes the 16-byte header, so the
// whole record has 16 + size bytes. Request and function together identify the kind, since many
// rows share a request number. A request of 0 makes AnswerWith reply to whatever is sent; it
// serves rows built inside a test, which leave the call empty.
struct TransportRow {
  const char* name;
  uint32_t request;
  uint64_t function;
  uint32_t size;
  std::vector<Field> sent;    // what the driver finds in the record
  std::vector<Field> answer;  // what the driver writes back
  std::function<Results()> call;
  Results answered;
  std::optional<Results> unconnected;  // none: the request has its own descriptor
  Results refused;
};

// The adapter of the interrupt requests, whose kernel context is kAddress.
HWX_OS_DEVICE_DETAILS interruptDetails{};
// Gets its link to interruptDetails, and that its kernel context, in the TransportTest
// constructor. It lives at namespace scope because the row functions capture nothing and still
// need a valid adapter when a test calls them.
HWX_ADAPTER_STRUCTURE interruptAdapter{};

// Shared by the two resource requests, whose wrappers have the same signature. Both structures
// start zeroed, so after a failed call the zeros in the result show that no resource or device
// handle was left behind.
Results Resources(HWX_STATUS (*call)(HWX_OS_DEVICE_DETAILS*, HWX_DEVICE_LOCATION, HWX_DEVICE*)) {
  HWX_OS_DEVICE_DETAILS details{};
  HWX_DEVICE device{};
  const HWX_STATUS status = call(&details, Location(), &device);
  return {status, device.ResourceCount, device.IoResource[0].MemoryAddress,
          device.IoResource[0].Type, details.KernelPciDevice};
}

// Requests that return a status at offset 16 carry the location at 24. The two in-use requests
// have no such status: their location is at 16 and their one-byte answer at 32.
const Field kLocationAt16{16, 4, kLocationWord};
const Field kLocationAt24{24, 4, kLocationWord};
const Field kOk{16, 4, 0};
// Offset 40 returns as the resource type and 44 as its address. The address therefore follows a
// four-byte field directly, without padding to a multiple of eight. The device handle at 112 fills
// the last eight bytes of the 16 + 104 byte record.
const std::vector<Field> kResourceAnswer = {
    kOk, {40, 4, 2}, {44, 8, 0xFB000000}, {112, 8, kPciDevice}};
// In the order Resources returns them: status, count, address, type, device handle. The count of 1
// is in none of the answer's fields, so it has to come from the wrapper.
const Results kResourcesFound = {0, 1, 0xFB000000, 2, kPciDevice};
const Results kResourcesPreset = {1, 0, 0, 0, 0};

// Builds the table afresh for every caller. Each row lists name, request, function, size, fields
// sent, fields answered, the call, and then the expected results when answered, unconnected and
// refused. The call passes fixed arguments that must agree with the sent fields, so change the two
// together. A new kind of request needs a row here, or the count check in the first test fails.
std::vector<TransportRow> Rows() {
  return {
      {"ReadPort8",
       0x801,
       1,
       16,
       {{24, 2, 0x1234}},
       {{16, 1, 0xAB}},
       [] { return Results{HwxReadPort8Ioctl(0x1234)}; },
       {0xAB},
       Results{0},
       {0}},
      {"ReadPort16",
       0x801,
       2,
       16,
       {{24, 2, 0x1234}},
       {{16, 2, 0xABCD}},
       [] { return Results{HwxReadPort16Ioctl(0x1234)}; },
       {0xABCD},
       Results{0},
       {0}},
      {"ReadPort32",
       0x801,
       3,
       16,
       {{24, 2, 0x1234}},
       {{16, 4, 0xABCDEF01}},
       [] { return Results{HwxReadPort32Ioctl(0x1234)}; },
       {0xABCDEF01},
       Results{0},
       {0}},
      {"WritePort8",
       0x801,
       7,
       16,
       {{18, 2, 0x1234}, {24, 1, 0x5A}},
       {{16, 1, 1}},
       [] { return Results{HwxWritePort8Ioctl(0x1234, 0x5A)}; },
       {1},
       Results{0},
       {0}},
      {"WritePort16",
       0x801,
       8,
       16,
       {{18, 2, 0x1234}, {24, 2, 0x5A5B}},
       {{16, 1, 1}},
       [] { return Results{HwxWritePort16Ioctl(0x1234, 0x5A5B)}; },
       {1},
       Results{0},
       {0}},
      {"WritePort32",
       0x801,
       9,
       16,
       {{18, 2, 0x1234}, {24, 4, 0x5A5B5C5D}},
       {{16, 1, 1}},
       [] { return Results{HwxWritePort32Ioctl(0x1234, 0x5A5B5C5D)}; },
       {1},
       Results{0},
       {0}},
      {"ReadRegister8",
       0x801,
       13,
       16,
       {{24, 8, kAddress}},
       {{16, 1, 0xAB}},
       [] { return Results{HwxReadRegister8Ioctl(kAddress)}; },
       {0xAB},
       Results{0},
       {0}},
      {"ReadRegister16",
       0x801,
       14,
       16,
       {{24, 8, kAddress}},
       {{16, 2, 0xABCD}},
       [] { return Results{HwxReadRegister16Ioctl(kAddress)}; },
       {0xABCD},
       Results{0},
       {0}},
      {"ReadRegister32",
       0x801,
       15,
       16,
       {{24, 8, kAddress}},
       {{16, 4, 0xABCDEF01}},
       [] { return Results{HwxReadRegister32Ioctl(kAddress)}; },
       {0xABCDEF01},
       Results{0},
       {0}},
      {"WriteRegister8",
       0x801,
       19,
       24,
       {{24, 8, kAddress}, {32, 1, 0x5A}},
       {{16, 1, 1}},
       [] { return Results{HwxWriteRegister8Ioctl(kAddress, 0x5A)}; },
       {1},
       Results{0},
       {0}},
      {"WriteRegister16",
       0x801,
       20,
       24,
       {{24, 8, kAddress}, {32, 2, 0x5A5B}},
       {{16, 1, 1}},
       [] { return Results{HwxWriteRegister16Ioctl(kAddress, 0x5A5B)}; },
       {1},
       Results{0},
       {0}},
      {"WriteRegister32",
       0x801,
       21,
       24,
       {{24, 8, kAddress}, {32, 4, 0x5A5B5C5D}},
       {{16, 1, 1}},
       [] { return Results{HwxWriteRegister32Ioctl(kAddress, 0x5A5B5C5D)}; },
       {1},
       Results{0},
       {0}},
      {"Map",
       0x801,
       25,
       40,
       {{32, 8, kPhysical}, {40, 4, 0x1000}},
       {kOk, {24, 8, kAddress}, {40, 4, 0x2000}},
       [] {
         // Both outputs start at values that tell the cases apart. The pointer must become null on
         // failure, not stay at kPattern, while the length is input and output: 0x1000 goes out,
         // 0x2000 comes back on success, and 0x1000 remains on failure.
         void* mapped = Pointer(kPattern);
         UINT32 length = 0x1000;
         const HWX_STATUS status = HwxMmapAddressIoctl(&mapped, kPhysical, &length);
         return Results{status, Value(mapped), length};
       },
       {0, kAddress, 0x2000},
       Results{1, 0, 0x1000},
       {1, 0, 0x1000}},
      {"Unmap",
       0x801,
       26,
       40,
       {{24, 8, kAddress}, {32, 8, kPhysical}, {40, 4, 0x1000}},
       {kOk},
       [] { return Results{HwxUnmapAddressIoctl(Pointer(kAddress), kPhysical, 0x1000)}; },
       {0},
       Results{1},
       {1}},
      {"TimeStamp",
       0x801,
       27,
       8,
       {},
       {{16, 8, 0x123456789}},
       [] { return Results{HwxGetTimeStampIoctl()}; },
       {0x123456789},
       Results{0},
       {0}},
      {"Delay",
       0x801,
       36,
       4,
       {{16, 4, 250}},
       {},
       [] {
         HwxDelayMicrosecondsIoctl(250);
         // A wrapper without a result is represented by an empty list. Results{} in the
         // unconnected column is still a value, unlike std::nullopt, so the row is not skipped and
         // the test still checks that nothing was sent.
         return Results{};
       },
       {},
       Results{},
       {}},
      {"PhysicalAddress",
       0x801,
       37,
       24,
       {{24, 8, kAddress}},
       {{16, 8, kPhysical}},
       [] { return Results{HwxGetPhysicalMemoryAddressIoctl(Pointer(kAddress))}; },
       {kPhysical},
       Results{0},
       {0}},
      {"AllocateDma",
       0x801,
       38,
       32,
       {{24, 4, 0x3000}, {28, 4, 0x1000}},
       {{16, 8, kAddress}, {32, 8, kPhysical}},
       [] {
         // Failure must overwrite this with 0. If the wrapper returned early without touching it,
         // kPattern would remain and the row would fail.
         UINT64 physical = kPattern;
         const UINT64 kernel = _HwxAllocateMemoryNonPagedIoctl(0x3000, 0x1000, &physical);
         return Results{kernel, physical};
       },
       {kAddress, kPhysical},
       Results{0, 0},
       {0, 0}},
      {"FreeDma",
       0x801,
       39,
       16,
       {{16, 8, kAddress}},
       {},
       [] {
         _HwxFreeMemoryNonPagedIoctl(kAddress);
         return Results{};
       },
       {},
       Results{},
       {}},
      {"AtomicIncrement",
       0x801,
       40,
       16,
       {{24, 8, kAddress}},
       {{16, 4, 7}},
       [] { return Results{HwxAtomicIncrement32Ioctl(static_cast<UINT32*>(Pointer(kAddress)))}; },
       {7},
       Results{0},
       {0}},
      {"AtomicDecrement",
       0x801,
       41,
       16,
       {{24, 8, kAddress}},
       {{16, 4, 5}},
       [] { return Results{HwxAtomicDecrement32Ioctl(static_cast<UINT32*>(Pointer(kAddress)))}; },
       {5},
       Results{0},
       {0}},
      {"AtomicTestSet",
       0x801,
       42,
       24,
       {{24, 8, kAddress}, {32, 4, 0x11}, {36, 4, 0x22}},
       {{16, 4, 0x11}},
       [] {
         // The two operands differ so that exchanging offsets 32 and 36 cannot go unnoticed. The
         // returned 0x11 is what the answer holds at offset 16.
         return Results{
             HwxAtomicTestSet32Ioctl(static_cast<UINT32*>(Pointer(kAddress)), 0x11, 0x22)};
       },
       {0x11},
       Results{0},
       {0}},
      {"LogPrint",
       0x801,
       47,
       204,
       {{20, 6, Text("hello")}},
       {kOk},
       [] { return Results{HwxDebugPrintIoctl("hello")}; },
       {0},
       Results{0xC86A800B},
       {0xC86A800B}},
      {"KernelFill",
       0x801,
       48,
       24,
       {{16, 4, 0x5A}, {24, 8, kAddress}, {32, 8, 0x40}},
       {},
       [] { return Results{Value(HwxKMemsetIoctl(Pointer(kAddress), 0x5A, 0x40))}; },
       {kAddress},
       Results{0},
       {0}},
      {"KernelToUser",
       0x801,
       49,
       24,
       {{16, 8, kSource}, {24, 8, kAddress}, {32, 8, 0x40}},
       {},
       [] { return Results{Value(HwxKtoUMemcpyIoctl(Pointer(kAddress), Pointer(kSource), 0x40))}; },
       {kAddress},
       Results{0},
       {0}},
      {"KernelToKernel",
       0x801,
       50,
       24,
       {{16, 8, kSource}, {24, 8, kAddress}, {32, 8, 0x40}},
       {},
       [] { return Results{Value(HwxKtoKMemcpyIoctl(Pointer(kAddress), Pointer(kSource), 0x40))}; },
       {kAddress},
       Results{0},
       {0}},
      {"UserToKernel",
       0x801,
       51,
       24,
       {{16, 8, kSource}, {24, 8, kAddress}, {32, 8, 0x40}},
       {},
       [] { return Results{Value(HwxUtoKMemcpyIoctl(Pointer(kAddress), Pointer(kSource), 0x40))}; },
       {kAddress},
       Results{0},
       {0}},
      {"LogSwitch",
       0x801,
       54,
       1,
       {{16, 1, 1}},
       {},
       [] { return Results{static_cast<uint64_t>(int64_t{_HwxEnableDebugPrintIoctl(1)})}; },
       {0},
       Results{kMinusOne},
       {kMinusOne}},
      {"AllocateDmaEx",
       0x801,
       55,
       32,
       {{24, 4, 0x3000}, {28, 4, 0x1000}, {40, 8, kArgument}},
       {{16, 8, kAddress}, {32, 8, kPhysical}},
       [] {
         UINT64 physical = kPattern;
         const UINT64 kernel =
             _HwxAllocateMemoryNonPagedExIoctl(0x3000, 0x1000, &physical, kArgument);
         return Results{kernel, physical};
       },
       {kAddress, kPhysical},
       Results{0, 0},
       {0, 0}},
      {"FreeDmaEx",
       0x801,
       56,
       16,
       {{16, 8, kAddress}, {24, 8, kArgument}},
       {},
       [] {
         _HwxFreeMemoryNonPagedExIoctl(kAddress, kArgument);
         return Results{};
       },
       {},
       Results{},
       {}},
      {"MapEx",
       0x801,
       57,
       40,
       {{32, 8, kPhysical}, {40, 4, 0x1000}, {48, 8, kArgument}},
       {kOk, {24, 8, kAddress}, {40, 4, 0x2000}},
       [] {
         // Same outputs as in the Map row. The extra argument goes at offset 48 and fills the last
         // eight bytes of the 16 + 40 byte record.
         void* mapped = Pointer(kPattern);
         UINT32 length = 0x1000;
         const HWX_STATUS status = HwxMmapAddressExIoctl(&mapped, kPhysical, &length, kArgument);
         return Results{status, Value(mapped), length};
       },
       {0, kAddress, 0x2000},
       Results{1, 0, 0x1000},
       {1, 0, 0x1000}},
      {"UnmapEx",
       0x801,
       58,
       40,
       {{24, 8, kAddress}, {32, 8, kPhysical}, {40, 4, 0x1000}, {48, 8, kArgument}},
       {kOk},
       [] {
         return Results{HwxUnmapAddressExIoctl(Pointer(kAddress), kPhysical, 0x1000, kArgument)};
       },
       {0},
       Results{1},
       {1}},
      {"PhysicalAddressEx",
       0x801,
       59,
       24,
       {{24, 8, kAddress}, {32, 8, 0}},
       {{16, 8, kPhysical}},
       [] { return Results{HwxGetPhysicalMemoryAddressExIoctl(Pointer(kAddress))}; },
       {kPhysical},
       Results{0},
       {0}},
      {"DeviceCount",
       0x802,
       1,
       2,
       {},
       {{16, 2, 9}},
       [] { return Results{_HwxReadPciDeviceCountIoctl()}; },
       {9},
       Results{0},
       {0}},
      {"DeviceList",
       0x802,
       2,
       2 * 16 + 4088,
       {{20, 2, 2}},
       {kOk, {24, 4, kLocationWord}, {40, 4, 0x2304}},
       [] {
         // Entries lie 16 bytes apart in the record, at 24 and 40, but are four-byte words here,
         // so the wrapper cannot copy them as one block. Unconnected, both read 0 and so does the
         // count; refused, the 0xAA fill and the count of 2 must survive.
         HWX_DEVICE_LOCATION locations[2];
         std::memset(locations, 0xAA, sizeof locations);
         UINT16 count = 2;
         const HWX_STATUS status = _HwxReadPciDeviceIoctl(locations, &count);
         UINT32 first = 0;
         UINT32 second = 0;
         // Copying the bytes compares the location as one word, including bits that no named
         // member of this test covers.
         std::memcpy(&first, &locations[0], sizeof first);
         std::memcpy(&second, &locations[1], sizeof second);
         return Results{status, first, second, count};
       },
       // The count: the functions the driver counts (none on this machine).
       {0, kLocationWord, 0x2304, 0},
       Results{0, 0, 0, 0},
       {kIoctlFailed, kPattern, kPattern, 2}},
      {"ConfigHeader",
       0x802,
       3,
       288,
       {kLocationAt24, {40, 4, 64}},
       {kOk, {44, 4, 0x73121F3A}, {296, 4, 0x11}},
       [] {
         // One element more than the 64 requested, as a guard. The dwords start at offset 44, so
         // the last one requested is at 44 + 63 * 4 = 296, the second answer field. header[64]
         // must keep kPattern in all three cases.
         UINT32 header[65];
         std::fill(std::begin(header), std::end(header), kPattern);
         const HWX_STATUS status = _HwxFillPciConfigSpecIoctl(Location(), header, 64);
         return Results{status, header[0], header[63], header[64]};
       },
       {0, 0x73121F3A, 0x11, kPattern},
       Results{0, 0, 0, kPattern},
       {kIoctlFailed, kPattern, kPattern, kPattern}},
      {"ReadConfig",
       0x802,
       4,
       32,
       {kLocationAt24, {40, 4, 0x10}},
       {kOk, {44, 4, 0xFB00000C}},
       [] {
         // Starting at kPattern separates the two failures from an untouched variable: without a
         // connection the wrapper stores 0, after a refused ioctl all ones.
         UINT32 value = kPattern;
         const HWX_STATUS status = _HwxOSReadPciConfig32Ioctl(Location(), 0x10, &value);
         return Results{status, value};
       },
       {0, 0xFB00000C},
       Results{0, 0},
       {kIoctlFailed, 0xFFFFFFFF}},
      {"WriteConfig",
       0x802,
       5,
       32,
       {kLocationAt24, {40, 4, 0x10}, {44, 4, 0xFA000000}},
       {kOk},
       [] { return Results{_HwxOSWritePciConfig32Ioctl(Location(), 0x10, 0xFA000000)}; },
       {0},
       Results{0},
       {kIoctlFailed}},
      {"WriteConfigBytes",
       0x802,
       6,
       40,
       {kLocationAt24, {40, 4, 1}, {44, 1, 0x5}, {48, 4, 0x11223344}},
       {kOk},
       [] { return Results{_HwxOSWritePciConfigVariableIoctl(Location(), 1, 0x5, 0x11223344)}; },
       {0},
       Results{0},
       {kIoctlFailed}},
      {"HookInterrupt",
       0x803,
       1,
       16,
       {{24, 8, kAddress}},
       {kOk},
       [] { return Results{_HwxInitializeInterruptsOs(&interruptAdapter)}; },
       {0},
       Results{1},
       {1}},
      {"ReleaseInterrupt",
       0x803,
       3,
       16,
       {{24, 8, kAddress}},
       {kOk},
       [] { return Results{_HwxUninitializeInterruptsOs(&interruptAdapter)}; },
       {0},
       Results{1},
       {1}},
      {"InUse",
       0x804,
       1,
       24,
       {kLocationAt16},
       {{32, 1, 1}},
       [] { return Results{_HwxIsAdapterInUse(Location())}; },
       {1},
       Results{0},
       {0}},
      {"MarkInUse",
       0x804,
       2,
       24,
       {kLocationAt16, {33, 1, 1}},
       {{32, 1, 1}},
       [] { return Results{_HwxMarkAdapterInUse(nullptr, Location(), TRUE)}; },
       {1},
       Results{0},
       {0}},
      {"RequestResources",
       0x804,
       3,
       104,
       {kLocationAt24},
       kResourceAnswer,
       [] { return Resources(_HwxRequestDeviceResourceIoctl); },
       kResourcesFound,
       kResourcesPreset,
       kResourcesPreset},
      {"ReleaseResources",
       0x804,
       4,
       104,
       {kLocationAt24, {112, 8, kPciDevice}},
       {kOk},
       [] {
         // The release has to send back the handle that the resource request delivers in
         // KernelPciDevice. It goes at offset 112, where that request's answer has it.
         HWX_OS_DEVICE_DETAILS details{};
         details.KernelPciDevice = kPciDevice;
         return Results{_HwxReleaseDeviceResourceIoctl(&details, Location())};
       },
       {0},
       Results{kConnectionFailed},
       {kConnectionFailed}},
      {"ReadCounter",
       0x804,
       5,
       4,
       {},
       {{16, 4, 5}},
       [] { return Results{static_cast<uint64_t>(int64_t{_HwxGetJxDriverReferenceCounter()})}; },
       {5},
       std::nullopt,
       {kMinusOne}},
      {"RaiseCounter",
       0x804,
       6,
       4,
       {},
       {},
       [] { return Results{_HwxIncrementJxDriverReferenceCounter()}; },
       {0},
       std::nullopt,
       {kConnectionFailed}},
      {"LowerCounter",
       0x804,
       7,
       4,
       {},
       {},
       [] { return Results{_HwxDecrementJxDriverReferenceCounter()}; },
       {0},
       std::nullopt,
       {kConnectionFailed}},
      {"ReadResources",
       0x804,
       8,
       104,
       {kLocationAt24},
       kResourceAnswer,
       [] { return Resources(_HwxFillDeviceResourceIoctl); },
       kResourcesFound,
       kResourcesPreset,
       kResourcesPreset},
      {"Version",
       0x804,
       9,
       32,
       {},
       {{16, 8, Text("1.2.7")}},
       [] {
         CHAR version[HWX_DRIVER_VERSION_SIZE] = "";
         const HWX_STATUS status = HwxGetDriverVersion(version);
         // Turns the copied string back into a number, so it can be compared with the answer:
         // "1.2.7" is 0x372E322E31. The record has no status field here, as the text itself starts
         // at offset 16.
         return Results{status, Text(version)};
       },
       {0, Text("1.2.7")},
       std::nullopt,
       {kConnectionFailed, 0}},
      {"AllocateDeviceDma",
       0x804,
       10,
       40,
       {{16, 8, kPciDevice}, {32, 4, 0x3000}, {36, 4, 0x1000}},
       {{24, 8, kAddress}, {40, 8, kPhysical}},
       [] {
         // The device handle takes offset 16 in this request, so the kernel address comes back at
         // 24 and the physical one at 40, eight bytes later than in the AllocateDma row.
         UINT64 physical = kPattern;
         const UINT64 kernel =
             _HwxAllocateMemoryNonPagedPciIoctl(kPciDevice, 0x3000, 0x1000, &physical);
         return Results{kernel, physical};
       },
       {kAddress, kPhysical},
       Results{0, 0},
       {0, 0}},
      {"FreeDeviceDma",
       0x804,
       11,
       32,
       {{16, 8, kPciDevice}, {24, 8, kAddress}, {32, 8, kPhysical}, {40, 4, 0x3000}},
       {},
       [] {
         _HwxFreeMemoryNonPagedPciIoctl(kPciDevice, kAddress, kPhysical, 0x3000);
         return Results{};
       },
       {},
       Results{},
       {}},
      {"ReadConfigByte",
       0x804,
       12,
       32,
       {kLocationAt24, {40, 4, 0x3C}},
       {kOk, {44, 1, 0xB}},
       [] {
         // A refused read must leave 0 here, unlike the 32-bit configuration read, which gives all
         // ones. The initial 0xAA shows that the wrapper really stored it.
         UINT8 value = 0xAA;
         const HWX_STATUS status = _HwxOsSpecReadPciExByteIoctl(Location(), 0x3C, &value);
         return Results{status, value};
       },
       {0, 0xB},
       Results{0, 0},
       {kIoctlFailed, 0}},
      {"WriteConfigByte",
       0x804,
       13,
       32,
       {kLocationAt24, {40, 4, 0x3C}, {44, 1, 0xB}},
       {kOk},
       [] { return Results{_HwxOsWritePciExByteIoctl(Location(), 0x3C, 0xB)}; },
       {0},
       Results{0},
       {kIoctlFailed}},
      {"RunDomain",
       0x804,
       14,
       8,
       {},
       {kOk, {20, 4, 2}},
       [] {
         // Both failures must leave the caller's 7 in place; the wrapper may write the domain only
         // after a successful request.
         UINT32 domain = 7;
         const HWX_STATUS status = HwxGetOsRunDomain(&domain);
         return Results{status, domain};
       },
       {0, 2},
       Results{kIoctlFailed, 7},
       {kIoctlFailed, 7}},
  };
}

// Reads width bytes as a little-endian number, extended with zeros. A field reaching past the end
// of the record reads as 0 instead of overrunning it, so an expected 0 says little by itself; the
// first test therefore checks the record's size too.
uint64_t FieldOf(std::span<const uint8_t> record, const Field& field) {
  uint64_t value = 0;
  if (field.offset + field.width <= record.size())
    std::memcpy(&value, record.data() + field.offset, field.width);
  return value;
}

class TransportTest : public DriverTest {
 protected:
  // Starts the library with only the driver present, so the wrappers have a descriptor to send on.
  // The check is an EXPECT because gtest's ASSERT macros return from the function, which a
  // constructor does not allow.
  TransportTest() {
    Install();
    EXPECT_EQ(Start(drivertest::kDriverOnly), HWX_STATUS_SUCCESS);
    // The hook and release rows expect this value at offset 24 of their records.
    interruptDetails.KernelContext = Pointer(kAddress);
    interruptAdapter.OsDeviceDetails = &interruptDetails;
  }
  // The hook refers to a row that belonged to the test body and is gone by now. Removing it here,
  // before the base class is torn down, keeps a late request from reaching the dead row.
  ~TransportTest() override { driver().SetRequestHook(nullptr); }

  // The driver answers the row's request (every request for a row of
  // request 0) with the row's answer; another request a wrapper sends on the
  // way (the device count of the device list) the driver answers itself.
  void AnswerWith(const TransportRow& row) {
    // The row is captured by reference, so it must outlive every request sent until the hook is
    // replaced or removed. Callers keep it in a local variable or in the table they are looping
    // over.
    driver().SetRequestHook([&row](uint32_t request, std::span<uint8_t> record) {
      // The function number is the first eight bytes of the record. The request number alone would
      // not do: 0x801 covers everything from port reads to kernel copies.
      const bool rowsOwn = request == row.request && FieldOf(record, {0, 8, 0}) == row.function;
      if (row.request != 0 && !rowsOwn) return false;
      // Writes straight into the record without a bounds test, so every answer field must lie
      // inside the record of the request it replies to. This matters most for rows of request 0,
      // which reply to any request.
      for (const Field& field : row.answer)
        std::memcpy(record.data() + field.offset, &field.value, field.width);
      return true;
    });
  }
};

TEST_F(TransportTest, EveryRequestCarriesItsRecordAndAnswers) {
  // Kept in a variable because the hook still refers to the last row after the loop has ended.
  const std::vector<TransportRow> rows = Rows();
  ASSERT_EQ(rows.size(), size_t{HWX_IOCTL_KIND_COUNT}) << "a row for every kind of request";
  for (const TransportRow& row : rows) {
    SCOPED_TRACE(row.name);
    AnswerWith(row);
    // Drops the requests of the previous row, so that the checks below cannot be met by an older
    // one.
    driver().ClearRequests();
    EXPECT_EQ(row.call(), row.answered);
    const auto& requests = driver().requests();
    ASSERT_FALSE(requests.empty());
    // The record as it was received, before the answer went in. Map depends on this: it sends
    // 0x1000 at offset 40 and gets 0x2000 back in the same place.
    const std::vector<uint8_t>& record = driver().lastRecord();
    EXPECT_EQ(driver().lastRequest(), row.request);
    EXPECT_EQ(FieldOf(record, {0, 8, 0}), row.function);
    // The size field leaves out the 16 header bytes. ReadPort8 announces 16 and its record is 32
    // bytes long.
    EXPECT_EQ(FieldOf(record, {8, 4, 0}), row.size);
    EXPECT_EQ(record.size(), 16u + row.size);
    // Looks at the last request, not at a total of one, because a wrapper may send another request
    // on the way, as the device list does for the count.
    EXPECT_EQ(requests.back().request, row.request);
    EXPECT_EQ(requests.back().function, row.function);
    EXPECT_EQ(requests.back().size, row.size);
    EXPECT_FALSE(requests.back().failed);
    for (const Field& field : row.sent)
      EXPECT_EQ(FieldOf(record, field), field.value) << "offset " << field.offset;
  }
}

TEST_F(TransportTest, WithoutAConnectionNothingIsSentAndThePresetsAnswer) {
  const INT32 descriptor = Global_OsVariables.DriverDescriptor;
  for (const TransportRow& row : Rows()) {
    // The counter and version requests use a descriptor of their own, so clearing the shared one
    // would not keep them from being sent.
    if (!row.unconnected) continue;
    SCOPED_TRACE(row.name);
    // The successful answer is installed although nothing should arrive. If a request did go out,
    // its answer would differ from the presets in most rows, and the request list would not be
    // empty.
    AnswerWith(row);
    Global_OsVariables.DriverDescriptor = HWX_NO_DESCRIPTOR;
    driver().ClearRequests();
    const Results results = row.call();
    // Restored right after the call, before anything is checked, so that the next row and the
    // teardown find the connection as it was.
    Global_OsVariables.DriverDescriptor = descriptor;
    EXPECT_EQ(results, *row.unconnected);
    EXPECT_TRUE(driver().requests().empty());
  }
}

TEST_F(TransportTest, ARefusedRequestNeverReadsAsSuccess) {
  for (const TransportRow& row : Rows()) {
    SCOPED_TRACE(row.name);
    AnswerWith(row);
    // Set anew for each row, for exactly its request and function. Other requests on the way, such
    // as the device count, are not refused, so the failure falls on the request under test.
    driver().FailRequest(row.request, row.function, false);
    EXPECT_EQ(row.call(), row.refused);
    ASSERT_FALSE(driver().requests().empty());
    // Makes sure the result came from a refused ioctl and not from a wrapper that gave up before
    // sending.
    EXPECT_TRUE(driver().requests().back().failed);
  }
}

TEST_F(TransportTest, NullPointersAndOutOfRangeOffsetsSendNothing) {
  // Removes whatever was recorded during start-up, so the emptiness check at the end speaks for
  // the calls below alone.
  driver().ClearRequests();
  UINT32 length = 0x1000;
  void* mapped = nullptr;
  UINT32 value = 0;
  UINT16 count = 1;
  HWX_DEVICE_LOCATION locations[1];
  EXPECT_EQ(HwxMmapAddressIoctl(nullptr, kPhysical, &length), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(HwxMmapAddressIoctl(&mapped, kPhysical, nullptr), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(HwxUnmapAddressIoctl(nullptr, kPhysical, 0x1000), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(_HwxOSReadPciConfig32Ioctl(Location(), 0, nullptr), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(_HwxFillPciConfigSpecIoctl(Location(), nullptr, 16), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(_HwxOsSpecReadPciExByteIoctl(Location(), 0, nullptr), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(HwxGetOsRunDomain(nullptr), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(_HwxReadPciDeviceIoctl(nullptr, &count), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(_HwxReadPciDeviceIoctl(locations, nullptr), HWX_STATUS_INVALID_PARAMETER);
  // The space ends at 4,095.
  EXPECT_EQ(_HwxOsWritePciExByteIoctl(Location(), 4096, 0), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(_HwxOsWritePciExByteIoctl(Location(), 5000, 0), HWX_STATUS_INVALID_PARAMETER);
  // One check covers all the calls above: each must reject its arguments before it sends anything,
  // not after the driver has replied.
  EXPECT_TRUE(driver().requests().empty());
  EXPECT_EQ(value, 0u);
}

TEST_F(TransportTest, ARequestOfAShortHeaderCopiesOnlyWhatTheCallerHolds) {
  // Request 0 lets the answer apply to whichever request the wrapper sends. It supplies two
  // dwords, at 44 and 48, although the call asks for one, so a wrapper that copied too much would
  // be caught.
  const TransportRow row{
      "",           0, 0, 0, {}, {kOk, {44, 4, 0x11111111}, {48, 4, 0x22222222}}, nullptr, {},
      std::nullopt, {}};
  AnswerWith(row);
  // The second element is the guard: it must still hold kPattern after the call, and not the
  // 0x22222222 from offset 48.
  UINT32 header[2] = {0, static_cast<UINT32>(kPattern)};
  EXPECT_EQ(_HwxFillPciConfigSpecIoctl(Location(), header, 1), HWX_STATUS_SUCCESS);
  EXPECT_EQ(header[0], 0x11111111u);
  EXPECT_EQ(header[1], kPattern) << "one dword asked, one dword written";
}

TEST_F(TransportTest, TheMapWrapperLogsWhatTheDriverMapped) {
  // Must come before the call, since the mapping message is logged under this mask.
  HwxEnableDebugPrint(HWX_DEBUG_MASK_DRIVER_MAPPING);
  // The mapped address differs from the physical 0xFB001000, and the length from the one
  // requested, so the log line shows which value was printed where.
  const TransportRow row{
      "", 0, 0, 0, {}, {kOk, {24, 8, 0xFB002000}, {40, 4, 0x2000}}, nullptr, {}, std::nullopt, {}};
  AnswerWith(row);
  void* mapped = nullptr;
  UINT32 length = 0x1000;
  EXPECT_EQ(HwxMmapAddressIoctl(&mapped, kPhysical, &length), HWX_STATUS_SUCCESS);
  // The length variable is overwritten with 0x2000 = 8192, yet the message also has to show the
  // requested 0x1000 = 4096. The wrapper must therefore keep the requested length until it has
  // logged.
  EXPECT_THAT(DriverLog(), ::testing::HasSubstr("Mapped VirtualAddress = FB002000, PhysAddr = "
                                                "FB001000, Req Len: 4096, Actual Len: 8192\n"));
}

TEST_F(TransportTest, RunDomainWithoutTheDriverDescriptor) {
  UINT32 domain = 7;
  const INT32 descriptor = Global_OsVariables.DriverDescriptor;
  Global_OsVariables.DriverDescriptor = HWX_NO_DESCRIPTOR;
  // No hook is set here. A missing descriptor must be reported as a failed ioctl, the same status
  // the table expects for this request when it is refused.
  EXPECT_EQ(HwxGetOsRunDomain(&domain), HWX_STATUS_IOCTL_FAILED);
  Global_OsVariables.DriverDescriptor = descriptor;
  EXPECT_EQ(domain, 7u);
}

}  // namespace
