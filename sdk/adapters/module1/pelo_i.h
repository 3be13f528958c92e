// The 10/100 family's adapter layer core (the private record's accessor is in
// pelo_record.h, the media and PHY queries in pelo_phy.h): the MAC type,
// initialisation and release, the filler of the dispatch table, flash
// detection and mapping (register access and the small queries the filler
// installs are in pelo_access.h).
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxdevice.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxtypes.h"
#include "module1/pelo_access.h"
#include "module1/pelo_filler.h"
#include "module1/pelo_phy.h"
#include "module1/pelo_record.h"
#include "module1/pelo_type.h"

// Init flags as the family reads them, besides those of the core.
constexpr UINT32 PELO_INIT_FLAG_COMMAND_REGISTER = 0x08000000;  // set up the PCI command register

// The PHY variants known by their identifier, and the MAC type each gives.
struct PELO_PHY_VARIANT {
  UINT32 PhyId;
  HWX_MAC_TYPE MacType;
};

// The MAC type by the PCI identity: the chipset type for a chipset LAN
// controller, else the base OR the revision. TRUE when it is not 0.
BOOLEAN _HwxPeloSetMacIdFromPci(HWX_ADAPTER_STRUCTURE* Adapter);
// The PHY-variant probe: when PHY register 27 has bit 15 set, a PHY
// identifier of the variant list replaces the MAC type with the variant's.
// Needs the family's PHY access in the dispatch table.
void _HwxPeloIsUlbin(HWX_ADAPTER_STRUCTURE* Adapter);
// The Mirra variant: its device, or the revised device at revision 15 or 16
// outside its two other subsystems.
BOOLEAN _HwxPeloIsMirra(HWX_ADAPTER_STRUCTURE* Adapter);

// Gives the adapter its family state (private record, MAC type, register
// window, dispatch table, link settings, and by the init flags the EEPROM
// size, the flash, the rings). 1 for a NULL handle pointer or device record;
// 0xC86A2001 without an adapter record; 0xC86A2013 without memory for the
// private record; 0xC86A2002 for an unknown device or no register window;
// the failure of a ring or statistics allocation.
HWX_STATUS _HwxPeloInitializeAdapter(HWX_DEVICE_LOCATION Location, void* DeviceInfo,
                                     HWX_ADAPTER_HANDLE* Handle, UINT32 InitFlags);
// Takes away what initialisation gave and puts back an expansion-ROM BAR
// that flash detection enabled: always 0.
HWX_STATUS _HwxPeloReleaseAdapter(HWX_ADAPTER_HANDLE Handle);

// Writes the family's operations into the dispatch table; mode bit 0x4
// selects the port register accessors.
void _HwxPeloInitAdapterFunctions(HWX_ADAPTER_STRUCTURE* Adapter, UINT32 Mode);
// Fills the table again for the register-set and flash modes: 0, or
// 0xC86A2001 for an invalid handle.
HWX_STATUS _HwxPeloSetIoMode(HWX_ADAPTER_HANDLE Handle, HWX_IO_MODE RegisterSet,
                             HWX_IO_MODE Flash);

// Flash detection: the flash BAR's address, and on a mini-PCI combination
// card set up with the PCI command register the expansion ROM enabled over
// it; in LOM mode (EEPROM word 3 bit 11) a flash needs an expansion-ROM BAR.
// 0, or 0xC86A200D without a flash.
HWX_STATUS _HwxPeloDetectFlash(HWX_ADAPTER_STRUCTURE* Adapter, const HWX_DEVICE* Device,
                               HWX_DEVICE_LOCATION Location);
// Identifies the part and maps at most 64 KB of it: 0; 0xC86A200D without a
// flash address; 0xC86A8004 when the identification window cannot be mapped.
HWX_STATUS _HwxPeloMapAndIdFlash(HWX_ADAPTER_STRUCTURE* Adapter);
