/*
 * Parses one JSON text by recursive descent into a flat node list in depth-first order, each
 * container followed by its descendants. A container records its child count and its span, the
 * number of nodes it covers including itself, so the Items iterator steps from one child to the
 * next sibling by adding span. Decoded strings are appended to one shared buffer, and each string
 * node keeps an offset and a length into it. Numbers keep a view of the source text and are
 * converted only when ToInteger or ToReal is called.
 */
#include "utils/JsonReader.h"

#include <charconv>
#include <cmath>

namespace {

// Deeper nesting than this is no line the checker writes, and would only run the stack down.
constexpr int kMaxDepth = 64;

} // namespace

class JsonParser {
public:
  JsonParser(QByteArrayView text, JsonDocument &document)
      : p_(text.data()), begin_(text.data()), end_(text.data() + text.size()), doc_(document) {}

  bool Parse(QString &error, qsizetype &errorAt) {
    SkipBlanks();
    // The value must be followed only by blanks; the comma operator skips them before the end
    // test. errorAt is where p_ stopped: for "1 2" it is 2, because the trailing-text check fails
    // at the '2'.
    const bool ok = Value({}, 0) && (SkipBlanks(), p_ == end_ || Fail("text after the JSON value"));
    if (!ok) {
      error = error_;
      errorAt = p_ - begin_;
    }
    return ok;
  }

private:
  // Keeps only the first message, though every caller up the recursion returns false after it.
  bool Fail(const char *why) {
    if (error_.isEmpty())
      error_ = QString::fromLatin1(why);
    return false;
  }
  void SkipBlanks() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r'))
      ++p_;
  }
  // The length test comes first, so a cut-off word such as "tru" at the end of the text fails
  // without reading past it.
  bool Literal(const char *word, size_t n) {
    if (size_t(end_ - p_) < n || std::string_view(p_, n) != std::string_view(word, n))
      return Fail("not a JSON value");
    p_ += n;
    return true;
  }

  // Nodes are referred to by index: the list grows while a value's children are read.
  JsonValue &Node(size_t k) { return doc_.nodes_[k]; }

  // Reads one value into a new node, named key where it is a member's.
  bool Value(std::string_view key, int depth) {
    if (p_ == end_)
      return Fail("the line ends where a value should be");
    // The new node's index is taken before the node is appended. Containers are handed k rather
    // than v because their children append nodes and may move the vector's storage, which would
    // leave v dangling.
    const size_t k = doc_.nodes_.size();
    JsonValue &v = doc_.nodes_.emplace_back();
    v.key_ = key;
    switch (*p_) {
    case '{':
      // depth counts open containers: a top-level array is at 1, and a 65th level of nesting
      // fails.
      return Object(k, depth + 1);
    case '[':
      return Array(k, depth + 1);
    case '"': {
      v.type_ = JsonValue::Type::String;
      v.document_ = &doc_;
      // The node keeps an offset into the shared buffer, not a pointer, since the buffer may move
      // as later strings are appended.
      v.string_ = doc_.strings_.size();
      if (!String(doc_.strings_))
        return false;
      // The string's length is how far the buffer grew while it was read.
      Node(k).stringSize_ = doc_.strings_.size() - Node(k).string_;
      return true;
    }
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

  // A member's name: a view of the text where it has no escape, else decoded.
  bool Key(std::string_view &key) {
    // p_ still stands on the opening quote. The fast scan stops at a quote, a backslash, a control
    // byte or a non-ASCII byte; only a closing quote there lets the name be viewed in place.
    const char *start = p_ + 1;
    const char *q = start;
    while (q < end_ && *q != '"' && *q != '\\' && uint8_t(*q) >= 0x20 && uint8_t(*q) < 0x80)
      ++q;
    if (q < end_ && *q == '"') {
      key = std::string_view(start, size_t(q - start));
      p_ = q + 1;
      return true;
    }
    // Otherwise String reads the name again from the quote. The decoded UTF-8 copy goes to keys_,
    // a deque whose elements do not move as more are added, so earlier views into it stay valid.
    QString decoded;
    if (!String(decoded))
      return false;
    key = doc_.keys_.emplace_back(decoded.toStdString());
    return true;
  }

  // Closes node k once its children are read.
  bool Close(size_t k, uint32_t count) {
    // For [[1],2] the nodes are outer, inner, 1 and 2. The inner span is 2, and the outer span is
    // 4 with a count of 2. Iteration goes from inner to inner+2, which is the node 2, and then to
    // outer+4, which is the end.
    Node(k).count_ = count;
    Node(k).span_ = uint32_t(doc_.nodes_.size() - k);
    return true;
  }

  bool Object(size_t k, int depth) {
    if (depth > kMaxDepth)
      return Fail("nested too deeply");
    Node(k).type_ = JsonValue::Type::Object;
    ++p_;
    SkipBlanks();
    if (p_ < end_ && *p_ == '}') {
      ++p_;
      return Close(k, 0);
    }
    // count is the number of the member being read, and it is returned on '}'. A trailing comma,
    // as in {"a":1,}, fails at the next name check.
    for (uint32_t count = 1;; ++count) {
      SkipBlanks();
      if (p_ == end_ || *p_ != '"')
        return Fail("a member's name should be here");
      std::string_view key;
      if (!Key(key))
        return false;
      SkipBlanks();
      if (p_ == end_ || *p_ != ':')
        return Fail("\":\" should follow a member's name");
      ++p_;
      SkipBlanks();
      // The member's value gets the same depth; Value adds one if the value opens a container.
      if (!Value(key, depth))
        return false;
      SkipBlanks();
      if (p_ < end_ && *p_ == ',') {
        ++p_;
        continue;
      }
      if (p_ < end_ && *p_ == '}') {
        ++p_;
        return Close(k, count);
      }
      return Fail("\",\" or \"}\" should be here");
    }
  }

  bool Array(size_t k, int depth) {
    if (depth > kMaxDepth)
      return Fail("nested too deeply");
    Node(k).type_ = JsonValue::Type::Array;
    ++p_;
    SkipBlanks();
    if (p_ < end_ && *p_ == ']') {
      ++p_;
      return Close(k, 0);
    }
    for (uint32_t count = 1;; ++count) {
      SkipBlanks();
      if (!Value({}, depth))
        return false;
      SkipBlanks();
      if (p_ < end_ && *p_ == ',') {
        ++p_;
        continue;
      }
      if (p_ < end_ && *p_ == ']') {
        ++p_;
        return Close(k, count);
      }
      return Fail("\",\" or \"]\" should be here");
    }
  }

  // Follows JSON's number grammar: a leading zero stands alone, so in "01" only "0" is read and
  // the caller then fails on the '1'. Forms such as "+1", ".5" and "1." are rejected here.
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
    v.text_ = std::string_view(start, size_t(p_ - start));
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

  // Appends the string's text to out.
  bool String(QString &out) {
    ++p_; // the opening quote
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
      // The lead byte gives the length. C0 and C1 could only start overlong two-byte forms and F5
      // and above would exceed U+10FFFF, so these and bare continuation bytes fail. Example: E2 82
      // AC gives 0x2, then 0x82, then 0x20AC, which passes the checks below.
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
      // Rejects overlong three- and four-byte forms, code points past U+10FFFF (lead F4 with a
      // high second byte) and surrogates encoded directly.
      const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
      if (overlong || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return Fail("a string is not valid UTF-8");
      p_ += length;
      // Above U+FFFF the code is split into a surrogate pair: 0x1F600 minus 0x10000 is 0xF600,
      // which gives 0xD800+0x3D and 0xDC00+0x200.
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
  JsonDocument &doc_;
  QString error_;
};

QStringView JsonValue::String() const {
  if (type_ != Type::String)
    return {};
  return QStringView(document_->strings_).sliced(string_, stringSize_);
}

JsonValue::Items JsonValue::Children() const {
  Items items;
  if (type_ == Type::Array || type_ == Type::Object) {
    // The first child sits right after this node, and the children end at this node plus span. For
    // a scalar the items stay empty.
    items.first_ = this + 1;
    items.end_ = this + span_;
    items.count_ = count_;
  }
  return items;
}

const JsonValue *JsonValue::Find(std::string_view key) const {
  if (type_ != Type::Object)
    return nullptr;
  // A linear scan of the members, comparing names as UTF-8 bytes; when a name appears twice, the
  // first member wins.
  for (const JsonValue &member : Children())
    if (member.key_ == key)
      return &member;
  return nullptr;
}

bool JsonValue::ToInteger(int64_t &value) const {
  // Any '.', 'e' or 'E' means the text is no integer, so 1.0 and 1e3 are refused. A value beyond
  // 64 bits, such as 9223372036854775808, makes from_chars report out of range, and the result is
  // false.
  if (type_ != Type::Number || text_.find_first_of(".eE") != std::string_view::npos)
    return false;
  const auto [end, ec] = std::from_chars(text_.data(), text_.data() + text_.size(), value);
  return ec == std::errc() && end == text_.data() + text_.size();
}

bool JsonValue::ToReal(double &value) const {
  if (type_ != Type::Number)
    return false;
  // from_chars rounds correctly, so the shortest text of a double gives that double.
  const auto [end, ec] = std::from_chars(text_.data(), text_.data() + text_.size(), value);
  // For example, 1e400 fails as out of range rather than giving infinity.
  return ec == std::errc() && end == text_.data() + text_.size() && std::isfinite(value);
}

bool JsonDocument::Parse(QByteArrayView text, QString &error, qsizetype &errorAt) {
  // clear keeps nodes_'s capacity, so a line no larger than earlier ones appends its nodes without
  // reallocating.
  nodes_.clear();
  strings_.resize(0);
  keys_.clear();
  if (JsonParser(text, *this).Parse(error, errorAt))
    return true;
  // A failed parse leaves no nodes, so no partial result can be read. Root() must not be called
  // until a later Parse succeeds.
  nodes_.clear();
  return false;
}
