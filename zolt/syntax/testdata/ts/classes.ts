// Classes with TypeScript members: modifiers, optional and definite fields, overloads,
// abstract and declared members, index signatures, generic heritage.
interface Comparable<T> {
  compareTo(other: T): number;
}

export abstract class Base<T> implements Comparable<Base<T>> {
  static readonly registry: Map<string, Base<unknown>> = new Map();
  [key: string]: unknown;
  static [n: number]: string;
  declare readonly brand: "base";
  protected abstract value: T;
  private cache?: T;
  public name!: string;
  #secret = 0;
  override toString(): string {
    return `${this.name}:${this.#secret}`;
  }
  abstract describe(): string;
  compareTo(other: Base<T>): number {
    return this.name.localeCompare(other.name);
  }
  get size(): number {
    return this.#secret;
  }
  set size(v: number) {
    this.#secret = v;
  }
  protected static create<U>(this: new () => Base<U>): Base<U> {
    return new this();
  }
  constructor();
  constructor(name: string);
  constructor(name?: string) {
    this.name = name ?? "base";
  }
  static {
    Base.registry.clear();
  }
}

export class Derived extends Base<number> implements Comparable<Derived> {
  protected value = 1;
  readonly list: readonly number[] = [];
  optional?(): void;
  describe(): string {
    return `derived ${this.value}`;
  }
  async *stream(): AsyncGenerator<number, void, undefined> {
    yield this.value;
  }
  public static override toString(): string {
    return "Derived";
  }
}

export const Anonymous = class<T> extends Array<T> {
  first(): T | undefined {
    return this[0];
  }
};

declare class External {
  method(): void;
  field: string;
}

function mixin<TBase extends new (...args: any[]) => {}>(B: TBase) {
  return class extends B {
    mixed = true;
  };
}
export const Mixed = mixin(Derived);
