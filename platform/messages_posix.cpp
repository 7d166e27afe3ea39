#include "platform/message_out.h"

#include <cstring>

// POSIX: a name is shown as the bytes it was given as.
void put_user_text(MessageOut& out, const char* text, size_t length) {
    put_message_bytes(out, text, length);
}

void put_failure_reason(MessageOut& out, int error) {
    const char* reason = std::strerror(error);
    put_message_bytes(out, reason, std::strlen(reason));
}
