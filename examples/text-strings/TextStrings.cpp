// SPDX-License-Identifier: MIT
// Building and editing TextStrings: concatenation, numbers, search,
// replacement, case and trimming.
#include <cstdio>
#include <cstdlib>

#include <boardrt/BoardRuntime.h>
#include <boardrt/TextString.h>

namespace {

void show(const char* what, const TextString& text)
{
    printf("%-10s \"", what);
    for (unsigned i = 0; i < text.length(); ++i) {
        putchar(text.charAt(i));
    }
    printf("\"\n");
}

}  // namespace

void setup()
{
    TextString line("  sensor ");
    line.concat(7);
    line.concat(": ");
    line.concat(TextString(255, 16));
    line.concat(" hex  ");
    show("built", line);

    line.trim();
    show("trimmed", line);

    line.upperCase();
    show("upper", line);

    line.replace(TextString("HEX"), TextString("in base 16"));
    show("replaced", line);

    int colon = line.indexOf(':');
    show("name", line.substring(0, static_cast<unsigned>(colon)));
    printf("%-10s %d\n", "colon at", colon);

    TextString number("  -42 apples");
    printf("%-10s %d\n", "number", static_cast<int>(number.toInteger()));

    // A one-shot job: the program ends here instead of looping.
    exit(0);
}

void loop() {}
