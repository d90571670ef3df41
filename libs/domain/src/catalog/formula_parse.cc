// Reading a formula text: tokens first, then recursive descent with one token
// of look-ahead.
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "dv/core/unicode.h"
#include "dv/domain/catalog/formula.h"
#include "formula_functions.h"

namespace dv::catalog {
namespace {

// A token stays a few plain bytes (hostile formulas have many); the text
// of a name lives beside the tokens.
struct Token {
  enum class Kind { Num, Ident, Op, LParen, RParen, Comma };
  Kind kind;
  char op = 0;
  double number = 0;
  std::size_t name = 0;  // Ident: index into Tokens::names

  static Token of(Kind k) { return Token{k, 0, 0, 0}; }
};

struct Tokens {
  std::vector<Token> list;
  std::vector<std::string> names;  // upper-cased

  // names.size() is read before the name is pushed, so it is the index the new name gets.
  void add_name(std::string name) {
    list.push_back(Token{Token::Kind::Ident, 0, 0, names.size()});
    names.push_back(std::move(name));
  }
};

// How the "unexpected {}" message shows a token: Op('*'), RParen, Comma.
std::string debug_text(const Token& t) {
  switch (t.kind) {
    case Token::Kind::Num: return "Num(" + std::to_string(t.number) + ")";
    case Token::Kind::Ident: return "Ident";
    case Token::Kind::Op: return std::string("Op('") + t.op + "')";
    case Token::Kind::LParen: return "LParen";
    case Token::Kind::RParen: return "RParen";
    case Token::Kind::Comma: return "Comma";
  }
  return {};
}

DomainError fail(std::string message) { return DomainError::formula(std::move(message)); }
// One message serves the limits on text length, parser depth and tree height.
DomainError too_deep() { return fail("formula is too deeply nested"); }

// Unicode White_Space; ASCII answered without asking ICU.
bool is_white_space(UChar32 c) {
  if (c < 0x80) return c == ' ' || (c >= '\t' && c <= '\r');
  return u_hasBinaryProperty(c, UCHAR_WHITE_SPACE);
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A run of digits and points, read with correct rounding. One point at
// most, at least one digit; no sign and no exponent.
Result<double, DomainError> read_number(std::string_view run) {
  double value = 0;
  auto [end, ec] = std::from_chars(run.data(), run.data() + run.size(), value, std::chars_format::fixed);
  // from_chars stops at a second point, so 1.2.3 ends early and is refused; a lone point has no
  // digits and fails here too.
  if (end != run.data() + run.size()) return std::unexpected(fail("bad number '" + std::string(run) + "'"));
  if (ec == std::errc::result_out_of_range) {
    // Too large reads as infinity (refused when evaluated); too small as 0.
    bool whole_part_nonzero = false;
    // from_chars gives the same error for too large and too small, and the digits before the point
    // tell them apart: a 1 with 400 zeros gives infinity, while 0. followed by 400 zeros and a 1
    // gives 0.
    for (char c : run) {
      if (c == '.') break;
      if (c != '0') whole_part_nonzero = true;
    }
    return whole_part_nonzero ? std::numeric_limits<double>::infinity() : 0.0;
  }
  if (ec != std::errc()) return std::unexpected(fail("bad number '" + std::string(run) + "'"));
  return value;
}

// Cuts the text into tokens from left to right. U8_NEXT moves i past one whole character, so
// one-character tokens need nothing more, while numbers, names and braces set i to their own end.
Result<Tokens, DomainError> tokenize(std::string_view text) {
  Tokens tokens;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  // ICU indexes with int32_t. No command carries a text this long; should
  // one arrive it is refused like other hostile input.
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    return std::unexpected(too_deep());
  }
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  while (i < length) {
    const std::int32_t start = i;
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (is_white_space(c)) continue;
    // Ill-formed bytes give a negative c and, like non-ASCII characters, become '\0' here, so they
    // match no branch below but the last.
    const char ch = c >= 0 && c < 0x80 ? static_cast<char>(c) : '\0';
    if (is_ascii_digit(ch) || ch == '.') {
      std::int32_t end = start;
      while (end < length && (is_ascii_digit(text[end]) || text[end] == '.')) ++end;
      // An exponent is not part of the number: 1.5e3 becomes 1.5 and the name E3, which the parser
      // then refuses as trailing input.
      auto run = text.substr(start, end - start);
      Token t = Token::of(Token::Kind::Num);
      t.number = DV_TRY(read_number(run));
      tokens.list.push_back(t);
      i = end;
    } else if (ch == '{') {
      // Everything up to the next } is the name, so it may hold spaces, operators or non-ASCII
      // letters: { total chol } becomes TOTAL CHOL.
      auto close = text.find('}', i);
      if (close == std::string_view::npos) return std::unexpected(fail("missing '}'"));
      auto inside = trim(text.substr(i, close - i));
      if (inside.empty()) return std::unexpected(fail("empty {} reference"));
      tokens.add_name(to_upper(inside));
      i = static_cast<std::int32_t>(close + 1);
    } else if (is_ascii_letter(ch) || ch == '_') {
      std::int32_t end = start;
      std::string name;
      // Bare names are ASCII only; an é would end the name and then be refused as a character of
      // its own. Such names need braces.
      while (end < length && (is_ascii_letter(text[end]) || is_ascii_digit(text[end]) || text[end] == '_')) {
        char n = text[end++];
        name.push_back(n >= 'a' && n <= 'z' ? static_cast<char>(n - 'a' + 'A') : n);
      }
      tokens.add_name(std::move(name));
      i = end;
    } else if (ch == '(') {
      tokens.list.push_back(Token::of(Token::Kind::LParen));
    } else if (ch == ')') {
      tokens.list.push_back(Token::of(Token::Kind::RParen));
    } else if (ch == ',') {
      tokens.list.push_back(Token::of(Token::Kind::Comma));
    } else if (ch == '+' || ch == '-' || ch == '*' || ch == '/' || ch == '^') {
      Token t = Token::of(Token::Kind::Op);
      t.op = ch;
      tokens.list.push_back(t);
    } else {
      // The character as written; a byte that is not UTF-8 shows as U+FFFD.
      std::string shown = c >= 0 ? std::string(text.substr(start, i - start)) : std::string("\xEF\xBF\xBD");
      return std::unexpected(fail("unexpected '" + shown + "'"));
    }
  }
  if (tokens.list.empty()) return std::unexpected(fail("formula is empty"));
  return tokens;
}

using Parsed = Result<FormulaExpr, DomainError>;

// Each node stores its height, a leaf being 1, so the builders below check the limit without
// walking the tree.
Parsed leaf(FormulaExpr::Number n) { return FormulaExpr{n, 1}; }
Parsed leaf(FormulaExpr::Variable v) { return FormulaExpr{std::move(v), 1}; }

Parsed negate(FormulaExpr operand) {
  int height = operand.height + 1;
  if (height > kMaxFormulaDepth) return std::unexpected(too_deep());
  return FormulaExpr{FormulaExpr::Negate{std::make_unique<FormulaExpr>(std::move(operand))}, height};
}

// A long chain such as 1+1+1 is parsed in a loop without nesting, yet each operator makes the tree
// one level taller. This limit keeps such a tree shallow enough for the functions that recurse
// over it, such as evaluate_formula.
Parsed binary(FormulaOp op, FormulaExpr left, FormulaExpr right) {
  int height = std::max(left.height, right.height) + 1;
  if (height > kMaxFormulaDepth) return std::unexpected(too_deep());
  return FormulaExpr{FormulaExpr::Binary{op, std::make_unique<FormulaExpr>(std::move(left)),
                                         std::make_unique<FormulaExpr>(std::move(right))},
                     height};
}

Parsed call(std::string name, std::vector<FormulaExpr> args) {
  int height = 1;
  for (const auto& a : args) height = std::max(height, a.height + 1);
  if (height > kMaxFormulaDepth) return std::unexpected(too_deep());
  return FormulaExpr{FormulaExpr::Call{std::move(name), std::move(args)}, height};
}

// Precedence comes from the call chain: sum calls product, product calls power and power calls
// unary, so what is called later binds tighter. pos_ only moves forward and each token is consumed
// once. The first error goes straight up to formula().
class Parser {
 public:
  explicit Parser(Tokens tokens) : tokens_(std::move(tokens.list)), names_(std::move(tokens.names)) {}

