#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "dumpdir.h"
#include "dumpfiles/names.h"
#include "os/os.h"
#include "os/overrides.h"
#include "srm/text.h"
#include "support/child_process.h"

namespace {

namespace fs = std::filesystem;

using DumpXMLBlob = DumpDirTest;

TEST_F(DumpXMLBlob, WritesTheBlobAsUtf8UnderItsName) {
  CDumpFile file = iterationFile();
  // These 15 wide units become 21 bytes, since the three non-ASCII characters take 2, 3 and 4. The
  // log uses both measures: units for the blob size, bytes in the line after the write.
  const std::wstring blob = L"<a>caf\u00e9 \u6587 \U0001F600</a>";
  const std::string utf8 = "<a>caf\xC3\xA9 \xE6\x96\x87 \xF0\x9F\x98\x80</a>";
  ASSERT_TRUE(file.dumpXMLBlob(blob));
  EXPECT_EQ(names(), std::set<std::string>{itr(12, 1)}) << "no temporary file is left";
  EXPECT_EQ(contentOf(itr(12, 1)), utf8);
  const auto lines = linesOf("dumpXMLBlob");
  // This check must stop the test on failure, because the index size() - 2 below would wrap on a
  // list that is too short.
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
  // An empty blob is a valid dump: it replaces the earlier content with an empty file.
  ASSERT_TRUE(file.dumpXMLBlob(L""));
  EXPECT_EQ(contentOf(itr(12, 1)), "");
  EXPECT_TRUE(logged("dumpXMLBlob", 2, "Bytes written :: [0]"));
}

TEST_F(DumpXMLBlob, WithTheLimitZeroWritesNothing) {
  setConfig("nDUMPFILELIMIT", "0");
  // Limit 0 turns dumping off. The call still answers true, so a caller learns only from the log
  // that no file was written.
  ASSERT_TRUE(iterationFile().dumpXMLBlob(L"<a/>"));
  EXPECT_TRUE(names().empty());
  EXPECT_TRUE(logged("dumpXMLBlob", 2, "Dump Limit = [0]... XML blob Dumping Not Done"));
}

// Index of the first captured line of operation whose text starts with text; -1 when none.
long lineIndex(const std::string& operation, const std::string& text) {
  // Indexes run over the lines of all operations, so those of two different operations can be
  // compared as an order in time.
  const auto lines = srmhost::admin::capturedLogLines();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].function == "CDumpFile::" + operation && lines[i].text.rfind(text, 0) == 0) {
      return static_cast<long>(i);
    }
  }
  return -1;
}

TEST_F(DumpXMLBlob, PrunesOnceTheBlobIsWrittenAndNamesItByTheCurrentIteration) {
  putAll({itr(10, 1), itr(12, 1)});
  CDumpFile file = iterationFile(12, 1);
  // The iteration changes after construction, and the file name must follow the id held at the
  // time of the write. Iteration 1 stays because job 12 is the current job.
  file.setItrId(2);
  ASSERT_TRUE(file.dumpXMLBlob(L"<second/>"));
  EXPECT_EQ(names(), (std::set<std::string>{itr(12, 1), itr(12, 2)}));
  EXPECT_EQ(contentOf(itr(12, 2)), "<second/>");
  const long written = lineIndex("dumpXMLBlob", "Bytes written :: [9]");
  const long pruned =
      lineIndex("delFilesOfPattern", "File Deleted [" + (dir_ / itr(10, 1)).string());
  // pruned needs no such check: if its line were missing it would be -1, and the comparison below
  // would fail anyway.
  ASSERT_NE(written, -1);
  EXPECT_LT(written, pruned) << "the earlier job goes only after the blob is written";
}

