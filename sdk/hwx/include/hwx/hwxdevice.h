// How the library names a PCI function (HWX_DEVICE_LOCATION), its decoded
// device record (HWX_DEVICE) and the raw configuration image (PCI_DEVICE),
// with the scans and lookups that build them and the device-ID substitution
// that lets a caller make a device answer with another device ID.
#pragma once

#include "hwx/hwxtypes.h"

// Marks a device record, and a location, built by the library.
constexpr UINT32 HWX_DEVICE_SIGNATURE = 0xA55A5AA5;

// ---------------------------------------------------------------------------
// Locations. The first 32 bits of every form are a slot id; bit fields run
// from the least significant bit.

// As bytes: 0 bus, 1 device (bits 0-4) and function (bits 5-7), 2 register
// position, 3 segment.
struct PCI_SLOT_ID {
  UINT32 Bus : 8;
  UINT32 Device : 5;
  UINT32 Function : 3;
  UINT32 Dword : 6;
  UINT32 _Byte : 2;
  UINT32 Segment : 8;
};

struct PCI_EXPRESS_SLOT_ID {
  UINT32 Bus : 8;
  UINT32 Device : 5;
  UINT32 Function : 3;
  UINT32 Dword : 10;
  UINT32 _Byte : 2;
  UINT32 Reserved : 4;
};

// A virtual function: its own slot id, the parent's and the module that owns
// it; or the same with the slot id in its PCI Express form.
union VF_SLOT_ID {
  struct {
    UINT32 SlotId;
    UINT32 ReservedForSignature;
    UINT32 ParentSlotId;
    UINT16 SupportedModule;  // number of the module that owns the function
    UINT8 IsVirtualDevice;
    UINT8 Pad;
  };
  struct {
    UINT32 Bus : 8;
    UINT32 Device : 7;
    UINT32 Function : 1;
    UINT32 Dword : 10;
    UINT32 _Byte : 2;
    UINT32 Reserved : 4;
    UINT32 ReservedForSignature;
    PCI_EXPRESS_SLOT_ID ParentDevice;
  } Express;
};

struct CARDBUS_SLOT_ID {
  UINT32 _Byte : 2;
  UINT32 Dword : 6;
  UINT32 Function : 3;
  UINT32 Device : 5;
  UINT32 Bus : 8;
  UINT32 Reserved : 7;
  UINT32 Enable : 1;
};

// A location built by the library carries HWX_DEVICE_SIGNATURE in Signature.
struct HWX_OS_SLOT_ID {
  PCI_SLOT_ID Pci;
  UINT32 Signature;
};

union HWX_DEVICE_LOCATION {
  PCI_SLOT_ID Pci;
  PCI_EXPRESS_SLOT_ID PciExpress;
  VF_SLOT_ID Vf;
  CARDBUS_SLOT_ID Cardbus;
  HWX_OS_SLOT_ID OsDeviceLocation;
  UINT64 Reserved;
};
static_assert(sizeof(HWX_DEVICE_LOCATION) == 16);

// ---------------------------------------------------------------------------
// The device record.

// The PCI base class.
enum HWX_DEVICE_CLASS : UINT32 {
  HWX_CLASS_LEGACY = 0,
  HWX_CLASS_STORAGE = 1,
  HWX_CLASS_NETWORK = 2,
  HWX_CLASS_DISPLAY = 3,
  HWX_CLASS_MULTIMEDIA = 4,
  HWX_CLASS_MEMORY_CONTROLLER = 5,
  HWX_CLASS_BRIDGE_DEVICES = 6,
  HWX_CLASS_SIMPLE_COMMUNICATION = 7,
  HWX_CLASS_SYSTEM = 8,
  HWX_CLASS_USB = 9,
  HWX_CLASS_UNKNOWN = 255,
};

enum HWX_IO_TYPE : UINT32 {
  HWX_IO_TYPE_UNUSED = 0,
  HWX_IO_TYPE_IO = 1,
  HWX_IO_TYPE_MEM = 2,
};

// One decoded BAR.
struct __attribute__((packed)) HWX_IO_RESOURCE {
  HWX_IO_TYPE Type;
  UINT64 MemoryAddress;  // physical address
};

struct __attribute__((packed)) HWX_INTERRUPT_INFO {
  UINT8 Valid;
  UINT32 Irq;
  UINT32 Vector;
  UINT32 Trigger;
  UINT32 Affinity;
  UINT32 Mode;
  UINT64 Reserved;
};

constexpr UINT32 HWX_MAX_IO_RESOURCES = 6;

struct __attribute__((packed)) HWX_DEVICE {
  UINT32 Signature;  // HWX_DEVICE_SIGNATURE
  UINT16 VendorId;
  UINT16 DeviceId;
  UINT16 SubSystemId;
  UINT16 SubVendorId;
  UINT8 RevisionId;
  HWX_DEVICE_CLASS Class;
  UINT8 SubClass;
  UINT32 ResourceCount;
  HWX_IO_RESOURCE IoResource[HWX_MAX_IO_RESOURCES];
  HWX_INTERRUPT_INFO InterruptInfo;
  HWX_DEVICE_LOCATION DeviceLocation;
  UINT8 DeviceIsOsConfigured;
};
static_assert(sizeof(HWX_DEVICE) == 140);

