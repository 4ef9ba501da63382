// Counting long oligos by extension, one letter at a time.
#include "count/extensioncount.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <limits>
#include <vector>

#include "core/decimal.h"
#include "core/largetable.h"
#include "core/oligocode.h"
#include "core/partitionedupdates.h"
#include "core/workers.h"
#include "count/counting.h"
#include "io/oligolines.h"
#include "io/runfiles.h"

namespace {

// A prefix of L letters packed two bits a letter: word j holds letters 32j .. 32j + 31
// (fewer in the last word), the later letters in the lower bits. With one layout for all
// keys of a length, comparing the words in order compares the texts.
template <int W>
struct Prefix {
  uint64_t w[W] = {};
  bool operator==(const Prefix& o) const {
    for (int j = 0; j < W; ++j)
      if (w[j] != o.w[j]) return false;
    return true;
  }
  bool operator<(const Prefix& o) const {
    for (int j = 0; j < W; ++j)
      if (w[j] != o.w[j]) return w[j] < o.w[j];
    return false;
  }
  uint64_t hash() const {
    uint64_t h = 0;
    for (int j = 0; j < W; ++j) {
      h = (h ^ w[j]) * 0x9E3779B97F4A7C15ull;
      h ^= h >> 29;
    }
    return h ^ (h >> 32);
  }
};

// Letters per word of a prefix of L letters.
inline int letters_in_word(int L, int j) {
  return std::min(32, L - 32 * j);
}
inline uint64_t word_mask(int letters) {
  return letters >= 32 ? ~uint64_t{0} : (uint64_t{1} << (2 * letters)) - 1;
}

// The prefix of the letters of a count file line (A, C, G, T, checked by the parser).
template <int W>
Prefix<W> prefix_of(std::string_view letters) {
  Prefix<W> p;
  for (size_t q = 0; q < letters.size(); ++q) {
    uint64_t& w = p.w[q / 32];
    w = (w << 2) | kLetterCode[static_cast<unsigned char>(letters[q])];
  }
  return p;
}

// The last L letters read, in the layout of Prefix: a new letter enters the last word and
// the first letter of each word moves to the end of the word before.
template <int W>
struct Register {
  Prefix<W> p;
  uint64_t mask[W];
  int top[W];  // shift of the first letter of each word
  explicit Register(int L) {
    for (int j = 0; j < W; ++j) {
      mask[j] = word_mask(letters_in_word(L, j));
      top[j] = 2 * (letters_in_word(L, j) - 1);
    }
  }
  void push(uint64_t c) {
    for (int j = 0; j + 1 < W; ++j)
      p.w[j] = ((p.w[j] << 2) | ((p.w[j + 1] >> top[j + 1]) & 3u)) & mask[j];
    p.w[W - 1] = ((p.w[W - 1] << 2) | c) & mask[W - 1];
  }
};

// Open addressing over the positions of the sorted prefixes.
template <int W>
class PrefixTable {
 public:
  Status build(const std::vector<Prefix<W>>& keys) {
    keys_ = &keys;
    size_t size = 16;
    while (size < 2 * keys.size()) size *= 2;
    if (Status s = resize_or_fail(slots_, size, "the prefix table"); !s.ok()) return s;
    std::fill(slots_.begin(), slots_.end(), kEmpty);
    mask_ = size - 1;
    for (uint32_t i = 0; i < keys.size(); ++i) {
      size_t s = keys[i].hash() & mask_;
      while (slots_[s] != kEmpty) s = (s + 1) & mask_;
      slots_[s] = i;
    }
    return {};
  }
  // Position of the prefix among the sorted keys, or -1.
  int64_t find(const Prefix<W>& key) const {
    for (size_t s = key.hash() & mask_;; s = (s + 1) & mask_) {
      const uint32_t i = slots_[s];
      if (i == kEmpty) return -1;
      if ((*keys_)[i] == key) return i;
    }
  }

