#pragma once

namespace kelvor::protocol {

// Visits a variant with one lambda per alternative.
template <typename... Handlers>
struct Overloaded : Handlers... {
    using Handlers::operator()...;
};

}  // namespace kelvor::protocol
