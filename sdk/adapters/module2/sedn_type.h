// The first 10G family's records: the shared code's hardware record
// sedn_hw and its parts, the EEPROM image's layout, the transmit and receive
// ring records and the adapter's private record HWX_OLSK_INTERFACE, each in
// field order.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxtypes.h"

enum sedn_mac_type : UINT32 {
  sedn_mac_unknown = 0,
  sedn_T301 = 1,
  sedn_num_macs = 2,
};

enum sedn_fc_type : UINT32 {
  sedn_fc_none = 0,
  sedn_fc_rx_pause = 1,
  sedn_fc_tx_pause = 2,
  sedn_fc_full = 3,
  sedn_fc_default = 255,
};

struct sedn_fc {
  UINT32 high_water;
  UINT32 low_water;
  UINT16 pause_time;
  BOOLEAN send_xon;
  sedn_fc_type type;
};

enum sedn_bus_speed : UINT32 {
  sedn_bus_speed_unknown = 0,
  sedn_bus_speed_33 = 1,
  sedn_bus_speed_66 = 2,
  sedn_bus_speed_100 = 3,
  sedn_bus_speed_133 = 4,
  sedn_bus_speed_reserved = 5,
};

enum sedn_bus_width : UINT32 {
  sedn_bus_width_unknown = 0,
  sedn_bus_width_32 = 1,
  sedn_bus_width_64 = 2,
};

enum sedn_bus_type : UINT32 {
  sedn_bus_type_unknown = 0,
  sedn_bus_type_pci = 1,
  sedn_bus_type_pcix = 2,
};

struct sedn_bus {
  sedn_bus_speed speed;
  sedn_bus_width width;
  sedn_bus_type type;
};

// The optical module on the port, as the EEPROM's device ID tells it.
enum sedn_phy_type : UINT32 {
  sedn_phy_type_unknown = 0,
  sedn_phy_type_g6005 = 1,
  sedn_phy_type_g6104 = 2,
  sedn_phy_type_txn17201 = 3,
  sedn_phy_type_txn17401 = 4,
};

enum sedn_lbm_type : UINT32 {
  sedn_lbm_none = 0,
  sedn_lbm_mac = 1,
  sedn_lbm_count = 2,
  sedn_lbm_invalid = 255,
};

enum sedn_xpak_vendor : UINT32 {
  sedn_xpak_vendor_varek = 0,
  sedn_xpak_vendor_infineon = 1,
};

constexpr UINT32 SEDN_EEPROM_WORDS = 64;
constexpr UINT32 SEDN_ETH_LENGTH_OF_ADDRESS = 6;

struct sedn_hw {
  UINT8* hw_addr;
  HWX_ADAPTER_HANDLE back;  // passed to every register access
  sedn_fc fc;
  sedn_bus bus;
  UINT32 phy_id;
  UINT32 phy_addr;
  sedn_mac_type mac_type;
  sedn_phy_type phy_type;
  UINT32 max_frame_size;
  UINT32 mc_filter_type;
  UINT32 num_mc_addrs;
  UINT8 curr_mac_addr[SEDN_ETH_LENGTH_OF_ADDRESS];
  UINT32 num_tx_desc;
  UINT32 num_rx_desc;
  UINT32 rx_buffer_size;
  BOOLEAN link_up;
  BOOLEAN adapter_stopped;
  UINT16 device_id;
  UINT16 vendor_id;
  UINT8 revision_id;
  UINT16 subsystem_vendor_id;
  UINT16 subsystem_id;
  UINT32 bar0;
  UINT32 bar1;
  UINT32 bar2;
  UINT32 bar3;
  UINT16 pci_cmd_word;
  UINT16 eeprom[SEDN_EEPROM_WORDS];  // the cached EEPROM image
  UINT64 io_base;
  UINT32 lastLFC;
  UINT32 lastRFC;
};

// The EEPROM image, 64 words.
struct sedn_ee_map_type {
  UINT8 mac_addr[SEDN_ETH_LENGTH_OF_ADDRESS];  // words 0-2, byte 0 the low byte of word 0
  UINT16 compatibility;                        // word 3
  UINT16 reserved1[4];                         // words 4-7
  UINT32 pba_number;                           // word 9 << 16 | word 8
  UINT16 init_ctrl_reg_1;                      // word 10: bits 15-14 = 01 is the signature
  UINT16 subsystem_id;                         // word 11
  UINT16 subvendor_id;                         // word 12
  UINT16 device_id;                            // word 13
  UINT16 vendor_id;                            // word 14
  UINT16 init_ctrl_reg_2;                      // word 15: bits 9-10 the flash size
  UINT16 oem_reserved[16];                     // words 16-31
  UINT16 swdpins_reg;                          // word 32
  UINT16 circuit_ctrl_reg;                     // word 33
  UINT8 d3_power;                              // word 34, low byte
  UINT8 d0_power;                              // word 34, high byte
  UINT16 reserved2[28];                        // words 35-62
  UINT16 checksum;                             // word 63
};
static_assert(sizeof(sedn_ee_map_type) == SEDN_EEPROM_WORDS * sizeof(UINT16));

// The transmit ring: one descriptor per buffer.
struct SEDN_TX_CONTROL_STRUCT {
  UINT64 TxDescPhysical;
  void* TxDescVirtual;
  UINT32 TxDescCount;
  UINT32 TxOldestUsedDesc;
  UINT32 TxNextAvailDesc;
  UINT32 TxNumDescAvail;
  HWX_PHYSICAL_ADDRESS* TxBuffersPhysical;
  void** TxBuffersVirtual;
  UINT32 TxBuffersCount;
};

// The receive ring: one descriptor per buffer.
struct SEDN_RX_CONTROL_STRUCT {
  UINT64 RxDescPhysical;
  void* RxDescVirtual;
  UINT32 RxDescCount;
  UINT32 RxDescTailIndex;  // the next descriptor to examine
  UINT32 RxDescDoneCount;
  HWX_PHYSICAL_ADDRESS* RxBuffersPhysical;
  void** RxBuffersVirtual;
  UINT32 RxNumBuffers;
};

constexpr UINT32 SEDN_REGISTER_COUNTERS = 60;
constexpr UINT32 SEDN_STATISTICS = 42;

// The adapter's private record; the shared code's record comes first, so
// that the record's address is also sedn_hw's.
struct HWX_OLSK_INTERFACE {
  sedn_hw Hw;
  SEDN_TX_CONTROL_STRUCT TxControl;
  SEDN_RX_CONTROL_STRUCT RxControl;
  UINT64 RegisterCounters[SEDN_REGISTER_COUNTERS];  // one per statistics register or half
  UINT64 Statistics[SEDN_STATISTICS];               // the family's statistics record
};
static_assert(sizeof(HWX_OLSK_INTERFACE::Statistics) == 336);
