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
  return radius == 1 || (radius == 2 && (j.b || j.a)) || (radius == 3 && j.a);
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

// The thresholds as they apply to an oligo of the mean expected count: what was given, or
// the member count there times the lowest ratio entered.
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

Status choose_classes(const MaskSettings& settings, MemberRule& rule,
                      std::vector<CountedOligo>& counted, WorkerPool& pool, ChosenClasses& out) {
  ClassChoice& choice = out.choice;
  choice.gc_share = rule.model().gc_share();
  const double space = static_cast<double>(code_space(rule.k())) / 2.0;  // complementary pairs
  choice.mean_expected = rule.windows() / space;
  choice.member_count_at_mean = rule.member_count_at(choice.mean_expected);
  choice.max_share = settings.max_share / 100.0;
  out.judged = judge_oligos(counted, rule);
  if (settings.outputs.keep_dir.empty()) {
    counted.clear();
    counted.shrink_to_fit();
  }
  if (Status allocated = out.table.allocate(rule.k(), true); !allocated.ok()) return allocated;
  const double entries = static_cast<double>(out.table.possible_entries());
  const uint64_t limit = static_cast<uint64_t>(settings.max_share / 100.0 * entries);
  // Segmenting the evidence, neighbours two or three substitutions from a member tell a
  // diverged copy from unique sequence hardly better than chance, while they fill the
  // table fast: they go in only while the table holds less than a smaller share, and the
  // members with their one-substitution neighbours may take the table up to the limit.
  choice.wide_share = region_call_rule(settings).segments()
                          ? std::min(kWideNeighbourShare, settings.max_share) / 100.0
                          : 0;
  const uint64_t wide_limit =
      choice.wide_share > 0 ? static_cast<uint64_t>(choice.wide_share * entries) : UINT64_MAX;
  const TableFill filled =
      fill_table(out.table, out.judged, rule.classes(), limit, pool, wide_limit);
  settle_at_mean(filled, rule.classes(), settings.core_threshold, choice);
  return {};
}
