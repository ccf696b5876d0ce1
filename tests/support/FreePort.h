#pragma once

// A TCP port on 127.0.0.1 that nothing listens on now (the kernel's pick; another program may
// take it before the caller binds it, which loopback tests accept).
int FreePort();

// Whether something accepts TCP connections on 127.0.0.1:port.
bool Listening(int port);
