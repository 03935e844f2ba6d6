#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "dumpdir.h"
#include "os/os.h"
#include "os/overrides.h"

namespace {

namespace fs = std::filesystem;

using DumpXMLBlob = DumpDirTest;

TEST_F(DumpXMLBlob, WritesTheBlobAsUtf8UnderItsName) {
  CDumpFile file = iterationFile();
  const std::wstring blob = L"<a>caf\u00e9 \u6587 \U0001F600</a>";
  const std::string utf8 = "<a>caf\xC3\xA9 \xE6\x96\x87 \xF0\x9F\x98\x80</a>";
  ASSERT_TRUE(file.dumpXMLBlob(blob));
  EXPECT_EQ(names(), std::set<std::string>{itr(12, 1)}) << "no temporary file is left";
  EXPECT_EQ(contentOf(itr(12, 1)), utf8);
  const auto lines = linesOf("dumpXMLBlob");
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines.front(), "2 Enter");
  EXPECT_TRUE(logged("dumpXMLBlob", 2,
                     "DUMPFILELIMIT = [1]... Dumping xml blob size [" +
                         std::to_string(blob.size()) + "] to file [" +
                         (dir_ / itr(12, 1)).string() + "]"));
  EXPECT_EQ(lines[lines.size() - 2], "2 Bytes written :: [" + std::to_string(utf8.size()) + "]");
  EXPECT_EQ(lines.back(), "2 Exit");

  ASSERT_TRUE(file.dumpXMLBlob(L"<b/>"));
  EXPECT_EQ(contentOf(itr(12, 1)), "<b/>") << "the second blob replaces the first";
  restartCapture();
  ASSERT_TRUE(file.dumpXMLBlob(L""));
  EXPECT_EQ(contentOf(itr(12, 1)), "");
  EXPECT_TRUE(logged("dumpXMLBlob", 2, "Bytes written :: [0]"));
}

TEST_F(DumpXMLBlob, WithTheLimitZeroWritesNothing) {
  setConfig("nDUMPFILELIMIT", "0");
  ASSERT_TRUE(iterationFile().dumpXMLBlob(L"<a/>"));
  EXPECT_TRUE(names().empty());
  EXPECT_TRUE(logged("dumpXMLBlob", 2, "Dump Limit = [0]... XML blob Dumping Not Done"));
}

TEST_F(DumpXMLBlob, PrunesFirstAndNamesTheBlobByTheCurrentIteration) {
  putAll({itr(10, 1), itr(12, 1)});
  CDumpFile file = iterationFile(12, 1);
  file.setItrId(2);
  ASSERT_TRUE(file.dumpXMLBlob(L"<second/>"));
  EXPECT_EQ(names(), (std::set<std::string>{itr(12, 1), itr(12, 2)}));
  EXPECT_EQ(contentOf(itr(12, 2)), "<second/>");
}

TEST_F(DumpXMLBlob, ABlobThatDoesNotConvertIsWrittenEmpty) {
  ASSERT_TRUE(iterationFile().dumpXMLBlob(std::wstring(L"<a>") + wchar_t(0xD800) + L"</a>"));
  EXPECT_EQ(contentOf(itr(12, 1)), "");
  EXPECT_TRUE(logged("dumpXMLBlob", 2, "Bytes written :: [0]"));
}

int failOpen(const std::string&, const srmos::FileOpenFlags&, unsigned, int*) { return EROFS; }
int writeHalfThenRunOutOfSpace(int fd, const void* data, std::size_t size, std::size_t* written) {
  *written = size / 2;
  srmos::writeData(fd, data, *written);
  return ENOSPC;
}
int failSync(int) { return EIO; }
int failClose(int) { return EIO; }
int failRename(const std::string&, const std::string&) { return EACCES; }

TEST_F(DumpXMLBlob, AFailedWriteLeavesTheEarlierBlobAndNoTemporaryFile) {
  const std::string full = (dir_ / itr(12, 1)).string();
  const struct {
    const char* what;
    void (*install)();
    const char* line;  // the failure's line, up to its end or its first "%"
  } kCases[] = {
      {"open", [] { srmos::overrides().openFile = failOpen; }, "Error Opening File ["},
      {"write", [] { srmos::overrides().writeFile = writeHalfThenRunOutOfSpace; },
       "Failed to write dump to file ["},
      {"sync", [] { srmos::overrides().syncFile = failSync; }, "Failed to write dump to file ["},
      {"close", [] { srmos::overrides().closeWrittenFile = failClose; }, "Error Closing file ["},
      {"rename", [] { srmos::overrides().renameFile = failRename; }, "Error Renaming file ["},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    put(itr(12, 1), "the earlier blob");
    restartCapture();
    c.install();
    EXPECT_FALSE(iterationFile().dumpXMLBlob(std::wstring(5000, L'x')));
    srmos::resetOverrides();
    EXPECT_EQ(names(), std::set<std::string>{itr(12, 1)});
    EXPECT_EQ(contentOf(itr(12, 1)), "the earlier blob");
    const auto lines = linesOf("dumpXMLBlob");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "2 Exit");
    bool found = false;
    for (const std::string& line : lines) {
      if (line.rfind(std::string("-1 ") + c.line, 0) == 0) {
        found = true;
        EXPECT_NE(line.find(full), std::string::npos) << line;
      }
    }
    EXPECT_TRUE(found) << c.line;
    if (std::string(c.what) == "write") {
      EXPECT_TRUE(logged("dumpXMLBlob", 2, "Bytes written :: [2500]"));
    }
  }
}

TEST_F(DumpXMLBlob, IntoAReadOnlyDirectory) {
  put(itr(12, 1), "the earlier blob");
  fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
  if (std::ofstream(dir_ / "probe")) {
    fs::remove(dir_ / "probe");
    GTEST_SKIP() << "this user writes into read-only directories";
  }
  EXPECT_FALSE(iterationFile().dumpXMLBlob(L"<new/>"));
  EXPECT_TRUE(
      logged("dumpXMLBlob", -1, "Error Opening File [" + (dir_ / itr(12, 1)).string() + "]"));
  EXPECT_EQ(contentOf(itr(12, 1)), "the earlier blob");
}

TEST_F(DumpXMLBlob, IntoADirectoryThatDoesNotExist) {
  fs::remove(dir_);
  EXPECT_FALSE(iterationFile().dumpXMLBlob(L"<new/>"));
  const std::string pattern = "SRMUxFSDump_SC_12_JOB_*_*.txt";
  EXPECT_TRUE(logged("pruneDumpXMLBlob", -1,
                     "Error getting files [" + pattern + "] in [" + dir_.string() + "]"));
  EXPECT_TRUE(
      logged("getFilesOfPattern", -1,
             "Error Opening file [" + dir_.string() + "]/[" + pattern + "], ErrorCode :: [2] "));
  EXPECT_FALSE(fs::exists(dir_));
}

}  // namespace
