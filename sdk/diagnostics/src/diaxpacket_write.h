// Writing one header of the packet description into a frame: each kind's
// validation rules against its neighbours and its write rules.
#pragma once

#include "diax/diaxtypes.h"
#include "hwx/hwx.h"

// What the header writer hands every build-and-validate operation.
struct DIAX_HEADER_WRITE_CONTEXT {
  // The node whose store holds the header list. Its KeepHeaderLengths switch
  // decides: 0 validates the headers, 1 applies the NFS rules instead.
  DIAX_ADAPTER_NODE* Node;
  // The IP version of the last IP header written (4 or 6, 0 before any); the
  // IPv4 and IPv6 operations set it.
  UINT8 IpVersion;
  // The end of the frame: the SCTP operation sets it behind its chunks.
  UINT32 FrameLength;
};

// Each operation checks the record (its kind's rules, with the neighbours of
// the first record of its kind in the list), and when they pass writes the
// header at frame + *offset and advances *offset by the bytes written; it
// answers 0, or the failed rule's status with nothing written: DIAX_PACKET_FAILED_VALIDATION
// "Packet failed validation", 0xC86B6013 "Header Type Invalid", or 1. A
// record whose HeaderLength (or credential, verifier or reply-body length)
// reaches beyond what it holds answers 1 and writes nothing; for IPv6 and
// SCTP, which write their own lengths, that counts while the store keeps the
// stored lengths. 1 for NULL arguments or a context without a store.
typedef HWX_STATUS (*DIAX_BUILD_AND_VALIDATE)(DIAX_PROTOCOL_HEADER* record, UINT8* frame,
                                              UINT32* offset, DIAX_HEADER_WRITE_CONTEXT* context);

HWX_STATUS _DiaxBuildAndValidateEthIIHeader(DIAX_PROTOCOL_HEADER* record, UINT8* frame,
                                            UINT32* offset, DIAX_HEADER_WRITE_CONTEXT* context);
HWX_STATUS _DiaxBuildAndValidateEth8023SnapHeader(DIAX_PROTOCOL_HEADER* record, UINT8* frame,
                                                  UINT32* offset,
                                                  DIAX_HEADER_WRITE_CONTEXT* context);
HWX_STATUS _DiaxBuildAndValidateVLanTaggedEthIIHeader(DIAX_PROTOCOL_HEADER* record, UINT8* frame,
                                                      UINT32* offset,
                                                      DIAX_HEADER_WRITE_CONTEXT* context);
HWX_STATUS _DiaxBuildAndValidateVLanTaggedEthSnapHeader(DIAX_PROTOCOL_HEADER* record, UINT8* frame,
                                                        UINT32* offset,
                                                        DIAX_HEADER_WRITE_CONTEXT* context);
HWX_STATUS _DiaxBuildAndValidateEth8023RawHeader(DIAX_PROTOCOL_HEADER* record, UINT8* frame,
                                                 UINT32* offset,
                                                 DIAX_HEADER_WRITE_CONTEXT* context);
HWX_STATUS _DiaxBuildAndValidateEth8023LlcHeader(DIAX_PROTOCOL_HEADER* record, UINT8* frame,
                                                 UINT32* offset,
                                                 DIAX_HEADER_WRITE_CONTEXT* context);
HWX_STATUS _DiaxBuildAndValidatePtpV2MessageHeader(DIAX_PROTOCOL_HEADER* record, UINT8* frame,
                                                   UINT32* offset,
                                                   DIAX_HEADER_WRITE_CONTEXT* context);
// With options (a non-zero first option byte) the header is written with its
// option list and zero padding; when its IHL does not match that length it
// is not written at all and the status of the rules is answered.
HWX_STATUS _DiaxBuildAndValidateIpV4Header(DIAX_PROTOCOL_HEADER* record, UINT8* frame,
                                           UINT32* offset, DIAX_HEADER_WRITE_CONTEXT* context);
// 40 bytes and, when extensions are present, the extension area.
HWX_STATUS _DiaxBuildAndValidateIpV6Header(DIAX_PROTOCOL_HEADER* record, UINT8* frame,
                                           UINT32* offset, DIAX_HEADER_WRITE_CONTEXT* context);
