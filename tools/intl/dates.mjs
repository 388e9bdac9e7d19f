import {createRequire} from 'module';

// Writes the expected outputs of the date formatting differential test from Node's Intl (its ICU
// carries the same CLDR release as our generated data). Run from the repo root:
//   node tools/intl/dates.mjs > vantu/i18n/testdata/dates_intl.txt
// Each line: locale, Unix milliseconds, zone, options (d=<style> t=<style> s=<skeleton> hc=<12|24>)
// and the text, separated by tabs. Narrow no-break spaces are written as plain spaces, as our
// formatter does.

const locales = ['en', 'en-GB', 'en-IN', 'de', 'de-CH', 'fr', 'fr-CA', 'es', 'es-MX', 'it', 'nl',
  'pt', 'pt-PT', 'ru', 'pl', 'sv', 'tr', 'ja', 'ko', 'zh', 'zh-Hant', 'ar-EG', 'he', 'hi', 'th',
  'vi', 'fa', 'uk', 'el', 'bn'];
const instants = [Date.UTC(2024, 2, 5, 14, 7, 9, 123), Date.UTC(2021, 0, 3, 9, 5, 0),
  Date.UTC(1999, 11, 31, 23, 59, 59), Date.UTC(2024, 6, 15, 0, 30, 0)];
const zones = ['UTC', 'America/New_York', 'Asia/Kolkata', 'Europe/Berlin'];
const styles = ['short', 'medium', 'long', 'full'];
const skeletons = {
  yMd: {year: 'numeric', month: 'numeric', day: 'numeric'},
  yMMMd: {year: 'numeric', month: 'short', day: 'numeric'},
  yMMMMd: {year: 'numeric', month: 'long', day: 'numeric'},
  yMMMEd: {year: 'numeric', month: 'short', day: 'numeric', weekday: 'short'},
  yMMMMEEEEd: {year: 'numeric', month: 'long', day: 'numeric', weekday: 'long'},
  MMMd: {month: 'short', day: 'numeric'},
  Md: {month: 'numeric', day: 'numeric'},
  yM: {year: 'numeric', month: 'numeric'},
  yMMM: {year: 'numeric', month: 'short'},
  MMMMd: {month: 'long', day: 'numeric'},
  E: {weekday: 'short'},
  jmm: {hour: 'numeric', minute: '2-digit'},
  jmmss: {hour: 'numeric', minute: '2-digit', second: '2-digit'},
  jmmO: {hour: 'numeric', minute: '2-digit', timeZoneName: 'shortOffset'},
  jmmOOOO: {hour: 'numeric', minute: '2-digit', timeZoneName: 'longOffset'},
};
const cases = [];
let k = 0;
for (const locale of locales) {
  const pick = () => {
    const i = k++;
    return [instants[i % instants.length], zones[(i >> 2) % zones.length]];
  };
  for (let s = 1; s <= 4; s++) cases.push([locale, ...pick(), {d: s}]);
  for (let s = 1; s <= 2; s++) cases.push([locale, ...pick(), {t: s}]);
  cases.push([locale, ...pick(), {d: 2, t: 1}]);
  cases.push([locale, instants[0], 'UTC', {d: 4, t: 4}]);
  for (const sk of Object.keys(skeletons)) cases.push([locale, ...pick(), {s: sk}]);
  cases.push([locale, ...pick(), {s: 'jmm', hc: 24}]);
  cases.push([locale, ...pick(), {s: 'jmm', hc: 12}]);
  cases.push([locale, ...pick(), {t: 1, hc: 24}]);
  cases.push([locale, ...pick(), {t: 1, hc: 12}]);
  // Zone names: ours always prints the localized GMT form.
  cases.push([locale, instants[1], 'America/New_York', {t: 3}]);
  cases.push([locale, instants[0], 'Asia/Kolkata', {d: 1, t: 4}]);
}
// Every locale of the generated data (CLDR's modern coverage, read from the npm group
// tools/npm/cldr) with a full date and medium time, a skeleton with names, and a 12-hour time.
const require = createRequire(import.meta.url);
const coverage = require('../npm/cldr/node_modules/cldr-core/coverageLevels.json');
const every = Object.entries(coverage.effectiveCoverageLevels)
    .filter(([name, level]) => level === 'modern' && name !== 'und')
    .map(([name]) => name)
    .sort();
for (const locale of every) {
  cases.push([locale, instants[0], 'UTC', {d: 4, t: 3}]);
  cases.push([locale, instants[1], 'UTC', {s: 'yMMMEd'}]);
  cases.push([locale, instants[3], 'UTC', {s: 'jmm', hc: 12}]);
}
for (const [locale, ms, zone, o] of cases) {
  const opts = {timeZone: zone};
  if (o.d) opts.dateStyle = styles[o.d - 1];
  if (o.t) opts.timeStyle = styles[o.t - 1];
  if (o.s) Object.assign(opts, skeletons[o.s]);
  if (o.hc) opts.hourCycle = o.hc === 24 ? 'h23' : 'h12';
  // Always the Gregorian calendar; some locales default to another one.
  const text = new Intl.DateTimeFormat(locale + '-u-ca-gregory', opts).format(new Date(ms))
      .replaceAll('\u202f', ' ');
  const desc = Object.entries(o).map(([key, v]) => `${key}=${v}`).join(' ');
  process.stdout.write(`${locale}\t${ms}\t${zone}\t${desc}\t${text}\n`);
}
