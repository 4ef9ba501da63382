// Compares a family library (FASTA) with the families a generated genome was made of:
//   evaluate_library LIBRARY.fa FAMILIES.fa TRUTH.tsv [--families | --entries]
// FAMILIES.fa is what `gengenome --consensus` writes, TRUTH.tsv its truth file. A planted
// family is judged when it has at least 10 copies and its copies are on average at most
// 20% diverged (the truth file's "# family" lines give the range): it is covered when one
// library entry, on either strand, aligns over at least 80% of its consensus at 90%
// identity or more. Each entry is counted for the family it matches best (the most letters
// aligned alike, at 80% identity or more; worse alignments are not looked for), so that a
// family's subfamilies are not held against it while a family split into pieces is.
//
// The internal region of an LTR family ("<name>_int" in FAMILIES.fa, under the family's
// number) is judged as a family of its own, of class "LTR_int". Most copies of such a family are solo LTRs,
// and the truth file lists a copy with its internal region as one copy (LTR, internal
// region, LTR; pieces split by an insertion summed), so the copies that count for the
// internal region are those long enough to hold at least half of it whatever they keep of
// the LTRs: 2 LTRs and half the internal region. The terminal repeat is judged on all the
// family's copies.
//
// Prints, per class (the truth file's "# family N name: CLASS, ..." lines give it; FAMILIES.fa
// the same or nothing, "unclassed"), the families judged of those planted, those covered
// and their share, and the entries per covered family. For the long families judged
// (2,000 letters or more: long interspersed ones, LTR internal regions, a few others), per
// class, how much of the consensus the one entry covering the most of it at 90% identity
// reaches (the full-length share): the mean, the least, and how many reach 80% and 95%.
// Then the classes of the entries (from their headers, after "#") that match a planted
// interspersed family best: the share that get its class, another, or Unknown, per class
// and in all (with --entries, first a line per such entry). Then, as the last two lines, the entries matching no family and the share covered and
// entries per covered family of all classes together. With --families, first a line per
// judged family.
//
// Gene families (class "Gene", whose entry in FAMILIES.fa is the spliced ancestral coding
// sequence) are judged as the others, on their own class line, but are left out of the
// totals of the last line, which stay those of the repeats; a line before the last two
// gives the entries matching a gene family best. Segmental duplications have no entry in
// FAMILIES.fa and are not judged.
#include <edlib.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

struct Entry {
  std::string name, seq;
};

std::vector<Entry> read_fasta(const char* path) {
  std::ifstream in(path);
  std::vector<Entry> out;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] == '>')
      out.push_back({line.substr(1), ""});
    else if (!out.empty())
      out.back().seq += line;
  }
  return out;
}

std::string reverse_complement(const std::string& s) {
  std::string r(s.rbegin(), s.rend());
  for (char& c : r) c = c == 'A' ? 'T' : c == 'C' ? 'G' : c == 'G' ? 'C' : c == 'T' ? 'A' : c;
  return r;
}

// What the judged families of one class came to.
struct Tally {
  size_t planted = 0, judged = 0, covered = 0, entries_of_covered = 0;
  std::vector<double> reach;  // long families: the most one entry covers at 90% identity
};

void print_class(const std::string& cls, const Tally& t) {
  std::printf(
      "class %s: %zu of %zu families judged, %zu covered (%.1f%%), entries per covered "
      "family %.2f\n",
      cls.c_str(), t.judged, t.planted, t.covered, t.judged ? 100.0 * t.covered / t.judged : 0.0,
      t.covered ? static_cast<double>(t.entries_of_covered) / t.covered : 0.0);
}

void print_long(const std::string& cls, const std::vector<double>& reach) {
  if (reach.empty()) return;
  double sum = 0;
  size_t at80 = 0, at95 = 0;
  for (double r : reach) sum += r, at80 += r >= 0.8, at95 += r >= 0.95;
  std::printf(
      "class %s, long: %zu families of 2,000 letters or more; one entry at 90%% identity "
      "covers on average %.1f%% of the consensus, at least %.1f%%; %zu reach 80%%, %zu "
      "reach 95%%\n",
      cls.c_str(), reach.size(), 100 * sum / reach.size(),
      100 * *std::min_element(reach.begin(), reach.end()), at80, at95);
}

// How an entry lies on a family's consensus: the share of the consensus covered and the
// identity over the aligned stretch.
struct Match {
  double coverage = 0, identity = 0;
  double alike() const { return coverage * identity; }
};

