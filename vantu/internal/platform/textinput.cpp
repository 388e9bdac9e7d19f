// Composition bookkeeping, UTF-16 positions in UTF-8 text and the input-method text context.
#include "vantu/internal/platform/textinput.h"

#include <algorithm>

#include "base/utf8.h"

namespace vantu::platform {

void InputComposition::End(TextInputClient& client) {
  if (auto m = client.MarkedRange()) pending_ = *m;
  client.UnmarkText();
}

void InputComposition::Cancel(TextInputClient& client) {
  pending_.reset();
  if (client.MarkedRange()) {
    client.SetMarkedText(nullptr, "", TextRange{});
    client.UnmarkText();
  }
}

void InputComposition::Replace(TextInputClient& client, const TextRange* range, std::string text) {
  std::optional<TextRange> chosen;
  if (range) {
    chosen = *range;
  } else {
    chosen = pending_;
  }
  pending_.reset();
  client.ReplaceText(chosen ? &*chosen : nullptr, std::move(text));
}

namespace {
int unitsOf(char32_t r) { return r >= 0x10000 ? 2 : 1; }
}  // namespace

std::size_t UTF16ByteOffset(std::string_view text, int n) {
  if (n < 0) return 0;
  std::size_t at = 0;
  while (at < text.size()) {
    const auto d = base::utf8::DecodeRune(text.substr(at));
    const int units = unitsOf(d.rune);
    if (n < units) return at;
    n -= units;
    at += d.width;
  }
  return text.size();
}

int UTF16Length(std::string_view text) {
  int n = 0;
  for (std::size_t at = 0; at < text.size();) {
    const auto d = base::utf8::DecodeRune(text.substr(at));
    n += unitsOf(d.rune);
    at += d.width;
  }
  return n;
}

TextContext clientTextContext(TextInputClient& client, int before, int after) {
  const TextSelection s = client.Selection();
  const int caret = s.Caret();
  const int sel_low = std::max(0, std::min(s.Range.Start, s.Range.End));
  const int sel_high = std::max(0, std::max(s.Range.Start, s.Range.End));
  const std::optional<TextRange> m = client.MarkedRange();
  int marked_low = 0;
  int marked_high = 0;
  if (m) {
    marked_low = std::max(0, std::min(m->Start, m->End));
    marked_high = std::max(0, std::max(m->Start, m->End));
  }
  const int centre = m ? marked_low : std::max(0, caret);
  TextRange want{std::max(0, centre - before), centre + after};
  if (m) {
    want.Start = std::min(want.Start, marked_low);
    want.End = std::max(want.End, marked_high);
  }
  auto [text, r] = client.TextForRange(want);
  TextContext c;
  c.Start = std::max(0, std::min(r.Start, r.End));
  c.MarkedStart = marked_low;
  c.MarkedEnd = marked_high;
  c.Cut = m && marked_low >= c.Start && std::max(0, std::max(r.Start, r.End)) >= marked_high;
  if (c.Cut) {
    const std::size_t cut_from = UTF16ByteOffset(text, marked_low - c.Start);
    const std::size_t cut_to = UTF16ByteOffset(text, marked_high - c.Start);
    text = text.substr(0, cut_from) + text.substr(std::max(cut_from, cut_to));
  }
  c.Text = std::move(text);
  const int n = UTF16Length(c.Text);
  auto rel = [&](int pos) { return std::clamp(pos - c.Start, 0, n); };
  if (m) {
    c.SelStart = c.SelEnd = c.Caret = rel(marked_low);
  } else {
    c.SelStart = rel(sel_low);
    c.SelEnd = rel(sel_high);
    c.Caret = rel(caret);
  }
  return c;
}

TextContext::Span TextContext::Range(int from, int to) const {
  const int n = UTF16Length(Text);
  const int low = std::max(0, std::min(from, to));
  const int high = std::max(0, std::max(from, to));
  Span s{Start + std::min(n, low), Start + std::min(n, high)};
  if (Cut) {
    const int len = MarkedEnd - MarkedStart;
    if (s.Start > MarkedStart) s.Start += len;
    if (s.End > MarkedStart) s.End += len;
  }
  return s;
}

}  // namespace vantu::platform
