// The progress lines of `mask` on standard error, and the time and memory of each stage.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "io/fastagenome.h"
#include "report/maskreport.h"

// Peak memory of the process so far, in MiB.
double peak_mib();

class Progress {
 public:
  // `figures` receives the time and memory of each stage as it ends.
  Progress(bool quiet, int stages, std::vector<StageFigures>& figures);

  void begin(const std::string& name);
  void end(const std::string& detail);
  // A bar of the stage's progress, on a terminal only, redrawn when the per cent changes.
  ProgressHook bar();
  void note(const std::string& line);
  // The name of the stage begun last.
  const std::string& stage() const { return name_; }

 private:
  bool quiet_;
  int stages_;
  bool terminal_;
  std::vector<StageFigures>& figures_;
  int number_ = 0;
  int shown_ = -1;  // the per cent the bar shows
  std::string name_;
  std::chrono::steady_clock::time_point start_;
};
