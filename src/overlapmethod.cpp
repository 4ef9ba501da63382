// Counting long oligos by extension, one letter at a time.
#include "overlapmethod.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <limits>
#include <vector>

#include "bigtable.h"
#include "counts.h"
#include "genomehandle.h"
#include "oligocode.h"
#include "readfile.h"
#include "stringhandle.h"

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
  bool build(const std::vector<Prefix<W>>& keys) {
    keys_ = &keys;
    size_t size = 16;
    while (size < 2 * keys.size()) size *= 2;
    try {
      slots_.assign(size, kEmpty);
    } catch (const std::bad_alloc&) {
      report_error("cannot allocate the prefix table of " + std::to_string(size) + " slots");
      return false;
    }
    mask_ = size - 1;
    for (uint32_t i = 0; i < keys.size(); ++i) {
      size_t s = keys[i].hash() & mask_;
      while (slots_[s] != kEmpty) s = (s + 1) & mask_;
      slots_[s] = i;
    }
    return true;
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

// Reads the prefixes of the lower file batch by batch: the first L letters of each line,
// which must be A, C, G or T.
template <int W>
class LowerFile {
 public:
  LowerFile(const std::string& path, int L) : path_(path), L_(L) {}
  bool open() {
    if (in_.open(path_)) return true;
    std::printf("%s", kLowerFileMissing);
    report_error("cannot open the count file of length " + std::to_string(L_) + " " +
                 describe_file_error(path_));
    return false;
  }
  // Up to `limit` prefixes into `keys`; false after printing a fault.
  bool read(std::vector<Prefix<W>>& keys, size_t limit) {
    keys.clear();
    std::string_view line;
    while (keys.size() < limit && in_.next(line)) {
      Prefix<W> p;
      bool ok = line.size() >= static_cast<size_t>(L_);
      for (int q = 0; ok && q < L_; ++q) {
        const char c = line[static_cast<size_t>(q)];
        const uint64_t v = kUpperLetterCode[static_cast<unsigned char>(c)];
        ok = v != kNotNucleotide;
        uint64_t& w = p.w[q / 32];
        w = (w << 2) | (v & 3u);
      }
      if (!ok)
        return in_.fault("the line does not begin with " + std::to_string(L_) +
                         " letters A, C, G, T");
      try {
        keys.push_back(p);
      } catch (const std::bad_alloc&) {
        report_error("cannot allocate memory for the prefixes of '" + path_ + "'");
        return false;
      }
    }
    if (in_.failed()) {
      report_error("cannot read " + describe_file_error(path_));
      return false;
    }
    return true;
  }

 private:
  std::string path_;
  int L_;
  LineReader in_;
};

// Counts the windows of s letters whose first s - 1 letters are one of `keys`.
template <int W, class Counter>
bool count_extensions(FILE* in, const std::string& name, std::vector<char>& buffer, int s,
                      uint64_t genome_size, const PrefixTable<W>& table, Counter* counts) {
  const int L = s - 1;
  return for_each_chunk(in, name, buffer, s, genome_size, [&](const char* data, size_t size) {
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
        if (i >= 0) ++counts[4 * static_cast<uint64_t>(i) + c];
      } else {
        ++run;
      }
      reg.push(c);
    }
    return true;
  });
}

template <int W, class Counter>
bool write_extensions(const std::vector<Prefix<W>>& keys, const Counter* counts, int L,
                      ReplacingFile& out) {
  std::vector<char> buffer((size_t{1} << 20) + 256);
  size_t used = 0;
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
            indextopattern(at, static_cast<uint32_t>(w), letters);
          } else {
            indextopattern(at, static_cast<uint32_t>(w >> 32), letters - 16);
            indextopattern(at + letters - 16, static_cast<uint32_t>(w), 16);
          }
        }
        unpacked = true;
      }
      if (buffer.size() - used < text.size() + 32) {
        if (!out.write(buffer.data(), used)) return false;
        used = 0;
      }
      text[static_cast<size_t>(L)] = kCodeLetter[letter];
      char* p = buffer.data() + used;
      std::copy(text.begin(), text.end(), p);
      p += text.size();
      *p++ = ' ';
      p = append_decimal(p, n);
      *p++ = '\n';
      used = static_cast<size_t>(p - buffer.data());
    }
  }
  return out.write(buffer.data(), used);
}

uint64_t default_prefix_limit(size_t bytes_per_prefix) {
  return std::max<uint64_t>(available_memory() / 2 / bytes_per_prefix, 1024);
}

