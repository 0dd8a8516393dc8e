// The sysop's settings: MINDLOT.INI in the door's directory, every key
// optional. A door without the file behaves as it always has, so each field's
// start value below is the behaviour of a door that has no settings.
//
// The file is lines of `name = value`; `#` starts a comment that runs to the
// end of the line; blank lines are ignored; names ignore letter case. An
// unknown name, a value out of its range or a name given twice is refused
// with one message naming the file and the line, never guessed at.
#pragma once

#include <cstddef>
#include <cstdint>

#include "session/failure.h"

// The questions of one game, before the bonus question. The game's draws,
// the caller's texts (the instructions, the bonus) and the bonus's place
// among the draws follow it.
constexpr uint16_t QUESTIONS_PER_GAME = 10;
// The bonus question's place among a game's draws: after the questions.
constexpr uint16_t BONUS_DRAW = QUESTIONS_PER_GAME;

// Whether the door pays won credits back to the host.
enum : uint8_t {
  CREDITS_AUTO = 0,  // through MODUSER.DAT where the host is the XTRN.DAT kind
  CREDITS_YES = 1,
  CREDITS_NO = 2,
};

// When the score list starts again.
enum : uint8_t {
  SCORE_RESET_NEVER = 0,
  SCORE_RESET_MONTHLY = 1,
};

// How long a season of the league lasts (on the hub).
enum : uint8_t {
  LEAGUE_SEASON_NONE = 0,  // one table for all time
  LEAGUE_SEASON_MONTHLY = 1,
  LEAGUE_SEASON_QUARTERLY = 2,
  LEAGUE_SEASON_YEARLY = 3,
};

// What form a bulletin is written in.
enum : uint8_t {
  BULLETIN_ANSI = 0,  // the door's colours as ANSI codes
  BULLETIN_PLAIN = 1,
  BULLETIN_HTML = 2,  // a page for the web
};

constexpr size_t SETTINGS_PATH_MAX = 128;  // bytes of a file name setting, with its terminator
constexpr uint8_t BULLETINS_MAX = 8;

// One bulletin line: a file the door keeps current with the score list.
struct BulletinSetting {
  char path[SETTINGS_PATH_MAX];  // relative to the door's directory
  uint8_t form;                  // BULLETIN_ANSI, _PLAIN or _HTML
};

struct Settings {
  uint16_t sysop_level;         // sysop_level: a caller at or above it is a sysop
  uint8_t credits;              // credits: auto | yes | no
  uint16_t games_per_day;       // games_per_day: 0 is no limit
  uint16_t bonus_per_day;       // bonus_per_day: 0 is no limit
  uint8_t score_list;           // score_list: entries kept, 0 is no list
  uint8_t score_reset;          // score_reset: never | monthly
  uint16_t recent;              // recent: a caller's last questions kept out, 0 is off
  uint16_t idle_warn;           // idle_warn: idle seconds before the warning bells
  uint16_t idle_end;            // idle_end: idle seconds before the door ends
  uint16_t time_limit;          // time_limit: minutes at most in the door, 0 is the drop file's
  uint8_t screen_lines;         // screen_lines: where the host gives none; 0 asks the terminal
  char log[SETTINGS_PATH_MAX];  // log: the log file, empty for none
  uint16_t log_size;            // log_size: K bytes at which the log rolls over
  uint8_t bulletin_count;       // bulletin: the lines given, in order
  BulletinSetting bulletins[BULLETINS_MAX];
  char bbs_name[41];   // bbs_name: this BBS's name on the score page
  char bbs_link[256];  // bbs_link: where the score page's link to the board leads
  // The league across BBSes (game/league.cc); off while league is empty.
  char league[31];                 // league: its name, the same on every system
  char league_address[64];         // league_address: this system's FTN address
  char league_bbs[41];             // league_bbs: this system's BBS name in the tables
  char league_hub[64];             // league_hub: the hub's FTN address
  char league_outbound[256];       // league_outbound: the mailer's outbound of this zone
  char league_inbound[256];        // league_inbound: the mailer's secure inbound
  char league_spool[256];          // league_spool: where files wait for the mailer
  char league_mailer_config[256];  // league_mailer_config: binkd.conf, checked for links
  char league_hub_key[65];         // league_hub_key: on a member, the hub's public key
  uint8_t league_top;              // league_top: games and places shown, 1 to 99
  uint8_t league_daily;            // league_daily: no | yes, the daily challenge
  uint8_t league_after_game;       // league_after_game: no | yes, export after each game
  uint8_t league_season;           // league_season: none | monthly | quarterly | yearly
  // Last, as the one large field: a reset or a copy of the settings leaves
  // its unused bytes alone (settingsclear), which a door's start would
  // otherwise fault in page by page.
  char league_members[8192];  // league_members: on the hub, every member's address and key
};

extern Settings settings;

// The file's name in the door's directory.
constexpr const char* SETTINGS_FILE = "MINDLOT.INI";

// Puts every setting back to its start value.
void settingsreset();
// The start value of the setting of that name, from its row; a name no row
// has is a bug of ours (MINDLOT_ASSERT).
uint32_t settingstart(const char* name);
// Reads the settings file at path over the start values. A missing file is
// no error. On a fault, err gets one line naming the file and the line, the
// settings keep their start values and the result is false.
bool loadsettings(const char* path, Failure* err);
// Reads settings from text in memory; name is the file name used in
// messages. Used by loadsettings and by tests and fuzzing.
bool parsesettings(const char* name, const char* text, size_t n, Failure* err);

// One key of the file. The table of them (settings.cc) is the one home of
// every key: the reader, the start values, the messages and the commented
// file that `mindlot setup` writes all come from it, so a new setting is one
// row there and one field in Settings.
struct SettingKey {
  const char* name;
  size_t offset;  // of the field in Settings
  size_t width;   // of the field: 1 or 2 bytes, or the size of a league text's
  uint32_t start;
  uint32_t lo, hi;           // for numbers
  const char* const* words;  // for a choice of words, words[i] giving value i; nullptr for a number
  const char* comment;       // what the key does, for the commented file; lines end in \n
  // A text key (SETTING_FILE, SETTING_BULLETIN) instead of a number or a
  // word, and the value setup writes for it; a text key starts empty.
  uint8_t text = 0;
  const char* setup = nullptr;
};

// The text keys.
enum : uint8_t {
  SETTING_FILE = 1,      // a file name, up to the end of the line
  SETTING_BULLETIN = 2,  // a file name and its form; may be given again for another file
  // Text of the field's width (empty is unset, as when the key is left
  // out), which setup writes unset.
  SETTING_NAME = 3,       // printable text
  SETTING_ADDRESS = 4,    // one FTN address (session/ftnaddr.h)
  SETTING_ADDRESSES = 5,  // FTN addresses separated by commas or blanks
  SETTING_PATH = 6,       // an absolute path
  SETTING_LINK = 7,       // a telnet, ssh, http or https address, for a web page's link
  SETTING_MEMBERS = 8,    // FTN addresses, each with a key after a blank, separated by commas
  SETTING_KEY = 9,        // a public key: 64 hexadecimal digits
};

extern const SettingKey SETTING_KEYS[];
extern const size_t SETTING_KEY_COUNT;

// The commented settings file with every key at its start value, as
// snprintf does: writes at most size bytes with the terminating zero into
// out and returns the length of the whole text.
size_t defaultsettingstext(char* out, size_t size);
