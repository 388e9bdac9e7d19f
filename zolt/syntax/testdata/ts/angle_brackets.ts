// Forms this parser erases although the compiler's erasableSyntaxOnly refuses them: angle-
// bracket assertions and type-only import aliases.
import type Alias = Default.Inner;
declare const d: unknown;
const widened = <const>["a", "b"];
const assertion = <number>(<unknown>d);
const generic = <T,>(x: T) => x;
export { widened, assertion, generic };
