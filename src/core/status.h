// How a failure travels from where it happens to the one place per stage that reports it,
// and the few lines the program prints on standard error.
#pragma once

#include <string>
#include <string_view>
#include <utility>

// The result of a step. A failure carries up to three texts, all printed by
// report_failure() and nowhere else (where each goes for the control-file run):
//  - the fixed message of the failed step on standard output, for example
//    "Can not find the genome file.\n" (with its own line feed, as the step defines it);
//  - the fixed line of the stage on standard error, for example "Open word count file
//    error." (a line feed is added);
//  - one line that names the file, key or line at fault and the reason, on standard error
//    as "oligocloud: <detail>".
class [[nodiscard]] Status {
 public:
  Status() = default;  // success

  static Status failure(std::string detail) {
    Status s;
    s.failed_ = true;
    s.detail_ = std::move(detail);
    return s;
  }
  // A failure because memory could not be had, which a front end may advise on.
  static Status out_of_memory(std::string detail) {
    Status s = failure(std::move(detail));
    s.memory_ = true;
    return s;
  }
  // The same failure with more said at the end of its detail ("; " and `more`).
  Status with_advice(std::string_view more) && {
    detail_.append("; ").append(more);
    return std::move(*this);
  }
  // The same failure with the step's fixed message for standard output.
  Status with_message(std::string message) && {
    message_ = std::move(message);
    return std::move(*this);
  }
  // The same failure with the stage's fixed line for standard error.
  Status with_stage_line(const char* line) && {
    stage_line_ = line;
    return std::move(*this);
  }

  bool ok() const { return !failed_; }
  bool memory_short() const { return memory_; }
  const std::string& detail() const { return detail_; }
  const std::string& message() const { return message_; }
  const char* stage_line() const { return stage_line_; }

 private:
  bool failed_ = false;
  bool memory_ = false;
  std::string detail_;
  std::string message_;
  const char* stage_line_ = nullptr;
};

// Where report_failure() prints the texts of a failure.
enum class FailureStreams {
  // The control-file run: the fixed message on standard output as the step defines it,
  // then the stage line as it is and "oligocloud: <detail>" on standard error.
  message_on_stdout,
  // `mask`, whose standard output carries the BED lines: one line on standard error,
  // "oligocloud: <detail>"; only a failure without a detail prints the message (its line
  // feed dropped) and the stage line there instead, each as "oligocloud: <text>".
  all_on_stderr,
};

// Prints a failure, the only place that does. Standard output is flushed first, so that
// the lines come in order when both streams go to one place.
void report_failure(const Status& status,
                    FailureStreams streams = FailureStreams::message_on_stdout);

// Prints "oligocloud: warning: <message>" on standard error.
void warn(const std::string& message);

// `text` in double quotes, as messages name control keys.
std::string quoted(std::string_view text);

// "'<path>': <reason of the last failed system call>", for the detail of a failed open,
// read or write.
std::string describe_file_error(const std::string& path);
