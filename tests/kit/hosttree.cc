#include "kit/hosttree.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

std::string droptext(const Drop& d) {
  std::vector<std::string> l;
  l.push_back(d.user_name);
  l.push_back("Line two");
  l.push_back(d.sysop_name);
  l.push_back(d.chat_name);
  l.push_back(d.ctrl_dir);
  l.push_back(d.data_dir);
  l.push_back(std::to_string(d.node_count));
  l.push_back(std::to_string(d.node_num));
  l.push_back(std::to_string(d.time_left));
  l.push_back(d.ansi);
  l.push_back(std::to_string(d.rows));
  l.push_back(std::to_string(d.credits));
  l.push_back(std::to_string(d.level));
  l.push_back("0");         // 14
  l.push_back("01/01/99");  // 15
  l.push_back("M");         // 16
  l.push_back(std::to_string(d.user_number));
  l.push_back("555-1212");  // 18
  l.push_back(std::to_string(d.remote_port));
  l.push_back("0");       // 20
  l.push_back("3F8");     // 21
  l.push_back("115200");  // 22
  l.push_back("N");       // 23
  l.push_back("N");       // 24
  for (int i = 25; i <= 30; i++) l.push_back("Text " + std::to_string(i));
  l.push_back(std::to_string(d.carrier_addr));
  l.push_back(std::to_string(d.programs.size()));
  for (const auto& p : d.programs) l.push_back(p);
  for (int i = 1; i <= 4; i++) l.push_back("Tail " + std::to_string(i));
  l.push_back("FF");
  l.push_back("Tail 6");
  l.push_back("Tail 7");
  l.push_back("Tail 8");
  l.push_back("Tail 9");
  l.push_back("Tail 10");
  l.push_back("0");
  l.push_back("Tail 12");
  size_t n = d.lines > 0 ? static_cast<size_t>(d.lines) : l.size();
  std::string s;
  for (size_t i = 0; i < n && i < l.size(); i++) s += l[i] + "\r\n";
  return s;
}

HostTree::HostTree(int n) : nodes(n) {
  char tmpl[] = "/tmp/mindlot-XXXXXX";
  root = mkdtemp(tmpl);
  fs::create_directories(root + "/ctrl");
  fs::create_directories(root + "/data/USER");
  fs::create_directories(root + "/data/MSGS");
  fs::create_directories(root + "/door/QUE");
  for (int i = 1; i <= n; i++) fs::create_directories(root + "/node" + std::to_string(i));
  write("ctrl/NODE.DAB", std::string(static_cast<size_t>(n) * NODE_RECORD_SIZE, '\0'));
  users({"Test Caller", "Other Caller", "Third Caller"});
  config(1, 10, 64, 1);
  question(1, Question());
}

HostTree::~HostTree() {
  std::error_code ec;
  fs::remove_all(root, ec);
}

std::string HostTree::nodedir(int n) const {
  return root + "/node" + std::to_string(n) + "/";
}

void HostTree::write(const std::string& rel, const std::string& bytes) const {
  fs::create_directories(fs::path(path(rel)).parent_path());
  std::ofstream f(path(rel), std::ios::binary | std::ios::trunc);
  f << bytes;
}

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
  b[0] = r.status;
  b[1] = r.errors;
  b[2] = r.action;
  b[3] = r.user & 0xFF;
  b[4] = r.user >> 8;
  b[5] = r.rate & 0xFF;
  b[6] = r.rate >> 8;
  b[7] = r.flags & 0xFF;
  b[8] = r.flags >> 8;
  b[9] = r.param & 0xFF;
  b[10] = r.param >> 8;
  for (int i = 0; i < 4; i++) b[11 + i] = r.extra[i];
  std::fstream f(path("ctrl/NODE.DAB"), std::ios::binary | std::ios::in | std::ios::out);
  f.seekp((n - 1) * NODE_RECORD_SIZE);
  f.write(reinterpret_cast<const char*>(b), NODE_RECORD_SIZE);
}

NodeRecord HostTree::node(int n) const {
  std::string all = read("ctrl/NODE.DAB");
  NodeRecord r{};
  size_t off = static_cast<size_t>(n - 1) * NODE_RECORD_SIZE;
  if (all.size() < off + NODE_RECORD_SIZE) return r;
  auto b = reinterpret_cast<const uint8_t*>(all.data() + off);
  r.status = b[0];
  r.errors = b[1];
  r.action = b[2];
  r.user = static_cast<uint16_t>(b[3] | b[4] << 8);
  r.rate = static_cast<uint16_t>(b[5] | b[6] << 8);
  r.flags = static_cast<uint16_t>(b[7] | b[8] << 8);
  r.param = static_cast<uint16_t>(b[9] | b[10] << 8);
  for (int i = 0; i < 4; i++) r.extra[i] = b[11 + i];
  return r;
}

void HostTree::users(const std::vector<std::string>& names) const {
  std::string s;
  for (const auto& n : names) {
    std::string rec = n.substr(0, 25);
    rec.resize(25, '\x03');
    s += rec + "\r\n";
  }
  write("data/USER/NAME.DAT", s);
}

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
