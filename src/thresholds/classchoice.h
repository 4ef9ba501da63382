// The choice of classes: which counted oligos are cloud members (class C), which are
// widened by two (B) and three (A) substitutions, and how far the presence table is
// filled with them. Thresholds left to the data are judged per oligo against its own
// expected count, and raised when the table would grow beyond its limit.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/oligocode.h"
#include "core/settings.h"
#include "core/status.h"
#include "core/workers.h"
#include "count/counting.h"
#include "thresholds/presencetable.h"
#include "thresholds/background.h"

// A count this unlikely for an oligo of sequence without repeats makes it a cloud member,
// whatever its expected count (a normal genome has about 10^9 to 10^10 oligos, and a few
// thousand chance members flag no region).
inline constexpr double kChanceTail = 1e-4;
// No threshold chosen from the data goes below this count.
inline constexpr uint32_t kLowestMemberCount = 3;
// Counts of class B and A, relative to the class C count of the same oligo.
inline constexpr double kClassBRatio = 2.0, kClassARatio = 10.0 / 3.0;

// What the class choice decided, as the outputs report it.
struct ClassChoice {
  double gc_share = 0;
  double mean_expected = 0;  // count of an oligo of average composition
  uint32_t member_count_at_mean = 0;
  ClassThresholds classes;                 // as they apply at the mean expected count
  bool given[3] = {false, false, false};   // C, B, A: given by the user
  bool raised[3] = {false, false, false};  // chosen from the data, then raised to fit
  int core_threshold = 0;
  bool core_given = false;
  size_t members = 0, widened_b = 0, widened_a = 0;
  double table_share = 0;  // of all oligos (complementary pairs at 16 letters), 0 to 1
  double max_share = 0;    // the limit on it, 0 to 1
  double wide_share = 0;   // the limit for neighbours two or three substitutions away; 0: none
};

// How one class is decided, once for the whole run: by the count the user gave, or, left
// to the data, by the ratio of an oligo's count to its own class C count. Class C is the
// ratio 1: an oligo's member count itself.
struct ClassRule {
  uint32_t given = 0;  // 0: chosen from the data
  double ratio = 1;

  bool reached(uint32_t count, float count_ratio) const {
    return given != 0 ? count >= given : count_ratio >= ratio;
  }
};
using ClassRules = std::array<ClassRule, 3>;  // C, B, A
ClassRules class_rules(const ClassThresholds& given);

// The rule of every class, decided once from what the user gave, and the class C count
// of each oligo: its own (the count that sequence of the genome's composition without
// repeats reaches only by a rare chance), or the one the user gave.
class MemberRule {
 public:
  MemberRule(const BackgroundModel& model, int k, double windows, const ClassThresholds& given)
      : model_(model),
        k_(k),
        windows_(windows),
        rules_(class_rules(given)),
        quantile_(kChanceTail) {}
  const ClassRules& classes() const { return rules_; }
  double member_count(uint32_t code) {
    if (rules_[0].given != 0) return rules_[0].given;
    return std::max(kLowestMemberCount, quantile_(model_.expected(code, k_, windows_, true)));
  }
  // The same for an oligo expected `expected` times, without the rounding of the cache.
  uint32_t member_count_at(double expected) const;
  bool is_member(uint32_t code, uint64_t count) {
    return !is_simple_repeat_code(code, k_) && static_cast<double>(count) >= member_count(code);
  }
  // The lowest count that any class reaches: counts below it need not be kept.
  uint64_t lowest_class_count() const;
  const BackgroundModel& model() const { return model_; }
  int k() const { return k_; }
  double windows() const { return windows_; }

 private:
  const BackgroundModel& model_;
  int k_;
  double windows_;
  ClassRules rules_;
  QuantileCache quantile_;
};

// One member oligo as the table sees it.
struct Judged {
  uint32_t code = 0;
  uint32_t count = 0;
  float ratio = 0;  // count over the oligo's own member count
  bool class_b = false, class_a = false;  // widened by two substitutions, by three
};

// The members among `counted`, with their classes, in the order they go into the table:
// the most over-represented first (highest ratio, then lowest code).
std::vector<Judged> judge_oligos(const std::vector<CountedOligo>& counted, MemberRule& rule);

// How far the table was filled.
struct TableFill {
  size_t members = 0;  // oligos entered (class C and above): judged[0, members)
  size_t widened_b = 0, widened_a = 0;
  // Of C, B and A as entered: the class's own ratio, or that of the oligo it stopped at.
  std::array<double, 3> lowest_ratio{0, 0, 0};
  bool raised[3] = {false, false, false};
  double share = 0;  // of all oligos (or complementary pairs at 16 letters) in the table
};

// Fills the table greedily, the most over-represented oligos first: every member with its
// one-substitution neighbours, then the two-substitution neighbours of class B and A, then
// the three-substitution ones of class A. A class whose threshold was chosen from the data
// stops where the next oligo would take the table above `limit` bits (above
// `wide_limit` too, for the two- and three-substitution neighbours); that raises its
// threshold. A class given by the user is entered whole. Any number of threads gives the
// table and the figures of one oligo at a time.
TableFill fill_table(PresenceTable& table, const std::vector<Judged>& judged,
                     const ClassRules& rules, uint64_t limit, WorkerPool& pool,
                     uint64_t wide_limit = UINT64_MAX);

// The thresholds as they apply to an oligo of the mean expected count, from the table as
// `filled`: what was given, or the member count there times the lowest ratio entered.
// `choice` holds the member count at the mean; `core_given` is 0 where the core threshold
// is left to the data.
void settle_at_mean(const TableFill& filled, const ClassRules& rules, int core_given,
                    ClassChoice& choice);
