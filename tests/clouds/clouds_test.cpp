/*
 * Builds clouds from small count files and compares the two output files with texts worked out by
 * hand or with a slower construction. Each test hands its counts to one helper, which runs the
 * construction in a temporary directory and returns status, error, number of oligos read and both
 * outputs. The fixed cases cover thresholds, ties, skipped repeats and unreadable lines. The
 * random case feeds the same records to the helper and to a reference that finds neighbours by
 * listing substitutions, then compares members and sums cloud by cloud.
 */
#include "clouds/clouds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <sstream>

#include "clouds/neighbours.h"
#include "core/oligocode.h"
#include "test_util.h"

namespace {

using testutil::read_file;
using testutil::TempDir;
using testutil::write_file;

// The number read and both texts are filled in only after a successful construction; after a
// failure only the error text is of use.
struct Built {
  bool ok = false;
  size_t read = 0;
  std::string info, assign, err;
};

// Standard output is captured around the construction, and the capture must be ended before any
// return. The files are read before the temporary directory goes out of scope.
Built build(const std::string& counts, int k, int step1, int end) {
  TempDir dir;
  write_file(dir / "counts.txt", counts);
  Built b;
  testing::internal::CaptureStdout();
  RunSettings s;
  s.k = k;
  s.classes.c = step1;
  s.core_threshold = end;
  s.count_file = dir / "counts.txt";
  s.info_file = dir / "info.txt";
  s.assignment_file = dir / "assign.txt";
  const Status st = build_clouds(s);
  testing::internal::GetCapturedStdout();
  b.ok = st.ok();
  b.err = st.detail();
  if (b.ok) {
    // The number read is found by a separate pass over the same file with the threshold that the
    // settings lead to, so it does not come from the construction itself.
    EXPECT_TRUE(count_cloud_candidates(s.count_file, k, reading_threshold(s), b.read).ok());
    b.info = read_file(dir / "info.txt");
    b.assign = read_file(dir / "assign.txt");
  }
  return b;
}

const char kWorkedExample[] =
    "CATACCAACG 60\nCATACCATAC 12\nCATACGGTAC 9\nCATTGCATAC 40\nTGATGCATAC 100\n"
    "TGCTGTGTCC 8\n";

// CATTGCATAC is 3 substitutions from the first core and CATACCATAC is 2 from CATTGCATAC, so both
// join cloud 1. CATACGGTAC is a step further and stays out. The second core is 5 away from it, but
// 3 away from CATACCATAC, which belongs to cloud 1 and has not been searched yet. Searching it now
// brings CATACGGTAC into cloud 2.
TEST(Clouds, WorkedExample) {
  const Built b = build(kWorkedExample, 10, 8, 30);
  ASSERT_TRUE(b.ok) << b.err;
  EXPECT_EQ(b.read, 6u);
  EXPECT_EQ(b.info, "1\t3\t152\tTGATGCATAC\n2\t2\t69\tCATACCAACG\n");
  EXPECT_EQ(b.assign,
            "TGATGCATAC 1 100\nCATACCAACG 2 60\nCATTGCATAC 1 40\nCATACCATAC 1 12\n"
            "CATACGGTAC 2 9\nTGCTGTGTCC 0 8\n");
}

TEST(Clouds, ThresholdsAndTheirBoundaries) {
  struct Case {
    const char* name;
    int step1, end;
    std::string info, assign;
  };
  // TGATGCATAC and CATTGCATAC are three substitutions apart; GGGCCCAAAT is far from both.
  const std::string counts = "TGATGCATAC 30\nCATTGCATAC 5\nGGGCCCAAAT 29\nAAAAAAAAAA 500\n";
  // Both thresholds include their own value: 30 makes a core at 30 but not at 31, and 5 is read at
  // 5 but not at 6. The smaller of the two decides what is read, so 50 and 29 read from 29 on,
  // which keeps the counts 30 and 29 and drops 5.
  const Case cases[] = {
      {"core at the end threshold, member read at step 1", 5, 30, "1\t2\t35\tTGATGCATAC\n",
       "TGATGCATAC 1 30\nGGGCCCAAAT 0 29\nCATTGCATAC 1 5\n"},
      {"count one below the reading threshold", 6, 30, "1\t1\t30\tTGATGCATAC\n",
       "TGATGCATAC 1 30\nGGGCCCAAAT 0 29\n"},
      {"no core reaches the end threshold", 5, 31, "",
       "TGATGCATAC 0 30\nGGGCCCAAAT 0 29\nCATTGCATAC 0 5\n"},
      {"step 1 above the end threshold: the end threshold reads", 50, 29,
       "1\t1\t30\tTGATGCATAC\n2\t1\t29\tGGGCCCAAAT\n", "TGATGCATAC 1 30\nGGGCCCAAAT 2 29\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Built b = build(counts, 10, c.step1, c.end);  // the run of A is never read
    ASSERT_TRUE(b.ok) << b.err;
    EXPECT_EQ(b.info, c.info);
    EXPECT_EQ(b.assign, c.assign);
  }
}

TEST(Clouds, EqualCountsAreTakenInCodeOrder) {
  // With equal counts the order shows in the cloud numbers. The input starts with TTGCATGCAA, yet
  // it must become cloud 3, because C comes before G and G before T in the codes.
  const Built b = build("TTGCATGCAA 50\nCCGTAGGATA 50\nGATCCATGAC 50\n", 10, 1, 1);
  ASSERT_TRUE(b.ok) << b.err;
  EXPECT_EQ(b.info, "1\t1\t50\tCCGTAGGATA\n2\t1\t50\tGATCCATGAC\n3\t1\t50\tTTGCATGCAA\n");
  EXPECT_EQ(b.assign, "CCGTAGGATA 1 50\nGATCCATGAC 2 50\nTTGCATGCAA 3 50\n");
}

TEST(Clouds, SimpleRepeatsAndEmptyFilesAreNotRead) {
  // The three oligos repeat units of 2, 4 and 3 letters. The last copy may be cut short, as in
  // AACGAACGAA, and the oligo still counts as a repeat.
  EXPECT_EQ(build("ACACACACAC 90\nAACGAACGAA 90\nACGACGACGA 90\n", 10, 1, 1).read, 0u);
  EXPECT_EQ(build("ACGT 90\nTTGA 90\n", 4, 1, 1).read, 0u);  // every 4-mer is a period-4 repeat
  const Built empty = build("", 10, 1, 1);
  ASSERT_TRUE(empty.ok);
  EXPECT_EQ(empty.read, 0u);
  EXPECT_EQ(empty.info, "");
  EXPECT_EQ(empty.assign, "");
}

TEST(Clouds, LinesThatCannotBeReadNameTheFileAndLine) {
  struct Case {
    const char* name;
    std::string counts, error;
  };
  // The length is 6. The last count is 2 to the power of 32, one more than a 32-bit count can
  // hold. For the empty line only the file and line number are checked, not the reason.
  const Case cases[] = {
      {"no blank", "ACGTAC 5\nACGTACG 5\n", "counts.txt:2: no blank after the oligo of 6"},
      {"short oligo", "ACGTAC 5\nACGT 5\n", "counts.txt:2: the oligo is not 6 letters"},
      {"other letter", "ACGNAC 5\n", "counts.txt:1: the oligo is not 6 letters"},
      {"lower case", "acgtac 5\n", "counts.txt:1: the oligo is not 6 letters"},
      {"count not a number", "ACGTAC 5\nACGTAA x\n", "counts.txt:2: the count is not a number"},
      {"empty line", "ACGTAC 5\n\nACGTAA 3\n", "counts.txt:2:"},
      {"count beyond 32 bits", "ACGTAC 4294967296\n", "counts.txt:1: the count is larger"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Built b = build(c.counts, 6, 1, 1);
    EXPECT_FALSE(b.ok);
    EXPECT_NE(b.err.find(c.error), std::string::npos) << b.err;
  }
}

TEST(Clouds, ACountFileThatChangesBetweenTheReadsIsAnError) {
  TempDir dir;
  write_file(dir / "counts.txt", "ACGTAC 5\nACGTAA 5\n");
  size_t n = 0;
  ASSERT_TRUE(count_cloud_candidates(dir / "counts.txt", 6, 1, n).ok());
  // The first pass found 2 candidates and the second is told to expect them. The third line now
  // makes the numbers differ, which must be reported rather than cut off or written past the
  // expected size.
  write_file(dir / "counts.txt", "ACGTAC 5\nACGTAA 5\nCCGTAA 5\n");
  std::vector<CloudCandidate> records;
  const Status st = read_cloud_candidates(dir / "counts.txt", 6, 1, n, records);
  EXPECT_FALSE(st.ok());
  EXPECT_NE(st.detail().find("changed while it was read"), std::string::npos);
}

// Cloud construction done the plain way: a code is found by binary search, and every
// neighbour list is made with the substitution functions.
std::vector<CloudCandidate> reference_clouds(std::vector<CloudCandidate> r, int k, int end,
                                             std::vector<std::pair<uint64_t, uint64_t>>& sums) {
  std::stable_sort(r.begin(), r.end(), [](auto& a, auto& b) { return a.code < b.code; });
  std::vector<CloudCandidate> by_count = r;
  // The records are already in code order, and a stable sort keeps that order among equal counts,
  // which gives the tie rule of the construction.
  std::stable_sort(by_count.begin(), by_count.end(),
                   [](auto& a, auto& b) { return a.count > b.count; });
  auto find = [&](uint32_t code) -> CloudCandidate* {
    auto it = std::lower_bound(r.begin(), r.end(), code,
                               [](const CloudCandidate& a, uint32_t c) { return a.code < c; });
    return it != r.end() && it->code == code ? &*it : nullptr;
  };
  auto lists = [&](uint32_t code) {
    std::vector<uint32_t> l;
    append_one_substitutions(code, k, l);
    append_two_substitutions(code, k, l);
    append_three_substitutions(code, k, l);
    return l;
  };
  int32_t c = 0;
  for (const CloudCandidate& candidate : by_count) {
    // The list sorted by count is a copy whose cloud fields stay 0, so the current state has to be
    // looked up in the records sorted by code.
    CloudCandidate* core = find(candidate.code);
    if (core->cloud != 0) continue;
    // Counts only fall from here on, so no later candidate can be a core either.
    if (static_cast<int>(core->count) < end) break;
    ++c;
    core->cloud = c;
    core->searched = true;
    sums.push_back({1, core->count});
    for (uint32_t code : lists(core->code)) {
      CloudCandidate* y = find(code);
      if (y == nullptr) continue;
      if (y->cloud == 0) {
        y->cloud = c;
        sums.back().first++;
        sums.back().second += y->count;
      }
      // A neighbour owned by an earlier cloud is still searched, but only once. Its first search
      // claimed every free oligo around it and clouds are never given up, so a second search would
      // find nothing.
      if (y->searched) continue;
      y->searched = true;
      for (uint32_t code2 : lists(y->code)) {
        CloudCandidate* z = find(code2);
        // Oligos found here join the cloud but are not searched in turn, so a cloud ends two steps
        // from its core.
        if (z != nullptr && z->cloud == 0) {
          z->cloud = c;
          sums.back().first++;
          sums.back().second += z->count;
        }
      }
    }
  }
  return r;
}

TEST(Clouds, EqualsTheListBasedConstructionOnRandomFamilies) {
  std::mt19937_64 rng(31);
  size_t large_clouds = 0;  // the families must make clouds beyond a core and a ring
  for (int round = 0; round < 12; ++round) {
    const int k = 6 + static_cast<int>(rng() % 7);
    std::map<uint32_t, uint32_t> oligos;  // code -> count, distinct codes
    for (int family = 0; family < 8; ++family) {
      const uint32_t seed = static_cast<uint32_t>(rng()) & code_mask(k);
      oligos[seed] = 20 + static_cast<uint32_t>(rng() % 200);
      for (int v = 0; v < 60; ++v) {
        uint32_t c = seed;
        // Between 1 and 5 letters are redrawn, and a draw may hit the same place or letter again.
        // The variants therefore lie both within and beyond the 3 substitutions of one step.
        for (int s = 1 + static_cast<int>(rng() % 5); s > 0; --s) {
          const uint32_t shift = 2u * static_cast<uint32_t>(rng() % static_cast<unsigned>(k));
          c = (c & ~(3u << shift)) | ((static_cast<uint32_t>(rng()) & 3u) << shift);
        }
        // About a third of the variants are stored as the other strand, so they are near their
        // family only through the reverse complement half of the lists.
        if (rng() % 3 == 0) c = reverse_complement_code(c, k);
        oligos[c] = 1 + static_cast<uint32_t>(rng() % 60);
      }
    }
    std::string text;
    std::vector<CloudCandidate> records;
    for (const auto& [code, count] : oligos) {
      // The construction does not read simple repeats, so they must be kept from the reference
      // too, or the two would work on different sets.
      if (is_simple_repeat_code(code, k)) continue;
      text += decode_oligo(code, k) + " " + std::to_string(count) + "\n";
      records.push_back({code, count, 0, false});
    }
    const int end = 15 + static_cast<int>(rng() % 40);
    SCOPED_TRACE("k " + std::to_string(k) + " end " + std::to_string(end));
    std::vector<std::pair<uint64_t, uint64_t>> sums;
    const std::vector<CloudCandidate> expected = reference_clouds(records, k, end, sums);
    for (const auto& [members, total] : sums) large_clouds += members >= 10;
    const Built b = build(text, k, 1, end);
    ASSERT_TRUE(b.ok) << b.err;
    std::map<std::string, int32_t> cloud_of;
    for (const CloudCandidate& r : expected) cloud_of[decode_oligo(r.code, k)] = r.cloud;
    std::istringstream lines(b.assign);
    std::string oligo;
    int32_t cloud = 0;
    uint32_t count = 0;
    size_t n = 0;
    while (lines >> oligo >> cloud >> count) {
      ++n;
      EXPECT_EQ(cloud, cloud_of.at(oligo)) << oligo;
    }
    EXPECT_EQ(n, expected.size());
    std::istringstream info_lines(b.info);
    std::string line;
    for (size_t c = 0; std::getline(info_lines, line); ++c) {
      ASSERT_LT(c, sums.size());
      const std::string prefix = std::to_string(c + 1) + "\t" + std::to_string(sums[c].first) +
                                 "\t" + std::to_string(sums[c].second) + "\t";
      // The core at the end of the line is not compared, only the number, the members and the sum.
      EXPECT_EQ(line.rfind(prefix, 0), 0u) << line;
    }
    // The loop above ends with the file and would not notice clouds missing at its end; the number
    // of lines does.
    EXPECT_EQ(std::count(b.info.begin(), b.info.end(), '\n'), static_cast<long>(sums.size()));
  }
  EXPECT_GT(large_clouds, 20u);
}

}  // namespace
