// Token kinds of the lexer and parser, with their display texts. The numbers are fixed: the
// parser tests ranges of them (assignment operators, keywords) and the compiler's operator
// tables index by them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zolt::syntax {

// X(name, number, text). The list is the one place that defines the kinds.
#define ZOLT_TOKENS(X)                                                                          \
  X(EOF_, 0, "end of input")                                                                    \
  X(Illegal, 1, "illegal token")                                                               \
  X(LBrace, 2, "{")                                                                            \
  X(RBrace, 3, "}")                                                                            \
  X(LParen, 4, "(")                                                                            \
  X(RParen, 5, ")")                                                                            \
  X(LBrack, 6, "[")                                                                            \
  X(RBrack, 7, "]")                                                                            \
  X(Dot, 8, ".")                                                                               \
  X(Ellipsis, 9, "...")                                                                        \
  X(Semi, 10, ";")                                                                             \
  X(Comma, 11, ",")                                                                            \
  X(Lt, 12, "<")                                                                               \
  X(Gt, 13, ">")                                                                               \
  X(Le, 14, "<=")                                                                              \
  X(Ge, 15, ">=")                                                                              \
  X(Eq, 16, "==")                                                                              \
  X(Ne, 17, "!=")                                                                              \
  X(StrictEq, 18, "===")                                                                       \
  X(StrictNe, 19, "!==")                                                                       \
  X(Add, 20, "+")                                                                              \
  X(Sub, 21, "-")                                                                              \
  X(Mul, 22, "*")                                                                              \
  X(Div, 23, "/")                                                                              \
  X(Mod, 24, "%")                                                                              \
  X(Exp, 25, "**")                                                                             \
  X(Inc, 26, "++")                                                                             \
  X(Dec, 27, "--")                                                                             \
  X(Shl, 28, "<<")                                                                             \
  X(Shr, 29, ">>")                                                                             \
  X(UShr, 30, ">>>")                                                                           \
  X(BitAnd, 31, "&")                                                                           \
  X(BitOr, 32, "|")                                                                            \
  X(BitXor, 33, "^")                                                                           \
  X(Not, 34, "!")                                                                              \
  X(BitNot, 35, "~")                                                                           \
  X(And, 36, "&&")                                                                             \
  X(Or, 37, "||")                                                                              \
  X(Nullish, 38, "??")                                                                         \
  X(Question, 39, "?")                                                                         \
  X(QuestionDot, 40, "?.")                                                                     \
  X(Colon, 41, ":")                                                                            \
  X(Assign, 42, "=")                                                                           \
  X(AddAssign, 43, "+=")                                                                       \
  X(SubAssign, 44, "-=")                                                                       \
  X(MulAssign, 45, "*=")                                                                       \
  X(DivAssign, 46, "/=")                                                                       \
  X(ModAssign, 47, "%=")                                                                       \
  X(ExpAssign, 48, "**=")                                                                      \
  X(ShlAssign, 49, "<<=")                                                                      \
  X(ShrAssign, 50, ">>=")                                                                      \
  X(UShrAssign, 51, ">>>=")                                                                    \
  X(BitAndAssign, 52, "&=")                                                                    \
  X(BitOrAssign, 53, "|=")                                                                     \
  X(BitXorAssign, 54, "^=")                                                                    \
  X(AndAssign, 55, "&&=")                                                                      \
  X(OrAssign, 56, "||=")                                                                       \
  X(NullishAssign, 57, "?\?=")                                                                  \
  X(Arrow, 58, "=>")                                                                           \
  X(Hash, 59, "#")                                                                             \
  X(Ident, 60, "identifier")                                                                   \
  X(PrivateName, 61, "private name")                                                           \
  X(EscapedKeyword, 62, "escaped keyword")                                                     \
  X(Number, 63, "number")                                                                      \
  X(BigInt, 64, "bigint")                                                                      \
  X(String, 65, "string")                                                                      \
  X(Template, 66, "template")                                                                  \
  X(Regex, 67, "regular expression")                                                           \
  X(LiteralEnd_, 68, "")                                                                       \
  X(Await, 69, "await")                                                                        \
  X(Break, 70, "break")                                                                        \
  X(Case, 71, "case")                                                                          \
  X(Catch, 72, "catch")                                                                        \
  X(Class, 73, "class")                                                                        \
  X(Const, 74, "const")                                                                        \
  X(Continue, 75, "continue")                                                                  \
  X(Debugger, 76, "debugger")                                                                  \
  X(Default, 77, "default")                                                                    \
  X(Delete, 78, "delete")                                                                      \
  X(Do, 79, "do")                                                                              \
  X(Else, 80, "else")                                                                          \
  X(Enum, 81, "enum")                                                                          \
  X(Export, 82, "export")                                                                      \
  X(Extends, 83, "extends")                                                                    \
  X(False, 84, "false")                                                                        \
  X(Finally, 85, "finally")                                                                    \
  X(For, 86, "for")                                                                            \
  X(Function, 87, "function")                                                                  \
  X(If, 88, "if")                                                                              \
  X(Import, 89, "import")                                                                      \
  X(In, 90, "in")                                                                              \
  X(Instanceof, 91, "instanceof")                                                              \
  X(New, 92, "new")                                                                            \
  X(Null, 93, "null")                                                                          \
  X(Return, 94, "return")                                                                      \
  X(Super, 95, "super")                                                                        \
  X(Switch, 96, "switch")                                                                      \
  X(This, 97, "this")                                                                          \
  X(Throw, 98, "throw")                                                                        \
  X(True, 99, "true")                                                                          \
  X(Try, 100, "try")                                                                           \
  X(Typeof, 101, "typeof")                                                                     \
  X(Var, 102, "var")                                                                           \
  X(Void, 103, "void")                                                                         \
  X(While, 104, "while")                                                                       \
  X(With, 105, "with")                                                                         \
  X(Yield, 106, "yield")                                                                       \
  X(Implements, 107, "implements")                                                             \
  X(Interface, 108, "interface")                                                               \
  X(Let, 109, "let")                                                                           \
  X(Package, 110, "package")                                                                   \
  X(Private, 111, "private")                                                                   \
  X(Protected, 112, "protected")                                                               \
  X(Public, 113, "public")                                                                     \
  X(Static, 114, "static")                                                                     \
  X(End_, 115, "")

