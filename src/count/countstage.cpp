// The counting stage: the method for the length.
#include "count/countstage.h"

#include "core/oligocode.h"
#include "count/directcount.h"
#include "count/extensioncount.h"
#include "count/twopasscount.h"

Status count_oligos(const RunSettings& s) {
  if (s.k <= kMaxDirectLength) return count_direct(s);
  if (s.k <= kMaxCodeLength) return count_canonical(s);
  return count_by_extension(s);
}
