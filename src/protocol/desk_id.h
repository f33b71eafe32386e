#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kelvor::protocol {

// Longest Desk ID a desk may register under.
inline constexpr std::size_t kMaxDeskIdLength = 32;

// A Desk ID as a person or a file wrote it. People read it grouped ("824 631 908"); it travels
// compact ("824631908"). The text is kept as given: an ID read from a file is not validated.
class DeskId {
public:
    DeskId() = default;
    explicit DeskId(std::string text) : m_text(std::move(text)) {}

    const std::string& text() const { return m_text; }
    // Every space removed.
    std::string compact() const;
    // Three groups of three when the compact form has exactly nine characters, else the text as given.
    std::string grouped() const;
    // Whether a desk may register under the text as given: 1 to kMaxDeskIdLength characters of
    // 0-9, A-Z, a-z, - and _. Spaces count: "824 631 908" is not valid, "824631908" is.
    bool isValid() const;
    // Whether the text as given has the form desks draw: nine digits, the first not 0. The only
    // form a server registers, so that nobody binds IDs no desk would ever dial.
    bool isDrawnForm() const;

    // Two IDs are the same desk when their compact forms match.
    friend bool operator==(const DeskId& left, const DeskId& right) {
        return left.compact() == right.compact();
    }

private:
    std::string m_text;
};

}  // namespace kelvor::protocol
