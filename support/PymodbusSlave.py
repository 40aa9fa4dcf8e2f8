"""pymodbus' Modbus TCP server for the tests, on 127.0.0.1 and a free port, which it prints as
"Listening: tcp://127.0.0.1:PORT". Its tables are those of the tests' libmodbus slave over items
1000 to 65535: holding register R is (R * 7 + 3) mod 65536, input register R (R * 13 + 5) mod
65536, coil C is on when C is a multiple of 3, discrete input I when I mod 5 is below 2. It
answers every unit identifier, until a signal ends it."""
import asyncio

from pymodbus.datastore import (
    ModbusSequentialDataBlock,
    ModbusServerContext,
    ModbusSlaveContext,
)
from pymodbus.server.async_io import ModbusTcpServer

FIRST = 1000
LAST = 65535


def table(value):
    return ModbusSequentialDataBlock(FIRST, [value(item) for item in range(FIRST, LAST + 1)])


async def serve():
    slave = ModbusSlaveContext(
        co=table(lambda coil: coil % 3 == 0),
        di=table(lambda item: item % 5 < 2),
        hr=table(lambda reg: (reg * 7 + 3) % 65536),
        ir=table(lambda reg: (reg * 13 + 5) % 65536),
        zero_mode=True,
    )
    server = ModbusTcpServer(ModbusServerContext(slaves=slave, single=True),
                             address=("127.0.0.1", 0))
    serving = asyncio.ensure_future(server.serve_forever())
    await server.serving
    port = server.server.sockets[0].getsockname()[1]
    print(f"Listening: tcp://127.0.0.1:{port}", flush=True)
    await serving


if __name__ == "__main__":
    asyncio.run(serve())
