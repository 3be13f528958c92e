// The 10G family's small adapter services around interrupts and power:
// interrupt masks and throttling, the wake-up filters and status, the
// physical function's side of the PF/VF mailbox, the number of virtual
// functions the port offers and the largest packet it can take.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxtypes.h"

// Enable 1 unmasks every cause. Otherwise, 1 us after each step: no cause
// clears automatically, every cause is masked, the causes are read (which
// clears them) and the vectors' pending bits are cleared. Always 0.
HWX_STATUS _HwxMerxSetInterrupts(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);
// Writes TimerValue into the vector's throttle interval (bits 12-15 are
// dropped); on a T314 FPGA part the value is tripled and held at 511. 0.
HWX_STATUS _HwxMerxStartInterruptThrottleTimer(HWX_ADAPTER_HANDLE Handle, UINT32 Vector,
                                               UINT32 TimerValue);

// The wake-up filters as given; the write's status.
HWX_STATUS _HwxMerxSetWakeUpFilters(HWX_ADAPTER_HANDLE Handle, HWX_WAKEUP_FILTERS Filters);
// Clears every wake-up status bit; the write's status.
HWX_STATUS _HwxMerxClearWakeUpStatus(HWX_ADAPTER_HANDLE Handle);
// The wake-up status into *WakeUpStatus: the read's status, 1 for NULL.
HWX_STATUS _HwxMerxGetWakeUpStatus(HWX_ADAPTER_HANDLE Handle, HWX_WAKEUP_STATUS* WakeUpStatus);

// Sends Msg->MsgSize dwords to virtual function Msg->VfNumber's mailbox: 0,
// or HWX_STATUS_TIMEOUT when the mailbox refuses the message.
HWX_STATUS _HwxMerxSendPhysicalFunctionMail(HWX_ADAPTER_HANDLE Handle, HWX_VIRTUAL_MAIL_MSG* Msg);
// Waits up to 5 s (1,000 checks 5 ms apart) for a message of virtual
// function Msg->VfNumber, takes its request bit and reads Msg->MsgSize
// dwords of it: 0, or HWX_STATUS_TIMEOUT when none comes or reading it fails.
HWX_STATUS _HwxMerxRcvPhysicalFunctionMail(HWX_ADAPTER_HANDLE Handle, HWX_VIRTUAL_MAIL_MSG* Msg);

// The number of virtual functions the port offers (the SR-IOV capability's
// total); 0 on T311.
UINT32 _HwxMerxGetNumOfSupportedVfs(HWX_ADAPTER_HANDLE Handle);
// The largest packet: 8,128 bytes on T311, 15,872 otherwise, never above the
// largest contiguous block the platform allocates; kept in MaxPacketSize.
UINT32 _HwxMerxCalculateMaxPacketSize(HWX_ADAPTER_HANDLE Handle);
