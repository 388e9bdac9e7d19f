// Value cells, reading and joining representations, snapshots, URI and file lists.
#include "vantu/transfer/transfer.h"

#include <algorithm>
#include <boost/url/parse.hpp>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>

#include "base/errorf.h"

namespace vantu::transfer {

const base::Error ErrUnavailable = base::New("transfer: representation unavailable");
const base::Error ErrProviderPanicked = base::New("transfer: provider panicked");

namespace internal {

// One representation's value. An eager cell has bytes and no provider; a lazy cell resolves
// once, under once, and never changes afterwards.
struct Cell {
  std::once_flag once;
  Provider provider;
  Blob bytes;
  base::Error err;

  void resolve() {
    std::call_once(once, [this] {
      if (!provider) return;
      try {
        auto got = provider();
        if (got) {
          bytes = std::move(*got);
          err = {};
        } else {
          bytes.reset();
          err = std::move(got.error());
        }
      } catch (const std::exception& e) {
        panicked(e.what());
      } catch (...) {
        panicked("unknown exception");
      }
      // The cell keeps its own buffer, never the provider's.
      if (bytes) bytes = std::string(bytes->data(), bytes->size());
    });
  }

  void panicked(std::string_view what) {
    bytes.reset();
    err = base::Error::Make(ErrProviderPanicked.message() + ": " + std::string(what),
                            {ErrProviderPanicked});
  }
};

}  // namespace internal

namespace {

[[noreturn]] void fatal(const char* message) {
  std::fprintf(stderr, "%s\n", message);
  std::fflush(stderr);
  std::abort();
}

bool validFormat(std::string_view f) {
  return !f.empty() && f.find_first_of(std::string_view("\0\r\n", 3)) == std::string_view::npos;
}

bool joinsAll(std::string_view f) {
  return f == FormatText || f == FormatURIList || f == FormatFileList;
}

std::vector<std::string> splitLines(std::string_view s) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    std::size_t nl = s.find('\n', start);
    std::string_view line = s.substr(start, nl == std::string_view::npos ? nl : nl - start);
    if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);  // CR LF
    out.emplace_back(line);
    if (nl == std::string_view::npos) return out;
    start = nl + 1;
  }
}

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

bool equalFold(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto low = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return low(x) == low(y);
  });
}

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool absoluteWindowsPath(std::string_view p) {
  if (p.size() >= 3 && isLetter(p[0]) && p[1] == ':' && (p[2] == '\\' || p[2] == '/')) return true;
  return p.starts_with("\\\\");
}

}  // namespace

// ---- building ----

Representation Bytes(Format format, Blob bytes) {
  if (!validFormat(format)) fatal("transfer: invalid format");
  Representation r;
  r.format_ = std::move(format);
  r.value_ = std::make_shared<internal::Cell>();
  r.value_->bytes = std::move(bytes);
  return r;
}

Representation Lazy(Format format, Provider provider) {
  if (!validFormat(format)) fatal("transfer: invalid format");
  if (!provider) fatal("transfer: nil provider");
  Representation r;
  r.format_ = std::move(format);
  r.value_ = std::make_shared<internal::Cell>();
  r.value_->provider = std::move(provider);
  return r;
}

Item NewItem(std::vector<Representation> reps) {
  for (std::size_t i = 0; i < reps.size(); ++i) {
    bool dup = false;
    for (std::size_t j = 0; j < i; ++j) dup = dup || reps[j].format_ == reps[i].format_;
    if (!reps[i].value_ || dup) fatal("transfer: invalid or duplicate representation");
  }
  Item item;
  item.reps_ = std::move(reps);
  return item;
}

Data NewData(std::vector<Item> items) {
  Data d;
  d.items_ = std::move(items);
  return d;
}

Data TextData(std::string text) {
  return NewData({NewItem({Bytes(Format(FormatText), std::move(text))})});
}

// ---- reading ----

std::vector<Format> Item::Formats() const {
  std::vector<Format> out;
  out.reserve(reps_.size());
  for (const auto& r : reps_) out.push_back(r.format_);
  return out;
}

base::Result<Blob> Item::Read(std::string_view format) const {
  for (const auto& r : reps_) {
    if (r.format_ != format) continue;
    r.value_->resolve();
    if (r.value_->err) return std::unexpected(r.value_->err);
    return r.value_->bytes;  // a copy
  }
  return std::unexpected(ErrUnavailable);
}

std::vector<Format> Data::Formats() const {
  std::vector<Format> out;
  for (const auto& item : items_) {
    for (const auto& r : item.reps_) {
      if (std::find(out.begin(), out.end(), r.format_) == out.end()) out.push_back(r.format_);
    }
  }
  return out;
}

namespace {
template <typename List>
std::optional<Format> firstOffered(const std::vector<Format>& wanted, const List& offered) {
  for (const auto& w : wanted) {
    if (std::find(offered.begin(), offered.end(), w) != offered.end()) return w;
  }
  return std::nullopt;
}
}  // namespace

std::optional<Format> Data::Preferred(const std::vector<Format>& wanted) const {
  return firstOffered(wanted, Formats());
}

std::optional<Format> Offer::Preferred(const std::vector<Format>& wanted) const {
  return firstOffered(wanted, Formats);
}

