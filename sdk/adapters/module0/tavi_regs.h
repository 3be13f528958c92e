// The MAC registers, bits and fields the adapter layer reaches itself,
// beyond the shared code's map (gorv_regs.h): its offload units, timesync,
// power, LEDs, firmware, flash, packet buffers and VF windows, by unit.
#pragma once

#include "hwx/hwxtypes.h"
#include "module0/gorv_jsh4lan_regs.h"
#include "module0/gorv_regs.h"

// Receive and transmit control, the VLAN table, the pools, the packet
// buffers' sizes and the receive addresses the offload switches reach.
constexpr UINT32 TAVI_RX_CHECKSUM = 0x05000;
constexpr UINT32 TAVI_MRQC = 0x05818;
constexpr UINT32 TAVI_RX_PACKET_BUFFER_SIZE = 0x02404;
constexpr UINT32 TAVI_RCTL_UNICAST_PROMISCUOUS = 1u << 3;
constexpr UINT32 TAVI_RCTL_VLAN_FILTER = 1u << 18;
constexpr UINT32 TAVI_RCTL_CANONICAL_CHECK = 1u << 19;
constexpr UINT32 TAVI_TCTL_SEGMENTATION = 1u << 3;
constexpr UINT32 TAVI_RX_CSUM_IPV4 = 1u << 8;
constexpr UINT32 TAVI_RX_CSUM_TCP_UDP = 1u << 9;
constexpr UINT32 TAVI_RX_CSUM_IPV6 = 1u << 10;
constexpr UINT32 TAVI_RX_CSUM_SCTP = 1u << 11;
constexpr UINT32 TAVI_CTRL_EXT_DCE = 1u << 29;
constexpr UINT32 TAVI_MRQC_DCE = 1u << 0;

// Registers beyond the queue blocks that ring set-up reaches, and the
// control bits it sets.
constexpr UINT32 TAVI_RFCTL_EXTENDED = 1u << 15;
constexpr UINT32 TAVI_MRQC_ENABLE_MASK = 0x3;
constexpr UINT32 TAVI_MULTICAST_CONTROL = 0x05800;
constexpr UINT32 TAVI_RAH_STRIDE = 8;
constexpr UINT32 TAVI_T103_TX_HEAD = 0x00430;
constexpr UINT32 TAVI_T103_TX_TAIL = 0x00438;
constexpr UINT32 TAVI_T103_ZEROED_REGISTERS[] = {0x02900, 0x02904, 0x02908, 0x02910, 0x02918};
constexpr UINT32 TAVI_VMOLR(UINT32 queue) { return 0x05AD0 + 4 * queue; }
constexpr UINT32 TAVI_VMOLR_DEFAULTS = 0x59010000;  // the bits a pool's receive set-up sets
constexpr UINT32 TAVI_TARC(UINT32 queue) { return GORV_TARC0 + 0x100 * queue; }
constexpr UINT32 TAVI_TARC_ENABLE = 1u << 10;
constexpr UINT32 TAVI_TARC_T111_BITS = 0x3;
constexpr UINT32 TAVI_TARC_T111_VALUE = 0x1;
constexpr UINT32 TAVI_UNIT_ENABLE = 1u << 1;
constexpr UINT32 TAVI_HEAD_WRITE_BACK_ENABLE = 1u << 0;
constexpr UINT32 TAVI_RCTL_SIZE_EXTENSION = 1u << 25;
constexpr UINT32 TAVI_RCTL_SIZE_BITS = 0x3u << 16;
constexpr UINT32 TAVI_RCTL_DESCRIPTOR_BITS = 0x3u << 10;
constexpr UINT32 TAVI_RCTL_UNIT_BITS = 0x801E;
constexpr UINT32 TAVI_RCTL_PROMISCUOUS_BITS = 1u << 3 | 1u << 4 | 1u << 15;
constexpr UINT32 TAVI_SRRCTL_CLEARED = 0x3Fu << 8 | 0x3u << 25;
constexpr UINT32 TAVI_SRRCTL_TYPE_SHIFT = 25;
constexpr UINT32 TAVI_SRRCTL_DROP_ENABLE = 1u << 31;
constexpr UINT32 TAVI_ADJUSTED_REGISTER = 0x02814;
constexpr UINT32 TAVI_ADJUSTED_BIT = 1u << 12;

// Statistics counters the ring counts read.
constexpr UINT32 TAVI_CRC_ERRORS = 0x04000;
constexpr UINT32 TAVI_ALIGNMENT_ERRORS = 0x04004;
constexpr UINT32 TAVI_PACKETS_RECEIVED = 0x040D0;
constexpr UINT32 TAVI_PACKETS_TRANSMITTED = 0x040D4;

