#include "kit/caller.h"

#include "host/host.h"
#include "platform/platform.h"
#include "term/input.h"

void waitingcaller() {
  session.user_level = 10;
  session.time_left = 3600;
  session.start_time = clocksecs();
  kbd.inactive_warn = 240;
  kbd.inactive_limit = 300;
}
