// The 10G family's transmit offload descriptors and the offload status of
// received descriptors, as the data paths call them.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxtypes.h"
#include "txpool_i.h"

// Fills the offload fields of an advanced data descriptor and, when one is
// needed, of the context descriptor that goes before it
// (*ContextDescUsed). Not offered yet: 0xC86A0003, the descriptors
// untouched, so the packet goes without offloads.
HWX_STATUS _HwxMerxSetupHwOffloadInDesc(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                        HWX_GENERIC_DESCRIPTOR* DataDescriptor,
                                        HWX_GENERIC_DESCRIPTOR* ContextDescriptor,
                                        BOOLEAN* ContextDescUsed);

// The RSS, IPsec and MACsec status of a received advanced descriptor ORed
// into *StatusFlags. Not offered yet: 0xC86A0005, the flags untouched.
HWX_STATUS _HwxMerxCheckRssInRxDesc(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                    HWX_GENERIC_DESCRIPTOR* Descriptor, UINT32* StatusFlags);
HWX_STATUS _HwxMerxCheckIpSecInRxDesc(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                      HWX_GENERIC_DESCRIPTOR* Descriptor, UINT32* StatusFlags);
HWX_STATUS _HwxMerxCheckWiresafeInRxDesc(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                         HWX_GENERIC_DESCRIPTOR* Descriptor, UINT32* StatusFlags);
