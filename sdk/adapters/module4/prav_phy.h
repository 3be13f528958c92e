// The module-4 family's PHY access: identification from the EEPROM's SW
// section, clause-22 and clause-45 frames through the MDIO register, the
// PHY firmware's start and reset scripts by kind, and the heartbeat.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxtypes.h"
#include "module4/prav_type.h"

// What a PHY kind implies.
enum class PravPhyStart : UINT8 { kNone, kMacBits, kOneGigabit };
enum class PravPhyReset : UINT8 { kNone, kOneGigabit, kTenGigabitFirmware, kKr };
struct PravPhyKind {
  BOOLEAN Clause22;
  BOOLEAN LoopbackSupported;
  HWX_MEDIA_TYPE Media;
  HWX_SPEED_DUPLEX Capability;
  PravPhyStart Start;
  PravPhyReset Reset;
};
// The row of a kind (0-10).
const PravPhyKind& _HwxPravPhyKind(prav_eep_phy_type Type);

HWX_STATUS _HwxPravReadPhyRegister16(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register,
                                     UINT16* Value);
HWX_STATUS _HwxPravWritePhyRegister16(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register,
                                      UINT16 Value);
HWX_STATUS _HwxPravReadPhyRegister16Ex(HWX_ADAPTER_HANDLE Handle, UINT32 Page,
                                       HWX_REGISTER Register, UINT16* Value);
HWX_STATUS _HwxPravWritePhyRegister16Ex(HWX_ADAPTER_HANDLE Handle, UINT32 Page,
                                        HWX_REGISTER Register, UINT16 Value);
HWX_STATUS _HwxPravReadPhyRegisterClause22(HWX_ADAPTER_HANDLE Handle, UINT32 Register,
                                           UINT16* Value);
HWX_STATUS _HwxPravWritePhyRegisterClause22(HWX_ADAPTER_HANDLE Handle, UINT32 Register,
                                            UINT16 Value);
HWX_STATUS _HwxPravReadPhyRegisterClause45(HWX_ADAPTER_HANDLE Handle, UINT32 Page,
                                           UINT32 Register, UINT16* Value);
HWX_STATUS _HwxPravWritePhyRegisterClause45(HWX_ADAPTER_HANDLE Handle, UINT32 Page,
                                            UINT32 Register, UINT16 Value);
HWX_STATUS _HwxPravCheckPhyInterruptStatus(HWX_ADAPTER_HANDLE Handle);

HWX_STATUS _HwxPravIdentifyPhy(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxPravGetPhyId(HWX_ADAPTER_HANDLE Handle, UINT32* PhyId);
UINT32 _HwxPravGetPhyAddress(HWX_ADAPTER_HANDLE Handle);

HWX_STATUS _HwxPravInitializePhy(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxPravResetPhy(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxPravInit10gbPhyFw(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxPravInit1gbPhyFw(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxPravReset1gbPhy(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxPravSet1gbPhyLoopback(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);
BOOLEAN _HwxPravCheckPhyFwHeartbeat(HWX_ADAPTER_HANDLE Handle);

// The port-relative page of an MDIO device: port × 32 + device.
UINT32 _HwxPravPortPage(HWX_ADAPTER_HANDLE Handle, UINT32 Device);
