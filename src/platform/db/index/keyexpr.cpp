/*
 * Compiles key expression text into a flat node array by recursive descent, then evaluates it or
 * works out its result's shape through a FieldResolver, and turns the resulting values into the
 * byte keys an index stores and seeks with. The Parser appends nodes to KeyExpr::Impl children
 * first and records each distinct field once, so a node's slot indexes both Impl::fields and the
 * slot handed to the resolver. Function calls are looked up in a process-wide, mutex-guarded
 * registry that is filled with the built-ins on first use; each call node keeps a shared pointer
 * to the function found at compile time. keyShape fixes a key's type and width, from the static
 * shape when every part tells it and otherwise by evaluating the current record, and encodeKey and
 * encodeSeekKey format values to that shape, numbers in a sortable text form.
 */
#include "platform/db/index/keyexpr.h"

#include "platform/core/error.h"
#include "platform/text/text.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <mutex>

namespace rt::db {

namespace {

// Upper-cases byte by byte; the cast to unsigned char keeps bytes above 127 from reaching toupper
// as negative values, which it does not accept.
std::string upperAscii(std::string_view s) {
    std::string out(s);
    for (char &c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// A computed number whose width nothing tells: wide enough for any amount the tables hold.
constexpr FieldShape kComputedNumber{'N', 15, 4};

// ---- the built-in functions ---------------------------------------------------------------

const std::string &textArg(std::string_view fn, std::span<const Value> a, int i) {
    // Positions in the message are 1-based, so a[0] is reported as argument 1. Index i is in range
    // because compile() checked the argument count against minArgs.
    if (!a[i].isText())
        badArgument(fn, i + 1, "text");
    return a[i].text();
}

// Same check for numbers; badArgument never returns, so a wrong type never reaches a[i].number().
double numberArg(std::string_view fn, std::span<const Value> a, int i) {
    if (!a[i].isNumber())
        badArgument(fn, i + 1, "number");
    return a[i].number();
}

// The shape of the first argument when it is a text.
std::optional<FieldShape> sameText(const ShapeArgs &s) {
    // Nullopt when the first argument's shape is unknown or not text; decimals are dropped because
    // a text has none.
    if (s.shapes.empty() || !s.shapes[0] || s.shapes[0]->type != 'C')
        return std::nullopt;
    return FieldShape{'C', s.shapes[0]->width, 0};
}

// Only a literal argument counts: a computed one sits as Nil in constants. A fractional literal is
// truncated, e.g. Left(NAME, 2.9) gives 2.
std::optional<int> constInt(const ShapeArgs &s, std::size_t i) {
    if (i >= s.constants.size() || !s.constants[i].isNumber())
        return std::nullopt;
    return static_cast<int>(s.constants[i].number());
}

// The result keeps the input's width even for trimming functions; encodeKey pads the shorter
// result back to that width. `name` is captured as a pointer and must outlive the function, which
// string literals do.
KeyFunction textFunction(std::string (*op)(std::string_view), const char *name) {
    KeyFunction f;
    f.minArgs = f.maxArgs = 1;
    f.call = [op, name](std::span<const Value> a) { return Value(op(textArg(name, a, 0))); };
    f.shape = sameText;
    return f;
}

// Maps byte c to 256 - c modulo 256, which reverses the order of nonzero bytes: 'A' (65) becomes
// 191 and 'B' (66) becomes 190, so "B" now sorts before "A". A zero byte stays zero.
std::string descendText(std::string_view s) {
    std::string out(s);
    for (char &c : out)
        c = static_cast<char>((256 - static_cast<unsigned char>(c)) & 0xFF);
    return out;
}

using Registry = std::map<std::string, std::shared_ptr<const KeyFunction>, std::less<>>;

void registerBuiltins(Registry &r) {
    // Names are stored upper-cased, so the case-blind lookup in findFunction finds them however
    // they are written.
    auto add = [&r](const char *name, KeyFunction f) {
        r[upperAscii(name)] = std::make_shared<const KeyFunction>(std::move(f));
    };
    add("Upper", textFunction(&rt::text::upper, "Upper"));
    add("Lower", textFunction(&rt::text::lower, "Lower"));
    add("Trim", textFunction(&rt::text::trim, "Trim"));
    add("RTrim", textFunction(&rt::text::trim, "RTrim"));
    add("LTrim", textFunction(&rt::text::ltrim, "LTrim"));
    add("AllTrim", textFunction(&rt::text::allTrim, "AllTrim"));

    KeyFunction left;
    left.minArgs = left.maxArgs = 2;
    left.call = [](std::span<const Value> a) {
        return Value(rt::text::left(textArg("Left", a, 0), static_cast<long>(numberArg("Left", a, 1))));
    };
    // A literal length fixes the width, e.g. Left(NAME, 3) gives C 3; a computed length falls back
    // to the whole text's width.
    left.shape = [](const ShapeArgs &s) -> std::optional<FieldShape> {
        if (auto n = constInt(s, 1))
            return FieldShape{'C', std::max(0, *n), 0};
        return sameText(s);
    };
    add("Left", left);

    KeyFunction sub;
    sub.minArgs = 2;
    sub.maxArgs = 3;
    sub.call = [](std::span<const Value> a) {
        long start = static_cast<long>(numberArg("SubStr", a, 1));
        // A given count is read as a number; an absent one is passed as -1.
        long count = a.size() > 2 ? static_cast<long>(numberArg("SubStr", a, 2)) : -1;
        // A negative count that was written is clamped to 0, so only an absent third argument
        // reaches substr as -1.
        if (count < 0 && a.size() > 2)
            count = 0;
        return Value(rt::text::substr(textArg("SubStr", a, 0), start, count));
    };
    sub.shape = [](const ShapeArgs &s) -> std::optional<FieldShape> {
        // A literal count wins. Otherwise the width shrinks by start - 1: NAME of C 20 with
        // SubStr(NAME, 5) gives 20 - 5 + 1 = 16. A start of 1 or less keeps the full width.
        if (auto n = constInt(s, 2))
            return FieldShape{'C', std::max(0, *n), 0};
        auto whole = sameText(s);
        auto start = constInt(s, 1);
        if (whole && start && *start > 1)
            whole->width = std::max(0, whole->width - *start + 1);
        return whole;
    };
    add("SubStr", sub);

    // Str(n [, width [, decimals]]): width 10 and no decimals when not given.
    KeyFunction str;
    str.minArgs = 1;
    str.maxArgs = 3;
    str.call = [](std::span<const Value> a) {
        double n = numberArg("Str", a, 0);
        int width = a.size() > 1 ? static_cast<int>(numberArg("Str", a, 1)) : 10;
        int decimals = a.size() > 2 ? static_cast<int>(numberArg("Str", a, 2)) : 0;
        return Value(rt::text::str(n, width, decimals));
    };
    str.shape = [](const ShapeArgs &s) -> std::optional<FieldShape> {
        // constants has one entry per argument, so fewer than two means no width was given and the
        // default 10 applies. A width that is not a literal gives nullopt, and the key is then
        // sized by evaluation. The decimals argument never changes the shape.
        if (s.constants.size() < 2)
            return FieldShape{'C', 10, 0};
        if (auto w = constInt(s, 1))
            return FieldShape{'C', std::max(0, *w), 0};
        return std::nullopt;
    };
    add("Str", str);

    KeyFunction dtos;
    dtos.minArgs = dtos.maxArgs = 1;
    dtos.call = [](std::span<const Value> a) {
        if (!a[0].isDate())
            badArgument("DToS", 1, "date");
        return Value(a[0].date().dtos());
    };
    // DToS always gives eight characters, whatever the argument.
    dtos.shape = [](const ShapeArgs &) -> std::optional<FieldShape> { return FieldShape{'C', 8, 0}; };
    add("DToS", dtos);

    // Descend: a value that sorts the other way round (texts byte by byte complemented).
    KeyFunction descend;
    descend.minArgs = descend.maxArgs = 1;
    // Negating turns the order round for numbers and dates; a date becomes the negative of its
    // Julian day number, so its result is a number, not a date.
    descend.call = [](std::span<const Value> a) -> Value {
        const Value &v = a[0];
        switch (v.type()) {
        case Type::Text: return Value(descendText(v.text()));
        case Type::Number: return Value(-v.number());
        case Type::Date: return Value(-static_cast<double>(v.date().julian()));
        case Type::Logical: return Value(!v.logical());
        default: badArgument("Descend", 1, "text, number, date or logical");
        }
    };
    descend.shape = [](const ShapeArgs &s) -> std::optional<FieldShape> {
        if (s.shapes.empty() || !s.shapes[0])
            return std::nullopt;
        FieldShape in = *s.shapes[0];
        // The negated Julian day is sized as N 10. A text or logical keeps its input shape.
        if (in.type == 'D')
            return FieldShape{'N', 10, 0};
        if (in.type == 'N')
            return FieldShape{'N', in.width + 1, in.decimals}; // room for the sign
        return in;
    };
    add("Descend", descend);

    KeyFunction val;
    val.minArgs = val.maxArgs = 1;
    val.call = [](std::span<const Value> a) { return Value(rt::text::val(textArg("Val", a, 0))); };
    // Val's width cannot be known from its text, so it takes the generous computed-number shape.
    val.shape = [](const ShapeArgs &) -> std::optional<FieldShape> { return kComputedNumber; };
    add("Val", val);
}

// The constructor fills in the built-ins, so they exist before the first lookup or registration. A
// later registerFunction under the same name replaces a built-in.
struct RegistryHolder {
    std::mutex mutex;
    Registry functions;
    RegistryHolder() { registerBuiltins(functions); }
};

RegistryHolder &registry() {
    // A function-local static is initialised once, even with concurrent first callers, which
    // guarantees the built-ins are registered exactly once.
    static RegistryHolder holder;
    return holder;
}

// Returns nullptr for an unknown name. The returned shared pointer keeps the function alive even
// if it is replaced in the registry later.
std::shared_ptr<const KeyFunction> findFunction(std::string_view name) {
    auto &r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.functions.find(upperAscii(name));
    return it == r.functions.end() ? nullptr : it->second;
}

} // namespace

// ---- FieldRef, FieldResolver ----------------------------------------------------------------

std::string FieldRef::text() const { return alias.empty() ? name : alias + "->" + name; }

// With the default nullopt, every field-dependent shape is unknown, and keyShape falls back to
// evaluating the expression.
std::optional<FieldShape> FieldResolver::shape(std::size_t, const FieldRef &) { return std::nullopt; }

void FieldResolver::assign(std::size_t, const FieldRef &ref, const Value &) {
    throw RuntimeError(ErrorKind::Expression, "field " + ref.text() + " cannot be assigned here");
}

// Builds the error without throwing it; the resolver's value() throws it.
RuntimeError unknownField(const FieldRef &ref, std::string_view expression) {
    return RuntimeError(ErrorKind::Expression, "unknown field name " + ref.text() + " in expression \"" +
                                                   std::string(expression) + "\"");
}

// Replacing an entry does not affect expressions already compiled: their call nodes hold the
// previous function.
void registerFunction(std::string_view name, KeyFunction fn) {
    auto &r = registry();
    std::lock_guard lock(r.mutex);
    r.functions[upperAscii(name)] = std::make_shared<const KeyFunction>(std::move(fn));
}

bool isFunctionRegistered(std::string_view name) { return findFunction(name) != nullptr; }

void badArgument(std::string_view function, int position, std::string_view wanted) {
    throw RuntimeError(ErrorKind::Expression, "argument " + std::to_string(position) + " of " +
                                                  std::string(function) + " must be " + std::string(wanted));
}

// ---- compiler -------------------------------------------------------------------------------

struct KeyExpr::Impl {
    enum class Kind { Field, Literal, Plus, Call };
    // One record serves every kind; only the members marked for its kind are used. args holds
    // indices into nodes, never pointers, so nodes can grow while parsing.
    struct Node {
        Kind kind = Kind::Literal;
        std::size_t slot = 0;                   // Field
        Value literal;                          // Literal
        std::optional<FieldShape> literalShape; // Literal
        std::vector<int> args;                  // Plus (2), Call
        std::shared_ptr<const KeyFunction> fn;  // Call
        std::string fnName;                     // Call, as written
    };

    // Kept for error messages and text(); the parser reads it through a view while it parses.
    std::string text;
    // Each distinct alias and name pair appears once, in order of first appearance; a Field node's
    // slot is its index here.
    std::vector<FieldRef> fields;
    // Children are always appended before their parent, so every index in args is smaller than its
    // parent's own index.
    std::vector<Node> nodes;
    // Stays -1 only while compiling; parse() either sets it or throws.
    int root = -1;

    Value eval(int i, FieldResolver &r) const;
    std::optional<FieldShape> shape(int i, FieldResolver &r) const;
    [[noreturn]] void fail(const std::string &what) const {
        throw RuntimeError(ErrorKind::Expression, "key expression \"" + text + "\": " + what);
    }
};

namespace {

// Recursive descent over Impl::text, writing nodes and fields straight into the Impl it was given.
// pos_ only moves forward, and any error throws through Impl::fail.
class Parser {
public:
    explicit Parser(KeyExpr::Impl &e) : e_(e), s_(e.text) {}

    // Blank-only text is rejected up front; after the expression, anything left over fails, e.g.
    // "NAME)" reports unexpected ")".
    void parse() {
        skipBlanks();
        if (pos_ >= s_.size())
            e_.fail("the expression is empty");
        e_.root = expression();
        skipBlanks();
        if (pos_ < s_.size())
            e_.fail("unexpected \"" + std::string(s_.substr(pos_)) + "\"");
    }

private:
    using Kind = KeyExpr::Impl::Kind;

    void skipBlanks() {
        while (pos_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[pos_])))
            ++pos_;
    }
    // Skips blanks first, so blanks are allowed before any punctuation, including around "->" and
    // the commas in a call.
    bool take(char c) {
        skipBlanks();
        if (pos_ < s_.size() && s_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }
    bool takeArrow() {
        skipBlanks();
        if (s_.substr(pos_, 2) == "->") {
            pos_ += 2;
            return true;
        }
        return false;
    }
    static bool identStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
    static bool identChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

    // A name starts with a letter or underscore and continues with letters, digits and
    // underscores. Its case is kept here and upper-cased only where fields are recorded.
    std::string identifier() {
        skipBlanks();
        if (pos_ >= s_.size() || !identStart(s_[pos_]))
            e_.fail(pos_ >= s_.size() ? "unexpected end" : "a name is missing at \"" + std::string(s_.substr(pos_)) + "\"");
        std::size_t start = pos_;
        while (pos_ < s_.size() && identChar(s_[pos_]))
            ++pos_;
        return std::string(s_.substr(start, pos_ - start));
    }

    // A new node; the reference lasts until the next one is added.
    KeyExpr::Impl::Node &add(Kind k, int &index) {
        index = static_cast<int>(e_.nodes.size());
        e_.nodes.emplace_back();
        e_.nodes.back().kind = k;
        return e_.nodes.back();
    }

    // "+" is left-associative: "A+B+C" builds Plus(Plus(A, B), C).
    int expression() {
        int left = term();
        while (take('+')) {
            int right = term();
            int index;
            add(Kind::Plus, index).args = {left, right};
            left = index;
        }
        return left;
    }

    // Looks up the reference before adding it, so the slot index is right in both cases. In
    // "Name+NAME" both Field nodes get slot 0 and fields holds one entry.
    int fieldNode(std::string alias, std::string name) {
        FieldRef ref{upperAscii(alias), upperAscii(name)};
        auto it = std::find(e_.fields.begin(), e_.fields.end(), ref);
        std::size_t slot = static_cast<std::size_t>(it - e_.fields.begin());
        if (it == e_.fields.end())
            e_.fields.push_back(std::move(ref));
        int index;
        add(Kind::Field, index).slot = slot;
        return index;
    }

    int term() {
        skipBlanks();
        if (pos_ >= s_.size())
            e_.fail("unexpected end");
        char c = s_[pos_];
        // Parentheses add no node of their own, so "(NAME)" is still a bare field for isField()
        // and a literal for shape constants.
        if (c == '(') {
            ++pos_;
            int inner = expression();
            if (!take(')'))
                e_.fail("\")\" is missing");
            return inner;
        }
        // A literal ends at the next quote of the same kind and has no escapes, so it cannot
        // contain its own quote. Its shape is text of its exact length: 'ab' gives C 2.
        if (c == '"' || c == '\'') {
            std::size_t end = s_.find(c, pos_ + 1);
            if (end == std::string_view::npos)
                e_.fail("a text literal is not closed");
            std::string lit(s_.substr(pos_ + 1, end - pos_ - 1));
            pos_ = end + 1;
            int index;
            auto &n = add(Kind::Literal, index);
            n.literalShape = FieldShape{'C', static_cast<int>(lit.size()), 0};
            n.literal = Value(std::move(lit));
            return index;
        }
        // No sign is read, so a literal is never negative. For "12.5": decimals 1, width max(10,
        // 4) = 10, shape N 12 with 1 decimal. ".5" is accepted; a lone "." is not.
        if (std::isdigit(static_cast<unsigned char>(c)) || c == '.') {
            std::size_t start = pos_;
            while (pos_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[pos_])))
                ++pos_;
            int decimals = 0;
            if (pos_ < s_.size() && s_[pos_] == '.') {
                ++pos_;
                std::size_t fracStart = pos_;
                while (pos_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[pos_])))
                    ++pos_;
                decimals = static_cast<int>(pos_ - fracStart);
            }
            std::string_view lit = s_.substr(start, pos_ - start);
            if (lit == ".")
                e_.fail("a number is malformed");
            int width = std::max<int>(10, static_cast<int>(lit.size()));
            int index;
            auto &n = add(Kind::Literal, index);
            n.literal = Value(rt::text::val(lit));
            n.literalShape = FieldShape{'N', decimals ? width + decimals + 1 : width, decimals};
            return index;
        }
        // A name followed by "->" is a field with an alias; followed by "(" it is a call;
        // otherwise it is a field without an alias.
        std::string name = identifier();
        if (takeArrow()) {
            std::string field = identifier();
            return fieldNode(name, field);
        }
        if (take('(')) {
            // The function is resolved before its arguments are parsed, so an unknown name fails
            // at once, naming the function as written.
            auto fn = findFunction(name);
            if (!fn)
                e_.fail("unknown function " + name + "()");
            std::vector<int> args;
            if (!take(')')) {
                do {
                    args.push_back(expression());
                } while (take(','));
                if (!take(')'))
                    e_.fail("\")\" is missing after the arguments of " + name + "()");
            }
            // The count is checked against the registered limits here, so the call lambdas can
            // index their arguments without checking. For example, Left(NAME) reports "takes 2
            // arguments, not 1".
            int count = static_cast<int>(args.size());
            if (count < fn->minArgs || count > fn->maxArgs)
                e_.fail(name + "() takes " +
                        (fn->minArgs == fn->maxArgs ? std::to_string(fn->minArgs)
                                                    : std::to_string(fn->minArgs) + " to " + std::to_string(fn->maxArgs)) +
                        " arguments, not " + std::to_string(count));
            int index;
            auto &n = add(Kind::Call, index);
            n.args = std::move(args);
            n.fn = std::move(fn);
            n.fnName = name;
            return index;
        }
        return fieldNode("", name);
    }

    KeyExpr::Impl &e_;
    std::string_view s_;
    std::size_t pos_ = 0;
};

} // namespace

