// script: constant folding, -0, NaN, int32 wrap, strings, short circuits, chains
var r = [
  1 + 2, "a" + "b" + "c", "a" + 1, 1 < 2, -0, ~~3.7, 1 << 31, -1 >>> 0, 1 << 32, 2 ** -1,
  (-8) ** (1 / 3), 1 ** Infinity, NaN ** 0, 5 % -3, -5 % 3, 1 / 0, 0 || "x", null ?? 5,
  0 ?? 5, true ? 1 : f(), typeof null, void 0, (1, 2), `t`, 32767, 32768, -32768, -32769,
];
var s = x + 1 + 2 + 3;
var u = "\ud83d" + "\ude00";
