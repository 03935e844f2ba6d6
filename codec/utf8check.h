// The classes by which every vector kernel of the codec checks UTF-8 (codec/simd.h,
// codec/utf_avx512.cpp): each fault of a byte pair as one bit, and for each nibble the faults
// that the byte's place in the pair allows. A pair is at fault when the classes of the first
// byte's high nibble, its low nibble and the second byte's high nibble all have the bit; a byte
// two places after a lead of three or four bytes, or three after one of four, is where two
// continuation bytes must follow each other, which flips the bit kTwoConts.
//
// Nothing here has external linkage: each kernel's file gets its own copy.
#pragma once

#include <cstdint>

namespace srmcodec {
namespace {

constexpr std::uint8_t kTooShort = 1 << 0;      // a lead not followed by a continuation byte
constexpr std::uint8_t kTooLong = 1 << 1;       // ASCII followed by a continuation byte
constexpr std::uint8_t kOverlong3 = 1 << 2;     // E0 followed by 80..9F
constexpr std::uint8_t kTooLarge = 1 << 3;      // F4..FF followed by 90..BF
constexpr std::uint8_t kSurrogate = 1 << 4;     // ED followed by A0..BF
constexpr std::uint8_t kOverlong2 = 1 << 5;     // C0 or C1 followed by a continuation byte
constexpr std::uint8_t kTooLarge1000 = 1 << 6;  // F5..FF followed by 80..8F
constexpr std::uint8_t kOverlong4 = 1 << 6;     // F0 followed by 80..8F
constexpr std::uint8_t kTwoConts = 1 << 7;      // two continuation bytes (fine in 3rd/4th place)
constexpr std::uint8_t kAnyLow = kTooShort | kTooLong | kTwoConts;
constexpr std::uint8_t kLarge = kTooLarge | kTooLarge1000;
constexpr std::uint8_t kContinuation = kTooLong | kOverlong2 | kTwoConts;

alignas(16) constexpr std::uint8_t kFirstHighClasses[16] = {
    kTooLong,
    kTooLong,
    kTooLong,
    kTooLong,
    kTooLong,
    kTooLong,
    kTooLong,
    kTooLong,
    kTwoConts,
    kTwoConts,
    kTwoConts,
    kTwoConts,
    kTooShort | kOverlong2,
    kTooShort,
    kTooShort | kOverlong3 | kSurrogate,
    kTooShort | kTooLarge | kTooLarge1000 | kOverlong4};

alignas(16) constexpr std::uint8_t kFirstLowClasses[16] = {
    kAnyLow | kOverlong2 | kOverlong3 | kOverlong4,
    kAnyLow | kOverlong2,
    kAnyLow,
    kAnyLow,
    kAnyLow | kTooLarge,
    kAnyLow | kLarge,
    kAnyLow | kLarge,
    kAnyLow | kLarge,
    kAnyLow | kLarge,
    kAnyLow | kLarge,
    kAnyLow | kLarge,
    kAnyLow | kLarge,
    kAnyLow | kLarge,
    kAnyLow | kLarge | kSurrogate,
    kAnyLow | kLarge,
    kAnyLow | kLarge};

alignas(16) constexpr std::uint8_t kSecondHighClasses[16] = {
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort,
    kContinuation | kOverlong3 | kTooLarge1000 | kOverlong4,
    kContinuation | kOverlong3 | kTooLarge,
    kContinuation | kSurrogate | kTooLarge,
    kContinuation | kSurrogate | kTooLarge,
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort};

// For each byte of the last 16 before more text, the highest value that does not leave a
// character unfinished: a lead of two bytes or more in the last place, of three or four in the
// one before, of four in the one before that.
alignas(16) constexpr std::uint8_t kLastOfWhole[16] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xEF, 0xDF, 0xBF};

// Each byte's bits without its length marks, by its high nibble: ASCII keeps 7 bits, a
// continuation byte 6, a lead of two, three or four bytes 5, 4 or 3.
alignas(16) constexpr std::uint8_t kPayloadBits[16] = {
    0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x3F, 0x3F, 0x3F, 0x3F, 0x1F, 0x1F, 0x0F, 0x07};

// Where a 32-bit lane holds the bytes that a unit is made from, the first lowest, they are
// joined as their payloads, the first shifted up by 18, the second by 12, the third by 6
// (codec/simd.h, codec/utf_avx512.cpp). For the high nibble of the first byte (a lead, or the
// third byte of a character beyond U+FFFF, which makes its low surrogate): the bits the byte
// keeps, and how far the joined payloads are shifted down after an addend. A lead of n bytes
// leaves 6 * (4 - n) bits, ASCII 18; a lead of four leaves its code point shifted down by 10,
// plus 0xD7C0 for the high surrogate; a third byte its four bits and the last byte's six, plus
// 0xDC00 for the low surrogate. The addends: 0xDC00 << 12 for a third byte, 0xD7C0 << 10 for a
// lead of four.
alignas(16) constexpr std::uint8_t kBitsOfLead[16] = {
    0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x0F, 0x0F, 0x0F, 0x0F, 0x1F, 0x1F, 0x0F, 0x07};
alignas(16) constexpr std::uint8_t kShiftOfLead[16] = {18, 18, 18, 18, 18, 18, 18, 18,
                                                       12, 12, 12, 12, 12, 12, 6,  10};
constexpr std::int32_t kLowSurrogateAddend = 0xDC00 << 12;
constexpr std::int32_t kHighSurrogateAddend = 0xD7C0 << 10;

}  // namespace
}  // namespace srmcodec
