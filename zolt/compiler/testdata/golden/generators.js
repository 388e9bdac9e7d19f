// script: generator starts after parameter defaults, yield with resumption dispatch, yield* loops, returns through finally
function* g(a = f()) {
  const x = yield 1;
  yield;
  try { yield* a; } finally { cleanup(); }
  for (const v of a) yield v;
  return x;
}
var o = { *m() { yield* [1, 2]; } };
class K { static *s() { return yield this; } }
