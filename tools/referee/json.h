// Just enough JSON for the referee's records: escaping on output and a strict parser for
// reading records back.
#pragma once
#include <map>
#include <memory>
#include <string>
#include <vector>

// The string as a JSON string literal, quotes included; control characters and bytes that
// are not valid UTF-8 are escaped as \u00XX.
std::string json_quote(const std::string& text);

struct JsonValue {
  enum Kind { kNull, kBool, kNumber, kString, kArray, kObject } kind = kNull;
  bool boolean = false;
  double number = 0.0;
  std::string text;
  std::vector<JsonValue> items;
  std::map<std::string, JsonValue> fields;

  // Null value when absent or not an object.
  const JsonValue& operator[](const std::string& key) const;
};

// Parses one JSON document (white space around it allowed). False with a message on error.
bool json_parse(const std::string& input, JsonValue& value, std::string& error);
