// A small JSON reader for the test vectors' case.json files.
#pragma once
#include <cstdlib>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace minijson {

// One parsed JSON node. Only the members that match kind carry data; the others keep their
// defaults.
struct Value {
  enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
  bool boolean = false;
  double number = 0;
  std::string text;
  std::vector<Value> items;
  std::map<std::string, Value> fields;

  bool isNull() const { return kind == Null; }
  // A missing key, and any lookup on a non-object, returns one shared Null value, so chained
  // lookups such as v["a"]["b"] never throw.
  const Value& operator[](const std::string& key) const {
    static const Value none;
    auto it = fields.find(key);
    return it == fields.end() ? none : it->second;
  }
};

class Parser {
 public:
  // Stores a reference to s, so the text must outlive the parser. The free parse() below only uses
  // a temporary parser within one expression, which keeps this rule.
  explicit Parser(const std::string& s) : s(s) {}
  // Accepts exactly one value followed only by whitespace; anything else throws runtime_error.
  Value parse() {
    Value v = value();
    skip();
    if (pos != s.size()) fail("trailing bytes");
    return v;
  }

 private:
  [[noreturn]] void fail(const char* what) { throw std::runtime_error(std::string("json: ") + what); }
  void skip() {
    while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\n' || s[pos] == '\r' || s[pos] == '\t')) pos++;
  }
  // take skips whitespace first, so callers never skip before testing for punctuation.
  bool take(char c) {
    skip();
    if (pos < s.size() && s[pos] == c) {
      pos++;
      return true;
    }
    return false;
  }
  void expect(char c) {
    if (!take(c)) fail("unexpected character");
  }
  // Encodes a code point as UTF-8 in 1 to 4 bytes; for example 0xE9 gives C3 A9.
  static void appendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
      out += (char)cp;
    } else if (cp < 0x800) {
      out += (char)(0xC0 | cp >> 6);
      out += (char)(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += (char)(0xE0 | cp >> 12);
      out += (char)(0x80 | ((cp >> 6) & 0x3F));
      out += (char)(0x80 | (cp & 0x3F));
    } else {
      out += (char)(0xF0 | cp >> 18);
      out += (char)(0x80 | ((cp >> 12) & 0x3F));
      out += (char)(0x80 | ((cp >> 6) & 0x3F));
      out += (char)(0x80 | (cp & 0x3F));
    }
  }
  uint32_t hex4() {
    if (pos + 4 > s.size()) fail("short escape");
    uint32_t v = (uint32_t)std::stoul(s.substr(pos, 4), nullptr, 16);
    pos += 4;
    return v;
  }
  std::string string() {
    expect('"');
    std::string out;
    while (pos < s.size() && s[pos] != '"') {
      char c = s[pos++];
      if (c != '\\') {
        out += c;
        continue;
      }
      // at() throws out_of_range when the input ends right after a backslash.
      char e = s.at(pos++);
      switch (e) {
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'u': {
          uint32_t cp = hex4();
          if (cp >= 0xD800 && cp < 0xDC00 && s.compare(pos, 2, "\\u") == 0) {
            pos += 2;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (hex4() - 0xDC00);
          }
          appendUtf8(out, cp);
          break;
        }
        default: out += e; break;
      }
    }
    expect('"');
    return out;
  }
  Value value() {
    skip();
    Value v;
    if (pos >= s.size()) fail("unexpected end");
    char c = s[pos];
    if (c == '{') {
      pos++;
      v.kind = Value::Object;
      if (take('}')) return v;
      do {
        skip();
        std::string key = string();
        expect(':');
        // A repeated key overwrites the earlier value, so the last one wins.
        v.fields[key] = value();
      } while (take(','));
      expect('}');
    } else if (c == '[') {
      pos++;
      v.kind = Value::Array;
      if (take(']')) return v;
      do v.items.push_back(value());
      while (take(','));
      expect(']');
    } else if (c == '"') {
      v.kind = Value::String;
      v.text = string();
    } else if (s.compare(pos, 4, "null") == 0) {
      pos += 4;
    } else if (s.compare(pos, 4, "true") == 0) {
      pos += 4;
      v.kind = Value::Bool;
      v.boolean = true;
    } else if (s.compare(pos, 5, "false") == 0) {
      pos += 5;
      v.kind = Value::Bool;
    } else {
      // Any other value is read as a number by strtod from the current position. If strtod
      // consumes nothing, the value is refused.
      char* end = nullptr;
      v.number = std::strtod(s.c_str() + pos, &end);
      if (end == s.c_str() + pos) fail("bad value");
      pos = end - s.c_str();
      v.kind = Value::Number;
    }
    return v;
  }

  const std::string& s;
  size_t pos = 0;
};

inline Value parse(const std::string& text) { return Parser(text).parse(); }

}  // namespace minijson
