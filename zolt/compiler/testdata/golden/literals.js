// script: constant array runs, key runs shared between literals, accessors, templates, tags
function f(x, y, t) {
  var a = [1, "a", null, undefined];
  var b = [1];
  var c = [];
  var d = [x, 1, 2, y, ...x, , 3];
  var o1 = { a: 1, b: 2 };
  var o2 = { a: x + 1, b: y + 1 };
  var o3 = { b: 1, a: 2 };
  var o4 = { a: x, b: y };
  var o5 = { get g() { return 1; }, set g(v) {}, [x]: 1, ["m"]() {}, __proto__: null, 7: 1,
             1e21: 2, ...y };
  var s = `a${x}b${"c"}${y}`;
  var s2 = `${x}`;
  var tg = t`a${x}b`;
  var tm = o1.tag`q`;
  return [a, b, c, d, o1, o2, o3, o4, o5, s, s2, tg, tm];
}