// Evaluates recursively from the given node, asking the resolver for every field in the current
// record.
Value KeyExpr::Impl::eval(int i, FieldResolver &r) const {
    const Node &n = nodes[i];
    switch (n.kind) {
    case Kind::Field: return r.value(n.slot, fields[n.slot]);
    case Kind::Literal: return n.literal;
    case Kind::Plus: {
        Value a = eval(n.args[0], r);
        Value b = eval(n.args[1], r);
        // Only these type pairs are allowed: text plus text concatenates, number plus number adds,
        // and a number added to a date on either side is truncated to whole days. Any other pair
        // fails, naming both type letters.
        if (a.isText() && b.isText())
            return Value(a.text() + b.text());
        if (a.isNumber() && b.isNumber())
            return Value(a.number() + b.number());
        if (a.isDate() && b.isNumber())
            return Value(a.date() + static_cast<int>(b.number()));
        if (a.isNumber() && b.isDate())
            return Value(b.date() + static_cast<int>(a.number()));
        fail(std::string("\"+\" of a value of type ") + a.typeLetter() + " and one of type " + b.typeLetter());
    }
    case Kind::Call: {
        // All arguments are evaluated first, left to right, then the function gets them as one
        // span.
        std::vector<Value> args;
        args.reserve(n.args.size());
        for (int a : n.args)
            args.push_back(eval(a, r));
        return n.fn->call(args);
    }
    }
    return {};
}

