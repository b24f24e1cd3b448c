// A certificate authority of the test and a server certificate it signed
// for localhost (and 127.0.0.1), made with openssl in a folder: ca.pem,
// server.pem, server.key.
#pragma once

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "tests/support/test_support.hpp"

namespace tamsadle::test {

inline void make_test_certificates(const fs::path& folder) {
    const std::string d = folder.string();
    const std::string make =
        "cd '" + d + "' && openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 "
        "-subj '/CN=Tamsadle Test CA' >/dev/null 2>&1 && openssl req -newkey rsa:2048 -nodes -keyout server.key "
        "-out server.csr -subj '/CN=localhost' >/dev/null 2>&1 && printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\\n' "
        "> ext.cnf && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem "
        "-days 2 -extfile ext.cnf >/dev/null 2>&1";
    if (std::system(make.c_str()) != 0) throw std::runtime_error("openssl could not make the test certificates");
}

}  // namespace tamsadle::test
