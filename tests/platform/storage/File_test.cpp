// BFile: open modes and their refusals, reading and writing whole buffers,
// sizes and positions.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "Files.h"
#include "Fixtures.h"
#include "File.h"

namespace fs = std::filesystem;

namespace {

// Each test starts with an empty folder from the base fixture and makes its own files.
class FileTest : public fqtest::TempFolderTest {
 protected:
  FileTest() : TempFolderTest("fq-file") {}
  void SetUp() override { TempFolderTest::SetUp(); }
};

}  // namespace

TEST_F(FileTest, ModesCreateEraseAndRefuse) {
  std::string path = fDir + "/f";
  // Without B_CREATE_FILE a missing file is an error, and read-write mode does not create it.
  EXPECT_EQ(BFile(path.c_str(), B_READ_WRITE).InitCheck(), B_ENTRY_NOT_FOUND);
  {
    // The block ends this object's life before the path is opened again in other modes.
    BFile file(path.c_str(), B_WRITE_ONLY | B_CREATE_FILE);
    ASSERT_EQ(file.InitCheck(), B_OK);
    EXPECT_TRUE(file.IsWritable());
    EXPECT_FALSE(file.IsReadable());
    EXPECT_EQ(file.Write("hello world", 11), 11);
  }
  EXPECT_EQ(BFile(path.c_str(), B_READ_WRITE | B_FAIL_IF_EXISTS).InitCheck(), B_FILE_EXISTS);
  {
    BFile file(path.c_str(), B_READ_WRITE);
    ASSERT_EQ(file.InitCheck(), B_OK);
    off_t size = 0;
    ASSERT_EQ(file.GetSize(&size), B_OK);
    EXPECT_EQ(size, 11);
    char buffer[32] = {};
    // Asks for 32 bytes and gets the 11 there are. The zeroed buffer supplies the terminator that
    // the string comparison needs.
    EXPECT_EQ(file.Read(buffer, sizeof buffer), 11);  // stops at the end
    EXPECT_STREQ(buffer, "hello world");
    // Writing five bytes at offset 6 replaces "world" and leaves the position at 6 + 5 = 11.
    EXPECT_EQ(file.Seek(6, SEEK_FROM_START), 6);
    EXPECT_EQ(file.Write("there", 5), 5);
    EXPECT_EQ(file.ReadAt(0, buffer, 11), 11);
    EXPECT_EQ(std::string(buffer, 11), "hello there");
    EXPECT_EQ(file.SetSize(5), B_OK);
    // Neither ReadAt nor SetSize moves the position, so it stays at 11, now beyond the end of a
    // five-byte file.
    EXPECT_EQ(file.Position(), 11);
  }
  {
    BFile file(path.c_str(), B_READ_WRITE | B_ERASE_FILE);
    // Starts at -1 so that a GetSize that sets nothing cannot pass for an empty file.
    off_t size = -1;
    file.GetSize(&size);
    EXPECT_EQ(size, 0);
  }
  EXPECT_EQ(BFile(fDir.c_str(), B_READ_ONLY).InitCheck(), B_IS_A_DIRECTORY);
  EXPECT_EQ(BFile("", B_READ_ONLY).InitCheck(), B_BAD_VALUE);
  BFile unset;
  char c;
  EXPECT_LT(unset.Read(&c, 1), 0);
  // Root is not bound by permission bits, so the refusal can only be seen as another user.
  if (geteuid() != 0) {
    chmod(path.c_str(), 0400);
    EXPECT_EQ(BFile(path.c_str(), B_READ_WRITE).InitCheck(), B_PERMISSION_DENIED);
    EXPECT_EQ(BFile(path.c_str(), B_READ_ONLY).InitCheck(), B_OK);
  }
}
