// The UTF-8 and UTF-16 codec behind the system's UTF-16 to UTF-8 converter (os.h) and the
// host's UTF-8 converters (host/utf8.h).
//
// Wide text is UTF-16 code units, one per wchar_t, with characters above U+FFFF as surrogate
// pairs; a wchar_t above 0xFFFF is taken as that code point. Malformed input (invalid or
// overlong UTF-8, a truncated sequence, an encoded or lone surrogate, a value above U+10FFFF)
// fails the whole conversion: the output is then empty, never half-converted. A NUL is
// converted like any other character.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>

#include "codec/vectorpath.h"

namespace srmcodec {

// Each replaces out with the conversion of in[0, length) and answers whether it succeeded.
// out's old content is used as room to write in, so a string converted into again grows only
// where the new text needs more than the old one held.
bool utf8ToUTF16(const char* in, std::size_t length, std::wstring& out);
bool utf16ToUTF8(const wchar_t* in, std::size_t length, std::string& out);
// The same up to the first NUL of in[0, length), in one pass: what follows it is not looked at.
bool utf16ToUTF8UpToNul(const wchar_t* in, std::size_t length, std::string& out);
// The same up to the first NUL, but false (out empty) unless the whole of in[0, length)
// converts: what converting all of it and taking the result as a NUL-terminated text gives,
// without a second pass over what precedes the NUL.
bool utf16ToUTF8UpToNulOfValidText(const wchar_t* in, std::size_t length, std::string& out);
// The UTF-8 form of in[0, length) into out[0, capacity), or with a null out only its length:
// the system converter's conversion (os.h, wideCharToUTF8), which answers it.
std::size_t utf16ToUTF8Into(const wchar_t* in, std::size_t length, char* out, std::size_t capacity);

// The newest vector path that this processor runs (read once).
VectorPath processorPath();
// Where a test's forced vector path is read, at each conversion: the entry's function, when it
// holds one, answers the path to take (never newer than the processor's). The OS layer points
// it at its override table; until then no path is forced.
void readForcedPathFrom(const std::atomic<VectorPath (*)()>* entry);

}  // namespace srmcodec
