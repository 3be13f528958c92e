// Device IDs of the simulated 1G controllers that the tests open: the first
// ID of each generation's range, and the boards the tests name by their own.
#pragma once

#include "hwx/hwxtypes.h"

namespace taviids {

constexpr UINT16 kT101 = 0x1908;  // type 7
constexpr UINT16 kT102 = 0x1930;  // type 11
constexpr UINT16 kT103 = 0x1901;
constexpr UINT16 kT104 = 0x1902;
constexpr UINT16 kT105 = 0x1904;
constexpr UINT16 kT106 = 0x1910;
constexpr UINT16 kT108 = 0x1938;  // type 13
constexpr UINT16 kT111 = 0x1A00;  // type 20
constexpr UINT16 kT111Fibre = 0x1A03;
constexpr UINT16 kT111Serdes = 0x1A06;
constexpr UINT16 kT112 = 0x1A10;
constexpr UINT16 kT113 = 0x1A18;  // type 30
constexpr UINT16 kT114 = 0x1A1C;  // type 31
constexpr UINT16 kT115 = 0x1A1F;
constexpr UINT16 kT130 = 0x1A30;  // type 40
constexpr UINT16 kT121 = 0x1B00;  // type 60
constexpr UINT16 kT122 = 0x1B10;  // type 62
constexpr UINT16 kT123 = 0x1B20;  // type 64
constexpr UINT16 kT124 = 0x1B30;  // type 65
constexpr UINT16 kT125 = 0x1B40;  // type 67
constexpr UINT16 kT126 = 0x1B50;  // type 68
constexpr UINT16 kT126BlankFlash = 0x1B59;
constexpr UINT16 kT127 = 0x1B5C;  // type 69
constexpr UINT16 kJsh4 = 0x1C02;  // type 50
constexpr UINT16 kJsh5 = 0x1C10;
constexpr UINT16 kJsh6 = 0x1C20;  // type 52
constexpr UINT16 kVnq = 0x1C30;   // type 53
constexpr UINT16 kVnq7 = 0x1C38;  // type 54
constexpr UINT16 kVnqWkr = 0x1C40;  // type 55
constexpr UINT16 kVnqWks = 0x1C50;

}  // namespace taviids
