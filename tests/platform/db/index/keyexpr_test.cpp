/*
 * Tests two things. First, key expressions are compiled and evaluated against an in-memory record.
 * Second, values are encoded into index keys that sort by byte. Record implements FieldResolver.
 * It maps upper-case field names to a value and a declared shape, accepts only no alias, FIELD or
 * VERKAUF, and logs the slot of every value read. Extra functions (ftrim, shout, nothing) must be
 * registered with registerFunction before an expression that calls them is compiled. eval stores
 * the expression text on the record first, so that lookup errors can quote it.
 */
#include "platform/db/index/keyexpr.h"

#include "platform/text/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

using namespace rt;
using namespace rt::db;

namespace {

// A record of the sales table as the work areas would show it.
class Record : public FieldResolver {
public:
    // The shape is declared per field and does not change with the value, so keyShape can size a
    // key even when the current value is blank.
    struct Field {
        Value value;
        FieldShape shape;
    };
    std::map<std::string, Field> fields{
        {"NAME", {Value("Miller    "), {'C', 10, 0}}},
        {"SKU", {Value("  12345     "), {'C', 12, 0}}},
        {"MENGE", {Value(3), {'N', 5, 0}}},
        {"PREIS", {Value(12.5), {'N', 8, 2}}},
        {"DATUM", {Value(Date::fromYmd(2008, 3, 5)), {'D', 8, 0}}},
        {"STEUER", {Value(true), {'L', 1, 0}}},
    };
    std::string expression; // for the error text
    // Slot argument of each value() call, in call order;
    // FieldReferencesAreListedOnceAndBoundBySlot reads it to see how references were numbered.
    std::vector<std::size_t> slotsAsked;

    // Lookup is an exact map search, so the lower-case names the tests write must reach here
    // upper-cased. Any alias other than FIELD or VERKAUF fails like an unknown name.
    Field &lookup(const FieldRef &ref) {
        if (!ref.alias.empty() && ref.alias != "FIELD" && ref.alias != "VERKAUF")
            throw unknownField(ref, expression);
        auto it = fields.find(ref.name);
        if (it == fields.end())
            throw unknownField(ref, expression);
        return it->second;
    }
    Value value(std::size_t slot, const FieldRef &ref) override {
        // Logged before lookup, so a failing lookup still leaves its slot recorded.
        slotsAsked.push_back(slot);
        return lookup(ref).value;
    }
    std::optional<FieldShape> shape(std::size_t, const FieldRef &ref) override { return lookup(ref).shape; }
    // Only the value is replaced; the field's shape stays as declared.
    void assign(std::size_t, const FieldRef &ref, const Value &v) override { lookup(ref).value = v; }
};

// The routing slip's key: trimmed, zero-filled on the left to ten characters.
void registerFtrim() {
    // Padding happens only for a non-empty result shorter than 10: "  12345     " trims to "12345"
    // and becomes "0000012345". An empty or 10+ character result is returned as trimmed.
    KeyFunction f;
    f.minArgs = f.maxArgs = 1;
    f.call = [](std::span<const Value> a) {
        if (!a[0].isText())
            badArgument("ftrim", 1, "text");
        std::string s = text::allTrim(a[0].text());
        if (!s.empty() && s.size() < 10)
            s = text::padL(s, 10, '0');
        return Value(s);
    };
    // The key is at least 10 wide but keeps a wider argument's width (SKU: 12). With no argument
    // shape it returns nullopt, and keyShape then sizes the key from an evaluated value.
    f.shape = [](const ShapeArgs &s) -> std::optional<FieldShape> {
        if (!s.shapes[0])
            return std::nullopt;
        return FieldShape{'C', std::max(10, s.shapes[0]->width), 0};
    };
    registerFunction("ftrim", f);
}

// Sets the record's expression before compiling so unknownField can name it; callers that compile
// directly leave it as it was.
Value eval(const std::string &text, Record &rec) {
    rec.expression = text;
    return KeyExpr::compile(text).evaluate(rec);
}

} // namespace

