// The 10G family's map of the bypass controller on its bypass boards: the
// command word sent to it over the software-definable pins, the fields of
// its pages and the records of its event log.
#pragma once

#include "hwx/hwxtypes.h"

// Command word: bits 30-31 select the controller's page, bit 29 writes it;
// the EEPROM address goes in bits 8-15, and its byte comes back in bits 0-7.
constexpr UINT32 MERX_BYPASS_PAGE_M = 0xC0000000;
constexpr UINT32 MERX_BYPASS_PAGE_CTL0 = 0x00000000;
constexpr UINT32 MERX_BYPASS_PAGE_CTL1 = 0x40000000;
constexpr UINT32 MERX_BYPASS_PAGE_CTL2 = 0x80000000;
constexpr UINT32 MERX_BYPASS_WE = 0x20000000;
constexpr UINT32 MERX_BYPASS_CTL2_OFFSET = 0x0000FF00;
constexpr UINT32 MERX_BYPASS_CTL2_DATA = 0x000000FF;

// Page 0: the current mode, the controller's status (a valid reply has one
// of its bits set), a 2-bit action for each event, and the watchdog's enable
// bit and time-out code.
constexpr UINT32 MERX_BYPASS_CTL0_MODE = 0x00000003;
constexpr UINT32 MERX_BYPASS_CTL0_STATUS = 0x0000000C;
constexpr UINT32 MERX_BYPASS_CTL0_AUX_ON = 0x00000030;
constexpr UINT32 MERX_BYPASS_CTL0_MAIN_ON = 0x000000C0;
constexpr UINT32 MERX_BYPASS_CTL0_MAIN_OFF = 0x00000300;
constexpr UINT32 MERX_BYPASS_CTL0_AUX_OFF = 0x00000C00;
constexpr UINT32 MERX_BYPASS_CTL0_WDT_ACTION = 0x00003000;
constexpr UINT32 MERX_BYPASS_CTL0_WDT_ENABLE = 0x00004000;
constexpr UINT32 MERX_BYPASS_CTL0_WDT_TIMEOUT = 0x00070000;

// Page 1: its fields.
constexpr UINT32 MERX_BYPASS_CTL1_FIELDS = 0x03FFFFFF;

// Page 2: with the EEPROM write bit, writes the byte in MERX_BYPASS_CTL2_DATA
// to the controller's EEPROM at MERX_BYPASS_CTL2_OFFSET. Its address 1
// answers the event log's base address in the EEPROM and its newest
// position.
constexpr UINT32 MERX_BYPASS_CTL2_EEPROM_WRITE = 0x00010000;
constexpr UINT32 MERX_BYPASS_CTL2_LOG_INFO = 0x01;
constexpr UINT32 MERX_BYPASS_LOG_BASE = 0x000000FF;
constexpr UINT32 MERX_BYPASS_LOG_POSITION = 0x0FF00000;

// An event-log record's status word (its bytes 0-3, least significant
// first): the end of the log, a record present, and the top byte (byte 3).
constexpr UINT32 MERX_BYPASS_LOG_END = 0x08000000;
constexpr UINT32 MERX_BYPASS_LOG_PRESENT = 0x04000000;
constexpr UINT32 MERX_BYPASS_LOG_STATUS_TOP = 0xFF000000;
