// The JSON summary of `mask`, read back by Python's json module and checked value by value
// against the report it was written from: each figure under its own name, from its own
// member, strings as they were before escaping, and nothing more than the table names.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "report/jsonsummary.h"
#include "report/report_fixture.h"
#include "report/reportfacts.h"
#include "test_util.h"

using namespace testutil;
using reporttest::SmallReport;

namespace {

// One value of the summary: its path, and the value as json_values() gives it. A number
// written in "%.6g" is compared to six digits.
struct Expected {
  std::string path;
  std::string value;
  bool approximate = false;
  double number = 0;
};

std::string hex(const std::string& bytes) {
  static const char* kDigits = "0123456789abcdef";
  std::string s;
  for (unsigned char c : bytes) {
    s += kDigits[c >> 4];
    s += kDigits[c & 15];
  }
  return s;
}

std::string text(const std::string& s) {
  return "s:" + hex(s);
}
std::string whole(uint64_t n) {
  return std::to_string(n);
}

class Expectations {
 public:
  void add(const std::string& path, const std::string& value) { list_.push_back({path, value}); }
  void add_number(const std::string& path, double value) {
    list_.push_back({path, "", true, value});
  }
  const std::vector<Expected>& list() const { return list_; }

 private:
  std::vector<Expected> list_;
};

// Every expected value is there and equal, and the summary holds no other.
void expect_summary(const std::map<std::string, std::string>& got, const Expectations& want) {
  std::map<std::string, bool> expected;
  for (const Expected& e : want.list()) {
    expected[e.path] = true;
    const auto it = got.find(e.path);
    if (it == got.end()) {
      ADD_FAILURE() << e.path << " is missing";
      continue;
    }
    if (!e.approximate) {
      EXPECT_EQ(it->second, e.value) << e.path;
      continue;
    }
    char* end = nullptr;
    const double actual = std::strtod(it->second.c_str(), &end);
    EXPECT_TRUE(end != it->second.c_str() && *end == '\0')
        << e.path << " is no number: " << it->second;
    EXPECT_NEAR(actual, e.number, 5e-6 * std::fabs(e.number)) << e.path;
  }
  for (const auto& [path, value] : got)
    EXPECT_TRUE(expected.count(path))
        << "a value the table does not name: " << path << " = " << value;
}

std::map<std::string, std::string> summary_values(const SmallReport& s) {
  const std::string json =
      json_summary(s.genome, s.report, gather_report_facts(s.genome, s.report));
  write_file(s.dir / "s.json", json);
  return json_values(s.dir / "s.json");
}

}  // namespace

