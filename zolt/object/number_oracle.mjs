// Answers the number-text differential test: reads requests, one a line, and writes one answer
// a line with what this JavaScript runtime gives.
//   N <16 hex digits>        String(x) of the double with these bits
//   S <text>                 the bits of Number(text), 16 hex digits
//   R <radix> <16 hex>       x.toString(radix)
//   U <hex units, 4 each>    the UTF-8 bytes (hex) of the string of these UTF-16 units
//   V <radix> <16 hex> <text>  "ok" when text, read exactly in that radix, rounds to the double
//                            (round to nearest, ties to even), else "bad"
// Run: node number_oracle.mjs IN OUT
import { readFileSync, writeFileSync } from 'node:fs';

const [inPath, outPath] = process.argv.slice(2);
const buf = new DataView(new ArrayBuffer(8));
const fromHex = (h) => {
  buf.setBigUint64(0, BigInt('0x' + h));
  return buf.getFloat64(0);
};
const toHex = (x) => {
  buf.setFloat64(0, x);
  return buf.getBigUint64(0).toString(16).padStart(16, '0');
};
// Whether radix text denotes a value that rounds to x (finite, non-zero), computed exactly.
function roundsTo(x, radix, text) {
  if (text.startsWith('-')) text = text.slice(1);
  x = Math.abs(x);
  const [ip, fp = ''] = text.split('.');
  const r = BigInt(radix);
  let num = 0n;
  for (const c of ip + fp) num = num * r + BigInt(parseInt(c, radix));
  const den = r ** BigInt(fp.length);
  buf.setFloat64(0, x);
  const bits = buf.getBigUint64(0);
  const be = Number((bits >> 52n) & 0x7ffn);
  const f = bits & ((1n << 52n) - 1n);
  const m = be === 0 ? f : f | (1n << 52n);
  const e = be === 0 ? -1074 : be - 1075;
  // Everything scaled by 2^1076 so that the half gaps are integers.
  const X = m << BigInt(e + 1076);
  const hu = 1n << BigInt(e - 1 + 1076);
  const hl = f === 0n && be > 1 ? 1n << BigInt(e - 2 + 1076) : hu;
  const v = num << 1076n;
  const lo = (X - hl) * den, hi = (X + hu) * den;
  return m % 2n === 0n ? lo <= v && v <= hi : lo < v && v < hi;
}

const out = [];
for (const line of readFileSync(inPath, 'utf8').split('\n')) {
  if (line === '') continue;
  const kind = line[0];
  const rest = line.slice(2);
  if (kind === 'N') {
    out.push(String(fromHex(rest)));
  } else if (kind === 'S') {
    const x = Number(rest);
    out.push(Number.isNaN(x) ? 'nan' : toHex(x));
  } else if (kind === 'R') {
    const [radix, hex] = rest.split(' ');
    out.push(fromHex(hex).toString(Number(radix)));
  } else if (kind === 'V') {
    const [radix, hex, text] = rest.split(' ');
    out.push(roundsTo(fromHex(hex), Number(radix), text) ? 'ok' : 'bad');
  } else if (kind === 'U') {
    const units = [];
    for (let i = 0; i < rest.length; i += 4) units.push(parseInt(rest.slice(i, i + 4), 16));
    out.push(Buffer.from(String.fromCharCode(...units), 'utf8').toString('hex'));
  }
}
writeFileSync(outPath, out.join('\n') + '\n');
