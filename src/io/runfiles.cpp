// File names derived from the settings, and the check that outputs leave inputs alone.
#include "io/runfiles.h"

#include "io/textoutput.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

namespace {

// Each check turns the settings into a flat list of these entries with files_of and works on that
// list. The checks that look for clashes also resolve every name to a FileIdentity and compare
// outputs with the other entries; the location checks ask whether each output's directory can take
// it. A file shared by two stages appears once per stage, so the role text and the kind decide
// whether a shared name is allowed. The name builders lower down derive the names for these lists.
struct RunFile {
  std::string path;
  std::string role;  // the key, or what the file is to a key
  enum Kind { input, output, normalised } kind;
  bool genome = false;  // read in chunks: must be a regular file
};

// What makes two names one file: the same place once links and dots are resolved, or
// the same existing file (hard links).
struct FileIdentity {
  std::string place;
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;

  // A name that cannot be resolved is compared as it was given, and one that stat cannot reach
  // keeps exists false, so construction never fails.
  explicit FileIdentity(const std::string& path) {
    std::error_code ec;
    // The path is made absolute first because weakly_canonical leaves a relative name relative
    // when no part of it exists: "out.txt" and "/data/out.txt" would then differ even when run in
    // /data. The weak form also accepts outputs that have yet to be created.
    const auto canonical =
        std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
    place = ec ? path : canonical.string();
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) {
      exists = true;
      device = st.st_dev;
      inode = st.st_ino;
    }
  }
  bool operator==(const FileIdentity& o) const {
    // Both must exist before device and inode count, as two missing files both hold 0 and 0 and
    // would otherwise pass for one file.
    return place == o.place || (exists && o.exists && device == o.device && inode == o.inode);
  }
};

// The order matters: the normalised copy comes before every output, so in check_file_roles it is
// the `out` side of any clash with one. Roles matter too: a file handed from one stage to the next
// carries the same role in both entries, which is what clash accepts.
std::vector<RunFile> files_of(const RunSettings& s) {
  std::vector<RunFile> files;
  if (!s.control_file.empty())
    files.push_back({s.control_file, "the control file", RunFile::input});
  if (s.run_counting) {
    files.push_back({s.count_genome, quoted("CountGenome"), RunFile::input, true});
    files.push_back({normalised_file_name(s.count_genome, s.k),
                     "the normalised copy of " + quoted("CountGenome"), RunFile::normalised});
    files.push_back({time_log_name(s.count_genome), "the time log of " + quoted("CountGenome"),
                     RunFile::output});
    if (s.k <= kMaxCloudLength) {
      files.push_back({s.count_file, quoted("OligoSets"), RunFile::output});
      if (s.k > kMaxDirectLength)
        files.push_back({kTempIndexName, quoted(kTempIndexName), RunFile::output});
    } else {
      // Above kMaxCloudLength the counts are built as a chain from the 16-letter file, which is
      // therefore an input here. For k = 18 and "oligos", oligos16.txt is read while oligos17.txt
      // and oligos18.txt are outputs.
      files.push_back({extension_file_name(s.count_file, kMaxCloudLength),
                       "the 16-letter count file of " + quoted("OligoSets"), RunFile::input});
      for (int length = kMaxCloudLength + 1; length <= s.k; ++length)
        files.push_back(
            {extension_file_name(s.count_file, length),
             "the " + std::to_string(length) + "-letter count file of " + quoted("OligoSets"),
             RunFile::output});
    }
  }
  if (s.run_clouds) {
    files.push_back({s.count_file, quoted("OligoSets"), RunFile::input});
    files.push_back({s.info_file, quoted("MaincloudsInfo"), RunFile::output});
    files.push_back({s.assignment_file, quoted("MaincloudsAssign"), RunFile::output});
  }
  if (s.run_dissection) {
    files.push_back({s.genome_input, quoted("GenomeInput"), RunFile::input, true});
    files.push_back({s.assignment_file, quoted("MaincloudsAssign"), RunFile::input});
    files.push_back({s.annotation_file, quoted("CloudAnnotation"), RunFile::output});
    files.push_back({s.region_file, quoted("RepeatRegion"), RunFile::output});
  }
  return files;
}