// Works out the shape without evaluating anything. It is nullopt as soon as a needed part is
// unknown.
std::optional<FieldShape> KeyExpr::Impl::shape(int i, FieldResolver &r) const {
    const Node &n = nodes[i];
    switch (n.kind) {
    case Kind::Field: return r.shape(n.slot, fields[n.slot]);
    case Kind::Literal: return n.literalShape;
    case Kind::Plus: {
        auto a = shape(n.args[0], r);
        auto b = shape(n.args[1], r);
        if (!a || !b)
            return std::nullopt;
        // Widths add for concatenation. For numbers, one extra place is kept for a carry: N 5,2
        // plus N 7,0 gives N 8,2.
        if (a->type == 'C' && b->type == 'C')
            return FieldShape{'C', a->width + b->width, 0};
        if (a->type == 'N' && b->type == 'N')
            return FieldShape{'N', std::max(a->width, b->width) + 1, std::max(a->decimals, b->decimals)};
        // A date on either side gives D 8.
        if (a->type == 'D' || b->type == 'D')
            return FieldShape{'D', 8, 0};
        return std::nullopt;
    }
    case Kind::Call: {
        // A function without a shape hook leaves the shape unknown.
        if (!n.fn->shape)
            return std::nullopt;
        std::vector<std::optional<FieldShape>> shapes;
        std::vector<Value> constants;
        for (int a : n.args) {
            shapes.push_back(shape(a, r));
            // constants is parallel to shapes: a literal argument supplies its value and any other
            // argument supplies Nil.
            constants.push_back(nodes[a].kind == Kind::Literal ? nodes[a].literal : Value());
        }
        return n.fn->shape(ShapeArgs{shapes, constants});
    }
    }
    return std::nullopt;
}

