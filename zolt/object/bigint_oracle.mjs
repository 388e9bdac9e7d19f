// Writes testdata/bigint_ops.txt: BigInt operators, decimal text and string parsing as a
// reference runtime computes them. Values are signed hexadecimal; an error is "!" and its kind.
// Run: node bigint_oracle.mjs > testdata/bigint_ops.txt
let seed = 0x2545f491;
function rnd32() {
  seed ^= seed << 13; seed >>>= 0;
  seed ^= seed >>> 17;
  seed ^= seed << 5; seed >>>= 0;
  return seed;
}
function randBig(bits) {
  let v = 0n;
  for (let i = 0; i < bits; i += 32) v = (v << 32n) | BigInt(rnd32());
  v &= (1n << BigInt(bits)) - 1n;
  // Runs of ones and zeros catch carry and borrow faults that random words miss.
  if (rnd32() % 3 === 0) v |= ((1n << BigInt(bits >> 1)) - 1n) << BigInt(bits >> 2);
  return rnd32() % 2 ? -v : v;
}
const hex = (v) => (v < 0n ? '-' + (-v).toString(16) : v.toString(16));
const small = [0n, 1n, -1n, 2n, -2n, 3n, -5n, 7n, -7n, 16n, 17n, -17n];
for (const e of [63, 64, 65, 128]) {
  for (const d of [-1n, 0n, 1n]) { small.push((1n << BigInt(e)) + d); small.push(-((1n << BigInt(e)) + d)); }
}
for (let i = 0; i < 8; i++) small.push(randBig(1 + (rnd32() % 200)));
const ops = {
  add: (a, b) => a + b, sub: (a, b) => a - b, mul: (a, b) => a * b, div: (a, b) => a / b,
  mod: (a, b) => a % b, exp: (a, b) => a ** b, and: (a, b) => a & b, or: (a, b) => a | b,
  xor: (a, b) => a ^ b, shl: (a, b) => a << b, shr: (a, b) => a >> b,
};
function line(op, a, b) {
  let r;
  try { r = hex(ops[op](a, b)); } catch (e) { r = '!' + e.constructor.name; }
  console.log([op, hex(a), hex(b), r].join('\t'));
}
const shiftCounts = [0n, 1n, -1n, 5n, -5n, 63n, 64n, 65n, -64n, 200n, -200n, 1000n, -1000n];
for (const a of small) {
  for (const b of small) {
    for (const op of ['add', 'sub', 'mul', 'div', 'mod', 'and', 'or', 'xor']) line(op, a, b);
  }
  for (const c of shiftCounts) { line('shl', a, c); line('shr', a, c); }
  for (const e of [-1n, 0n, 1n, 2n, 3n, 7n, 64n]) line('exp', a, e);
}
// Large operands: long division, Karatsuba sizes and unbalanced products.
for (let i = 0; i < 16; i++) {
  const a = randBig(64 + (rnd32() % 5000));
  const b = randBig(1 + (rnd32() % 4000));
  for (const op of ['add', 'sub', 'mul', 'div', 'mod', 'and', 'or', 'xor']) line(op, a, b);
}
// Decimal text both ways.
for (let i = 0; i < 40; i++) {
  const v = i < 10 ? small[i * 3] : randBig(1 + (rnd32() % (i < 38 ? 3000 : 20000)));
  console.log(['dec', hex(v), v.toString()].join('\t'));
}
// String to BigInt: the string's UTF-16 units in hex, then the value or the error kind.
const texts = ['', ' ', '12', ' 12 ', '\n\t-0\u00a0', '-0', '+7', '0x1F', '0X1f', '-0x1F', '0b101', '0o17',
  '0o8', '0x', '0b', '1n', '1.5', '1e3', '1_0', '- 1', '--1', '+', '-', '00012', '0x0001',
  '123456789012345678', '1234567890123456789', '-9223372036854775808', '18446744073709551616',
  '\ufeff5\u2028', '5\u0000', '\u00a0', 'abc', '0xg', '9'.repeat(400), '0x' + 'f'.repeat(300)];
for (const t of texts) {
  let r;
  try { r = hex(BigInt(t)); } catch (e) { r = '!' + e.constructor.name; }
  const units = [...t].map((c) => c.charCodeAt(0).toString(16)).join('.');
  console.log(['parse', units, '', r].join('\t'));
}
