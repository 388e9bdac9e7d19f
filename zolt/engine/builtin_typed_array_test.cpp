// ArrayBuffer, SharedArrayBuffer, DataView, typed arrays, Atomics and Uint8Array base64/hex.
#include <gtest/gtest.h>

#include "zolt/engine/builtin_testing.h"

namespace zolt::engine {
namespace {

using testing::checkScripts;

TEST(BuiltinBuffer, AllocationAndResize) {
  checkScripts({
      {"max below length", "try { new ArrayBuffer(8, {maxByteLength: 4}); } catch (e) { e.message }",
       "Invalid array buffer length: 8 exceeds maxByteLength 4"},
      {"too large", "try { new ArrayBuffer(2 ** 31); } catch (e) { e.name + ': ' + e.message }",
       "RangeError: Array buffer allocation failed"},
      {"max too large", "try { new ArrayBuffer(0, {maxByteLength: 2 ** 31}); } catch (e) { e.message }",
       "Array buffer allocation failed"},
      {"resize past max", "try { new ArrayBuffer(4, {maxByteLength: 100}).resize(101); } catch (e) { e.message }",
       "ArrayBuffer.prototype.resize: invalid length 101"},
      {"fixed resize before conversion",
       "var n = 0; try { new ArrayBuffer(4).resize({valueOf() { n++; return 1; }}); } catch (e) { e.message + n }",
       "Method ArrayBuffer.prototype.resize called on a fixed-length ArrayBuffer0"},
      {"shrink clears regrown bytes",
       "var b = new ArrayBuffer(16, {maxByteLength: 32}); var u = new Uint8Array(b); u.fill(255);"
       "b.resize(8); b.resize(16); u.join('')",
       "25525525525525525525525500000000"},
      {"transfer detaches",
       "var b = new ArrayBuffer(8, {maxByteLength: 16}); var c = b.transfer();"
       "[b.byteLength, b.detached, b.resizable, b.maxByteLength, c.byteLength, c.maxByteLength].join()",
       "0,true,true,0,8,16"},
      {"transferToFixedLength", "var c = new ArrayBuffer(8, {maxByteLength: 16}).transferToFixedLength(4); c.resizable + ':' + c.byteLength",
       "false:4"},
      {"slice negative start",
       "var u = new Uint8Array(10); u.forEach((_, i) => u[i] = i); new Uint8Array(u.buffer.slice(-2)).join()", "8,9"},
      {"species smaller",
       "var b = new ArrayBuffer(8); b.constructor = {[Symbol.species]: function() { return new ArrayBuffer(1); }};"
       "try { b.slice(0, 4); } catch (e) { e.message }",
       "ArrayBuffer.prototype.slice: the species constructor returned a buffer smaller than 4 bytes"},
      {"grow", "var s = new SharedArrayBuffer(2, {maxByteLength: 8}); s.grow(2); s.grow(6);"
               "try { s.grow(1); } catch (e) { s.byteLength + ':' + e.name }",
       "6:RangeError"},
      {"isView", "ArrayBuffer.isView(new DataView(new ArrayBuffer(1))) + ':' + ArrayBuffer.isView(new ArrayBuffer(1))",
       "true:false"},
      {"sab slice of an ArrayBuffer receiver",
       "try { SharedArrayBuffer.prototype.slice.call(new ArrayBuffer(1)); } catch (e) { e.message }",
       "Method SharedArrayBuffer.prototype.slice called on incompatible receiver [object ArrayBuffer]"},
  });
}

TEST(BuiltinDataView, EncodingAndBounds) {
  checkScripts({
      {"offset past view", "try { new DataView(new ArrayBuffer(4)).getInt16(3); } catch (e) { e.message }",
       "Offset is outside the bounds of the DataView"},
      {"byte orders",
       "var d = new DataView(new ArrayBuffer(4)); d.setUint16(0, 0x1234); var u = new Uint8Array(d.buffer);"
       "var a = u[0] + ',' + u[1]; d.setUint16(0, 0x1234, true); a + ';' + new Uint16Array(d.buffer)[0].toString(16)",
       "18,52;1234"},
      {"integer wrapping",
       "var d = new DataView(new ArrayBuffer(8)); var r = [];"
       "d.setUint8(0, 256); r.push(d.getUint8(0)); d.setInt8(0, -1); r.push(d.getUint8(0));"
       "d.setUint32(0, -1); r.push(d.getUint32(0)); d.setInt32(0, 2 ** 32 + 5); r.push(d.getInt32(0));"
       "d.setUint8(0, NaN); r.push(d.getUint8(0)); d.setUint8(0, Infinity); r.push(d.getUint8(0)); r.join()",
       "0,255,4294967295,5,0,0"},
      {"float16 rounding",
       "var d = new DataView(new ArrayBuffer(2)); var r = [];"
       "d.setFloat16(0, 65520); r.push(d.getUint16(0).toString(16)); d.setFloat16(0, 2 ** -25); r.push(d.getUint16(0));"
       "d.setFloat16(0, 2 ** -25 * 1.0000001); r.push(d.getUint16(0)); r.join()",
       "7c00,0,1"},
      {"NaN bit patterns read canonical",
       "var d = new DataView(new ArrayBuffer(8)); d.setUint32(0, 0xFFF80001); d.setUint32(4, 0x12345678);"
       "var f = d.getFloat64(0); var u = new Uint32Array(2); u[0] = 1; u[1] = 0xFFF80000;"
       "var g = new Float64Array(u.buffer)[0]; d.setUint32(0, 0x7FC00123);"
       "[f !== f, g !== g, Number.isNaN(d.getFloat32(0))].join()",
       "true,true,true"},
      {"start offset", "try { new DataView(new ArrayBuffer(4), 5); } catch (e) { e.message }",
       "Start offset 5 is outside the bounds of the buffer"},
      {"length", "try { new DataView(new ArrayBuffer(4), 1, 4); } catch (e) { e.message }", "Invalid DataView length 4"},
      {"tracking view out of bounds and back",
       "var b = new ArrayBuffer(16, {maxByteLength: 16}); var d = new DataView(b, 0, 8); b.resize(4); var r = [];"
       "try { d.byteLength; } catch (e) { r.push(e.message); } b.resize(8); r.push(d.byteLength, d.getUint8(7)); r.join()",
       "Cannot perform DataView.prototype.byteLength on a detached or out-of-bounds DataView,8,0"},
      {"conversion detaches before the write",
       "var b = new ArrayBuffer(4); var d = new DataView(b);"
       "try { d.setUint8(0, {valueOf() { b.transfer(); return 1; }}); } catch (e) { e.message }",
       "Cannot perform DataView.prototype.setUint8 on a detached or out-of-bounds DataView"},
  });
}

TEST(BuiltinTypedArray, ElementAccess) {
  checkScripts({
      {"non-index keys", "var t = new Uint8Array(2); t[0] = 7; Object.prototype[1.5] = 9; Object.prototype['-0'] = 9;"
                         "[t[1.5], t[-1], t[NaN], t['-0'], t[-0], t[5]].join()",
       ",,,,7,"},
      {"out of range write still converts",
       "'use strict'; var n = 0; var t = new Int8Array(4); t[10] = {valueOf() { n++; return 1; }}; t[1.5] = {valueOf() { n++; return 1; }}; n",
       "2"},
      {"clamped", "new Uint8ClampedArray([300, -5, 1.5, 2.5, NaN]).join()", "255,0,2,2,0"},
      {"length tracking",
       "var b = new ArrayBuffer(10, {maxByteLength: 32}); var t = new Int32Array(b); var o = new Int32Array(b, 4);"
       "var r = [t.length]; b.resize(16); r.push(t.length, o.length); b.resize(2); r.push(t.length, t[0], o[0]);"
       "o[0] = 5; try { o.fill(0); } catch (e) { r.push(e.name); } b.resize(8); r.push(o.length, o[0]); r.join()",
       "2,4,3,0,,,TypeError,1,0"},
      {"define and delete",
       "var t = new Uint8Array(2); Object.defineProperty(t, '0', {value: 5}); var r = [t[0]];"
       "for (var d of [{value: 1, writable: false}, {value: 1, enumerable: false}, {get() {}}]) {"
       "  try { Object.defineProperty(t, '1', d); r.push('ok'); } catch (e) { r.push(e.name); } }"
       "r.push(delete t[0], delete t[10], delete t['1.5']); r.join()",
       "5,TypeError,TypeError,TypeError,false,true,true"},
      {"freeze and seal",
       "var r = []; Object.freeze(new Uint8Array(0)); try { Object.freeze(new Uint8Array(1)); } catch (e) { r.push(e.message); }"
       "try { Object.seal(new Uint8Array(new ArrayBuffer(4, {maxByteLength: 8}))); } catch (e) { r.push(e.message); } r.join(';')",
       "Cannot freeze array buffer views with elements;Cannot prevent extensions on a length-tracking typed array or one "
       "over a resizable buffer"},
      {"keys", "Object.keys(new Int16Array(3)).join()", "0,1,2"},
      {"write after detach is dropped",
       "var t = new Uint8Array(4); var n = 0; t[0] = {valueOf() { t.buffer.transfer(); n++; return 1; }};"
       "n + ':' + t.length + ':' + t[0]",
       "1:0:undefined"},
  });
}

TEST(BuiltinTypedArray, Construction) {
  checkScripts({
      {"lengths", "[new Uint8Array().length, new Uint8Array(undefined).length, new Float64Array(4).byteLength].join()",
       "0,0,32"},
      {"too long", "try { new Float64Array(268435456); } catch (e) { e.message }",
       "Invalid typed array length: 268435456"},
      {"misaligned offset", "try { new Int32Array(new ArrayBuffer(8), 2); } catch (e) { e.message }",
       "Start offset of Int32Array should be a multiple of 4"},
      {"byte length", "try { new Int32Array(new ArrayBuffer(6)); } catch (e) { e.message }",
       "Byte length of Int32Array should be a multiple of 4"},
      {"offset past buffer", "try { new Int32Array(new ArrayBuffer(8), 12); } catch (e) { e.message }",
       "Start offset 12 is outside the bounds of the buffer"},
      {"explicit length", "try { new Int32Array(new ArrayBuffer(8), 4, 2); } catch (e) { e.message }",
       "Invalid typed array length: 2"},
      {"holes and strings", "new Uint8Array([1, 2, , 4]).join() + ':' + new Uint8Array([1, '2']).join()", "1,2,0,4:1,2"},
      {"from", "Uint8Array.from({length: 2, 0: 7}).join() + ':' + Uint8Array.from([1, 2], (v, k) => v + k).join()",
       "7,0:1,3"},
      {"from bad mapper", "try { Uint8Array.from([], 5); } catch (e) { e.message }", "5 is not a function"},
      {"converting copy", "new Int8Array(new Float32Array([1.5, -200, 3])).join()", "1,56,3"},
      {"abstract", "try { new (Object.getPrototypeOf(Int8Array))(); } catch (e) { e.message }",
       "Abstract class TypedArray not directly constructable"},
      {"toString and BYTES_PER_ELEMENT",
       "var TA = Object.getPrototypeOf(Int8Array); [TA.prototype.toString === Array.prototype.toString,"
       " Int8Array.BYTES_PER_ELEMENT, Float64Array.prototype.BYTES_PER_ELEMENT, delete Int8Array.BYTES_PER_ELEMENT,"
       " Object.prototype.toString.call(new Int8Array(1))].join()",
       "true,1,8,false,[object Int8Array]"},
  });
}

TEST(BuiltinTypedArray, Methods) {
  checkScripts({
      {"default sort order", "var f = new Float64Array([3, NaN, -0, 1, 0, -Infinity]); f.sort();"
                             "f.join() + ':' + (1 / f[1])",
       "-Infinity,0,0,1,3,NaN:-Infinity"},
      {"sort canonicalises NaN", "var u = new Uint32Array([0xFFC00001, 1]); new Float32Array(u.buffer).sort(); u[1].toString(16)",
       "7fc00000"},
      {"comparator sort keeps NaN bits",
       "var u = new Uint32Array([0xFFC00001, 1]); new Float32Array(u.buffer).sort((a, b) => 0); u[0].toString(16)",
       "ffc00001"},
      {"signed sort", "new Int8Array([5, -1, -128, 127, 0]).sort().join()", "-128,-1,0,5,127"},
      // A species result over the source's own buffer one element further on: the copy runs
      // from the front, byte by byte, and reads what it has written.
      {"slice into its own buffer",
       "var t = Uint8Array.of(10, 20, 30, 40, 50);\n"
       "t.constructor = {[Symbol.species]: function (n) { return new Uint8Array(t.buffer, 1, n); }};\n"
       "t.slice(0, 3); t.join()",
       "10,10,10,10,50"},
      {"subarray and slice", "var t = Uint8Array.of(1, 2, 3, 4); t.subarray(1, 3).join() + ':' + t.slice(-2).join()",
       "2,3:3,4"},
      {"set overlapping", "var t = Uint8Array.of(1, 2, 3, 4); t.set(t.subarray(0, 3), 1); t.join()", "1,1,2,3"},
      {"set offset", "try { new Uint8Array(2).set([1, 2], 1); } catch (e) { e.message }", "offset is out of bounds"},
      {"with and toReversed", "var t = Int16Array.of(1, 2, 3); t.with(-1, 9).join() + ':' + t.toReversed().join()",
       "1,2,9:3,2,1"},
      {"with index", "try { new Int8Array(2).with(2, 0); } catch (e) { e.message }", "Invalid typed array index"},
      {"copyWithin fill indexOf", "var t = Uint8Array.of(1, 2, 3, 4, 5); t.copyWithin(0, 3).join() + ':' +"
                                  " t.fill(7, 3).join() + ':' + t.indexOf(7) + t.lastIndexOf(7) + t.includes(9)",
       "4,5,3,4,5:4,5,3,7,7:34false"},
      {"iteration detached", "var t = new Uint8Array(2); var it = t.values(); it.next(); t.buffer.transfer();"
                             "try { it.next(); } catch (e) { e.message }",
       "Cannot iterate a detached or out-of-bounds TypedArray"},
      {"reduce empty", "try { new Uint8Array(0).reduce((a, b) => a); } catch (e) { e.message }",
       "Reduce of empty array with no initial value"},
      {"map filter join", "Uint8Array.of(1, 2, 3).map(x => x * 100).filter(x => x != 100).join('-')", "200-44"},
  });
}

TEST(BuiltinAtomics, Operations) {
  checkScripts({
      {"add wraps", "var t = Int8Array.of(127); Atomics.add(t, 0, 1) + ':' + t[0]", "127:-128"},
      {"sub wraps", "var t = new Uint8Array(1); Atomics.sub(t, 0, 1) + ':' + t[0]", "0:255"},
      {"compareExchange masks", "var t = Int8Array.of(-1); Atomics.compareExchange(t, 0, 255, 5) + ':' + t[0]", "-1:5"},
      {"store returns integer", "var t = new Int32Array(1); [Atomics.store(t, 0, 3.7), Atomics.store(t, 0, -0), t[0]].join()",
       "3,0,0"},
      {"float refused", "try { Atomics.load(new Float32Array(1), 0); } catch (e) { e.message }",
       "Atomics.load: the typed array must be of an integer type other than Uint8Clamped"},
      {"index", "var t = new Int32Array(2); var r = []; for (var i of [2, -1]) { try { Atomics.add(t, i, 1); } catch (e) { r.push(e.message); } } r.join(';')",
       "Invalid atomic access index;Invalid index"},
      {"wait", "var r = []; try { Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, 0); } catch (e) { r.push(e.message); }"
               "try { Atomics.wait(new Int32Array(4), 9, 0); } catch (e) { r.push(e.message); } r.join(';')",
       "Atomics.wait cannot be called in this context;Atomics.wait: the typed array must view a SharedArrayBuffer"},
      {"notify and isLockFree", "[Atomics.notify(new Int32Array(new SharedArrayBuffer(4)), 0), Atomics.notify(new Int32Array(1), 0, 5),"
                                " Atomics.isLockFree(4), Atomics.isLockFree(3), Atomics.isLockFree('2'), String(Atomics)].join()",
       "0,0,true,false,true,[object Atomics]"},
      {"shrink during conversion",
       "var b = new ArrayBuffer(8, {maxByteLength: 8}); var t = new Int32Array(b);"
       "try { Atomics.store(t, 1, {valueOf() { b.resize(4); return 1; }}); } catch (e) { e.message }",
       "Invalid atomic access index"},
  });
}

TEST(BuiltinUint8ArrayBase64, EncodeDecode) {
  checkScripts({
      {"toBase64", "var t = Uint8Array.of(0xfb, 0xff, 1); [t.toBase64(), t.toBase64({alphabet: 'base64url'}),"
                   " t.subarray(0, 1).toBase64({omitPadding: true}), t.toHex()].join()",
       "+/8B,-_8B,+w,fbff01"},
      {"loose whitespace", "Uint8Array.fromBase64(' Zm9v\\nYmE ').join()", "102,111,111,98,97"},
      {"strict partial", "try { Uint8Array.fromBase64('Zm9vYmE', {lastChunkHandling: 'strict'}); } catch (e) { e.name + ': ' + e.message }",
       "SyntaxError: Uint8Array.fromBase64: the string is not valid base64"},
      {"strict stray bits", "try { Uint8Array.fromBase64('Zm9=', {lastChunkHandling: 'strict'}); } catch (e) { e.name }",
       "SyntaxError"},
      {"stop-before-partial", "var t = new Uint8Array(8); var r = t.setFromBase64('Zm9vYmE', {lastChunkHandling: 'stop-before-partial'});"
                              " r.read + ':' + r.written",
       "4:3"},
      {"set stops when full", "var t = new Uint8Array(4); var r = t.setFromBase64('Zm9vYmFy'); r.read + ':' + r.written + ':' + t.join()",
       "4:3:102,111,111,0"},
      {"bad option", "try { new Uint8Array(1).toBase64({alphabet: 1}); } catch (e) { e.message }",
       "Uint8Array.prototype.toBase64: invalid alphabet option 1"},
      {"hex", "var t = new Uint8Array(3); var r = t.setFromHex('aBcdzz'); [Uint8Array.fromHex('00ff').join(), r.read, r.written].join(':')",
       "throw SyntaxError: Uint8Array.prototype.setFromHex: the string is not valid hex"},
      {"hex odd", "try { Uint8Array.fromHex('abc'); } catch (e) { e.name }", "SyntaxError"},
      {"not Uint8Array", "try { Uint8Array.prototype.toHex.call(new Uint8ClampedArray(1)); } catch (e) { e.message }",
       "Method Uint8Array.prototype.toHex called on incompatible receiver [object TypedArray]"},
  });
}

// The dispatch loop reads and writes elements of every type itself; each case also runs the
// same access where the loop hands it to the full operation (non-number values, BigInts).
TEST(BuiltinTypedArray, InlineElementAccess) {
  checkScripts({
      {"every Number type round trip",
       "var r = []; for (var T of [Int8Array, Uint8Array, Uint8ClampedArray, Int16Array, Uint16Array, Int32Array,"
       " Uint32Array, Float16Array, Float32Array, Float64Array]) { var t = new T(6);"
       " var v = [-1.5, 300.7, 2147483648, -2147483649, 65537, 1e40];"
       " for (var i = 0; i < 6; i++) t[i] = v[i]; var s = 0; for (var i = 0; i < 6; i++) s += t[i]; r.push(s); } r.join()",
       "43,555,1020,299,131371,65835,8590000427,NaN,Infinity,1e+40"},
      {"wrapping of integer stores",
       "var t = new Int32Array(1), u = new Uint8Array(1), r = []; var v = [4294967297, -4294967297.9, 2 ** 53, -0.5, NaN, -Infinity];"
       " for (var i = 0; i < v.length; i++) { t[0] = v[i]; u[0] = v[i]; r.push(t[0] + '/' + u[0]); } r.join()",
       "1/1,-1/255,0/0,0/0,0/0,0/0"},
      {"NaN bit patterns: loads canonical, stores the quiet NaN",
       "var b = new ArrayBuffer(16), d = new DataView(b), f = new Float64Array(b), g = new Float32Array(b);"
       " d.setUint32(0, 1, true); d.setUint32(4, 0xfff80000, true); d.setUint32(8, 0xffc00001, true);"
       " var x = f[0], y = g[2]; var c = new Float64Array(2); c[0] = x; c[1] = y; var u = new Uint32Array(c.buffer);"
       " g[3] = x; [x !== x, y !== y, u[0], u[1].toString(16), u[2], u[3].toString(16), d.getUint32(12, true).toString(16)].join()",
       "true,true,0,7ff80000,0,7ff80000,7fc00000"},
      {"keys that are not indices read undefined, write nothing",
       "var t = new Float64Array(2); t[0] = 1; Object.prototype[2] = 5; Array.prototype[-1] = 5;"
       " t[-1] = 9; t[2] = 9; t[0.5] = 9; t[NaN] = 9; var r = [t[-0], t[2], t[-1], t[0.5], t[1e300]];"
       " delete Object.prototype[2]; r.join() + ':' + Object.keys(t).join()",
       "1,,,,:0,1"},
      {"compound assignment and pre-increment index",
       "var f = new Float64Array(4), u = new Uint16Array(4), i = -1; for (var k = 0; k < 4; k++) { f[k] += k + 0.5; u[k] -= k; }"
       " var s = 0; while (i < 3) s += f[++i]; s + ':' + u.join()",
       "8:0,65535,65534,65533"},
      {"BigInt elements take the full path",
       "var t = new BigInt64Array(2); t[0] = 5n; t[1] = -1n; t[0] += 2n; var r = [t[0], t[1], t[2]];"
       " try { t[0] = 1; } catch (e) { r.push(e.name); } r.join()",
       "7,-1,,TypeError"},
      {"detached or shrunk in the middle of a loop",
       "var b = new ArrayBuffer(16, {maxByteLength: 16}), t = new Uint32Array(b), r = [];"
       " for (var i = 0; i < 4; i++) { t[i] = i + 1; if (i === 1) b.resize(8); }"
       " for (var i = 0; i < 4; i++) r.push(t[i]); var u = new Uint8Array(4); var n = 0;"
       " for (var i = 0; i < 4; i++) { u[i] = {valueOf() { if (i === 2) structuredClone(u.buffer, {transfer: [u.buffer]}); return 7; }}; }"
       " r.join() + ':' + u.length + ':' + u[0]",
       "1,2,,:0:undefined"},
      {"unaligned host-like offsets",
       "var b = new ArrayBuffer(17), t = new Float64Array(b, 8, 1), d = new DataView(b); t[0] = 1.25;"
       " d.getFloat64(8, true) + ':' + t[0]",
       "1.25:1.25"},
  });
}

// `length` read through one site: the loop answers typed arrays whose getter is the built-in
// one from the view, and steps aside when a prototype, the object or its buffer changes.
TEST(BuiltinTypedArray, InlineLengthRead) {
  constexpr const char* kLen = "function len(x) { return x.length; } ";
  const testing::ScriptCase cases[] = {
      {"a loop over the length",
       "var f = new Float64Array(5), s = 0; for (var i = 0; i < f.length; i++) { f[i] = i; s += len(f); } s", "25"},
      {"kinds and a subclass through one site",
       "class F extends Float32Array {} var r = []; for (var t of [new Int8Array(3), new Uint16Array(2), new F(4), new "
       "BigInt64Array(1), [1, 2], 'abc', new Int8Array(7)]) { r.push(len(t)); len(t); } r.join()",
       "3,2,4,1,2,3,7"},
      {"the prototype's getter replaced midway",
       "var t = new Uint8Array(3), r = []; var TA = Object.getPrototypeOf(Uint8Array.prototype);"
       " for (var i = 0; i < 4; i++) { if (i === 2) Object.defineProperty(TA, 'length', { get() { return 'g'; } });"
       " r.push(len(t)); } r.join()",
       "3,3,g,g"},
      {"an own length shadows the getter",
       "var t = new Int16Array(2), r = []; for (var i = 0; i < 4; i++) { if (i === 2) Object.defineProperty(t, "
       "'length', { value: 'own' }); r.push(len(t)); } r.join()",
       "2,2,own,own"},
      {"a property on the kind's prototype shadows it",
       "var t = new Int16Array(2), r = []; for (var i = 0; i < 3; i++) { if (i === 1) Object.defineProperty(Int16Array.prototype, "
       "'length', { value: 'p' }); r.push(len(t)); } r.join()",
       "2,p,p"},
      {"another prototype",
       "var t = new Int32Array(2), r = []; for (var i = 0; i < 3; i++) { if (i === 1) Object.setPrototypeOf(t, { "
       "length: 'x' }); r.push(len(t)); } r.join()",
       "2,x,x"},
      {"shrunk, grown and detached buffers",
       "var b = new ArrayBuffer(16, { maxByteLength: 32 }), t = new Uint32Array(b), u = new Uint8Array(b, 8, 8), r = [];"
       " for (var i = 0; i < 5; i++) { if (i === 1) b.resize(32); if (i === 2) b.resize(4); if (i === 3) b.resize(12);"
       " if (i === 4) structuredClone(b, { transfer: [b] }); r.push(len(t) + '/' + len(u)); } r.join()",
       "4/8,8/8,1/0,3/0,0/0"},
      {"an object of a typed array's shape that is none",
       "var t = new Float64Array(2); len(t); len(t); var o = Object.create(Float64Array.prototype);"
       " try { len(o); } catch (e) { e.name + ':' + len(t); }",
       "TypeError:2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(testing::runScriptText(std::string(kLen) + c.src), c.want) << c.src;
  }
}

// Byte copies and fills poll the interrupt word after each 1 MiB: a script interrupted just
// before a long copy ends inside it, while a short copy still completes.
base::Status installInterruptSelf(Realm& realm) {
  auto f = NewNativeFunction(
      realm,
      [](Realm& r, Value, std::span<const Value>) -> base::Result<Value> {
        r.Interrupt();
        return object::Undefined();
      },
      "interruptSelf", 0);
  if (!f) return std::unexpected(f.error());
  return realm.SetGlobal("interruptSelf", *f);
}

TEST(BuiltinTypedArray, BulkCopiesPollTheInterrupt) {
  constexpr const char* kBig = "var a = new Uint8Array(3 << 20), f = new Float64Array(3 << 17); ";
  const struct {
    const char* name;
    const char* op;
    bool interrupted;
  } cases[] = {
      {"copyWithin", "a.copyWithin(1, 0)", true},
      {"copyWithin short", "a.copyWithin(0, 1, 1000)", false},
      {"fill", "f.fill(2.5)", true},
      {"fill short", "a.fill(1, 0, 1 << 19)", false},
      {"set same type", "a.set(new Uint8Array(3 << 20))", true},
      {"set converting", "f.set(new Int32Array(3 << 17))", true},
      {"set converting over itself", "f.set(new Float32Array(f.buffer, 0, 3 << 17))", true},
      {"slice", "a.slice(1)", true},
      {"slice converting", "a.constructor = {[Symbol.species]: Int8Array}; a.slice(0)", true},
      {"construct from typed array", "new Uint8Array(a)", true},
      {"construct converting", "new Float32Array(f)", true},
      {"ArrayBuffer slice", "a.buffer.slice(1)", true},
      {"reverse", "a.reverse()", true},
      {"reverse wide elements", "f.reverse()", true},
      {"reverse short", "a.subarray(0, 1 << 20).reverse()", false},
      {"toReversed", "f.toReversed()", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string src = std::string(kBig) + "interruptSelf(); " + c.op + "; 'finished'";
    EXPECT_EQ(testing::runScriptText(src, &installInterruptSelf), c.interrupted ? "error interrupted" : "finished");
  }
}

}  // namespace
}  // namespace zolt::engine
