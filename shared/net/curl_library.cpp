#include "shared/net/curl_library.hpp"

#include "shared/system_library.hpp"

namespace tamsadle::net {

const Curl* load_curl(std::string& why) {
    return system_library::load_table<Curl>(
        {"libcurl.so.4", "libcurl-gnutls.so.4"}, "libcurl.so.4 not found",
        [](system_library::Symbols& symbols, Curl& curl) {
            symbols.find(curl.global_init, "curl_global_init");
            symbols.find(curl.easy_init, "curl_easy_init");
            symbols.find(curl.setopt, "curl_easy_setopt");
            symbols.find(curl.perform, "curl_easy_perform");
            symbols.find(curl.getinfo, "curl_easy_getinfo");
            symbols.find(curl.cleanup, "curl_easy_cleanup");
            symbols.find(curl.strerror, "curl_easy_strerror");
            symbols.find(curl.slist_append, "curl_slist_append");
            symbols.find(curl.slist_free_all, "curl_slist_free_all");
            if (symbols.complete()) curl.global_init(CURL_GLOBAL_DEFAULT);
        },
        why);
}

}  // namespace tamsadle::net
