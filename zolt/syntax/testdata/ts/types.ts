// Type syntax in every place it may stand; all of it is erased.
import type { Readable } from "node:stream";
import { type Writable, pipeline } from "node:stream";
import * as path from "node:path";

export type Maybe<T> = T | null | undefined;
type Fn<in out T, const U extends readonly unknown[] = []> = (this: void, x: T, ...rest: U) => U;
type Ctor = abstract new (...args: any[]) => object;
type Keys<T> = keyof T & string;
type Getters<T> = { +readonly [K in Keys<T> as `get${Capitalize<K>}`]-?: () => T[K] };
type Unwrap<T> = T extends Promise<infer U extends object> ? Unwrap<U> : T;
type Tail<T> = T extends [unknown, ...infer R] ? R : never;
type Named = [first: string, second?: number, ...rest: boolean[]];
type Lit = -1 | 1n | "a" | `x${number}y` | true | null | void | undefined;
type Q = typeof import("node:fs").promises;
type Idx = Named[0]["length"][];
type Obj = {
  (a: number): string;
  new (b: string): Obj;
  method?<T>(x: T): T;
  get prop(): number;
  set prop(v: number);
  readonly [key: string]: unknown;
  "quoted"?: symbol;
  42: bigint;
};
interface Shape extends Obj, Partial<Getters<{ a: 1 }>> {
  kind: "circle" | "square";
  area(): number;
}
declare const global: unique symbol;
declare function assertIsString(v: unknown): asserts v is string;
declare namespace Ambient {
  const x: number;
  function f(): void;
  enum E { A, B }
}

export function isShape(v: unknown): v is Shape {
  return typeof v === "object" && v !== null && "kind" in v;
}

export function overloaded(x: string): string;
export function overloaded(x: number): number;
export function overloaded(x: string | number): string | number {
  return x;
}

export const pick = <T, K extends keyof T>(obj: T, ...keys: K[]): Pick<T, K> => {
  const out = {} as Pick<T, K>;
  for (const k of keys) out[k] = obj[k]!;
  return out;
};

let counter!: number;
let tuple: [number, string] = [1, "a"];
const widened = ["a", "b"] as const;
const asserted = (tuple as unknown as string[]).length satisfies number;
const nonNull = document.getElementById("x")!.textContent!;
const generic = new Map<string, Array<Set<number>>>();
const instantiated = Array<number>;
const called = Promise.resolve<number>(1).then<string>((n): string => String(n));
const cond = counter ? (a: number): number => a : (b: number) => b;
const optional = (a?: number, b: string = "x") => a ?? b;
async function load<T>(url: string, init?: RequestInit): Promise<T> {
  const res = await fetch(url, init);
  return (await res.json()) as T;
}
export default load;
export { pipeline, path };
export type { Readable, Writable };
