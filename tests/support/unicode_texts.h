// Test helpers for the text codec: a plain codec, one code point at a time, to hold the
// converters to, and random text of every kind of character.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>

// A plain codec, one code point at a time, to hold the converters to.
inline bool plainDecode(const std::string& in, std::wstring* out) {
  out->clear();
  for (std::size_t i = 0; i < in.size();) {
    const std::uint32_t b0 = static_cast<unsigned char>(in[i]);
    std::size_t length;
    std::uint32_t c, least;
    if (b0 < 0x80) {
      length = 1, c = b0, least = 0;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
      length = 2, c = b0 & 0x1F, least = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      length = 3, c = b0 & 0x0F, least = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      length = 4, c = b0 & 0x07, least = 0x10000;
    } else {
      return false;
    }
    if (in.size() - i < length) return false;
    for (std::size_t j = 1; j < length; ++j) {
      const std::uint32_t b = static_cast<unsigned char>(in[i + j]);
      if ((b & 0xC0) != 0x80) return false;
      c = (c << 6) | (b & 0x3F);
    }
    if (c < least || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return false;
    if (c >= 0x10000) {
      *out += static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
      *out += static_cast<wchar_t>(0xDC00 + (c & 0x3FF));
    } else {
      *out += static_cast<wchar_t>(c);
    }
    i += length;
  }
  return true;
}

inline bool plainEncode(const std::wstring& in, std::string* out) {
  out->clear();
  for (std::size_t i = 0; i < in.size(); ++i) {
    std::uint32_t c = static_cast<std::uint32_t>(in[i]);
    if (c >= 0xDC00 && c <= 0xDFFF) return false;
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 == in.size()) return false;
      const std::uint32_t low = static_cast<std::uint32_t>(in[i + 1]);
      if (low < 0xDC00 || low > 0xDFFF) return false;
      c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
      ++i;
    }
    if (c > 0x10FFFF) return false;
    if (c < 0x80) {
      *out += static_cast<char>(c);
    } else if (c < 0x800) {
      *out += static_cast<char>(0xC0 | (c >> 6));
      *out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      *out += static_cast<char>(0xE0 | (c >> 12));
      *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      *out += static_cast<char>(0xF0 | (c >> 18));
      *out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return true;
}

// Random text: runs of ASCII and words of characters of each length, with the values at the
// edges of each length among them.
inline std::wstring randomText(std::mt19937& random, std::size_t characters) {
  static const std::uint32_t kEdges[] = {0x00,   0x7F,   0x80,    0x7FF,   0x800,   0xD7FF,
                                         0xE000, 0xFFFF, 0x10000, 0x1F600, 0x10FFFF};
  const auto between = [&](std::uint32_t low, std::uint32_t high) {
    return std::uniform_int_distribution<std::uint32_t>(low, high)(random);
  };
  std::wstring units;
  for (std::size_t n = 0; n < characters;) {
    const std::uint32_t kind = between(0, 9);
    const std::size_t run = kind < 3 ? between(1, 40) : between(1, 6);
    for (std::size_t i = 0; i < run && n < characters; ++i, ++n) {
      std::uint32_t c;
      if (kind < 3) {
        c = between(0x20, 0x7E);
      } else if (kind < 5) {
        c = between(0x80, 0x7FF);
      } else if (kind < 7) {
        c = between(0x800, 0xFFFF - 0x800);
        if (c >= 0xD800) c += 0x800;
      } else if (kind < 9) {
        c = between(0x10000, 0x10FFFF);
      } else {
        c = kEdges[between(0, sizeof kEdges / sizeof kEdges[0] - 1)];
      }
      if (c >= 0x10000) {
        units += static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
        units += static_cast<wchar_t>(0xDC00 + (c & 0x3FF));
      } else {
        units += static_cast<wchar_t>(c);
      }
    }
  }
  return units;
}

// Mostly short texts, at times long ones that span several blocks.
inline std::size_t randomLength(std::mt19937& random) {
  return std::uniform_int_distribution<std::size_t>(0, 9)(random) == 0
             ? std::uniform_int_distribution<std::size_t>(2000, 7000)(random)
             : std::uniform_int_distribution<std::size_t>(0, 300)(random);
}

// Texts of one kind of character, for the steps that each kind takes: ASCII; characters of up
// to two bytes (letters with spaces between words); of three bytes alone; of the Basic
// Multilingual Plane mixed; and with characters beyond U+FFFF as surrogate pairs among them.
enum class TextKind { kASCII, kTwoBytes, kThreeBytes, kPlane, kPairs };
inline constexpr TextKind kTextKinds[] = {TextKind::kASCII, TextKind::kTwoBytes,
                                          TextKind::kThreeBytes, TextKind::kPlane,
                                          TextKind::kPairs};

// A text of the kind of exactly units UTF-16 units.
inline std::wstring textOfKind(TextKind kind, std::size_t units, std::mt19937& random) {
  const auto between = [&](std::uint32_t low, std::uint32_t high) {
    return static_cast<wchar_t>(std::uniform_int_distribution<std::uint32_t>(low, high)(random));
  };
  std::wstring text;
  while (text.size() < units) {
    const std::uint32_t pick = between(0, 9);
    switch (kind) {
      case TextKind::kASCII:
        text += between(0x20, 0x7E);
        break;
      case TextKind::kTwoBytes:
        text += pick == 0 ? L' ' : between(0x80, 0x7FF);
        break;
      case TextKind::kThreeBytes:
        text += between(0x800, 0xD7FF);
        break;
      case TextKind::kPlane:
        text += pick < 3   ? between(0x20, 0x7E)
                : pick < 6 ? between(0x80, 0x7FF)
                           : between(0xE000, 0xFFFF);
        break;
      case TextKind::kPairs:
        if (pick < 4 && text.size() + 2 <= units) {
          const std::uint32_t c = static_cast<std::uint32_t>(between(0x10000, 0x10FFFF));
          text += static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
          text += static_cast<wchar_t>(0xDC00 + (c & 0x3FF));
        } else {
          text += pick < 7 ? between(0x20, 0x7E) : between(0x800, 0xD7FF);
        }
        break;
    }
  }
  return text;
}
