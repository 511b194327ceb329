#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

// A small reader of one JSON text (RFC 8259) at a time, for reading back what
// the structured outputs wrote. Numbers keep their text, so an integer of
// any size and a real read back exactly as the caller asks for them; strings
// must be valid UTF-8 and their escapes sound (a lone surrogate escape is an
// error). A document read line after line keeps its storage, so that
// reading a line allocates nothing once the largest has been read.

class JsonDocument;

class JsonValue {
public:
  enum class Type : uint8_t { Null, Bool, Number, String, Array, Object };

  Type Kind() const { return type_; }
  bool IsNull() const { return type_ == Type::Null; }
  bool Bool() const { return bool_; }
  // A string's text; empty for another type.
  QStringView String() const;
  // For a value inside an object: its member's name.
  std::string_view Key() const { return key_; }

  // The items of an array, or the values of an object's members, in order.
  class Items {
  public:
    class Iterator {
    public:
      const JsonValue &operator*() const { return *at_; }
      Iterator &operator++() {
        at_ += at_->span_;
        return *this;
      }
      bool operator!=(const Iterator &other) const { return at_ != other.at_; }

    private:
      friend class Items;
      explicit Iterator(const JsonValue *at) : at_(at) {}
      const JsonValue *at_;
    };
    Iterator begin() const { return Iterator(first_); }
    Iterator end() const { return Iterator(end_); }
    size_t size() const { return count_; }

  private:
    friend class JsonValue;
    const JsonValue *first_ = nullptr, *end_ = nullptr;
    size_t count_ = 0;
  };
  Items Children() const;
  size_t Size() const { return count_; }
  // The member named key of an object, or null when there is none (or this is no object).
  const JsonValue *Find(std::string_view key) const;

  // A number written as an integer (no fraction, no exponent) within 64 bits.
  bool ToInteger(int64_t &value) const;
  // A number as the nearest double; false for another type or one beyond a double's range.
  bool ToReal(double &value) const;

private:
  friend class JsonParser;
  friend class JsonDocument;
  Type type_ = Type::Null;
  bool bool_ = false;
  uint32_t span_ = 1;     // this value and its descendants, in nodes
  uint32_t count_ = 0;    // Array, Object: children
  std::string_view text_; // Number: its text
  std::string_view key_;
  const JsonDocument *document_ = nullptr; // String: whose strings hold it
  qsizetype string_ = 0, stringSize_ = 0;
};

class JsonDocument {
public:
  JsonDocument() = default;
  JsonDocument(const JsonDocument &) = delete;
  JsonDocument &operator=(const JsonDocument &) = delete;

  // Reads text as one JSON value (blanks around it allowed). On failure gives
  // what is wrong and the byte offset where it was found. The values read
  // point into text, which must outlive them, and last until the next Parse.
  bool Parse(QByteArrayView text, QString &error, qsizetype &errorAt);
  // REQUIRES: the last Parse() succeeded
  const JsonValue &Root() const { return nodes_.front(); }

private:
  friend class JsonParser;
  friend class JsonValue;
  std::vector<JsonValue> nodes_; // depth first, each value before its children
  QString strings_;              // the strings' decoded text, one after another
  std::deque<std::string> keys_; // member names that had escapes, decoded
};
