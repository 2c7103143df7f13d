#pragma once
// The picture-mask editing engine: edits one typed value (text, number, date, logical) as a
// fixed-width edit buffer shaped by a picture. It draws nothing itself; an edit control keeps
// its own field in step with buffer() and pos().
//
// Picture: optional functions "@<letters>" followed by a blank and a template.
//   functions: ! upper-case every character, R template literals are shown but not part of a
//              text value, Z a zero number shows blank, K the first key typed clears the field
//   template:  9 digit (numbers: also sign), # digit, blank or sign, A letter, N letter or
//              digit, X any character, ! any character upper-cased, L logical (T F Y N),
//              Y yes/no; in numbers "." the decimal point, "," a group separator, "$" and "*"
//              leading fill. Every other character is a fixed literal the cursor skips.
// Without a template each type has its default: a text as wide as the value, a number ten
// wide, a date dd.mm.yy, a logical one character.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/value.h"

namespace rt::get {

// Getter/setter over the edited variable: called with nothing it answers the value, with a
// value it stores it and answers what it stored.
using VarBlock = std::function<rt::Value(const std::optional<rt::Value> &)>;
using CheckBlock = std::function<bool()>;

// The application-wide insert setting: true insert, false overstrike.
bool insertMode();
void setInsertMode(bool on);

// The value as text formatted by the picture ("" or no template: the type's default).
std::string transform(const rt::Value &value, std::string_view picture);

// The ancestor: the variable, its name, picture and the entry/exit checks.
class Sle {
public:
    virtual ~Sle() = default;
    Sle &init(VarBlock block, std::string name, std::optional<std::string> picture,
              CheckBlock valid = {}, CheckBlock when = {});

    rt::Value varGet() const;
    void varPut(const rt::Value &v);
    const std::string &name() const { return name_; }
    const CheckBlock &validBlock() const { return valid_; }
    const CheckBlock &whenBlock() const { return when_; }

protected:
    VarBlock block_;
    std::string name_;
    std::optional<std::string> picture_;
    CheckBlock valid_, when_;
};

class Get : public Sle {
public:
    static void initClass() {}
    Get() = default;
    // Row, column and colour belong to a text screen; the engine keeps none.
    Get &init(int row, int col, VarBlock block, std::string name,
              std::optional<std::string> picture = {}, std::string color = {},
              CheckBlock valid = {}, CheckBlock when = {});

    // Drawing hook, called after every change of buffer or position.
    virtual Get &display() { return *this; }

    Get &setFocus();
    Get &killFocus();
    bool hasFocus() const { return hasFocus_; }

    const std::string &buffer() const { return buffer_; }
    // Replaces the edit text (padded or cut to the field's width).
    void setBuffer(std::string_view text);
    int pos() const { return pos_; }
    void setPos(int pos);
    char type() const; // C N D L, U without a value
    const std::optional<std::string> &picture() const { return picture_; }
    void setPicture(std::optional<std::string> picture);
    bool clear() const { return clear_; }
    void setClear(bool on) { clear_ = on; }
    bool typeOut() const { return typeOut_; }
    bool changed() const { return changed_; }

    Get &reset();        // buffer from the variable, cursor at its start
    Get &updateBuffer(); // buffer from the variable while editing
    Get &assign();       // buffer -> typed value -> variable
    rt::Value unTransform() const; // the typed value the buffer holds

    Get &home();
    Get &end();
    Get &left();
    Get &right();
    Get &wordLeft();
    Get &wordRight();
    Get &toDecPos();
    bool badDate() const;

    Get &insert(char c);
    Get &overstrike(char c);
    Get &backSpace();
    Get &del();
    Get &delWordLeft();
    Get &delWordRight();
    Get &delEnd();
    Get &condClear();

private:
    struct Mask;
    Mask mask() const;
    bool editable(int p) const; // p from 1
    int firstEditable() const;
    int lastEditable() const;
    int nextEditable(int p) const; // after p, 0 when none
    int prevEditable(int p) const; // before p, 0 when none
    int segmentEnd(int p) const;   // last editable position of p's run
    bool accepts(int p, char &c) const;
    void blankEditable();
    void enter(char c, bool shift);
    void begin(); // common start of an editing step
    void done();

    std::string buffer_;
    std::string tmpl_; // template, one character per buffer position
    int pos_ = 1;
    bool hasFocus_ = false;
    bool clear_ = false;
    bool typeOut_ = false;
    bool changed_ = false;
};

} // namespace rt::get
