// Reading the options of `mask`.
#include "app/maskoptions.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "core/workers.h"

const char kMaskUsage[] =
    "Usage: oligocloud mask [OPTIONS] GENOME.fa[.gz] > repeats.bed\n"
    "\n"
    "Finds the repeat regions of a genome (FASTA, plain or gzip, any number of records)\n"
    "and writes them as BED: record, start, end, and the cloud of similar oligos that\n"
    "dominates the region. Coordinates are per record, 0-based, end excluded. Parameters\n"
    "left out are chosen from the genome (its size, composition and count spectrum) and\n"
    "printed on standard error.\n"
    "\n"
    "Outputs:\n"
    "  -o, --output FILE     BED file (default, or -: standard output)\n"
    "      --gff3 FILE       GFF3 file, type repeat_region, the cloud in the attributes\n"
    "      --masked FILE     the genome with repeats in lower case (gzip if FILE ends in .gz)\n"
    "      --hard            in --masked, write N for repeats instead of lower case\n"
    "      --json FILE       a summary: parameters, records, clouds, count spectrum, stages\n"
    "      --html FILE       a self-contained HTML report: count spectrum with thresholds,\n"
    "                        repeat share and density per record, largest clouds, cloud\n"
    "                        sizes, time and memory of each stage\n"
    "      --histo FILE      the count spectrum: \"count number_of_oligos\" per line\n"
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
    "      --window N        oligo positions per window [WindowSize] (default 100)\n"
    "      --percent N       per cent of flagged positions in a repeat window\n"
    "                        [PercentCutoff] (default 50)\n"
    "      --max-share P     per cent of all possible oligos the widened table may hold\n"
    "                        before thresholds chosen from the data are raised (default 10)\n"
    "\n"
    "  -t, --threads N       threads to use (default: the variable OLIGOCLOUD_THREADS,\n"
    "                        else every core the process may use); the results are the\n"
    "                        same for any number\n"
    "  -q, --quiet           no progress lines on standard error\n"
    "  -h, --help            print this help and exit\n"
    "      --version         print the version and exit\n"
    "\n"
    "Exit status: 0 success, 1 failure (nothing is left half written), 2 usage error.\n";

namespace {

bool parse_int(std::string_view text, long long low, long long high, int& out) {
  const std::string s(text);
  if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos) return false;
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(s.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v < low || v > high) return false;
  out = static_cast<int>(v);
  return true;
}

bool parse_share(std::string_view text, double& out) {
  const std::string s(text);
  if (s.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  if (errno != 0 || *end != '\0' || !std::isfinite(v) || v <= 0 || v > 100) return false;
  out = v;
  return true;
}

}  // namespace

MaskArguments parse_mask_arguments(std::span<char* const> args) {
  MaskArguments result;
  MaskSettings& m = result.settings;
  auto fail = [&](std::string why) {
    result.error = std::move(why);
    return result;
  };
  bool options_done = false;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (options_done || arg.empty() || arg[0] != '-' || arg == "-") {
      if (!m.genome.empty()) return fail("more than one genome given ('" + m.genome + "' and '" +
                                         std::string(arg) + "')");
      if (arg.empty()) return fail("the genome file name is empty");
      m.genome = std::string(arg);
      continue;
    }
    if (arg == "--") {
      options_done = true;
      continue;
    }
    std::string name(arg), value;
    bool has_value = false;
    if (const size_t eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
      has_value = true;
    }
    auto flag = [&](bool& target) {
      if (has_value) return false;
      target = true;
      return true;
    };
    auto take = [&]() -> bool {
      if (has_value) return true;
      if (i + 1 >= args.size()) return false;
      value = args[++i];
      return true;
    };
    if (name == "-h" || name == "--help") {
      result.command = MaskCommand::help;
      return result;
    }
    if (name == "--version") {
      result.command = MaskCommand::version;
      return result;
    }
    if (name == "-q" || name == "--quiet") {
      if (!flag(m.quiet)) return fail("option '" + name + "' takes no value");
      continue;
    }
    if (name == "--hard") {
      if (!flag(m.outputs.hard_mask)) return fail("option '" + name + "' takes no value");
      continue;
    }
    std::string* path = name == "-o" || name == "--output" ? &m.outputs.bed_file
                        : name == "--gff3"                 ? &m.outputs.gff3_file
                        : name == "--masked"               ? &m.outputs.masked_file
                        : name == "--json"                 ? &m.outputs.json_file
                        : name == "--html"                 ? &m.outputs.html_file
                        : name == "--histo"                ? &m.outputs.histo_file
                        : name == "--keep"                 ? &m.outputs.keep_dir
                                                           : nullptr;
    int* number = nullptr;
    long long low = 1, high = INT_MAX;
    if (name == "-k" || name == "--oligo-length") {
      number = &m.k;
      low = kMaskMinLength;
      high = kMaskMaxLength;
    } else if (name == "--core") {
      number = &m.core_threshold;
    } else if (name == "--class-c") {
      number = &m.classes.c;
    } else if (name == "--class-b") {
      number = &m.classes.b;
    } else if (name == "--class-a") {
      number = &m.classes.a;
    } else if (name == "--window") {
      number = &m.window;
      high = 1'000'000;
    } else if (name == "-t" || name == "--threads") {
      number = &m.threads;
      high = kMaxThreads;
    } else if (name == "--percent") {
      number = &m.percent;
      low = 0;
      high = 100;
    }
    const bool share = name == "--max-share";
    if (path == nullptr && number == nullptr && !share)
      return fail("unknown option '" + name + "'");
    if (!take()) return fail("option '" + name + "' needs a value");
    if (path != nullptr) {
      if (value.empty()) return fail("option '" + name + "' needs a file name");
      // "-o -" is standard output, as with other tools.
      *path = path == &m.outputs.bed_file && value == "-" ? std::string() : value;
    } else if (share) {
      if (!parse_share(value, m.max_share))
        return fail("option '" + name + "' takes a per cent above 0 and at most 100, not '" +
                    value + "'");
    } else if (!parse_int(value, low, high, *number)) {
      return fail("option '" + name + "' takes a whole number from " + std::to_string(low) +
                  " to " + std::to_string(high) + ", not '" + value + "'");
    }
  }
  if (m.genome.empty()) return fail("no genome file given");
  return result;
}
