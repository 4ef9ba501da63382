// The dissection stage.
#include "scan/dissection.h"

#include "scan/genomescan.h"
#include "thresholds/presencetable.h"

Status dissect_genome(const RunSettings& s) {
  PresenceTable table;
  if (Status allocated = table.allocate(s.k); !allocated.ok()) return allocated;
  {
    CloudClasses classes;
    if (Status loaded = load_assignment(s.assignment_file, s.classes, table, classes); !loaded.ok())
      return loaded;
    widen_presence_table(table, classes);
  }  // the classes are freed before the scan, which needs only the table
  return scan_genome(s, table);
}
