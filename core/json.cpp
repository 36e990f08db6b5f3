// The value model of JsonValue: construction helpers and member lookup. The reader and
// the writer live in json_reader.cpp and json_writer.cpp.
#include "core/json.h"

#include <utility>

namespace qlm {

JsonValue JsonValue::MakeArray() {
  JsonValue v;
  v.kind = Kind::Array;
  return v;
}

JsonValue JsonValue::MakeObject() {
  JsonValue v;
  v.kind = Kind::Object;
  return v;
}

const JsonValue& JsonValue::NullValue() {
  // Function-local so that lookups made during static initialisation elsewhere still work.
  static const JsonValue null;
  return null;
}

const JsonValue& JsonValue::Find(std::string_view key) const {
  if (kind != Kind::Object) return NullValue();
  for (const JsonEntry& e : entries) {
    // string_view equality tests the lengths before any byte.
    if (std::string_view(e.key) == key) return e.value;
  }
  return NullValue();
}

JsonValue& JsonValue::Member(std::string_view key) {
  if (kind != Kind::Object) {
    kind = Kind::Object;
    entries.clear();
  }
  for (JsonEntry& e : entries) {
    if (std::string_view(e.key) == key) return e.value;
  }
  entries.push_back(JsonEntry{std::string(key), JsonValue()});
  return entries.back().value;
}

void JsonValue::Append(const JsonValue& value) {
  entries.push_back(JsonEntry{std::string(), value});
}

void JsonValue::Append(JsonValue&& value) {
  entries.push_back(JsonEntry{std::string(), std::move(value)});
}

}  // namespace qlm