TEST(KeyExpr, EvaluatesTheExpressionsIndexesUse) {
    registerFtrim();
    struct Case {
        const char *text;
        Value expected;
    };
    // str without a width pads to 10 ("         3"), and with width and decimals rounds into that
    // width ("   12.50").
    const Case cases[] = {
        {"name", Value("Miller    ")},
        {"NAME", Value("Miller    ")},
        {"  Field->Name ", Value("Miller    ")},
        {"verkauf->name+verkauf->sku", Value("Miller      12345     ")},
        {"upper(name)", Value("MILLER    ")},
        {"LOWER(name)", Value("miller    ")},
        {"trim(name)+'x'", Value("Millerx")},
        {"rtrim(sku)", Value("  12345")},
        {"ltrim(sku)", Value("12345     ")},
        {"alltrim(sku)", Value("12345")},
        {"left(name, 3)", Value("Mil")},
        {"substr(name,2,3)", Value("ill")},
        {"substr(name,5)", Value("er    ")},
        {"str(menge)", Value("         3")},
        {"str(preis,8,2)", Value("   12.50")},
        {"str(menge,3)+name", Value("  3Miller    ")},
        {"dtos(datum)", Value("20080305")},
        {"val('12.5')+1", Value(13.5)},
        {"menge+1.25", Value(4.25)},
        {"descend(menge)", Value(-3)},
        {"descend(steuer)", Value(false)},
        {"descend(\"AB\")", Value(std::string{'\xBF', '\xBE'})},
        {"'a'+\"b\"+(name)", Value("abMiller    ")},
        {"ftrim(sku)", Value("0000012345")},
        {"FTRIM(upper(name))", Value("0000MILLER")},
        {"datum+2", Value(Date::fromYmd(2008, 3, 7))},
    };
    for (const Case &c : cases) {
        // A fresh record per case, so no slot log or expression text carries over.
        Record rec;
        EXPECT_EQ(eval(c.text, rec), c.expected) << c.text;
    }
}

TEST(KeyExpr, CompileErrorsNameTheProblem) {
    struct Case {
        const char *text;
        const char *says;
    };
    const Case cases[] = {
        {"nosuch(name)", "unknown function nosuch()"},
        {"name+", "unexpected end"},
        {"left(name)", "left() takes 2 arguments, not 1"},
        {"substr(name,1,2,3)", "takes 2 to 3 arguments"},
        {"'abc", "not closed"},
        {"", "empty"},
        {"name sku", "unexpected \"sku\""},
        {"(name", "\")\" is missing"},
        {"upper(name", "\")\" is missing"},
        {"a->", "unexpected end"},
    };
    for (const Case &c : cases) {
        try {
            KeyExpr::compile(c.text);
            ADD_FAILURE() << "compiled: " << c.text;
        } catch (const RuntimeError &e) {
            EXPECT_EQ(e.kind, ErrorKind::Expression) << c.text;
            EXPECT_NE(e.description.find(c.says), std::string::npos) << c.text << ": " << e.description;
            EXPECT_NE(e.description.find(std::string("\"") + c.text + "\""), std::string::npos) << e.description;
        }
    }
}

TEST(KeyExpr, EvaluationErrorsNameTheFieldOrTypes) {
    Record rec;
    try {
        eval("upper(bogus)", rec);
        FAIL();
    } catch (const RuntimeError &e) {
        EXPECT_EQ(e.kind, ErrorKind::Expression);
        // The field name is reported upper-cased, while the expression is quoted as written.
        EXPECT_NE(e.description.find("unknown field name BOGUS"), std::string::npos) << e.description;
        EXPECT_NE(e.description.find("upper(bogus)"), std::string::npos) << e.description;
    }
    try {
        eval("other->name", rec);
        FAIL();
    } catch (const RuntimeError &e) {
        EXPECT_NE(e.description.find("OTHER->NAME"), std::string::npos) << e.description;
    }
    try {
        eval("name+menge", rec);
        FAIL();
    } catch (const RuntimeError &e) {
        EXPECT_EQ(e.kind, ErrorKind::Expression);
        EXPECT_NE(e.description.find("type C and one of type N"), std::string::npos) << e.description;
    }
    try {
        eval("upper(menge)", rec);
        FAIL();
    } catch (const RuntimeError &e) {
        EXPECT_NE(e.description.find("argument 1 of Upper must be text"), std::string::npos) << e.description;
    }
}

