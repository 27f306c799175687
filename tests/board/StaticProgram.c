/* SPDX-License-Identifier: MIT */
/* A statically linked program, which cannot take the board's preload:
   boardsim must refuse to start it. Run anyway, it says so. */
#include <stdio.h>

int main(void)
{
    puts("static program ran");
    return 0;
}
