// The 1G family's interrupt tests (slots 23 and 86) and the interrupt
// propagation test.
#pragma once

#include "diax/diaxtypes.h"

// Slot 23: every interrupt cause of the MAC type raised through ICS and read
// back from ICR, then message delivery where the function has MSI. 0,
// DIAX_INTERRUPT_TEST_FAILED, or the MSI test's status. The adapter ends
// stopped with its node's MSI and MSI-X resources freed, except on the vnq
// and vnq7, which answer after the cause test with the adapter running.
HWX_STATUS _DiaxTaviTestAdapterInterrupt(DIAX_ADAPTER_NODE* node);
// TRUE when every cause of the MAC type's map latched in ICR when set
// through ICS; the mask is cleared around each cause.
BOOLEAN _DiaxTaviTestInterruptOnAdapter(DIAX_ADAPTER_NODE* node);
// The ICR causes the MAC type has: map[i] 1 for each bit i to test.
void _DiaxTaviDetermineInterruptBits(HWX_MAC_TYPE type, BOOLEAN map[32]);
// Masks every cause, waits 10 ms and reads ICR to clear what is pending.
void _DiaxTaviClearInterruptMask(HWX_ADAPTER_HANDLE handle);

// Slot 86: the MSI-X test of the MAC generation on a reset adapter with
// fresh vector records (0 without any); the records are freed and the
// adapter stopped afterwards.
HWX_STATUS _DiaxTaviTestAdapterMsiXInterrupts(DIAX_ADAPTER_NODE* node);
// The MSI-X test of the MAC generation: the T114's, the T121's, or from the
// T122 on the newest; HWX_STATUS_FEATURE_NOT_SUPPORTED for the others.
HWX_STATUS _DiaxTaviTestMsiXInterrupts(DIAX_ADAPTER_NODE* node);
HWX_STATUS _DiaxT114TestMsiXInterrupts(DIAX_ADAPTER_NODE* node);
HWX_STATUS _DiaxT121TestMsiXInterrupts(DIAX_ADAPTER_NODE* node);
HWX_STATUS _DiaxT122TestMsiXInterrupts(DIAX_ADAPTER_NODE* node);
// With setup saves the node's vectors' table entries into saved (four
// dwords each) and points the vectors at their test words; without setup
// writes the saved entries back.
void _DiaxTaviSetupAndRestoreMsix(DIAX_ADAPTER_NODE* node, UINT32* saved, BOOLEAN setup);

// TRUE when a cause raised on the adapter reached the system, as the kernel
// support driver's interrupt services tell; FALSE without them.
BOOLEAN _DiaxTaviTestInterruptPropagation(DIAX_ADAPTER_NODE* node);
