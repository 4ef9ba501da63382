// Reading the options of `mask`.
#include "app/maskoptions.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "core/decimal.h"
#include "core/workers.h"

// Turns the words after "mask" into settings, a request for help or the version, or a usage error.
// parse_mask_arguments builds a table of options whose entries point into the settings it will
// return, then walks the arguments once. read_option finds the entry and its value, and std::visit
// passes them to the overload of Store that fits the entry's kind, which checks the value and
// writes it through the pointer. Errors travel as text, an empty string meaning success, and the
// first ends the reading. Rules that join several options are checked after the walk, so the
// options may come in any order.
const char kMaskUsage[] =
    "Usage: oligocloud mask [OPTIONS] GENOME.fa[.gz] > repeats.bed\n"
    "\n"
    "Finds the repeat regions of a genome (FASTA, plain or gzip, any number of records;\n"
    "- or a pipe reads it from standard input; a named pipe is waited on until its\n"
    "writer opens it) and writes them as BED: record, start, end, and the repeat\n"
    "family (fam_N) that dominates the region. Coordinates are per record, 0-based, end\n"
    "excluded. Parameters left out are chosen from the genome (its size, composition and\n"
    "count spectrum) and printed on standard error.\n"
    "\n"
    "Outputs (standard output is the BED's alone: '-' names no other output):\n"
    "  -o, --output FILE     BED file (default, or -: standard output); BGZF if FILE ends\n"
    "                        in .gz (any case), as is every output so named\n"
    "      --gff3 FILE       GFF3 file, type repeat_region (tandem_repeat for simple\n"
    "                        repeats), the family and cloud in the attributes\n"
    "      --masked FILE     the genome with repeats in lower case (BGZF with FILE.fai and\n"
    "                        FILE.gzi beside it if FILE ends in .gz)\n"
    "      --hard            in --masked, write N for repeats instead of lower case\n"
    "      --keep-case       in --masked, keep the input's lower-case letters (an earlier\n"
    "                        soft-masking) in lower case too; they are not added to the\n"
    "                        BED or GFF3, which hold the regions found alone\n"
    "      --json FILE       a summary: parameters, records, clouds, count spectrum, stages\n"
    "      --html FILE       a self-contained HTML report: what was masked by class, repeat\n"
    "                        share and density per record, the families and their\n"
    "                        landscape; then the parameters with the count spectrum,\n"
    "                        the largest clouds, time and memory of each stage\n"
    "      --histo FILE      the count spectrum: \"count number_of_oligos\" per line\n"
    "      --library FILE    the family library: a consensus per family, FASTA with\n"
    "                        headers as alignment-based maskers read them\n"
    "                        (>fam_N#CLASS, the class read from the family's own\n"
    "                        structure, or #Simple_repeat); regions are named by it\n"
    "                        whether or not it is written\n"
    "      --out FILE        the regions as the 15-column .out table of alignment-based\n"
    "                        maskers (score, divergence, query, positions, strand,\n"
    "                        repeat name, class/family, repeat positions, ID); figures\n"
    "                        of regions without an alignment are estimates\n"
    "      --tbl FILE        the summary per class, as their .tbl: elements, bases and\n"
    "                        share of the genome\n"
    "      --keep DIR        also write the count, cloud and assignment files of a\n"
    "                        control-file run (countsK.txt, cloudsK.txt, assignK.txt)\n"
    "\n"
    "Parameters (control-file key in brackets; default: chosen from the data):\n"
    "  -k, --oligo-length N  oligo length, 3 to 16 [OligoSize]\n"
    "      --core N          lowest count of a cloud core [ENDTHRESHOLD]\n"
    "      --class-c N       lowest count of a cloud member, widened by 1 substitution\n"
    "                        [STEP1THRESHOLD]\n"
    "      --class-b N       lowest count widened by 2 substitutions [STEP2THRESHOLD]\n"
    "      --class-a N       lowest count widened by 3 substitutions [STEP3THRESHOLD]\n"
    "      --window N        call regions by windows of N oligo positions [WindowSize]\n"
    "                        (default: segment the evidence; with --percent, 100)\n"
    "      --percent N       per cent of flagged positions in a repeat window\n"
    "                        [PercentCutoff] (with --window, default 50)\n"
    "      --max-share P     per cent of all possible oligos the widened table may hold\n"
    "                        before thresholds chosen from the data are raised (default 10)\n"
    "      --memory SIZE     the most memory the job may take (genome, tables, threads),\n"
    "                        as 8G or 500M: planned before counting, with fewer threads\n"
    "                        where that fits, else refused with both figures (default:\n"
    "                        the job's cgroup limit, v1 or v2, as batch schedulers set\n"
    "                        it; tables sized for the free memory under it)\n"
    "      --with-library FILE  a repeat library of your own (FASTA, plain or gzip, as\n"
    "                        alignment-based maskers read them: >name#Class/Family\n"
    "                        description; >name#Class; a bare >name is of class\n"
    "                        Unknown; entries of up to 200000 letters A C G T U N or\n"
    "                        IUPAC codes, which read as N): searched and naming regions\n"
    "                        beside the families built from the genome, its names and\n"
    "                        classes in every output; a family built here that repeats\n"
    "                        a given entry (most of its oligos in it) is dropped\n"
    "      --only-library    with --with-library: build no library from the genome; the\n"
    "                        regions of the oligo scan and of the search, named by the\n"
    "                        given entries alone (Unknown where none names them): for\n"
    "                        many assemblies of one species whose library is known\n"
    "      --no-library-pass do not search the genome against the family library for\n"
    "                        the copies too diverged for the oligo scan: the search's\n"
    "                        time saved, about a fifth of the job, for fewer old copies\n"
    "                        (200 Mb human-like model, 2 threads: 79% of the planted\n"
    "                        repeat bases found instead of 87%)\n"
    "      --sensitive       shorter seeds in the library search, for more of the copies\n"
    "                        20 to 30% diverged, in about twice the search's time (200\n"
    "                        Mb, 2 threads: with a library alone, --only-library, 52 s\n"
    "                        for 36 s and 98.4% of the planted repeat bases found for\n"
    "                        97.4%; de novo 52 s for 43 s, 88.2% for 86.9%)\n"
    "      --dust            also mask low-complexity sequence, as dustmasker does\n"
    "                        (window 64, level 20): its own regions, named\n"
    "                        low_complexity in the BED and GFF3, where no repeat\n"
    "                        region holds it\n"
    "      --for-gene-annotation  mask transposons, simple and low-complexity\n"
    "                        sequence, but not the families read as host genes (an\n"
    "                        open reading frame of 250 codons or more, copies whole,\n"
    "                        none of a transposon's ends) or as segmental duplications\n"
    "                        (2 to 10 copies of 10 kb or more, within 10%): gene\n"
    "                        predictors still see multi-copy genes; the library keeps\n"
    "                        their entries, marked gene_family=likely or\n"
    "                        Segmental_duplication\n"
    "\n"
    "  -t, --threads N       threads to use (default: the variable OLIGOCLOUD_THREADS,\n"
    "                        else every core the process may use); the results are the\n"
    "                        same for any number\n"
    "  -q, --quiet           no progress lines on standard error\n"
    "  -h, --help            print this help and exit\n"
    "      --version         print the version and exit\n"
    "\n"
    "The files are written under temporary names and renamed into place together at the\n"
    "end: a failure, or an interrupt (INT, TERM, HUP, QUIT) before the renames, leaves the\n"
    "earlier files as they were; one during the renames is acted on after the last, so the\n"
    "names hold every file of one run. Runs writing into one directory take turns at the\n"
    "renames (a lock on the directory, nothing left behind).\n"
    "\n"
    "Exit status: 0 success, 1 failure (nothing is left half written), 2 usage error;\n"
    "ended by a signal, 128 + its number.\n";

