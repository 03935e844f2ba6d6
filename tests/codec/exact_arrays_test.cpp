// The codec's converters on texts held in heap arrays of exactly their size, on every vector path
// the processor has, so that a load past the end of a text, which the sanitizers see there,
// fails; the results are held to the plain codec. Every length up to a few of the longest
// steps, of each kind of text, whole and cut short inside its last character.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "codec/utf.h"
#include "support/unicode_texts.h"
#include "support/vector_paths.h"

namespace {

using srmcodec::VectorPath;

VectorPath g_path = VectorPath::kSSE2;

VectorPath forcedPath() { return g_path; }

// The codec's own seam, which the OS layer points at its override table.
std::atomic<VectorPath (*)()> g_forced{nullptr};

class ExactArrays : public ::testing::TestWithParam<VectorPath> {
 protected:
  void SetUp() override {
    if (GetParam() > srmcodec::processorPath()) GTEST_SKIP() << "this processor lacks the path";
    g_path = GetParam();
    g_forced = forcedPath;
    srmcodec::readForcedPathFrom(&g_forced);
  }
  void TearDown() override { g_forced = nullptr; }
};

INSTANTIATE_TEST_SUITE_P(, ExactArrays, ::testing::ValuesIn(kVectorPaths),
                         [](const ::testing::TestParamInfo<VectorPath>& info) {
                           return vectorPathName(info.param);
                         });

// The bytes of text in a heap array of exactly their number.
std::unique_ptr<char[]> exactBytes(const std::string& text) {
  std::unique_ptr<char[]> bytes(new char[text.size()]);
  std::memcpy(bytes.get(), text.data(), text.size());
  return bytes;
}

std::unique_ptr<wchar_t[]> exactUnits(const std::wstring& text) {
  std::unique_ptr<wchar_t[]> units(new wchar_t[text.size()]);
  std::memcpy(units.get(), text.data(), text.size() * sizeof(wchar_t));
  return units;
}

TEST_P(ExactArrays, ConvertEveryLengthReadingOnlyTheText) {
  std::mt19937 random(31);
  for (const TextKind kind : kTextKinds) {
    for (std::size_t length = 0; length <= 300; ++length) {
      SCOPED_TRACE(testing::Message() << "kind " << static_cast<int>(kind) << " length " << length);
      const std::wstring wide = textOfKind(kind, length, random);
      std::string narrow;
      ASSERT_TRUE(plainEncode(wide, &narrow));

      const std::unique_ptr<char[]> bytes = exactBytes(narrow);
      std::wstring decoded = L"old";
      EXPECT_TRUE(srmcodec::utf8ToUTF16(bytes.get(), narrow.size(), decoded));
      EXPECT_EQ(decoded, wide);
      // Cut short by a byte: a character of more than one byte is then cut short inside.
      if (!narrow.empty()) {
        const std::string shorter = narrow.substr(0, narrow.size() - 1);
        const std::unique_ptr<char[]> cut = exactBytes(shorter);
        std::wstring want;
        const bool converts = plainDecode(shorter, &want);
        decoded = L"old";
        EXPECT_EQ(srmcodec::utf8ToUTF16(cut.get(), shorter.size(), decoded), converts);
        EXPECT_EQ(decoded, converts ? want : L"");
      }

      const std::unique_ptr<wchar_t[]> units = exactUnits(wide);
      std::string encoded = "old";
      EXPECT_TRUE(srmcodec::utf16ToUTF8(units.get(), wide.size(), encoded));
      EXPECT_EQ(encoded, narrow);
      encoded = "old";
      EXPECT_TRUE(srmcodec::utf16ToUTF8UpToNul(units.get(), wide.size(), encoded));
      EXPECT_EQ(encoded, narrow);
      EXPECT_EQ(srmcodec::utf16ToUTF8Into(units.get(), wide.size(), nullptr, 0), narrow.size());
    }
  }
}

}  // namespace
