// The writers of the files that counting and cloud construction hand on: the count file,
// the main clouds information file and the main cloud assignment file. The control-file
// run and `mask --keep` write them through these, so the two give the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/cloudrecords.h"
#include "core/decimal.h"
#include "core/oligocode.h"
#include "core/status.h"
#include "io/outputfile.h"

// Writes the lines of an oligo count file, "<k letters> <count>\n".
class CountFileWriter {
 public:
  explicit CountFileWriter(int k) : k_(k) {}
  Status open(const std::string& path) { return out_.open(path); }
  bool add(uint32_t code, uint64_t count) {
    if (!out_.reserve(static_cast<size_t>(k_) + 22)) return false;
    char* p = out_.cursor();
    decode_oligo(p, code, k_);
    p += k_;
    *p++ = ' ';
    p = append_decimal(p, count);
    *p++ = '\n';
    out_.advance_to(p);
    return true;
  }
  const Status& status() const { return out_.status(); }
  Status finish() { return out_.finish(); }
  Status put_in_place() { return out_.put_in_place(); }
  Status commit() { return out_.commit(); }

 private:
  int k_;
  BufferedWriter out_;
};

// Writes the information file: "<cloud>\t<oligos>\t<sum of counts>\t<core>\n" per cloud.
Status write_cloud_information(const std::vector<CloudSummary>& clouds, int k,
                               const std::string& path);
// Its lines into `out`, opened; the caller finishes it.
Status write_cloud_lines(const std::vector<CloudSummary>& clouds, int k, BufferedWriter& out);

// Writes the assignment file: "<oligo> <cloud> <count>\n" per candidate, in descending
// count, equal counts in ascending code (`candidates` is left in that order).
Status write_assignment(std::vector<CloudCandidate>& candidates, int k,
                        const std::string& assignment_file);
// Its lines into `out`, opened; the caller finishes it.
Status write_assignment_lines(std::vector<CloudCandidate>& candidates, int k,
                              BufferedWriter& out);
