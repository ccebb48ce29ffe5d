#include "platform/json_fast_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/json.h"

namespace tarvo {
namespace {

constexpr size_t kLimit = 128;

// The value with each number's type and a double's exact bits, which == on Json hides (1 == 1.0, 0.0 == -0.0).
std::string typed(const Json& v) {
  switch (v.type()) {
    case Json::value_t::number_integer:
      return "i" + std::to_string(v.get<int64_t>());
    case Json::value_t::number_unsigned:
      return "u" + std::to_string(v.get<uint64_t>());
    case Json::value_t::number_float: {
      const double d = v.get<double>();
      uint64_t bits;
      std::memcpy(&bits, &d, sizeof bits);
      return "f" + std::to_string(bits);
    }
    case Json::value_t::string: {
      const auto& s = v.get_ref<const std::string&>();
      return "s" + std::to_string(s.size()) + ":" + s;
    }
    case Json::value_t::array: {
      std::string out = "[";
      for (const auto& e : v) out += typed(e) + ",";
      return out + "]";
    }
    case Json::value_t::object: {
      std::string out = "{";
      for (const auto& [key, value] : v.items()) out += std::to_string(key.size()) + ":" + key + "=" + typed(value) + ",";
      return out + "}";
    }
    default:
      return v.dump();
  }
}

std::string outcome(const Result<Json>& r) { return r ? "value " + typed(*r) : "error " + r.error(); }

std::string show(const std::string& text) {
  std::string out;
  for (unsigned char c : text.substr(0, 80)) {
    if (c < 0x20 || c >= 0x7f) {
      out += "\\x" + std::string(1, "0123456789abcdef"[c >> 4]) + "0123456789abcdef"[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// parse_json answers what nlohmann's reader answers, and where the fast
// reader takes a text on its own it reads the same value.
void expect_same_as_nlohmann(const std::string& text, size_t limit = kLimit) {
  const auto full = parse_json_nlohmann_only(text, limit);
  const auto fast = parse_json_fast_only(text, limit);
  EXPECT_EQ(outcome(parse_json(text, limit)), outcome(full)) << show(text);
  if (fast) {
    ASSERT_TRUE(full) << "the fast reader took what nlohmann refuses: " << show(text) << ": " << full.error();
    EXPECT_EQ(typed(*fast), typed(*full)) << show(text);
  }
}

std::string nested(size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

TEST(JsonFastReader, ReadsWhatNlohmannReadsAndGivesUpOnAllElse) {
  using namespace std::string_literals;
  const struct {
    std::string text;
    bool fast;  // the fast reader takes it on its own
    size_t limit = kLimit;
  } cases[] = {
      // Literals, blanks, containers, keys sorted and the later duplicate kept.
      {"true", true}, {"false", true}, {"null", true}, {" \t\r\n[ 1 ,\n2 ]\r\n", true},
      {"{}", true}, {"[]", true}, {"[{},[],[[]]]", true},
      {R"({"b":1,"a":{"y":[1,{"k":null}],"x":true},"b":2})", true},
      {R"({"\u0061":1,"a":2,"\\":3})", true},
      // Numbers: integer types as nlohmann picks them, a double past their range.
      {"0", true}, {"-0", true}, {"7", true}, {"-7", true},
      {"18446744073709551615", true}, {"18446744073709551616", true},
      {"-9223372036854775808", true}, {"-9223372036854775809", true},
      {"123456789012345678901234567890", true},
      {"1.5", true}, {"-0.0", true}, {"0.1", true}, {"1e5", true}, {"1E+5", true}, {"2e-5", true}, {"0e0", true},
      {"1.7976931348623157e308", true}, {"2.2250738585072011e-308", true}, {"4.9e-324", true}, {"1e-310", true},
      {"[1,-2,3.25,-4e2,0.000001]", true},
      // Strings: every escape, surrogate pairs, hex either case, UTF-8 at its edges.
      {R"("")", true}, {R"("plain text over several words")", true},
      {R"("\"\\\/\b\f\n\r\t")", true},
      {R"("\u0041\u00e9\u20AC\uD83D\uDE00\udbff\udfff\u0000x")", true},
      {"\"\xC2\x80 \xDF\xBF \xE0\xA0\x80 \xED\x9F\xBF \xEE\x80\x80 \xEF\xBF\xBF \xF0\x90\x80\x80 \xF4\x8F\xBF\xBF\x7F\"", true},
      {"\"ñ€😀 after\\nan escape ñ\"", true},
      {nested(128), true},
      {nested(1000), true, 1000},
      // nlohmann takes these, the fast reader leaves them to it.
      {"\xEF\xBB\xBF{}", false}, {"[1]\0 junk"s, false}, {"1e-400", false}, {"[-2e-324]", false},
      // Syntax errors.
      {"", false}, {" \n ", false}, {"\0"s, false}, {"\xEF\xBB", false}, {"\xEF\xBB\xBE{}", false},
      {"[1,]", false}, {R"({"a":1,})", false}, {"[1 2]", false}, {R"({"a" 1})", false}, {R"({"a":})", false},
      {"{1:2}", false}, {"{'a':1}", false}, {"[1]]", false}, {"{}{}", false}, {"[1] x", false}, {"[", false},
      {"{", false}, {R"({"a")", false}, {"[1,", false}, {"TRUE", false}, {"tru", false}, {"truex", false},
      {"nul", false}, {"NaN", false}, {"[1,\f2]", false}, {"\v[]", false}, {"\xC2\xA0[]", false},
      // Number grammar.
      {"01", false}, {"-01", false}, {"-", false}, {"-a", false}, {"+1", false}, {"1.", false}, {".5", false},
      {"1.e5", false}, {"1e", false}, {"1e+", false}, {"1E-a", false}, {"0x10", false}, {"1.5.3", false},
      {"[1e400]", false}, {"-1e400", false}, {"1" + std::string(400, '0'), false},
      // String errors.
      {R"("abc)", false}, {"\"abc\\", false}, {R"("\x")", false}, {R"("\u12")", false}, {R"("\u12G4")", false},
      {R"("\uD800")", false}, {R"("\uD800\u0041")", false}, {R"("\uD800\n")", false}, {R"("\uDC00")", false},
      {R"("\uD800\uD800")", false}, {R"("\uD800\uDC0")", false},
      {"\"a\x01\"", false}, {"\"\x1f\"", false}, {"\"a\0b\""s, false}, {"\"tab\there\"", false},
      {"\"\x80\"", false}, {"\"\xC0\xAF\"", false}, {"\"\xC1\xBF\"", false}, {"\"\xE0\x80\xAF\"", false},
      {"\"\xE0\x9F\xBF\"", false}, {"\"\xED\xA0\x80\"", false}, {"\"\xF0\x8F\xBF\xBF\"", false},
      {"\"\xF4\x90\x80\x80\"", false}, {"\"\xF5\x80\x80\x80\"", false}, {"\"\xFF\"", false},
      {"\"\xC3\"", false}, {"\"\xE2\x82\"", false}, {"\"\xF0\x9F\x98\"", false}, {"\"\xE2\x82", false},
      {"\"\xC3x\"", false}, {"\"\xE2\x82x\"", false},
      // Keys must be strings; nesting past the limit; a fault before the limit.
      {R"({"a":1,2:3})", false}, {nested(129), false}, {std::string(200000, '['), false},
      {nested(1001), false, 1000}, {"x" + std::string(300, '['), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(show(c.text));
    expect_same_as_nlohmann(c.text, c.limit);
    EXPECT_EQ(parse_json_fast_only(c.text, c.limit).has_value(), c.fast);
  }
}

TEST(JsonFastReader, ReadsNothingPastTheEndOfItsText) {
  // Each text is read cut short at every length, as a view into the whole:
  // the bytes after the cut are there, and reading them would change the answer.
  const std::string texts[] = {
      R"({"a":[1,-2.5e+3,true,false,null],"b":"x\u00e9\uD83D\uDE00\n"})",
      "[\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF\"]",
      "123456789012345678901234567890",
      "-0.125e-7 ",
  };
  for (const auto& text : texts) {
    for (size_t length = 0; length <= text.size(); ++length) {
      const std::string_view cut(text.data(), length);
      SCOPED_TRACE(show(std::string(cut)));
      const auto fast = parse_json_fast_only(cut, kLimit);
      const auto full = parse_json_nlohmann_only(std::string(cut), kLimit);
      EXPECT_EQ(fast ? "value " + typed(*fast) : "gave up", full ? "value " + typed(*full) : "gave up");
    }
  }
}

// Random documents built from the pieces readers get wrong, each then broken a few ways.
class DocumentMaker {
 public:
  explicit DocumentMaker(uint32_t seed) : random_(seed) {}

  std::string document() {
    std::string out;
    value(out, 0);
    return out;
  }

  // One byte changed, inserted or removed, or two bytes swapped.
  std::string mutated(std::string text) {
    static const std::string bytes = "\"\\{}[],:0123456789-+.eEu tfn\n\f\x01\x7f\x80\xBF\xC3\xED\xF4\xFF";
    const size_t at = text.empty() ? 0 : pick(text.size());
    switch (pick(4)) {
      case 0:
        if (!text.empty()) text[at] = bytes[pick(bytes.size())];
        break;
      case 1:
        text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), bytes[pick(bytes.size())]);
        break;
      case 2:
        if (!text.empty()) text.erase(at, 1);
        break;
      default:
        if (text.size() > 1) std::swap(text[at], text[pick(text.size())]);
    }
    return text;
  }

 private:
  size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random_); }

  void blanks(std::string& out) {
    static const char* const kinds[] = {"", "", "", " ", "\n  ", "\t", "\r\n"};
    out += kinds[pick(std::size(kinds))];
  }

  void value(std::string& out, int depth) {
    blanks(out);
    switch (pick(depth > 4 ? 4 : 6)) {
      case 0: out += std::vector<const char*>{"true", "false", "null"}[pick(3)]; break;
      case 1: number(out); break;
      case 2:
      case 3: string(out); break;
      case 4: {
        out += '[';
        const size_t n = pick(5);
        for (size_t i = 0; i < n; ++i) {
          if (i) out += ',';
          value(out, depth + 1);
        }
        blanks(out);
        out += ']';
        break;
      }
      default: {
        out += '{';
        const size_t n = pick(5);
        for (size_t i = 0; i < n; ++i) {
          if (i) out += ',';
          blanks(out);
          // Few distinct keys, so duplicates and unsorted members are common.
          if (pick(2)) {
            out += std::vector<const char*>{R"("a")", R"("b")", R"("\u0061")", R"("é")", R"("")"}[pick(5)];
          } else {
            string(out);
          }
          blanks(out);
          out += ':';
          value(out, depth + 1);
        }
        blanks(out);
        out += '}';
      }
    }
    blanks(out);
  }

  void number(std::string& out) {
    static const char* const whole[] = {"0",
                                        "-0",
                                        "7",
                                        "-12",
                                        "9223372036854775807",
                                        "9223372036854775808",
                                        "-9223372036854775808",
                                        "-9223372036854775809",
                                        "18446744073709551615",
                                        "18446744073709551616",
                                        "99999999999999999999999"};
    static const char* const fraction[] = {"", "", ".5", ".0", ".000123", ".99999999999999999999"};
    static const char* const exponent[] = {"", "", "e0", "E+2", "e-7", "E22", "e200", "e-300"};
    out += whole[pick(std::size(whole))];
    out += fraction[pick(std::size(fraction))];
    out += exponent[pick(std::size(exponent))];
  }

  void string(std::string& out) {
    static const char* const pieces[] = {"a",        "plain words ", "0123456789abcdef", "\\\"", "\\\\",   "\\/",
                                         "\\b\\f",   "\\n\\r\\t",    "\\u00e9",          "\\u20AC", "\\uD83D\\uDE00",
                                         "\\u0000",  "ñ",            "€",                "😀",      "\x7f",   "\xF4\x8F\xBF\xBF"};
    out += '"';
    const size_t n = pick(8);
    for (size_t i = 0; i < n; ++i) out += pieces[pick(std::size(pieces))];
    out += '"';
  }

  std::mt19937 random_;
};

TEST(JsonFastReader, RandomDocumentsAndTheirMutationsReadAsNlohmannReadsThem) {
  DocumentMaker maker(20261218);
  size_t taken = 0, refused = 0;
  for (int i = 0; i < 3000; ++i) {
    const std::string text = maker.document();
    // No generated number is out of a double's range, so the fast reader must take every document.
    const auto fast = parse_json_fast_only(text, kLimit);
    EXPECT_TRUE(fast.has_value()) << show(text);
    expect_same_as_nlohmann(text);
    std::string broken = text;
    for (int k = 0; k < 3; ++k) {
      broken = maker.mutated(broken);
      expect_same_as_nlohmann(broken);
      (parse_json_nlohmann_only(broken, kLimit) ? taken : refused) += 1;
    }
    if (HasFailure()) break;
  }
  // The mutations must reach both sides, or the comparison says little.
  EXPECT_GT(taken, 500u);
  EXPECT_GT(refused, 2000u);
}

TEST(JsonFastReader, ElementsHandedOutBeforeTheFastReaderGivesUpAreHandedOutAgain) {
  const struct {
    const char* text;
    const char* trace;     // "|" for each restart, then each element handed out
    const char* elements;  // what a caller that clears on restart ends with
  } cases[] = {
      // A subnormal beyond a double: the fast reader gives up in the list, then after it.
      {R"({"issues":[1,{"b":2,"a":3},"x",1e-400,4],"n":0})", R"(|1 {"a":3,"b":2} "x" |1 {"a":3,"b":2} "x" 0.0 4 )",
       R"(1 {"a":3,"b":2} "x" 0.0 4 )"},
      {R"({"issues":[1,2],"n":-1e-400})", "|1 2 |1 2 ", "1 2 "},
      // Two members, the second read again too.
      {R"({"issues":[1],"issues":[2,1e-999]})", "|1 |2 |1 |2 0.0 ", "2 0.0 "},
      // Taken by the fast reader: one pass.
      {R"({"issues":[1,[2]],"n":0})", "|1 [2] ", "1 [2] "},
  };
  for (const auto& c : cases) {
    std::string trace, elements;
    auto read = parse_json_elements(
        c.text, "issues",
        [&] {
          trace += '|';
          elements.clear();
        },
        [&](Json&& element) {
          trace += to_compact_json(element) + ' ';
          elements += to_compact_json(element) + ' ';
        });
    ASSERT_TRUE(read) << c.text << ": " << read.error();
    EXPECT_EQ(trace, c.trace) << c.text;
    EXPECT_EQ(elements, c.elements) << c.text;
  }
}

}  // namespace
}  // namespace tarvo
