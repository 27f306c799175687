// SPDX-License-Identifier: MIT
// The smallest application on the runtime: the runtime owns main, calls
// setup once and loop for ever.
#include <cstdio>

#include <boardrt/BoardRuntime.h>

namespace {
uint32_t started;
unsigned beats;
}  // namespace

void setup()
{
    started = currentMillis();
    printf("heartbeat: %d argument(s)\n", argc - 1);
}

void loop()
{
    sleepMillis(1000);
    printf("beat %u after %u ms\n", ++beats, currentMillis() - started);
}