KeyExpr::KeyExpr() = default;

// The Impl is fully built before being stored; if parse() throws, no KeyExpr is returned. Copies
// of a KeyExpr share the same Impl.
KeyExpr KeyExpr::compile(std::string_view text) {
    auto impl = std::make_shared<Impl>();
    impl->text = std::string(text);
    Parser(*impl).parse();
    KeyExpr e;
    e.impl_ = std::move(impl);
    return e;
}

// A default-constructed KeyExpr has no Impl; text() then returns an empty string and fields() an
// empty list.
const std::string &KeyExpr::text() const {
    static const std::string empty;
    return impl_ ? impl_->text : empty;
}

const std::vector<FieldRef> &KeyExpr::fields() const {
    static const std::vector<FieldRef> none;
    return impl_ ? impl_->fields : none;
}

// Evaluating a default-constructed KeyExpr throws rather than reading a missing Impl.
Value KeyExpr::evaluate(FieldResolver &resolver) const {
    if (!impl_)
        throw RuntimeError(ErrorKind::Expression, "no key expression");
    return impl_->eval(impl_->root, resolver);
}

// Checks only the root node, so "(NAME)" counts as a field but "NAME+''" does not.
bool KeyExpr::isField() const { return impl_ && impl_->nodes[impl_->root].kind == Impl::Kind::Field; }

