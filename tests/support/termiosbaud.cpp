/*
 * Reads a terminal's exact output speed through the kernel's TCGETS2 request.
 */
#include "termiosbaud.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

int exactOutputBaud(int fd)
{
    termios2 t;
    if (ioctl(fd, TCGETS2, &t) != 0)
        return -1;
    return int(t.c_ospeed);
}
