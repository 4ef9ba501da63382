// A small JSON writer for the summary of `mask`: objects and arrays either on one line
// ({"a": 1, "b": 2}) or one member per line, indented two spaces for each enclosing
// container that is itself written one member per line. The summary mixes both, so that
// a reader sees one record or one cloud per line.
#pragma once

#include <concepts>
#include <string>
#include <string_view>
#include <vector>

class JsonWriter {
 public:
  enum class Layout { one_line, member_lines };

  void begin_object(Layout layout = Layout::one_line) { open('{', layout); }
  void end_object() { close('}'); }
  void begin_array(Layout layout = Layout::one_line) { open('[', layout); }
  void end_array() { close(']'); }
  // The name of the next member of the open object.
  JsonWriter& key(std::string_view name);

  void string(std::string_view text);
  template <std::integral T>
  void integer(T value) { raw(std::to_string(value)); }
  void boolean(bool value) { raw(value ? "true" : "false"); }
  void null() { raw("null"); }
  void number(double value);  // "%.6g", null when not finite
  void share(double value);   // "%.4g"

  // The text so far, with a line feed when the outermost container is closed.
  const std::string& text() const { return text_; }

 private:
  struct Container {
    Layout layout;
    bool empty = true;
  };
  void open(char bracket, Layout layout);
  void close(char bracket);
  // Writes a value, after the separator that the open container needs before it.
  void raw(std::string_view value);
  void separate();
  int indent() const;

  std::string text_;
  std::vector<Container> open_;
  bool after_key_ = false;
};
