// Answers the object differential test: runs operation lines on three objects (two plain
// objects and an array) and writes one line per operation with its result, then each object's
// own keys with their descriptors and its integrity state.
//   def O K V A       Reflect.defineProperty with a data descriptor (A: bits 1 writable,
//                     2 enumerable, 4 configurable)
//   acc O K G S A     Reflect.defineProperty with an accessor (G, S: function 0 or 1, - none)
//   set O K V         Reflect.set        del O K    Reflect.deleteProperty
//   freeze O | seal O | pe O              Object.freeze, Object.seal, Object.preventExtensions
//   proto O P         Reflect.setPrototypeOf (P: object index, "n" null, "o" Object.prototype)
// Keys: kN names, sN symbols, iN array indices. Values: integers, "-0", "u" undefined.
// A line "---" ends a sequence: the state is written and fresh objects start the next one.
// Run: node objects_oracle.mjs IN OUT
import { readFileSync, writeFileSync } from 'node:fs';

const [inPath, outPath] = process.argv.slice(2);
let objs = [{}, {}, []];
const fns = [function f0() { return 100; }, function f1() {}];
const syms = [Symbol('s0'), Symbol('s1')];
const key = (k) => (k[0] === 's' ? syms[+k.slice(1)] : k[0] === 'i' ? k.slice(1) : k);
const val = (v) => (v === 'u' ? undefined : v === '-0' ? -0 : +v);
const fn = (g) => (g === '-' ? undefined : fns[+g]);
const show = (v) =>
  v === undefined ? 'u' : Object.is(v, -0) ? '-0' : typeof v === 'function' ? 'f' + fns.indexOf(v) : String(v);
const showKey = (k) => (typeof k === 'symbol' ? 's' + syms.indexOf(k) : k);
// node answers isFrozen true for an empty non-extensible array whose length is still writable;
// the language's integrity test looks at every own property, length included, so the frozen
// answer written here is the standard one.
const isFrozen = (obj) =>
  Object.isFrozen(obj) && !(Array.isArray(obj) && Reflect.getOwnPropertyDescriptor(obj, 'length').writable);
const out = [];
for (const line of readFileSync(inPath, 'utf8').split('\n')) {
  if (!line) continue;
  if (line === '---') {
    writeState();
    objs = [{}, {}, []];
    continue;
  }
  const [op, o, ...a] = line.split(' ');
  const obj = objs[+o];
  let r;
  switch (op) {
    case 'def':
      r = Reflect.defineProperty(obj, key(a[0]), {
        value: val(a[1]), writable: !!(a[2] & 1), enumerable: !!(a[2] & 2), configurable: !!(a[2] & 4),
      });
      break;
    case 'acc':
      r = Reflect.defineProperty(obj, key(a[0]), {
        get: fn(a[1]), set: fn(a[2]), enumerable: !!(a[3] & 2), configurable: !!(a[3] & 4),
      });
      break;
    case 'set': r = Reflect.set(obj, key(a[0]), val(a[1])); break;
    case 'del': r = Reflect.deleteProperty(obj, key(a[0])); break;
    case 'freeze': Object.freeze(obj); r = true; break;
    case 'seal': Object.seal(obj); r = true; break;
    case 'pe': Object.preventExtensions(obj); r = true; break;
    case 'proto':
      r = Reflect.setPrototypeOf(obj, a[0] === 'n' ? null : a[0] === 'o' ? (obj === objs[2] ? Array.prototype : Object.prototype) : objs[+a[0]]);
      break;
  }
  out.push(String(r));
}
function writeState() {
  for (const obj of objs) {
    const parts = [];
    for (const k of Reflect.ownKeys(obj)) {
      const d = Reflect.getOwnPropertyDescriptor(obj, k);
      const attrs = (d.writable ? 1 : 0) | (d.enumerable ? 2 : 0) | (d.configurable ? 4 : 0);
      parts.push(showKey(k) + ('value' in d ? '=' + show(d.value) : '=' + show(d.get) + '/' + show(d.set)) + ':' + attrs);
    }
    out.push(parts.join(' '));
    out.push(`frozen=${isFrozen(obj)} sealed=${Object.isSealed(obj)} extensible=${Object.isExtensible(obj)}`);
  }
}
writeFileSync(outPath, out.join('\n') + '\n');
