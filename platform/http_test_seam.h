// For tests only: the product never calls these. Shortens the time-outs of the HTTP backend (30 s
// for each phase otherwise) so that a test can wait out a silent server; 0 restores them.
#pragma once

#include <string>

namespace qlm {
void SetHttpTimeoutForTests(int milliseconds);
// Trusts the certificates of this PEM file instead of the system's (Linux; empty: the system's).
void SetHttpCaFileForTests(const std::string& pemFile);
}