// Over IPv6 the ICV bytes 36-39 of a 40-byte AH header are 00 01 02 03.
HWX_STATUS _DiaxBuildAndValidateIpSecAhHeader(DIAX_PROTOCOL_HEADER* record, UINT8* frame,
                                              UINT32* offset, DIAX_HEADER_WRITE_CONTEXT* context);
HWX_STATUS _DiaxBuildAndValidateIpSecEspHeader(DIAX_PROTOCOL_HEADER* record, UINT8* frame,
                                               UINT32* offset, DIAX_HEADER_WRITE_CONTEXT* context);
HWX_STATUS _DiaxBuildAndValidateIcmpV4EchoHeader(DIAX_PROTOCOL_HEADER* record, UINT8* frame,
                                                 UINT32* offset,
                                                 DIAX_HEADER_WRITE_CONTEXT* context);
// With options as IPv4, without the IHL test.
HWX_STATUS _DiaxBuildAndValidateTcpHeader(DIAX_PROTOCOL_HEADER* record, UINT8* frame,
                                          UINT32* offset, DIAX_HEADER_WRITE_CONTEXT* context);
HWX_STATUS _DiaxBuildAndValidateUdpHeader(DIAX_PROTOCOL_HEADER* record, UINT8* frame,
                                          UINT32* offset, DIAX_HEADER_WRITE_CONTEXT* context);
// The 12-byte header and the chunk area; the context's frame length becomes
// the end of the chunks, and the record's chunk area and total are emptied
// (its chunk count stays), so the chunks go out with one build only.
HWX_STATUS _DiaxBuildAndValidateSctpHeader(DIAX_PROTOCOL_HEADER* record, UINT8* frame,
                                           UINT32* offset, DIAX_HEADER_WRITE_CONTEXT* context);
HWX_STATUS _DiaxBuildAndValidateGreHeader(DIAX_PROTOCOL_HEADER* record, UINT8* frame,
                                          UINT32* offset, DIAX_HEADER_WRITE_CONTEXT* context);
HWX_STATUS _DiaxBuildAndValidateVxlanHeader(DIAX_PROTOCOL_HEADER* record, UINT8* frame,
                                            UINT32* offset, DIAX_HEADER_WRITE_CONTEXT* context);
// The tags are written in their wire form, final (no byte-order step):
// source and destination MAC, VLAN tags, the type word (SIA: in GRE mode the
// list's first IPv4 or IPv6 header in network order and the GRE word 00 00
// 88 48 follow), the tag words 0, 1, 2 ... in host order and the inner type.
HWX_STATUS _DiaxBuildAndValidateSiaHeader(DIAX_PROTOCOL_HEADER* record, UINT8* frame,
                                          UINT32* offset, DIAX_HEADER_WRITE_CONTEXT* context);
HWX_STATUS _DiaxBuildAndValidateCtsL2Header(DIAX_PROTOCOL_HEADER* record, UINT8* frame,
                                            UINT32* offset, DIAX_HEADER_WRITE_CONTEXT* context);
HWX_STATUS _DiaxBuildAndValidateCtsL3Header(DIAX_PROTOCOL_HEADER* record, UINT8* frame,
                                            UINT32* offset, DIAX_HEADER_WRITE_CONTEXT* context);
// The record-marking word first over TCP, then the RPC message packed (the
// credential and the verifier each followed by (length AND 3) zero bytes,
// the reply body by twice that) and the NFS body.
HWX_STATUS _DiaxBuildAndValidateNfsV4WriteRequestHeader(DIAX_PROTOCOL_HEADER* record, UINT8* frame,
                                                        UINT32* offset,
                                                        DIAX_HEADER_WRITE_CONTEXT* context);
HWX_STATUS _DiaxBuildAndValidateNfsV4ReadResponseHeader(DIAX_PROTOCOL_HEADER* record, UINT8* frame,
                                                        UINT32* offset,
                                                        DIAX_HEADER_WRITE_CONTEXT* context);
// The RPC messages alone, packed as above, at frame; each answers the bytes
// written.
UINT32 _DiaxBuildRpcRequestHeader(const DIAX_PROTOCOL_HEADER* record, UINT8* frame);
UINT32 _DiaxBuildRpcResponseHeader(const DIAX_PROTOCOL_HEADER* record, UINT8* frame);
