// script: call frames, receivers, spread, optional calls, new, regexp test fast path
function f(g, o, a, b, xs, s) {
  g(a, b);
  o.m(a);
  g(...xs);
  var r = g(a);
  a?.b();
  o.m?.(a);
  new g(a, b);
  new g(...xs);
  /a/.test(s);
  /a/g.test(s);
  /a/.test(o.s);
  return r;
}
