/*
 * Runs the platform's access check, whole-file reading and writing, and lookup of system error
 * texts against real files and devices. Most tests prepare files under home_ with plain stream
 * helpers and compare the outcome with what those helpers see, so a fault shared by the platform's
 * reader and writer would still show. The access check reports through an optional error record,
 * while reading and writing set an int on a stream error and leave it alone when the file cannot
 * be opened. For that reason the int often starts at -7 and strings start with known text, which
 * tells untouched from overwritten.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "os/overrides.h"
#include "platform/os_answers.h"
#include "srm/diagnostics.h"
#include "srm/platform.h"

namespace {

using PlatformFiles = PlatformTest;

// Reads the bytes as they are, NULs included. A file that cannot be opened gives an empty string,
// the same as an empty file.
std::string fileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void makeFile(const std::filesystem::path& path, const std::string& content) {
  // The temporary stream closes at the end of the statement, so the content is in the file before
  // the caller goes on. An existing file is replaced.
  std::ofstream(path, std::ios::binary) << content;
}

// Bytes 1 to 255, no NUL, in a random order.
std::string randomText(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  // Draws an int because the standard distribution is not defined for character types. Leaving out
  // 0 matters to the round trip, as reading cuts each chunk at a NUL.
  std::uniform_int_distribution<int> byte(1, 255);
  std::string text(size, '\0');
  for (char& c : text) c = static_cast<char>(byte(random));
  return text;
}

// The wide form of an ASCII path.
std::wstring wide(const std::filesystem::path& path) {
  const std::string narrow = path.string();
  // Widens byte by byte, which is right for ASCII alone; the accented name in the access test is
  // therefore appended as a wide literal.
  return std::wstring(narrow.begin(), narrow.end());
}

TEST_F(PlatformFiles, AccessReportsWhyAFileCannotBeReached) {
  const std::filesystem::path file = home_ / "present.txt";
  makeFile(file, "x");
  // The literal is split after \xA9 because a hex escape takes in every hex digit that follows,
  // and the e of "es" is one.
  makeFile(home_ /
               "donn\xC3\xA9"
               "es.txt",
           "x");  // UTF-8 on the disk
  const std::wstring present = wide(file);
  // Mode 0 asks whether the file exists, 4 whether it can be read, 6 whether it can be read and
  // written; 64 is no valid mode. The path with a NUL inside starts with the name of a real file,
  // so cutting it at the NUL would wrongly succeed.
  const struct {
    std::wstring path;
    int mode;
    bool accessible;
    unsigned long number;  // with severity critical when not accessible
  } kCases[] = {
      {present, 0, true, 0},
      {present, 4, true, 0},
      {present, 6, true, 0},
      {wide(home_) + L"/donn\u00e9es.txt", 4, true, 0},
      {wide(home_ / "missing.txt"), 0, false, SRM_ERROR_FILE_NOT_FOUND},
      {present + L"/below-a-file", 0, false, ENOTDIR},  // the OS number itself
      {present, 64, false, EINVAL},
      {L"", 0, false, SRM_ERROR_INVALID_ARGUMENT},
      {present + std::wstring(1, L'\0') + L"tail", 0, false, SRM_ERROR_INVALID_ARGUMENT},
      {present + std::wstring(1, wchar_t(0xD800)), 0, false,
       SRM_ERROR_INVALID_ARGUMENT},  // a lone surrogate is no path
  };
  for (const auto& c : kCases) {
    // Traces the index of the case, since some of the paths are empty or cannot be printed.
    SCOPED_TRACE(std::to_string(&c - kCases));
    HXLastError error;
    EXPECT_EQ(platformAccessW(c.path, c.mode, &error), c.accessible);
    EXPECT_EQ(error.number(), c.number);
    EXPECT_EQ(error.isCritical(), !c.accessible);
    EXPECT_EQ(platformAccessW(c.path, c.mode, nullptr), c.accessible);  // no record, no report
  }
}

TEST_F(PlatformFiles, AccessRefusedByTheSystemCarriesItsNumber) {
  // Root may write anywhere, so the refusal comes from the access test's override.
  srmos::overrides().access = [](const char*, int) {
    ++accessCalls;
    errno = EACCES;
    return -1;
  };
  HXLastError error;
  EXPECT_FALSE(platformAccessW(L"/etc/shadow", 2, &error));
  EXPECT_TRUE(error.isCritical());
  EXPECT_EQ(error.number(), static_cast<unsigned long>(EACCES));
  EXPECT_EQ(accessCalls, 1);

  EXPECT_FALSE(platformAccessW(L"", 0, &error));
  EXPECT_EQ(accessCalls, 1);  // an invalid path never reaches the system
}

TEST_F(PlatformFiles, TheLastErrorIsTheFailedCallsNumber) {
  EXPECT_FALSE(platformAccessW(wide(home_ / "missing"), 0, nullptr));
  // The number is kept even though no error record was passed.
  EXPECT_EQ(platformGetLastError(), static_cast<unsigned int>(ENOENT));
}

TEST_F(PlatformFiles, WholeFilesRoundTripInAnySize) {
  // Sizes on both sides of the 32768-byte chunk, and larger ones with a remainder: 100000 is three
  // chunks and 1696 bytes.
  for (const std::size_t size : {0u, 1u, 32767u, 32768u, 32769u, 100000u, 300001u}) {
    SCOPED_TRACE(size);
    const std::filesystem::path file = home_ / ("file" + std::to_string(size));
    const std::string content = randomText(size, static_cast<unsigned>(size));
    int error = -7;
    ASSERT_TRUE(platformWriteEntireFileContent(file.string(), content, error));
    EXPECT_EQ(fileText(file), content);
    // Starts empty for each size because reading appends to what the string holds.
    std::string read;
    ASSERT_TRUE(platformReadEntireFileContents(file.string(), read, error));
    EXPECT_EQ(read, content);
    EXPECT_EQ(error, -7);
  }
}

TEST_F(PlatformFiles, WritingReplacesTheFileAndKeepsEveryByte) {
  const std::filesystem::path file = home_ / "out.txt";
  makeFile(file, "old content that is longer");
  int error = 0;
  ASSERT_TRUE(platformWriteEntireFileContent(file.string(), "", error));
  EXPECT_EQ(std::filesystem::file_size(file), 0u);
  // The explicit length keeps the NUL inside the text. The check goes through fileText, as the
  // platform's own reader would stop at that NUL and return "a".
  const std::string binary("a\0b\r\nc", 6);
  ASSERT_TRUE(platformWriteEntireFileContent(file.string(), binary, error));
  EXPECT_EQ(fileText(file), binary);
}

TEST_F(PlatformFiles, WriteFailures) {
  int error = -7;
  // Not opened: false, error untouched, nothing made.
  EXPECT_FALSE(
      platformWriteEntireFileContent((home_ / "no-dir" / "f.txt").string(), "text", error));
  EXPECT_EQ(error, -7);
  const std::string nulPath = (home_ / "cut").string() + std::string(1, '\0') + "tail";
  EXPECT_FALSE(platformWriteEntireFileContent(nulPath, "text", error));
  EXPECT_EQ(error, -7);
  // Shows that the path was refused as a whole and not cut at the NUL, which would have created
  // this file.
  EXPECT_FALSE(std::filesystem::exists(home_ / "cut"));

  // A device that refuses every write: the stream error is reported, for a large write and
  // for a small one that the stream would hold back until it is closed.
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  for (const std::size_t size : {3u, 100000u}) {
    SCOPED_TRACE(size);
    // Starts at 0 here, so the check for a value other than 0 proves that the failure was
    // reported.
    error = 0;
    EXPECT_FALSE(platformWriteEntireFileContent("/dev/full", std::string(size, 'x'), error));
    EXPECT_NE(error, 0);
  }
}

TEST_F(PlatformFiles, ReadingAppendsEachChunkUpToItsFirstNul) {
  // Read as chunks of 32768 and 7232 bytes. The NUL drops the rest of the first chunk only, so 100
  // + 7232 = 7332 bytes come back.
  std::string twoChunks = randomText(40000, 1);
  twoChunks[100] = '\0';  // ends the first chunk's text; the second chunk is whole
  const struct {
    const char* name;
    std::string content;
    std::string before;
    std::string after;
  } kCases[] = {
      {"empty", "", "", ""},
      {"empty into text", "", "kept", "kept"},
      {"appended", "file text", "kept ", "kept file text"},
      {"nul at 11", std::string("0123456789\0abcdefghi", 20), "", "0123456789"},
      {"nul first", std::string("\0abc", 4), "x", "x"},
      {"two chunks", twoChunks, "", twoChunks.substr(0, 100) + twoChunks.substr(32768)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path file = home_ / "in.bin";
    makeFile(file, c.content);
    std::string contents = c.before;
    int error = -7;
    EXPECT_TRUE(platformReadEntireFileContents(file.string(), contents, error));
    EXPECT_EQ(contents, c.after);
    EXPECT_EQ(error, -7);
  }
}

TEST_F(PlatformFiles, ReadFailures) {
  // Neither queried nor opened: false with everything untouched.
  std::string contents = "kept";
  int error = -7;
  EXPECT_FALSE(platformReadEntireFileContents((home_ / "missing").string(), contents, error));
  // The name before the NUL belongs to a file that exists, so a path cut short would be read
  // successfully.
  const std::string nulPath = (home_ / "f").string() + std::string(1, '\0');
  makeFile(home_ / "f", "text");
  EXPECT_FALSE(platformReadEntireFileContents(nulPath, contents, error));
  EXPECT_EQ(contents, "kept");
  EXPECT_EQ(error, -7);

  // A directory opens but cannot be read: a stream error, and nothing appended.
  EXPECT_FALSE(platformReadEntireFileContents(home_.string(), contents, error));
  // The int still holds -7 from the failures above; the two checks together show that it was set,
  // and to a real error.
  EXPECT_NE(error, -7);
  EXPECT_NE(error, 0);
  EXPECT_EQ(contents, "kept");
}

TEST(WinGetOSErrorMessage, GivesTheSystemsTextOrNothing) {
  // Resolver codes are negative and arrive as unsigned 32-bit values: FFFFFFFE is -2 and FFFFFFFD
  // is -3. The last code has the same low 32 bits as -2, so narrowing it before the range check
  // would wrongly find a text.
  const struct {
    unsigned long code;
    bool known;
    const char* text;
  } kCases[] = {
      {2, true, "No such file or directory"},
      {13, true, "Permission denied"},
      {0, true, "Success"},
      {0xFFFFFFFEul, true, "Name or service not known"},  // the resolver's EAI_NONAME
      {0xFFFFFFFDul, true, "Temporary failure in name resolution"},
      {99999, false, nullptr},
      {0xFFFFFF00ul, false, nullptr},
      {0x56000002, false, nullptr},
      {0x1FFFFFFFEul, false, nullptr},  // beyond 32 bits, not the resolver's code
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.code);
    std::string text = "untouched";
    EXPECT_EQ(winGetOSErrorMessage(c.code, text), c.known);
    // Unknown codes have a null text in the table, so the condition also keeps a null pointer out
    // of the string comparison.
    EXPECT_EQ(text, c.known ? c.text : "untouched");
  }
}

}  // namespace
