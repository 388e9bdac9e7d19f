// Writes number_intl.tsv: (locale, value, options) triples with the text Node's Intl.NumberFormat
// gives for them. The C++ differential test reads the file. Run: node number_intl.mjs > number_intl.tsv
const locales = [
  'en', 'de', 'fr', 'de-CH', 'es', 'pl', 'en-IN', 'ar-SA', 'ar-SA-u-nu-latn', 'ja', 'hi', 'ru',
  'pt-PT', 'it', 'nl', 'sv', 'fa', 'he', 'zh-Hant', 'tr', 'en-CA', 'fr-CH', 'es-MX', 'ar-EG',
  'bn', 'mr', 'th', 'nb', 'da', 'cs',
];
const values = [
  '0', '1', '-1', '1234.5', '0.001', '-0.0001', '1234567.891', '2.5', '1.005', '999999.9995',
  '12345678901234567890.125', '0.125', '-1234.5678', '15',
];
// Options as the test file spells them, and the Intl options they stand for.
const options = [
  ['-', {}],
  ['pct', { style: 'percent' }],
  ['min=2', { minimumFractionDigits: 2 }],
  ['max=1,even', { maximumFractionDigits: 1, roundingMode: 'halfEven' }],
  ['int=4,nogroup', { minimumIntegerDigits: 4, useGrouping: false, maximumFractionDigits: 3 }],
  ['sign=always', { signDisplay: 'always' }],
  ['sign=exceptZero', { signDisplay: 'exceptZero' }],
  ['sign=negative', { signDisplay: 'negative' }],
  ['cur=USD', { style: 'currency', currency: 'USD' }],
  ['cur=EUR', { style: 'currency', currency: 'EUR' }],
  ['cur=JPY', { style: 'currency', currency: 'JPY' }],
  ['cur=EUR,code', { style: 'currency', currency: 'EUR', currencyDisplay: 'code' }],
  ['cur=USD,acct', { style: 'currency', currency: 'USD', currencySign: 'accounting' }],
  ['cur=CAD,narrow', { style: 'currency', currency: 'CAD', currencyDisplay: 'narrowSymbol' }],
];

const lines = [];
let i = 0;
for (const locale of locales) {
  for (const [name, opts] of options) {
    for (const value of values) {
      // Every fifth value per (locale, options) pair keeps the file at a few hundred lines
      // while still crossing every locale with every option set.
      if ((i++) % 5 !== 0) continue;
      const text = new Intl.NumberFormat(locale, opts).format(value);
      lines.push([locale, value, name, text].join('\t'));
    }
  }
}
process.stdout.write(lines.join('\n') + '\n');
