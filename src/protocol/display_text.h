#pragma once

namespace kelvor::protocol {

// Characters that show as nothing yet change how the text around them is ordered, joined, broken
// or drawn, or that stand in for a blank: every format character (general category Cf: bidi
// embeddings, overrides, isolates and marks, zero-width characters, the BOM, the soft hyphen),
// the line and paragraph separators, every other default-ignorable code point (the combining
// grapheme joiner, the Hangul fillers, the variation selectors), the blank Braille pattern U+2800
// and the noncharacters. A name carrying one can show as something it is not ("Bob" + U+202E +
// "txt.exe"), or as nothing, so the server drops them from what a desk sends and the desk from
// what it shows of another.
bool isHiddenCharacter(char32_t codePoint);

}  // namespace kelvor::protocol
