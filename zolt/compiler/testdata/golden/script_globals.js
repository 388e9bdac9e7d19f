// script: globals, repeated function declarations, completion value, lexical globals
var a = 1;
let b = 2;
const c = 3;
function g() { return 1; }
function h() {}
function g() { return 2; }
a + b;
if (false) 2;
{ function k() {} }
undeclared = c;
