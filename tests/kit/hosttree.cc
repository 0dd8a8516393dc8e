/*
 * Builds a throwaway host and door directory that tests can fill and inspect. The constructor lays
 * out the directories, then writes default files through the same methods that tests call later to
 * replace them; no drop file exists until drop() or door32() writes one. Names are taken relative
 * to root and joined by path(). Files are rewritten whole, except that a single node record is
 * patched in place in NODE.DAB, which has to exist by then.
 */
#include "kit/hosttree.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/host.h"
#include "session/dropfile.h"
#include "session/sysdrop.h"

namespace fs = std::filesystem;

// Fills a SessionData and has writedroplines turn it into lines, so the layout is not repeated
// here. Text too long for its field is cut by snprintf.
std::string droptext(const Drop& d) {
  SessionData s{};
  auto text = [](char* field, size_t size, const std::string& v) {
    snprintf(field, size, "%s", v.c_str());
  };
  text(s.user_name, sizeof s.user_name, d.user_name);
  text(s.line2_text, sizeof s.line2_text, "Line two");
  text(s.sysop_name, sizeof s.sysop_name, d.sysop_name);
  text(s.chat_name, sizeof s.chat_name, d.chat_name);
  text(s.ctrl_dir, sizeof s.ctrl_dir, d.ctrl_dir);
  text(s.data_dir, sizeof s.data_dir, d.data_dir);
  // The casts narrow without a check: a time_left of 70000 would reach the file as 4464 (70000 -
  // 65536).
  s.node_count = static_cast<uint8_t>(d.node_count);
  s.node_num = static_cast<uint8_t>(d.node_num);
  s.time_left = static_cast<uint16_t>(d.time_left);
  s.term_flags = d.ansi == "Y" ? (TERM_ANSI | TERM_COLOR) : d.ansi == "M" ? TERM_ANSI : 0;
  s.rows = static_cast<int8_t>(d.rows);
  s.credits = static_cast<int32_t>(d.credits);
  s.user_level = static_cast<int8_t>(d.level);
  text(s.line15_text, sizeof s.line15_text, "01/01/99");
  s.line16_char = 'M';
  s.user_number = static_cast<uint16_t>(d.user_number);
  text(s.line18_text, sizeof s.line18_text, "555-1212");
  s.remote_port = static_cast<uint8_t>(d.remote_port);
  s.line21_value = 0x3F8;
  s.line22_value = 115200;
  char* texts[] = {s.line25_text, s.line26_text, s.line27_text,
                   s.line28_text, s.line29_text, s.line30_text};
  // The size is spelled out because texts holds plain pointers, whose sizeof would not be the
  // field's width. The numbering follows the field names, so i = 0 puts "Text 25" in line25_text.
  for (int i = 0; i < 6; i++) text(texts[i], 41, "Text " + std::to_string(25 + i));
  s.carrier_addr = static_cast<uint32_t>(d.carrier_addr);
  // These pointers lead into the strings of d.programs, so names and d must both stay unchanged
  // until writedroplines has returned.
  std::vector<char*> names;
  for (const auto& p : d.programs) names.push_back(const_cast<char*>(p.c_str()));
  s.program_count = static_cast<uint16_t>(names.size());
  s.program_names = names.data();
  char* tails[] = {s.tail1_text, s.tail2_text, s.tail3_text, s.tail4_text};
  for (int i = 0; i < 4; i++) text(tails[i], 27, "Tail " + std::to_string(1 + i));
  s.tail5_value = 0xFF;
  text(s.tail6_text, sizeof s.tail6_text, "Tail 6");
  text(s.tail7_text, sizeof s.tail7_text, "Tail 7");
  text(s.tail8_text, sizeof s.tail8_text, "Tail 8");
  text(s.tail9_text, sizeof s.tail9_text, "Tail 9");
  text(s.tail10_text, sizeof s.tail10_text, "Tail 10");
  text(s.tail12_text, sizeof s.tail12_text, "Tail 12");
  std::string out;
  // The callback captures nothing and so can pass as a plain function pointer; the output string
  // reaches it through ctx.
  writedroplines(
      XTRN_DAT, s, d.lines,
      [](void* ctx, const char* line) {
        *static_cast<std::string*>(ctx) += std::string(line) + "\r\n";
      },
      &out);
  return out;
}

HostTree::HostTree(int n) : nodes(n) {
  // In $TMPDIR when it is set (the fuzz runner puts trees in memory).
  const char* base = getenv("TMPDIR");
  // mkdtemp replaces the X's in place, so it needs a writable buffer. An empty TMPDIR counts as
  // unset.
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/mindlot-XXXXXX";
  root = mkdtemp(tmpl.data());
  fs::create_directories(root + "/ctrl");
  fs::create_directories(root + "/data/USER");
  fs::create_directories(root + "/data/MSGS");
  fs::create_directories(root + "/door/QUE");
  for (int i = 1; i <= n; i++) fs::create_directories(root + "/node" + std::to_string(i));
  // One zeroed record per node, written before anything calls node(), which can only patch a file
  // that is there.
  write("ctrl/NODE.DAB", std::string(static_cast<size_t>(n) * NODE_RECORD_SIZE, '\0'));
  users({"Test Caller", "Other Caller", "Third Caller"});
  config(1, 10, 64, 1);
  question(1, Question());
}