// The receive addresses from entry 16 on.
constexpr UINT32 TAVI_HIGH_RAR_BASE = 0x05460;
constexpr UINT32 TAVI_RAR_STRIDE = 8;

// The parent's registers the VF enable programs.
constexpr UINT32 TAVI_MULTIPLE_QUEUES_KEPT = 0x7;
constexpr UINT32 TAVI_MULTIPLE_QUEUES_POOLS = 0x3;
constexpr UINT32 TAVI_FIRST_POOL_BIT = 18;
constexpr UINT32 TAVI_GCR_VF_ENABLE = 0x1;
constexpr UINT32 TAVI_CTRL_EXT_VF_ENABLE = 1u << 14;

// CM tag and the EtherType filters.
constexpr UINT32 TAVI_CM_TAG_CONTROL = 0x035A4;
constexpr UINT32 TAVI_CM_TAG_ETHER_TYPE = 0x0B200;
constexpr UINT32 TAVI_CM_TAG_MODES = 0x3;
constexpr UINT32 TAVI_CM_TAG_CONTROL_BIT31 = 1u << 31;
constexpr UINT32 TAVI_CM_TAG_ETHER_TYPE_WORD = 0x88860000;
constexpr UINT32 TAVI_CTRL_EXT_CM_TAG = 1u << 29;
constexpr UINT32 TAVI_ETHER_TYPE_FILTER = 0x05CB0;
constexpr UINT32 TAVI_CM_TAG_ETHER_TYPE_ENABLED = 0x88860001;

// RSS: the redirection table, the key, and MRQC and RXCSUM bits.
constexpr UINT32 TAVI_REDIRECTION_TABLE = 0x05C00;
constexpr UINT32 TAVI_RSS_KEY = 0x05C80;
constexpr UINT32 TAVI_MRQC_RSS = 0x330002;
constexpr UINT32 TAVI_RX_CSUM_PACKET_CHECKSUM = 1u << 13;

// 5-tuple filters.
constexpr UINT32 TAVI_TUPLE_CONTROL = 0x059E0;
constexpr UINT32 TAVI_TUPLE_PORT = 0x05A80;
constexpr UINT32 TAVI_TUPLE_FLAGS = 0x05AA0;
constexpr UINT32 TAVI_TUPLE_MASK_BIT = 1u << 28;
constexpr UINT32 TAVI_TUPLE_QUEUE_ENABLE = 1u << 8;
constexpr unsigned TAVI_TUPLE_QUEUE_SHIFT = 16;
constexpr UINT32 TAVI_TUPLE_PORT_KEPT = 0x0FFC0000;
constexpr UINT32 TAVI_TUPLE_PORT_MASK_BIT = 1u << 17;
constexpr unsigned TAVI_TUPLE_PRIORITY_SHIFT = 29;
constexpr UINT32 TAVI_TUPLE_FLAG_BITS = 0x81FFF;
constexpr UINT32 TAVI_TUPLE_PORT_DISABLED_KEPT = 0x0FFE0000;
constexpr UINT32 TAVI_TUPLE_FLAGS_DISABLED_KEPT = 0xFFF80000;

// IPsec: the receive and transmit SA tables and their bits.
constexpr UINT32 TAVI_IP_SEC_RX_INDEX = 0x0B400;
constexpr UINT32 TAVI_IP_SEC_RX_SALT = 0x0B404;
constexpr UINT32 TAVI_IP_SEC_RX_CONTROL = 0x0B408;
constexpr UINT32 TAVI_IP_SEC_RX_SPI = 0x0B40C;
constexpr UINT32 TAVI_IP_SEC_RX_KEY = 0x0B410;
constexpr UINT32 TAVI_IP_SEC_RX_ADDRESS = 0x0B420;
constexpr UINT32 TAVI_IP_SEC_ENABLE = 0x0B430;
constexpr UINT32 TAVI_IP_SEC_TX_INDEX = 0x0B450;
constexpr UINT32 TAVI_IP_SEC_TX_SALT = 0x0B454;
constexpr UINT32 TAVI_IP_SEC_TX_KEY = 0x0B460;
constexpr UINT32 TAVI_IP_SEC_TX_ON = 1u << 0;
constexpr UINT32 TAVI_IP_SEC_RX_ON = 1u << 1;
constexpr UINT32 TAVI_IP_SEC_DELETE_ALL = 1u << 2;
constexpr UINT32 TAVI_RX_READ_COMMAND = 1u << 31;
constexpr UINT32 TAVI_RX_BUSY = 1u << 31;
constexpr UINT32 TAVI_RX_VALID = 1u << 30;
constexpr UINT32 TAVI_RX_IPV6 = 1u << 4;
constexpr UINT32 TAVI_RX_PROTOCOL = 1u << 2;
constexpr UINT32 TAVI_RX_ESP = 1u << 3;
constexpr unsigned TAVI_USED_SHIFT = 8;
constexpr UINT32 TAVI_USED_FIELD = 0x1FF;
constexpr UINT32 TAVI_INDEX_FIELD = 0xFF;

