#include "shared/mtd/fraud_headers.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sodium.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "shared/database/locations.hpp"
#include "shared/file_utils.hpp"
#include "shared/net/https.hpp"
#include "shared/version.hpp"

namespace tamsadle::mtd {

namespace fs = std::filesystem;
using net::percent_encode;

namespace {

constexpr const char* DEVICE_FILE = "hmrc-device-id";
constexpr const char* DISPLAY_FILE = "hmrc-display.json";

std::string read_first_line(const fs::path& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    return line;
}

bool is_uuid(const std::string& s) {
    if (s.size() != 36) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? s[i] != '-' : !std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
    }
    return true;
}

std::string new_uuid() {
    unsigned char b[16];
    if (sodium_init() < 0) throw std::runtime_error("libsodium could not start");
    randombytes_buf(b, sizeof b);
    b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);  // version 4
    b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);  // RFC 4122 variant
    char out[37];
    std::snprintf(out, sizeof out, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                  b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return out;
}

std::string user_name() {
    if (const passwd* p = getpwuid(geteuid()); p && p->pw_name && *p->pw_name) return p->pw_name;
    if (const char* u = std::getenv("USER"); u && *u) return u;
    return std::to_string(geteuid());
}

// UTC+hh:mm of the local time now.
std::string time_zone() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const long offset = local.tm_gmtoff;
    const long minutes = (offset < 0 ? -offset : offset) / 60;
    char out[48];
    std::snprintf(out, sizeof out, "UTC%c%02ld:%02ld", offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
    return out;
}

std::string utc_timestamp_ms() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char out[96];
    std::snprintf(out, sizeof out, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                  utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(ms));
    return out;
}

// The machine's own addresses and network cards, leaving out the loopback.
void local_addresses(std::vector<std::string>& ips, std::vector<std::string>& macs) {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return;
    std::set<std::string> seen_ips, seen_macs;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_addr || (a->ifa_flags & IFF_LOOPBACK)) continue;
        char text[INET6_ADDRSTRLEN] = {0};
        if (a->ifa_addr->sa_family == AF_INET) {
            inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr, text, sizeof text);
        } else if (a->ifa_addr->sa_family == AF_INET6) {
            inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(a->ifa_addr)->sin6_addr, text, sizeof text);
        } else if (a->ifa_addr->sa_family == AF_PACKET) {
            const auto* ll = reinterpret_cast<sockaddr_ll*>(a->ifa_addr);
            if (ll->sll_halen != 6) continue;
            bool zero = true;
            for (int i = 0; i < 6; ++i) zero = zero && ll->sll_addr[i] == 0;
            if (zero) continue;
            char mac[18];
            std::snprintf(mac, sizeof mac, "%02x:%02x:%02x:%02x:%02x:%02x", ll->sll_addr[0], ll->sll_addr[1],
                          ll->sll_addr[2], ll->sll_addr[3], ll->sll_addr[4], ll->sll_addr[5]);
            if (seen_macs.insert(mac).second) macs.push_back(mac);
            continue;
        } else {
            continue;
        }
        if (*text && seen_ips.insert(text).second) ips.push_back(text);
    }
    freeifaddrs(list);
}

std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& i : items) out += (out.empty() ? "" : ",") + percent_encode(i);
    return out;
}

std::string pairs(const std::vector<std::pair<std::string, std::string>>& fields) { return net::form_encode(fields); }

std::string number(double x) {
    std::ostringstream out;
    out << x;
    return out.str();
}

}  // namespace

std::string device_id() {
    const fs::path path = database::get_data_root() / DEVICE_FILE;
    if (std::string kept = read_first_line(path); is_uuid(kept)) return kept;
    fs::create_directories(path.parent_path());
    const std::string made = new_uuid();
    files::write_file(path, made + "\n");
    // Another program may have made one at the same moment: the one kept wins.
    const std::string kept = read_first_line(path);
    return is_uuid(kept) ? kept : made;
}

