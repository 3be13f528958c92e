// The 40G adapter layer's admin queue: bring-up, shutdown, raw send and
// receive through the dispatch table, the tools queue's ownership, the
// route through the OS network driver, and the firmware's identification.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdeviceapi.h"
#include "module5/dalv_type.h"

// Runs one admin-queue command through the OS network driver that owns the
// device: the descriptor (its datalen set to the data length) and the data
// go as one command write, and the written-back descriptor, then descriptor
// and data, are read back over the caller's. length (may be NULL: no data)
// is the data length in and the written-back datalen out.
// HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED when firmware answered an error
// code; 1 for a data length without data.
HWX_STATUS _HwxDalvBaseDriverExecuteAqCommand(HWX_ADAPTER_HANDLE handle, dalv_aq_desc* desc,
                                              void* data, UINT16* length, BOOLEAN wait);

// Brings the library's queue up with QueueLength entries a ring; the tools
// queue is released again at once (its registers cleared) and taken by each
// later operation.
HWX_STATUS _HwxDalvInitializeAdminQ(HWX_ADAPTER_HANDLE Handle, UINT32 QueueLength);
HWX_STATUS _HwxDalvShutdownAdminQ(HWX_ADAPTER_HANDLE Handle);
// Sizes above 0xFFFF and descriptors other than 32 bytes: 1, nothing sent.
HWX_STATUS _HwxDalvSendAdminQCmd(HWX_ADAPTER_HANDLE Handle, UINT8* Descriptor,
                                 UINT32 DescriptorSize, UINT8* Buffer, UINT32 BufferSize,
                                 BOOLEAN Postpone);
// No event waiting: HWX_STATUS_NO_RECEIVE_PENDING and a zero descriptor.
HWX_STATUS _HwxDalvReceiveAdminQCmd(HWX_ADAPTER_HANDLE Handle, UINT8* Descriptor,
                                    UINT32 DescriptorSize, UINT8* Buffer, UINT32 BufferSize,
                                    UINT32* PendingCommands);
HWX_STATUS _HwxDalvClearSendAdminQ(HWX_ADAPTER_HANDLE Handle);
// Take and give back the tools queue around firmware work; nested takes
// count, and only the last give-back clears the queue's registers.
// HWX_STATUS_RESOURCE_UNAVAILABLE while another owner holds it.
HWX_STATUS _HwxDalvAquireToolsAq(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxDalvReleaseToolsAq(HWX_ADAPTER_HANDLE Handle);
// Runs operation (returning HWX_STATUS) with the tools queue taken; a
// refused take is returned and nothing runs.
template <typename Operation>
HWX_STATUS _HwxDalvWithToolsAq(HWX_ADAPTER_HANDLE Handle, Operation operation) {
  const HWX_STATUS taken = _HwxDalvAquireToolsAq(Handle);
  if (taken != HWX_STATUS_SUCCESS) return taken;
  const HWX_STATUS status = operation();
  _HwxDalvReleaseToolsAq(Handle);
  return status;
}
// Shutdown, the wait for a reset's end, bring-up.
HWX_STATUS _HwxDalvResetAdminQ(HWX_ADAPTER_HANDLE Handle);
// Always 0.
HWX_STATUS _HwxDalvGetFirmwareStatus(HWX_ADAPTER_HANDLE Handle, HWX_FIRMWARE_STATUS* Status);
// "FW:a.b API:c.d" and " DBG" in firmware debug mode, into 64 bytes.
HWX_STATUS _HwxDalvGetFirmwareVersion(HWX_ADAPTER_HANDLE Handle, CHAR* Buffer);
// The version word of the management firmware's module in a combined image.
HWX_STATUS _HwxDalvGetFirmwareVersionFromImage(HWX_ADAPTER_HANDLE Handle, UINT8* Image,
                                               UINT32 ImageSize, UINT32* Version);
