#include "shared/mail/message.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <stdexcept>
#include <string_view>

namespace tamsadle::mail {

namespace {

std::string base64(const std::string& bytes) {
    if (sodium_init() < 0) throw std::runtime_error("libsodium could not start");
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating zero
    return out;
}

// Base64 in lines of 76 characters, as MIME bodies are written.
std::string base64_lines(const std::string& bytes) {
    const std::string flat = base64(bytes);
    std::string out;
    for (std::size_t at = 0; at < flat.size(); at += 76) out += flat.substr(at, 76) + "\r\n";
    return out;
}

bool is_ascii_printable(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return c >= 0x20 && c < 0x7f; });
}

// Text with every control character (CR and LF above all) made a space, so
// that nothing of it can end a header line.
std::string one_line(std::string text) {
    for (char& c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) c = ' ';
    }
    return text;
}

// RFC 2047 encoded words of at most 45 bytes of text each (60 of base64),
// cut between UTF-8 characters, folded onto lines of their own.
std::string encoded_words(const std::string& text) {
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = std::min(text.size(), at + 45);
        while (end < text.size() && end > at + 1 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
        if (!out.empty()) out += "\r\n ";
        out += "=?UTF-8?B?" + base64(text.substr(at, end - at)) + "?=";
        at = end;
    }
    return out;
}

// An unstructured header value (the subject): ASCII as it stands, other
// text as encoded words.
std::string header_text(const std::string& text) {
    const std::string line = one_line(text);
    return is_ascii_printable(line) ? line : encoded_words(line);
}

// RFC 5322's quoted-string: the text between quotes, quote and backslash
// escaped.
std::string quoted_string(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// A display name as a phrase: a quoted string when it is ASCII, else
// encoded words (which a phrase allows in base64).
std::string display_name(const std::string& name) {
    const std::string line = one_line(name);
    return is_ascii_printable(line) ? quoted_string(line) : encoded_words(line);
}

// A MIME parameter (a file's name): attribute="value" when the value is
// printable ASCII, else RFC 2231's attribute*=UTF-8''value with every byte
// outside the attribute characters written %XX.
std::string mime_parameter(const std::string& attribute, const std::string& value) {
    if (is_ascii_printable(value)) return attribute + "=" + quoted_string(value);
    static const char* const HEX = "0123456789ABCDEF";
    std::string out = attribute + "*=UTF-8''";
    for (const char c : value) {
        const auto u = static_cast<unsigned char>(c);
        const bool plain = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
                           std::string_view("!#$&+-.^_`|~").find(c) != std::string_view::npos;
        if (plain) {
            out += c;
        } else {
            out += '%';
            out += HEX[u >> 4];
            out += HEX[u & 0x0F];
        }
    }
    return out;
}

std::string join(const std::vector<std::string>& addresses) {
    std::string out;
    for (const auto& a : addresses) out += (out.empty() ? "" : ", ") + a;
    return out;
}

std::string random_hex(std::size_t bytes) {
    if (sodium_init() < 0) throw std::runtime_error("libsodium could not start");
    std::string raw(bytes, '\0');
    randombytes_buf(raw.data(), raw.size());
    std::string out(bytes * 2 + 1, '\0');
    sodium_bin2hex(out.data(), out.size(), reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
    out.pop_back();
    return out;
}

}  // namespace

std::string to_mime(const Message& m, const std::string& date, const std::string& message_id) {
    std::string out;
    out += "Date: " + date + "\r\n";
    out += "From: " + (m.from_name.empty() ? m.from_email : display_name(m.from_name) + " <" + m.from_email + ">") +
           "\r\n";
    out += "To: " + join(m.to) + "\r\n";
    if (!m.cc.empty()) out += "Cc: " + join(m.cc) + "\r\n";
    if (!m.reply_to.empty()) out += "Reply-To: " + m.reply_to + "\r\n";
    out += "Message-ID: <" + message_id + ">\r\n";
    out += "Subject: " + header_text(m.subject) + "\r\n";
    out += "MIME-Version: 1.0\r\n";
    const std::string text_part = "Content-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
                                  base64_lines(m.body);
    if (m.attachments.empty()) return out + text_part;
    const std::string boundary = "tamsadle-" + random_hex(12);
    out += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
    out += "--" + boundary + "\r\n" + text_part;
    for (const auto& a : m.attachments) {
        out += "--" + boundary + "\r\n";
        out += "Content-Type: " + (a.content_type.empty() ? std::string("application/octet-stream") : a.content_type) +
               "; " + mime_parameter("name", a.file_name) + "\r\n";
        out += "Content-Transfer-Encoding: base64\r\n";
        out += "Content-Disposition: attachment; " + mime_parameter("filename", a.file_name) + "\r\n\r\n";
        out += base64_lines(a.bytes);
    }
    out += "--" + boundary + "--\r\n";
    return out;
}

std::string rfc5322_now() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    // English names whatever the locale, as RFC 5322 wants them.
    static const char* const DAYS[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char text[64];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d +0000", DAYS[utc.tm_wday], utc.tm_mday,
                  MONTHS[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return text;
}

std::string new_message_id(const std::string& from_email) {
    const auto at = from_email.find('@');
    const std::string domain = at == std::string::npos ? "tamsadle.invalid" : from_email.substr(at + 1);
    return random_hex(16) + "@" + domain;
}

}  // namespace tamsadle::mail
