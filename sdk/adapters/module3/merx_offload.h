// The 10G family's transmit offload descriptors, the offload status of
// received descriptors, and the offload modes of the controller.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxtypes.h"
#include "txpool_i.h"

// Fills the offload fields of an advanced data descriptor and of the context
// descriptor that goes before it, from the adapter's enabled offloads and
// packet context. *ContextDescUsed (when given) tells whether the context
// descriptor is to be posted; it starts TRUE. The status of the last step
// that set one: HWX_STATUS_NOT_IMPLEMENTED on a queue that is not in the advanced format,
// or when nothing applies; 1 without a data descriptor.
HWX_STATUS _HwxMerxSetupHwOffloadInDesc(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                        HWX_GENERIC_DESCRIPTOR* DataDescriptor,
                                        HWX_GENERIC_DESCRIPTOR* ContextDescriptor,
                                        BOOLEAN* ContextDescUsed);

// The single set-ups: 0, or HWX_STATUS_NOT_IMPLEMENTED on the first generation (IPsec:
// outside T312 and later); 1 when a descriptor they need is missing (IPsec
// and CM tag both, MACsec and time stamp the data descriptor). SCTP and FCoE
// leave a missing descriptor out.
HWX_STATUS _HwxMerxSetupSctpCrcOffloadInDesc(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                             HWX_GENERIC_DESCRIPTOR* DataDescriptor,
                                             HWX_GENERIC_DESCRIPTOR* ContextDescriptor);
HWX_STATUS _HwxMerxSetupFcoeCrcOffloadInDesc(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                             HWX_GENERIC_DESCRIPTOR* DataDescriptor,
                                             HWX_GENERIC_DESCRIPTOR* ContextDescriptor);
HWX_STATUS _HwxMerxSetupIpSecInDesc(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                    HWX_GENERIC_DESCRIPTOR* DataDescriptor,
                                    HWX_GENERIC_DESCRIPTOR* ContextDescriptor);
// CM tag: on the first generation the context descriptor still gets its
// kind, and the answer is HWX_STATUS_NOT_IMPLEMENTED.
HWX_STATUS _HwxMerxSetupCmTagOffloadInDesc(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                           HWX_GENERIC_DESCRIPTOR* DataDescriptor,
                                           HWX_GENERIC_DESCRIPTOR* ContextDescriptor);
HWX_STATUS _HwxMerxSetupMacSecInDesc(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                     HWX_GENERIC_DESCRIPTOR* DataDescriptor);
HWX_STATUS _HwxMerxSetupTimeSyncInDesc(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                       HWX_GENERIC_DESCRIPTOR* DataDescriptor);

// The RSS, IPsec and MACsec status of a received advanced descriptor ORed
// into *StatusFlags (RSS also stores the hash in RssInfo.CurrentRssHash): 0;
// HWX_STATUS_FEATURE_NOT_ENABLED_IN_HW when the descriptor carries none, or outside T312 and later;
// 1 for a missing pointer.
HWX_STATUS _HwxMerxCheckRssInRxDesc(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                    HWX_GENERIC_DESCRIPTOR* Descriptor, UINT32* StatusFlags);
HWX_STATUS _HwxMerxCheckIpSecInRxDesc(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                      HWX_GENERIC_DESCRIPTOR* Descriptor, UINT32* StatusFlags);
HWX_STATUS _HwxMerxCheckWiresafeInRxDesc(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                         HWX_GENERIC_DESCRIPTOR* Descriptor, UINT32* StatusFlags);

// Switches the offloads that EnableOffloadMode adds to the adapter's current
// ones on, and those it drops off, in a fixed order. The status of the first
// step that failed; 0 when every step taken succeeded; HWX_STATUS_FEATURE_NOT_SUPPORTED when no
// step applied.
HWX_STATUS _HwxMerxSetOffloadMode(HWX_ADAPTER_HANDLE Handle,
                                  HWX_OFFLOAD_CAPABILITIES EnableOffloadMode);

// Controller switches: segmentation, transmit checksums, receive-side
// coalescing (off switches queue 0's coalescing off again, so that later
// traffic is not held) and the FCoE CRC (as the checksum
// switch, from T312 on; off does nothing). The register write's status, 0
// when nothing is written.
HWX_STATUS _HwxMerxEnableTsoOffloadMode(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxMerxEnableTxChecksumOffloadMode(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxMerxEnableRscOffloadMode(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);
HWX_STATUS _HwxMerxSetupFcoeCrcOffload(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);