// Wiresafe: transmit and receive SC and SA registers and their bits.
constexpr UINT32 TAVI_WS_TX_CONTROL = 0x0B004;
constexpr UINT32 TAVI_WS_TX_SCI_LOW = 0x0B008;
constexpr UINT32 TAVI_WS_TX_SCI_HIGH = 0x0B00C;
constexpr UINT32 TAVI_WS_TX_SA = 0x0B010;
constexpr UINT32 TAVI_WS_TX_PN0 = 0x0B018;
constexpr UINT32 TAVI_WS_TX_PN1 = 0x0B01C;
constexpr UINT32 TAVI_WS_TX_KEY = 0x0B020;
constexpr UINT32 TAVI_WS_RX_CONTROL = 0x0B304;
constexpr UINT32 TAVI_WS_RX_SA = 0x0B310;
constexpr UINT32 TAVI_WS_RX_SA_PN = 0x0B314;
constexpr UINT32 TAVI_WS_RX_SA_ACTIVATION = 0x0B330;
constexpr UINT32 TAVI_WS_RX_KEY = 0x0B350;
constexpr UINT32 TAVI_WS_RX_SCI_LOW = 0x0B3D0;
constexpr UINT32 TAVI_WS_RX_SCI_HIGH = 0x0B3E0;
constexpr UINT32 TAVI_WS_TX_MODES = 0x3;
constexpr UINT32 TAVI_WS_RX_MODES = 0xC;
constexpr unsigned TAVI_WS_RX_MODE_SHIFT = 2;
constexpr UINT32 TAVI_WS_INCLUDE_SCI = 1u << 5;
constexpr UINT32 TAVI_WS_JSH6_TX_BIT = 1u << 7;
constexpr UINT32 TAVI_WS_THRESHOLD_FIELD = 0xFFFFFF00;
constexpr UINT32 TAVI_WS_TX_SA_VALID = 1u << 3;
constexpr UINT32 TAVI_WS_TX_SA_SELECT1 = 1u << 4;
constexpr UINT32 TAVI_WS_RX_CONTROL_ON = 0x30;
constexpr UINT32 TAVI_WS_POST_HEADER = 1u << 6;
constexpr UINT32 TAVI_WS_REPLAY_PROTECT = 1u << 7;
constexpr UINT32 TAVI_WS_RX_SA_SELECT = 0x4;
constexpr UINT32 TAVI_WS_RX_SA_ACTIVATE = 0x1000000;
// CTRL_EXT bit 12: cleared for Wiresafe on one FPGA model; the chipset
// family's jumbo frames set it.
constexpr UINT32 TAVI_CTRL_EXT_BIT12 = 1u << 12;

// Timesync: the system time, its adjustment, the stamps and the target
// time, and their bits.
constexpr UINT32 TAVI_PIN_CONFIGURATION = 0x0003C;
constexpr UINT32 TAVI_RX_TIMESYNC_CONFIGURATION = 0x05F50;
constexpr UINT32 TAVI_SYSTEM_TIME_LOW = 0x0B600;
constexpr UINT32 TAVI_SYSTEM_TIME_HIGH = 0x0B604;
constexpr UINT32 TAVI_INCREMENT = 0x0B608;
constexpr UINT32 TAVI_ADJUST_LOW = 0x0B60C;
constexpr UINT32 TAVI_ADJUST_HIGH = 0x0B610;
constexpr UINT32 TAVI_TX_CONTROL = 0x0B614;
constexpr UINT32 TAVI_TX_STAMP_LOW = 0x0B618;
constexpr UINT32 TAVI_TX_STAMP_HIGH = 0x0B61C;
constexpr UINT32 TAVI_RX_CONTROL = 0x0B620;
constexpr UINT32 TAVI_RX_STAMP_LOW = 0x0B624;
constexpr UINT32 TAVI_RX_STAMP_HIGH = 0x0B628;
constexpr UINT32 TAVI_RX_ATTRIBUTES_HIGH = 0x0B630;
constexpr UINT32 TAVI_RX_MESSAGE_TYPES = 0x0B634;
constexpr UINT32 TAVI_AUXILIARY_CONTROL = 0x0B640;
constexpr UINT32 TAVI_TARGET_LOW = 0x0B644;
constexpr UINT32 TAVI_TARGET_HIGH = 0x0B648;
constexpr UINT32 TAVI_SYSTEM_TIME_RESIDUE = 0x0B6F8;
constexpr UINT32 TAVI_STAMP_LATCHED = 1u << 0;
constexpr UINT32 TAVI_STAMP_ENABLED = 1u << 4;
constexpr UINT32 TAVI_AUX_ARM_TARGET0 = 1u << 0;
constexpr UINT32 TAVI_AUX_HOLD_TIME = 1u << 31;
constexpr UINT32 TAVI_CTRL_PIN_LEVEL = 1u << 18;
constexpr UINT32 TAVI_PIN_CLOCK_OUTPUT = 0x100;
constexpr UINT32 TAVI_ADJUST_NEGATIVE = 1u << 31;
constexpr UINT32 TAVI_SINGLE_STEP_FIELD = 0x3FFFFFFF;
constexpr UINT32 TAVI_INCREMENT_PERIOD1 = 0x01000000;
constexpr UINT32 TAVI_INCREMENT_FIELD = 0x00FFFFFF;
constexpr UINT32 TAVI_SIGN_MAGNITUDE_FIELD = 0x7FFFFFFF;
constexpr UINT32 TAVI_RX_TIMESYNC_MASTER = 0x100;