// A NUL (which XML text cannot hold) or a unit without a UTF-8 form: nothing is written or
// pruned, the earlier blob of the name stays, and the line says what was wrong and where.
TEST_F(DumpXMLBlob, RefusesABlobWithANulOrAUnitThatDoesNotConvert) {
  const std::string full = (dir_ / itr(12, 1)).string();
  // Units are counted from 0, so the first one after this start is number 20. In the case with a
  // valid pair, the pair takes 20 and 21, hence 22 for the lone surrogate.
  const std::wstring start = L"<blob>0123456789abcd";  // 20 units
  const struct {
    const char* what;
    // Bad units are appended as single characters; a NUL inside a literal would end the string at
    // that point.
    std::wstring blob;
    std::string line;
  } kCases[] = {
      {"a NUL at unit 20", start + wchar_t(0) + L"</blob>",
       "XML blob has a NUL at unit [20]. Not dumped to file [" + full + "]"},
      {"a lone high surrogate", start + wchar_t(0xD800) + L"</blob>",
       "XML blob has an unpaired surrogate 0xD800 at unit [20]. Not dumped to file [" + full + "]"},
      {"a high surrogate at the end", start + wchar_t(0xDBFF),
       "XML blob has an unpaired surrogate 0xDBFF at unit [20]. Not dumped to file [" + full + "]"},
      {"a lone low surrogate after a pair",
       start + wchar_t(0xD83D) + wchar_t(0xDE00) + wchar_t(0xDC00),
       "XML blob has an unpaired surrogate 0xDC00 at unit [22]. Not dumped to file [" + full + "]"},
      {"a negative unit", start + static_cast<wchar_t>(-1),
       "XML blob has a value 0xFFFFFFFF above U+10FFFF at unit [20]. Not dumped to file [" + full +
           "]"},
      {"a value above U+10FFFF", start + wchar_t(0x110000),
       "XML blob has a value 0x110000 above U+10FFFF at unit [20]. Not dumped to file [" + full +
           "]"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    emptyDirectory();
    put(itr(12, 1), "the earlier blob");
    put(itr(10, 1), "an earlier job's blob, which a write at the limit 1 would prune");
    restartCapture();
    EXPECT_FALSE(iterationFile().dumpXMLBlob(c.blob));
    EXPECT_EQ(names(), (std::set<std::string>{itr(10, 1), itr(12, 1)}));
    EXPECT_EQ(contentOf(itr(12, 1)), "the earlier blob");
    EXPECT_TRUE(logged("dumpXMLBlob", -1, c.line));
    EXPECT_EQ(linesOf("dumpXMLBlob").back(), "2 Exit");
    EXPECT_TRUE(linesOf("pruneDumpXMLBlob").empty());
  }
}

// The check looks at a long blob block by block: a unit it refuses is found at any place, one
// beside a block's edge or a pair across it included, and a pair there is taken.
TEST_F(DumpXMLBlob, FindsAUnitItRefusesAtAnyPlaceOfALongBlob) {
  const std::string full = (dir_ / itr(12, 1)).string();
  for (const std::size_t at : {0, 1, 62, 63, 64, 65, 127, 128, 200, 298, 299}) {
    SCOPED_TRACE(at);
    std::wstring blob(300, L'x');
    blob[at] = wchar_t(0xDC00);
    restartCapture();
    EXPECT_FALSE(iterationFile().dumpXMLBlob(blob));
    EXPECT_TRUE(logged("dumpXMLBlob", -1,
                       "XML blob has an unpaired surrogate 0xDC00 at unit [" + std::to_string(at) +
                           "]. Not dumped to file [" + full + "]"));
    blob[at] = L'\0';
    restartCapture();
    EXPECT_FALSE(iterationFile().dumpXMLBlob(blob));
    EXPECT_TRUE(logged("dumpXMLBlob", -1,
                       "XML blob has a NUL at unit [" + std::to_string(at) +
                           "]. Not dumped to file [" + full + "]"));
    if (at + 1 < blob.size()) {
      blob[at] = wchar_t(0xD83D);
      blob[at + 1] = wchar_t(0xDE00);
      EXPECT_TRUE(iterationFile().dumpXMLBlob(blob));
    }
  }
}

// The open of a blob's temporary is refused; every other (the log's) goes through.
int failOpenat(int dirFd, const char* name, int flags, mode_t mode) {
  DumpFileName parts;
  if (!parseDumpFileTemporaryName(name, parts)) return ::openat(dirFd, name, flags, mode);
  errno = EROFS;
  return -1;
}
// The blob's own calls: its first write takes half of what it is given, for real, and the
// next finds the disk full; its sync fails; its close releases it and fails.
std::atomic<int> g_blobWrites{0};
ssize_t writeHalfThenRunOutOfSpace(int fd, const void* data, std::size_t size) {
  if (!DumpXMLBlob::isTheBlob(fd)) return ::write(fd, data, size);
  if (g_blobWrites++ == 0) return ::write(fd, data, size / 2);
  errno = ENOSPC;
  return -1;
}
int failSync(int fd) {
  if (!DumpXMLBlob::isTheBlob(fd)) return ::fsync(fd);
  errno = EIO;
  return -1;
}
int failClose(int fd) {
  if (!DumpXMLBlob::isTheBlob(fd)) return ::close(fd);
  DumpXMLBlob::forgetBlob();
  ::close(fd);
  errno = EIO;
  return -1;
}
int failRenameat(int, const char*, int, const char*) {
  errno = EACCES;
  return -1;
}

// Each failure answers false with its line, and the OS error's number and text on the line or
// on one after it; every earlier blob stays, the temporary goes, and nothing is pruned.
TEST_F(DumpXMLBlob, AFailedWriteLeavesEveryEarlierBlobAndNoTemporaryFile) {
  const std::string full = (dir_ / itr(12, 1)).string();
  const struct {
    const char* what;
    void (*install)();
    const char* line;  // the failure's line, up to its end or its first "%"
    int error;
  } kCases[] = {
      {"open", [] { srmos::overrides().openat = failOpenat; }, "Error Opening File [", EROFS},
      {"write",
       [] {
         watchForTheBlob();
         g_blobWrites = 0;
         srmos::overrides().write = writeHalfThenRunOutOfSpace;
       },
       "Failed to write dump to file [", ENOSPC},
      {"sync",
       [] {
         watchForTheBlob();
         srmos::overrides().fsync = failSync;
       },
       "Failed to write dump to file [", EIO},
      {"close",
       [] {
         watchForTheBlob();
         srmos::overrides().close = failClose;
       },
       "Error Closing file [", EIO},
      {"rename", [] { srmos::overrides().renameat = failRenameat; }, "Error Renaming file [",
       EACCES},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    emptyDirectory();
    put(itr(12, 1), "the earlier blob");
    put(itr(10, 1), "an earlier job's blob");
    restartCapture();
    c.install();
    EXPECT_FALSE(iterationFile().dumpXMLBlob(std::wstring(5000, L'x')));
    srmos::resetOverrides();
    EXPECT_EQ(contentOf(itr(12, 1)), "the earlier blob");
    EXPECT_EQ(names(), (std::set<std::string>{itr(10, 1), itr(12, 1)}));
    EXPECT_TRUE(linesOf("pruneDumpXMLBlob").empty()) << "nothing is pruned after a failure";
    const auto lines = linesOf("dumpXMLBlob");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "2 Exit");
    std::string failure;
    std::size_t at = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].rfind(std::string("-1 ") + c.line, 0) == 0) {
        failure = lines[i].substr(3);
        at = i;
      }
    }
    ASSERT_FALSE(failure.empty()) << c.line;
    EXPECT_NE(failure.find(full), std::string::npos) << failure;
    // The blob's calls alone failed: the log's own writes went on.
    const std::vector<std::string> inLog = logLines();
    EXPECT_TRUE(std::any_of(
        inLog.begin(), inLog.end(),
        [&failure](const std::string& line) { return line.find(failure) != std::string::npos; }))
        << "the log lacks the line " << failure;
    if (std::string(c.what) == "rename") {
      EXPECT_TRUE(loggedFailure("dumpXMLBlob", failure, c.error));
    } else {
      EXPECT_EQ(failure, c.line + full + "]");
      // The error's line comes right after, with the temporary's name: "." + the dump file's
      // name + "." + a token + ".tmp".
      const std::string prefix = "-1 Error [" + std::to_string(c.error) + "] on file [";
      ASSERT_LT(at + 1, lines.size());
      ASSERT_EQ(lines[at + 1].rfind(prefix, 0), 0u) << lines[at + 1];
      const std::string temporary = lines[at + 1].substr(3);
      EXPECT_NE(temporary.find("/." + itr(12, 1) + "."), std::string::npos) << temporary;
      EXPECT_TRUE(loggedFailure("dumpXMLBlob", temporary, c.error));
    }
    if (std::string(c.what) == "write") {
      EXPECT_TRUE(logged("dumpXMLBlob", 2, "Bytes written :: [2500]"));
    }
  }
}