base::Result<Blob> Data::Read(std::string_view format) const {
  std::vector<Blob> pieces;
  const bool all = joinsAll(format);
  for (const auto& item : items_) {
    bool offers = false;
    for (const auto& r : item.reps_) offers = offers || r.format_ == format;
    if (!offers) continue;
    auto got = item.Read(format);
    if (!got) return got;
    pieces.push_back(std::move(*got));
    if (!all) break;
  }
  if (pieces.empty()) return std::unexpected(ErrUnavailable);
  if (pieces.size() == 1) return std::move(pieces[0]);
  const std::string_view sep = format == FormatText ? "\n" : "\r\n";
  std::string joined;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) joined += sep;
    if (pieces[i]) joined += *pieces[i];
  }
  return joined;
}

base::Result<Data> Data::Materialize(const std::vector<Format>& formats) const {
  std::vector<Item> items;
  for (const auto& item : items_) {
    std::vector<Representation> reps;
    for (const auto& r : item.reps_) {
      if (std::find(formats.begin(), formats.end(), r.format_) == formats.end()) continue;
      auto got = item.Read(r.format_);
      if (!got) return std::unexpected(got.error());
      reps.push_back(Bytes(r.format_, std::move(*got)));
    }
    if (!reps.empty()) items.push_back(NewItem(std::move(reps)));
  }
  if (items.empty()) return std::unexpected(ErrUnavailable);
  return NewData(std::move(items));
}

Data Data::Snapshot() const {
  std::vector<Item> items;
  items.reserve(items_.size());
  for (const auto& item : items_) {
    std::vector<Representation> reps;
    reps.reserve(item.reps_.size());
    for (const auto& r : item.reps_) {
      // An eager cell never changes, so its bytes can be read without the guard; a lazy
      // cell's provider is only ever set at construction.
      reps.push_back(r.value_->provider ? Lazy(r.format_, r.value_->provider)
                                        : Bytes(r.format_, r.value_->bytes));
    }
    Item copy;
    copy.reps_ = std::move(reps);
    items.push_back(std::move(copy));
  }
  return NewData(std::move(items));
}

// ---- URI and file lists ----

base::Result<std::vector<std::string>> Data::URLs() const {
  auto got = Read(FormatURIList);
  if (!got) return std::unexpected(got.error());
  std::vector<std::string> out;
  for (const auto& line : splitLines(got->value_or(""))) {
    std::string_view t = trim(line);
    if (t.empty() || t.front() == '#') continue;
    out.emplace_back(t);
  }
  return out;
}

base::Result<std::vector<std::string>> Data::Files() const {
  std::vector<std::string> lines;
  auto got = Read(FormatFileList);
  if (got) {
    lines = splitLines(got->value_or(""));
  } else if (base::Is(got.error(), ErrUnavailable)) {
    auto urls = URLs();
    if (!urls) return urls;
    lines = std::move(*urls);
  } else {
    return std::unexpected(got.error());
  }
  std::vector<std::string> out;
  for (const auto& line : lines) {
    auto [path, absolute] = LocalFilePath(line);
    if (absolute) out.push_back(std::move(path));
  }
  return out;
}

std::pair<std::string, bool> LocalFilePath(std::string_view text) {
  auto parsed =
      boost::urls::parse_uri_reference(boost::core::string_view(text.data(), text.size()));
  if (!parsed) return {};
  const boost::urls::url_view& u = *parsed;
  if (!equalFold(std::string_view(u.scheme().data(), u.scheme().size()), "file")) return {};
  const std::string host = u.host();
  if (u.has_port() || (!host.empty() && !equalFold(host, "localhost"))) return {};
  if (u.has_userinfo() || u.has_query() || u.has_fragment()) return {};
  std::string path = u.path();
  if (path.find('\0') != std::string::npos) return {};
  if (path.size() > 3 && path[0] == '/' && path[2] == ':') path.erase(0, 1);
  std::replace(path.begin(), path.end(), '/', '\\');
  const bool absolute = absoluteWindowsPath(path);
  return {std::move(path), absolute};
}

base::Result<Data> FileData(const std::vector<std::string>& paths) {
  std::vector<Item> items;
  for (const auto& p : paths) {
    if (!absoluteWindowsPath(p) || p.find('\0') != std::string::npos) {
      return std::unexpected(base::Errorf("transfer: file path must be absolute: %q", p));
    }
    std::string slashed = p;
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    if (!slashed.starts_with('/')) slashed.insert(0, "/");
    std::string url = "file://";
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (unsigned char c : slashed) {
      const bool keep =
          isLetter(static_cast<char>(c)) || (c >= '0' && c <= '9') ||
          std::string_view("-_.~$&+,/:;=@").find(static_cast<char>(c)) != std::string_view::npos;
      if (keep) {
        url.push_back(static_cast<char>(c));
      } else {
        url.push_back('%');
        url.push_back(kHex[c >> 4]);
        url.push_back(kHex[c & 15]);
      }
    }
    items.push_back(
        NewItem({Bytes(Format(FormatFileList), url), Bytes(Format(FormatURIList), url)}));
  }
  return NewData(std::move(items));
}

Operation Allowed(Operation op) {
  return op == 0 ? OperationCopy : static_cast<Operation>(op & (OperationCopy | OperationMove));
}

}  // namespace vantu::transfer