// EEE, wake-up filters and ULT data; the PHY's EEE status (MMD 7,
// register 60).
constexpr UINT32 TAVI_WAKE_UP_FILTER_CONTROL = 0x05808;
constexpr UINT32 TAVI_WAKE_UP_STATUS = 0x05810;
constexpr UINT32 TAVI_ULT_LOW = 0x05B7C;
constexpr UINT32 TAVI_ULT_HIGH = 0x05B80;
constexpr UINT16 TAVI_EEE_STATUS_LPI = 0x6;  // bits 1 and 2

// The thermal sensor's status bits (THSTAT).
constexpr UINT32 TAVI_POWER_DOWN = 1u << 0;
constexpr UINT32 TAVI_THROTTLE = 1u << 1;
// The caution bits the high, middle and low thresholds arm.
constexpr UINT32 TAVI_CAUTION_HIGH = 1u << 13;
constexpr UINT32 TAVI_CAUTION_MID = 1u << 21;
constexpr UINT32 TAVI_CAUTION_LOW = 1u << 29;
constexpr UINT32 TAVI_CAUTIONS = TAVI_CAUTION_HIGH | TAVI_CAUTION_MID | TAVI_CAUTION_LOW;
constexpr UINT32 TAVI_THRESHOLD_ARMED = 1u << 24;

// The PHY's page 1 register and bit that show fibre in PHY modes 2 and 3.
constexpr UINT32 TAVI_PHY_PAGE1_REG5 = GORV_PHY_REG(1, 5);
constexpr UINT16 TAVI_PHY_PAGE1_REG5_FIBER = 1u << 15;
constexpr UINT32 TAVI_PHY_PAGE1_REG17 = GORV_PHY_REG(1, 17);
constexpr UINT16 TAVI_PHY_PAGE1_REG17_FIBER = 1u << 10;

// LEDs: the LED multiplexer and the PHY's LED page.
constexpr UINT32 TAVI_LED_MULTIPLEXER = 0x08130;
constexpr UINT32 TAVI_PHY_LED_PAGE = 3;
constexpr UINT32 TAVI_PHY_LED_REGISTERS[] = {16, 18};

// A VF's counters, its parent's enables and configuration window.
constexpr UINT32 TAVI_GOOD_PACKETS_RECEIVED = 0x0F10;
constexpr UINT32 TAVI_GOOD_PACKETS_TRANSMITTED = 0x0F14;
constexpr UINT32 TAVI_GOOD_OCTETS_RECEIVED = 0x0F18;
constexpr UINT32 TAVI_GOOD_OCTETS_TRANSMITTED = 0x0F34;
constexpr UINT32 TAVI_MULTICAST_PACKETS_RECEIVED = 0x0F3C;
constexpr UINT32 TAVI_VF_RECEIVE_ENABLE = 0x0C8C;
constexpr UINT32 TAVI_VF_TRANSMIT_ENABLE = 0x0C90;
constexpr UINT32 TAVI_TRANSMIT_ENABLE = 1u << 1;
constexpr UINT32 TAVI_RECEIVE_ENABLES = 0x801A;
constexpr UINT32 TAVI_VF_CONFIG_ADDRESS = 0x5B88;
constexpr UINT32 TAVI_VF_CONFIG_DATA = 0x5B8C;
constexpr UINT32 TAVI_VF_CONFIG_ACCESS = 0x80000000;
constexpr UINT32 TAVI_VF_CONFIG_INDEX_SHIFT = 16;

