#pragma once

// A Model Context Protocol server over the stdio transport (JSON-RPC 2.0,
// one message per line) answering initialize, ping, tools/list and
// tools/call from a tool host: what a protocol client needs to drive the
// editor tools from outside, for the round-trip test.

namespace kavo {
class ToolHost;
}

namespace kavo::toolstest {

// Serves requests from standard input until it closes; returns 0.
int serveMcpOverStdio(ToolHost& host);

} // namespace kavo::toolstest