namespace {

// What an option does with its value, and so how the value is read: a flag takes none, a
// file name must not be empty, a whole number must lie in its range, a share is a per
// cent. Help and version end the reading.
struct WholeNumber {
  int* target;
  // The low bound of 1 keeps 0 out of reach where 0 has a meaning of its own: the run takes a k of
  // 0 as not given, and 0 threads as a call for the default.
  long long low = 1;
  // Must not be set above INT_MAX: Store narrows the parsed value to int with no check but this
  // bound.
  long long high = INT_MAX;
};
struct Share {
  // Holds a per cent, not a fraction: "10" is stored as 10.0.
  double* target;
};
struct ByteSize {
  // Holds plain bytes, the suffix already applied. The run reads 0 as no limit given, which no
  // accepted value can be, since the least is 64 MiB.
  uint64_t* target;
};
struct FileName {
  // For the BED file an empty string stands for standard output, so "-o -" is stored as an empty
  // string and an empty name from the user has to be refused.
  std::string* target;
  bool dash_is_stdout = false;  // "-o -" is standard output, as with other tools
  bool input = false;           // a file read, not written
};
using Action = std::variant<bool*, FileName, WholeNumber, Share, ByteSize, MaskCommand>;

// The type held in the action is the kind of the option: it decides both whether a value is read
// and which overload of Store reads it. A new kind needs an overload there, or std::visit does not
// compile.
struct MaskOption {
  std::string_view short_name;  // empty when there is none
  std::string_view long_name;
  Action action;
};

// The options in the order of the help text.
std::vector<MaskOption> mask_options(MaskSettings& m) {
  // The table keeps pointers into m and its outputs, so it is good only while that one object
  // lives and stays where it is.
  MaskOutputFiles& o = m.outputs;
  // The braces fill the structs by position: after the target, FileName takes dash_is_stdout and
  // then input, WholeNumber its low and high bounds. A bare pointer to bool makes the entry a
  // flag.
  return {
      {"-o", "--output", FileName{&o.bed_file, true}},
      {"", "--gff3", FileName{&o.gff3_file}},
      {"", "--masked", FileName{&o.masked_file}},
      {"", "--hard", &o.hard_mask},
      {"", "--keep-case", &o.keep_case},
      {"", "--json", FileName{&o.json_file}},
      {"", "--html", FileName{&o.html_file}},
      {"", "--histo", FileName{&o.histo_file}},
      {"", "--library", FileName{&o.library_file}},
      {"", "--out", FileName{&o.out_file}},
      {"", "--tbl", FileName{&o.tbl_file}},
      {"", "--keep", FileName{&o.keep_dir}},
      {"-k", "--oligo-length", WholeNumber{&m.k, kMaskMinLength, kMaskMaxLength}},
      {"", "--core", WholeNumber{&m.core_threshold}},
      {"", "--class-c", WholeNumber{&m.classes.c}},
      {"", "--class-b", WholeNumber{&m.classes.b}},
      {"", "--class-a", WholeNumber{&m.classes.a}},
      {"", "--window", WholeNumber{&m.window, 1, 1'000'000}},
      {"", "--percent", WholeNumber{&m.percent, 0, 100}},
      {"", "--max-share", Share{&m.max_share}},
      {"", "--memory", ByteSize{&m.memory_bytes}},
      {"", "--with-library", FileName{&m.given_library, false, true}},
      {"", "--only-library", &m.only_library},
      {"", "--no-library-pass", &m.no_library_pass},
      {"", "--sensitive", &m.sensitive},
      {"", "--dust", &m.dust},
      {"", "--for-gene-annotation", &m.for_gene_annotation},
      {"-t", "--threads", WholeNumber{&m.threads, 1, kMaxThreads}},
      {"-q", "--quiet", &m.quiet},
      {"-h", "--help", MaskCommand::help},
      {"", "--version", MaskCommand::version},
  };
}

// Names must match whole: there are no abbreviations, and a short option is not split from a value
// stuck to it, so "-k12" is unknown while "-k 12" is read. The pointer returned leads into the
// vector and lasts no longer than it.
const MaskOption* find_option(const std::vector<MaskOption>& options, std::string_view name) {
  for (const MaskOption& option : options)
    if (name == option.long_name || (!option.short_name.empty() && name == option.short_name))
      return &option;
  return nullptr;
}

// Works by exclusion, so a new kind of action counts as taking a value unless it is named here.
// The overloads of Store that read a value dereference it unchecked and rely on this answer.
bool takes_value(const MaskOption& option) {
  return !std::holds_alternative<bool*>(option.action) &&
         !std::holds_alternative<MaskCommand>(option.action);
}

// Writes to the target only when the whole text is a valid share; on failure the earlier value
// stays.
bool parse_share(std::string_view text, double& out) {
  // strtod needs a terminating null, which a string_view does not promise.
  const std::string s(text);
  if (s.empty()) return false;
  // strtod sets errno on a range error but does not clear it on success, so an old error would
  // refuse a good number.
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  // A trailing mark fails the end test: "10%" stops at the "%". The finite test is needed for
  // "nan", which strtod accepts and which would pass both comparisons, as each is false for it.
  if (errno != 0 || *end != '\0' || !std::isfinite(v) || v <= 0 || v > 100) return false;
  out = v;
  return true;
}

// A size in bytes, or in KiB, MiB, GiB or TiB with the suffix K, M, G or T (either case):
// "8G", "500M". At least 64 MiB: less holds no table worth the name.
std::optional<uint64_t> parse_byte_size(const std::string& text) {
  constexpr uint64_t kLeast = uint64_t{64} << 20;
  // Must come before the switch, as back() on an empty string is undefined.
  if (text.empty()) return std::nullopt;
  int shift = 0;
  std::string digits = text;
  // The cast keeps a byte above 127 from reaching toupper as a negative number, which is
  // undefined.
  switch (std::toupper(static_cast<unsigned char>(text.back()))) {
    case 'K': shift = 10; break;
    case 'M': shift = 20; break;
    case 'G': shift = 30; break;
    case 'T': shift = 40; break;
    default: break;
  }
  if (shift != 0) digits.pop_back();
  // The bound shrinks as the suffix grows, so that the shift below cannot overflow: with G the
  // number may be at most 2^32, and 2^32 shifted by 30 is 2^62.
  const std::optional<uint64_t> n = parse_decimal(digits, uint64_t{1} << (62 - shift));
  // The least size is tested after the shift: "63M" gives 66060288 bytes, below the 67108864 of 64
  // MiB, and is refused; a bare "64" means 64 bytes and is refused too. "8G" gives 8589934592.
  if (!n || (*n << shift) < kLeast) return std::nullopt;
  return *n << shift;
}

// Stores the value of the option `name` as its action says; returns the usage error, or
// nothing.
struct Store {
  const std::string& name;
  // Empty when no value was given, which differs from a value that is an empty string, as
  // "--json=" gives.
  const std::optional<std::string>& value;
  MaskCommand& command;

