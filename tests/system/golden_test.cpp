// Control-file runs whose every output is pinned: each file a run writes, and what it
// prints on standard output, is hashed and compared with tests/golden/controlfile_runs.txt.
// The cases cover every oligo length from 1 to 99 through all the stages that take it, on
// genomes with planted repeat families, odd chunk sizes and GENOMESIZE below, at and above
// the genome. A change that alters one byte of a control-file run fails here.
//
// The table holds what the program wrote when the table was recorded. After a change that
// is meant to alter the output, record it again and say why in the commit:
//   OLIGOCLOUD_RECORD_GOLDEN=1 build/oligocloud_tests --gtest_filter='GoldenRuns.*'
// (OLIGOCLOUD_GOLDEN_BINARY=path records or checks another build of the program.)
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>

#include "test_util.h"

namespace {

namespace fs = std::filesystem;
using testutil::digest;
using testutil::read_file;
using testutil::TempDir;
using testutil::write_file;

using Settings = std::vector<std::pair<std::string, std::string>>;

std::string reverse_complement(const std::string& s) {
  std::string r(s.rbegin(), s.rend());
  for (char& c : r) c = c == 'A' ? 'T' : c == 'C' ? 'G' : c == 'G' ? 'C' : 'A';
  return r;
}

// A genome of a few records: random background, copies of a few repeat families (some
// diverged, on either strand), lower-case stretches, runs of N, lines of an odd width and
// CRLF line ends when `crlf`. It depends only on the seed: these bytes must never change.
std::string golden_genome(uint64_t seed, size_t bases, size_t family_length, bool crlf) {
  std::mt19937_64 rng(seed);
  auto random_bases = [&](size_t n) {
    std::string s(n, 'A');
    for (char& c : s) c = "ACGT"[rng() % 4];
    return s;
  };
  std::vector<std::string> families;
  for (int f = 0; f < 3; ++f)
    families.push_back(random_bases(family_length / 2 + rng() % family_length));
  std::string seq;
  while (seq.size() < bases) {
    const unsigned what = static_cast<unsigned>(rng() % 10);
    if (what < 3) {
      std::string copy = families[rng() % families.size()];
      for (size_t m = rng() % 4; m > 0; --m) copy[rng() % copy.size()] = "ACGT"[rng() % 4];
      seq += rng() % 3 == 0 ? reverse_complement(copy) : copy;
    } else if (what == 3) {
      seq.append(1 + rng() % 12, 'N');
    } else if (what == 4) {
      for (char c : random_bases(20 + rng() % 60)) seq += static_cast<char>(c - 'A' + 'a');
    } else {
      seq += random_bases(50 + rng() % 300);
    }
  }
  const std::string eol = crlf ? "\r\n" : "\n";
  const size_t width = 50 + rng() % 31;
  std::string fasta;
  size_t start = 0;
  for (int record = 1; start < seq.size(); ++record) {
    const size_t length = record < 3 ? seq.size() / 3 : seq.size() - start;
    fasta += ">chr" + std::to_string(record) + " golden record" + eol;
    const std::string body = seq.substr(start, length);
    for (size_t p = 0; p < body.size(); p += width) fasta += body.substr(p, width) + eol;
    start += length;
  }
  return fasta;
}

struct GoldenRun {
  std::string name;
  std::string fasta;
  std::vector<Settings> runs;  // control files run one after another in one directory
};

Settings pipeline_settings(int k, std::mt19937_64& rng, uint64_t bases, uint64_t genome_size) {
  // Thresholds a few times the random expectation, so that clouds and regions form.
  const uint64_t expected = bases >> std::min(2 * k, 60);
  const uint64_t step1 = std::max<uint64_t>(3, 3 * expected);
  return {{"CALCOUNTS", "1"},
          {"GETORVELS", "1"},
          {"DISSECTION", "1"},
          {"OligoSize", std::to_string(k)},
          {"CALCHUNCKSIZE", std::to_string(k + static_cast<int>(rng() % 400))},
          {"GENOMESIZE", std::to_string(genome_size)},
          {"CountGenome", "g.fa"},
          {"OligoSets", "counts.txt"},
          {"ENDTHRESHOLD", std::to_string(step1 + 2 + expected)},
          {"STEP1THRESHOLD", std::to_string(step1)},
          {"STEP2THRESHOLD", std::to_string(step1 + 3 + expected)},
          {"STEP3THRESHOLD", std::to_string(k >= 10 ? step1 + 6 : 1000000)},
          {"MaincloudsInfo", "info.txt"},
          {"MaincloudsAssign", "assign.txt"},
          {"GenomeInput", "g.fa"},
          {"WindowSize", std::to_string(20 + rng() % 80)},
          {"PercentCutoff", std::to_string(30 + rng() % 40)},
          {"CloudAnnotation", "annotation.txt"},
          {"RepeatRegion", "regions.txt"}};
}

std::vector<GoldenRun> golden_runs() {
  std::vector<GoldenRun> cases;
  std::mt19937_64 rng(20261215);
  for (int k = 1; k <= 16; ++k) {
    const uint64_t bases = 20000;
    const std::string fasta =
        golden_genome(1000 + static_cast<uint64_t>(k), bases, 300, k % 5 == 0);
    // GENOMESIZE below, at about, and above the length of the sequence.
    const uint64_t sizes[] = {bases / 2, bases, 1000000};
    cases.push_back({"pipeline k=" + std::to_string(k),
                     fasta,
                     {pipeline_settings(k, rng, bases, sizes[k % 3])}});
  }
  // Lengths 17 to 99 grow from a 16-letter count file in one chain.
  const std::string fasta = golden_genome(99, 12000, 260, false);
  const Settings counting = {{"CALCOUNTS", "1"},
                             {"GETORVELS", "0"},
                             {"DISSECTION", "0"},
                             {"GENOMESIZE", "1000000"},
                             {"CountGenome", "g.fa"}};
  Settings sixteen = counting, long_oligos = counting;
  sixteen.insert(sixteen.end(),
                 {{"OligoSize", "16"}, {"CALCHUNCKSIZE", "333"}, {"OligoSets", "oligos16.txt"}});
  long_oligos.insert(long_oligos.end(),
                     {{"OligoSize", "99"}, {"CALCHUNCKSIZE", "517"}, {"OligoSets", "oligos"}});
  cases.push_back({"extension to k=99", fasta, {sixteen, long_oligos}});
  return cases;
}

// The command that runs the program under test, quoted for the shell.
std::string program_command() {
  const char* other = std::getenv("OLIGOCLOUD_GOLDEN_BINARY");
  std::string command(1, '\'');
  command += other != nullptr ? other : OLIGOCLOUD_BIN;
  command += '\'';
  return command;
}

// "<case> <file> <bytes> <digest>" lines for every output of the case, in name order; the
// time log is left out, since it holds seconds of processor time.
std::string digest_lines(const GoldenRun& c) {
  TempDir dir;
  write_file(dir / "g.fa", c.fasta);
  std::string stdout_text;
  for (const Settings& settings : c.runs) {
    write_file(dir / "Controlfile", testutil::controlfile(settings));
    const auto r = testutil::run_in(dir.path(), program_command());
    EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
    stdout_text += r.out;
  }
  std::string lines;
  const std::string label =
      c.name.substr(0, c.name.find(' ')) + "/" + c.name.substr(c.name.rfind(' ') + 1);
  auto add = [&](const std::string& name, const std::string& bytes) {
    lines += label + " " + name + " " + std::to_string(bytes.size()) + " " + digest(bytes) + "\n";
  };
  add("stdout", stdout_text);
  for (const std::string& name : dir.files())
    if (name != "g.fa" && name != "Controlfile" && name != "g.rt") add(name, read_file(dir / name));
  return lines;
}

const fs::path kGoldenTable = fs::path(OLIGOCLOUD_SOURCE_DIR) / "tests/golden/controlfile_runs.txt";

TEST(GoldenRuns, EveryOutputOfEveryLengthIsAsRecorded) {
  std::string actual;
  for (const GoldenRun& c : golden_runs()) actual += digest_lines(c);
  if (std::getenv("OLIGOCLOUD_RECORD_GOLDEN") != nullptr) {
    write_file(kGoldenTable, actual);
    GTEST_SKIP() << "recorded " << kGoldenTable;
  }
  testutil::expect_same_lines(read_file(kGoldenTable), actual);
}

}  // namespace
