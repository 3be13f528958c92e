// The 40G family's self-tests that no slot of its function table reaches:
// the admin-queue loopback, the NVM autoload check after a global reset,
// the lock-step test in batches of eight frames, the frame test between two
// virtual functions, and the mailbox test between the physical function
// and a virtual function that the IOV slot runs.
#pragma once

#include "diax/diaxtypes.h"
#include "hwx/hwx.h"

// Two phases of firmware-echoed peer messages (2, then 4 commands) on a
// two-entry admin queue, the adapter reset afterwards on every path;
// HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED at the first failure.
HWX_STATUS _DiaxDalvTestAdminQueue(DIAX_ADAPTER_NODE* node);

// A global reset, then the check of the global reset's autoload structure.
HWX_STATUS _DiaxDalvTestResetAndCheckNvmAutoLoad(DIAX_ADAPTER_NODE* node);
// The structure of the reset type (5 global: word 0x3B, 6 core: word 0x3C)
// against the registers; 1 for any other type.
HWX_STATUS _DiaxDalvVerifyNvmAutoLoad(HWX_ADAPTER_HANDLE handle, UINT32 resetType);
// The structure whose first word the module pointer word holds: fewer than
// 25 registers that differ from the NVM pass; at 25 the autoload failure.
HWX_STATUS _DiaxDalvVerifyNvmAutoLoadModule(HWX_ADAPTER_HANDLE handle, UINT16 modulePointer);

// Lock-step in batches of eight: eight frames out on the transmit queue,
// the eight back on the same queue number and compared, then the next
// batch; each frame is sent and compared with its own length and each
// accepted frame counts in PacketsReceived. The arguments and results of
// the generic lock-step test.
HWX_STATUS _DiaxDalvTestTransmitAndReceiveLockStep(DIAX_ADAPTER_NODE* node,
                                                   DIAX_TXRX_PARAMETERS* parameters,
                                                   UINT8* destination, UINT16 userDataLength,
                                                   void* userData, DIAX_STOP_FLAG* stopFlag);

// Eight frames from virtual adapter 1's transmit queue to virtual adapter
// 2's receive queue through the physical function in MAC loopback (left
// set); both virtual adapters released. The second argument is not used.
HWX_STATUS _DiaxDalvTestVfToVfCommunication(DIAX_ADAPTER_NODE* node, void* unused);
// Not implemented on this family.
HWX_STATUS _DiaxDalvTestVfToPfCommunication(DIAX_ADAPTER_NODE* node, void* unused);

// A 10-byte message from virtual adapter 0 to the physical function and
// back; the IOV failure at the first step that fails.
HWX_STATUS _DiaxDalvTestIovMailbox(DIAX_ADAPTER_NODE* node);
