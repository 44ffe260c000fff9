// Entry point of the match client.
#include <cstdio>
#include <exception>
#include <new>

#include "breakthrough/Client.h"
#include "bt_version.h"

int main(int argc, char** argv) {
  // What nothing else caught ends the client with a message and a status, never an abort.
  try {
    return client_main(argc, argv, BT_VERSION " (commit " BT_COMMIT ")");
  } catch (const std::bad_alloc&) {
    fputs("vodovorev: out of memory\n", client_err);
  } catch (const std::exception& e) {
    fprintf(client_err, "vodovorev: %s\n", e.what());
  }
  fflush(client_err);
  return kExitNoMemory;
}
