// script: fused compare-and-jump forms, typeof and nullish tests, logical values
function f(x, i, a, b, c) {
  if (x === null) a();
  if (x == null) a();
  if (x == undefined) a();
  if (x === undefined) a();
  if (x !== undefined) a();
  if (typeof x === "function") a();
  if (typeof nope === "function") a();
  if (typeof x === "Function") a();
  if (i < 10) a();
  if (i < 2147483648) a();
  if (i < -0) a();
  if (!(a && b)) c();
  if (x === "s") a();
  var v1 = a < b;
  var v2 = (a < b) && c();
  var v3 = a && c();
  var v4 = c ? a < b : b;
  var v5 = x ?? i;
  return v1 + v2 + v3 + v4 + v5;
}
