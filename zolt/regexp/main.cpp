// regexp_run: runs a pattern through the parser and every matcher and prints the outcome as
// JSON, for scripts (the differential check against another engine reads it).
//
//   regexp_run PATTERN FLAGS SUBJECT [START]   one run; pattern and subject in UTF-8
//   regexp_run                                 one run per input line, {"p":[units],"f":"flags",
//                                              "s":[units],"i":start}, one output line each
//
// Output: {"error":"message"} for a refused pattern, else {"exact":bool,"bt":R,"nat":R,
// "pike":R,"re2":R,"lit":R,"simple":R,"run":R} where R is the slot list, null for no match,
// "overflow", "interrupted", or "none" when the pattern has no such program. re2 is the
// translated program on the converted subject ("divert" when the subject must go to the
// backtracker); lit is the literal search of a whole literal, or the backtracker started where
// the prefilter says (null when it proves there is no match); simple and run are the class and
// run patterns.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "base/utf16.h"
#include "zolt/regexp/bt.h"
#include "zolt/regexp/literal.h"
#include "zolt/regexp/nat.h"
#include "zolt/regexp/run.h"
#include "zolt/regexp/simple.h"
#include "zolt/regexp/translate.h"

namespace {

using namespace zolt::regexp;

std::string jsonString(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", unsigned(c));
      out += buf;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string result(Status st, const std::vector<std::int32_t>& slots) {
  switch (st) {
    case Status::kNone:
      return "null";
    case Status::kStackOverflow:
      return "\"overflow\"";
    case Status::kInterrupted:
      return "\"interrupted\"";
    case Status::kMatch:
      break;
  }
  std::string out = "[";
  for (std::size_t i = 0; i < slots.size(); i++) out += (i ? "," : "") + std::to_string(slots[i]);
  return out + "]";
}

std::string runOne(const std::u16string& pattern, std::string_view flags,
                   const std::u16string& subject, std::int32_t start) {
  auto [rf, ok] = parseRegExpFlags(flags);
  if (!ok) return "{\"error\":\"invalid flags\"}";
  std::uint64_t word = rf.Pack();
  auto ast = parseRegExp(pattern, word);
  if (!ast) return "{\"error\":" + jsonString(ast.error().message()) + "}";
  bool unicode = rf.unicode, sticky = rf.sticky;
  // ASCII subjects are given as one-byte text, as the engine holds them.
  std::string ascii;
  bool isAscii = true;
  for (char16_t c : subject) isAscii &= c < 0x80;
  if (isAscii) ascii.assign(subject.begin(), subject.end());
  btInput in = isAscii ? newBTInput(std::string_view(ascii), unicode)
                       : newBTInput(std::u16string_view(subject), unicode);
  btProg bp = compileBT(*ast, unicode);
  MatchResult bt = exec(bp, in, start, sticky, nullptr);
  bool exact = reExact(*ast->Root);
  std::string out = "{\"exact\":" + std::string(exact ? "true" : "false") +
                    ",\"bt\":" + result(bt.status, bt.slots);
  std::string nat = "\"none\"", pike = "\"none\"", re2 = "\"none\"";
  if (exact) {
    if (auto np = compileNat(*ast, unicode)) {
      natMachine m;
      std::vector<std::int32_t> list;
      Status st = exec(*np, m, in, start, sticky, true, list, nullptr);
      nat = result(st, list);
    }
    if (auto pp = compilePike(*ast, unicode)) {
      std::vector<std::int32_t> list;
      Status st = execPike(*pp, in, start, sticky, true, list, nullptr);
      pike = result(st, list);
    }
    if (auto rp = compileRE2(*ast, unicode, pattern.size())) {
      re2Subject subj = convertSubject(in, unicode);
      if (diverts(*rp, subj)) {
        re2 = "\"divert\"";
      } else {
        MatchResult r = execRE2(*rp, subj, start, sticky);
        re2 = result(r.status, r.slots);
      }
    }
  }
  std::string lit = "\"none\"", simple = "\"none\"", run = "\"none\"";
  if (auto l = requiredLiteral(*ast, unicode)) {
    if (l->whole) {
      auto m = l->match(in, start, sticky);
      lit = m ? result(Status::kMatch, {m->first, m->second}) : "null";
    } else if (auto [from, can] = l->start(in, start, sticky); !can) {
      lit = "null";
    } else {
      MatchResult r = exec(bp, in, from, sticky, nullptr);
      lit = result(r.status, r.slots);
    }
  }
  if (auto sc = compileSimpleClass(pattern, word); sc && !sticky) {
    auto f = sc->find(in, start);
    simple = f.ok ? result(Status::kMatch, {f.start, f.end}) : "null";
  }
  if (auto rp = compileRunPattern(*ast, word)) {
    auto o = rp->match(in, start, sticky, nullptr);
    if (o.handled) run = result(o.result.status, o.result.slots);
  }
  return out + ",\"nat\":" + nat + ",\"pike\":" + pike + ",\"re2\":" + re2 +
         ",\"lit\":" + lit + ",\"simple\":" + simple + ",\"run\":" + run + "}";
}

// The number list after "key": in a line.
std::u16string unitsField(const std::string& line, const char* key) {
  std::u16string out;
  std::size_t p = line.find(std::string("\"") + key + "\":[");
  if (p == std::string::npos) return out;
  p = line.find('[', p) + 1;
  while (p < line.size() && line[p] != ']') {
    std::size_t used = 0;
    out.push_back(char16_t(std::stoul(line.substr(p), &used)));
    p += used;
    if (p < line.size() && line[p] == ',') p++;
  }
  return out;
}

std::string stringField(const std::string& line, const char* key) {
  std::size_t p = line.find(std::string("\"") + key + "\":\"");
  if (p == std::string::npos) return {};
  p = line.find(':', p) + 2;
  return line.substr(p, line.find('"', p) - p);
}

std::int32_t intField(const std::string& line, const char* key) {
  std::size_t p = line.find(std::string("\"") + key + "\":");
  if (p == std::string::npos) return 0;
  return std::int32_t(std::stol(line.substr(line.find(':', p) + 1)));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4) {
    std::int32_t start = argc >= 5 ? std::int32_t(std::stol(argv[4])) : 0;
    std::cout << runOne(base::utf16::FromUTF8(argv[1]), argv[2], base::utf16::FromUTF8(argv[3]),
                        start)
              << "\n";
    return 0;
  }
  if (argc != 1) {
    std::cerr << "usage: regexp_run [PATTERN FLAGS SUBJECT [START]]\n";
    return 2;
  }
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.empty()) continue;
    std::cout << runOne(unitsField(line, "p"), stringField(line, "f"), unitsField(line, "s"),
                        intField(line, "i"))
              << "\n"
              << std::flush;
  }
  return 0;
}
