// SPDX-License-Identifier: MIT
// Integers in several bases and reals through the Print surface, on a Print
// of our own that sends its bytes to standard output.
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include <boardrt/BoardRuntime.h>
#include <boardrt/Print.h>

namespace {

// A Print needs only slot 0; slot 1 (a run of bytes) is given here too, so
// each print call reaches stdout in one piece.
class ConsolePrint : public Print {
public:
    size_t write(uint8_t byte) override { return putchar(byte) == EOF ? 0 : 1; }
    size_t write(const uint8_t* bytes, size_t count) override
    {
        return fwrite(bytes, 1, count, stdout);
    }
    using Print::write;
};

ConsolePrint console;

}  // namespace

void setup()
{
    console.print("255 in bases 2, 8, 10, 16: ");
    for (int base : {2, 8, 10, 16}) {
        console.print(255, base);
        console.print(' ');
    }
    console.println();

    console.print("-1 as int: ");
    console.println(-1);
    console.print("-1 as long in base 16 (32 bits, as on the board): ");
    console.println(-1L, 16);

    console.print("pi to 2 and to 5 digits: ");
    console.print(3.14159265, 2);
    console.print(' ');
    console.println(3.14159265, 5);

    size_t count = console.println(-0.005, 2);
    console.print("that line took ");
    console.print(static_cast<unsigned>(count));
    console.println(" bytes");

    // A one-shot job: the program ends here instead of looping.
    exit(0);
}

void loop() {}
