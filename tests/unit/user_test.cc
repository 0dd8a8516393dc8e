// User name lookups in USER\NAME.DAT: by number and by name, with both
// record lengths, deleted and cut-short records, and a missing file.
#include <string>
#include <vector>

#include "host/host.h"
#include "kit/fake.h"
#include "kit/hosttree.h"

namespace {

class UserTest : public DoorTest {
 protected:
  HostTree tree{2};
  void SetUp() override {
    DoorTest::SetUp();
    snprintf(session.data_dir, sizeof session.data_dir, "%s/", tree.path("data").c_str());
    session.name_reclen = 25;
  }
  // NAME.DAT with name fields of reclen bytes, padded with 03h.
  void names(const std::vector<std::string>& list, size_t reclen, const std::string& tail = "") {
    std::string s;
    for (const auto& n : list) {
      std::string field = n;
      field.resize(reclen, '\x03');
      s += field + "\r\n";
    }
    tree.write("data/USER/NAME.DAT", s + tail);
    session.name_reclen = static_cast<uint8_t>(reclen);
  }
};

std::vector<std::string> numbered(int count) {
  std::vector<std::string> v;
  for (int i = 1; i <= count; i++) v.push_back("User " + std::to_string(i));
  return v;
}

TEST_F(UserTest, ZeroIsRefusedWithoutOpeningTheFile) {
  tree.remove("data/USER/NAME.DAT");
  EXPECT_STREQ(username(0), "UNKNOWN USER");
  EXPECT_EQ(fake.screen, "\ausername: called with zero usernumber\r\n");
}

TEST_F(UserTest, RecordsAreFoundByOffset) {
  names(numbered(10), 25);  // 270 bytes
  EXPECT_STREQ(username(1), "User 1");
  EXPECT_STREQ(username(10), "User 10");       // offset 243
  EXPECT_STREQ(username(11), "UNKNOWN USER");  // offset 270: the end of the file
  EXPECT_STREQ(username(12), "UNKNOWN USER");  // offset 297: beyond it
  EXPECT_STREQ(username(65535), "UNKNOWN USER");
  EXPECT_EQ(fake.screen, "");

  names(numbered(4), 30);
  EXPECT_STREQ(username(3), "User 3");  // offset 64
  EXPECT_STREQ(username(4), "User 4");
}

TEST_F(UserTest, NameFieldRules) {
  struct {
    const char* what;
    std::string field;  // the record's name field as it lies in the file
    const char* name;
  } kCases[] = {
      {"all 03h is a deleted user", std::string(25, '\x03'), "DELETED USER"},
      {"a leading NUL is a deleted user", std::string("\0Old Name", 9) + std::string(16, '\x03'),
       "DELETED USER"},
      {"a full field gives 25 characters", "ABCDEFGHIJKLMNOPQRSTUVWXY",
       "ABCDEFGHIJKLMNOPQRSTUVWXY"},
      {"blanks before the 03h stay", "Spaced  " + std::string(17, '\x03'), "Spaced  "},
  };
  for (const auto& c : kCases) {
    tree.write("data/USER/NAME.DAT", c.field + "\r\n");
    EXPECT_STREQ(username(1), c.name) << c.what;
  }
  // Only the first 25 bytes of a 30-byte field are the name.
  names({"ABCDEFGHIJKLMNOPQRSTUVWXYZabcd"}, 30);
  EXPECT_STREQ(username(1), "ABCDEFGHIJKLMNOPQRSTUVWXY");
}

TEST_F(UserTest, ACutShortLastRecordGivesWhatIsThere) {
  names({"First"}, 25, "Partial");  // the second record ends after 7 bytes
  EXPECT_STREQ(username(2), "Partial");
  names({"First"}, 25, "\x03\x03");
  EXPECT_STREQ(username(2), "DELETED USER");
}

TEST_F(UserTest, TheResultIsSharedByAllCalls) {
  names({"Alice", "Bob"}, 25);
  const char* first = username(1);
  const char* second = username(2);
  EXPECT_EQ(first, second);
  EXPECT_STREQ(first, "Bob");
}

TEST_F(UserTest, MissingFile) {
  tree.remove("data/USER/NAME.DAT");
  std::string path = std::string(session.data_dir) + "USER/NAME.DAT";
  EXPECT_STREQ(username(1), "UNKNOWN USER");
  EXPECT_EQ(takescreen(), "\ausername: couldn't open " + path + "\r\n");
  EXPECT_EQ(usernumber("Test Caller"), 0);
  EXPECT_EQ(takescreen(), "\ausernumber: couldn't open " + path + "\r\n");
}

TEST_F(UserTest, NumberByName) {
  names({"Alice", "", "Bob Smith", "bob smith", "Carol\tthe second"}, 25);
  EXPECT_EQ(usernumber("ALICE"), 1);
  EXPECT_EQ(usernumber("Bob Smith"), 3);  // the first of two equal names
  EXPECT_EQ(usernumber("bOB sMITH"), 3);
  EXPECT_EQ(usernumber("Carol"), 5);  // cut at the TAB
  EXPECT_EQ(usernumber("Dave"), 0);
  EXPECT_EQ(usernumber("Alic"), 0);

  // A 30-byte layout is stepped through in its own records.
  names(numbered(300), 30);
  EXPECT_EQ(usernumber("user 300"), 300);
  EXPECT_STREQ(username(usernumber("User 123")), "User 123");
  EXPECT_EQ(fake.screen, "");
}

TEST_F(UserTest, NumberIgnoresACutShortLastRecord) {
  names({"Alice"}, 25, "Bob");
  EXPECT_EQ(usernumber("Bob"), 0);
  EXPECT_EQ(usernumber("Alice"), 1);
}

}  // namespace
