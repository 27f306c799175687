// SPDX-License-Identifier: MIT
// The names of the error numbers the board's settings and log use.
#include "BoardWords.h"

#include <cerrno>
#include <cstdlib>

namespace boardrt::sim {

namespace {

// Both lookups below scan this one table, so a name and its number stay in step; an error added
// here is known in both directions.
const struct {
    int number;
    const char* name;
} errorNames[] = {
    {EPERM, "EPERM"},           {ENOENT, "ENOENT"},
    {EINTR, "EINTR"},           {EIO, "EIO"},
    {ENXIO, "ENXIO"},           {EBADF, "EBADF"},
    {EAGAIN, "EAGAIN"},         {EACCES, "EACCES"},
    {EBUSY, "EBUSY"},           {ENODEV, "ENODEV"},
    {EINVAL, "EINVAL"},         {ENOTTY, "ENOTTY"},
    {ETIMEDOUT, "ETIMEDOUT"},   {EREMOTEIO, "EREMOTEIO"},
    {EOPNOTSUPP, "EOPNOTSUPP"},
};

}  // namespace

std::string errorName(int error)
{
    for (const auto& e : errorNames) {
        if (e.number == error) {
            return e.name;
        }
    }
    // A number outside the table still gets a text, such as "E28" for 28, but errorNumber does not
    // take that form back: the leading E makes it -1.
    return "E" + std::to_string(error);
}

int errorNumber(const std::string& name)
{
    for (const auto& e : errorNames) {
        if (name == e.name) {
            return e.number;
        }
    }
    // Plain decimal digits stand for themselves, so "110" gives 110, while a sign, a blank or "0x"
    // makes the word unknown. The empty test is needed because find_first_not_of also returns npos
    // for an empty string.
    if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos) {
        return atoi(name.c_str());
    }
    return -1;
}

}  // namespace boardrt::sim
