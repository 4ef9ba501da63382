/*
 * Tries check_values around its limits: settings that pass are built, a value or a stage switch is
 * changed, and the answer is compared with the key and number the message has to name. An empty
 * answer means that the settings are accepted.
 */
#include "core/settings.h"

#include <gtest/gtest.h>

namespace {

RunSettings all_stages(int k) {
  RunSettings s;
  s.run_counting = s.run_clouds = s.run_dissection = true;
  s.k = k;
  s.chunk_bytes = 1000;
  s.window = 100;
  return s;
}

TEST(Settings, ValuesThatCannotWorkAreNamed) {
  struct Case {
    const char* name;
    RunSettings settings;
    std::string error;
  };
  RunSettings counting_only = all_stages(kMaxCountedLength);
  // Switched off before the copy below, so both records have only counting on and the 16-letter
  // limit of the other stages does not apply: 99 passes and 100 is refused.
  counting_only.run_clouds = counting_only.run_dissection = false;
  RunSettings beyond_counting = counting_only;
  beyond_counting.k = kMaxCountedLength + 1;
  RunSettings dissection_only = all_stages(kMaxCloudLength + 1);
  dissection_only.run_counting = dissection_only.run_clouds = false;
  RunSettings no_window = all_stages(12);
  no_window.window = 0;
  RunSettings whole_window = all_stages(12);
  whole_window.percent = 100;
  RunSettings beyond_window = all_stages(12);
  beyond_window.percent = 1000;
  RunSettings small_chunk = all_stages(12);
  // One less than the oligo length of 12, the smallest chunk that is accepted.
  small_chunk.chunk_bytes = 11;
  const Case cases[] = {
      {"every stage at the longest cloud length", all_stages(kMaxCloudLength), ""},
      {"counting at the longest length", counting_only, ""},
      {"length below 1", all_stages(0), "OligoSize is 0; it must be at least 1"},
      {"counting beyond two digits", beyond_counting, "OligoSize with CALCOUNTS on is 100"},
      {"clouds beyond 16 letters", all_stages(kMaxCloudLength + 1),
       "OligoSize with GETORVELS on is 17; it must be at most 16"},
      {"dissection beyond 16 letters", dissection_only, "OligoSize with DISSECTION on is 17"},
      {"window below 1", no_window, "WindowSize is 0; it must be at least 1"},
      {"every position of a window", whole_window, ""},
      {"per cent above 100", beyond_window, "PercentCutoff is 1000; it must be at most 100"},
      {"chunk below the length", small_chunk, "CALCHUNCKSIZE is 11; it must be at least 12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string error = check_values(c.settings);
    // A search for the empty string succeeds in any text, so accepted settings need a comparison
    // of their own.
    if (c.error.empty()) {
      EXPECT_EQ(error, "");
    } else {
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
  }
}

}  // namespace
