#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace meridel::testing {

// Runs `body` in a child process that, when the tests run as the superuser (as CI does), first
// becomes the unprivileged user "nobody", so that file permissions bind it. `body` returns what
// went wrong, or an empty text when all held; it makes its own temporary folders (the test's
// are the superuser's). Returns the body's text, or why the child did not report in time.
std::string runUnprivileged(const std::function<std::string()>& body,
                            std::chrono::seconds timeout = std::chrono::seconds(30));

} // namespace meridel::testing
