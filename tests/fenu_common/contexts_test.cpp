// The 100G family's queue contexts: every field packs into its own bits and
// unpacks again, a field never disturbs its neighbours' bits, and a table row
// of a size no access has stops the packing.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "module7/fenu_common.h"

namespace fenu_contexts {

// A record whose every byte is 0xFF (each field at its largest value).
template <typename Record>
Record AllOnes() {
  Record record;
  std::memset(&record, 0xFF, sizeof record);
  return record;
}

// The bits a table's rows keep: each row's width; a width beyond the row's
// access size is cut to what that size leaves above the row's first bit.
size_t KeptBits(const fenu_ctx_ele* table) {
  size_t bits = 0;
  for (const fenu_ctx_ele* row = table; row->width != 0; ++row)
    bits += row->width > 8u * row->size_of ? 8u * row->size_of - row->lsb % 8 : row->width;
  return bits;
}

template <size_t Bytes>
size_t SetBits(const std::array<UINT8, Bytes>& packed) {
  size_t bits = 0;
  for (const UINT8 byte : packed) bits += std::popcount(byte);
  return bits;
}

TEST(FenuContexts, EveryFieldFillsExactlyItsBitsAndUnpacksToItsLargestValue) {
  std::array<UINT8, FENU_RXQ_CTX_SIZE> rx{};
  const fenu_rlan_ctx rxAll = AllOnes<fenu_rlan_ctx>();
  ASSERT_EQ(fenu_set_ctx(reinterpret_cast<const UINT8*>(&rxAll), rx.data(), fenu_rlan_ctx_info),
            FENU_SUCCESS);
  EXPECT_EQ(SetBits(rx), KeptBits(fenu_rlan_ctx_info));
  fenu_rlan_ctx rxBack{};
  ASSERT_EQ(fenu_get_ctx(rx.data(), reinterpret_cast<UINT8*>(&rxBack), fenu_rlan_ctx_info),
            FENU_SUCCESS);
  EXPECT_EQ(rxBack.base, (UINT64{1} << 57) - 1);
  EXPECT_EQ(rxBack.qlen, 0x1FFF);
  EXPECT_EQ(rxBack.rxmax, 0x3FFFu);
  EXPECT_EQ(rxBack.lrxqthresh, 7);

  std::array<UINT8, FENU_TXQ_CTX_SIZE> tx{};
  const fenu_tlan_ctx txAll = AllOnes<fenu_tlan_ctx>();
  ASSERT_EQ(fenu_set_ctx(reinterpret_cast<const UINT8*>(&txAll), tx.data(), fenu_tlan_ctx_info),
            FENU_SUCCESS);
  EXPECT_EQ(SetBits(tx), KeptBits(fenu_tlan_ctx_info));
  fenu_tlan_ctx txBack{};
  ASSERT_EQ(fenu_get_ctx(tx.data(), reinterpret_cast<UINT8*>(&txBack), fenu_tlan_ctx_info),
            FENU_SUCCESS);
  EXPECT_EQ(txBack.tso_qnum, 0x7FF);
  // Fields whose place in their first byte carries them past their access
  // size keep every bit (the queue length's 13 at bit 135: more than 511
  // descriptors); only a width beyond the access size itself is cut.
  EXPECT_EQ(txBack.qlen, 0x1FFF);
  EXPECT_EQ(txBack.cpuid, 0xFF);
  EXPECT_EQ(txBack.cgd_num, 0x1F);
  EXPECT_EQ(txBack.pkt_shaper_prof_idx, 7);
  EXPECT_EQ(txBack.int_queue_state, 0x1F);
}

TEST(FenuContexts, AFieldKeepsTheBitsAroundIt) {
  // The receive length at bit 89: bits 1-13 of the 16 bits at byte 11.
  std::array<UINT8, FENU_RXQ_CTX_SIZE> rx{};
  rx[11] = 0x01;
  rx[12] = 0xC0;
  const fenu_ctx_ele qlenOnly[] = {fenu_rlan_ctx_info[3], {0, 0, 0, 0}};
  fenu_rlan_ctx rxRecord{};
  rxRecord.qlen = 0xFFFF;
  ASSERT_EQ(fenu_set_ctx(reinterpret_cast<const UINT8*>(&rxRecord), rx.data(), qlenOnly),
            FENU_SUCCESS);
  EXPECT_EQ(rx[11], 0xFF);
  EXPECT_EQ(rx[12], 0xFF);
  rx[11] = 0x01;
  rx[12] = 0xC0;
  rxRecord.qlen = 0;
  fenu_set_ctx(reinterpret_cast<const UINT8*>(&rxRecord), rx.data(), qlenOnly);
  EXPECT_EQ(rx[11], 0x01) << "bit 0 kept";
  EXPECT_EQ(rx[12], 0xC0) << "bits 14-15 kept";

  // The queue state at bit 171: bits 3-7 of byte 21, the shaper profile in
  // bits 0-2 kept.
  std::array<UINT8, FENU_TXQ_CTX_SIZE> tx{};
  fenu_tlan_ctx txRecord{};
  txRecord.pkt_shaper_prof_idx = 5;
  txRecord.int_queue_state = 0xFF;
  ASSERT_EQ(fenu_set_ctx(reinterpret_cast<const UINT8*>(&txRecord), tx.data(), fenu_tlan_ctx_info),
            FENU_SUCCESS);
  EXPECT_EQ(tx[21], 0xFD);
  EXPECT_EQ(tx[20], 0x00);
}

TEST(FenuContexts, ARowOfNoAccessSizeStopsThePackingThere) {
  const UINT8 source[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  for (const UINT16 size : {0, 3, 5, 16}) {
    SCOPED_TRACE(size);
    const fenu_ctx_ele rows[] = {{0, 1, 4, 0}, {0, size, 4, 8}, {0, 1, 4, 16}, {0, 0, 0, 0}};
    std::array<UINT8, 4> packed{};
    EXPECT_EQ(fenu_set_ctx(source, packed.data(), rows), FENU_ERR_INVALID_SIZE);
    EXPECT_EQ(packed, (std::array<UINT8, 4>{0x0F, 0, 0, 0})) << "the rows before it stay packed";
  }
}

}  // namespace fenu_contexts
