// Fuzzes formatting and the UTF-8/UTF-16 conversions: any input is a format string and a text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/errorf.h"
#include "base/utf16.h"
#include "base/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  const base::Error cause = base::New("cause");
  std::string out = base::Sprintf(in, in, -12, 3.5, true, cause, 'x', std::uint64_t(1) << 63);
  base::Error e = base::Errorf(in, cause, in, 1e300, -0.0);
  (void)e;

  // A quoted text is valid UTF-8 whatever the input.
  std::string quoted = base::Quote(in);
  if (!base::utf8::Valid(quoted)) std::abort();

  // UTF-8 -> UTF-16 -> UTF-8 equals replacing the invalid bytes, rune for rune.
  std::string replaced = base::utf8::ReplaceInvalid(in);
  std::u16string wide = base::utf16::FromUTF8(in);
  if (base::utf16::ToUTF8(wide) != replaced) std::abort();
  if (!base::utf8::Valid(replaced) || !base::utf16::Valid(wide)) std::abort();
  if (base::utf8::RuneCount(in) != base::utf16::RuneCount(wide)) std::abort();

  // Arbitrary code units: conversion to UTF-8 always yields valid text.
  std::u16string units(reinterpret_cast<const char16_t*>(data), size / 2);
  if (!base::utf8::Valid(base::utf16::ToUTF8(units))) std::abort();
  return 0;
}
