// script: destructuring in declarations, parameters, catch, for-of heads and assignments
function objects(o, f, k) {
  let {a} = o;
  let {b: c = f(), [k]: d, ...rest} = o;
  let {} = o;
  let {x: {y}} = o;
  let {e} = {e: 1};
  let {length} = "abc";
  let {0: z, "1": w} = o;
  var {v} = o;
  f(a, c, d, rest, y, e, length, z, w, v);
}
function checks(o, f, src) {
  ({[f()]: o.x} = src);
  ({a: o.x, [f()]: o.y} = src);
  ({a: o.p} = src);
  return ({q: o.q} = src);
}
function arrays(it, f) {
  let [a, , b] = it;
  let [c = f(), ...r] = it;
  let [] = it;
  let [[d], {e}] = it;
  f(a, b, c, r, d, e);
}
function assigns(o, f) {
  let x, y;
  [x, y] = [y, x];
  ({x, y = f()} = o);
  [o.a, o[f()]] = o;
  return [x] = o;
}
function params({a, b = 1}, [c, d], e = 2, ...[g]) {
  return a + b + c + d + e + g;
}
function heads(xs, f) {
  for (const {a, b} of xs) f(a, b);
  for (const [k, v] of xs) f(k, v);
  for ([f.x] of xs) ;
  try { f(); } catch ({message}) { f(message); }
}
function nestedClose(xs, f) {
  for (const x of xs) {
    let [a = f(x)] = x;
    if (a) break;
  }
}
function captured(o, f) {
  let {a, b} = o;
  f(() => a);
  return b;
}
function withs(o) {
  with (o) { [x] = [1]; ({a: x, ...y} = o); }
}
function restOnly(f) {
  let {...r} = f();
  return r;
}
