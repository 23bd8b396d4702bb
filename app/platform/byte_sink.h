/*
 * Lets code that produces bytes write to an abstract sink; the string variant appends each chunk
 * in memory, in call order.
 */
#pragma once

// Destinations of written bytes.

#include <cstddef>
#include <string>

namespace saku {

class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual void write(const char* data, size_t size) = 0;
};

class StringSink : public ByteSink {
public:
    void write(const char* data, size_t size) override { out.append(data, size); }
    std::string out;
};

}  // namespace saku
