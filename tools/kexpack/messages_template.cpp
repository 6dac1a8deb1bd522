/*
 * Builds the translator's message template for the installer module and checks translated message
 * blocks before they are appended to it. A small tokenizer reads the resource script embedded at
 * build time, and parseDialogTexts finds each DIALOG or DIALOGEX and collects its caption and
 * control texts. messageTemplate writes those, with the string-table texts, as key="text" lines in
 * the chosen code page. Each key is a CRC-32 of an entry kind, a context and the converted text,
 * and TemplateWriter writes each key once. readMessageBlockFile and appendMessageBlock hold a
 * block to the module's read limits.
 */
#include "messages_template.h"

#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>

#include "cli_options.h"
#include "crypt/crc32.h"
#include "kexsfx_rc.h"  // kexsfxResourceScript: src/resources/kexsfx.rc, embedded at build time
#include "platform/system.h"

namespace {

// The module's string table takes these ids; the host core carries the same texts.
enum { FIRST_STRING_ID = 100, LAST_STRING_ID = 155 };

// --- resource script tokens: words, numbers, strings and single punctuation characters ---

struct Token {
  // END marks the end of the input; the END keyword comes back as a WORD.
  enum Kind { WORD, STRING, PUNCT, END } kind;
  std::string text;  // a string's value with its escapes resolved
};

class ScriptTokens {
 public:
  explicit ScriptTokens(std::string_view s) : s_(s) {}

  // Numbers come back as WORD tokens, since digits are word characters; any other single character
  // is a PUNCT.
  Token next() {
    skipSpaceAndComments();
    if (pos_ >= s_.size()) return {Token::END, {}};
    char c = s_[pos_];
    if (c == '"') return {Token::STRING, readString()};
    if (isWordChar(c)) {
      size_t start = pos_;
      while (pos_ < s_.size() && isWordChar(s_[pos_])) pos_++;
      return {Token::WORD, std::string(s_.substr(start, pos_ - start))};
    }
    pos_++;
    return {Token::PUNCT, std::string(1, c)};
  }

 private:
  // Bytes from 0x80 up count as word characters, so non-ASCII text outside quotes stays inside one
  // word.
  static bool isWordChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           c == '_' || c == '-' || c == '.' || (unsigned char)c >= 0x80;
  }

  // Preprocessor lines (with their continuations) and C/C++ comments carry no texts.
  void skipSpaceAndComments() {
    // A backslash on a preprocessor line skips the character after it, so an escaped line end
    // carries the line on. An unclosed block comment runs to the end of the input.
    while (pos_ < s_.size()) {
      char c = s_[pos_];
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        pos_++;
      } else if (c == '#' && atLineStart()) {
        while (pos_ < s_.size() && s_[pos_] != '\n') pos_ += s_[pos_] == '\\' ? 2 : 1;
      } else if (s_.substr(pos_, 2) == "//") {
        while (pos_ < s_.size() && s_[pos_] != '\n') pos_++;
      } else if (s_.substr(pos_, 2) == "/*") {
        size_t end = s_.find("*/", pos_ + 2);
        pos_ = end == std::string_view::npos ? s_.size() : end + 2;
      } else {
        break;
      }
    }
  }

  // True when only spaces and tabs stand between pos_ and the start of its line or of the input.
  bool atLineStart() const {
    for (size_t i = pos_; i > 0; i--) {
      char c = s_[i - 1];
      if (c == '\n') return true;
      if (c != ' ' && c != '\t') return false;
    }
    return true;
  }

  // "" stands for one quote; backslash escapes as the resource compiler reads them.
  std::string readString() {
    std::string out;
    // Steps past the opening quote. A closing quote followed by another quote yields one literal
    // quote.
    pos_++;
    while (pos_ < s_.size()) {
      char c = s_[pos_++];
      if (c == '"') {
        if (pos_ < s_.size() && s_[pos_] == '"') {
          out += '"';
          pos_++;
          continue;
        }
        return out;
      }
      if (c == '\\' && pos_ < s_.size()) {
        char e = s_[pos_++];
        switch (e) {
          case 'n': out += '\n'; break;
          case 'r': out += '\r'; break;
          case 't': out += '\t'; break;
          case '\\': out += '\\'; break;
          case '"': out += '"'; break;
          case 'x': out += (char)hexValue(); break;
          // An unknown escape is kept as written, backslash included.
          default: out += '\\'; out += e; break;
        }
        continue;
      }
      out += c;
    }
    // Reached only when the input ends before the closing quote.
    throw std::runtime_error("resource script: unterminated string");
  }

  // Up to two hexadecimal digits after \x.
  int hexValue() {
    int value = 0;
    for (int digits = 0; digits < 2 && pos_ < s_.size(); digits++, pos_++) {
      char c = s_[pos_];
      // A character that is not a hex digit ends the escape and stays unread.
      int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (v < 0) break;
      value = value * 16 + v;
    }
    return value;
  }

  std::string_view s_;
  size_t pos_ = 0;
};

