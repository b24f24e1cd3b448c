// The fraud-prevention headers HMRC requires on every call of a desktop
// program that calls its APIs directly (DESKTOP_APP_DIRECT), gathered from
// the machine: the device's id (made once per installation and kept in the
// data root), the user, the time zone, the local addresses, the screens and
// window, the system, and the program's own name and version.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tamsadle::mtd {

struct Screen {
    int width = 0, height = 0;
    double scaling_factor = 1.0;
    int colour_depth = 24;
};
struct WindowSize {
    int width = 0, height = 0;
};
// What only the windows know: the screens and the program's window. The
// windows record them on the machine each time they call HMRC, so that the
// tool (which has no window) sends what was last seen there.
struct Display {
    std::vector<Screen> screens;
    std::optional<WindowSize> window;
};
void record_display(const Display& display);
std::optional<Display> recorded_display();

using Headers = std::vector<std::pair<std::string, std::string>>;
// The headers, in HMRC's formats (keys and values percent-encoded). The
// display given, else the one last recorded; the screen and window headers
// are left out when none is known.
Headers fraud_prevention_headers(const std::optional<Display>& display = std::nullopt);

// The installation's device id: a UUID made on first use and kept in the
// data root ("hmrc-device-id").
std::string device_id();

}  // namespace tamsadle::mtd
