// Distinguished names on arbitrary text: setDN takes what validation allows and counts it as a
// plain walk does (a '\' escapes the unit after it), and on a name of depth 1 or more addRDN
// adds exactly one RDN that getParent takes off again. getSubname(0) is the whole text. The
// input is a text, a NUL and an RDN; bytes from 0xF0 stand for units beyond one byte, some of
// whose low bytes look like ';' or '\'.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "srm/dirnames.h"
#include "tests/dirnames/walk.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

std::wstring wideOf(const std::string& bytes) {
  static const wchar_t kWide[16] = {0x3B3B, 0x105C, 0xD800, 0xDC00,  0x10FFFF, 0x7FFF,
                                    0x8000, 0xFF3B, 0xFFFF, 0x1F4C1, 0x00E9,   0x015C,
                                    0x3B,   0x5C,   0x3B00, 0x5C00};
  std::wstring wide;
  for (const unsigned char c : bytes) wide += c < 0xF0 ? static_cast<wchar_t>(c) : kWide[c & 15];
  return wide;
}

std::wstring escaped(const std::wstring& rdn) {
  std::wstring out;
  for (const wchar_t c : rdn) {
    if (c == L';' || c == L'\\') out += L'\\';
    out += c;
  }
  return out;
}

std::wstring textOf(const CBasicX500Name& name) {
  std::wstring text;
  name.getDN(text);
  return text;
}

bool endsInLoneBackslash(const std::wstring& text) {
  std::size_t run = 0;
  while (run < text.size() && text[text.size() - 1 - run] == L'\\') ++run;
  return run % 2 == 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t cut = input.find('\0');
  const std::string dnBytes = input.substr(0, cut);
  const std::string rdnBytes = cut == std::string::npos ? std::string() : input.substr(cut + 1);
  const std::wstring dn = wideOf(dnBytes);
  const std::wstring rdn = wideOf(rdnBytes);

  const std::vector<std::size_t> separators = separatorsByWalk(dn);
  const std::size_t depth = dn.empty() ? 0 : separators.size() + 1;
  const bool fits = depth <= CBasicX500Name::kMaxDepth;

  CBasicX500Name name;
  const bool accepted = name.setDN(dn);
  require(accepted == (!dn.empty() && fits));
  if (accepted) {
    require(textOf(name) == dn && name.depth() == depth);
    CBasicX500Name whole;
    require(name.getSubname(whole, 0) && textOf(whole) == dn);

    CBasicX500Name part;
    bool isRoot = false;
    require(name.getParent(part, isRoot) && isRoot == (depth == 1));
    if (depth > 1) require(textOf(part) == dn.substr(0, separators.back()));
    const std::wstring root = depth == 1 ? dn : dn.substr(0, separators.front());
    require(name.getRoot(part) == !root.empty());
    if (!root.empty()) require(textOf(part) == root);
    std::ostringstream trace;
    name.traceTo(trace);
    StorageAdvisorySource storage;
    require(storage.setDN(dn) == (root == L"Storage"));
    require(isTarnAdvisorySource(name) == (root == L"Storage" || root == L"Software"));

    // One more RDN, unless the text ends in a lone '\' that would escape the new ';'.
    const CBasicX500Name before(name);
    const bool extends = depth < CBasicX500Name::kMaxDepth && !endsInLoneBackslash(dn);
    require(name.addRDN(rdn) == extends);
    if (extends) {
      require(name.depth() == depth + 1 && textOf(name) == dn + L";" + escaped(rdn));
      require(name.isParent(before));
      require(name.getSubname(whole, 0) && textOf(whole) == textOf(name));
      CBasicX500Name last;
      require(name.getSubname(last, static_cast<std::uint16_t>(depth)) == !rdn.empty());
      if (!rdn.empty()) require(textOf(last) == escaped(rdn));
      require(name.getParent(part, isRoot) && !isRoot && part.isEqual(before));
      require(part.depth() == before.depth());
    } else {
      require(name.isEqual(before) && name.depth() == depth);
    }
  }

  // With empty RDNs disabled, the plain character tests decide.
  CBasicX500Name strict;
  strict.disableEmptyRDN();
  const bool plainValid = !dn.empty() && dn.front() != L';' && dn.back() != L';' &&
                          dn.find(L";;") == std::wstring::npos;
  require(strict.setDN(dn) == (plainValid && fits));

  CBasicX500Name fresh;
  require(fresh.addRDN(rdn) && textOf(fresh) == escaped(rdn));
  require(fresh.depth() == (rdn.empty() ? 0 : 1));

  // The narrow forms read UTF-8; what they take counts as the wide text does.
  CBasicX500Name narrow;
  if (narrow.setDN(dnBytes)) {
    const std::wstring wide = textOf(narrow);
    require(narrow.depth() == separatorsByWalk(wide).size() + 1);
    narrow.aDN();
  }
  narrow.addRDN(rdnBytes);
  std::string built;
  emClientCreateStorageAdvisorySourceA({dnBytes, rdnBytes}, built);
  return 0;
}