// ASCII letters compare without regard to case; other bytes must match exactly.
bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x -= 32;
    if (y >= 'a' && y <= 'z') y -= 32;
    if (x != y) return false;
  }
  return true;
}

// Blocks open with BEGIN or a brace and close with END or a brace, in any letter case.
bool isBlockStart(const Token& t) {
  return (t.kind == Token::WORD && equalsNoCase(t.text, "BEGIN")) ||
         (t.kind == Token::PUNCT && t.text == "{");
}
bool isBlockEnd(const Token& t) {
  return (t.kind == Token::WORD && equalsNoCase(t.text, "END")) ||
         (t.kind == Token::PUNCT && t.text == "}");
}

// Control statements whose first argument is the control's text. ICON names an image,
// EDITTEXT, COMBOBOX, LISTBOX and SCROLLBAR start with the id.
bool controlHasText(std::string_view keyword) {
  // Matched case-insensitively, and readDialog checks only a statement's first word against them.
  static const char* const withText[] = {
      "LTEXT", "RTEXT", "CTEXT", "PUSHBUTTON", "DEFPUSHBUTTON", "PUSHBOX", "GROUPBOX",
      "CHECKBOX", "AUTOCHECKBOX", "RADIOBUTTON", "AUTORADIOBUTTON", "STATE3", "AUTO3STATE",
      "CONTROL"};
  for (const char* k : withText)
    if (equalsNoCase(keyword, k)) return true;
  return false;
}

// Reads one dialog from after its DIALOG/DIALOGEX keyword to its closing END.
DialogTexts readDialog(ScriptTokens& tokens, std::string name) {
  DialogTexts dialog{std::move(name), {}, {}};
  Token t = tokens.next();
  // The header runs up to the body; only a CAPTION followed by a string sets the caption.
  for (; t.kind != Token::END && !isBlockStart(t); t = tokens.next()) {
    if (t.kind == Token::WORD && equalsNoCase(t.text, "CAPTION")) {
      t = tokens.next();
      if (t.kind == Token::STRING) dialog.caption = t.text;
    }
  }
  // END here is the end of the input.
  if (t.kind == Token::END) throw std::runtime_error("resource script: dialog " + dialog.name + " has no body");
  // A statement begins with its keyword: a word that does not continue an argument list
  // or an expression (after a comma, an operator or NOT).
  bool statementStart = true;
  for (t = tokens.next(); !isBlockEnd(t); t = tokens.next()) {
    if (t.kind == Token::END) throw std::runtime_error("resource script: dialog " + dialog.name + " is not closed");
    // After a text-bearing keyword the next token is its text; an empty string is not recorded.
    if (t.kind == Token::WORD && statementStart && controlHasText(t.text)) {
      Token text = tokens.next();
      if (text.kind == Token::STRING && !text.text.empty()) dialog.controls.push_back(text.text);
      // The token after the text is judged by the same rule as below, so punctuation there keeps
      // the next word from starting a statement.
      statementStart = text.kind != Token::PUNCT;
      continue;
    }
    // After a word other than NOT, a string or a closing parenthesis, the next word may start a
    // statement; after other punctuation it continues an expression. In LTEXT "Name", 101, 7, 7,
    // 50, 8 the final 8 lets a following PUSHBUTTON count, while WS_CHILD | CONTROL does not.
    statementStart = (t.kind == Token::WORD && !equalsNoCase(t.text, "NOT")) ||
                     t.kind == Token::STRING || t.text == ")";
  }
  return dialog;
}

// Escapes backslash, quote and the three control characters named in the template's header
// comments; other bytes pass through.
std::string escapeForBlock(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out += c; break;
    }
  }
  return out;
}

class TemplateWriter {
 public:
  explicit TemplateWriter(int codePage) : codePage_(codePage) {}

