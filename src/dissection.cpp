// Genome dissection: presence tables from the assignment file, accessory expansion, and
// the genome scan with the repeat region test.
#include "dissection.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

#include "oligocode.h"

namespace {

// ---- Presence tables -----------------------------------------------------------------

// The flat table holds both strands of every oligo, so the scan looks up the oligo as it
// stands in the genome.
struct VectorTable {
  static constexpr bool kCanonical = false;
  const bit_vector& bits;
  uint64_t index(uint32_t forward, uint32_t) const { return forward; }
};

// The split table holds one bit per complementary pair, found from the canonical code.
struct MatrixTable {
  static constexpr bool kCanonical = true;
  const bit_vector& bits;
  const uint64_t* row_start;  // indexsize of the matrix
  uint64_t index(uint32_t forward, uint32_t reverse) const {
    const uint32_t canonical = forward < reverse ? forward : reverse;
    return row_start[canonical & 0xFFFFu] + (canonical >> 16);
  }
};

// ---- The assignment file -------------------------------------------------------------

// Reads "<oligo> <cloud> <count>" lines (anything after the count is ignored), calls
// enter(code) for every line and files the oligo in its class.
template <class Enter>
bool load_assignment(const std::string& path, int size, int m_nStep1, int m_nStep2, int m_nStep3,
                     CloudClasses& classes, Enter&& enter) {
  classes = CloudClasses{};
  LineReader in;
  if (!in.open(path)) {
    std::printf("%s", kCloudAssignMissing);
    report_error("cannot open the cloud assignment file " + describe_file_error(path));
    return false;
  }
  const size_t k = static_cast<size_t>(size);
  std::string_view line;
  while (in.next(line)) {
    uint32_t code = 0;
    if (const std::string wrong = read_oligo_field(line, size, code); !wrong.empty())
      return in.fault(wrong);
    size_t p = k + 1;
    auto number = [&](uint64_t& value) {
      const size_t start = p;
      value = 0;
      for (; p < line.size() && line[p] >= '0' && line[p] <= '9'; ++p)
        value = std::min<uint64_t>(value * 10 + static_cast<uint64_t>(line[p] - '0'),
                                   std::numeric_limits<uint32_t>::max());
      return p > start;
    };
    uint64_t cloud = 0, count = 0;
    if (!number(cloud)) return in.fault("the cloud number is not a number");
    if (p >= line.size() || line[p] != ' ') return in.fault("no blank after the cloud number");
    ++p;
    if (!number(count)) return in.fault("the count is not a number");
    const cloud_type2 record{
        code, static_cast<int32_t>(std::min<uint64_t>(cloud, std::numeric_limits<int32_t>::max()))};
    const int64_t n = static_cast<int64_t>(count);
    std::vector<cloud_type2>* target = n >= m_nStep3   ? &classes.a
                                       : n >= m_nStep2 ? &classes.b
                                       : n >= m_nStep1 ? &classes.c
                                                       : nullptr;
    if (target != nullptr) {
      try {
        target->push_back(record);
      } catch (const std::bad_alloc&) {
        return in.fault("cannot allocate memory for the class arrays");
      }
    }
    enter(code);
  }
  if (in.failed()) {
    report_error("cannot read the cloud assignment file " + describe_file_error(path));
    return false;
  }
  auto by_code = [](const cloud_type2& a, const cloud_type2& b) { return a.index < b.index; };
  for (auto* v : {&classes.a, &classes.b, &classes.c}) std::sort(v->begin(), v->end(), by_code);
  return true;
}

// ---- Accessory expansion -------------------------------------------------------------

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
void expand(const CloudClasses& classes, int k, Enter&& enter) {
  const std::vector<cloud_type2>* by_radius[] = {&classes.c, &classes.b, &classes.a};
  for (int radius = 1; radius <= 3; ++radius)
    for (const cloud_type2& record : *by_radius[radius - 1])
      for_each_within(record.index, k, radius, enter);
}

// ---- The genome scan -----------------------------------------------------------------

// Position flags of one chunk, in batches. The codes are rolled one byte at a time, a
// byte that is no nucleotide letter restarting the run of valid letters. A table that
// fits the caches is looked up at once; a larger one through a list of indexes,
// prefetched a few entries ahead, so that many lookups wait on memory together.
template <class Table>
class ChunkFlagger {
 public:
  static constexpr size_t kBatch = size_t{1} << 16;
  static constexpr uint64_t kCachedTableBits = uint64_t{1} << 21;  // 256 KiB

  ChunkFlagger(const Table& table, int k, uint64_t table_bits)
      : table_(table),
        k_(k),
        mask_(code_mask(k)),
        prefetch_(table_bits > kCachedTableBits),
        index_(prefetch_ ? kBatch : 0),
        valid_(prefetch_ ? kBatch : 0),
        flags_(kBatch) {}

