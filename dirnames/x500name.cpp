// CBasicX500Name: the RDNs of a ';'-joined name, found by a scan for unescaped separators.
#include <algorithm>
#include <ostream>
#include <typeinfo>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "srm/dirnames.h"
#include "srm/text.h"

namespace {

constexpr wchar_t kSeparator = L';';
constexpr wchar_t kEscape = L'\\';
constexpr std::size_t kNone = std::wstring::npos;

// The backslashes that stand right before pos.
std::size_t escapesBefore(const wchar_t* text, std::size_t pos) {
  std::size_t count = 0;
  while (count < pos && text[pos - 1 - count] == kEscape) ++count;
  return count;
}

// A ';' separates when the backslashes before it pair up among themselves.
bool isSeparator(const wchar_t* text, std::size_t pos) { return escapesBefore(text, pos) % 2 == 0; }

constexpr std::size_t kBlock = 64;
constexpr std::uint64_t kEvenUnits = 0x5555555555555555ull;

// The ';' and the '\' of a block of at most 64 units: bit i stands for unit i.
struct BlockMasks {
  std::uint64_t semicolons = 0;
  std::uint64_t backslashes = 0;
};

BlockMasks masksOf(const wchar_t* units, std::size_t count) {
  BlockMasks masks;
  std::size_t i = 0;
#if defined(__SSE2__)
  static_assert(sizeof(wchar_t) == 4, "four units to a vector");
  // Signed saturation keeps units 0 to 127 as they are and makes every other unit a byte that
  // is neither ';' nor '\', so sixteen units are compared at once.
  const __m128i semicolon = _mm_set1_epi8(';');
  const __m128i backslash = _mm_set1_epi8('\\');
  for (; i + 16 <= count; i += 16) {
    const __m128i* const p = reinterpret_cast<const __m128i*>(units + i);
    const __m128i bytes =
        _mm_packs_epi16(_mm_packs_epi32(_mm_loadu_si128(p), _mm_loadu_si128(p + 1)),
                        _mm_packs_epi32(_mm_loadu_si128(p + 2), _mm_loadu_si128(p + 3)));
    masks.semicolons |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(
                            _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, semicolon))))
                        << i;
    masks.backslashes |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(
                             _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, backslash))))
                         << i;
  }
#endif
  for (; i < count; ++i) {
    masks.semicolons |= static_cast<std::uint64_t>(units[i] == kSeparator) << i;
    masks.backslashes |= static_cast<std::uint64_t>(units[i] == kEscape) << i;
  }
  return masks;
}

// The units of a block that a '\' escapes, given whether the block before escapes its first
// unit; *escapedOut tells the same of the next block. A run of backslashes escapes the unit
// after it when its length is odd: adding a run's first bit to the run carries to the unit
// after it, and an odd run ends on the other parity than it starts.
std::uint64_t escapedUnits(std::uint64_t backslashes, bool escapedIn, bool* escapedOut) {
  const std::uint64_t first = escapedIn ? 1 : 0;
  const std::uint64_t runs = backslashes & ~first;  // an escaped first '\' starts no run
  const std::uint64_t starts = runs & ~(runs << 1);
  const std::uint64_t afterEvenStarts = (runs + (starts & kEvenUnits)) & ~runs;
  std::uint64_t afterOddStarts = 0;
  // Only a run that starts on an odd unit and fills the block to its end carries out of it.
  *escapedOut = __builtin_add_overflow(runs, starts & ~kEvenUnits, &afterOddStarts);
  afterOddStarts &= ~runs;
  return first | (afterEvenStarts & ~kEvenUnits) | (afterOddStarts & kEvenUnits);
}