TEST(JsonSummary, EveryValueComesFromItsMemberOfTheReport) {
  const SmallReport s;
  const MaskReport& r = s.report;
  Expectations e;
  e.add("program", text("oligocloud"));
  e.add("version", text(OLIGOCLOUD_VERSION));
  e.add("genome", text(r.genome));

  e.add("parameters.k", "6");
  e.add("parameters.k_from_data", "false");
  e.add("parameters.class_c", "4");
  e.add("parameters.class_b", "8");
  e.add("parameters.class_a", "14");
  // Class B was given; C and A were chosen from the data and then raised.
  e.add("parameters.classes_from_data[0]", "true");
  e.add("parameters.classes_from_data[1]", "false");
  e.add("parameters.classes_from_data[2]", "true");
  e.add("parameters.raised[0]", text("C"));
  e.add("parameters.raised[1]", text("A"));
  e.add("parameters.core", "5");
  e.add("parameters.region_calls", text("segmentation"));
  e.add("parameters.window", "null");
  e.add("parameters.percent", "null");
  e.add_number("parameters.background_table_hits", 0.046875);
  e.add_number("parameters.background_member_hits", 0.00390625);
  e.add_number("parameters.max_share_percent", 12.5);
  e.add_number("parameters.wide_neighbour_share_percent", 2.75);
  e.add_number("parameters.mean_expected_count", 0.75);
  e.add_number("parameters.gc_share", 0.4375);
  e.add("parameters.library_pass", "true");
  e.add("parameters.sensitive_search", "true");
  e.add("parameters.low_complexity_pass", "true");
  e.add("parameters.for_gene_annotation", "true");

  e.add_number("presence_table.share", 0.015625);
  e.add("presence_table.member_oligos", "17");
  e.add("presence_table.widened_by_two", "19");
  e.add("presence_table.widened_by_three", "23");

  const struct {
    const char* name;
    uint64_t value;
  } totals[] = {{"records", 4},
                {"letters", 910},
                {"nucleotides", 890},
                {"windows", 880},
                {"flagged_positions", 333},
                {"regions", 7},
                {"bases_in_repeats", 460},
                {"clouds", 7},
                {"families", 3},
                {"library_alignments", 2},
                {"low_complexity_regions", 1},
                {"low_complexity_bases", 30},
                {"regions_spared_for_gene_annotation", 2},
                {"bases_spared_for_gene_annotation", 41}};
  for (const auto& t : totals) e.add(std::string("totals.") + t.name, whole(t.value));

  // In file order, the empty record too; the low-complexity region counts for its record.
  const struct {
    std::string name;
    uint64_t length, bases, regions;
  } records[] = {{"chrA", 230, 110, 3},
                 {SmallReport::kOddName, 450, 320, 3},
                 {"chrC", 230, 30, 1},
                 {"empty", 0, 0, 0}};
  for (size_t i = 0; i < 4; ++i) {
    const std::string at = "records[" + std::to_string(i) + "].";
    e.add(at + "name", text(records[i].name));
    e.add(at + "length", whole(records[i].length));
    e.add(at + "bases_in_repeats", whole(records[i].bases));
    e.add(at + "regions", whole(records[i].regions));
  }

  // The first family has the second consensus and the third the first; the second is
  // simple sequence without a consensus or a main cloud.
  const struct {
    std::string klass, unit, main_core;
    uint64_t clouds, main_cloud, regions, bases, consensus_length, seed_copies, aligned;
    double divergence;
    std::string evidence, kin;
  } families[] = {{"LINE/Unknown", "", "CCGATT", 2, 2, 3, 310, 23, 11, 7, 0.15625,
                   "ltr=0 tir=0 tail=15A", ""},
                  {"Simple_repeat", "AT", "", 0, 0, 1, 60, 0, 0, 0, 0, "", ""},
                  {"LINE/Unknown", "", "AACCGG", 3, 5, 2, 59, 37, 14, 9, 0.0625, "", "fam_1"}};
  const char* quantiles[] = {"shortest", "first_quartile", "median", "third_quartile", "longest"};
  for (size_t i = 0; i < 3; ++i) {
    const auto& f = families[i];
    const std::string at = "families[" + std::to_string(i) + "].";
    e.add(at + "family", whole(i + 1));
    e.add(at + "name", text("fam_" + std::to_string(i + 1)));
    e.add(at + "class", text(f.klass));
    if (!f.unit.empty()) e.add(at + "unit", text(f.unit));
    e.add(at + "clouds", whole(f.clouds));
    e.add(at + "main_cloud", whole(f.main_cloud));
    e.add(at + "main_core", text(f.main_core));
    e.add(at + "regions", whole(f.regions));
    e.add(at + "bases_covered", whole(f.bases));
    e.add(at + "consensus_length", whole(f.consensus_length));
    e.add(at + "seed_copies", whole(f.seed_copies));
    e.add(at + "copies_aligned", whole(f.aligned));
    e.add_number(at + "mean_divergence", f.divergence);
    if (i == 0) e.add_number(at + "median_divergence", 0.1875);
    e.add(at + "class_evidence", text(f.evidence));
    e.add(at + "class_from", text(f.kin));
    // Only the first consensus (the third family's) is marked a likely gene family.
    e.add(at + "likely_gene_family", i == 2 ? "true" : "false");
    for (size_t q = 0; q < 5; ++q)
      e.add(at + "region_lengths." + quantiles[q], whole(r.families[i].lengths[q]));
    const std::vector<uint64_t>& landscape = r.families[i].landscape;
    if (landscape.empty()) e.add(at + "landscape", "[]");
    for (size_t b = 0; b < landscape.size(); ++b)
      e.add(at + "landscape[" + std::to_string(b) + "]", whole(landscape[b]));
  }

  // The clouds that name regions, the most bases first, ties by number (3 before 5); the
  // low-complexity region is no region without a cloud.
  const struct {
    uint64_t cloud;
    std::string core;
    uint64_t members, count_sum, regions, bases;
  } clouds[] = {{2, "CCGATT", 6, 613, 2, 190},
                {1, "ACGTAC", 1, 108, 1, 120},
                {3, "GATTCA", 3, 310, 1, 30},
                {5, "AACCGG", 5, 512, 1, 30}};
  for (size_t i = 0; i < 4; ++i) {
    const auto& c = clouds[i];
    const std::string at = "clouds[" + std::to_string(i) + "].";
    e.add(at + "cloud", whole(c.cloud));
    e.add(at + "core", text(c.core));
    e.add(at + "members", whole(c.members));
    e.add(at + "count_sum", whole(c.count_sum));
    e.add(at + "regions", whole(c.regions));
    e.add(at + "bases_covered", whole(c.bases));
  }
  e.add("regions_without_cloud.regions", "1");
  e.add("regions_without_cloud.bases", "60");

  for (size_t i = 0; i < r.spectrum.size(); ++i) {
    const std::string at = "spectrum[" + std::to_string(i) + "]";
    e.add(at + "[0]", whole(r.spectrum[i].first));
    e.add(at + "[1]", whole(r.spectrum[i].second));
  }
  // Its own figures are checked against the Poisson law in reportfacts_test.cpp; here,
  // that the summary writes them as they are.
  const ReportFacts facts = gather_report_facts(s.genome, r);
  ASSERT_FALSE(facts.random_spectrum.empty());
  for (size_t i = 0; i < facts.random_spectrum.size(); ++i) {
    const std::string at = "random_spectrum[" + std::to_string(i) + "]";
    e.add(at + "[0]", whole(facts.random_spectrum[i].first));
    e.add_number(at + "[1]", facts.random_spectrum[i].second);
  }

  const uint64_t sizes[][3] = {{1, 1, 1}, {2, 3, 2}, {4, 7, 3}, {8, 15, 0}, {16, 31, 1}};
  for (size_t i = 0; i < 5; ++i) {
    const std::string at = "cloud_sizes[" + std::to_string(i) + "].";
    e.add(at + "from", whole(sizes[i][0]));
    e.add(at + "to", whole(sizes[i][1]));
    e.add(at + "clouds", whole(sizes[i][2]));
  }

  // Bins of 100 letters, the longest record first; its last bin holds 50 letters, 40 of
  // them in a region. The empty record has no density.
  e.add("density.bin", "100");
  const struct {
    std::string name;
    std::vector<double> shares;
  } densities[] = {
      {SmallReport::kOddName, {1, 0.7, 0.1, 1, 0.8}}, {"chrA", {0.5, 0.6, 0}}, {"chrC", {0, 0, 1}}};
  for (size_t i = 0; i < 3; ++i) {
    const std::string at = "density.records[" + std::to_string(i) + "].";
    e.add(at + "name", text(densities[i].name));
    for (size_t b = 0; b < densities[i].shares.size(); ++b)
      e.add_number(at + "shares[" + std::to_string(b) + "]", densities[i].shares[b]);
  }

  for (size_t i = 0; i < r.stages.size(); ++i) {
    const std::string at = "stages[" + std::to_string(i) + "].";
    e.add(at + "name", text(r.stages[i].name));
    e.add_number(at + "seconds", r.stages[i].seconds);
    e.add_number(at + "peak_mib", r.stages[i].peak_mib);
  }

  const RunResult md5 = run_in(s.dir.path(), "md5sum g.fa");
  ASSERT_EQ(md5.status, 0) << md5.err;
  e.add("provenance.version", text(OLIGOCLOUD_VERSION));
  // The byte that is no UTF-8 reads as the Latin-1 letter of its value.
  e.add("provenance.command_line",
        text("oligocloud mask -o \"a b\".bed\t<i>x</i> caf\xc3\xa9 \xc3\xbf g.fa"));
  e.add("provenance.started", text("2024-05-06T07:08:09Z"));
  e.add("provenance.threads", "3");
  e.add("provenance.input_bytes", whole(s.fasta.size()));
  e.add("provenance.input_md5", text(md5.out.substr(0, 32)));

  expect_summary(summary_values(s), e);
}