// The genome of `mask`, then its outputs given, in the order they are checked; the kept
// files last, when k is known.
std::vector<RunFile> files_of(const MaskSettings& s, int k) {
  const MaskOutputFiles& m = s.outputs;
  // The pairs hold references to the names in `s`, so the table copies no string and must not
  // outlive the settings.
  const std::pair<const std::string&, const char*> outputs[] = {
      {m.bed_file, "the BED file"},          {m.gff3_file, "the GFF3 file"},
      {m.masked_file, "the masked genome"},  {m.json_file, "the JSON summary"},
      {m.html_file, "the HTML report"},      {m.histo_file, "the count spectrum"},
      {m.library_file, "the family library"}, {m.out_file, "the .out table"},
      {m.tbl_file, "the .tbl summary"}};
  std::vector<RunFile> files = {{s.genome, "the genome", RunFile::input, true}};
  // Its indexes, which other programs made and read beside it (samtools faidx).
  if (s.genome != "-") {
    files.push_back({s.genome + ".fai", "the index of the genome", RunFile::input});
    files.push_back({s.genome + ".gzi", "the BGZF index of the genome", RunFile::input});
  }
  if (!s.given_library.empty())
    files.push_back({s.given_library, "the library given (--with-library)", RunFile::input});
  for (const auto& [path, role] : outputs)
    if (!path.empty()) files.push_back({path, role, RunFile::output});
  // The files written beside them, which must not land on an input or another output
  // either.
  const CompanionFiles companions = companion_files(m);
  if (companions.indexed) {
    files.push_back({companions.fai, "the index of the masked genome", RunFile::output});
    files.push_back({companions.gzi, "the BGZF index of the masked genome", RunFile::output});
  }
  if (!companions.multiqc.empty())
    files.push_back({companions.multiqc, "the MultiQC file of the JSON summary", RunFile::output});
  // The kept names contain k, so while k is still 0 they cannot be formed and are left out.
  if (!m.keep_dir.empty() && k != 0) {
    const KeptFiles kept = kept_files(m.keep_dir, k);
    files.push_back({kept.counts, "the count file kept", RunFile::output});
    files.push_back({kept.clouds, "the clouds file kept", RunFile::output});
    files.push_back({kept.assignment, "the assignment file kept", RunFile::output});
  }
  return files;
}

// The result runs parallel to `files`, index for index. Resolving once per file keeps the file
// system out of the pairwise comparison.
std::vector<FileIdentity> identities_of(const std::vector<RunFile>& files) {
  std::vector<FileIdentity> identities;
  identities.reserve(files.size());
  for (const RunFile& file : files) identities.emplace_back(file.path);
  return identities;
}

// Why `out` may not be written, given `other` (which names the same file), or empty when
// it may.
std::string clash(const RunFile& out, const RunFile& other) {
  // One role means one key used by two stages, such as "OligoSets" written by counting and read by
  // the clouds stage.
  if (out.role == other.role) return {};
  // The normalised copy may coincide with an input other than "CountGenome", for instance a
  // "GenomeInput" that scans it. Coinciding with an output is refused by the general message at
  // the end.
  if (out.kind == RunFile::normalised) {
    if (other.kind == RunFile::input && other.role != quoted("CountGenome")) return {};
    if (other.role == quoted("CountGenome"))
      return "the normalised file name '" + out.path +
             "' is the genome file itself; give the genome file a name with a three-letter "
             "extension such as .fa";
  }
  if (other.kind == RunFile::input)
    return "output file '" + out.path + "' (" + out.role + ") would overwrite the input '" +
           other.path + "' (" + other.role + "); give them different names";
  return out.role + " and " + other.role + " name the same file '" + out.path +
         "'; give each output its own name";
}

}  // namespace

std::string side_file_name(std::string_view genome, std::string_view suffix) {
  if (genome.size() < suffix.size()) return std::string(genome) + std::string(suffix);
  std::string name(genome.substr(0, genome.size() - suffix.size()));
  name += suffix;
  return name;
}

// A genome already named with the chosen suffix maps to itself: "x.nu" with a small k gives "x.nu"
// again, the case that clash reports with advice on renaming.
std::string normalised_file_name(const std::string& genome, int k) {
  return side_file_name(genome, k <= kMaxDirectLength ? ".nu" : ".up");
}

std::string time_log_name(const std::string& genome) {
  return side_file_name(genome, ".rt");
}

CompanionFiles companion_files(const MaskOutputFiles& m) {
  CompanionFiles c;
  c.indexed = !m.masked_file.empty() && names_gzip_file(m.masked_file);
  if (c.indexed) {
    c.fai = m.masked_file + ".fai";
    c.gzi = m.masked_file + ".gzi";
  }
  if (!m.json_file.empty()) {
    const std::string& j = m.json_file;
    // The test needs more than the five letters of the extension, so a file called just ".json"
    // keeps its name and gives ".json_mqc.json". A name without the extension is extended whole:
    // "s.txt" gives "s.txt_mqc.json".
    const bool json = j.size() > 5 && j.compare(j.size() - 5, 5, ".json") == 0;
    c.multiqc = (json ? j.substr(0, j.size() - 5) : j) + "_mqc.json";
  }
  return c;
}

KeptFiles kept_files(const std::string& dir, int k) {
  const std::string stem = dir + "/", length = std::to_string(k);
  // The values follow the member order of KeptFiles: counts, clouds, assignment. With "out" and 16
  // the first is "out/counts16.txt".
  return {stem + "counts" + length + ".txt", stem + "clouds" + length + ".txt",
          stem + "assign" + length + ".txt"};
}

