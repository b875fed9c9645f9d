// What the statistics reporter and its collection server agree on beside the host (which is in
// the endpoint configuration): the RC4 key of the wire format, and the three letters that prefix
// an application key built from a connection application id. Nothing else spells them.
#pragma once

namespace corvo {

// 32 hexadecimal characters whose ASCII bytes are the key.
inline constexpr const char CMAWireRC4Key[] = "7c2e95a1d04f6b38e1a97c5d20f3b864";
inline constexpr const char CMAAppKeyPrefix[] = "KCN";

} // namespace corvo
