// The genome scan: position flags from the presence table, the annotation tokens and the
// repeat regions.
#include "scan/genomescan.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/oligocode.h"
#include "io/chunkreader.h"
#include "scan/positionflags.h"
#include "scan/regions.h"

namespace {

// A genome without a single oligo gives no region, as it should; the run says why.
void warn_if_nothing_to_scan(FILE* in, const RunSettings& s) {
  struct stat st {};
  const std::string name = "'" + s.genome_input + "'";
  const std::string k = std::to_string(s.k);
  // The file's own size is tested first, so an empty file is reported as empty even when
  // GENOMESIZE is 0 as well. If fstat fails, the choice falls to the other two messages.
  if (fstat(fileno(in), &st) == 0 && st.st_size == 0)
    warn("the genome file " + name + " is empty: no position is flagged");
  else if (s.genome_bytes == 0)
    warn("GENOMESIZE is 0: nothing of " + name + " is scanned");
  else
    warn("the genome file " + name + " holds no oligo of " + k +
         " letters A, C, G, T in the bytes scanned: no position is flagged");
}

// Both writers are opened before the scan and committed only at its end, so an error on the way
// returns before either commit.
struct ScanOutputs {
  BufferedWriter annotation_file;
  BufferedWriter region_file;
};

// Lookup is a template parameter because scan() picks between two lookup types, by whether the
// table is split, and each gets its own instance of this loop.
template <class Lookup>
Status scan_chunks(FILE* in, const RunSettings& s, const Lookup& lookup, uint64_t table_bits,
                   ScanOutputs& out) {
  ByteBuffer buffer;
  if (Status allocated = allocate_chunk_buffer(buffer, static_cast<size_t>(s.chunk_bytes));
      !allocated.ok())
    return allocated;
  WorkerPool pool(s.threads);
  SharedFlagger<Lookup, LetterBytes> flagger(lookup, s.k, table_bits, pool.threads());
  AnnotationWriter annotation(out.annotation_file);
  RegionTracker regions(s.k, s.window, s.percent);
  std::string region_lines;
  // The threads flag the positions; the tokens and the regions follow the flags in order.
  const Status scanned = for_each_chunk(
      in, s.genome_input, buffer, s.k, s.genome_bytes, [&](const char* data, size_t size) {
        // The test comes before the unsigned subtraction, which would wrap for a chunk shorter
        // than k. With k = 16, 100 bytes give 85 positions and 10 bytes give none.
        const uint64_t positions = size >= static_cast<size_t>(s.k) ? size - s.k + 1 : 0;
        for (uint64_t first = 0; first < positions; first += flagger.batch()) {
          const size_t n =
              static_cast<size_t>(std::min<uint64_t>(flagger.batch(), positions - first));
          const uint8_t* flags = flagger.next(pool, LetterBytes{data, size}, first, n);
          if (!annotation.write(flags, n, first)) return out.annotation_file.status();
          // Unlike the annotation writer, the tracker is given no position, so it depends on
          // getting every batch once and in genome order.
          regions.feed(flags, n, region_lines);
          if (!region_lines.empty()) {
            if (!out.region_file.write(region_lines)) return out.region_file.status();
            // The string is reused by the next batch; left uncleared, its lines would be written
            // again.
            region_lines.clear();
          }
        }
        return Status{};
      });
  if (!scanned.ok()) return scanned;
  if (flagger.valid_windows() == 0) warn_if_nothing_to_scan(in, s);
  // This must follow the last feed and precede the last write, so that lines the tracker adds at
  // the end still reach the region file.
  regions.finish(region_lines);
  if (!out.region_file.write(region_lines)) return out.region_file.status();
  if (Status committed = out.annotation_file.commit(); !committed.ok()) return committed;
  return out.region_file.commit();
}

Status scan(const RunSettings& s, const PresenceTable& table) {
  FilePtr in;
  // The genome is opened before the outputs, so a missing one ends the run before either output is
  // opened.
  if (Status opened = open_regular_file(s.genome_input, "the genome file", in); !opened.ok())
    return std::move(opened).with_message(kGenomeMissing);
  ScanOutputs out;
  if (Status opened = out.annotation_file.open(s.annotation_file); !opened.ok()) return opened;
  if (Status opened = out.region_file.open(s.region_file); !opened.ok()) return opened;
  const uint64_t* words = table.bits().words();
  if (table.split())
    return scan_chunks(in.get(), s, SplitLookup{words, &table.split_index()}, table.bit_count(),
                       out);
  return scan_chunks(in.get(), s, CodeLookup{words}, table.bit_count(), out);
}

}  // namespace

Status scan_genome(const RunSettings& s, const PresenceTable& table) {
  Status scanned = scan(s, table);
  if (!scanned.ok()) return std::move(scanned).with_stage_line(kScanError);
  return scanned;
}

bool AnnotationWriter::write(const uint8_t* flags, size_t n, uint64_t first) {
  static constexpr char kTokens[2][2] = {{'0', ' '}, {'1', ' '}};
  size_t i = 0;
  while (i < n) {
    const uint64_t c = first + i;
    const bool feed = c != 0 && c % kTokensPerLine == 0;
    // A run ends at the next multiple of 50 or at the last flag. For first = 120 and n = 100 the
    // runs are 30, 50 and 20 tokens, the last two with a line feed before them.
    const size_t run = std::min<size_t>(kTokensPerLine - c % kTokensPerLine, n - i);
    // The line feed and the tokens up to the next one go in together, so that a line feed
    // is written once even when the buffer is written out between them.
    if (!out_.reserve(1 + 2 * run)) return false;
    char* p = out_.cursor();
    *p = '\n';
    // The line feed is stored in any case but stepped over only when due; otherwise the first
    // token overwrites it.
    p += feed;
    for (size_t j = 0; j < run; ++j, p += 2) std::memcpy(p, kTokens[flags[i + j] != 0], 2);
    out_.advance_to(p);
    i += run;
  }
  return true;
}
