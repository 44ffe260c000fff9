// Entry point of the match client.
#include "breakthrough/Client.h"

int main(int argc, char** argv) { return client_main(argc, argv); }