// The driver-loaded bits of MANC (MAC types 11-13) and SWSM (30, 31).
constexpr UINT32 TAVI_MANC_DRIVER_LOADED = 1u << 27;
constexpr UINT32 TAVI_SWSM_DRIVER_LOADED = 1u << 3;

// The firmware's patch: SWSM's patch bit, the HICR command that runs it
// and FWSM's busy bit.
constexpr UINT32 TAVI_FIRMWARE_CONTROL_PATCH = 1u << 2;
constexpr UINT32 TAVI_FIRMWARE_COMMAND_RUN_PATCH = 0xC0;
constexpr UINT32 TAVI_FIRMWARE_STATUS_BUSY = 1u << 0;

// The single-port parts' firmware update.
constexpr UINT32 TAVI_EECD_DUMP_DONE = 1u << 26;
constexpr UINT32 TAVI_ARB_DEBUG = 0x12044;
constexpr UINT32 TAVI_ARB_DEBUG_BIT19 = 1u << 19;
constexpr UINT32 TAVI_FIRMWARE_UPDATE = 0x12108;
constexpr UINT32 TAVI_UPDATE_DONE = 1u << 29;
constexpr UINT32 TAVI_UPDATE_REFUSED = 1u << 30;
constexpr UINT32 TAVI_UPDATE_START = 1u << 31;

// The T123's ports: each one's function-enable bit in FACTPS, and the NVM
// word (0x13 in the port's section) whose bits 11:8 code its receive
// buffer's size.
constexpr UINT32 TAVI_FACTPS_PORT0_ENABLE = 1u << 2;
constexpr UINT32 TAVI_FACTPS_PORT1_ENABLE = 1u << 8;
constexpr UINT32 TAVI_FACTPS_PORT2_ENABLE = 1u << 12;
constexpr UINT32 TAVI_FACTPS_PORT3_ENABLE = 1u << 16;
constexpr UINT16 TAVI_NVM_RX_BUFFER_WORD = 0x13;
constexpr UINT32 TAVI_NVM_RX_BUFFER_SHIFT = 8;
constexpr UINT32 TAVI_NVM_RX_BUFFER_BITS = 4;

// The packet buffers and their access windows, and the descriptor
// caches' pages.
constexpr UINT32 TAVI_SWITCH_PACKET_BUFFER_SIZE = 0x03004;
constexpr UINT32 TAVI_FIFO_CONTROL = 0x03100;
constexpr UINT32 TAVI_FIFO_DATA = 0x03110;
constexpr UINT32 TAVI_FIFO_PAGE = 0x03400;
constexpr UINT32 TAVI_FIFO_WINDOW = 0x10000;
constexpr UINT32 TAVI_RX_CACHE_PAGE = 0x025FC;
constexpr UINT32 TAVI_TX_CACHE_PAGE = 0x035FC;
constexpr UINT32 TAVI_RX_CACHE_WINDOW = 0x06000;
constexpr UINT32 TAVI_TX_CACHE_WINDOW = 0x07000;
constexpr UINT32 TAVI_LOAD_LINE = 0x40000000;
constexpr UINT32 TAVI_STORE_LINE = 0x80000000;
constexpr UINT32 TAVI_BLOCK_ADDRESS_MASK = 0x3FFFF;  // bits 17:0 of the control
constexpr UINT32 TAVI_SELECT_SHIFT = 19;
constexpr UINT32 TAVI_WINDOW_PAGE_SHIFT = 12;
constexpr UINT32 TAVI_WINDOW_PAGE_MASK = 0xFFF;
constexpr UINT32 TAVI_CACHE_PAGE_BITS = 0x3;

