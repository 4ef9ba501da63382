// Reporting failures and warnings.
#include "core/status.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

void print_error_line(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
}

}  // namespace

void report_failure(const Status& status, FailureStreams streams) {
  if (status.ok()) return;
  if (streams == FailureStreams::message_on_stdout) {
    if (!status.message().empty()) std::fputs(status.message().c_str(), stdout);
    std::fflush(stdout);
    if (status.stage_line() != nullptr) print_error_line(status.stage_line());
  } else if (status.detail().empty()) {
    std::fflush(stdout);
    std::string message = status.message();
    while (!message.empty() && message.back() == '\n') message.pop_back();
    if (!message.empty()) print_error_line("oligocloud: " + message);
    if (status.stage_line() != nullptr)
      print_error_line("oligocloud: " + std::string(status.stage_line()));
  } else {
    // The detail names the fault; the fixed texts are the control-file run's wording of the
    // same thing ("The system can not malloc the memory!" over "cannot allocate ..."), so
    // `mask` says it once.
    std::fflush(stdout);
  }
  if (!status.detail().empty()) print_error_line("oligocloud: " + status.detail());
}

void warn(const std::string& message) {
  std::fflush(stdout);
  print_error_line("oligocloud: warning: " + message);
}

std::string describe_file_error(const std::string& path) {
  const int err = errno;
  return "'" + path + "': " + (err != 0 ? std::strerror(err) : "unknown error");
}

std::string quoted(std::string_view text) {
  std::string q(1, '"');  // built up, not concatenated: GCC 12 warns wrongly about the latter
  q.append(text);
  q.push_back('"');
  return q;
}