// Inline: without the processor's own instruction the compiler calls a slower library routine.
std::size_t bitsSet(std::uint64_t bits) {
  bits -= (bits >> 1) & 0x5555555555555555ull;
  bits = (bits & 0x3333333333333333ull) + ((bits >> 2) & 0x3333333333333333ull);
  bits = (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return static_cast<std::size_t>((bits * 0x0101010101010101ull) >> 56);
}

// Calls visit(base, separators) for each block of 64 units of text in order, with the mask of
// the block's separators, until visit answers false.
template <typename Visit>
void forEachBlock(const std::wstring& text, Visit&& visit) {
  bool escaped = false;
  for (std::size_t base = 0; base < text.size(); base += kBlock) {
    const BlockMasks masks = masksOf(text.data() + base, std::min(kBlock, text.size() - base));
    const bool escapedIn = escaped;
    const std::uint64_t separators =
        masks.semicolons & ~escapedUnits(masks.backslashes, escapedIn, &escaped);
    if (!visit(base, separators)) return;
  }
}

// The position of the n-th separator (n from 1), or kNone.
std::size_t nthSeparator(const std::wstring& text, std::size_t n) {
  std::size_t found = kNone;
  forEachBlock(text, [&](std::size_t base, std::uint64_t separators) {
    const auto count = bitsSet(separators);
    if (count < n) {
      n -= count;
      return true;
    }
    for (; n > 1; --n) separators &= separators - 1;
    found = base + static_cast<std::size_t>(__builtin_ctzll(separators));
    return false;
  });
  return found;
}

// The last separator, or kNone. Only the last RDN is read.
std::size_t findLastSeparator(const std::wstring& text) {
  std::size_t end = text.size();
  while (end > 0) {
    const std::size_t pos = text.rfind(kSeparator, end - 1);
    if (pos == kNone) return kNone;
    if (isSeparator(text.data(), pos)) return pos;
    end = pos;
  }
  return kNone;
}

// The depth of text, counted no further than one beyond what a name may hold.
std::size_t depthOf(const std::wstring& text) {
  if (text.empty()) return 0;
  std::size_t depth = 1;
  forEachBlock(text, [&](std::size_t, std::uint64_t separators) {
    depth += bitsSet(separators);
    return depth <= CBasicX500Name::kMaxDepth;
  });
  return depth;
}

}  // namespace

CBasicX500Name::CBasicX500Name() : depth_(0), flags_(kEmptyRDNFlag) {}

CBasicX500Name::CBasicX500Name(const std::wstring& dn) : CBasicX500Name() {
  CBasicX500Name::setDN(dn);
}

CBasicX500Name::CBasicX500Name(const std::string& dn) : CBasicX500Name(CWideString(dn).wString()) {}

CBasicX500Name::CBasicX500Name(const CBasicX500Name& other)
    : text_(other.text_), depth_(other.depth_), flags_(other.flags_) {}

CBasicX500Name& CBasicX500Name::operator=(const CBasicX500Name& other) {
  if (this == &other) return *this;
  text_ = other.text_;
  depth_ = other.depth_;
  flags_ = other.flags_;
  return *this;
}

CBasicX500Name::~CBasicX500Name() = default;

bool CBasicX500Name::setDN(const std::string& dn) { return setDN(CWideString(dn).wString()); }

bool CBasicX500Name::setDN(const std::wstring& dn) {
  if (!validateDN(dn, isEmptyRDNEnabled())) return false;
  // Counted before the lock: dn is the caller's, and the count decides whether it is taken.
  const std::size_t depth = depthOf(dn);
  if (depth > kMaxDepth) return false;
  HxCriticalSectionLock hold(&lock_);
  text_ = dn;
  depth_ = static_cast<std::uint16_t>(depth);
  return true;
}

void CBasicX500Name::getDN(std::wstring& out) const {
  HxCriticalSectionLock hold(&lock_);
  out = text_;
}

void CBasicX500Name::getDN(std::string& out) const {
  HxCriticalSectionLock hold(&lock_);
  out = CWideString(text_).aString();
}

std::wstring CBasicX500Name::wDN() const { return text_; }

std::string CBasicX500Name::aDN() const {
  std::string out;
  getDN(out);
  return out;
}

bool CBasicX500Name::addRDN(const std::string& rdn) {
  if (rdn.empty()) return addRDN(std::wstring());
  // Text that is not UTF-8 converts to nothing, which must not pass for an empty RDN.
  const CWideString converted(rdn);
  if (!converted.initialized()) return false;
  return addRDN(converted.wString());
}

bool CBasicX500Name::addRDN(const std::wstring& rdn) {
  if (rdn.empty() && !isEmptyRDNEnabled()) return false;
  std::wstring escaped;
  bsEncode(rdn, escaped);
  HxCriticalSectionLock hold(&lock_);
  if (text_.empty()) {
    text_ = std::move(escaped);
    depth_ = text_.empty() ? 0 : 1;
    return true;
  }
  // After a lone '\' the new ';' would be escaped and the RDN would join the last one.
  if (depth_ == kMaxDepth || escapesBefore(text_.data(), text_.size()) % 2 != 0) return false;
  // Reserved first, so that neither append can throw and leave half an RDN behind.
  text_.reserve(text_.size() + 1 + escaped.size());
  text_ += kSeparator;
  text_ += escaped;
  ++depth_;
  return true;
}

std::uint16_t CBasicX500Name::depth() const {
  HxCriticalSectionLock hold(&lock_);
  return depth_;
}

bool CBasicX500Name::isEmpty() const { return depth() == 0; }

bool CBasicX500Name::isRoot() const { return depth() == 1; }

bool CBasicX500Name::isEqual(const CBasicX500Name& other) const {
  if (this == &other) return true;
  std::wstring otherText;
  other.getDN(otherText);
  HxCriticalSectionLock hold(&lock_);
  return text_ == otherText;
}