void KeyExpr::assign(FieldResolver &resolver, const Value &v) const {
    if (!isField())
        throw RuntimeError(ErrorKind::Expression, "expression \"" + text() + "\" is not a field and cannot be assigned");
    // The root's slot addresses both the recorded reference and the resolver's bound field.
    std::size_t slot = impl_->nodes[impl_->root].slot;
    resolver.assign(slot, impl_->fields[slot], v);
}

std::optional<FieldShape> KeyExpr::staticShape(FieldResolver &resolver) const {
    if (!impl_)
        return std::nullopt;
    return impl_->shape(impl_->root, resolver);
}

// ---- keys -----------------------------------------------------------------------------------

FieldShape keyShape(const KeyExpr &expr, FieldResolver &resolver) {
    // When the shape is unknown, the current record decides it: a text gives its present length,
    // e.g. "abc" gives C 3, and a number gives the computed-number shape.
    std::optional<FieldShape> s = expr.staticShape(resolver);
    if (!s) {
        Value v = expr.evaluate(resolver);
        switch (v.type()) {
        case Type::Text: s = FieldShape{'C', static_cast<int>(v.text().size()), 0}; break;
        case Type::Number: s = kComputedNumber; break;
        case Type::Date: s = FieldShape{'D', 8, 0}; break;
        case Type::Logical: s = FieldShape{'L', 1, 0}; break;
        default:
            throw RuntimeError(ErrorKind::Expression, "key expression \"" + expr.text() + "\" gives no indexable value");
        }
    }
    // Dates and logicals are forced to their fixed key sizes, whatever a resolver or function
    // reported.
    if (s->type == 'D')
        s->width = 8, s->decimals = 0;
    if (s->type == 'L')
        s->width = 1, s->decimals = 0;
    // A number with decimals needs at least one integer digit plus the point, so N 3,2 becomes N
    // 4,2.
    if (s->type == 'N' && s->decimals > 0 && s->width < s->decimals + 2)
        s->width = s->decimals + 2;
    // A width of 0 is rejected too, e.g. from Left(NAME, 0) or an empty text on the current
    // record.
    if (s->width <= 0 || s->width > kMaxKeySize)
        throw RuntimeError(ErrorKind::Expression, "key expression \"" + expr.text() + "\" gives a key of length " +
                                                      std::to_string(s->width) + " (1 to " +
                                                      std::to_string(kMaxKeySize) + " allowed)");
    return *s;
}

