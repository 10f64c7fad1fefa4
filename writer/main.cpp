// dudezadez-system-writer: changes the system list of protected folders and
// allowed programs, the only program the guard lets change the system
// settings folder (SystemWriter.h).

#include "SystemWriter.h"

#include <clocale>

int main(int argc, char** argv)
{
    std::setlocale(LC_ALL, "");
    return SystemWriterMain(argc, argv);
}
