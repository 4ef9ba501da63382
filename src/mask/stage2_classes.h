// The second stage of `mask`: which counted oligos are cloud members and which are widened
// by two and three substitutions, the presence table filled with them within --max-share,
// and the thresholds as they apply at the mean expected count.
#pragma once

#include <vector>

#include "core/masksettings.h"
#include "core/status.h"
#include "core/workers.h"
#include "mask/stage1_count.h"
#include "thresholds/classchoice.h"
#include "thresholds/presencetable.h"

// The members with their classes, and the presence table they fill.
struct MemberClasses {
  ClassChoice choice;
  std::vector<Judged> judged;  // the members in table order; judged[0, choice.members) entered
  PresenceTable table;
};

// Judges the counted oligos against the counts' rule and fills the table of their k
// letters. The counted oligos are released once judged unless the settings keep the
// count file.
Status choose_classes(OligoCounts& counts, const MaskSettings& settings, WorkerPool& pool,
                      MemberClasses& out);
