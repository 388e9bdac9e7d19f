// script: try kinds, finally completion records and their exits
function tc(f, g) {
  try { f(); } catch (e) { g(e); }
  try { f(); } catch { g(); }
}
function tf(f, log) {
  try { return 1; } finally { log(); }
}
function tfThrow(e) {
  try { throw e; } finally { return 2; }
}
function tcf(f, g, h) {
  try { f(); } catch (e) { g(e); } finally { h(); }
}
function exits(xs, f) {
  outer: for (var i = 0; i < xs; i++) {
    for (var j = 0; j < xs; j++) {
      try {
        if (f(j)) break;
        if (f(i)) continue outer;
        if (f(j)) continue;
        if (i) return j;
        if (j) break outer;
      } finally {
        f();
      }
    }
  }
}
function nested(f) {
  try {
    try { return f(1); } finally { f(2); }
  } finally {
    f(3);
  }
}
function captured(f) {
  try { let x = f(); f(() => x); } catch (e) { f(() => e); } finally { f(); }
}
1; try { 2 } finally { 3 }
try { 4 } catch { }
