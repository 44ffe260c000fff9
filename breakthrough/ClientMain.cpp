// Entry point of the match client.
#include "breakthrough/Client.h"
#include "bt_version.h"

int main(int argc, char** argv) {
  return client_main(argc, argv, BT_VERSION " (commit " BT_COMMIT ")");
}
