// Internals of device records and the device-ID substitution table.
#pragma once

#include "hwx/hwxdevice.h"
#include "hwx/hwxtypes.h"

constexpr UINT32 HWX_SUBST_DEVICE_ROWS = 128;

// One substitution: the location answers with DeviceId (0: the row is empty).
struct __attribute__((packed)) HWX_SUBST_DEVICE_ENTRY {
  UINT16 DeviceId;
  HWX_DEVICE_LOCATION Location;
};

// Cleared at every library start; rows are only added or overwritten.
extern HWX_SUBST_DEVICE_ENTRY Global_SubstDeviceTable[HWX_SUBST_DEVICE_ROWS];

// Builds the record of a function from the first 16 dwords of its
// configuration space (with the ID substitution), BARs decoded into I/O
// resources. A read failure is returned and the record is not touched.
HWX_STATUS _HwxFillDeviceStructureFromPci(const HWX_DEVICE_LOCATION* location, HWX_DEVICE* device);
// Reads the first 16 dwords (with the ID substitution) of the record's
// function into pci; the rest of pci is not written.
HWX_STATUS _HwxGetPciDeviceFromHwxDevice(const HWX_DEVICE* device, PCI_DEVICE* pci);
