/*
 * A message gathers piece by piece in a MessageOut on the stack and goes out when the buffer fills
 * or at the closing flush_message, without which its tail would be lost. Program text passes
 * through put_message_bytes, user text and failure reasons through the platform's functions. The
 * first write error stays in the MessageOut and stops later flushes.
 */
#include "platform/messages.h"

#include "platform/message_out.h"
#include "platform/stream_io.h"

void flush_message(MessageOut& out) {
    if (out.used > 0 && out.error == 0) {
        out.error = write_all(out.output, out.buffer, out.used);
    }
    // Emptied even after a failure, so filling can go on without running past the buffer; those
    // bytes are dropped.
    out.used = 0;
}

void put_message_bytes(MessageOut& out, const char* bytes, size_t length) {
    for (size_t index = 0; index < length; ++index) {
        // Room for two, as a line feed may become a pair: at 1022 both bytes still fit, at 1023
        // the buffer goes out first.
        if (out.used + 2 > sizeof out.buffer) {
            flush_message(out);
        }
        if (TEXT_LINE_END_IS_CRLF && bytes[index] == '\n') {
            out.buffer[out.used++] = '\r';
        }
        out.buffer[out.used++] = bytes[index];
    }
}

namespace {

void put_piece(MessageOut& out, const MessagePiece& piece) {
    // The pointer decides, not the length, so an empty user name still counts as user text.
    if (piece.user != nullptr) {
        put_user_text(out, piece.user, piece.user_length);
    } else {
        put_message_bytes(out, piece.text.data(), piece.text.size());
    }
}

// "bytesight: " and what failed, up to the reason.
void put_subject(MessageOut& out, std::initializer_list<MessagePiece> parts) {
    put_piece(out, "bytesight: ");
    for (const MessagePiece& part : parts) {
        put_piece(out, part);
    }
    put_piece(out, ": ");
}

} // namespace

MessagePiece user_text(const NativeChar* text, size_t length) {
    MessagePiece piece("");
    piece.user = text;
    piece.user_length = length;
    return piece;
}

MessagePiece user_text(const NativeChar* text) {
    return user_text(text, native_length(text));
}

int write_message(int descriptor, std::initializer_list<MessagePiece> pieces) {
    MessageOut out{output_stream(descriptor), 0, 0, {}};
    for (const MessagePiece& piece : pieces) {
        put_piece(out, piece);
    }
    flush_message(out);
    return out.error;
}

void report_failure(std::initializer_list<MessagePiece> parts, int error) {
    MessageOut out{output_stream(STANDARD_ERROR), 0, 0, {}};
    put_subject(out, parts);
    put_failure_reason(out, error);
    put_piece(out, "\n");
    // A write error here stays in out and is not returned, unlike in write_message.
    flush_message(out);
}

void report_problem(std::initializer_list<MessagePiece> parts, const char* reason) {
    MessageOut out{output_stream(STANDARD_ERROR), 0, 0, {}};
    put_subject(out, parts);
    put_piece(out, reason);
    put_piece(out, "\n");
    flush_message(out);
}

void report_write_error(int error) {
    report_failure({"write error on standard output"}, error);
}