  // Comment lines are converted to the code page and prefixed with "; ".
  void comment(std::string_view utf8) { out_ += "; " + toCodePage(utf8, codePage_) + "\n"; }
  void blank() { out_ += "\n"; }

  // The default text on a line of its own, then its translation line (once per key).
  void entry(char kind, std::string_view context, std::string_view utf8Text) {
    // The key is computed from the converted text, so keys depend on the code page.
    std::string text = toCodePage(utf8Text, codePage_);
    std::string key = messageKey(kind, context, text);
    // A second entry with the same kind, context and text adds nothing.
    if (!keys_.insert(key).second) return;
    std::string escaped = escapeForBlock(text);
    out_ += "; " + escaped + "\n" + key + "=\"" + escaped + "\"\n";
  }

  // An entry the translator enables by removing the leading ';'.
  void disabledEntry(std::string_view context, std::string_view text, std::string_view value) {
    // Neither the value nor the text is converted or escaped, and these keys are not recorded in
    // keys_.
    out_ += ";" + messageKey('$', context, text) + "=\"" + std::string(value) + "\"\n";
  }

  std::string take() { return std::move(out_); }

 private:
  int codePage_;
  std::string out_;
  std::set<std::string> keys_;
};

}  // namespace

std::vector<DialogTexts> parseDialogTexts(std::string_view resourceScript) {
  std::vector<DialogTexts> dialogs;
  ScriptTokens tokens(resourceScript);
  Token previous{Token::END, {}};
  // The token just before DIALOG or DIALOGEX, a word or a string, names the dialog; a DIALOG after
  // punctuation is not read as one.
  for (Token t = tokens.next(); t.kind != Token::END; t = tokens.next()) {
    bool isDialog = t.kind == Token::WORD &&
                    (equalsNoCase(t.text, "DIALOG") || equalsNoCase(t.text, "DIALOGEX"));
    if (isDialog && (previous.kind == Token::WORD || previous.kind == Token::STRING)) {
      dialogs.push_back(readDialog(tokens, previous.text));
      // previous is cleared so the consumed name cannot serve a DIALOG that follows right away.
      previous = {Token::END, {}};
      continue;
    }
    previous = t;
  }
  return dialogs;
}

const std::vector<DialogTexts>& moduleDialogs() {
  // Parsed once, on first use; the whole embedded array is handed over as the script.
  static const std::vector<DialogTexts> dialogs = parseDialogTexts(
      std::string_view(reinterpret_cast<const char*>(kexsfxResourceScript), sizeof kexsfxResourceScript));
  return dialogs;
}

std::string toCodePage(std::string_view utf8, int codePage) {
  // Code page 65001 is UTF-8, so the text comes back unchanged.
  if (codePage == 65001) return std::string(utf8);
  // Windows code pages go to iconv as CP followed by the number, for example CP936.
  std::string target = "CP" + std::to_string(codePage);
  iconv_t cd = iconv_open(target.c_str(), "UTF-8");
  if (cd == (iconv_t)-1) throw std::runtime_error("unknown code page " + std::to_string(codePage));
  std::string out;
  char buffer[16];
  size_t pos = 0;
  while (pos < utf8.size()) {
    // One character at a time, so that a character the page lacks becomes '?'.
    size_t length = 1;
    // The lead byte gives the sequence length. Any byte under 0xC0 is taken alone, and a sequence
    // cut off by the end is shortened to what is left.
    unsigned char lead = utf8[pos];
    if (lead >= 0xF0) length = 4;
    else if (lead >= 0xE0) length = 3;
    else if (lead >= 0xC0) length = 2;
    length = std::min(length, utf8.size() - pos);
    char* in = const_cast<char*>(utf8.data() + pos);
    size_t inLeft = length;
    char* outPtr = buffer;
    size_t outLeft = sizeof buffer;
    if (iconv(cd, &in, &inLeft, &outPtr, &outLeft) == (size_t)-1) {
      out += '?';
      // Resets the converter's state after a failed character, before the next one.
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    } else {
      out.append(buffer, outPtr);
    }
    pos += length;
  }
  iconv_close(cd);
  return out;
}

std::string messageKey(char kind, std::string_view context, std::string_view text) {
  // CRC-32 with initial and final inversion over the kind byte, the context and the text, printed
  // as eight lowercase hex digits.
  uint32 crc = crc32Update(0xFFFFFFFF, &kind, 1);
  crc = crc32Update(crc, context.data(), context.size());
  crc = crc32Update(crc, text.data(), text.size());
  char key[9];
  std::snprintf(key, sizeof key, "%08x", ~crc);
  return key;
}

