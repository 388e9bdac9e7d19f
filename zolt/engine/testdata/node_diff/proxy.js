// Proxies on generated cases: a table of targets (ordinary, array, function, bound function,
// arrow, class, frozen, sealed, non-extensible, with accessors, with a read-only non-configurable
// property, another proxy, a revoked proxy), handlers whose traps forward or return fixed values
// (invariant-breaking ones among them) and log their calls, and the operations of the language
// and the built-ins that reach the traps. Each line holds the answer or the error (kind and
// message) and the traps called, in order. Evaluates to one line per case.
(function () {
  var seed = 20261218;
  function rnd(n) {
    seed = (Math.imul(seed, 1103515245) + 12345) | 0;
    return ((seed >>> 8) % n);
  }
  var out = [];
  var log = [];
  var S = Symbol('s');
  var X = { x: 1 };
  var getter = function () { return 'g'; };
  var OP = Object.prototype, AP = Array.prototype, FP = Function.prototype;
  var D = [{}, { configurable: true }, { value: 1, writable: true, enumerable: true, configurable: true },
    { value: 1, writable: false, enumerable: true, configurable: false }, { value: 2, configurable: false },
    { get: getter, enumerable: true, configurable: true }, { value: 1, writable: true, enumerable: true, configurable: false },
    { enumerable: true, configurable: true, value: 'v' }];
  var K = [[], ['a', 'b'], ['b', 'a', S], ['a', 'a'], [1], 'str', ['0', '1', '2', 'length'], { length: 1, 0: 'a' },
    ['a', 'b', 'c'], ['length', 'name', 'prototype', 'a']];
  var known = [[X, 'X'], [OP, 'OP'], [AP, 'AP'], [FP, 'FP'], [getter, 'getter']];
  for (var i = 0; i < D.length; i++) known.push([D[i], 'D' + i]);
  for (var i = 0; i < K.length; i++) known.push([K[i], 'K' + i]);
  var cur = { target: null, subject: null, child: null };

  function key(k) { return typeof k === 'symbol' ? String(k) : k; }
  function show(v, depth) {
    if (typeof v === 'number' && v === 0 && 1 / v < 0) return '-0';
    if (typeof v === 'string') return JSON.stringify(v);
    if (typeof v === 'symbol') return String(v);
    if (v === null || (typeof v !== 'object' && typeof v !== 'function')) return String(v);
    if (v === cur.subject) return 'P';
    if (v === cur.target) return 'T';
    if (v === cur.child) return 'C';
    for (var i = 0; i < known.length; i++) if (known[i][0] === v) return known[i][1];
    if (typeof v === 'function') return 'fn';
    if ((depth || 0) > 2) return '...';
    var proto = Object.getPrototypeOf(v);
    if (proto === AP) {
      var s = [];
      for (var i = 0; i < v.length; i++) s.push(show(v[i], (depth || 0) + 1));
      return '[' + s.join(',') + ']';
    }
    var ks = Reflect.ownKeys(v), s = [];
    for (var i = 0; i < ks.length; i++) {
      var d = Object.getOwnPropertyDescriptor(v, ks[i]);
      s.push(key(ks[i]) + ':' + ('value' in d ? show(d.value, (depth || 0) + 1) : 'acc'));
    }
    return (proto === null ? 'null' : '') + '{' + s.join(',') + '}';
  }
  function errText(e) {
    if (e instanceof Error) return e.name + ': ' + e.message;
    return 'value ' + show(e);
  }

  // Targets: each call makes a fresh one.
  var targets = {
    obj: function () { var o = { a: 1, b: 2 }; o[S] = 3; return o; },
    arr: function () { return [1, 2, 3]; },
    // Strict, so that it has no own 'arguments' and 'caller' (node gives sloppy functions both).
    fn: function () { var f = function F(x, y) { 'use strict'; this.v = x; return 'called ' + x + ',' + y; }; f.a = 1; return f; },
    bound: function () { return function (x) { return x; }.bind(null); },
    arrow: function () { return (x) => x; },
    klass: function () { return class C { constructor(x) { this.x = x; } }; },
    frozen: function () { return Object.freeze({ a: 1, b: 2 }); },
    sealed: function () { return Object.seal({ a: 1, b: 2 }); },
    nonext: function () { return Object.preventExtensions({ a: 1, b: 2 }); },
    acc: function () {
      var o = { get a() { log.push('getter'); return 'ga'; }, set b(v) { log.push('setter ' + show(v)); } };
      Object.defineProperty(o, 'c', { get: function () { return 'gc'; }, enumerable: true });
      Object.defineProperty(o, 'd', { set: function (v) { }, enumerable: false });
      return o;
    },
    fixed: function () {
      var o = { b: 2 };
      Object.defineProperty(o, 'a', { value: 1, enumerable: true });
      Object.defineProperty(o, 'w', { value: 3, writable: true, enumerable: true });
      return o;
    },
    proxy: function () { return new Proxy({ a: 1, b: 2 }, makeHandler('i', 'fwd')); },
    revokedTarget: function () { var r = Proxy.revocable({ a: 1 }, {}); r.revoke(); return r.proxy; },
  };
  var targetNames = Object.keys(targets).concat(['revoked']);

  var trapNames = ['getPrototypeOf', 'setPrototypeOf', 'isExtensible', 'preventExtensions',
    'getOwnPropertyDescriptor', 'defineProperty', 'has', 'get', 'set', 'deleteProperty', 'ownKeys',
    'apply', 'construct'];
  var fixedValues = {
    getPrototypeOf: [null, OP, AP, X, 1, undefined],
    setPrototypeOf: [true, false, 0, 'y'],
    isExtensible: [true, false, 0, 1],
    preventExtensions: [true, false],
    getOwnPropertyDescriptor: [undefined, 1, null].concat(D),
    defineProperty: [true, false, 1, ''],
    has: [true, false],
    get: [1, 2, undefined, NaN, X, 'ga'],
    set: [true, false],
    deleteProperty: [true, false],
    ownKeys: K,
    apply: [1, 'r', X],
    construct: [X, 1, null],
  };
  function logArgs(tag, name, args) {
    var parts = [];
    for (var i = 1; i < args.length; i++) {
      var a = args[i];
      if (name === 'defineProperty' && i === 2) a = Reflect.ownKeys(a).join('+') + '=' + show(a);
      else if ((name === 'apply' || name === 'construct') && i === (name === 'apply' ? 2 : 1)) {
        a = (Array.isArray(a) ? 'array' : 'other') + show(a);
        args[i].push('changed');
      } else a = show(a);
      parts.push(a);
    }
    log.push(tag + '.' + name + '(' + parts.join(',') + ')');
  }
  // A handler per mode: 'none' (empty), 'fwd' (every trap forwards through Reflect), 'bad'
  // (every trap is the number 1), 'throw' (every trap throws), 'meta' (the handler is itself a
  // proxy that logs which traps are looked up), or a spec {trap: index into fixedValues or 'fwd'}.
  function makeHandler(tag, mode) {
    var h = {};
    if (mode === 'none') return h;
    if (mode === 'bad') { for (var i = 0; i < trapNames.length; i++) h[trapNames[i]] = 1; return h; }
    if (mode === 'meta') {
      return new Proxy({}, { get: function (t, k) { log.push(tag + '.h.' + key(k)); return undefined; } });
    }
    trapNames.forEach(function (name) {
      var how = typeof mode === 'object' ? mode[name] : mode;
      if (how === undefined) return;
      h[name] = function () {
        logArgs(tag, name, arguments);
        if (how === 'throw') throw new Error('trap ' + name);
        if (how === 'fwd') {
          var args = Array.prototype.slice.call(arguments);
          return Reflect[name].apply(null, args);
        }
        return fixedValues[name][how];
      };
    });
    return h;
  }
  function describe(mode) {
    if (typeof mode !== 'object') return mode;
    var s = [];
    for (var k in mode) s.push(k + '=' + (mode[k] === 'fwd' ? 'fwd' : show(fixedValues[k][mode[k]])));
    return '{' + s.join(' ') + '}';
  }

  function strictSet(p, k, v) { 'use strict'; p[k] = v; return 'done'; }
  function strictDelete(p, k) { 'use strict'; return delete p[k]; }
  var ops = [
    ['get', function (p) { return p.a; }],
    ['getIndex', function (p) { return p[0]; }],
    ['getMissing', function (p) { return p.zz; }],
    ['getSymbol', function (p) { return p[S]; }],
    ['getLength', function (p) { return p.length; }],
    ['reflectGetReceiver', function (p) { return Reflect.get(p, 'a', X); }],
    ['inheritedGet', function (p) { cur.child = Object.create(p); return cur.child.a; }],
    ['inheritedSet', function (p) { cur.child = Object.create(p); cur.child.a = 9; return show(Object.getOwnPropertyDescriptor(cur.child, 'a')); }],
    ['inheritedHas', function (p) { cur.child = Object.create(p); return 'a' in cur.child; }],
    ['setSloppy', function (p) { p.a = 5; return 'done'; }],
    ['setStrict', function (p) { return strictSet(p, 'a', 5); }],
    ['setNewStrict', function (p) { return strictSet(p, 'n', 5); }],
    ['setIndexStrict', function (p) { return strictSet(p, 0, 5); }],
    ['reflectSet', function (p) { return Reflect.set(p, 'a', 5); }],
    ['reflectSetReceiver', function (p) { var r = {}; var ok = Reflect.set(p, 'a', 6, r); return ok + show(r); }],
    ['has', function (p) { return 'a' in p; }],
    ['hasMissing', function (p) { return 'zz' in p; }],
    ['hasIndex', function (p) { return 0 in p; }],
    ['reflectHas', function (p) { return Reflect.has(p, S); }],
    ['with', function (p) { with (p) { return a; } }],
    ['deleteSloppy', function (p) { return delete p.a; }],
    ['deleteStrict', function (p) { return strictDelete(p, 'a'); }],
    ['reflectDelete', function (p) { return Reflect.deleteProperty(p, 'b'); }],
    ['defineValue', function (p) { return show(Object.defineProperty(p, 'a', { value: 3 })); }],
    ['defineFull', function (p) { return Reflect.defineProperty(p, 'n', { value: 1, writable: true, enumerable: true, configurable: true }); }],
    ['defineNonConfig', function (p) { return Reflect.defineProperty(p, 'a', { configurable: false }); }],
    ['defineReadOnly', function (p) { return Reflect.defineProperty(p, 'a', { writable: false, configurable: false }); }],
    ['defineAccessor', function (p) { return Reflect.defineProperty(p, 'a', { get: getter, configurable: true }); }],
    ['defineThrow', function (p) { Object.defineProperty(p, 'q', { value: 1, enumerable: true }); return 'done'; }],
    ['gopd', function (p) { return show(Object.getOwnPropertyDescriptor(p, 'a')); }],
    ['gopdMissing', function (p) { return show(Reflect.getOwnPropertyDescriptor(p, 'zz')); }],
    ['hasOwn', function (p) { return Object.prototype.hasOwnProperty.call(p, 'a'); }],
    ['objectHasOwn', function (p) { return Object.hasOwn(p, 'b'); }],
    ['propertyIsEnumerable', function (p) { return Object.prototype.propertyIsEnumerable.call(p, 'a'); }],
    ['keys', function (p) { return show(Object.keys(p)); }],
    ['ownKeys', function (p) { return show(Reflect.ownKeys(p)); }],
    ['names', function (p) { return show(Object.getOwnPropertyNames(p)); }],
    ['symbols', function (p) { return show(Object.getOwnPropertySymbols(p)); }],
    ['values', function (p) { return show(Object.values(p)); }],
    ['entries', function (p) { return show(Object.entries(p)); }],
    ['forIn', function (p) { var r = []; for (var k in p) r.push(k); return r.join(','); }],
    ['spread', function (p) { return show({ ...p }); }],
    ['rest', function (p) { var { a, ...r } = p; return show(a) + show(r); }],
    ['json', function (p) { return JSON.stringify(p); }],
    ['assignFrom', function (p) { return show(Object.assign({}, p)); }],
    ['assignTo', function (p) { Object.assign(p, { a: 7, b: 8 }); return 'done'; }],
    ['getPrototypeOf', function (p) { return show(Object.getPrototypeOf(p)); }],
    ['reflectGetPrototypeOf', function (p) { return show(Reflect.getPrototypeOf(p)); }],
    ['instanceof', function (p) { return p instanceof Array; }],
    ['isPrototypeOf', function (p) { return Object.prototype.isPrototypeOf.call(AP, p); }],
    ['setPrototypeOf', function (p) { return show(Object.setPrototypeOf(p, AP)); }],
    ['reflectSetPrototypeOfNull', function (p) { return Reflect.setPrototypeOf(p, null); }],
    ['protoGetter', function (p) { return show(p.__proto__); }],
    ['isExtensible', function (p) { return Object.isExtensible(p); }],
    ['preventExtensions', function (p) { return show(Object.preventExtensions(p)); }],
    ['reflectPreventExtensions', function (p) { return Reflect.preventExtensions(p); }],
    ['freeze', function (p) { return show(Object.freeze(p)); }],
    ['seal', function (p) { return show(Object.seal(p)); }],
    ['isFrozen', function (p) { return Object.isFrozen(p); }],
    ['isSealed', function (p) { return Object.isSealed(p); }],
    ['call', function (p) { return show(p(1, 2)); }],
    ['callMethod', function (p) { var o = { m: p }; return show(o.m(3)); }],
    ['reflectApply', function (p) { return show(Reflect.apply(p, X, [4])); }],
    ['functionCall', function (p) { return show(Function.prototype.call.call(p, X, 5)); }],
    ['construct', function (p) { return show(new p(1, 2)); }],
    ['reflectConstruct', function (p) { return show(Reflect.construct(p, [1], Object)); }],
    ['isArray', function (p) { return Array.isArray(p); }],
    ['toStringTag', function (p) { return Object.prototype.toString.call(p); }],
    ['typeof', function (p) { return typeof p; }],
    ['concat', function (p) { return show([0].concat(p)); }],
    ['arrayFrom', function (p) { return show(Array.from(p)); }],
    ['includes', function (p) { return Array.prototype.includes.call(p, 2); }],
    ['toPrimitive', function (p) { return String(p); }],
    ['bind', function (p) { return typeof Function.prototype.bind.call(p, null); }],
  ];

  function randomMode() {
    var m = {};
    for (var i = 0; i < trapNames.length; i++) {
      var r = rnd(10);
      if (r < 4) m[trapNames[i]] = rnd(fixedValues[trapNames[i]].length);
      else if (r < 6) m[trapNames[i]] = 'fwd';
    }
    return m;
  }
  function runCase(tname, mode, op) {
    log = [];
    cur = { target: null, subject: null, child: null };
    var target, subject;
    if (tname === 'revoked') {
      target = targets.obj();
      var r = Proxy.revocable(target, makeHandler('o', 'fwd'));
      r.revoke();
      subject = r.proxy;
    } else {
      target = targets[tname]();
      log = [];
      subject = new Proxy(target, makeHandler('o', mode));
    }
    cur.target = target;
    cur.subject = subject;
    var res;
    try {
      res = 'ok ' + show(op[1](subject));
    } catch (e) {
      res = 'throws ' + errText(e);
    }
    // A with-scope asks the binding object twice whether it has the name (once to find the
    // binding, once before reading it); node asks once. The repeated question is left out.
    if (op[0] === 'with') log = log.filter(function (e, i) { return !/has/.test(e) || log.indexOf(e) === i; });
    out.push(tname + ' ' + describe(mode) + ' ' + op[0] + ': ' + res + ' | ' + log.join(' '));
  }

  var modes = ['none', 'fwd', 'bad', 'throw', 'meta'];
  for (var o = 0; o < ops.length; o++) {
    for (var t = 0; t < targetNames.length; t++) {
      var tn = targetNames[t];
      if (tn === 'revoked') { runCase(tn, 'none', ops[o]); continue; }
      for (var m = 0; m < modes.length; m++) runCase(tn, modes[m], ops[o]);
      for (var m = 0; m < 4; m++) runCase(tn, randomMode(), ops[o]);
    }
  }
  return out.join('\n');
})();
