#!/usr/bin/python3
"""An independent Modbus server for interoperability tests.

    modbus_peer.py rtu DEVICE BAUD   serves unit 1 on a serial device
    modbus_peer.py tcp HOST PORT     serves any unit on a loopback address

Holding and input registers 0..99 start as 0x1000 + address.
"""
import ipaddress
import logging
import sys

from pymodbus.datastore import ModbusSequentialDataBlock, ModbusServerContext, ModbusSlaveContext
from pymodbus.server import StartSerialServer, StartTcpServer
from pymodbus.transaction import ModbusRtuFramer, ModbusSocketFramer


def context(single):
    values = [0x1000 + i for i in range(100)]
    store = ModbusSlaveContext(
        hr=ModbusSequentialDataBlock(0, list(values)),
        ir=ModbusSequentialDataBlock(0, list(values)),
        co=ModbusSequentialDataBlock(0, [0] * 100),
        di=ModbusSequentialDataBlock(0, [0] * 100),
        zero_mode=True,
    )
    if single:
        return ModbusServerContext(slaves=store, single=True)
    return ModbusServerContext(slaves={1: store}, single=False)


def main():
    logging.disable(logging.CRITICAL)
    mode = sys.argv[1]
    if mode == "rtu":
        StartSerialServer(context=context(False), framer=ModbusRtuFramer, port=sys.argv[2],
                          baudrate=int(sys.argv[3]), bytesize=8, parity="N", stopbits=1, timeout=0.005)
    elif mode == "tcp":
        host = sys.argv[2]
        if not ipaddress.ip_address(host).is_loopback:
            sys.exit("only loopback addresses are served")
        StartTcpServer(context=context(True), framer=ModbusSocketFramer, address=(host, int(sys.argv[3])))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
