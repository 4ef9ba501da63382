// Cloud construction: reading the count file, growing the main clouds, writing them.
#include "mainclouds.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>
#include <new>

#include "bigtable.h"
#include "oligocode.h"
#include "readfile.h"
#include "substitutions.h"

namespace {

// Reads every line of the count file: the first `size` letters (A, C, G, T) are the
// oligo, a blank follows, and the count is the run of digits after it (what follows the
// digits is ignored). f(code, count) is called for each oligo that passes the reading
// threshold and is no simple sequence repeat.
template <class F>
bool scan_count_file(const std::string& path, int size, int threshold, F&& f) {
  LineReader in;
  if (!in.open(path)) {
    std::printf("%s", kRepeatFileMissing);
    report_error("cannot open the oligo count file " + describe_file_error(path));
    return false;
  }
  const size_t k = static_cast<size_t>(size);
  std::string_view line;
  while (in.next(line)) {
    uint32_t code = 0;
    if (const std::string wrong = read_oligo_field(line, size, code); !wrong.empty())
      return in.fault(wrong);
    uint64_t count = 0;
    size_t p = k + 1;
    for (; p < line.size() && line[p] >= '0' && line[p] <= '9'; ++p) {
      count = count * 10 + static_cast<uint64_t>(line[p] - '0');
      if (count > std::numeric_limits<uint32_t>::max())
        return in.fault("the count is larger than " +
                        std::to_string(std::numeric_limits<uint32_t>::max()));
    }
    if (p == k + 1) return in.fault("the count is not a number");
    if (static_cast<int64_t>(count) < threshold || is_simple_repeat_code(code, size)) continue;
    f(code, static_cast<uint32_t>(count));
  }
  if (in.failed()) {
    report_error("cannot read the oligo count file " + describe_file_error(path));
    return false;
  }
  return true;
}

// Ascending code; equal codes (a file listing an oligo twice) by descending count.
bool lowsequence3(const cloud_type3& a, const cloud_type3& b) {
  return a.index != b.index ? a.index < b.index : a.number > b.number;
}

// Descending count; equal counts by ascending code.
bool highnumber3(const cloud_type3& a, const cloud_type3& b) {
  return a.number != b.number ? a.number > b.number : a.index < b.index;
}

struct CloudSummary {
  uint32_t core = 0;
  uint64_t size = 0;
  uint64_t total = 0;
};

bool write_information(const std::vector<CloudSummary>& clouds, const std::string& path, int k) {
  ReplacingFile out;
  if (!out.open(path)) return false;
  std::string line;
  for (size_t c = 0; c < clouds.size(); ++c) {
    line = std::to_string(c + 1) + '\t' + std::to_string(clouds[c].size) + '\t' +
           std::to_string(clouds[c].total) + '\t' + indextopattern(clouds[c].core, k) + '\n';
    if (!out.write(line)) return false;
  }
  return out.commit();
}

}  // namespace

bool readrepeatnumber(const std::string& pchrepeatfile, size_t& number1, int size, int m_nStep1,
                      int m_nEndthreshold) {
  number1 = 0;
  return scan_count_file(pchrepeatfile, size, reading_threshold(m_nStep1, m_nEndthreshold),
                         [&](uint32_t, uint32_t) { ++number1; });
}

bool readmainoligos(const std::string& pchrepeatfile, std::vector<cloud_type3>& repeats1,
                    size_t number1, int size, int m_nStep1, int m_nEndthreshold) {
  if (!try_resize(repeats1, number1, "the oligo records")) return false;
  size_t stored = 0;
  bool overflow = false;
  const bool read =
      scan_count_file(pchrepeatfile, size, reading_threshold(m_nStep1, m_nEndthreshold),
                      [&](uint32_t code, uint32_t count) {
                        if (stored < number1)
                          repeats1[stored] = cloud_type3{code, count, 0, false};
                        else
                          overflow = true;
                        ++stored;
                      });
  if (!read) return false;
  if (overflow || stored != number1) {
    report_error("the oligo count file '" + pchrepeatfile + "' changed while it was read (" +
                 std::to_string(number1) + " oligos, then " + std::to_string(stored) + ")");
    return false;
  }
  return true;
}

bool buildmainorvel(std::vector<cloud_type3>& repeats1, const std::string& pchOutput, int size,
                    int m_nEndthreshold) {
  std::vector<cloud_type3>& r = repeats1;
  std::sort(r.begin(), r.end(), lowsequence3);
  std::vector<uint32_t> order, codes;
  SubstitutionIndex neighbours;
  if (!try_resize(order, r.size(), "the core order") ||
      !try_resize(codes, r.size(), "the oligo codes"))
    return false;
  for (size_t p = 0; p < r.size(); ++p) {
    order[p] = static_cast<uint32_t>(p);
    codes[p] = r[p].index;
  }
  // r is in code order, so a stable sort by count leaves equal counts in code order.
  std::stable_sort(order.begin(), order.end(),
                   [&](uint32_t a, uint32_t b) { return r[a].number > r[b].number; });
  if (!neighbours.build(std::move(codes), size)) {
    report_error("cannot allocate the neighbour index of " + std::to_string(r.size()) + " oligos");
    return false;
  }
  std::vector<CloudSummary> clouds;
  size_t extended = 0;
  for (uint32_t candidate : order) {
    cloud_type3& core = r[candidate];
    if (core.cloud != 0) continue;
    if (static_cast<int64_t>(core.number) < m_nEndthreshold) break;
    const int32_t c = static_cast<int32_t>(clouds.size() + 1);
    CloudSummary summary{core.index, 1, core.number};
    core.cloud = c;
    core.extension = true;
    auto join = [&](cloud_type3& member) {
      if (member.cloud != 0) return;
      member.cloud = c;
      ++summary.size;
      summary.total += member.number;
    };
    // First ring: the core's neighbours join, and each not searched before is searched
    // now; its own neighbours (the second ring) join but are not searched.
    neighbours.for_each_neighbour(core.index, [&](uint32_t p) {
      cloud_type3& member = r[p];
      join(member);
      if (member.extension) return;
      member.extension = true;
      ++extended;
      neighbours.for_each_neighbour(member.index, [&](uint32_t q) { join(r[q]); });
    });
    clouds.push_back(summary);
  }
  std::printf("Main clouds: %zu built from %zu oligos, %zu oligos searched for members.\n",
              clouds.size(), r.size(), clouds.size() + extended);
  return write_information(clouds, pchOutput, size);
}

bool outputmainclouds(std::vector<cloud_type3>& repeats1, const std::string& pchResult, int size) {
  std::sort(repeats1.begin(), repeats1.end(), highnumber3);
  ReplacingFile out;
  if (!out.open(pchResult)) return false;
  constexpr size_t kFlushAt = size_t{1} << 20;
  std::vector<char> buffer(kFlushAt + 64);
  char* p = buffer.data();
  const size_t k = static_cast<size_t>(size);
  for (const cloud_type3& record : repeats1) {
    indextopattern(p, record.index, size);
    p += k;
    *p++ = ' ';
    p = append_decimal(p, static_cast<uint64_t>(record.cloud));
    *p++ = ' ';
    p = append_decimal(p, record.number);
    *p++ = '\n';
    if (static_cast<size_t>(p - buffer.data()) >= kFlushAt) {
      if (!out.write(buffer.data(), static_cast<size_t>(p - buffer.data()))) return false;
      p = buffer.data();
    }
  }
  return out.write(buffer.data(), static_cast<size_t>(p - buffer.data())) && out.commit();
}
