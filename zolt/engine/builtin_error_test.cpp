// The Error constructors, Error.prototype.toString, Error.isError, Error.captureStackTrace and
// the "stack" accessor's refusals.
#include <gtest/gtest.h>

#include "zolt/engine/builtin_testing.h"

namespace zolt::engine {
namespace {

using testing::checkScripts;

TEST(BuiltinError, Construct) {
  checkScripts({
      {"no message, no own message",
       "var e = new Error(); delete Error.prototype.message; 'message' in e", "false"},
      {"empty message is own",
       "var e = new Error(''); delete Error.prototype.message; 'message' in e", "true"},
      {"undefined message keeps the prototype's",
       "var e = new RangeError(undefined); e.message === RangeError.prototype.message", "true"},
      {"message converted", "new TypeError(12).message + typeof new TypeError(12).message",
       "12string"},
      {"cause 0", "new Error('m', {cause: 0}).cause", "0"},
      {"options without cause", "'cause' in new Error('m', {})", "false"},
      {"primitive options ignored", "'cause' in new Error('m', 5)", "false"},
      {"message conversion throws before cause is read",
       "var read = false; try { new Error({toString() { throw 'T'; }}, {get cause() { read = true; "
       "}}); }"
       " catch (e) { '' + e + read }",
       "Tfalse"},
      {"call without new", "var e = Error('x'); e.message + ':' + Error.isError(e)", "x:true"},
      {"kinds",
       "new SyntaxError('s').name + new EvalError().name + URIError.name + URIError.length",
       "SyntaxErrorEvalErrorURIError1"},
  });
}

TEST(BuiltinError, ToString) {
  checkScripts({
      {"name undefined", "Error.prototype.toString.call({name: undefined, message: 'x'})",
       "Error: x"},
      {"empty name", "Error.prototype.toString.call({name: '', message: 'x'})", "x"},
      {"empty message", "Error.prototype.toString.call({name: 'N', message: ''})", "N"},
      {"both", "Error.prototype.toString.call({name: 'N', message: 'm'})", "N: m"},
      {"error object", "'' + new TypeError('t')", "TypeError: t"},
      {"primitive this", "try { Error.prototype.toString.call(1); } catch (e) { e.message }",
       "Error.prototype.toString requires that 'this' be an Object"},
      {"order of reads",
       "var s = ''; Error.prototype.toString.call({get name() { s += 'n'; return {toString() { s "
       "+= 'N'; return 'a'; }}; },"
       " get message() { s += 'm'; return 'b'; }}); s",
       "nNm"},
  });
}

TEST(BuiltinError, IsErrorAndCaptureStackTrace) {
  checkScripts({
      {"isError of an error", "Error.isError(new TypeError())", "true"},
      {"isError of a captured object", "var o = {}; Error.captureStackTrace(o); Error.isError(o)",
       "false"},
      {"isError of a primitive", "Error.isError('Error')", "false"},
      {"captured object starts with the default name",
       "var o = {}; Error.captureStackTrace(o); o.stack", "Error\n    at t.js:1:19"},
      {"captured object with a name",
       "var o = {name: 'N', message: 'm'}; Error.captureStackTrace(o); o.stack",
       "N: m\n    at t.js:1:42"},
      {"assigning replaces the captured stack",
       "var o = {}; Error.captureStackTrace(o); o.stack = 3; o.stack", "3"},
      {"primitive target", "try { Error.captureStackTrace(1); } catch (e) { e.message }",
       "invalid_argument"},
      {"deleted limit",
       "delete Error.stackTraceLimit; var o = {}; Error.captureStackTrace(o); typeof o.stack",
       "undefined"},
      {"script function not on the stack gives the header alone",
       "function g() {}\nfunction f() { var o = {}; Error.captureStackTrace(o, g); return o; "
       "}\nf().stack",
       "Error"},
      {"skip function cuts the stack",
       "function f() { var o = {}; Error.captureStackTrace(o, f); return o; }\nf().stack",
       "Error\n    at t.js:2:1"},
      {"native function not on the stack keeps everything",
       "function f() { var o = {}; Error.captureStackTrace(o, parseInt); return o; }\nf().stack",
       "Error\n    at Error.captureStackTrace (<anonymous>)\n    at f (t.js:1:34)\n"
       "    at t.js:2:1"},
  });
}

TEST(BuiltinError, StackAccessorRefusals) {
  checkScripts({
      {"getter of a non-error", "var e = new Error('x'); var o = {__proto__: e}; typeof o.stack",
       "undefined"},
      {"setter on a non-error",
       "var e = new Error('x'); var o = {__proto__: e}; try { o.stack = 1; } catch (x) { x.message "
       "}",
       "stack setter called on a non-error object"},
  });
}

TEST(BuiltinError, AggregateError) {
  checkScripts({
      {"message and cause before the errors",
       "var s = ''; try { new AggregateError(5, {toString() { s += 'm'; return 'x'; }}, {get "
       "cause() { s += 'c'; }}); }"
       " catch (e) { s + ':' + e.name }",
       "mc:TypeError"},
      {"constructor", "AggregateError.name + AggregateError.length + AggregateError.prototype.name",
       "AggregateError2AggregateError"},
      {"bound constructor uses the target's prototype",
       "var B = TypeError.bind(null, 'b'); var e = new B(); e.name + ':' + e.message",
       "TypeError:b"},
  });
}

}  // namespace
}  // namespace zolt::engine
