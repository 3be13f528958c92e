// The 10G family's IPsec and MACsec offloads (T312 and later): the transmit
// SA table and the receive IP, SPI and key tables loaded from the adapter's
// IpSecInfo, the MACsec SA 0 of both directions from its MacSecInfo, and the
// engines switched on and off. Keys and salts never reach a debug line.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxtypes.h"

// The key that the MACsec defaults give the transmit and the receive SA 0.
struct HWX_MACSEC_DEFAULT_KEY {
  UINT32 Key[4];
};
// Test material, not a secret: a fixed key so that both ends of a MACsec
// test agree without a key exchange. A caller that needs another key
// replaces this before setting up the defaults.
extern HWX_MACSEC_DEFAULT_KEY Global_HwxMacSecDefaultKey;

// 1024 SAs from MAC type 0x30002 on, 0 below.
UINT32 _HwxMerxGetIpSecMaxSaCount(HWX_ADAPTER_HANDLE Handle);
// The leading SAs of the adapter's array whose key or salt is not all 0 (at
// most the maximum); 0 without an array.
UINT32 _HwxMerxGetUsedSaCount(HWX_ADAPTER_HANDLE Handle);

// Table handshakes. A command that stays busy prints its line and the caller
// goes on.
void _HwxMerxIpSecSetEnableBit(HWX_ADAPTER_HANDLE Handle, BOOLEAN EnableTxIpSec,
                               BOOLEAN EnableRxIpSec);
void _HwxMerxIpSecLoadTxSaTableEntry(HWX_ADAPTER_HANDLE Handle, UINT32 SaIndex);
void _HwxMerxIpSecStoreTxSaTableEntry(HWX_ADAPTER_HANDLE Handle, UINT32 SaIndex);
// SaTableMask: 2 the IP table, 4 the SPI table, 6 the key table.
void _HwxMerxIpSecLoadRxSaTableEntry(HWX_ADAPTER_HANDLE Handle, UINT32 SaIndex, UINT32 SaTableMask);
void _HwxMerxIpSecStoreRxSaTableEntry(HWX_ADAPTER_HANDLE Handle, UINT32 SaIndex,
                                      UINT32 SaTableMask);

// Transmit SA SaIndex from entry SaIndex of the adapter's array (an SA
// marked for deletion has its key and salt zeroed there first).
void _HwxMerxIpSecUpdateTxSaTable(HWX_ADAPTER_HANDLE Handle, UINT32 SaIndex);
// SPI entry SaIndex gets the SA's SPI; its IP index is what the index
// register holds.
void _HwxMerxIpSecUpdateHwRxSpiTable(HWX_ADAPTER_HANDLE Handle, const HWX_IPSEC_SA_INFO* Sa,
                                     UINT32 SaIndex);
// Key entry SaIndex: the SA's key, salt and mode (AddDel FALSE), or cleared
// (AddDel TRUE).
void _HwxMerxIpSecUpdateHwRxKeyTable(HWX_ADAPTER_HANDLE Handle, const HWX_IPSEC_SA_INFO* Sa,
                                     UINT32 SaIndex, BOOLEAN AddDel);
// The first SPI entry whose SPI is 0; 1024 when none is.
UINT32 _HwxMerxIpSecGetAvailableSpiTableEntry(HWX_ADAPTER_HANDLE Handle);
// Adds the SA to the receive tables, its address sharing an IP entry with
// the SAs of the same address; a new address takes the first free (all-zero)
// IP entry, and *UsedIpAddresses counts the IP entries written. 0; HWX_STATUS_NOT_ENOUGH_SPACE
// when the IP or the SPI table is full (nothing written then).
HWX_STATUS _HwxMerxIpSecAddRxSaTableEntry(HWX_ADAPTER_HANDLE Handle, UINT32* UsedIpAddresses,
                                          HWX_IPSEC_SA_INFO* Sa);
// Removes the SA's SPI and key entries (zeroing *Sa), and its address's IP
// entry when no other SA uses it. 0.
HWX_STATUS _HwxMerxIpSecDeleteRxSaTableEntry(HWX_ADAPTER_HANDLE Handle, UINT32* UsedIpAddresses,
                                             HWX_IPSEC_SA_INFO* Sa);
// Every IP, SPI, key and transmit entry cleared.
void _HwxMerxIpSecDeleteAllSaInHw(HWX_ADAPTER_HANDLE Handle);

// IPsec on (Enable TRUE: the security block, the enable bits, the adapter's
// SAs) or off (both enable bits cleared), with the library's default SA
// first when UseDefault. The status of the first SA that could not be
// added or deleted, 0 without one; HWX_STATUS_FEATURE_NOT_SUPPORTED when enabling on a generation
// without IPsec.
HWX_STATUS _HwxMerxSetupIpSecOffload(HWX_ADAPTER_HANDLE Handle, BOOLEAN UseDefault, BOOLEAN Enable);
// The adapter's MacSecInfo set to the defaults (SA 0 with the default test
// key, the SCI from the permanent MAC address). 0.
HWX_STATUS _HwxMerxSetupMacSecDefaults(HWX_ADAPTER_HANDLE Handle);
// MACsec's SA 0 of both directions programmed from the adapter's MacSecInfo
// (the defaults first when UseDefault); switching off clears both directions' modes. 0;
// HWX_STATUS_FEATURE_NOT_SUPPORTED when enabling on T311.
HWX_STATUS _HwxMerxSetupMacSecOffload(HWX_ADAPTER_HANDLE Handle, BOOLEAN UseDefault,
                                      BOOLEAN Enable);
