// The error records that Marshal and Unmarshal return, their texts, the syntax-error finder that
// gives precise messages and offsets for invalid JSON, and member paths.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/dynamic.h"
#include "base/error.h"
#include "base/type_desc.h"

namespace pellam::json {

class SyntaxError {
 public:
  std::int64_t Offset = 0;  // input bytes read before the error
  std::string Error() const { return msg_; }

 private:
  friend SyntaxError newSyntaxError(std::string msg, std::int64_t offset);
  std::string msg_;
};

struct UnmarshalTypeError {
  std::string Value;  // "string", "number 300", "bool", "array", ...
  const base::TypeDesc* Type = nullptr;
  std::int64_t Offset = 0;
  std::string Struct;  // set only with Field
  std::string Field;   // dotted member path
  base::Error Err;
  std::string Error() const;
  base::Error Unwrap() const { return Err; }
};

struct InvalidUnmarshalError {
  const base::TypeDesc* Type = nullptr;
  std::string Error() const;
};

class MarshalerError {
 public:
  const base::TypeDesc* Type = nullptr;
  base::Error Err;
  std::string Error() const;
  base::Error Unwrap() const { return Err; }

 private:
  friend MarshalerError newMarshalerError(const base::TypeDesc*, base::Error, std::string_view);
  std::string source_;  // empty means MarshalJSON
};

struct UnsupportedTypeError {
  const base::TypeDesc* Type = nullptr;
  std::string Error() const { return "json: unsupported type: " + Type->name; }
};

struct UnsupportedValueError {
  base::Dynamic Value;
  std::string Str;
  std::string Error() const { return "json: unsupported value: " + Str; }
};

SyntaxError newSyntaxError(std::string msg, std::int64_t offset);
MarshalerError newMarshalerError(const base::TypeDesc* type, base::Error cause,
                                 std::string_view source);

// ---- internal to the package ----

struct SyntaxFound {
  std::string msg;
  std::int64_t offset;
};
// The first syntax error of invalid JSON, in decode mode or in compact mode.
SyntaxFound firstSyntaxError(std::string_view data, bool compact);
base::Error syntaxErrorFor(std::string_view data);
base::Error compactSyntaxError(std::string_view data);

std::string quoteChar(unsigned char c);
struct QuotedChar {
  std::string text;
  std::size_t width;
};
QuotedChar quoteCharV2(std::string_view data, std::size_t pos);
std::string quoteSeq(std::string_view seq);
// %q-style quoting with single quotes.
std::string quoteSingle(std::string_view s);

struct PathLevel {
  bool object = false;
  bool expect_name = false;
  std::string name;
  std::int64_t index = 0;
};
std::vector<PathLevel> pathTo(std::string_view input, std::size_t end);
std::string formatPath(const std::vector<PathLevel>& levels, char sep, bool leading);

// The message of a ",string" text whose content is not one JSON string; empty when it is.
std::string quotedStringError(std::string_view content);

// A reference to t: t itself when t is a reference type. The descriptors made here live for
// the process.
const base::TypeDesc* pointerTo(const base::TypeDesc* t);
const base::TypeDesc* methodErrType(const base::TypeDesc* t);

}  // namespace pellam::json
