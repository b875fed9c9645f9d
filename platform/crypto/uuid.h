// Random (version 4) UUIDs as text, for identifying devices, requests and records.
#pragma once

#include <string>

namespace crypto {

// A fresh UUID in the platform's printed form: upper-case, "XXXXXXXX-XXXX-4XXX-YXXX-XXXXXXXXXXXX"
// with Y one of 8, 9, A, B.
std::string newUuidString();

} // namespace crypto
