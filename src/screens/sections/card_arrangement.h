#pragma once

namespace kelvor {

// Side margin of the Connect screen, and the gap between its two cards.
inline constexpr int kScreenMargin = 28;
inline constexpr int kCardGap = 16;
// Narrower than this, the two cards no longer fit side by side and are stacked.
inline constexpr int kSideBySideMinimumWidth = 750;

// availableWidth is the screen's width less its two side margins.
constexpr bool cardsSideBySide(int availableWidth) {
    return availableWidth >= kSideBySideMinimumWidth;
}

}  // namespace kelvor
