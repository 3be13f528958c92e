// The 40G family's private record, the adapter's AdapterInterface, with
// the resets and statistics it holds, and the accessors every file of the
// family reaches it through.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxfunctions.h"
#include "module5/dalv_adminq_cmd.h"
#include "module5/dalv_type.h"
#include "module5/wulk_type.h"

struct DALV_TX_CONTROL_STRUCT;
struct DALV_RX_CONTROL_STRUCT;

// The resets of the family.
enum HWX_DALV_RESET_TYPE : UINT32 {
  HWX_DALV_RESET_TYPE_NON = 0,
  HWX_DALV_RESET_TYPE_POR = 1,
  HWX_DALV_RESET_TYPE_PERST = 2,
  HWX_DALV_RESET_TYPE_PCIR = 3,
  HWX_DALV_RESET_TYPE_OBKR = 4,  // the management firmware's
  HWX_DALV_RESET_TYPE_GLOBR = 5,
  HWX_DALV_RESET_TYPE_CORER = 6,
  HWX_DALV_RESET_TYPE_PFR = 7,
  HWX_DALV_RESET_TYPE_VFR = 8,
};

// The adapter's statistics: the port's counters, then its main VSI's.
struct DALV_HW_STATS {
  dalv_hw_port_stats Port;
  dalv_eth_stats Vsi;
};
static_assert(sizeof(DALV_HW_STATS) == 816);

// The family's private record, the adapter's AdapterInterface. The shared
// code's record comes first: both have the same address.
struct HWX_DALV_INTERFACE {
  dalv_hw Shared;
  wulk_sc_dev* PeShared;  // the RDMA control device, brought up by the RDMA test support
  UINT32 NumberOfTxQueues;
  UINT32 NumberOfRxQueues;
  UINT32 CurrentTxQueue;
  UINT32 CurrentRxQueue;
  UINT32 QueueBaseIndex;  // the PF's first queue, absolute
  dalv_driver_version DriverVersion;
  DALV_TX_CONTROL_STRUCT* TxControl;
  DALV_RX_CONTROL_STRUCT* RxControl;
  BOOLEAN IsDebugModeOn;  // firmware debug mode: registers, flash and PHY reached directly
  BOOLEAN IsDebugModeFlashSizeValid;
  BOOLEAN IsAqEnabled;  // the library's queue (normal or tools) is up
  BOOLEAN IsFwEnabled;  // the queue came up once; never cleared
  BOOLEAN IsVsiLbEnabled;
  BOOLEAN Is40GbCapable;
  // The MAC link control as MAC loopback found it, whose bits 29 and 8-10
  // turning the loopback off puts back.
  UINT32 SavedMacLinkControl;
  // A link reset is switching the loopback off: the link resets that the
  // switching off runs itself leave the loopback alone.
  BOOLEAN IsLoopbackBeingUndone;
  INT32 ToolsAqReferenceCounter;
  dalv_aqc_get_switch_config_resp* SwitchConfig;
  dalv_vsi_context VsiCtx;
  dalv_veb_context VebCtx;
  UINT32 MacSeid;
  UINT32 PfSeid;
  UINT32 VsiSeid;
  UINT32 MsixIndex;
  BOOLEAN IsVebEnabled;
  BOOLEAN VlanRangeEnabled;
  DALV_HW_STATS HwStats;      // as last computed: counter minus base
  DALV_HW_STATS HwStatsBase;  // the counters at the last clear
  HWX_DALV_RESET_TYPE NvmUpdateRequiredReset;
  // The bytes of the register BAR mapped (4 or 8 MB), for the unmapping.
  UINT32 RegisterWindowBytes;
  // The 25G PHY's fuses control as its EEPROM access found it, put back
  // when the access is released.
  UINT16 FhoFusesControl;
};

HWX_DALV_INTERFACE* _HwxDalvInterface(HWX_ADAPTER_HANDLE Handle);
dalv_hw* _HwxDalvHw(HWX_ADAPTER_HANDLE Handle);

UINT32 _HwxDalvGetPhysicalFunctionIndex(HWX_ADAPTER_HANDLE Handle);
UINT32 _HwxDalvGetQueueGlobalIndex(HWX_ADAPTER_HANDLE Handle, UINT32 Queue);

// 1 when the NVM is blank, else 0.
HWX_FLASH_MODE _HwxDalvGetFlashProgrammingMode(HWX_ADAPTER_HANDLE Handle);
// The offset of a port's copy of the per-port MAC registers: 0 when the NVM
// is blank or the firmware is in debug mode, else 4 x the port.
UINT32 _HwxDalvPortRegisterOffset(HWX_ADAPTER_HANDLE Handle);
