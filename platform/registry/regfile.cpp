/*
 * Converts between registry trees and their text form. For reading, Parser takes lines from a
 * LineReader: a section line selects or removes a key, and the value lines after it change the
 * selected key, with long hex data drawing further lines from the same reader. Changes go into the
 * tree as lines are read, so after a failure the tree holds whatever came before the bad line. For
 * writing, FormatRegFile walks each root depth first, and AppendValue picks a form that the parser
 * reads back to the same type and bytes.
 */
#include "platform/registry/regfile.h"

#include <cstdio>

namespace pv::reg {
namespace {

constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";
// Accepted when reading only; writing uses kHeader.
constexpr std::string_view kOldHeader = "REGEDIT4";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Bytes a hex line holds before it goes on on the next line, as the system's editor writes them.
constexpr size_t kHexBytesPerLine = 25;

// ------------------------------------------------------------------------------------------------
// Reading.

// Hands out the text a line at a time, without the line end.
class LineReader {
 public:
  // Keeps a view, not a copy: the text must outlive the reader and the lines it hands out.
  explicit LineReader(std::string_view text) : rest_(text) {}

  [[nodiscard]] bool Next(std::string_view* line) {
    if (rest_.empty()) return false;
    // A last line without a line end is still handed out, since substr takes npos as "to the end".
    // A text that ends in a line feed gives no extra empty line.
    const size_t end = rest_.find('\n');
    *line = rest_.substr(0, end);
    rest_ = end == std::string_view::npos ? std::string_view() : rest_.substr(end + 1);
    if (!line->empty() && line->back() == '\r') line->remove_suffix(1);
    return true;
  }