// One length: every batch of prefixes of the lower file, one genome scan each.
template <int W, class Counter>
bool extend_length(FILE* in, const std::string& name, std::vector<char>& buffer, int s,
                   uint64_t genome_size, const std::string& lower, const std::string& output,
                   size_t batch_limit) {
  const int L = s - 1;
  const size_t per_prefix = sizeof(Prefix<W>) + 2 * sizeof(uint32_t) + 4 * sizeof(Counter);
  const size_t limit =
      std::min<uint64_t>(batch_limit != 0 ? batch_limit : default_prefix_limit(per_prefix),
                         std::numeric_limits<uint32_t>::max() / 2);
  LowerFile<W> prefixes(lower, L);
  ReplacingFile out;
  if (!prefixes.open() || !out.open(output)) return false;
  std::vector<Prefix<W>> keys;
  for (;;) {
    if (!prefixes.read(keys, limit)) return false;
    if (keys.empty()) break;
    // A listed oligo counts once, in the order of the sorted prefixes.
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    PrefixTable<W> table;
    ZeroedArray<Counter> counts;
    if (!table.build(keys)) return false;
    if (!counts.allocate(4 * keys.size())) {
      std::printf("%s", kNoMemory);
      report_error("cannot allocate the counters of " + std::to_string(keys.size()) + " prefixes");
      return false;
    }
    if (!count_extensions(in, name, buffer, s, genome_size, table, counts.data()) ||
        !write_extensions(keys, counts.data(), L, out))
      return false;
  }
  return out.commit();
}

template <int W>
bool extend_length_for(FILE* in, const std::string& name, std::vector<char>& buffer, int s,
                       uint64_t genome_size, const std::string& lower, const std::string& output,
                       size_t batch_limit) {
  if (window_bound(in, genome_size, s) <= std::numeric_limits<uint32_t>::max())
    return extend_length<W, uint32_t>(in, name, buffer, s, genome_size, lower, output, batch_limit);
  return extend_length<W, uint64_t>(in, name, buffer, s, genome_size, lower, output, batch_limit);
}

bool extend(FILE* in, const std::string& name, std::vector<char>& buffer, int s,
            uint64_t genome_size, const std::string& lower, const std::string& output,
            size_t batch_limit) {
  switch ((s - 1 + 31) / 32) {
    case 1:
      return extend_length_for<1>(in, name, buffer, s, genome_size, lower, output, batch_limit);
    case 2:
      return extend_length_for<2>(in, name, buffer, s, genome_size, lower, output, batch_limit);
    case 3:
      return extend_length_for<3>(in, name, buffer, s, genome_size, lower, output, batch_limit);
    default:
      return extend_length_for<4>(in, name, buffer, s, genome_size, lower, output, batch_limit);
  }
}

}  // namespace

std::string extension_file_name(const std::string& pchCountfile, int s) {
  return pchCountfile + static_cast<char>('0' + s / 10) + static_cast<char>('0' + s % 10) + ".txt";
}

int overlapmethod(const std::string& pchSource, const std::string& pchCountfile, int m_nSize,
                  int m_nChunck, uint64_t m_nGenome, size_t batch_limit) {
  if (m_nSize > kMaxExtendedK) {
    report_error("OligoSize " + std::to_string(m_nSize) + " is above " +
                 std::to_string(kMaxExtendedK) + ", which the count file names cannot hold");
    return 0;
  }
  // Every output of the chain must leave the genome and its side files alone.
  const std::string up = strreplaceright(pchSource, normalised_suffix(Normalised::upper));
  const std::string rt = strreplaceright(pchSource, ".rt");
  for (int s = 17; s <= m_nSize; ++s) {
    const std::string output = extension_file_name(pchCountfile, s);
    for (const std::string* taken : {&pchSource, &up, &rt}) {
      if (same_file(output, *taken)) {
        report_error("output file '" + output + "' would overwrite '" + *taken + "'");
        return 0;
      }
    }
  }
  std::string normalised;
  OutputFile timelog;
  FilePtr in = open_counting_files(pchSource, extension_file_name(pchCountfile, m_nSize),
                                   Normalised::upper, normalised, timelog);
  if (!in) return 0;
  std::vector<char> buffer;
  if (!allocate_chunk_buffer(buffer, m_nChunck)) return 0;
  for (int s = 17; s <= m_nSize; ++s) {
    const std::clock_t start = std::clock();
    if (!extend(in.get(), normalised, buffer, s, m_nGenome,
                extension_file_name(pchCountfile, s - 1), extension_file_name(pchCountfile, s),
                batch_limit))
      return 0;
    const long long seconds = static_cast<long long>((std::clock() - start) / CLOCKS_PER_SEC);
    if (!timelog.write("Time Taken for size " + std::to_string(s) + ": " + std::to_string(seconds) +
                       " seconds\n\n"))
      return 0;
  }
  return timelog.close() ? 1 : 0;
}
