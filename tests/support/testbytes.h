#ifndef TESTBYTES_H
#define TESTBYTES_H

#include <QByteArray>
#include <QRandomGenerator>

// Bytes from hexadecimal text such as "BB DD B1 00 00 D7"; blanks are
// skipped.
QByteArray hexBytes(const char *text);

// size bytes from the generator (the process's global one by default).
QByteArray randomBytes(int size, QRandomGenerator &gen = *QRandomGenerator::global());

#endif // TESTBYTES_H
