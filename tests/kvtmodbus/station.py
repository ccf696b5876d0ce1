#!/usr/bin/python3
"""A remote I/O station for the tests: a pymodbus server (Modbus TCP on loopback, or RTU on a
serial device) whose objects the test sets and reads through commands on standard input.

Prints "PORT <n>" (TCP) or "READY" (RTU) once it serves. Commands, one per line:
  set TABLE ADDRESS VALUE...   set objects (TABLE: co, di, ir, hr) without counting as writes
  get TABLE ADDRESS COUNT      prints "TABLE ADDRESS v v ..."
  writes                       prints "writes TABLE:ADDRESS=VALUE ..." for every object that a
                               client wrote since the last "writes", then forgets them
  busy 0|1                     answer every request with exception 6 (server busy)
  follow COIL DI DELAY_MS      discrete input DI follows coil COIL after DELAY_MS (a relay)
  refuse COIL 0|1              answer exception 4 to every write touching COIL, which stays
  refused                      prints "refused N": how many writes were refused
  quit
Every command is answered by one line ("ok" when it prints nothing else).
Only addresses 0 to SIZE-1 exist (--size, default 256); others give exception 2.
"""
import argparse
import asyncio
import logging
import sys

from pymodbus.datastore import (ModbusSequentialDataBlock, ModbusServerContext,
                                ModbusSlaveContext)
from pymodbus.pdu import ExceptionResponse, ModbusExceptions
from pymodbus.server import StartAsyncSerialServer, StartAsyncTcpServer
from pymodbus.transaction import ModbusRtuFramer

TABLES = {"co": "c", "di": "d", "ir": "i", "hr": "h"}


class RecordingBlock(ModbusSequentialDataBlock):
    """A block that remembers what clients wrote into it."""

    def __init__(self, name, size, written, station):
        super().__init__(0, [0] * size)
        self.name = name
        self.written = written
        self.station = station

    def setValues(self, address, values):  # pylint: disable=invalid-name
        values = values if isinstance(values, list) else [values]
        if self.name == "co" and self.station.refusing & set(range(address, address + len(values))):
            self.station.refuse_now = True
            return
        for offset, value in enumerate(values):
            self.written.append(f"{self.name}:{address + offset}={int(value)}")
        super().setValues(address, values)


class Station:
    def __init__(self, size):
        self.written = []
        self.busy = False
        self.refusing = set()
        self.refuse_now = False
        self.refused = 0
        self.blocks = {name: RecordingBlock(name, size, self.written, self) for name in TABLES}
        self.slave = ModbusSlaveContext(di=self.blocks["di"], co=self.blocks["co"],
                                        ir=self.blocks["ir"], hr=self.blocks["hr"],
                                        zero_mode=True)
        self.follows = []

    def manipulate(self, response):
        if self.refuse_now:
            self.refuse_now = False
            self.refused += 1
            failure = ExceptionResponse(response.function_code & 0x7F,
                                        ModbusExceptions.SlaveFailure)
            failure.transaction_id = response.transaction_id
            failure.unit_id = response.unit_id
            return failure, False
        if self.busy:
            busy = ExceptionResponse(response.function_code & 0x7F, ModbusExceptions.SlaveBusy)
            busy.transaction_id = response.transaction_id
            busy.unit_id = response.unit_id
            return busy, False
        return response, False

    def command(self, line):
        words = line.split()
        if not words:
            return "ok"
        name, args = words[0], words[1:]
        if name == "set":
            block = self.blocks[args[0]]
            address = int(args[1])
            ModbusSequentialDataBlock.setValues(block, address, [int(v) for v in args[2:]])
            return "ok"
        if name == "get":
            block = self.blocks[args[0]]
            values = block.getValues(int(args[1]), int(args[2]))
            return " ".join([args[0], args[1]] + [str(int(v)) for v in values])
        if name == "writes":
            text = "writes " + " ".join(self.written)
            self.written.clear()
            return text.rstrip()
        if name == "busy":
            self.busy = args[0] == "1"
            return "ok"
        if name == "refuse":
            (self.refusing.add if args[1] == "1" else self.refusing.discard)(int(args[0]))
            return "ok"
        if name == "refused":
            return f"refused {self.refused}"
        if name == "follow":
            self.follows.append((int(args[0]), int(args[1]), int(args[2]) / 1000.0))
            return "ok"
        if name == "quit":
            raise SystemExit(0)
        return "unknown command"

    async def relays(self):
        loop = asyncio.get_running_loop()
        since = {}
        while True:
            now = loop.time()
            for coil, di, delay in self.follows:
                want = int(self.blocks["co"].values[coil])
                if int(self.blocks["di"].values[di]) == want:
                    since.pop(di, None)
                    continue
                since.setdefault(di, now)
                if now - since[di] >= delay:
                    ModbusSequentialDataBlock.setValues(self.blocks["di"], di, [want])
                    since.pop(di, None)
            await asyncio.sleep(0.002)


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--rtu", help="serial device: serve Modbus RTU on it")
    parser.add_argument("--baud", type=int, default=19200)
    parser.add_argument("--parity", default="N", help="N, E or O (a pseudo-terminal takes only N)")
    parser.add_argument("--unit", default="1",
                        help="unit id, or several (1,2): one process image answering for each")
    parser.add_argument("--size", type=int, default=256)
    parser.add_argument("--debug", action="store_true", help="log every frame on stderr")
    options = parser.parse_args()
    logging.basicConfig(level=logging.DEBUG if options.debug else logging.CRITICAL, force=True)

    station = Station(options.size)
    units = [int(unit) for unit in options.unit.split(",")]
    context = ModbusServerContext(slaves={unit: station.slave for unit in units}, single=False)
    if options.rtu:
        server = await StartAsyncSerialServer(context=context, framer=ModbusRtuFramer,
                                              port=options.rtu, baudrate=options.baud,
                                              parity=options.parity, stopbits=1, bytesize=8,
                                              defer_start=True,
                                              response_manipulator=station.manipulate)
        await server.start()
        ready = "READY"
    else:
        server = await StartAsyncTcpServer(context=context, address=("127.0.0.1", options.port),
                                           defer_start=True, allow_reuse_address=True,
                                           response_manipulator=station.manipulate)
    serving = asyncio.create_task(server.serve_forever())
    if not options.rtu:
        await server.serving
        ready = f"PORT {server.server.sockets[0].getsockname()[1]}"
    relays = asyncio.create_task(station.relays())
    print(ready, flush=True)

    loop = asyncio.get_running_loop()
    lines = asyncio.Queue()
    loop.add_reader(sys.stdin.fileno(), lambda: lines.put_nowait(sys.stdin.readline()))
    try:
        while True:
            line = await lines.get()
            if not line:  # the test went away
                break
            try:
                reply = station.command(line)
            except SystemExit:
                break
            except (KeyError, IndexError, ValueError) as error:
                reply = f"error {error}"
            print(reply, flush=True)
    finally:
        relays.cancel()
        serving.cancel()


if __name__ == "__main__":
    asyncio.run(main())
