// The mailer's names: a BinkleyTerm-style outbound (flow files and busy
// flags) and the league's inboxes below the secure inbound.
//
// The outbound of one FTN domain is a directory for its main zone and
// beside it one per other zone, named with the zone in three hexadecimal
// digits (outb, outb.015). Node net/node's files in it are named by the net
// and the node in four hexadecimal digits each (1/101 -> 00010065); a point
// has a directory NNNNFFFF.pnt of its own with its files named 0000PPPP.
// The normal flow file .flo lists files to send, one path a line, each
// with an optional prefix saying what the mailer does once it is sent:
//   ^ or -   delete the file        # truncate it        none: leave it
//   ~        already sent: the mailer skips the line
// The busy flag .bsy beside it is held by whoever works on that node's
// files: the mailer for a whole session, anyone else while changing a flow
// file (league.cc says how the league takes it).
#include <cstdio>
#include <cstring>

#include "league/league.h"

bool bsonames(const char* outbound, uint16_t zone, const FtnAddr& to, char* dir, char* pntdir,
              char* flo, char* bsy, size_t size) {
  int w = to.zone == zone
              ? snprintf(dir, size, "%s", outbound)
              : snprintf(dir, size, "%s.%03x", outbound, static_cast<unsigned>(to.zone));
  if (w < 0 || static_cast<size_t>(w) >= size) return false;
  char base[64];
  if (to.point) {
    w = snprintf(pntdir, size, "%s/%04x%04x.pnt", dir, static_cast<unsigned>(to.net),
                 static_cast<unsigned>(to.node));
    snprintf(base, sizeof base, "0000%04x", static_cast<unsigned>(to.point));
  } else {
    w = snprintf(pntdir, size, "%s", dir);
    snprintf(base, sizeof base, "%04x%04x", static_cast<unsigned>(to.net),
             static_cast<unsigned>(to.node));
  }
  if (w < 0 || static_cast<size_t>(w) >= size) return false;
  w = snprintf(flo, size, "%s/%s.flo", pntdir, base);
  if (w < 0 || static_cast<size_t>(w) >= size) return false;
  w = snprintf(bsy, size, "%s/%s.bsy", pntdir, base);
  return w >= 0 && static_cast<size_t>(w) < size;
}

void inboxname(const FtnAddr& a, char* out, size_t size) {
  snprintf(out, size, "%u.%u.%u.%u", static_cast<unsigned>(a.zone), static_cast<unsigned>(a.net),
           static_cast<unsigned>(a.node), static_cast<unsigned>(a.point));
}

bool flownames(const char* text, size_t n, const char* path) {
  size_t plen = strlen(path);
  size_t at = 0;
  while (at < n) {
    size_t end = at;
    while (end < n && text[end] != '\n') end++;
    size_t len = end - at;
    const char* line = text + at;
    if (len > 0 && line[len - 1] == '\r') len--;
    if (len > 0 && line[0] != '~') {
      if (line[0] == '^' || line[0] == '#' || line[0] == '-') line++, len--;
      if (len == plen && memcmp(line, path, plen) == 0) return true;
    }
    at = end + 1;
  }
  return false;
}
