// script: operator chains, immediate forms, typeof, delete, void, copies before assignment
function f(a, b, c, d, x, o) {
  var r1 = a + b + c + d;
  var r2 = (1 + 2) + a;
  var r3 = a - 128;
  var r4 = a - 127;
  var r5 = a + -1;
  var r6 = a - -0;
  var r7 = typeof x == "number";
  var r8 = typeof x != "number";
  var r9 = x + (x = 5);
  var r10 = ++a + b;
  var r11 = delete o.p;
  var r12 = delete o[0];
  var r13 = delete o?.p;
  var r14 = void f();
  var r15 = x * (x = 2);
  return [r1, r2, r3, r4, r5, r6, r7, r8, r9, r10, r11, r12, r13, r14, r15];
}
function strict(o) { "use strict"; return delete o.p && delete o[1]; }