  // A complete expression must use up all the tokens; "2 3" or "1)" leaves some over and is
  // refused.
  Parsed formula() {
    auto expr = DV_TRY(sum());
    if (pos_ < tokens_.size()) return std::unexpected(fail("unexpected trailing input"));
    return expr;
  }

 private:
  const Token* peek() const { return pos_ < tokens_.size() ? &tokens_[pos_] : nullptr; }
  bool peek_op(char op) const { return peek() && peek()->kind == Token::Kind::Op && peek()->op == op; }
  bool peek_kind(Token::Kind k) const { return peek() && peek()->kind == k; }

  // Every way the grammar calls itself again passes through here, so the
  // parser's own stack stays within kMaxFormulaDepth levels.
  template <class F>
  Parsed nested(F&& parse) {
    // Parentheses add parser depth but no tree height, so the height checks alone would let
    // ((((1)))) recurse without bound.
    if (depth_ >= kMaxFormulaDepth) return std::unexpected(too_deep());
    ++depth_;
    auto result = parse();
    // parse reports errors by return value, so the count is restored on failure as well.
    --depth_;
    return result;
  }

  // One left-associative level: `next` operands joined by op_a or op_b.
  Parsed left_associative(char op_a, FormulaOp a, char op_b, FormulaOp b, Parsed (Parser::*next)()) {
    auto left = DV_TRY((this->*next)());
    while (peek_op(op_a) || peek_op(op_b)) {
      auto op = tokens_[pos_++].op == op_a ? a : b;
      auto right = DV_TRY((this->*next)());
      // The result so far becomes the left operand, so 10-4-3 is (10-4)-3 = 3.
      left = DV_TRY(binary(op, std::move(left), std::move(right)));
    }
    return left;
  }

