// Reading a repeat library the user brings.
#include "library/givenlibrary.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <string_view>
#include <utility>

#include "io/fastagenome.h"

namespace {

// What each letter of a consensus reads as: a base, N for an ambiguity code, 0 for a
// letter that is no nucleotide code. Upper case only: letters are upper-cased first.
constexpr std::array<char, 256> kGivenLetter = [] {
  std::array<char, 256> t{};
  for (char c : std::string_view("ACGTN")) t[static_cast<unsigned char>(c)] = c;
  t['U'] = 'T';
  for (char c : std::string_view("RYKMSWBDHV")) t[static_cast<unsigned char>(c)] = 'N';
  return t;
}();

// The line of the file where letter `at` of `record` stands (lines of the first line's
// width, as consensi are written).
uint64_t line_of_letter(const GenomeRecord& record, uint64_t at) {
  return record.header_line + 1 + at / std::max<uint64_t>(record.line_width, 1);
}

// The entry's letters as the search reads them, or the failure that names the fault.
Status entry_letters(const PackedGenome& library, const GenomeRecord& record,
                     const std::string& path, std::string& out) {
  // The entry by its name, without the class after '#'.
  const std::string name = split_given_header(record.name).name;
  const std::string entry = "the library '" + path + "', line " +
                            std::to_string(record.header_line) + " (entry '" + name + "')";
  if (record.length == 0) return Status::failure(entry + " holds no sequence");
  if (record.length > kLongestGivenEntry)
    return Status::failure(entry + " holds " + std::to_string(record.length) +
                           " letters; entries of at most " + std::to_string(kLongestGivenEntry) +
                           " are taken (a repeat consensus, not a chromosome)");
  out.resize(static_cast<size_t>(record.length));
  library.copy_letters(record.start, out.size(), out.data());
  size_t plain = 0;  // A, C, G, T, U or N as given
  for (size_t i = 0; i < out.size(); ++i) {
    const unsigned char given = static_cast<unsigned char>(out[i]);
    const char read = kGivenLetter[static_cast<unsigned char>(std::toupper(given))];
    if (read == 0)
      return Status::failure("the library '" + path + "', line " +
                             std::to_string(line_of_letter(record, i)) + " (entry '" + name +
                             "'): '" + std::string(1, static_cast<char>(given)) +
                             "' is no nucleotide code (A C G T U N R Y K M S W B D H V): a "
                             "repeat library holds DNA consensi, not proteins or alignments");
    if (read != 'N' || std::toupper(given) == 'N') ++plain;
    out[i] = read;
  }
  if (2 * plain < out.size())
    return Status::failure(entry +
                           ": most of its letters are ambiguity codes, not A, C, G, "
                           "T or N; it reads as a protein, not a DNA consensus");
  return {};
}

}  // namespace

GivenHeader split_given_header(const std::string& first_word) {
  GivenHeader h;
  const size_t hash = first_word.find('#');
  h.name = first_word.substr(0, hash);
  if (hash != std::string::npos && hash + 1 < first_word.size())
    h.repeat_class = first_word.substr(hash + 1);
  return h;
}

Status read_given_library(const std::string& path, std::vector<FamilyConsensus>& out) {
  PackedGenome library;
  library.set_role("the library");
  if (Status read = library.read(path); !read.ok()) return read;
  std::vector<FamilyConsensus> entries;
  entries.reserve(library.records().size());
  for (const GenomeRecord& record : library.records()) {
    const std::string where =
        "the library '" + path + "', line " + std::to_string(record.header_line);
    GivenHeader header = split_given_header(record.name);
    bool letter = false;
    for (char c : header.name) letter |= std::isalpha(static_cast<unsigned char>(c)) != 0;
    if (!letter)
      return Status::failure(where + ": the name '" + header.name +
                             "' holds no letter; entries are named by words such as L1HS");
    if (header.name.size() > kLongestGivenName || header.repeat_class.size() > kLongestGivenName)
      return Status::failure(where + ": the name or class of '" + header.name.substr(0, 40) +
                             "...' is longer than " + std::to_string(kLongestGivenName) + " bytes");
    FamilyConsensus entry;
    if (Status letters = entry_letters(library, record, path, entry.sequence); !letters.ok())
      return letters;
    entry.given_name = std::move(header.name);
    entry.repeat_class = std::move(header.repeat_class);
    entry.class_evidence = "given";
    entries.push_back(std::move(entry));
  }
  // ">a#LINE" and ">a#SINE" are two records to the reader but one name to the outputs.
  std::map<std::string_view, uint64_t> lines;
  for (size_t e = 0; e < entries.size(); ++e)
    if (auto [first, added] =
            lines.emplace(entries[e].given_name, library.records()[e].header_line);
        !added)
      return Status::failure("the library '" + path + "' has two entries named '" +
                             entries[e].given_name + "' (lines " + std::to_string(first->second) +
                             " and " + std::to_string(library.records()[e].header_line) +
                             "); names must differ");
  out = std::move(entries);
  return {};
}