std::string extension_file_name(const std::string& count_file, int s) {
  // Written digit by digit, so s must lie in 0 to 99: 17 gives '1' and '7', and a single digit
  // gets a leading zero.
  return count_file + static_cast<char>('0' + s / 10) + static_cast<char>('0' + s % 10) + ".txt";
}

bool same_file(const std::string& a, const std::string& b) {
  // Equal strings settle it without touching the file system.
  return a == b || FileIdentity(a) == FileIdentity(b);
}

Status check_file_roles(const RunSettings& s) {
  const std::vector<RunFile> files = files_of(s);
  const std::vector<FileIdentity> identities = identities_of(files);
  for (size_t i = 0; i < files.size(); ++i) {
    if (files[i].kind == RunFile::input) continue;
    for (size_t j = 0; j < files.size(); ++j) {
      // Inputs are compared wherever they stand in the list, because a later stage's input can
      // follow an earlier stage's output. Two outputs meet only when j is the later one.
      if (j == i || (files[j].kind != RunFile::input && j < i)) continue;  // each pair once
      if (!(identities[i] == identities[j])) continue;
      if (std::string why = clash(files[i], files[j]); !why.empty())
        return Status::failure(std::move(why));
    }
  }
  return {};
}

Status check_file_access(const RunSettings& s) {
  for (const RunFile& file : files_of(s)) {
    if (file.kind == RunFile::input) {
      struct stat st {};
      const bool exists = stat(file.path.c_str(), &st) == 0;
      // A genome that does not exist passes here; only the wrong kind of file is refused.
      if (file.genome && exists && !S_ISREG(st.st_mode))
        return Status::failure(file.role + " '" + file.path +
                               "' is not a regular file; a genome must be one");
      continue;
    }
    if (Status writable = check_output_location(file.path, file.role); !writable.ok())
      return writable;
  }
  return {};
}

Status check_output_location(const std::string& path, const std::string& role) {
  struct stat st {};
  const bool exists = stat(path.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode))
    return Status::failure("cannot write " + role + " '" + path + "': it is a directory");
  // Returning here skips the directory tests, which do not apply: /dev/null can be written by a
  // user who may create nothing in /dev.
  if (exists && !S_ISREG(st.st_mode)) return {};  // written in place
  std::string directory = std::filesystem::path(path).parent_path().string();
  if (directory.empty()) directory.assign(1, '.');  // not = ".": GCC 12 warns wrongly
  errno = 0;
  // The directory's permissions are tested, not those of an existing file, since a result is
  // created under a temporary name beside it and renamed over it. That takes write and search
  // permission on the directory.
  if (access(directory.c_str(), W_OK | X_OK) != 0)
    return Status::failure("cannot write " + role + " '" + path + "': its directory " +
                           describe_file_error(directory));
  const long longest = pathconf(directory.c_str(), _PC_NAME_MAX);
  // pathconf gives -1 when it fails or the directory sets no limit, and NAME_MAX then stands in.
  // Lengths are in bytes, and a name of exactly the limit passes. The temporary suffix needs no
  // allowance, as temporary_template shortens the name to fit it.
  const size_t name_max = longest > 0 ? static_cast<size_t>(longest) : NAME_MAX;
  const size_t name = std::filesystem::path(path).filename().string().size();
  if (name > name_max)
    return Status::failure("cannot write " + role + " '" + path + "': its name is " +
                           std::to_string(name) + " bytes long, longer than the " +
                           std::to_string(name_max) + " its directory allows");
  return {};
}

Status check_mask_files(const MaskSettings& s, int k) {
  const std::vector<RunFile> files = files_of(s, k);  // the genome and its indexes first
  const std::vector<FileIdentity> identities = identities_of(files);
  for (size_t i = 1; i < files.size(); ++i) {
    const RunFile& out = files[i];
    if (out.kind == RunFile::input) continue;
    // Looking back is enough because the inputs all precede the outputs. Each pair of outputs is
    // met once, at the later of the two.
    for (size_t j = 0; j < i; ++j) {
      if (!(identities[i] == identities[j])) continue;
      if (j == 0)
        return Status::failure(out.role + " '" + out.path +
                               "' would overwrite the genome; give it another name");
      if (files[j].kind == RunFile::input)
        return Status::failure(out.role + " '" + out.path + "' would overwrite " +
                               files[j].role + "; give it another name");
      return Status::failure(files[j].role + " and " + out.role + " name the same file '" +
                             out.path + "'");
    }
    if (Status writable = check_output_location(out.path, out.role); !writable.ok())
      return writable;
  }
  const std::string& keep = s.outputs.keep_dir;
  if (keep.empty()) return {};
  struct stat st {};
  // With k 0 the loop saw no kept file, so the directory itself is tested here; stat follows a
  // link to a directory.
  if (stat(keep.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return Status::failure("the directory for --keep '" + keep + "' does not exist");
  errno = 0;
  if (access(keep.c_str(), W_OK | X_OK) != 0)
    return Status::failure("cannot write in the directory for --keep " +
                           describe_file_error(keep));
  return {};
}
