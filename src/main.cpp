// Entry point: the command line, then the control-file run. Exit status 0 when every
// switched-on stage succeeded, 1 when the control file is faulty or a stage failed (later
// stages do not run), 2 for a usage error.
#include <csignal>
#include <cstdio>
#include <new>
#include <string>
#include <string_view>

#include "controlfile.h"
#include "largetable.h"
#include "pipeline.h"
#include "status.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

constexpr char kUsage[] =
    "Usage: oligocloud [CONTROLFILE]\n"
    "\n"
    "Counts the oligos of a genome, groups the frequent ones into clouds of similar\n"
    "oligos and reports the regions dense in cloud oligos, as the control file says.\n"
    "Without an argument the control file is \"Controlfile\" in the working directory.\n"
    "\n"
    "Options:\n"
    "  --help     print this help and exit\n"
    "  --version  print the version and exit\n"
    "\n"
    "Exit status: 0 success, 1 a stage failed, 2 usage error.\n";

int usage_error(const std::string& what) {
  std::fprintf(stderr, "oligocloud: %s; try 'oligocloud --help'\n", what.c_str());
  return kExitUsage;
}

int run_controlfile(const std::string& path) {
  RunSettings settings;
  if (Status read = read_controlfile(path, settings); !read.ok()) {
    report_failure(read);
    return kExitFailure;
  }
  if (!run_pipeline(settings)) return kExitFailure;
  if (std::fflush(stdout) != 0) {
    report_failure(Status::failure("cannot write to standard output"));
    return kExitFailure;
  }
  return 0;
}

int run(int argc, char** argv) {
  if (argc > 2) return usage_error("too many arguments");
  if (argc == 1) return run_controlfile(kDefaultControlfile);
  const std::string_view arg = argv[1];
  if (arg == "--help") {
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
  // A buffer that cannot be had where no stage expects it ends the run as a failure, not
  // as an abort.
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    report_failure(Status::failure("out of memory").with_message(kNoMemory));
    return kExitFailure;
  }
}
