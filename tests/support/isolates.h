#pragma once

// Outside text is shown as isolated runs (U+2068 … U+2069 around each); assertions about the
// words themselves leave the marks out.

#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace ql::test {

inline std::string unisolated(std::string s) {
    for (std::string_view mark : {"\xE2\x81\xA8", "\xE2\x81\xA9"}) {
        for (auto at = s.find(mark); at != std::string::npos; at = s.find(mark, at)) {
            s.erase(at, mark.size());
        }
    }
    return s;
}

// QString and the like (anything with remove(char type)).
template <class Text>
requires(!std::is_convertible_v<Text, std::string_view> &&
         requires(Text t) { t.remove(typename Text::value_type()); }) Text unisolated(Text s) {
    using C = typename Text::value_type;
    s.remove(C(0x2068));
    s.remove(C(0x2069));
    return s;
}

template <class T>
std::vector<T> unisolated(std::vector<T> list) {
    for (T& item : list) item = unisolated(std::move(item));
    return list;
}

}  // namespace ql::test
