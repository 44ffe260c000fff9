// The standard descriptors made sure of.
#include "tools/referee/descriptors.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

bool open_standard_descriptors() {
  for (int fd = 0; fd <= 2; fd++) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened < 0) return false;
    // The lower descriptors are open, so the new one is fd itself.
    if (opened != fd) {
      const bool moved = dup2(opened, fd) == fd;
      close(opened);
      if (!moved) return false;
    }
  }
  return true;
}