  Parsed sum() { return left_associative('+', FormulaOp::Add, '-', FormulaOp::Subtract, &Parser::product); }

  Parsed product() { return left_associative('*', FormulaOp::Multiply, '/', FormulaOp::Divide, &Parser::power); }

  // The exponent calls power again, so ^ groups to the right: 2^3^2 is 2^9 = 512. The base comes
  // from unary, so a minus sign binds tighter than ^ and -2^2 is (-2)^2 = 4.
  Parsed power() {
    auto base = DV_TRY(unary());
    if (!peek_op('^')) return base;
    ++pos_;
    auto exponent = DV_TRY(nested([&] { return power(); }));
    return binary(FormulaOp::Power, std::move(base), std::move(exponent));
  }

  Parsed unary() {
    const Token* t = peek();
    if (!t) return std::unexpected(fail("unexpected end of formula"));
    switch (t->kind) {
      case Token::Kind::Op:
        // Minus is the one operator that may start an operand; +1 is refused as Op('+').
        if (t->op != '-') break;
        ++pos_;
        return nested([&]() -> Parsed {
          auto operand = DV_TRY(unary());
          return negate(std::move(operand));
        });
      case Token::Kind::Num: ++pos_; return leaf(FormulaExpr::Number{t->number});
      case Token::Kind::Ident: {
        // The text can be moved out because no token is read a second time.
        std::string name = std::move(names_[t->name]);
        ++pos_;
        // An identifier is a call only when ( follows; LN on its own becomes a variable named LN.
        if (peek_kind(Token::Kind::LParen)) {
          ++pos_;
          return function_call(std::move(name));
        }
        return leaf(FormulaExpr::Variable{std::move(name)});
      }
      case Token::Kind::LParen: {
        ++pos_;
        auto inner = DV_TRY(nested([&] { return sum(); }));
        if (!peek_kind(Token::Kind::RParen)) return std::unexpected(fail("missing ')'"));
        ++pos_;
        return inner;
      }
      case Token::Kind::RParen:
      case Token::Kind::Comma: break;
    }
    return std::unexpected(fail("unexpected " + debug_text(*t)));
  }

  // After the name and "(".
  Parsed function_call(std::string name) {
    std::vector<FormulaExpr> args;
    if (peek_kind(Token::Kind::RParen)) {
      ++pos_;
    } else {
      for (;;) {
        args.push_back(DV_TRY(nested([&] { return sum(); })));
        if (peek_kind(Token::Kind::Comma)) {
          ++pos_;
          continue;
        }
        if (peek_kind(Token::Kind::RParen)) {
          ++pos_;
          break;
        }
        return std::unexpected(fail("expected ',' or ')'"));
      }
    }
    // Looked up after the arguments are read, so an error inside them is reported before an
    // unknown name. The tokenizer has already upper-cased the name, as the exact lookup needs.
    const FormulaFunction* f = find_formula_function(name);
    if (!f) return std::unexpected(fail("unknown function " + name));
    if (args.size() != f->arity) {
      return std::unexpected(fail(name + " takes " + std::to_string(f->arity) + " argument(s)"));
    }
    return call(std::move(name), std::move(args));
  }

  std::vector<Token> tokens_;
  std::vector<std::string> names_;
  std::size_t pos_ = 0;
  int depth_ = 0;
};

}  // namespace

Result<FormulaExpr, DomainError> parse_formula(std::string_view text) {
  // The whole text is tokenized first, so a bad character near the end is reported ahead of a
  // grammar error before it.
  auto tokens = DV_TRY(tokenize(text));
  return Parser(std::move(tokens)).formula();
}

}  // namespace dv::catalog
