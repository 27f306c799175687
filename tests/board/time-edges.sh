#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Board time at its edges, as a program meets it through the C library on
# the preloaded board: the wall clock at the end of its range, the longest
# sleep a timespec holds, an absolute sleep on the wall clock, and the
# clock chip read after sleeps of a century and more. Each case is a test
# of its own.
#
#   time-edges.sh CASE BOARDSIM PRELOAD BUS   runs one case (all: every case)
#   time-edges.sh --list                      names the cases, one a line
#
# BOARDSIM is the boardsim command, PRELOAD its libboardsim.so; BUS the bus
# this build plays (/dev/i2c-N).
set -uo pipefail
# shellcheck source=../support/harness.sh
. "$(dirname "$0")/../support/harness.sh"

usage='usage: time-edges.sh CASE|all BOARDSIM PRELOAD BUS, or time-edges.sh --list'
python=/usr/bin/python3

# steps [VARIABLE=VALUE...] -- STEP...: one process on the preloaded board
# takes the steps in order; leaves out, err and status in $work.
#   now               prints the wall clock gettimeofday gives, S.UUUUUU
#   nanosleep S NS    nanosleep for S s and NS ns
#   until S NS        clock_nanosleep on CLOCK_REALTIME until S s NS ns
#   sleep S           sleep(3) for S s
#   clock             prints the clock chip's registers 0..6 read on BUS
#   read ID           prints clock_gettime(ID), S.NNNNNNNNN (ID a number)
#   time              prints time(2); ftime and timespec_get the same
#   mark              notes CLOCK_MONOTONIC; since prints the µs from there
#   same ID           says whether clock ID reads what CLOCK_MONOTONIC does
#   cpu               says whether the process's CPU time is below a minute
#   after ID US       clock_nanosleep on ID until US µs past its reading
#   on ID S NS        clock_nanosleep on ID for S s NS ns, relative
#   thrd S NS         C11's thrd_sleep for S s NS ns
#   select S US       select with no descriptor; pselect S NS the same
#   poll MS           poll on no descriptor; ppoll S NS the same
#   negpoll MS        poll on one entry whose descriptor is -1
#   epoll MS          epoll_wait on an epoll that watches nothing
#   pipe-select       select on a readable pipe for 5 s (the host's call)
#   idle-select MS    select on an empty pipe, MS ms; idle-poll, idle-epoll
#   pyasync S         asyncio.sleep(S), measured by the event loop's clock
#   condwait MS       pthread_cond_timedwait MS ms past the wall clock's now;
#                     semwait MS the same with sem_timedwait
#   pywait S          threading.Event().wait(S), measured by time.monotonic()
#   store A B         writes B at A of the EEPROM at 0x50 on BUS
#   load A            prints the EEPROM's byte at A, or the error
#   pysleep S         Python's time.sleep(S); pytime prints time.time()
#   pymono            notes time.monotonic(); pysince prints the s from there
steps() {
  local settings=()
  while [ "$1" != -- ]; do
    settings+=("$1")
    shift
  done
  shift
  if ! [ -x "$python" ]; then
    not_ok "$python is not installed (Debian package python3)"
    status=127
    return
  fi
  env "${settings[@]}" "${sanitizer[@]}" LD_PRELOAD="$preload_list" \
    timeout 10 "$python" "$work/steps.py" "$bus" "$@" >"$work/out" 2>"$work/err"
  status=$?
}

