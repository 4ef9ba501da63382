// The genome scan of dissection: the file "GenomeInput" is read byte for byte; every
// position whose oligo is in the presence table is flagged, a 0/1 token per position goes
// to the cloud annotation file, and the repeat regions go to the repeat region file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/settings.h"
#include "core/status.h"
#include "io/outputfile.h"
#include "thresholds/presencetable.h"

inline constexpr char kGenomeMissing[] = "Can not find the genome file.\n";
inline constexpr char kScanError[] = "Genome Annotation and Repeat Region Identification Error.";

// Scans the first s.genome_bytes bytes of s.genome_input in chunks of s.chunk_bytes bytes
// and writes s.annotation_file and s.region_file, each replaced as a whole when complete.
// A window of an invalid oligo (one that holds a byte other than A, C, G, T) is a
// position, never flagged. Every failure carries kScanError.
Status scan_genome(const RunSettings& s, const PresenceTable& table);

// Writes position flags as annotation tokens, "1 " or "0 ", with a line feed before the
// token of every chunk position that is a positive multiple of 50 (so lines restart with
// every chunk).
class AnnotationWriter {
 public:
  explicit AnnotationWriter(BufferedWriter& out) : out_(out) {}
  // Flags of chunk positions first .. first + n - 1. False after a failed write.
  bool write(const uint8_t* flags, size_t n, uint64_t first);

 private:
  static constexpr uint64_t kTokensPerLine = 50;
  BufferedWriter& out_;
};
