// The class choice of `mask` on a genome counted by its first stage: the same with any
// number of threads, and the thresholds it reports.
#include "mask/stage2_classes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "core/oligocode.h"
#include "mask/stage1_count.h"
#include "test_util.h"

namespace {

using testutil::random_letters;
using testutil::TempDir;
using testutil::write_file;

struct Chosen {
  OligoCounts count;
  MemberClasses classes;
};

void choose(const PackedGenome& genome, const MaskSettings& settings, unsigned threads,
            Chosen& out) {
  WorkerPool pool(threads);
  const ProgressHook no_bar;
  ASSERT_TRUE(count_genome_oligos(genome, no_bar, settings, pool, out.count).ok());
  ASSERT_TRUE(choose_classes(out.count, settings, pool, out.classes).ok());
}

void expect_same_choice(const MemberClasses& got, const MemberClasses& want) {
  const ClassChoice &g = got.choice, &w = want.choice;
  EXPECT_EQ(g.members, w.members);
  EXPECT_EQ(g.widened_b, w.widened_b);
  EXPECT_EQ(g.widened_a, w.widened_a);
  EXPECT_EQ(g.classes.c, w.classes.c);
  EXPECT_EQ(g.classes.b, w.classes.b);
  EXPECT_EQ(g.classes.a, w.classes.a);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(g.raised[c], w.raised[c]);
  EXPECT_EQ(g.table_share, w.table_share);
  ASSERT_EQ(got.judged.size(), want.judged.size());
  for (size_t i = 0; i < got.judged.size(); ++i) ASSERT_EQ(got.judged[i].code, want.judged[i].code);
  const BitTable &gb = got.table.bits(), &wb = want.table.bits();
  ASSERT_EQ(gb.word_count(), wb.word_count());
  EXPECT_TRUE(std::equal(gb.words(), gb.words() + gb.word_count(), wb.words()));
}

// The whole choice on one record of 80000 letters with 40 copies of a repeat (2% of
// letters changed): the same with one, two and three threads, whether the limit leaves the
// classes as chosen or raises them; thresholds at the mean expected count of the genome's
// windows; the counted oligos released unless the count file is asked for.
TEST(MemberClasses, ChoiceOnAGenomeIsTheSameForAnyThreadCount) {
  std::mt19937_64 rng(5);
  std::string sequence = random_letters(rng, 80000);
  const std::string repeat = random_letters(rng, 400);
  for (size_t at = 1000; at + 1000 < sequence.size(); at += 1900) {
    std::string copy = repeat;
    for (char& c : copy)
      if (rng() % 50 == 0) c = "ACGT"[rng() % 4];
    sequence.replace(at, copy.size(), copy);
  }
  TempDir dir;
  write_file(dir / "g.fa", ">r\n" + sequence + "\n");
  PackedGenome genome;
  ASSERT_TRUE(genome.read(dir / "g.fa").ok());

  MaskSettings settings;
  settings.k = 11;
  settings.max_share = 100;
  settings.window = kDefaultWindow;  // the window rule: no limit of the wider neighbours' own
  Chosen loose;
  choose(genome, settings, 1, loose);
  const ClassChoice& c = loose.classes.choice;
  EXPECT_DOUBLE_EQ(c.mean_expected, (80000.0 - 10) / (code_space(11) / 2.0));
  EXPECT_FALSE(c.raised[0] || c.raised[1] || c.raised[2]);
  const double base = c.member_count_at_mean;
  EXPECT_GE(base, kLowestMemberCount);
  EXPECT_EQ(c.classes.c, static_cast<int>(base));
  EXPECT_EQ(c.classes.b, static_cast<int>(std::ceil(base * kClassBRatio)));
  EXPECT_EQ(c.classes.a, static_cast<int>(std::ceil(base * kClassARatio - 1e-9)));
  EXPECT_EQ(c.core_threshold, static_cast<int>(base));
  EXPECT_TRUE(loose.count.counts->oligos().empty());
  ASSERT_GT(c.widened_a, 0u);
  EXPECT_EQ(c.wide_share, 0.0);

  // Segmenting the evidence, the two- and three-substitution neighbours stop at their own
  // share, while every member still goes in with its one-substitution neighbours.
  ASSERT_GT(c.table_share, kWideNeighbourShare / 100);
  MaskSettings segmenting = settings;
  segmenting.window = 0;
  Chosen narrow;
  choose(genome, segmenting, 2, narrow);
  const ClassChoice& n = narrow.classes.choice;
  EXPECT_EQ(n.wide_share, kWideNeighbourShare / 100);
  EXPECT_EQ(n.members, c.members);
  EXPECT_FALSE(n.raised[0]);
  EXPECT_TRUE(n.raised[1] || n.raised[2]);
  EXPECT_LT(n.table_share, c.table_share);

  // A third of the share the table took: the classes chosen from the data give way.
  settings.max_share = c.table_share * 100 / 3;
  Chosen tight;
  choose(genome, settings, 1, tight);
  const bool* raised = tight.classes.choice.raised;
  EXPECT_TRUE(raised[0] || raised[1] || raised[2]);
  EXPECT_LE(tight.classes.choice.table_share, tight.classes.choice.max_share);
  for (double share : {100.0, settings.max_share})
    for (unsigned threads : {2u, 3u}) {
      SCOPED_TRACE("max share " + std::to_string(share) + ", " + std::to_string(threads) +
                   " threads");
      settings.max_share = share;
      Chosen other;
      choose(genome, settings, threads, other);
      expect_same_choice(other.classes, share == 100.0 ? loose.classes : tight.classes);
    }

  // Given thresholds are what the choice reports, and the count file keeps every oligo.
  settings.classes = {4, 9, 30};
  settings.core_threshold = 12;
  settings.outputs.keep_dir = dir.path().string();
  Chosen given;
  choose(genome, settings, 2, given);
  const ClassChoice& g = given.classes.choice;
  EXPECT_EQ(g.classes.c, 4);
  EXPECT_EQ(g.classes.b, 9);
  EXPECT_EQ(g.classes.a, 30);
  EXPECT_EQ(g.core_threshold, 12);
  EXPECT_EQ(g.member_count_at_mean, 4u);
  EXPECT_TRUE(g.given[0] && g.given[1] && g.given[2] && g.core_given);
  EXPECT_FALSE(given.count.counts->oligos().empty());
}

}  // namespace
