// The RDMA (iWARP) protocol engine support the diagnostics call directly:
// bringing the engine up on one VSI of a PF (the enable checks, the per-VSI
// enable and loopback bits, the control device, the control QP, the
// engine's host-memory cache with its PBLE pool, the control CQ, completion
// event queue 0 and the asynchronous event queue) and taking it down again.
// None of these functions is a dispatch slot. Every memory block the
// engine reads is written through the kernel-memory copies, so the engine
// needs the kernel support driver.
#pragma once

#include "hwx/hwxadapter.h"
#include "module5/wulk_type.h"

// The RDMA control device of the adapter (the family's PeShared record).
wulk_sc_dev* _HwxDalvPeDevice(HWX_ADAPTER_HANDLE Handle);
// Prints a failure of one RDMA control-code call with its own code ("<Call>
// returned error 0x<code> \n" at mask 0x2000000); TRUE when it succeeded.
BOOLEAN _HwxDalvPeCallSucceeded(wulk_status_code Status, const CHAR* Call);

// The whole engine: a NULL handle answers HWX_STATUS_INVALID_ADAPTER_HANDLE,
// a VSI of 384 or more 1. A failing step answers its status after its
// message; the host-memory cache is released, the objects made before it
// stay until _HwxDalvReleaseProtocolEngine.
HWX_STATUS _HwxDalvInitializeProtocolEngine(HWX_ADAPTER_HANDLE Handle, UINT16 VsiNumber,
                                            BOOLEAN IsPf);
// Destroys the event queues, the control CQ, the host-memory cache, the
// control QP and the FPM buffers, each when present; stops at a queue that
// cannot be destroyed with its status. The VSI bits stay as written.
HWX_STATUS _HwxDalvReleaseProtocolEngine(HWX_ADAPTER_HANDLE Handle);

// Bit 0 of the PF's protocol-engine control when IsPf is 1; FALSE for any
// other IsPf.
BOOLEAN _HwxDalvIsProtocolEngineEnabled(HWX_ADAPTER_HANDLE Handle, BOOLEAN IsPf);
// Read-modify-write of the VSI's control: bit 1 from IwarpEnable, bits 2, 3
// and 5 from UdaEnable (set when 1, else cleared). 1 for a VSI of 384 or
// more, the register untouched.
HWX_STATUS _HwxDalvEnableProtocolEngineForVsi(HWX_ADAPTER_HANDLE Handle, UINT16 VsiNumber,
                                              BOOLEAN IwarpEnable, BOOLEAN UdaEnable);
// Read-modify-write of the VSI's source-switch control: bit 20 from
// LoopbackEnable. LocalLoopbackEnable is not used.
HWX_STATUS _HwxDalvEnableVsiLoopback(HWX_ADAPTER_HANDLE Handle, UINT16 VsiNumber,
                                     BOOLEAN LoopbackEnable, BOOLEAN LocalLoopbackEnable);

// The control device with its FPM query and commit buffers.
HWX_STATUS _HwxDalvInitializeProtocolEngineSharedCodeDevice(HWX_ADAPTER_HANDLE Handle,
                                                           BOOLEAN IsPf);
// Frees the FPM buffers; always 0.
HWX_STATUS _HwxDalvFreeProtocolEngineSharedCodeDevice(HWX_ADAPTER_HANDLE Handle);

// Each queue's destroy answers HWX_STATUS_QUEUE_ENABLE_FAILED when it does
// not exist and HWX_STATUS_QUEUE_DISABLE_FAILED when the control code
// refuses, the queue and its memory then kept.
HWX_STATUS _HwxDalvInitializePeControlQueuePair(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxDalvDestroyPeControlQueuePair(HWX_ADAPTER_HANDLE Handle);

// The engine's host-memory cache sized for 128 QPs, every object kind with
// a count created, its static pages, the PBLE pool and one PBLE chunk taken
// from it. Any failure frees the cache before the answer.
HWX_STATUS _HwxDalvAllocateHmcForProtocolEngine(HWX_ADAPTER_HANDLE Handle);
// 1 without a cache; object deletions that fail are only printed.
HWX_STATUS _HwxDalvFreeHmcForProtocolEngine(HWX_ADAPTER_HANDLE Handle);

HWX_STATUS _HwxDalvInitializePeControlCompletionQueue(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxDalvDestroyPeControlCompletionQueuePair(HWX_ADAPTER_HANDLE Handle);
// Completion event queue 0 of 1 to 0x1FFFF elements (else 1, nothing
// changed).
HWX_STATUS _HwxDalvInitializePeControlCompletionEventQueue(HWX_ADAPTER_HANDLE Handle,
                                                          UINT32 CceqElements);
HWX_STATUS _HwxDalvDestroyPeControlCompletionEventQueue(HWX_ADAPTER_HANDLE Handle);
// The asynchronous event queue of 1 to 0x7FFFF elements (else 1, nothing
// changed).
HWX_STATUS _HwxDalvInitializePeAsynchronousEventQueue(HWX_ADAPTER_HANDLE Handle,
                                                     UINT32 AeqElements);
HWX_STATUS _HwxDalvDestroyPeAsynchronousEventQueue(HWX_ADAPTER_HANDLE Handle);
