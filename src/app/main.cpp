// Entry point: the command line, then the control-file run or the `mask` job. Exit status
// 0 on success, 1 when the control file is faulty or a stage failed (later stages do not
// run), 2 for a usage error.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <new>
#include <span>
#include <string>
#include <string_view>

#include "app/controlfile.h"
#include "app/maskoptions.h"
#include "app/maskrun.h"
#include "app/pipeline.h"
#include "core/largetable.h"
#include "core/status.h"
#include "core/workers.h"
#include "io/tempfiles.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Set when the caller started the program with standard input or output closed.
bool standard_input_closed = false;
bool standard_output_closed = false;

// A standard stream that the caller closed would be taken by the first file the run
// opens, and the lines meant for it would land in that file: /dev/null holds its place
// instead (open() takes the lowest free descriptor). False when that fails.
bool fill_closed_standard_streams() {
  for (int fd = 0; fd <= 2; ++fd) {
    errno = 0;
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    if (open("/dev/null", O_RDWR) != fd) return false;
    if (fd == STDIN_FILENO) standard_input_closed = true;
    if (fd == STDOUT_FILENO) standard_output_closed = true;
  }
  return true;
}

constexpr char kUsage[] =
    "Usage: oligocloud mask [OPTIONS] GENOME.fa[.gz] > repeats.bed\n"
    "       oligocloud [run] [CONTROLFILE]\n"
    "\n"
    "Counts the oligos of a genome, groups the frequent ones into clouds of similar\n"
    "oligos and reports the regions dense in cloud oligos.\n"
    "\n"
    "  mask  finds the repeats of a FASTA genome (plain or gzip) with parameters chosen\n"
    "        from the data, and writes BED, GFF3, a masked genome, a summary and a\n"
    "        report; 'oligocloud mask --help' lists its options.\n"
    "  run   runs the stages a control file names, as it says. Without an argument the\n"
    "        control file is \"Controlfile\" in the working directory; 'run' may be left\n"
    "        out unless the control file is named \"mask\" or \"run\".\n"
    "\n"
    "Options:\n"
    "  -h, --help  print this help and exit\n"
    "  --version   print the version and exit\n"
    "\n"
    "Environment:\n"
    "  OLIGOCLOUD_THREADS  threads of the long stages (default: every core the process\n"
    "                      may use); the results are the same for any number\n"
    "\n"
    "Exit status: 0 success, 1 a stage failed, 2 usage error.\n";

int usage_error(const std::string& what) {
  std::fprintf(stderr, "oligocloud: %s; try 'oligocloud --help'\n", what.c_str());
  return kExitUsage;
}

int run_controlfile(const std::string& path) {
  // The threads come from the environment, so that the control file means what it
  // always meant.
  const DefaultThreads threads = default_threads();
  if (!threads.error.empty()) return usage_error(threads.error);
  RunSettings settings;
  if (Status read = read_controlfile(path, settings); !read.ok()) {
    report_failure(read);
    return kExitFailure;
  }
  settings.threads = threads.threads;
  if (!run_pipeline(settings)) return kExitFailure;
  if (std::fflush(stdout) != 0) {
    report_failure(Status::failure("cannot write to standard output"));
    return kExitFailure;
  }
  return 0;
}

// The program run bare, as a first try often is: without a control file in the working
// directory that is the control-file run's error, so say also how to mask a genome (a
// hint, not a second line naming a fault: no "oligocloud: " before it).
int run_default_controlfile() {
  const int status = run_controlfile(kDefaultControlfile);
  std::error_code ec;
  if (status != 0 && !std::filesystem::exists(kDefaultControlfile, ec))
    std::fprintf(stderr,
                 "To mask a genome: 'oligocloud mask GENOME.fa > repeats.bed'; 'oligocloud "
                 "--help' lists the commands.\n");
  return status;
}

// The command line as a shell would take it back: words with other than letters, digits
// and a few safe marks are single-quoted.
std::string shell_words(int argc, char** argv) {
  std::string line;
  for (int i = 0; i < argc; ++i) {
    const std::string_view word = argv[i];
    const bool plain = !word.empty() && word.find_first_not_of(
                                            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                            "0123456789_-+=/.,:@%") == std::string_view::npos;
    if (i > 0) line += ' ';
    if (plain) {
      line += word;
      continue;
    }
    line += '\'';
    for (char c : word) line += c == '\'' ? std::string("'\\''") : std::string(1, c);
    line += '\'';
  }
  return line;
}

