// Reading a registrar script: %NAME% replacement, tokens, and the tree of roots, keys and values.
#include <algorithm>
#include <optional>
#include <utility>

#include "platform/registry/registrar.h"

namespace pv::reg {
namespace {

constexpr std::string_view kForceRemove = "ForceRemove";
constexpr std::string_view kNoRemove = "NoRemove";
constexpr std::string_view kDelete = "Delete";
constexpr std::string_view kVal = "val";

struct RootAlias {
  std::string_view name;
  std::string_view root;
};
// Both spellings of a root lead to the same canonical name, which matters because Tree::FindRoot
// compares root names exactly.
constexpr RootAlias kRoots[] = {
    {"HKCR", kClassesRoot}, {"HKEY_CLASSES_ROOT", kClassesRoot},   {"HKCU", kCurrentUser},
    {"HKEY_CURRENT_USER", kCurrentUser}, {"HKLM", kLocalMachine}, {"HKEY_LOCAL_MACHINE", kLocalMachine},
};

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// The quoted flag keeps a text apart from syntax: a bare } closes a block, while '}' can name a
// key.
struct Token {
  std::string text;
  bool quoted = false;

  bool Is(std::string_view bare) const { return !quoted && text == bare; }
  bool IsKeyword(std::string_view keyword) const { return !quoted && SameName(text, keyword); }
};

// Splits the script into tokens: runs of characters between white space, or '...' texts in which ''
// is one quote. A quote also ends a bare run, so s'text' reads as s and 'text'.
class Tokenizer {
 public:
  explicit Tokenizer(std::string_view text) : text_(text) {}

  // The next token; nullopt at the end of the script. A text without its closing quote sets Failed().
  std::optional<Token> Next() {
    while (pos_ < text_.size() && IsSpace(text_[pos_])) ++pos_;
    if (pos_ >= text_.size()) return std::nullopt;
    Token token;
    if (text_[pos_] == '\'') {
      token.quoted = true;
      // Copies up to the closing quote. For 'it''s' the loop takes i and t, meets two quotes
      // together, adds one and skips the other, then takes s and stops at the last quote, giving
      // it's.
      for (++pos_;; ++pos_) {
        if (pos_ >= text_.size()) {
          // The end of the script gives nullopt too, so this flag is what lets Parser::Run tell a
          // broken text from a finished script.
          failed_ = true;
          return std::nullopt;
        }
        if (text_[pos_] == '\'') {
          if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '\'') {
            token.text.push_back('\'');
            ++pos_;
            continue;
          }
          ++pos_;
          return token;
        }
        token.text.push_back(text_[pos_]);
      }
    }
    // The run holds at least one character, since spaces were skipped and a quote was handled
    // above. Braces and '=' do not end it, so HKCR{ is a single token that names no root.
    const size_t start = pos_;
    while (pos_ < text_.size() && !IsSpace(text_[pos_]) && text_[pos_] != '\'') ++pos_;
    token.text.assign(text_.substr(start, pos_ - start));
    return token;
  }

  bool Failed() const { return failed_; }

 private:
  std::string_view text_;
  size_t pos_ = 0;
  bool failed_ = false;
};

// The tokenizer with one token of look-back: the token after a key that turned out to be no '=' or
// block belongs to whatever comes next.
class Tokens {
 public:
  explicit Tokens(std::string_view text) : tokenizer_(text) {}
  std::optional<Token> Next() {
    if (!hasPending_) return tokenizer_.Next();
    hasPending_ = false;
    return std::move(pending_);
  }
  // There is one slot, so a second Push before the next Next would overwrite the first token.
  // Entry pushes at most one, and Entries reads it straight away.
  void Push(Token token) {
    pending_ = std::move(token);
    hasPending_ = true;
  }
  bool Failed() const { return tokenizer_.Failed(); }

