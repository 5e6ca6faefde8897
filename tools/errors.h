// How the tools say what went wrong: every function that can fail adds one message a
// failure, in order, to an `Errors` passed by pointer; the caller prints each as a line of
// its own (standard error, or the module's log). A plain list of strings, so that the front
// ends, which include only the standard library, fill the same list.
#pragma once

#include <string>
#include <vector>

namespace tools {

using Errors = std::vector<std::string>;

}  // namespace tools
