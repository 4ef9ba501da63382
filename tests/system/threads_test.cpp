// Threads: the pool itself, and runs whose every output must be the same for any number
// of threads and any chunk size, on genomes whose repeats cross the seams of chunks and
// of the parts the threads share.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <random>
#include <stdexcept>
#include <vector>

#include "core/workers.h"
#include "test_util.h"

namespace {

using testutil::read_file;
using testutil::run_in;
using testutil::TempDir;
using testutil::write_file;
using Settings = std::vector<std::pair<std::string, std::string>>;

TEST(WorkerPool, RunsEveryTaskOnceAndPassesOnTheFirstError) {
  for (unsigned threads : {1u, 2u, 3u, 8u}) {
    WorkerPool pool(threads);
    EXPECT_EQ(pool.threads(), threads);
    for (size_t count : {0u, 1u, 2u, 5u, 1000u}) {
      SCOPED_TRACE(std::to_string(threads) + " threads, " + std::to_string(count) + " tasks");
      std::vector<std::atomic<int>> runs(count);
      pool.run(count, [&](size_t i) { runs[i].fetch_add(1); });
      for (size_t i = 0; i < count; ++i) ASSERT_EQ(runs[i].load(), 1) << "task " << i;
    }
    // The error reaches the caller, and the pool takes the next batch as usual.
    EXPECT_THROW(pool.run(50,
                          [](size_t i) {
                            if (i == 7) throw std::runtime_error("task 7");
                          }),
                 std::runtime_error);
    std::atomic<size_t> sum{0};
    pool.run(100, [&](size_t i) { sum += i; });
    EXPECT_EQ(sum.load(), 4950u);
  }
}

// Many short batches one after another: the hand-over between batches is where a pool
// goes wrong (a worker joining a batch twice or missing one), and where a race shows
// under the thread sanitizer.
TEST(WorkerPool, ManyShortBatchesInARow) {
  WorkerPool pool(3);
  std::vector<uint64_t> slots(4, 0);
  for (int batch = 0; batch < 3000; ++batch)
    pool.run(slots.size(), [&](size_t i) { slots[i] += static_cast<uint64_t>(batch); });
  for (uint64_t s : slots) EXPECT_EQ(s, 2999u * 3000u / 2);
}

TEST(WorkerPool, ThreadCountsFromText) {
  const std::map<std::string, unsigned> cases = {
      {"1", 1}, {"2", 2}, {"64", 64}, {"1024", 1024}, {"0", 0}, {"1025", 0}, {"-2", 0},
      {"two", 0}, {"", 0}, {"3 ", 0}, {"99999999999999999999", 0}};
  for (const auto& [text, threads] : cases) EXPECT_EQ(parse_thread_count(text), threads) << text;
  EXPECT_GE(usable_cores(), 1u);
}

// A thread count that is not one is a usage error naming where it came from, for both
// front ends, before anything is read.
TEST(Threads, BadThreadCountsAreUsageErrors) {
  TempDir dir;
  const std::string bin = std::string("'") + OLIGOCLOUD_BIN + "'";
  const std::pair<std::string, std::string> cases[] = {
      {"OLIGOCLOUD_THREADS=abc " + bin + " mask g.fa", "OLIGOCLOUD_THREADS is 'abc'"},
      {"OLIGOCLOUD_THREADS=0 " + bin + " Controlfile", "OLIGOCLOUD_THREADS is '0'"},
      {"OLIGOCLOUD_THREADS=2000 " + bin, "OLIGOCLOUD_THREADS is '2000'"},
      {bin + " mask -t 0 g.fa", "option '-t' takes a whole number from 1 to 1024"},
      {"OLIGOCLOUD_THREADS=x " + bin + " mask --threads 2 g.fa -o out.bed", ""}};
  write_file(dir / "g.fa", ">r\n" + std::string(300, 'A') + "\n");
  for (const auto& [command, message] : cases) {
    SCOPED_TRACE(command);
    const auto r = run_in(dir.path(), command);
    if (message.empty()) {
      // --threads given: the variable is not read.
      EXPECT_EQ(r.status, 0) << r.err;
      continue;
    }
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
  }
}

std::string random_bases(std::mt19937_64& rng, size_t n) {
  std::string s(n, 'A');
  for (char& c : s) c = "ACGT"[rng() % 4];
  return s;
}

// Records of random sequence with copies of a few repeat families every few kb (3%
// substitutions, either strand), short runs of N, and a tandem array long enough to
// cross any seam.
std::string repeat_genome(uint64_t seed, const std::vector<size_t>& record_lengths) {
  std::mt19937_64 rng(seed);
  std::vector<std::string> families;
  for (size_t length : {320u, 900u, 2500u}) families.push_back(random_bases(rng, length));
  std::string fasta;
  for (size_t r = 0; r < record_lengths.size(); ++r) {
    std::string seq = random_bases(rng, record_lengths[r]);
    for (size_t at = 1000; at + 3000 < seq.size(); at += 2000 + rng() % 6000) {
      std::string copy = families[rng() % families.size()];
      for (char& c : copy)
        if (rng() % 100 < 3) c = "ACGT"[rng() % 4];
      if (rng() % 2) copy = testutil::reverse_complement(copy);
      seq.replace(at, std::min(copy.size(), seq.size() - at), copy);
      if (rng() % 10 == 0) seq.replace(at + copy.size() / 2, 7, 7, 'N');
    }
    const std::string unit = random_bases(rng, 40);
    for (size_t at = seq.size() / 3, end = at + 9000; at + 40 < end && at + 40 < seq.size();
         at += 40)
      seq.replace(at, 40, unit);
    fasta += ">r" + std::to_string(r) + "\n";
    for (size_t p = 0; p < seq.size(); p += 61) fasta += seq.substr(p, 61) + "\n";
  }
  return fasta;
}

// Every file a run leaves in its directory (the time log left out: it holds seconds),
// and what it printed.
std::map<std::string, std::string> outputs_of(const TempDir& dir, const std::string& out) {
  std::map<std::string, std::string> files{{"stdout", out}};
  for (const std::string& name : dir.files())
    if (name != "g.fa" && name != "Controlfile" && name.find(".rt") == std::string::npos)
      files[name] = read_file(dir / name);
  return files;
}

std::string with_threads(unsigned threads) {
  return "OLIGOCLOUD_THREADS=" + std::to_string(threads) + " '" + OLIGOCLOUD_BIN + "'";
}

// One length per counting method, the three stages where the length allows them: every
// file the same whatever the threads (1, 2, an odd 3), and all but the chunk-bound ones
// the same whatever the chunk size.
TEST(Threads, ControlFileRunsAreTheSameForAnyThreadCountAndChunkSize) {
  const std::string fasta = repeat_genome(7, {260000, 140000, 90000});
  for (int k : {12, 14, 16, 18}) {
    std::map<std::string, std::string> first, same_chunk;
    std::string first_label;
    for (int chunk : {70001, 1000000})
      for (unsigned threads : {1u, 2u, 3u}) {
        const std::string label = "k " + std::to_string(k) + ", chunk " + std::to_string(chunk) +
                                  ", " + std::to_string(threads) + " threads";
        SCOPED_TRACE(label);
        TempDir dir;
        write_file(dir / "g.fa", fasta);
        const bool extended = k > 16;
        Settings common = {{"CALCOUNTS", "1"},
                           {"GETORVELS", extended ? "0" : "1"},
                           {"DISSECTION", extended ? "0" : "1"},
                           {"CALCHUNCKSIZE", std::to_string(chunk)},
                           {"GENOMESIZE", "10000000"},
                           {"CountGenome", "g.fa"},
                           {"ENDTHRESHOLD", "6"},
                           {"STEP1THRESHOLD", "4"},
                           {"STEP2THRESHOLD", "20"},
                           {"STEP3THRESHOLD", "100"},
                           {"MaincloudsInfo", "info.txt"},
                           {"MaincloudsAssign", "assign.txt"},
                           {"GenomeInput", "g.fa"},
                           {"WindowSize", "60"},
                           {"PercentCutoff", "50"},
                           {"CloudAnnotation", "annotation.txt"},
                           {"RepeatRegion", "regions.txt"}};
        std::vector<Settings> runs;
        if (extended) {
          Settings sixteen = common;
          sixteen.insert(sixteen.end(), {{"OligoSize", "16"}, {"OligoSets", "oligos16.txt"}});
          runs.push_back(sixteen);
          common.insert(common.end(), {{"OligoSize", std::to_string(k)}, {"OligoSets", "oligos"}});
        } else {
          common.insert(common.end(),
                        {{"OligoSize", std::to_string(k)}, {"OligoSets", "counts.txt"}});
        }
        runs.push_back(common);
        std::string out;
        for (const Settings& settings : runs) {
          write_file(dir / "Controlfile", testutil::controlfile(settings));
          const auto r = run_in(dir.path(), with_threads(threads));
          ASSERT_EQ(r.status, 0) << r.err;
          out += r.out;
        }
        const auto files = outputs_of(dir, out);
        if (first.empty()) {
          // The runs must have found something for the comparison to mean anything.
          if (!extended) {
            ASSERT_GT(files.at("regions.txt").size(), 100u)
                << files.at("regions.txt") << files.at("stdout");
          }
          first = files;
          first_label = label;
        }
        if (threads == 1) same_chunk = files;
        ASSERT_EQ(files.size(), first.size());
        for (const auto& [name, bytes] : files) {
          EXPECT_TRUE(bytes == same_chunk.at(name)) << name << " differs from 1 thread";
          // The loop lines on standard output and the lines of the annotation follow the
          // chunks; every other file is the same for any chunk size.
          if (name != "stdout" && name != "annotation.txt") {
            EXPECT_TRUE(bytes == first.at(name)) << name << " differs from " << first_label;
          }
        }
      }
  }
}

// mask: a record longer than a counting and scanning chunk, so that regions cross its
// seams; every output the same for 1, 2 and 3 threads.
TEST(Threads, MaskOutputsAreTheSameForAnyThreadCount) {
  TempDir dir;
  write_file(dir / "g.fa", repeat_genome(11, {1300000, 200000, 50}));
  std::map<std::string, std::string> first;
  for (unsigned threads : {1u, 2u, 3u}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    const std::string t = std::to_string(threads);
    const auto r = testutil::run_oligocloud(
        dir.path(), "mask -q -t " + t + " g.fa -o bed" + t + " --gff3 gff" + t + " --masked fa" +
                        t + " --histo histo" + t);
    ASSERT_EQ(r.status, 0) << r.err;
    std::map<std::string, std::string> files;
    for (const char* kind : {"bed", "gff", "fa", "histo"}) files[kind] = read_file(dir / (kind + t));
    if (first.empty()) {
      ASSERT_GT(std::count(files["bed"].begin(), files["bed"].end(), '\n'), 20);
      first = files;
      continue;
    }
    for (const auto& [kind, bytes] : files)
      EXPECT_TRUE(bytes == first[kind]) << kind << " differs from the run with 1 thread";
  }
}

}  // namespace
