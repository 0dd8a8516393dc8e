// Fuzzes the readers of the mailer's configuration (binkd.conf, the files
// it includes and its lists of links), files of the sysop's that the
// league reads at each run: any bytes are read without a read past them,
// every link found is an address that formats and parses back to itself,
// and every path named is one of the line it was on, without its line end.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "league/league.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A copy of exactly the input's bytes, so a read past them is caught.
  char* p = static_cast<char*>(malloc(size ? size : 1));
  if (size) memcpy(p, data, size);
  FtnAddr self{};
  parseftn("21:1/100", 8, &self);
  MailerConf conf;
  readmailerconf(p, size, self, &conf);
  readlinklist(p, size, self, &conf);
  for (const FtnAddr& a : conf.nodes) {
    char text[40];
    formatftn(a, text, sizeof text);
    FtnAddr again;
    if (!parseftn(text, strlen(text), &again) || !sameftn(a, again) || !haslink(conf, a)) abort();
  }
  for (const auto* paths : {&conf.includes, &conf.lists})
    for (const std::string& path : *paths)
      if (path.empty() || path.find('\n') != std::string::npos || path.size() > size) abort();
  free(p);
  return 0;
}