// The 256-byte image of a function's configuration space. It carries no
// signature: functions that take either record tell them apart by the first
// 32 bits.
struct PCI_DEVICE {
  UINT16 VendorId;
  UINT16 DeviceId;
  UINT16 CommandRegister;
  UINT16 StatusRegister;
  UINT8 RevisionId;
  UINT8 ProgIf;
  UINT8 SubclassCode;
  UINT8 ClassCode;
  UINT8 CacheLineSize;
  UINT8 LatencyTimer;
  UINT8 HeaderType;
  UINT8 Bist;
  UINT32 Bar0;
  UINT32 Bar1;
  UINT32 Bar2;
  UINT32 Bar3;
  UINT32 Bar4;
  UINT32 Bar5;
  UINT32 CardBusCisPointer;
  UINT16 SubsystemVendorId;
  UINT16 SubsystemId;
  UINT32 ExpansionRomBaseAddress;
  UINT8 CapabilitiesPointer;
  UINT8 Reserved[3];
  UINT32 Reserved2;
  UINT8 InterruptLine;
  UINT8 InterruptPin;
  UINT8 MinGrant;
  UINT8 MaxLatency;
  UINT32 ConfigSpace[48];
};
static_assert(sizeof(PCI_DEVICE) == 256);

// ---------------------------------------------------------------------------
// Recognition.

// TRUE when record is not NULL and begins with HWX_DEVICE_SIGNATURE.
BOOLEAN HwxIsDeviceAHwxDevice(const void* record);
// TRUE when location is not NULL and its second 32 bits are the signature.
BOOLEAN HwxIsDeviceLocationAHwxDeviceLocation(const HWX_DEVICE_LOCATION* location);
// TRUE when both are not NULL and their first 64 bits are equal.
BOOLEAN HwxDoDeviceLocationsMatch(const HWX_DEVICE_LOCATION* a, const HWX_DEVICE_LOCATION* b);

// ---------------------------------------------------------------------------
// Device records.

// The record of a location: from the module that owns a virtual function, or
// else from configuration space; a substituted device ID shows in it.
HWX_STATUS HwxGetDeviceInformation(HWX_DEVICE_LOCATION location, HWX_DEVICE* device);
// The first 16 dwords of the device's configuration space (with the ID
// substitution) into pci; the rest of pci is not written. 1 for NULL
// arguments or a record without the signature.
HWX_STATUS HwxGetPciDeviceFromHwxDevice(const HWX_DEVICE* device, PCI_DEVICE* pci);
// Copies the record's location: 1 for NULL, HWX_STATUS_NOT_A_VALID_PCI_SLOT without the signature.
HWX_STATUS HwxGetDeviceLocationFromHwxDevice(const HWX_DEVICE* device,
                                             HWX_DEVICE_LOCATION* location);
// The address of the index-th resource of the type (counting from 0) among
// the record's first ResourceCount resources; 0 when there is none.
UINT64 HwxGetMemoryResource(const HWX_DEVICE* device, UINT32 index, UINT32 type);

// ---------------------------------------------------------------------------
// Scans and lookups.

// The PCI bus scan (see HwxScanPciBus), except that a failing status with a
// count that is not 0 becomes 0: a counting call answers 0 with the count.
HWX_STATUS HwxScanForDevices(HWX_DEVICE_LOCATION* array, UINT32* count);
HWX_STATUS HwxScanForPhysicalDevices(HWX_DEVICE_LOCATION* array, UINT32* count);
// The number of functions a counting scan finds (0 when it fails).
UINT32 HwxGetDeviceCount();
// The scanned location with the slot's first 32 bits (the register position
// in byte 2 ignored), all 16 bytes; HWX_STATUS_NOT_A_VALID_PCI_SLOT when there is none.
HWX_STATUS HwxGetDeviceLocationFromPciSlot(const HWX_DEVICE_LOCATION* slot,
                                           HWX_DEVICE_LOCATION* location);
// The first scanned location whose record has the header's device, vendor,
// subsystem vendor, subsystem and revision IDs; HWX_STATUS_NOT_A_VALID_PCI_SLOT when there is none.
HWX_STATUS HwxGetDeviceLocationFromPciDevice(const PCI_DEVICE* pci, HWX_DEVICE_LOCATION* location);
// The first scanned location with the bus (byte 0) and device/function
// (byte 1) of slotId; HWX_STATUS_NOT_A_VALID_PCI_SLOT when there is none.
HWX_STATUS HwxGetDeviceLocationFromPciExpressSlot(UINT32 slotId, HWX_DEVICE_LOCATION* location);

// ---------------------------------------------------------------------------
// Device-ID substitution: up to 128 locations answer with another device ID
// (and the maker's vendor ID) until the next library start.

// Records deviceId for the location (a row of the same function is
// overwritten) and, when record is an HWX_DEVICE or a PCI_DEVICE, changes its
// IDs the same way. 1 for NULL location or ID 0; HWX_STATUS_NOT_ENOUGH_SPACE when the table
// is full.
HWX_STATUS HwxSubstituteDeviceId(const HWX_DEVICE_LOCATION* location, UINT16 deviceId,
                                 void* record);
// The substituted device ID of a location (same first 64 bits); HWX_STATUS_NOT_A_VALID_PCI_SLOT
// when it has none.
HWX_STATUS HwxGetSubstitutedDeviceId(const HWX_DEVICE_LOCATION* location, UINT16* deviceId);
