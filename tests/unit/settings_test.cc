// MINDLOT.INI: start values, accepted forms and the refusals' messages.
#include "session/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "kit/hosttree.h"
#include "platform/platform.h"

namespace {

bool parse(const std::string& text, std::string* msg) {
  char err[200] = "";
  bool ok = parsesettings("MINDLOT.INI", text.data(), text.size(), err, sizeof err);
  *msg = err;
  return ok;
}

TEST(Settings, StartValuesAreTodaysBehaviour) {
  settingsreset();
  EXPECT_EQ(settings.sysop_level, 90);
  EXPECT_EQ(settings.credits, CREDITS_AUTO);
  EXPECT_EQ(settings.games_per_day, 0);
  EXPECT_EQ(settings.bonus_per_day, 0);
  EXPECT_EQ(settings.score_list, 0);
  EXPECT_EQ(settings.score_reset, SCORE_RESET_NEVER);
  EXPECT_EQ(settings.recent, 0);
}

TEST(Settings, ReadsNamesInAnyCaseWithCommentsAndBlankLines) {
  settingsreset();
  std::string msg;
  ASSERT_TRUE(
      parse("# Mindlot settings\r\n"
            "\r\n"
            "  Sysop_Level = 250   # our scale\r\n"
            "CREDITS=No\n"
            "games_per_day\t=\t3\n"
            "score_list = 99\n"
            "score_reset = MONTHLY\n"
            "recent = 32767",
            &msg))
      << msg;
  EXPECT_EQ(settings.sysop_level, 250);
  EXPECT_EQ(settings.credits, CREDITS_NO);
  EXPECT_EQ(settings.games_per_day, 3);
  EXPECT_EQ(settings.bonus_per_day, 0);
  EXPECT_EQ(settings.score_list, 99);
  EXPECT_EQ(settings.score_reset, SCORE_RESET_MONTHLY);
  EXPECT_EQ(settings.recent, 32767);
}

TEST(Settings, LineEndsOfEverySystemAndAByteOrderMark) {
  for (const char* text :
       {"\xEF\xBB\xBFscore_list = 5\r\ngames_per_day = 2\r\n",
        "score_list = 5\rgames_per_day = 2\r", "score_list = 5\ngames_per_day = 2"}) {
    settingsreset();
    std::string msg;
    EXPECT_TRUE(parse(text, &msg)) << msg;
    EXPECT_EQ(settings.score_list, 5);
    EXPECT_EQ(settings.games_per_day, 2);
  }
  std::string msg;
  EXPECT_FALSE(parse("score_list = 5\r\rcolour = red\r", &msg));
  EXPECT_EQ(msg, "MINDLOT.INI line 3: unknown setting \"colour\"");
}

TEST(Settings, RefusesWithFileAndLine) {
  const struct {
    const char* text;
    const char* message;
  } kCases[] = {
      {"score_list = 5\ncolour = red\n", "MINDLOT.INI line 2: unknown setting \"colour\""},
      {"games_per_day 3\n", "MINDLOT.INI line 1: expected a line of the form name = value"},
      {"score_list = 100\n",
       "MINDLOT.INI line 1: score_list must be a whole number from 0 to 99, not \"100\""},
      {"\n\ngames_per_day = -1\n",
       "MINDLOT.INI line 3: games_per_day must be a whole number from 0 to 9999, not \"-1\""},
      {"sysop_level = 0\n",
       "MINDLOT.INI line 1: sysop_level must be a whole number from 1 to 65535, not \"0\""},
      {"sysop_level = 99999999999\n",
       "MINDLOT.INI line 1: sysop_level must be a whole number from 1 to 65535, not "
       "\"99999999999\""},
      {"bonus_per_day =\n",
       "MINDLOT.INI line 1: bonus_per_day must be a whole number from 0 to 9999, not \"\""},
      {"credits = maybe\n", "MINDLOT.INI line 1: credits must be auto, yes or no, not \"maybe\""},
      {"score_reset = weekly\n",
       "MINDLOT.INI line 1: score_reset must be never or monthly, not \"weekly\""},
      {"score_list = 5\nSCORE_LIST = 6\n",
       "MINDLOT.INI line 2: score_list is set again (first on line 1)"},
  };
  for (const auto& c : kCases) {
    settingsreset();
    std::string msg;
    EXPECT_FALSE(parse(c.text, &msg)) << c.text;
    EXPECT_EQ(msg, c.message) << c.text;
    // A refused file changes nothing, not even the lines before the fault.
    EXPECT_EQ(settings.score_list, 0) << c.text;
  }
}

TEST(Settings, MissingFileIsTodaysBehaviourAndAFileIsRead) {
  HostTree tree{1};
  settingsreset();
  char err[200] = "";
  std::string path = tree.root + "/door/MINDLOT.INI";
  EXPECT_TRUE(loadsettings(path.c_str(), err, sizeof err)) << err;
  EXPECT_EQ(settings.games_per_day, 0);
  tree.write("door/MINDLOT.INI", "games_per_day = 2\n");
  EXPECT_TRUE(loadsettings(path.c_str(), err, sizeof err)) << err;
  EXPECT_EQ(settings.games_per_day, 2);
  // Anything but a regular file is refused, saying what it is.
  tree.remove("door/MINDLOT.INI");
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  EXPECT_FALSE(loadsettings(path.c_str(), err, sizeof err));
  EXPECT_EQ(std::string(err), path + ": not a regular file but a FIFO, a device or a socket");
}

// The commented file setup writes: every key of the table once, at its
// start value and under its comment, and read back by the door as it is.
TEST(Settings, DefaultFileHoldsEveryKeyAtItsStartValue) {
  size_t n = defaultsettingstext(nullptr, 0);
  std::string text(n, '\0');
  ASSERT_EQ(defaultsettingstext(text.data(), n + 1), n);
  for (size_t i = 0; i < SETTING_KEY_COUNT; i++) {
    const SettingKey& k = SETTING_KEYS[i];
    std::string line = std::string("\n") + k.name + " = ";
    size_t at = text.find(line);
    ASSERT_NE(at, std::string::npos) << k.name;
    EXPECT_EQ(text.find(line, at + 1), std::string::npos) << k.name;
    EXPECT_EQ(text.compare(at - 1, 2, ".\n"), 0) << k.name << ": no comment above it";
    ASSERT_NE(k.comment, nullptr) << k.name;
    std::string first(k.comment, strcspn(k.comment, "\n"));
    EXPECT_NE(text.find("# " + first + "\n"), std::string::npos) << k.name;
  }
  EXPECT_NE(text.find("\nsysop_level = 90\n"), std::string::npos);
  EXPECT_NE(text.find("\ncredits = auto\n"), std::string::npos);
  settingsreset();
  Settings start = settings;
  settings.score_list = 7;
  std::string msg;
  ASSERT_TRUE(parse(text, &msg)) << msg;
  EXPECT_EQ(memcmp(&settings, &start, sizeof start), 0);
  // A buffer too short gets the text's start, ended, and the whole length.
  char small[20];
  EXPECT_EQ(defaultsettingstext(small, sizeof small), n);
  EXPECT_EQ(std::string(small), text.substr(0, sizeof small - 1));
}

}  // namespace
