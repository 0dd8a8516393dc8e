// The session: who the caller is and how the host is laid out, as the drop
// file tells it, and the number and text parsing every reader of the host's
// files uses. Nothing here writes to the caller: a reader that fails hands
// its message back for the layer above to show.
#pragma once

#include <cstddef>
#include <cstdint>

#include "session/failure.h"
#include "session/scan.h"
#include "session/settings.h"

// --- session.cc -------------------------------------------------------------

constexpr int8_t SYSOP_LEVEL = 90;

// The drop file kinds the door starts from: their places in DROP_FORMATS
// (dropfile.h), where each kind's file, word and lines are.
enum : uint8_t {
  DROP_XTRN = 0,
  DROP_DOOR32 = 1,
  DROP_DOORSYS = 2,
};

enum : uint8_t { TERM_ANSI = 0x01, TERM_COLOR = 0x02 };
enum : uint16_t { SLICE_DOS_IDLE = 0x01, SLICE_WIN_OS2 = 0x02 };

// Everything the door knows about the caller and the host. Filled once by
// loadsession (from a drop file, see dropfile.h); only read afterwards. Texts hold at most the
// stated number of characters and a terminator. Numbers keep the low bits of the drop file's value,
// so a 16-bit field wraps like the original's.
struct SessionData {
  char user_name[26];    // line 1
  char line2_text[41];   // line 2, kept and not used
  char sysop_name[41];   // line 3
  char chat_name[41];    // line 4
  char ctrl_dir[128];    // line 5: where NODE.DAB lies; ends in a separator
  char data_dir[128];    // line 6: USER\ and MSGS\ lie under it
  uint8_t node_count;    // line 7
  uint8_t node_num;      // line 8: this door's node
  uint16_t time_left;    // line 9: seconds the caller may stay
  uint8_t term_flags;    // line 10: TERM_ANSI, TERM_COLOR
  int8_t rows;           // line 11: lines per screen
  int32_t credits;       // line 12, kept and not used
  int8_t user_level;     // line 13: SYSOP_LEVEL and above is a sysop
  char line15_text[9];   // line 15, as read
  char line16_char;      // line 16, first character
  uint16_t user_number;  // line 17
  char line18_text[13];  // line 18, as read
  uint8_t remote_port;   // line 19: 0 turns the carrier test off
  uint16_t line20_value;
  uint16_t line21_value;  // hexadecimal
  int32_t line22_value;
  uint8_t line23_flags;  // bit 0x01 from line 23, 0x02 from line 24
  char line25_text[41], line26_text[41], line27_text[41];
  char line28_text[41], line29_text[41], line30_text[41];
  uint32_t carrier_addr;   // line 31, or INTRSBBS.DAT
  uint16_t program_count;  // line 32
  char** program_names;    // the next program_count lines, allocated once
  char tail1_text[27], tail2_text[27], tail3_text[27], tail4_text[27];
  uint32_t tail5_value;  // hexadecimal
  char tail6_text[31], tail7_text[31];
  char tail8_text[11];
  char tail9_text[27], tail10_text[27];
  uint16_t time_slice_mode;  // T11: SLICE_DOS_IDLE, SLICE_WIN_OS2
  char tail12_text[26];

  char node_dir[46];  // from the command line; ends in a separator
  uint16_t desqview_version;
  int32_t start_time;   // clock seconds when the drop files had been read
  int node_handle;      // NODE.DAB, open for the whole run
  uint8_t name_reclen;  // 25 or 30: name length of a USER\NAME.DAT record

  // Hosts of other kinds: which drop file it was, the security level as
  // wide as the host writes it (user_level is XTRN.DAT's signed byte), the
  // socket the caller is on (-1: standard input and output) and the file's
  // path for messages.
  uint8_t drop_kind;
  bool drop_sought;  // the node directory was given, and holds none of the three
  int32_t security_level;
  int32_t comm_handle;
  char drop_path[256];
};

extern SessionData session;

// Puts the session back to its start values (all zero, no open file).
void sessionreset();
// True for a caller of sysop level: the sysop_level setting (SYSOP_LEVEL
// unless MINDLOT.INI says otherwise), compared with XTRN.DAT's signed byte
// or with the wider level of the other drop files.
inline bool issysop() {
  int32_t level = session.drop_kind == DROP_XTRN ? session.user_level : session.security_level;
  return level >= settings.sysop_level;
}
// True when the host keeps NODE.DAB and the user and message files of its
// kind, as its row of DROP_FORMATS says (dropfile.cc).
bool hasnodefile();

// Takes the carrier address from INTRSBBS.DAT in the node directory when
// the host left one there, and removes the file. False, with *err, when it
// is there but cannot be opened.
bool readcarrier(Failure* err);
// Puts the message of a drop file that cannot be opened into err: the path
// as this system spells it, and the cause.
void openfailure(Failure* err, const char* path);

// Reads a decimal number the way the door reads every number line: leading
// white space, an optional sign, digits; 32 bits, wrapping.
int32_t decimal(const char* s);
// Cuts s at its first TAB and strips trailing blanks and control characters.
void trimright(char* s);
// The value of the hexadecimal text at the start of s.
uint32_t hextoul(const char* s);
// value in decimal with commas between groups of three; dest holds 14 bytes.
char* ultocomma(uint32_t value, char* dest);
// Callers' names as the door's files match them: the same letters in any
// case (ASCII letters; the rest byte for byte).
bool samecaller(const char* a, const char* b);
