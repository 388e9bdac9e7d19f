// script: for-in and for-of heads, iterator closes on break/continue/return, through finally
function ofs(xs, f, o) {
  for (const x of xs) { f(x); }
  for (let x of xs) f(() => x);
  for (x of xs) ;
  for (o.p of xs) ;
  for (o[f()] of xs) ;
  for (var v of f()) f(v);
}
function ins(o, f) {
  for (var k in o) { if (f(k)) break; }
  for (let k in o) f(() => k);
  for (var i = 0 in o) ;
}
function exits(xs, f) {
  outer: for (const a of xs) {
    for (const b of xs) {
      if (f(a)) continue outer;
      if (f(b)) continue;
      if (f()) break outer;
      if (f(b)) return b;
    }
  }
}
function viaFinally(xs, f) {
  for (const x of xs) {
    try {
      if (f(x)) break;
      if (f()) return x;
    } finally {
      f();
    }
  }
}
function closeGap(xs, f) {
  for (const x of xs) {
    try { break; } catch (e) { f(e); }
  }
}
function innerOfInTry(xs, f) {
  for (const x of xs) {
    try {
      for (const y of xs) { if (y) break; return y; }
    } catch (e) { f(e); }
  }
}
function callLeft(xs, f) {
  for (f() of xs) ;
}
for (var k in {}) 6;
function switchInOf(xs, f) {
  for (const x of xs) {
    switch (x) { case "a": break; case "b": continue; default: return; }
    f();
  }
}