// A blob larger than the room left: the write fails, and not one of the earlier job's blobs
// has gone. Once there is room, the next blob is written and prunes them.
TEST_F(DumpXMLBlob, OnAFullFileSystemEveryEarlierBlobStays) {
  if (std::system(
          ("mount -t tmpfs -o size=1m tmpfs '" + dir_.string() + "' 2>/dev/null").c_str()) != 0) {
    GTEST_SKIP() << "no tmpfs can be mounted here (needs root)";
  }
  struct Unmount {
    std::string dir;
    ~Unmount() {
      if (std::system(("umount '" + dir + "'").c_str()) != 0) ADD_FAILURE() << "umount";
    }
  } unmount{dir_.string()};
  std::set<std::string> earlier;
  for (int iteration = 1; iteration <= 10; ++iteration) {
    put(itr(11, iteration), std::string(40 * 1024, 'a' + iteration));
    earlier.insert(itr(11, iteration));
  }
  EXPECT_FALSE(iterationFile().dumpXMLBlob(std::wstring(2 * 1024 * 1024, L'x')));
  EXPECT_EQ(names(), earlier);
  for (int iteration = 1; iteration <= 10; ++iteration) {
    EXPECT_TRUE(contentOf(itr(11, iteration)) == std::string(40 * 1024, 'a' + iteration))
        << itr(11, iteration) << " is not the blob it was";
  }
  const std::string full = (dir_ / itr(12, 1)).string();
  EXPECT_TRUE(logged("dumpXMLBlob", -1, "Failed to write dump to file [" + full + "]"));
  bool reported = false;
  for (const auto& line : srmhost::admin::capturedLogLines()) {
    reported |= line.level == -1 && line.text.rfind("Error [28] on file [", 0) == 0 &&
                line.osErrorText == std::strerror(ENOSPC);
  }
  EXPECT_TRUE(reported) << "the full disk is named";

  ASSERT_TRUE(iterationFile().dumpXMLBlob(std::wstring(100 * 1024, L'y')));
  EXPECT_EQ(names(), std::set<std::string>{itr(12, 1)});
}