  // Starts a chunk of `size` bytes; returns its number of positions.
  uint64_t start(const char* data, size_t size) {
    data_ = data;
    forward_ = reverse_ = 0;
    run_ = 0;
    if (size < static_cast<size_t>(k_)) return 0;
    for (next_ = 0; next_ + 1 < static_cast<size_t>(k_); ++next_) roll();
    return size - static_cast<size_t>(k_) + 1;
  }

  // Flags of the next n positions (n <= kBatch). The rolling state lives in locals: the
  // byte stores of the flags could alias members and would force them back to memory.
  const uint8_t* next(size_t n) {
    const char* data = data_ + next_;
    const uint32_t mask = mask_;
    const int k = k_;
    const uint32_t top = 2u * static_cast<uint32_t>(k - 1);
    uint32_t forward = forward_, reverse = reverse_;
    int run = run_;
    const uint64_t* words = table_.bits.words.data();
    const Table table = table_;
    uint8_t* flags = flags_.data();
    auto roll = [&](size_t i) {
      const uint32_t c = kLetterCode[static_cast<unsigned char>(data[i])];
      run = c != kNotNucleotide ? run + 1 : 0;
      forward = ((forward << 2) | (c & 3u)) & mask;
      if constexpr (Table::kCanonical) reverse = (reverse >> 2) | ((3u - (c & 3u)) << top);
    };
    auto test = [words](uint64_t i) { return (words[i >> 6] >> (i & 63)) & 1u; };
    if (!prefetch_) {
      for (size_t i = 0; i < n; ++i) {
        roll(i);
        flags[i] = static_cast<uint8_t>((run >= k) & test(table.index(forward, reverse)));
      }
    } else {
      uint64_t* index = index_.data();
      uint8_t* valid = valid_.data();
      for (size_t i = 0; i < n; ++i) {
        roll(i);
        index[i] = table.index(forward, reverse);
        valid[i] = run >= k;
      }
      constexpr size_t kAhead = 16;
      for (size_t i = 0; i < n; ++i) {
        if (i + kAhead < n) __builtin_prefetch(words + (index[i + kAhead] >> 6));
        flags[i] = static_cast<uint8_t>(valid[i] & test(index[i]));
      }
    }
    next_ += n;
    forward_ = forward;
    reverse_ = reverse;
    run_ = run;
    return flags;
  }

 private:
  void roll() {
    const uint32_t c = kLetterCode[static_cast<unsigned char>(data_[next_])];
    run_ = c != kNotNucleotide ? run_ + 1 : 0;
    forward_ = ((forward_ << 2) | (c & 3u)) & mask_;
    if constexpr (Table::kCanonical)
      reverse_ = (reverse_ >> 2) | ((3u - (c & 3u)) << (2 * (k_ - 1)));
  }

  const Table& table_;
  int k_;
  uint32_t mask_;
  bool prefetch_;
  const char* data_ = nullptr;
  size_t next_ = 0;
  uint32_t forward_ = 0, reverse_ = 0;
  int run_ = 0;
  std::vector<uint64_t> index_;
  std::vector<uint8_t> valid_, flags_;
};

template <class Table>
bool scan_chunks(FILE* in, const std::string& genome, std::vector<char>& buffer, int k,
                 uint64_t genome_size, ChunkFlagger<Table>& flagger, AnnotationWriter& annotation,
                 RegionTracker& regions, ReplacingFile& region_out) {
  std::string region_lines;
  const bool scanned =
      for_each_chunk(in, genome, buffer, k, genome_size, [&](const char* data, size_t size) {
        const uint64_t positions = flagger.start(data, size);
        for (uint64_t first = 0; first < positions; first += flagger.kBatch) {
          const size_t n =
              static_cast<size_t>(std::min<uint64_t>(flagger.kBatch, positions - first));
          const uint8_t* flags = flagger.next(n);
          if (!annotation.write(flags, n, first)) return false;
          regions.feed(flags, n, region_lines);
          if (!region_lines.empty()) {
            if (!region_out.write(region_lines)) return false;
            region_lines.clear();
          }
        }
        return true;
      });
  if (!scanned || !annotation.flush()) return false;
  regions.finish(region_lines);
  return region_out.write(region_lines);
}

template <class Table>
bool scan_genome(const std::string& genome, const std::string& annotation_file,
                 const std::string& region_file, const Table& table, uint64_t table_bits, int k,
                 int windowsize, int percent, int chunk, uint64_t genome_size) {
  FilePtr in = open_file(genome, "rb");
  if (!in) {
    std::printf("%s", kGenomeMissing);
    report_error("cannot open the genome file " + describe_file_error(genome));
    return false;
  }
  ReplacingFile annotation_out, region_out;
  if (!annotation_out.open(annotation_file) || !region_out.open(region_file)) return false;
  std::vector<char> buffer;
  if (!allocate_chunk_buffer(buffer, chunk)) return false;
  try {
    AnnotationWriter annotation(annotation_out);
    RegionTracker regions(k, windowsize, percent);
    ChunkFlagger<Table> flagger(table, k, table_bits);
    return scan_chunks(in.get(), genome, buffer, k, genome_size, flagger, annotation, regions,
                       region_out) &&
           annotation_out.commit() && region_out.commit();
  } catch (const std::bad_alloc&) {
    std::printf("%s", kNoMemory);
    report_error("cannot allocate the scan window of " + std::to_string(windowsize) + " positions");
    return false;
  }
}
}  // namespace

