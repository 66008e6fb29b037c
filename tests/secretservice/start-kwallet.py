#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-3-Clause
"""Starts kwalletd5 on the session bus of DBUS_SESSION_BUS_ADDRESS and opens its local
wallet (the first time: creates it) as a login does, through the daemon's --pam-login
hand-off: a 56-byte key on a pipe, then the environment on a unix socket. No password
dialog appears. Prints the daemon's PID; its output goes to LOG_FILE.
    start-kwallet.py LOG_FILE"""
import os
import shutil
import socket
import subprocess
import sys
import tempfile

# A fixed test key: the daemon takes the 56 bytes of PBKDF2-SHA512 that pam_kwallet derives.
key = bytes(range(56))

read_end, write_end = os.pipe()
os.write(write_end, key)
os.close(write_end)
socket_dir = tempfile.mkdtemp(prefix='kwallet-login')
try:
    socket_path = os.path.join(socket_dir, 'environment')
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    listener.bind(socket_path)
    listener.listen(1)
    environment = dict(os.environ, PAM_KWALLET5_LOGIN='1', QT_QPA_PLATFORM='offscreen')
    with open(sys.argv[1], 'a') as log:
        daemon = subprocess.Popen(['kwalletd5', '--pam-login', str(read_end), str(listener.fileno())],
                                  env=environment, pass_fds=(read_end, listener.fileno()),
                                  stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                                  start_new_session=True)
    os.close(read_end)
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as client:
        client.connect(socket_path)
        client.sendall(('DBUS_SESSION_BUS_ADDRESS=%s\n' % os.environ['DBUS_SESSION_BUS_ADDRESS']).encode())
    listener.close()
finally:
    shutil.rmtree(socket_dir)
print(daemon.pid)
