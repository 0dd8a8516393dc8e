// A caller at the door's key wait, for tests of the key input: level 10,
// an hour left from the clock's present time, and the door's inactivity
// limits as the key input starts with them.
#pragma once

void waitingcaller();
