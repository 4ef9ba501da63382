// The class choice: members judged, the presence table filled within its limit, and the
// thresholds as they apply at the mean expected count.
#include "thresholds/classchoice.h"

#include <algorithm>
#include <cmath>

ClassRules class_rules(const ClassThresholds& given) {
  return {ClassRule{static_cast<uint32_t>(given.c), 1.0},
          ClassRule{static_cast<uint32_t>(given.b), kClassBRatio},
          ClassRule{static_cast<uint32_t>(given.a), kClassARatio}};
}

uint32_t MemberRule::member_count_at(double expected) const {
  if (rules_[0].given != 0) return rules_[0].given;
  return std::max(kLowestMemberCount, poisson_upper_quantile(expected, kChanceTail));
}

uint64_t MemberRule::lowest_class_count() const {
  uint64_t lowest = kLowestMemberCount;
  for (const ClassRule& rule : rules_)
    if (rule.given != 0) lowest = std::min<uint64_t>(lowest, rule.given);
  return lowest;
}

std::vector<Judged> judge_oligos(const std::vector<CountedOligo>& counted, MemberRule& rule) {
  const ClassRules& rules = rule.classes();
  std::vector<Judged> judged;
  for (const CountedOligo& o : counted) {
    if (!rule.is_member(o.code, o.count)) continue;
    const float ratio = static_cast<float>(o.count / rule.member_count(o.code));
    judged.push_back(Judged{o.code, o.count, ratio, rules[1].reached(o.count, ratio),
                            rules[2].reached(o.count, ratio)});
  }
  std::sort(judged.begin(), judged.end(), [](const Judged& x, const Judged& y) {
    return x.ratio != y.ratio ? x.ratio > y.ratio : x.code < y.code;
  });
  return judged;
}

namespace {

// Whether the neighbours of `radius` substitutions of an oligo go into the table.
bool widens(const Judged& j, int radius) {
  return radius == 1 || (radius == 2 && (j.class_b || j.class_a)) || (radius == 3 && j.class_a);
}

// Enters the members, one radius at a time, as fill_table() describes. Oligos go in by
// batches that the threads share; a batch that would take the table beyond the limit is
// taken back and entered one by one, to stop where one at a time would have stopped.
class TableFiller {
 public:
  TableFiller(PresenceTable& table, const std::vector<Judged>& judged, const ClassRules& rules,
              uint64_t limit, uint64_t wide_limit, WorkerPool& pool, TableFill& fill)
      : widening_(table),
        judged_(judged),
        rules_(rules),
        limit_(limit),
        wide_limit_(std::min(limit, wide_limit)),
        pool_(pool),
        fill_(fill),
        k_(table.k()) {}

  // Enters those of judged[0, end) that `radius` widens, up to where the limit stops
  // the class. Returns how many went in.
  size_t fill(int radius, size_t end) {
    const size_t batch_size = this->batch_size(radius);
    size_t entered = 0;
    for (size_t i = 0; i < end;) {
      const size_t from = i;
      batch_.clear();
      for (; i < end && batch_.size() < batch_size; ++i)
        if (widens(judged_[i], radius)) batch_.push_back(judged_[i].code);
      if (batch_.empty()) continue;
      if (batch_.size() > 1 && enter_batch(radius)) {
        entered += batch_.size();
        continue;
      }
      if (!enter_singly(radius, from, i, entered)) break;
    }
    return entered;
  }
  uint64_t bits_set() const { return widening_.bits_set(); }

 private:
  // Batches hold about a million neighbours; one thread goes one oligo at a time.
  size_t batch_size(int radius) const {
    const size_t ball = substitution_ball_size(k_, radius);
    return pool_.threads() == 1 ? 1 : std::max<size_t>((size_t{1} << 20) / ball, pool_.threads());
  }
  bool fits(int radius) const {
    return rules_[radius - 1].given != 0 ||
           widening_.bits_set() <= (radius == 1 ? limit_ : wide_limit_);
  }
  bool enter_batch(int radius) {
    widening_.add_batch(batch_, radius, pool_);
    if (fits(radius)) return true;
    widening_.undo_last();
    return false;
  }
  // Enters those of judged[from, to) that `radius` widens one at a time; false where one
  // took the table beyond the limit and was taken back, which raises the class.
  bool enter_singly(int radius, size_t from, size_t to, size_t& entered) {
    for (size_t i = from; i < to; ++i) {
      const Judged& j = judged_[i];
      if (!widens(j, radius)) continue;
      widening_.add(j.code, radius);
      if (!fits(radius)) {
        widening_.undo_last();
        fill_.raised[radius - 1] = true;
        fill_.lowest_ratio[radius - 1] = j.ratio;
        return false;
      }
      ++entered;
    }
    return true;
  }

  CountedWidening widening_;
  const std::vector<Judged>& judged_;
  const ClassRules& rules_;
  uint64_t limit_, wide_limit_;
  WorkerPool& pool_;
  TableFill& fill_;
  int k_;
  std::vector<uint32_t> batch_;
};

}  // namespace

TableFill fill_table(PresenceTable& table, const std::vector<Judged>& judged,
                     const ClassRules& rules, uint64_t limit, WorkerPool& pool,
                     uint64_t wide_limit) {
  TableFill fill;
  for (int c = 0; c < 3; ++c) fill.lowest_ratio[c] = rules[c].ratio;
  TableFiller filler(table, judged, rules, limit, wide_limit, pool, fill);
  fill.members = filler.fill(1, judged.size());
  fill.widened_b = filler.fill(2, fill.members);
  fill.widened_a = filler.fill(3, fill.members);
  fill.share =
      static_cast<double>(filler.bits_set()) / static_cast<double>(table.possible_entries());
  return fill;
}

void settle_at_mean(const TableFill& filled, const ClassRules& rules, int core_given,
                    ClassChoice& choice) {
  const uint32_t base = choice.member_count_at_mean;
  int at_mean[3];
  for (int c = 0; c < 3; ++c) {
    const uint32_t count =
        rules[c].given != 0
            ? rules[c].given
            : static_cast<uint32_t>(std::ceil(base * filled.lowest_ratio[c] - 1e-9));
    at_mean[c] = static_cast<int>(count);
    choice.given[c] = rules[c].given != 0;
    choice.raised[c] = filled.raised[c];
  }
  choice.classes = {at_mean[0], at_mean[1], at_mean[2]};
  choice.core_given = core_given != 0;
  choice.core_threshold = core_given != 0 ? core_given : static_cast<int>(base);
  choice.members = filled.members;
  choice.widened_b = filled.widened_b;
  choice.widened_a = filled.widened_a;
  choice.table_share = filled.share;
}
