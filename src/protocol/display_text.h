#pragma once

namespace kelvor::protocol {

// Characters that change how the text around them is ordered, joined or broken without showing
// themselves: every format character (general category Cf: bidi embeddings, overrides, isolates
// and marks, zero-width characters, the BOM, the soft hyphen) and the line and paragraph
// separators. A name carrying one can show as something it is not ("Bob" + U+202E + "txt.exe"),
// so the server drops them from what a desk sends and the desk from what it shows of another.
bool isHiddenFormatting(char32_t codePoint);

}  // namespace kelvor::protocol