HostTree::~HostTree() {
  // With an error code remove_all reports a failure there instead of throwing out of the
  // destructor.
  std::error_code ec;
  fs::remove_all(root, ec);
}

std::string HostTree::nodedir(int n) const {
  return root + "/node" + std::to_string(n) + "/";
}

// Replaces the whole file and makes missing parent directories first, so a test may name a new
// subdirectory.
void HostTree::write(const std::string& rel, const std::string& bytes) const {
  fs::create_directories(fs::path(path(rel)).parent_path());
  std::ofstream f(path(rel), std::ios::binary | std::ios::trunc);
  f << bytes;
}

// A missing file reads as an empty string; use exists() to tell it from an empty one.
std::string HostTree::read(const std::string& rel) const {
  std::ifstream f(path(rel), std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

bool HostTree::exists(const std::string& rel) const {
  return fs::exists(path(rel));
}

void HostTree::remove(const std::string& rel) const {
  std::error_code ec;
  fs::remove(path(rel), ec);
}

void HostTree::drop(const Drop& d) const {
  write("node" + std::to_string(d.node_num) + "/XTRN.DAT", droptext(d));
}

void HostTree::node(int n, const NodeRecord& r) const {
  uint8_t b[NODE_RECORD_SIZE];
  packnode(r, b);
  // Opening for both input and output keeps the other records, where output alone would truncate
  // the file. Node 3 lands at offset 2 * NODE_RECORD_SIZE.
  std::fstream f(path("ctrl/NODE.DAB"), std::ios::binary | std::ios::in | std::ios::out);
  f.seekp((n - 1) * NODE_RECORD_SIZE);
  f.write(reinterpret_cast<const char*>(b), NODE_RECORD_SIZE);
}

std::string HostTree::door32(int n, const char* name, int user) const {
  SysDrop d;
  d.comm_type = COMM_TELNET;
  d.comm_handle = -1;
  snprintf(d.real_name, sizeof d.real_name, "%s", name);
  d.user_number = user;
  d.security_level = 30;
  d.minutes_left = 30;
  d.node = n;
  char text[4096];
  std::string rel = "node" + std::to_string(n) + "/door32.sys";
  write(rel, std::string(text, formatsysdrop(DROP_DOOR32, d, text, sizeof text)));
  return path(rel);
}

void HostTree::busy(int n, uint16_t user) const {
  NodeRecord r{};
  r.status = STATUS_IN_USE;
  r.user = user;
  node(n, r);
}

// Gives an all-zero record when the file is missing or too short, as for node 5 in a tree of 4.
NodeRecord HostTree::node(int n) const {
  std::string all = read("ctrl/NODE.DAB");
  NodeRecord r{};
  size_t off = static_cast<size_t>(n - 1) * NODE_RECORD_SIZE;
  if (all.size() < off + NODE_RECORD_SIZE) return r;
  unpacknode(reinterpret_cast<const uint8_t*>(all.data() + off), &r);
  return r;
}

// A name's place in the list is its user number, so the order matters. The records are joined by
// the length namerecord returns, not by a terminator.
void HostTree::users(const std::vector<std::string>& names) const {
  std::string s;
  for (const auto& n : names) {
    char rec[NAME_RECORD_MAX];
    s.append(rec, namerecord(n.c_str(), 25, rec));
  }
  write("data/USER/NAME.DAT", s);
  // As a host keeps it: its users' alone, since anyone who may read it may
  // hold its lock (the door notes one open to others).
  fs::permissions(path("data/USER/NAME.DAT"), static_cast<fs::perms>(0660));
}

// The first line is fixed at 0 and the arguments follow in order: the constructor's call gives 0,
// 1, 10, 64, 1.
void HostTree::config(long file_count, long max_points, long max_bonus, long show_file) const {
  write("door/MINDLOT.CFG", "0\r\n" + std::to_string(file_count) + "\r\n" +
                                std::to_string(max_points) + "\r\n" + std::to_string(max_bonus) +
                                "\r\n" + std::to_string(show_file) + "\r\n");
}

void HostTree::question(int n, const Question& q) const {
  std::string s = std::to_string(q.right) + "\r\n" + q.text + "\r\n";
  for (const auto& a : q.answers) s += a + "\r\n";
  write("door/QUE/" + std::to_string(n) + ".QUE", s);
}
