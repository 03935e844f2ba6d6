/*
 * Runs the host's file classes on real files in a temporary home and checks both what each call
 * returns and what it leaves on disk. Files are set up and read back with the standard library, so
 * a fault in the tested classes cannot hide itself. Results come back as CKaError: success has no
 * error set, and most failures are compared with an exact errno value. Listings run Open first,
 * then GetEntry until it reports the end, and the lock tests use threads to let one holder wait
 * for another.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "host/kafile.h"
#include "os/os.h"
#include "support/temp_home.h"

namespace {

namespace fs = std::filesystem;

class HostFiles : public TempHomeTest {
 protected:
  void touch(const std::string& name, const std::string& content = "") const {
    std::ofstream(home_ / name) << content;
  }
  std::string contentOf(const std::string& name) const {
    std::ifstream in(home_ / name);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Opens the directory and collects names until GetEntry sets done or fails. The error handed out
  // is the last result, so it covers a failed Open, a failed GetEntry and a normal end alike. A
  // set would hide a name that came twice, so the insertion itself is checked.
  std::set<std::string> listed(const char* pattern, CKaError* error = nullptr) const {
    CKaDirectory dir;
    std::set<std::string> names;
    CKaError result = dir.Open(home_.c_str(), pattern, true);
    SKaDirEntry entry;
    // A failed Open skips the loop, leaving an empty set and its error in result.
    for (bool done = false; !result.IsErrorSet();) {
      result = dir.GetEntry(&entry, done);
      // The entry is used only after this test, since the call that reports the end brings no
      // name.
      if (done || result.IsErrorSet()) break;
      EXPECT_TRUE(names.insert(entry.name.str()).second) << entry.name.str() << " twice";
    }
    if (error != nullptr) *error = result;
    return names;
  }
};

// The pattern rule, written the plain recursive way.
bool reference(const char* name, const char* pattern) {
  if (*pattern == '\0') return *name == '\0';
  // A star either matches nothing and is dropped, or takes one character and stays. For "ab"
  // against "*b" the star takes 'a', then is dropped, and 'b' matches 'b'.
  if (*pattern == '*') {
    return reference(name, pattern + 1) || (*name != '\0' && reference(name + 1, pattern));
  }
  // At the end of the name its terminator differs from the pattern's character, so the recursion
  // stops before reading past it.
  return *name == *pattern && reference(name + 1, pattern + 1);
}

TEST(HostDirectoryPattern, AgreesWithTheRuleOnRandomNamesAndPatterns) {
  // The fixed seed gives the same names and patterns in each run, so a failure can be repeated.
  std::mt19937 random(20261218);
  const auto text = [&random](const char* alphabet, int maxLength) {
    // The length runs from 0 to maxLength inclusive, so empty names and empty patterns are tried
    // too.
    std::string s(random() % (maxLength + 1), ' ');
    for (char& c : s) c = alphabet[random() % std::char_traits<char>::length(alphabet)];
    return s;
  };
  for (int i = 0; i < 20000; ++i) {
    const std::string name = text("ab.", 8);
    // Two of the five characters are stars, so about 40% of the pattern is wildcards and runs such
    // as "**" turn up. The small shared alphabet keeps real matches frequent.
    const std::string pattern = text("ab.**", 6);
    ASSERT_EQ(CKaDirectory::MatchesPattern(name.c_str(), pattern.c_str()),
              reference(name.c_str(), pattern.c_str()))
        << "name '" << name << "' pattern '" << pattern << "'";
  }
  EXPECT_FALSE(CKaDirectory::MatchesPattern(nullptr, "*"));
  EXPECT_FALSE(CKaDirectory::MatchesPattern("a", nullptr));
  EXPECT_FALSE(CKaDirectory::MatchesPattern("A.TXT", "*.txt")) << "case-sensitive";
  EXPECT_TRUE(CKaDirectory::MatchesPattern("a?[b]", "a?[b]")) << "only '*' is special";
}

TEST_F(HostFiles, ListsTheEntriesThatMatchAPattern) {
  for (const char* name : {"S_SC_7_JOB_1_ITR_2.txt", "S_SC_7_JOB_1_ITR_2.txt.failed",
                           "S_SC_7_DISCOVERY_JOB_3.txt", "T_SC_7_JOB_1_ITR_2.txt", ".S_x.txt"}) {
    touch(name);
  }
  // The directory's own name matches "S_*.txt" and has to be listed. The entry inside it matches
  // as well but must not appear, as a listing does not descend.
  fs::create_directory(home_ / "S_dir.txt");
  fs::create_directory(home_ / "S_dir.txt" / "S_inner.txt");

  // A pattern must cover the whole name: "S_*.txt" leaves out the name ending in ".txt.failed",
  // and "S_SC_7_JOB_*_*.txt" leaves out the DISCOVERY name because JOB must follow the 7 directly.
  const struct {
    const char* pattern;
    std::set<std::string> want;
  } kCases[] = {
      {"S_*.txt", {"S_SC_7_JOB_1_ITR_2.txt", "S_SC_7_DISCOVERY_JOB_3.txt", "S_dir.txt"}},
      {"S_SC_7_JOB_*_*.txt", {"S_SC_7_JOB_1_ITR_2.txt"}},
      {"S_*.failed", {"S_SC_7_JOB_1_ITR_2.txt.failed"}},
      {"*.S_*", {".S_x.txt"}},  // "*" matches no character too
      {"S_SC_7_DISCOVERY_JOB_3.txt", {"S_SC_7_DISCOVERY_JOB_3.txt"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.pattern);
    CKaError error;
    EXPECT_EQ(listed(c.pattern, &error), c.want);
    EXPECT_FALSE(error.IsErrorSet()) << "an empty match is no error";
  }
  EXPECT_EQ(listed("*").count("."), 0u);
  EXPECT_EQ(listed("*").count(".."), 0u);
  // Five files and S_dir.txt make six, the name with a leading dot included.
  EXPECT_EQ(listed("*").size(), 6u) << "not the entries of a subdirectory";
}

TEST_F(HostFiles, ListingGoesOnWhileItsEntriesAreRemovedOrRenamed) {
  constexpr int kFiles = 600;
  for (int i = 0; i < kFiles; ++i) touch("f" + std::to_string(i) + ".txt");
  CKaDirectory dir;
  ASSERT_FALSE(dir.Open(home_.c_str(), "f*.txt", true).IsErrorSet());
  std::set<std::string> seen;
  SKaDirEntry entry;
  for (bool done = false;;) {
    ASSERT_FALSE(dir.GetEntry(&entry, done).IsErrorSet());
    if (done) break;
    ASSERT_TRUE(seen.insert(entry.name.str()).second) << entry.name.str() << " twice";
    const std::string path = (home_ / entry.name.str()).string();
    // The size is taken after the insertion, so the first, third and later odd entries are renamed
    // and the even ones removed, 300 of each. A renamed file ends in ".failed" and no longer
    // matches "f*.txt", so it must not come back in this listing.
    if (seen.size() % 2 == 0) {
      ASSERT_FALSE(CKaUTFOSAPI::remove(path.c_str()).IsErrorSet());
    } else {
      ASSERT_FALSE(CKaUTFOSAPI::rename(path.c_str(), (path + ".failed").c_str()).IsErrorSet());
    }
  }
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kFiles));
  EXPECT_TRUE(listed("f*.txt").empty());
  EXPECT_EQ(listed("f*.txt.failed").size(), static_cast<std::size_t>(kFiles / 2));
}

TEST_F(HostFiles, ListingFailuresAreErrors) {
  touch("plain");
  CKaDirectory dir;
  EXPECT_EQ(dir.Open((home_ / "absent").c_str(), "*", true).GetErrorCode(),
            static_cast<unsigned long>(ENOENT));
  EXPECT_EQ(dir.Open((home_ / "plain").c_str(), "*", true).GetErrorCode(),
            static_cast<unsigned long>(ENOTDIR));
  SKaDirEntry entry;
  bool done = false;
  // Neither Open succeeded, so there is no listing to read. Since done stays false on an error, a
  // loop that tested only done would never end.
  EXPECT_EQ(dir.GetEntry(&entry, done).GetErrorCode(), static_cast<unsigned long>(EBADF));
  EXPECT_FALSE(done);
}

TEST_F(HostFiles, OpenWritesCreatesAndTruncatesAsTheModeSays) {
  const std::string path = (home_ / "blob.txt").string();
  touch("blob.txt", "an older and longer text");
  CKaFile file;
  ASSERT_FALSE(file.Open(path.c_str(), 0x302, 0x80).IsErrorSet());  // read-write, create, truncate
  // Starts at a value the call cannot give for three bytes, so the check shows that Write set it.
  unsigned int written = 99;
  ASSERT_FALSE(file.Write("new", 3, &written).IsErrorSet());
  EXPECT_EQ(written, 3u);
  ASSERT_FALSE(file.Flush().IsErrorSet());
  ASSERT_FALSE(file.Close().IsErrorSet());
  EXPECT_EQ(contentOf("blob.txt"), "new");
  EXPECT_EQ(file.Close().GetErrorCode(), static_cast<unsigned long>(EBADF));
  EXPECT_EQ(file.Write("x", 1, &written).GetErrorCode(), static_cast<unsigned long>(EBADF));
  // A failed write resets the count, which still held 3 from the earlier one.
  EXPECT_EQ(written, 0u);

  // The file exists by now. Adding 0x400 to the earlier mode turns that into an error, adding
  // 0x10000 makes the mode invalid, and so does setting both low access bits at once.
  EXPECT_EQ(file.Open(path.c_str(), 0x702, 0x80).GetErrorCode(),
            static_cast<unsigned long>(EEXIST));
  EXPECT_EQ(file.Open(path.c_str(), 0x10302, 0x80).GetErrorCode(),
            static_cast<unsigned long>(EINVAL));
  EXPECT_EQ(file.Open(path.c_str(), 0x3, 0x80).GetErrorCode(), static_cast<unsigned long>(EINVAL));

  const std::string readOnly = (home_ / "readonly.txt").string();
  // The permission value 0x100 makes a file that its owner may not write, though this handle was
  // opened on creating it.
  ASSERT_FALSE(file.Open(readOnly.c_str(), 0x101, 0x100).IsErrorSet());
  ASSERT_FALSE(file.Close().IsErrorSet());
  EXPECT_EQ(fs::status(readOnly).permissions() & fs::perms::owner_write, fs::perms::none);
}

TEST_F(HostFiles, GetTimesGivesTheModificationTimeFirst) {
  touch("old.txt");
  const auto tenDays = std::chrono::hours(240);
  // Setting the modification time leaves the access time alone and moves the inode's change time
  // to now, so the three outputs can be told apart.
  fs::last_write_time(home_ / "old.txt", fs::file_time_type::clock::now() - tenDays);
  std::int64_t modified = 0;
  std::int64_t accessed = 0;
  std::int64_t changed = 0;
  ASSERT_FALSE(
      CKaFile::GetTimes((home_ / "old.txt").c_str(), &modified, &accessed, &changed).IsErrorSet());
  const std::int64_t now = srmos::wallClock().seconds;
  // Ten days are 864000 seconds; the margin of 60 allows for a slow run.
  EXPECT_NEAR(static_cast<double>(now - modified), 240.0 * 3600, 60);
  EXPECT_NEAR(static_cast<double>(now - changed), 0, 60);
  EXPECT_NE(modified, accessed) << "the access time was not moved";

  // A marker value: a failed call must leave the output as it was.
  modified = 5;
  EXPECT_EQ(
      CKaFile::GetTimes((home_ / "absent").c_str(), &modified, nullptr, nullptr).GetErrorCode(),
      static_cast<unsigned long>(ENOENT));
  EXPECT_EQ(modified, 5);
}

TEST_F(HostFiles, RemoveAndRename) {
  touch("a", "first");
  touch("b", "second");
  const std::string a = (home_ / "a").string();
  const std::string b = (home_ / "b").string();
  ASSERT_FALSE(CKaUTFOSAPI::rename(a.c_str(), b.c_str()).IsErrorSet());
  EXPECT_EQ(contentOf("b"), "first") << "the target is replaced";
  EXPECT_EQ(CKaUTFOSAPI::rename(a.c_str(), b.c_str()).GetErrorCode(),
            static_cast<unsigned long>(ENOENT));
  ASSERT_FALSE(CKaUTFOSAPI::remove(b.c_str()).IsErrorSet());
  EXPECT_FALSE(fs::exists(b));
  EXPECT_EQ(CKaUTFOSAPI::remove(b.c_str()).GetErrorCode(), static_cast<unsigned long>(ENOENT));
  fs::create_directory(home_ / "dir");
  // The C library's remove() would delete an empty directory, but this call has to fail and leave
  // it in place.
  EXPECT_TRUE(CKaUTFOSAPI::remove((home_ / "dir").c_str()).IsErrorSet());
  EXPECT_TRUE(fs::exists(home_ / "dir"));
}

// The calls relative to a listing act on the directory that was listed, also once its path
// names another directory.
TEST_F(HostFiles, EntryCallsGoToTheListedDirectory) {
  fs::create_directory(home_ / "d");
  std::ofstream(home_ / "d" / "a") << "a";
  std::ofstream(home_ / "d" / "b") << "b";
  CKaDirectory dir;
  // Entry calls need an open listing, so before Open they fail with EBADF, as Sync does after
  // Close.
  EXPECT_EQ(dir.RemoveEntry("a").GetErrorCode(), static_cast<unsigned long>(EBADF));
  ASSERT_FALSE(dir.Open((home_ / "d").c_str(), "*", true).IsErrorSet());
  fs::rename(home_ / "d", home_ / "moved");
  fs::create_directory(home_ / "d");
  std::ofstream(home_ / "d" / "a") << "other";

  // The rename replaces the existing "b", so one removal is enough to empty the moved directory.
  ASSERT_FALSE(dir.RenameEntry("a", "b").IsErrorSet());
  ASSERT_FALSE(dir.RemoveEntry("b").IsErrorSet());
  EXPECT_EQ(dir.RemoveEntry("b").GetErrorCode(), static_cast<unsigned long>(ENOENT));
  // The new directory at the old path does have an "a", so a call that went by path would succeed
  // here instead of failing.
  EXPECT_EQ(dir.RenameEntry("a", "c").GetErrorCode(), static_cast<unsigned long>(ENOENT));
  EXPECT_FALSE(dir.Sync().IsErrorSet());
  EXPECT_TRUE(fs::is_empty(home_ / "moved"));
  EXPECT_TRUE(fs::exists(home_ / "d" / "a")) << "the directory now at the path is left alone";
  dir.Close();
  EXPECT_EQ(dir.Sync().GetErrorCode(), static_cast<unsigned long>(EBADF));
}

TEST_F(HostFiles, AFileLockExcludesEveryOtherHolderAndWaitsAsLongAsItIsTold) {
  const std::string path = (home_ / "lock").string();
  CKaFileLock first;
  // With false as the last argument a missing lock file is not created.
  EXPECT_EQ(first.Lock(path.c_str(), 0, false).GetErrorCode(), static_cast<unsigned long>(ENOENT));
  ASSERT_FALSE(first.Lock(path.c_str(), 0, true).IsErrorSet());
  EXPECT_TRUE(fs::is_regular_file(path));

  // Two objects in one process must exclude each other too, which the per-process record locks of
  // fcntl would not do.
  CKaFileLock second;  // of this process too
  EXPECT_EQ(second.Lock(path.c_str(), 0, true).GetErrorCode(),
            static_cast<unsigned long>(EWOULDBLOCK));
  // A wait of 0 fails at once with EWOULDBLOCK, while a wait that runs out, here 30 ms, gives
  // ETIMEDOUT.
  EXPECT_EQ(second.Lock(path.c_str(), 30, true).GetErrorCode(),
            static_cast<unsigned long>(ETIMEDOUT));
  EXPECT_FALSE(second.IsLocked());

  // A waiter takes the lock once the holder lets go.
  std::thread release([&first] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    first.Unlock();
  });
  // The holder lets go after about 50 ms; the limit of a minute only keeps a slow machine from
  // failing the test.
  EXPECT_FALSE(second.Lock(path.c_str(), 60000, true).IsErrorSet());
  release.join();
  EXPECT_TRUE(second.IsLocked());
  second.Unlock();
  // Unlock leaves the file in place, so it can be locked again without being created.
  EXPECT_FALSE(first.Lock(path.c_str(), 0, false).IsErrorSet());
}

// Removing a lock file is safe: whoever waits for the removed file's lock takes the new one.
TEST_F(HostFiles, AFileLockFollowsTheFileItsPathNames) {
  const std::string path = (home_ / "lock").string();
  CKaFileLock holder;
  ASSERT_FALSE(holder.Lock(path.c_str(), 0, true).IsErrorSet());
  CKaFileLock waiter;
  CKaError waited;
  std::thread waiting([&] { waited = waiter.Lock(path.c_str(), 60000, true); });
  // Gives the waiter time to block on the old file. Should it start later, it finds no file and
  // makes one, so the checks below hold either way.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  holder.UnlockAndRemove();
  // The thread writes waited, so it may be read only after the join.
  waiting.join();
  EXPECT_FALSE(waited.IsErrorSet());
  EXPECT_TRUE(fs::exists(path)) << "the waiter made the file anew";
  CKaFileLock third;
  // Had the waiter kept the lock of the removed file, this attempt would succeed and two holders
  // would each believe they were alone.
  EXPECT_EQ(third.Lock(path.c_str(), 0, true).GetErrorCode(),
            static_cast<unsigned long>(EWOULDBLOCK))
      << "the waiter holds the lock of the file the path names";
  waiter.UnlockAndRemove();
  EXPECT_FALSE(fs::exists(path));

  // The link's target does not exist, so following the link would create it.
  fs::create_symlink(home_ / "elsewhere", path);
  EXPECT_EQ(third.Lock(path.c_str(), 0, true).GetErrorCode(), static_cast<unsigned long>(ELOOP));
  EXPECT_FALSE(fs::exists(home_ / "elsewhere")) << "no file is made through a link";
  // Removes the link itself, freeing the path for a directory, which cannot be locked either.
  fs::remove(path);
  fs::create_directory(path);
  EXPECT_TRUE(third.Lock(path.c_str(), 0, true).IsErrorSet());
}

}  // namespace
