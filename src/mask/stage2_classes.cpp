// The class choice of `mask`.
#include "mask/stage2_classes.h"

#include <algorithm>

Status choose_classes(OligoCounts& counts, const MaskSettings& settings, WorkerPool& pool,
                      MemberClasses& out) {
  MemberRule& rule = *counts.rule;
  std::vector<CountedOligo>& counted = counts.counts->oligos();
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
