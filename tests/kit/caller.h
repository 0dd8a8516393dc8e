// A caller at the door's key wait, for tests of the key input: level 10,
// an hour left from the clock's present time, and the door's inactivity
// limits (bells at 240 seconds, the end at 300).
#pragma once

void waitingcaller();
