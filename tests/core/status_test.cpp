#include "core/status.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The bytes each front end prints for a failure: the control-file run keeps the fixed
// message on standard output; `mask`, whose standard output is the BED, moves it to
// standard error with the other lines, each under the program's name.
TEST(Status, ReportFailurePutsEachTextOnItsStream) {
  struct Case {
    const char* name;
    Status status;
    FailureStreams streams;
    std::string out, err;
  };
  const Case cases[] = {
      {"control-file run, all three texts",
       Status::failure("'g.fa': No such file or directory")
           .with_message("Can not find the genome file.\n")
           .with_stage_line("Open genome error."),
       FailureStreams::message_on_stdout, "Can not find the genome file.\n",
       "Open genome error.\noligocloud: 'g.fa': No such file or directory\n"},
      {"control-file run, the detail alone", Status::failure("bad key"),
       FailureStreams::message_on_stdout, "", "oligocloud: bad key\n"},
      // The detail says what the fixed texts say, so mask names the fault in one line.
      {"mask, all three texts",
       Status::failure("'g.fa': No such file or directory")
           .with_message("Can not find the genome file.\n\n")
           .with_stage_line("Open genome error."),
       FailureStreams::all_on_stderr, "", "oligocloud: 'g.fa': No such file or directory\n"},
      {"mask, fixed texts without a detail",
       Status::failure("").with_message("Can not find the genome file.\n\n")
           .with_stage_line("Open genome error."),
       FailureStreams::all_on_stderr, "",
       "oligocloud: Can not find the genome file.\noligocloud: Open genome error.\n"},
      {"mask, the detail alone", Status::failure("the genome 'g.fa' is empty"),
       FailureStreams::all_on_stderr, "", "oligocloud: the genome 'g.fa' is empty\n"},
      {"mask, a message of line feeds only",
       Status::failure("out of memory").with_message("\n"), FailureStreams::all_on_stderr, "",
       "oligocloud: out of memory\n"},
      {"success prints nothing", Status(), FailureStreams::message_on_stdout, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    report_failure(c.status, c.streams);
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(err, c.err);
  }
}

}  // namespace