bool CBasicX500Name::isParent(const CBasicX500Name& other) const {
  if (isEmpty() || other.isEmpty()) return false;
  CBasicX500Name parent;
  bool root = false;
  if (!getParent(parent, root) || root) return false;
  return other.isEqual(parent);
}

bool CBasicX500Name::getParent(CBasicX500Name& out, bool& isRoot) const {
  isRoot = false;
  HxCriticalSectionLock hold(&lock_);
  if (depth_ == 0) return false;
  if (depth_ == 1) {
    isRoot = true;
    return true;
  }
  // Dropping the last separator leaves every earlier one a separator, so the parent's depth
  // is known; a text whose only separator comes first leaves an empty parent.
  const std::size_t last = findLastSeparator(text_);
  const std::uint16_t parentDepth = last == 0 ? 0 : static_cast<std::uint16_t>(depth_ - 1);
  if (&out == this) {
    out.text_.resize(last);
  } else {
    out.text_.assign(text_, 0, last);
  }
  out.depth_ = parentDepth;
  out.flags_ = kEmptyRDNFlag;
  return true;
}

bool CBasicX500Name::getRoot(CBasicX500Name& out) const {
  std::wstring rootText;
  {
    HxCriticalSectionLock hold(&lock_);
    if (depth_ == 0) return false;
    rootText.assign(text_, 0, depth_ == 1 ? kNone : nthSeparator(text_, 1));
  }
  // Outside the lock: out takes its own, and holding both could deadlock against a caller
  // who asks the other way round.
  return setKnownDN(out, rootText, 1);
}

bool CBasicX500Name::getSubname(CBasicX500Name& out, std::uint16_t level) const {
  std::wstring rest;
  std::uint16_t restDepth = 0;
  {
    HxCriticalSectionLock hold(&lock_);
    if (level >= depth_) return false;
    // The separators after the level-th stay separators: the rest has the remaining depth.
    rest.assign(text_, level == 0 ? 0 : nthSeparator(text_, level) + 1, kNone);
    restDepth = static_cast<std::uint16_t>(depth_ - level);
  }
  return setKnownDN(out, rest, restDepth);
}

std::ostream& CBasicX500Name::traceTo(std::ostream& os) const {
  HxCriticalSectionLock hold(&lock_);
  const std::uint16_t count = depth();
  return os << "DN [" << CWideString(text_).aString() << "], depth [" << count << "]";
}

void CBasicX500Name::enableEmptyRDN() { setFlags(true, kEmptyRDNFlag); }

void CBasicX500Name::disableEmptyRDN() { setFlags(false, kEmptyRDNFlag); }

bool CBasicX500Name::isEmptyRDNEnabled() const { return isFlags(kEmptyRDNFlag); }

void CBasicX500Name::setFlags(bool on, std::uint32_t mask) {
  if (on && !isFlags(mask)) {
    flags_ |= mask;
  } else if (!on && isFlags(mask)) {
    flags_ &= ~mask;
  }
}

bool CBasicX500Name::isFlags(std::uint32_t mask) const { return (flags_ & mask) != 0; }

bool CBasicX500Name::validateDN(const std::wstring& dn, bool emptyRDNEnabled) {
  if (dn.empty()) return false;
  if (emptyRDNEnabled) return true;
  // Plain character tests: an escaped ';' counts as well.
  return dn.front() != kSeparator && dn.back() != kSeparator && dn.find(L";;") == kNone;
}

void CBasicX500Name::bsEncode(const std::wstring& in, std::wstring& out) {
  out.clear();
  out.reserve(in.size());
  for (const wchar_t c : in) {
    if (c == kSeparator || c == kEscape) out += kEscape;
    out += c;
  }
}

// A plain target's setDN is this class's own: its checks are made here and the text is handed
// over without counting or copying it again. Any other target's own setDN decides.
bool CBasicX500Name::setKnownDN(CBasicX500Name& out, std::wstring& text, std::uint16_t depth) {
  if (typeid(out) != typeid(CBasicX500Name)) return out.setDN(text);
  if (!validateDN(text, out.isEmptyRDNEnabled())) return false;
  HxCriticalSectionLock hold(&out.lock_);
  out.text_.swap(text);
  out.depth_ = depth;
  return true;
}

// dn is taken by value in both forms, as the interface has always had it.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
bool CBasicX500Name::createBasicX500NameFromDN(CBasicX500Name& out, std::wstring dn) {
  CBasicX500Name created;
  if (!created.setDN(dn)) return false;
  out = created;
  return true;
}

// NOLINTNEXTLINE(performance-unnecessary-value-param)
bool CBasicX500Name::createBasicX500NameFromDN(CBasicX500Name& out, std::string dn) {
  return createBasicX500NameFromDN(out, CWideString(dn).wString());
}
