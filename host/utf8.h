// The host's UTF-8 converters, which the library's text is made with: wide text and malformed
// input are as srm/text.h says. Each converter replaces out and answers non-zero on success;
// malformed input answers 0 and leaves out empty.
#pragma once

#include <string>

#include "host/export.h"

// The UTF-16 form of in, all of it: a NUL byte becomes a NUL unit.
SRMHOST_API long UTF8String2WideChar(std::wstring& out, const std::string& in);
// The UTF-8 form of the NUL-terminated text in; a null in answers 0.
SRMHOST_API long WideChar2UTF8String(const wchar_t* in, std::string& out);
// What the form above answers for in.c_str(): the UTF-8 form of in up to its first NUL, found
// while converting rather than in a pass of its own.
SRMHOST_API long WideChar2UTF8String(const std::wstring& in, std::string& out);
