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
  const bit_matrix& matrix;
  uint64_t index(uint32_t forward, uint32_t reverse) const {
    return matrix.linear_index(forward < reverse ? forward : reverse);
  }
};

// Sets bits through a short queue, prefetching each word a few entries before it is
// written, since the bits of a neighbourhood lie far apart in tables of hundreds of MiB.
class BitSetter {
 public:
  explicit BitSetter(bit_vector& bits) : bits_(bits) {}
  ~BitSetter() { flush(); }
  void add(uint64_t i) {
    __builtin_prefetch(bits_.word_address(i), 1);
    if (n_ >= kAhead) bits_.set(queue_[n_ & (kAhead - 1)]);
    queue_[n_ & (kAhead - 1)] = i;
    ++n_;
  }
  void flush() {
    for (size_t i = n_ > kAhead ? n_ - kAhead : 0; i < n_; ++i) bits_.set(queue_[i & (kAhead - 1)]);
    n_ = 0;
  }

 private:
  static constexpr size_t kAhead = 16;  // a power of two
  bit_vector& bits_;
  std::array<uint64_t, kAhead> queue_{};
  size_t n_ = 0;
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
    auto fault = [&](const std::string& what) {
      report_error(path + ":" + std::to_string(in.line_number()) + ": " + what);
      return false;
    };
    uint32_t code = 0, bad = line.size() < k ? kNotNucleotide : 0;
    for (size_t p = 0; p < k && p < line.size(); ++p) {
      const char c = line[p];
      const uint32_t v = c >= 'a' ? kNotNucleotide : kLetterCode[static_cast<unsigned char>(c)];
      bad |= v;
      code = (code << 2) | (v & 3u);
    }
    if (bad & kNotNucleotide)
      return fault("the oligo is not " + std::to_string(k) + " letters A, C, G, T");
    if (line.size() <= k || line[k] != ' ')
      return fault("no blank after the oligo of " + std::to_string(k) + " letters");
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
    if (!number(cloud)) return fault("the cloud number is not a number");
    if (p >= line.size() || line[p] != ' ') return fault("no blank after the cloud number");
    ++p;
    if (!number(count)) return fault("the count is not a number");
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
        return fault("cannot allocate memory for the class arrays");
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

// Position flags of one chunk, worked out in batches: first the table index of every
// position (rolling the codes, kInvalid where a byte is no nucleotide letter), then the
// lookups, prefetched ahead since the table is far larger than the caches.
template <class Table>
class ChunkFlagger {
 public:
  static constexpr size_t kBatch = size_t{1} << 16;
  static constexpr uint64_t kInvalid = std::numeric_limits<uint64_t>::max();

  ChunkFlagger(const Table& table, int k) : table_(table), k_(k), index_(kBatch), flags_(kBatch) {}

  // Starts a chunk of `size` bytes; returns its number of positions.
  uint64_t start(const char* data, size_t size) {
    data_ = data;
    size_ = size;
    next_byte_ = 0;
    forward_ = reverse_ = 0;
    run_ = 0;
    return size >= static_cast<size_t>(k_) ? size - static_cast<size_t>(k_) + 1 : 0;
  }

  // Flags of the next n positions (n <= kBatch).
  const uint8_t* next(size_t n) {
    const uint32_t mask = code_mask(k_);
    const uint32_t top = 2u * static_cast<uint32_t>(k_ - 1);
    const size_t k1 = static_cast<size_t>(k_ - 1);
    size_t filled = 0;
    while (filled < n) {
      const uint32_t c = kLetterCode[static_cast<unsigned char>(data_[next_byte_])];
      if (c == kNotNucleotide) {
        run_ = 0;
      } else {
        forward_ = ((forward_ << 2) | c) & mask;
        if constexpr (Table::kCanonical) reverse_ = (reverse_ >> 2) | ((3u - c) << top);
        if (run_ < k_) ++run_;
      }
      if (next_byte_++ >= k1)
        index_[filled++] = run_ >= k_ ? table_.index(forward_, reverse_) : kInvalid;
    }
    constexpr size_t kAhead = 16;
    for (size_t i = 0; i < n; ++i) {
      if (i + kAhead < n && index_[i + kAhead] != kInvalid)
        __builtin_prefetch(table_.bits.word_address(index_[i + kAhead]));
      flags_[i] = index_[i] != kInvalid && table_.bits.test(index_[i]);
    }
    return flags_.data();
  }

