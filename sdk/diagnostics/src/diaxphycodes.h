// Status codes of the PHY register tests, with the other codes' texts in the
// library's code table (diaxstrs.cpp).
#pragma once

#include "hwx/hwxtypes.h"

constexpr HWX_STATUS DIAX_PHY_REGISTER_TEST_FAILED = 0xC86B8011;
constexpr HWX_STATUS DIAX_PHY_NOT_DETECTED = 0xC86B8012;
constexpr HWX_STATUS DIAX_PHY_WRITE_FAILED = 0xC86B8013;