  // A flag can only be switched on: "--hard=no" is an error, not a way to clear it.
  std::string operator()(bool* flag) const {
    if (value) return "option '" + name + "' takes no value";
    *flag = true;
    return {};
  }
  // Any command other than run stops the loop in parse_mask_arguments.
  std::string operator()(MaskCommand wanted) const {
    command = wanted;
    return {};
  }
  // The target is overwritten, so the last of repeated options wins.
  std::string operator()(FileName file) const {
    if (value->empty()) return "option '" + name + "' needs a file name";
    // Standard output carries the BED lines: no other output can go there, and a file
    // named "-" is hardly what was meant.
    // Standard input carries the genome when it is read from there.
    if (*value == "-" && file.input)
      return "option '" + name + "' reads a file, not standard input ('-'); give it a name "
             "(./- for one that is '-')";
    // Comes after the test for input files, which also lack dash_is_stdout and would otherwise be
    // told that they cannot write.
    if (*value == "-" && !file.dash_is_stdout)
      return "option '" + name + "' cannot write to standard output ('-'), which carries the "
             "BED lines; give it a name (./- for one that is '-')";
    *file.target = file.dash_is_stdout && *value == "-" ? std::string() : *value;
    return {};
  }
  std::string operator()(WholeNumber number) const {
    // The upper bound is given to parse_decimal and the lower one tested here, so "--percent 0"
    // passes, with its low of 0, while "--window 0" does not.
    const std::optional<uint64_t> v = parse_decimal(*value, static_cast<uint64_t>(number.high));
    if (!v || static_cast<long long>(*v) < number.low)
      return "option '" + name + "' takes a whole number from " + std::to_string(number.low) +
             " to " + std::to_string(number.high) + ", not '" + *value + "'";
    *number.target = static_cast<int>(*v);
    return {};
  }
  std::string operator()(ByteSize size) const {
    const std::optional<uint64_t> bytes = parse_byte_size(*value);
    if (!bytes)
      return "option '" + name + "' takes a size of at least 64M (bytes, or with K, M, G or T), " +
             "not '" + *value + "'";
    *size.target = *bytes;
    return {};
  }
  // parse_share writes to the target itself, so nothing is left to store here.
  std::string operator()(Share share) const {
    if (!parse_share(*value, *share.target))
      return "option '" + name + "' takes a per cent above 0 and at most 100, not '" + *value +
             "'";
    return {};
  }
};

// Reads the option at args[i], and its value from the next argument when it takes one
// and was not given as "--name=value"; returns the usage error, or nothing.
std::string read_option(std::span<char* const> args, size_t& i,
                        const std::vector<MaskOption>& options, MaskCommand& command) {
  std::string name(args[i]);
  std::optional<std::string> value;
  // Only long names are split, and at the first "=": "--json=a=b.json" gives the name "--json" and
  // the value "a=b.json". "-k=12" stays whole and is unknown.
  if (const size_t eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
    // The value is copied out before the name is cut short, which would lose it.
    value = name.substr(eq + 1);
    name.resize(eq);
  }
  const MaskOption* option = find_option(options, name);
  if (option == nullptr) return "unknown option '" + name + "'";
  if (takes_value(*option) && !value) {
    if (i + 1 >= args.size()) return "option '" + name + "' needs a value";
    // Moves the caller's index on, so that the loop does not read the value again as a genome or
    // an option. The word is taken as it stands, even with a leading dash, which is how "-o -"
    // works.
    value = args[++i];
  }
  return std::visit(Store{name, value, command}, option->action);
}

std::string add_genome(std::string& genome, std::string_view arg) {
  // An empty string means no genome yet, which is why an empty argument is refused below: stored,
  // it would let a second name through unnoticed.
  if (!genome.empty())
    return "more than one genome given ('" + genome + "' and '" + std::string(arg) + "')";
  if (arg.empty()) return "the genome file name is empty";
  genome = std::string(arg);
  return {};
}

}  // namespace