// ---- Regions -------------------------------------------------------------------------

RegionTracker::RegionTracker(int k, int windowsize, int percent)
    : k_(k),
      window_(windowsize),
      // 100 x flagged >= percent x window, in whole numbers: flagged >= this.
      threshold_((std::max<int64_t>(percent, 0) * windowsize + 99) / 100),
      ring_(static_cast<size_t>(windowsize), 0) {}

void RegionTracker::feed(uint8_t flag, std::string& out) {
  feed(&flag, 1, out);
}

void RegionTracker::feed(const uint8_t* flags, size_t n, std::string& out) {
  size_t i = 0;
  for (; i < n && icount_ < window_; ++i) {  // the window is filling
    push(flags[i]);
    if (icount_ == window_ && flagged_ >= threshold_) iStart_ = iFormerStart_ = 1;
  }
  // A full window: only a change between repeat and not repeat moves the regions, so the
  // state stays in locals until one comes. Each position moves the flagged count by at
  // most one, so while it is m or more away from the cut-off, m positions at a time can
  // pass without a test.
  int64_t icount = icount_, flagged = flagged_, last = last_flagged_;
  size_t slot = slot_;
  uint8_t* ring = ring_.data();
  const size_t size = ring_.size();
  const int64_t threshold = threshold_;
  bool open = iStart_ != 0;
  while (i < n) {
    const int64_t margin = open ? flagged - threshold : threshold - 1 - flagged;
    const size_t m =
        std::min({static_cast<size_t>(std::max<int64_t>(margin, 0)), n - i, size - slot});
    if (m >= kSkipAtLeast) {
      const uint8_t* incoming = flags + i;
      const uint8_t* leaving = ring + slot;
      uint32_t in = 0, out_count = 0;
      for (size_t j = 0; j < m; ++j) {
        in += incoming[j];
        out_count += leaving[j];
      }
      if (in != 0) {
        size_t newest = m;  // one past the last flagged position of the stretch
        while (incoming[newest - 1] == 0) --newest;
        last = icount + static_cast<int64_t>(newest);
      }
      std::memcpy(ring + slot, incoming, m);
      flagged += static_cast<int64_t>(in) - static_cast<int64_t>(out_count);
      icount += static_cast<int64_t>(m);
      i += m;
      slot += m;
      if (slot == size) slot = 0;
      continue;
    }
    const uint8_t f = flags[i++];
    ++icount;
    last = f != 0 ? icount : last;
    flagged += static_cast<int64_t>(f) - ring[slot];
    ring[slot] = f;
    if (++slot == size) slot = 0;
    if ((flagged >= threshold) == open) continue;
    icount_ = icount;
    last_flagged_ = last;
    open = change(!open, out);
  }
  icount_ = icount;
  flagged_ = flagged;
  last_flagged_ = last;
  slot_ = slot;
}

void RegionTracker::push(uint8_t flag) {
  ++icount_;
  if (flag != 0) last_flagged_ = icount_;
  flagged_ += static_cast<int64_t>(flag) - ring_[slot_];
  ring_[slot_] = flag;
  if (++slot_ == ring_.size()) slot_ = 0;
}

bool RegionTracker::change(bool repeat, std::string& out) {
  if (repeat) {
    iStart_ = icount_ - window_ + 1;
    if (iStart_ > iFormerEnd_ + 1) {  // the pending region is settled: no merge
      if (iFormerStart_ != 0 && iFormerEnd_ != 0) settle(out);
      iFormerStart_ = iStart_;
    }
    iEnd_ = 0;
  } else {
    // The last flagged oligo of the closing window; when the window holds none, it is the
    // one that has just left it, which is also the last flagged so far.
    iEnd_ = last_flagged_ + k_ - 2;
    iFormerEnd_ = iEnd_;
    iStart_ = 0;
  }
  return repeat;
}

void RegionTracker::settle(std::string& out) {
  out += std::to_string(iFormerStart_);
  out += ' ';
  out += std::to_string(iFormerEnd_);
  out += '\n';
  totalsize_ += iFormerEnd_ - iFormerStart_ + 1;
}