std::string messageTemplate(int codePage) {
  TemplateWriter w(codePage);
  // The marker line is written as is, without code-page conversion.
  std::string header(messageBlockMarker);
  std::string out = header + "\n";
  w.comment("kexsfx message block for ANSI code page " + std::to_string(codePage) + ".");
  w.comment("Translate the text between the double quotes of each line key=\"text\"; keep the key.");
  w.comment("Escapes: \\n line break, \\\" double quote, \\\\ backslash. Lines like this one are ignored.");
  w.comment("Lines starting with ';' followed by a key are optional entries: remove the ';' to use them.");
  w.blank();
  w.comment("Layout: change LTR to RTL for right-to-left dialogs.");
  w.disabledEntry("LTR", "LTR", "LTR");
  w.blank();
  w.comment("String table");
  // String ids 100 to 155 inclusive; an id without a string is left out, and each text is read
  // into at most 256 bytes.
  for (int id = FIRST_STRING_ID; id <= LAST_STRING_ID; id++) {
    char text[256];
    if (loadResourceString(id, text, sizeof text)) w.entry('s', "", text);
  }
  for (const DialogTexts& d : moduleDialogs()) {
    w.blank();
    w.comment("Dialog " + d.name + "; its size in percent, width*height:");
    // The scale entry's key uses an empty text, which no recorded dialog text has, since empty
    // captions and control texts are skipped.
    w.disabledEntry(d.name, "", "100*100");
    if (!d.caption.empty()) w.entry('$', d.name, d.caption);  // "" is the scale entry's key
    for (const std::string& text : d.controls) w.entry('$', d.name, text);
  }
  return out + w.take();
}

std::string readMessageBlockFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open message file " + path);
  std::string block((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A block shorter than the marker also fails this comparison.
  if (block.compare(0, messageBlockMarker.size(), messageBlockMarker) != 0)
    throw std::runtime_error(path + ": a message block begins with the line " + std::string(messageBlockMarker));
  // The module reads at most 64 KiB from the marker on and stops at a NUL byte.
  if (block.size() > 65536) throw std::runtime_error(path + ": a message block holds at most 65536 bytes");
  if (block.find('\0') != std::string::npos)
    throw std::runtime_error(path + ": a message block holds no NUL bytes");
  return block;
}

void appendMessageBlock(std::vector<uint8_t>& module, const std::string& block) {
  // The module looks for the block in 64 overlapping reads of 8 KiB from its file's start.
  constexpr size_t lastFoundOffset = 64 * (8192 - 16);
  if (module.size() > lastFoundOffset)
    throw std::runtime_error("the module is too large for a message block behind it (" +
                             std::to_string(module.size()) + " bytes, at most " +
                             std::to_string(lastFoundOffset) + ")");
  module.insert(module.end(), block.begin(), block.end());
}

int runMessagesCommand(const ParsedArgs& parsed) {
  // The command takes no operands and needs --template; the code page defaults to 936.
  if (!parsed.operands.empty()) throw UsageError("unexpected argument '" + parsed.operands[0] + "'");
  if (!parsed.has("template")) throw UsageError("nothing to do (the command needs --template)");
  int codePage = 936;
  if (parsed.has("codepage")) {
    const std::string value = parsed.value("codepage");
    size_t used = 0;
    try {
      // stoi must consume the whole value and give a positive number; its exceptions become the
      // same usage error.
      codePage = std::stoi(value, &used);
    } catch (const std::exception&) {
      used = 0;
    }
    if (used == 0 || used != value.size() || codePage <= 0) throw UsageError("bad code page '" + value + "'");
  }
  std::string text = messageTemplate(codePage);
  if (!parsed.has("output")) {
    // Without --output the template goes to standard output, and a failed flush is an error.
    std::fwrite(text.data(), 1, text.size(), stdout);
    if (std::fflush(stdout) != 0) throw std::runtime_error("cannot write the standard output");
    return 0;
  }
  std::ofstream out(parsed.value("output"), std::ios::binary);
  out << text;
  // The flush result reports a failed open or write of the output file.
  if (!out.flush()) throw std::runtime_error("cannot write " + parsed.value("output"));
  return 0;
}