int run_mask_command(int argc, char** argv) {
  const MaskArguments args = parse_mask_arguments(std::span<char* const>(argv + 2, argc - 2));
  if (args.command == MaskCommand::help) {
    std::fputs(kMaskUsage, stdout);
    return 0;
  }
  if (args.command == MaskCommand::version) {
    std::printf("oligocloud %s\n", OLIGOCLOUD_VERSION);
    return 0;
  }
  if (!args.error.empty()) {
    std::fprintf(stderr, "oligocloud mask: %s; try 'oligocloud mask --help'\n",
                 args.error.c_str());
    return kExitUsage;
  }
  MaskSettings settings = args.settings;
  settings.command_line = shell_words(argc, argv);
  if (standard_output_closed && settings.outputs.bed_file.empty()) {
    report_failure(Status::failure("standard output is closed: the BED lines have nowhere to "
                                   "go; name the BED file with -o FILE"),
                   FailureStreams::all_on_stderr);
    return kExitFailure;
  }
  if (standard_input_closed && settings.genome == "-") {
    report_failure(Status::failure("standard input is closed: there is no genome to read as "
                                   "'-'; name the genome file, or pipe the genome in"),
                   FailureStreams::all_on_stderr);
    return kExitFailure;
  }
  if (settings.threads == 0) {
    const DefaultThreads threads = default_threads();
    if (!threads.error.empty()) {
      std::fprintf(stderr, "oligocloud mask: %s\n", threads.error.c_str());
      return kExitUsage;
    }
    settings.threads = static_cast<int>(threads.threads);
  }
  // Standard output carries the BED lines: every message goes to standard error.
  const Status done = run_mask(settings);
  report_failure(done, FailureStreams::all_on_stderr);
  return done.ok() ? 0 : kExitFailure;
}

// More arguments than a control-file run takes: when one of them is a genome, the user
// most likely meant `mask`, which the message then spells out.
std::string too_many_arguments(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    std::error_code ec;  // a FIFO is not opened: it would wait for a writer
    if (arg.empty() || arg[0] == '-' || !std::filesystem::is_regular_file(arg, ec) ||
        !looks_like_genome(arg))
      continue;
    return "too many arguments; '" + arg + "' looks like a genome, which goes after 'mask': "
           "did you mean 'oligocloud mask " + shell_words(argc - 1, argv + 1) +
           "'?";
  }
  return "too many arguments";
}

int run(int argc, char** argv) {
  if (argc >= 2 && std::string_view(argv[1]) == "mask") return run_mask_command(argc, argv);
  if (argc >= 2 && std::string_view(argv[1]) == "run") {
    // "oligocloud run [CONTROLFILE]": a control file may be named like a command.
    ++argv;
    --argc;
    if (argc == 1) return run_controlfile(kDefaultControlfile);
    if (argc > 2) return usage_error("too many arguments");
    return run_controlfile(argv[1]);
  }
  if (argc > 2) return usage_error(too_many_arguments(argc, argv));
  if (argc == 1) return run_default_controlfile();
  const std::string_view arg = argv[1];
  if (arg == "--help" || arg == "-h") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (arg == "--version") {
    std::printf("oligocloud %s\n", OLIGOCLOUD_VERSION);
    return 0;
  }
  if (arg.empty() || arg[0] == '-') return usage_error("unknown option '" + std::string(arg) + "'");
  return run_controlfile(std::string(arg));
}

}  // namespace

int main(int argc, char** argv) {
  // Beyond a file size limit a write then fails with "File too large" through the checked
  // path, which removes the unfinished file, instead of the signal ending the process.
  std::signal(SIGXFSZ, SIG_IGN);
  // An interrupt, a hang-up or a closed pipe removes the temporary files of the results
  // being written before the run ends by that signal.
  remove_temporaries_on_signals();
  if (!fill_closed_standard_streams()) return kExitFailure;
  // The standard output of `mask` is the BED stream: none of its failures may go there.
  const bool mask = argc >= 2 && std::string_view(argv[1]) == "mask";
  // A buffer that cannot be had where no stage expects it ends the run as a failure, not
  // as an abort.
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    report_failure(Status::failure("out of memory").with_message(kNoMemory),
                   mask ? FailureStreams::all_on_stderr : FailureStreams::message_on_stdout);
    return kExitFailure;
  }
}
