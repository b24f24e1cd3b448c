// An e-mail as the program sends it: a MIME message with a UTF-8 subject and
// body, the sender's name, To, Cc, Reply-To, Date, Message-ID and files
// attached (a document's PDF).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "shared/mail/address.hpp"

namespace tamsadle::mail {

struct Attachment {
    std::string file_name;     // as the recipient sees it
    std::string content_type;  // "application/pdf"
    std::string bytes;
};

struct Message {
    std::string from_email;
    std::string from_name;
    std::vector<std::string> to;
    std::vector<std::string> cc;
    std::string reply_to;
    std::string subject;
    std::string body;
    std::vector<Attachment> attachments;
};

// The message as sent: CRLF line ends; the sender's name a quoted string,
// or RFC 2047 words where it is not ASCII; the subject likewise in words;
// an attachment's file name a quoted string, or RFC 2231 encoded where it
// is not plain ASCII; no line break of any text ever ends a header; the body
// and attachments in base64. `date` is the RFC
// 5322 date, `message_id` the id without its angle brackets.
std::string to_mime(const Message& message, const std::string& date, const std::string& message_id);
// Now as an RFC 5322 date, and a new Message-ID at the sender's domain.
std::string rfc5322_now();
std::string new_message_id(const std::string& from_email);

}  // namespace tamsadle::mail