 private:
  static constexpr uint32_t kEmpty = std::numeric_limits<uint32_t>::max();
  const std::vector<Prefix<W>>* keys_ = nullptr;
  std::vector<uint32_t> slots_;
  size_t mask_ = 0;
};

// The count file of length L, read as prefixes batch by batch. Only the letters are used:
// the counts may be of any size.
template <int W>
class LowerFile {
 public:
  explicit LowerFile(int L) : reader_(format(L)) {}
  Status open(const std::string& path, int L) {
    if (Status opened = reader_.open(path, "the count file of length " + std::to_string(L));
        !opened.ok())
      return std::move(opened).with_message(kLowerFileMissing);
    return {};
  }
  // Up to `limit` prefixes into `keys`.
  Status read(std::vector<Prefix<W>>& keys, size_t limit) {
    keys.clear();
    OligoLine line;
    while (keys.size() < limit && reader_.next(line)) {
      try {
        keys.push_back(prefix_of<W>(line.oligo));
      } catch (const std::bad_alloc&) {
        return Status::failure("cannot allocate memory for " + std::to_string(keys.size()) +
                               " prefixes");
      }
    }
    return reader_.status();
  }

 private:
  static OligoLineFormat format(int L) {
    OligoLineFormat f = count_line_format(L);
    f.max[0] = std::numeric_limits<uint64_t>::max();
    return f;
  }
  OligoFileReader reader_;
};

struct Genome {
  FILE* file;
  const std::string& name;
  ByteBuffer& buffer;
  uint64_t bytes;
  WorkerPool& pool;
};

// Calls f(slot) with the counter slot of every window of s letters of one stretch whose
// first s - 1 letters are one of the table's keys.
template <int W, class F>
[[gnu::always_inline]] inline void for_each_extension(const char* data, size_t size, int s,
                                                      const PrefixTable<W>& table, F&& f) {
  const int L = s - 1;
  Register<W> reg(L);
  int run = 0;
  for (size_t p = 0; p < size; ++p) {
    const uint64_t c = kLetterCode[static_cast<unsigned char>(data[p])];
    if (c == kNotNucleotide) {
      run = 0;
      continue;
    }
    if (run >= L) {
      const int64_t i = table.find(reg.p);
      if (i >= 0) f(4 * static_cast<uint64_t>(i) + c);
    } else {
      ++run;
    }
    reg.push(c);
  }
}

template <int W, class Counter>
[[gnu::noinline]] void count_stretch(const char* data, size_t size, int s,
                                     const PrefixTable<W>& table, Counter* counts) {
  for_each_extension(data, size, s, table, [counts](uint64_t slot) { ++counts[slot]; });
}

template <int W>
[[gnu::noinline]] void file_stretch(const char* data, size_t size, int s,
                                    const PrefixTable<W>& table, unsigned producer,
                                    PartitionedUpdates& by_part) {
  for_each_extension(data, size, s, table, [&](uint64_t slot) { by_part.add(producer, slot); });
}

// Counts the windows of s letters whose first s - 1 letters are one of the table's keys.
// With the pool's threads, the parts of a chunk file the counter slots, and each part of
// the counters is incremented by one thread.
template <int W, class Counter>
Status count_extensions(const Genome& g, int s, const PrefixTable<W>& table, Counter* counts,
                        uint64_t slots) {
  PartitionedUpdates by_part;
  if (g.pool.threads() > 1) by_part.prepare(slots, g.pool.threads());
  return for_each_chunk(g.file, g.name, g.buffer, s, g.bytes, [&](const char* data, size_t size) {
    if (g.pool.threads() == 1) {
      count_stretch(data, size, s, table, counts);
      return Status{};
    }
    by_part.update_from_windows(
        g.pool, LetterBytes{data, size}, s,
        [&](unsigned producer, const LetterBytes& piece) {
          file_stretch(piece.data, piece.size, s, table, producer, by_part);
        },
        [counts](uint64_t slot) { return counts + slot; },
        [counts](size_t, uint64_t slot) { ++counts[slot]; });
    return Status{};
  });
}

// The lines of one batch: each prefix, a letter and the count, for counts of at least 2.
template <int W, class Counter>
Status write_extensions(const std::vector<Prefix<W>>& keys, const Counter* counts, int L,
                        BufferedWriter& out) {
  std::string text(static_cast<size_t>(L) + 1, 'A');
  for (size_t i = 0; i < keys.size(); ++i) {
    bool unpacked = false;
    for (uint32_t letter = 0; letter < 4; ++letter) {
      const Counter n = counts[4 * i + letter];
      if (n < 2) continue;
      if (!unpacked) {
        for (int j = 0; j < W; ++j) {  // codes convert 16 letters at a time
          const int letters = letters_in_word(L, j);
          char* at = text.data() + 32 * j;
          const uint64_t w = keys[i].w[j];
          if (letters <= 16) {
            decode_oligo(at, static_cast<uint32_t>(w), letters);
          } else {
            decode_oligo(at, static_cast<uint32_t>(w >> 32), letters - 16);
            decode_oligo(at + letters - 16, static_cast<uint32_t>(w), 16);
          }
        }
        unpacked = true;
      }
      if (!out.reserve(text.size() + 22)) return out.status();
      text[static_cast<size_t>(L)] = kCodeLetter[letter];
      char* p = std::copy(text.begin(), text.end(), out.cursor());
      *p++ = ' ';
      p = append_decimal(p, n);
      *p++ = '\n';
      out.advance_to(p);
    }
  }
  return {};
}

uint64_t default_prefix_limit(size_t bytes_per_prefix) {
  return std::max<uint64_t>(available_memory() / 2 / bytes_per_prefix, 1024);
}

// One length: every batch of prefixes of the lower file, one genome scan each.
template <int W, class Counter>
Status extend_length(const Genome& g, int s, const RunSettings& settings) {
  const int L = s - 1;
  const size_t per_prefix = sizeof(Prefix<W>) + 2 * sizeof(uint32_t) + 4 * sizeof(Counter);
  const size_t limit = std::min<uint64_t>(
      settings.batch_limit != 0 ? settings.batch_limit : default_prefix_limit(per_prefix),
      std::numeric_limits<uint32_t>::max() / 2);
  LowerFile<W> prefixes(L);
  if (Status opened = prefixes.open(extension_file_name(settings.count_file, L), L); !opened.ok())
    return opened;
  BufferedWriter out;
  if (Status opened = out.open(extension_file_name(settings.count_file, s)); !opened.ok())
    return opened;
  std::vector<Prefix<W>> keys;
  for (;;) {
    if (Status read = prefixes.read(keys, limit); !read.ok()) return read;
    if (keys.empty()) break;
    // A listed oligo counts once, in the order of the sorted prefixes.
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    PrefixTable<W> table;
    ZeroedArray<Counter> counts;
    if (Status built = table.build(keys); !built.ok()) return built;
    if (Status allocated = counts.allocate(4 * keys.size(), "the counters of the prefixes");
        !allocated.ok())
      return allocated;
    if (Status counted = count_extensions(g, s, table, counts.data(), counts.size());
        !counted.ok())
      return counted;
    if (Status written = write_extensions(keys, counts.data(), L, out); !written.ok())
      return written;
  }
  return out.commit();
}

template <int W>
Status extend_length_for(const Genome& g, int s, const RunSettings& settings) {
  return with_counter_for(window_bound(g.file, g.bytes, s), [&]<class Counter>() {
    return extend_length<W, Counter>(g, s, settings);
  });
}

Status extend(const Genome& g, int s, const RunSettings& settings) {
  switch ((s - 1 + 31) / 32) {
    case 1:
      return extend_length_for<1>(g, s, settings);
    case 2:
      return extend_length_for<2>(g, s, settings);
    case 3:
      return extend_length_for<3>(g, s, settings);
    default:
      return extend_length_for<4>(g, s, settings);
  }
}

}  // namespace

Status count_by_extension(const RunSettings& s) {
  CountingInput input;
  if (Status opened = open_counting_input(s, input); !opened.ok()) return opened;
  ByteBuffer buffer;
  if (Status allocated = allocate_chunk_buffer(buffer, static_cast<size_t>(s.chunk_bytes));
      !allocated.ok())
    return allocated;
  WorkerPool pool(s.threads);
  const Genome g{input.genome.get(), input.name, buffer, s.genome_bytes, pool};
  for (int length = kMaxCodeLength + 1; length <= s.k; ++length) {
    const std::clock_t start = std::clock();
    if (Status extended = extend(g, length, s); !extended.ok()) return extended;
    if (Status logged =
            input.time_log.write("Time Taken for size " + std::to_string(length) + ": " +
                                 std::to_string(seconds_since(start)) + " seconds\n\n");
        !logged.ok())
      return logged;
  }
  return input.time_log.close();
}
