// Writes testdata/primitive_ops.txt: a table of primitive values with what this JavaScript
// runtime gives for their conversions, and for every ordered pair of them the results of ==,
// the relational comparison and +. The engine's conversions test reads it as golden data.
// Run: node zolt/object/primitive_ops_oracle.mjs > zolt/object/testdata/primitive_ops.txt
//
// Encodings: u undefined, n null, b:0 / b:1 booleans, d:<16 hex digits> numbers by their bits
// (d:nan for NaN), s:<hex units joined by "."> strings by their UTF-16 units ("s:" alone is the
// empty string).
const values = [
  undefined, null, true, false,
  0, -0, 1, -1, 1.5, -1.5, 0.1, NaN, Infinity, -Infinity, 2 ** 31, 2 ** 32 + 5, -(2 ** 31) - 1,
  2 ** 53, 2 ** 53 + 2, 1e21, 1e-7, 5e-324, 123456789.125, 4294967295,
  '', '0', '1', '-1', ' 1 ', '1.5', '.5', '5.', '-0', '+1', '1e3', '1e1000', '0x10', '0b11',
  '0o17', '-0x10', '1_0', 'Infinity', '-Infinity', '+Infinity', 'infinity', 'NaN', 'abc', 'abd',
  'ab', 'a', 'B', 'true', 'null', 'undefined', '\t\n\u00a0\ufeff', '\u2028 7 \u3000', '\u00e9',
  '\ud800', '\ud83d\ude00', '\uffff', '00012', '1.0', '9007199254740993', '1e21', '4294967296',
];

const dv = new DataView(new ArrayBuffer(8));
function enc(v) {
  switch (typeof v) {
    case 'undefined':
      return 'u';
    case 'boolean':
      return v ? 'b:1' : 'b:0';
    case 'number':
      if (Number.isNaN(v)) return 'd:nan';
      dv.setFloat64(0, v);
      return 'd:' + dv.getBigUint64(0).toString(16).padStart(16, '0');
    case 'string': {
      const units = [];
      for (let i = 0; i < v.length; i++) units.push(v.charCodeAt(i).toString(16));
      return 's:' + units.join('.');
    }
    default:
      if (v === null) return 'n';
      throw new Error('unexpected value ' + String(v));
  }
}

// ToIntegerOrInfinity, without -0.
const toInteger = (v) => {
  const n = Math.trunc(Number(v));
  return Number.isNaN(n) || n === 0 ? 0 : n;
};
const toLength = (v) => Math.min(Math.max(toInteger(v), 0), 2 ** 53 - 1);

const out = [];
values.forEach((v, i) => out.push(`value\t${i}\t${enc(v)}`));
values.forEach((v, i) => {
  out.push(
    [
      'conv',
      i,
      'number=' + enc(Number(v)),
      'string=' + enc(String(v)),
      'boolean=' + enc(Boolean(v)),
      'int32=' + (v | 0),
      'uint32=' + (v >>> 0),
      'integer=' + enc(toInteger(v)),
      'length=' + toLength(v),
      'typeof=' + typeof v,
    ].join('\t'),
  );
});
values.forEach((x, i) => {
  values.forEach((y, j) => {
    // Two false answers for < and >= mean the comparison was undefined.
    const lt = x < y ? '1' : x >= y ? '0' : 'u';
    out.push(`pair\t${i}\t${j}\teq=${x == y ? 1 : 0}\tstrict=${x === y ? 1 : 0}\tlt=${lt}\tadd=${enc(x + y)}`);
  });
});
process.stdout.write(out.join('\n') + '\n');