enum class Token : std::uint8_t {
#define ZOLT_TOKEN_ENUM(name, num, text) name = num,
  ZOLT_TOKENS(ZOLT_TOKEN_ENUM)
#undef ZOLT_TOKEN_ENUM
};

// The display text; "token(N)" for a kind without one.
std::string String(Token t);
// The display text of a kind that has one (empty otherwise), without allocating.
std::string_view TokenText(Token t);

inline constexpr bool IsKeyword(Token t) {
  return std::uint8_t(t) >= std::uint8_t(Token::Await) &&
         std::uint8_t(t) <= std::uint8_t(Token::Static);
}
inline constexpr bool IsAssignOp(Token t) {
  return std::uint8_t(t) >= std::uint8_t(Token::Assign) &&
         std::uint8_t(t) <= std::uint8_t(Token::NullishAssign);
}

// The keyword kind a name spells, or Token::Ident.
Token LookupKeyword(std::string_view name);

// Legacy octal forms a token may carry (the code is kept on the token).
enum : std::uint8_t {
  kLegacyNone = 0,
  kLegacyOctalLiteral = 1,
  kLegacyLeadingZero = 2,
  kLegacyOctalEscape = 3,
  kLegacyEightNine = 4,
};
// The strict-mode message of a legacy code.
std::string_view LegacyMessage(std::uint8_t code);

}  // namespace zolt::syntax
