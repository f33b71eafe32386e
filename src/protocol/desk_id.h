#pragma once

#include <string>
#include <string_view>

namespace kelvor::protocol {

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

    // Two IDs are the same desk when their compact forms match.
    friend bool operator==(const DeskId& left, const DeskId& right) {
        return left.compact() == right.compact();
    }

private:
    std::string m_text;
};

}  // namespace kelvor::protocol
