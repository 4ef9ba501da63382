#include "classify/hostfamilies.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "test_util.h"

namespace {

struct Family {
  ConsensusSignals s;
  CopySignals c;
  uint64_t regions = 20;
  uint64_t median_length = 1500;
  double divergence = 0.08;
  bool runs_past_elements = false;
  std::string repeat_class = "Unknown";
};

// A paralogous gene: a long open frame, copies whole, no transposon end.
Family gene() {
  Family f;
  f.s.length = 1500;
  f.s.orf = 480;
  f.c.start_copies = f.c.end_copies = 20;
  f.c.whole_from_start = f.c.whole_from_end = 18;
  f.c.whole = 18;
  return f;
}

// What marking makes of each family: its class and whether it is a likely gene family.
std::pair<std::string, bool> marked(const Family& f) {
  EntrySignals signals;
  signals.consensus = {f.s};
  signals.copies = {f.c};
  std::vector<FamilyConsensus> library(1);
  library[0].repeat_class = f.repeat_class;
  library[0].sequence.assign(f.s.length, 'A');
  library[0].runs_past_elements = f.runs_past_elements;
  library[0].divergence = f.divergence;
  std::vector<RepeatFamily> families(1);
  families[0].consensus = 0;
  families[0].regions = f.regions;
  families[0].divergence = f.divergence;
  families[0].lengths[2] = f.median_length;
  PackedGenome genome;
  WorkerPool pool(1);
  mark_host_families(genome, {}, signals, families, pool, library);
  return {library[0].repeat_class, library[0].likely_gene_family};
}

TEST(HostFamilies, GenesAndDuplicationsApartFromTransposons) {
  struct Case {
    const char* what;
    Family f;
    std::string repeat_class;
    bool gene_family;
  };
  std::vector<Case> cases;
  cases.push_back({"paralogous gene", gene(), "Unknown", true});
  Family f = gene();
  f.s.orf = 120;
  cases.push_back({"open frame too short for a gene", f, "Unknown", false});
  f = gene();
  f.s.tail = 20;
  cases.push_back({"A-rich tail: a retrotransposon", f, "Unknown", false});
  f = gene();
  f.s.tir = 25;
  cases.push_back({"inverted ends: a DNA transposon", f, "Unknown", false});
  f = gene();
  f.c.tsd_lengths[8] = 12;
  cases.push_back({"copies in duplications: insertions", f, "Unknown", false});
  f = gene();
  f.c.whole_from_end = 2;
  cases.push_back({"copies cut at one end: a LINE's", f, "Unknown", false});
  f = gene();
  f.regions = 900;
  cases.push_back({"too many copies for a gene family", f, "Unknown", false});
  f = gene();
  f.repeat_class = "LINE/Unknown";
  cases.push_back({"classed already", f, "LINE/Unknown", false});
  f = gene();
  f.s.orf = 60, f.regions = 4, f.median_length = 35000, f.divergence = 0.02;
  cases.push_back({"few long copies: a duplicated block", f, "Segmental_duplication", false});
  f.median_length = 3000, f.runs_past_elements = true;
  cases.push_back({"copies agreeing past any element", f, "Segmental_duplication", false});
  f.divergence = 0.25;
  cases.push_back({"too diverged for a recent duplication", f, "Unknown", false});
  // A block's consensus holds the transposons inside it, which name many regions.
  f = gene();
  f.s.orf = 60, f.s.length = 12000, f.regions = 300, f.divergence = 0.03;
  f.c.start_copies = f.c.end_copies = 4, f.c.whole_from_start = f.c.whole_from_end = 3;
  cases.push_back(
      {"a long consensus with few copies of its ends", f, "Segmental_duplication", false});
  f.c.start_copies = f.c.end_copies = 24, f.c.whole_from_start = f.c.whole_from_end = 20;
  cases.push_back({"a long consensus with many copies of its ends", f, "Unknown", false});
  f = gene();
  f.s.orf = 60, f.regions = 40, f.median_length = 35000, f.divergence = 0.02;
  cases.push_back({"too many copies for a duplication", f, "Unknown", false});
  for (const Case& c : cases) {
    const auto [repeat_class, gene_family] = marked(c.f);
    EXPECT_EQ(repeat_class, c.repeat_class) << c.what;
    EXPECT_EQ(gene_family, c.gene_family) << c.what;
  }
}

// Copies of a short open frame (120 codons, too short to tell a gene on its own) that
// differ from it mostly at third codon positions are a gene's paralogs, even where a weak
// signal (TG...CA ends) classed them; copies as diverged at every position alike are not.
// The same when the class signals were read with letters the copies agree on before the
// consensus, which move its open frame along, here past the consensus's own end.
TEST(HostFamilies, SilentSubstitutionsTellParalogs) {
  std::mt19937_64 rng(7);
  const std::string frame = testutil::open_frame(rng, 120);
  const std::string consensus = "TG" + frame + "CA";
  // Stops in every frame of both strands every 40 letters: no longer frame than the gene's.
  std::string agreed_before;
  for (int piece = 0; piece < 12; ++piece)
    agreed_before += testutil::random_letters(rng, 26) + "TAGCTAGCTAGCTA";
  for (const auto& [silent, grown] : {std::pair{true, false}, {false, false}, {true, true}}) {
    SCOPED_TRACE(std::string(silent ? "third positions" : "any position") +
                 (grown ? ", signals read past the start" : ""));
    std::string seq = testutil::random_letters(rng, 500);
    std::vector<RepeatRegion> regions;
    for (int copy = 0; copy < 10; ++copy) {
      std::string letters = consensus;
      for (size_t at = 2; at < 2 + frame.size(); ++at)
        if (((at - 2) % 3 == 2 || !silent) && rng() % 100 < (silent ? 24u : 8u))
          letters[at] = "ACGT"[rng() % 4];
      const bool reverse = copy % 2 == 1;
      RepeatRegion r;
      r.start = seq.size(), r.end = seq.size() + letters.size(), r.family = 1;
      r.strand = reverse ? -1 : 1;
      regions.push_back(r);
      seq += (reverse ? testutil::reverse_complement(letters) : letters) +
             testutil::random_letters(rng, 500);
    }
    testutil::TempDir dir;
    PackedGenome genome;
    ASSERT_TRUE(testutil::read_one_record(dir, seq, genome));
    EntrySignals signals;
    signals.consensus = {read_consensus_signals(grown ? agreed_before + consensus : consensus)};
    signals.copies.resize(1);
    // The frame may open a few codons before the consensus when read past its start.
    ASSERT_GE(signals.consensus[0].orf, 120u);
    ASSERT_LE(signals.consensus[0].orf, 125u);
    if (grown) {
      ASSERT_GT(signals.consensus[0].orf_start, consensus.size());
    }
    std::vector<FamilyConsensus> library(1);
    library[0].sequence = consensus;
    library[0].repeat_class = "LTR/Unknown";  // by its TG...CA ends alone
    std::vector<RepeatFamily> families(1);
    families[0].consensus = 0, families[0].regions = regions.size();
    WorkerPool pool(2);
    mark_host_families(genome, regions, signals, families, pool, library);
    EXPECT_EQ(library[0].likely_gene_family, silent) << library[0].class_evidence;
    EXPECT_EQ(library[0].repeat_class, silent ? "Unknown" : "LTR/Unknown");
    EXPECT_NE(library[0].class_evidence.find("codon_substitutions="), std::string::npos);
  }
}

}  // namespace
