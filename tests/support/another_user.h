// Runs a call as a user other than the test's, for the faults only such a
// user meets (root may write and remove anything).
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

#include "platform/result.h"

namespace tarvo::testing {

// `nobody` when the tests run as root, else the test's own user.
uid_t another_user();

// Runs `call` in a child process as `another_user()` and answers its error
// text, "" on success, or "child failed" when the child could not run it.
std::string run_as_another_user(const std::function<Status()>& call);

}  // namespace tarvo::testing
