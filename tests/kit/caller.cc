/*
 * Writes level, time left and start time straight into the shared session, leaving its other
 * fields alone.
 */
#include "kit/caller.h"

#include "host/host.h"
#include "platform/platform.h"

void waitingcaller() {
  session.user_level = 10;
  session.time_left = 3600;
  session.start_time = clocksecs();
}
