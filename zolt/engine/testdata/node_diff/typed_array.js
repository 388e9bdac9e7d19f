// Typed arrays and DataView on generated values: stores and loads of every element type (the
// half-precision type is left out: node 20 has none), DataView in both byte orders, conversions
// of odd inputs, the default and comparator sorts, the copying and search methods, and base64
// and hex (node 20 answers these through Buffer). Evaluates to one line per case.
(function () {
  var seed = 20261217;
  function rnd(n) {
    seed = (Math.imul(seed, 1103515245) + 12345) | 0;
    return ((seed >>> 8) % n);
  }
  var out = [];
  function show(v) {
    if (typeof v === 'bigint') return v + 'n';
    if (typeof v === 'number' && v === 0 && 1 / v < 0) return '-0';
    if (typeof v === 'string') return JSON.stringify(v);
    return String(v);
  }
  function list(a) {
    var s = [];
    for (var i = 0; i < a.length; i++) s.push(show(a[i]));
    return '[' + s.join(',') + ']';
  }
  function attempt(f) {
    try {
      return f();
    } catch (e) {
      return 'throws ' + e.name;
    }
  }
  var scratch = new DataView(new ArrayBuffer(8));
  function randomDouble() {
    scratch.setUint32(0, rnd(0x10000) * 0x10000 + rnd(0x10000));
    scratch.setUint32(4, rnd(0x10000) * 0x10000 + rnd(0x10000));
    var d = scratch.getFloat64(0);
    return d !== d ? 0.5 : d;
  }
  var special = [0, -0, 1, -1, 0.5, -0.5, 1.5, 2.5, -2.5, 127.5, 128, 255, 255.5, 256, -129,
    65535.5, 65536, 2147483647, 2147483648, -2147483649, 4294967295, 4294967296, 1e20, -1e20,
    2 ** 53, 2 ** 64, 3.4028235677973366e38, 3.4028235677973366e39, 1.401298464324817e-45,
    7e-46, 5e-324, Infinity, -Infinity, NaN, 0.1, 1 / 3];
  var numbers = special.slice();
  for (var i = 0; i < 150; i++) numbers.push(randomDouble());
  for (var i = 0; i < 150; i++) numbers.push(rnd(1 << 20) - (1 << 19) + rnd(4) / 4);
  var odd = ['12', ' 0x1F ', '', '1e3', '-0', 'abc', true, false, null, undefined,
    { valueOf: function () { return 300; } }, [7], [1, 2]];

  var kinds = [Int8Array, Uint8Array, Uint8ClampedArray, Int16Array, Uint16Array, Int32Array,
    Uint32Array, Float32Array, Float64Array];
  for (var k = 0; k < kinds.length; k++) {
    var T = kinds[k];
    var a = new T(numbers.length);
    for (var i = 0; i < numbers.length; i++) a[i] = numbers[i];
    out.push(T.name + ' store ' + list(a));
    var b = new T(odd.length);
    for (var i = 0; i < odd.length; i++) b[i] = odd[i];
    out.push(T.name + ' odd ' + list(b));
    out.push(T.name + ' from ' + list(T.from(numbers.slice(0, 40))));
    var bytes = new Uint8Array(a.buffer, 0, Math.min(64, a.byteLength));
    out.push(T.name + ' bytes ' + list(bytes));
  }
  var big = [0n, 1n, -1n, 2n ** 63n, 2n ** 63n - 1n, -(2n ** 63n), 2n ** 64n, 2n ** 64n - 1n,
    2n ** 65n + 3n, -(2n ** 64n) - 5n];
  for (var i = 0; i < 60; i++) {
    big.push(BigInt(rnd(1 << 30)) * BigInt(rnd(1 << 30)) * BigInt(rnd(1 << 10) - 512));
  }
  var bk = [BigInt64Array, BigUint64Array];
  for (var k = 0; k < bk.length; k++) {
    var a = new bk[k](big.length);
    for (var i = 0; i < big.length; i++) a[i] = big[i];
    out.push(bk[k].name + ' store ' + list(a));
    out.push(bk[k].name + ' number store ' + attempt(function () { a[0] = 1; return 'ok'; }));
  }

  // DataView: every getter and setter in both byte orders at every alignment.
  var dvTypes = ['Int8', 'Uint8', 'Int16', 'Uint16', 'Int32', 'Uint32', 'Float32', 'Float64',
    'BigInt64', 'BigUint64'];
  var dv = new DataView(new ArrayBuffer(24));
  var raw = new Uint8Array(dv.buffer);
  for (var t = 0; t < dvTypes.length; t++) {
    var name = dvTypes[t];
    for (var rep = 0; rep < 12; rep++) {
      var little = rep % 2 === 1;
      var at = rnd(9);
      raw.fill(0);
      var v = name.indexOf('Big') === 0 ? big[rnd(big.length)] : numbers[rnd(numbers.length)];
      dv['set' + name](at, v, little);
      var line = name + ' ' + (little ? 'le' : 'be') + ' @' + at + ' ' + show(v) + ' -> ' +
        list(raw.subarray(0, 16)) + ' get ' + show(dv['get' + name](at, little)) + ' other ' +
        show(dv['get' + name](at, !little));
      out.push(line);
    }
    out.push(name + ' out of range ' + attempt(function () { return dv['get' + name](23); }));
  }

  // Sorting: the default numeric order (-0 before +0, NaN last) and a comparator.
  for (var k = 0; k < kinds.length; k++) {
    var T = kinds[k];
    var a = new T(60);
    for (var i = 0; i < a.length; i++) a[i] = numbers[rnd(numbers.length)];
    out.push(T.name + ' sort ' + list(a.slice().sort()));
    out.push(T.name + ' sort desc ' + list(a.slice().sort(function (x, y) { return y - x; })));
    out.push(T.name + ' toSorted ' + list(a.toSorted()));
  }
  var withNaN = new Float64Array([3, NaN, -0, 0, -Infinity, NaN, -0, 1e-300, Infinity, -5]);
  out.push('Float64 sort specials ' + list(withNaN.sort()));
  out.push('BigInt64 sort ' + list(new BigInt64Array(big.slice(0, 30)).sort()));

  // Copying, search and string methods on random contents.
  for (var rep = 0; rep < 30; rep++) {
    var T = kinds[rnd(kinds.length)];
    var a = new T(20);
    for (var i = 0; i < a.length; i++) a[i] = numbers[rnd(40)];
    var s = rnd(25) - 5, e = rnd(25) - 5, to = rnd(25) - 5;
    var c = a.slice();
    c.copyWithin(to, s, e);
    var f = a.slice();
    f.fill(numbers[rnd(numbers.length)], s, e);
    var sub = a.subarray(s, e);
    var d = new T(30);
    var setAt = rnd(12);
    d.set(a.subarray(0, 10), setAt);
    var x = a[rnd(20)];
    out.push(T.name + ' ' + s + ',' + e + ',' + to + ' slice ' + list(a.slice(s, e)) +
      ' sub ' + sub.byteOffset + '/' + sub.length + ' copyWithin ' + list(c) +
      ' fill ' + list(f) + ' set ' + list(d) + ' indexOf ' + a.indexOf(x) + ' lastIndexOf ' +
      a.lastIndexOf(x, s) + ' includes NaN ' + a.includes(NaN) + ' -0 ' + a.indexOf(-0) +
      ' at ' + show(a.at(s)) + ' join ' + a.join('|') + ' reverse ' + list(a.slice().reverse()) +
      ' with ' + attempt(function () { return list(a.with(s, 9)); }) + ' str ' + a.toString());
  }
  // Overlapping set through two views of one buffer, in both directions.
  var buf = new ArrayBuffer(32);
  var u8 = new Uint8Array(buf);
  for (var i = 0; i < 32; i++) u8[i] = i * 7;
  new Uint16Array(buf, 4, 8).set(new Uint8Array(buf, 0, 8));
  out.push('overlap up ' + list(u8));
  new Uint8Array(buf, 0, 8).set(new Uint16Array(buf, 2, 8).subarray(0, 8));
  out.push('overlap down ' + list(u8));
  out.push('float32 into int8 ' + list(new Int8Array(new Float32Array([1.9, -1.9, 300, -300, NaN]))));

  // base64 and hex: this engine's own methods, node's Buffer.
  var hasB64 = typeof Uint8Array.prototype.toBase64 === 'function';
  function toB64(u, url, omit) {
    if (hasB64) return u.toBase64({ alphabet: url ? 'base64url' : 'base64', omitPadding: omit });
    var s = Buffer.from(u).toString(url ? 'base64url' : 'base64');
    if (url && !omit) while (s.length % 4 !== 0) s += '=';
    if (!url && omit) s = s.replace(/=+$/, '');
    return s;
  }
  function fromB64(s, url) {
    return hasB64 ? Uint8Array.fromBase64(s, { alphabet: url ? 'base64url' : 'base64' })
      : new Uint8Array(Buffer.from(s, url ? 'base64url' : 'base64'));
  }
  function toHex(u) { return hasB64 ? u.toHex() : Buffer.from(u).toString('hex'); }
  function fromHex(s) { return hasB64 ? Uint8Array.fromHex(s) : new Uint8Array(Buffer.from(s, 'hex')); }
  for (var rep = 0; rep < 60; rep++) {
    var n = rnd(40);
    var u = new Uint8Array(n);
    for (var i = 0; i < n; i++) u[i] = rnd(256);
    var url = rep % 2 === 1, omit = rep % 3 === 0;
    var t = toB64(u, url, omit);
    var h = toHex(u);
    out.push('b64 ' + n + ' ' + t + ' back ' + list(fromB64(t, url)).length + ' ' +
      (list(fromB64(t, url)) === list(u)) + ' hex ' + h + ' ' + (list(fromHex(h)) === list(u)));
  }
  return out.join('\n');
})();
