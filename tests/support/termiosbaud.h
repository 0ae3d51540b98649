#ifndef TERMIOSBAUD_H
#define TERMIOSBAUD_H

// The output rate of a terminal in baud as the kernel keeps it, also for a
// rate that has no termios speed constant (such as 1843200, which a serial
// port sets through the kernel's BOTHER form); -1 when it cannot be read.
// Apart from pseudoterminal.cpp because the kernel's termios header, which
// declares that form, clashes with the C library's <termios.h>.
int exactOutputBaud(int fd);

#endif // TERMIOSBAUD_H
