// The presence table: loading the assignment file and widening by the classes.
#include "thresholds/presencetable.h"

#include <algorithm>
#include <new>

#include "core/oligocode.h"
#include "core/partitionedupdates.h"
#include "io/oligolines.h"

namespace {

// Calls f(code) for every k-letter oligo within `radius` substitutions of `x`, x included,
// each once.
template <class F>
void for_each_within(uint32_t x, int k, int radius, F&& f) {
  f(x);
  for (int i = 0; i < k; ++i) {
    const uint32_t si = 2u * static_cast<uint32_t>(i);
    for (uint32_t di = 1; di < 4; ++di) {
      const uint32_t xi = x ^ (di << si);
      f(xi);
      if (radius < 2) continue;
      for (int j = i + 1; j < k; ++j) {
        const uint32_t sj = 2u * static_cast<uint32_t>(j);
        for (uint32_t dj = 1; dj < 4; ++dj) {
          const uint32_t xij = xi ^ (dj << sj);
          f(xij);
          if (radius < 3) continue;
          for (int m = j + 1; m < k; ++m) {
            const uint32_t sm = 2u * static_cast<uint32_t>(m);
            for (uint32_t dm = 1; dm < 4; ++dm) f(xij ^ (dm << sm));
          }
        }
      }
    }
  }
}

// The neighbours that the substitution lists name for an oligo X of a class are the
// oligos 1 to r substitutions from X or from its reverse complement R. X and R are in the
// table already, so entering the whole ball of radius r around X, each oligo with its
// reverse complement (the ball around R), enters exactly those.
template <class Enter>
void for_each_widened(const CloudClasses& classes, int k, Enter&& enter) {
  const std::vector<ClassedOligo>* by_radius[] = {&classes.c, &classes.b, &classes.a};
  for (int radius = 1; radius <= 3; ++radius)
    for (const ClassedOligo& oligo : *by_radius[radius - 1])
      for_each_within(oligo.code, k, radius, enter);
}

}  // namespace

Status PresenceTable::allocate(int k, bool by_canonical_code) {
  k_ = k;
  canonical_ = by_canonical_code;
  if (split())
    if (Status built = index_.build(); !built.ok()) return built;
  return bits_.allocate(bit_count(), "the presence table");
}

uint64_t PresenceTable::possible_entries() const {
  if (!one_bit_per_pair()) return code_space(k_);
  // Pairs: every oligo with its reverse complement; an odd length has no oligo that is its
  // own reverse complement, an even one has 4^(k/2).
  const uint64_t palindromes = k_ % 2 == 0 ? code_space(k_ / 2) : 0;
  return (code_space(k_) + palindromes) / 2;
}

Status load_assignment(const std::string& path, const ClassThresholds& thresholds,
                       PresenceTable& table, CloudClasses& classes) {
  classes = CloudClasses{};
  const int k = table.k();
  OligoFileReader in(assignment_line_format(k));
  if (Status opened = in.open(path, "the cloud assignment file"); !opened.ok())
    return std::move(opened).with_message(kCloudAssignMissing);
  OligoLine line;
  size_t lines = 0;
  while (in.next(line)) {
    ++lines;
    const uint32_t code = line.code;
    const int64_t count = static_cast<int64_t>(line.numbers[1]);
    std::vector<ClassedOligo>* target = count >= thresholds.a   ? &classes.a
                                        : count >= thresholds.b ? &classes.b
                                        : count >= thresholds.c ? &classes.c
                                                                : nullptr;
    if (target != nullptr) {
      try {
        target->push_back({code, static_cast<int32_t>(line.numbers[0])});
      } catch (const std::bad_alloc&) {
        return Status::failure("cannot allocate memory for the classes of '" + path + "'");
      }
    }
    table.enter(code);
  }
  if (!in.status().ok()) return in.status();
  if (lines == 0)
    warn("the cloud assignment file '" + path + "' lists no oligo: no position is flagged");
  auto by_code = [](const ClassedOligo& a, const ClassedOligo& b) { return a.code < b.code; };
  for (auto* v : {&classes.a, &classes.b, &classes.c}) std::sort(v->begin(), v->end(), by_code);
  return {};
}

