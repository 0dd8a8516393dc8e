// The one way the readers of the door's and the host's files fail: one
// message for the layer above to show, naming the file and, where the
// reader had reached one, the line. Our own bugs are no failure of this
// kind: MINDLOT_ASSERT (platform.h) stops the program at them.
#pragma once

struct Failure {
  char text[1200] = "";
  const char* file = "";  // the file's name as the message shows it; "" for
                          // bytes whose caller names the file in its own words
  int line = 0;           // the line the reader is at

  // Where the reader is.
  void at(const char* name, int number) {
    file = name;
    line = number;
  }
  // The message after "FILE line N: " ("line N: " without a file). False,
  // so that a reader can return it.
  bool fail(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  // A message that names the file its own way; false too.
  bool say(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
};
