// Expressions that read differently once types are involved.
declare const a: number, b: number, c: number, d: any;
declare function f<T>(x?: T): T;
declare function g<T, U>(x: T, y: U): [T, U];

const comparisons = [a < b, a > c, a < b > c, (a < b) > c];
const calls = [f<number>(1), f < number > (2), g<string, number>("a", 1)];
const tagged = f<string>`template`;
const optionalCall = f?.<number>(3);
const arrows = [
  (x: number) => x,
  (x: number, y?: string): string => `${x}${y}`,
  ({ p, q }: { p: number; q: string }) => p,
  ([first]: [number]) => first,
  async (x: Promise<number>): Promise<number> => await x,
  <T,>(x: T): T => x,
  async <T>(x: T) => x,
  (...rest: number[]): number => rest.length,
];
const conditional = a ? (b): number => b : (c);
const nested = a ? (b ? (c): string => "x" : (d)) : (x: number) => x;
const paren = (a as number) + (b satisfies number);
const assertion = d as unknown as number;
let target = 0;
(target as number) = 1;
target! += 2;
const regex = /a<b>c/g.test("a<b>c");
const shifts = [a << 2, a >> 1, a >>> 0];
const spread = f(...([1, 2] as number[]));
const obj = {
  method<T>(this: unknown, x: T): T {
    return x;
  },
  get value(): number {
    return a;
  },
  arrow: (x: number): number => x,
};
for (const k in obj as Record<string, unknown>) void k;
try {
  f();
} catch (err: unknown) {
  void err;
}
label: for (let i: number = 0; i < 3; i++) {
  if (i satisfies number) continue label;
}
export { comparisons, calls, tagged, optionalCall, arrows, conditional, nested, paren };
export { assertion, regex, shifts, spread, obj };
