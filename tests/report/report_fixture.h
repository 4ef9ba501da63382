// A small report of `mask`, built by hand, that the tests of its writers share, and the
// checks of markup that the page and its plots both need.
#pragma once

#include <string>
#include <vector>

#include "io/fastagenome.h"
#include "report/maskreport.h"
#include "test_util.h"

namespace reporttest {

// Four records: "chrA" (230 letters, 20 of them N), the longest second under a name that
// means something in HTML and JSON, "chrC" as long as the first (a tie), and "empty" with
// no letter. Seven regions: three on chrA (one of low complexity), three on the second
// record (one that no cloud names, one that ends inside its short last density bin), one on
// chrC. Seven clouds, four of which name regions, two of them with as many bases as each
// other; three families, the first and the third with the other's consensus. Every figure
// of the record differs from the others, so that a value read from the wrong member shows.
class SmallReport {
 public:
  SmallReport();
  SmallReport(const SmallReport&) = delete;
  SmallReport& operator=(const SmallReport&) = delete;

  static constexpr const char* kOddName = "odd<&>\"\\name";
  // Quotes, a backslash, a tab, markup, UTF-8 and a byte that is no UTF-8.
  static constexpr const char* kCommandLine =
      "oligocloud mask -o \"a b\".bed\t<i>x</i> caf\xc3\xa9 \xff g.fa";

  // The report of a run by the window rule (80 positions, 45 per cent) without the
  // library's search or the low-complexity pass, that found nothing.
  void find_nothing();

  testutil::TempDir dir;
  std::string fasta;  // the text of the genome's file
  PackedGenome genome;
  MaskReport report;
};

// The problems of markup in `text`, empty when there is none: every tag is closed in the
// order it was opened (the void elements of HTML aside), and no attribute value or text
// spells NaN or infinity.
std::string markup_faults(const std::string& text);

// The value of each attribute `name` in `text`, in order.
std::vector<std::string> attribute_values(const std::string& text, const std::string& name);

// The part of a page from the plot with this id to its end; empty when there is none.
std::string plot(const std::string& html, const std::string& id);

// Occurrences of `what` in `text`.
size_t occurrences(const std::string& text, const std::string& what);

}  // namespace reporttest
