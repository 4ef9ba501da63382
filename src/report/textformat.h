// How the results of `mask` spell their numbers and names: the figures of the report's
// tables, the values of the JSON summary, and the escaping each format needs. One place,
// so that the page, the summary and the feature files cannot drift apart in how they
// write the same figure.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct RepeatFamily;

// --- the HTML report

// Thousands separated by a thin space, as tables of genome figures read best: 1 234 567.
std::string grouped_number(uint64_t value);
// A share from 0 to 1 in per cent: one decimal, three for a share below a thousandth
// (0.0%, 0.001%, 12.5%).
std::string share_percent(double share);
// part / whole, 0 when the whole is 0.
double share_of(uint64_t part, uint64_t whole);
// A number in few characters: 950, 1.2k, 34M, 3.1G.
std::string short_number(double value);
// Text made safe for HTML and SVG content and attribute values; UTF-8 is kept, a byte that
// is not part of a UTF-8 sequence is written as &#xXX;.
std::string html_escaped(std::string_view text);

// --- the JSON summary

// A JSON string: quotes and backslashes escaped, control bytes as \u00XX, UTF-8 kept, and a
// byte that is not part of a UTF-8 sequence as \u00XX of its value.
std::string json_quoted(std::string_view text);
// A number in "%.6g", or null when it is not finite.
std::string json_number(double value);
// A share from 0 to 1 in "%.4g" (the density plots need no more), or null when it is not
// finite.
std::string json_share(double share);

// --- the feature files

// The name of a region's cloud in the BED, the GFF3 and the report: "cloud_<n>", or
// "cloud_none" for 0.
std::string cloud_name(int32_t cloud);
// "fam_<n>", the name of a family in the outputs; for 0 (a region of no family, which no
// library entry and no simple sequence names) the class every annotation gives what it
// cannot tell, "Unknown".
std::string family_name(int32_t family);
// The name of family `family` (0 for none) of `families`: the one it carries when it was
// given one (an entry of the library the user brought, or a family built here renamed so
// as not to take a given name), else family_name(family).
std::string family_name(int32_t family, const std::vector<RepeatFamily>& families);

// A GFF3 column value with every character the format does not allow there written as
// %XX; the seqid column allows fewer than the attributes.
std::string gff3_escaped(std::string_view text, bool seqid);
