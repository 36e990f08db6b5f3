// The one JSON value type of the launcher, with its reader and writer. The reader is
// lenient in fixed ways (comments, loose numbers) and the writer's text forms are exact,
// because stored files and the service depend on them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qlm {

struct JsonEntry;

class JsonValue {
 public:
  enum class Kind : std::uint8_t { Null = 0, Bool = 1, Number = 2, String = 3, Array = 4, Object = 5 };

  // Deeper documents are refused ("nesting too deep") so hostile input cannot exhaust the
  // stack; no document the launcher reads or writes comes near it.
  static constexpr int kMaxDepth = 512;

  Kind kind = Kind::Null;
  bool boolean = false;
  double number = 0.0;
  std::string text;
  // Array elements (empty keys) or object members in insertion order.
  std::vector<JsonEntry> entries;

  JsonValue() = default;
  // Defined below JsonEntry: a constructor body needs the complete entry type (clang
  // instantiates the vector's destructor there).
  explicit JsonValue(bool b);
  explicit JsonValue(double n);
  explicit JsonValue(int n);
  explicit JsonValue(std::int64_t n);
  explicit JsonValue(std::string s);
  explicit JsonValue(const char* s);
  static JsonValue MakeArray();
  static JsonValue MakeObject();

  // The shared immutable Null that failed lookups return.
  static const JsonValue& NullValue();

  // Replaces this value with the parsed text. On failure this becomes Null, *error (when
  // given) receives the message, and false is returned; on success *error is untouched.
  bool Parse(std::string_view json, std::string* error = nullptr);

  // Compact, or indented by two spaces per level with one final line feed.
  std::string Dump(bool pretty = false) const;

  // The first member with that key of an Object; NullValue() otherwise.
  const JsonValue& Find(std::string_view key) const;

  // Turns a non-Object into an empty Object first; returns the member, appended when new.
  JsonValue& Member(std::string_view key);

  // Appends an element with an empty key (Array use).
  void Append(const JsonValue& value);
  void Append(JsonValue&& value);

  bool IsNull() const { return kind == Kind::Null; }
  bool IsBool() const { return kind == Kind::Bool; }
  bool IsNumber() const { return kind == Kind::Number; }
  bool IsString() const { return kind == Kind::String; }
  bool IsArray() const { return kind == Kind::Array; }
  bool IsObject() const { return kind == Kind::Object; }
};

struct JsonEntry {
  std::string key;
  JsonValue value;
};

inline JsonValue::JsonValue(bool b) : kind(Kind::Bool), boolean(b) {}
inline JsonValue::JsonValue(double n) : kind(Kind::Number), number(n) {}
inline JsonValue::JsonValue(int n) : kind(Kind::Number), number(n) {}
inline JsonValue::JsonValue(std::int64_t n) : kind(Kind::Number), number(static_cast<double>(n)) {}
inline JsonValue::JsonValue(std::string s) : kind(Kind::String), text(std::move(s)) {}
inline JsonValue::JsonValue(const char* s) : kind(Kind::String), text(s) {}

}  // namespace qlm
