// SPDX-License-Identifier: MIT
// Name lookup for the statically linked test programs: always "not found".
//
// GoogleTest's streaming of results to a network socket refers to the C
// library's getaddrinfo, which a static link cannot take whole (it loads
// shared NSS modules at run time), so every static test program got the
// linker's warning about it. The tests never stream to a socket and look
// up no name: these take the place of the library's three functions, so
// nothing of the resolver is linked in.
#include <netdb.h>

extern "C" {

int getaddrinfo(const char*, const char*, const struct addrinfo*, struct addrinfo** result)
{
    *result = nullptr;
    return EAI_FAIL;
}

void freeaddrinfo(struct addrinfo*) {}

const char* gai_strerror(int)
{
    return "no name lookup in the statically linked tests";
}
}
