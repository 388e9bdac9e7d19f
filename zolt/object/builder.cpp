// The string builder.
#include "zolt/object/builder.h"

#include <algorithm>
#include <cstring>

#include "base/utf8.h"

namespace zolt::object {

std::int64_t StringBuilder::Len() const {
  switch (state_) {
    case State::kSmall:
      return smallLen_;
    case State::kBytes:
      return static_cast<std::int64_t>(bytes_.size());
    case State::kUnits:
      break;
  }
  return static_cast<std::int64_t>(units_.size());
}

std::size_t StringBuilder::capacity() const {
  switch (state_) {
    case State::kSmall:
      return sizeof small_;
    case State::kBytes:
      return bytes_.capacity();
    case State::kUnits:
      break;
  }
  return units_.capacity();
}

void StringBuilder::recharge(std::int64_t bytes) {
  if (heap_ == nullptr || bytes == charged_) return;
  if (bytes < charged_) {
    heap_->CreditExternal(charged_ - bytes);
  } else if (auto st = heap_->ChargeExternal(bytes - charged_); !st) {
    chargeError_ = st.error();
    chargeFailed_ = true;
    return;
  }
  charged_ = bytes;
}

void StringBuilder::charge() {
  recharge(static_cast<std::int64_t>(bytes_.capacity() + 2 * units_.capacity()));
}

bool StringBuilder::fits(std::int64_t more) {
  if (tooLong_ || chargeFailed_) return false;
  if (more < 0 || Len() + more > kMaxStringLength) {
    tooLong_ = true;
    return false;
  }
  return true;
}

void StringBuilder::toBytes(std::size_t cap) {
  bytes_.reserve(cap);
  bytes_.assign(small_, static_cast<std::size_t>(smallLen_));
  smallLen_ = 0;
  state_ = State::kBytes;
}

void StringBuilder::toUnits(std::size_t cap) {
  std::string_view ascii = state_ == State::kSmall
                               ? std::string_view(small_, static_cast<std::size_t>(smallLen_))
                               : std::string_view(bytes_);
  units_.reserve(std::max<std::size_t>({cap, 16, 2 * ascii.size()}));
  units_.assign(ascii.begin(), ascii.end());
  bytes_ = std::string();
  smallLen_ = 0;
  state_ = State::kUnits;
}

void StringBuilder::Grow(std::int64_t n) {
  ChargeOnExit charging{this};
  if (!fits(n)) return;
  const auto need = static_cast<std::size_t>(Len() + n);
  switch (state_) {
    case State::kSmall:
      if (need > sizeof small_) toBytes(need);
      break;
    case State::kBytes:
      if (bytes_.capacity() < need)
        bytes_.reserve(static_cast<std::size_t>(n) + 2 * bytes_.capacity());
      break;
    case State::kUnits:
      if (units_.capacity() < need)
        units_.reserve(static_cast<std::size_t>(n) + 2 * units_.capacity());
      break;
  }
}

void StringBuilder::growUnits(std::int64_t n) {
  ChargeOnExit charging{this};
  if (state_ == State::kSmall && smallLen_ == 0) {
    if (!fits(n)) return;
    units_.reserve(static_cast<std::size_t>(n));
    state_ = State::kUnits;
    return;
  }
  Grow(n);
}

void StringBuilder::growFor(String* s, std::int64_t n) {
  if (!s->Flat().ascii()) {
    growUnits(n);
  } else {
    Grow(n);
  }
}

void StringBuilder::WriteUnit(char16_t u) {
  ChargeOnExit charging{this};
  if (!fits(1)) return;
  if (state_ == State::kUnits) {
    units_.push_back(u);
  } else if (u >= 0x80) {
    toUnits(0);
    units_.push_back(u);
  } else if (state_ == State::kSmall && smallLen_ < 64) {
    small_[smallLen_++] = static_cast<char>(u);
  } else {
    if (state_ == State::kSmall) toBytes(128);
    bytes_.push_back(static_cast<char>(u));
  }
}

void StringBuilder::WriteRune(char32_t c) {
  if (c < 0x10000) {
    WriteUnit(static_cast<char16_t>(c));
  } else if (c <= 0x10FFFF) {
    WriteUnit(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
    WriteUnit(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
  } else {
    WriteUnit(0xFFFD);
    WriteUnit(0xFFFD);
  }
}

void StringBuilder::writeASCII2(char a, char b) {
  if (state_ == State::kBytes && bytes_.capacity() - bytes_.size() >= 2 && fits(2)) {
    bytes_.push_back(a);
    bytes_.push_back(b);
    return;
  }
  WriteUnit(static_cast<unsigned char>(a));
  WriteUnit(static_cast<unsigned char>(b));
}

void StringBuilder::writeASCIIBytes(std::string_view b) {
  ChargeOnExit charging{this};
  if (!fits(static_cast<std::int64_t>(b.size()))) return;
  switch (state_) {
    case State::kUnits:
      units_.append(b.begin(), b.end());
      return;
    case State::kSmall:
      if (smallLen_ + b.size() <= sizeof small_) {
        std::memcpy(small_ + smallLen_, b.data(), b.size());
        smallLen_ += static_cast<std::int32_t>(b.size());
        return;
      }
      toBytes(std::max<std::size_t>(128, smallLen_ + b.size()));
      break;
    case State::kBytes:
      break;
  }
  bytes_.append(b);
}

void StringBuilder::WriteHostString(std::string_view text) {
  if (state_ != State::kUnits && isASCII(text)) {
    writeASCIIBytes(text);
    return;
  }
  while (!text.empty() && !tooLong_) {
    auto [r, w] = base::utf8::DecodeRune(text);
    WriteRune(r);
    text.remove_prefix(w);
  }
}

void StringBuilder::WriteString(String* s) {
  ChargeOnExit charging{this};
  FlatView v = s->Flat();
  if (v.ascii()) {
    writeASCIIBytes(v.ascii_bytes());
    return;
  }
  if (!fits(v.n)) return;
  if (state_ != State::kUnits) toUnits(Len() + v.n);
  units_.append(v.utf16());
}

void StringBuilder::WriteUTF16(std::u16string_view units) {
  ChargeOnExit charging{this};
  while (state_ != State::kUnits && !units.empty() && !tooLong_) {
    WriteUnit(units.front());
    units.remove_prefix(1);
  }
  if (units.empty() || !fits(static_cast<std::int64_t>(units.size()))) return;
  units_.append(units);
}

base::Status StringBuilder::Check() const {
  if (chargeFailed_) return std::unexpected(chargeError_);
  if (tooLong_) return std::unexpected(ErrInvalidStringLength);
  return {};
}

base::Result<String*> StringBuilder::Build(gc::Heap& heap) {
  if (auto st = Check(); !st) return std::unexpected(st.error());
  String* s = nullptr;
  switch (state_) {
    case State::kSmall:
      s = asciiString(heap, {small_, static_cast<std::size_t>(smallLen_)});
      break;
    case State::kBytes:
      s = asciiString(heap, bytes_);
      break;
    case State::kUnits:
      s = FromUTF16(heap, units_);
      break;
  }
  bytes_ = std::string();
  units_ = std::u16string();
  smallLen_ = 0;
  state_ = State::kSmall;
  recharge(0);
  return s;
}

}  // namespace zolt::object