 private:
  const Table& table_;
  int k_;
  const char* data_ = nullptr;
  size_t size_ = 0, next_byte_ = 0;
  uint32_t forward_ = 0, reverse_ = 0;
  int run_ = 0;
  std::vector<uint64_t> index_;
  std::vector<uint8_t> flags_;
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
          for (size_t i = 0; i < n; ++i) regions.feed(flags[i], region_lines);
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
                 const std::string& region_file, const Table& table, int k, int windowsize,
                 int percent, int chunk, uint64_t genome_size) {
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
    ChunkFlagger<Table> flagger(table, k);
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
    : k_(k), window_(windowsize), percent_(percent), ring_(static_cast<size_t>(windowsize), 0) {}

void RegionTracker::feed(uint8_t flag, std::string& out) {
  ++icount_;
  if (flag != 0) last_flagged_ = icount_;
  flagged_ += static_cast<int64_t>(flag) - ring_[slot_];
  ring_[slot_] = flag;
  if (++slot_ == ring_.size()) slot_ = 0;
  if (icount_ < window_) return;  // the window is still filling
  const bool repeat = repeat_window();
  if (icount_ == window_) {
    if (repeat) iStart_ = iFormerStart_ = 1;
    return;
  }
  if (repeat && iStart_ == 0) {
    iStart_ = icount_ - window_ + 1;
    if (iStart_ > iFormerEnd_ + 1) {  // the pending region is settled: no merge
      if (iFormerStart_ != 0 && iFormerEnd_ != 0) settle(out);
      iFormerStart_ = iStart_;
    }
    iEnd_ = 0;
  } else if (!repeat && iStart_ != 0) {
    // The last flagged oligo of the closing window; when the window holds none, it is the
    // one that has just left it, which is also the last flagged so far.
    iEnd_ = last_flagged_ + k_ - 2;
    iFormerEnd_ = iEnd_;
    iStart_ = 0;
  }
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

void buildaccessaryorvel1(bit_vector& PatternVector, const CloudClasses& classes, int size) {
  BitSetter setter(PatternVector);
  expand(classes, size, [&](uint32_t code) {
    setter.add(code);
    setter.add(reverse_complement_code(code, size));
  });
}

void buildaccessaryorvel(bit_matrix& PatternMatrix, const CloudClasses& classes, int size) {
  BitSetter setter(PatternMatrix.cells);
  expand(classes, size, [&](uint32_t code) {
    setter.add(PatternMatrix.linear_index(canonical_code(code, kMatrixK)));
  });
}

bool GenomeScanAndIdentify1(const std::string& pchGenome, const std::string& pchOutfile,
                            const std::string& pchRegionfile, const bit_vector& PatternVector,
                            int size, int windowsize, int percent, int m_nChunksize,
                            uint64_t m_nGenomesize) {
  return scan_genome(pchGenome, pchOutfile, pchRegionfile, VectorTable{PatternVector}, size,
                     windowsize, percent, m_nChunksize, m_nGenomesize);
}

bool GenomeScanAndIdentify(const std::string& pchGenome, const std::string& pchOutfile,
                           const std::string& pchRegionfile, const bit_matrix& PatternMatrix,
                           int size, int windowsize, int percent, int m_nChunksize,
                           uint64_t m_nGenomesize) {
  return scan_genome(pchGenome, pchOutfile, pchRegionfile,
                     MatrixTable{PatternMatrix.cells, PatternMatrix}, size, windowsize, percent,
                     m_nChunksize, m_nGenomesize);
}
