// The 10G family's part of the IEEE test modes (its row, _IeeeMerxFamily, is
// declared in ieee.h): the family's set-up and stop, the system-on-chip ports'
// outside retimer, Vexlane PHY and Voldre platform, and the serial link's
// signal quality.
#pragma once

#include "ieee.h"

// The 10G family's set-up and stop; the outside retimer of the system-on-chip
// ports (its I2C address out, HWX_STATUS_NOT_IMPLEMENTED when none answers)
// and its set-up; the system-on-chip ports' Vexlane PHY (set-up and stop) and
// Voldre platform (set-up by the PCI function), which answer 0.
HWX_STATUS _IeeeMerxSetupTest(DIAX_ADAPTER_NODE* node, UINT32 testType,
                              IEEE_TEST_PARAMETERS* parameters);
HWX_STATUS _IeeeMerxDisableTestBits(DIAX_ADAPTER_NODE* node);
HWX_STATUS _IeeeGetInPhiPhyAddress(DIAX_ADAPTER_NODE* node, UINT8* address);
HWX_STATUS _IeeeInPhiSetupTest(DIAX_ADAPTER_NODE* node, UINT32 testType,
                               IEEE_TEST_PARAMETERS* parameters);
HWX_STATUS _IeeeHarrimVexlaneSetupTest(DIAX_ADAPTER_NODE* node, UINT32 testType);
HWX_STATUS _IeeeHarrimVexlaneDisableTestBits(DIAX_ADAPTER_NODE* node);
HWX_STATUS _IeeeHarrimVoldreSetupTest(DIAX_ADAPTER_NODE* node, UINT32 testType,
                                      IEEE_TEST_PARAMETERS* parameters);

// The serial link's signal-to-noise ratio in dB, written to *ratio only on
// success: HWX_STATUS_NO_LINK without an established serial link,
// HWX_STATUS_INVALID_MAC_REGISTER when the analog front end measures a zero
// error or b. Costs a 4 s measurement.
HWX_STATUS _IeeeHssGetSnr(DIAX_ADAPTER_NODE* node, double* ratio);
// The analog front end's 14-bit mean-square error, after a 4 s measurement.
// A failed register access does not stop it; a failed read counts as 0.
void _IeeeHssGetMse(DIAX_ADAPTER_NODE* node, UINT32* error);
