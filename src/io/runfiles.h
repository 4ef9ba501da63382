// The files a run reads and writes: the names the counting stage derives, and the checks,
// made once before any stage runs of a control-file run or of `mask`, that no output would
// overwrite an input or another output and that every output can be created.
#pragma once

#include <string>
#include <string_view>

#include "core/masksettings.h"
#include "core/settings.h"
#include "core/status.h"

// The working file of two-pass counting, in the working directory.
inline constexpr char kTempIndexName[] = "temp.index";

// A side file of a genome: its name with the last suffix.size() characters replaced, so
// the name keeps its length (genome.fa -> genome.nu, genome.fasta -> genome.fa.nu). A name
// shorter than the suffix gets the suffix appended instead.
std::string side_file_name(std::string_view genome, std::string_view suffix);

// The normalised copy that counting reads: ".nu" (letters as they are) up to
// kMaxDirectLength letters, ".up" (upper case) above.
std::string normalised_file_name(const std::string& genome, int k);

// The time log of counting.
std::string time_log_name(const std::string& genome);

// The count file of length s in a chain of long oligos: the "OligoSets" value, the two
// digits of s, ".txt" (oligos, 17 -> oligos17.txt).
std::string extension_file_name(const std::string& count_file, int s);

// The files `mask --keep DIR` writes for oligos of k letters, in the formats of a
// control-file run: the count file, the main clouds information and the assignment.
struct KeptFiles {
  std::string counts, clouds, assignment;
};
KeptFiles kept_files(const std::string& dir, int k);

// The files `mask` writes beside those named: the indexes of a masked genome written as
// BGZF (FILE.fai, FILE.gzi), and the MultiQC file beside the JSON summary ("s.json" gives
// "s_mqc.json"; empty without a summary).
struct CompanionFiles {
  bool indexed = false;
  std::string fai, gzi, multiqc;
};
CompanionFiles companion_files(const MaskOutputFiles& m);

// True when the two names reach the same file, or would once created.
bool same_file(const std::string& a, const std::string& b);

// Fails, naming both keys, when an output of a switched-on stage is an input or another
// output of the run. A stage may read what an earlier stage wrote under the same key
// ("OligoSets", "MaincloudsAssign"), and the normalised copy of the genome, which is
// written only when missing, may be scanned.
Status check_file_roles(const RunSettings& s);

// Fails when a genome the run reads exists but is not a regular file (a device or a FIFO
// cannot be read in chunks), or when an output cannot be created because its directory
// is missing or not writable: found before the first stage, not after the earlier ones.
Status check_file_access(const RunSettings& s);

// Fails when the output `path` (what it is: `role`) cannot be created: it is a
// directory, its directory is missing or not writable, or its name is longer than that
// directory allows. An existing device or FIFO is written in place and passes.
Status check_output_location(const std::string& path, const std::string& role);

// The same checks for `mask`, output by output in the order of the help text: an output
// may not be the genome, its indexes (GENOME.fai, GENOME.gzi) nor a file an earlier output
// names, and its directory must be
// writable; then the directory for --keep must exist and be writable. With `k` (0: not
// known yet, as before the genome is read when k comes from its size) the files kept
// in that directory are checked like the other outputs.
Status check_mask_files(const MaskSettings& s, int k = 0);
