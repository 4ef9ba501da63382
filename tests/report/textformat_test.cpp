// The JSON writer's layout and the spellings of the report's numbers and names: what a
// reader of the files and the page sees, so each case is written out in full.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "report/jsonwriter.h"
#include "report/textformat.h"

namespace {

using Layout = JsonWriter::Layout;

TEST(ReportJsonWriter, MembersOnLinesAreIndentedByTheLineContainersAroundThem) {
  JsonWriter j;
  j.begin_object(Layout::member_lines);
  j.key("a").integer(1);
  // One-line containers inside add no indentation; a line container inside them does.
  j.key("b").begin_object();
  j.key("c").boolean(false);
  j.key("rows").begin_array(Layout::member_lines);
  j.begin_array();
  j.integer(uint64_t{2});
  j.number(0.5);
  j.end_array();
  j.string("x");
  j.end_array();
  j.end_object();
  // An empty container of member lines still closes on a line of its own.
  j.key("none").begin_array(Layout::member_lines);
  j.end_array();
  j.key("empty").begin_array();
  j.end_array();
  j.end_object();
  EXPECT_EQ(j.text(),
            "{\n"
            "  \"a\": 1,\n"
            "  \"b\": {\"c\": false, \"rows\": [\n"
            "    [2, 0.5],\n"
            "    \"x\"\n"
            "  ]},\n"
            "  \"none\": [\n"
            "  ],\n"
            "  \"empty\": []\n"
            "}\n");
}

TEST(ReportTextFormat, NumbersAreSpelledAsTheFilesShowThem) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    std::string got, want;
  } cases[] = {
      {grouped_number(0), "0"},
      {grouped_number(999), "999"},
      {grouped_number(1234567), "1\u2009234\u2009567"},
      {share_percent(0), "0.0%"},
      {share_percent(0.0004), "0.040%"},
      {share_percent(0.125), "12.5%"},
      {short_number(950), "950"},
      {short_number(1234), "1.2k"},
      {short_number(34e6), "34M"},
      {short_number(2.5), "2.5"},
      {short_number(0.25), "0.25"},
      {json_number(0.1234567), "0.123457"},
      {json_number(1e20), "1e+20"},
      {json_number(nan), "null"},
      {json_number(INFINITY), "null"},
      {json_share(0.123456), "0.1235"},
      {json_share(1), "1"},
      {json_share(nan), "null"},
      {json_share(-INFINITY), "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
  EXPECT_EQ(share_of(1, 0), 0.0);
  EXPECT_EQ(share_of(1, 4), 0.25);
}

TEST(ReportTextFormat, NamesAreEscapedForEachFormat) {
  const struct {
    std::string got, want;
  } cases[] = {
      {json_quoted("a\"b\\c"), "\"a\\\"b\\\\c\""},
      {json_quoted("t\tn\x7f\xe9"), "\"t\\u0009n\\u007f\\u00e9\""},
      // UTF-8 is JSON's own encoding and passes as it is, up to four bytes a character; a
      // byte outside a well-formed sequence (a lone lead or continuation byte, a sequence
      // cut short, an overlong form, a surrogate, beyond U+10FFFF) is its Latin-1 reading.
      {json_quoted("chr\xc3\xa9" "1 \xe2\x82\xac \xf0\x9f\x98\x80"),
       "\"chr\xc3\xa9" "1 \xe2\x82\xac \xf0\x9f\x98\x80\""},
      {json_quoted("a\xc3(\xa9"), "\"a\\u00c3(\\u00a9\""},
      {json_quoted("\xf0\x9f\x98"), "\"\\u00f0\\u009f\\u0098\""},
      {json_quoted("\xc0\xaf\xed\xa0\x80\xf4\x90\x80\x80"),
       "\"\\u00c0\\u00af\\u00ed\\u00a0\\u0080\\u00f4\\u0090\\u0080\\u0080\""},
      {html_escaped("<a href='x'>&\"\x01"), "&lt;a href=&#39;x&#39;&gt;&amp;&quot; "},
      {html_escaped("chr\xc3\xa9" "1 chr\xe9" "1"), "chr\xc3\xa9" "1 chr&#xE9;1"},
      // The seqid column keeps only letters, digits and .:^*$@!+_?-|
      {gff3_escaped("chr 1;a=b", true), "chr%201%3Ba%3Db"},
      {gff3_escaped("x.:^*$@!+_?-|", true), "x.:^*$@!+_?-|"},
      // Attribute values keep printable ASCII but for ; = & , %
      {gff3_escaped("a b;c=d&e,f%g\t\xe9", false), "a b%3Bc%3Dd%26e%2Cf%25g%09%E9"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

}  // namespace
