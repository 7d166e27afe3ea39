/*
 * Passes main's own argument array through uncopied, and counts every byte as one character, even
 * inside UTF-8 sequences.
 */
#include "platform/native_text.h"

#include <cstring>

NativeArguments native_arguments(int count, char** values) {
    return {count, values};
}

size_t native_length(const NativeChar* text) {
    return std::strlen(text);
}

size_t native_character_length(const NativeChar*) {
    return 1;
}
