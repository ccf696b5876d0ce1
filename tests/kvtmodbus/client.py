#!/usr/bin/python3
"""A Modbus TCP client for the tests (pymodbus): connects to 127.0.0.1:PORT and runs the
commands it reads on standard input, one answer line each:
  rc|rd|ri|rh ADDRESS COUNT    read coils, discrete inputs, input or holding registers:
                               "v v ..." (registers unsigned)
  wc ADDRESS V                 write one coil      wcs ADDRESS V V ...   several coils
  wh ADDRESS V                 write one register  whs ADDRESS V V ...   several registers
  quit
A write answers "ok"; a refusal "exception N"; no answer at all "error TEXT".
"""
import sys

from pymodbus.client import ModbusTcpClient
from pymodbus.exceptions import ModbusException
from pymodbus.pdu import ExceptionResponse


def run(client, words):
    name, args = words[0], [int(w) for w in words[1:]]
    calls = {
        "rc": lambda: client.read_coils(args[0], args[1]),
        "rd": lambda: client.read_discrete_inputs(args[0], args[1]),
        "ri": lambda: client.read_input_registers(args[0], args[1]),
        "rh": lambda: client.read_holding_registers(args[0], args[1]),
        "wc": lambda: client.write_coil(args[0], bool(args[1])),
        "wcs": lambda: client.write_coils(args[0], [bool(v) for v in args[1:]]),
        "wh": lambda: client.write_register(args[0], args[1]),
        "whs": lambda: client.write_registers(args[0], args[1:]),
    }
    response = calls[name]()
    if isinstance(response, ExceptionResponse):
        return f"exception {response.exception_code}"
    if isinstance(response, ModbusException) or response is None:
        return f"error {response}"
    if name in ("rc", "rd"):
        return " ".join(str(int(b)) for b in response.bits[: args[1]])
    if name in ("ri", "rh"):
        return " ".join(str(r) for r in response.registers)
    return "ok"


def main():
    client = ModbusTcpClient("127.0.0.1", port=int(sys.argv[1]), timeout=3, retries=0)
    if not client.connect():
        print("error cannot connect", flush=True)
        return
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        if words[0] == "quit":
            break
        try:
            print(run(client, words), flush=True)
        except (ModbusException, KeyError, IndexError, ValueError) as error:
            print(f"error {error}", flush=True)
    client.close()


if __name__ == "__main__":
    main()
