// Runs of `mask` whose outputs are pinned: the BED, the GFF3, the masked genome (soft and
// hard), the count spectrum, the files kept for a control-file run and the JSON summary
// (without its "stages", which hold seconds and memory) are hashed and compared with
// tests/golden/mask_runs.txt. Each run is made with one thread and with two, which must
// give the same bytes. A change that alters one byte of these outputs fails here.
//
// The table holds what the program wrote when the table was recorded; its header says
// which build that was. After a change that is meant to alter the output, record it again,
// update the header and say why in the commit:
//   OLIGOCLOUD_RECORD_GOLDEN=1 build/oligocloud_tests --gtest_filter='MaskGoldenRuns.*'
// (OLIGOCLOUD_GOLDEN_BINARY=path records or checks another build of the program.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>

#include "test_util.h"

namespace {

namespace fs = std::filesystem;
using testutil::digest;
using testutil::read_file;
using testutil::TempDir;
using testutil::write_file;

// The genomes below depend only on their seeds and on these functions: their bytes must
// never change, or the table no longer says anything.
std::string random_bases(std::mt19937_64& rng, size_t n) {
  std::string s(n, 'A');
  for (char& c : s) c = "ACGT"[rng() % 4];
  return s;
}

// A copy of `family` with `percent` substitutions, on either strand.
std::string diverged_copy(std::mt19937_64& rng, const std::string& family, unsigned percent) {
  std::string copy = family;
  for (char& c : copy)
    if (rng() % 100 < percent) c = "ACGT"[rng() % 4];
  if (rng() % 2 == 0) return copy;
  std::string reverse(copy.rbegin(), copy.rend());
  for (char& c : reverse) c = c == 'A' ? 'T' : c == 'C' ? 'G' : c == 'G' ? 'C' : 'A';
  return reverse;
}

std::string fasta_record(const std::string& header, const std::string& sequence, size_t width,
                         const std::string& eol) {
  std::string text = ">" + header + eol;
  for (size_t p = 0; p < sequence.size(); p += width) text += sequence.substr(p, width) + eol;
  return text;
}

// Records of many kinds, CRLF line ends: names with characters that GFF3 and JSON must
// escape, a record shorter than any oligo and an empty one, lower-case stretches, runs of
// N, a line width of its own per record, and copies of two repeat families.
std::string mixed_records_genome() {
  std::mt19937_64 rng(43);
  const std::string families[] = {random_bases(rng, 350), random_bases(rng, 600)};
  auto sequence = [&](size_t length) {
    std::string s;
    while (s.size() < length) {
      const unsigned what = static_cast<unsigned>(rng() % 12);
      if (what < 2) s += diverged_copy(rng, families[rng() % 2], 4);
      else if (what == 2) s.append(1 + rng() % 300, 'N');
      else if (what == 3)
        for (char c : random_bases(rng, 30 + rng() % 400)) s += static_cast<char>(c - 'A' + 'a');
      else s += random_bases(rng, 200 + rng() % 800);
    }
    return s.substr(0, length);
  };
  std::string fasta = fasta_record("rec;1=a&b%c,d first record", sequence(90000), 61, "\r\n");
  fasta += fasta_record("r\"2\\\xe9 second\tone", sequence(55000), 80, "\r\n");
  fasta += fasta_record("tiny", "ACGTAC", 60, "\r\n");
  fasta += fasta_record("empty", "", 60, "\r\n");
  fasta += fasta_record("chr5", sequence(30001), 50, "\r\n");
  return fasta;
}

// Two records dense in repeats: families from 150 to 2000 letters copied with 0 to 15%
// substitutions, tandem arrays of a 171-letter unit and short runs like (CA)n, with
// random sequence between them.
std::string repeat_rich_genome() {
  std::mt19937_64 rng(20261216);
  std::vector<std::string> families;
  for (size_t length : {150, 300, 800, 2000, 450}) families.push_back(random_bases(rng, length));
  const std::string unit = random_bases(rng, 171);
  std::string fasta;
  for (const std::string name : {"chrA", "chrB"}) {
    std::string s;
    while (s.size() < 160000) {
      const unsigned what = static_cast<unsigned>(rng() % 10);
      if (what < 4) {
        s += diverged_copy(rng, families[rng() % families.size()],
                           static_cast<unsigned>(rng() % 16));
      } else if (what == 4) {
        for (size_t n = 3 + rng() % 20; n > 0; --n) s += diverged_copy(rng, unit, 2);
      } else if (what == 5) {
        const std::string motif = random_bases(rng, 1 + rng() % 6);
        for (size_t n = 5 + rng() % 40; n > 0; --n) s += motif;
      } else {
        s += random_bases(rng, 100 + rng() % 1500);
      }
    }
    fasta += fasta_record(name + " repeat-rich", s, 60, "\n");
  }
  return fasta;
}

struct MaskRun {
  std::string name;     // of the table's lines
  std::string genome;   // the FASTA text
  std::string options;  // parameters given, beside the outputs and threads
};

std::vector<MaskRun> mask_runs() {
  const std::string mixed = mixed_records_genome(), rich = repeat_rich_genome();
  return {{"mixed/chosen", mixed, ""},
          {"mixed/given", mixed, "-k 12 --core 9 --class-c 5 --class-b 8 --window 60 --percent 40"},
          {"rich/chosen", rich, ""},
          {"rich/raised", rich, "--max-share 0.2"}};
}

// The command that runs the program under test, quoted for the shell.
std::string program_command() {
  const char* other = std::getenv("OLIGOCLOUD_GOLDEN_BINARY");
  std::string command(1, '\'');
  command += other != nullptr ? other : OLIGOCLOUD_BIN;
  command += '\'';
  return command;
}

// "<run> <file> <bytes> <digest>" lines for every output of the run, in a fixed order.
std::string digest_lines(const MaskRun& run, int threads) {
  TempDir dir;
  write_file(dir / "g.fa", run.genome);
  fs::create_directory(dir.path() / "kept");
  const std::string mask = program_command() + " mask -q -t " + std::to_string(threads) + " " +
                           run.options + " g.fa ";
  const auto soft = testutil::run_in(
      dir.path(), mask + "--gff3 r.gff3 --masked m.fa --json s.json --histo h.txt --keep kept");
  EXPECT_EQ(soft.status, 0) << run.name << ": " << soft.err;
  const auto hard = testutil::run_in(dir.path(), mask + "--hard --masked hard.fa -o hard.bed");
  EXPECT_EQ(hard.status, 0) << run.name << ": " << hard.err;
  std::string json = read_file(dir / "s.json");
  const size_t stages = json.find("  \"stages\": [");
  EXPECT_NE(stages, std::string::npos) << run.name;
  json.resize(std::min(stages, json.size()));

  std::string lines;
  auto add = [&](const std::string& name, const std::string& bytes) {
    lines += run.name + " " + name + " " + std::to_string(bytes.size()) + " " + digest(bytes) + "\n";
  };
  add("bed", soft.out);
  for (const std::string name : {"r.gff3", "m.fa", "hard.fa", "hard.bed", "h.txt"})
    add(name, read_file(dir / name));
  add("s.json-without-stages", json);
  // Every file in the kept directory, by name: a file left under a temporary name shows.
  std::vector<std::string> kept;
  for (const auto& entry : fs::directory_iterator(dir.path() / "kept"))
    kept.push_back(entry.path().filename().string());
  std::sort(kept.begin(), kept.end());
  for (const std::string& name : kept) add("kept/" + name, read_file(dir / ("kept/" + name)));
  return lines;
}

const fs::path kGoldenTable = fs::path(OLIGOCLOUD_SOURCE_DIR) / "tests/golden/mask_runs.txt";

// The comment lines at the head of the table, kept when it is recorded again.
std::string table_header(const std::string& table) {
  std::string header, line;
  std::istringstream in(table);
  while (std::getline(in, line) && line.rfind("#", 0) == 0) header += line + "\n";
  return header;
}

TEST(MaskGoldenRuns, EveryOutputAtOneAndTwoThreadsIsAsRecorded) {
  std::string one_thread, two_threads;
  for (const MaskRun& run : mask_runs()) {
    one_thread += digest_lines(run, 1);
    two_threads += digest_lines(run, 2);
  }
  EXPECT_EQ(two_threads, one_thread) << "two threads wrote other bytes than one";
  const std::string table = fs::exists(kGoldenTable) ? read_file(kGoldenTable) : "";
  if (std::getenv("OLIGOCLOUD_RECORD_GOLDEN") != nullptr) {
    write_file(kGoldenTable, table_header(table) + one_thread);
    GTEST_SKIP() << "recorded " << kGoldenTable;
  }
  testutil::expect_same_lines(table.substr(table_header(table).size()), one_thread);
}

}  // namespace
