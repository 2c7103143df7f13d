/*
 * Turns a typed value into a fixed-width edit buffer shaped by a picture and back, and moves a
 * cursor through that buffer under keystroke commands. parse splits a picture into function
 * letters and a template, templateFor picks the template, format fills the buffer from the value
 * and unformat reads a value back from it. Get keeps the template and buffer in tmpl_ and buffer_,
 * both rebuilt from the variable by reset or updateBuffer, with pos_ a 1-based cursor into them.
 * Most editing commands open with begin, which clears typeOut_, and end with done, which calls
 * display; the one shared global is the insert setting.
 */
#include "platform/get/get.h"

#include <algorithm>
#include <cctype>

#include "platform/text/text.h"

namespace rt::get {

namespace {

// Read and written only through insertMode and setInsertMode; insert and overstrike below take
// their mode from the call, not from this setting.
bool g_insert = true;

// Parsed form of a picture; has tests one function letter, so "@R!" answers true for both R and !.
struct Picture {
    std::string functions; // letters after "@", upper-cased
    std::string tmpl;
    bool has(char f) const { return functions.find(f) != std::string::npos; }
};

// Splits "@<letters> <template>" at the first blank: "@r 999-99" gives functions "R" and template
// "999-99"; "@!" with no blank gives functions "!" and an empty template; a picture not starting
// with "@" is all template.
Picture parse(std::string_view picture) {
    Picture p;
    if (!picture.empty() && picture.front() == '@') {
        const auto blank = picture.find(' ');
        const std::string_view fn = picture.substr(1, blank == std::string_view::npos ? std::string_view::npos : blank - 1);
        for (char c : fn)
            p.functions += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (blank != std::string_view::npos)
            p.tmpl = std::string(picture.substr(blank + 1));
    } else {
        p.tmpl = std::string(picture);
    }
    return p;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAlpha(char c) {
    // Bytes from 128 up count as letters, so non-ASCII bytes pass the A and N checks.
    return std::isalpha(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) >= 128;
}

// Template characters that take input, per type.
bool maskChar(char type, char t) {
    // Numbers take input only at digit and fill positions, so ".", "," and literals are skipped;
    // dates only at 9 and #; any other type letter uses the full list.
    switch (type) {
    case 'N': return t == '9' || t == '#' || t == '$' || t == '*';
    case 'D': return t == '9' || t == '#';
    default: return std::string_view("9#ANX!LYanxly").find(t) != std::string_view::npos;
    }
}

char typeOf(const rt::Value &v) {
    const char t = v.typeLetter();
    // Memo and undefined values are formatted as text; Get::type differs in keeping U.
    return t == 'U' || t == 'M' ? 'C' : t;
}

std::string defaultTemplate(const rt::Value &v) {
    switch (typeOf(v)) {
    case 'N': {
        const std::string text = rt::text::numberText(v.number());
        const auto dot = text.find('.');
        const int decimals = dot == std::string::npos ? 0 : static_cast<int>(text.size() - dot - 1);
        const int intDigits = static_cast<int>(dot == std::string::npos ? text.size() : dot);
        // The width fits the value's own text: when numberText gives "3.25", one integer digit
        // plus two decimals and the point is 4, raised to the minimum of ten, so the template is
        // "9999999.99".
        const int width = std::max(10, intDigits + (decimals ? decimals + 1 : 0));
        if (!decimals)
            return std::string(width, '9');
        return std::string(width - decimals - 1, '9') + "." + std::string(decimals, '9');
    }
    case 'D': return "99.99.99";
    case 'L': return "L";
    // A text template is as wide as the current text, so an empty or non-text value gives an empty
    // template and nothing to edit.
    default: return std::string(v.isText() ? v.text().size() : 0, 'X');
    }
}

std::string templateFor(const rt::Value &v, const Picture &p) {
    // A date ignores any template in the picture.
    if (typeOf(v) == 'D')
        return "99.99.99"; // the platform's one date format
    if (p.tmpl.empty())
        return defaultTemplate(v);
    return p.tmpl; // a shorter template than the text cuts it
}

char upper(char c) { return rt::text::upperChar(c); }

// Lays the number over the template's digit positions: each input position before the "." takes
// one integer character of str's result and each after it one decimal, so every other template
// character keeps its place.
std::string formatNumber(double n, const std::string &tmpl, const Picture &p) {
    std::string out = tmpl;
    std::vector<int> intPos, decPos;
    const auto dot = tmpl.find('.');
    for (int i = 0; i < static_cast<int>(tmpl.size()); ++i) {
        if (!maskChar('N', tmpl[i]))
            continue;
        (dot != std::string::npos && i > static_cast<int>(dot) ? decPos : intPos).push_back(i);
    }
    const int decimals = static_cast<int>(decPos.size());
    // str is asked for exactly one character per digit position plus one for the point when there
    // are decimals: "9,999.99" has four integer and two decimal positions, width 7.
    const int width = static_cast<int>(intPos.size()) + (decimals ? decimals + 1 : 0);
    for (int i : intPos)
        out[i] = ' ';
    for (int i : decPos)
        out[i] = ' ';
    // With Z a zero shows only blanks and literals, the point included.
    if (p.has('Z') && n == 0)
        return out;
    const std::string s = rt::text::str(n, width, decimals);
    // A result that does not fit (stars from str or a wrong length) turns the whole field,
    // literals included, into stars.
    if (s.find('*') != std::string::npos || static_cast<int>(s.size()) != width) {
        for (char &c : out)
            c = '*';
        return out;
    }
    for (size_t k = 0; k < intPos.size(); ++k)
        out[intPos[k]] = s[k];
    // s[intPos.size()] is the point in str's result, so the decimals start one past it.
    for (size_t k = 0; k < decPos.size(); ++k)
        out[decPos[k]] = s[intPos.size() + 1 + k];
    // Group separators show only between digits; "$" and "*" fill the leading blanks.
    bool digitSeen = false;
    // Assuming str right-aligns, "**,999" with 5 puts "    5" in the five digit slots; the two "*"
    // slots then fill, the unused "," takes the star before it, and the field reads "***  5".
    for (int i = 0; i < static_cast<int>(tmpl.size()); ++i) {
        // Only the integer part is scanned; decimals never get fill or separators.
        if (dot != std::string::npos && i >= static_cast<int>(dot))
            break;
        const char t = tmpl[i];
        if (t == ',') {
            out[i] = digitSeen ? ',' : ' ';
        } else if (maskChar('N', t)) {
            if (isDigit(out[i]))
                digitSeen = true;
            else if (out[i] == ' ' && (t == '$' || t == '*'))
                out[i] = t;
        }
        if (!digitSeen && out[i] == ' ' && t == ',') {
            // a fill character carries on over an unused separator
            if (i > 0 && (out[i - 1] == '*' || out[i - 1] == '$'))
                out[i] = out[i - 1];
        }
    }
    return out;
}

std::string format(const rt::Value &v, const std::string &tmpl, const Picture &p) {
    switch (typeOf(v)) {
    case 'N': return formatNumber(v.number(), tmpl, p);
    // Dates ignore the template and take dtoc's text.
    case 'D': return rt::text::dtoc(v.date());
    case 'L': {
        const bool yes = v.logical();
        // A "Y" or "y" template shows Y or N, any other T or F.
        return std::string(1, tmpl == "Y" || tmpl == "y" ? (yes ? 'Y' : 'N') : (yes ? 'T' : 'F'));
    }
    default: {
        const std::string text = v.isText() ? v.text() : std::string();
        std::string out = tmpl;
        size_t next = 0;
        for (size_t i = 0; i < tmpl.size(); ++i) {
            const char t = tmpl[i];
            if (maskChar('C', t)) {
                // With R the text's characters fill the mask positions one after another, so "@R
                // 999-99" shows "12345" as "123-45"; without R each mask position takes the text
                // character at its own index and a literal covers the character there.
                const size_t from = p.has('R') ? next++ : i;
                // Positions beyond the end of the text show blanks.
                char c = from < text.size() ? text[from] : ' ';
                if (t == '!' || p.has('!'))
                    c = upper(c);
                out[i] = c;
            } else if (!p.has('R')) {
                next = i + 1; // the literal stands in place of the text's character
            }
        }
        return out;
    }
    }
}

// type comes from Get::type, so it may be U, which falls to the text branch.
rt::Value unformat(const std::string &buffer, const std::string &tmpl, char type, const Picture &p) {
    switch (type) {
    case 'N': {
        std::string digits;
        bool negative = false;
        const auto dot = tmpl.find('.');
        // Collects only digits from the mask positions and puts a point where the template has
        // one, so fill, separators and blanks drop out; a "-" in any mask position makes the value
        // negative. "  -12.50" under "99999.99" gives "12.50", negated to -12.5.
        for (size_t i = 0; i < buffer.size() && i < tmpl.size(); ++i) {
            if (dot != std::string::npos && i == dot) {
                digits += '.';
                continue;
            }
            if (!maskChar('N', tmpl[i]))
                continue;
            const char c = buffer[i];
            if (c == '-')
                negative = true;
            else if (isDigit(c))
                digits += c;
        }
        const double n = rt::text::val(digits);
        return rt::Value(negative ? -n : n);
    }
    // A date is read from the whole buffer, literals included.
    case 'D': return rt::Value(rt::text::ctod(buffer));
    case 'L': {
        // Only the first input position counts: T, t, Y or y is true, anything else false; a
        // template without input positions gives false.
        for (size_t i = 0; i < buffer.size() && i < tmpl.size(); ++i)
            if (maskChar('L', tmpl[i]))
                return rt::Value(std::string_view("TtYy").find(buffer[i]) != std::string_view::npos);
        return rt::Value(false);
    }
    default: {
        // Without R the literals are part of the text; with R only mask positions are kept,
        // undoing the R layout of format.
        if (!p.has('R'))
            return rt::Value(buffer);
        std::string out;
        for (size_t i = 0; i < buffer.size() && i < tmpl.size(); ++i)
            if (maskChar('C', tmpl[i]))
                out += buffer[i];
        return rt::Value(out);
    }
    }
}

} // namespace

bool insertMode() { return g_insert; }
void setInsertMode(bool on) { g_insert = on; }

std::string transform(const rt::Value &value, std::string_view picture) {
    const Picture p = parse(picture);
    // The same template choice and formatting that reset uses, without a Get.
    return format(value, templateFor(value, p), p);
}

// ---- Sle ------------------------------------------------------------------------------------

Sle &Sle::init(VarBlock block, std::string name, std::optional<std::string> picture,
               CheckBlock valid, CheckBlock when) {
    block_ = std::move(block);
    name_ = std::move(name);
    picture_ = std::move(picture);
    valid_ = std::move(valid);
    when_ = std::move(when);
    return *this;
}

// Without a block the value is a default-constructed Value, and varPut does nothing.
rt::Value Sle::varGet() const { return block_ ? block_(std::nullopt) : rt::Value(); }

void Sle::varPut(const rt::Value &v) {
    if (block_)
        block_(v);
}

// ---- Get ------------------------------------------------------------------------------------

struct Get::Mask {
    Picture picture;
};

// Reparsed from picture_ on every call, so setPicture changes the functions at once; the template
// itself changes only at reset or updateBuffer.
Get::Mask Get::mask() const { return Mask{parse(picture_ ? *picture_ : std::string())}; }

// Row, column and colour are dropped.
Get &Get::init(int, int, VarBlock block, std::string name, std::optional<std::string> picture,
               std::string, CheckBlock valid, CheckBlock when) {
    Sle::init(std::move(block), std::move(name), std::move(picture), std::move(valid), std::move(when));
    return *this;
}

char Get::type() const {
    const char t = varGet().typeLetter();
    // Unlike typeOf, U stays U here, so an undefined variable is checked with the full mask set.
    return t == 'M' ? 'C' : t;
}

void Get::setPicture(std::optional<std::string> picture) { picture_ = std::move(picture); }

void Get::setBuffer(std::string_view text) {
    // Cut to the template's width and padded with blanks, so buffer_ and tmpl_ stay the same
    // length, which editable and the cursor moves rely on.
    std::string b(text.substr(0, std::min(text.size(), tmpl_.size())));
    b.resize(tmpl_.size(), ' ');
    buffer_ = std::move(b);
}

// Only a lower bound: a position past the end is kept, and the moves clamp it as they go.
void Get::setPos(int pos) { pos_ = std::max(1, pos); }

bool Get::editable(int p) const {
    // p counts from 1; positions out of range are never editable, which the scans below use as
    // their stop.
    return p >= 1 && p <= static_cast<int>(tmpl_.size()) && maskChar(type(), tmpl_[p - 1]);
}

int Get::firstEditable() const {
    for (int p = 1; p <= static_cast<int>(tmpl_.size()); ++p)
        if (editable(p))
            return p;
    // Answers 1 even when position 1 takes no input; callers check editable before writing.
    return 1;
}

int Get::lastEditable() const {
    for (int p = static_cast<int>(tmpl_.size()); p >= 1; --p)
        if (editable(p))
            return p;
    return 1;
}

int Get::nextEditable(int p) const {
    for (int q = std::max(p + 1, 1); q <= static_cast<int>(tmpl_.size()); ++q)
        if (editable(q))
            return q;
    return 0;
}

int Get::prevEditable(int p) const {
    for (int q = std::min(p - 1, static_cast<int>(tmpl_.size())); q >= 1; --q)
        if (editable(q))
            return q;
    return 0;
}

// Extends over the consecutive editable positions after p; a literal such as a date's dot ends the
// run, so insert and delete shift text only within one run. p itself is not checked.
int Get::segmentEnd(int p) const {
    while (editable(p + 1))
        ++p;
    return p;
}

// Checks the key against the template character at p and may change c in place. Digit, fill, ! and
// logical template characters decide on their own; A, N, X and any other fall through to the
// type's rules: a logical takes only T, F, Y and N, and the ! function upper-cases.
bool Get::accepts(int p, char &c) const {
    const char t = tmpl_[p - 1];
    const char ty = type();
    const Picture pic = mask().picture;
    switch (t) {
    case '9':
        if (ty == 'N')
            return isDigit(c) || c == '-';
        // In text "9" also takes signs; in dates and other types only digits.
        return isDigit(c) || (ty == 'C' && (c == '-' || c == '+'));
    case '#': return isDigit(c) || c == ' ' || c == '-' || c == '+';
    case '$':
    case '*': return isDigit(c) || c == '-';
    case 'A':
    case 'a':
        if (!isAlpha(c))
            return false;
        break;
    case 'N':
    case 'n':
        if (!isAlpha(c) && !isDigit(c))
            return false;
        break;
    case '!': c = upper(c); return true;
    case 'L':
    case 'l':
        c = upper(c);
        return std::string_view("TFYN").find(c) != std::string_view::npos;
    case 'Y':
    case 'y':
        c = upper(c);
        return c == 'Y' || c == 'N';
    default: break;
    }
    if (ty == 'L') {
        c = upper(c);
        return std::string_view("TFYN").find(c) != std::string_view::npos;
    }
    if (pic.has('!'))
        c = upper(c);
    return true;
}

void Get::blankEditable() {
    for (int p = 1; p <= static_cast<int>(buffer_.size()); ++p)
        if (editable(p))
            buffer_[p - 1] = ' ';
    // Commas are not input positions, so they are blanked here separately; the point stays.
    if (type() == 'N') // a cleared number keeps its decimal point, not its fill
        for (size_t i = 0; i < buffer_.size() && i < tmpl_.size(); ++i)
            if (tmpl_[i] == ',')
                buffer_[i] = ' ';
}

// Clearing typeOut_ here means any cursor move or deletion makes a full field typeable again.
void Get::begin() { typeOut_ = false; }

void Get::done() { display(); }

Get &Get::setFocus() {
    hasFocus_ = true;
    reset();
    // Numbers and the K function start in clear mode: the first key typed blanks the field first
    // (see enter and condClear).
    clear_ = type() == 'N' || mask().picture.has('K');
    changed_ = false;
    display();
    return *this;
}

Get &Get::killFocus() {
    hasFocus_ = false;
    clear_ = false;
    typeOut_ = false;
    display();
    return *this;
}

Get &Get::reset() {
    const rt::Value v = varGet();
    const Picture p = mask().picture;
    tmpl_ = templateFor(v, p);
    // tmpl_ is rebuilt first because format needs it and the buffer must match its width.
    buffer_ = format(v, tmpl_, p);
    pos_ = firstEditable();
    typeOut_ = false;
    display();
    return *this;
}

Get &Get::updateBuffer() {
    // Without focus the buffer is left alone; setFocus rebuilds it through reset.
    if (hasFocus_) {
        const rt::Value v = varGet();
        const Picture p = mask().picture;
        tmpl_ = templateFor(v, p);
        buffer_ = format(v, tmpl_, p);
        // Keeps the cursor, but no further than one past the end, since the new template may be
        // shorter.
        pos_ = std::min(pos_, static_cast<int>(tmpl_.size()) + 1);
        display();
    }
    return *this;
}

rt::Value Get::unTransform() const { return unformat(buffer_, tmpl_, type(), mask().picture); }

Get &Get::assign() {
    // The variable's type at this moment decides how the buffer is read.
    varPut(unTransform());
    return *this;
}

Get &Get::home() {
    begin();
    clear_ = false;
    pos_ = firstEditable();
    done();
    return *this;
}

Get &Get::end() {
    begin();
    clear_ = false;
    int p = 0;
    // Walks back from the last input position to the last non-blank one and puts the cursor on it,
    // not after it; an all-blank field sends the cursor to the first input position.
    for (int q = lastEditable(); q >= 1; q = prevEditable(q))
        if (editable(q) && buffer_[q - 1] != ' ') {
            p = q;
            break;
        }
    pos_ = p ? p : firstEditable();
    done();
    return *this;
}

Get &Get::left() {
    begin();
    clear_ = false;
    // The clamp lets a cursor past the end step back onto the last input position; at the first
    // one the cursor stays.
    if (int p = prevEditable(std::min(pos_, static_cast<int>(tmpl_.size()) + 1)))
        pos_ = p;
    done();
    return *this;
}

Get &Get::right() {
    begin();
    clear_ = false;
    // From the last input position there is no next one: the cursor stays on the last and typeOut_
    // is set, as after typing into the last position.
    if (int p = nextEditable(std::min(pos_, lastEditable())))
        pos_ = p;
    else {
        pos_ = lastEditable();
        typeOut_ = true;
    }
    done();
    return *this;
}

Get &Get::wordLeft() {
    begin();
    clear_ = false;
    // Skips the blanks left of the cursor, then moves to the first character of the word found; no
    // word to the left leaves the cursor in place.
    int p = prevEditable(pos_);
    while (p && buffer_[p - 1] == ' ')
        p = prevEditable(p);
    while (p && prevEditable(p) && buffer_[prevEditable(p) - 1] != ' ')
        p = prevEditable(p);
    if (p)
        pos_ = p;
    done();
    return *this;
}

Get &Get::wordRight() {
    begin();
    clear_ = false;
    int p = pos_;
    // Runs past the rest of the current word and the blanks after it; running off the end sets
    // typeOut_ instead of moving.
    while (editable(p) && buffer_[p - 1] != ' ')
        p = nextEditable(p);
    while (p && editable(p) && buffer_[p - 1] == ' ')
        p = nextEditable(p);
    if (p)
        pos_ = p;
    else
        typeOut_ = true;
    done();
    return *this;
}

Get &Get::toDecPos() {
    if (type() != 'N')
        return *this;
    begin();
    clear_ = false;
    const Picture p = mask().picture;
    // Reformats the number the buffer holds, so digits typed anywhere line up around the point.
    buffer_ = formatNumber(unTransform().number(), tmpl_, p);
    const auto dot = tmpl_.find('.');
    // dot is a 0-based index, so dot + 1 is the point's own position: "9999.99" puts the cursor at
    // 6. Without a point or decimal positions the cursor goes to the last input position.
    int q = dot == std::string::npos ? 0 : nextEditable(static_cast<int>(dot) + 1);
    pos_ = q ? q : lastEditable();
    done();
    return *this;
}

bool Get::badDate() const {
    if (type() != 'D')
        return false;
    bool blank = true;
    for (int p = 1; p <= static_cast<int>(buffer_.size()); ++p)
        if (editable(p) && buffer_[p - 1] != ' ')
            blank = false;
    // An all-blank date is not bad, only a filled one that ctod cannot read.
    return !blank && rt::text::ctod(buffer_).empty();
}

void Get::enter(char c, bool shift) {
    // The last character went into the last position: the field is full until the cursor
    // moves (a logical's one position may always be typed over).
    if (typeOut_ && type() != 'L') {
        done();
        return;
    }
    begin();
    // Clear mode blanks the field before the key is checked, so even a refused key clears it.
    if (clear_) {
        blankEditable();
        pos_ = firstEditable();
        clear_ = false;
    }
    if (!editable(pos_)) {
        // On a literal the key goes to the next input position; past the last one it is dropped
        // and the field counts as full.
        const int p = pos_ > lastEditable() ? 0 : nextEditable(pos_);
        if (!p) {
            typeOut_ = true;
            done();
            return;
        }
        pos_ = p;
    }
    if (!accepts(pos_, c)) {
        done();
        return;
    }
    // Insert shifts the rest of the run one to the right and its last character falls off: under
    // "999" with "12 " and the cursor at 1, inserting 5 gives "512". A logical never shifts.
    if (shift && type() != 'L') {
        for (int q = segmentEnd(pos_); q > pos_; --q)
            buffer_[q - 1] = buffer_[q - 2];
    }
    buffer_[pos_ - 1] = c;
    changed_ = true;
    // Typing into the last input position leaves the cursor there and sets typeOut_, so the next
    // key is refused until the cursor moves.
    if (int p = nextEditable(pos_))
        pos_ = p;
    else
        typeOut_ = true;
    done();
}

Get &Get::insert(char c) {
    enter(c, true);
    return *this;
}

Get &Get::overstrike(char c) {
    enter(c, false);
    return *this;
}

Get &Get::del() {
    begin();
    clear_ = false;
    if (editable(pos_)) {
        // Shifts the rest of the run left over pos_ and blanks its end: deleting at 1 in "12-34"
        // under "99-99" gives "2 -34", the part after the literal untouched.
        const int e = segmentEnd(pos_);
        for (int q = pos_; q < e; ++q)
            buffer_[q - 1] = buffer_[q];
        buffer_[e - 1] = ' ';
        changed_ = true;
    }
    done();
    return *this;
}

Get &Get::backSpace() {
    begin();
    clear_ = false;
    // At the first input position there is nothing to the left and the key does nothing.
    if (int p = prevEditable(std::min(pos_, static_cast<int>(tmpl_.size()) + 1))) {
        pos_ = p;
        del();
    }
    done();
    return *this;
}

Get &Get::delWordRight() {
    begin();
    clear_ = false;
    if (editable(pos_)) {
        // len bounds both loops at the run's length, after which the run is all blank. Characters
        // are deleted until a blank reaches the cursor, then blanks only while a non-blank
        // character remains later in the run, which brings the next word up to the cursor.
        const int len = segmentEnd(pos_) - pos_ + 1;
        int i = 0;
        for (; i < len && buffer_[pos_ - 1] != ' '; ++i)
            del();
        for (; i < len && buffer_[pos_ - 1] == ' '; ++i) {
            const int e = segmentEnd(pos_);
            bool rest = false;
            for (int q = pos_; q <= e; ++q)
                rest = rest || buffer_[q - 1] != ' ';
            if (!rest)
                break;
            del();
        }
    }
    done();
    return *this;
}

Get &Get::delWordLeft() {
    begin();
    clear_ = false;
    // before is recomputed after each backSpace, which moves the cursor; the blanks left of the
    // cursor go first, then the word before them.
    auto before = [this] { return prevEditable(std::min(pos_, static_cast<int>(tmpl_.size()) + 1)); };
    while (before() && buffer_[before() - 1] == ' ')
        backSpace();
    while (before() && buffer_[before() - 1] != ' ')
        backSpace();
    done();
    return *this;
}

Get &Get::delEnd() {
    begin();
    clear_ = false;
    // Blanks every input position from the cursor to the end of the field, across literals and
    // later runs, not only the current run.
    for (int p = std::max(pos_, 1); p <= static_cast<int>(buffer_.size()); ++p)
        if (editable(p)) {
            buffer_[p - 1] = ' ';
            changed_ = true;
        }
    done();
    return *this;
}

Get &Get::condClear() {
    // Does what enter does in clear mode but without a key, and counts as a change.
    if (clear_) {
        blankEditable();
        pos_ = firstEditable();
        clear_ = false;
        changed_ = true;
        display();
    }
    return *this;
}

} // namespace rt::get
