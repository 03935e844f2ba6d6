// The UTF-8 and UTF-16 codec behind the system's UTF-16 to UTF-8 converter (os.h) and the
// host's UTF-8 converters (host/utf8.h).
//
// Wide text is UTF-16 code units, one per wchar_t, with characters above U+FFFF as surrogate
// pairs; a wchar_t above 0xFFFF is taken as that code point. Malformed input (invalid or
// overlong UTF-8, a truncated sequence, an encoded or lone surrogate, a value above U+10FFFF)
// fails the whole conversion: the output is then empty, never half-converted. A NUL is
// converted like any other character.
#pragma once

#include <cstddef>
#include <string>

namespace srmos::unicode {

// Each replaces out with the conversion of in[0, length) and answers whether it succeeded.
bool utf8ToUTF16(const char* in, std::size_t length, std::wstring& out);
bool utf16ToUTF8(const wchar_t* in, std::size_t length, std::string& out);
// The same up to the first NUL of in[0, length), in one pass: what follows it is not looked at.
bool utf16ToUTF8UpToNul(const wchar_t* in, std::size_t length, std::string& out);

}  // namespace srmos::unicode
