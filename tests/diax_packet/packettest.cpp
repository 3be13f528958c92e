#include "packettest.h"

#include <gtest/gtest.h>

#include <cstring>

#include "hwxdiax_i.h"

namespace packettest {

TagFamily tagFamily;

namespace {

HWX_STATUS AnswerTagLayout(HWX_ADAPTER_HANDLE, HWX_OFFLOAD_CAPABILITIES offload, UINT32* low,
                           UINT32* high, UINT32* skip, UINT32* gre, UINT32* nibble) {
  // An offload the test left out gets a zeroed entry from operator[], so the answer is all zeros
  // with success.
  const TagLayout layout = tagFamily.layouts[offload];
  *low = layout.Low;
  *high = layout.High;
  *skip = layout.SkipOffset;
  *gre = layout.GreOffset;
  *nibble = layout.NibbleOffset;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS TakeSiaValues(HWX_ADAPTER_HANDLE, UINT32 low, UINT32 high) {
  tagFamily.updates.emplace_back(low, high);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS TakeDoubleVlan(HWX_ADAPTER_HANDLE, BOOLEAN enable) {
  tagFamily.doubleVlan.push_back(enable);
  return HWX_STATUS_SUCCESS;
}

}  // namespace

PacketNode::PacketNode() : node_(std::make_unique<DIAX_ADAPTER_NODE>()) {
  std::memcpy(node_->MacAddress, kNodeMac, sizeof(kNodeMac));
  EXPECT_EQ(_DiaxInitializePacketInfo(node_.get()), HWX_STATUS_SUCCESS);
}

// PacketInfo is a raw pointer that node_ does not release, so it is freed here while the node
// still exists.
PacketNode::~PacketNode() { _HwxFreeMemory(node_->PacketInfo, __FILE__, __LINE__); }

std::vector<UINT32> PacketNode::Kinds() {
  std::vector<UINT32> kinds;
  for (UINT32 index = 0; index < _DiaxGetNumberOfProtocolHeadersAdded(&store()); ++index)
    kinds.push_back(record(index).HeaderType);
  return kinds;
}

void PacketNode::Add(std::initializer_list<UINT32> kinds) {
  for (UINT32 kind : kinds) EXPECT_NE(DiaxAddProtocol(get(), kind), nullptr) << "kind " << kind;
}

DIAX_TXRX_PARAMETERS Parameters(UINT8 packetType, UINT32 packetSize, UINT16 pattern) {
  DIAX_TXRX_PARAMETERS parameters{};
  // Type 0x12 with pattern 0xABCD gives 0xFFFFFFFFFF12ABCD.
  parameters.PacketFormat = 0xFFFFFFFFFF000000 | UINT64{packetType} << 16 | pattern;
  parameters.PacketSize = packetSize;
  return parameters;
}

// Every kind but the WRITE request takes the reply branch, which ignores verifier.
void SetRpcLengths(DIAX_PROTOCOL_HEADER& record, UINT32 lengthWord, UINT32 verifier) {
  if (record.HeaderType == DIAX_PACKET_TYPE_NFSV4_WRITE_REQUEST) {
    diax::SetHost32(record.Header + DIAX_RPC_CALL_CREDENTIAL_LENGTH, lengthWord);
    diax::SetHost32(record.Header + DIAX_RPC_CALL_VERIFIER_LENGTH, verifier);
  } else {
    diax::SetHost32(record.Header + DIAX_RPC_REPLY_BODY_LENGTH, lengthWord);
  }
}

TagTest::TagTest() : handle_(Initialize(adaptertest::Free())) {
  // The global outlives each test, so earlier layouts and recorded calls would otherwise carry
  // over.
  tagFamily = TagFamily();
  handle_->NdiFunctions.HwxFuncGetCtsSiaHeaderInfo = AnswerTagLayout;
  handle_->NdiFunctions.HwxFuncUpdateSiaHeaderInfo = TakeSiaValues;
  handle_->NdiFunctions.HwxFuncEnableDoubleVlanTag = TakeDoubleVlan;
  node_.get()->AdapterHandle = handle_;
}

TagTest::~TagTest() { node_.get()->AdapterHandle = nullptr; }

}  // namespace packettest
