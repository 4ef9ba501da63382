// Substitution neighbourhoods, computed on codes: replacing the letter at position i of an
// s-letter oligo rewrites the two bits at 2 * (s - 1 - i).
#include "clouds/neighbours.h"

#include <algorithm>
#include <new>
#include <utility>

#include "core/oligocode.h"

namespace {

inline uint32_t shift_of(int s, int position) {
  // The last letter sits in the lowest bits: for s = 4, position 0 gives shift 6 and position 3
  // gives shift 0.
  return 2u * static_cast<uint32_t>(s - 1 - position);
}

inline uint32_t letter_at(uint32_t code, uint32_t shift) {
  return (code >> shift) & 3u;
}

// Clears the two bits, then sets them; `letter` must be 0 to 3 or it would spill into the next
// position. Code 27 (binary 00011011) with shift 2 and letter 0 becomes 19 (00010011).
inline uint32_t with_letter(uint32_t code, uint32_t shift, uint32_t letter) {
  return (code & ~(3u << shift)) | (letter << shift);
}

// The oligos one, two or three substitutions from `x` itself, appended to `out`: each of
// the public functions below adds those of the reverse complement too.
void append_one_away_on_strand(uint32_t x, int s, std::vector<uint32_t>& out) {
  for (int i = 0; i < s; ++i) {
    const uint32_t si = shift_of(s, i);
    for (uint32_t a = 0; a < 4; ++a)
      if (a != letter_at(x, si)) out.push_back(with_letter(x, si, a));
  }
}

void append_two_away_on_strand(uint32_t x, int s, std::vector<uint32_t>& out) {
  for (int i = 0; i + 1 < s; ++i) {
    const uint32_t si = shift_of(s, i);
    for (int j = i + 1; j < s; ++j) {
      const uint32_t sj = shift_of(s, j);
      for (uint32_t a = 0; a < 4; ++a) {
        if (a == letter_at(x, si)) continue;
        const uint32_t xa = with_letter(x, si, a);
        for (uint32_t b = 0; b < 4; ++b)
          if (b != letter_at(x, sj)) out.push_back(with_letter(xa, sj, b));
      }
    }
  }
}

void append_three_away_on_strand(uint32_t x, int s, std::vector<uint32_t>& out) {
  for (int i = 0; i + 2 < s; ++i) {
    const uint32_t si = shift_of(s, i);
    for (int j = i + 1; j + 1 < s; ++j) {
      const uint32_t sj = shift_of(s, j);
      for (int m = j + 1; m < s; ++m) {
        const uint32_t sm = shift_of(s, m);
        for (uint32_t a = 0; a < 4; ++a) {
          if (a == letter_at(x, si)) continue;
          const uint32_t xa = with_letter(x, si, a);
          for (uint32_t b = 0; b < 4; ++b) {
            if (b == letter_at(x, sj)) continue;
            const uint32_t xab = with_letter(xa, sj, b);
            for (uint32_t c = 0; c < 4; ++c)
              if (c != letter_at(x, sm)) out.push_back(with_letter(xab, sm, c));
          }
        }
      }
    }
  }
}

}  // namespace

void append_one_substitutions(uint32_t code, int s, std::vector<uint32_t>& out) {
  append_one_away_on_strand(code, s, out);
  const uint32_t r = reverse_complement_code(code, s);
  if (r != code) append_one_away_on_strand(r, s, out);
}

void append_two_substitutions(uint32_t code, int s, std::vector<uint32_t>& out) {
  append_two_away_on_strand(code, s, out);
  append_two_away_on_strand(reverse_complement_code(code, s), s, out);
}

void append_three_substitutions(uint32_t code, int s, std::vector<uint32_t>& out) {
  append_three_away_on_strand(code, s, out);
  append_three_away_on_strand(reverse_complement_code(code, s), s, out);
}

size_t substitution_list_size(int s, int depth) {
  const size_t n = static_cast<size_t>(s);
  size_t half = 3 * n;
  if (depth >= 2 && n >= 2) half += 9 * n * (n - 1) / 2;
  if (depth >= 3 && n >= 3) half += 27 * n * (n - 1) * (n - 2) / 6;
  return 2 * half;
}

// The build for the processor is chosen by a resolver that runs while the program is
// loaded, before ThreadSanitizer's runtime is ready to see its memory reads: under it,
// the baseline build alone. So too with clang, whose builds of an exported function are
// not found by callers that see only its declaration.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && \
    !defined(__SANITIZE_THREAD__)
__attribute__((target_clones("avx2", "default")))
#endif
bool mark_close_codes(const uint32_t* codes, uint32_t n, uint32_t target, uint8_t* hit) {
  uint32_t any = 0;
  for (uint32_t j = 0; j < n; ++j) {
    const uint32_t d = letter_differences(codes[j], target);
    uint32_t rest = d & (d - 1);  // the lowest two differences cleared
    rest &= rest - 1;
    hit[j] = static_cast<uint8_t>((d != 0) & ((rest & (rest - 1)) == 0));
    any |= hit[j];
  }
  return any != 0;
}

Status NeighbourIndex::build(std::vector<uint32_t> codes, int k) {
  k_ = k;
  left_ = k / 2;
  // For odd k the second half takes the extra letter: k = 5 splits into 2 and 3.
  right_ = k - left_;
  const uint32_t right_bits = 2u * static_cast<uint32_t>(right_);
  const size_t n = codes.size();
  if (n >= UINT32_MAX)  // positions are 32-bit
    return Status::failure("too many oligos for cloud construction: " + std::to_string(n));
  try {
    codes_ = std::move(codes);
    // The extra slot lets the end of group v be read as start[v + 1] even for the last half code.
    left_start_.assign(code_space(left_) + 1, 0);
    right_start_.assign(code_space(right_) + 1, 0);
    right_codes_.resize(n);
    right_pos_.resize(n);
  } catch (const std::bad_alloc&) {
    return Status::failure("cannot allocate the neighbour index of " + std::to_string(n) +
                           " oligos");
  }
  // Counting sorts by each half; positions keep ascending order within a group.
  for (uint32_t c : codes_) {
    ++left_start_[(uint64_t{c} >> right_bits) + 1];
    ++right_start_[(c & code_mask(right_)) + 1];
  }
  // Sizes were counted one slot late, so the running sum yields starts: groups of 2, 0 and 3 give
  // 0, 2, 2, 5, the empty group being [2, 2).
  for (size_t b = 1; b < left_start_.size(); ++b) left_start_[b] += left_start_[b - 1];
  for (size_t b = 1; b < right_start_.size(); ++b) right_start_[b] += right_start_[b - 1];
  // The write cursors are a copy because they advance as entries are placed, while `right_start_`
  // must keep the group starts for lookups.
  std::vector<uint32_t> next(right_start_.begin(), right_start_.end() - 1);
  for (size_t p = 0; p < n; ++p) {
    const uint32_t e = next[codes_[p] & code_mask(right_)]++;
    right_codes_[e] = codes_[p];
    right_pos_[e] = static_cast<uint32_t>(p);
  }
  return {};
}

int64_t NeighbourIndex::find(uint32_t code) const {
  // The binary search relies on the ascending order that build() requires of its input.
  const auto it = std::lower_bound(codes_.begin(), codes_.end(), code);
  if (it == codes_.end() || *it != code) return -1;
  return it - codes_.begin();
}
