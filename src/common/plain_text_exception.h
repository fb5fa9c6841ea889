#pragma once

#include <string>
#include <utility>

// A failure carried as bare text, deliberately not derived from
// std::exception: the reply separation throws it from the bit writer and its
// callers catch it apart from the library's exceptions.
class PlainTextException
{
public:
    explicit PlainTextException(std::string text) : text_(std::move(text)) {}

    const std::string &Text() const { return text_; }

private:
    std::string text_;
};