Match align(const std::string& entry, const std::string& family) {
  Match best;
  for (const std::string& e : {entry, reverse_complement(entry)}) {
    const bool inside = e.size() <= family.size();  // the entry within the family, or the reverse
    const std::string& query = inside ? e : family;
    const std::string& target = inside ? family : e;
    // 80% identity allows at most a quarter of the query's length in edits (the aligned
    // span is at most the query and the edits); the bound lets unrelated pairs, nearly
    // all of them, stop early.
    const int most_edits = static_cast<int>(query.size() / 4) + 1;
    EdlibAlignResult r =
        edlibAlign(query.data(), static_cast<int>(query.size()), target.data(),
                   static_cast<int>(target.size()),
                   edlibNewAlignConfig(most_edits, EDLIB_MODE_HW, EDLIB_TASK_LOC, nullptr, 0));
    if (r.status == EDLIB_STATUS_OK && r.numLocations > 0) {
      Match m;
      const double span = inside ? r.endLocations[0] - r.startLocations[0] + 1 : family.size();
      m.coverage = span / static_cast<double>(family.size());
      m.identity = 1.0 - static_cast<double>(r.editDistance) / std::max<double>(span, query.size());
      if (m.identity >= 0.8 && m.alike() > best.alike()) best = m;
    }
    edlibFreeAlignResult(r);
  }
  return best;
}

// The class an entry's header gives ("fam_3#LINE/Unknown ..." gives LINE), empty for none.
std::string header_class(const std::string& name) {
  const size_t hash = name.find('#');
  if (hash == std::string::npos) return "";
  const size_t end = name.find_first_of("/ ", hash + 1);
  return name.substr(hash + 1, end == std::string::npos ? std::string::npos : end - hash - 1);
}

