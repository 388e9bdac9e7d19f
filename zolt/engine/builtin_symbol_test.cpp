// The Symbol built-ins and Function.prototype[Symbol.hasInstance].
#include "zolt/engine/builtin_symbol.h"

#include <gtest/gtest.h>

#include "zolt/engine/builtin_testing.h"

namespace zolt::engine {
namespace {

using testing::checkScripts;

TEST(BuiltinSymbol, ConstructorAndRegistry) {
  checkScripts({
      {"no description", "var s = Symbol(); typeof s.description + ':' + s.toString()",
       "undefined:Symbol()"},
      {"empty description", "var s = Symbol(''); s.description === '' && s.toString()", "Symbol()"},
      {"new throws", "try { new Symbol(); } catch (e) { e.message + ':' + Symbol.length }",
       "Symbol is not a constructor:0"},
      {"for without a key",
       "Symbol.for() === Symbol.for('undefined') && Symbol.keyFor(Symbol.for())", "undefined"},
      {"keyFor of unregistered symbols",
       "typeof Symbol.keyFor(Symbol.iterator) + typeof Symbol.keyFor(Symbol('x'))",
       "undefinedundefined"},
      {"keyFor of a string", "try { Symbol.keyFor('s'); } catch (e) { e.message }",
       "\"s\" is not a symbol"},
      {"description is converted", "Symbol({toString() { return 'd'; }}).description", "d"},
  });
}

TEST(BuiltinSymbol, PrototypeAndWellKnowns) {
  checkScripts({
      {"well-known description", "Symbol.prototype.toString.call(Symbol.iterator)",
       "Symbol(Symbol.iterator)"},
      {"valueOf on a plain object",
       "try { Symbol.prototype.valueOf.call({}); } catch (e) { e.message }",
       "Symbol.prototype.valueOf requires that 'this' be a Symbol"},
      {"description getter on a non-symbol",
       "try { Symbol.prototype.description; } catch (e) { e.message }",
       "Symbol.prototype.description requires that 'this' be a Symbol"},
      {"well-known is fixed", "'use strict'; try { Symbol.iterator = 1; } catch (e) { e.name }",
       "TypeError"},
      {"toPrimitive is configurable, not writable",
       "'use strict'; var f = Symbol.prototype[Symbol.toPrimitive], r = f.name + ':' + f.length;\n"
       "try { Symbol.prototype[Symbol.toPrimitive] = 1; } catch (e) { r += ':' + e.name; }\n"
       "r + ':' + delete Symbol.prototype[Symbol.toPrimitive]",
       "[Symbol.toPrimitive]:1:TypeError:true"},
      {"toStringTag", "Symbol.prototype[Symbol.toStringTag]", "Symbol"},
      {"JSON tag", "JSON[Symbol.toStringTag]", "JSON"},
      {"hasInstance",
       "'use strict'; var f = Function.prototype[Symbol.hasInstance];\n"
       "var r = f.call(Array, []) + ':' + f.call({}, {}) + ':' + f.name + ':' + f.length;\n"
       "try { Function.prototype[Symbol.hasInstance] = 1; } catch (e) { r += ':' + e.name; }\n"
       "r",
       "true:false:[Symbol.hasInstance]:1:TypeError"},
  });
}

}  // namespace
}  // namespace zolt::engine
