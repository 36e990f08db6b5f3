// For tests only: the product never calls it. Shortens the time-outs of the HTTP backend (30 s
// for each phase otherwise) so that a test can wait out a silent server; 0 restores them.
#pragma once

namespace qlm {
void SetHttpTimeoutForTests(int milliseconds);
}