// After an early return the settings hold only what was read so far, so the caller must look at
// the command and the error before using them.
MaskArguments parse_mask_arguments(std::span<char* const> args) {
  MaskArguments result;
  // Has to be built on the settings inside result, not on a copy, or the values read would never
  // reach the caller.
  const std::vector<MaskOption> options = mask_options(result.settings);
  bool options_done = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    // Only the first "--" is a marker; a second one is taken as the name of the genome.
    if (arg == "--" && !options_done) {
      options_done = true;
      continue;
    }
    // A lone "-" is a genome, standard input, not an option. The empty test guards arg[0], and
    // sends an empty word to add_genome for its own message.
    const bool genome = options_done || arg.empty() || arg[0] != '-' || arg == "-";
    result.error = genome ? add_genome(result.settings.genome, arg)
                          : read_option(args, i, options, result.command);
    // Help and version are answered whatever comes after them; an error ends the reading.
    if (!result.error.empty() || result.command != MaskCommand::run) return result;
  }
  // From here each check runs only while no error is set, so the first one found is the one
  // reported.
  if (result.settings.genome.empty()) result.error = "no genome file given";
  if (result.error.empty() && result.settings.only_library && result.settings.given_library.empty())
    result.error = "option '--only-library' needs a library: give it with --with-library FILE";
  if (result.error.empty() && result.settings.sensitive && result.settings.no_library_pass)
    result.error =
        "option '--sensitive' tunes the library search, which '--no-library-pass' leaves out";
  return result;
}
