// host::OutputFile on its own: what an abandoned or interrupted write leaves,
// what a check creates, names at the length limit, and seekable files.
#include "lib/files/output_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "lib/files/signals.h"
#include "tests/support/scratch.h"

namespace {

namespace fs = std::filesystem;

class OutputFileTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  std::string Read(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::set<std::string> Names() const { return scratch_.Names(); }
  test::Scratch scratch_;
  const fs::path& dir_ = scratch_.Path();
};

// Until it is committed, the path keeps what it had; abandoned (or dropped
// unfinished), nothing of the new file is left.
TEST_F(OutputFileTest, AbandonedWritesLeaveThePathAsItWas) {
  std::ofstream(Path("t.txt")) << "old\n";
  {
    host::OutputFile file;
    std::string error;
    ASSERT_TRUE(file.Open(Path("t.txt"), error)) << error;
    EXPECT_FALSE(file.Direct());
    std::fputs("new\n", file.Stream());
    std::fflush(file.Stream());
    EXPECT_EQ(Read("t.txt"), "old\n");
    EXPECT_EQ(Names().size(), 2u) << "the temporary beside it";
    file.Abandon();
  }
  EXPECT_EQ(Names(), std::set<std::string>{"t.txt"});
  EXPECT_EQ(Read("t.txt"), "old\n");
  {
    host::OutputFile file;
    std::string error;
    ASSERT_TRUE(file.Open(Path("new.txt"), error)) << error;
    std::fputs("half", file.Stream());
  }  // never committed
  EXPECT_EQ(Names(), std::set<std::string>{"t.txt"});
}

// What a signal handler does: the temporaries go, and the write cannot then
// be committed.
TEST_F(OutputFileTest, RemovedTemporariesAreNotCommitted) {
  host::OutputFile a, b;
  std::string error;
  ASSERT_TRUE(a.Open(Path("a.txt"), error)) << error;
  ASSERT_TRUE(b.Open(Path("b.txt"), error)) << error;
  std::fputs("a\n", a.Stream());
  host::RemoveTemporaryFiles();
  EXPECT_TRUE(Names().empty());
  EXPECT_FALSE(a.Commit(error));
  EXPECT_NE(error.find(Path("a.txt")), std::string::npos) << error;
  EXPECT_TRUE(Names().empty());
}

// A folder renamed while a file is written in it still gets the file, under
// the folder's new name, and loses the temporary whichever way the write ends:
// committed, abandoned, or removed as by a signal's handler.
TEST_F(OutputFileTest, AFolderRenamedMeanwhileKeepsNothingHalfWritten) {
  enum class End { Commit, Abandon, Signal };
  for (const End end : {End::Commit, End::Abandon, End::Signal}) {
    fs::create_directory(dir_ / "dd");
    host::OutputFile file;
    std::string error;
    ASSERT_TRUE(file.Open(Path("dd/t.txt"), error)) << error;
    std::fputs("whole\n", file.Stream());
    fs::rename(dir_ / "dd", dir_ / "dd.old");
    std::set<std::string> left;
    switch (end) {
      case End::Commit:
        EXPECT_TRUE(file.Commit(error)) << error;
        left = {"t.txt"};
        EXPECT_EQ(Read("dd.old/t.txt"), "whole\n");
        break;
      case End::Abandon:
        file.Abandon();
        break;
      case End::Signal:
        host::RemoveTemporaryFiles();
        break;
    }
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_ / "dd.old"))
      names.insert(entry.path().filename().string());
    EXPECT_EQ(names, left) << "end " << static_cast<int>(end);
    file.Abandon();
    fs::remove_all(dir_ / "dd.old");
  }
}

TEST_F(OutputFileTest, CheckCreatesNothing) {
  fs::create_directory(dir_ / "folder");
  std::string error;
  EXPECT_TRUE(host::OutputFile::Check(Path("new.png"), error)) << error;
  EXPECT_FALSE(host::OutputFile::Check(Path("folder"), error));
  EXPECT_NE(error.find("Is a directory"), std::string::npos) << error;
  EXPECT_FALSE(host::OutputFile::Check(Path("none/x.png"), error));
  EXPECT_NE(error.find("no folder"), std::string::npos) << error;
  fs::create_symlink("loop", dir_ / "loop");
  EXPECT_FALSE(host::OutputFile::Check(Path("loop"), error));
  EXPECT_NE(error.find("Too many levels of symbolic links"), std::string::npos) << error;
  EXPECT_EQ(Names(), (std::set<std::string>{"folder", "loop"}));
}

// A name as long as a folder allows still gets a temporary beside it.
TEST_F(OutputFileTest, LongestNameIsWritten) {
  const std::string name(255, 'n');
  host::OutputFile file;
  std::string error;
  ASSERT_TRUE(file.Open(Path(name), error)) << error;
  std::fputs("whole\n", file.Stream());
  ASSERT_TRUE(file.Commit(error)) << error;
  EXPECT_EQ(Read(name), "whole\n");
  EXPECT_EQ(Names(), std::set<std::string>{name});
}

