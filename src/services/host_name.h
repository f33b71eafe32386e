#pragma once

#include <QString>

namespace kelvor {

// The computer's network host name, read from the operating system on first use and reused for
// the rest of the run (the identity file and the signaling client must agree on it).
QString hostName();

}  // namespace kelvor
