// A host tree in a temporary directory, built from a few named values: the
// host's control directory with NODE.DAB, its data directory with
// USER/NAME.DAT and MSGS/, one directory per node with a drop file, and a
// door directory with MINDLOT.CFG and question files. Removed with the object.
//
//   root/ctrl/NODE.DAB
//   root/data/USER/NAME.DAT   root/data/MSGS/
//   root/node1/XTRN.DAT ...
//   root/door/MINDLOT.CFG     root/door/QUE/1.QUE ...
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "node/node.h"

// The caller's values in a drop file.
struct Drop {
  std::string user_name = "Test Caller";
  std::string sysop_name = "The Sysop";
  std::string chat_name = "Guru";
  std::string ctrl_dir = "..\\ctrl\\";  // relative to the node directory
  std::string data_dir = "..\\data\\";
  int node_count = 4;
  int node_num = 1;
  long time_left = 3600;
  std::string ansi = "Y";  // Y colour, M monochrome, else none
  int rows = 24;
  long credits = 1000;
  int level = 10;
  int user_number = 1;
  int remote_port = 0;
  long carrier_addr = 0;
  std::vector<std::string> programs = {"Mindlot"};
  int lines = 0;  // cut the file after this many lines (0: whole file)
};

// The drop file's text for these values, with CR LF line ends.
std::string droptext(const Drop& d);

// One question file's lines.
struct Question {
  int right = 1;
  std::string text = "What is the question?";
  std::string answers[4] = {"Answer one", "Answer two", "Answer three", "Answer four"};
};

struct HostTree {
  std::string root;  // ends without a slash
  int nodes;

  explicit HostTree(int nodes = 4);
  ~HostTree();
  HostTree(const HostTree&) = delete;
  HostTree& operator=(const HostTree&) = delete;

  std::string path(const std::string& rel) const { return root + "/" + rel; }
  std::string nodedir(int n) const;  // with a trailing slash
  std::string doordir() const { return root + "/door"; }

  void write(const std::string& rel, const std::string& bytes) const;
  std::string read(const std::string& rel) const;
  bool exists(const std::string& rel) const;
  void remove(const std::string& rel) const;

  // The drop file of node d.node_num.
  void drop(const Drop& d) const;
  // nodeN/door32.sys as a host that has the door connect to its port
  // writes it (comm type 2, handle -1), for a user of level 30 with 30
  // minutes left; its path.
  std::string door32(int n, const char* name, int user) const;
  void node(int n, const NodeRecord& r) const;
  // A caller (user) in use on node n: someone to send node messages to.
  void busy(int n, uint16_t user) const;
  NodeRecord node(int n) const;
  // USER/NAME.DAT with these names as users 1, 2, ... (records of 25 + 2).
  void users(const std::vector<std::string>& names) const;
  // MINDLOT.CFG of five lines.
  void config(long file_count, long max_points, long max_bonus, long show_file) const;
  // QUE/n.QUE.
  void question(int n, const Question& q) const;
};