namespace {

// Numbers as NTX files sort them: the number written to the key width with leading zeros;
// a negative number with its digits turned into the characters below "0" so that it sorts
// before every positive one and the larger its amount, the earlier.
std::string sortableNumber(std::string s, bool negative) {
    if (negative)
        for (char &c : s)
            if (c >= '0' && c <= '9')
                c = static_cast<char>(0x5C - c);
    return s;
}

std::string encodeNumber(double n, int width, int decimals) {
    // Covers decimals 0 to 9 only, which is why the fast path requires decimals <= 9.
    static constexpr double kPow10[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
    const double a = std::fabs(n);
    // Non-finite numbers and other decimal counts go straight to the general formatting below.
    if (std::isfinite(n) && decimals >= 0 && decimals <= 9) {
        // The usual case without the general formatting: the scaled amount rounded as a whole
        // number. Near a half the binary value may lie on the other side of it than the
        // decimal digits the number shows, which decide; such numbers take the general way.
        const double scaled = a * kPow10[decimals];
        const double whole = std::floor(scaled);
        const double frac = scaled - whole;
        // Below 1e15 the scaled amount is a whole number that fits exactly in digits. Amounts
        // whose fraction lies within the tolerance of a half are left to the general way.
        if (scaled < 1e15 && std::fabs(frac - 0.5) > scaled * 1e-15 + 1e-9) {
            auto digits = static_cast<unsigned long long>(whole) + (frac > 0.5 ? 1 : 0);
            // Digits are written from the right into a zero-filled buffer. For -12.5 with width 6
            // and 1 decimal: digits 125, giving "0012.5" and intDigits 2.
            std::string s(static_cast<std::size_t>(std::max(width, 0)), '0');
            int pos = width - 1;
            for (int d = 0; d < decimals && pos >= 0; ++d, --pos) {
                s[pos] = static_cast<char>('0' + digits % 10);
                digits /= 10;
            }
            if (decimals > 0 && pos >= 0)
                s[pos--] = '.';
            int intDigits = 0;
            // The do-while always writes at least one integer digit, so 0.5 becomes "0.5", not
            // ".5".
            do {
                if (pos >= 0)
                    s[pos] = static_cast<char>('0' + digits % 10);
                --pos;
                ++intDigits;
                digits /= 10;
            } while (digits > 0);
            // Only a value that shows a nonzero digit counts as negative, so -0.001 with 2
            // decimals encodes the same as zero.
            bool negative = n < 0 && s.find_first_not_of("0.") != std::string::npos;
            // A negative number needs one place more, the place its sign takes in the general
            // way's formatted text. For -12.5: 2 + 2 + 1 = 5, which fits width 6.
            int needed = intDigits + (decimals > 0 ? decimals + 1 : 0) + (negative ? 1 : 0);
            // A value that does not fit becomes all asterisks, in the same width as a key that
            // fits.
            if (needed > width)
                return std::string(static_cast<std::size_t>(std::max(width, 0)), '*');
            return sortableNumber(std::move(s), negative);
        }
    }
    std::string s = rt::text::str(n, width, decimals);
    // Asterisks in the formatted text mark an overflow and are returned unchanged.
    if (s.find('*') != std::string::npos)
        return s;
    bool negative = s.find('-') != std::string::npos;
    // Padding blanks and the minus sign become zeros, so the key has leading zeros; the sign
    // survives only as the negative flag.
    for (char &c : s)
        if (c == ' ' || c == '-')
            c = '0';
    return sortableNumber(std::move(s), negative);
}

} // namespace

// The value's type must match the shape's letter; an unknown letter is reported as a mismatch too.
std::string encodeKey(const Value &v, const FieldShape &shape) {
    auto mismatch = [&]() -> RuntimeError {
        return RuntimeError(ErrorKind::Expression, std::string("key value of type ") + v.typeLetter() +
                                                       " for an index of type " + shape.type);
    };
    switch (shape.type) {
    case 'C':
        if (!v.isText())
            throw mismatch();
        // The text is padded with blanks or cut to exactly the width, so all keys of one index are
        // the same length.
        return rt::text::padR(v.text(), shape.width);
    case 'N':
        if (!v.isNumber())
            throw mismatch();
        return encodeNumber(v.number(), shape.width, shape.decimals);
    case 'D':
        if (!v.isDate())
            throw mismatch();
        return v.date().dtos();
    case 'L':
        if (!v.isLogical())
            throw mismatch();
        return v.logical() ? "T" : "F";
    default: throw mismatch();
    }
}

std::string encodeSeekKey(const Value &v, const FieldShape &shape) {
    // A text is only cut, never padded: seeking "AB" in a C 10 index compares just those two
    // bytes.
    if (shape.type == 'C' && v.isText())
        return std::string(std::string_view(v.text()).substr(0, static_cast<std::size_t>(shape.width)));
    // Types are checked here so that a wrong search value gives kind Argument, not the Expression
    // kind that encodeKey would throw.
    bool ok = (shape.type == 'N' && v.isNumber()) || (shape.type == 'D' && v.isDate()) ||
              (shape.type == 'L' && v.isLogical());
    if (!ok)
        throw RuntimeError(ErrorKind::Argument, std::string("seek value of type ") + v.typeLetter() +
                                                    " for an index of type " + shape.type);
    return encodeKey(v, shape);
}

} // namespace rt::db