// A run that found nothing, its regions called by the window rule, k chosen from the data
// and neither pass run: the window and the per cent take the place of the background's
// rates, and the empty lists are still there, empty.
TEST(JsonSummary, AWindowRunThatFoundNothingStillSaysWhatItChose) {
  SmallReport s;
  s.find_nothing();
  MaskReport& r = s.report;
  r.k_given = false;
  const std::map<std::string, std::string> got = summary_values(s);
  ASSERT_FALSE(got.empty());

  const struct {
    const char* path;
    std::string value;
  } cases[] = {
      {"parameters.k_from_data", "true"},
      {"parameters.region_calls", text("window")},
      {"parameters.window", "80"},
      {"parameters.percent", "45"},
      {"parameters.library_pass", "false"},
      {"parameters.sensitive_search", "false"},
      {"parameters.low_complexity_pass", "false"},
      {"totals.regions", "0"},
      {"totals.bases_in_repeats", "0"},
      {"totals.clouds", "0"},
      {"totals.families", "0"},
      {"totals.low_complexity_regions", "0"},
      {"records[1].bases_in_repeats", "0"},
      {"records[3].name", text("empty")},
      {"families", "[]"},
      {"clouds", "[]"},
      {"regions_without_cloud.regions", "0"},
      {"regions_without_cloud.bases", "0"},
      {"cloud_sizes", "[]"},
      {"stages", "[]"},
      {"density.records[0].shares[4]", "0"},
  };
  for (const auto& c : cases) {
    const auto it = got.find(c.path);
    ASSERT_NE(it, got.end()) << c.path;
    EXPECT_EQ(it->second, c.value) << c.path;
  }
  EXPECT_EQ(got.count("parameters.background_table_hits"), 0u);
  EXPECT_EQ(got.count("parameters.background_member_hits"), 0u);
}