// Of the entries that match a planted interspersed family best, the shares whose header
// gives that family's class (an LTR family's internal region is LTR), another, or Unknown.
void print_entry_classes(const std::vector<Entry>& library, const std::vector<int>& best_of,
                         const std::vector<std::string>& class_of_family,
                         const std::vector<Entry>& families, bool per_entry) {
  struct Count {
    size_t right = 0, wrong = 0, unknown = 0;
  };
  std::map<std::string, Count> by_class;
  Count all;
  for (size_t e = 0; e < library.size(); ++e) {
    if (best_of[e] < 0) continue;
    std::string planted = class_of_family[static_cast<size_t>(best_of[e])];
    if (planted == "LTR_int") planted = "LTR";
    if (planted != "SINE" && planted != "LINE" && planted != "LTR" && planted != "DNA") continue;
    const std::string got = header_class(library[e].name);
    if (per_entry)
      std::printf("entry %s: planted %s\n", library[e].name.c_str(),
                  families[static_cast<size_t>(best_of[e])].name.c_str());
    for (Count* c : {&by_class[planted], &all})
      ++(got == planted ? c->right : got == "Unknown" || got.empty() ? c->unknown : c->wrong);
  }
  auto line = [](const std::string& what, const Count& c) {
    const size_t n = c.right + c.wrong + c.unknown;
    std::printf("entry classes, %s: %zu entries matching a planted family; its class %.1f%%, "
                "another %.1f%%, Unknown %.1f%%\n",
                what.c_str(), n, n ? 100.0 * c.right / n : 0.0, n ? 100.0 * c.wrong / n : 0.0,
                n ? 100.0 * c.unknown / n : 0.0);
  };
  for (const auto& [cls, c] : by_class) line(cls, c);
  line("all", all);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr,
                 "usage: evaluate_library LIBRARY.fa FAMILIES.fa TRUTH.tsv [--families | --entries]\n");
    return 2;
  }
  const bool per_family = argc > 4 && std::string(argv[4]) == "--families";
  const bool per_entry = argc > 4 && std::string(argv[4]) == "--entries";
  const std::vector<Entry> library = read_fasta(argv[1]), families = read_fasta(argv[2]);
  std::ifstream truth(argv[3]);
  if (!truth) {
    std::fprintf(stderr, "evaluate_library: cannot read %s\n", argv[3]);
    return 1;
  }
  std::map<int, double> divergence;            // mean of the family's range, 0 to 1
  std::map<int, std::string> class_of;         // from the "# family" lines
  std::map<int, std::map<long, long>> copies;  // family: copy number, its letters
  std::string line;
  while (std::getline(truth, line)) {
    if (line.rfind("# family ", 0) == 0) {  // "... copies 12.0% to 15.0% diverged"
      const size_t colon = line.find(": "), comma = line.find(',', colon);
      if (colon != std::string::npos && comma != std::string::npos)
        class_of[std::stoi(line.substr(9))] = line.substr(colon + 2, comma - colon - 2);
      const size_t at = line.find(", copies ");
      double lo = 0, hi = 0;
      if (at != std::string::npos &&
          std::sscanf(line.c_str() + at, ", copies %lf%% to %lf%%", &lo, &hi) == 2)
        divergence[std::stoi(line.substr(9))] = (lo + hi) / 200.0;
      continue;
    }
    if (line.empty() || line[0] == '#') continue;
    std::istringstream f(line);
    int family;
    long copy, first, last;
    if (f >> family >> copy >> first >> last) copies[family][copy] += last - first + 1;
  }
  // The families, by their entry in FAMILIES.fa: its number first in the name, then under
  // the human model its name, "<name>_int" for an internal region, and class.
  std::map<int, size_t> terminal;  // the entry of each family but its internal region
  std::vector<bool> internal(families.size());
  std::vector<std::string> class_by_entry(families.size()), class_order;
  std::map<std::string, Tally> tally;
  for (size_t i = 0; i < families.size(); ++i) {
    std::istringstream n(families[i].name);
    int number = 0;
    std::string name, cls;
    n >> number >> name >> cls;
    internal[i] = name.size() > 4 && name.compare(name.size() - 4, 4, "_int") == 0;
    if (!internal[i]) terminal.emplace(number, i);
    const auto c = class_of.find(number);
    if (c != class_of.end()) cls = c->second;
    if (cls.empty()) cls = "unclassed";
    if (internal[i]) cls += "_int";
    if (!tally.count(cls)) class_order.push_back(cls);
    ++tally[cls].planted;
    class_by_entry[i] = cls;
  }
  std::vector<size_t> judged;
  std::vector<size_t> copies_of(families.size());
  for (size_t i = 0; i < families.size(); ++i) {
    const int number = std::stoi(families[i].name);
    copies_of[i] = copies[number].size();
    const auto ltr = terminal.find(number);
    if (internal[i] && ltr != terminal.end()) {
      const size_t least = 2 * families[ltr->second].seq.size() + families[i].seq.size() / 2;
      copies_of[i] = 0;
      for (const auto& [copy, letters] : copies[number])
        copies_of[i] += static_cast<size_t>(letters) >= least;
    }
    // A truth file without the families' divergence (the default model's, whose copies
    // are at most 15% diverged) judges them by copies alone.
    auto d = divergence.find(number);
    const bool young = divergence.empty() || (d != divergence.end() && d->second <= 0.20);
    if (young && copies_of[i] >= 10) judged.push_back(i);
  }
  // Every entry against every family consensus, the entries shared out among threads.
  std::vector<std::vector<Match>> matches(library.size(), std::vector<Match>(families.size()));
  std::vector<int> best_of(library.size(), -1);
  {
    const size_t threads = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
    std::vector<std::thread> pool;
    for (size_t t = 0; t < threads; ++t)
      pool.emplace_back([&, t] {
        for (size_t e = t; e < library.size(); e += threads) {
          double best = 0;
          for (size_t f = 0; f < families.size(); ++f) {
            matches[e][f] = align(library[e].seq, families[f].seq);
            const double alike = matches[e][f].alike() * static_cast<double>(families[f].seq.size());
            if (alike > best) best = alike, best_of[e] = static_cast<int>(f);
          }
        }
      });
    for (std::thread& t : pool) t.join();
  }
  size_t unmatched = 0;
  for (int b : best_of) unmatched += b < 0;
  Tally all;
  for (size_t f : judged) {
    double reach = 0;  // the most of the consensus one entry covers at 90% identity
    Match top;
    for (size_t e = 0; e < library.size(); ++e) {
      const Match& m = matches[e][f];
      if (m.identity >= 0.9) reach = std::max(reach, m.coverage);
      if (m.alike() > top.alike()) top = m;
    }
    const bool is_covered = reach >= 0.8;
    const size_t entries =
        static_cast<size_t>(std::count(best_of.begin(), best_of.end(), static_cast<int>(f)));
    Tally& of_class = tally[class_by_entry[f]];
    const bool gene = class_by_entry[f] == "Gene";
    for (Tally* t : {&of_class, &all}) {
      if (gene && t == &all) continue;  // the totals are the repeats'
      ++t->judged;
      if (is_covered) ++t->covered, t->entries_of_covered += entries;
    }
    if (families[f].seq.size() >= 2000) of_class.reach.push_back(reach);
    if (per_family) {
      const int number = std::stoi(families[f].name);
      const auto d = divergence.find(number);
      const std::string diverged =
          d != divergence.end() ? std::to_string(static_cast<int>(100 * d->second + 0.5)) + "% diverged"
                                : "divergence not given";
      std::printf(
          "family %s: %zu copies, %s: best entry covers %.0f%% at %.1f%% identity; "
          "%zu entries match it best%s\n",
          families[f].name.c_str(), copies_of[f], diverged.c_str(), 100 * top.coverage,
          100 * top.identity, entries, is_covered ? "; covered" : "");
    }
  }
  for (const std::string& cls : class_order) print_class(cls, tally[cls]);
  for (const std::string& cls : class_order) print_long(cls, tally[cls].reach);
  print_entry_classes(library, best_of, class_by_entry, families, per_entry);
  if (tally.count("Gene") != 0) {
    size_t to_genes = 0;
    for (int b : best_of) to_genes += b >= 0 && class_by_entry[static_cast<size_t>(b)] == "Gene";
    std::printf(
        "gene families: %zu planted, %zu judged, %zu covered; %zu entries match a gene "
        "family best\n",
        tally["Gene"].planted, tally["Gene"].judged, tally["Gene"].covered, to_genes);
  }
  std::printf("library: %zu entries, %zu of them matching no planted family\n", library.size(),
              unmatched);
  std::printf(
      "families judged (10 copies or more, at most 20%% diverged): %zu; covered by one entry "
      "(80%% of the length, 90%% identity): %zu (%.1f%%); entries per covered family: %.2f\n",
      all.judged, all.covered, all.judged ? 100.0 * all.covered / all.judged : 0.0,
      all.covered ? static_cast<double>(all.entries_of_covered) / all.covered : 0.0);
  return 0;
}
