#!/usr/bin/env python3
"""A client of the engine's remote console: sends each command given (or each line of the standard input) and prints
each answer's outputs, one per line, as "<severity>: <message>". Exits with 1 when a command failed, 2 when the console
cannot be reached or closes early."""

import argparse
import json
import socket
import sys


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--host", default="127.0.0.1", help="the console's address (default 127.0.0.1)")
    parser.add_argument("--port", type=int, default=7777, help="the console's port (default 7777)")
    parser.add_argument("--timeout", type=float, default=10.0, help="seconds to wait for each answer (default 10)")
    parser.add_argument("commands", nargs="*", help="console lines, as Core.RendererService.getStatus(); none: the standard input")
    arguments = parser.parse_args()

    commands = arguments.commands or [line.rstrip("\n") for line in sys.stdin if line.strip()]

    try:
        connection = socket.create_connection((arguments.host, arguments.port), timeout=arguments.timeout)
    except OSError as error:
        print(f"Unable to reach the remote console on {arguments.host}:{arguments.port}: {error}", file=sys.stderr)
        return 2

    failed = False

    with connection, connection.makefile("r", encoding="utf-8", newline="\n") as answers:
        # The welcome line comes first.
        if not answers.readline():
            print("The remote console closed the connection.", file=sys.stderr)
            return 2

        for command in commands:
            connection.sendall((command + "\n").encode("utf-8"))
            line = answers.readline()

            if not line:
                print("The remote console closed the connection.", file=sys.stderr)
                return 2

            answer = json.loads(line)
            failed = failed or not answer.get("ok", False)

            for output in answer.get("outputs", []):
                print(f"{output.get('severity', 'Info')}: {output.get('message', '')}")

    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
