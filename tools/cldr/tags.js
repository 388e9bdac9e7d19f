// Tables for tag canonicalisation, likely subtags, language matching and parent locales.
'use strict';
const { cString, wrapInts } = require('./util.js');

exports.generate = function ({ supplemental, byteCmp, q, header }) {
  const pairs = (obj) => Object.entries(obj).sort((a, b) => byteCmp(a[0], b[0]));
  // A table is one string of all keys and values and the offsets that cut it: entry i is
  // blob[off[2i], off[2i+1]) -> blob[off[2i+1], off[2i+2]). Plain data compiles fast.
  const table = (name, rows) => {
    const offsets = [0];
    let blob = '';
    for (const [a, b] of rows) {
      blob += a;
      offsets.push(blob.length);
      blob += b;
      offsets.push(blob.length);
    }
    return `static const char ${name}Blob[] =\n${cString(blob)};\n` +
        `static const std::uint32_t ${name}Offsets[${offsets.length}] = {${wrapInts(offsets)}};\n` +
        `const PairTable ${name} = {${name}Blob, ${name}Offsets, ${rows.length}};\n\n`;
  };
  const likely = pairs(supplemental('likelySubtags').likelySubtags);

  const alias = supplemental('aliases').metadata.alias;
  // Default canonicalisation: every replacement except mapping to macrolanguages.
  const langAlias = pairs(
    Object.fromEntries(
      Object.entries(alias.languageAlias)
        .filter(([, v]) => v._reason !== 'macrolanguage')
        .map(([k, v]) => [k.toLowerCase(), v._replacement])));
  const scriptAlias = pairs(Object.fromEntries(
      Object.entries(alias.scriptAlias).map(([k, v]) => [k, v._replacement])));
  const regionAlias = pairs(Object.fromEntries(
      Object.entries(alias.territoryAlias).map(([k, v]) => [k, v._replacement])));
  const variantAlias = pairs(Object.fromEntries(
      Object.entries(alias.variantAlias).map(([k, v]) => [k, v._replacement])));

  const parents = pairs(supplemental('parentLocales').parentLocales.parentLocale)
      .map(([k, v]) => [k, v === 'root' || v === 'und' ? '' : v]);

  // Language matching: rules in order, variables expanded to every contained region code.
  const lm = supplemental('languageMatching').languageMatching['written-new'];
  const containment = supplemental('territoryContainment').territoryContainment;
  const contains = {};
  for (const [k, v] of Object.entries(containment)) {
    if (k.includes('-status-')) continue;
    contains[k] = v._contains;
  }
  const expand = (code, out) => {
    out.add(code);
    for (const c of contains[code] || []) expand(c, out);
    return out;
  };
  const vars = Object.entries(lm.matchVariables).sort((a, b) => byteCmp(a[0], b[0])).map(([k, v]) => {
    const set = new Set();
    for (const part of v._value.split('+')) expand(part, set);
    // A macro-region (such as 419) belongs to a variable when all its regions do.
    const leaves = (code) => (contains[code] ? contains[code].flatMap(leaves) : [code]);
    for (const k of Object.keys(contains)) {
      if (leaves(k).every((r) => set.has(r))) set.add(k);
    }
    return [k, ' ' + [...set].sort(byteCmp).join(' ') + ' '];
  });
  const rules = lm.languageMatch;
  const paradigms = lm.paradigmLocales._locales;

  let h = header + `// Tables for locale tags: likely subtags, aliases, language matching, parents.
#pragma once

#include <cstdint>
#include <cstddef>
#include <string_view>

namespace vantu::i18n::gen {

// Sorted pairs of strings packed into one blob; see tools/cldr/tags.js.
struct PairTable {
  const char* blob;
  const std::uint32_t* offsets;
  std::size_t size;

  std::string_view from(std::size_t i) const {
    return {blob + offsets[2 * i], offsets[2 * i + 1] - offsets[2 * i]};
  }
  std::string_view to(std::size_t i) const {
    return {blob + offsets[2 * i + 1], offsets[2 * i + 2] - offsets[2 * i + 1]};
  }
  // The value stored under key (bisection, byte-wise), or nullptr.
  const std::string_view* find(std::string_view key, std::string_view* out) const {
    std::size_t lo = 0, hi = size;
    while (lo < hi) {
      std::size_t mid = (lo + hi) / 2;
      if (from(mid) < key) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    if (lo == size || from(lo) != key) return nullptr;
    *out = to(lo);
    return out;
  }
};

struct MatchRule {
  std::string_view desired;
  std::string_view supported;
  std::uint8_t distance;
  bool oneway;
};

// Sorted by "from" (byte-wise); language alias keys are lower case.
extern const PairTable likelySubtags;
extern const PairTable languageAliases;
extern const PairTable scriptAliases;
extern const PairTable regionAliases;
extern const PairTable variantAliases;
// Child locale to parent locale ("" for the root).
extern const PairTable parentLocales;
// Matching rules in the order they are tried; variables map "$name" to " R1 R2 ... ".
extern const MatchRule matchRules[${rules.length}];
extern const PairTable matchVariables;
extern const std::string_view paradigmLocales[${paradigms.length}];

}  // namespace vantu::i18n::gen
`;
  let c = header + `#include "vantu/i18n/tags_gen.h"

namespace vantu::i18n::gen {

` + table('likelySubtags', likely) + table('languageAliases', langAlias) +
      table('scriptAliases', scriptAlias) + table('regionAliases', regionAlias) +
      table('variantAliases', variantAlias) + table('parentLocales', parents) +
      `const MatchRule matchRules[${rules.length}] = {\n` +
      rules.map((r) => `    {${q(r._desired)}, ${q(r._supported)}, ${r._distance}, ${r._oneway ? 'true' : 'false'}},\n`).join('') +
      '};\n\n' + table('matchVariables', vars) +
      `const std::string_view paradigmLocales[${paradigms.length}] = {${paradigms.map(q).join(', ')}};\n\n` +
      '}  // namespace vantu::i18n::gen\n';
  return { 'tags_gen.h': h, 'tags_gen.cpp': c };
};
