// The module-4 family's records, in field order: the hardware record
// prav_hw with its MAC, PHY and EEPROM parts, and the adapter's private
// record HWX_PRAV_INTERFACE. The three operation tables are part of the
// record but never filled: every operation is called directly.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxtypes.h"

enum prav_mac_type : UINT32 { prav_mac_unknown = 0, prav_mac_t601 = 1, prav_num_macs = 2 };

// The PHY kinds as the EEPROM's type byte gives them (above 10: 10).
enum prav_eep_phy_type : UINT32 {
  prav_phy_none = 0,
  prav_phy_type_cx4 = 1,
  prav_phy_type_1g = 2,
  prav_phy_type_tepra = 3,
  prav_phy_type_vonak = 4,
  prav_phy_type_lynd_1g = 5,
  prav_phy_type_lynd_10g = 6,
  prav_phy_type_sparn = 7,
  prav_phy_type_sfp_d = 8,
  prav_phy_type_quelp_key_kr = 9,
  prav_phy_unknown = 10,
};

enum prav_media_type : UINT32 {
  prav_media_type_unknown = 0,
  prav_media_type_fiber = 1,
  prav_media_type_copper = 2,
  prav_media_type_backplane = 3,
  prav_media_type_virtual = 4,
};

enum prav_eeprom_type : UINT32 {
  prav_eeprom_uninitialized = 0,
  prav_eeprom_spi = 1,
  prav_eeprom_none = 2,
};

struct prav_hw;
using prav_operation = INT32 (*)(prav_hw*);

struct prav_mac_operations {
  prav_operation read_indexed_reg;
  prav_operation write_indexed_reg;
  prav_operation init_hw;
  prav_operation reset_hw;
  prav_operation start_hw;
  prav_operation clear_hw_cntrs;
  prav_operation get_media_type;
  prav_operation get_mac_addr;
  prav_operation stop_adapter;
  prav_operation setup_link;
  prav_operation setup_link_speed;
  prav_operation check_link;
  prav_operation get_link_capabilities;
};

struct prav_mac_info {
  prav_mac_operations ops;
  prav_mac_type type;
  UINT8 addr[6];
  UINT8 perm_addr[6];
  BOOLEAN autoneg;
  BOOLEAN autoneg_succeeded;
};

struct prav_phy_operations {
  prav_operation identify;
  prav_operation init;
  prav_operation reset;
  prav_operation read_reg;
  prav_operation write_reg;
  prav_operation setup_link;
  prav_operation setup_link_speed;
  prav_operation check_link;
};

struct prav_phy_info {
  prav_phy_operations ops;
  prav_eep_phy_type type;
  UINT32 addr;
  UINT32 id;
  UINT32 revision;
  prav_media_type media_type;
  BOOLEAN reset_disable;
  BOOLEAN clause22;
  UINT32 autoneg_advertised;
  BOOLEAN autoneg_wait_to_complete;
  BOOLEAN loopback_supported;
};

struct prav_eeprom_operations {
  prav_operation init_params;
  prav_operation read;
  prav_operation write;
  prav_operation validate_sw_signature;
  prav_operation validate_sw_checksum;
  prav_operation update_sw_signature;
  prav_operation get_sw_section;
};

struct prav_eeprom_info {
  prav_eeprom_operations ops;
  prav_eeprom_type type;
  UINT16 word_size;
  UINT16 fw_section_start;
  UINT16 sw_section_start;
  UINT16 ma_section_start;
  UINT16 ro_section_start;
  UINT16 fn_section_start;
};

// The family's hardware counters, in this order.
struct prav_hw_stats {
  UINT64 crcerrs;
  UINT64 rlec;
  UINT64 gprc;
  UINT64 bprc;
  UINT64 mprc;
  UINT64 gorc;
  UINT64 ruc;
  UINT64 rjc;
  UINT64 roc;
  UINT64 rpc;
  UINT64 rscec;
  UINT64 tpr;
  UINT64 tpt;
  UINT64 gotc;
  UINT64 gptc;
  UINT64 tec;
  UINT64 mptc;
  UINT64 bptc;
  UINT64 tpc;
};
static_assert(sizeof(prav_hw_stats) == 19 * sizeof(UINT64));

struct prav_hw {
  UINT8* hw_addr;
  HWX_ADAPTER_STRUCTURE* back;
  prav_mac_info mac;
  prav_phy_info phy;
  prav_eeprom_info eeprom;
  prav_hw_stats HwStats;  // not used: the counters live in the interface
  UINT16 device_id;
  UINT16 vendor_id;
  UINT16 subsystem_device_id;
  UINT16 subsystem_vendor_id;
  UINT8 lan_id;
  UINT8 revision_id;
  BOOLEAN adapter_stopped;
};

// The adapter's private record (its AdapterInterface), zeroed at allocation.
// Beyond the family's fields it keeps what the link code remembers per
// adapter: the last PHY-loopback request of a KR PHY and the last link-good
// result, so that two adapters never see each other's.
struct HWX_PRAV_INTERFACE {
  prav_hw Hw;
  UINT32 SwWordOffset;
  UINT32 NumberOfTxQueues;
  UINT32 NumberOfRxQueues;
  UINT32 CurrentTxQueue;
  UINT32 CurrentRxQueue;
  UINT32 TxFifoSize;
  UINT32 RxFifoSize;
  HWX_LOOPBACK_MODE LoopbackMode;
  void* QpSwContext;
  void* CqSwContext;
  void* CeqSwContext;
  void* CqpContext;
  void* CqpBaseVirtual;
  UINT32 Cqptail;
  prav_hw_stats HwStats;
  UINT32 KrPhyLoopback;
  BOOLEAN LinkGood;
};
