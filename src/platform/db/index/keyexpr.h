#pragma once
// Key expressions: the small expression language that index files record as their key and that
// run-time field accessors are built from. Field names (case-blind), FIELD->name, alias->name,
// text and number literals, "+" (concatenation of texts, addition of numbers, days to a date),
// parentheses and calls of registered functions.
//
// The compiled expression knows nothing of tables: every field reference is handed to a
// FieldResolver, which the work-area layer implements.
#include "platform/core/error.h"
#include "platform/core/value.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rt::db {

// A field named in an expression, upper-cased as names are case-blind.
struct FieldRef {
    std::string alias; // "" when written without alias, "FIELD" for FIELD->name
    std::string name;
    std::string text() const; // "NAME" or "ALIAS->NAME"
    bool operator==(const FieldRef &) const = default;
};

// Type letter (C, N, D, L), width and decimals: of a field, or of the key an expression makes.
struct FieldShape {
    char type = 'C';
    int width = 0;
    int decimals = 0;
    bool operator==(const FieldShape &) const = default;
};

// How an expression reaches fields. `slot` is the reference's position in KeyExpr::fields(),
// so that an implementation can bind the references to field positions once and then look
// them up by slot.
class FieldResolver {
public:
    virtual ~FieldResolver() = default;
    // The field's value in the current record. An unknown field: throw unknownField(ref, ...).
    virtual Value value(std::size_t slot, const FieldRef &ref) = 0;
    // The field's type, width and decimals; nullopt when not known. Used to size index keys.
    virtual std::optional<FieldShape> shape(std::size_t slot, const FieldRef &ref);
    // Stores a value in the field (accessors built with KeyExpr::assign). Default: throws.
    virtual void assign(std::size_t slot, const FieldRef &ref, const Value &v);
};

// The error for a field the current table does not have (kind Expression, names the field
// and the expression).
RuntimeError unknownField(const FieldRef &ref, std::string_view expression);

// ---- functions ----------------------------------------------------------------------------

// What a function's result looks like, from its arguments: shapes of the arguments (nullopt
// when not known) and the arguments that are literals (Nil where an argument is not).
struct ShapeArgs {
    std::span<const std::optional<FieldShape>> shapes;
    std::span<const Value> constants;
};

struct KeyFunction {
    int minArgs = 0;
    int maxArgs = 0;
    std::function<Value(std::span<const Value> args)> call;
    // Optional: the shape of the result (index keys are sized by it). Without it the key of an
    // expression that calls the function is sized by evaluating it on the current record.
    std::function<std::optional<FieldShape>(const ShapeArgs &)> shape;
};

// Registers (or replaces) a function under a case-blind name. The runtime registers Upper,
// Lower, Trim, RTrim, LTrim, AllTrim, Left, SubStr, Str, DToS, Descend and Val itself.
void registerFunction(std::string_view name, KeyFunction fn);
bool isFunctionRegistered(std::string_view name);

// A function's argument of the wrong type: RuntimeError kind Expression naming the function.
[[noreturn]] void badArgument(std::string_view function, int position, std::string_view wanted);

// ---- expressions --------------------------------------------------------------------------

class KeyExpr {
public:
    KeyExpr();
    // Compiles an expression text. A syntax error, an unknown function or a wrong number of
    // arguments: RuntimeError kind Expression naming the expression.
    static KeyExpr compile(std::string_view text);

    const std::string &text() const;
    // Every field reference, in order of appearance, each once.
    const std::vector<FieldRef> &fields() const;

    Value evaluate(FieldResolver &resolver) const;

    // True when the whole expression is one field reference; then assign() stores into it.
    bool isField() const;
    void assign(FieldResolver &resolver, const Value &v) const;

    // The result's shape without evaluating, from the fields' shapes; nullopt when some part
    // of the expression does not tell.
    std::optional<FieldShape> staticShape(FieldResolver &resolver) const;

    struct Impl;

private:
    std::shared_ptr<const Impl> impl_;
};

// ---- index keys ---------------------------------------------------------------------------

// Largest key an index file holds.
inline constexpr int kMaxKeySize = 256;

// The key shape an index built on `expr` takes: staticShape() when known, else the shape of
// the value on the current record (texts by their length). Throws RuntimeError kind Expression
// when the key would be empty or longer than kMaxKeySize.
FieldShape keyShape(const KeyExpr &expr, FieldResolver &resolver);

// The key bytes of a value in an index of the given shape: texts blank-padded or cut to the
// width, numbers in the sortable text form of NTX files (width and decimals of the shape),
// dates as YYYYMMDD, logicals as T or F. A value of another type than the shape's:
// RuntimeError kind Expression.
std::string encodeKey(const Value &v, const FieldShape &shape);

// The bytes a seek compares with: like encodeKey, except that a text is not padded (a shorter
// text matches the keys that begin with it). A search value of the wrong type: RuntimeError
// kind Argument.
std::string encodeSeekKey(const Value &v, const FieldShape &shape);

// A compiled key expression with its shape: what an open index keeps to make the key of a
// record.
class IndexKey {
public:
    IndexKey(KeyExpr expr, FieldShape shape) : expr_(std::move(expr)), shape_(shape) {}
    const KeyExpr &expr() const { return expr_; }
    const FieldShape &shape() const { return shape_; }
    std::string keyOf(FieldResolver &resolver) const { return encodeKey(expr_.evaluate(resolver), shape_); }

private:
    KeyExpr expr_;
    FieldShape shape_;
};

} // namespace rt::db
