// The 1G family's register tests: the MAC register test of slot 22 in its two
// forms, and the PHY register test that both end with on copper ports.
#pragma once

#include <array>

#include "diax/diaxtypes.h"

// The runs of registers the walking-pattern test covers: the oldest MAC
// (MAC types 0-2), the later ones (3-49, 58, 59) and the chipset-integrated
// LAN (50-52, 55, 57).
extern const std::array<DIAX_REG_PATTERN_TEST_ENTRY, 25> Global_t103RegTestMatrix;
extern const std::array<DIAX_REG_PATTERN_TEST_ENTRY, 19> Global_t104RegTestMatrix;
extern const std::array<DIAX_REG_PATTERN_TEST_ENTRY, 17> Global_EzrinRegTestMatrix;

// Walking patterns over the generation's register runs (MAC types below 60):
// 0, or DIAX_REGISTER_TEST_FAILED with the failing run's first register in
// *failedRegister (0xFFFFFFFF when every run passed; written only when given),
// or the PHY register test's status on copper ports. A NULL stop flag runs
// the test to its end.
HWX_STATUS _DiaxTaviTestAdapterRegisters(DIAX_ADAPTER_NODE* node, UINT32* failedRegister,
                                         DIAX_STOP_FLAG* stopFlag);
// A device reset and a check of the values registers hold after it (MAC types
// 60 and above): the check's status, or the PHY register test's on copper
// ports once the check passed. failedRegister is not written.
HWX_STATUS _DiaxT121TestAdapterRegisters(DIAX_ADAPTER_NODE* node, UINT32* failedRegister,
                                         DIAX_STOP_FLAG* stopFlag);
// Resets the PHY and checks and exercises its advertisement register, up to
// three attempts: 0, DIAX_PHY_REGISTER_TEST_FAILED or DIAX_PHY_WRITE_FAILED.
HWX_STATUS _DiaxTaviTestPhyRegisters(DIAX_ADAPTER_NODE* node);
