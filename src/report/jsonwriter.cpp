// Writing JSON text.
#include "report/jsonwriter.h"

#include "report/textformat.h"

// Builds JSON by appending to one string, while a stack of open containers decides which separator
// and indentation go before each member. A key writes that separator itself and sets a flag, so
// that the value after it adds none. Each begin needs its matching end, and each object member its
// key first.
JsonWriter& JsonWriter::key(std::string_view name) {
  separate();
  text_ += json_quoted(name);
  text_ += ": ";
  after_key_ = true;
  return *this;
}

void JsonWriter::string(std::string_view text) { raw(json_quoted(text)); }

void JsonWriter::number(double value) { raw(json_number(value)); }

void JsonWriter::share(double value) { raw(json_share(value)); }

void JsonWriter::open(char bracket, Layout layout) {
  // The bracket is written before the push, so its separator is that of the enclosing container.
  raw(std::string_view(&bracket, 1));
  open_.push_back({layout});
}

void JsonWriter::close(char bracket) {
  // A container of member lines ends on a line of its own, even when it is empty.
  if (open_.back().layout == Layout::member_lines) {
    text_ += '\n';
    // The container being closed still counts in indent(), so one level is taken off to align the
    // bracket with its parent's members.
    text_.append(static_cast<size_t>(indent() - 2), ' ');
  }
  text_ += bracket;
  open_.pop_back();
  if (open_.empty()) text_ += '\n';
}

void JsonWriter::raw(std::string_view value) {
  if (after_key_) after_key_ = false;
  else separate();
  text_ += value;
}

void JsonWriter::separate() {
  if (open_.empty()) return;
  Container& c = open_.back();
  if (c.layout == Layout::member_lines) {
    text_ += c.empty ? "\n" : ",\n";
    text_.append(static_cast<size_t>(indent()), ' ');
  } else if (!c.empty) {
    text_ += ", ";
  }
  c.empty = false;
}

int JsonWriter::indent() const {
  int lines = 0;
  for (const Container& c : open_) lines += c.layout == Layout::member_lines;
  return 2 * lines;
}