TEST(KeyExpr, FieldReferencesAreListedOnceAndBoundBySlot) {
    // Three references, two distinct ones: the list drops the case-insensitive repeat and keeps
    // first-appearance order.
    KeyExpr e = KeyExpr::compile("umsatz->transaktnr+umsatz->angebotsnr+Umsatz->TRANSAKTNR");
    ASSERT_EQ(e.fields().size(), 2u);
    EXPECT_EQ(e.fields()[0], (FieldRef{"UMSATZ", "TRANSAKTNR"}));
    EXPECT_EQ(e.fields()[1].text(), "UMSATZ->ANGEBOTSNR");

    Record rec;
    KeyExpr::compile("name+upper(name)+sku").evaluate(rec);
    // Both NAME reads get slot 0 and SKU gets slot 1: slots follow distinct fields, not
    // occurrences.
    EXPECT_EQ(rec.slotsAsked, (std::vector<std::size_t>{0, 0, 1}));
}

TEST(KeyExpr, AccessorReadsAndAssignsItsField) {
    Record rec;
    KeyExpr acc = KeyExpr::compile("FIELD->name");
    ASSERT_TRUE(acc.isField());
    // Only a bare field reference can be assigned; the write goes through the resolver's assign
    // and is read back by evaluate.
    acc.assign(rec, Value("Schmidt"));
    EXPECT_EQ(acc.evaluate(rec), Value("Schmidt"));
    KeyExpr notField = KeyExpr::compile("upper(name)");
    EXPECT_FALSE(notField.isField());
    EXPECT_THROW(notField.assign(rec, Value("x")), RuntimeError);
}

TEST(KeyExpr, KeyShapesComeFromTheFieldsNotFromOneRecord) {
    registerFtrim();
    struct Case {
        const char *text;
        FieldShape shape;
    };
    // Shapes come from field shapes: upper(name)+sku is 10+12=22, substr(sku,3) leaves 12-2=10,
    // and descend(menge) is N 6, one wider than the field's 5.
    const Case cases[] = {
        {"name", {'C', 10, 0}},
        {"upper(name)+sku", {'C', 22, 0}},
        {"left(name,4)", {'C', 4, 0}},
        {"substr(sku,3)", {'C', 10, 0}},
        {"str(menge,5)", {'C', 5, 0}},
        {"str(menge)", {'C', 10, 0}},
        {"dtos(datum)", {'C', 8, 0}},
        {"menge", {'N', 5, 0}},
        {"preis", {'N', 8, 2}},
        {"datum", {'D', 8, 0}},
        {"steuer", {'L', 1, 0}},
        {"descend(name)", {'C', 10, 0}},
        {"descend(menge)", {'N', 6, 0}},
        {"ftrim(sku)", {'C', 12, 0}}, // trimmed per record, the key keeps room for the field
        {"trim(name)", {'C', 10, 0}},
    };
    for (const Case &c : cases) {
        Record rec;
        EXPECT_EQ(keyShape(KeyExpr::compile(c.text), rec), c.shape) << c.text;
    }
    // An empty table (blank record) still gives the routing slip's key its length.
    Record blank;
    // Twelve blanks trim to an empty string, yet ftrim's shape function still gives width 12 from
    // SKU's shape.
    blank.fields["SKU"].value = Value(std::string(12, ' '));
    EXPECT_EQ(keyShape(KeyExpr::compile("ftrim(sku)"), blank).width, 12);

    // A function without a shape: sized by the current record.
    KeyFunction plain;
    plain.minArgs = plain.maxArgs = 1;
    // No shape function here, so keyShape evaluates the record: "12345!" gives C 6.
    plain.call = [](std::span<const Value> a) { return Value(text::allTrim(a[0].text()) + "!"); };
    registerFunction("shout", plain);
    Record rec;
    EXPECT_EQ(keyShape(KeyExpr::compile("shout(sku)"), rec), (FieldShape{'C', 6, 0}));
    Record empty;
    empty.fields["SKU"].value = Value(std::string());
    KeyFunction none = plain;
    none.call = [](std::span<const Value>) { return Value(std::string()); };
    registerFunction("nothing", none);
    // A function without a shape that yields an empty string leaves no width to use, and keyShape
    // throws.
    EXPECT_THROW(keyShape(KeyExpr::compile("nothing(sku)"), empty), RuntimeError);
}

