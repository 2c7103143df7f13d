#pragma once
// A program-wide variable (a hook such as kw::seiteZeigen, a setting such as kw::amazon) set
// for one test: the value before comes back when the guard ends, however the test ends.
#include <utility>

namespace kwtest {

template <class T>
class Gesetzt {
public:
    // Only keeps the value, for a test that lets the code under test change it.
    explicit Gesetzt(T &ziel) : ziel_(ziel), vorher_(ziel) {}
    template <class U>
    Gesetzt(T &ziel, U &&wert) : Gesetzt(ziel) {
        ziel_ = std::forward<U>(wert);
    }
    ~Gesetzt() { ziel_ = std::move(vorher_); }
    Gesetzt(const Gesetzt &) = delete;
    Gesetzt &operator=(const Gesetzt &) = delete;

private:
    T &ziel_;
    T vorher_;
};

template <class T>
Gesetzt(T &) -> Gesetzt<T>;
template <class T, class U>
Gesetzt(T &, U &&) -> Gesetzt<T>;

} // namespace kwtest
