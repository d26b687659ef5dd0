// The message log: coloured lines that every drive operation appends to a caller-owned list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Class-library colour values, 0x00BBGGRR.
struct LogColor {
    enum : uint32_t {
        Error = 0x0000FF,      // red
        Trace = 0xFFFFFF,      // white
        Info = 0xFFFF00,       // aqua
        Highlight = 0x00FFFF,  // yellow
    };
};

struct _MESSAGE_REPLY {
    std::string Text;
    uint32_t Color = LogColor::Trace;
};

using MessageLog = std::vector<_MESSAGE_REPLY>;

inline void PushMessage(MessageLog* messages, std::string text, uint32_t color) {
    if (messages) messages->push_back({std::move(text), color});
}
