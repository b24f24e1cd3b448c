// libcurl, loaded when it is first needed (the mail and HMRC's API use it)
// and started once: the program and the tool start without it and the
// libraries it brings (TLS, Kerberos, LDAP...).
#pragma once

#include <curl/curl.h>

#include <string>

namespace tamsadle::net {

struct Curl {
    decltype(&curl_global_init) global_init = nullptr;
    decltype(&curl_easy_init) easy_init = nullptr;
    decltype(&curl_easy_setopt) setopt = nullptr;
    decltype(&curl_easy_perform) perform = nullptr;
    decltype(&curl_easy_getinfo) getinfo = nullptr;
    decltype(&curl_easy_cleanup) cleanup = nullptr;
    decltype(&curl_easy_strerror) strerror = nullptr;
    decltype(&curl_slist_append) slist_append = nullptr;
    decltype(&curl_slist_free_all) slist_free_all = nullptr;
};

// The loaded library, or null with why it could not be loaded.
const Curl* load_curl(std::string& why);

}  // namespace tamsadle::net
