#include "shared/net/curl_library.hpp"

#include <dlfcn.h>

#include <mutex>

#include "shared/system_library.hpp"

namespace tamsadle::net {

const Curl* load_curl(std::string& why) {
    static std::once_flag once;
    static Curl curl;
    static bool loaded = false;
    static std::string failure;
    std::call_once(once, [] {
        void* library = system_library::open_first({"libcurl.so.4", "libcurl-gnutls.so.4"});
        if (library == nullptr) {
            const char* error = dlerror();
            failure = error ? error : "libcurl.so.4 not found";
            return;
        }
        system_library::Symbols symbols(library);
        symbols.find(curl.global_init, "curl_global_init");
        symbols.find(curl.easy_init, "curl_easy_init");
        symbols.find(curl.setopt, "curl_easy_setopt");
        symbols.find(curl.perform, "curl_easy_perform");
        symbols.find(curl.getinfo, "curl_easy_getinfo");
        symbols.find(curl.cleanup, "curl_easy_cleanup");
        symbols.find(curl.strerror, "curl_easy_strerror");
        symbols.find(curl.slist_append, "curl_slist_append");
        symbols.find(curl.slist_free_all, "curl_slist_free_all");
        if (!symbols.complete()) {
            failure = "the libcurl found lacks functions this program uses";
            return;
        }
        curl.global_init(CURL_GLOBAL_DEFAULT);
        loaded = true;
    });
    if (!loaded) why = failure;
    return loaded ? &curl : nullptr;
}

}  // namespace tamsadle::net