 private:
  Tokenizer tokenizer_;
  Token pending_;
  bool hasPending_ = false;
};

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decimal, or hexadecimal after 0x; 32 bits.
[[nodiscard]] bool ParseNumber(std::string_view text, DWORD* out) {
  unsigned base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return false;
  uint64_t v = 0;
  for (char c : text) {
    const int d = HexValue(c);
    if (d < 0 || unsigned(d) >= base) return false;
    v = v * base + unsigned(d);
    // Checking after each digit keeps v far below the 64-bit limit: 4294967295 passes, 4294967296
    // is refused.
    if (v > 0xFFFFFFFFu) return false;
  }
  *out = DWORD(v);
  return true;
}

// Pairs of hex digits, a byte each.
[[nodiscard]] bool ParseHexDigits(std::string_view text, std::vector<uint8_t>* out) {
  if (text.size() % 2 != 0 || text.size() / 2 > kMaxValueBytes) return false;
  for (size_t i = 0; i < text.size(); i += 2) {
    const int high = HexValue(text[i]);
    const int low = HexValue(text[i + 1]);
    if (high < 0 || low < 0) return false;
    out->push_back(uint8_t(high * 16 + low));
  }
  return true;
}

class Parser {
 public:
  explicit Parser(std::string_view text) : tokens_(text) {}

  // Each round reads a root name, its opening brace and the whole block; an empty script succeeds
  // with no roots. On failure the roots read so far stay in out, so the caller must drop them.
  [[nodiscard]] bool Run(RegistrarScript* out) {
    for (std::optional<Token> token = tokens_.Next(); token; token = tokens_.Next()) {
      RegistrarRoot root;
      root.root = std::string(RootOf(*token));
      if (root.root.empty() || !Expect("{") || !Entries(&root.entries, 1)) return false;
      out->push_back(std::move(root));
    }
    return !tokens_.Failed();
  }

 private:
  static std::string_view RootOf(const Token& token) {
    if (token.quoted) return {};
    for (const RootAlias& alias : kRoots) {
      if (SameName(token.text, alias.name)) return alias.root;
    }
    return {};
  }

  [[nodiscard]] bool Expect(std::string_view bare) {
    std::optional<Token> token = tokens_.Next();
    return token && token->Is(bare);
  }

  // The entries of a block up to and including its closing brace; `depth` counts the open blocks.
  [[nodiscard]] bool Entries(std::vector<RegistrarEntry>* entries, size_t depth) {
    // Entries and Entry call each other for nested blocks, so this limit also bounds the recursion
    // a script can cause.
    if (depth > kMaxScriptDepth) return false;
    for (;;) {
      std::optional<Token> token = tokens_.Next();
      if (!token) return false;  // the block never closes
      if (token->Is("}")) return true;
      if (token->Is("{") || token->Is("=")) return false;
      RegistrarEntry entry;
      if (!Entry(std::move(*token), &entry, depth)) return false;
      entries->push_back(std::move(entry));
    }
  }

  // Reads one entry whose first token is already taken. Bare keywords are tried before names, in
  // any ASCII case, so a key called Delete or val has to be quoted.
  [[nodiscard]] bool Entry(Token token, RegistrarEntry* entry, size_t depth) {
    if (token.IsKeyword(kDelete)) {
      entry->kind = RegistrarEntry::Kind::kDelete;
      // Only the name is consumed; a block after it would reach Entries as a bare { and fail the
      // script.
      return KeyName(entry);
    }
    if (token.IsKeyword(kVal)) {
      entry->kind = RegistrarEntry::Kind::kValue;
      std::optional<Token> name = tokens_.Next();
      // IsValidValueName lets an empty name through, so val '' sets the default value, whereas an
      // empty key name is refused.
      if (!name || !NameToken(*name) || !IsValidValueName(name->text)) return false;
      entry->name = std::move(name->text);
      return Expect("=") && ValueOf(entry);
    }
    if (token.IsKeyword(kForceRemove)) {
      entry->removal = RegistrarEntry::Removal::kForceRemove;
      if (!KeyName(entry)) return false;
    } else if (token.IsKeyword(kNoRemove)) {
      entry->removal = RegistrarEntry::Removal::kNoRemove;
      if (!KeyName(entry)) return false;
    } else {
      if (!NameToken(token) || !IsValidKeyName(token.text)) return false;
      entry->name = std::move(token.text);
    }
    // What follows the name: "= type value", a block, both, or neither (the next entry's first token).
    std::optional<Token> next = tokens_.Next();
    if (next && next->Is("=")) {
      if (!ValueOf(entry)) return false;
      next = tokens_.Next();
    }
    if (next && next->Is("{")) return Entries(&entry->children, depth + 1);
    // For the entries a b, reading a also fetches b; putting it back lets Entries start the next
    // entry with it. A closing brace goes back the same way.
    if (next) tokens_.Push(std::move(*next));
    return true;
  }

