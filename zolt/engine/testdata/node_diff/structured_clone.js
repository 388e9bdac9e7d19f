// structuredClone on a table of fixed and generated cases: cycles, shared references, Map keys
// that are also values, holes, wrappers, errors, buffers and views (shared, resizable,
// length-tracking, transferred), and the values that cannot be cloned (dates are left out:
// this engine has no Date yet). Each line describes the
// copy as a graph (identity numbers show sharing) or names the error; one line per case.
(function () {
  var seed = 4242;
  function rnd(n) {
    seed = (Math.imul(seed, 1103515245) + 12345) | 0;
    return ((seed >>> 8) % n);
  }
  function show(v) {
    if (typeof v === 'bigint') return v + 'n';
    if (typeof v === 'number' && v === 0 && 1 / v < 0) return '-0';
    if (typeof v === 'string') return JSON.stringify(v);
    return String(v);
  }
  // The graph below v: each object is numbered at first sight, later sightings print #n.
  function describe(v) {
    var seen = new Map();
    function d(x) {
      if (x === null || (typeof x !== 'object' && typeof x !== 'function')) return show(x);
      if (seen.has(x)) return '#' + seen.get(x);
      var id = seen.size;
      seen.set(x, id);
      var tag = Object.prototype.toString.call(x).slice(8, -1);
      var head = id + ':' + tag;
      var proto = Object.getPrototypeOf(x);
      if (proto !== null && proto.constructor) head += '<' + proto.constructor.name + '>';
      var parts = [];
      if (x instanceof Map) x.forEach(function (val, key) { parts.push(d(key) + '=>' + d(val)); });
      else if (x instanceof Set) x.forEach(function (val) { parts.push(d(val)); });
      // An error's cause is left out: this engine copies only kind and message, node also
      // copies the cause.
      else if (x instanceof Error) parts.push('name=' + x.name, 'message=' + show(x.message),
        'ownMessage=' + Object.prototype.hasOwnProperty.call(x, 'message'));
      else if (x instanceof ArrayBuffer || (typeof SharedArrayBuffer !== 'undefined' && x instanceof SharedArrayBuffer)) {
        parts.push('len=' + x.byteLength, 'resizable=' + !!(x.resizable || x.growable),
          'max=' + (x.maxByteLength === undefined ? '-' : x.maxByteLength),
          'bytes=' + Array.prototype.join.call(new Uint8Array(x).subarray(0, 12), '.'));
      } else if (ArrayBuffer.isView(x)) {
        parts.push('off=' + x.byteOffset, 'len=' + x.byteLength, 'buffer=' + d(x.buffer));
        if (!(x instanceof DataView)) parts.push('items=' + Array.prototype.join.call(x.subarray(0, 6), '.'));
      } else if (x instanceof Boolean || x instanceof Number || x instanceof String || x instanceof BigInt) {
        parts.push('value=' + show(x.valueOf()));
      } else if (typeof Date === 'function' && x instanceof Date) parts.push('time=' + x.getTime());
      else if (x instanceof RegExp) parts.push('source=' + x.source, 'flags=' + x.flags, 'lastIndex=' + x.lastIndex);
      if (Array.isArray(x)) parts.push('length=' + x.length);
      var keys = Object.keys(x);
      if (ArrayBuffer.isView(x) && !(x instanceof DataView)) keys = [];
      if (x instanceof String) keys = keys.filter(function (k) { return String(k >>> 0) !== k; });
      for (var i = 0; i < keys.length; i++) parts.push(keys[i] + ':' + d(x[keys[i]]));
      return '{' + head + ' ' + parts.join(' ') + '}';
    }
    return d(v);
  }
  // A refused value or transfer list: node raises some refusals as TypeError where this engine
  // names them all DataCloneError, so both read as "refused".
  function errorName(e) {
    if (e && (e.name === 'DataCloneError' || e.name === 'TypeError' ||
        /^DataCloneError/.test(String(e.message)))) return 'refused';
    return e && e.name;
  }
  var out = [];
  function clone(label, make, options, after) {
    var line;
    try {
      var src = make();
      var copy = structuredClone(src, options);
      line = describe(copy);
      if (after) line += ' | ' + after(src, copy);
    } catch (e) {
      line = 'throws ' + errorName(e);
      if (line === 'throws Error') line += ' ' + e.message;
    }
    out.push(label + ': ' + line);
  }

  // Fixed cases.
  clone('primitives', function () { return [0, -0, NaN, Infinity, 'x', '', true, null, undefined, 12n, -(2n ** 70n)]; });
  clone('holes', function () { var a = [1, , 3]; a.length = 6; a.extra = 'e'; return a; });
  clone('cycle', function () { var o = { name: 'o' }; o.self = o; o.list = [o, o]; return o; });
  clone('shared', function () { var s = { s: 1 }; return { a: s, b: [s, { c: s }] }; });
  clone('map keys are values', function () {
    var k = { k: 1 }, m = new Map(); m.set(k, k); m.set('k', k); m.set(k.k, m); return [m, k];
  });
  clone('set', function () { var o = {}; return new Set([1, '1', o, [o], -0, NaN]); });
  clone('wrappers', function () { return [Object(1), Object('ab'), Object(false), Object(5n)]; });
  clone('errors', function () {
    var e = new RangeError('r'); e.extra = 1;
    var t = new TypeError('t', { cause: 'why' });
    var c = new Error('plain'); c.name = 'Custom';
    return [e, t, c, new SyntaxError(), new EvalError('ev'), new URIError('u'), new ReferenceError('re')];
  });
  clone('regexp', function () { var r = /a(b)+c/gimsuy; r.lastIndex = 3; r.own = 1; return [r, /x/d, new RegExp('[\\u{1F600}]', 'v'), r]; },
    undefined, function (src, copy) { return 'exec ' + copy[0].exec('xabbc') + ' ' + (copy[0] !== src[0]); });
  clone('class instance', function () { class P { constructor() { this.x = 1; } get y() { return 2; } } return new P(); });
  clone('getter runs once', function () { var n = 0; return { get g() { n++; return n; }, h: 2 }; });
  clone('non-enumerable and symbols', function () {
    var o = { a: 1 }; Object.defineProperty(o, 'hidden', { value: 2 }); o[Symbol('s')] = 3; return o;
  });
  clone('function', function () { return { f: function () {} }; });
  clone('symbol', function () { return [Symbol('x')]; });
  clone('weakmap', function () { return new WeakMap(); });
  clone('promise', function () { return Promise.resolve(1); });
  clone('array buffer', function () { var b = new ArrayBuffer(8); new Uint8Array(b).set([1, 2, 3]); return [b, b]; });
  clone('resizable', function () { var b = new ArrayBuffer(4, { maxByteLength: 16 }); return b; });
  clone('views share buffer', function () {
    var b = new ArrayBuffer(16); new Uint8Array(b).set([9, 8, 7, 6, 5, 4, 3, 2, 1]);
    return [new Uint16Array(b, 2, 3), new DataView(b, 4), b, new Float64Array(b, 8)];
  });
  clone('length tracking', function () {
    var b = new ArrayBuffer(8, { maxByteLength: 32 }); var v = new Uint8Array(b, 2);
    return [v, b];
  }, undefined, function (src, copy) { copy[1].resize(20); return 'after resize ' + copy[0].length; });
  clone('shared buffer', function () {
    var s = new SharedArrayBuffer(8); return [s, new Int32Array(s)];
  }, undefined, function (src, copy) { copy[1][0] = 77; return 'source sees ' + new Int32Array(src[0])[0]; });
  clone('transfer', function () {
    var b = new ArrayBuffer(8); new Uint8Array(b).set([5, 6]); return { b: b, v: new Uint8Array(b, 1) };
  }, undefined, undefined);
  (function () {
    var b = new ArrayBuffer(8); new Uint8Array(b).set([5, 6]);
    var v = { b: b, v: new Uint8Array(b, 1), again: b };
    clone('transfer list', function () { return v; }, { transfer: [b] },
      function (src) { return 'source length ' + b.byteLength + ' detached ' + (b.detached === undefined ? b.byteLength === 0 : b.detached); });
  })();
  (function () {
    var b = new ArrayBuffer(8);
    clone('transfer not in value', function () { return 1; }, { transfer: [b] },
      function () { return 'source length ' + b.byteLength; });
  })();
  (function () {
    var b = new ArrayBuffer(8);
    clone('transfer twice', function () { return b; }, { transfer: [b, b] },
      function () { return 'x'; });
    out.push('after failed transfer: ' + b.byteLength);
  })();
  clone('transfer a view', function () { var u = new Uint8Array(4); return u; }, { transfer: [new Uint8Array(4)] });
  clone('transfer shared', function () { return 1; }, { transfer: [new SharedArrayBuffer(4)] });
  (function () {
    var b = new ArrayBuffer(8);
    structuredClone(b, { transfer: [b] });
    clone('detached source', function () { return b; });
    clone('view of detached', function () { return new Uint8Array(new ArrayBuffer(4)); });
  })();
  clone('nothing detached on failure', function () {
    var b = new ArrayBuffer(8); var o = { b: b, f: function () {} };
    try { structuredClone(o, { transfer: [b] }); } catch (e) { return b.byteLength; }
    return 'cloned';
  });
  clone('deep', function () { var o = {}; for (var i = 0; i < 500; i++) o = { next: o }; return o; },
    undefined, function (src, copy) { var n = 0; while (copy.next) { copy = copy.next; n++; } return 'depth ' + n; });

  // Generated graphs: random atoms, objects, arrays, maps and sets, with a pool of earlier
  // nodes so that shared references and cycles appear.
  function gen(depth, pool) {
    var r = rnd(depth > 3 ? 6 : 12);
    switch (r) {
      case 0: return rnd(1000) - 500 + rnd(4) / 4;
      case 1: return ['', 'a', '\u00e9', '\ud83d\ude00', '\ud800', 'k' + rnd(9)][rnd(6)];
      case 2: return [null, undefined, true, false, -0, NaN][rnd(6)];
      case 3: return BigInt(rnd(100000)) - 50000n;
      case 4: return pool.length ? pool[rnd(pool.length)] : 0;
      case 5: return [Object(rnd(5)), Object('w' + rnd(3)), Object(rnd(2) === 1)][rnd(3)];
      case 6: case 7: {
        var o = {}; pool.push(o);
        for (var i = rnd(4); i > 0; i--) o[['a', 'b', 'c', '1', 'x y'][rnd(5)]] = gen(depth + 1, pool);
        return o;
      }
      case 8: {
        var a = []; pool.push(a);
        for (var i = rnd(5); i > 0; i--) a[rnd(6)] = gen(depth + 1, pool);
        return a;
      }
      case 9: {
        var m = new Map(); pool.push(m);
        for (var i = rnd(4); i > 0; i--) m.set(gen(depth + 1, pool), gen(depth + 1, pool));
        return m;
      }
      case 10: {
        var s = new Set(); pool.push(s);
        for (var i = rnd(4); i > 0; i--) s.add(gen(depth + 1, pool));
        return s;
      }
      default: {
        var e = new [Error, TypeError, RangeError][rnd(3)]('m' + rnd(9)); pool.push(e);
        if (rnd(2)) e.cause = gen(depth + 1, pool);
        return e;
      }
    }
  }
  for (var c = 0; c < 150; c++) {
    var v = gen(0, []);
    clone('generated ' + c, function () { return v; });
  }
  return out.join('\n');
})();
