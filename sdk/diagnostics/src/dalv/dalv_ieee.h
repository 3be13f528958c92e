// The 40G family's part of the IEEE test modes (its row, _IeeeDalvFamily, and
// the PHY management switch are declared in ieee.h): the family's set-up and
// stop, the forcing of a port's link mode, and the Woro register block the
// serial-link patterns are made in.
#pragma once

#include "ieee.h"

// The 40G set-up of a test type (the family's stop first) and the stop. The
// answer is that of the last PHY write (0 for the serial-link patterns);
// types 1-9 answer DIAX_TEST_MODE_NOT_SUPPORTED.
HWX_STATUS _IeeeDalvSetupTest(DIAX_ADAPTER_NODE* node, UINT32 testType,
                              IEEE_TEST_PARAMETERS* parameters);
HWX_STATUS _IeeeDalvDisableTestBits(DIAX_ADAPTER_NODE* node);

// Forces the port's MAC and its eight serial lanes into a link mode, with the
// firmware's PHY management taken away first. "Unknown" (0) forces nothing
// and answers 0; a mode without a recipe answers HWX_STATUS_NOT_IMPLEMENTED
// and changes nothing. Otherwise the answer is that of the MAC register
// write (or of its read, when that fails and nothing is written).
HWX_STATUS _IeeeDalvForceLinkMode(HWX_ADAPTER_HANDLE handle, HWX_LINK_MODE mode, UINT32 port);

// A field (bits high..low) of a Woro word, reached through the address and
// data registers over the firmware's admin queue. A read whose address
// register no longer holds the address afterwards is made again, up to ten
// reads in all; when none held, HWX_STATUS_IO_FAILURE (or the last failed
// access's status) and *value is left alone. A write of a field narrower
// than the word reads the word first and writes nothing when that fails; the
// value is cut to the field. A field outside the word (low above 31 or high
// below low) answers HWX_STATUS_INVALID_PARAMETER.
HWX_STATUS _IeeeDalvReadWoro(HWX_ADAPTER_HANDLE handle, UINT32 address, UINT32 high, UINT32 low,
                             UINT32* value);
HWX_STATUS _IeeeDalvWriteWoro(HWX_ADAPTER_HANDLE handle, UINT32 address, UINT32 high, UINT32 low,
                              UINT32 value);
