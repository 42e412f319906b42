// Opening an address in the user's web browser.
#ifndef CORVANE_LIB_BROWSER_BROWSER_H_
#define CORVANE_LIB_BROWSER_BROWSER_H_

#include <stop_token>
#include <string_view>

#include "lib/errors/errors.h"

namespace corvane::lib::browser {

// Runs the program named by $BROWSER, or `xdg-open` when that is unset or
// empty, with the address as its only argument: an argv, never a shell. Its
// standard output goes to our standard error, so the program's own output
// stays clean. Waits for the program to end and fails when it cannot be
// started or ends with a non-zero status; when `stop` is requested first, it
// stops waiting and reports nothing.
errors::Error OpenURL(std::string_view url, std::stop_token stop = {});

// OpenURL for an address that came from elsewhere (a server's answer): only
// "http://" and "https://" addresses, in any letter case, are opened, since
// the opener would hand any other scheme to whatever program claims it.
// Others fail with "not an http or https address: \"<url>\"".
errors::Error OpenWebURL(std::string_view url, std::stop_token stop = {});

}  // namespace corvane::lib::browser

#endif  // CORVANE_LIB_BROWSER_BROWSER_H_
