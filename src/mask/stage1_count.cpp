// The counting stage of `mask`.
#include "mask/stage1_count.h"

#include "count/bytecount.h"
#include "count/twopasscount.h"

namespace {

constexpr size_t kCountChunkLetters = size_t{1} << 20;

}  // namespace

int mask_oligo_length(const MaskSettings& settings, const PackedGenome& genome) {
  return settings.k != 0 ? settings.k : default_oligo_length(genome.nucleotides());
}

Status count_genome_oligos(const PackedGenome& genome, const ProgressHook& bar,
                           const MaskSettings& settings, WorkerPool& pool, OligoCounts& out) {
  const int k = out.k = mask_oligo_length(settings, genome);
  out.windows = valid_windows(genome, k);
  out.model.build(genome, pool);
  MemberRule& rule =
      out.rule.emplace(out.model, k, static_cast<double>(out.windows), settings.classes);
  // Only members are kept, unless the count file of every oligo seen twice is asked for.
  if (settings.outputs.keep_dir.empty())
    // A copy of the rule for each thread that judges: the rule caches its quantiles.
    out.counts.emplace(
        rule.lowest_class_count(), CountCollector::FilterMaker([&rule] {
          return CountCollector::Filter([judge = rule](uint32_t code, uint64_t count) mutable {
            return judge.is_member(code, count);
          });
        }));
  else
    out.counts.emplace(2);
  // An oligo and its reverse complement are counted together at every length: a repeat
  // copy counts the same on either strand, and the table of presence bits costs a
  // quarter of a byte per possible oligo where one counter each would cost four.
  if (k == kSplitLength && one_pass_counting_pays(out.windows))
    return count_16_letter_oligos_in_one_pass(genome, kCountChunkLetters, pool, *out.counts, &bar);
  return count_canonical_in_memory(genome, k, kCountChunkLetters, pool, 0, *out.counts, &bar);
}
