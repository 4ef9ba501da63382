// Entry point: checks the whole control file, then runs the counting driver and the cloud
// driver in this order. Exit status 0 when every switched-on stage succeeded, 1 when one
// failed (later stages do not run), 2 for a usage error.
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

#include "clouds.h"
#include "counts.h"
#include "readfile.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

void print_usage(std::ostream& out) {
  out << "Usage: oligocloud [CONTROLFILE]\n"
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
}

// Both readers check their keys before any stage runs, so that a faulty control file
// stops the run before anything is written.
bool check_controlfile(const std::string& path) {
  CountsSettings counts;
  OrvelsSettings orvels;
  std::string error;
  return report_control_status(ReadCountsControlfile(path, counts, error), path, error) &&
         report_control_status(ReadOrvelsControlfile(path, orvels, error), path, error);
}

}  // namespace

int main(int argc, char** argv) {
  std::string controlfile = kDefaultControlfile;
  if (argc > 2) {
    std::cerr << "oligocloud: too many arguments; try 'oligocloud --help'\n";
    return kExitUsage;
  }
  if (argc == 2) {
    const std::string_view arg = argv[1];
    if (arg == "--help") {
      print_usage(std::cout);
      return 0;
    }
    if (arg == "--version") {
      std::cout << "oligocloud " << OLIGOCLOUD_VERSION << '\n';
      return 0;
    }
    if (arg.empty() || arg[0] == '-') {
      std::cerr << "oligocloud: unknown option '" << arg << "'; try 'oligocloud --help'\n";
      return kExitUsage;
    }
    controlfile = arg;
  }
  if (!check_controlfile(controlfile)) return kExitFailure;
  if (calculatecounts(controlfile) != 1) return kExitFailure;
  if (orvelsdissection(controlfile) != 1) return kExitFailure;
  if (std::fflush(stdout) != 0) {
    report_error("cannot write to standard output");
    return kExitFailure;
  }
  return 0;
}