TEST(KeyEncoding, KeysOfEachType) {
    struct Case {
        Value value;
        FieldShape shape;
        std::string key;
    };
    // Negative numbers take their Str text, turn blanks and '-' into '0', then map each digit d to
    // 0x5C-d. For example -42 at width 5 becomes "00042", then ",,,(*", which sorts below every
    // non-negative key. Values Str cannot fit come out as asterisks, and -0.001 rounds to zero and
    // encodes as positive.
    const Case cases[] = {
        {Value("abc"), {'C', 5, 0}, "abc  "},
        {Value("abcdef"), {'C', 4, 0}, "abcd"},
        {Value(1.5), {'N', 8, 2}, "00001.50"},
        {Value(-1.5), {'N', 8, 2}, ",,,,+.',"},
        {Value(0), {'N', 5, 0}, "00000"},
        {Value(-0.001), {'N', 8, 2}, "00000.00"},
        {Value(42), {'N', 5, 0}, "00042"},
        {Value(-42), {'N', 5, 0}, ",,,(*"},
        {Value(123456789), {'N', 8, 2}, "********"},
        {Value(-12345), {'N', 5, 0}, "*****"},
        {Value(2.675), {'N', 6, 2}, "002.68"},
        {Value(Date::fromYmd(2008, 3, 5)), {'D', 8, 0}, "20080305"},
        {Value(Date()), {'D', 8, 0}, "        "},
        {Value(true), {'L', 1, 0}, "T"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(encodeKey(c.value, c.shape), c.key) << c.value.typeLetter() << " " << c.key;
    // A number cannot encode into a character shape.
    EXPECT_THROW(encodeKey(Value(3), {'C', 5, 0}), RuntimeError);
    // Seek keys are not padded to the shape's width, so a seek can match on a prefix.
    EXPECT_EQ(encodeSeekKey(Value("ab"), {'C', 5, 0}), "ab");
    EXPECT_EQ(encodeSeekKey(Value(7), {'N', 3, 0}), "007");
    try {
        encodeSeekKey(Value("7"), {'N', 3, 0});
        FAIL();
    } catch (const RuntimeError &e) {
        // A text value for a numeric seek is an Argument error, not an Expression error.
        EXPECT_EQ(e.kind, ErrorKind::Argument);
    }
}

TEST(KeyEncoding, NumericKeysSortLikeTheirValues) {
    // Fixed seed: the same 4000 values on every run.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> any(-99999.0, 99999.0);
    std::uniform_int_distribution<int> whole(-99999, 99999);
    const FieldShape shape{'N', 9, 2};
    std::vector<double> values;
    for (int i = 0; i < 4000; ++i)
        values.push_back(i % 2 ? any(rng) : whole(rng));
    // Halves, where the decimal digits decide and not the binary value.
    for (double h : {0.0, -0.004, -0.005, 2.675, 0.125, -1.005, 1.005, 1.015, -0.5, 99999.995, 12.99, -12.99})
        values.push_back(h);
    // Each value is encoded by the same steps as the negative-key rule above, but starting from
    // text::str, and must match encodeKey byte for byte.
    for (double a : values) {
        // The shortcut gives what the general form (the runtime's Str) gives.
        std::string general = text::str(a, shape.width, shape.decimals);
        for (char &c : general)
            if (c == ' ' || c == '-')
                c = '0';
        // The sign is judged after rounding to two decimals, so -0.004 encodes like zero and is
        // not complemented.
        if (text::round(a, 2) < 0)
            for (char &c : general)
                if (c >= '0' && c <= '9')
                    c = static_cast<char>(0x5C - c);
        ASSERT_EQ(encodeKey(Value(a), shape), general) << a;
    }
    std::vector<double> sorted = values;
    // Sorted by rounded value, because values that round alike must give equal keys. Adjacent keys
    // must never decrease, and must strictly increase when the rounded values differ.
    std::sort(sorted.begin(), sorted.end(), [](double a, double b) { return text::round(a, 2) < text::round(b, 2); });
    for (std::size_t i = 1; i < sorted.size(); ++i) {
        std::string a = encodeKey(Value(sorted[i - 1]), shape);
        std::string b = encodeKey(Value(sorted[i]), shape);
        ASSERT_LE(a, b) << sorted[i - 1] << " " << sorted[i];
        if (text::round(sorted[i - 1], 2) < text::round(sorted[i], 2)) {
            ASSERT_LT(a, b) << sorted[i - 1] << " " << sorted[i];
        }
    }
}