// The directory is forced to disk after the rename, so that a blob whose call answered true
// survives a power loss; a failure of that answers false, says so, and prunes nothing.
std::string g_syncedDirectory;
std::vector<std::set<std::string>> g_atSync;
int recordDirectorySync(int fd) {
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    std::set<std::string> present;
    for (const auto& entry : fs::directory_iterator(g_syncedDirectory)) {
      present.insert(entry.path().filename().string());
    }
    present.erase(srm_detail::kDumpDirectoryLockName);  // held meanwhile
    g_atSync.push_back(present);
  }
  return ::fsync(fd);
}
int failDirectorySync(int fd) {
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    errno = EIO;
    return -1;
  }
  return ::fsync(fd);
}

TEST_F(DumpXMLBlob, TheDirectoryIsSyncedAfterTheRenameAndBeforeThePrune) {
  g_syncedDirectory = dir_.string();
  g_atSync.clear();
  put(itr(10, 1), "an earlier job's blob");
  srmos::overrides().fsync = recordDirectorySync;
  ASSERT_TRUE(iterationFile().dumpXMLBlob(L"<a/>"));
  ASSERT_EQ(g_atSync.size(), 1u);
  EXPECT_EQ(g_atSync[0], (std::set<std::string>{itr(10, 1), itr(12, 1)}))
      << "synced with the blob in place, before the earlier job is pruned";
  EXPECT_EQ(names(), std::set<std::string>{itr(12, 1)});

  g_atSync.clear();
  ASSERT_TRUE(iterationFile().markAsFailed());
  ASSERT_EQ(g_atSync.size(), 1u);
  EXPECT_EQ(g_atSync[0], std::set<std::string>{failed(itr(12, 1))});

  emptyDirectory();
  put(itr(10, 1), "an earlier job's blob");
  restartCapture();
  srmos::overrides().fsync = failDirectorySync;
  EXPECT_FALSE(iterationFile().dumpXMLBlob(L"<b/>"));
  EXPECT_TRUE(loggedFailure(
      "dumpXMLBlob", "Error Syncing directory [" + dir_.string() + "], ErrorCode :: [5]", EIO));
  EXPECT_EQ(contentOf(itr(12, 1)), "<b/>") << "in place, though perhaps not on disk";
  EXPECT_EQ(contentOf(itr(10, 1)), "an earlier job's blob") << "nothing is pruned";
  EXPECT_TRUE(linesOf("pruneDumpXMLBlob").empty());
}