// The flash: its registers, EECD, FLA, FLOP and BARCTRL, and the pins
// of T101's lines.
constexpr UINT32 TAVI_T126_LINES = 0x1201C;  // the t126's FLA for bit-banging
constexpr UINT32 TAVI_BAR_CTRL = 0x05BFC;
constexpr UINT32 TAVI_FLASH_ID_REGISTER = 0x12068;
constexpr UINT32 TAVI_FLSW_CTL = 0x12048;
constexpr UINT32 TAVI_FLSW_DATA = 0x1204C;
constexpr UINT32 TAVI_FLSW_CNT = 0x12050;
constexpr UINT32 TAVI_EECD_WRITE_FIELD = 0x30;
constexpr UINT32 TAVI_EECD_WRITES_ON = 0x20;
constexpr UINT32 TAVI_EECD_WRITES_OFF = 0x10;
constexpr UINT32 TAVI_EECD_SIZE_SHIFT = 11;
constexpr UINT32 TAVI_EECD_SIZE_MASK = 0xF;
constexpr UINT32 TAVI_EECD_COMMIT = 1u << 19;
constexpr UINT32 TAVI_EECD_TRIAL_CLEAR = 1u << 20;
constexpr UINT32 TAVI_EECD_SOFTWARE_FLASH = 1u << 25;  // clear: shared and protected
constexpr UINT32 TAVI_FLA_REQUEST = 1u << 4;
constexpr UINT32 TAVI_FLA_GRANT = 1u << 5;
constexpr UINT32 TAVI_FLA_SIZE_SHIFT = 17;
constexpr UINT32 TAVI_FLA_SIZE_MASK = 0x7;
constexpr UINT32 TAVI_FLOP_SECTOR_SHIFT = 8;
constexpr UINT32 TAVI_FLOP4_K_SECTORS = 1u << 16;
constexpr UINT32 TAVI_FLOP_BURST = 1u << 18;
constexpr UINT32 TAVI_BAR_CTRL_SIZE_SHIFT = 8;
constexpr UINT32 TAVI_BAR_CTRL_SIZE_MASK = 0x7;
constexpr UINT32 TAVI_BAR_CTRL_FULL = 1u << 13;
constexpr UINT32 TAVI_BAR_CTRL_FLASH_BITS = 0x2700;
constexpr UINT32 TAVI_CTRL_SDP3_DIRECTION = 1u << 23;
constexpr UINT32 TAVI_CTRL_SDP2_DIRECTION = 1u << 22;
constexpr UINT32 TAVI_CTRL_EXT_PIN_DIRECTIONS = 3u << 10;
constexpr UINT32 TAVI_CTRL_EXT_FLASH_PINS = 1u << 4;
constexpr UINT32 TAVI_FLA_ERASE_START = 1u << 31;
constexpr UINT32 TAVI_FLA_BUSY = 1u << 30;

// Other EECD and FLA bits.
constexpr UINT32 TAVI_EECD_SIZE_CHECK = 1u << 13;
constexpr UINT32 TAVI_EECD_WIDTH_FIELD = 3u << 15;
constexpr UINT32 TAVI_EECD_WIDTH8 = 1u << 15;
constexpr UINT32 TAVI_EECD_WIDTH16 = 2u << 15;
constexpr UINT32 TAVI_EECD_BIT_BANG_RESET = 1u << 18;
constexpr UINT32 TAVI_EECD_BANK1 = 1u << 25;
constexpr UINT32 TAVI_FLA_PROTECTED = 1u << 6;
constexpr UINT32 TAVI_EECD_EMULATED_WRITE_BIT = 1u << 20;

// The chipset flash block's software-sequencing registers.
constexpr UINT32 TAVI_SSFSTS = 0x90;  // byte; SSFCTL in the three bytes above it
constexpr UINT32 TAVI_PREOP = 0x94;
constexpr UINT32 TAVI_OPTYPE = 0x96;
constexpr UINT32 TAVI_OPMENU_LOW = 0x98;
constexpr UINT32 TAVI_OPMENU_HIGH = 0x9C;
constexpr UINT8 TAVI_SSFSTS_IN_PROGRESS = 1u << 0;
constexpr UINT8 TAVI_SSFSTS_DONE = 1u << 2;
constexpr UINT8 TAVI_SSFSTS_ERROR = 1u << 3;
constexpr UINT32 TAVI_SSFCTL_GO = 1u << 1;

// Link: STATUS, CTRL_EXT's link mode and the bits the modes touch, the
// connection switch.
constexpr UINT32 TAVI_STATUS2500_MASK = 0x3u << 12;
constexpr UINT32 TAVI_STATUS2500 = 0x1u << 12;
constexpr UINT32 TAVI_CTRL_EXT_BIT6 = 1u << 6;
constexpr UINT32 TAVI_CTRL_EXT_BIT10 = 1u << 10;
constexpr UINT32 TAVI_CONN_SW_BIT2 = 1u << 2;
constexpr UINT32 TAVI_PCS_BIT16 = 1u << 16;
constexpr UINT32 TAVI_PCS_BIT18 = 1u << 18;
constexpr UINT32 TAVI_CTRL_KX_BITS = 0xA40;
constexpr UINT32 TAVI_CONNECTION_SWITCH = 0x00034;

