// The cloud information and assignment files.
#include "io/runfilewriters.h"

#include <algorithm>

Status write_cloud_lines(const std::vector<CloudSummary>& clouds, int k, BufferedWriter& out) {
  for (size_t c = 0; c < clouds.size(); ++c) {
    // Room for the longest line: three numbers of at most 20 digits, each with its tab, then k
    // letters and the newline. For k = 16 that is 63 + 16 + 1 = 80 bytes, so the appends below
    // need no checks of their own.
    if (!out.reserve(3 * 21 + static_cast<size_t>(k) + 1)) return out.status();
    // Clouds are numbered from 1 by their place in the vector: clouds[0] is written as 1.
    char* p = append_decimal(out.cursor(), c + 1);
    *p++ = '\t';
    p = append_decimal(p, clouds[c].members);
    *p++ = '\t';
    p = append_decimal(p, clouds[c].total);
    *p++ = '\t';
    decode_oligo(p, clouds[c].core, k);
    p += k;
    *p++ = '\n';
    out.advance_to(p);
  }
  return {};
}

Status write_cloud_information(const std::vector<CloudSummary>& clouds, int k,
                               const std::string& path) {
  BufferedWriter out;
  if (Status opened = out.open(path); !opened.ok()) return opened;
  // A failed line returns before commit(), so an incomplete file is not put in place.
  if (Status written = write_cloud_lines(clouds, k, out); !written.ok()) return written;
  return out.commit();
}

Status write_assignment_lines(std::vector<CloudCandidate>& candidates, int k,
                              BufferedWriter& out) {
  // Descending count; equal counts by ascending code.
  std::sort(candidates.begin(), candidates.end(),
            [](const CloudCandidate& a, const CloudCandidate& b) {
              // std::sort does not keep the order of equal elements, so the code decides ties:
              // (count 5, code 9), (5, 2), (7, 4) come out as codes 4, 2, 9.
              return a.count != b.count ? a.count > b.count : a.code < b.code;
            });
  for (const CloudCandidate& c : candidates) {
    // k letters, two numbers of at most 20 digits with a blank before each, and the newline.
    if (!out.reserve(static_cast<size_t>(k) + 2 * 21 + 1)) return out.status();
    char* p = out.cursor();
    decode_oligo(p, c.code, k);
    p += k;
    *p++ = ' ';
    p = append_decimal(p, static_cast<uint64_t>(c.cloud));
    *p++ = ' ';
    p = append_decimal(p, c.count);
    *p++ = '\n';
    out.advance_to(p);
  }
  return {};
}

Status write_assignment(std::vector<CloudCandidate>& candidates, int k,
                        const std::string& assignment_file) {
  BufferedWriter out;
  if (Status opened = out.open(assignment_file); !opened.ok()) return opened;
  if (Status written = write_assignment_lines(candidates, k, out); !written.ok()) return written;
  return out.commit();
}
