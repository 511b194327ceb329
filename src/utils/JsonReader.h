#pragma once

#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A small reader of one JSON text (RFC 8259), for reading back what the
// structured outputs wrote. Numbers keep their text, so an integer of any
// size and a real read back exactly as the caller asks for them; strings
// must be valid UTF-8 and their escapes sound (a lone surrogate escape is
// an error).
class JsonValue {
public:
  enum class Type { Null, Bool, Number, String, Array, Object };

  Type Kind() const { return type_; }
  bool IsNull() const { return type_ == Type::Null; }
  bool Bool() const { return bool_; }
  const QString &String() const { return string_; }
  const std::vector<JsonValue> &Items() const { return items_; }
  const std::vector<std::pair<std::string, JsonValue>> &Members() const { return members_; }
  // The member named key of an object, or null when there is none (or this is no object).
  const JsonValue *Find(std::string_view key) const;

  // A number written as an integer (no fraction, no exponent) within 64 bits.
  bool ToInteger(int64_t &value) const;
  // A number as the nearest double; false for another type or one beyond a double's range.
  bool ToReal(double &value) const;

private:
  friend class JsonParser;
  Type type_ = Type::Null;
  bool bool_ = false;
  std::string number_;
  QString string_;
  std::vector<JsonValue> items_;
  std::vector<std::pair<std::string, JsonValue>> members_;
};

// Reads text as one JSON value (blanks around it allowed). On failure gives
// what is wrong and the byte offset where it was found.
bool ParseJson(QByteArrayView text, JsonValue &value, QString &error, qsizetype &errorAt);
