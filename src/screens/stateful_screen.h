#pragma once

#include <QWidget>

#include <concepts>
#include <utility>

namespace kelvor {

// The screens' one convention as a base: a widget (QWidget or a kit panel built on it) that owns
// one state struct, changed only through update(), which always ends in exactly one render().
// Tests read the state through state().
template <typename State, typename Base = QWidget>
class StatefulScreen : public Base {
public:
    const State& state() const { return m_state; }

    // The screen's update(change) would hide these.
    using Base::update;

protected:
    // The initial state first, then what the base widget is built from.
    template <typename... BaseArguments>
    explicit StatefulScreen(State initial, BaseArguments&&... baseArguments)
        : Base(std::forward<BaseArguments>(baseArguments)...), m_state(std::move(initial)) {}

    // The only way the state changes. The change is a template parameter, so a lambda costs no
    // allocation; the constraint keeps QWidget::update(const QRect&) and friends out of it.
    template <typename Change>
    requires std::invocable<Change&, State&>
    void update(Change&& change) {
        change(m_state);
        render();
    }

    // Brings every widget in line with the state (and with what it reads from the services);
    // writes widgets and nothing else, so calling it twice is harmless.
    virtual void render() = 0;

    State m_state;
};

}  // namespace kelvor
