#!/usr/bin/env python3
"""The loopback lobby and world game server.

    gameserver.py [--host H] [--log FILE] [--script FILE]
                  [--lobby-port N [--script FILE]] [--world-port N [--script FILE]]
                  [--lobby-second-port N [--script FILE]] [--world-second-port N [--script FILE]]
                  [--login-key FILE] [--login-expect FILE] [--accounts FILE]

--login-key is the private login key as `openssl rsa -text -noout` prints it; --login-expect
a JSON file of what the login bodies must hold (gamesrv/login.py); --accounts the account table
that account-reply consults (gamesrv/region.py). A --script right after a port option belongs to that listener; one before any port serves all.
A second port serves its address's script unless it has its own; its log lines start with
"lobby-second" or "world-second". Port 0 picks a free port. Prints "lobby N", "world N" (and
"lobby-second N", "world-second N") once listening, then serves until killed. The script syntax
is in gamesrv/script.py."""

import os
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import clientpackets  # noqa: E402
from gamesrv import account, chat, controlpackets, entities, groups, grouptables, inventory, login, markers, region, script, server, slotpackets, uipackets, worldpackets  # noqa: E402
from gamesrv.server import Listener, Log  # noqa: E402

script.PARSERS.update(login.PARSERS)
server.HANDLER_FACTORIES.append(login.handlers)
script.PARSERS.update(account.PARSERS)
server.HANDLER_FACTORIES.append(account.handlers)
script.PARSERS.update(controlpackets.PARSERS)
script.PACKET_ENCODERS.update(controlpackets.PACKET_ENCODERS)
server.HANDLER_FACTORIES.append(controlpackets.handlers)

USAGE = __doc__.split("\n\n")[1]
PORT_FLAGS = {"--lobby-port": "lobby", "--world-port": "world",
              "--lobby-second-port": "lobby-second", "--world-second-port": "world-second"}


def parse_args(argv):
    options = {"host": "127.0.0.1", "log": None, "ports": {}, "scripts": {}, "default_script": None}
    current = None
    i = 0
    while i < len(argv):
        flag = argv[i]
        if flag in ("-h", "--help"):
            print(USAGE)
            sys.exit(0)
        if i + 1 >= len(argv):
            raise SystemExit(f"gameserver: {flag} needs a value\n{USAGE}")
        value = argv[i + 1]
        if flag in PORT_FLAGS:
            current = PORT_FLAGS[flag]
            try:
                port = int(value)
            except ValueError:
                raise SystemExit(f"gameserver: bad port {value!r}") from None
            if not 0 <= port <= 65535:
                raise SystemExit(f"gameserver: bad port {value!r}")
            options["ports"][current] = port
        elif flag == "--script":
            if current is None:
                options["default_script"] = value
            else:
                options["scripts"][current] = value
        elif flag in login.OPTIONS:
            options[login.OPTIONS[flag]] = value
        elif flag in region.OPTIONS:
            options[region.OPTIONS[flag]] = value
        elif flag == "--log":
            options["log"] = value
        elif flag == "--host":
            options["host"] = value
        else:
            raise SystemExit(f"gameserver: unknown option {flag}\n{USAGE}")
        i += 2
    if not options["ports"]:
        raise SystemExit(f"gameserver: give --lobby-port and/or --world-port\n{USAGE}")
    return options


def main(argv):
    region.install()
    worldpackets.install()
    uipackets.install()
    entities.install()
    markers.install()
    chat.install()
    inventory.install()
    groups.install()
    grouptables.install()
    slotpackets.install()
    options = parse_args(argv)
    region.configure(options.get("accounts"))
    log = Log(options["log"])
    clientpackets.install(log)
    login.configure(options.get("login_key"), options.get("login_expect"))
    listeners = []
    for name in ("lobby", "world", "lobby-second", "world-second"):
        if name not in options["ports"]:
            continue
        base = name.split("-")[0]
        path = options["scripts"].get(name, options["scripts"].get(base, options["default_script"]))
        try:
            commands = script.load(path) if path else []
        except (OSError, script.ScriptError) as error:
            raise SystemExit(f"gameserver: {name} script {path}: {error}") from None
        listeners.append(Listener(name, options["ports"][name], commands, log, options["host"]))
    for listener in listeners:
        print(f"{listener.name} {listener.port}", flush=True)
    threads = [threading.Thread(target=l.serve, daemon=True) for l in listeners]
    for t in threads:
        t.start()
    for t in threads:
        t.join()


if __name__ == "__main__":
    main(sys.argv[1:])