 private:
  std::string_view rest_;
};

std::string_view TrimLeft(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// 1 to `maxDigits` hex digits, the whole of `text`.
[[nodiscard]] bool ParseHexNumber(std::string_view text, size_t maxDigits, DWORD* out) {
  // The length limit also guards the shift below: callers pass at most 8 digits, which just fill a
  // DWORD. "2a" runs through 2 to 2 * 16 + 10 = 42.
  if (text.empty() || text.size() > maxDigits) return false;
  DWORD v = 0;
  for (char c : text) {
    const int d = HexDigit(c);
    if (d < 0) return false;
    v = (v << 4) | DWORD(d);
  }
  *out = v;
  return true;
}

// A quoted text at the start of *s ("...", with \\ and \" escaped); *s is left after the closing quote.
[[nodiscard]] bool TakeQuoted(std::string_view* s, std::string* out) {
  // *s moves only on success; *out may hold part of the text after a failure.
  if (s->empty() || s->front() != '"') return false;
  out->clear();
  for (size_t i = 1; i < s->size(); ++i) {
    const char c = (*s)[i];
    if (c == '"') {
      s->remove_prefix(i + 1);
      return true;
    }
    if (c == '\\') {
      // A backslash as the last character has nothing to escape, and the closing quote is missing
      // as well.
      if (i + 1 >= s->size()) return false;
      const char escaped = (*s)[++i];
      if (escaped != '\\' && escaped != '"') return false;
      out->push_back(escaped);
    } else {
      out->push_back(c);
    }
  }
  return false;
}

// The byte list of a hex value: "01,02, ff" (possibly empty).
[[nodiscard]] bool ParseHexBytes(std::string_view text, std::vector<uint8_t>* out) {
  out->clear();
  text = TrimRight(TrimLeft(text));
  // Only a wholly blank list is empty. A gap, as in "01,,02" or after the comma of "01,", reaches
  // ParseHexNumber as empty text and fails.
  if (text.empty()) return true;
  for (;;) {
    const size_t comma = text.find(',');
    DWORD byte;
    if (!ParseHexNumber(TrimRight(TrimLeft(text.substr(0, comma))), 2, &byte)) return false;
    out->push_back(uint8_t(byte));
    // Tested for each byte, so an overlong list stops at the limit and does not grow the vector
    // further.
    if (out->size() > kMaxValueBytes) return false;
    if (comma == std::string_view::npos) return true;
    text = text.substr(comma + 1);
  }
}

// Reads the text in one pass. current_ points into the tree and is the key that value lines apply
// to; it is null before the first section and after a removing one.
class Parser {
 public:
  Parser(std::string_view text, Tree* tree) : lines_(text), tree_(tree) {}

  [[nodiscard]] bool Run() {
    std::string_view line;
    if (!NextContentLine(&line)) return false;
    // The mark must stand right before the header. On a line of its own it counts as content and
    // fails the comparison.
    if (line.substr(0, kByteOrderMark.size()) == kByteOrderMark) line.remove_prefix(kByteOrderMark.size());
    line = TrimRight(line);
    if (line != kHeader && line != kOldHeader) return false;
    while (NextContentLine(&line)) {
      // NextContentLine never returns an empty line, so front() is valid here and in ValueLine.
      const bool ok = line.front() == '[' ? Section(TrimRight(line)) : ValueLine(line);
      if (!ok) return false;
    }
    return true;
  }

 private:
  // The next line that is neither blank nor a comment, without leading white space.
  [[nodiscard]] bool NextContentLine(std::string_view* line) {
    while (lines_.Next(line)) {
      *line = TrimLeft(*line);
      if (!line->empty() && line->front() != ';') return true;
    }
    return false;
  }

  [[nodiscard]] bool Section(std::string_view line) {
    if (line.size() < 2 || line.back() != ']') return false;
    std::string_view inner = line.substr(1, line.size() - 2);
    const bool remove = !inner.empty() && inner.front() == '-';
    if (remove) inner.remove_prefix(1);
    // Without a backslash, cut is npos and the section names the root itself; otherwise the subkey
    // starts after the first backslash.
    const size_t cut = inner.find('\\');
    const std::string_view root = RootName(inner.substr(0, cut));
    if (root.empty()) return false;
    Path path{std::string(root)};
    if (cut != std::string_view::npos && AppendSubkey(&path, inner.substr(cut + 1)) != ERROR_SUCCESS) return false;
    if (remove) {
      tree_->Remove(path);  // removing what is not there is no error, as in an import
      // The removed branch may contain the key current_ points to, so the pointer must not be
      // kept. A value line that follows is then refused.
      current_ = nullptr;
      return true;
    }
    current_ = tree_->Create(path, nullptr);
    return current_ != nullptr;
  }

  [[nodiscard]] bool ValueLine(std::string_view line) {
    if (!current_) return false;
    Value value;
    // The name stays empty, which stands for the default value.
    if (line.front() == '@') {
      line.remove_prefix(1);
    } else if (!TakeQuoted(&line, &value.name) || !IsValidValueName(value.name)) {
      return false;
    }
    line = TrimLeft(line);
    if (line.empty() || line.front() != '=') return false;
    line = TrimRight(TrimLeft(line.substr(1)));
    // Only a bare minus deletes; a quoted "-" is ordinary text.
    if (line == "-") {
      current_->RemoveValue(value.name);
      return true;
    }
    if (!Data(line, &value)) return false;
    current_->SetValue(std::move(value));
    return true;
  }

  [[nodiscard]] bool Data(std::string_view data, Value* value) {
    if (!data.empty() && data.front() == '"') {
      std::string text;
      // Nothing but white space may follow the closing quote. The limit is >= and not >, which
      // leaves a byte for the NUL.
      if (!TakeQuoted(&data, &text) || !TrimLeft(data).empty() || text.size() >= kMaxValueBytes) return false;
      value->type = REG_SZ;
      value->data = NormalizeData(REG_SZ, reinterpret_cast<const uint8_t*>(text.data()), text.size());
      return true;
    }
    if (data.substr(0, 6) == "dword:") {
      DWORD number;
      if (!ParseHexNumber(data.substr(6), 8, &number)) return false;
      value->type = REG_DWORD;
      // Lowest byte first: dword:0000002a is stored as 2a 00 00 00.
      value->data = {uint8_t(number), uint8_t(number >> 8), uint8_t(number >> 16), uint8_t(number >> 24)};
      return true;
    }
    if (data.substr(0, 3) != "hex") return false;
    data.remove_prefix(3);
    value->type = REG_BINARY;
    if (!data.empty() && data.front() == '(') {
      const size_t close = data.find(')');
      // For "(2):" close is 2, so one digit is taken from position 1 and the type becomes 2. "()"
      // fails as an empty number.
      if (close == std::string_view::npos || !ParseHexNumber(data.substr(1, close - 1), 8, &value->type)) return false;
      data.remove_prefix(close + 1);
    }
    if (data.empty() || data.front() != ':') return false;
    data.remove_prefix(1);
    std::string joined;  // the list with its continuation lines
    std::string_view part = data;
    while (!part.empty() && part.back() == '\\') {
      joined.append(part.substr(0, part.size() - 1));
      // A listed byte takes up to three characters, "ff,", so this bounds the joined text while
      // continuation lines keep coming.
      if (joined.size() > 3 * kMaxValueBytes + 1) return false;
      std::string_view next;
      // Taken straight from lines_, so blank lines and comments are not skipped within a list;
      // after a comma either one makes the list malformed.
      if (!lines_.Next(&next)) return false;
      part = TrimRight(TrimLeft(next));
    }
    joined.append(part);
    std::vector<uint8_t> bytes;
    if (!ParseHexBytes(joined, &bytes)) return false;
    value->data = NormalizeData(value->type, bytes.data(), bytes.size());
    // ParseHexBytes has limited the bytes read; this limits the size after NormalizeData.
    return value->data.size() <= kMaxValueBytes;
  }

  LineReader lines_;
  Tree* tree_;
  Key* current_ = nullptr;
};

// ------------------------------------------------------------------------------------------------
// Writing.

void AppendQuoted(std::string_view text, std::string* out) {
  out->push_back('"');
  for (char c : text) {
    // Escapes just the two characters that TakeQuoted accepts after a backslash.
    if (c == '\\' || c == '"') out->push_back('\\');
    out->push_back(c);
  }
  out->push_back('"');
}

bool PrintableText(const std::vector<uint8_t>& data) {
  // The last byte, the closing NUL, is left out. A line break or an inner NUL sends the text to
  // the hex form, as a quoted text must fit on one line; bytes from 0x80 up pass, so UTF-8 stays
  // readable.
  for (size_t i = 0; i + 1 < data.size(); ++i) {
    if (data[i] < 0x20) return false;
  }
  return true;
}

void AppendHex(const std::vector<uint8_t>& data, std::string* out) {
  char digits[4];
  for (size_t i = 0; i < data.size(); ++i) {
    std::snprintf(digits, sizeof digits, "%02x", data[i]);
    out->append(digits);
    // Leaving before the comma keeps the list free of a trailing one. With 25 bytes there is no
    // line break; with 26 the last byte goes on a second line.
    if (i + 1 == data.size()) break;
    out->push_back(',');
    if ((i + 1) % kHexBytesPerLine == 0) out->append("\\\n  ");
  }
}

void AppendValue(const Value& value, std::string* out) {
  if (value.name.empty()) {
    out->push_back('@');
  } else {
    AppendQuoted(value.name, out);
  }
  out->push_back('=');
  // REG_SZ that is not printable and REG_DWORD of another length than 4 fall through to hex(type),
  // so their exact bytes survive.
  if (value.type == REG_SZ && PrintableText(value.data)) {
    const auto* text = reinterpret_cast<const char*>(value.data.data());
    // Drops the NUL, which reading puts back.
    AppendQuoted(std::string_view(text, value.data.size() - 1), out);
  } else if (value.type == REG_DWORD && value.data.size() == 4) {
    char number[16];
    // Rebuilds the number lowest byte first, the reverse of Data. The top byte is widened to
    // unsigned before its shift, so that it cannot run into the sign bit of an int.
    std::snprintf(number, sizeof number, "dword:%08x",
                  unsigned(value.data[0] | (value.data[1] << 8) | (value.data[2] << 16) | (uint32_t(value.data[3]) << 24)));
    out->append(number);
  } else {
    if (value.type == REG_BINARY) {
      out->append("hex:");
    } else {
      char prefix[24];
      std::snprintf(prefix, sizeof prefix, "hex(%x):", unsigned(value.type));
      out->append(prefix);
    }
    AppendHex(value.data, out);
  }
  out->push_back('\n');
}

void AppendKey(const Key& key, const std::string& path, bool isRoot, std::string* out) {
  // A key below the root is written even without values, since its section is all that records it.
  if (!isRoot || !key.Values().empty()) {
    out->append("[").append(path).append("]\n");
    for (const auto& [folded, value] : key.Values()) AppendValue(value, out);
    out->push_back('\n');
  }
  // The map is keyed by folded names, so the path is built from Name() to keep the spelling. The
  // recursion goes as deep as the keys are nested.
  for (const auto& [folded, child] : key.Children()) AppendKey(*child, path + "\\" + child->Name(), false, out);
}

}  // namespace

bool ParseRegFile(std::string_view text, Tree* tree) { return Parser(text, tree).Run(); }

std::string FormatRegFile(const Tree& tree) {
  std::string out(kHeader);
  out.append("\n\n");
  for (size_t i = 0; i < Tree::kRootCount; ++i) AppendKey(tree.Root(i), tree.Root(i).Name(), true, &out);
  return out;
}

}  // namespace pv::reg