// Loopback: RCTL's loopback field, CTRL, CTRL_EXT, the SerDes control,
// PCS and TXCW bits.
constexpr UINT32 TAVI_LOOPBACK_FIELD = 0x3u << 6;  // RCTL bits 7:6
constexpr UINT32 TAVI_LOOPBACK_SHIFT = 6;
constexpr UINT32 TAVI_RCTL_MAC_LOOPBACK = 0x1u << 6;
constexpr UINT32 TAVI_SERDES_LOOPBACK = 0x410;
constexpr UINT32 TAVI_PCS_LINK_UP = 1u << 4;
constexpr UINT32 TAVI_PCS_FORCE = 0x3D;
constexpr UINT32 TAVI_PCS_FORCE_MPHY = 0x39;  // the mPHY loopback's: bit 2 clear
constexpr UINT32 TAVI_PCS_CFG0_BIT0 = 1u << 0;
constexpr UINT16 TAVI_LINE_LOOPBACK_BIT = 1u << 14;
constexpr UINT32 TAVI_CTRL_BITS27_28 = 0x3u << 27;

// The PHY registers the loopback scripts reach beyond the shared map. A
// paged offset (GORV_PHY_REG) splits into the page and register the paged
// PHY access takes.
constexpr UINT32 TAVI_PHY_PAGE(UINT32 paged) { return paged >> GORV_PHY_PAGE_SHIFT & 0xFFFF; }
constexpr UINT32 TAVI_PHY_REGISTER(UINT32 paged) {
  return (paged & GORV_PHY_REG_MASK) | (paged >> 16 & 0xFFE0);
}
// The M88 kind: the pages of register 29 the receiver's disable and
// enable select; the MAC-specific control (page 2, register 21: the
// MAC-interface code in bits 2:0, line loopback in bit 14); the bits of
// pages 0 and 6 the external loopback sets; the T147's register 21 (bit 3).
constexpr UINT16 TAVI_M88_PAGE_1A = 0x001A;
constexpr UINT16 TAVI_M88_PAGE_1F = 0x001F;
constexpr UINT32 TAVI_M88_MAC_CONTROL = GORV_PHY_REG(2, 21);
constexpr UINT16 TAVI_M88_MAC_CONTROL_CODE = 0x7;
constexpr UINT32 TAVI_M88_PAGE0_REG19 = GORV_PHY_REG(GORV_M88_PAGE_0, 19);
constexpr UINT16 TAVI_M88_PAGE0_REG19_BIT7 = 1u << 7;
constexpr UINT32 TAVI_M88_PAGE6_REG16 = GORV_PHY_REG(6, 16);
constexpr UINT16 TAVI_M88_PAGE6_REG16_BIT5 = 1u << 5;
constexpr UINT32 TAVI_M88_PAGE6_REG18 = GORV_PHY_REG(6, 18);
constexpr UINT16 TAVI_M88_PAGE6_REG18_BIT3 = 1u << 3;
constexpr UINT32 TAVI_T147_REG21 = 21;
constexpr UINT16 TAVI_T147_REG21_BIT3 = 1u << 3;
// The T146's debug data port (its address port is GORV_T146_DEBUG_ADDR)
// and the debug registers its loopback clears.
constexpr UINT32 TAVI_T146_DEBUG_DATA = 30;
constexpr UINT16 TAVI_T146_DEBUG_03 = 0x03;
constexpr UINT16 TAVI_T146_DEBUG_0B = 0x0B;
constexpr UINT16 TAVI_T146_DEBUG_11 = 0x11;
constexpr UINT16 TAVI_T146_DEBUG_29 = 0x29;
// The T146's page 0 bits its external loopback sets.
constexpr UINT32 TAVI_T146_PAGE0_REG11 = GORV_PHY_REG(0, 11);
constexpr UINT16 TAVI_T146_PAGE0_REG11_BIT15 = 1u << 15;
constexpr UINT32 TAVI_T146_PAGE0_REG17 = GORV_PHY_REG(0, 17);
constexpr UINT16 TAVI_T146_PAGE0_REG17_BIT0 = 1u << 0;
// The T113's PHY: register 18, and the indirect pair (select, data) with
// the indirect registers and bits its external loopback sets.
constexpr UINT32 TAVI_T113_PHY_REG18 = 18;
constexpr UINT32 TAVI_T113_INDIRECT_SELECT = 29;
constexpr UINT32 TAVI_T113_INDIRECT_DATA = 30;
constexpr UINT16 TAVI_T113_INDIRECT_7 = 7;
constexpr UINT16 TAVI_T113_INDIRECT_7_BIT3 = 1u << 3;
constexpr UINT16 TAVI_T113_INDIRECT_16 = 16;
constexpr UINT16 TAVI_T113_INDIRECT_16_BIT1 = 1u << 1;
constexpr UINT16 TAVI_T113_INDIRECT_18 = 18;
constexpr UINT16 TAVI_T113_INDIRECT_18_BIT0 = 1u << 0;
// The PHQ kinds' registers (page << 5 | register) of the external
// loopback: 0x1F37, and register 0x37 of the PHQ-2's four channels.
constexpr UINT32 TAVI_PHQ_1F37 = 0x1F37;
constexpr UINT32 TAVI_PHQ_2_1137 = 0x1137;
constexpr UINT32 TAVI_PHQ_2_1237 = 0x1237;
constexpr UINT32 TAVI_PHQ_2_1437 = 0x1437;
constexpr UINT32 TAVI_PHQ_2_1837 = 0x1837;
// The serial link's register 2, whose bit 1 the chipset loopback clears;
// register 3's loopback field (bits 13:12).
constexpr UINT16 TAVI_LSKR_REG2_BIT1 = 1u << 1;
constexpr UINT16 TAVI_LSKR_LOOPBACK_SHIFT = 12;
constexpr UINT16 TAVI_LSKR_LOOPBACK_MASK = 0x3;
// PCS link control's low six bits, the forced link settings the SGMII
// loopback sets.
constexpr UINT32 TAVI_PCS_LCTL_LOW_BITS = 0x3F;