write_steps() {
  cat >"$work/steps.py" <<'EOF'
import ctypes
import errno
import fcntl
import os
import select
import sys
import time

libc = ctypes.CDLL(None, use_errno=True)
libc.time.restype = ctypes.c_long


class Timespec(ctypes.Structure):
    _fields_ = [("tv_sec", ctypes.c_long), ("tv_nsec", ctypes.c_long)]


class Timeval(ctypes.Structure):
    _fields_ = [("tv_sec", ctypes.c_long), ("tv_usec", ctypes.c_long)]


class PollFd(ctypes.Structure):
    _fields_ = [("fd", ctypes.c_int), ("events", ctypes.c_short), ("revents", ctypes.c_short)]


def check(name, result):
    if result != 0:
        print(name, "failed:", os.strerror(ctypes.get_errno() if result < 0 else result))


def reading(clock):
    now = Timespec()
    check("clock_gettime", libc.clock_gettime(clock, ctypes.byref(now)))
    return now


def eeprom(data, count):
    fd = os.open(bus, os.O_RDWR)
    try:
        fcntl.ioctl(fd, 0x703, 0x50)
        os.write(fd, data)
        return os.read(fd, count).hex() if count else ""
    except OSError as e:
        return errno.errorcode[e.errno]
    finally:
        os.close(fd)


bus, steps = sys.argv[1], sys.argv[2:]
marked = None
while steps:
    step = steps.pop(0)
    if step == "now":
        tv = Timeval()
        check("gettimeofday", libc.gettimeofday(ctypes.byref(tv), None))
        print("%d.%06d" % (tv.tv_sec, tv.tv_usec))
    elif step == "nanosleep":
        asked = Timespec(int(steps.pop(0)), int(steps.pop(0)))
        check("nanosleep", libc.nanosleep(ctypes.byref(asked), None))
    elif step == "until":
        asked = Timespec(int(steps.pop(0)), int(steps.pop(0)))
        check("clock_nanosleep", libc.clock_nanosleep(0, 1, ctypes.byref(asked), None))
    elif step == "sleep":
        libc.sleep(ctypes.c_uint(int(steps.pop(0))))
    elif step == "clock":
        fd = os.open(bus, os.O_RDWR)
        fcntl.ioctl(fd, 0x703, 0x68)
        os.write(fd, b"\0")
        print(os.read(fd, 7).hex(" "))
        os.close(fd)
    elif step == "read":
        now = reading(int(steps.pop(0)))
        print("%d.%09d" % (now.tv_sec, now.tv_nsec))
    elif step == "time":
        print(libc.time(None))
    elif step == "ftime":
        class TimeB(ctypes.Structure):
            _fields_ = [("time", ctypes.c_long), ("millitm", ctypes.c_ushort),
                        ("timezone", ctypes.c_short), ("dstflag", ctypes.c_short)]

        now = TimeB()
        check("ftime", libc.ftime(ctypes.byref(now)))
        print("%d.%03d" % (now.time, now.millitm))
    elif step == "timespec_get":
        now = Timespec()
        print("TIME_UTC" if libc.timespec_get(ctypes.byref(now), 1) == 1 else "refused",
              "%d.%09d" % (now.tv_sec, now.tv_nsec))
    elif step == "mark":
        now = reading(1)
        marked = now.tv_sec * 1000000 + now.tv_nsec // 1000
    elif step == "same":
        clock = int(steps.pop(0))
        first, other, last = reading(1), reading(clock), reading(1)
        print(clock, "reads CLOCK_MONOTONIC:", (first.tv_sec, first.tv_nsec) ==
              (other.tv_sec, other.tv_nsec) == (last.tv_sec, last.tv_nsec))
    elif step == "cpu":
        used = reading(2)
        print("CPU time below a minute:", used.tv_sec < 60)
    elif step == "since":
        now = reading(1)
        print(now.tv_sec * 1000000 + now.tv_nsec // 1000 - marked)
    elif step == "after":
        clock, micros = int(steps.pop(0)), int(steps.pop(0))
        now = reading(clock)
        total = now.tv_sec * 1000000000 + now.tv_nsec + micros * 1000
        until = Timespec(total // 1000000000, total % 1000000000)
        check("clock_nanosleep", libc.clock_nanosleep(clock, 1, ctypes.byref(until), None))
    elif step == "thrd":
        asked = Timespec(int(steps.pop(0)), int(steps.pop(0)))
        print("thrd_sleep", libc.thrd_sleep(ctypes.byref(asked), None))
    elif step == "on":
        clock = int(steps.pop(0))
        asked = Timespec(int(steps.pop(0)), int(steps.pop(0)))
        check("clock_nanosleep", libc.clock_nanosleep(clock, 0, ctypes.byref(asked), None))
    elif step == "select":
        timeout = Timeval(int(steps.pop(0)), int(steps.pop(0)))
        result = libc.select(0, None, None, None, ctypes.byref(timeout))
        check("select", result)
        if result == 0:
            print("left %d.%06d" % (timeout.tv_sec, timeout.tv_usec))
    elif step == "pselect":
        timeout = Timespec(int(steps.pop(0)), int(steps.pop(0)))
        check("pselect", libc.pselect(0, None, None, None, ctypes.byref(timeout), None))
    elif step == "poll":
        check("poll", libc.poll(None, 0, int(steps.pop(0))))
    elif step == "ppoll":
        timeout = Timespec(int(steps.pop(0)), int(steps.pop(0)))
        check("ppoll", libc.ppoll(None, 0, ctypes.byref(timeout), None))
    elif step == "negpoll":
        entry = PollFd(-1, select.POLLIN, 7)
        check("poll", libc.poll(ctypes.byref(entry), 1, int(steps.pop(0))))
        print("revents", entry.revents)
    elif step == "epoll":
        watcher = select.epoll()
        events = (ctypes.c_uint8 * 64)()  # room for 4 entries of any layout
        check("epoll_wait", libc.epoll_wait(watcher.fileno(), events, 4, int(steps.pop(0))))
        watcher.close()
    elif step == "pipe-select":
        r, w = os.pipe()
        os.write(w, b"x")
        before = reading(1)
        print("ready", select.select([r], [], [], 5)[0] == [r])
        after = reading(1)
        print("before its timeout:", after.tv_sec - before.tv_sec < 5)
        os.close(r)
        os.close(w)
    elif step.startswith("idle-"):
        # A wait on the read end of an empty pipe, which times out.
        r, w = os.pipe()
        millis = int(steps.pop(0))
        if step == "idle-select":
            print("select", select.select([r], [], [], millis / 1000))
        elif step == "idle-poll":
            watcher = select.poll()
            watcher.register(r, select.POLLIN)
            print("poll", watcher.poll(millis))
        else:
            watcher = select.epoll()
            watcher.register(r, select.EPOLLIN)
            print("epoll", watcher.poll(millis / 1000))
            watcher.close()
        os.close(r)
        os.close(w)
    elif step in ("condwait", "semwait"):
        # A condition variable (on the wall clock, its default) or a
        # semaphore nobody signals, until MS ms past the wall clock's now.
        now = reading(0)
        total = now.tv_sec * 1000000000 + now.tv_nsec + int(steps.pop(0)) * 1000000
        until = Timespec(total // 1000000000, total % 1000000000)
        if step == "condwait":
            cond, mutex = ctypes.create_string_buffer(64), ctypes.create_string_buffer(64)
            libc.pthread_mutex_lock(mutex)
            result = libc.pthread_cond_timedwait(cond, mutex, ctypes.byref(until))
            libc.pthread_mutex_unlock(mutex)
        else:
            semaphore = ctypes.create_string_buffer(64)
            libc.sem_init(semaphore, 0, 0)
            result = libc.sem_timedwait(semaphore, ctypes.byref(until))
            result = ctypes.get_errno() if result != 0 else 0
        print(step, errno.errorcode.get(result, result))
    elif step == "pywait":
        import threading

        seconds = float(steps.pop(0))
        start = time.monotonic()
        print("Event.wait", threading.Event().wait(seconds), "%.3f" % (time.monotonic() - start))
    elif step == "pyasync":
        import asyncio

        async def pause(seconds):
            loop = asyncio.get_running_loop()
            start = loop.time()
            await asyncio.sleep(seconds)
            print("asyncio slept %.2f" % (loop.time() - start))

        asyncio.run(pause(float(steps.pop(0))))
    elif step == "store":
        address = int(steps.pop(0), 0)
        print("store", eeprom(bytes([address >> 8, address & 0xFF, int(steps.pop(0), 0)]), 0) or "ok")
    elif step == "load":
        address = int(steps.pop(0), 0)
        print("load", eeprom(bytes([address >> 8, address & 0xFF]), 1))
    elif step == "pysleep":
        time.sleep(float(steps.pop(0)))
    elif step == "pytime":
        print("%.6f" % time.time())
    elif step == "pymono":
        marked = time.monotonic()
    elif step == "pysince":
        print("%.6f" % (time.monotonic() - marked))
    else:
        sys.exit("unknown step " + step)
EOF
}

# expect_steps LINE...: the lines on standard output, nothing else.
expect_steps() {
  expect_status 0
  expect_lines "standard output" "$work/out" "$@"
  expect_empty "nothing on standard error" "$work/err"
}

# --- the cases: case_NAME runs the case NAME (with '-' for '_') -------------

# The latest start BOARD_TIME takes: a sleep leaves the wall clock at its
# last µs, never before 1970.
case_wall_clock_end() {
  steps BOARD_TIME=9223372036854 -- now nanosleep 5 0 now
  expect_steps 9223372036854.000000 9223372036854.775807
}

# The longest sleeps a timespec holds, twice: board time stops at its end
# and the wall clock with it, neither moves back.
case_longest_sleep() {
  steps BOARD_TIME=0 -- nanosleep 18446744073709 999999999 now nanosleep 18446744073709 0 now
  expect_steps 9223372036854.775807 9223372036854.775807
}

# An absolute sleep on CLOCK_REALTIME lasts until the board's wall clock
# reads that time; one already past returns at once.
case_sleep_until() {
  steps BOARD_TIME=1000 -- until 1005 250000000 now until 1002 0 now
  expect_steps 1005.250000 1005.250000
}

# The clock chip after sleeps of 126 and 316 years (from 2024-01-01 00:00:00,
# a Monday; its calendar starts again after 2099) counts them at once.
case_clock_after_long_sleeps() {
  STEP="sleep 4000000000"
  steps -- sleep 4000000000 clock
  expect_steps "40 06 07 06 02 10 50"
  STEP="nanosleep 10000000000"
  steps -- nanosleep 10000000000 0 clock
  expect_steps "40 46 17 03 17 11 40"
}

# The same through the shell's sleep and i2ctransfer under the command:
# one board for both, whose lock the catch-up holds only briefly.
case_shell_sleep_then_clock() {
  if ! PATH=/usr/sbin:$PATH command -v i2ctransfer >/dev/null; then
    not_ok "i2ctransfer is not installed (Debian package i2c-tools)"
    return
  fi
  # shellcheck disable=SC2016 # the script's own $1, for sh
  PATH=/usr/sbin:$PATH timeout 10 "$boardsim" -- \
    sh -c 'sleep 4000000000; i2ctransfer -y "$1" w1@0x68 0x00 r7' sh "${bus#/dev/i2c-}" \
    >"$work/out" 2>"$work/err"
  status=$?
  expect_steps "0x40 0x06 0x07 0x06 0x02 0x10 0x50"
}

# Every clock a program reads for the time of day is the board's wall
# clock (CLOCK_REALTIME, _COARSE, _ALARM, CLOCK_TAI, time, gettimeofday,
# ftime, timespec_get),
# every monotonic one board time (CLOCK_MONOTONIC, _RAW, _COARSE,
# CLOCK_BOOTTIME, _ALARM); the process's CPU time stays the host's.
case_every_clock_is_board_time() {
  steps BOARD_TIME=1000 -- read 0 read 5 read 8 read 11 time now \
    mark nanosleep 2 500000000 read 0 read 5 read 11 time now since ftime timespec_get \
    same 4 same 6 same 7 same 9 sleep 1000000 cpu
  expect_steps 1000.000000000 1000.000000000 1000.000000000 1000.000000000 1000 1000.000000 \
    1002.500000000 1002.500000000 1002.500000000 1002 1002.500000 2500000 1002.500 \
    "TIME_UTC 1002.500000000" \
    "4 reads CLOCK_MONOTONIC: True" "6 reads CLOCK_MONOTONIC: True" \
    "7 reads CLOCK_MONOTONIC: True" "9 reads CLOCK_MONOTONIC: True" \
    "CPU time below a minute: True"
}

# clock_nanosleep, relative and absolute, on the clocks Linux sleeps on, and
# C11's thrd_sleep: board time moves by what was asked, a part of a µs
# counting as a whole one. The raw and coarse clocks refuse (ENOTSUP) as
# Linux does, and so does a negative time (EINVAL).
case_sleeps_on_every_clock() {
  steps BOARD_TIME=1000 -- mark on 0 0 1500 on 1 1 0 on 7 0 1000 on 11 0 999000 since \
    mark after 1 5000 after 7 250 after 0 1000000 after 11 3 since \
    mark on 4 0 1 on 5 0 1 on 6 0 1 on 1 -1 0 nanosleep -1 0 until -5 0 since \
    mark thrd 0 4000000 thrd 0 -1 since now
  expect_steps 1001002 1005253 \
    "clock_nanosleep failed: Operation not supported" \
    "clock_nanosleep failed: Operation not supported" \
    "clock_nanosleep failed: Operation not supported" \
    "clock_nanosleep failed: Invalid argument" "nanosleep failed: Invalid argument" \
    "clock_nanosleep failed: Invalid argument" 0 "thrd_sleep 0" "thrd_sleep -2" 4000 1002.010255
}

# An absolute sleep on the monotonic clock until 5 ms from now lets a
# 24C32's write cycle end; 4 ms does not.
case_absolute_sleep_lets_a_write_cycle_end() {
  steps BOARD_DEVICES=0x50=eeprom,part=24c32 -- store 0x10 0x5a after 1 5000 load 0x10 \
    store 0x11 0x66 after 1 4000 load 0x11 after 1 1000 load 0x11
  expect_steps "store ok" "load 5a" "store ok" "load ENXIO" "load 66"
}

# Python's time.sleep (an absolute clock_nanosleep on CLOCK_MONOTONIC) after
# an EEPROM write: the write cycle ends, time.monotonic() measures the
# sleep in board time, and time.time() moved as much.
case_python_sleep_and_clocks() {
  steps BOARD_TIME=1000 BOARD_DEVICES=0x50=eeprom,part=24c32 -- store 0x10 0x5a pytime \
    pymono pysleep 0.005 pysince load 0x10 pymono pysleep 2.5 pysince pytime
  expect_steps "store ok" 1000.000380 0.005000 "load 5a" 2.500000 1002.505870
}

# select, pselect, poll, ppoll and epoll_wait waiting on no descriptor are
# sleeps of board time (select leaving no time, a poll entry of -1
# answering nothing); select on a ready descriptor is the host's call and
# moves no board time.
case_waits_on_no_descriptor() {
  steps BOARD_TIME=1000 -- mark select 1 500000 since mark pselect 0 250000000 since \
    mark poll 125 since mark ppoll 0 62500001 since mark negpoll 10 since \
    mark epoll 20 since pipe-select mark select 0 1000000 since
  expect_steps "left 0.000000" 1500000 250000 125000 62501 "revents 0" 10000 20000 \
    "ready True" "before its timeout: True" "select failed: Invalid argument" 0
}

# Waits on a descriptor are the host's; one that times out moves board time
# by its timeout, so an event loop whose deadlines come from the board's
# clock sees them pass (asyncio.sleep ends).
case_waits_on_descriptors_that_time_out() {
  steps -- mark idle-select 50 since mark idle-poll 30 since mark idle-epoll 20 since \
    pyasync 0.1
  expect_steps "select ([], [], [])" 50000 "poll []" 30000 "epoll []" 20000 \
    "asyncio slept 0.10"
}

# With BOARD_REAL_SLEEP the process sleeps on the host as long as board
# time moves: here 300 ms through three ways, measured outside.
case_real_sleep_on_the_new_clocks() {
  local start end
  start=$(date +%s%N)
  steps BOARD_REAL_SLEEP=1 -- mark after 1 100000 select 0 100000 poll 100 since
  end=$(date +%s%N)
  expect_steps "left 0.000000" 300000
  if [ $(((end - start) / 1000000)) -ge 300 ]; then
    ok "slept at least 300 ms on the host"
  else
    not_ok "slept at least 300 ms on the host ($(((end - start) / 1000000)) ms)"
  fi
}

# The shell's sleep and date under the command: one wall clock for every
# process of the run, from --time.
case_date_follows_board_time() {
  timeout 10 "$boardsim" --time 1000 -- sh -c 'sleep 10; date +%s; sleep 5; date -u +%T' \
    >"$work/out" 2>"$work/err"
  status=$?
  expect_steps 1010 00:16:55
}

# The C library's timed waits run toward the board's deadline: after a
# sleep of an hour (board time far ahead of the host's clock) a wait of
# 250 ms lasts that long and moves board time by it, on the wall clock
# (a condition variable, a semaphore) and on the monotonic one (Python's
# Event.wait).
case_timed_waits_after_a_long_sleep() {
  steps BOARD_TIME=1000 -- sleep 3600 mark condwait 250 since mark semwait 100 since \
    pywait 0.25 now
  expect_steps "condwait ETIMEDOUT" 250000 "semwait ETIMEDOUT" 100000 "Event.wait False 0.250" \
    4600.600000
}

# --- the command line --------------------------------------------------------

harness_list_when_asked "$@"
if [ $# -ne 4 ]; then
  echo "$usage" >&2
  exit 2
fi
harness_choose "$1" || exit 2
boardsim=$2
preload=$3
bus=$4
# A preload built with the sanitizers runs with their runtime loaded first,
# as the boardsim command starts it (python itself is not built with them).
runtime=$(ldd "$preload" 2>/dev/null | awk '$1 ~ /^libasan/ { print $3 }')
preload_list=${runtime:+$runtime:}$preload
sanitizer=()
[ -z "$runtime" ] || sanitizer=(ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
HARNESS_WORK=$work
write_steps

harness_run
summary
