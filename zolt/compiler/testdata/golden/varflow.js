// script: variables written before read skip their undefined initialisation
function w1() { var x; x = 1; return x; }
function w2(c) { var x; if (c) x = 1; return x; }
function w3(c) { var x; if (c) { x = 1 } else { return; } return x; }
function w4(c) { var x; while (c) x = 1; use(x); }
function w5() { var x; x += 1; }
function w6() { var x = 1; f(x); }
function w7() { f(x); var x = 1; }
function w8() { var never; }
