// The T401's RDMA engine and the host-memory cache: the FPM query's answer
// per function, the commit's grants and bases, segment descriptors from the
// update command, PD entries kept until invalidated, and objects refused
// where their slot has no backing.
#include <gtest/gtest.h>

#include "rdmaengine.h"

namespace rdma_hmc {

using namespace rdmatest;

constexpr uint64_t kQuery = kRam + 0x23000;
constexpr uint64_t kCommit = kRam + 0x23100;
constexpr uint64_t kSdBuffer = kRam + 0x23200;
constexpr uint64_t kPdPage = kRam + 0x24000;
constexpr uint64_t kPage = kRam + 0x25000;
constexpr uint64_t kOtherPage = kRam + 0x26000;
constexpr uint64_t kSdCommand = 0x80008000;

// The engine up, with commands written one after the other into its ring.
struct HmcEngine : Engine {
  HmcEngine() { Up(); }
  // Runs one command and answers its completion's error.
  bool Run(uint8_t opcode, Wqe wqe) {
    const uint32_t slot = next % 8;
    Put(slot, opcode, (next / 8) % 2 == 0, wqe);
    ++next;
    Ring(next % 8);
    Advance(kCommand);
    return rdma().commands().back().error;
  }
  bool Fpm(uint8_t opcode, uint32_t function, uint64_t buffer) {
    Wqe wqe{};
    wqe[2] = function;
    wqe[4] = buffer;
    return Run(opcode, wqe);
  }
  uint32_t Codes() const { return rdma().commands().back().codes; }
  const hwxsim::T401Rdma& rdma() const { return const_cast<HmcEngine*>(this)->model.rdma(0); }
  using Engine::rdma;
  uint32_t next = 0;
};

TEST(T401RdmaHmc, QueryAnswersEachFunctionsValues) {
  HmcEngine nic;
  nic.rdma().Fpm(3).maxSds = 7;
  ASSERT_FALSE(nic.Fpm(kFpmQuery, 0, kQuery));
  EXPECT_EQ(nic.Qword(kQuery), uint64_t{12} << 32);
  EXPECT_EQ(nic.Qword(kQuery + 8 * 1), 2048 | uint64_t{9} << 32) << "QP";
  EXPECT_EQ(nic.Qword(kQuery + 8 * 5), 256 | uint64_t{6} << 32) << "ARP, kind 4";
  EXPECT_EQ(nic.Qword(kQuery + 8 * 6), 8192 | uint64_t{6} << 32) << "MR, kind 6";
  EXPECT_EQ(nic.Qword(kQuery + 8 * 8) >> 32, 64u) << "the XF block size";
  EXPECT_EQ(nic.Qword(kQuery + 8 * 10) >> 32, 64u) << "the Q1 block size";
  EXPECT_EQ(nic.Qword(kQuery + 8 * 14), 524288 | uint64_t{3} << 32) << "PBLE";
  EXPECT_EQ(nic.Qword(kQuery + 8 * 15), uint64_t{4} << 16 | uint64_t{512} << 32)
      << "256 CEQs do not fit the 8-bit field";
  ASSERT_FALSE(nic.Fpm(kFpmQuery, 3, kQuery));
  EXPECT_EQ(nic.Qword(kQuery), uint64_t{7} << 32);
  EXPECT_TRUE(nic.Fpm(kFpmQuery, 0, 0x7000'0000)) << "a buffer outside memory";
  EXPECT_EQ(nic.Codes(), kBadContext);
}

// The counts asked (or fewer by the knob; 0 answers 0) and each kind's base
// in kind order at 512-byte steps; the engine's QPs and CQs follow.
TEST(T401RdmaHmc, CommitGrantsCountsAndLaysTheKindsOut) {
  HmcEngine nic;
  nic.SetQword(kCommit + 8 * kKindQp, 10);
  nic.SetQword(kCommit + 8 * kKindCq, 3);
  nic.SetQword(kCommit + 8 * kKindMr, 20);
  nic.SetQword(kCommit + 8 * kKindPble, 100);
  nic.rdma().GrantAtMost(kKindCq, 2);
  nic.rdma().GrantAtMost(kKindQp, 0);
  ASSERT_FALSE(nic.Fpm(kFpmCommit, 0, kCommit));
  const hwxsim::T401RdmaHmc* hmc = nic.rdma().Hmc(0);
  ASSERT_NE(hmc, nullptr);
  // QP 10 x 512; CQ 2 x 32 on a step; MR after four empty kinds, 20 x 64
  // on a step.
  const uint64_t bases[] = {0, 5120, 5632, 5632, 5632, 5632, 5632, 7168,
                            7168, 7168, 7168, 7168, 7168, 7168, 7168};
  const uint32_t answered[] = {0, 2, 0, 0, 0, 0, 20, 0, 0, 0, 0, 0, 0, 0, 100};
  for (uint32_t kind = 0; kind < kHmcKinds; ++kind) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(hmc->base[kind], bases[kind]);
    EXPECT_EQ(nic.Qword(kCommit + 8 * kind), answered[kind] | bases[kind] / 512 << 32);
  }
  EXPECT_EQ(hmc->count[kKindQp], 10u) << "a grant of 0 leaves the asked count";
  EXPECT_EQ(hmc->count[kKindCq], 2u);
  EXPECT_EQ(hmc->size[kKindPble], 8u);

  Wqe qp{};
  qp[3] = 10;
  EXPECT_TRUE(nic.Run(kQpCreate, qp));
  EXPECT_EQ(nic.Codes(), kOutOfRange) << "the committed count bounds the ids";
}

// Three entries in the WQE and the rest in the SD buffer; bit 0 programs,
// bit 1 makes the SD direct, an entry without bit 0 clears.
TEST(T401RdmaHmc, SegmentDescriptorUpdatesProgramAndClearSds) {
  HmcEngine nic;
  Wqe wqe{};
  wqe[0] = 0 | kSdCommand;
  wqe[1] = kPage | 0x803;
  wqe[2] = kSdBuffer | 5;
  wqe[3] = 2;
  wqe[4] = 1 | kSdCommand | uint64_t{1} << 63;
  wqe[5] = kPdPage | 0x801;
  wqe[6] = 2 | kSdCommand | uint64_t{1} << 63;
  wqe[7] = kOtherPage | 0x803;
  nic.SetQword(kSdBuffer, 3 | kSdCommand);
  nic.SetQword(kSdBuffer + 8, kPdPage | 0x801);
  nic.SetQword(kSdBuffer + 16, 2 | kSdCommand);
  nic.SetQword(kSdBuffer + 24, 0x802);
  ASSERT_FALSE(nic.Run(kSegmentDescriptors, wqe));
  const auto& sds = nic.rdma().Sds(5);
  ASSERT_EQ(sds.size(), 3u) << "SD 2 cleared by the last entry";
  EXPECT_TRUE(sds.at(0).direct);
  EXPECT_EQ(sds.at(0).address, kPage);
  EXPECT_FALSE(sds.at(1).direct);
  EXPECT_EQ(sds.at(1).address, kPdPage);
  EXPECT_EQ(sds.at(3).address, kPdPage);
  EXPECT_TRUE(nic.rdma().Sds(0).empty()) << "another function's table";
  EXPECT_EQ(nic.rdma().Resolve(5, 0x1234), kPage + 0x1234);
  EXPECT_EQ(nic.rdma().Resolve(5, 2 * kSdBytes), std::nullopt);
}

// A PD entry is read from the PD page the first time and kept: a changed
// slot shows only after the function's invalidation register names it.
TEST(T401RdmaHmc, PdEntriesAreKeptUntilInvalidated) {
  struct Case {
    uint32_t function;
    uint64_t reg;
    uint32_t flag;
  };
  for (const Case& each : {Case{0, kPdInvalidatePf, 0x8000},
                           Case{20, kPdInvalidateVf + 4 * 20, 0}}) {
    SCOPED_TRACE(each.function);
    HmcEngine nic;
    Wqe wqe{};
    wqe[0] = 1 | kSdCommand;
    wqe[1] = kPdPage | 0x801;
    wqe[2] = each.function;
    ASSERT_FALSE(nic.Run(kSegmentDescriptors, wqe));
    nic.SetQword(kPdPage + 8 * 5, kPage | 1);
    const uint64_t fpm = kSdBytes + 5 * kPdBytes + 0x10;
    EXPECT_EQ(nic.rdma().Resolve(each.function, fpm), kPage + 0x10);
    nic.SetQword(kPdPage + 8 * 5, kOtherPage | 1);
    EXPECT_EQ(nic.rdma().Resolve(each.function, fpm), kPage + 0x10) << "kept";
    nic.Write(each.reg, 1 | each.flag | 6u << 16);
    EXPECT_EQ(nic.rdma().Resolve(each.function, fpm), kPage + 0x10) << "another PD";
    nic.Write(each.reg, 1 | each.flag | 5u << 16);
    EXPECT_EQ(nic.rdma().Resolve(each.function, fpm), kOtherPage + 0x10);
    EXPECT_EQ(nic.rdma().Resolve(each.function, fpm + kPdBytes), std::nullopt)
        << "slot 6 holds no page";
  }
}

// Once committed, a QP, CQ or STag needs its slot backed, and a region
// registered by PBLEs its first PBLE.
TEST(T401RdmaHmc, ObjectsNeedTheirSlotsBacked) {
  HmcEngine nic;
  nic.SetQword(kCommit + 8 * kKindQp, 16);
  nic.SetQword(kCommit + 8 * kKindMr, 16);
  nic.SetQword(kCommit + 8 * kKindPble, 64);
  ASSERT_FALSE(nic.Fpm(kFpmCommit, 0, kCommit));
  const hwxsim::T401RdmaHmc& hmc = *nic.rdma().Hmc(0);
  ASSERT_EQ(hmc.base[kKindMr], 8192u);
  ASSERT_EQ(hmc.base[kKindPble], 9216u);
  Wqe qp{};
  qp[2] = kRam;
  qp[3] = 1;
  EXPECT_TRUE(nic.Run(kQpCreate, qp));
  EXPECT_EQ(nic.Codes(), kNotBacked);
  EXPECT_EQ(nic.rdma().ReadPble(0, 3), std::nullopt);

  // SD 0 paged: PD 0 (QP 1) and PD 2 (the STags and PBLEs) backed.
  Wqe sd{};
  sd[0] = kSdCommand;
  sd[1] = kPdPage | 0x801;
  ASSERT_FALSE(nic.Run(kSegmentDescriptors, sd));
  nic.SetQword(kPdPage, kPage | 1);
  nic.SetQword(kPdPage + 16, kOtherPage | 1);
  nic.SetQword(kOtherPage + 9216 + 8 * 3 - 8192, 0xABCD000);
  EXPECT_FALSE(nic.Run(kQpCreate, qp));
  EXPECT_EQ(nic.rdma().ReadPble(0, 3), 0xABCD000u);

  Wqe mr{};
  mr[2] = uint64_t{5} << 8;
  mr[3] = uint64_t{1} << 44;
  mr[6] = 3;
  EXPECT_FALSE(nic.Run(kMrRegister, mr)) << "PBLE 3 is backed";
  mr[2] = uint64_t{6} << 8;
  mr[6] = 64 + 3 * 512;
  EXPECT_TRUE(nic.Run(kMrRegister, mr));
  EXPECT_EQ(nic.Codes(), kNotBacked);
}

TEST(T401RdmaHmc, MachineFilesSetTheQueryAndTheGrants) {
  t401test::T401FileCard nic(
      "{}",
      R"({"fault": "rdma_fpm", "hmc_function": 20, "first_sd": 2, "max_sds": 9, "xf_block": 0}, )"
      R"({"fault": "rdma_fpm_grant", "kind": 6, "count": 100})");
  const FpmValues& values = nic.model.rdma(0).Fpm(20);
  EXPECT_EQ(values.firstSd, 2u);
  EXPECT_EQ(values.maxSds, 9u);
  EXPECT_EQ(values.xfBlock, 0u);
  EXPECT_EQ(values.q1Block, kDefaultFpm.q1Block);
  EXPECT_EQ(nic.model.rdma(0).Fpm(0).maxSds, kDefaultFpm.maxSds);
  for (const char* fault : {R"({"fault": "rdma_fpm", "hmc_function": 47})",
                            R"({"fault": "rdma_fpm_grant", "kind": 15, "count": 1})",
                            R"({"fault": "rdma_fpm_grant", "kind": 1})"})
    EXPECT_NE(t401test::Refusal("{}", fault), "accepted") << fault;
}

TEST(T401RdmaHmc, MachineFilesNameTheQueuePairKnobs) {
  for (const char* fault : {R"({"fault": "rdma_qp_fail_wqe", "qp": 3, "nth": 2, "major": 1})",
                            R"({"fault": "rdma_drop_loopback", "hold_nanoseconds": 1000})",
                            R"({"fault": "rdma_qp_stall", "qp": 3})"})
    EXPECT_EQ(t401test::Refusal("{}", fault), "accepted") << fault;
  for (const char* fault : {R"({"fault": "rdma_qp_fail_wqe", "qp": 262144})",
                            R"({"fault": "rdma_qp_stall"})",
                            R"({"fault": "rdma_qp_fail_wqe", "qp": 1, "count": 2})"})
    EXPECT_NE(t401test::Refusal("{}", fault), "accepted") << fault;
}

}  // namespace rdma_hmc
