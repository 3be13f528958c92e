// The 10G family's receive filtering: promiscuous modes, bad packets, VLAN
// filtering, the receive address table and its queue pools, the transmit
// arbiter's round robin and two packet counters.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxtypes.h"

// Accepts every unicast, multicast or broadcast frame as the mode's bits
// say: 0.
HWX_STATUS _HwxMerxSetPromiscuousMode(HWX_ADAPTER_HANDLE Handle, HWX_PROMISCUOUS_MODE Mode);
// Keeps (or drops) frames with errors: 0.
HWX_STATUS _HwxMerxSetStoreBadPacket(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);
// Switches VLAN filtering on, with a table that takes ids 0-31, rejects
// 32-63 and of 4064-4095 only takes the odd ones, or off with the table
// cleared: 0.
HWX_STATUS _HwxMerxSetupVlanFiltering(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);
// Whether the VLAN filter table takes the id.
BOOLEAN _HwxMerxIsVlanIdEnabled(HWX_ADAPTER_HANDLE Handle, UINT32 VlanId);

// The number of receive address entries.
UINT32 _HwxMerxGetNumberOfRarEntries(HWX_ADAPTER_HANDLE Handle);
// Receive address entry RarEntryOffset: its address, pools (T311: the
// entry's pool number; later: the 64-bit pool mask) and valid bit. 0; 1 for
// an index out of range, with the outputs untouched.
HWX_STATUS _HwxMerxGetRarEntry(HWX_ADAPTER_HANDLE Handle, UINT32 RarEntryOffset, UINT8* MacAddress,
                               UINT64* Vind, BOOLEAN* Av);
// Writes the address into the entry, valid, in pool 0: the shared code's
// status.
HWX_STATUS _HwxMerxSetRarEntry(HWX_ADAPTER_HANDLE Handle, UINT8* MacAddress, UINT32 RarEntry);

// Switches the classification of received frames into queue pools by their
// destination address on (every receive address entry i in pool i mod the
// pool count) or off: 0.
HWX_STATUS _HwxMerxSetHwMacAddressPacketClassification(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);
// The generation's pools, queues per pool and whether a pool's queues are
// contiguous; any output may be NULL: 0.
HWX_STATUS _HwxMerxGetNoOfQpartPoolsSupported(HWX_ADAPTER_HANDLE Handle, UINT32* Pools,
                                              UINT32* QueuesPerPool,
                                              BOOLEAN* ContiguousQueuesInPool);

// Round-robin transmit arbitration between the queues: 0.
HWX_STATUS _HwxMerxT311EnableRoundRobinTxQueue(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxMerxT312EnableRoundRobinTxQueue(HWX_ADAPTER_HANDLE Handle);

// Adds the CRC-error counter to the running total and answers the total.
UINT32 _HwxMerxGetHwStatFailures(HWX_ADAPTER_HANDLE Handle);
// Adds the total-packets counters, transmitted and received as asked: 0.
HWX_STATUS _HwxMerxUpdateTxRxStatistics(HWX_ADAPTER_HANDLE Handle, BOOLEAN TxStats,
                                        BOOLEAN RxStats);
