// (placeholder, replaced by the node work)
#include "node/node.h"

uint8_t last_msg_node;
void nodereset() { last_msg_node = 0; }
void syncnode() {}
void showusermsgs(uint16_t) {}
void shownodemsgs() {}
void postusermsg(uint16_t, const char*) {}
void postnodemsg(uint8_t, const char*) {}
void sendnodemsg() {}
