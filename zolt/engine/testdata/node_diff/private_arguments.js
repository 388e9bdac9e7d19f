// Class private elements and arguments objects on generated cases. Private names: every kind of
// element (field, method, getter only, setter only, accessor pair; instance and static) under
// every access (read, write, in, call, update, compound, optional chain, destructuring target)
// on receivers of every sort, and fields and brands stamped onto foreign objects, twice. The
// arguments object: sloppy, strict and non-simple functions called with 0 to 4 arguments, each
// running a generated sequence of writes, deletions, definitions, integrity changes and
// forwarding, then showing parameters, elements, keys and descriptors. Evaluates to one line per
// case.
(function () {
  var seed = 20261219;
  function rnd(n) {
    seed = (Math.imul(seed, 1103515245) + 12345) | 0;
    return ((seed >>> 8) % n);
  }
  var out = [];
  var log = [];
  function show(v) {
    if (typeof v === 'string') return JSON.stringify(v);
    if (typeof v === 'function') return 'fn';
    if (v !== null && typeof v === 'object') return Array.isArray(v) ? '[' + v.map(show).join(',') + ']' : 'obj';
    return String(v);
  }
  function attempt(f) {
    log = [];
    var r;
    try {
      r = 'ok ' + show(f());
    } catch (e) {
      r = 'throws ' + (e instanceof Error ? e.name + ': ' + e.message : show(e));
    }
    return log.length ? r + ' | ' + log.join(' ') : r;
  }

  // --- private names ---
  var kinds = ['field', 'method', 'getter', 'setter', 'accessor'];
  var accesses = {
    read: 'o.#N',
    write: '(o.#N = 7)',
    in: '#N in o',
    call: 'o.#N()',
    update: 'o.#N++',
    compound: '(o.#N += "+")',
    optional: 'o?.#N',
    destructure: '([o.#N] = [8], "done")',
  };
  var names = [];
  var body = '';
  [false, true].forEach(function (isStatic) {
    kinds.forEach(function (kind) {
      var n = (isStatic ? 'S' : '') + kind;
      var pre = isStatic ? 'static ' : '';
      names.push(n);
      if (kind === 'field') body += pre + '#' + n + ' = "' + n + '"; ';
      if (kind === 'method') body += pre + '#' + n + '() { return "' + n + '" + (this === K); } ';
      if (kind === 'getter' || kind === 'accessor') body += pre + 'get #' + n + '() { log.push("get ' + n + '"); return "' + n + '"; } ';
      if (kind === 'setter' || kind === 'accessor') body += pre + 'set #' + n + '(v) { log.push("set ' + n + ' " + show(v)); } ';
    });
  });
  body += 'static ops = {';
  names.forEach(function (n) {
    for (var a in accesses) body += '"' + n + ' ' + a + '": function (o) { return ' + accesses[a].replace('N', n) + '; }, ';
  });
  body += '}; ';
  var K = eval('(class K { ' + body + '})');
  class Sub extends K {}
  class Other { #field = 1; }
  var receivers = {
    instance: function () { return new K(); },
    subInstance: function () { return new Sub(); },
    theClass: function () { return K; },
    subClass: function () { return Sub; },
    other: function () { return new Other(); },
    plain: function () { return {}; },
    proxyOfInstance: function () { return new Proxy(new K(), {}); },
    nul: function () { return null; },
    undef: function () { return undefined; },
    one: function () { return 1; },
    str: function () { return 's'; },
  };
  for (var op in K.ops) {
    for (var r in receivers) {
      var recv = receivers[r]();
      // The language reads a getter-only element before its missing setter fails an update
      // (o.#x++); node fails without the read (it does read for o.#x += y).
      var mark = /getter update/.test(op) ? ' NODE-FAULT' : '';
      out.push('private ' + op + ' on ' + r + ': ' + attempt(function () { return K.ops[op](recv); }) + mark);
    }
  }

  // Fields and brands stamped onto an object that a base constructor returns.
  class Base { constructor(o) { return o; } }
  class Stamp extends Base {
    #x = 'x';
    constructor(o) { super(o); }
    static read(o) { return o.#x; }
    static has(o) { return #x in o; }
  }
  class Brand extends Base {
    #m() { return 'm'; }
    constructor(o) { super(o); }
    static call(o) { return o.#m(); }
  }
  var targets = {
    plain: function () { return {}; },
    frozen: function () { return Object.freeze({}); },
    sealed: function () { return Object.seal({ a: 1 }); },
    nonExtensible: function () { return Object.preventExtensions([1, 2]); },
    proxy: function () { return new Proxy({}, { defineProperty: function () { log.push('trap'); return false; } }); },
    fn: function () { return function () {}; },
    arguments: function () { return (function () { return arguments; })(1); },
    primitive: function () { return 1; },
  };
  for (var t in targets) {
    var obj = targets[t]();
    out.push('stamp ' + t + ': ' + attempt(function () { var s = new Stamp(obj); return [s === obj, Stamp.has(obj), Stamp.read(s)]; }));
    out.push('stamp twice ' + t + ': ' + attempt(function () { new Stamp(obj); return 'no error'; }));
    out.push('keys after stamp ' + t + ': ' + attempt(function () { return typeof obj === 'object' ? Reflect.ownKeys(obj) : 'primitive'; }));
    out.push('brand ' + t + ': ' + attempt(function () { return Brand.call(new Brand(obj)); }));
    out.push('brand twice ' + t + ': ' + attempt(function () { new Brand(obj); return 'no error'; }));
  }

  // --- arguments objects ---
  var params = { sloppy: ['a', 'b', 'c'], strict: ['a', 'b', 'c'], nonSimple: ['a', 'b = "B"', 'c'] };
  var steps = [
    function () { var i = rnd(4); return 'arguments[' + i + '] = "w' + i + '";'; },
    function () { var p = 'abc'[rnd(3)]; return p + ' = "p' + p + '";'; },
    function () { return 'delete arguments[' + rnd(4) + '];'; },
    function () {
      var d = ['{value: "dv"}', '{writable: false}', '{value: "dw", writable: false}', '{enumerable: false}',
        '{get: function () { return "dg"; }}', '{configurable: false}', '{value: "dc", configurable: false}'][rnd(7)];
      return 'Object.defineProperty(arguments, ' + rnd(4) + ', ' + d + ');';
    },
    function () { return ['Object.freeze(arguments); sealed = true;', 'Object.seal(arguments); sealed = true;', 'Object.preventExtensions(arguments);'][rnd(3)]; },
    function () { return 'arguments.length = ' + rnd(5) + ';'; },
    function () { return 'r.push("fw:" + show(g.apply(null, arguments)));'; },
    function () { return 'r.push("sp:" + show([...arguments]));'; },
    function () { return 'r.push("rd:" + show(arguments[' + rnd(6) + ']) + "/" + arguments.length);'; },
  ];
  var snapshot = 'r.push("params:" + show([a, b, c])); r.push("elems:" + show([arguments[0], arguments[1], arguments[2], arguments[3]]));' +
    'r.push("len:" + arguments.length + " keys:" + Object.keys(arguments).join() + " frozen:" + Object.isFrozen(arguments));' +
    'for (var i = 0; i < 3; i++) { var d = Object.getOwnPropertyDescriptor(arguments, i);' +
    ' r.push(i + ":" + (d ? ("value" in d ? show(d.value) + (d.writable ? "w" : "") : "acc") + (d.enumerable ? "e" : "") + (d.configurable ? "c" : "") : "none")); }' +
    // A property never becomes configurable again once sealed; node 20 breaks this after a
    // definition on a sealed unmapped arguments object.
    'if (sealed && [0, 1, 2].some(function (i) { var d = Object.getOwnPropertyDescriptor(arguments, i); return d && d.configurable; })) r.push("NODE-FAULT");' +
    'return r.join(" ");';
  function g() { return [].slice.call(arguments); }
  for (var form in params) {
    for (var n = 0; n < 100; n++) {
      var count = rnd(5);
      var code = (form === 'strict' ? '"use strict"; ' : '') + 'var r = [], sealed = false; ';
      var len = 1 + rnd(4);
      for (var s = 0; s < len; s++) code += steps[rnd(steps.length)]() + ' ';
      var args = [];
      for (var i = 0; i < count; i++) args.push('v' + i);
      var f = Function('show', 'g', 'return function (' + params[form].join(', ') + ') { ' + code + snapshot + ' };')(show, g);
      out.push('arguments ' + form + ' (' + args.join() + ') ' + code + ': ' + attempt(function () { return f.apply(null, args); }));
    }
  }
  return out.join('\n');
})();
