/*
 * Makes the application object first, as Program requires, then runs the program.
 */
#include "program.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    Program program;
    return program.exec();
}
