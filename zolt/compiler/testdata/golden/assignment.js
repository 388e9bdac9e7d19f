// script: in-place register writes, copies, compound and logical assignment, update
function f(x, y, o, k, v) {
  x = x + 1;
  x = [x];
  x = [y];
  x = (o.p = x + 1);
  x += (x = 1, 2);
  x = function () {};
  (x) = function () {};
  o.x = function () {};
  o[k] += 1;
  o.x ||= v;
  x ??= v;
  x++;
  var a = x++;
  const c = 1;
  return a;
}
function g() { "use strict"; undeclared = f(); undeclared = 1; }
function h() { const k = 1; k++; }
