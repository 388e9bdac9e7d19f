// A driver shared by the string model test and the libFuzzer target: random operations on
// strings of every kind (flat, append, rope, lazy, shared atoms), each checked against a
// std::u16string model of its content.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/utf16.h"
#include "zolt/gc/handles.h"
#include "zolt/object/atoms.h"
#include "zolt/object/builder.h"
#include "zolt/object/concat.h"
#include "zolt/object/key.h"
#include "zolt/object/lazy.h"
#include "zolt/object/string.h"
#include "zolt/object/string_internal.h"

namespace zolt::object::testing {

class StringOps {
 public:
  StringOps(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  // The first disagreement with the model, or empty.
  std::string Run() {
    gc::Heap heap;
    gc::RootedVector<String*> pool(heap);
    std::vector<std::u16string> model;
    NameTables names(heap);  // its intern cache is traced, as a runtime's is
    InternCache& intern = names.intern();
    auto add = [&](String* s, std::u16string m) {
      if (pool.size() < 24) {
        pool.push_back(s);
        model.push_back(std::move(m));
      } else {
        const std::size_t i = byte() % pool.size();
        pool[i] = s;
        model[i] = std::move(m);
      }
    };
    add(asciiString(heap, "seed"), u"seed");
    while (pos_ < size_ && err_.empty()) {
      const std::size_t a = byte() % pool.size(), b = byte() % pool.size();
      switch (byte() % 14) {
        case 0: {
          std::string t = text(false);
          add(asciiString(heap, t), std::u16string(t.begin(), t.end()));
          break;
        }
        case 1: {
          std::u16string u = units();
          add(FromUTF16(heap, u), u);
          break;
        }
        case 2: {
          std::string t = text(true);
          const bool lazy = byte() % 2 == 0;
          String* s = lazy ? *FromHostString(heap, t) : *FromHostUTF8(heap, t);
          add(s, base::utf16::FromUTF8(t));
          break;
        }
        case 3:
        case 4: {
          // Repeated concatenation grows append buffers and ropes.
          String* x = pool[a];
          std::u16string m = model[a];
          for (int k = byte() % 4; k >= 0; k--) {
            x = *Concat(heap, x, pool[b]);
            m += model[b];
          }
          add(x, std::move(m));
          break;
        }
        case 5: {
          const auto n = static_cast<std::int32_t>(model[a].size());
          const std::int32_t s = n == 0 ? 0 : byte() % (n + 1), e = n == 0 ? 0 : byte() % (n + 1);
          add(pool[a]->Substring(heap, s, e), s < e ? model[a].substr(s, e - s) : u"");
          break;
        }
        case 6:
          check(pool[a]->UTF16() == model[a], "content");
          check(pool[a]->Len() == static_cast<std::int32_t>(model[a].size()), "length");
          if (!model[a].empty()) {
            const std::size_t i = byte() % model[a].size();
            check(pool[a]->At(static_cast<std::int32_t>(i)) == model[a][i], "At");
          }
          break;
        case 7: {
          const bool eq = model[a] == model[b];
          check(pool[a]->Equals(pool[b]) == eq, "Equals");
          if (eq) check(pool[a]->Hash() == pool[b]->Hash(), "Hash");
          const int c = model[a] < model[b] ? -1 : model[a] == model[b] ? 0 : 1;
          check(pool[a]->Compare(pool[b]) == c, "Compare");
          break;
        }
        case 8: {
          const std::int32_t from = static_cast<std::int32_t>(byte() % (model[a].size() + 2)) - 1;
          const std::size_t want =
              model[a].find(model[b], static_cast<std::size_t>(std::max(from, 0)));
          const std::int32_t got = pool[a]->IndexOf(pool[b], from);
          check(got == (want == std::u16string::npos ? -1 : static_cast<std::int32_t>(want)),
                "IndexOf");
          break;
        }
        case 9:
          check(pool[a]->HostString() == base::utf16::ToUTF8(model[a]), "HostString");
          check(pool[a]->IsWellFormed() == base::utf16::Valid(model[a]), "IsWellFormed");
          break;
        case 10: {
          StringBuilder builder(&heap);
          builder.WriteString(pool[a]);
          builder.WriteHostString("\xC3\xA9");
          builder.WriteString(pool[b]);
          add(*builder.Build(heap), model[a] + u"\u00e9" + model[b]);
          break;
        }
        case 11: {
          String* atom = intern.Intern(pool[a]);
          check(atom->UTF16() == model[a], "atom content");
          check(intern.Intern(pool[a]) == atom, "atom identity");
          add(atom, model[a]);
          break;
        }
        case 12:
          heap.Collect();
          break;
        default: {
          // A short pattern cut from the text: found at or before its position.
          if (model[a].size() < 2) break;
          const std::size_t s = byte() % (model[a].size() - 1);
          const std::size_t len = 1 + byte() % std::min<std::size_t>(80, model[a].size() - s);
          String* pat = pool[a]->Substring(heap, static_cast<std::int32_t>(s),
                                           static_cast<std::int32_t>(s + len));
          const std::int32_t got = pool[a]->IndexOf(pat, 0);
          check(got >= 0 && static_cast<std::size_t>(got) <= s, "IndexOf of a cut pattern");
          const std::size_t last = model[a].rfind(model[a].substr(s, len), s);
          check(
              internal::searchFlatUnits(pool[a]->Flat(), pat->Flat(), static_cast<std::int32_t>(s),
                                        true) == static_cast<std::int32_t>(last),
              "last occurrence");
          break;
        }
      }
    }
    return err_;
  }

 private:
  std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  std::string text(bool wide) {
    std::string t;
    for (int n = byte() % 96; n > 0; n--) {
      std::uint8_t c = byte();
      t.push_back(static_cast<char>(wide ? c : 0x20 + c % 0x5F));
    }
    return t;
  }
  std::u16string units() {
    static constexpr char16_t kUnits[] = {u'a', u'b', 0xE9, 0xD800, 0xDC00, 0x3000, u'a', 0xFFFF};
    std::u16string u;
    for (int n = byte() % 96; n > 0; n--) u.push_back(kUnits[byte() % 8]);
    return u;
  }
  void check(bool ok, const char* what) {
    if (!ok && err_.empty())
      err_ = std::string(what) + " disagrees at byte " + std::to_string(pos_);
  }

  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
  std::string err_;
};

}  // namespace zolt::object::testing
