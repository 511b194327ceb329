#include "utils/JsonReader.h"

#include <charconv>
#include <cmath>

namespace {

// Deeper nesting than this is no line the checker writes, and would only run the stack down.
constexpr int kMaxDepth = 64;

} // namespace

class JsonParser {
public:
  explicit JsonParser(QByteArrayView text) : p_(text.data()), begin_(text.data()), end_(text.data() + text.size()) {}

  bool Parse(JsonValue &value, QString &error, qsizetype &errorAt) {
    SkipBlanks();
    const bool ok = Value(value, 0) && (SkipBlanks(), p_ == end_ || Fail("text after the JSON value"));
    if (!ok) {
      error = error_;
      errorAt = p_ - begin_;
    }
    return ok;
  }

private:
  bool Fail(const char *why) {
    if (error_.isEmpty())
      error_ = QString::fromLatin1(why);
    return false;
  }
  void SkipBlanks() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r'))
      ++p_;
  }
  bool Literal(const char *word, size_t n) {
    if (size_t(end_ - p_) < n || std::string_view(p_, n) != std::string_view(word, n))
      return Fail("not a JSON value");
    p_ += n;
    return true;
  }

  bool Value(JsonValue &v, int depth) {
    if (p_ == end_)
      return Fail("the line ends where a value should be");
    switch (*p_) {
    case '{':
      return Object(v, depth + 1);
    case '[':
      return Array(v, depth + 1);
    case '"':
      v.type_ = JsonValue::Type::String;
      return String(v.string_);
    case 't':
      v.type_ = JsonValue::Type::Bool;
      v.bool_ = true;
      return Literal("true", 4);
    case 'f':
      v.type_ = JsonValue::Type::Bool;
      v.bool_ = false;
      return Literal("false", 5);
    case 'n':
      v.type_ = JsonValue::Type::Null;
      return Literal("null", 4);
    default:
      return Number(v);
    }
  }

  bool Object(JsonValue &v, int depth) {
    if (depth > kMaxDepth)
      return Fail("nested too deeply");
    v.type_ = JsonValue::Type::Object;
    ++p_;
    SkipBlanks();
    if (p_ < end_ && *p_ == '}') {
      ++p_;
      return true;
    }
    for (;;) {
      SkipBlanks();
      if (p_ == end_ || *p_ != '"')
        return Fail("a member's name should be here");
      QString key;
      if (!String(key))
        return false;
      SkipBlanks();
      if (p_ == end_ || *p_ != ':')
        return Fail("\":\" should follow a member's name");
      ++p_;
      SkipBlanks();
      auto &member = v.members_.emplace_back(key.toStdString(), JsonValue());
      if (!Value(member.second, depth))
        return false;
      SkipBlanks();
      if (p_ < end_ && *p_ == ',') {
        ++p_;
        continue;
      }
      if (p_ < end_ && *p_ == '}') {
        ++p_;
        return true;
      }
      return Fail("\",\" or \"}\" should be here");
    }
  }

  bool Array(JsonValue &v, int depth) {
    if (depth > kMaxDepth)
      return Fail("nested too deeply");
    v.type_ = JsonValue::Type::Array;
    ++p_;
    SkipBlanks();
    if (p_ < end_ && *p_ == ']') {
      ++p_;
      return true;
    }
    for (;;) {
      SkipBlanks();
      if (!Value(v.items_.emplace_back(), depth))
        return false;
      SkipBlanks();
      if (p_ < end_ && *p_ == ',') {
        ++p_;
        continue;
      }
      if (p_ < end_ && *p_ == ']') {
        ++p_;
        return true;
      }
      return Fail("\",\" or \"]\" should be here");
    }
  }

  bool Number(JsonValue &v) {
    const char *start = p_;
    auto digits = [&] {
      const char *from = p_;
      while (p_ < end_ && *p_ >= '0' && *p_ <= '9')
        ++p_;
      return p_ > from;
    };
    if (p_ < end_ && *p_ == '-')
      ++p_;
    if (p_ < end_ && *p_ == '0')
      ++p_;
    else if (!digits())
      return Fail("not a JSON value");
    if (p_ < end_ && *p_ == '.') {
      ++p_;
      if (!digits())
        return Fail("a number's fraction has no digit");
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      if (p_ < end_ && (*p_ == '+' || *p_ == '-'))
        ++p_;
      if (!digits())
        return Fail("a number's exponent has no digit");
    }
    v.type_ = JsonValue::Type::Number;
    v.number_.assign(start, size_t(p_ - start));
    return true;
  }

  static int Hex(char c) {
    if (c >= '0' && c <= '9')
      return c - '0';
    if (c >= 'a' && c <= 'f')
      return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
      return c - 'A' + 10;
    return -1;
  }
  bool Escape4(char16_t &u) {
    if (end_ - p_ < 4)
      return Fail("a \\u escape needs four hex digits");
    int value = 0;
    for (int k = 0; k < 4; ++k) {
      const int h = Hex(p_[k]);
      if (h < 0)
        return Fail("a \\u escape needs four hex digits");
      value = value * 16 + h;
    }
    p_ += 4;
    u = char16_t(value);
    return true;
  }

  bool String(QString &out) {
    ++p_; // the opening quote
    out.resize(0);
    for (;;) {
      // A run of plain ASCII at once.
      const char *run = p_;
      while (p_ < end_ && uint8_t(*p_) >= 0x20 && uint8_t(*p_) < 0x80 && *p_ != '"' && *p_ != '\\')
        ++p_;
      if (p_ > run)
        out.append(QLatin1StringView(run, p_ - run));
      if (p_ == end_)
        return Fail("a string is not closed");
      const uint8_t c = uint8_t(*p_);
      if (c == '"') {
        ++p_;
        return true;
      }
      if (c < 0x20)
        return Fail("a control character stands unescaped in a string");
      if (c == '\\') {
        ++p_;
        if (p_ == end_)
          return Fail("a string is not closed");
        const char e = *p_++;
        switch (e) {
        case '"':
        case '\\':
        case '/':
          out.append(QLatin1Char(e));
          break;
        case 'b':
          out.append(u'\b');
          break;
        case 'f':
          out.append(u'\f');
          break;
        case 'n':
          out.append(u'\n');
          break;
        case 'r':
          out.append(u'\r');
          break;
        case 't':
          out.append(u'\t');
          break;
        case 'u': {
          char16_t u = 0;
          if (!Escape4(u))
            return false;
          if (u >= 0xDC00 && u <= 0xDFFF)
            return Fail("a \\u escape is a lone surrogate");
          if (u >= 0xD800 && u <= 0xDBFF) {
            char16_t low = 0;
            if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u')
              return Fail("a \\u escape is a lone surrogate");
            p_ += 2;
            if (!Escape4(low))
              return false;
            if (low < 0xDC00 || low > 0xDFFF)
              return Fail("a \\u escape is a lone surrogate");
            out.append(QChar(u));
            out.append(QChar(low));
          } else {
            out.append(QChar(u));
          }
          break;
        }
        default:
          return Fail("not a JSON escape");
        }
        continue;
      }
      // A multi-byte UTF-8 sequence, checked as RFC 3629 has it.
      int length = 0;
      char32_t code = 0;
      if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
        code = c & 0x1F;
      } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        code = c & 0x0F;
      } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        code = c & 0x07;
      } else {
        return Fail("a string is not valid UTF-8");
      }
      if (end_ - p_ < length)
        return Fail("a string is not valid UTF-8");
      for (int k = 1; k < length; ++k) {
        const uint8_t b = uint8_t(p_[k]);
        if ((b & 0xC0) != 0x80)
          return Fail("a string is not valid UTF-8");
        code = (code << 6) | (b & 0x3F);
      }
      const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
      if (overlong || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return Fail("a string is not valid UTF-8");
      p_ += length;
      if (code >= 0x10000) {
        out.append(QChar(char16_t(0xD800 + ((code - 0x10000) >> 10))));
        out.append(QChar(char16_t(0xDC00 + ((code - 0x10000) & 0x3FF))));
      } else {
        out.append(QChar(char16_t(code)));
      }
    }
  }

  const char *p_;
  const char *begin_, *end_;
  QString error_;
};

const JsonValue *JsonValue::Find(std::string_view key) const {
  for (const auto &member : members_)
    if (member.first == key)
      return &member.second;
  return nullptr;
}

bool JsonValue::ToInteger(int64_t &value) const {
  if (type_ != Type::Number || number_.find_first_of(".eE") != std::string::npos)
    return false;
  const auto [end, ec] = std::from_chars(number_.data(), number_.data() + number_.size(), value);
  return ec == std::errc() && end == number_.data() + number_.size();
}

bool JsonValue::ToReal(double &value) const {
  if (type_ != Type::Number)
    return false;
  // from_chars rounds correctly, so the shortest text of a double gives that double.
  const auto [end, ec] = std::from_chars(number_.data(), number_.data() + number_.size(), value);
  return ec == std::errc() && end == number_.data() + number_.size() && std::isfinite(value);
}

bool ParseJson(QByteArrayView text, JsonValue &value, QString &error, qsizetype &errorAt) {
  value = JsonValue();
  return JsonParser(text).Parse(value, error, errorAt);
}
