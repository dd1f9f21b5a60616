#!/usr/bin/env python3
"""Takes a free build slot, then becomes the command (scripts/build-slot.sh calls it).

The slots are lock files slot0 .. slotN-1 in MRV_BUILD_SLOTS_DIR. The lock of the one taken is
held by the descriptor the command inherits, until it exits. Waiters poll without starting any
process, from a random first slot."""
import fcntl
import os
import random
import sys
import time

folder = os.environ["MRV_BUILD_SLOTS_DIR"]
count = max(1, int(os.environ.get("MRV_BUILD_SLOTS", "1")))
slots = [os.open(os.path.join(folder, "slot%d" % i), os.O_WRONLY | os.O_CREAT, 0o644) for i in range(count)]
first = random.randrange(count)
while True:
    for k in range(count):
        fd = slots[(first + k) % count]
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            continue
        # Only the taken slot's descriptor stays open in the command.
        os.set_inheritable(fd, True)
        os.execvp(sys.argv[1], sys.argv[1:])
    time.sleep(0.05)
