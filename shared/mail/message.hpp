// An e-mail as the program sends it: a MIME message with a UTF-8 subject and
// body, the sender's name, To, Cc, Reply-To, Date, Message-ID and files
// attached (a document's PDF).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

// Whether an address has the shape name@domain with no character that
// could end a header or a command (a line break, angle brackets, a comma).
bool is_plain_address(const std::string& address);

// The message as sent: CRLF line ends, headers with RFC 2047 words where
// they are not ASCII, the body and attachments in base64. `date` is the RFC
// 5322 date, `message_id` the id without its angle brackets.
std::string to_mime(const Message& message, const std::string& date, const std::string& message_id);
// Now as an RFC 5322 date, and a new Message-ID at the sender's domain.
std::string rfc5322_now();
std::string new_message_id(const std::string& from_email);

}  // namespace tamsadle::mail