  // A token that can be a name: quoted, or bare and not a bracket or '='.
  static bool NameToken(const Token& token) { return token.quoted || !(token.Is("{") || token.Is("}") || token.Is("=")); }

  [[nodiscard]] bool KeyName(RegistrarEntry* entry) {
    std::optional<Token> name = tokens_.Next();
    if (!name || !NameToken(*name) || !IsValidKeyName(name->text)) return false;
    entry->name = std::move(name->text);
    return true;
  }

  // "s 'text'", "d 'number'" or "b 'hexdigits'" after the '='.
  [[nodiscard]] bool ValueOf(RegistrarEntry* entry) {
    std::optional<Token> type = tokens_.Next();
    std::optional<Token> value = tokens_.Next();
    // The type letter must be bare, but the value may be bare too: d 5 works like d '5'.
    if (!type || type->quoted || !value || !NameToken(*value)) return false;
    entry->hasValue = true;
    if (SameName(type->text, "s")) {
      // The comparison leaves room for the NUL that NormalizeData adds: 1048575 bytes of text
      // become 1048576, exactly kMaxValueBytes.
      if (value->text.size() >= kMaxValueBytes) return false;
      entry->type = REG_SZ;
      entry->data = NormalizeData(REG_SZ, reinterpret_cast<const uint8_t*>(value->text.data()), value->text.size());
      return true;
    }
    if (SameName(type->text, "d")) {
      DWORD number;
      if (!ParseNumber(value->text, &number)) return false;
      entry->type = REG_DWORD;
      // Lowest byte first: 258 is stored as 02 01 00 00.
      entry->data = {uint8_t(number), uint8_t(number >> 8), uint8_t(number >> 16), uint8_t(number >> 24)};
      return true;
    }
    if (SameName(type->text, "b")) {
      entry->type = REG_BINARY;
      return ParseHexDigits(value->text, &entry->data);
    }
    return false;
  }

  Tokens tokens_;
};

}  // namespace

// Goes through the script once, copying plain text and swapping each %name%. Inserted text is not
// scanned again, so a % inside a replacement stays as it is. With X given as 1, a%X%b%% becomes
// a1b%. An unknown name or a % without a partner fails, and out may then hold partial text.
bool ExpandReplacements(std::string_view script, const Replacements& replacements, std::string* out) {
  out->clear();
  for (size_t pos = 0; pos < script.size();) {
    const size_t mark = script.find('%', pos);
    out->append(script.substr(pos, mark == std::string_view::npos ? std::string_view::npos : mark - pos));
    if (mark == std::string_view::npos) break;
    const size_t close = script.find('%', mark + 1);
    if (close == std::string_view::npos) return false;
    const std::string_view name = script.substr(mark + 1, close - mark - 1);
    if (name.empty()) {
      out->push_back('%');
    } else {
      auto found = std::find_if(replacements.begin(), replacements.end(),
                                [&](const auto& replacement) { return SameName(replacement.first, name); });
      if (found == replacements.end()) return false;
      out->append(found->second);
    }
    // Checked in each round so that repeated replacements cannot pile up far past the limit. The
    // final return checks again because the break above skips this line.
    if (out->size() > kMaxScriptBytes) return false;
    pos = close + 1;
  }
  return out->size() <= kMaxScriptBytes;
}

// Parses into a local, so out receives the whole script or stays empty.
bool ParseRegistrarScript(std::string_view script, RegistrarScript* out) {
  out->clear();
  if (script.size() > kMaxScriptBytes) return false;
  RegistrarScript read;
  if (!Parser(script).Run(&read)) return false;
  *out = std::move(read);
  return true;
}

}  // namespace pv::reg