void record_display(const Display& display) {
    nlohmann::json screens = nlohmann::json::array();
    for (const Screen& s : display.screens) {
        screens.push_back({{"width", s.width}, {"height", s.height}, {"scaling_factor", s.scaling_factor},
                           {"colour_depth", s.colour_depth}});
    }
    nlohmann::json out{{"screens", screens}};
    if (display.window) out["window"] = {{"width", display.window->width}, {"height", display.window->height}};
    const fs::path path = database::get_data_root() / DISPLAY_FILE;
    fs::create_directories(path.parent_path());
    files::write_file(path, out.dump() + "\n");
}

std::optional<Display> recorded_display() {
    std::ifstream in(database::get_data_root() / DISPLAY_FILE);
    if (!in) return std::nullopt;
    const auto json = nlohmann::json::parse(in, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return std::nullopt;
    Display d;
    for (const auto& s : json.value("screens", nlohmann::json::array())) {
        if (!s.is_object()) continue;
        d.screens.push_back({s.value("width", 0), s.value("height", 0), s.value("scaling_factor", 1.0),
                             s.value("colour_depth", 24)});
    }
    if (json.contains("window") && json["window"].is_object()) {
        d.window = WindowSize{json["window"].value("width", 0), json["window"].value("height", 0)};
    }
    return d;
}

Headers fraud_prevention_headers(const std::optional<Display>& given) {
    Headers h;
    h.emplace_back("Gov-Client-Connection-Method", "DESKTOP_APP_DIRECT");
    h.emplace_back("Gov-Client-Device-ID", device_id());
    h.emplace_back("Gov-Client-User-IDs", pairs({{"os", user_name()}}));
    h.emplace_back("Gov-Client-Timezone", time_zone());
    std::vector<std::string> ips, macs;
    local_addresses(ips, macs);
    h.emplace_back("Gov-Client-Local-IPs", joined(ips));
    h.emplace_back("Gov-Client-Local-IPs-Timestamp", utc_timestamp_ms());
    h.emplace_back("Gov-Client-MAC-Addresses", joined(macs));
    const std::optional<Display> display = given ? given : recorded_display();
    if (display && !display->screens.empty()) {
        std::string screens;
        for (const Screen& s : display->screens) {
            screens += (screens.empty() ? "" : ",") +
                       pairs({{"width", std::to_string(s.width)},
                              {"height", std::to_string(s.height)},
                              {"scaling-factor", number(s.scaling_factor)},
                              {"colour-depth", std::to_string(s.colour_depth)}});
        }
        h.emplace_back("Gov-Client-Screens", screens);
    }
    if (display && display->window) {
        h.emplace_back("Gov-Client-Window-Size", pairs({{"width", std::to_string(display->window->width)},
                                                        {"height", std::to_string(display->window->height)}}));
    }
    utsname u{};
    uname(&u);
    std::string manufacturer = read_first_line("/sys/class/dmi/id/sys_vendor");
    std::string model = read_first_line("/sys/class/dmi/id/product_name");
    std::vector<std::pair<std::string, std::string>> agent{{"os-family", u.sysname}, {"os-version", u.release}};
    agent.emplace_back("device-manufacturer", manufacturer.empty() ? std::string(u.machine) : manufacturer);
    agent.emplace_back("device-model", model.empty() ? std::string(u.machine) : model);
    h.emplace_back("Gov-Client-User-Agent", pairs(agent));
    // No multi-factor authentication of the user: sent empty.
    h.emplace_back("Gov-Client-Multi-Factor", "");
    h.emplace_back("Gov-Vendor-Version", pairs({{PROGRAM_NAME, program_version()}}));
    h.emplace_back("Gov-Vendor-License-IDs", "");
    h.emplace_back("Gov-Vendor-Product-Name", percent_encode(PROGRAM_NAME));
    return h;
}

}  // namespace tamsadle::mtd
