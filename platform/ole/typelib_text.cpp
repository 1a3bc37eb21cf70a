// Reading the type library text.
#include <algorithm>

#include "platform/ole/guid_text.h"
#include "platform/ole/typelib.h"

namespace pv::ole {
namespace {

// Parses the line-based text that describes a type library. ParseTypeLibText cuts the text into
// trimmed lines, skips blank ones and those starting with '#', requires the format line first and
// then dispatches on each line's first word. TakeWord eats a line from the front, so a handler
// takes the words it expects and then checks that nothing remains. Unknown keywords, repeated
// single-use lines and malformed fields reject the whole text. Results collect in a local
// description that reaches the caller only on success.
constexpr std::string_view kFormatLine = "pictavo-typelib 1";
// The words that may follow an interface's name; a dual interface is an automation one as well.
constexpr std::string_view kOleAutomationWord = "oleautomation";
constexpr std::string_view kDualWord = "dual";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Dropping '\r' at the ends lets files with CRLF line endings parse like those with LF.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (IsBlank(s.front()) || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (IsBlank(s.back()) || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// The first word of *s, which is left at what follows it (trimmed).
std::string_view TakeWord(std::string_view* s) {
  // npos is the largest size_t, so min picks whichever separator comes first and stays npos when
  // there is neither; the whole rest is then the word.
  const size_t end = std::min(s->find(' '), s->find('\t'));
  const std::string_view word = s->substr(0, end);
  *s = end == std::string_view::npos ? std::string_view() : Trim(s->substr(end));
  return word;
}

// Rejects control characters and space. The unsigned cast matters where char is signed: bytes from
// 0x80 up, as in UTF-8 names, would otherwise be negative and fail the test.
bool IsName(std::string_view name) {
  return !name.empty() && name.size() <= kMaxTypeLibNameBytes &&
         std::none_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x21; });
}

// Decimal, or (when allowed) hexadecimal after 0x, up to `limit`.
[[nodiscard]] bool ParseNumber(std::string_view text, uint32_t limit, bool allowHex, uint32_t* out) {
  unsigned base = 10;
  if (allowHex && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return false;
  uint64_t v = 0;
  for (char c : text) {
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    if (d < 0) return false;
    // For "0x409" v goes 4, 64, 1033. Checking the limit after each digit keeps v within 32 bits,
    // so the next step cannot overflow 64 bits however long the text is.
    v = v * base + unsigned(d);
    if (v > limit) return false;
  }
  *out = uint32_t(v);
  return true;
}

// "major.minor", decimal.
[[nodiscard]] bool ParseVersion(std::string_view text, WORD* major, WORD* minor) {
  // Splits at the first dot, so "1.2.3" leaves "2.3" for the minor part and fails on its dot.
  const size_t dot = text.find('.');
  uint32_t a, b;
  if (dot == std::string_view::npos || !ParseNumber(text.substr(0, dot), 0xFFFF, false, &a) ||
      !ParseNumber(text.substr(dot + 1), 0xFFFF, false, &b)) {
    return false;
  }
  *major = WORD(a);
  *minor = WORD(b);
  return true;
}

}  // namespace

bool ParseTypeLibText(std::string_view text, TypeLibDescription* out) {
  if (text.size() > kMaxTypeLibTextBytes) return false;
  TypeLibDescription read;
  // Each flag makes its line single-use: a second "library" line matches no branch and ends in the
  // final else, which rejects the text.
  bool sawFormat = false, sawLibrary = false, sawHelp = false, sawLcid = false;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = Trim(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.empty() || line.front() == '#') continue;
    if (!sawFormat) {
      if (line != kFormatLine) return false;
      sawFormat = true;
      continue;
    }
    const std::string_view keyword = TakeWord(&line);
    if (keyword == "library" && !sawLibrary) {
      const std::string_view libid = TakeWord(&line);
      const std::string_view version = TakeWord(&line);
      const std::string_view name = TakeWord(&line);
      // A missing word arrives as an empty view, which IsName and ParseVersion refuse; a surplus
      // word leaves line non-empty.
      if (!ParseGuid(libid, &read.libid) || !ParseVersion(version, &read.major, &read.minor) || !IsName(name) ||
          !line.empty()) {
        return false;
      }
      read.name = name;
      sawLibrary = true;
    } else if (keyword == "helpstring" && !sawHelp) {
      if (line.size() > kMaxTypeLibTextBytes) return false;
      // Takes the rest of the line, inner blanks included, and copies it, because line is only a
      // view into the text.
      read.helpString = line;
      sawHelp = true;
    } else if (keyword == "lcid" && !sawLcid) {
      uint32_t lcid;
      if (!ParseNumber(TakeWord(&line), 0xFFFFFFFFu, true, &lcid) || !line.empty()) return false;
      read.lcid = lcid;
      sawLcid = true;
    } else if (keyword == "interface" && read.interfaces.size() < kMaxTypeLibInterfaces) {
      TypeLibInterface entry;
      const std::string_view iid = TakeWord(&line);
      const std::string_view name = TakeWord(&line);
      const std::string_view attribute = TakeWord(&line);
      if (!ParseGuid(iid, &entry.iid) || !IsName(name) || !line.empty()) return false;
      // The third word is optional, but an unknown one is an error and not a plain interface.
      if (!attribute.empty() && attribute != kOleAutomationWord && attribute != kDualWord) return false;
      entry.name = name;
      entry.automation = !attribute.empty();
      read.interfaces.push_back(std::move(entry));
    } else {
      return false;
    }
  }
  // The library line is the one required entry after the format line; its place among the others
  // is free. An empty text fails here as well.
  if (!sawLibrary) return false;
  *out = std::move(read);
  return true;
}

}  // namespace pv::ole
