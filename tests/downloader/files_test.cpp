// The temporary file, the file and path functions, the log output and the digests.
#include <gtest/gtest.h>

#include "context.h"
#include "digests.h"
#include "download_fixture.h"
#include "file_utils.h"
#include "target_file.h"

namespace {
using namespace DOWNLOADER;
using dltest::Host;
using dltest::ReadFile;

TEST(Paths, SplitJoinLowerAndRedact) {
  EXPECT_EQ(joinPath("D:\\a", "b.bin"), "D:\\a\\b.bin");
  EXPECT_EQ(joinPath("D:\\a\\", "b.bin"), "D:\\a\\b.bin");
  EXPECT_EQ(joinPath("", "b.bin"), "b.bin");
  EXPECT_EQ(parentDirectory("D:\\a\\b.bin"), "D:\\a");
  EXPECT_EQ(parentDirectory("b.bin"), "");
  EXPECT_EQ(parentDirectory("D:/a/b.bin"), "");
  EXPECT_EQ(fileNameOf("D:\\a\\b.bin"), "b.bin");
  EXPECT_EQ(fileNameOf("b.bin"), "b.bin");
  EXPECT_EQ(toLower("ABC-xyz\xC3\x84"), "abc-xyz\xC3\x84");
  EXPECT_EQ(redactUrl("https://user:pw@host:8/p?q=1"), "https://user:***@host:8/p?q=1");
  EXPECT_EQ(redactUrl("https://host/p@x"), "https://host/p@x");
  EXPECT_EQ(redactUrl("https://user@host/"), "https://user@host/");
}

TEST(LogOutput, LongLinesReachTheSinkWhole) {
  std::string got;
  const std::string text(5000, 'x');
  outputLog([&](const std::string& line) { got = line; }, "[downloader] %s|%d", text.c_str(), 7);
  EXPECT_EQ(got, "[downloader] " + text + "|7");
  outputLog(nullptr, "[downloader] nobody listens");
}

class FilesTest : public zvxtest::RootTest {};

TEST_F(FilesTest, CreateFileWithSizeKeepsBytesUpToTheSizeAndMakesFolders) {
  zvxtest::WriteHostFile(Host("C:\\f\\a.bin"), std::string(100, 'a'));
  EXPECT_TRUE(createFileWithSize(zvxtest::OnC("C:\\f\\a.bin"), 0));
  EXPECT_EQ(ReadFile("C:\\f\\a.bin"), "");
  zvxtest::WriteHostFile(Host("C:\\f\\b.bin"), std::string(100, 'b'));
  EXPECT_TRUE(createFileWithSize(zvxtest::OnC("C:\\f\\b.bin"), 200));
  EXPECT_EQ(ReadFile("C:\\f\\b.bin"), std::string(100, 'b') + std::string(100, '\0'));
  EXPECT_TRUE(createFileWithSize(zvxtest::OnC("C:\\new\\deep\\c.bin"), 5));
  EXPECT_EQ(fileSize(zvxtest::OnC("C:\\new\\deep\\c.bin")), 5);
  EXPECT_EQ(fileSize(zvxtest::OnC("C:\\new\\missing.bin")), -1);
  EXPECT_TRUE(isFileReadWritable(zvxtest::OnC("C:\\new\\deep\\c.bin")));
  EXPECT_FALSE(isFileReadWritable(zvxtest::OnC("C:\\new\\missing.bin")));
  EXPECT_FALSE(isFileReadWritable(""));
  EXPECT_TRUE(zvxtest::NamesWithBackslash(root_.path()).empty());
}

TEST_F(FilesTest, MoveReplacesAndRemoveDeletes) {
  zvxtest::WriteHostFile(Host("C:\\m\\from.bin"), "new");
  zvxtest::WriteHostFile(Host("C:\\m\\to.bin"), "old content");
  EXPECT_TRUE(moveFile(zvxtest::OnC("C:\\m\\from.bin"), zvxtest::OnC("C:\\m\\to.bin")));
  EXPECT_EQ(ReadFile("C:\\m\\to.bin"), "new");
  EXPECT_FALSE(dltest::Exists("C:\\m\\from.bin"));
  EXPECT_TRUE(removeFile(zvxtest::OnC("C:\\m\\to.bin")));
  EXPECT_FALSE(removeFile(zvxtest::OnC("C:\\m\\to.bin")));
  EXPECT_FALSE(removeFile(""));
  // Nothing to remove is no failure for the removal that may find nothing.
  EXPECT_TRUE(removeFileIfPresent(zvxtest::OnC("C:\\m\\to.bin")));
  EXPECT_TRUE(removeFileIfPresent(zvxtest::OnC("C:\\none\\to.bin")));
  zvxtest::WriteHostFile(Host("C:\\m\\again.bin"), "x");
  EXPECT_TRUE(removeFileIfPresent(zvxtest::OnC("C:\\m\\again.bin")));
  EXPECT_FALSE(dltest::Exists("C:\\m\\again.bin"));
  EXPECT_FALSE(removeFileIfPresent(zvxtest::OnC("C:\\m")));  // a folder is no file
  EXPECT_FALSE(removeFileIfPresent(""));
}

TEST_F(FilesTest, TheOpenTemporaryFileSyncsThroughItsOwnHandle) {
  const std::string path = zvxtest::OnC("C:\\t\\s.tmp");
  TargetFile file(path);
  EXPECT_EQ(file.duplicateDescriptor(), -1);  // not open
  ASSERT_TRUE(file.create(6));
  // Windows' run-time shares nothing of a stream that writes: a second open of the file is refused while
  // the run holds it (wine's run-time lets it through).
  FILE* second = openFile(path, "rb+");
  if (!zvxtest::UnderWine()) {
    EXPECT_EQ(second, nullptr);
  }
  closeFile(second);
  EXPECT_EQ(file.write(0, "abc", 3), 3);
  const int descriptor = file.duplicateDescriptor();
  ASSERT_GE(descriptor, 0);
  EXPECT_TRUE(syncAndCloseDescriptor(descriptor));
  EXPECT_FALSE(syncAndCloseDescriptor(-1));
  // The stream goes on where it was.
  EXPECT_EQ(file.write(3, "def", 3), 3);
  EXPECT_TRUE(file.close());
  EXPECT_EQ(ReadFile("C:\\t\\s.tmp"), "abcdef");
}

TEST_F(FilesTest, TargetFileWritesAtOffsetsAndKeepsItsPositionAcrossDigests) {
  TargetFile file(zvxtest::OnC("C:\\t\\x.tmp"));
  ASSERT_TRUE(file.create(10));
  EXPECT_FALSE(file.create(10));  // already open
  EXPECT_TRUE(file.isOpen());
  EXPECT_EQ(file.size(), 10);
  EXPECT_EQ(file.write(0, "abc", 3), 3);
  EXPECT_EQ(file.write(3, "def", 3), 3);  // at the position: no seek needed
  EXPECT_EQ(file.write(8, "YZ", 2), 2);
  EXPECT_EQ(file.write(0, "q", 0), 0);
  EXPECT_EQ(file.write(-1, "q", 1), 0);
  EXPECT_EQ(file.write(0, nullptr, 1), 0);
  DownloaderContext context;
  context.finished_event_.unset();
  context.hash_type_ = HASH_CRC32;
  std::string digest;
  EXPECT_EQ(file.hash(&context, digest), SUCCESSED);
  // The next write continues at the kept position although the digest read the file.
  EXPECT_EQ(file.write(10, "!", 1), 1);
  file.close();
  EXPECT_EQ(ReadFile("C:\\t\\x.tmp"), std::string("abcdef\0\0YZ!", 11));
  EXPECT_EQ(digest, zvxtest::DigestHex("crc32", std::string("abcdef\0\0YZ", 10)));
  EXPECT_EQ(file.size(), 11);  // closed: measured by path
  context.hash_type_ = static_cast<HashType>(9);
  EXPECT_EQ(file.hash(&context, digest), CALCULATE_HASH_FAILED);

  ASSERT_TRUE(file.open());
  EXPECT_FALSE(file.open());
  zvxtest::WriteHostFile(Host("C:\\t\\final.bin"), "previous");
  EXPECT_TRUE(file.rename(&context, zvxtest::OnC("C:\\t\\final.bin")));
  EXPECT_FALSE(file.isOpen());
  EXPECT_EQ(ReadFile("C:\\t\\final.bin"), std::string("abcdef\0\0YZ!", 11));
}

TEST_F(FilesTest, DigestsMatchTheStandardsTestVectors) {
  zvxtest::WriteHostFile(Host("C:\\d\\abc.txt"), "abc");
  zvxtest::WriteHostFile(Host("C:\\d\\empty.txt"), "");
  struct Case {
    Result (*byPath)(const std::string&, DownloaderContext*, std::string&);
    const char* abc;
    const char* empty;
  } cases[] = {
      {md5File, "900150983cd24fb0d6963f7d28e17f72", "d41d8cd98f00b204e9800998ecf8427e"},
      {crc32File, "352441c2", "00000000"},
      {sha1File, "a9993e364706816aba3e25717850c26c9cd0d89d", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {sha256File, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
       "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(c.byPath(zvxtest::OnC("C:\\d\\abc.txt"), nullptr, out), SUCCESSED);
    EXPECT_EQ(out, c.abc);
    EXPECT_EQ(c.byPath(zvxtest::OnC("C:\\d\\empty.txt"), nullptr, out), SUCCESSED);
    EXPECT_EQ(out, c.empty);
    std::string untouched = "keep";
    EXPECT_EQ(c.byPath(zvxtest::OnC("C:\\d\\missing.txt"), nullptr, untouched), CALCULATE_HASH_FAILED);
    EXPECT_EQ(untouched, "keep");
  }
  FILE* stream = openFile(zvxtest::OnC("C:\\d\\abc.txt"), "rb");
  ASSERT_NE(stream, nullptr);
  std::fgetc(stream);  // the stream form reads from the start
  std::string out;
  EXPECT_EQ(sha1File(stream, nullptr, out), SUCCESSED);
  EXPECT_EQ(out, "a9993e364706816aba3e25717850c26c9cd0d89d");
  closeFile(stream);
  EXPECT_EQ(sha1File(static_cast<FILE*>(nullptr), nullptr, out), CALCULATE_HASH_FAILED);
  // A read that fails is no end of the file. Wine's C runtime reads a write-only stream as an empty one,
  // without an error: there is no failing read to make there.
  if (zvxtest::UnderWine()) return;
  FILE* writeOnly = openFile(zvxtest::OnC("C:\\d\\abc.txt"), "ab");
  ASSERT_NE(writeOnly, nullptr);
  out = "keep";
  EXPECT_EQ(md5File(writeOnly, nullptr, out), CALCULATE_HASH_FAILED);
  EXPECT_EQ(out, "keep");
  closeFile(writeOnly);
}

TEST_F(FilesTest, DigestStopsWhenTheRunEnds) {
  zvxtest::WriteHostFile(Host("C:\\d\\big.bin"), *zvxtest::MakeContent(10 << 20));
  DownloaderContext context;  // finished_event_ is set before any run
  std::string out = "keep";
  EXPECT_EQ(sha256File(zvxtest::OnC("C:\\d\\big.bin"), &context, out), CANCELED);
  EXPECT_EQ(out, "keep");
  Event stop(true);
  context.finished_event_.unset();
  context.stop_event_ = &stop;
  EXPECT_EQ(md5File(zvxtest::OnC("C:\\d\\big.bin"), &context, out), CANCELED);
  context.stop_event_ = nullptr;
  EXPECT_EQ(md5File(zvxtest::OnC("C:\\d\\big.bin"), &context, out), SUCCESSED);
  EXPECT_EQ(out, zvxtest::DigestHex("md5", *zvxtest::MakeContent(10 << 20)));
}
}  // namespace