// A seekable file is read back and rewritten before it is committed (as a
// video container patches its header), through a link too; whatever is not a
// regular file is refused by the check and by the opening alike.
TEST_F(OutputFileTest, SeekableFilesAreRegularOnly) {
  constexpr auto Seekable = host::OutputFile::Access::Seekable;
  std::ofstream(Path("v.mp4")) << "old";
  fs::create_symlink("v.mp4", dir_ / "link.mp4");
  {
    host::OutputFile file;
    std::string error;
    ASSERT_TRUE(file.Open(Path("link.mp4"), error, Seekable)) << error;
    std::FILE* f = file.Stream();
    std::fputs("header body", f);
    char head[7] = {};
    ASSERT_EQ(std::fseek(f, 0, SEEK_SET), 0);
    ASSERT_EQ(std::fread(head, 1, 6, f), 6u);
    EXPECT_STREQ(head, "header");
    ASSERT_EQ(std::fseek(f, 0, SEEK_SET), 0);
    std::fputs("HEADER", f);
    ASSERT_TRUE(file.Commit(error)) << error;
  }
  EXPECT_EQ(Read("v.mp4"), "HEADER body");
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.mp4"));

  ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0600), 0);
  fs::create_symlink("/dev/null", dir_ / "null.mp4");
  const std::pair<std::string, const char*> refused[] = {
      {Path("pipe"), "a FIFO"},
      {Path("null.mp4"), "a character device"},
      {"/dev/stderr", "standard output or error"},
  };
  for (const auto& [path, what] : refused) {
    std::string error;
    EXPECT_FALSE(host::OutputFile::Check(path, error, Seekable)) << path;
    EXPECT_NE(error.find(std::string(what) + ", not a regular file"), std::string::npos) << error;
    host::OutputFile file;
    EXPECT_FALSE(file.Open(path, error, Seekable)) << path;
    EXPECT_TRUE(host::OutputFile::Check(path, error)) << "written directly otherwise: " << error;
  }
  EXPECT_EQ(Names(), (std::set<std::string>{"link.mp4", "null.mp4", "pipe", "v.mp4"}));
}

// --- Two files committed as a pair --------------------------------------------

// Opens `name` and writes `text` into it.
void Write(host::OutputFile& file, const std::string& path, const char* text) {
  std::string error;
  ASSERT_TRUE(file.Open(path, error)) << error;
  std::fputs(text, file.Stream());
}

// Both are in place, and no temporary (nor the first file's old contents) is
// left beside them.
TEST_F(OutputFileTest, APairIsCommittedWhole) {
  std::ofstream(Path("a")) << "old a";
  host::OutputFile a, b;
  Write(a, Path("a"), "new a");
  Write(b, Path("b"), "new b");
  std::string error;
  ASSERT_TRUE(host::OutputFile::CommitPair(a, b, error)) << error;
  EXPECT_EQ(Read("a"), "new a");
  EXPECT_EQ(Read("b"), "new b");
  EXPECT_EQ(Names(), (std::set<std::string>{"a", "b"}));
}

// The second cannot be renamed into place (a folder stands at its name by
// then): the first gets back what it held, or loses the name it did not have.
TEST_F(OutputFileTest, APairWhoseSecondFailsLeavesTheFirstAsItWas) {
  for (const bool firstExisted : {true, false}) {
    SCOPED_TRACE(firstExisted ? "the first replaced" : "the first new");
    fs::remove_all(Path("a"));
    fs::remove_all(Path("b"));
    if (firstExisted) std::ofstream(Path("a")) << "old a";
    host::OutputFile a, b;
    Write(a, Path("a"), "new a");
    Write(b, Path("b"), "new b");
    fs::create_directory(Path("b"));
    fs::create_directory(Path("b/x"));  // not empty: no file is renamed over it
    std::string error;
    EXPECT_FALSE(host::OutputFile::CommitPair(a, b, error));
    EXPECT_NE(error.find(Path("b")), std::string::npos) << error;
    if (firstExisted)
      EXPECT_EQ(Read("a"), "old a");
    else
      EXPECT_FALSE(fs::exists(Path("a")));
    EXPECT_EQ(Names(),
              firstExisted ? (std::set<std::string>{"a", "b"}) : std::set<std::string>{"b"});
  }
}

// A signal that ends the process between the two renames (here, at the test's
// seam) leaves the old pair: the first file is put back, the second's
// temporary removed.
TEST_F(OutputFileTest, ASignalBetweenThePairsRenamesLeavesTheOldPair) {
  std::ofstream(Path("a")) << "old a";
  std::ofstream(Path("b")) << "old b";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    host::signals::Install();
    host::BetweenPairRenames = [] { raise(SIGTERM); };
    host::OutputFile a, b;
    std::string error;
    if (!a.Open(Path("a"), error) || !b.Open(Path("b"), error)) _exit(10);
    std::fputs("new a", a.Stream());
    std::fputs("new b", b.Stream());
    host::OutputFile::CommitPair(a, b, error);
    _exit(11);  // not reached: SIGTERM ends it
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit code " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_EQ(Read("a"), "old a");
  EXPECT_EQ(Read("b"), "old b");
  EXPECT_EQ(Names(), (std::set<std::string>{"a", "b"}));
}

}  // namespace