// Whether a write into the directory is refused with EACCES, as the tests' line says.
::testing::AssertionResult refusedWithoutAccess(const CDumpFile& made, const std::string& full) {
  CDumpFile file = made;
  const bool refused = !file.dumpXMLBlob(L"<new/>");
  const auto lines = srmhost::admin::capturedLogLines();
  const bool named = std::any_of(lines.begin(), lines.end(), [](const auto& line) {
    return line.level == -1 && line.text.rfind("Error [13] on file [", 0) == 0 &&
           line.osErrorText == std::strerror(EACCES);
  });
  const bool opened = std::any_of(lines.begin(), lines.end(), [&full](const auto& line) {
    return line.level == -1 && line.text == "Error Opening File [" + full + "]";
  });
  if (refused && named && opened) return ::testing::AssertionSuccess();
  ::testing::AssertionResult failure = ::testing::AssertionFailure();
  if (!refused) failure << "dumpXMLBlob answered true; ";
  if (!opened) failure << "no -1 line \"Error Opening File [" << full << "]\"; ";
  if (!named) {
    failure << "no -1 line \"Error [13] on file [...]\" carrying [" << std::strerror(EACCES)
            << "]; ";
  }
  failure << "the captured lines:";
  for (const auto& line : lines) {
    failure << "\n  " << line.level << " " << line.function << ": " << line.text;
    if (!line.osErrorText.empty()) failure << " [OS: " << line.osErrorText << "]";
  }
  return failure;
}