// Queue n's register block: the low base + 0x100 x n up to queue 3, the
// high base + 0x40 x n after.
constexpr UINT32 TAVI_QUEUE_BLOCK(UINT32 low, UINT32 high, UINT32 queue) {
  return queue <= 3 ? low + 0x100 * queue : high + 0x40 * queue;
}
constexpr UINT32 TAVI_TX_BLOCK(UINT32 queue) { return TAVI_QUEUE_BLOCK(0x03800, 0x0E000, queue); }
constexpr UINT32 TAVI_RX_BLOCK(UINT32 queue) { return TAVI_QUEUE_BLOCK(0x02800, 0x0C000, queue); }
constexpr UINT32 TAVI_BASE_LOW = 0x00;
constexpr UINT32 TAVI_BASE_HIGH = 0x04;
constexpr UINT32 TAVI_LENGTH = 0x08;
constexpr UINT32 TAVI_SPLIT_CONTROL = 0x0C;
constexpr UINT32 TAVI_HEAD = 0x10;
constexpr UINT32 TAVI_TAIL = 0x18;
constexpr UINT32 TAVI_QUEUE_CONTROL = 0x28;
constexpr UINT32 TAVI_WRITE_BACK_LOW = 0x38;
constexpr UINT32 TAVI_WRITE_BACK_HIGH = 0x3C;
constexpr UINT32 TAVI_QUEUE_ENABLE = 1u << 25;

// The PHY's queue register (page 776, register 19) of types 50 and 51.
constexpr UINT32 TAVI_QUEUE_PHY_PAGE = 776;
constexpr UINT32 TAVI_QUEUE_PHY_REGISTER = 19;

// PCI configuration space.
// The configuration window: address and data dwords, and the enable bit.
constexpr UINT32 TAVI_CSR_ADDRESS_DWORD = 38;
constexpr UINT32 TAVI_CSR_DATA_DWORD = 39;
constexpr UINT32 TAVI_CSR_ENABLE = 0x80000000;
// The SR-IOV capability of a T122 port, by configuration dword: the
// number of VFs (bits 3:0), its control's VF enable and the steps before it
// (VF memory space enable, ARI capable hierarchy), the total VFs (bits 31:16
// of dword 91); the BARs' address bits.
constexpr UINT32 TAVI_FLASH_BAR_DWORD = 5;
constexpr UINT32 TAVI_SRIOV_HEADER_DWORD = 0x160 / 4;
constexpr UINT32 TAVI_SRIOV_CONTROL_DWORD = 90;
constexpr UINT32 TAVI_NUM_VFS_DWORD = 92;
constexpr UINT32 TAVI_OFFSET_AND_STRIDE_DWORD = 93;
constexpr UINT32 TAVI_PAGE_SIZE_DWORD = 96;
constexpr UINT32 TAVI_VF_BAR0_DWORD = 97;
constexpr UINT32 TAVI_VF_BAR3_DWORD = 100;
constexpr UINT32 TAVI_NUM_VFS_MASK = 0xF;
constexpr UINT32 TAVI_VF_ENABLE = 0x1;
constexpr UINT32 TAVI_VF_ENABLE_STEPS = 0x18;
constexpr UINT32 TAVI_TOTAL_VFS_DWORD = 91;  // byte offset 0x16C, bits 31:16
constexpr UINT32 TAVI_BAR_ADDRESS_MASK = ~UINT32{7};
constexpr UINT32 TAVI_MEMORY_BAR_ADDRESS_MASK = ~UINT32{0xF};
// Power-management control and status, in its capability: the power
// state's bits.
constexpr UINT32 TAVI_PMCSR_OFFSET = 4;
constexpr UINT32 TAVI_POWER_STATE_MASK = 0x3;