void RegionTracker::finish(std::string& out) {
  if (iStart_ != 0) {  // a region still open closes at the last flagged oligo
    iFormerEnd_ = last_flagged_ + k_ - 2;
    iStart_ = 0;
  }
  if (iFormerStart_ != 0) settle(out);
  iFormerStart_ = iFormerEnd_ = 0;
  out += std::to_string(totalsize_);
}

// ---- Annotation ----------------------------------------------------------------------

bool AnnotationWriter::write(const uint8_t* flags, size_t n, uint64_t first) {
  static constexpr char kTokens[2][2] = {{'0', ' '}, {'1', ' '}};
  size_t i = 0;
  while (i < n) {
    const uint64_t c = first + i;
    if (c != 0 && c % kTokensPerLine == 0) buffer_[used_++] = '\n';
    // Up to the next line feed, or to the end of the flags, or until the buffer is full.
    const size_t line_left = static_cast<size_t>(kTokensPerLine - c % kTokensPerLine);
    const size_t run = std::min({line_left, n - i, (buffer_.size() - used_ - 1) / 2});
    char* out = buffer_.data() + used_;
    for (size_t j = 0; j < run; ++j) std::memcpy(out + 2 * j, kTokens[flags[i + j] != 0], 2);
    used_ += 2 * run;
    i += run;
    if (buffer_.size() - used_ < 3 && !flush()) return false;
  }
  return true;
}

bool AnnotationWriter::flush() {
  const bool ok = out_.write(buffer_.data(), used_);
  used_ = 0;
  return ok;
}

// ---- Entry points --------------------------------------------------------------------

bool readmainclouds1(const std::string& pchMainCloudassign, bit_vector& PatternVector,
                     CloudClasses& classes, int size, int m_nStep1, int m_nStep2, int m_nStep3) {
  return load_assignment(pchMainCloudassign, size, m_nStep1, m_nStep2, m_nStep3, classes,
                         [&](uint32_t code) {
                           PatternVector.set(code);
                           PatternVector.set(reverse_complement_code(code, size));
                         });
}

bool readmainclouds(const std::string& pchMainCloudassign, bit_matrix& PatternMatrix,
                    CloudClasses& classes, int size, int m_nStep1, int m_nStep2, int m_nStep3) {
  return load_assignment(
      pchMainCloudassign, size, m_nStep1, m_nStep2, m_nStep3, classes, [&](uint32_t code) {
        PatternMatrix.cells.set(PatternMatrix.linear_index(canonical_code(code, kMatrixK)));
      });
}

// The bits of a neighbourhood lie far apart in tables of hundreds of MiB, so each is set
// a few entries after its word was prefetched.
void buildaccessaryorvel1(bit_vector& PatternVector, const CloudClasses& classes, int size) {
  auto set = [&PatternVector](uint64_t i) { PatternVector.set(i); };
  PrefetchedUpdates<decltype(set)> setter(set);
  expand(classes, size, [&](uint32_t code) {
    const uint32_t reverse = reverse_complement_code(code, size);
    setter.add(code, PatternVector.word_address(code));
    setter.add(reverse, PatternVector.word_address(reverse));
  });
}

void buildaccessaryorvel(bit_matrix& PatternMatrix, const CloudClasses& classes, int size) {
  bit_vector& cells = PatternMatrix.cells;
  auto set = [&cells](uint64_t i) { cells.set(i); };
  PrefetchedUpdates<decltype(set)> setter(set);
  expand(classes, size, [&](uint32_t code) {
    const uint64_t i = PatternMatrix.linear_index(canonical_code(code, kMatrixK));
    setter.add(i, cells.word_address(i));
  });
}

bool GenomeScanAndIdentify1(const std::string& pchGenome, const std::string& pchOutfile,
                            const std::string& pchRegionfile, const bit_vector& PatternVector,
                            int size, int windowsize, int percent, int m_nChunksize,
                            uint64_t m_nGenomesize) {
  return scan_genome(pchGenome, pchOutfile, pchRegionfile, VectorTable{PatternVector},
                     code_space(size), size, windowsize, percent, m_nChunksize, m_nGenomesize);
}

bool GenomeScanAndIdentify(const std::string& pchGenome, const std::string& pchOutfile,
                           const std::string& pchRegionfile, const bit_matrix& PatternMatrix,
                           int size, int windowsize, int percent, int m_nChunksize,
                           uint64_t m_nGenomesize) {
  return scan_genome(pchGenome, pchOutfile, pchRegionfile,
                     MatrixTable{PatternMatrix.cells, PatternMatrix.indexsize.data()}, kMatrixCells,
                     size, windowsize, percent, m_nChunksize, m_nGenomesize);
}