// The bits of a neighbourhood lie far apart in tables of hundreds of MiB, so each is set
// a few entries after its word was prefetched.
void widen_presence_table(PresenceTable& table, const CloudClasses& classes) {
  BitTable& bits = table.bits();
  auto set = [&bits](uint64_t i) { bits.set(i); };
  PrefetchedUpdates<decltype(set)> setter(set);
  const int k = table.k();
  if (table.split()) {
    const SplitIndex& index = table.split_index();
    for_each_widened(classes, k, [&](uint32_t code) {
      const uint64_t i = index.linear_index(canonical_code(code, k));
      setter.add(i, bits.word_address(i));
    });
  } else {
    for_each_widened(classes, k, [&](uint32_t code) {
      const uint32_t reverse = reverse_complement_code(code, k);
      setter.add(code, bits.word_address(code));
      setter.add(reverse, bits.word_address(reverse));
    });
  }
  setter.flush();
}

CountedWidening::CountedWidening(PresenceTable& table) : table_(table) {
  const uint64_t* words = table.bits().words();
  for (size_t w = 0; w < table.bits().word_count(); ++w) set_ += popcount64(words[w]);
}

namespace {

// Calls setter.add(bit, word) for the table bit of every oligo within `radius` substitutions
// of `code`, on both strands.
template <class Setter>
void enter_within(const PresenceTable& table, uint32_t code, int radius, Setter& setter) {
  const BitTable& bits = table.bits();
  const int k = table.k();
  auto enter = [&](uint32_t x) {
    if (table.one_bit_per_pair()) {
      const uint64_t i = table.pair_bit(canonical_code(x, k));
      setter.add(i, bits.word_address(i));
    } else {
      const uint32_t reverse = reverse_complement_code(x, k);
      setter.add(x, bits.word_address(x));
      setter.add(reverse, bits.word_address(reverse));
    }
  };
  if (radius == 0)
    enter(code);
  else
    for_each_within(code, k, radius, enter);
}

}  // namespace

uint64_t CountedWidening::add(uint32_t code, int radius) {
  last_.clear();
  BitTable& bits = table_.bits();
  auto set = [&](uint64_t i) {
    if (bits.test(i)) return;
    bits.set(i);
    last_.push_back(i);
  };
  PrefetchedUpdates<decltype(set)> setter(set);
  enter_within(table_, code, radius, setter);
  setter.flush();
  set_ += last_.size();
  return last_.size();
}

uint64_t CountedWidening::add_batch(std::span<const uint32_t> codes, int radius,
                                    WorkerPool& pool) {
  const size_t parts = std::min<size_t>(pool.threads(), codes.size());
  if (parts <= 1) {
    std::vector<uint64_t> batch;
    for (uint32_t code : codes) {
      add(code, radius);
      batch.insert(batch.end(), last_.begin(), last_.end());
    }
    last_ = std::move(batch);
    return last_.size();
  }
  // The threads enumerate the neighbourhoods and file their bits by the part of the table
  // they fall in; each part is then set by one thread, which finds exactly the bits it
  // sets anew.
  BitTable& bits = table_.bits();
  files_.prepare(table_.bit_count(), static_cast<unsigned>(parts));
  pool.run(parts, [&](size_t part) {
    struct Filer {
      PartitionedUpdates& files;
      unsigned producer;
      void add(uint64_t i, const void*) { files.add(producer, i); }
    } filer{files_, static_cast<unsigned>(part)};
    const auto [first, last] = part_range(codes.size(), parts, part);
    for (uint64_t c = first; c < last; ++c) enter_within(table_, codes[c], radius, filer);
  });
  fresh_.resize(files_.parts());
  for (std::vector<uint64_t>& fresh : fresh_) fresh.clear();
  files_.apply(
      pool, [&bits](uint64_t i) { return bits.word_address(i); },
      [&](size_t part, uint64_t i) {
        if (bits.test(i)) return;
        bits.set(i);
        fresh_[part].push_back(i);
      });
  last_.clear();
  for (const std::vector<uint64_t>& fresh : fresh_) last_.insert(last_.end(), fresh.begin(), fresh.end());
  set_ += last_.size();
  return last_.size();
}

void CountedWidening::undo_last() {
  BitTable& bits = table_.bits();
  for (uint64_t i : last_) bits.clear(i);
  set_ -= last_.size();
  last_.clear();
}
