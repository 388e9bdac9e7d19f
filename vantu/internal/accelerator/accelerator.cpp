#include "vantu/internal/accelerator/accelerator.h"

#include <charconv>
#include <optional>
#include <vector>

#include "base/ascii.h"
#include "base/errorf.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "vantu/internal/accelerator/accelerator_internal.h"

namespace vantu::accelerator {

namespace {

struct Name {
  std::string_view in;
  std::string_view out;
};

// Key names looked up after lower-casing; several spellings may share one canonical name.
constexpr Name kKeyNames[] = {
    {"plus", "+"},
    {"space", "Space"},
    {"tab", "Tab"},
    {"capslock", "CapsLock"},
    {"numlock", "NumLock"},
    {"scrolllock", "ScrollLock"},
    {"backspace", "Backspace"},
    {"delete", "Delete"},
    {"del", "Delete"},
    {"insert", "Insert"},
    {"ins", "Insert"},
    {"return", "Enter"},
    {"enter", "Enter"},
    {"up", "Up"},
    {"down", "Down"},
    {"left", "Left"},
    {"right", "Right"},
    {"home", "Home"},
    {"end", "End"},
    {"pageup", "PageUp"},
    {"pagedown", "PageDown"},
    {"escape", "Escape"},
    {"esc", "Escape"},
    {"volumeup", "VolumeUp"},
    {"volumedown", "VolumeDown"},
    {"volumemute", "VolumeMute"},
    {"medianexttrack", "MediaNextTrack"},
    {"mediaprevioustrack", "MediaPreviousTrack"},
    {"mediastop", "MediaStop"},
    {"mediaplaypause", "MediaPlayPause"},
    {"printscreen", "PrintScreen"},
    {"numdec", "NumDec"},
    {"numadd", "NumAdd"},
    {"numsub", "NumSub"},
    {"nummult", "NumMult"},
    {"numdiv", "NumDiv"},
};

struct ModifierName {
  std::string_view in;
  Modifiers bit;  // 0: Super on "darwin", Ctrl elsewhere
};
constexpr ModifierName kModifierNames[] = {
    {"alt", Alt},     {"altgr", Alt},   {"option", Alt},         {"ctrl", Ctrl},  {"control", Ctrl},
    {"shift", Shift}, {"cmd", Super},   {"command", Super},      {"meta", Super}, {"super", Super},
    {"win", Super},   {"cmdorctrl", 0}, {"commandorcontrol", 0},
};

// Lower case by the simple case mapping, code point by code point.
std::string lower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    auto d = base::utf8::DecodeRune(s);
    if (d.rune < 0x80) {
      out.push_back(base::ascii::Lower(s[0]));
    } else if (d.rune == base::utf8::kRuneError && d.width == 1) {
      out.push_back(s[0]);  // an invalid byte stays as it is
    } else {
      base::utf8::AppendRune(out, base::unicode::ToLower(d.rune));
    }
    s.remove_prefix(d.width);
  }
  return out;
}

}  // namespace

std::string_view trimSpace(std::string_view s) {
  std::size_t start = s.size(), end = 0, i = 0;
  while (i < s.size()) {
    auto d = base::utf8::DecodeRune(s.substr(i));
    bool space = (d.rune < 0x80) ? (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))
                                 : base::unicode::IsSpace(d.rune);
    if (!space) {
      if (start == s.size()) start = i;
      end = i + d.width;
    }
    i += d.width;
  }
  return start == s.size() ? std::string_view() : s.substr(start, end - start);
}

std::vector<std::string_view> splitParts(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t from = 0;
  for (;;) {
    std::size_t plus = text.find('+', from);
    if (plus == std::string_view::npos) {
      parts.push_back(text.substr(from));
      break;
    }
    parts.push_back(text.substr(from, plus - from));
    from = plus + 1;
  }
  if (text.size() >= 2 && text.ends_with("++")) {
    // "Ctrl++" splits into "Ctrl", "", "": the last two pieces are the "+" key.
    parts.pop_back();
    parts.back() = "+";
  } else if (text == "+") {
    parts.assign(1, "+");
  }
  return parts;
}

std::optional<Modifiers> modifier(std::string_view part, std::string_view os) {
  std::string l = lower(part);
  for (const auto& m : kModifierNames) {
    if (m.in == l) return m.bit ? m.bit : (os == "darwin" ? Super : Ctrl);
  }
  return std::nullopt;
}

base::Result<std::string> parseKey(std::string_view part) {
  auto d = base::utf8::DecodeRune(part);
  if (!part.empty() && d.width == part.size()) return lower(part);
  std::string l = lower(part);
  for (const auto& k : kKeyNames) {
    if (k.in == l) return std::string(k.out);
  }
  if (l.size() > 1 && l[0] == 'f') {
    std::string_view rest = std::string_view(l).substr(1);
    int n = 0;
    auto [ptr, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), n);
    // The digits must be the number's own text: no sign, no leading zero, nothing after.
    if (ec == std::errc() && ptr == rest.data() + rest.size() && n >= 1 && n <= 24 &&
        rest[0] != '0') {
      return "F" + std::to_string(n);
    }
  }
  if (l.size() == 4 && l.starts_with("num") && base::ascii::IsDigit(l[3])) {
    return std::string("Num") + l[3];
  }
  return std::unexpected(base::Errorf("unknown key %q", part));
}

base::Result<Accelerator> Parse(std::string_view text, std::string_view os) {
  if (trimSpace(text).empty()) return std::unexpected(base::New("accelerator: empty accelerator"));
  auto parts = splitParts(text);
  Accelerator acc;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    std::string_view part = trimSpace(parts[i]);
    if (part.empty()) {
      return std::unexpected(base::Errorf("accelerator: invalid accelerator %q", text));
    }
    if (i + 1 < parts.size()) {
      auto bit = modifier(part, os);
      if (!bit) {
        return std::unexpected(base::Errorf("accelerator: unknown modifier %q in %q", part, text));
      }
      acc.Modifiers |= *bit;
      continue;
    }
    auto key = parseKey(part);
    if (!key) return std::unexpected(base::Errorf("accelerator: %w in %q", key.error(), text));
    acc.Key = std::move(*key);
  }
  return acc;
}

std::string Accelerator::String() const {
  std::string out;
  auto add = [&](std::string_view s) {
    if (!out.empty()) out.push_back('+');
    out.append(s);
  };
  if (Modifiers & Super) add("Super");
  if (Modifiers & Ctrl) add("Ctrl");
  if (Modifiers & Alt) add("Alt");
  if (Modifiers & Shift) add("Shift");
  if (Key.size() == 1) {
    add(std::string(1, base::ascii::Upper(Key[0])));
  } else {
    add(Key);
  }
  return out;
}

}  // namespace vantu::accelerator