// A directory the writer may not write: as an unprivileged user (uid 65534) where the test
// runs as root, else read-only for this user.
TEST_F(DumpXMLBlob, IntoADirectoryThatTheWriterCannotWrite) {
  put(itr(12, 1), "the earlier blob");
  put(itr(10, 1), "an earlier job's blob");
  const std::string full = (dir_ / itr(12, 1)).string();
  if (geteuid() == 0) {
    fs::permissions(home_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
      const bool dropped = setgid(65534) == 0 && setuid(65534) == 0;
      const ::testing::AssertionResult refused =
          dropped ? refusedWithoutAccess(iterationFile(), full)
                  : ::testing::AssertionFailure() << "cannot become uid 65534";
      if (!refused) std::fprintf(stderr, "%s\n", refused.message());
      _exit(refused ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the write was not refused";
  } else {
    fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
    if (std::ofstream(dir_ / "probe")) {
      fs::remove(dir_ / "probe");
      GTEST_SKIP() << "this user writes into read-only directories";
    }
    EXPECT_TRUE(refusedWithoutAccess(iterationFile(), full));
    fs::permissions(dir_, fs::perms::owner_all);
  }
  EXPECT_EQ(names(), (std::set<std::string>{itr(10, 1), itr(12, 1)}));
  EXPECT_EQ(contentOf(itr(12, 1)), "the earlier blob");
}

TEST_F(DumpXMLBlob, IntoADirectoryThatDoesNotExist) {
  // The missing directory shows when the temporary file is opened, so nothing is pruned, and the
  // call must not create the directory itself.
  fs::remove(dir_);
  EXPECT_FALSE(iterationFile().dumpXMLBlob(L"<new/>"));
  EXPECT_TRUE(
      logged("dumpXMLBlob", -1, "Error Opening File [" + (dir_ / itr(12, 1)).string() + "]"));
  EXPECT_TRUE(linesOf("pruneDumpXMLBlob").empty());
  EXPECT_FALSE(fs::exists(dir_));
}

// A blob of several pieces converts as a whole does, a surrogate pair across a piece's end
// included.
TEST_F(DumpXMLBlob, ABlobOfManyPiecesIsWrittenAsItConvertsWhole) {
  std::wstring blob = L"<";  // an odd start puts a pair across every piece's end
  for (int i = 0; i < 300000; ++i) blob += L"\xD83D\xDE00\u00e9";
  blob += L"\U0001F600>";
  const std::string whole = CWideString(blob).aString();
  ASSERT_FALSE(whole.empty());
  ASSERT_TRUE(iterationFile().dumpXMLBlob(blob));
  EXPECT_TRUE(contentOf(itr(12, 1)) == whole) << "the pieces differ from the whole";
  EXPECT_TRUE(logged("dumpXMLBlob", 2, "Bytes written :: [" + std::to_string(whole.size()) + "]"));
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;  // the sanitizers' allocators reserve address space of their own
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// The address space the process has now, in bytes.
std::uint64_t addressSpace() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmSize:", 0) == 0) return std::stoull(line.substr(7)) * 1024;
  }
  return 0;
}

// A blob moved in costs little memory beyond itself: under an address-space limit a little above
// what the process holds with the blob, it is written whole; under one that leaves no room for
// a piece, the write answers false with its line and leaves the directory as it was, and no
// exception leaves the call.
TEST_F(DumpXMLBlob, UnderAMemoryLimitABlobIsWrittenOrRefusedWithoutAnException) {
  if (kSanitized) GTEST_SKIP() << "a sanitizer's allocator does not live within an address limit";
  const struct {
    const char* what;
    std::uint64_t room;  // beyond what the process holds with the blob
    bool written;
  } kCases[] = {
      {"room for a few pieces", 24u << 20, true},
      {"no room for a piece", 256u << 10, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    emptyDirectory();
    put(itr(12, 1), "the earlier blob");
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
      try {
        CDumpFile file = iterationFile();
        std::wstring blob(16u << 20, L'x');  // 64 MiB wide, 16 MiB of UTF-8
        const std::uint64_t limit = addressSpace() + c.room;
        const rlimit cap{limit, limit};
        if (setrlimit(RLIMIT_AS, &cap) != 0) _exit(4);
        restartCapture();
        const bool written = file.dumpXMLBlob(std::move(blob));
        if (written != c.written) _exit(1);
        if (!written && !logged("dumpXMLBlob", -1,
                                "Not enough memory to dump xml blob to file [" + dir_.string() +
                                    "/" + itr(12, 1) + "]")) {
          _exit(2);
        }
        if (linesOf("dumpXMLBlob").back() != "2 Exit") _exit(5);
        _exit(0);
      } catch (...) {
        _exit(3);  // an exception left the call
      }
    }
    int status = 0;
    ASSERT_TRUE(waitForChild(child, std::chrono::seconds(30), &status));
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(names(), std::set<std::string>{itr(12, 1)}) << "no temporary is left";
    if (c.written) {
      EXPECT_EQ(fs::file_size(dir_ / itr(12, 1)), 16u << 20);
    } else {
      EXPECT_EQ(contentOf(itr(12, 1)), "the earlier blob");
    }
  }
}

// A blob that replaces a file keeps that file's mode; a new one gets [SRM] DumpFileMode, or what
// the umask leaves.
TEST_F(DumpXMLBlob, ABlobKeepsTheModeOfTheFileItReplaces) {
  const mode_t before = umask(022);
  const auto modeOf = [this](const std::string& name) {
    return static_cast<unsigned>(fs::status(dir_ / name).permissions() & fs::perms::mask);
  };
  put(itr(12, 1), "the earlier blob");
  fs::permissions(dir_ / itr(12, 1), fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(iterationFile(12, 1).dumpXMLBlob(L"<a/>"));
  EXPECT_EQ(modeOf(itr(12, 1)), 0600u);
  put(itr(12, 5), "a file with a set-id bit");
  ASSERT_EQ(chmod((dir_ / itr(12, 5)).c_str(), 04755), 0);
  ASSERT_TRUE(iterationFile(12, 5).dumpXMLBlob(L"<e/>"));
  EXPECT_EQ(modeOf(itr(12, 5)), 0755u) << "its permissions, never a set-id bit";

  ASSERT_TRUE(iterationFile(12, 2).dumpXMLBlob(L"<b/>"));
  EXPECT_EQ(modeOf(itr(12, 2)), 0644u) << "the umask's";

  setConfig("DumpFileMode", "0640");
  ASSERT_TRUE(iterationFile(12, 3).dumpXMLBlob(L"<c/>"));
  EXPECT_EQ(modeOf(itr(12, 3)), 0640u);
  ASSERT_TRUE(iterationFile(12, 1).dumpXMLBlob(L"<a again/>"));
  EXPECT_EQ(modeOf(itr(12, 1)), 0600u) << "a replaced file's mode comes first";

  setConfig("DumpFileMode", "u+rw");
  testing::internal::CaptureStderr();
  ASSERT_TRUE(iterationFile(12, 4).dumpXMLBlob(L"<d/>"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "srmhost: [SRM] DumpFileMode = 'u+rw' is not an octal number from 0 to 777; it is "
            "taken as not set\n");
  EXPECT_EQ(modeOf(itr(12, 4)), 0644u);
  umask(before);
}

}  // namespace
