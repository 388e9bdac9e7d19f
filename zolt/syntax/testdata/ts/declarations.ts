// Declarations that leave nothing behind, beside values that stay.
import type Default from "./types";
import { type Maybe } from "./types";

export interface Point {
  x: number;
  y: number;
}
export type Pair<T> = readonly [T, T];

namespace Types {
  export interface Inner {}
  export type Other = Inner;
  namespace Deeper {
    export type T = string;
  }
}
export namespace Exported.Nested {
  interface I {}
  export { I };
}

declare global {
  interface Window {
    zolt?: unknown;
  }
}
declare module "virtual:module" {
  const value: string;
  export default value;
}
declare let declaredLet: string;
declare var declaredVar: number;
declare enum Colors {
  Red,
  Green = 2,
}
declare const enum Flags {
  A = 1 << 0,
}

export function origin(): Point {
  return { x: 0, y: 0 };
}
export const maybe: Maybe<Pair<number>> = null;
const type = 1;
let declare = type;
declare = 2;
export { declare, type };
